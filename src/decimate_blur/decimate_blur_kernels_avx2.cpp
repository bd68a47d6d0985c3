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
// Destinations whose processed channels are not their whole pixel (an
// alpha channel, fewer channels than the pixel holds) have each row formed
// in scratch and spread into its pixels.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "decimate_blur/decimate_blur.h"
#include "decimate_blur/decimate_blur_table.h"

namespace {

constexpr int kLanes = 8;

// How a group of 8 outputs reads its samples: 8 consecutive floats; two runs
// of 4 (a pixel of 4 channels and the next one), in the halving of such
// pixels two runs 8 apart whose terms are the halves of consecutive
// vectors; within a window of 16 or of 24 (loads and lane permutations);
// within 256 (a gather); lane by lane.
enum : uint8_t { kContiguous, kHalves, kPairs, kWindow, kWindow24, kGather, kLanewise };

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

// The walk of one call (one pass per plane for planar images). Column sums
// are Sum: 16-bit for 8u boxes whose column sums stay below 2^16 (added
// modulo 2^16, exact as every sum fits), else 32-bit.
template <class Elem, class Sum, int Interp>
struct Kernel {
    static constexpr bool kNarrow = sizeof(Sum) == 2;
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
    Sum *cs = nullptr;
    uint32_t *prefix = nullptr;  // running sums for wide boxes
    float *box = nullptr;        // the run of box sums
    int32_t *base = nullptr;     // first box read by group v, relative to the run
    int32_t *half = nullptr;     // kHalves: where its second run starts
    int32_t *runEnd = nullptr;   // the group after the run of v's kind
    uint8_t *kind = nullptr;
    uint8_t *off = nullptr;  // 8 offsets per group from its base
    float *coef[4] = {};
    int32_t *laneKey = nullptr;  // cubic: pixel x 8 + channel of each output
    char *spare = nullptr;       // a row formed for spreading (in the prefix region)
    bool spread = false;         // the destination pixel holds more than chans     // per output:
                                 // fraction (linear), A, B, C (cubic)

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
        const int64_t R = (E + 40 + 7) / 8 * 8;
        const int64_t groups = (int64_t(nv) + 7) / 8 * 8;
        const int nCoef = Interp == ZEL_INTER_NN ? 0 : Interp == ZEL_INTER_LINEAR ? 1 : 4;
        const int64_t words =
            3 * R + 3 * groups + groups / 4 + 2 * groups + nCoef * groups * kLanes;
        if (words > ownDecimateBlurScratchWords(E) || runLen + 24 + (kTerms - 1) * P > R)
            return false;
        int32_t *w = static_cast<int32_t *>(sums);
        cs = reinterpret_cast<Sum *>(w);
        prefix = reinterpret_cast<uint32_t *>(w + R);
        spare = reinterpret_cast<char *>(prefix);
        spread = !st.planar && chans != st.dstPix;
        box = reinterpret_cast<float *>(w + 2 * R);
        int32_t *p = w + 3 * R;
        base = p;
        p += groups;
        half = p;
        p += groups;
        runEnd = p;
        p += groups;
        kind = reinterpret_cast<uint8_t *>(p);
        p += groups / 4;
        off = reinterpret_cast<uint8_t *>(p);
        p += 2 * groups;
        for (int c = 0; c < nCoef; ++c, p += groups * kLanes)
            coef[c] = reinterpret_cast<float *>(p);
        if (Interp == ZEL_INTER_CUBIC) laneKey = reinterpret_cast<int32_t *>(coef[3]);

