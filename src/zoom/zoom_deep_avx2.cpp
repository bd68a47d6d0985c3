// AVX2 twins of the 16-bit and 32-bit pixel-order cubic and 32-bit linear
// zoom kernels (zoom_deep_body.h; 16-bit linear: zoom_linear_avx2.cpp);
// planar images run plane by plane through the kernel table. Four doubles
// are one AVX register.
#include <immintrin.h>

#include "zoom/zoom.h"
#include "zoom/zoom_deep_sse.h"
#include "zoom/zoom_table.h"

namespace {

using D4 = __m256d;
inline D4 dFrom(__m128 f) { return _mm256_cvtps_pd(f); }
inline D4 dAdd(D4 x, D4 y) { return _mm256_add_pd(x, y); }
// Multiply and add stay two steps: a fused operation rounds once and could differ from the
// reference in the last bit.
inline D4 dMul(D4 x, D4 y) { return _mm256_mul_pd(x, y); }
// Unaligned on purpose: in CubicTable, b starts width doubles after a, so an odd width leaves it
// on an 8-byte boundary only.
inline D4 dLoad(const double *p) { return _mm256_loadu_pd(p); }
inline D4 dSet(double v) { return _mm256_set1_pd(v); }
inline __m128 dToFloat(D4 v) { return _mm256_cvtpd_ps(v); }
// nearbyint((v + 0.00001) - 0.5): cvtpd rounds to nearest even.
inline __m128i dFloorEps16(D4 v) {
    // Taking away 0.5 turns round-to-nearest into a floor: 2.7 becomes 2.20001 and gives 2, while
    // 2.999995 becomes 2.500005 and gives 3.
    return _mm256_cvtpd_epi32(
        _mm256_sub_pd(_mm256_add_pd(v, _mm256_set1_pd(0.00001)), _mm256_set1_pd(0.5)));
}
inline void dStore16(D4 v, uint16_t *p) { store4u16(dFloorEps16(v), p); }

// Has to be defined before the include below, whose build steps test it to decide whether to
// prepare Windows.
constexpr bool kEightLaneWindows = true;

}  // namespace

#include "zoom/zoom_deep_body.h"

namespace {

// Eight samples of a window as floats.
inline __m256 window8(const float *p) { return _mm256_loadu_ps(p); }
inline __m256 window8(const uint16_t *p) {
    // Zero extension keeps samples above 32767 positive, and every 16-bit value is exact in float.
    return _mm256_cvtepi32_ps(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
}

inline void storeHalves(float *out, __m128 lo, __m128 hi) {
    _mm256_storeu_ps(out, _mm256_set_m128(hi, lo));
}

// Eight columns per window: the four taps by permutes, the differences in
// eight float lanes, the sums in two halves of four doubles.
template <class T>
void cubicRowOne(const ZoomKernelArgs &k, const CubicTable &t, const T *row, float *out) {
    // lead is 0 when no group fits a window; the loop is then skipped and the whole row goes to
    // cubicRowOneFrom.
    const Windows &wn = t.windows;
    const __m256i one = _mm256_set1_epi32(1);
    int g = 0;
    for (; g < wn.lead; ++g) {
        // base already includes the tap at -1. Columns 10, 10, 11, 11, 12, 12, 13, 13 need samples
        // 9 to 15, so base is 9 and pos is 0, 0, 1, 1, 2, 2, 3, 3. Windows::build has checked that
        // all eight samples lie within the row.
        const __m256 win = window8(row + wn.base[g]);
        const __m256i q0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(wn.pos + 8 * g));
        // The permute uses only the low three bits of an index, so an index past 7 would wrap;
        // build keeps the last tap, q0 + 3, at 7 or below.
        const __m256i q1 = _mm256_add_epi32(q0, one), q2 = _mm256_add_epi32(q1, one);
        const __m256i q3 = _mm256_add_epi32(q2, one);
        const __m256 pm1 = _mm256_permutevar8x32_ps(win, q0);
        const __m256 p0 = _mm256_permutevar8x32_ps(win, q1);
        const __m256 p1 = _mm256_permutevar8x32_ps(win, q2);
        const __m256 p2 = _mm256_permutevar8x32_ps(win, q3);
        // Same operations in the same order as ownCubicValue, still in single precision;
        // regrouping them would change the rounding.
        const __m256 d1 = _mm256_sub_ps(p0, pm1);
        const __m256 d2 = _mm256_sub_ps(_mm256_sub_ps(p1, p0), d1);
        const __m256 d3 = _mm256_sub_ps(
            _mm256_sub_ps(_mm256_add_ps(p0, p2), _mm256_mul_ps(_mm256_set1_ps(2.0f), p1)), d2);
        const int i = 8 * g;
        // Widening comes only after the differences are formed, because the reference rounds those
        // to float and sums in double.
        const Terms lo = widened(_mm256_castps256_ps128(pm1), _mm256_castps256_ps128(d1),
                                 _mm256_castps256_ps128(d2), _mm256_castps256_ps128(d3));
        const Terms hi = widened(_mm256_extractf128_ps(pm1, 1), _mm256_extractf128_ps(d1, 1),
                                 _mm256_extractf128_ps(d2, 1), _mm256_extractf128_ps(d3, 1));
        storeHalves(
            out + i, dToFloat(cubicSum(lo, dLoad(t.a + i), dLoad(t.b + i), dLoad(t.c + i))),
            dToFloat(cubicSum(hi, dLoad(t.a + i + 4), dLoad(t.b + i + 4), dLoad(t.c + i + 4))));
    }
    // Takes the columns from the first group without a window to the end. With width 21 and lead 2
    // it starts at 16, does four as a vector and the last one alone.
    cubicRowOneFrom(k, t, row, out, 8 * g);
}

// Windows are built here with first 0 and two taps, so pos is the left sample itself and pos + 1
// stays within the window. The arithmetic remains in float throughout, as in the scalar tail of
// linearRowOne32From.
void linearRowOne32(const ZoomKernelArgs &k, const Windows &wn, const float *row, float *out) {
    const __m256i one = _mm256_set1_epi32(1);
    int g = 0;
    for (; g < wn.lead; ++g) {
        const __m256 win = _mm256_loadu_ps(row + wn.base[g]);
        const __m256i q0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(wn.pos + 8 * g));
        const __m256 s0 = _mm256_permutevar8x32_ps(win, q0);
        const __m256 s1 = _mm256_permutevar8x32_ps(win, _mm256_add_epi32(q0, one));
        _mm256_storeu_ps(
            out + 8 * g,
            _mm256_add_ps(s0, _mm256_mul_ps(_mm256_sub_ps(s1, s0), _mm256_loadu_ps(k.xF + 8 * g))));
    }
    linearRowOne32From(k, row, out, 8 * g);
}

