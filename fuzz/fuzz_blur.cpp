// zelBlur: any pair of headers (in place included), window and anchor.
#include "fuzz_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int nCols = fuzz::pickBounded(in, 1, 9), nRows = fuzz::pickBounded(in, 1, 9);
    const int anchorX = fuzz::pickBounded(in, 0, nCols > 0 && nCols < 64 ? nCols - 1 : 3);
    const int anchorY = fuzz::pickBounded(in, 0, nRows > 0 && nRows < 64 ? nRows - 1 : 3);
    fuzz::ImagePair p(in, fuzz::Naming(), fuzz::Naming(), 8);
    if (fuzz::FuzzImage::describing())
        std::fprintf(stderr, "args window %dx%d anchor %d,%d\n", nCols, nRows, anchorX, anchorY);
    // A tiled image blurred in place holds the results that a later window
    // still reads (with wrapping borders, much of the image): giant tiled
    // images only exhaust memory.
    if (p.srcHeader == p.dstHeader && fuzz::hugeTiled(p.srcHeader, nullptr, 1 << 16)) return 0;
    {
        fuzz::CallScope scope;
        zelBlur(p.srcHeader, p.dstHeader, nCols, nRows, anchorX, anchorY);
    }
    fuzz::checkTilesReleased(p.src.get());
    fuzz::checkTilesReleased(p.dst.get());
    return 0;
}
