// NEON nearest-neighbour, linear and cubic 8-bit pixel-order zoom kernels
// (any channel count; planar images run plane by plane through the table).
//
// Nearest neighbour: each run of 16 destination elements whose source
// elements lie within 16 readable bytes is one table lookup (vqtbl1q) on a
// 16-byte load; other runs and the tail are copied element by element.
// Linear: the samples of eight elements are fetched one by one (the source
// columns follow no pattern), then (s0 w0 + s1 w1) >> 8 is formed in 32-bit
// lanes and saturated to int16 by vqmovn, as the reference's sat16; the
// vertical pass (h0 (16384 - wy) + h1 wy) >> 20 is exact in 32-bit lanes and
// vqmovun / vqmovn limit it to 0..255. Cubic: the horizontal pass is the
// reference's; the vertical pass forms the differences in single precision
// and the sum in double, two lanes at a time in the reference's order, and
// rounds with vrndi (the current rounding mode, as nearbyint).
#include <arm_neon.h>

#include <cstdint>

#include "frame/memory.h"
#include "zoom/zoom.h"
#include "zoom/zoom_row_pairs.h"
#include "zoom/zoom_table.h"

namespace {

// Per element of a destination row: source element offset and weights.
struct Elements {
    OwnBlock block;
    int *idx = nullptr;
    int16_t *w0 = nullptr, *w1 = nullptr;
    bool build(const ZoomKernelArgs &a, bool weights) {
        const int64_t nE = static_cast<int64_t>(a.width) * a.nCh;
        const int64_t bytes = nE * (weights ? 8 : 4) + 64;
        if (bytes > 0x7fffffff) return false;
        block.reset(ownMalloc(static_cast<int>(bytes)));
        if (!block.get()) return false;
        idx = static_cast<int *>(block.get());
        w0 = reinterpret_cast<int16_t *>(idx + nE);
        w1 = w0 + nE;
        for (int i = 0, e = 0; i < a.width; ++i)
            for (int k = 0; k < a.nCh; ++k, ++e) {
                idx[e] = a.colIdx[i] + k;
                if (weights) {
                    w0[e] = a.xW[2 * i];
                    w1[e] = a.xW[2 * i + 1];
                }
            }
        return true;
    }
};

inline int16_t sat16(int v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

void linearRow(const Elements &el, int nE, int pix, const uint8_t *row, int16_t *out) {
    int e = 0;
    for (; e + 8 <= nE; e += 8) {
        uint8_t s0[8], s1[8];
        for (int k = 0; k < 8; ++k) {
            s0[k] = row[el.idx[e + k]];
            s1[k] = row[el.idx[e + k] + pix];
        }
        const int16x8_t a = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(s0)));
        const int16x8_t b = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(s1)));
        const int16x8_t w0 = vld1q_s16(el.w0 + e), w1 = vld1q_s16(el.w1 + e);
        int32x4_t lo = vmull_s16(vget_low_s16(a), vget_low_s16(w0));
        int32x4_t hi = vmull_high_s16(a, w0);
        lo = vaddq_s32(lo, vmull_s16(vget_low_s16(b), vget_low_s16(w1)));
        hi = vaddq_s32(hi, vmull_high_s16(b, w1));
        vst1q_s16(out + e,
                  vcombine_s16(vqmovn_s32(vshrq_n_s32(lo, 8)), vqmovn_s32(vshrq_n_s32(hi, 8))));
    }
    for (; e < nE; ++e)
        out[e] = sat16((row[el.idx[e]] * el.w0[e] + row[el.idx[e] + pix] * el.w1[e]) >> 8);
}

void linearColumn(const int16_t *h0, const int16_t *h1, int wy, int nE, uint8_t *dst) {
    const int16x4_t c0 = vdup_n_s16(static_cast<int16_t>(kZoomOne - wy));
    const int16x4_t c1 = vdup_n_s16(static_cast<int16_t>(wy));
    int e = 0;
    for (; e + 8 <= nE; e += 8) {
        const int16x8_t a = vld1q_s16(h0 + e), b = vld1q_s16(h1 + e);
        const int32x4_t lo =
            vaddq_s32(vmull_s16(vget_low_s16(a), c0), vmull_s16(vget_low_s16(b), c1));
        const int32x4_t hi =
            vaddq_s32(vmull_s16(vget_high_s16(a), c0), vmull_s16(vget_high_s16(b), c1));
        const uint16x8_t v =
            vcombine_u16(vqmovun_s32(vshrq_n_s32(lo, 20)), vqmovun_s32(vshrq_n_s32(hi, 20)));
        vst1_u8(dst + e, vqmovn_u16(v));
    }
    for (; e < nE; ++e) {
        const int t = (h0[e] * (kZoomOne - wy) + h1[e] * wy) >> 20;
        dst[e] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
    }
}

