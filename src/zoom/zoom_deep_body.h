// The body of the 16-bit and 32-bit pixel-order zoom twins (linear 32-bit,
// cubic of both depths) that the SSE2, AVX2 and NEON files share. Include
// only from those files, after they define the vectors of their
// instruction set:
//
//   F4                              four floats
//   F4 fLoad(const float *p), fLoadU16(const uint16_t *p);   four samples as floats
//   void fStore(float *p, F4 v), fStream(float *p, F4 v);    fStream: p on 16 bytes
//   F4 fAdd(F4 x, F4 y), fSub(F4 x, F4 y), fMul(F4 x, F4 y), fSet(float v);
//   void fTranspose(F4 &q0, F4 &q1, F4 &q2, F4 &q3);
//   void fPairs(const float *p0, const float *p1, const float *p2, const float *p3,
//               F4 *s0, F4 *s1);    s0 = (p0[0], p1[0], p2[0], p3[0]), s1 the same of [1]
//   D4                              four doubles
//   D4 dFrom(F4 f);                 the four floats, widened (exact)
//   D4 dAdd(D4 x, D4 y), dMul(D4 x, D4 y);
//   D4 dLoad(const double *p);      four doubles from memory
//   D4 dSet(double v);              v in every lane
//   F4 dToFloat(D4 v);              rounded to float
//   void dStore16(D4 v, uint16_t *p);   ownFloorEps of values within +-2^30, limited
//                                       to 0...65535, as four 16-bit values
//   void fenceStreams();            after the last fStream of a kernel
//   constexpr bool kEightLaneWindows;   whether the one-channel rows below use Windows
// and define after the include what the body declares (sets without
// eight-lane vectors include zoom_deep_four.h, the generic pieces below
// from the first column; the others build on cubicRowOneFrom,
// linearRowOne32From and cubicColumnsFrom):
//   template <class T> void cubicRowOne(const ZoomKernelArgs &, const CubicTable &,
//                                       const T *row, float *out);
//   void linearRowOne32(const ZoomKernelArgs &, const Windows &, const float *row, float *out);
//   template <int kN, bool kStream, class T>
//   void cubicColumnsWide(float *const b[4], const RowCubic *rw, int nE, T *const *dst);
//     (with kStream, dst rows start on a 32-byte boundary)
//
// Everything here has internal linkage, so each file keeps its own copy
// built for its instruction set.
//
// Samples of both depths are held as floats: 16-bit samples and their
// differences (below 2^20) are exact in float, so the float differences
// are the reference's. Every sum keeps the reference's operations and their
// order lane by lane; the lanes run across elements or channels, never
// across the terms of one sum. Two layouts of a source row:
//   one channel with unit pixel step: four neighbouring elements in one
//     vector, their taps read as four short loads and transposed;
//   otherwise (pixel order, a channel of interest): one pixel per vector,
//     the channels in lanes 0...nCh - 1 and the lanes past them discarded
//     (the next pixel's store overwrites them; row buffers have slack).
//     Such a pixel reads whole vectors, so pixels whose vectors would pass
//     the row's readable elements take the scalar path.
#ifndef ZEL_ZOOM_ZOOM_DEEP_BODY_H
#define ZEL_ZOOM_ZOOM_DEEP_BODY_H

#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "zoom/zoom.h"
#include "zoom/zoom_row_pairs.h"

