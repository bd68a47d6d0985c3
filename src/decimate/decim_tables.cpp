// Sampling tables of a decimation run. Positions start at the float phase
// and grow by repeated addition of the float scale in double precision (the
// x positions of 1-bit images in single precision); trunc is the integer
// part. Indices are clamped to the image, which only matters for ROIs so
// close to the image edge that a window would otherwise leave it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "decimate/decim.h"

namespace {

int clampIndex(long v, int minIdx, int limit) {
    if (v > limit - 1) v = limit - 1;
    if (v < minIdx) v = minIdx;
    return static_cast<int>(v);
}

void setRange(DecimRange *r, const DecimTap &t, int taps) {
    int lo = t.idx[0], hi = t.idx[0];
    for (int i = 1; i < taps; ++i) {
        lo = std::min(lo, t.idx[i]);
        hi = std::max(hi, t.idx[i]);
    }
    r->lo = lo;
    r->hi = hi;
}

}  // namespace

namespace {

// A whole step S >= 2 from position 0 whose cells stay inside the image:
// the accumulated positions are the integers S * k, exact in double.
int wholeStep(int n, float phase, float scale, int limit) {
    if (phase != 0.0f || !(scale >= 2.0f && scale <= 65536.0f) || scale != std::floor(scale))
        return 0;
    const int s = static_cast<int>(scale);
    return n > 0 && static_cast<int64_t>(n) * s <= limit ? s : 0;
}

}  // namespace

int ownDecimateTapStep(int n, float phase, float scale, int interp, int limit, int minIdx) {
    // Copies of the cells S * k, none clamped.
    return !interp && minIdx <= 0 ? wholeStep(n, phase, scale, limit) : 0;
}

void ownDecimateStepTaps(DecimTap *taps, int n, int step, int from) {
    for (int k = 0; k < n; ++k) {
        const int i = step * (from + k);
        taps[k] = DecimTap{{i, i, i, i}, 0.0, 1};
    }
}

int ownDecimateTaps(DecimTap *taps, DecimRange *ranges, int n, float phase, float scale, int type,
                    int interp, int limit, int minIdx) {
    if (const int step = ownDecimateTapStep(n, phase, scale, interp, limit, minIdx)) {
        ownDecimateStepTaps(taps, n, step, 0);
        for (int k = 0; k < n; ++k) ranges[k] = DecimRange{taps[k].idx[0], taps[k].idx[0]};
        return step;
    }
    double p = phase;
    const double s = scale;
    for (int k = 0; k < n; ++k, p += s) {
        DecimTap &e = taps[k];
        const long i = static_cast<long>(p);
        e.t = 0;
        e.copy = 0;
        if (!interp || (k == 0 && phase < FLT_MIN)) {
            // Nearest axis, or position 0 of an interpolated one: the cell itself.
            e.copy = 1;
            e.idx[0] = e.idx[1] = e.idx[2] = e.idx[3] = clampIndex(i, minIdx, limit);
            setRange(&ranges[k], e, 1);
        } else if (type == kDecimLinear) {
            e.t = p - static_cast<double>(i);
            e.idx[0] = clampIndex(i, minIdx, limit);
            e.idx[1] = e.idx[2] = e.idx[3] = clampIndex(i + 1, minIdx, limit);
            setRange(&ranges[k], e, 2);
        } else {
            // Cubic window p-1 .. p2; near the far edge it moves back one cell.
            long j = i;
            double t = p - static_cast<double>(i);
            if (j >= static_cast<long>(limit) - 2) {
                j -= 1;
                t += 1;
            }
            e.t = t;
            for (int w = 0; w < 4; ++w) e.idx[w] = clampIndex(j - 1 + w, minIdx, limit);
            setRange(&ranges[k], e, 4);
        }
    }
    return 0;
}

void ownDecimateTaps1u(DecimTap *taps, DecimRange *ranges, int n, float phase, float scale,
                       int bias, int limit) {
    float x = static_cast<float>(bias) + phase;
    for (int k = 0; k < n; ++k, x += scale) {
        DecimTap &e = taps[k];
        e.t = 0;
        e.copy = 1;
        const int i = clampIndex(static_cast<long>(x) - bias, 0, limit);
        e.idx[0] = e.idx[1] = e.idx[2] = e.idx[3] = i;
        ranges[k].lo = ranges[k].hi = i;
    }
}

namespace {

// First source cell and count of cells the run reads on one axis.
int superExtent(int n, float phase, float scale, int limit, int rows, int *first) {
    const int c = static_cast<int>(static_cast<double>(phase));
    int count;
    // Products beyond the image are cut to it before conversion (the count is
    // limited to the image below in any case).
    const double cap = static_cast<double>(limit);
    if (rows) {
        // The row count is taken from a single-precision product.
        const double v = static_cast<float>(n + 1) * scale;
        int64_t end = c + static_cast<int64_t>(v < cap ? v : cap) + 1;
        while (end > limit) --end;
        count = static_cast<int>(end - c);
    } else {
        const double v = static_cast<double>(n + 1) * static_cast<double>(scale);
        int64_t n64 = static_cast<int64_t>(v < cap ? v : cap) + 1;
        while (c + n64 > limit) --n64;
        count = static_cast<int>(n64);
    }
    *first = c;
    return std::max(count, 0);
}

}  // namespace

int ownDecimateSuperStep(int n, float phase, float scale, int limit, int rows) {
    if (n <= 0) return 0;
    int first;
    return wholeStep(n, phase, scale, superExtent(n, phase, scale, limit, rows, &first));
}

