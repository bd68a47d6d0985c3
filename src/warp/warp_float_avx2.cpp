// AVX2 linear and cubic sampling of one row segment for 16u and 32f images,
// pixel order (every channel count) and planar: eight pixels per step. One
// channel (and planar images, plane by plane) takes each tap as a gather of
// 32-bit elements (16u keeps the low half); two to four channels in pixel
// order load each tap pixel's four elements into a 128-bit lane. Positions, taps and weights follow
// the plain sampler step by step: the same pulls, the truncated linear index and its
// single-precision fraction, the cubic window from the double-precision sum and the Lagrange
// weights in single precision, each in the reference's order of operations, and the sums of the
// reference in its order (the straight t + (u - t) fy form where the plain sampler takes it). 16u
// results are rounded to nearest even and clamped as the reference does (exact by conversion for
// the magnitudes interpolated 16u values reach).
//
// Groups whose 16u gathers would reach past the block's last byte, rows of
// a one-column or one-row limit (linear) or of fewer than three (cubic),
// blocks whose offsets do not fit 32 bits, and the last n mod 8 pixels go
// to the plain sampler. Clipped groups
// sample every lane, the outside ones at pulled positions inside the block,
// and store the inside pixels only.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "warp/warp.h"
#include "warp/warp_axis_avx2.h"
#include "warp/warp_table.h"

using namespace warp_avx2;

namespace {

// Linear taps of one axis: offsets of both taps and the fraction.
struct Lin {
    __m256i o0, o1;
    __m256 f;
};
inline Lin linearAxis(__m256 v, const AxisConsts &c) {
    v = pullLinear(v, c);
    const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(v), c.limM1);
    Lin r;
    r.f = _mm256_sub_ps(v, _mm256_cvtepi32_ps(i));
    r.o0 = scaled(clampEpi32(i, c.lo, c.hi), c);
    r.o1 = scaled(clampEpi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), c.lo, c.hi), c);
    return r;
}

// Cubic window of one axis: offsets of the four taps and their weights.
struct Cub {
    __m256i o[4];
    __m256 w[4];
};
inline Cub cubicAxis(__m256 v, const AxisConsts &c) {
    v = pullNear(v, c);
    const __m256d eps = _mm256_set1_pd(1e-7), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
    const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
    const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    const __m128i klo = _mm256_cvtpd_epi32(_mm256_sub_pd(_mm256_add_pd(lo, eps), half));
    const __m128i khi = _mm256_cvtpd_epi32(_mm256_sub_pd(_mm256_add_pd(hi, eps), half));
    const __m256i k = _mm256_inserti128_si256(_mm256_castsi128_si256(klo), khi, 1);
    // limit >= 3 here, so min(max(k - 1, 0), limit - 3) is the reference's choice.
    const __m256i s = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_sub_epi32(k, _mm256_set1_epi32(1)), _mm256_setzero_si256()),
        c.maxM3);
    // u = (float)((v - s) - 1) in double, as the reference.
    const __m128 ulo = _mm256_cvtpd_ps(
        _mm256_sub_pd(_mm256_sub_pd(lo, _mm256_cvtepi32_pd(_mm256_castsi256_si128(s))), one));
    const __m128 uhi = _mm256_cvtpd_ps(
        _mm256_sub_pd(_mm256_sub_pd(hi, _mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1))), one));
    const __m256 u = _mm256_insertf128_ps(_mm256_castps128_ps256(ulo), uhi, 1);
    const __m256 k13 = _mm256_set1_ps(1.0f / 3.0f), k16 = _mm256_set1_ps(1.0f / 6.0f);
    const __m256 h = _mm256_set1_ps(0.5f);
    const __m256 nu = _mm256_xor_ps(u, _mm256_set1_ps(-0.0f));
    const __m256 u2 = _mm256_mul_ps(u, u), u3 = _mm256_mul_ps(u2, u);
    Cub r;
    r.w[0] = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(nu, k13), _mm256_mul_ps(u2, h)),
                           _mm256_mul_ps(u3, k16));
    r.w[1] =
        _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(u, h)), u2),
                      _mm256_mul_ps(u3, h));
    r.w[2] = _mm256_sub_ps(_mm256_add_ps(u, _mm256_mul_ps(u2, h)), _mm256_mul_ps(u3, h));
    r.w[3] = _mm256_add_ps(_mm256_mul_ps(nu, k16), _mm256_mul_ps(u3, k16));
    for (int t = 0; t < 4; ++t)
        r.o[t] = scaled(clampEpi32(_mm256_add_epi32(s, _mm256_set1_epi32(t)), c.lo, c.hi), c);
    return r;
}

