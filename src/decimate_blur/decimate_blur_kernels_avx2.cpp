// Faster 8u and 16u decimation-with-blur kernels built for AVX2,
// bit-identical to the plain ones.
//
// The column sums of every channel of a pixel-order row sit side by side
// (flat index = column x channels + channel) and are moved from row to row
// 8 or 16 at a time. At a walk step whose row is sampled, the box sums of
// the whole run of flat indices the samples read are formed at once and
// converted to floats (the integers are exact however they are added up;
// the conversion rounds like the plain kernels' one). A plan made once per
// call tells, for each group of 8 consecutive outputs of a row, where their
// samples lie in that run: within a window of 16 floats (two loads and a
// lane permutation), or further apart (a gather, or lane by lane). The
// interpolations are the plain kernels' expressions, lane by lane, in the
// same order, with each output's column fraction (and cubic weights, formed
// by the plain kernels' expression) laid out per lane by the plan.
//
// Destinations whose processed channels are not their whole pixel take the
// SSE2 twin.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "decimate_blur/decimate_blur.h"
#include "decimate_blur/decimate_blur_table.h"

namespace {

constexpr int kLanes = 8;

// How a group of 8 outputs reads its samples.
enum : uint8_t { kWindow = 0, kGather = 1, kLanewise = 2 };

// The cubic weights of a fraction, as ownDecimateBlurCubicValue forms them.
struct CubicCoeffs {
    float A, B, C;
    explicit CubicCoeffs(float t) {
        const float tt = t * t - t;
        C = 0.25f * tt;
        B = 0.5f * 0.3333333432674408f * (t - 0.5f) * tt;
        A = t - 3.0f * B;
    }
};

// The walk of one call (one pass per plane for planar images).
template <class Elem, int Interp>
struct Kernel {
    static constexpr int kTerms = Interp == ZEL_INTER_NN ? 1 : Interp == ZEL_INTER_LINEAR ? 2 : 4;

    const DecimateBlurState &st;
    const int *cols;
    int P;           // channels side by side in a source row (1 for planes)
    int chans;       // channels taken from each pixel
    int c0;          // first of them within the pixel
    int n = 0;       // outputs of a row: dstCols x chans
    int nv = 0;      // groups of 8 outputs
    int lo = 0;      // flat index of the first box sum of the run
    int runLen = 0;  // box sums of the run, a multiple of 8

    // Scratch laid out in the column-sum buffer.
    int32_t *cs = nullptr;
    uint32_t *prefix = nullptr;  // running sums for wide boxes
    float *box = nullptr;        // the run of box sums
    int32_t *base = nullptr;     // first box read by group v, relative to the run
    uint8_t *kind = nullptr;
    uint8_t *off = nullptr;  // 8 offsets per group from its base
    float *coef[3] = {};     // per output: fraction (linear), A, B, C (cubic)

    // Flat box index (relative to the run) output e samples first.
    int sampleIndex(int e) const {
        const int X = e / chans, ch = e % chans;
        return cols[X] * P + c0 + ch - lo;
    }

    // Lays out the scratch and makes the plan; false when the buffer the
    // walk provides (ownDecimateBlurScratchWords) cannot hold it.
    bool prepare(void *sums, const float *colFrac) {
        n = st.dstCols * chans;
        nv = (n + kLanes - 1) / kLanes;
        lo = cols[0] * P;
        const int last = cols[st.dstCols - 1] * P + c0 + chans + (kTerms - 1) * P;
        runLen = (last - lo + kLanes - 1) / kLanes * kLanes;
        const int64_t E = ownDecimateBlurScratch(st);
        const int64_t R = (E + 32 + 7) / 8 * 8;
        const int64_t groups = (int64_t(nv) + 7) / 8 * 8;
        const int nCoef = Interp == ZEL_INTER_NN ? 0 : Interp == ZEL_INTER_LINEAR ? 1 : 3;
        const int64_t words = 3 * R + groups + groups / 4 + 2 * groups + nCoef * groups * kLanes;
        if (words > ownDecimateBlurScratchWords(E) || runLen + 16 + (kTerms - 1) * P > R)
            return false;
        int32_t *w = static_cast<int32_t *>(sums);
        cs = w;
        prefix = reinterpret_cast<uint32_t *>(w + R);
        box = reinterpret_cast<float *>(w + 2 * R);
        int32_t *p = w + 3 * R;
        base = p;
        p += groups;
        kind = reinterpret_cast<uint8_t *>(p);
        p += groups / 4;
        off = reinterpret_cast<uint8_t *>(p);
        p += 2 * groups;
        for (int c = 0; c < nCoef; ++c, p += groups * kLanes)
            coef[c] = reinterpret_cast<float *>(p);

        for (int v = 0; v < nv; ++v) {
            int idx[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                const int e = v * kLanes + l < n ? v * kLanes + l : n - 1;
                idx[l] = sampleIndex(e);
            }
            base[v] = idx[0];
            const int span = idx[kLanes - 1] - idx[0];
            kind[v] = span < 16 ? kWindow : span < 256 ? kGather : kLanewise;
            for (int l = 0; l < kLanes; ++l)
                off[v * kLanes + l] = static_cast<uint8_t>(span < 256 ? idx[l] - idx[0] : 0);
        }
        for (int e = 0; Interp != ZEL_INTER_NN && e < nv * kLanes; ++e) {
            const float t = colFrac[(e < n ? e : n - 1) / chans];
            if (Interp == ZEL_INTER_LINEAR) {
                coef[0][e] = t;
            } else if (Interp == ZEL_INTER_CUBIC) {
                const CubicCoeffs k(t);
                coef[0][e] = k.A;
                coef[1][e] = k.B;
                coef[2][e] = k.C;
            }
        }
        return true;
    }

