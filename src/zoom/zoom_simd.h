// Vector variants of the zoom kernels, bit-identical to the references.
#ifndef ZEL_GEOMETRY_ZOOM_SIMD_H
#define ZEL_GEOMETRY_ZOOM_SIMD_H

#include "zoom/zoom.h"

// Declares the AVX2 pixel-order zoom kernels for nearest-neighbour, linear and cubic interpolation
// at 8-bit, 16-bit and float depth; each one takes its whole call in a single ZoomKernelArgs,
// passed by const reference.
void ownZoomNN_8u_Px_avx2(const ZoomKernelArgs &a);
void ownZoomNN_16u_Px_avx2(const ZoomKernelArgs &a);
void ownZoomNN_32f_Px_avx2(const ZoomKernelArgs &a);
void ownZoomLinear_8u_Px_avx2(const ZoomKernelArgs &a);
void ownZoomCubic_8u_Px_avx2(const ZoomKernelArgs &a);
void ownZoomCubic_16u_Px_avx2(const ZoomKernelArgs &a);
void ownZoomCubic_32f_Px_avx2(const ZoomKernelArgs &a);
void ownZoomLinear_16u_Px_avx2(const ZoomKernelArgs &a);
void ownZoomLinear_32f_Px_avx2(const ZoomKernelArgs &a);

#endif