template <class T>
inline __m256 load8(const char *base, __m256i off);
template <>
inline __m256 load8<float>(const char *base, __m256i off) {
    return _mm256_i32gather_ps(reinterpret_cast<const float *>(base), off, 1);
}
template <>
inline __m256 load8<uint16_t>(const char *base, __m256i off) {
    const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), off, 1);
    return _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)));
}

struct Row {
    const char *src;
    int chan, channels;  // bytes between channels; processed channels
    int dstPix, dstCh;   // destination bytes between pixels, channels
    int lastOff;         // 16u: largest first-channel offset a gather may start at
    int lastOffPix;      // largest offset a four-element load may start at
    bool lanes;          // pixel order, 2 to 4 channels: pixels in lanes
    int pixBytes, span;  // bytes of a source pixel, of eight
    AxisConsts ax, ay;
};

// Warms the cache for the next destination row, as the 8u sampler does:
// where the map steps across source rows along a destination row, each row
// needs source lines the row before did not touch. One hint per group,
// `rows` source rows below its first pixel; a hint never faults.
// Groups of wide pixels span more than a cache line: the hint then goes to
// the group's last pixel as well, and to its middle from two lines on.
inline void prefetchBelow(const Row &r, __m256i off, int rows, int line) {
    const char *below = r.src + static_cast<intptr_t>(rows) * line;
    _mm_prefetch(below + _mm256_cvtsi256_si32(off), _MM_HINT_T0);
    if (r.span > 64) {
        _mm_prefetch(below + _mm256_extract_epi32(off, 7) + r.pixBytes - 1, _MM_HINT_T0);
        if (r.span >= 128) _mm_prefetch(below + _mm256_extract_epi32(off, 4), _MM_HINT_T0);
    }
}

inline bool beyond(const Row &r, __m256i off) {
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(off, _mm256_set1_epi32(r.lastOff))) != 0;
}

// Values of channel c of eight pixels, as floats (linear).
template <class T, bool Lerp>
inline __m256 linearChannel(const char *base, const __m256i o[4], __m256 fx, __m256 fy) {
    const __m256 a = load8<T>(base, o[0]), b = load8<T>(base, o[1]);
    const __m256 e = load8<T>(base, o[2]), f = load8<T>(base, o[3]);
    if (Lerp) {
        const __m256 t = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fx));
        const __m256 u = _mm256_add_ps(e, _mm256_mul_ps(_mm256_sub_ps(f, e), fx));
        return _mm256_add_ps(t, _mm256_mul_ps(_mm256_sub_ps(u, t), fy));
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    return _mm256_add_ps(
        _mm256_mul_ps(gy, _mm256_add_ps(_mm256_mul_ps(gx, a), _mm256_mul_ps(fx, b))),
        _mm256_mul_ps(fy, _mm256_add_ps(_mm256_mul_ps(gx, e), _mm256_mul_ps(fx, f))));
}

inline __m256 cubicChannel(const char *base, const Cub &cx, const Cub &cy, bool wide) {
    __m256 acc = _mm256_setzero_ps();
    for (int r = 0; r < 4; ++r) {
        __m256 h;
        for (int k = 0; k < 4; ++k) {
            const __m256i off = _mm256_add_epi32(cx.o[k], cy.o[r]);
            const __m256 p = wide ? load8<float>(base, off) : load8<uint16_t>(base, off);
            h = k == 0 ? _mm256_mul_ps(cx.w[0], p) : _mm256_add_ps(h, _mm256_mul_ps(cx.w[k], p));
        }
        acc = r == 0 ? _mm256_mul_ps(cy.w[0], h) : _mm256_add_ps(acc, _mm256_mul_ps(cy.w[r], h));
    }
    return acc;
}

// Stores channel values v[c] of eight pixels: lanes of mask only.
template <class T>
inline void store8(const Row &r, const __m256 *v, int mask, char *d) {
    alignas(32) T out[4][8];
    for (int c = 0; c < r.channels; ++c) {
        if constexpr (sizeof(T) == 4) {
            _mm256_store_ps(reinterpret_cast<float *>(out[c]), v[c]);
        } else {
            const __m256i i = clampEpi32(_mm256_cvtps_epi32(v[c]), _mm256_setzero_si256(),
                                         _mm256_set1_epi32(65535));
            const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi32(i, i), 0x08);
            _mm_store_si128(reinterpret_cast<__m128i *>(out[c]), _mm256_castsi256_si128(p));
        }
    }
    if (mask == 0xFF && r.dstPix == static_cast<int>(sizeof(T))) {
        for (int c = 0; c < r.channels; ++c) std::memcpy(d + c * r.dstCh, out[c], 8 * sizeof(T));
        return;
    }
    for (int j = 0; j < 8; ++j) {
        if (!(mask & (1 << j))) continue;
        for (int c = 0; c < r.channels; ++c)
            std::memcpy(d + j * r.dstPix + c * r.dstCh, &out[c][j], sizeof(T));
    }
}

