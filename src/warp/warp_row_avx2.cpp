// AVX2 row pass: two groups of four per step. The upper group is the lower
// one plus 4 d1, and each group is still the previous group plus 4 d1, so
// the sums are those of the plain pass (bit-identical to it).
#include <immintrin.h>

#include "warp/warp.h"
#include "warp/warp_row_lanes.h"
#include "warp/warp_table.h"

using namespace warp_lanes;

void ownPerspectiveRowFrom_avx2(float *buffer, int skip, int n, float d0, float d1, float a0,
                                float a1, float b0, float b1) {
    if (n < 1) return;
    Steps k;
    Lanes s = startLanes(skip, d0, d1, a0, a1, b0, b1, k);

    float *xs = buffer, *ys = buffer + n;
    int j = 0;
    int first = skip % 4;
    if (first != 0) {
        storePart(s, first, xs, ys, j, n);
        step(s, k);
    }
    for (; j + 8 <= n; j += 8) {
        Lanes hi = s;
        step(hi, k);
        const __m256 d = _mm256_insertf128_ps(_mm256_castps128_ps256(s.d), hi.d, 1);
        const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(s.a), hi.a, 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(s.b), hi.b, 1);
        _mm256_storeu_ps(xs + j, _mm256_div_ps(a, d));
        _mm256_storeu_ps(ys + j, _mm256_div_ps(b, d));
        s = hi;
        step(s, k);
    }
    while (j < n) {
        storePart(s, 0, xs, ys, j, n);
        step(s, k);
    }
}
