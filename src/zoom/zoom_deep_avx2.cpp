// AVX2 twins of the 16-bit and 32-bit pixel-order cubic and 32-bit linear
// zoom kernels (zoom_deep_body.h; 16-bit linear: zoom_linear_avx2.cpp);
// planar images run plane by plane through the kernel table. Four doubles
// are one AVX register.
#include <immintrin.h>

#include "zoom/zoom.h"
#include "zoom/zoom_table.h"

namespace {

using D4 = __m256d;
inline D4 dFrom(__m128 f) { return _mm256_cvtps_pd(f); }
inline D4 dAdd(D4 x, D4 y) { return _mm256_add_pd(x, y); }
inline D4 dMul(D4 x, D4 y) { return _mm256_mul_pd(x, y); }
inline D4 dLoad(const double *p) { return _mm256_loadu_pd(p); }
inline D4 dSet(double v) { return _mm256_set1_pd(v); }
inline __m128 dToFloat(D4 v) { return _mm256_cvtpd_ps(v); }
// nearbyint((v + 0.00001) - 0.5) limited to 0...65535: limiting first gives
// the same integer, and cvtpd rounds to nearest even.
inline __m128i dFloorEps16(D4 v) {
    const __m256d t = _mm256_sub_pd(_mm256_add_pd(v, _mm256_set1_pd(0.00001)), _mm256_set1_pd(0.5));
    return _mm256_cvtpd_epi32(
        _mm256_min_pd(_mm256_max_pd(t, _mm256_setzero_pd()), _mm256_set1_pd(65535.0)));
}

}  // namespace

#include "zoom/zoom_deep_body.h"

bool ownZoomLinear_32f_Px_avx2(const ZoomKernelArgs &a) { return linear32Deep(a); }
bool ownZoomCubic_16u_Px_avx2(const ZoomKernelArgs &a) { return cubicDeep<uint16_t>(a); }
bool ownZoomCubic_32f_Px_avx2(const ZoomKernelArgs &a) { return cubicDeep<float>(a); }
