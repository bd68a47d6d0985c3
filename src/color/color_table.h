// The colour kernel table: the YUV to RGB row of planar 8u sources.
//
// Adding a vector twin: write it in yuv_kernels_<isa>.cpp (listed in
// color.cmake with the ISA's sources), declare it below, and set its slot
// in fillColor (color_table.cpp) under the level that has the ISA. Slots
// hold the reference by default.
#ifndef ZEL_COLOR_COLOR_TABLE_H
#define ZEL_COLOR_COLOR_TABLE_H

#include "color/yuv.h"
#include "frame/cpu.h"

struct ColorKernels {
    YuvRow8uFn yuvToRgbRow8u;
};

const ColorKernels &ownColorKernelsAt(int level);
static inline const ColorKernels &ownColorKernels() { return ownColorKernelsAt(ownCpuLevel()); }

void ownYuvToRgbRow_8u_P3C3_sse2(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                 uint8_t *dst, int width, int bgr);
void ownYuvToRgbRow_8u_P3C3_avx2(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                 uint8_t *dst, int width, int bgr);
void ownYuvToRgbRow_8u_P3C3_neon(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                 uint8_t *dst, int width, int bgr);

#endif