    // ---- column sums ---------------------------------------------------

    static int32_t at(const char *row, int k) {
        Elem v;
        std::memcpy(&v, row + int64_t(k) * sizeof(Elem), sizeof v);
        return v;
    }

    // Eight or sixteen elements of a row widened to 32-bit lanes.
    static __m256i widen8(const char *p) {
        if (sizeof(Elem) == 1)
            return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }

    static void addTo(int32_t *p, __m256i d) {
        __m256i *q = reinterpret_cast<__m256i *>(p);
        _mm256_storeu_si256(q, _mm256_add_epi32(_mm256_loadu_si256(q), d));
    }

    // cs[k] += in[k - lo] - out[k - lo] for k in [lo, hi); either row may be
    // absent.
    void update(int lo_, int hi, const char *in, const char *out) {
        const int64_t es = sizeof(Elem);
        int k = lo_;
        if (in && out) {
            if (sizeof(Elem) == 1) {
                for (; k + 16 <= hi; k += 16) {
                    const int64_t o = k - lo_;
                    const __m256i a = _mm256_cvtepu8_epi16(
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + o)));
                    const __m256i b = _mm256_cvtepu8_epi16(
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + o)));
                    const __m256i d = _mm256_sub_epi16(a, b);
                    addTo(cs + k, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d)));
                    addTo(cs + k + 8, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1)));
                }
            }
            for (; k + 8 <= hi; k += 8) {
                const int64_t o = (k - lo_) * es;
                addTo(cs + k, _mm256_sub_epi32(widen8(in + o), widen8(out + o)));
            }
            for (; k < hi; ++k) cs[k] += at(in, k - lo_) - at(out, k - lo_);
        } else if (in) {
            for (; k + 8 <= hi; k += 8) addTo(cs + k, widen8(in + (k - lo_) * es));
            for (; k < hi; ++k) cs[k] += at(in, k - lo_);
        } else if (out) {
            for (; k + 8 <= hi; k += 8)
                addTo(cs + k,
                      _mm256_sub_epi32(_mm256_setzero_si256(), widen8(out + (k - lo_) * es)));
            for (; k < hi; ++k) cs[k] -= at(out, k - lo_);
        }
    }

    const char *src = nullptr;  // first element read by this pass
    const char *row(int j) const { return src + int64_t(j) * st.srcStep; }

    void init() {
        const int first = st.firstCol * P, end = st.lastCol * P, len = st.sumLen * P;
        for (int k = 0; k < first && k < len; ++k) cs[k] = 0;
        for (int k = end; k < len; ++k) cs[k] = 0;
        for (int k = first; k < end; ++k) cs[k] = 0;
        for (int j = 0; j < st.initRows; ++j) update(first, end, row(j), nullptr);
    }

    void move(int r) {
        // The row entering two steps later is fetched meanwhile.
        if (r + 2 < st.shrinkFrom) {
            const char *ahead = row(st.initRows + r + 2);
            const int64_t bytes = int64_t(st.lastCol - st.firstCol) * P * int64_t(sizeof(Elem));
            for (int64_t b = 0; b < bytes; b += 64) _mm_prefetch(ahead + b, _MM_HINT_T0);
        }
        const bool enter = r < st.shrinkFrom;
        const bool leave = r >= st.growRows && r < st.shrinkFrom + st.yMask;
        update(st.firstCol * P, st.lastCol * P, enter ? row(st.initRows + r) : nullptr,
               leave ? row(r - st.growRows) : nullptr);
    }

    // ---- box sums ------------------------------------------------------

    // box[k] = float(sum of cs[lo + k + j P], j < xMask) for k < runLen.
    void boxes() {
        const int xm = st.xMask;
        const int32_t *c = cs + lo;
        if (xm <= 8) {
            for (int k = 0; k < runLen; k += kLanes) {
                __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + k));
                for (int j = 1; j < xm; ++j)
                    s = _mm256_add_epi32(
                        s, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + k + j * P)));
                _mm256_storeu_ps(box + k, _mm256_cvtepi32_ps(s));
            }
            return;
        }
        // Running sums per channel: prefix[P + i] = cs[lo + i] + prefix[i]
        // (modulo 2^32; a box's difference of two fits 31 bits).
        const int len = runLen + (xm - 1) * P;
        for (int i = 0; i < P; ++i) prefix[i] = 0;
        for (int i = 0; i < len; ++i) prefix[P + i] = prefix[i] + static_cast<uint32_t>(c[i]);
        const int w = xm * P;
        for (int k = 0; k < runLen; k += kLanes) {
            const __m256i hi =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prefix + k + w));
            const __m256i lo_ = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prefix + k));
            _mm256_storeu_ps(box + k, _mm256_cvtepi32_ps(_mm256_sub_epi32(hi, lo_)));
        }
    }

    // The samples of group v, term t (the box t columns right of the first).
    __m256 sample(int v, int t) const {
        const float *p = box + base[v] + t * P;
        const __m256i o =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(off + v * 8)));
        if (kind[v] == kWindow) {
            const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p), o);
            const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + 8), o);
            return _mm256_blendv_ps(a, b, _mm256_castsi256_ps(_mm256_slli_epi32(o, 28)));
        }
        if (kind[v] == kGather) return _mm256_i32gather_ps(p, o, 4);
        alignas(32) float lane[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            const int e = v * kLanes + l < n ? v * kLanes + l : n - 1;
            lane[l] = box[sampleIndex(e) + t * P];
        }
        return _mm256_load_ps(lane);
    }

    // ---- conversion and stores --------------------------------------------

    // Truncated and clamped like the plain kernels: 8 values to d.
    static void store8(__m256 v, char *d) {
        const __m256i i = _mm256_cvttps_epi32(v);
        if (sizeof(Elem) == 1) {
            const __m256i w = _mm256_packs_epi32(i, i);
            const __m256i b = _mm256_packus_epi16(w, w);
            const __m256i g =
                _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(g));
        } else {
            const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(i, i), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(w));
        }
    }
    static Elem convert(float v) {
        const int i = static_cast<int>(v);
        const int maxV = sizeof(Elem) == 1 ? 255 : 65535;
        return Elem(i < 0 ? 0 : i > maxV ? maxV : i);
    }
    static Elem convertCubic(float v) {
        if (sizeof(Elem) == 1) return convert(v);
        const float c = v < 0.0f ? 0.0f : v > 65535.0f ? 65535.0f : v;
        return Elem(static_cast<int>(c));
    }
    static __m256 clampCubic(__m256 v) {
        if (sizeof(Elem) == 1) return v;
        return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(65535.0f));
    }
    // Lanes [from, to) of a group to d (contiguous elements).
    static void storeLanes(__m256 v, int from, int to, char *d, bool cubic) {
        alignas(32) float lane[kLanes];
        _mm256_store_ps(lane, v);
        for (int l = from; l < to; ++l) {
            const Elem x = cubic ? convertCubic(lane[l]) : convert(lane[l]);
            std::memcpy(d + int64_t(l) * sizeof(Elem), &x, sizeof x);
        }
    }

    // ---- rows ----------------------------------------------------------

    void nearestRow(char *d) const {
        const __m256 w = _mm256_set1_ps(st.weight);
        for (int v = 0; v < nv; ++v) {
            const __m256 x = _mm256_mul_ps(sample(v, 0), w);
            char *dv = d + int64_t(v) * kLanes * sizeof(Elem);
            if ((v + 1) * kLanes <= n) store8(x, dv);
            else storeLanes(x, 0, n - v * kLanes, dv, false);
        }
    }

    void linearHorz(float *h) const {
        for (int v = 0; v < nv; ++v) {
            const __m256 a = sample(v, 0), b = sample(v, 1);
            const __m256 f = _mm256_loadu_ps(coef[0] + v * kLanes);
            _mm256_storeu_ps(h + v * kLanes,
                             _mm256_add_ps(a, _mm256_mul_ps(f, _mm256_sub_ps(b, a))));
        }
    }

    static __m256 cubicOf(__m256 a, __m256 b, __m256 c, __m256 d, __m256 A, __m256 B, __m256 C) {
        __m256 r = _mm256_add_ps(b, _mm256_mul_ps(_mm256_sub_ps(c, b), A));
        r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(d, a), B));
        const __m256 e = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(d, c), b), a);
        return _mm256_add_ps(r, _mm256_mul_ps(e, C));
    }

    void cubicHorz(float *h) const {
        for (int v = 0; v < nv; ++v) {
            const int e = v * kLanes;
            _mm256_storeu_ps(h + e,
                             cubicOf(sample(v, 0), sample(v, 1), sample(v, 2), sample(v, 3),
                                     _mm256_loadu_ps(coef[0] + e), _mm256_loadu_ps(coef[1] + e),
                                     _mm256_loadu_ps(coef[2] + e)));
        }
    }

    void linearVert(const float *h0, const float *h1, float fy, char *d) const {
        const __m256 f = _mm256_set1_ps(fy), w = _mm256_set1_ps(st.weight);
        int e = 0;
        for (; e + kLanes <= n; e += kLanes) {
            const __m256 a = _mm256_loadu_ps(h0 + e), b = _mm256_loadu_ps(h1 + e);
            store8(_mm256_mul_ps(w, _mm256_add_ps(a, _mm256_mul_ps(f, _mm256_sub_ps(b, a)))),
                   d + int64_t(e) * sizeof(Elem));
        }
        for (; e < n; ++e) {
            const Elem x = convert(st.weight * (h0[e] + fy * (h1[e] - h0[e])));
            std::memcpy(d + int64_t(e) * sizeof(Elem), &x, sizeof x);
        }
    }

    // Grouped form everywhere, then the single pixels of each channel's row
    // in the dot-product form, then the conversion.
    void cubicVert(const float *const h[4], float fy, float *out, char *d) const {
        const CubicCoeffs k(fy);
        const __m256 A = _mm256_set1_ps(k.A), B = _mm256_set1_ps(k.B), C = _mm256_set1_ps(k.C);
        const __m256 w = _mm256_set1_ps(st.weight);
        for (int e = 0; e < nv * kLanes; e += kLanes)
            _mm256_storeu_ps(
                out + e,
                _mm256_mul_ps(
                    w, cubicOf(_mm256_loadu_ps(h[0] + e), _mm256_loadu_ps(h[1] + e),
                               _mm256_loadu_ps(h[2] + e), _mm256_loadu_ps(h[3] + e), A, B, C)));
        float wt[4];
        ownDecimateBlurCubicRowWeights(st.weight, fy, wt);
        const int64_t dpix = int64_t(st.dstPix) * sizeof(Elem);
        const int group =
            sizeof(Elem) == 2 && !st.planar && (st.dstPix == 3 || st.dstPix == 4) ? 4 : 8;
        for (int c = 0; c < chans; ++c) {
            int head, bodyEnd;
            ownDecimateBlurCutRow(d + c * int64_t(sizeof(Elem)), dpix, st.dstCols, group, &head,
                                  &bodyEnd);
            for (int X = 0; X < st.dstCols; ++X) {
                if (X == head) X = bodyEnd;
                if (X >= st.dstCols) break;
                const int e = X * chans + c;
                out[e] = h[0][e] * wt[0] + h[1][e] * wt[1] + h[2][e] * wt[2] + h[3][e] * wt[3];
            }
        }
        int e = 0;
        for (; e + kLanes <= n; e += kLanes)
            store8(clampCubic(_mm256_loadu_ps(out + e)), d + int64_t(e) * sizeof(Elem));
        for (; e < n; ++e) {
            const Elem x = convertCubic(out[e]);
            std::memcpy(d + int64_t(e) * sizeof(Elem), &x, sizeof x);
        }
    }

    // ---- the walk --------------------------------------------------------

    void pass(char *d0, const int *rows, const float *rowFrac, float *const *bufs) {
        init();
        int Y = 0;
        for (int r = 0; Y < st.dstRows; ++r) {
            if (Interp == ZEL_INTER_NN) {
                if (rows[Y] <= r) {
                    boxes();
                    while (Y < st.dstRows && rows[Y] <= r) {
                        nearestRow(d0 + int64_t(Y) * st.dstStep);
                        ++Y;
                    }
                }
            } else if (r >= rows[Y]) {
                const int ring = Interp == ZEL_INTER_LINEAR ? 1 : 3;
                boxes();
                if (Interp == ZEL_INTER_LINEAR) linearHorz(bufs[r & ring]);
                else cubicHorz(bufs[r & ring]);
                while (Y < st.dstRows && r == rows[Y] + ring) {
                    const int r0 = rows[Y];
                    char *d = d0 + int64_t(Y) * st.dstStep;
                    if (Interp == ZEL_INTER_LINEAR) {
                        linearVert(bufs[r0 & 1], bufs[r & 1], rowFrac[Y], d);
                    } else {
                        const float *h[4] = {bufs[r0 & 3], bufs[(r0 + 1) & 3], bufs[(r0 + 2) & 3],
                                             bufs[(r0 + 3) & 3]};
                        cubicVert(h, rowFrac[Y], bufs[4], d);
                    }
                    ++Y;
                }
            }
            if (Y >= st.dstRows) break;
            move(r);
        }
    }
};