// ---- pixel order, 2 to 4 channels: a pixel's channels in the lanes ----------
//
// Each tap of a pixel is one load of four elements (the processed channels
// and what follows them in the block); two pixels a register, pixel k in
// lane 0 and pixel k + 4 in lane 1, their weights broadcast over the lane.

template <class T>
inline __m256 loadPair(const char *p, const char *q);
template <>
inline __m256 loadPair<float>(const char *p, const char *q) {
    return _mm256_insertf128_ps(
        _mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float *>(p))),
        _mm_loadu_ps(reinterpret_cast<const float *>(q)), 1);
}
template <>
inline __m256 loadPair<uint16_t>(const char *p, const char *q) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    const __m128i v =
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double *>(q)));
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(v));
}

inline __m256 pairOf(const float *v, int k) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(v[k])), _mm_set1_ps(v[k + 4]),
                                1);
}

// Results of the pairs: pixel k's channels at out[4 k], as floats (32f) or
// rounded and clamped (16u, as int32).
template <class T>
inline void keepPair(__m256 v, float *out, int k) {
    if constexpr (sizeof(T) == 4) {
        _mm_store_ps(out + 4 * k, _mm256_castps256_ps128(v));
        _mm_store_ps(out + 4 * (k + 4), _mm256_extractf128_ps(v, 1));
    } else {
        const __m256i i =
            clampEpi32(_mm256_cvtps_epi32(v), _mm256_setzero_si256(), _mm256_set1_epi32(65535));
        _mm_store_si128(reinterpret_cast<__m128i *>(out + 4 * k), _mm256_castsi256_si128(i));
        _mm_store_si128(reinterpret_cast<__m128i *>(out + 4 * (k + 4)),
                        _mm256_extracti128_si256(i, 1));
    }
}

template <class T>
inline void storeLanes(const Row &r, const float *out, int mask, char *d) {
    for (int j = 0; j < 8; ++j) {
        if (!(mask & (1 << j))) continue;
        char *p = d + j * r.dstPix;
        for (int c = 0; c < r.channels; ++c) {
            if constexpr (sizeof(T) == 4) {
                std::memcpy(p + 4 * c, out + 4 * j + c, 4);
            } else {
                int v;
                std::memcpy(&v, out + 4 * j + c, 4);
                const uint16_t e = static_cast<uint16_t>(v);
                std::memcpy(p + 2 * c, &e, 2);
            }
        }
    }
}

template <class T, bool Lerp>
inline void linearLanes(const Row &r, const __m256i o[4], __m256 fx, __m256 fy, int mask, char *d) {
    alignas(32) int off[4][8];
    alignas(32) float wx[8], wy[8], out[32];
    for (int t = 0; t < 4; ++t) _mm256_store_si256(reinterpret_cast<__m256i *>(off[t]), o[t]);
    _mm256_store_ps(wx, fx);
    _mm256_store_ps(wy, fy);
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int k = 0; k < 4; ++k) {
        const __m256 a = loadPair<T>(r.src + off[0][k], r.src + off[0][k + 4]);
        const __m256 b = loadPair<T>(r.src + off[1][k], r.src + off[1][k + 4]);
        const __m256 e = loadPair<T>(r.src + off[2][k], r.src + off[2][k + 4]);
        const __m256 f = loadPair<T>(r.src + off[3][k], r.src + off[3][k + 4]);
        const __m256 px = pairOf(wx, k), py = pairOf(wy, k);
        __m256 v;
        if (Lerp) {
            const __m256 t = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), px));
            const __m256 u = _mm256_add_ps(e, _mm256_mul_ps(_mm256_sub_ps(f, e), px));
            v = _mm256_add_ps(t, _mm256_mul_ps(_mm256_sub_ps(u, t), py));
        } else {
            const __m256 gx = _mm256_sub_ps(one, px), gy = _mm256_sub_ps(one, py);
            v = _mm256_add_ps(
                _mm256_mul_ps(gy, _mm256_add_ps(_mm256_mul_ps(gx, a), _mm256_mul_ps(px, b))),
                _mm256_mul_ps(py, _mm256_add_ps(_mm256_mul_ps(gx, e), _mm256_mul_ps(px, f))));
        }
        keepPair<T>(v, out, k);
    }
    storeLanes<T>(r, out, mask, d);
}

