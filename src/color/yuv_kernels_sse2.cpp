// SSE2 planar 8U YUV row to packed three-byte pixels, 16 pixels per step.
// The arithmetic is the plain kernel's, lane for lane: pmulhw is the upper
// half of the signed product (floor of c * a / 65536), adds/subs saturate to
// int16 and packus clamps the signed 16-bit results to 0..255 exactly.
// The tail (width mod 16) goes to the plain kernel.
//
// The pixel-order 8U row (three or four bytes a source pixel) takes the
// generic kernel's arithmetic in 32-bit lanes, one pixel a lane, as the
// AVX2 row does (see yuv_pixel_avx2.cpp for the split products): byte
// shifts and dword unpacks put each pixel's Y, U, V in a lane, masks and
// shifts make the (u, v) pairs of pmaddwd, and the colours, clamped by the
// unsigned pack, are squeezed back to three bytes a pixel. Sixteen pixels a
// step; rows shorter than a step, and the tail, go to the loop of this
// level. The other depths are the loops.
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

namespace {

// Four source pixels of S bytes from p, one a 32-bit lane: bytes Y, U, V
// and one byte of no use. Three-byte pixels read 16 bytes, 4 past the
// fourth pixel.
template <int S>
inline __m128i pixels4(const uint8_t *p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if (S == 4) return a;
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, _mm_srli_si128(a, 3)),
                              _mm_unpacklo_epi32(_mm_srli_si128(a, 6), _mm_srli_si128(a, 9)));
}

// Colours of four pixels (lanes from pixels4), clamped to bytes, as the
// 32-bit words (first colour, G, third colour, 0).
template <bool Bgr>
inline __m128i colours4(__m128i p) {
    const __m128i low8 = _mm_set1_epi32(0xFF);
    const __m128i y = _mm_and_si128(p, low8);
    const __m128i uv = _mm_sub_epi16(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), low8),
                                                  _mm_and_si128(p, _mm_set1_epi32(0xFF0000))),
                                     _mm_set1_epi16(127));
    // Pairs (low: u factor, high: v factor).
    const __m128i kr = _mm_set1_epi32(int(uint32_t(4454) << 16 | uint16_t(-31)));
    const __m128i kg = _mm_set1_epi32(int(uint32_t(uint16_t(-18949)) << 16 | uint16_t(-12974)));
    const __m128i kb = _mm_set1_epi32(int(uint32_t(uint16_t(-53)) << 16 | 1347u));
    const __m128i v = _mm_srai_epi32(uv, 16);
    const __m128i u2 = _mm_madd_epi16(uv, _mm_set1_epi32(2));
    const __m128i r =
        _mm_add_epi32(_mm_add_epi32(y, v), _mm_srai_epi32(_mm_madd_epi16(uv, kr), 15));
    const __m128i g = _mm_add_epi32(y, _mm_srai_epi32(_mm_madd_epi16(uv, kg), 15));
    const __m128i b =
        _mm_add_epi32(_mm_add_epi32(y, u2), _mm_srai_epi32(_mm_madd_epi16(uv, kb), 15));
    const __m128i c0 = Bgr ? b : r, c2 = Bgr ? r : b;
    // The sums lie within -600..900, so their low 16 bits are the values:
    // words (c0, G) and (c2, 0) a lane, then bytes by the unsigned pack.
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(c0, low16), _mm_slli_epi32(g, 16));
    const __m128i bytes = _mm_packus_epi16(pairs, _mm_and_si128(c2, low16));
    return _mm_unpacklo_epi16(bytes, _mm_srli_si128(bytes, 8));
}

template <int S, bool Bgr>
int pixelRows8u(const uint8_t *s, uint8_t *d, int width) {
    int x = 0;
    // Every load of a step comes before its stores, which stay within the
    // step's 48 bytes: a destination over its own source converts in place.
    for (; x + (S == 3 ? 18 : 16) <= width; x += 16, s += 16 * S, d += 48) {
        const __m128i p0 = squeeze4(colours4<Bgr>(pixels4<S>(s)));
        const __m128i p1 = squeeze4(colours4<Bgr>(pixels4<S>(s + 4 * S)));
        const __m128i p2 = squeeze4(colours4<Bgr>(pixels4<S>(s + 8 * S)));
        const __m128i p3 = squeeze4(colours4<Bgr>(pixels4<S>(s + 12 * S)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16),
                         _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32),
                         _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    return x;
}

}  // namespace

void ownYuvPixelRow_8u_sse2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const auto *s = static_cast<const uint8_t *>(src);
    auto *d = static_cast<uint8_t *>(dst);
    const int done =
        srcChannels == 3
            ? (bgr ? pixelRows8u<3, true>(s, d, width) : pixelRows8u<3, false>(s, d, width))
            : (bgr ? pixelRows8u<4, true>(s, d, width) : pixelRows8u<4, false>(s, d, width));
    if (done < width)
        ownYuvPixelLoop_8u_sse2(s + int64_t(done) * srcChannels, srcChannels, d + int64_t(done) * 3,
                                width - done, bgr);
}

#else

void ownYuvToRgbRow_8u_P3C3_sse2(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr) {
    ownYuvToRgbRow_8u_P3C3(y, u, v, dst, width, bgr);
}

void ownYuvPixelRow_8u_sse2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    ownYuvPixelLoop_8u_sse2(src, srcChannels, dst, width, bgr);
}

#endif

// Pixel-order loops, compiled for this instruction set: the 16U and 32F
// rows, and the tail of the 8U row above.
#define YUV_PIXEL_ROW(depth) ownYuvPixelLoop_##depth##_sse2
#include "color/yuv_pixel_rows.h"

void ownYuvPixelRow_16u_sse2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    ownYuvPixelLoop_16u_sse2(src, srcChannels, dst, width, bgr);
}

void ownYuvPixelRow_32f_sse2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    ownYuvPixelLoop_32f_sse2(src, srcChannels, dst, width, bgr);
}
