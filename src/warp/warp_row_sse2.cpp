// SSE2 row pass: the lanes of the plain pass, four at a time, with the same
// single-precision sums and exact divisions (bit-identical to it).
#include <emmintrin.h>

#include "warp/warp.h"
#include "warp/warp_row_lanes.h"
#include "warp/warp_table.h"

using namespace warp_lanes;

void ownPerspectiveRowFrom_sse2(float *buffer, int skip, int n, float d0, float d1, float a0,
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
    for (; j + 4 <= n; j += 4) {
        _mm_storeu_ps(xs + j, _mm_div_ps(s.a, s.d));
        _mm_storeu_ps(ys + j, _mm_div_ps(s.b, s.d));
        step(s, k);
    }
    if (j < n) storePart(s, 0, xs, ys, j, n);
}
