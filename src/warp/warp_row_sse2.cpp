// SSE2 row pass: the lanes of the plain pass, four at a time, with the same
// single-precision sums and exact divisions (bit-identical to it).
#include <emmintrin.h>

#include "warp/warp.h"
#include "warp/warp_table.h"

namespace {

struct Lanes {
    __m128 d, a, b;
};

inline void step(Lanes &s, __m128 d4, __m128 a4, __m128 b4) {
    s.d = _mm_add_ps(s.d, d4);
    s.a = _mm_add_ps(s.a, a4);
    s.b = _mm_add_ps(s.b, b4);
}

}  // namespace

void ownPerspectiveRowFrom_sse2(float *buffer, int skip, int n, float d0, float d1, float a0,
                                float a1, float b0, float b1) {
    if (n < 1) return;
    const __m128 lane = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    Lanes s = {_mm_add_ps(_mm_set1_ps(d0), _mm_mul_ps(_mm_set1_ps(d1), lane)),
               _mm_add_ps(_mm_set1_ps(a0), _mm_mul_ps(_mm_set1_ps(a1), lane)),
               _mm_add_ps(_mm_set1_ps(b0), _mm_mul_ps(_mm_set1_ps(b1), lane))};
    const __m128 d4 = _mm_set1_ps(4.0f * d1), a4 = _mm_set1_ps(4.0f * a1),
                 b4 = _mm_set1_ps(4.0f * b1);
    for (int g = skip / 4; g > 0; --g) step(s, d4, a4, b4);

    float *xs = buffer, *ys = buffer + n;
    int j = 0;
    alignas(16) float tx[4], ty[4];
    int first = skip % 4;
    if (first != 0) {
        _mm_store_ps(tx, _mm_div_ps(s.a, s.d));
        _mm_store_ps(ty, _mm_div_ps(s.b, s.d));
        for (; first < 4 && j < n; ++first, ++j) {
            xs[j] = tx[first];
            ys[j] = ty[first];
        }
        step(s, d4, a4, b4);
    }
    for (; j + 4 <= n; j += 4) {
        _mm_storeu_ps(xs + j, _mm_div_ps(s.a, s.d));
        _mm_storeu_ps(ys + j, _mm_div_ps(s.b, s.d));
        step(s, d4, a4, b4);
    }
    if (j < n) {
        _mm_store_ps(tx, _mm_div_ps(s.a, s.d));
        _mm_store_ps(ty, _mm_div_ps(s.b, s.d));
        for (int l = 0; j < n; ++l, ++j) {
            xs[j] = tx[l];
            ys[j] = ty[l];
        }
    }
}