template <class T>
inline void cubicLanes(const Row &r, const Cub &cx, const Cub &cy, int mask, char *d) {
    alignas(32) int ox[4][8], oy[4][8];
    alignas(32) float wx[4][8], wy[4][8], out[32];
    for (int t = 0; t < 4; ++t) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(ox[t]), cx.o[t]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(oy[t]), cy.o[t]);
        _mm256_store_ps(wx[t], cx.w[t]);
        _mm256_store_ps(wy[t], cy.w[t]);
    }
    for (int k = 0; k < 4; ++k) {
        __m256 acc = _mm256_setzero_ps();
        for (int row = 0; row < 4; ++row) {
            const char *p = r.src + oy[row][k], *q = r.src + oy[row][k + 4];
            __m256 h = _mm256_mul_ps(pairOf(wx[0], k), loadPair<T>(p + ox[0][k], q + ox[0][k + 4]));
            for (int t = 1; t < 4; ++t)
                h = _mm256_add_ps(h, _mm256_mul_ps(pairOf(wx[t], k),
                                                   loadPair<T>(p + ox[t][k], q + ox[t][k + 4])));
            acc = row == 0 ? _mm256_mul_ps(pairOf(wy[0], k), h)
                           : _mm256_add_ps(acc, _mm256_mul_ps(pairOf(wy[row], k), h));
        }
        keepPair<T>(acc, out, k);
    }
    storeLanes<T>(r, out, mask, d);
}

