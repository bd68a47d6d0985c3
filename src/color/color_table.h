// The colour kernel table: the YUV to RGB row of planar 8u sources, and
// rows of pixel-order sources (three or four channels) into packed RGB or
// BGR per depth, which the generic kernels run where a slot is empty.
//
// Adding a vector twin: write it in yuv_kernels_<isa>.cpp (listed in
// color.cmake with the ISA's sources), declare it below, and set its slot
// in fillColor (color_table.cpp) under the level that has the ISA. Slots
// hold the reference by default.
#ifndef ZEL_COLOR_COLOR_TABLE_H
#define ZEL_COLOR_COLOR_TABLE_H

#include "color/yuv.h"
#include "frame/cpu.h"

// One row of pixel-order Y, U, V (srcChannels elements a pixel) to packed
// pixels of three elements: R, G, B, or B, G, R when bgr is set.
using YuvPixelRowFn = void (*)(const void *src, int srcChannels, void *dst, int width, int bgr);

struct ColorKernels {
    YuvRow8uFn yuvToRgbRow8u;
    YuvPixelRowFn yuvPixelRow8u, yuvPixelRow16u, yuvPixelRow32f;
};

const ColorKernels &ownColorKernelsAt(int level);
static inline const ColorKernels &ownColorKernels() { return ownColorKernelsAt(ownCpuLevel()); }

void ownYuvToRgbRow_8u_P3C3_sse2(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr);
void ownYuvToRgbRow_8u_P3C3_avx2(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr);
void ownYuvToRgbRow_8u_P3C3_neon(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr);

#define ZEL_YUV_PIXEL_ROWS(isa)                                                                   \
  void ownYuvPixelRow_8u_##isa(const void *src, int srcChannels, void *dst, int width, int bgr);  \
  void ownYuvPixelRow_16u_##isa(const void *src, int srcChannels, void *dst, int width, int bgr); \
  void ownYuvPixelRow_32f_##isa(const void *src, int srcChannels, void *dst, int width, int bgr);
ZEL_YUV_PIXEL_ROWS(sse2)
ZEL_YUV_PIXEL_ROWS(avx2)
ZEL_YUV_PIXEL_ROWS(neon)
#undef ZEL_YUV_PIXEL_ROWS
// The compiler-vectorised loops (yuv_pixel_rows.h) under the hand-written
// SSE2 8U row and the AVX2 rows above.
void ownYuvPixelLoop_8u_sse2(const void *src, int srcChannels, void *dst, int width, int bgr);
void ownYuvPixelLoop_16u_sse2(const void *src, int srcChannels, void *dst, int width, int bgr);
void ownYuvPixelLoop_32f_sse2(const void *src, int srcChannels, void *dst, int width, int bgr);
void ownYuvPixelLoop_8u_avx2(const void *src, int srcChannels, void *dst, int width, int bgr);
void ownYuvPixelLoop_16u_avx2(const void *src, int srcChannels, void *dst, int width, int bgr);
void ownYuvPixelLoop_32f_avx2(const void *src, int srcChannels, void *dst, int width, int bgr);

#endif
