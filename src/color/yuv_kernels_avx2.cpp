// AVX2 planar 8U YUV row to packed three-byte pixels, 32 pixels per step.
// Same lane arithmetic as the SSE2 variant (vpmulhw, saturating adds/subs,
// packus as the exact 0..255 clamp); the three colour vectors are
// interleaved with in-lane byte shuffles. The tail goes to the plain kernel.
#include "color/color_table.h"

#if defined(__AVX2__)
#  include <immintrin.h>

namespace {

struct Rgb16 {
    __m256i r, g, b;
};

inline Rgb16 convert16(__m256i y, __m256i u, __m256i v) {
    const __m256i bias = _mm256_set1_epi16(128);
    const __m256i y2 = _mm256_add_epi16(y, y);
    const __m256i uq = _mm256_slli_epi16(_mm256_sub_epi16(u, bias), 4);
    const __m256i vq = _mm256_slli_epi16(_mm256_sub_epi16(v, bias), 4);
    Rgb16 o;
    o.r = _mm256_srai_epi16(_mm256_adds_epi16(y2, _mm256_mulhi_epi16(vq, _mm256_set1_epi16(9338))),
                            1);
    o.g = _mm256_srai_epi16(
        _mm256_subs_epi16(_mm256_subs_epi16(y2, _mm256_mulhi_epi16(uq, _mm256_set1_epi16(3227))),
                          _mm256_mulhi_epi16(vq, _mm256_set1_epi16(4759))),
        1);
    o.b = _mm256_srai_epi16(_mm256_adds_epi16(y2, _mm256_mulhi_epi16(uq, _mm256_set1_epi16(16645))),
                            1);
    return o;
}

// Shuffle controls: output byte j of 48 takes colour j % 3 of pixel j / 3.
// mask[k][c] picks, for output block k (bytes 16k..16k+15), the bytes of
// colour c; -1 zeroes the byte.
struct Masks {
    __m256i m[3][3];
    Masks() {
        alignas(32) int8_t t[32];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) {
                for (int j = 0; j < 16; ++j) {
                    const int out = 16 * k + j;
                    t[j] = t[j + 16] = int8_t(out % 3 == c ? out / 3 : -1);
                }
                m[k][c] = _mm256_load_si256(reinterpret_cast<const __m256i *>(t));
            }
    }
};

}  // namespace

void ownYuvToRgbRow_8u_P3C3_avx2(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr) {
    static const Masks masks;
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= width; x += 32, dst += 96) {
        const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + x));
        const __m256i u8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(u + x));
        const __m256i v8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v + x));
        // unpack and packus act within 128-bit lanes and undo each other, so
        // lane 0 holds pixels 0-15 and lane 1 pixels 16-31 throughout.
        const Rgb16 lo = convert16(_mm256_unpacklo_epi8(y8, zero), _mm256_unpacklo_epi8(u8, zero),
                                   _mm256_unpacklo_epi8(v8, zero));
        const Rgb16 hi = convert16(_mm256_unpackhi_epi8(y8, zero), _mm256_unpackhi_epi8(u8, zero),
                                   _mm256_unpackhi_epi8(v8, zero));
        const __m256i r = _mm256_packus_epi16(lo.r, hi.r);
        const __m256i g = _mm256_packus_epi16(lo.g, hi.g);
        const __m256i b = _mm256_packus_epi16(lo.b, hi.b);
        const __m256i c0 = bgr ? b : r, c2 = bgr ? r : b;
        __m256i o[3];
        for (int k = 0; k < 3; ++k)
            o[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(c0, masks.m[k][0]),
                                                   _mm256_shuffle_epi8(g, masks.m[k][1])),
                                   _mm256_shuffle_epi8(c2, masks.m[k][2]));
        // o[k] lane 0: bytes 16k.. of pixels 0-15; lane 1: of pixels 16-31.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst),
                            _mm256_permute2x128_si256(o[0], o[1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32),
                            _mm256_permute2x128_si256(o[2], o[0], 0x30));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 64),
                            _mm256_permute2x128_si256(o[1], o[2], 0x31));
    }
    if (x < width) ownYuvToRgbRow_8u_P3C3_sse2(y + x, u + x, v + x, dst, width - x, bgr);
}

#else

void ownYuvToRgbRow_8u_P3C3_avx2(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                                 int width, int bgr) {
    ownYuvToRgbRow_8u_P3C3(y, u, v, dst, width, bgr);
}

#endif

// Pixel-order loops, compiled for this instruction set: the float rows and
// the tails of the 8U and 16U rows of yuv_pixel_avx2.cpp.
#define YUV_PIXEL_ROW(depth) ownYuvPixelLoop_##depth##_avx2
#include "color/yuv_pixel_rows.h"