namespace {

// Defined by the including file after the include (see above).
struct CubicTable;
struct Windows;
template <class T>
void cubicRowOne(const ZoomKernelArgs &k, const CubicTable &t, const T *row, float *out);
void linearRowOne32(const ZoomKernelArgs &k, const Windows &wn, const float *row, float *out);
struct RowCubic;
template <int kN, bool kStream, class T>
void cubicColumnsWide(float *const b[4], const RowCubic *rw, int nE, T *const *dst);

inline F4 load4(const float *p) { return fLoad(p); }
inline F4 load4(const uint16_t *p) { return fLoadU16(p); }

// The tolerant floor limited to 0...65535 of the scalar paths.
inline uint16_t clamp16(double v) {
    const int t = ownFloorEps(v);
    return static_cast<uint16_t>(t < 0 ? 0 : t > 65535 ? 65535 : t);
}

// Groups of eight one-channel columns (unit pixel step) whose taps lie
// within eight neighbouring samples: an instruction set with a permute
// across eight lanes reads such a group as one window of eight samples.
struct Windows {
    void *block = nullptr;
    int lead = 0;         // leading groups that have a window
    int *base = nullptr;  // per group: the window's first sample
    int *pos = nullptr;   // eight per group: each column's first tap in the window
    Windows() = default;
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;
    ~Windows() { ownFree(block); }
    // Columns read taps idx + first ... idx + first + taps - 1.
    bool build(const ZoomKernelArgs &a, int first, int taps) {
        const int groups = a.width / 8;
        if (a.nCh != 1 || a.srcPixStep != 1 || groups == 0) return true;
        block = ownMalloc(groups * 36 + 64);
        if (!block) return false;
        pos = static_cast<int *>(block);
        base = pos + 8 * static_cast<std::ptrdiff_t>(groups);
        for (int g = 0; g < groups; ++g) {
            const int *c = a.colIdx + 8 * g;
            int mn = c[0], mx = c[0];
            for (int k = 1; k < 8; ++k) {
                mn = c[k] < mn ? c[k] : mn;
                mx = c[k] > mx ? c[k] : mx;
            }
            mn += first;
            mx += first + taps - 1;
            if (mn < 0 || mx - mn >= 8 || static_cast<int64_t>(mn) + 8 > a.srcRowElems) break;
            base[g] = mn;
            for (int k = 0; k < 8; ++k) pos[8 * g + k] = c[k] + first - mn;
            lead = g + 1;
        }
        return true;
    }
};

// A destination of at least kStreamBytes is written with non-temporal
// stores from the first 32-byte boundary of its rows on (the rows would
// only evict the row buffers and the source from the caches); the kernel
// ends with a store fence. Rows keep the first row's alignment.
constexpr int64_t kStreamBytes = int64_t{4} << 20;
inline bool streamed(const ZoomKernelArgs &a, int bytes) {
    const int64_t step = static_cast<int64_t>(a.dstStride) * bytes;
    return step % 32 == 0 && a.height * step >= kStreamBytes;
}
// Elements of p before its first 32-byte boundary; -1 when no element lies on one.
template <class T>
inline int headTo32(const T *p) {
    const uintptr_t mis = reinterpret_cast<uintptr_t>(p) & 31;
    return mis % sizeof(T) != 0 ? -1 : static_cast<int>(((32 - mis) & 31) / sizeof(T));
}

// ---- cubic ----------------------------------------------------------------

// Per-column cubic weights as doubles (four columns load as one vector) and
// as the reference's floats.
struct CubicTable {
    void *block = nullptr;
    double *a = nullptr, *b = nullptr, *c = nullptr;
    CubicWeights *w = nullptr;
    int wholeVectors = 0;  // leading columns whose pixel vectors lie within the row
    Windows windows;       // with kEightLaneWindows
    ~CubicTable() { ownFree(block); }
    bool build(const ZoomKernelArgs &k) {
        if (kEightLaneWindows && !windows.build(k, -1, 4)) return false;
        const int64_t perColumn = 24 + static_cast<int64_t>(sizeof(CubicWeights));
        const int64_t bytes = static_cast<int64_t>(k.width) * perColumn + 64;
        if (bytes > 0x7fffffff) return false;
        block = ownMalloc(static_cast<int>(bytes));
        if (!block) return false;
        a = static_cast<double *>(block);
        b = a + k.width;
        c = b + k.width;
        w = reinterpret_cast<CubicWeights *>(c + k.width);
        for (int i = 0; i < k.width; ++i) {
            w[i] = ownCubicWeights(k.xF[i]);
            a[i] = w[i].a, b[i] = w[i].b, c[i] = w[i].c;
        }
        const int64_t reach = 2 * static_cast<int64_t>(k.srcPixStep) + 4;
        while (wholeVectors < k.width && k.colIdx[wholeVectors] + reach <= k.srcRowElems)
            ++wholeVectors;
        return true;
    }
};

// pm1 and the three differences of four lanes, widened.
struct Terms {
    D4 pm1, d1, d2, d3;
};
inline Terms terms(F4 pm1, F4 p0, F4 p1, F4 p2) {
    const F4 d1 = fSub(p0, pm1);
    const F4 d2 = fSub(fSub(p1, p0), d1);
    const F4 d3 = fSub(fSub(fAdd(p0, p2), fMul(fSet(2.0f), p1)), d2);
    return {dFrom(pm1), dFrom(d1), dFrom(d2), dFrom(d3)};
}
inline Terms widened(F4 pm1, F4 d1, F4 d2, F4 d3) {
    return {dFrom(pm1), dFrom(d1), dFrom(d2), dFrom(d3)};
}
inline D4 cubicSum(const Terms &t, D4 a, D4 b, D4 c) {
    return dAdd(dAdd(dAdd(t.pm1, dMul(a, t.d1)), dMul(b, t.d2)), dMul(c, t.d3));
}

template <class T>
inline float cubicScalar(const T *s, int pix, const CubicWeights &w) {
    return static_cast<float>(ownCubicValue(static_cast<float>(s[-pix]), static_cast<float>(s[0]),
                                            static_cast<float>(s[pix]),
                                            static_cast<float>(s[2 * pix]), w));
}

// One channel in unit steps from column i on: four columns' taps as four
// loads, transposed.
template <class T>
void cubicRowOneFrom(const ZoomKernelArgs &k, const CubicTable &t, const T *row, float *out,
                     int i) {
    const int *ci = k.colIdx;
    const int width = k.width;
    for (; i + 4 <= width; i += 4) {
        F4 q0 = load4(row + ci[i] - 1), q1 = load4(row + ci[i + 1] - 1);
        F4 q2 = load4(row + ci[i + 2] - 1), q3 = load4(row + ci[i + 3] - 1);
        fTranspose(q0, q1, q2, q3);
        const D4 v =
            cubicSum(terms(q0, q1, q2, q3), dLoad(t.a + i), dLoad(t.b + i), dLoad(t.c + i));
        fStore(out + i, dToFloat(v));
    }
    for (; i < width; ++i) out[i] = cubicScalar(row + ci[i], 1, t.w[i]);
}

// Filters one source row into out (width x nCh floats).
template <class T>
void cubicRow(const ZoomKernelArgs &k, const CubicTable &t, const T *row, float *out) {
    const int *ci = k.colIdx;
    const int pix = k.srcPixStep, nCh = k.nCh, width = k.width;
    int i = 0;
    if (nCh == 1 && pix == 1) {
        cubicRowOne(k, t, row, out);
        return;
    }
    // Enlargements read each source pixel for several columns in a row:
    // its differences are formed once.
    Terms tm{};
    int last = -1;
    for (; i < t.wholeVectors; ++i) {
        if (ci[i] != last) {
            last = ci[i];
            const T *s = row + last;
            tm = terms(load4(s - pix), load4(s), load4(s + pix), load4(s + 2 * pix));
        }
        fStore(out + static_cast<std::ptrdiff_t>(i) * nCh,
               dToFloat(cubicSum(tm, dSet(t.a[i]), dSet(t.b[i]), dSet(t.c[i]))));
    }
    for (; i < width; ++i) {
        const T *s = row + ci[i];
        float *o = out + static_cast<std::ptrdiff_t>(i) * nCh;
        if (static_cast<int64_t>(ci[i]) + 2 * pix + 4 <= k.srcRowElems) {
            const D4 v =
                cubicSum(terms(load4(s - pix), load4(s), load4(s + pix), load4(s + 2 * pix)),
                         dSet(t.a[i]), dSet(t.b[i]), dSet(t.c[i]));
            fStore(o, dToFloat(v));
        } else {
            for (int c = 0; c < nCh; ++c) o[c] = cubicScalar(s + c, pix, t.w[i]);
        }
    }
}

constexpr int kRowsPerPass = 4;

// One destination row's weights.
struct RowCubic {
    CubicWeights w;
    D4 a, b, c;
};

template <bool kStream>
inline void storeCubic(D4 v, float *d) {
    if (kStream) fStream(d, dToFloat(v));
    else fStore(d, dToFloat(v));
}
template <bool kStream>
inline void storeCubic(D4 v, uint16_t *d) {
    dStore16(v, d);
}
inline void storeCubicScalar(double v, float *d) { *d = static_cast<float>(v); }
inline void storeCubicScalar(double v, uint16_t *d) { *d = clamp16(v); }

// Up to kRowsPerPass destination rows from the same four buffered rows: the
// differences do not depend on the fraction and are formed once.
template <int kN, bool kStream, class T>
void cubicColumnsFrom(float *const b[4], const RowCubic *rw, int nE, T *const *dst, int e) {
    for (; e + 4 <= nE; e += 4) {
        const Terms t = terms(fLoad(b[0] + e), fLoad(b[1] + e), fLoad(b[2] + e), fLoad(b[3] + e));
        for (int k = 0; k < kN; ++k)
            storeCubic<kStream>(cubicSum(t, rw[k].a, rw[k].b, rw[k].c), dst[k] + e);
    }
    for (; e < nE; ++e)
        for (int k = 0; k < kN; ++k)
            storeCubicScalar(ownCubicValue(b[0][e], b[1][e], b[2][e], b[3][e], rw[k].w),
                             dst[k] + e);
}
template <int kN, class T>
void cubicColumnsOf(float *const b[4], const RowCubic *rw, int nE, T *const *dst, bool stream) {
    const int head = stream ? headTo32(dst[0]) : -1;
    if (head < 0 || head >= nE) {
        cubicColumnsWide<kN, false>(b, rw, nE, dst);
        return;
    }
    cubicColumnsFrom<kN, false>(b, rw, head, dst, 0);
    float *const bs[4] = {b[0] + head, b[1] + head, b[2] + head, b[3] + head};
    T *ds[kN];
    for (int k = 0; k < kN; ++k) ds[k] = dst[k] + head;
    cubicColumnsWide<kN, true>(bs, rw, nE - head, ds);
}
template <class T>
void cubicColumns(float *const b[4], const RowCubic *rw, int n, int nE, T *const *dst,
                  bool stream) {
    static_assert(kRowsPerPass == 4, "one case per row count");
    switch (n) {
    case 1: cubicColumnsOf<1>(b, rw, nE, dst, stream); break;
    case 2: cubicColumnsOf<2>(b, rw, nE, dst, stream); break;
    case 3: cubicColumnsOf<3>(b, rw, nE, dst, stream); break;
    default: cubicColumnsOf<4>(b, rw, nE, dst, stream); break;
    }
}

template <class T>
bool cubicDeep(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    CubicTable t;
    if (!t.build(a)) return false;
    const int nE = a.width * a.nCh, stride = a.srcStride;
    const bool stream = streamed(a, sizeof(T));
    const T *src = reinterpret_cast<const T *>(a.src);
    T *dst = reinterpret_cast<T *>(a.dst);
    float *b[4] = {static_cast<float *>(a.buf[0]), static_cast<float *>(a.buf[1]),
                   static_cast<float *>(a.buf[2]), static_cast<float *>(a.buf[3])};
    int prev = 0;
    for (int j = 0; j < a.height; ++j) {
        const int off = a.rowOff[j];
        for (int r = ownZoomCubicAdvance(b, nullptr, j, off, &prev, stride); r < 4; ++r)
            cubicRow<T>(a, t, src + off + (r - 1) * stride, b[r]);
        // The next destination rows on the same source rows share the pass.
        int n = 1;
        while (n < kRowsPerPass && j + n < a.height && a.rowOff[j + n] == off) ++n;
        RowCubic rw[kRowsPerPass];
        T *rows[kRowsPerPass];
        for (int k = 0; k < n; ++k) {
            rw[k].w = ownCubicWeights(a.yF[j + k]);
            rw[k].a = dSet(rw[k].w.a), rw[k].b = dSet(rw[k].w.b), rw[k].c = dSet(rw[k].w.c);
            rows[k] = dst + static_cast<std::ptrdiff_t>(j + k) * a.dstStride;
        }
        cubicColumns<T>(b, rw, n, nE, rows, stream);
        j += n - 1;
    }
    if (stream) fenceStreams();
    return true;
}

// ---- linear ---------------------------------------------------------------

// 32-bit: h = s0 + (s1 - s0) xF in float. One channel in unit steps from
// column i on: the pairs of four columns as four short loads.
inline void linearRowOne32From(const ZoomKernelArgs &k, const float *row, float *out, int i) {
    const int *ci = k.colIdx;
    const int width = k.width;
    {
        for (; i + 4 <= width; i += 4) {
            F4 s0, s1;
            fPairs(row + ci[i], row + ci[i + 1], row + ci[i + 2], row + ci[i + 3], &s0, &s1);
            fStore(out + i, fAdd(s0, fMul(fSub(s1, s0), fLoad(k.xF + i))));
        }
        for (; i < width; ++i) {
            const float s0 = row[ci[i]], s1 = row[ci[i] + 1];
            out[i] = s0 + (s1 - s0) * k.xF[i];
        }
    }
}

inline void linearRow32(const ZoomKernelArgs &k, const Windows &wn, const float *row, float *out) {
    const int *ci = k.colIdx;
    const int pix = k.srcPixStep, nCh = k.nCh, width = k.width;
    if (nCh == 1 && pix == 1) {
        linearRowOne32(k, wn, row, out);
        return;
    }
    for (int i = 0; i < width; ++i) {
        const float *s = row + ci[i];
        float *o = out + static_cast<std::ptrdiff_t>(i) * nCh;
        if (static_cast<int64_t>(ci[i]) + pix + 4 <= k.srcRowElems) {
            const F4 s0 = fLoad(s), s1 = fLoad(s + pix);
            fStore(o, fAdd(s0, fMul(fSub(s1, s0), fSet(k.xF[i]))));
        } else {
            for (int c = 0; c < nCh; ++c) o[c] = s[c] + (s[c + pix] - s[c]) * k.xF[i];
        }
    }
}

// 32-bit vertical: (1 - yF) h0 + yF h1 in double, rounded to float.
template <bool kStream>
inline void linearColumn32From(const float *h0, const float *h1, float yF, int nE, float *dst) {
    const double f = yF;
    const D4 c0 = dSet(1.0 - f), c1 = dSet(f);
    int e = 0;
    for (; e + 4 <= nE; e += 4) {
        const F4 v = dToFloat(dAdd(dMul(c0, dFrom(fLoad(h0 + e))), dMul(c1, dFrom(fLoad(h1 + e)))));
        if (kStream) fStream(dst + e, v);
        else fStore(dst + e, v);
    }
    for (; e < nE; ++e) dst[e] = static_cast<float>((1.0 - f) * h0[e] + f * h1[e]);
}
inline void linearColumn32(const float *h0, const float *h1, float yF, int nE, float *dst,
                           bool stream) {
    const int head = stream ? headTo32(dst) : -1;
    if (head < 0 || head >= nE) {
        linearColumn32From<false>(h0, h1, yF, nE, dst);
        return;
    }
    linearColumn32From<false>(h0, h1, yF, head, dst);
    linearColumn32From<true>(h0 + head, h1 + head, yF, nE - head, dst + head);
}

inline bool linear32Deep(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh;
    Windows wn;
    if (kEightLaneWindows && !wn.build(a, 0, 2)) return false;
    const bool stream = streamed(a, 4);
    linearRowPairs<1, float, float>(
        a, reinterpret_cast<const float *>(a.src), reinterpret_cast<float *>(a.dst),
        [&](const float *row, float *out) { linearRow32(a, wn, row, out); },
        [&](const float *h0, const float *h1, int j, int, float *d) {
            linearColumn32(h0, h1, a.yF[j], nE, d, stream);
        });
    if (stream) fenceStreams();
    return true;
}

}  // namespace

#endif
