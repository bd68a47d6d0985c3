// SSE2 variant of the 8-bit box-sum engine (see Blur8uRows).
//
// Column sums s[e] over nRows rows are 16-bit and wrap; every row then
// takes prefix sums Q[e + c] = Q[e] + s[e] with stride c (the channel
// count), also wrapping, and the window sum of element e is
// Q[e + nCols * c] - Q[e]. The true window sum is at most 255 * 256 =
// 65280, so the wrapped difference is exact. Output = trunc(S * weight)
// with the product rounded toward zero (the caller sets that rounding),
// which equals floor(S * weight) since every integer up to 2^24 is a float.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "filter/blur.h"
#include "filter/blur_table.h"

namespace {

// Prefix sums with stride C over the eight lanes.
template <int C>
inline __m128i prefix8(__m128i v) {
    v = _mm_add_epi16(v, _mm_slli_si128(v, 2 * C));
    if constexpr (2 * C < 8) v = _mm_add_epi16(v, _mm_slli_si128(v, 4 * C));
    if constexpr (4 * C < 8) v = _mm_add_epi16(v, _mm_slli_si128(v, 8 * C));
    return v;
}

// The last C lanes of v repeated from lane 0 (lane l holds lane 8 - C + l mod C).
template <int C>
inline __m128i carry8(__m128i v) {
    return prefix8<C>(_mm_srli_si128(v, 16 - 2 * C));
}

inline uint8_t scaled(uint16_t sum, float weight) {
    // Exact product in double, then truncation: floor(sum * weight).
    return static_cast<uint8_t>(static_cast<int>(static_cast<double>(sum) * weight));
}

// Eight outputs from eight wrapped window sums.
inline __m128i scale8(__m128i sums, __m128 w) {
    const __m128i zero = _mm_setzero_si128();
    __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(sums, zero));
    __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(sums, zero));
    __m128i a = _mm_cvttps_epi32(_mm_mul_ps(lo, w));
    __m128i b = _mm_cvttps_epi32(_mm_mul_ps(hi, w));
    // Values are 0..255, so the signed 16-bit pack is exact.
    return _mm_packs_epi32(a, b);
}

template <int C>
void rows(const Blur8uRows &r) {
    const int64_t nSums = (static_cast<int64_t>(r.width) + r.nCols - 1) * C;
    const int64_t nOut = static_cast<int64_t>(r.width) * C;
    const int64_t shift = static_cast<int64_t>(r.nCols) * C;
    uint16_t *s = r.colSums;
    uint16_t *q = r.prefix;
    const __m128i zero = _mm_setzero_si128();
    const __m128 w = _mm_set1_ps(r.weight);

    std::memset(s, 0, static_cast<size_t>(nSums) * 2);
    for (int i = 0; i < r.nRows; ++i) {
        const uint8_t *row = r.src + static_cast<int64_t>(i) * r.srcStep;
        int64_t e = 0;
        for (; e + 8 <= nSums; e += 8) {
            __m128i v = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + e)), zero);
            __m128i *p = reinterpret_cast<__m128i *>(s + e);
            _mm_storeu_si128(p, _mm_add_epi16(_mm_loadu_si128(p), v));
        }
        for (; e < nSums; ++e) s[e] = static_cast<uint16_t>(s[e] + row[e]);
    }
    for (int c = 0; c < C; ++c) q[c] = 0;

    for (int y = 0; y < r.height; ++y) {
        const bool update = y + 1 < r.height;
        const uint8_t *leave = r.src + static_cast<int64_t>(y) * r.srcStep;
        const uint8_t *enter = leave + static_cast<int64_t>(r.nRows) * r.srcStep;
        // Prefix sums of this row's column sums, then the sums of the next row.
        __m128i carry = zero;
        int64_t e = 0;
        for (; e + 8 <= nSums; e += 8) {
            __m128i *p = reinterpret_cast<__m128i *>(s + e);
            const __m128i v = _mm_loadu_si128(p);
            const __m128i pre = _mm_add_epi16(prefix8<C>(v), carry);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(q + C + e), pre);
            carry = carry8<C>(pre);
            if (update) {
                __m128i in = _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(enter + e)), zero);
                __m128i out = _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(leave + e)), zero);
                _mm_storeu_si128(p, _mm_add_epi16(v, _mm_sub_epi16(in, out)));
            }
        }
        for (; e < nSums; ++e) {
            q[C + e] = static_cast<uint16_t>(q[e] + s[e]);
            if (update) s[e] = static_cast<uint16_t>(s[e] + enter[e] - leave[e]);
        }

        const bool direct = !r.mask && r.firstChannel == 0 && r.writeCount == C &&
                            r.dstPixel == C && r.dstChannel == 0;
        uint8_t *out = direct ? r.dst + static_cast<int64_t>(y) * r.dstStep : r.row;
        int64_t i = 0;
        for (; i + 16 <= nOut; i += 16) {
            const __m128i a =
                _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q + i + shift)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + i)));
            const __m128i b =
                _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q + i + 8 + shift)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + i + 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                             _mm_packus_epi16(scale8(a, w), scale8(b, w)));
        }
        for (; i < nOut; ++i) out[i] = scaled(static_cast<uint16_t>(q[i + shift] - q[i]), r.weight);

        if (!direct) ownBlurStoreRow_8u(r, y);
    }
}

}  // namespace

void ownBlurRows_8u_sse2(const Blur8uRows &r) {
    switch (r.channels) {
    case 1: rows<1>(r); break;
    case 2: rows<2>(r); break;
    case 3: rows<3>(r); break;
    default: rows<4>(r); break;
    }
}
