// SSE2 twins of the 16-bit and 32-bit pixel-order linear and cubic zoom
// kernels: 32-bit linear and cubic from zoom_deep_body.h, 16-bit linear
// below; planar images run plane by plane through the kernel table. Four
// doubles are two SSE2 registers.
#include <emmintrin.h>

#include <cstring>

#include "zoom/zoom.h"
#include "zoom/zoom_deep_sse.h"
#include "zoom/zoom_table.h"

namespace {

struct D4 {
    __m128d lo, hi;
};
// _mm_cvtps_pd widens just the two low floats, so movehl first brings the upper pair down for hi.
// Lanes 0 and 1 stay in lo, the order dToFloat and dStore16 rely on.
inline D4 dFrom(__m128 f) { return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))}; }
inline D4 dAdd(D4 x, D4 y) { return {_mm_add_pd(x.lo, y.lo), _mm_add_pd(x.hi, y.hi)}; }
inline D4 dMul(D4 x, D4 y) { return {_mm_mul_pd(x.lo, y.lo), _mm_mul_pd(x.hi, y.hi)}; }
inline D4 dLoad(const double *p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
inline D4 dSet(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
inline __m128 dToFloat(D4 v) { return _mm_movelh_ps(_mm_cvtpd_ps(v.lo), _mm_cvtpd_ps(v.hi)); }
// nearbyint((v + 0.00001) - 0.5): cvtpd rounds to nearest even.
inline __m128i floorEps2(__m128d v) {
    // The result is a floor that forgives tiny shortfalls: 2.7 becomes 2.20001 and rounds to 2,
    // while 2.999995 becomes 2.500005 and rounds to 3. The two integers land in the low half of
    // the register.
    return _mm_cvtpd_epi32(_mm_sub_pd(_mm_add_pd(v, _mm_set1_pd(0.00001)), _mm_set1_pd(0.5)));
}
inline void dStore16(D4 v, uint16_t *p) {
    // Joins the low halves, where floorEps2 leaves its integers; store4u16 then limits them, so a
    // negative cubic overshoot is stored as 0.
    store4u16(_mm_unpacklo_epi64(floorEps2(v.lo), floorEps2(v.hi)), p);
}

constexpr bool kEightLaneWindows = false;

}  // namespace

#include "zoom/zoom_deep_body.h"
#include "zoom/zoom_deep_four.h"

namespace {

// 16-bit: h = ((s0 >> 1) w0 + (s1 >> 1) w1) >> 14 with madd on (s0, s1) x
// (w0, w1) pairs, exact in 32 bits; packs saturates as the reference.
inline __m128i pair32(const uint16_t *p) {
    // Copies exactly two neighbouring samples, at any alignment. Nothing past the second is read,
    // so callers need no row-end test.
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void linearRow16(const ZoomKernelArgs &k, const uint16_t *row, int16_t *out) {
    const int *ci = k.colIdx;
    const int pix = k.srcPixStep, nCh = k.nCh, width = k.width;
    int i = 0;
    // With one channel and adjacent samples, s0 and s1 lie side by side and one pair32 load
    // fetches both.
    if (nCh == 1 && pix == 1) {
        for (; i + 8 <= width; i += 8) {
            __m128i h[2];
            for (int q = 0; q < 2; ++q) {
                const int *c = ci + i + 4 * q;
                const __m128i x =
                    _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair32(row + c[0]), pair32(row + c[1])),
                                       _mm_unpacklo_epi32(pair32(row + c[2]), pair32(row + c[3])));
                // The halving must come before madd, which reads its inputs as signed: 65535 would
                // count as -1, but 32767 fits. xW stores w0 and w1 interleaved, so one load lines
                // up with the four sample pairs.
                h[q] = _mm_srai_epi32(
                    _mm_madd_epi16(
                        _mm_srli_epi16(x, 1),
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(k.xW + 2 * (i + 4 * q)))),
                    14);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(h[0], h[1]));
        }
        for (; i < width; ++i) out[i] = linearScalar16(row + ci[i], 1, k.xW + 2 * i);
        return;
    }
    for (; i < width; ++i) {
        const uint16_t *s = row + ci[i];
        int16_t *o = out + static_cast<std::ptrdiff_t>(i) * nCh;
        // Both loads take four samples, the farthest at ci[i] + pix + 3, and must stay inside the
        // row. With 12 elements and pix 3, ci[i] = 3 passes (10), while 6 gives 13 and goes to the
        // scalar branch.
        if (static_cast<int64_t>(ci[i]) + pix + 4 <= k.srcRowElems) {
            const __m128i x =
                _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + pix)));
            // Takes both weights as one integer, w0 in the low half, to match the s0, s1
            // interleaving in each lane.
            int w;
            std::memcpy(&w, k.xW + 2 * i, 4);
            const __m128i h =
                _mm_srai_epi32(_mm_madd_epi16(_mm_srli_epi16(x, 1), _mm_set1_epi32(w)), 14);
            // Writes four values whatever nCh is. With fewer channels the surplus falls on the
            // next pixel, which is written afterwards, so pixels must go in ascending order; the
            // last one spills into the row buffer's slack.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packs_epi32(h, h));
        } else {
            for (int c = 0; c < nCh; ++c) o[c] = linearScalar16(s + c, pix, k.xW + 2 * i);
        }
    }
}

