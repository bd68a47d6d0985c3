// The per-axis constants and position pulls of the AVX2 warp samplers (8u
// and 16u/32f share them): the reference's pulls of a position into the
// block, broadcast once per row segment, and the offsets of clamped taps.
// Included by AVX2 files only.
#ifndef ZEL_WARP_WARP_AXIS_AVX2_H
#define ZEL_WARP_WARP_AXIS_AVX2_H

#include <immintrin.h>

#include "warp/warp.h"

namespace warp_avx2 {

struct AxisConsts {
    __m256 pullLo, pullHi;  // nearest / cubic pull: -1, limit + 1
    __m256 linHi, linLim;   // linear pull: limit + 1, limit
    __m256i maxI, limM1, lo, hi, maxM3, step;
};

inline AxisConsts axisConsts(int maxV, int lim, int lo, int hi, int step) {
    AxisConsts c;
    float high, edge;
    c.pullLo = _mm256_set1_ps(-1.0f);
    ownWarpPullBounds(maxV, &high, &edge);
    c.pullHi = _mm256_set1_ps(high);
    ownWarpPullBounds(lim, &high, &edge);
    c.linHi = _mm256_set1_ps(high);
    c.linLim = _mm256_set1_ps(edge);
    c.maxI = _mm256_set1_epi32(maxV);
    c.limM1 = _mm256_set1_epi32(lim - 1);
    c.lo = _mm256_set1_epi32(lo);
    c.hi = _mm256_set1_epi32(hi);
    c.maxM3 = _mm256_set1_epi32(maxV - 3);
    c.step = _mm256_set1_epi32(step);
    return c;
}

inline __m256i clampEpi32(__m256i v, __m256i lo, __m256i hi) {
    return _mm256_min_epi32(_mm256_max_epi32(v, lo), hi);
}

// Position pulls of the reference (NaN to the low end).
inline __m256 pullNear(__m256 v, const AxisConsts &c) {
    v = _mm256_blendv_ps(c.pullLo, v, _mm256_cmp_ps(v, c.pullLo, _CMP_GE_OQ));
    return _mm256_min_ps(v, c.pullHi);
}
inline __m256 pullLinear(__m256 v, const AxisConsts &c) {
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, c.pullLo, _CMP_GT_OQ));
    return _mm256_blendv_ps(c.linLim, v, _mm256_cmp_ps(v, c.linHi, _CMP_LT_OQ));
}

// Offsets (i - lo) * step, in the axis' units.
inline __m256i scaled(__m256i i, const AxisConsts &c) {
    return _mm256_mullo_epi32(_mm256_sub_epi32(i, c.lo), c.step);
}

}  // namespace warp_avx2

#endif
