// SSE2 twins of the 16-bit and 32-bit pixel-order linear and cubic zoom
// kernels (zoom_deep_body.h); planar images run plane by plane through the
// kernel table. Four doubles are two SSE2 registers.
#include <emmintrin.h>

#include "zoom/zoom.h"
#include "zoom/zoom_table.h"

namespace {

struct D4 {
    __m128d lo, hi;
};
inline D4 dFrom(__m128 f) { return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))}; }
inline D4 dAdd(D4 x, D4 y) { return {_mm_add_pd(x.lo, y.lo), _mm_add_pd(x.hi, y.hi)}; }
inline D4 dMul(D4 x, D4 y) { return {_mm_mul_pd(x.lo, y.lo), _mm_mul_pd(x.hi, y.hi)}; }
inline D4 dLoad(const double *p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
inline D4 dSet(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
inline __m128 dToFloat(D4 v) { return _mm_movelh_ps(_mm_cvtpd_ps(v.lo), _mm_cvtpd_ps(v.hi)); }
// nearbyint((v + 0.00001) - 0.5): cvtpd rounds to nearest even.
inline __m128i floorEps2(__m128d v) {
    return _mm_cvtpd_epi32(_mm_sub_pd(_mm_add_pd(v, _mm_set1_pd(0.00001)), _mm_set1_pd(0.5)));
}
inline __m128i dFloorEps16(D4 v) { return _mm_unpacklo_epi64(floorEps2(v.lo), floorEps2(v.hi)); }

constexpr bool kEightLaneWindows = false;
struct CubicTable;
struct Windows;
template <class T>
void cubicRowOne(const ZoomKernelArgs &k, const CubicTable &t, const T *row, float *out);
void linearRowOne32(const ZoomKernelArgs &k, const Windows &wn, const float *row, float *out);
struct RowCubic;
template <int kN, bool kStream, class T>
void cubicColumnsWide(float *const b[4], const RowCubic *rw, int nE, T *const *dst);

}  // namespace

#include "zoom/zoom_deep_body.h"

namespace {

template <class T>
void cubicRowOne(const ZoomKernelArgs &k, const CubicTable &t, const T *row, float *out) {
    cubicRowOneFrom(k, t, row, out, 0);
}
void linearRowOne32(const ZoomKernelArgs &k, const Windows &, const float *row, float *out) {
    linearRowOne32From(k, row, out, 0);
}
template <int kN, bool kStream, class T>
void cubicColumnsWide(float *const b[4], const RowCubic *rw, int nE, T *const *dst) {
    cubicColumnsFrom<kN, kStream>(b, rw, nE, dst, 0);
}

}  // namespace

bool ownZoomLinear_16u_Px_sse2(const ZoomKernelArgs &a) { return linear16Deep(a); }
bool ownZoomLinear_32f_Px_sse2(const ZoomKernelArgs &a) { return linear32Deep(a); }
bool ownZoomCubic_16u_Px_sse2(const ZoomKernelArgs &a) { return cubicDeep<uint16_t>(a); }
bool ownZoomCubic_32f_Px_sse2(const ZoomKernelArgs &a) { return cubicDeep<float>(a); }
