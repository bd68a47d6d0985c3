// AVX2 box-sum engine for 8S, 16U and 16S pixel-order rows (and 8U windows
// too large for the 16-bit lanes) of c = 1..4
// channels (see BlurWideRows): the 8-bit engine's scheme with 32-bit lanes.
// Column sums and stride-c prefix sums wrap modulo 2^32; the window sum
// Q[e + nCols * c] - Q[e] is exact because its true value stays within
// int32 for windows of at most 32768 cells. Output = trunc(S * weight) with
// the double product rounded toward zero (set by the caller), the same
// single operation as the generic kernel's.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "filter/blur.h"
#include "filter/blur_table.h"

namespace {

template <class T>
inline __m256i load8(const T *p);
template <>
inline __m256i load8<uint16_t>(const uint16_t *p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
template <>
inline __m256i load8<int16_t>(const int16_t *p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
template <>
inline __m256i load8<uint8_t>(const uint8_t *p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
template <>
inline __m256i load8<int8_t>(const int8_t *p) {
    return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}

// Eight results, in range for T, stored as T.
template <class T>
inline void store8(T *p, __m128i a, __m128i b);
template <>
inline void store8<uint16_t>(uint16_t *p, __m128i a, __m128i b) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packus_epi32(a, b));
}
template <>
inline void store8<int16_t>(int16_t *p, __m128i a, __m128i b) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packs_epi32(a, b));
}
template <>
inline void store8<uint8_t>(uint8_t *p, __m128i a, __m128i b) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p),
                     _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()));
}
template <>
inline void store8<int8_t>(int8_t *p, __m128i a, __m128i b) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p),
                     _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()));
}

// Prefix sums with stride C over four 32-bit lanes.
template <int C>
inline __m128i prefix4(__m128i v) {
    if constexpr (C < 4) v = _mm_add_epi32(v, _mm_slli_si128(v, 4 * C));
    if constexpr (C == 1) v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    return v;
}

// Lane l of the carry is lane 4 - C + l mod C of the previous result.
template <int C>
inline __m128i carry4(__m128i v) {
    if constexpr (C == 1) return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
    if constexpr (C == 2) return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2));
    if constexpr (C == 3) return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 3, 2, 1));
    return v;
}

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

template <class T, int C>
void rows(const BlurWideRows &r) {
    const int64_t nSums = (static_cast<int64_t>(r.width) + r.nCols - 1) * C;
    const int64_t nOut = static_cast<int64_t>(r.width) * C;
    const int64_t shift = static_cast<int64_t>(r.nCols) * C;
    int32_t *s = r.colSums;
    int32_t *q = r.prefix;
    const __m256d w = _mm256_set1_pd(r.weight);
    auto srcRow = [&](int64_t y) { return reinterpret_cast<const T *>(r.src + y * r.srcStep); };

    std::memset(s, 0, static_cast<size_t>(nSums) * 4);
    for (int i = 0; i < r.nRows; ++i) {
        const T *row = srcRow(i);
        int64_t e = 0;
        for (; e + 8 <= nSums; e += 8) {
            __m256i *p = reinterpret_cast<__m256i *>(s + e);
            _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), load8(row + e)));
        }
        for (; e < nSums; ++e) s[e] = wrapAdd(s[e], row[e]);
    }
    for (int c = 0; c < C; ++c) q[c] = 0;

    for (int y = 0; y < r.height; ++y) {
        const bool update = y + 1 < r.height;
        const T *leave = srcRow(y), *enter = srcRow(static_cast<int64_t>(y) + r.nRows);
        __m128i carry = _mm_setzero_si128();
        int64_t e = 0;
        for (; e + 8 <= nSums; e += 8) {
            __m256i *p = reinterpret_cast<__m256i *>(s + e);
            const __m256i v = _mm256_loadu_si256(p);
            const __m128i lo = _mm_add_epi32(prefix4<C>(_mm256_castsi256_si128(v)), carry);
            carry = carry4<C>(lo);
            const __m128i hi = _mm_add_epi32(prefix4<C>(_mm256_extracti128_si256(v, 1)), carry);
            carry = carry4<C>(hi);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + C + e), _mm256_set_m128i(hi, lo));
            if (update)
                _mm256_storeu_si256(
                    p, _mm256_add_epi32(v, _mm256_sub_epi32(load8(enter + e), load8(leave + e))));
        }
        for (; e < nSums; ++e) {
            q[C + e] = wrapAdd(q[e], s[e]);
            if (update)
                s[e] =
                    wrapAdd(s[e], static_cast<int32_t>(enter[e]) - static_cast<int32_t>(leave[e]));
        }

        const bool direct = !r.mask && r.firstChannel == 0 && r.writeCount == C &&
                            r.dstPixel == C && r.dstChannel == 0;
        T *out =
            reinterpret_cast<T *>(direct ? r.dst + static_cast<int64_t>(y) * r.dstStep : r.row);
        int64_t i = 0;
        for (; i + 8 <= nOut; i += 8) {
            const __m256i d = _mm256_sub_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + i + shift)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + i)));
            const __m128i a = _mm256_cvttpd_epi32(
                _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(d)), w));
            const __m128i b = _mm256_cvttpd_epi32(
                _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)), w));
            store8<T>(out + i, a, b);
        }
        for (; i < nOut; ++i) {
            const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(q[i + shift]) -
                                                     static_cast<uint32_t>(q[i]));
            out[i] = static_cast<T>(static_cast<int32_t>(static_cast<double>(sum) * r.weight));
        }
        if (!direct) ownBlurStoreRowWide(r, y, sizeof(T));
    }
}

template <class T>
void dispatch(const BlurWideRows &r) {
    switch (r.channels) {
    case 1: rows<T, 1>(r); break;
    case 2: rows<T, 2>(r); break;
    case 3: rows<T, 3>(r); break;
    default: rows<T, 4>(r); break;
    }
}

}  // namespace

void ownBlurRows_8u_wide_avx2(const BlurWideRows &r) { dispatch<uint8_t>(r); }
void ownBlurRows_8s_avx2(const BlurWideRows &r) { dispatch<int8_t>(r); }
void ownBlurRows_16u_avx2(const BlurWideRows &r) { dispatch<uint16_t>(r); }
void ownBlurRows_16s_avx2(const BlurWideRows &r) { dispatch<int16_t>(r); }