// 16-bit vertical: (h0 (16384 - wy) + h1 wy) >> 13 with madd; results lie
// in 0...65534.
template <bool kStream>
inline void linearColumn16From(const int16_t *h0, const int16_t *h1, int wy, int nE,
                               uint16_t *dst) {
    // Puts 16384 - wy in the low half and wy in the high half, matching the h0, h1 order that the
    // unpacks below produce.
    const __m128i w = _mm_set1_epi32(
        static_cast<int>((static_cast<uint32_t>(wy) << 16) | static_cast<uint32_t>(kZoomOne - wy)));
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    int e = 0;
    for (; e + 8 <= nE; e += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + e));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + e));
        // Shifting by 13 rather than 14 undoes the halving of the horizontal pass, less the lost
        // low bit: two rows of 32767 give 65534.
        const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w), 13);
        const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w), 13);
        // SSE2 has no unsigned 32-to-16-bit pack, so values are shifted into signed range and
        // back: 65534 becomes 32766, and flipping the top bit restores 65534.
        const __m128i v =
            _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias)), flip);
        // The streaming store faults unless dst + e is 16-byte aligned, which linearColumn16 must
        // arrange before choosing kStream.
        if (kStream) _mm_stream_si128(reinterpret_cast<__m128i *>(dst + e), v);
        else _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + e), v);
    }
    for (; e < nE; ++e)
        dst[e] = static_cast<uint16_t>((h0[e] * (kZoomOne - wy) + h1[e] * wy) >> 13);
}
inline void linearColumn16(const int16_t *h0, const int16_t *h1, int wy, int nE, uint16_t *dst,
                           bool stream) {
    // A negative head, or one that uses up the row, means plain stores throughout. Otherwise the
    // first head values are stored plainly so that streaming starts on an aligned address; the
    // source rows may be at any alignment.
    const int head = stream ? headTo32(dst) : -1;
    if (head < 0 || head >= nE) {
        linearColumn16From<false>(h0, h1, wy, nE, dst);
        return;
    }
    linearColumn16From<false>(h0, h1, wy, head, dst);
    linearColumn16From<true>(h0 + head, h1 + head, wy, nE - head, dst + head);
}

inline bool linear16Deep(const ZoomKernelArgs &a) {
    // Output rows are written as one unbroken run of nE values, which would overwrite masked
    // pixels or gaps between pixels. Such images are refused before anything is written.
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh;
    const bool stream = streamed(a, 2);
    linearRowPairs<1, uint16_t, int16_t>(
        a, reinterpret_cast<const uint16_t *>(a.src), reinterpret_cast<uint16_t *>(a.dst),
        [&](const uint16_t *row, int16_t *out) { linearRow16(a, row, out); },
        [&](const int16_t *h0, const int16_t *h1, int j, int, uint16_t *d) {
            linearColumn16(h0, h1, a.yW[j], nE, d, stream);
        });
    // Streaming stores are weakly ordered; the fence orders them before any later store, such as a
    // flag telling another thread that the image is ready.
    if (stream) fenceStreams();
    return true;
}

}  // namespace

bool ownZoomLinear_16u_Px_sse2(const ZoomKernelArgs &a) { return linear16Deep(a); }
bool ownZoomLinear_32f_Px_sse2(const ZoomKernelArgs &a) { return linear32Deep(a); }
bool ownZoomCubic_16u_Px_sse2(const ZoomKernelArgs &a) { return cubicDeep<uint16_t>(a); }
bool ownZoomCubic_32f_Px_sse2(const ZoomKernelArgs &a) { return cubicDeep<float>(a); }