// The walk below for a whole step S >= 2 from 0 with every footprint inside
// the image: a boundary never falls inside a cell, so cell d adds the cells
// S d .. S d + S - 1 (the run's first one opening with 1 * s), and every
// cell is written.
void ownDecimateStepCells(DecimCell *cells, DecimOp *ops, int n, int step, int from) {
    for (int d = 0; d < n; ++d) cells[d] = DecimCell{d * step, step};
    const int nOps = n * step, c0 = from * step;
    for (int k = 0; k < nOps; ++k) ops[k] = DecimOp{c0 + k, 1.0f, 1};
    if (from == 0 && nOps > 0) ops[0].kind = 0;
}

int64_t ownDecimateSuperOpCount(int n, float phase, float scale, int limit, int rows) {
    int first;
    return 2 * static_cast<int64_t>(superExtent(n, phase, scale, limit, rows, &first)) + 2;
}

// The accumulation walks the source cells once: a footprint boundary inside
// a cell splits it between two destination cells (fraction f and 1 - f);
// a boundary less than eps before a cell's end counts as lying on the end.
int ownDecimateSuperAxis(DecimCell *cells, DecimOp *ops, DecimRange *ranges, int n, float phase,
                         float scale, int limit, int rows) {
    if (n <= 0) return 0;
    int first;
    const int count = superExtent(n, phase, scale, limit, rows, &first);
    if (const int step = wholeStep(n, phase, scale, count)) {
        ownDecimateStepCells(cells, ops, n, step, 0);
        for (int d = 0; d < n; ++d) ranges[d] = DecimRange{d * step, d * step + step - 1};
        return step;
    }
    for (int d = 0; d < n; ++d) cells[d] = DecimCell{0, 0};
    const float eps = 1e-4f;
    const double x0 = phase;
    const int base = static_cast<int>(eps + x0);
    float w = static_cast<float>(1.0 - (x0 - base));
    double xb = x0;
    float cEnd = static_cast<float>(base);
    int i = 0, nOps = 0;
    bool done = false;
    auto push = [&](int src, float wt, int kind) {
        if (cells[i].count == 0) cells[i].first = nOps;
        ++cells[i].count;
        ops[nOps++] = DecimOp{src, wt, kind};
    };
    for (int k = 0; k < count && !done; ++k) {
        const int c = first + k;
        cEnd = 1.0f + cEnd;
        if (eps + xb <= cEnd) {
            if (k != 0) {
                const float f = static_cast<float>(xb - std::trunc(xb));
                push(c, f, 2);
                if (++i == n) {
                    done = true;
                    break;
                }
                w = 1.0f - f;
            }
            xb += scale;
            push(c, w, 0);
        } else {
            push(c, 1.0f, 1);
            if (xb <= cEnd) {
                if (++i == n) {
                    done = true;
                    break;
                }
                xb += scale;
            }
        }
    }
    // The horizontal pass writes the open column once more when the source
    // ran out before the last boundary; later columns are not written. Every
    // row of the vertical pass is written.
    if (!rows && !done)
        for (int d = i + 1; d < n; ++d) cells[d].count = -1;
    for (int d = 0; d < n; ++d) {
        int lo = std::max(0, std::min(first, limit - 1)), hi = lo;
        if (cells[d].count > 0) {
            lo = hi = ops[cells[d].first].src;
            for (int q = 1; q < cells[d].count; ++q) {
                lo = std::min(lo, ops[cells[d].first + q].src);
                hi = std::max(hi, ops[cells[d].first + q].src);
            }
        }
        ranges[d].lo = lo;
        ranges[d].hi = hi;
    }
    return 0;
}

void ownDecimateSuperSpansX(DecimSpan *spans, DecimRange *ranges, int n, float phase, float scale,
                            int bias, int limit) {
    const float eps = 1e-4f;
    const int rightLimit = bias + limit;
    float x = static_cast<float>(bias) + phase;
    int xi = static_cast<int>(x);
    for (int k = 0; k < n; ++k) {
        float xn = x + scale;
        int xni = static_cast<int>(xn);
        if (xni >= rightLimit) {
            // The footprint moves left to end at the last bit.
            x = static_cast<float>(rightLimit) - scale;
            xi = static_cast<int>(x);
            xn = static_cast<float>(rightLimit);
            xni = rightLimit;
        }
        const float wLeft = 1.0f - (x - static_cast<float>(xi));
        const float wRight = xn - static_cast<float>(xni);
        spans[k] = DecimSpan{xi - bias, xni - bias, wLeft, wRight};
        ranges[k].lo = xi - bias;
        ranges[k].hi = std::max(xi - bias, wRight > eps ? xni - bias : xni - bias - 1);
        x = xn;
        xi = xni;
    }
}

void ownDecimateSuperSpansY(DecimSpan *spans, DecimRange *ranges, int n, float phase, float scale,
                            int limit) {
    const float eps = 1e-4f;
    double y = phase;
    int yi = static_cast<int>(y);
    for (int k = 0; k < n; ++k) {
        double yn = y + scale;
        int yni = static_cast<int>(yn);
        if (yni >= limit) {
            // The footprint moves up to end at the last row.
            y = static_cast<double>(limit) - static_cast<double>(scale);
            yi = static_cast<int>(y);
            yn = limit;
            yni = limit;
        }
        const double wTop = 1.0 - (y - yi);
        const double wBottom = yn - yni;
        spans[k] = DecimSpan{yi, yni, wTop, wBottom};
        ranges[k].lo = yi;
        ranges[k].hi = std::max(yi, wBottom > eps ? yni : yni - 1);
        y = yn;
        yi = yni;
    }
}
