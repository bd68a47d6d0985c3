// Faster 8u and 16u kernels of the decimation with blur, included once per
// instruction set by decimate_blur_kernels_sse2.cpp and
// decimate_blur_kernels_neon.cpp (which define DBLUR_FAST(name) to name the
// entry points); bit-identical to the plain ones: integer box sums are exact however they are
// formed, so the column sums of all channels of a pixel-order row are kept side by side (one pass
// over the source, updates vectorised across the row) and box sums are added up where they are
// sampled. The single-precision stages are the plain kernels' expressions, in the same order, on
// the same values. Used when xMask x yMask x the largest element value fits 31 bits.
#include <cstring>

#include "decimate_blur/decimate_blur.h"
#include "decimate_blur/decimate_blur_table.h"

#if defined(__SSE2__)
#  include <emmintrin.h>
// Set when one of the two instruction sets is there. Without it the vector helpers and the
// branches that call them drop out, and the scalar branches of run take every case.
#  define DBLUR_VECTOR 1
#elif defined(__ARM_NEON)
#  include <arm_neon.h>
#  define DBLUR_VECTOR 1
#endif

namespace {

#if defined(__SSE2__)
// Four 32-bit lanes: integer sums and single-precision values.
using VecI = __m128i;
using VecF = __m128;
inline VecI loadI(const int32_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void storeI(int32_t *p, VecI v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
inline VecI addI(VecI a, VecI b) { return _mm_add_epi32(a, b); }
inline VecI subI(VecI a, VecI b) { return _mm_sub_epi32(a, b); }
// Arguments come in lane order, a in lane 0, so gathered values line up with fractions loaded by
// loadF. _mm_set_epi32 takes the highest lane first, hence the reversal.
inline VecI setI(int32_t a, int32_t b, int32_t c, int32_t d) { return _mm_set_epi32(d, c, b, a); }
inline VecF loadF(const float *p) { return _mm_loadu_ps(p); }
inline void storeF(float *p, VecF v) { _mm_storeu_ps(p, v); }
inline VecF set1F(float v) { return _mm_set1_ps(v); }
inline VecF addF(VecF a, VecF b) { return _mm_add_ps(a, b); }
inline VecF subF(VecF a, VecF b) { return _mm_sub_ps(a, b); }
inline VecF mulF(VecF a, VecF b) { return _mm_mul_ps(a, b); }
// Rounds like the scalar int-to-float conversion.
inline VecF toF(VecI v) { return _mm_cvtepi32_ps(v); }
// The bytes of truncated values clamped to 0..255: lane 0 in the low byte.
inline uint32_t packBytes(VecF v) {
    // The saturating packs do the clamping: 300.9 truncates to 300 and packs to 255, -3.2
    // truncates to -3 and packs to 0.
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128i w = _mm_packs_epi32(i, i);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}
// 16 truncated values clamped to 0..255.
inline void store16Bytes(const float *v, uint8_t *d) {
    const __m128i a =
        _mm_packs_epi32(_mm_cvttps_epi32(_mm_loadu_ps(v)), _mm_cvttps_epi32(_mm_loadu_ps(v + 4)));
    const __m128i b = _mm_packs_epi32(_mm_cvttps_epi32(_mm_loadu_ps(v + 8)),
                                      _mm_cvttps_epi32(_mm_loadu_ps(v + 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(a, b));
}
#elif defined(__ARM_NEON)
using VecI = int32x4_t;
using VecF = float32x4_t;
inline VecI loadI(const int32_t *p) { return vld1q_s32(p); }
inline void storeI(int32_t *p, VecI v) { vst1q_s32(p, v); }
inline VecI addI(VecI a, VecI b) { return vaddq_s32(a, b); }
inline VecI subI(VecI a, VecI b) { return vsubq_s32(a, b); }
inline VecI setI(int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t v[4] = {a, b, c, d};
    return vld1q_s32(v);
}
inline VecF loadF(const float *p) { return vld1q_f32(p); }
inline void storeF(float *p, VecF v) { vst1q_f32(p, v); }
inline VecF set1F(float v) { return vdupq_n_f32(v); }
inline VecF addF(VecF a, VecF b) { return vaddq_f32(a, b); }
inline VecF subF(VecF a, VecF b) { return vsubq_f32(a, b); }
inline VecF mulF(VecF a, VecF b) { return vmulq_f32(a, b); }
inline VecF toF(VecI v) { return vcvtq_f32_s32(v); }
// Truncation, then saturation to int16 and to 0..255 (the values lie far
// inside the int range, where both instruction sets truncate alike).
inline uint8x8_t bytes8(VecF a, VecF b) {
    return vqmovun_s16(vcombine_s16(vqmovn_s32(vcvtq_s32_f32(a)), vqmovn_s32(vcvtq_s32_f32(b))));
}
// bytes8 wants two vectors, so v fills both halves and the low four bytes are returned.
inline uint32_t packBytes(VecF v) { return vget_lane_u32(vreinterpret_u32_u8(bytes8(v, v)), 0); }
inline void store16Bytes(const float *v, uint8_t *d) {
    vst1q_u8(d, vcombine_u8(bytes8(vld1q_f32(v), vld1q_f32(v + 4)),
                            bytes8(vld1q_f32(v + 8), vld1q_f32(v + 12))));
}
#endif

// Keeps the column sums of one pass in step with the walk. Entry i * P + n of cs is the sum, over
// the current box rows, of column index i in channel n of the source pixel. init sets up step 0,
// move(r) turns the sums of step r into those of step r + 1, and box reads them in between. Steps
// must be taken one by one from 0, since a move only adds and removes single rows. run fills the
// members by position, so their order matters.
template <class Elem>
struct Walk {
    const DecimateBlurState &st;
    int P;            // channels side by side in a source row (1 for planes)
    int chans;        // channels taken from each pixel
    int c0;           // first of them within the pixel
    const char *src;  // first element read of this pass
    int64_t srcStep;  // bytes between rows
    // Caller's buffer; the planes of a planar call use it in turn, so each pass has to begin with
    // init.
    int32_t *cs;

    const char *row(int j) const { return src + j * srcStep; }
    // Element k of a row (rows and elements need not be aligned).
    static int32_t at(const char *row, int k) {
        Elem v;
        std::memcpy(&v, row + int64_t(k) * sizeof(Elem), sizeof v);
        return v;
    }

    void init() {
        // Entries below firstCol and from lastCol on get no source data: they are cleared here and
        // move never touches them, so a box reaching over the edge counts them as 0. Element 0 of
        // a source row belongs to firstCol: with firstCol 1 and P 3 it goes to cs[3].
        const int lo = st.firstCol * P, hi = st.lastCol * P, len = st.sumLen * P;
        for (int k = 0; k < lo && k < len; ++k) cs[k] = 0;
        for (int k = hi; k < len; ++k) cs[k] = 0;
        for (int k = lo; k < hi; ++k) cs[k] = 0;
        for (int j = 0; j < st.initRows; ++j) {
            const char *s = row(j);
            for (int k = lo; k < hi; ++k) cs[k] += at(s, k - lo);
        }
    }

    // Rows enter before step shrinkFrom and leave from step growRows on. With yMask 3, initRows 2,
    // growRows 1 and a larger shrinkFrom, step 0 sums rows 0 and 1; move(0) only adds row 2,
    // move(1) adds row 3 and drops row 0, so the box stays three rows high. From shrinkFrom on
    // rows only leave, for yMask steps at most, and later moves change nothing.
    void move(int r) {
        const bool enter = r < st.shrinkFrom;
        const bool leave = r >= st.growRows && r < st.shrinkFrom + st.yMask;
        const int lo = st.firstCol * P, hi = st.lastCol * P;
        if (enter && leave) {
            const char *in = row(st.initRows + r), *out = row(r - st.growRows);
            int k = lo;
#if defined(__SSE2__)
            if (sizeof(Elem) == 1) {
                // Bytes are widened with zeros and subtracted in 16 bits, where -255..255 fits.
                // The arithmetic shift by 15 gives 0 or -1 per lane, and interleaving that as the
                // high half sign-extends to 32 bits: 10 - 200 = -190 is 0xFF42, which becomes
                // 0xFFFFFF42.
                const __m128i zero = _mm_setzero_si128();
                for (; k + 16 <= hi; k += 16) {
                    const __m128i a =
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + (k - lo)));
                    const __m128i b =
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + (k - lo)));
                    const __m128i dl =
                        _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
                    const __m128i dh =
                        _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
                    const __m128i sl = _mm_srai_epi16(dl, 15), sh = _mm_srai_epi16(dh, 15);
                    __m128i *p = reinterpret_cast<__m128i *>(cs + k);
                    _mm_storeu_si128(p,
                                     _mm_add_epi32(_mm_loadu_si128(p), _mm_unpacklo_epi16(dl, sl)));
                    _mm_storeu_si128(
                        p + 1, _mm_add_epi32(_mm_loadu_si128(p + 1), _mm_unpackhi_epi16(dl, sl)));
                    _mm_storeu_si128(
                        p + 2, _mm_add_epi32(_mm_loadu_si128(p + 2), _mm_unpacklo_epi16(dh, sh)));
                    _mm_storeu_si128(
                        p + 3, _mm_add_epi32(_mm_loadu_si128(p + 3), _mm_unpackhi_epi16(dh, sh)));
                }
                // At most 15 entries are left, so this runs once or not at all; the scalar loop
                // takes the rest.
                for (; k + 8 <= hi; k += 8) {
                    const __m128i a = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + (k - lo))), zero);
                    const __m128i b = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(out + (k - lo))), zero);
                    const __m128i d = _mm_sub_epi16(a, b);  // -255..255
                    const __m128i sign = _mm_srai_epi16(d, 15);
                    __m128i *p = reinterpret_cast<__m128i *>(cs + k);
                    _mm_storeu_si128(
                        p, _mm_add_epi32(_mm_loadu_si128(p), _mm_unpacklo_epi16(d, sign)));
                    _mm_storeu_si128(
                        p + 1, _mm_add_epi32(_mm_loadu_si128(p + 1), _mm_unpackhi_epi16(d, sign)));
                }
            }
