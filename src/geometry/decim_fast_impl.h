// Table-driven decimation kernels, included once per instruction set by
// decim_fast_sse2.cpp and decim_fast_avx2.cpp (everything here has internal
// linkage; the including file defines DECIM_FAST(name) to name its entry
// points). The loops are plain C++ for the compiler to vectorise.
//
// Exactness: nearest neighbour copies elements. Linear and super-sampling
// 8/16-bit take the integer path only when every weight of the piece is a
// multiple of 1/Q with Q = 2^q <= 256: then each product and sum the
// reference forms in double (linear) or float (super-sampling, checked to
// stay below 2^24 in units of 1/Q^2) is exact, so the integer sum I scaled
// by Q^2 is the very value the reference holds, and the final conversion is
// applied to that value. Other pieces go to the reference kernel.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "geometry/decim.h"

namespace {

// q with t * 2^q integral for every t, or -1 when none up to 8.
int dyadicBits(double t, int q) {
    while (q <= 8) {
        const double s = t * static_cast<double>(1 << q);
        if (s == std::floor(s)) return q;
        ++q;
    }
    return -1;
}

template <class T> int fastNN(const DecimJob &j, DecimKernel reference) {
    const DecimSource &s = j.src;
    const DecimTarget &d = j.dst;
    if (j.nx <= 0 || static_cast<int64_t>(j.nx) * 8 > INT_MAX) return reference(j);
    OwnBlock offs(ownMalloc(static_cast<int>(j.nx * sizeof(ptrdiff_t))));
    if (!offs) return reference(j);
    ptrdiff_t *off = offs.as<ptrdiff_t>();
    for (int i = 0; i < j.nx; ++i) off[i] = (j.tx[i].idx[0] - s.x0) * s.pixStep;
    const T *src = reinterpret_cast<const T *>(s.data);
    T *dst = reinterpret_cast<T *>(d.data);
    const bool packed = s.chanStep == 1 && d.chanStep == 1;
    for (int m = 0; m < j.ny; ++m) {
        const T *row = src + (j.ty[m].idx[0] - s.y0) * s.lineStep;
        T *out = dst + m * d.lineStep;
        if (packed && j.nCh == 3 && d.pixStep == 3 && sizeof(T) == 1) {
            // Three bytes a pixel through four-byte moves; the fourth byte
            // lands on the next pixel, which is written after it. The last
            // pixel moves exactly three bytes.
            const unsigned char *r = reinterpret_cast<const unsigned char *>(row);
            unsigned char *o = reinterpret_cast<unsigned char *>(out);
            int i = 0;
            for (; i + 1 < j.nx; ++i) {
                uint32_t v;
                std::memcpy(&v, r + off[i], 4);
                std::memcpy(o + 3 * i, &v, 4);
            }
            std::memcpy(o + 3 * i, r + off[i], 3);
        } else if (packed) {
            for (int i = 0; i < j.nx; ++i)
                std::memcpy(out + i * d.pixStep, row + off[i], sizeof(T) * j.nCh);
        } else {
            for (int k = 0; k < j.nCh; ++k)
                for (int i = 0; i < j.nx; ++i)
                    out[k * d.chanStep + i * d.pixStep] = row[k * s.chanStep + off[i]];
        }
    }
    return 1;
}

// Source columns [lo, hi] read by the piece.
template <class F> void columnSpan(const DecimJob &j, int *lo, int *hi, F cellRange) {
    *lo = INT_MAX;
    *hi = INT_MIN;
    for (int i = 0; i < j.nx; ++i) {
        int a, b;
        if (!cellRange(i, &a, &b)) continue;
        *lo = a < *lo ? a : *lo;
        *hi = b > *hi ? b : *hi;
    }
    if (*lo > *hi) *lo = *hi = j.src.x0;
}

// Vertical blend of one destination row into v (columns lo.. of nb, nCh
// channels innermost): v = sum of w_r * s(c, r), integer weights.
template <class T, class V>
void blendRows(const DecimJob &j, V *v, int lo, int nb, const int *rows, const int *w, int n) {
    const DecimSource &s = j.src;
    const T *src = reinterpret_cast<const T *>(s.data);
    const int64_t count = static_cast<int64_t>(nb) * j.nCh;
    if (n == 0)
        for (int64_t e = 0; e < count; ++e) v[e] = 0;
    for (int q = 0; q < n; ++q) {
        const T *row = src + (rows[q] - s.y0) * s.lineStep + (lo - s.x0) * s.pixStep;
        const V wq = static_cast<V>(w[q]);
        if (s.chanStep == 1 && s.pixStep == j.nCh) {
            if (q == 0)
                for (int64_t e = 0; e < count; ++e) v[e] = static_cast<V>(row[e] * wq);
            else
                for (int64_t e = 0; e < count; ++e) v[e] = static_cast<V>(v[e] + row[e] * wq);
        } else {
            for (int c = 0; c < nb; ++c)
                for (int k = 0; k < j.nCh; ++k) {
                    V &x = v[c * j.nCh + k];
                    x = static_cast<V>((q == 0 ? 0 : x) + row[k * s.chanStep + c * s.pixStep] * wq);
                }
        }
    }
}

// Horizontal pass: out(sum of w * v[off + k]) per destination element,
// the cell's terms listed in tab as (offset, weight) pairs from start[i].
template <class T, class V, class Out>
void blendColumns(const DecimJob &j, int nx, const V *v, const int *start, const int *tab, T *o,
                  Out out) {
    const DecimTarget &d = j.dst;
    if (j.nCh == 3 && d.chanStep == 1) {
        for (int i = 0; i < nx; ++i) {
            const int a = start[i], b = start[i + 1];
            uint32_t s0 = 0, s1 = 0, s2 = 0;
            for (int e = a; e < b; e += 2) {
                const V *p = v + tab[e];
                const uint32_t w = static_cast<uint32_t>(tab[e + 1]);
                s0 += p[0] * w;
                s1 += p[1] * w;
                s2 += p[2] * w;
            }
            T *q = o + i * d.pixStep;
            q[0] = out(s0);
            q[1] = out(s1);
            q[2] = out(s2);
        }
        return;
    }
    for (int i = 0; i < nx; ++i) {
        const int a = start[i], b = start[i + 1];
        for (int k = 0; k < j.nCh; ++k) {
            uint32_t sum = 0;
            for (int e = a; e < b; e += 2) sum += v[tab[e] + k] * static_cast<uint32_t>(tab[e + 1]);
            o[k * d.chanStep + i * d.pixStep] = out(sum);
        }
    }
}

template <class T> int fastLinear(const DecimJob &j, DecimKernel reference) {
    int q = 0;
    for (int i = 0; i < j.nx && q >= 0; ++i) q = dyadicBits(j.tx[i].t, q);
    for (int m = 0; m < j.ny && q >= 0; ++m) q = dyadicBits(j.ty[m].t, q);
    if (q < 0 || j.nx <= 0 || j.ny <= 0) return reference(j);
    const int Q = 1 << q;
    int lo, hi;
    columnSpan(j, &lo, &hi, [&](int i, int *a, int *b) {
        *a = j.tx[i].idx[0];
        *b = j.tx[i].idx[1];
        return true;
    });
    const int nb = hi - lo + 1;
    // v <= max * Q (16 bits for 8-bit data); the horizontal sum <= max * Q^2 < 2^32.
    OwnBlock vb(ownMallocWords(nb * j.nCh));
    OwnBlock tb(ownMallocWords(5 * j.nx + 1));
    if (!vb || !tb) return reference(j);
    int *start = tb.as<int>(), *tab = start + j.nx + 1;
    int e = 0;
    for (int i = 0; i < j.nx; ++i) {
        const DecimTap &t = j.tx[i];
        const int a = static_cast<int>(t.t * Q);
        start[i] = e;
        tab[e++] = (t.idx[0] - lo) * j.nCh;
        tab[e++] = Q - a;
        if (a != 0) {
            tab[e++] = (t.idx[1] - lo) * j.nCh;
            tab[e++] = a;
        }
    }
    start[j.nx] = e;
    T *dst = reinterpret_cast<T *>(j.dst.data);
    const int shift = 2 * q;
    auto out = [shift](uint32_t I) { return static_cast<T>(I >> shift); };
    for (int m = 0; m < j.ny; ++m) {
        const DecimTap &ty = j.ty[m];
        const int b = static_cast<int>(ty.t * Q);
        const int rows[2] = {ty.idx[0], ty.idx[1]};
        const int w[2] = {Q - b, b};
        T *o = dst + m * j.dst.lineStep;
        if (sizeof(T) == 1) {
            uint16_t *v = vb.as<uint16_t>();
            blendRows<T, uint16_t>(j, v, lo, nb, rows, w, b == 0 ? 1 : 2);
            blendColumns<T, uint16_t>(j, j.nx, v, start, tab, o, out);
        } else {
            uint32_t *v = vb.as<uint32_t>();
            blendRows<T, uint32_t>(j, v, lo, nb, rows, w, b == 0 ? 1 : 2);
            blendColumns<T, uint32_t>(j, j.nx, v, start, tab, o, out);
        }
    }
    return 1;
}

// Integer weights of an axis's super-sampling ops; -1 when not dyadic.
int superBits(const DecimCell *cells, const DecimOp *ops, int n, int q) {
    for (int i = 0; i < n && q >= 0; ++i)
        for (int k = 0; k < cells[i].count && q >= 0; ++k) {
            const DecimOp &op = ops[cells[i].first + k];
            if (op.kind != 1) q = dyadicBits(op.w, q);
        }
    return q;
}

int weightOf(const DecimOp &op, int Q) {
    return op.kind == 1 ? Q : static_cast<int>(static_cast<double>(op.w) * Q);
}

template <class T> int fastSuper(const DecimJob &j, DecimKernel reference, int line) {
    if (j.nx <= 0 || j.ny <= 0 || j.nCh <= 0) return 1;
    const int qx = superBits(j.cx, j.ox, j.nx, 0), qy = superBits(j.cy, j.oy, j.ny, 0);
    if (qx < 0 || qy < 0) return reference(j);
    const int Qx = 1 << qx, Qy = 1 << qy;
    // Largest weight sums of a cell, in units of 1/Q.
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < j.nx; ++i) {
        int64_t t = 0;
        for (int k = 0; k < j.cx[i].count; ++k) t += weightOf(j.ox[j.cx[i].first + k], Qx);
        sx = t > sx ? t : sx;
    }
    for (int m = 0; m < j.ny; ++m) {
        int64_t t = 0;
        for (int k = 0; k < j.cy[m].count; ++k) t += weightOf(j.oy[j.cy[m].first + k], Qy);
        sy = t > sy ? t : sy;
    }
    const int64_t maxVal = sizeof(T) == 1 ? 255 : 65535;
    // Every partial sum of the reference stays an exact float.
    if (maxVal * sy >= (1 << 24) || maxVal * sy * sx >= (1 << 24)) return reference(j);
    int lo, hi;
    columnSpan(j, &lo, &hi, [&](int i, int *a, int *b) {
        const DecimCell &c = j.cx[i];
        if (c.count <= 0) return false;
        *a = *b = j.ox[c.first].src;
        for (int k = 1; k < c.count; ++k) {
            const int s = j.ox[c.first + k].src;
            *a = s < *a ? s : *a;
            *b = s > *b ? s : *b;
        }
        return true;
    });
    const int nb = hi - lo + 1;
    OwnBlock vb(ownDecimateSuperBuffer(static_cast<int64_t>(nb) * j.nCh * 4, line));
    if (!vb) return 0;
    int maxRows = 1;
    for (int m = 0; m < j.ny; ++m) maxRows = j.cy[m].count > maxRows ? j.cy[m].count : maxRows;
    const int64_t lutSize = maxVal * sx * sy + 1;
    const bool lut8 = sizeof(T) == 1 && lutSize <= 65536;
    OwnBlock lb(lut8 ? ownMalloc(static_cast<int>(lutSize)) : nullptr);
    OwnBlock rb(ownMallocWords(2 * maxRows));
    if ((lut8 && !lb) || !rb) return reference(j);
    int *rows = rb.as<int>(), *w = rows + maxRows;
    // a = I / (Qx Qy) is the reference's float sum; out(a) as the reference.
    const double unit = 1.0 / static_cast<double>(Qx * Qy);
    auto out = [&](uint32_t I) {
        const double a = static_cast<double>(I) * unit;
        return static_cast<T>(static_cast<int>(std::trunc(a * j.norm + 0.5)));
    };
    uint8_t *lut = lb.as<uint8_t>();
    if (lut8)
        for (int64_t I = 0; I < lutSize; ++I) lut[I] = static_cast<uint8_t>(out(static_cast<uint32_t>(I)));
    // Horizontal terms per destination column. Columns the run does not
    // write form the tail of the run, so the piece writes its first nx.
    int nx = 0;
    while (nx < j.nx && j.cx[nx].count >= 0) ++nx;
    int64_t terms = 0;
    for (int i = 0; i < nx; ++i) terms += j.cx[i].count;
    OwnBlock tb(terms * 2 + j.nx + 1 < INT_MAX / 4 ? ownMallocWords(static_cast<int>(terms * 2 + j.nx + 1))
                                                    : nullptr);
    if (!tb) return reference(j);
    int *start = tb.as<int>(), *tab = start + j.nx + 1;
    int e = 0;
    for (int i = 0; i < nx; ++i) {
        const DecimCell &c = j.cx[i];
        start[i] = e;
        for (int k = 0; k < c.count; ++k) {
            tab[e++] = (j.ox[c.first + k].src - lo) * j.nCh;
            tab[e++] = weightOf(j.ox[c.first + k], Qx);
        }
    }
    start[nx] = e;
    T *dst = reinterpret_cast<T *>(j.dst.data);
    const bool narrow = maxVal * sy <= 65535;
    for (int m = 0; m < j.ny; ++m) {
        const DecimCell &cy = j.cy[m];
        int n = 0;
        for (int k = 0; k < cy.count; ++k) {
            rows[n] = j.oy[cy.first + k].src;
            w[n++] = weightOf(j.oy[cy.first + k], Qy);
        }
        T *o = dst + m * j.dst.lineStep;
        if (narrow) {
            uint16_t *v = vb.as<uint16_t>();
            blendRows<T, uint16_t>(j, v, lo, nb, rows, w, n);
            if (lut8)
                blendColumns<T, uint16_t>(j, nx, v, start, tab, o, [lut](uint32_t I) { return static_cast<T>(lut[I]); });
            else
                blendColumns<T, uint16_t>(j, nx, v, start, tab, o, out);
        } else {
            uint32_t *v = vb.as<uint32_t>();
            blendRows<T, uint32_t>(j, v, lo, nb, rows, w, n);
            if (lut8)
                blendColumns<T, uint32_t>(j, nx, v, start, tab, o, [lut](uint32_t I) { return static_cast<T>(lut[I]); });
            else
                blendColumns<T, uint32_t>(j, nx, v, start, tab, o, out);
        }
    }
    return 1;
}

}  // namespace

int DECIM_FAST(NN_8u)(const DecimJob &j) { return fastNN<uint8_t>(j, ownDecimateNN_8u); }
int DECIM_FAST(NN_16u)(const DecimJob &j) { return fastNN<uint16_t>(j, ownDecimateNN_16u); }
int DECIM_FAST(NN_32f)(const DecimJob &j) { return fastNN<uint32_t>(j, ownDecimateNN_32f); }
int DECIM_FAST(Linear_8u)(const DecimJob &j) { return fastLinear<uint8_t>(j, ownDecimateLinear_8u); }
int DECIM_FAST(Linear_16u)(const DecimJob &j) {
    return fastLinear<uint16_t>(j, ownDecimateLinear_16u);
}
int DECIM_FAST(Super_8u)(const DecimJob &j) { return fastSuper<uint8_t>(j, ownDecimateSuper_8u, 1705); }
int DECIM_FAST(Super_16u)(const DecimJob &j) {
    return fastSuper<uint16_t>(j, ownDecimateSuper_16u, 1854);
}
