// The blur kernel table: the float three-channel window sums, and the row
// engines of the 8-bit and wide (8S, 16U, 16S, 8U above 256 cells) fronts.
//
// Adding a vector twin: write it in blur_<what>_<isa>.cpp (listed in
// blur.cmake with the ISA's sources, and with the rounding sources), declare
// it below, and set its slot in fillBlur (blur_table.cpp) under the level
// that has the ISA. The float slots hold the references by default (the
// float pixel slots the generic 32F and 32S kernels); a row engine slot is
// null at the reference level, where the front declines and the generic
// kernel of the depth runs (blur.cpp, runKernel).
#ifndef ZEL_FILTER_BLUR_TABLE_H
#define ZEL_FILTER_BLUR_TABLE_H

#include "filter/blur.h"
#include "frame/cpu.h"

// The float box sum of 32F or 32S images, the generic kernel's bytes: pixel
// order with two or four processed channels in one pass, one-channel and
// planar images eight rows at a time. 1 when done, kBlurDeclined for an
// image it does not take (the generic kernel runs).
enum : int { kBlurDeclined = 2 };
using BlurFloatPixelsFn = int (*)(const BlurRequest &q);

// The 1-bit box sum: 1 when done, 0 when it declines before writing (the
// generic kernel runs). Null at the levels without one.
using BlurBitsFn = int (*)(const BlurRequest &q);

struct BlurKernels {
    BlurFast32fFn fast32fPixel, fast32fPlane;
    BlurFloatPixelsFn floatPixels32f, floatPixels32s;
    Blur8uRowsFn rows8u;
    BlurWideRowsFn wideRows8u, wideRows8s, wideRows16u, wideRows16s;
    BlurBitsFn bits;
};

const BlurKernels &ownBlurKernelsAt(int level);
static inline const BlurKernels &ownBlurKernels() { return ownBlurKernelsAt(ownCpuLevel()); }

void ownBlurFastPixel_32f_sse2(const char *src, char *dst, const unsigned char *mask, float *buffer,
                               const BlurFastParams &p, float blurWeight);
void ownBlurFastPlane_32f_sse2(const char *src, char *dst, const unsigned char *mask, float *buffer,
                               const BlurFastParams &p, float blurWeight);
int ownBlurPixels_32f_sse2(const BlurRequest &q);
int ownBlurPixels_32f_avx2(const BlurRequest &q);
int ownBlurPixels_32s_sse2(const BlurRequest &q);
int ownBlurPixels_32s_avx2(const BlurRequest &q);
void ownBlurRows_8u_sse2(const Blur8uRows &r);
void ownBlurRows_8u_avx2(const Blur8uRows &r);
void ownBlurRows_8u_neon(const Blur8uRows &r);
void ownBlurRows_8u_wide_avx2(const BlurWideRows &r);
void ownBlurRows_8s_avx2(const BlurWideRows &r);
void ownBlurRows_16u_avx2(const BlurWideRows &r);
void ownBlurRows_16s_avx2(const BlurWideRows &r);
int ownBlurBits_sse2(const BlurRequest &q);
int ownBlurBits_avx2(const BlurRequest &q);

#endif