#elif defined(__ARM_NEON)
            if (sizeof(Elem) == 1) {
                // vsubl_u8 wraps modulo 2^16 when the leaving byte is larger; read as signed, the
                // result is the true difference.
                const auto *pi = reinterpret_cast<const uint8_t *>(in),
                           *po = reinterpret_cast<const uint8_t *>(out);
                for (; k + 16 <= hi; k += 16) {
                    const uint8x16_t a = vld1q_u8(pi + (k - lo)), b = vld1q_u8(po + (k - lo));
                    // Differences -255..255 as int16, widened to the sums' lanes.
                    const int16x8_t dl =
                        vreinterpretq_s16_u16(vsubl_u8(vget_low_u8(a), vget_low_u8(b)));
                    const int16x8_t dh = vreinterpretq_s16_u16(vsubl_high_u8(a, b));
                    int32_t *p = cs + k;
                    vst1q_s32(p, vaddq_s32(vld1q_s32(p), vmovl_s16(vget_low_s16(dl))));
                    vst1q_s32(p + 4, vaddq_s32(vld1q_s32(p + 4), vmovl_high_s16(dl)));
                    vst1q_s32(p + 8, vaddq_s32(vld1q_s32(p + 8), vmovl_s16(vget_low_s16(dh))));
                    vst1q_s32(p + 12, vaddq_s32(vld1q_s32(p + 12), vmovl_high_s16(dh)));
                }
                for (; k + 8 <= hi; k += 8) {
                    const int16x8_t d = vreinterpretq_s16_u16(
                        vsubl_u8(vld1_u8(pi + (k - lo)), vld1_u8(po + (k - lo))));
                    int32_t *p = cs + k;
                    vst1q_s32(p, vaddq_s32(vld1q_s32(p), vmovl_s16(vget_low_s16(d))));
                    vst1q_s32(p + 4, vaddq_s32(vld1q_s32(p + 4), vmovl_high_s16(d)));
                }
            }
