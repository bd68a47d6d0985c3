// AVX2 variant of the 8-bit box-sum engine (see Blur8uRows and the SSE2
// variant for the arithmetic): 16-bit column sums updated sixteen at a
// time, stride-c prefix sums in 128-bit halves with a byte-shuffle carry,
// and wrapped window differences scaled eight floats at a time.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "filter/blur.h"
#include "filter/blur_table.h"

namespace {

// Running sums by doubling shifts, all within one 128-bit half: C = 1 adds copies moved up 1, 2
// and 4 lanes, C = 2 moves 2 and 4, C = 3 moves 3 and 6, and C = 4 needs a single step.
template <int C>
inline __m128i prefix8(__m128i v) {
    v = _mm_add_epi16(v, _mm_slli_si128(v, 2 * C));
    if constexpr (2 * C < 8) v = _mm_add_epi16(v, _mm_slli_si128(v, 4 * C));
    if constexpr (4 * C < 8) v = _mm_add_epi16(v, _mm_slli_si128(v, 8 * C));
    return v;
}

// Byte pattern putting lane 8 - C + (l mod C) into lane l.
template <int C>
inline __m128i carryPattern() {
    alignas(16) uint8_t b[16];
    for (int l = 0; l < 8; ++l) {
        // For C = 3 the lanes take 5, 6, 7, 5, 6, 7, 5, 6: each continues from the latest earlier
        // sum of its own channel, even though 8 is no multiple of 3.
        const int src = 8 - C + l % C;
        b[2 * l] = static_cast<uint8_t>(2 * src);
        b[2 * l + 1] = static_cast<uint8_t>(2 * src + 1);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i *>(b));
}

inline uint8_t scaled(uint16_t sum, float weight) {
    // Exact product in double, then truncation: floor(sum * weight).
    return static_cast<uint8_t>(static_cast<int>(static_cast<double>(sum) * weight));
}

// Sixteen outputs from sixteen wrapped window sums.
inline __m128i scale16(__m256i sums, __m256 w) {
    // Zero extension, since sums up to 65280 would turn negative as int16.
    const __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sums));
    const __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sums, 1));
    // The product relies on the caller's toward-zero mode: rounding to nearest could lift a value
    // just below an integer onto it, and the truncation would then come out one too high.
    const __m256i a = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(lo), w));
    const __m256i b = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(hi), w));
    // 0..255 each: the packs are exact; the permute undoes the lane split.
    const __m256i p = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
}

inline __m256i widen16(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

template <int C>
void rows(const Blur8uRows &r) {
    // With width 5, nCols 3 and C = 3, nSums is 21, nOut 15 and shift 9. The last output reads
    // q[14 + 9] = q[23], so prefix must hold nSums + C entries.
    const int64_t nSums = (static_cast<int64_t>(r.width) + r.nCols - 1) * C;
    const int64_t nOut = static_cast<int64_t>(r.width) * C;
    const int64_t shift = static_cast<int64_t>(r.nCols) * C;
    uint16_t *s = r.colSums;
    uint16_t *q = r.prefix;
    const __m256 w = _mm256_set1_ps(r.weight);
    const __m128i pattern = carryPattern<C>();

    std::memset(s, 0, static_cast<size_t>(nSums) * 2);
    for (int i = 0; i < r.nRows; ++i) {
        const uint8_t *row = r.src + static_cast<int64_t>(i) * r.srcStep;
        int64_t e = 0;
        for (; e + 16 <= nSums; e += 16) {
            __m256i *p = reinterpret_cast<__m256i *>(s + e);
            _mm256_storeu_si256(p, _mm256_add_epi16(_mm256_loadu_si256(p), widen16(row + e)));
        }
        for (; e < nSums; ++e) s[e] = static_cast<uint16_t>(s[e] + row[e]);
    }
    // C zeros stand for the empty prefix, letting the first pixel use the same difference as the
    // others.
    for (int c = 0; c < C; ++c) q[c] = 0;

    for (int y = 0; y < r.height; ++y) {
        // The last row skips the update, whose entering row would lie below the last window.
        const bool update = y + 1 < r.height;
        const uint8_t *leave = r.src + static_cast<int64_t>(y) * r.srcStep;
        const uint8_t *enter = leave + static_cast<int64_t>(r.nRows) * r.srcStep;
        __m128i carry = _mm_setzero_si128();
        int64_t e = 0;
        for (; e + 16 <= nSums; e += 16) {
            __m256i *p = reinterpret_cast<__m256i *>(s + e);
            // Both the prefix sums and the update use this copy, so the row's sums are consumed
            // before they move on to the next row.
            const __m256i v = _mm256_loadu_si256(p);
            const __m128i lo = _mm_add_epi16(prefix8<C>(_mm256_castsi256_si128(v)), carry);
            carry = _mm_shuffle_epi8(lo, pattern);
            // The upper half continues from the lower half's last C sums, so the halves must run
            // in order.
            const __m128i hi = _mm_add_epi16(prefix8<C>(_mm256_extracti128_si256(v, 1)), carry);
            carry = _mm_shuffle_epi8(hi, pattern);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + C + e), _mm256_set_m128i(hi, lo));
            if (update)
                _mm256_storeu_si256(p, _mm256_add_epi16(v, _mm256_sub_epi16(widen16(enter + e),
                                                                            widen16(leave + e))));
        }
        // No carry is needed here: q[e] is already stored, by the loop above or as an initial
        // zero.
        for (; e < nSums; ++e) {
            q[C + e] = static_cast<uint16_t>(q[e] + s[e]);
            // A negative change wraps harmlessly: 100 + 5 - 20 gives 85 modulo 65536.
            if (update) s[e] = static_cast<uint16_t>(s[e] + enter[e] - leave[e]);
        }

        // Results go straight to dst only when whole pixels are written unmasked in the same
        // layout; otherwise r.row holds the finished row for ownBlurStoreRow_8u.
        const bool direct = !r.mask && r.firstChannel == 0 && r.writeCount == C &&
                            r.dstPixel == C && r.dstChannel == 0;
        uint8_t *out = direct ? r.dst + static_cast<int64_t>(y) * r.dstStep : r.row;
        int64_t i = 0;
        for (; i + 16 <= nOut; i += 16) {
            // Wrapping cancels out: prefixes 65000 and then 464 differ by 1000, the true window
            // sum.
            const __m256i d = _mm256_sub_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + i + shift)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), scale16(d, w));
        }
        for (; i < nOut; ++i) out[i] = scaled(static_cast<uint16_t>(q[i + shift] - q[i]), r.weight);

        if (!direct) ownBlurStoreRow_8u(r, y);
    }
}

}  // namespace

void ownBlurRows_8u_avx2(const Blur8uRows &r) {
    switch (r.channels) {
    case 1: rows<1>(r); break;
    case 2: rows<2>(r); break;
    case 3: rows<3>(r); break;
    // Any count other than 1 to 3 is handled as four channels.
    default: rows<4>(r); break;
    }
}
