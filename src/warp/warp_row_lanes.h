// The four-lane state of the vector row passes (SSE2 and AVX2 share it): the
// lanes of the plain pass, each group the previous group plus 4 d1, and the
// store of a part group through a small buffer. Included by x86 vector
// files only.
#ifndef ZEL_WARP_WARP_ROW_LANES_H
#define ZEL_WARP_WARP_ROW_LANES_H

#include <emmintrin.h>

namespace warp_lanes {

struct Lanes {
    __m128 d, a, b;
};

struct Steps {
    __m128 d4, a4, b4;
};

inline void step(Lanes &s, const Steps &k) {
    s.d = _mm_add_ps(s.d, k.d4);
    s.a = _mm_add_ps(s.a, k.a4);
    s.b = _mm_add_ps(s.b, k.b4);
}

// The lanes of the group that holds position skip, and the step per group.
inline Lanes startLanes(int skip, float d0, float d1, float a0, float a1, float b0, float b1,
                        Steps &k) {
    const __m128 lane = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    Lanes s = {_mm_add_ps(_mm_set1_ps(d0), _mm_mul_ps(_mm_set1_ps(d1), lane)),
               _mm_add_ps(_mm_set1_ps(a0), _mm_mul_ps(_mm_set1_ps(a1), lane)),
               _mm_add_ps(_mm_set1_ps(b0), _mm_mul_ps(_mm_set1_ps(b1), lane))};
    k = {_mm_set1_ps(4.0f * d1), _mm_set1_ps(4.0f * a1), _mm_set1_ps(4.0f * b1)};
    for (int g = skip / 4; g > 0; --g) step(s, k);
    return s;
}

// Stores lanes from..3 of one group at xs[j], ys[j] onwards, up to n.
inline void storePart(const Lanes &s, int from, float *xs, float *ys, int &j, int n) {
    alignas(16) float tx[4], ty[4];
    _mm_store_ps(tx, _mm_div_ps(s.a, s.d));
    _mm_store_ps(ty, _mm_div_ps(s.b, s.d));
    for (; from < 4 && j < n; ++from, ++j) {
        xs[j] = tx[from];
        ys[j] = ty[from];
    }
}

}  // namespace warp_lanes

#endif
