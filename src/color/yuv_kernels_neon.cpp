// NEON planar 8U YUV row to packed three-byte pixels, 16 pixels per step.
// The arithmetic is the plain kernel's, lane for lane: the upper half of
// the widened signed product is bits 16..31 of it (floor of c * a / 65536),
// vqadd/vqsub saturate to int16, vqmovun clamps to 0..255, and vst3
// interleaves the three channels. The tail (width mod 16) goes to the plain
// kernel.
#include <arm_neon.h>

#include "color/color_table.h"

namespace {

inline int16x8_t mulHigh(int16x8_t a, int16_t c) {
    const int32x4_t lo = vmull_s16(vget_low_s16(a), vdup_n_s16(c));
    const int32x4_t hi = vmull_high_s16(a, vdupq_n_s16(c));
    return vcombine_s16(vshrn_n_s32(lo, 16), vshrn_n_s32(hi, 16));
}

struct Rgb16 {
    int16x8_t r, g, b;
};

inline Rgb16 convert8(uint8x8_t y8, uint8x8_t u8, uint8x8_t v8) {
    const int16x8_t bias = vdupq_n_s16(128);
    const int16x8_t y = vreinterpretq_s16_u16(vmovl_u8(y8));
    const int16x8_t y2 = vaddq_s16(y, y);
    const int16x8_t uq = vshlq_n_s16(vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(u8)), bias), 4);
    const int16x8_t vq = vshlq_n_s16(vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(v8)), bias), 4);
    Rgb16 o;
    o.r = vshrq_n_s16(vqaddq_s16(y2, mulHigh(vq, 9338)), 1);
    o.g = vshrq_n_s16(vqsubq_s16(vqsubq_s16(y2, mulHigh(uq, 3227)), mulHigh(vq, 4759)), 1);
    o.b = vshrq_n_s16(vqaddq_s16(y2, mulHigh(uq, 16645)), 1);
    return o;
}

}  // namespace

void ownYuvToRgbRow_8u_P3C3_neon(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr) {
    int x = 0;
    for (; x + 16 <= width; x += 16, dst += 48) {
        const uint8x16_t y8 = vld1q_u8(y + x), u8 = vld1q_u8(u + x), v8 = vld1q_u8(v + x);
        const Rgb16 lo = convert8(vget_low_u8(y8), vget_low_u8(u8), vget_low_u8(v8));
        const Rgb16 hi = convert8(vget_high_u8(y8), vget_high_u8(u8), vget_high_u8(v8));
        const uint8x16_t r = vcombine_u8(vqmovun_s16(lo.r), vqmovun_s16(hi.r));
        const uint8x16_t g = vcombine_u8(vqmovun_s16(lo.g), vqmovun_s16(hi.g));
        const uint8x16_t b = vcombine_u8(vqmovun_s16(lo.b), vqmovun_s16(hi.b));
        uint8x16x3_t px;
        px.val[0] = bgr ? b : r;
        px.val[1] = g;
        px.val[2] = bgr ? r : b;
        vst3q_u8(dst, px);
    }
    ownYuvToRgbRow_8u_P3C3(y + x, u + x, v + x, dst, width - x, bgr);
}

#define YUV_PIXEL_ROW(depth) ownYuvPixelRow_##depth##_neon
#include "color/yuv_pixel_rows.h"
