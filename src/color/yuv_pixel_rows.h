// YUV rows in pixel order (three or four channels a source pixel, Y, U, V
// first) to packed RGB or BGR pixels of three channels, included once per
// instruction set by yuv_kernels_sse2.cpp, yuv_kernels_avx2.cpp and yuv_kernels_neon.cpp (the
// including file defines YUV_PIXEL_ROW(depth) to name its entry points).
// The loops are plain C++ for the compiler to vectorise; each computes what
// the generic kernel of its depth computes, in types wide enough for every
// intermediate: 8U in 32-bit integers (|37222 v| < 2^23), 16U in 64-bit,
// 32F in double with the generic kernel's expressions in its order.
#include <cstdint>
#include <cstring>

#include "color/color_table.h"

#if defined(__AVX2__)
#  include <immintrin.h>
#endif

namespace {

#if defined(__AVX2__)
// Sixteen three-byte pixels a step. The products are split so that every
// coefficient fits 16 bits: 37222 v = 2^15 v + 4454 v and 66883 u =
// 2^16 u + 1347 u, and (2^15 k + X) >> 15 = k + (X >> 15) for integers, so
// R = Y + v + ((4454 v - 31 u) >> 15), G = Y + ((-12974 u - 18949 v) >> 15),
// B = Y + 2 u + ((1347 u - 53 v) >> 15), each (u, v) pair by one multiply-add;
// the saturating packs are the clamp to 0..255.
struct Shuffles3 {
    int8_t split[3][3][16];  // [channel][chunk]: bytes of 48 picked into 16
    int8_t join[3][3][16];   // [chunk][channel]: 16 of each channel into 48
    constexpr Shuffles3() : split(), join() {
        for (int ch = 0; ch < 3; ++ch)
            for (int q = 0; q < 3; ++q)
                for (int t = 0; t < 16; ++t) {
                    const int from = 3 * t + ch;
                    split[ch][q][t] = static_cast<int8_t>(from / 16 == q ? from % 16 : -128);
                    const int to = 16 * q + t;
                    join[q][ch][t] = static_cast<int8_t>(to % 3 == ch ? to / 3 : -128);
                }
    }
};
constexpr Shuffles3 kShuffles3;

inline __m128i pick3(__m128i a, __m128i b, __m128i c, const int8_t (*m)[16]) {
    auto at = [](const int8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, at(m[0])), _mm_shuffle_epi8(b, at(m[1]))),
                        _mm_shuffle_epi8(c, at(m[2])));
}

template <bool Bgr>
int rows8uVector(const uint8_t *s, uint8_t *d, int width) {
    const __m256i bias = _mm256_set1_epi16(127);
    auto pair = [](int16_t cu, int16_t cv) {
        return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(cu)) |
                                 (static_cast<int32_t>(static_cast<uint16_t>(cv)) << 16));
    };
    const __m256i kr = pair(-31, 4454), kg = pair(-12974, -18949), kb = pair(1347, -53);
    const __m256i ku = pair(1, 0), kv = pair(0, 1);
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * x + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * x + 32));
        const __m256i Y = _mm256_cvtepu8_epi16(pick3(a, b, c, kShuffles3.split[0]));
        const __m256i u =
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(pick3(a, b, c, kShuffles3.split[1])), bias);
        const __m256i v =
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(pick3(a, b, c, kShuffles3.split[2])), bias);
        // Pixels 0-3 and 8-11 in the low halves, 4-7 and 12-15 in the high
        // ones; the packs below restore the order.
        __m256i out[3];
        for (int h = 0; h < 2; ++h) {
            const __m256i uv = h == 0 ? _mm256_unpacklo_epi16(u, v) : _mm256_unpackhi_epi16(u, v);
            const __m256i y =
                h == 0 ? _mm256_unpacklo_epi16(Y, zero) : _mm256_unpackhi_epi16(Y, zero);
            const __m256i r = _mm256_add_epi32(_mm256_add_epi32(y, _mm256_madd_epi16(uv, kv)),
                                               _mm256_srai_epi32(_mm256_madd_epi16(uv, kr), 15));
            const __m256i g = _mm256_add_epi32(y, _mm256_srai_epi32(_mm256_madd_epi16(uv, kg), 15));
            const __m256i u2 = _mm256_slli_epi32(_mm256_madd_epi16(uv, ku), 1);
            const __m256i bl = _mm256_add_epi32(_mm256_add_epi32(y, u2),
                                                _mm256_srai_epi32(_mm256_madd_epi16(uv, kb), 15));
            if (h == 0) {
                out[0] = r;
                out[1] = g;
                out[2] = bl;
            } else {
                out[0] = _mm256_packs_epi32(out[0], r);
                out[1] = _mm256_packs_epi32(out[1], g);
                out[2] = _mm256_packs_epi32(out[2], bl);
            }
        }
        __m128i col[3];
        for (int ch = 0; ch < 3; ++ch) {
            const __m256i p = _mm256_packus_epi16(out[ch], out[ch]);
            col[ch] = _mm256_castsi256_si128(_mm256_permute4x64_epi64(p, 0x08));
        }
        const __m128i R = Bgr ? col[2] : col[0], G = col[1], B = Bgr ? col[0] : col[2];
        for (int q = 0; q < 3; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 3 * x + 16 * q),
                             pick3(R, G, B, kShuffles3.join[q]));
    }
    return x;
}
#endif