        for (int v = 0; v < nv; ++v) {
            int idx[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                const int e = v * kLanes + l < n ? v * kLanes + l : n - 1;
                idx[l] = sampleIndex(e);
            }
            base[v] = idx[0];
            const int span = idx[kLanes - 1] - idx[0];
            bool runs[2] = {true, true};
            for (int l = 1; l < kLanes; ++l)
                if (l != 4 && idx[l] != idx[l - 1] + 1) runs[l / 4] = false;
            half[v] = idx[4] - idx[0];
            kind[v] = runs[0] && runs[1] && idx[4] == idx[3] + 1     ? kContiguous
                      : runs[0] && runs[1] && P == 4 && half[v] == 8 ? kPairs
                      : runs[0] && runs[1]                           ? kHalves
                      : span < 16                                    ? kWindow
                      : span < 24                                    ? kWindow24
                      : span < 256                                   ? kGather
                                                                     : kLanewise;
            for (int l = 0; l < kLanes; ++l)
                off[v * kLanes + l] = static_cast<uint8_t>(span < 256 ? idx[l] - idx[0] : 0);
        }
        for (int v = nv - 1; v >= 0; --v)
            runEnd[v] = v + 1 < nv && kind[v + 1] == kind[v] ? runEnd[v + 1] : v + 1;
        for (int e = 0; Interp != ZEL_INTER_NN && e < nv * kLanes; ++e) {
            const float t = colFrac[(e < n ? e : n - 1) / chans];
            if (Interp == ZEL_INTER_LINEAR) {
                coef[0][e] = t;
            } else if (Interp == ZEL_INTER_CUBIC) {
                const CubicCoeffs k(t);
                coef[0][e] = k.A;
                coef[1][e] = k.B;
                coef[2][e] = k.C;
                const int ec = e < n ? e : n - 1;
                laneKey[e] = ec / chans * 8 + ec % chans;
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
    static void addTo(uint16_t *p, __m256i d) {
        __m256i *q = reinterpret_cast<__m256i *>(p);
        _mm256_storeu_si256(q, _mm256_add_epi16(_mm256_loadu_si256(q), d));
    }
    // Sixteen 8u elements widened to 16-bit lanes.
    static __m256i widen16(const char *p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }

    // cs[k] += in[k - from] - out[k - from] for k in [from, to); In and Out
    // tell which rows take part.
    template <bool In, bool Out>
    void updateRun(int from, int to, const char *in, const char *out) {
        const int64_t es = sizeof(Elem);
        int k = from;
        if (kNarrow) {
            for (; k + 16 <= to; k += 16) {
                const int64_t o = k - from;
                const __m256i a = In ? widen16(in + o) : _mm256_setzero_si256();
                addTo(cs + k, Out ? _mm256_sub_epi16(a, widen16(out + o)) : a);
            }
        } else {
            if (sizeof(Elem) == 1 && In && Out) {
                for (; k + 16 <= to; k += 16) {
                    const int64_t o = k - from;
                    const __m256i d = _mm256_sub_epi16(widen16(in + o), widen16(out + o));
                    addTo(cs + k, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d)));
                    addTo(cs + k + 8, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1)));
                }
            }
            for (; k + 8 <= to; k += 8) {
                const int64_t o = (k - from) * es;
                const __m256i a = In ? widen8(in + o) : _mm256_setzero_si256();
                addTo(cs + k, Out ? _mm256_sub_epi32(a, widen8(out + o)) : a);
            }
        }
        for (; k < to; ++k) {
            int32_t v = cs[k];
            if (In) v += at(in, k - from);
            if (Out) v -= at(out, k - from);
            cs[k] = static_cast<Sum>(v);
        }
    }

    void update(int from, int to, const char *in, const char *out) {
        if (in && out) updateRun<true, true>(from, to, in, out);
        else if (in) updateRun<true, false>(from, to, in, out);
        else if (out) updateRun<false, true>(from, to, in, out);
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
            for (int64_t b = 0; b < bytes; b += 64) _mm_prefetch(ahead + b, _MM_HINT_T1);
        }
        const bool enter = r < st.shrinkFrom;
        const bool leave = r >= st.growRows && r < st.shrinkFrom + st.yMask;
        update(st.firstCol * P, st.lastCol * P, enter ? row(st.initRows + r) : nullptr,
               leave ? row(r - st.growRows) : nullptr);
    }

    // ---- box sums ------------------------------------------------------

    // Eight column sums from p, widened to 32-bit lanes.
    static __m256i sums8(const Sum *p) {
        if (kNarrow)
            return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }

    template <int XM>
    void boxesOf(const Sum *c) {
        for (int k = 0; k < runLen; k += kLanes) {
            __m256i s = sums8(c + k);
            for (int j = 1; j < XM; ++j) s = _mm256_add_epi32(s, sums8(c + k + j * P));
            _mm256_storeu_ps(box + k, _mm256_cvtepi32_ps(s));
        }
    }

    // box[k] = float(sum of cs[lo + k + j P], j < xMask) for k < runLen.
    void boxes() {
        const int xm = st.xMask;
        const Sum *c = cs + lo;
        switch (xm) {
        case 1: return boxesOf<1>(c);
        case 2: return boxesOf<2>(c);
        case 3: return boxesOf<3>(c);
        case 4: return boxesOf<4>(c);
        default: break;
        }
        if (xm <= 8) {
            for (int k = 0; k < runLen; k += kLanes) {
                __m256i s = sums8(c + k);
                for (int j = 1; j < xm; ++j) s = _mm256_add_epi32(s, sums8(c + k + j * P));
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

    // The plan and the box row as locals of the row loops, so that the
    // stores of a row are not taken to change them.
    struct View {
        const float *box;
        const Sum *sums;  // the column sums from the run's first
        const int32_t *base, *half, *runEnd;
        const uint8_t *kind, *off;
        const int *cols;
        int P, chans, c0, lo, n, nv;

        // The T samples of group v read the K way (term t: the box t
        // columns right of the first).
        template <int T, int K>
        void samples(int v, __m256 out[T]) const {
            const float *p = box + base[v];
            if constexpr (K == kContiguous) {
                for (int t = 0; t < T; ++t) out[t] = _mm256_loadu_ps(p + t * P);
            } else if constexpr (K == kHalves) {
                const int h = half[v];
                for (int t = 0; t < T; ++t)
                    out[t] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + t * P)),
                                                  _mm_loadu_ps(p + t * P + h), 1);
            } else if constexpr (K == kPairs) {
                // Term t: runs at 4t and 4t + 8, the halves of vectors t / 2
                // and t / 2 + 1 (4 floats each).
                __m256 q[T / 2 + 2];
                for (int j = 0; j < T / 2 + 2; ++j) q[j] = _mm256_loadu_ps(p + 8 * j);
                for (int t = 0; t < T; ++t)
                    out[t] = t % 2 == 0 ? _mm256_permute2f128_ps(q[t / 2], q[t / 2 + 1], 0x20)
                                        : _mm256_permute2f128_ps(q[t / 2], q[t / 2 + 1], 0x31);
            } else if constexpr (K == kWindow) {
                const __m256i o = _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(off + v * 8)));
                const __m256 m = _mm256_castsi256_ps(_mm256_slli_epi32(o, 28));
                for (int t = 0; t < T; ++t) {
                    const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + t * P), o);
                    const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + t * P + 8), o);
                    out[t] = _mm256_blendv_ps(a, b, m);
                }
            } else if constexpr (K == kWindow24) {
                const __m256i o = _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(off + v * 8)));
                const __m256 m8 = _mm256_castsi256_ps(_mm256_slli_epi32(o, 28));
                const __m256 m16 = _mm256_castsi256_ps(_mm256_slli_epi32(o, 27));
                for (int t = 0; t < T; ++t) {
                    const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + t * P), o);
                    const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + t * P + 8), o);
                    const __m256 c = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + t * P + 16), o);
                    out[t] = _mm256_blendv_ps(_mm256_blendv_ps(a, b, m8), c, m16);
                }
            } else if constexpr (K == kGather) {
                const __m256i o = _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(off + v * 8)));
                for (int t = 0; t < T; ++t) out[t] = _mm256_i32gather_ps(p + t * P, o, 4);
            } else {
                for (int t = 0; t < T; ++t) {
                    alignas(32) float lane[kLanes];
                    for (int l = 0; l < kLanes; ++l) {
                        const int e = v * kLanes + l < n ? v * kLanes + l : n - 1;
                        const int X = e / chans, ch = e % chans;
                        lane[l] = box[cols[X] * P + c0 + ch - lo + t * P];
                    }
                    out[t] = _mm256_load_ps(lane);
                }
            }
        }

        // f(v, samples) for every group, each run of one kind in its own loop.
        template <int T, int K, class F>
        void runOf(int v, int end, F &f) const {
            for (; v < end; ++v) {
                __m256 x[T];
                samples<T, K>(v, x);
                f(v, x);
            }
        }
        template <int T, class F>
        void forGroups(F &&f) const {
            for (int v = 0; v < nv; v = runEnd[v]) {
                switch (kind[v]) {
                case kContiguous: runOf<T, kContiguous>(v, runEnd[v], f); break;
                case kHalves: runOf<T, kHalves>(v, runEnd[v], f); break;
                case kPairs: runOf<T, kPairs>(v, runEnd[v], f); break;
                case kWindow: runOf<T, kWindow>(v, runEnd[v], f); break;
                case kWindow24: runOf<T, kWindow24>(v, runEnd[v], f); break;
                case kGather: runOf<T, kGather>(v, runEnd[v], f); break;
                default: runOf<T, kLanewise>(v, runEnd[v], f); break;
                }
            }
        }
        // The T column sums of group v read the K way (term t: the column
        // sums t columns right of the sample), widened to 32-bit lanes.
        static __m256i widen(const Sum *p) {
            if constexpr (kNarrow)
                return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
            else return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        }
        static __m256i pick(__m256i a, __m256i b, __m256 m) {
            return _mm256_castps_si256(
                _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), m));
        }
        template <int T, int K>
        void sumSamples(int v, __m256i out[T]) const {
            const Sum *p = sums + base[v];
            if constexpr (K == kContiguous) {
                for (int t = 0; t < T; ++t) out[t] = widen(p + t * P);
            } else if constexpr (K == kHalves) {
                const int h = half[v];
                for (int t = 0; t < T; ++t) {
                    const Sum *q = p + t * P;
                    if constexpr (kNarrow) {
                        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q));
                        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q + h));
                        out[t] = _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(a, b));
                    } else {
                        out[t] = _mm256_inserti128_si256(
                            _mm256_castsi128_si256(
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(q))),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + h)), 1);
                    }
                }
            } else if constexpr (K == kPairs) {
                __m256i q[T / 2 + 2];
                for (int j = 0; j < T / 2 + 2; ++j) q[j] = widen(p + 8 * j);
                for (int t = 0; t < T; ++t)
                    out[t] = t % 2 == 0 ? _mm256_permute2x128_si256(q[t / 2], q[t / 2 + 1], 0x20)
                                        : _mm256_permute2x128_si256(q[t / 2], q[t / 2 + 1], 0x31);
            } else if constexpr (K == kWindow || K == kWindow24) {
                const __m256i o = _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(off + v * 8)));
                const __m256 m8 = _mm256_castsi256_ps(_mm256_slli_epi32(o, 28));
                const __m256 m16 = _mm256_castsi256_ps(_mm256_slli_epi32(o, 27));
                for (int t = 0; t < T; ++t) {
                    const Sum *q = p + t * P;
                    const __m256i a = _mm256_permutevar8x32_epi32(widen(q), o);
                    const __m256i b = _mm256_permutevar8x32_epi32(widen(q + 8), o);
                    out[t] = pick(a, b, m8);
                    if constexpr (K == kWindow24)
                        out[t] = pick(out[t], _mm256_permutevar8x32_epi32(widen(q + 16), o), m16);
                }
            } else if constexpr (K == kGather) {
                const __m256i o = _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(off + v * 8)));
                for (int t = 0; t < T; ++t) {
                    const int *q = reinterpret_cast<const int *>(p + t * P);
                    if constexpr (kNarrow)
                        out[t] = _mm256_and_si256(_mm256_i32gather_epi32(q, o, 2),
                                                  _mm256_set1_epi32(0xffff));
                    else out[t] = _mm256_i32gather_epi32(q, o, 4);
                }
            } else {
                for (int t = 0; t < T; ++t) {
                    alignas(32) int32_t lane[kLanes];
                    for (int l = 0; l < kLanes; ++l) {
                        const int e = v * kLanes + l < n ? v * kLanes + l : n - 1;
                        const int X = e / chans, ch = e % chans;
                        lane[l] = sums[cols[X] * P + c0 + ch - lo + t * P];
                    }
                    out[t] = _mm256_load_si256(reinterpret_cast<const __m256i *>(lane));
                }
            }
        }
        template <int T, int K, class F>
        void sumRunOf(int v, int end, F &f) const {
            for (; v < end; ++v) {
                __m256i x[T];
                sumSamples<T, K>(v, x);
                f(v, x);
            }
        }
        template <int T, class F>
        void forSumGroups(F &&f) const {
            for (int v = 0; v < nv; v = runEnd[v]) {
                switch (kind[v]) {
                case kContiguous: sumRunOf<T, kContiguous>(v, runEnd[v], f); break;
                case kHalves: sumRunOf<T, kHalves>(v, runEnd[v], f); break;
                case kPairs: sumRunOf<T, kPairs>(v, runEnd[v], f); break;
                case kWindow: sumRunOf<T, kWindow>(v, runEnd[v], f); break;
                case kWindow24: sumRunOf<T, kWindow24>(v, runEnd[v], f); break;
                case kGather: sumRunOf<T, kGather>(v, runEnd[v], f); break;
                default: sumRunOf<T, kLanewise>(v, runEnd[v], f); break;
                }
            }
        }
    };
    View view() const {
        return {box, cs + lo, base, half, runEnd, kind, off, cols, P, chans, c0, lo, n, nv};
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
        const View pv = view();
        const int count = n;
        const __m256 w = _mm256_set1_ps(st.weight);
        pv.template forGroups<1>([&](int v, const __m256 *x) {
            const __m256 y = _mm256_mul_ps(x[0], w);
            char *dv = d + int64_t(v) * kLanes * sizeof(Elem);
            if ((v + 1) * kLanes <= count) store8(y, dv);
            else storeLanes(y, 0, count - v * kLanes, dv, false);
        });
    }

    void linearHorz(float *h) const {
        const View pv = view();
        const float *f = coef[0];
        pv.template forGroups<2>([&](int v, const __m256 *x) {
            const __m256 fx = _mm256_loadu_ps(f + v * kLanes);
            _mm256_storeu_ps(h + v * kLanes,
                             _mm256_add_ps(x[0], _mm256_mul_ps(fx, _mm256_sub_ps(x[1], x[0]))));
        });
    }

    static __m256 cubicOf(__m256 a, __m256 b, __m256 c, __m256 d, __m256 A, __m256 B, __m256 C) {
        __m256 r = _mm256_add_ps(b, _mm256_mul_ps(_mm256_sub_ps(c, b), A));
        r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(d, a), B));
        const __m256 e = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(d, c), b), a);
        return _mm256_add_ps(r, _mm256_mul_ps(e, C));
    }

    void cubicHorz(float *h) const {
        const View pv = view();
        const float *cA = coef[0], *cB = coef[1], *cC = coef[2];
        pv.template forGroups<4>([&](int v, const __m256 *x) {
            const int e = v * kLanes;
            _mm256_storeu_ps(h + e, cubicOf(x[0], x[1], x[2], x[3], _mm256_loadu_ps(cA + e),
                                            _mm256_loadu_ps(cB + e), _mm256_loadu_ps(cC + e)));
        });
    }

    // Nearest neighbour and linear with boxes up to 4 columns wide: the box
    // sums are added up at the samples from the column sums themselves.
    template <int XM>
    void nearestRowDirect(char *d) const {
        const View pv = view();
        const int count = n;
        const __m256 w = _mm256_set1_ps(st.weight);
        pv.template forSumGroups<XM>([&](int v, const __m256i *c) {
            __m256i s = c[0];
            for (int j = 1; j < XM; ++j) s = _mm256_add_epi32(s, c[j]);
            const __m256 y = _mm256_mul_ps(_mm256_cvtepi32_ps(s), w);
            char *dv = d + int64_t(v) * kLanes * sizeof(Elem);
            if ((v + 1) * kLanes <= count) store8(y, dv);
            else storeLanes(y, 0, count - v * kLanes, dv, false);
        });
    }

    template <int XM>
    void linearHorzDirect(float *h) const {
        const View pv = view();
        const float *f = coef[0];
        pv.template forSumGroups<XM + 1>([&](int v, const __m256i *c) {
            __m256i a = c[0];
            for (int j = 1; j < XM; ++j) a = _mm256_add_epi32(a, c[j]);
            const __m256i b = _mm256_sub_epi32(_mm256_add_epi32(a, c[XM]), c[0]);
            const __m256 fa = _mm256_cvtepi32_ps(a), fb = _mm256_cvtepi32_ps(b);
            const __m256 fx = _mm256_loadu_ps(f + v * kLanes);
            _mm256_storeu_ps(h + v * kLanes,
                             _mm256_add_ps(fa, _mm256_mul_ps(fx, _mm256_sub_ps(fb, fa))));
        });
    }

    void sampledRow(char *d, float *h) const {
        switch (st.xMask) {
        case 1: return Interp == ZEL_INTER_NN ? nearestRowDirect<1>(d) : linearHorzDirect<1>(h);
        case 2: return Interp == ZEL_INTER_NN ? nearestRowDirect<2>(d) : linearHorzDirect<2>(h);
        case 3: return Interp == ZEL_INTER_NN ? nearestRowDirect<3>(d) : linearHorzDirect<3>(h);
        default: return Interp == ZEL_INTER_NN ? nearestRowDirect<4>(d) : linearHorzDirect<4>(h);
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

    // Grouped form in the body of each channel's row, the dot-product form
    // for its single pixels (lanes picked by the pixel and channel of each
    // output), then the conversion.
    void cubicVert(const float *const h[4], float fy, float *out, const char *d, char *to) const {
        const CubicCoeffs k(fy);
        const __m256 A = _mm256_set1_ps(k.A), B = _mm256_set1_ps(k.B), C = _mm256_set1_ps(k.C);
        const __m256 w = _mm256_set1_ps(st.weight);
        float wt[4];
        ownDecimateBlurCubicRowWeights(st.weight, fy, wt);
        const int64_t dpix = int64_t(st.dstPix) * sizeof(Elem);
        const int group =
            sizeof(Elem) == 2 && !st.planar && (st.dstPix == 3 || st.dstPix == 4) ? 4 : 8;
        alignas(32) int32_t head[kLanes] = {}, bodyEnd[kLanes] = {};
        for (int c = 0; c < chans && c < kLanes; ++c)
            ownDecimateBlurCutRow(d + c * int64_t(sizeof(Elem)), dpix, st.dstCols, group, &head[c],
                                  &bodyEnd[c]);
        if (chans <= kLanes) {
            const __m256i hv = _mm256_load_si256(reinterpret_cast<const __m256i *>(head));
            const __m256i bv = _mm256_load_si256(reinterpret_cast<const __m256i *>(bodyEnd));
            const __m256 w0 = _mm256_set1_ps(wt[0]), w1 = _mm256_set1_ps(wt[1]);
            const __m256 w2 = _mm256_set1_ps(wt[2]), w3 = _mm256_set1_ps(wt[3]);
            const int32_t *key = laneKey;
            const int count = n;
            for (int e = 0; e < nv * kLanes; e += kLanes) {
                const __m256 a = _mm256_loadu_ps(h[0] + e), b = _mm256_loadu_ps(h[1] + e);
                const __m256 c = _mm256_loadu_ps(h[2] + e), q = _mm256_loadu_ps(h[3] + e);
                const __m256 grouped = _mm256_mul_ps(w, cubicOf(a, b, c, q, A, B, C));
                __m256 dot = _mm256_add_ps(_mm256_mul_ps(a, w0), _mm256_mul_ps(b, w1));
                dot = _mm256_add_ps(dot, _mm256_mul_ps(c, w2));
                dot = _mm256_add_ps(dot, _mm256_mul_ps(q, w3));
                const __m256i kv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(key + e));
                const __m256i ch = _mm256_and_si256(kv, _mm256_set1_epi32(7));
                const __m256i X = _mm256_srli_epi32(kv, 3);
                const __m256i before = _mm256_cmpgt_epi32(_mm256_permutevar8x32_epi32(hv, ch), X);
                const __m256i inBody = _mm256_cmpgt_epi32(_mm256_permutevar8x32_epi32(bv, ch), X);
                const __m256 single = _mm256_castsi256_ps(
                    _mm256_or_si256(before, _mm256_andnot_si256(inBody, _mm256_set1_epi32(-1))));
                const __m256 v = clampCubic(_mm256_blendv_ps(grouped, dot, single));
                char *dv = to + int64_t(e) * sizeof(Elem);
                if (e + kLanes <= count) store8(v, dv);
                else storeLanes(v, 0, count - e, dv, true);
            }
            return;
        }
        for (int e = 0; e < nv * kLanes; e += kLanes)
            _mm256_storeu_ps(
                out + e,
                _mm256_mul_ps(
                    w, cubicOf(_mm256_loadu_ps(h[0] + e), _mm256_loadu_ps(h[1] + e),
                               _mm256_loadu_ps(h[2] + e), _mm256_loadu_ps(h[3] + e), A, B, C)));
        for (int c = 0; c < chans; ++c) {
            int hd, be;
            ownDecimateBlurCutRow(d + c * int64_t(sizeof(Elem)), dpix, st.dstCols, group, &hd, &be);
            for (int X = 0; X < st.dstCols; ++X) {
                if (X == hd) X = be;
                if (X >= st.dstCols) break;
                const int e = X * chans + c;
                out[e] = h[0][e] * wt[0] + h[1][e] * wt[1] + h[2][e] * wt[2] + h[3][e] * wt[3];
            }
        }
        int e = 0;
        for (; e + kLanes <= n; e += kLanes)
            store8(clampCubic(_mm256_loadu_ps(out + e)), to + int64_t(e) * sizeof(Elem));
        for (; e < n; ++e) {
            const Elem x = convertCubic(out[e]);
            std::memcpy(to + int64_t(e) * sizeof(Elem), &x, sizeof x);
        }
    }

    // The row formed at `spare` into the chans channels of each pixel at d.
    void spreadRow(char *d) const {
        const int64_t es = sizeof(Elem), dpix = int64_t(st.dstPix) * es;
        for (int X = 0; X < st.dstCols; ++X)
            std::memcpy(d + X * dpix, spare + int64_t(X) * chans * es, size_t(chans * es));
    }

    // ---- the walk --------------------------------------------------------

    void pass(char *d0, const int *rows, const float *rowFrac, float *const *bufs) {
        init();
        int Y = 0;
        for (int r = 0; Y < st.dstRows; ++r) {
            const bool direct = Interp != ZEL_INTER_CUBIC && st.xMask <= 4;
            if (Interp == ZEL_INTER_NN) {
                if (rows[Y] <= r) {
                    if (!direct) boxes();
                    while (Y < st.dstRows && rows[Y] <= r) {
                        char *d = d0 + int64_t(Y) * st.dstStep;
                        char *to = spread ? spare : d;
                        if (direct) sampledRow(to, nullptr);
                        else nearestRow(to);
                        if (spread) spreadRow(d);
                        ++Y;
                    }
                }
            } else if (r >= rows[Y]) {
                const int ring = Interp == ZEL_INTER_LINEAR ? 1 : 3;
                if (direct) sampledRow(nullptr, bufs[r & ring]);
                else boxes();
                if (Interp == ZEL_INTER_LINEAR && !direct) linearHorz(bufs[r & ring]);
                else if (Interp == ZEL_INTER_CUBIC) cubicHorz(bufs[r & ring]);
                while (Y < st.dstRows && r == rows[Y] + ring) {
                    const int r0 = rows[Y];
                    char *d = d0 + int64_t(Y) * st.dstStep;
                    char *to = spread ? spare : d;
                    if (Interp == ZEL_INTER_LINEAR) {
                        linearVert(bufs[r0 & 1], bufs[r & 1], rowFrac[Y], to);
                    } else {
                        const float *h[4] = {bufs[r0 & 3], bufs[(r0 + 1) & 3], bufs[(r0 + 2) & 3],
                                             bufs[(r0 + 3) & 3]};
                        cubicVert(h, rowFrac[Y], bufs[4], d, to);
                    }
                    if (spread) spreadRow(d);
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
template <class Elem, class Sum, int Interp>
bool runWith(const DecimateBlurState &st, const int *cols, const int *rows, void *sums,
             const float *colFrac, const float *rowFrac, float *const *bufs) {
    const bool planar = st.planar != 0;
    Kernel<Elem, Sum, Interp> k{st, cols, planar ? 1 : st.srcPix, planar ? 1 : st.nCh,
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

template <class Elem, int Interp>
bool run(const DecimateBlurState &st, const int *cols, const int *rows, void *sums,
         const float *colFrac, const float *rowFrac, float *const *bufs) {
    if (st.dstCols <= 0 || st.dstRows <= 0) return true;
    if (sizeof(Elem) == 1 && int64_t(st.yMask) * 255 <= 65535)
        return runWith<Elem, uint16_t, Interp>(st, cols, rows, sums, colFrac, rowFrac, bufs);
    return runWith<Elem, int32_t, Interp>(st, cols, rows, sums, colFrac, rowFrac, bufs);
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
