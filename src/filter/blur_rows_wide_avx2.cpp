// AVX2 box-sum engine for 8S, 16U and 16S pixel-order rows (and 8U windows
// too large for the 16-bit lanes) of c = 1..4 channels (see BlurWideRows).
// Column sums wrap modulo 2^32, and so do the window sums taken from them
// along the row: directly, as the sum of nCols column sums, for narrow
// windows; else four-channel windows slide two pixels a register and the
// others form W[e + c] = W[e] + (S[e + nCols c] - S[e]) as stride-c prefix
// sums of the differences. Each is exact because the true value stays
// within int32 for windows of at most 32768 cells. Output = trunc(S *
// weight) with the double product rounded toward zero (set by the caller),
// the generic kernel's single operation, reached in single precision or
// with integer products where those give the same integers (Scale).
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

// trunc(S w) of eight window sums, each the truncation of the double
// product rounded toward zero, which is floor(|S| w) with S's sign. Three
// ways to the same integers: in single precision where every |S| of the
// call is below 2^24 (the float product rounded toward zero has the same
// integer part, as both lie below the next integer), from the exact 64-bit
// products |S| m of w = m 2^-k, or in double as the generic kernel does.
template <class T>
class Scale {
public:
    explicit Scale(const BlurWideRows &r) {
        const bool sign = static_cast<T>(-1) < 0;
        const double largest = sign ? -static_cast<double>(std::numeric_limits<T>::min())
                                    : static_cast<double>(std::numeric_limits<T>::max());
        int e = 0;
        const double f = std::frexp(r.weight, &e);
        if (static_cast<double>(r.nRows) * r.nCols * largest < 16777216.0 && r.weight > 0) {
            mode_ = kFloat;
        } else if (r.weight > 0 && 24 - e >= 0 && 24 - e < 64) {
            mode_ = kInteger;
        }
        wf_ = _mm256_set1_ps(static_cast<float>(r.weight));
        wd_ = _mm256_set1_pd(r.weight);
        m_ = _mm256_set1_epi64x(static_cast<int64_t>(std::ldexp(f, 24)));
        k_ = _mm_cvtsi32_si128(24 - e);
    }
    __m256i operator()(__m256i sum) const {
        if (mode_ == kFloat)
            return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), wf_));
        if (mode_ == kInteger) {
            const bool sign = static_cast<T>(-1) < 0;
            const __m256i a = sign ? _mm256_abs_epi32(sum) : sum;
            const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(a, m_), k_);
            const __m256i odd =
                _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), m_), k_);
            const __m256i v = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
            return sign ? _mm256_sign_epi32(v, sum) : v;
        }
        const __m128i a = _mm256_cvttpd_epi32(
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sum)), wd_));
        const __m128i b = _mm256_cvttpd_epi32(
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sum, 1)), wd_));
        return _mm256_set_m128i(b, a);
    }

private:
    enum Mode { kFloat, kInteger, kDouble } mode_ = kDouble;
    __m256 wf_;
    __m256d wd_;
    __m256i m_;
    __m128i k_;
};

