// The border rule of each side of an image.
#include "image/image.h"

namespace {

// Saturates instead of wrapping: for 8U, 300 becomes 255 and -5 becomes 0.
int clampToDepth(int depth, int value) {
    int lo, hi;
    switch (depth) {
    case ZEL_DEPTH_1U:
        lo = 0;
        hi = 1;
        break;
    case ZEL_DEPTH_8U:
        lo = 0;
        hi = 255;
        break;
    case ZEL_DEPTH_8S:
        lo = -128;
        hi = 127;
        break;
    case ZEL_DEPTH_16U:
        lo = 0;
        hi = 65535;
        break;
    case ZEL_DEPTH_16S:
        lo = -32768;
        hi = 32767;
        break;
    default: return value;  // 32-bit depths keep the value
    }
    return value < lo ? lo : value > hi ? hi : value;
}

}  // namespace

extern "C" ZEL_API void ZEL_CALL zelSetBorderMode(ZelImage *image, int mode, int sides, int value) {
    if (image == nullptr) return;
    // Clamped against the depth at the time of this call; a later change of depth does not adjust
    // the stored value.
    const int v = clampToDepth(image->depth, value);
    for (int side = 0; side < 4; ++side) {
        // Bit n selects side n, so sides = 5 sets entries 0 and 2 and leaves the others alone.
        if (sides & (1 << side)) {
            image->borderModes[side] = mode;
            image->borderValues[side] = v;
        }
    }
}
