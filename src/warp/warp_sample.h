// Plain per-pixel sampling of the warp kernels, shared by the reference
// kernels and the scalar tails of their vector variants. Positions are
// whole-image source coordinates; taps are found with the whole image's
// limits and addressed relative to the block held in memory.
//
// Positions outside (-1, limit + 1) (and NaN) only arise from degenerate
// maps; they are pulled to the nearest edge first so that no tap, weight
// index or conversion leaves its range. Inside that interval every result
// follows the defining arithmetic.
#ifndef ZEL_GEOMETRY_WARP_SAMPLE_H
#define ZEL_GEOMETRY_WARP_SAMPLE_H

#include <cmath>
#include <cstdint>

#include "warp/warp.h"

namespace warp_sample {

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Round to nearest, ties to even (the default rounding mode). Adding and
// subtracting 1.5 x 2^23 (2^52 for doubles) rounds exactly like nearbyint
// for magnitudes below 2^22 (2^51), without a library call.
inline int roundEven(float v) {
    if (std::fabs(v) < 4194304.0f) return static_cast<int>((v + 12582912.0f) - 12582912.0f);
    return static_cast<int>(std::nearbyint(v));
}
inline int roundEven(double v) {
    if (std::fabs(v) < 2251799813685248.0) {
        return static_cast<int>((v + 6755399441055744.0) - 6755399441055744.0);
    }
    return static_cast<int>(std::nearbyint(v));
}

// Pulled positions stay at or below the largest float under 2^31, so that
// every conversion to int is defined. This only matters for images more
// than 2^31 - 129 pixels wide or high, whose single-precision positions
// are 128 pixels apart there anyway.
const float kPositionMax = 2147483520.0f;
inline float pullHigh(int limit) {
    const float hi = static_cast<float>(limit) + 1.0f;
    return hi < kPositionMax ? hi : kPositionMax;
}
inline float pullEdge(int limit) {
    const float v = static_cast<float>(limit);
    return v < kPositionMax ? v : kPositionMax;
}

// Nearest neighbour and cubic: positions are held in [-1, limit + 1].
inline float pullNear(float v, int limit) {
    if (!(v >= -1.0f)) return -1.0f;
    const float hi = pullHigh(limit);
    return v > hi ? hi : v;
}
// For linear: positions at or beyond (-1, limit + 1) go to the edge pixel.
inline float pullLinear(float v, int limit) {
    if (!(v > -1.0f)) return 0.0f;
    return v < pullHigh(limit) ? v : pullEdge(limit);
}

// Source view of one kernel call.
struct Source {
    const char *start;  // pixel (x0, y0), first processed channel
    int x0, y0, x1, y1;
    int line, pix, chan;  // bytes: row, pixel, channel steps
    int maxX, maxY;       // whole-image limits
    const char *at(int x, int y) const {
        return start + static_cast<intptr_t>(y - y0) * line + static_cast<intptr_t>(x - x0) * pix;
    }
};

// Linear taps on one axis: the first tap index and whether the second one is
// the next column (false when the limit is 0); frac = v - index.
struct Tap2 {
    int i0, i1;
    float frac;
};
inline Tap2 linearTaps(float v, int limit, int lo, int hi) {
    v = pullLinear(v, limit);
    int i = static_cast<int>(v);  // toward zero: v > -1, so i >= 0
    if (limit == 0) {
        i = 0;
    } else if (i >= limit) {
        i = limit - 1;
    }
    Tap2 t;
    t.frac = v - static_cast<float>(i);
    t.i0 = clampInt(i, lo, hi);
    t.i1 = clampInt(limit == 0 ? i : i + 1, lo, hi);
    return t;
}

// Cubic window start on one axis and the offset t = v - start (double).
struct Tap4 {
    int s;
    double t;
};
inline Tap4 cubicTaps(float v, int limit) {
    v = pullNear(v, limit);
    const int k = roundEven(static_cast<double>(v) + 1e-7 - 0.5);
    int s;
    if (k >= limit - 1) s = limit - 3;
    else if (k <= 0) s = 0;
    else s = k - 1;
    Tap4 r;
    r.s = s;
    r.t = static_cast<double>(v) - s;
    return r;
}

// Lagrange weights of the nodes -1, 0, 1, 2 at u, single precision.
inline void cubicWeights(float u, float w[4]) {
    const float k13 = 1.0f / 3.0f, k16 = 1.0f / 6.0f;
    const float u2 = u * u, u3 = u2 * u;
    w[0] = -u * k13 + u2 * 0.5f - u3 * k16;
    w[1] = 1.0f - u * 0.5f - u2 + u3 * 0.5f;
    w[2] = u + u2 * 0.5f - u3 * 0.5f;
    w[3] = -u * k16 + u3 * k16;
}

template <class T>
inline T loadT(const char *p) {
    return *reinterpret_cast<const T *>(p);
}
template <class T>
inline void storeT(char *p, T v) {
    *reinterpret_cast<T *>(p) = v;
}

inline uint16_t saturate16(float v) {
    int r = roundEven(v);
    return static_cast<uint16_t>(clampInt(r, 0, 65535));
}
inline void storeFloat(char *p, uint16_t *, float v) { storeT<uint16_t>(p, saturate16(v)); }
inline void storeFloat(char *p, float *, float v) { storeT<float>(p, v); }

// Nearest neighbour: every processed channel copied.
template <class T>
inline void sampleNearest(const Source &s, float x, float y, char *d, int dstCh, int channels) {
    const int ix = clampInt(clampInt(roundEven(pullNear(x, s.maxX)), 0, s.maxX), s.x0, s.x1);
    const int iy = clampInt(clampInt(roundEven(pullNear(y, s.maxY)), 0, s.maxY), s.y0, s.y1);
    const char *p = s.at(ix, iy);
    for (int c = 0; c < channels; ++c) storeT<T>(d + c * dstCh, loadT<T>(p + c * s.chan));
}

// 8u linear in 14-bit fixed point.
inline void sampleLinear8u(const Source &s, float x, float y, int limX, int limY, char *d,
                           int dstCh, int channels) {
    const Tap2 tx = linearTaps(x, limX, s.x0, s.x1), ty = linearTaps(y, limY, s.y0, s.y1);
    const int fx = roundEven(16384.0f * tx.frac), fy = roundEven(16384.0f * ty.frac);
    const char *p00 = s.at(tx.i0, ty.i0), *p10 = s.at(tx.i1, ty.i0);
    const char *p01 = s.at(tx.i0, ty.i1), *p11 = s.at(tx.i1, ty.i1);
    for (int c = 0; c < channels; ++c) {
        const int o = c * s.chan;
        const int a = static_cast<uint8_t>(p00[o]), b = static_cast<uint8_t>(p10[o]);
        const int e = static_cast<uint8_t>(p01[o]), f = static_cast<uint8_t>(p11[o]);
        const int h0 = ((16384 - fx) * a + fx * b) >> 8;
        const int h1 = ((16384 - fx) * e + fx * f) >> 8;
        const int r = ((16384 - fy) * h0 + fy * h1 + 33) >> 20;
        storeT<uint8_t>(d + c * dstCh, static_cast<uint8_t>(clampInt(r, 0, 255)));
    }
}

// 16u / 32f linear in single precision; `lerp` selects the t + (b - t) fy form.
template <class T>
inline void sampleLinearF(const Source &s, float x, float y, int limX, int limY, char *d, int dstCh,
                          int channels, bool lerp) {
    const Tap2 tx = linearTaps(x, limX, s.x0, s.x1), ty = linearTaps(y, limY, s.y0, s.y1);
    const float fx = tx.frac, fy = ty.frac;
    const char *p00 = s.at(tx.i0, ty.i0), *p10 = s.at(tx.i1, ty.i0);
    const char *p01 = s.at(tx.i0, ty.i1), *p11 = s.at(tx.i1, ty.i1);
    for (int c = 0; c < channels; ++c) {
        const int o = c * s.chan;
        const float a = static_cast<float>(loadT<T>(p00 + o)),
                    b = static_cast<float>(loadT<T>(p10 + o));
        const float e = static_cast<float>(loadT<T>(p01 + o)),
                    f = static_cast<float>(loadT<T>(p11 + o));
        float v;
        if (lerp) {
            const float t = a + (b - a) * fx;
            const float u = e + (f - e) * fx;
            v = t + (u - t) * fy;
        } else {
            v = (1.0f - fy) * ((1.0f - fx) * a + fx * b) + fy * ((1.0f - fx) * e + fx * f);
        }
        storeFloat(d + c * dstCh, static_cast<T *>(nullptr), v);
    }
}

// 8u cubic with the 1537-entry weight table.
inline void sampleCubic8u(const Source &s, float x, float y, char *d, int dstCh, int channels) {
    const short(*table)[2] = ownWarpCubicTable();
    const Tap4 tx = cubicTaps(x, s.maxX), ty = cubicTaps(y, s.maxY);
    const int dx = clampInt(roundEven(512.0 * tx.t), 0, 1536);
    const int dy = clampInt(roundEven(512.0 * ty.t), 0, 1536);
    const int w[4] = {table[dx][0], table[dx][1], table[1536 - dx][1], table[1536 - dx][0]};
    const int q[4] = {table[dy][0], table[dy][1], table[1536 - dy][1], table[1536 - dy][0]};
    int cols[4], rows[4];
    for (int k = 0; k < 4; ++k) {
        cols[k] = clampInt(tx.s + k, s.x0, s.x1);
        rows[k] = clampInt(ty.s + k, s.y0, s.y1);
    }
    for (int c = 0; c < channels; ++c) {
        const int o = c * s.chan;
        int acc = 0;
        for (int r = 0; r < 4; ++r) {
            int h = 0;
            for (int k = 0; k < 4; ++k) h += w[k] * static_cast<uint8_t>(s.at(cols[k], rows[r])[o]);
            acc += q[r] * static_cast<short>(h >> 8);
        }
        storeT<uint8_t>(d + c * dstCh,
                        static_cast<uint8_t>(clampInt((acc + 524288) >> 20, 0, 255)));
    }
}

// 16u / 32f cubic with single-precision Lagrange weights.
template <class T>
inline void sampleCubicF(const Source &s, float x, float y, char *d, int dstCh, int channels) {
    const Tap4 tx = cubicTaps(x, s.maxX), ty = cubicTaps(y, s.maxY);
    float w[4], q[4];
    cubicWeights(static_cast<float>(tx.t - 1.0), w);
    cubicWeights(static_cast<float>(ty.t - 1.0), q);
    int cols[4], rows[4];
    for (int k = 0; k < 4; ++k) {
        cols[k] = clampInt(tx.s + k, s.x0, s.x1);
        rows[k] = clampInt(ty.s + k, s.y0, s.y1);
    }
    for (int c = 0; c < channels; ++c) {
        const int o = c * s.chan;
        float acc = 0;
        for (int r = 0; r < 4; ++r) {
            float h = w[0] * static_cast<float>(loadT<T>(s.at(cols[0], rows[r]) + o));
            for (int k = 1; k < 4; ++k)
                h = h + w[k] * static_cast<float>(loadT<T>(s.at(cols[k], rows[r]) + o));
            acc = r == 0 ? q[0] * h : acc + q[r] * h;
        }
        storeFloat(d + c * dstCh, static_cast<T *>(nullptr), acc);
    }
}

}  // namespace warp_sample

#endif
