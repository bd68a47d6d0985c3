// YUV to RGB conversion kernels.
//
// The generic kernels convert one rectangle of any channel layout per depth
// (8U, 16U: fixed point with 15 fractional bits; 32S, 32F: double precision).
// The planar 8U -> packed three-byte kernel has its own signed 16-bit fixed
// point, saturating at every addition; its vector variants are bit-identical
// to the plain row kernel.
#ifndef ZEL_COLOR_YUV_H
#define ZEL_COLOR_YUV_H

#include <cstdint>

// Source of one rectangle: Y, U, V of pixel (x, y) are at
// data + y * rowStep + x * pixStep + chanOffset[0 | 1 | 2] (bytes).
struct YuvSource {
    const char *data;
    int64_t rowStep;
    int64_t pixStep;
    int64_t chanOffset[3];
};

// Destination of one rectangle: R, G, B (index 0, 1, 2) of pixel (x, y) go to
// data + y * rowStep + x * pixStep + chanOffset[c]; a colour with a negative
// offset is not written.
struct RgbTarget {
    char *data;
    int64_t rowStep;
    int64_t pixStep;
    int64_t chanOffset[3];
};

void ownYuvToRgb_8u(const YuvSource &src, const RgbTarget &dst, int width, int height);
void ownYuvToRgb_16u(const YuvSource &src, const RgbTarget &dst, int width, int height);
void ownYuvToRgb_32s(const YuvSource &src, const RgbTarget &dst, int width, int height);
void ownYuvToRgb_32f(const YuvSource &src, const RgbTarget &dst, int width, int height);

// One row of planar 8U Y, U, V to packed pixels of three bytes: R, G, B, or
// B, G, R when bgr is set. Only width * 3 bytes of dst are written.
using YuvRow8uFn = void (*)(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                            int width, int bgr);
void ownYuvToRgbRow_8u_P3C3(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                            int width, int bgr);

#endif