// Two cubic values in double, in the order of ownCubicValue.
inline float64x2_t cubic2(float32x2_t pm1, float32x2_t p0, float32x2_t p1, float32x2_t p2,
                          const CubicWeights &w) {
    const float32x2_t d1 = vsub_f32(p0, pm1);
    const float32x2_t d2 = vsub_f32(vsub_f32(p1, p0), d1);
    const float32x2_t d3 = vsub_f32(vsub_f32(vadd_f32(p0, p2), vmul_f32(vdup_n_f32(2.0f), p1)), d2);
    float64x2_t v = vcvt_f64_f32(pm1);
    v = vaddq_f64(v, vmulq_f64(vdupq_n_f64(w.a), vcvt_f64_f32(d1)));
    v = vaddq_f64(v, vmulq_f64(vdupq_n_f64(w.b), vcvt_f64_f32(d2)));
    return vaddq_f64(v, vmulq_f64(vdupq_n_f64(w.c), vcvt_f64_f32(d3)));
}

// ownFloorEps limited to 0..255, two lanes.
inline int64x2_t floorEps2(float64x2_t v) {
    const float64x2_t r =
        vrndiq_f64(vsubq_f64(vaddq_f64(v, vdupq_n_f64(0.00001)), vdupq_n_f64(0.5)));
    // The limits taken on the whole number (max and min keep a NaN, which
    // converts to 0, as in ownFloorEps).
    return vcvtq_s64_f64(vminq_f64(vmaxq_f64(r, vdupq_n_f64(0.0)), vdupq_n_f64(255.0)));
}

void cubicRow(const ZoomKernelArgs &a, const uint8_t *row, float *buf) {
    const int nCh = a.nCh, pix = a.srcPixStep;
    for (int i = 0; i < a.width; ++i) {
        const CubicWeights w = ownCubicWeights(a.xF[i]);
        const uint8_t *s = row + a.colIdx[i];
        for (int k = 0; k < nCh; ++k)
            buf[i * nCh + k] = static_cast<float>(ownCubicValue(
                static_cast<float>(s[k - pix]), static_cast<float>(s[k]),
                static_cast<float>(s[k + pix]), static_cast<float>(s[k + 2 * pix]), w));
    }
}

