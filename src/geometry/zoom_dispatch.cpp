// Kernel choice by interpolation, depth and data order, at the highest CPU
// level the pickers allow.
#include "frame/cpu.h"
#include "geometry/zoom.h"
#include "geometry/zoom_simd.h"

// Returns nullptr for a depth the interpolation has no kernel for, so the caller must check before
// calling through the result. AVX2 kernels are chosen for pixel order only; planar data takes the
// plain ones.
ZoomKernel ownPickZoomKernel(int interpolate, int depthBits, int dataOrder) {
    const bool planar = dataOrder == ZEL_ORDER_PLANE;
    switch (interpolate) {
    case ZEL_INTER_NN:
        switch (depthBits) {
        // One-bit images have a kernel for nearest neighbour alone, and the data order makes no
        // difference to it.
        case 1: return ownZoomNN_1u;
        case 8:
            if (planar) return ownZoomNN_8u_Pl;
            // The mask need not be known here: the AVX2 kernel itself hands masked rectangles to
            // ownZoomNN_8u_Px.
            return ownCpuHas(kCpuAvx2) ? ownZoomNN_8u_Px_avx2 : ownZoomNN_8u_Px;
        case 16: return planar ? ownZoomNN_16u_Pl : ownZoomNN_16u_Px;
        case 32: return planar ? ownZoomNN_32f_Pl : ownZoomNN_32f_Px;
        default: return nullptr;
        }
    case ZEL_INTER_LINEAR:
        switch (depthBits) {
        case 8:
            if (planar) return ownZoomLinear_8u_Pl;
            return ownCpuHas(kCpuAvx2) ? ownZoomLinear_8u_Px_avx2 : ownZoomLinear_8u_Px;
        case 16:
            if (planar) return ownZoomLinear_16u_Pl;
            return ownCpuHas(kCpuAvx2) ? ownZoomLinear_16u_Px_avx2 : ownZoomLinear_16u_Px;
        case 32:
            if (planar) return ownZoomLinear_32f_Pl;
            return ownCpuHas(kCpuAvx2) ? ownZoomLinear_32f_Px_avx2 : ownZoomLinear_32f_Px;
        default: return nullptr;
        }
    case ZEL_INTER_CUBIC:
        switch (depthBits) {
        case 8:
            if (planar) return ownZoomCubic_8u_Pl;
            return ownCpuHas(kCpuAvx2) ? ownZoomCubic_8u_Px_avx2 : ownZoomCubic_8u_Px;
        case 16: return planar ? ownZoomCubic_16u_Pl : ownZoomCubic_16u_Px;
        case 32: return planar ? ownZoomCubic_32f_Pl : ownZoomCubic_32f_Px;
        default: return nullptr;
        }
    default:
        return nullptr;
    }
}

// The width is widened before the product, so width * nCh cannot overflow an int.
int64_t ownZoomRowBufferBytes(int interpolate, int depthBits, int width, int nCh) {
    // Linear 8/16-bit rows hold 16-bit values, the others floats; 64 bytes of
    // slack let vector passes store whole vectors past the last value.
    const int64_t values = static_cast<int64_t>(width) * nCh;
    // For 100 pixels of 3 channels this gives 300 * 2 + 8 + 64 = 672 bytes, against 300 * 4 + 16 +
    // 64 = 1280 below. Cubic rows take the larger size even at 8 bits.
    if (interpolate == ZEL_INTER_LINEAR && depthBits != 32) return values * 2 + 8 + 64;
    return values * 4 + 16 + 64;
}