#endif
            // Goes on from the k the vector loops left. For 16-bit elements, which they skip, it
            // takes the whole row.
            for (; k < hi; ++k) cs[k] += at(in, k - lo) - at(out, k - lo);
        } else if (enter) {
            const char *in = row(st.initRows + r);
            for (int k = lo; k < hi; ++k) cs[k] += at(in, k - lo);
        } else if (leave) {
            const char *out = row(r - st.growRows);
            for (int k = lo; k < hi; ++k) cs[k] -= at(out, k - lo);
        }
    }

    // Box sum of channel n at column-sum index i.
    int32_t box(int i, int n) const {
        // The columns of one channel lie P entries apart, and c0 skips to the first processed
        // channel of the pixel.
        const int32_t *p = cs + i * P + c0 + n;
        int32_t s = 0;
        for (int k = 0; k < st.xMask; ++k, p += P) s += *p;
        return s;
    }
};

template <class Elem>
Elem truncTo(float v) {
    // The cast drops the fraction toward zero before the clamp, so 254.9 gives 254 and -0.7 gives
    // 0; nothing is rounded to nearest.
    const int i = static_cast<int>(v);
    const int maxV = sizeof(Elem) == 1 ? 255 : 65535;
    return Elem(i < 0 ? 0 : i > maxV ? maxV : i);
}

template <class Elem>
Elem cubicTo(float v) {
    // A cubic can overshoot its samples on both sides, so clamping is needed even though box sums
    // are never negative. 16-bit values are clamped as floats before the cast, 8-bit ones as
    // integers after it.
    if (sizeof(Elem) == 1) return truncTo<Elem>(v);
    const float c = v < 0.0f ? 0.0f : v > 65535.0f ? 65535.0f : v;
    return Elem(static_cast<int>(c));
}

#if DBLUR_VECTOR
// Pixel-order 8u rows whose P (3 or 4) channels are all processed: the box
// sums of one pixel's channels sit in the low P lanes of a vector (the other
// lane holds a neighbour's sum and is never used). Reads up to 3 entries past
// the last column sum used: the buffer has 2 x xMask + 8 spare entries per
// channel. Every float operation is the plain kernel's, lane by lane;
// cvtepi32_ps rounds like the scalar int-to-float conversion and cvttps_epi32
// truncates like the cast; packs/packus clamp exactly to 0..255.
inline VecI loadSums(const int32_t *p) { return loadI(p); }

