// Kernel choice by interpolation, depth and data order, at the highest CPU
// level the pickers allow.
#include <cstddef>

#include "frame/cpu.h"
#include "zoom/zoom.h"
#include "zoom/zoom_simd.h"

namespace {

// A planar image is nCh one-channel images: the pixel-order vector kernels
// run plane by plane (the planar references do the same work per plane).
template <int kBytes, ZoomKernel kPixel>
void planes(const ZoomKernelArgs &a) {
    // Works on a copy so the caller's arguments stay intact; only nCh, src and dst change, and
    // every plane shares the remaining fields.
    ZoomKernelArgs p = a;
    p.nCh = 1;
    for (int c = 0; c < a.nCh; ++c) {
        // Plane distances are counted in elements, hence kBytes. Widening c first keeps the
        // product out of int: plane 2 of 32-bit planes of 300,000,000 elements starts at byte
        // 2,400,000,000.
        p.src = a.src + static_cast<std::ptrdiff_t>(c) * a.srcPlane * kBytes;
        p.dst = a.dst + static_cast<std::ptrdiff_t>(c) * a.dstPlane * kBytes;
        kPixel(p);
    }
}

}  // namespace

// Returns null for an unsupported interpolation or depth, so the result must be tested before it
// is called. Any dataOrder other than ZEL_ORDER_PLANE counts as pixel order.
ZoomKernel ownPickZoomKernel(int interpolate, int depthBits, int dataOrder) {
    const bool planar = dataOrder == ZEL_ORDER_PLANE;
    switch (interpolate) {
    case ZEL_INTER_NN:
        switch (depthBits) {
        // One kernel serves both data orders here. Linear and cubic have no 1-bit case and return
        // null.
        case 1: return ownZoomNN_1u;
        case 8:
#if ZEL_VECTOR_X86
            // The kernel is a template argument, so planes<> is itself a plain function that fits
            // the ZoomKernel pointer. Its byte count must match the depth of the case, or every
            // plane after the first would start at the wrong address.
            if (ownCpuHas(kCpuAvx2)) return planar ? planes<1, ownZoomNN_8u_Px_avx2> : ownZoomNN_8u_Px_avx2;
#endif
            // Reached when AVX2 is absent or not compiled in; these kernels have planar forms of
            // their own and need no planes<> wrapper.
            return planar ? ownZoomNN_8u_Pl : ownZoomNN_8u_Px;
        case 16:
#if ZEL_VECTOR_X86
            if (ownCpuHas(kCpuAvx2)) return planar ? planes<2, ownZoomNN_16u_Px_avx2> : ownZoomNN_16u_Px_avx2;
#endif
            return planar ? ownZoomNN_16u_Pl : ownZoomNN_16u_Px;
        case 32:
#if ZEL_VECTOR_X86
            if (ownCpuHas(kCpuAvx2)) return planar ? planes<4, ownZoomNN_32f_Px_avx2> : ownZoomNN_32f_Px_avx2;
#endif
            return planar ? ownZoomNN_32f_Pl : ownZoomNN_32f_Px;
        default: return nullptr;
        }
    case ZEL_INTER_LINEAR:
        switch (depthBits) {
        case 8:
#if ZEL_VECTOR_X86
            if (ownCpuHas(kCpuAvx2))
                return planar ? planes<1, ownZoomLinear_8u_Px_avx2> : ownZoomLinear_8u_Px_avx2;
#endif
            return planar ? ownZoomLinear_8u_Pl : ownZoomLinear_8u_Px;
        case 16:
#if ZEL_VECTOR_X86
            if (ownCpuHas(kCpuAvx2))
                return planar ? planes<2, ownZoomLinear_16u_Px_avx2> : ownZoomLinear_16u_Px_avx2;
#endif
            return planar ? ownZoomLinear_16u_Pl : ownZoomLinear_16u_Px;
        case 32:
#if ZEL_VECTOR_X86
            if (ownCpuHas(kCpuAvx2))
                return planar ? planes<4, ownZoomLinear_32f_Px_avx2> : ownZoomLinear_32f_Px_avx2;
#endif
            return planar ? ownZoomLinear_32f_Pl : ownZoomLinear_32f_Px;
        default: return nullptr;
        }
    case ZEL_INTER_CUBIC:
        switch (depthBits) {
        case 8:
#if ZEL_VECTOR_X86
            if (ownCpuHas(kCpuAvx2))
                return planar ? planes<1, ownZoomCubic_8u_Px_avx2> : ownZoomCubic_8u_Px_avx2;
#endif
            return planar ? ownZoomCubic_8u_Pl : ownZoomCubic_8u_Px;
        case 16:
#if ZEL_VECTOR_X86
            if (ownCpuHas(kCpuAvx2))
                return planar ? planes<2, ownZoomCubic_16u_Px_avx2> : ownZoomCubic_16u_Px_avx2;
#endif
            return planar ? ownZoomCubic_16u_Pl : ownZoomCubic_16u_Px;
        case 32:
#if ZEL_VECTOR_X86
            if (ownCpuHas(kCpuAvx2))
                return planar ? planes<4, ownZoomCubic_32f_Px_avx2> : ownZoomCubic_32f_Px_avx2;
#endif
            return planar ? ownZoomCubic_32f_Pl : ownZoomCubic_32f_Px;
        default: return nullptr;
        }
    default:
        return nullptr;
    }
}

int64_t ownZoomRowBufferBytes(int interpolate, int depthBits, int width, int nCh) {
    // Linear 8/16-bit rows hold 16-bit values, the others floats; 64 bytes of
    // slack let vector passes store whole vectors past the last value.
    const int64_t values = static_cast<int64_t>(width) * nCh;
    // For 100 pixels of 3 channels, 16-bit linear needs 300 * 2 + 72 = 672 bytes and cubic 300 * 4
    // + 80 = 1280. The slack is required: a one-channel row pass that stores four 16-bit values
    // per pixel runs 6 bytes past the last one.
    if (interpolate == ZEL_INTER_LINEAR && depthBits != 32) return values * 2 + 8 + 64;
    return values * 4 + 16 + 64;
}
