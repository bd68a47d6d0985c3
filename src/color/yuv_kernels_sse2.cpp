// SSE2 planar 8U YUV row to packed three-byte pixels, 16 pixels per step.
// The arithmetic is the plain kernel's, lane for lane: pmulhw is the upper
// half of the signed product (floor of c * a / 65536), adds/subs saturate to
// int16 and packus clamps the signed 16-bit results to 0..255 exactly.
// The tail (width mod 16) goes to the plain kernel.
#include "color/color_table.h"

#if defined(__SSE2__)
#  include <emmintrin.h>

namespace {

struct Rgb16 {
    __m128i r, g, b;  // 8 results each, int16
};

inline Rgb16 convert8(__m128i y, __m128i u, __m128i v) {
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i y2 = _mm_add_epi16(y, y);
    const __m128i uq = _mm_slli_epi16(_mm_sub_epi16(u, bias), 4);
    const __m128i vq = _mm_slli_epi16(_mm_sub_epi16(v, bias), 4);
    Rgb16 o;
    o.r = _mm_srai_epi16(_mm_adds_epi16(y2, _mm_mulhi_epi16(vq, _mm_set1_epi16(9338))), 1);
    o.g =
        _mm_srai_epi16(_mm_subs_epi16(_mm_subs_epi16(y2, _mm_mulhi_epi16(uq, _mm_set1_epi16(3227))),
                                      _mm_mulhi_epi16(vq, _mm_set1_epi16(4759))),
                       1);
    o.b = _mm_srai_epi16(_mm_adds_epi16(y2, _mm_mulhi_epi16(uq, _mm_set1_epi16(16645))), 1);
    return o;
}

// Four pixels held as 32-bit words (c0 c1 c2 0) to 12 bytes at the bottom.
inline __m128i squeeze4(__m128i p) {
    const __m128i low3 = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
    // Per 64-bit lane: pixel 0 in bytes 0-2, pixel 1 moved down to bytes 3-5.
    const __m128i lane = _mm_or_si128(
        _mm_and_si128(p, low3),
        _mm_and_si128(_mm_srli_epi64(p, 8),
                      _mm_set_epi32(0x0000ffff, (int)0xff000000, 0x0000ffff, (int)0xff000000)));
    const __m128i lo = _mm_and_si128(lane, _mm_set_epi32(0, 0, -1, -1));
    const __m128i hi = _mm_and_si128(lane, _mm_set_epi32(-1, -1, 0, 0));
    return _mm_or_si128(lo, _mm_srli_si128(hi, 2));
}

}  // namespace

void ownYuvToRgbRow_8u_P3C3_sse2(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16, dst += 48) {
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x));
        const __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x));
        const __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x));
        const Rgb16 lo = convert8(_mm_unpacklo_epi8(y8, zero), _mm_unpacklo_epi8(u8, zero),
                                  _mm_unpacklo_epi8(v8, zero));
        const Rgb16 hi = convert8(_mm_unpackhi_epi8(y8, zero), _mm_unpackhi_epi8(u8, zero),
                                  _mm_unpackhi_epi8(v8, zero));
        const __m128i r = _mm_packus_epi16(lo.r, hi.r);
        const __m128i g = _mm_packus_epi16(lo.g, hi.g);
        const __m128i b = _mm_packus_epi16(lo.b, hi.b);
        const __m128i c0 = bgr ? b : r, c2 = bgr ? r : b;
        // 32-bit words (c0 c1 c2 0) for pixels 0-3, 4-7, 8-11, 12-15.
        const __m128i a01 = _mm_unpacklo_epi8(c0, g), a2z = _mm_unpacklo_epi8(c2, zero);
        const __m128i b01 = _mm_unpackhi_epi8(c0, g), b2z = _mm_unpackhi_epi8(c2, zero);
        const __m128i p0 = squeeze4(_mm_unpacklo_epi16(a01, a2z));
        const __m128i p1 = squeeze4(_mm_unpackhi_epi16(a01, a2z));
        const __m128i p2 = squeeze4(_mm_unpacklo_epi16(b01, b2z));
        const __m128i p3 = squeeze4(_mm_unpackhi_epi16(b01, b2z));
        const __m128i o0 = _mm_or_si128(p0, _mm_slli_si128(p1, 12));
        const __m128i o1 = _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8));
        const __m128i o2 = _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), o0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), o1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 32), o2);
    }
    ownYuvToRgbRow_8u_P3C3(y + x, u + x, v + x, dst, width - x, bgr);
}

#else

void ownYuvToRgbRow_8u_P3C3_sse2(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr) {
    ownYuvToRgbRow_8u_P3C3(y, u, v, dst, width, bgr);
}

#endif

// Pixel-order rows, compiled for this instruction set.
#define YUV_PIXEL_ROW(depth) ownYuvPixelRow_##depth##_sse2
#include "color/yuv_pixel_rows.h"
