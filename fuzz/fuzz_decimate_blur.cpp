// zelDecimateBlur: any pair of headers, ratios, interpolation and box size.
#include "fuzz_images.h"

// Works as a single library call on decoded headers: ratios, interpolation code and box size come
// off the input before the images, and that order fixes what a saved input replays. Both image
// objects outlive the call, so their tile servers can still be asked for unreleased tiles.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    int xDst, xSrc, yDst, ySrc;
    fuzz::pickReduction(in, xDst, xSrc);
    fuzz::pickReduction(in, yDst, ySrc);
    const int interpolate = fuzz::pickInterpolation(in, 4);
    const int xMask = fuzz::pickBounded(in, 1, 9), yMask = fuzz::pickBounded(in, 1, 9);
    fuzz::ImagePair p(in);
    if (fuzz::FuzzImage::describing())
        std::fprintf(stderr, "args x %d/%d y %d/%d interpolate %d box %dx%d\n", xDst, xSrc, yDst,
                     ySrc, interpolate, xMask, yMask);
    {
        fuzz::CallScope scope;
        zelDecimateBlur(p.srcHeader, p.dstHeader, xDst, xSrc, yDst, ySrc, interpolate, xMask,
                        yMask);
    }
    fuzz::checkTilesReleased(p.src.get());
    fuzz::checkTilesReleased(p.dst.get());
    return 0;
}