inline VecI boxVec(const int32_t *cs, int i, int P, int xm) {
    // Each load starts P entries after the last, so lane n adds up channel n for every n below P.
    const int32_t *p = cs + i * P;
    VecI s = loadSums(p);
    for (int k = 1; k < xm; ++k) s = addI(s, loadSums(p + k * P));
    return s;
}

uint8_t truncByte(float v) {
    // Scalar counterpart of the vector packs. The two must agree, because the last bytes of a
    // contiguous row come through here and the others through store16Bytes.
    const int i = static_cast<int>(v);
    return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

// Converts n flat values to bytes at d (contiguous), 16 at a time.
void storeFlat8u(const float *v, int n, uint8_t *d) {
    int e = 0;
    for (; e + 16 <= n; e += 16) store16Bytes(v + e, d + e);
    for (; e < n; ++e) d[e] = truncByte(v[e]);
}

// Values of one destination row, flat (X * P + n), to the destination.
void storeRow8u(const float *v, int cols, int P, uint8_t *d, int dstPix) {
    // When destination pixels are as wide as the processed ones, the row is one contiguous run.
    // Otherwise the bytes go one by one, so the channels between them keep their values: with P 1
    // and dstPix 3, one byte in three is written.
    if (dstPix == P) return storeFlat8u(v, cols * P, d);
    for (int X = 0; X < cols; ++X)
        for (int n = 0; n < P; ++n) d[X * dstPix + n] = truncByte(v[X * P + n]);
}

// Each pixel's bytes are stored as one 4-byte word, P bytes apart when the
// destination pixels are P bytes wide (the spare byte is overwritten by the
// next pixel; the last pixel is stored byte by byte).
void nearestRow8u(const int32_t *cs, const int *cols, int dstCols, int P, int xm, float w,
                  uint8_t *d, int dstPix) {
    const VecF wv = set1F(w);
    for (int X = 0; X < dstCols; ++X) {
        const uint32_t b = packBytes(mulF(toF(boxVec(cs, cols[X], P, xm)), wv));
        uint8_t *px = d + int64_t(X) * dstPix;
        // The word store relies on a next pixel to overwrite its spare byte. With P 3 and dstPix 4
        // it would destroy a channel that is not processed, and on the last pixel of a 3-byte row
        // a byte past the row's pixels, so those cases are stored byte by byte.
        if (dstPix == P && X + 1 < dstCols) {
            std::memcpy(px, &b, 4);
        } else {
            for (int n = 0; n < P; ++n) px[n] = uint8_t(b >> (8 * n));
        }
    }
}

void linearHorz8u(const int32_t *cs, const int *cols, const float *fx, int dstCols, int P, int xm,
                  float *h) {
    // Sums xm columns for box i, then gets box i + 1 by adding column i + xm and dropping column
    // i. Each store writes four floats but advances by P, so with P 3 the columns must go upward
    // for the spare lane to be overwritten, and h needs one float beyond the last pixel.
    for (int X = 0; X < dstCols; ++X) {
        const int i = cols[X];
        const VecI a = boxVec(cs, i, P, xm);
        const VecI b = subI(addI(a, loadSums(cs + (i + xm) * P)), loadSums(cs + i * P));
        const VecF fa = toF(a), fb = toF(b);
        storeF(h + X * P, addF(fa, mulF(set1F(fx[X]), subF(fb, fa))));
    }
}

void linearVert8u(const float *h0, const float *h1, int n, float fy, float w, float *out) {
    // The weight is applied after the blend, in the vector loop and the tail alike. Their
    // operations must keep the same order, or a value's rounding would depend on its column.
    const VecF fv = set1F(fy), wv = set1F(w);
    int e = 0;
    for (; e + 4 <= n; e += 4) {
        const VecF a = loadF(h0 + e), b = loadF(h1 + e);
        storeF(out + e, mulF(wv, addF(a, mulF(fv, subF(b, a)))));
    }
    for (; e < n; ++e) out[e] = w * (h0[e] + fy * (h1[e] - h0[e]));
}

// The factors of ownDecimateBlurCubicValue, formed once per fraction instead of once per value.
// The expressions have to match that function, since their rounding can decide an output byte. At
// t = 0.5, tt is -0.25, so C is -0.0625, B is 0 and A is 0.5.
struct CubicCoeffs {
    float A, B, C;
    explicit CubicCoeffs(float t) {
        const float tt = t * t - t;
        C = 0.25f * tt;
        B = 0.5f * 0.3333333432674408f * (t - 0.5f) * tt;
        A = t - 3.0f * B;
    }
};

inline VecF cubicVec(VecF a, VecF b, VecF c, VecF d, const CubicCoeffs &k) {
    const VecF A = set1F(k.A), B = set1F(k.B), C = set1F(k.C);
    // Adds the terms in the order of ownDecimateBlurCubicValue. For samples 0, 4, 4, 0 at t = 0.5
    // the A and B terms vanish and the last adds -8 * -0.0625, giving 4.5, more than any of the
    // samples.
    VecF r = addF(b, mulF(subF(c, b), A));
    r = addF(r, mulF(subF(d, a), B));
    const VecF e = addF(subF(subF(d, c), b), a);
    return addF(r, mulF(e, C));
}

void cubicHorz8u(const int32_t *cs, const int *cols, const float *fx, int dstCols, int P, int xm,
                 float *boxes, float *h) {
    // cols[X] is the leftmost of the four boxes a pixel samples, so the last pixel needs three
    // boxes past its own index: columns 2 to 10 need boxes 2 to 13. The table must not decrease
    // and dstCols must be above 0, because boxes is laid out from cols[0].
    const int first = cols[0], last = cols[dstCols - 1] + 3;
    VecI s = boxVec(cs, first, P, xm);
    for (int i = first;; ++i) {
        // Stores overlap as in linearHorz8u: with P 3 the fourth float is replaced by the next
        // box, and the last box needs one spare float.
        storeF(boxes + (i - first) * P, toF(s));
        // Leaves before the update, so the sum is not slid past the last box needed.
        if (i == last) break;
        s = subI(addI(s, loadSums(cs + (i + xm) * P)), loadSums(cs + i * P));
    }
    for (int X = 0; X < dstCols; ++X) {
        const float *b = boxes + (cols[X] - first) * P;
        const CubicCoeffs k(fx[X]);
        storeF(h + X * P, cubicVec(loadF(b), loadF(b + P), loadF(b + 2 * P), loadF(b + 3 * P), k));
    }
}

void cubicVert8u(const float *h0, const float *h1, const float *h2, const float *h3, int n,
                 float fy, float w, float *out) {
    // Puts the whole row through the grouped form; run afterwards replaces the pixels that belong
    // to the dot-product form.
    const CubicCoeffs k(fy);
    const VecF wv = set1F(w);
    int e = 0;
    for (; e + 4 <= n; e += 4)
        storeF(out + e,
               mulF(wv, cubicVec(loadF(h0 + e), loadF(h1 + e), loadF(h2 + e), loadF(h3 + e), k)));
    for (; e < n; ++e) out[e] = w * ownDecimateBlurCubicValue(h0[e], h1[e], h2[e], h3[e], fy);
}

// One-channel rows (planes, or pixel order with one channel): box sums of a
// run of consecutive indices, 4 at a time, into B (B[i - from] for from <= i
// <= to). Reads up to xMask + 3 entries past `to`; B lies in the second half
// of the column-sum buffer (see ownDecimateBlurScratch).
void boxRun1(const int32_t *cs, int from, int to, int xm, int32_t *B) {
    // The end index is included, hence the + 7 and + 3 in the bounds. From 5 to 16 there are 12
    // boxes: one group of 8, one of 4 and no single ones. A group adds xm loads, each shifted by
    // one column, so lane j ends up as box i + j.
    int i = from;
    for (; i + 7 <= to; i += 8) {
        VecI s0 = loadSums(cs + i), s1 = loadSums(cs + i + 4);
        for (int k = 1; k < xm; ++k) {
            s0 = addI(s0, loadSums(cs + i + k));
            s1 = addI(s1, loadSums(cs + i + 4 + k));
        }
        storeI(B + (i - from), s0);
        storeI(B + (i - from) + 4, s1);
    }
    for (; i + 3 <= to; i += 4) {
        VecI s = loadSums(cs + i);
        for (int k = 1; k < xm; ++k) s = addI(s, loadSums(cs + i + k));
        storeI(B + (i - from), s);
    }
    for (; i <= to; ++i) {
        int32_t s = 0;
        for (int k = 0; k < xm; ++k) s += cs[i + k];
        B[i - from] = s;
    }
}
#endif

// Each pass calls init, then at every step r writes the destination rows that step completes and
// calls move. Nearest writes a row once r reaches its index. Linear and cubic first interpolate
// step r along the row into a ring of buffers, then blend vertically when the last row needed is
// in. The rows table must not decrease: an interpolated row waits for r to equal its index plus
// ring, and an r already passed does not come back.
template <class Elem, int Interp>
void run(const DecimateBlurState &st, const int *cols, const int *rows, void *sums,
         const float *colFrac, const float *rowFrac, float *const *bufs) {
    const bool planar = st.planar != 0;
    // Planes are walked one after another as one-channel images; pixel order is a single pass over
    // all processed channels.
    const int passes = planar ? st.nCh : 1;
    const int chans = planar ? 1 : st.nCh;
    const int64_t es = sizeof(Elem);
    const int64_t dpix = int64_t(st.dstPix) * es;
    // Pixel-order 8u with every channel of the pixel processed: the vector stages.
    const bool vec = sizeof(Elem) == 1 && !planar && st.srcChan == 0 && st.nCh == st.srcPix &&
                     (st.srcPix == 3 || st.srcPix == 4);
    // 8u rows of one channel: box sums of consecutive indices in vectors.
    const bool vec1 = sizeof(Elem) == 1 && (planar || st.srcPix == 1);
    // The box row for boxRun1 starts behind the column sums in the same buffer, so writing it
    // leaves the sums intact for the next move.
    int32_t *B = static_cast<int32_t *>(sums) + ownDecimateBlurScratch(st);
    for (int p = 0; p < passes; ++p) {
        Walk<Elem> wk{st,
                      planar ? 1 : st.srcPix,
                      chans,
                      planar ? 0 : st.srcChan,
                      st.src + (planar ? int64_t(st.srcChan + p) * st.srcPlane * es : 0),
                      st.srcStep,
                      static_cast<int32_t *>(sums)};
        // Plane distances and channel indices count elements, hence the factor es; the plane
        // product is formed in 64 bits because planes may hold more than 2^31 elements.
        char *d0 = st.dst + (planar ? int64_t(st.dstChan + p) * st.dstPlane : st.dstChan) * es;
        wk.init();
        int Y = 0;
        // Steps that no destination row samples are still moved through, since the sums of step r
        // + 1 are made from those of step r.
        for (int r = 0; Y < st.dstRows; ++r) {
            if (Interp == ZEL_INTER_NN) {
                // A loop, because destination rows with equal indices are all due at the same
                // step.
                while (Y < st.dstRows && rows[Y] <= r) {
#if DBLUR_VECTOR
                    if (vec) {
                        nearestRow8u(wk.cs, cols, st.dstCols, wk.P, st.xMask, st.weight,
                                     reinterpret_cast<uint8_t *>(d0 + int64_t(Y) * st.dstStep),
                                     st.dstPix);
                        ++Y;
                        continue;
                    }
                    // Boxes are formed for the whole span from the first to the last sampled
                    // index, sampled or not. The dstCols test guards the reads of the first and
                    // last table entries.
                    if (vec1 && st.dstCols > 0) {
                        const int from = cols[0];
                        boxRun1(wk.cs, from, cols[st.dstCols - 1], st.xMask, B);
                        uint8_t *d = reinterpret_cast<uint8_t *>(d0 + int64_t(Y) * st.dstStep);
                        for (int X = 0; X < st.dstCols; ++X)
                            d[X * dpix] = truncByte(float(B[cols[X] - from]) * st.weight);
                        ++Y;
                        continue;
                    }
#endif
                    // Takes what the vector branches leave: 16-bit elements, two-channel pixels,
                    // and pixels of which only some channels are processed.
                    for (int n = 0; n < chans; ++n) {
                        char *d = d0 + int64_t(Y) * st.dstStep + n * es;
                        for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                            const Elem v = truncTo<Elem>(float(wk.box(cols[X], n)) * st.weight);
                            std::memcpy(d, &v, sizeof v);
                        }
                    }
                    ++Y;
                }
            } else if (r >= rows[Y]) {
                // Linear keeps 2 rows and cubic 4, so r & ring picks the slot. Row r replaces row
                // r - 2 or r - 4, which no waiting destination row needs. With linear indices 0, 2
                // and 5, output comes at steps 1, 3 and 6, and step 4 interpolates nothing.
                const int ring = Interp == ZEL_INTER_LINEAR ? 1 : 3;
                float *h = bufs[r & ring];
#if DBLUR_VECTOR
                if (vec && Interp == ZEL_INTER_LINEAR) {
                    linearHorz8u(wk.cs, cols, colFrac, st.dstCols, wk.P, st.xMask, h);
                } else if (vec && st.dstCols > 0) {
                    cubicHorz8u(wk.cs, cols, colFrac, st.dstCols, wk.P, st.xMask, bufs[4], h);
                } else if (vec1 && st.dstCols > 0) {
                    // B[0] is the box at cols[0]. The last column needs one box past its index for
                    // linear and three for cubic.
                    const int from = cols[0];
                    const int to = cols[st.dstCols - 1] + (Interp == ZEL_INTER_LINEAR ? 1 : 3);
                    boxRun1(wk.cs, from, to, st.xMask, B);
                    int X = 0;
                    if (Interp == ZEL_INTER_LINEAR)
                        for (; X + 4 <= st.dstCols; X += 4) {
                            const int *c = cols + X;
                            // Columns next to each other in the output are in general not next to
                            // each other in B, so left and right boxes are gathered singly and
                            // only the blend runs in vectors.
                            const VecI a = setI(B[c[0] - from], B[c[1] - from], B[c[2] - from],
                                                B[c[3] - from]);
                            const VecI b = setI(B[c[0] + 1 - from], B[c[1] + 1 - from],
                                                B[c[2] + 1 - from], B[c[3] + 1 - from]);
                            const VecF fa = toF(a), fb = toF(b);
                            storeF(h + X, addF(fa, mulF(loadF(colFrac + X), subF(fb, fa))));
                        }
                    // Takes the linear columns left over from groups of four, and every column of
                    // the cubic, for which X is still 0.
                    for (; X < st.dstCols; ++X) {
                        const int32_t *b = B + (cols[X] - from);
                        if (Interp == ZEL_INTER_LINEAR) {
                            const float fa = float(b[0]), fb = float(b[1]);
                            h[X] = fa + colFrac[X] * (fb - fa);
                        } else {
                            h[X] = ownDecimateBlurCubicValue(float(b[0]), float(b[1]), float(b[2]),
                                                             float(b[3]), colFrac[X]);
                        }
                    }
                } else
#endif
                    if (Interp == ZEL_INTER_LINEAR) {
                    for (int X = 0; X < st.dstCols; ++X)
                        for (int n = 0; n < chans; ++n) {
                            // Only the first box is summed in full; its right neighbour comes from
                            // adding the column that enters and dropping the one that leaves.
                            const int32_t a = wk.box(cols[X], n);
                            const int32_t b = a + wk.cs[(cols[X] + st.xMask) * wk.P + wk.c0 + n] -
                                              wk.cs[cols[X] * wk.P + wk.c0 + n];
                            const float fa = float(a), fb = float(b);
                            h[X * chans + n] = fa + colFrac[X] * (fb - fa);
                        }
                } else if (st.dstCols > 0) {
                    float *boxes = bufs[4];
                    const int first = cols[0], last = cols[st.dstCols - 1] + 3;
                    for (int n = 0; n < chans; ++n) {
                        // Each channel slides its own sum. Columns lie P entries apart in cs but
                        // chans apart in boxes, and the two differ when only some channels of a
                        // pixel are processed.
                        int32_t s = wk.box(first, n);
                        const int32_t *cs = wk.cs + wk.c0 + n;
                        for (int i = first;; ++i) {
                            boxes[(i - first) * chans + n] = float(s);
                            if (i == last) break;
                            s += cs[(i + st.xMask) * wk.P] - cs[i * wk.P];
                        }
                    }
                    for (int X = 0; X < st.dstCols; ++X) {
                        const float *b = boxes + (cols[X] - first) * chans;
                        for (int n = 0; n < chans; ++n)
                            h[X * chans + n] = ownDecimateBlurCubicValue(
                                b[n], b[chans + n], b[2 * chans + n], b[3 * chans + n], colFrac[X]);
                    }
                }
                // A destination row is due when the last row it samples has just been
                // interpolated. Rows with equal indices come out at the same step and differ only
                // in fy.
                while (Y < st.dstRows && r == rows[Y] + ring) {
                    const float fy = rowFrac[Y];
                    char *drow = d0 + int64_t(Y) * st.dstStep;
#if DBLUR_VECTOR
                    if (vec || vec1) {
                        const int r0 = rows[Y], n = st.dstCols * chans;
                        // The finished row needs a buffer outside the ring: the third for linear,
                        // the fifth for cubic. The fifth held this step's box sums, which are used
                        // up by now and are formed anew at the next interpolated step.
                        float *out = bufs[Interp == ZEL_INTER_LINEAR ? 2 : 4];
                        if (Interp == ZEL_INTER_LINEAR) {
                            linearVert8u(bufs[r0 & 1], bufs[r & 1], n, fy, st.weight, out);
                        } else {
                            // Puts the ring slots in row order: with r0 = 6, rows 6, 7, 8 and 9
                            // sit in slots 2, 3, 0 and 1.
                            const float *h0 = bufs[r0 & 3], *h1 = bufs[(r0 + 1) & 3];
                            const float *h2 = bufs[(r0 + 2) & 3], *h3 = bufs[(r0 + 3) & 3];
                            cubicVert8u(h0, h1, h2, h3, n, fy, st.weight, out);
                            // Single pixels of each channel's row: the dot-product form.
                            float wt[4];
                            // These weights already contain st.weight, whereas the grouped form
                            // multiplies by it at the end. The two forms can round differently, so
                            // which pixel gets which form affects the output bytes.
                            ownDecimateBlurCubicRowWeights(st.weight, fy, wt);
                            for (int c = 0; c < chans; ++c) {
                                int head, bodyEnd;
                                // Cut per channel, as each channel starts at its own address. With
                                // 40 columns of 3-byte pixels and an address 5 above a multiple of
                                // 8, head is 1 and bodyEnd 33; the next channel, 6 above, gets 6
                                // and 38.
                                ownDecimateBlurCutRow(drow + c, dpix, st.dstCols, 8, &head,
                                                      &bodyEnd);
                                for (int X = 0; X < st.dstCols; ++X) {
                                    // Jumps over the grouped body, which keeps its values from
                                    // cubicVert8u. Without a body, head equals dstCols and every
                                    // pixel is redone.
                                    if (X == head) X = bodyEnd;
                                    if (X >= st.dstCols) break;
                                    const int e = X * chans + c;
                                    out[e] = h0[e] * wt[0] + h1[e] * wt[1] + h2[e] * wt[2] +
                                             h3[e] * wt[3];
                                }
                            }
                        }
                        storeRow8u(out, st.dstCols, chans, reinterpret_cast<uint8_t *>(drow),
                                   st.dstPix);
                        ++Y;
                        continue;
                    }
#endif
                    if (Interp == ZEL_INTER_LINEAR) {
                        // r equals rows[Y] + 1 here, so its slot holds the lower of the two rows.
                        const float *h0 = bufs[rows[Y] & 1], *h1 = bufs[r & 1];
                        for (int n = 0; n < chans; ++n) {
                            char *d = drow + n * es;
                            for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                                const int e = X * chans + n;
                                const Elem v =
                                    truncTo<Elem>(st.weight * (h0[e] + fy * (h1[e] - h0[e])));
                                std::memcpy(d, &v, sizeof v);
                            }
                        }
                    } else {
                        const int r0 = rows[Y];
                        const float *h0 = bufs[r0 & 3], *h1 = bufs[(r0 + 1) & 3];
                        const float *h2 = bufs[(r0 + 2) & 3], *h3 = bufs[(r0 + 3) & 3];
                        float wt[4];
                        ownDecimateBlurCubicRowWeights(st.weight, fy, wt);
                        // The group size moves the end of the body: with 46 columns and head 0,
                        // groups of 8 end it at 40 and groups of 4 at 44, so pixels 40 to 43
                        // change form.
                        const int group =
                            sizeof(Elem) == 2 && !planar && (st.dstPix == 3 || st.dstPix == 4) ? 4
                                                                                               : 8;
                        for (int n = 0; n < chans; ++n) {
                            char *d = drow + n * es;
                            int head, bodyEnd;
                            ownDecimateBlurCutRow(d, dpix, st.dstCols, group, &head, &bodyEnd);
                            for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                                const int e = X * chans + n;
                                float v;
                                if (X >= head && X < bodyEnd)
                                    v = st.weight *
                                        ownDecimateBlurCubicValue(h0[e], h1[e], h2[e], h3[e], fy);
                                else
                                    v = h0[e] * wt[0] + h1[e] * wt[1] + h2[e] * wt[2] +
                                        h3[e] * wt[3];
                                const Elem out = cubicTo<Elem>(v);
                                std::memcpy(d, &out, sizeof out);
                            }
                        }
                    }
                    ++Y;
                }
            }
            // Leaves before the move, so no further source row is read once the last destination
            // row is written.
            if (Y >= st.dstRows) break;
            wk.move(r);
        }
    }
}

}  // namespace

