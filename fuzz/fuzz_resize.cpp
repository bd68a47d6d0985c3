// zelResize: any pair of headers, enlargement or reduction per axis, any code.
#include "fuzz_images.h"

// Ratios and code are drawn before the images, in a fixed order; moving a draw changes what an
// existing input decodes to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int xDst = fuzz::pickRatioPart(in), xSrc = fuzz::pickRatioPart(in);
    const int yDst = fuzz::pickRatioPart(in), ySrc = fuzz::pickRatioPart(in);
    const int interpolate = fuzz::pickInterpolation(in, 4);
    fuzz::ImagePair p(in);
    if (fuzz::FuzzImage::describing())
        std::fprintf(stderr, "args x %d/%d y %d/%d interpolate %d\n", xDst, xSrc, yDst, ySrc,
                     interpolate);
    {
        // The braces end scope before the tile checks, so its lifetime spans the zelResize call
        // and nothing else.
        fuzz::CallScope scope;
        zelResize(p.srcHeader, p.dstHeader, xDst, xSrc, yDst, ySrc, interpolate);
    }
    fuzz::checkTilesReleased(p.src.get());
    fuzz::checkTilesReleased(p.dst.get());
    return 0;
}