// False when the state is not one these kernels take (the SSE2 twin then
// runs).
template <class Elem, int Interp>
bool run(const DecimateBlurState &st, const int *cols, const int *rows, void *sums,
         const float *colFrac, const float *rowFrac, float *const *bufs) {
    const bool planar = st.planar != 0;
    if (!planar && st.nCh != st.dstPix) return false;
    if (st.dstCols <= 0 || st.dstRows <= 0) return true;
    Kernel<Elem, Interp> k{st, cols, planar ? 1 : st.srcPix, planar ? 1 : st.nCh,
                           planar ? 0 : st.srcChan};
    if (!k.prepare(sums, colFrac)) return false;
    const int64_t es = sizeof(Elem);
    for (int p = 0; p < (planar ? st.nCh : 1); ++p) {
        k.src = st.src + (planar ? int64_t(st.srcChan + p) * st.srcPlane * es : 0);
        char *d0 = st.dst + (planar ? int64_t(st.dstChan + p) * st.dstPlane : st.dstChan) * es;
        k.pass(d0, rows, rowFrac, bufs);
    }
    _mm_sfence();
    return true;
}

}  // namespace

void ownDecimateBlurNN_8u_avx2(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    if (!run<uint8_t, ZEL_INTER_NN>(st, c, r, s, nullptr, nullptr, nullptr))
        ownDecimateBlurNN_8u_sse2(st, c, r, s);
}
void ownDecimateBlurNN_16u_avx2(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    if (!run<uint16_t, ZEL_INTER_NN>(st, c, r, s, nullptr, nullptr, nullptr))
        ownDecimateBlurNN_16u_sse2(st, c, r, s);
}
#define ZEL_DBLUR_AVX2(name, fallback, E, I)                                                   \
  void name(const DecimateBlurState &st, const int *c, const int *r, void *s, const float *fx, \
            const float *fy, float *const *b) {                                                \
    if (!run<E, I>(st, c, r, s, fx, fy, b)) fallback(st, c, r, s, fx, fy, b);                  \
  }
ZEL_DBLUR_AVX2(ownDecimateBlurLinear_8u_avx2, ownDecimateBlurLinear_8u_sse2, uint8_t,
               ZEL_INTER_LINEAR)
ZEL_DBLUR_AVX2(ownDecimateBlurLinear_16u_avx2, ownDecimateBlurLinear_16u_sse2, uint16_t,
               ZEL_INTER_LINEAR)
ZEL_DBLUR_AVX2(ownDecimateBlurCubic_8u_avx2, ownDecimateBlurCubic_8u_sse2, uint8_t, ZEL_INTER_CUBIC)
ZEL_DBLUR_AVX2(ownDecimateBlurCubic_16u_avx2, ownDecimateBlurCubic_16u_sse2, uint16_t,
               ZEL_INTER_CUBIC)
#undef ZEL_DBLUR_AVX2