template <class T>
inline void store8(T *p, __m256i v) {
    store8<T>(p, _mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

inline __m256i loadSums(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Window widths up to which the sum of nCols column sums is taken
// directly. Past them nCols c >= 8, so the differences' entering sums lie
// past the group of eight being updated.
template <int C>
constexpr int directColumns() {
    return C == 1 ? 9 : (C == 2 ? 7 : 5);
}

template <class T, int C>
void rows(const BlurWideRows &r) {
    const int64_t nSums = (static_cast<int64_t>(r.width) + r.nCols - 1) * C;
    const int64_t nOut = static_cast<int64_t>(r.width) * C;
    const int nCols = r.nCols;
    const int64_t shift = static_cast<int64_t>(nCols) * C;
    int32_t *s = r.colSums;
    const Scale<T> scale(r);
    const bool directSums = nCols <= directColumns<C>();
    auto srcRow = [&](int64_t y) { return reinterpret_cast<const T *>(r.src + y * r.srcStep); };
    auto scalarOut = [&](int32_t sum) {
        return static_cast<T>(static_cast<int32_t>(static_cast<double>(sum) * r.weight));
    };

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

    const bool direct =
        !r.mask && r.firstChannel == 0 && r.writeCount == C && r.dstPixel == C && r.dstChannel == 0;
    for (int y = 0; y < r.height; ++y) {
        const bool update = y + 1 < r.height;
        const T *leave = srcRow(y), *enter = srcRow(static_cast<int64_t>(y) + r.nRows);
        // The next row's entering elements, warmed a row ahead: the block
        // was filled long before its last rows are read.
        const char *next = update ? reinterpret_cast<const char *>(enter) + r.srcStep : nullptr;
        auto warm = [&](int64_t e) {
            _mm_prefetch(next + e * static_cast<int64_t>(sizeof(T)), _MM_HINT_T0);
        };
        T *out =
            reinterpret_cast<T *>(direct ? r.dst + static_cast<int64_t>(y) * r.dstStep : r.row);
        auto updateFrom = [&](int64_t e) {
            int64_t k = e;
            for (; k + 8 <= nSums; k += 8) {
                __m256i *p = reinterpret_cast<__m256i *>(s + k);
                _mm256_storeu_si256(
                    p, _mm256_add_epi32(_mm256_loadu_si256(p),
                                        _mm256_sub_epi32(load8(enter + k), load8(leave + k))));
            }
            for (; k < nSums; ++k)
                s[k] =
                    wrapAdd(s[k], static_cast<int32_t>(enter[k]) - static_cast<int32_t>(leave[k]));
        };
        if (directSums) {
            // Output i reads column sums i .. i + shift - C, all at or past
            // i, so each group's sums are updated right after it is summed.
            int64_t i = 0;
            for (; i + 8 <= nOut; i += 8) {
                const __m256i v = loadSums(s + i);
                __m256i sum = v;
                for (int j = 1; j < nCols; ++j)
                    sum = _mm256_add_epi32(sum, loadSums(s + i + j * C));
                if (update)
                    _mm256_storeu_si256(
                        reinterpret_cast<__m256i *>(s + i),
                        _mm256_add_epi32(v, _mm256_sub_epi32(load8(enter + i), load8(leave + i))));
                if (update) warm(i);
                store8<T>(out + i, scale(sum));
            }
            const int64_t rest = i;
            for (; i < nOut; ++i) {
                int32_t sum = 0;
                for (int j = 0; j < nCols; ++j) sum = wrapAdd(sum, s[i + j * C]);
                out[i] = scalarOut(sum);
            }
            if (update) updateFrom(rest);
        } else if (C == 4) {
            // Two pixels a register: the window sums of pixels x, x + 1 are
            // those of x - 2, x - 1 with two column sums entering and two
            // leaving, V(k) being the eight column sums from element k:
            // W(e) = W(e - 8) + V(e + shift - 8) + V(e + shift - 4) - V(e - 8)
            // - V(e - 4). The group at e is the last to read sums e - 8 ..
            // e - 1, which are updated right after it.
            __m256i win = loadSums(s);
            for (int j = 1; j < nCols; ++j) win = _mm256_add_epi32(win, loadSums(s + 4 * j));
            int64_t e = 0;
            if (nOut >= 8) {
                store8<T>(out, scale(win));
                for (e = 8; e + 8 <= nOut; e += 8) {
                    const __m256i a = loadSums(s + e - 8), b = loadSums(s + e - 4);
                    const __m256i in =
                        _mm256_add_epi32(loadSums(s + e + shift - 8), loadSums(s + e + shift - 4));
                    win = _mm256_add_epi32(win, _mm256_sub_epi32(in, _mm256_add_epi32(a, b)));
                    store8<T>(out + e, scale(win));
                    if (update)
                        _mm256_storeu_si256(
                            reinterpret_cast<__m256i *>(s + e - 8),
                            _mm256_add_epi32(
                                a, _mm256_sub_epi32(load8(enter + e - 8), load8(leave + e - 8))));
                    if (update) warm(e);
                }
            }
            const int64_t rest = e >= 8 ? e - 8 : 0;
            for (; e < nOut; ++e) {
                int32_t sum = 0;
                for (int j = 0; j < nCols; ++j) sum = wrapAdd(sum, s[e + j * C]);
                out[e] = scalarOut(sum);
            }
            if (update) updateFrom(rest);
        } else {
            // W[i + C] = W[i] + (s[i + shift] - s[i]): the first C window
            // sums directly, then stride-C prefix sums of the differences,
            // whose entering column sums lie past the group being updated.
            int32_t first[C];
            for (int c = 0; c < C; ++c) {
                int32_t sum = 0;
                for (int j = 0; j < nCols; ++j) sum = wrapAdd(sum, s[c + j * C]);
                first[c] = sum;
                out[c] = scalarOut(sum);
            }
            __m128i carry = _mm_setr_epi32(first[0], first[1 % C], first[2 % C], first[3 % C]);
            const int64_t steps = nOut - C;  // differences, outputs C .. nOut - 1
            int64_t e = 0;
            for (; e + 8 <= steps; e += 8) {
                __m256i *p = reinterpret_cast<__m256i *>(s + e);
                const __m256i v = _mm256_loadu_si256(p);
                const __m256i d = _mm256_sub_epi32(loadSums(s + e + shift), v);
                const __m128i lo = _mm_add_epi32(prefix4<C>(_mm256_castsi256_si128(d)), carry);
                carry = carry4<C>(lo);
                const __m128i hi = _mm_add_epi32(prefix4<C>(_mm256_extracti128_si256(d, 1)), carry);
                carry = carry4<C>(hi);
                store8<T>(out + C + e, scale(_mm256_set_m128i(hi, lo)));
                if (update) {
                    _mm256_storeu_si256(p, _mm256_add_epi32(v, _mm256_sub_epi32(load8(enter + e),
                                                                                load8(leave + e))));
                    warm(e);
                }
            }
            for (int64_t i = C + e; i < nOut; ++i) {
                int32_t sum = 0;
                for (int j = 0; j < nCols; ++j) sum = wrapAdd(sum, s[i + j * C]);
                out[i] = scalarOut(sum);
            }
            if (update) updateFrom(e);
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