// Eight columns at a time: the differences in eight float lanes, each row's
// sums in two halves; 16-bit results saturate with packus_epi32.
template <bool kStream>
inline void storeCubic8(D4 lo, D4 hi, float *d) {
    // _mm256_set_m128 takes the high half first.
    const __m256 v = _mm256_set_m128(dToFloat(hi), dToFloat(lo));
    // The streaming store faults unless d is on a 32-byte boundary. cubicColumnsOf skips to one
    // before choosing kStream, and steps of eight floats keep it.
    if (kStream) _mm256_stream_ps(d, v);
    else _mm256_storeu_ps(d, v);
}
template <bool kStream>
inline void storeCubic8(D4 lo, D4 hi, uint16_t *d) {
    const __m128i v = _mm_packus_epi32(dFloorEps16(lo), dFloorEps16(hi));
    // Eight 16-bit results fill only 16 bytes, so a 128-bit store is used and steps of eight keep
    // the 16-byte alignment it needs.
    if (kStream) _mm_stream_si128(reinterpret_cast<__m128i *>(d), v);
    else _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
}

// Evaluates kN destination rows that lie between the same four filtered rows. The differences are
// formed once per eight elements, and each row then applies its own weights from rw.
template <int kN, bool kStream, class T>
void cubicColumnsWide(float *const b[4], const RowCubic *rw, int nE, T *const *dst) {
    const float *r0 = b[0], *r1 = b[1], *r2 = b[2], *r3 = b[3];
    int e = 0;
    // e counts elements, columns times channels, so a vector may span pixels; this works because
    // the vertical weights are the same across a row.
    for (; e + 8 <= nE; e += 8) {
        const __m256 pm1 = _mm256_loadu_ps(r0 + e), p0 = _mm256_loadu_ps(r1 + e);
        const __m256 p1 = _mm256_loadu_ps(r2 + e), p2 = _mm256_loadu_ps(r3 + e);
        const __m256 d1 = _mm256_sub_ps(p0, pm1);
        const __m256 d2 = _mm256_sub_ps(_mm256_sub_ps(p1, p0), d1);
        const __m256 d3 = _mm256_sub_ps(
            _mm256_sub_ps(_mm256_add_ps(p0, p2), _mm256_mul_ps(_mm256_set1_ps(2.0f), p1)), d2);
        const Terms lo = widened(_mm256_castps256_ps128(pm1), _mm256_castps256_ps128(d1),
                                 _mm256_castps256_ps128(d2), _mm256_castps256_ps128(d3));
        const Terms hi = widened(_mm256_extractf128_ps(pm1, 1), _mm256_extractf128_ps(d1, 1),
                                 _mm256_extractf128_ps(d2, 1), _mm256_extractf128_ps(d3, 1));
        for (int k = 0; k < kN; ++k)
            storeCubic8<kStream>(cubicSum(lo, rw[k].a, rw[k].b, rw[k].c),
                                 cubicSum(hi, rw[k].a, rw[k].b, rw[k].c), dst[k] + e);
    }
    // Fewer than eight elements remain: for nE = 22 it starts at 16, does one vector of four and
    // two scalars. e is a multiple of eight, so streamed floats stay aligned.
    cubicColumnsFrom<kN, kStream>(b, rw, nE, dst, e);
}

}  // namespace

// These return false, before writing any pixel, when there is a write mask, when the destination
// pixel step differs from nCh, or when a column table can't be built.
bool ownZoomLinear_32f_Px_avx2(const ZoomKernelArgs &a) { return linear32Deep(a); }
bool ownZoomCubic_16u_Px_avx2(const ZoomKernelArgs &a) { return cubicDeep<uint16_t>(a); }
bool ownZoomCubic_32f_Px_avx2(const ZoomKernelArgs &a) { return cubicDeep<float>(a); }
