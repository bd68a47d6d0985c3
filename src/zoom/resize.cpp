// zelResize: super-sampling (reductions only) goes to zelDecimate, every
// other interpolation to zelZoom.
#include "frame/error.h"
#include "zoom/resize.h"

// Validates the ratio for super-sampling, runs one of two engines and reports the outcome through
// the library status, not through the engines' return values.
extern "C" ZEL_API int ZEL_CALL zelResize(ZelImage *srcImage, ZelImage *dstImage, int xDst,
                                          int xSrc, int yDst, int ySrc, int interpolate) {
    if (interpolate == ZEL_INTER_SUPER) {
        // Equal sizes pass; growth on one axis is enough to refuse.
        if (xDst > xSrc || yDst > ySrc)
            return ownReportError(ZEL_STS_BAD_ARGUMENT, "zelResize", "(xDst > xSrc || yDst > ySrc)",
                                  "zelresiz", 55);
        zelDecimate(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate);
    } else {
        zelZoom(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate);
    }
    const ZelStatus status = ownGetStatus();
    // A negative status is reported again as a backtrace entry.
    if (status < 0) return ownReportError(ZEL_STS_BACKTRACE, "zelResize", "", "zelresiz", 58);
    return status;
}