// The entry points stand outside the unnamed namespace under names made by DBLUR_FAST, while the
// helpers above stay local to each including source. Nearest passes null for fractions and row
// buffers, which its branch of run never reads.
void DBLUR_FAST(NN_8u)(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    run<uint8_t, ZEL_INTER_NN>(st, c, r, s, nullptr, nullptr, nullptr);
}
void DBLUR_FAST(NN_16u)(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    run<uint16_t, ZEL_INTER_NN>(st, c, r, s, nullptr, nullptr, nullptr);
}
// The name argument is itself a DBLUR_FAST call; it is expanded before it is substituted, so the
// macro defines the finished name.
#define ZEL_DEXT_FAST(name, E, I)                                                              \
  void name(const DecimateBlurState &st, const int *c, const int *r, void *s, const float *fx, \
            const float *fy, float *const *b) {                                                \
    run<E, I>(st, c, r, s, fx, fy, b);                                                         \
  }
ZEL_DEXT_FAST(DBLUR_FAST(Linear_8u), uint8_t, ZEL_INTER_LINEAR)
ZEL_DEXT_FAST(DBLUR_FAST(Linear_16u), uint16_t, ZEL_INTER_LINEAR)
ZEL_DEXT_FAST(DBLUR_FAST(Cubic_8u), uint8_t, ZEL_INTER_CUBIC)
ZEL_DEXT_FAST(DBLUR_FAST(Cubic_16u), uint16_t, ZEL_INTER_CUBIC)
#undef ZEL_DEXT_FAST
#undef DBLUR_VECTOR