template <int S, bool Bgr>
void rows8u(const uint8_t *__restrict s, uint8_t *__restrict d, int width) {
    int x0 = 0;
#if defined(__AVX2__)
    if (S == 3) x0 = rows8uVector<Bgr>(s, d, width);
#endif
    for (int x = x0; x < width; ++x) {
        const int Y = s[S * x], u = s[S * x + 1] - 127, v = s[S * x + 2] - 127;
        int r = Y + ((37222 * v - 31 * u) >> 15);
        int g = Y + ((-12974 * u - 18949 * v) >> 15);
        int b = Y + ((66883 * u - 53 * v) >> 15);
        r = r < 0 ? 0 : r > 255 ? 255 : r;
        g = g < 0 ? 0 : g > 255 ? 255 : g;
        b = b < 0 ? 0 : b > 255 ? 255 : b;
        d[3 * x + (Bgr ? 2 : 0)] = static_cast<uint8_t>(r);
        d[3 * x + 1] = static_cast<uint8_t>(g);
        d[3 * x + (Bgr ? 0 : 2)] = static_cast<uint8_t>(b);
    }
}

template <int S, bool Bgr>
void rows16u(const uint16_t *__restrict s, uint16_t *__restrict d, int width) {
    for (int x = 0; x < width; ++x) {
        const int64_t Y = s[S * x], u = int64_t(s[S * x + 1]) - 32767,
                      v = int64_t(s[S * x + 2]) - 32767;
        int64_t r = Y + ((37222 * v - 31 * u) >> 15);
        int64_t g = Y + ((-12974 * u - 18949 * v) >> 15);
        int64_t b = Y + ((66883 * u - 53 * v) >> 15);
        r = r < 0 ? 0 : r > 65535 ? 65535 : r;
        g = g < 0 ? 0 : g > 65535 ? 65535 : g;
        b = b < 0 ? 0 : b > 65535 ? 65535 : b;
        d[3 * x + (Bgr ? 2 : 0)] = static_cast<uint16_t>(r);
        d[3 * x + 1] = static_cast<uint16_t>(g);
        d[3 * x + (Bgr ? 0 : 2)] = static_cast<uint16_t>(b);
    }
}

template <int S, bool Bgr>
void rows32f(const float *__restrict s, float *__restrict d, int width) {
    for (int x = 0; x < width; ++x) {
        const double y = s[S * x], u = s[S * x + 1], v = s[S * x + 2];
        d[3 * x + (Bgr ? 2 : 0)] = float(y + 1.135920183 * v);
        d[3 * x + 1] = float(y - 0.3959190767 * u - 0.5782887929 * v);
        d[3 * x + (Bgr ? 0 : 2)] = float(y + 2.041101518 * u);
    }
}

}  // namespace

void YUV_PIXEL_ROW(8u)(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const auto *s = static_cast<const uint8_t *>(src);
    auto *d = static_cast<uint8_t *>(dst);
    if (srcChannels == 3) bgr ? rows8u<3, true>(s, d, width) : rows8u<3, false>(s, d, width);
    else bgr ? rows8u<4, true>(s, d, width) : rows8u<4, false>(s, d, width);
}

void YUV_PIXEL_ROW(16u)(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const auto *s = static_cast<const uint16_t *>(src);
    auto *d = static_cast<uint16_t *>(dst);
    if (srcChannels == 3) bgr ? rows16u<3, true>(s, d, width) : rows16u<3, false>(s, d, width);
    else bgr ? rows16u<4, true>(s, d, width) : rows16u<4, false>(s, d, width);
}

void YUV_PIXEL_ROW(32f)(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const auto *s = static_cast<const float *>(src);
    auto *d = static_cast<float *>(dst);
    if (srcChannels == 3) bgr ? rows32f<3, true>(s, d, width) : rows32f<3, false>(s, d, width);
    else bgr ? rows32f<4, true>(s, d, width) : rows32f<4, false>(s, d, width);
}