void cubicColumn(float *const b[4], const CubicWeights &w, int nE, uint8_t *dst) {
    int e = 0;
    for (; e + 4 <= nE; e += 4) {
        const float32x4_t q0 = vld1q_f32(b[0] + e), q1 = vld1q_f32(b[1] + e),
                          q2 = vld1q_f32(b[2] + e), q3 = vld1q_f32(b[3] + e);
        const int64x2_t lo = floorEps2(
            cubic2(vget_low_f32(q0), vget_low_f32(q1), vget_low_f32(q2), vget_low_f32(q3), w));
        const int64x2_t hi = floorEps2(
            cubic2(vget_high_f32(q0), vget_high_f32(q1), vget_high_f32(q2), vget_high_f32(q3), w));
        dst[e] = static_cast<uint8_t>(vgetq_lane_s64(lo, 0));
        dst[e + 1] = static_cast<uint8_t>(vgetq_lane_s64(lo, 1));
        dst[e + 2] = static_cast<uint8_t>(vgetq_lane_s64(hi, 0));
        dst[e + 3] = static_cast<uint8_t>(vgetq_lane_s64(hi, 1));
    }
    for (; e < nE; ++e) {
        const int v = ownFloorEps(ownCubicValue(b[0][e], b[1][e], b[2][e], b[3][e], w));
        dst[e] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// The nearest-neighbour twin over `planes` planes of the call (1 for pixel
// order), its tables built once.
bool nn8(const ZoomKernelArgs &a, int planes) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, nG = nE / 16;
    Elements el;
    if (!el.build(a, false)) return false;
    // Per run: the first source element and the 16 lane offsets from it;
    // a base of -1 marks a run copied element by element.
    OwnBlock block(nG > 0 ? ownMalloc(nG * 20) : nullptr);
    if (nG > 0 && !block.get()) return false;
    int *base = block.as<int>();
    uint8_t *lanes = reinterpret_cast<uint8_t *>(base + nG);
    for (int g = 0; g < nG; ++g) {
        const int *idx = el.idx + 16 * g;
        int lo = idx[0], hi = idx[0];
        for (int k = 1; k < 16; ++k) {
            lo = idx[k] < lo ? idx[k] : lo;
            hi = idx[k] > hi ? idx[k] : hi;
        }
        const bool fits = hi - lo < 16 && lo >= 0 && static_cast<int64_t>(lo) + 16 <= a.srcRowElems;
        base[g] = fits ? lo : -1;
        for (int k = 0; k < 16; ++k)
            lanes[16 * g + k] = static_cast<uint8_t>(fits ? idx[k] - lo : 0);
    }
    for (int c = 0; c < planes; ++c) {
        const uint8_t *src =
            reinterpret_cast<const uint8_t *>(a.src) + static_cast<std::ptrdiff_t>(c) * a.srcPlane;
        uint8_t *dst =
            reinterpret_cast<uint8_t *>(a.dst) + static_cast<std::ptrdiff_t>(c) * a.dstPlane;
        for (int j = 0; j < a.height; ++j) {
            const uint8_t *srow = src + a.rowOff[j];
            uint8_t *drow = dst + static_cast<std::ptrdiff_t>(j) * a.dstStride;
            for (int g = 0; g < nG; ++g) {
                if (base[g] >= 0) {
                    vst1q_u8(drow + 16 * g,
                             vqtbl1q_u8(vld1q_u8(srow + base[g]), vld1q_u8(lanes + 16 * g)));
                } else {
                    for (int e = 16 * g; e < 16 * g + 16; ++e) drow[e] = srow[el.idx[e]];
                }
            }
            for (int e = 16 * nG; e < nE; ++e) drow[e] = srow[el.idx[e]];
        }
    }
    return true;
}

// The linear twin over `planes` planes of the call, its tables built once.
bool linear8(const ZoomKernelArgs &a, int planes) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    Elements el;
    if (!el.build(a, true)) return false;
    for (int c = 0; c < planes; ++c) {
        const uint8_t *src =
            reinterpret_cast<const uint8_t *>(a.src) + static_cast<std::ptrdiff_t>(c) * a.srcPlane;
        uint8_t *dst =
            reinterpret_cast<uint8_t *>(a.dst) + static_cast<std::ptrdiff_t>(c) * a.dstPlane;
        linearRowPairs<1, uint8_t, int16_t>(
            a, src, dst,
            [&](const uint8_t *row, int16_t *out) { linearRow(el, nE, pix, row, out); },
            [&](const int16_t *h0, const int16_t *h1, int j, int, uint8_t *d) {
                linearColumn(h0, h1, a.yW[j], nE, d);
            });
    }
    return true;
}

}  // namespace

bool ownZoomNN_8u_Px_neon(const ZoomKernelArgs &a) { return nn8(a, 1); }

bool ownZoomNN_8u_Pl_neon(const ZoomKernelArgs &a) { return nn8(ownZoomPlaneArgs(a), a.nCh); }

bool ownZoomLinear_8u_Px_neon(const ZoomKernelArgs &a) { return linear8(a, 1); }

bool ownZoomLinear_8u_Pl_neon(const ZoomKernelArgs &a) {
    return linear8(ownZoomPlaneArgs(a), a.nCh);
}

bool ownZoomCubic_8u_Px_neon(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(a.src);
    uint8_t *dst = reinterpret_cast<uint8_t *>(a.dst);
    float *b[4] = {static_cast<float *>(a.buf[0]), static_cast<float *>(a.buf[1]),
                   static_cast<float *>(a.buf[2]), static_cast<float *>(a.buf[3])};
    int prev = 0;
    for (int j = 0; j < a.height; ++j) {
        const int off = a.rowOff[j];
        for (int r = ownZoomCubicAdvance(b, nullptr, j, off, &prev, a.srcStride); r < 4; ++r)
            cubicRow(a, src + off + (r - 1) * a.srcStride, b[r]);
        cubicColumn(b, ownCubicWeights(a.yF[j]), nE,
                    dst + static_cast<std::ptrdiff_t>(j) * a.dstStride);
    }
    return true;
}