template <class T>
void sampleRow(const WarpKernelArgs &a, const float *xs, const float *ys, int n, char *d,
               int clipped, int planar) {
    const int bytes = static_cast<int>(sizeof(T));
    const int pix = planar ? bytes : a.srcChan * bytes;
    const int limX = clipped ? a.rect.right : a.srcMaxX;
    const int limY = clipped ? a.rect.bottom : a.srcMaxY;
    const bool linear = a.interp == ZEL_INTER_LINEAR;
    const WarpSampleRowFFn plain = sizeof(T) == 4 ? ownWarpSampleRow_32f : ownWarpSampleRow_16u;
    // Offsets are 32-bit: blocks whose offsets (and the loads' reach past
    // the last pixel) do not all fit an int take the plain sampler too.
    if (a.channelCount > 4 || (linear && (limX == 0 || limY == 0)) ||
        (!linear && (a.srcMaxX < 3 || a.srcMaxY < 3)) || !ownWarpBlockFits(a, pix, 64)) {
        plain(a, xs, ys, n, d, clipped, planar);
        return;
    }
    Row r;
    r.src = a.srcStart;
    r.chan = planar ? a.srcChan : bytes;
    r.channels = a.channelCount;
    r.dstPix = planar ? bytes : a.dstChan * bytes;
    r.dstCh = planar ? a.dstChan : bytes;
    // A 4-byte read of channel c at first-channel offset o + c chan stays in
    // the block while o + 4 <= the end of the last pixel's first channel.
    const int64_t last =
        int64_t(a.srcY1 - a.srcY0) * a.srcLineStep + int64_t(a.srcX1 - a.srcX0) * pix + bytes - 4;
    r.lastOff = sizeof(T) == 4 ? INT32_MAX : static_cast<int>(last);
    // A four-element load at o stays in the block while it ends within the
    // last pixel.
    r.lastOffPix = static_cast<int>(last + 4 - bytes + pix - 4 * bytes);
    r.lanes = !planar && a.channelCount >= 2;
    r.pixBytes = pix;
    r.span = 8 * pix;
    r.ax = axisConsts(a.srcMaxX, limX, a.srcX0, a.srcX1, pix);
    r.ay = axisConsts(a.srcMaxY, limY, a.srcY0, a.srcY1, a.srcLineStep);
    // The straight linear form of the reference's 3- and 4-channel layouts.
    const bool lerp = !planar && ((a.channelCount == 3 && a.srcChan == 3 && a.dstChan == 3) ||
                                  (a.channelCount == 3 && a.srcChan == 4 && a.dstChan == 4) ||
                                  (a.channelCount == 4 && a.srcChan == 4 && a.dstChan == 4));
    float bounds[4];
    ownWarpRectBounds(a.rect, bounds);
    const __m256 rl = _mm256_set1_ps(bounds[0]), rr = _mm256_set1_ps(bounds[1]);
    const __m256 rt = _mm256_set1_ps(bounds[2]), rb = _mm256_set1_ps(bounds[3]);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 x = _mm256_loadu_ps(xs + j), y = _mm256_loadu_ps(ys + j);
        char *dj = d + static_cast<intptr_t>(j) * r.dstPix;
        int mask = 0xFF;
        if (clipped) {
            // The bounds are the floats nearest inside the rectangle, so
            // these compares equal the reference's double ones.
            const __m256 in = _mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(x, rl, _CMP_GE_OQ), _mm256_cmp_ps(x, rr, _CMP_LE_OQ)),
                _mm256_and_ps(_mm256_cmp_ps(y, rt, _CMP_GE_OQ), _mm256_cmp_ps(y, rb, _CMP_LE_OQ)));
            mask = _mm256_movemask_ps(in);
            if (mask == 0) continue;
        }
        __m256 v[4];
        if (linear) {
            const Lin lx = linearAxis(x, r.ax), ly = linearAxis(y, r.ay);
            const __m256i o[4] = {_mm256_add_epi32(lx.o0, ly.o0), _mm256_add_epi32(lx.o1, ly.o0),
                                  _mm256_add_epi32(lx.o0, ly.o1), _mm256_add_epi32(lx.o1, ly.o1)};
            if (r.lanes) {
                if (_mm256_movemask_epi8(
                        _mm256_cmpgt_epi32(o[3], _mm256_set1_epi32(r.lastOffPix))) != 0) {
                    plain(a, xs + j, ys + j, 8, dj, clipped, planar);
                } else if (lerp) {
                    prefetchBelow(r, o[2], 2, a.srcLineStep);
                    linearLanes<T, true>(r, o, lx.f, ly.f, mask, dj);
                } else {
                    prefetchBelow(r, o[2], 2, a.srcLineStep);
                    linearLanes<T, false>(r, o, lx.f, ly.f, mask, dj);
                }
                continue;
            }
            if (sizeof(T) == 2 && beyond(r, o[3])) {
                plain(a, xs + j, ys + j, 8, dj, clipped, planar);
                continue;
            }
            prefetchBelow(r, o[2], 2, a.srcLineStep);
            for (int c = 0; c < r.channels; ++c) {
                const char *base = r.src + static_cast<intptr_t>(c) * r.chan;
                v[c] = lerp ? linearChannel<T, true>(base, o, lx.f, ly.f)
                            : linearChannel<T, false>(base, o, lx.f, ly.f);
            }
        } else {
            const Cub cx = cubicAxis(x, r.ax), cy = cubicAxis(y, r.ay);
            if (r.lanes) {
                const __m256i top = _mm256_add_epi32(cx.o[3], cy.o[3]);
                if (_mm256_movemask_epi8(
                        _mm256_cmpgt_epi32(top, _mm256_set1_epi32(r.lastOffPix))) != 0)
                    plain(a, xs + j, ys + j, 8, dj, clipped, planar);
                else {
                    prefetchBelow(r, top, 2, a.srcLineStep);
                    cubicLanes<T>(r, cx, cy, mask, dj);
                }
                continue;
            }
            if (sizeof(T) == 2 && beyond(r, _mm256_add_epi32(cx.o[3], cy.o[3]))) {
                plain(a, xs + j, ys + j, 8, dj, clipped, planar);
                continue;
            }
            prefetchBelow(r, _mm256_add_epi32(cx.o[0], cy.o[3]), 2, a.srcLineStep);
            for (int c = 0; c < r.channels; ++c)
                v[c] =
                    cubicChannel(r.src + static_cast<intptr_t>(c) * r.chan, cx, cy, sizeof(T) == 4);
        }
        store8<T>(r, v, mask, dj);
    }
    if (j < n)
        plain(a, xs + j, ys + j, n - j, d + static_cast<intptr_t>(j) * r.dstPix, clipped, planar);
}

}  // namespace

void ownWarpSampleRow_16u_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                               char *d, int clipped, int planar) {
    sampleRow<uint16_t>(a, xs, ys, n, d, clipped, planar);
}
void ownWarpSampleRow_32f_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                               char *d, int clipped, int planar) {
    sampleRow<float>(a, xs, ys, n, d, clipped, planar);
}
