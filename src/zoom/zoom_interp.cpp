// The interpolations of the zoom engine.
#include "zoom/zoom_interp.h"

#include "zel.h"

namespace {

const ZoomInterpolation kZoomInterpolations[] = {
    {"nearest", 0, 0, 0, true, kZoomNoWeights, kZoomNoWeights, kZoomEdgeClamp, 1, ZEL_INTER_NN},
    {"linear", 0, 1, 2, false, kZoomFixedWeights, kZoomFractions, kZoomEdgePair, 2, ZEL_INTER_NN},
    {"cubic", 1, 2, 4, false, kZoomFractions, kZoomFractions, kZoomEdgeFour, 4, ZEL_INTER_LINEAR},
};

}  // namespace

const ZoomInterpolation &ownZoomInterpolation(int interp) { return kZoomInterpolations[interp]; }

int64_t ownZoomRowBufferBytes(int interp, int depthBits, int width, int nCh) {
    // 64 bytes of slack let vector passes store whole vectors past the last value.
    const ZoomInterpolation &zi = ownZoomInterpolation(interp);
    const int64_t values = static_cast<int64_t>(width) * nCh;
    if ((depthBits == 32 ? zi.weights32 : zi.weights) == kZoomFixedWeights)
        return values * 2 + 8 + 64;
    return values * 4 + 16 + 64;
}
