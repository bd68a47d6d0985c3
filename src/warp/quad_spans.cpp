// The pixels of a rectangle whose centres lie in a convex quadrangle, as one
// run of columns per row: the quadrangle is clipped to the rectangle and the
// clipped polygon scan-converted, boundary positions within 1e-14 beyond a
// pixel centre still covering it.
#include <cmath>

#include "frame/memory.h"
#include "warp/warp.h"

namespace {

const double kTolerance = 1e-14;

// v limited to [lo, hi]; NaN becomes lo.
double clampTo(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

void bounds(const double (*p)[2], int count, double *minX, double *maxX, double *minY,
            double *maxY) {
    *minX = *maxX = p[0][0];
    *minY = *maxY = p[0][1];
    for (int k = 1; k < count; ++k) {
        if (p[k][0] < *minX) *minX = p[k][0];
        if (p[k][0] > *maxX) *maxX = p[k][0];
        if (p[k][1] < *minY) *minY = p[k][1];
        if (p[k][1] > *maxY) *maxY = p[k][1];
    }
}

// One clipping pass against the line `axis` = c; `keepAbove` keeps the side
// where the coordinate is >= c. Points on the line count as inside.
int clipPass(const double (*in)[2], int count, double (*out)[2], int axis, double c,
             bool keepAbove) {
    auto side = [&](const double *v) {
        const double d = keepAbove ? v[axis] - c : c - v[axis];
        return d > 0 ? 1 : (d < 0 ? -1 : 0);
    };
    auto cross = [&](const double *p, const double *q, double *o) {
        const int other = 1 - axis;
        o[other] = p[other] + (q[other] - p[other]) / (q[axis] - p[axis]) * (c - p[axis]);
        o[axis] = c;
    };
    int n = 0;
    const double *p = in[count - 1];
    int sp = side(p);
    for (int k = 0; k < count; ++k) {
        const double *q = in[k];
        const int sq = side(q);
        if (sp >= 0 && sq >= 0) {
            out[n][0] = q[0];
            out[n][1] = q[1];
            ++n;
        } else if (sp < 0 && sq > 0) {
            cross(p, q, out[n]);
            ++n;
            out[n][0] = q[0];
            out[n][1] = q[1];
            ++n;
        } else if (sp > 0 && sq < 0) {
            cross(p, q, out[n]);
            ++n;
        } else if (sq == 0) {
            out[n][0] = q[0];
            out[n][1] = q[1];
            ++n;
        }
        p = q;
        sp = sq;
    }
    return n;
}

// x of row y on the edge a -> b (never called on a horizontal edge but for
// a polygon flattened by rounding).
double edgeX(const double *a, const double *b, double y) {
    if (b[1] == a[1]) return a[0];
    return a[0] + (b[0] - a[0]) / (b[1] - a[1]) * (y - a[1]);
}

}  // namespace

void ownClipPolygon(double (*polygon)[2], double (*work)[2], int *count, int left, int top,
                    int right, int bottom) {
    int n = *count;
    if (n <= 0) {
        *count = 0;
        return;
    }
    double minX, maxX, minY, maxY;
    bounds(polygon, n, &minX, &maxX, &minY, &maxY);
    if (top > maxY || minY > bottom || left > maxX || right < minX) {
        *count = 0;
        return;
    }
    if (minY >= top && maxY <= bottom && minX >= left && maxX <= right) return;

    double(*cur)[2] = polygon;
    double(*other)[2] = work;
    struct Pass {
        int axis;
        int c;
        bool keepAbove;
    };
    const Pass passes[4] = {{1, top, true}, {1, bottom, false}, {0, left, true}, {0, right, false}};
    for (const Pass &ps : passes) {
        if (n == 0) break;
        bounds(cur, n, &minX, &maxX, &minY, &maxY);
        const double lo = ps.axis ? minY : minX, hi = ps.axis ? maxY : maxX;
        if (ps.keepAbove ? lo >= ps.c : hi <= ps.c) continue;
        n = clipPass(cur, n, other, ps.axis, ps.c, ps.keepAbove);
        double(*t)[2] = cur;
        cur = other;
        other = t;
    }
    // Drop repeated vertices (the last is not compared with the first).
    int m = 0;
    for (int k = 0; k < n; ++k) {
        if (m > 0 && cur[k][0] == polygon[m - 1][0] && cur[k][1] == polygon[m - 1][1]) continue;
        polygon[m][0] = cur[k][0];
        polygon[m][1] = cur[k][1];
        ++m;
    }
    *count = m;
}

void ownPolygonSpans(const double (*polygon)[2], int count, int orientation, int *leftSpans,
                     int *rightSpans) {
    if (count == 1) {
        leftSpans[0] = rightSpans[0] = static_cast<int>(std::floor(polygon[0][0]));
        return;
    }
    double minX, maxX, minY, maxY;
    bounds(polygon, count, &minX, &maxX, &minY, &maxY);
    int topIndex = 0;
    for (int k = 1; k < count; ++k)
        if (polygon[k][1] < polygon[topIndex][1]) topIndex = k;
    const int firstRow = static_cast<int>(std::ceil(minY));
    const int lastRow = static_cast<int>(std::floor(maxY));

    // Two chains run down from the top vertex: backwards and forwards in
    // the list. Each sits on the edge cur -> next.
    struct Chain {
        int cur, next, step, moves;
    };
    Chain back = {topIndex, (topIndex + count - 1) % count, count - 1, 0};
    Chain fwd = {topIndex, (topIndex + 1) % count, 1, 0};
    auto advance = [&](Chain &ch, double y) {
        while (ch.moves < count - 1) {
            const double ay = polygon[ch.cur][1], by = polygon[ch.next][1];
            if (!(by < y || by == ay)) break;
            ch.cur = ch.next;
            ch.next = (ch.next + ch.step) % count;
            ++ch.moves;
        }
    };
    for (int row = firstRow; row <= lastRow; ++row) {
        const double y = row;
        double xb, xf;
        if (minY == maxY) {  // a flat polygon: its whole extent
            xb = orientation ? minX : maxX;
            xf = orientation ? maxX : minX;
        } else {
            advance(back, y);
            advance(fwd, y);
            xb = edgeX(polygon[back.cur], polygon[back.next], y);
            xf = edgeX(polygon[fwd.cur], polygon[fwd.next], y);
        }
        double xl = orientation ? xb : xf;
        double xr = orientation ? xf : xb;
        xl = clampTo(xl, minX, maxX);
        xr = clampTo(xr, minX, maxX);
        double cl = std::ceil(xl);
        if (cl - xl > 1 - kTolerance) cl -= 1;
        double fr = std::floor(xr);
        if (xr - fr > 1 - kTolerance) fr += 1;
        leftSpans[row - firstRow] = static_cast<int>(cl);
        rightSpans[row - firstRow] = static_cast<int>(fr);
    }
}

int ownQuadSpans(const double quad[4][2], int left, int top, int right, int bottom, int orientation,
                 int **leftSpans, int **rightSpans, int *firstRow, int *lastRow) {
    double polygon[kPolygonCapacity][2], work[kPolygonCapacity][2];
    for (int k = 0; k < 4; ++k) {
        polygon[k][0] = quad[k][0];
        polygon[k][1] = quad[k][1];
    }
    int count = 4;
    ownClipPolygon(polygon, work, &count, left, top, right, bottom);
    if (count == 0) return 0;
    // The clipped polygon lies in the rectangle; hold it there against
    // rounding in the crossing points.
    for (int k = 0; k < count; ++k) {
        polygon[k][0] = clampTo(polygon[k][0], left, right);
        polygon[k][1] = clampTo(polygon[k][1], top, bottom);
    }
    double minX, maxX, minY, maxY;
    bounds(polygon, count, &minX, &maxX, &minY, &maxY);
    const int first = static_cast<int>(std::ceil(minY));
    const int last = static_cast<int>(std::floor(maxY));
    if (last < first || std::floor(maxX) < std::ceil(minX)) return 0;

    const int rows = last - first + 1;
    OwnBlock l(ownMallocWords(rows)), r(ownMallocWords(rows));
    if (!l || !r) return ZEL_STS_NO_MEMORY;
    int *ls = l.as<int>(), *rs = r.as<int>();
    ownPolygonSpans(polygon, count, orientation, ls, rs);
    for (int i = 0; i < rows; ++i) {
        if (ls[i] < left) ls[i] = left;
        if (rs[i] > right) rs[i] = right;
    }
    *leftSpans = static_cast<int *>(l.release());
    *rightSpans = static_cast<int *>(r.release());
    *firstRow = first;
    *lastRow = last;
    return 1;
}
