// zelDecimate: any pair of headers, ratios and interpolation code.
#include "fuzz_images.h"

// Draws the arguments in a fixed order, each consuming input bytes, so reordering the picks
// changes what a saved input means. The CallScope opens after decoding, and its counts must still
// stand when checkTilesReleased reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    int xDst, xSrc, yDst, ySrc;
    fuzz::pickReduction(in, xDst, xSrc);
    fuzz::pickReduction(in, yDst, ySrc);
    const int interpolate = fuzz::pickInterpolation(in, 4);
    fuzz::ImagePair p(in);
    if (fuzz::FuzzImage::describing())
        std::fprintf(stderr, "args x %d/%d y %d/%d interpolate %d\n", xDst, xSrc, yDst, ySrc,
                     interpolate);
    {
        fuzz::CallScope scope;
        zelDecimate(p.srcHeader, p.dstHeader, xDst, xSrc, yDst, ySrc, interpolate);
    }
    fuzz::checkTilesReleased(p.src.get());
    fuzz::checkTilesReleased(p.dst.get());
    return 0;
}
