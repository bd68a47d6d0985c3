// The four-float vectors of the x86 16/32-bit zoom twins (zoom_deep_body.h)
// in SSE2, which the SSE2 and AVX2 files share, and the 16-bit store and
// store fence. Include only from those files, before the body.
#ifndef ZEL_ZOOM_ZOOM_DEEP_SSE_H
#define ZEL_ZOOM_ZOOM_DEEP_SSE_H

#include <emmintrin.h>

#include <cstdint>

namespace {

using F4 = __m128;
inline F4 fLoad(const float *p) { return _mm_loadu_ps(p); }
inline F4 fLoadU16(const uint16_t *p) {
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                              _mm_setzero_si128()));
}
inline void fStore(float *p, F4 v) { _mm_storeu_ps(p, v); }
inline void fStream(float *p, F4 v) { _mm_stream_ps(p, v); }
inline F4 fAdd(F4 x, F4 y) { return _mm_add_ps(x, y); }
inline F4 fSub(F4 x, F4 y) { return _mm_sub_ps(x, y); }
inline F4 fMul(F4 x, F4 y) { return _mm_mul_ps(x, y); }
inline F4 fSet(float v) { return _mm_set1_ps(v); }
inline void fTranspose(F4 &q0, F4 &q1, F4 &q2, F4 &q3) { _MM_TRANSPOSE4_PS(q0, q1, q2, q3); }
inline void fPairs(const float *p0, const float *p1, const float *p2, const float *p3, F4 *s0,
                   F4 *s1) {
    const __m128 q01 =
        _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(p0))),
                     reinterpret_cast<const __m64 *>(p1));
    const __m128 q23 =
        _mm_loadh_pi(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(p2))),
                     reinterpret_cast<const __m64 *>(p3));
    *s0 = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(2, 0, 2, 0));
    *s1 = _mm_shuffle_ps(q01, q23, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void fenceStreams() { _mm_sfence(); }

// Four 32-bit lanes stored as four 16-bit values limited to 0...65535 (the
// lanes lie within +-2^30: 16-bit cubic values stay below 14 x 65535 in
// magnitude in each pass).
inline void store4u16(__m128i v, uint16_t *p) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i s = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p),
                     _mm_xor_si128(s, _mm_set1_epi16(static_cast<short>(0x8000))));
}

}  // namespace

#endif
