// NEON twins of the 16-bit and 32-bit pixel-order linear and cubic zoom
// kernels: 32-bit linear and cubic from zoom_deep_body.h (four doubles are
// two NEON registers; vrndi rounds in the current mode, as nearbyint), 16-bit
// linear below; planar images run plane by plane through the kernel table.
#include <arm_neon.h>

#include <cstdint>

#include "zoom/zoom.h"
#include "zoom/zoom_table.h"

namespace {

using F4 = float32x4_t;
inline F4 fLoad(const float *p) { return vld1q_f32(p); }
inline F4 fLoadU16(const uint16_t *p) { return vcvtq_f32_u32(vmovl_u16(vld1_u16(p))); }
inline void fStore(float *p, F4 v) { vst1q_f32(p, v); }
inline void fStream(float *p, F4 v) { vst1q_f32(p, v); }
inline F4 fAdd(F4 x, F4 y) { return vaddq_f32(x, y); }
inline F4 fSub(F4 x, F4 y) { return vsubq_f32(x, y); }
inline F4 fMul(F4 x, F4 y) { return vmulq_f32(x, y); }
inline F4 fSet(float v) { return vdupq_n_f32(v); }
inline void fTranspose(F4 &q0, F4 &q1, F4 &q2, F4 &q3) {
    const float32x4x2_t t01 = vtrnq_f32(q0, q1), t23 = vtrnq_f32(q2, q3);
    q0 = vcombine_f32(vget_low_f32(t01.val[0]), vget_low_f32(t23.val[0]));
    q1 = vcombine_f32(vget_low_f32(t01.val[1]), vget_low_f32(t23.val[1]));
    q2 = vcombine_f32(vget_high_f32(t01.val[0]), vget_high_f32(t23.val[0]));
    q3 = vcombine_f32(vget_high_f32(t01.val[1]), vget_high_f32(t23.val[1]));
}
inline void fPairs(const float *p0, const float *p1, const float *p2, const float *p3, F4 *s0,
                   F4 *s1) {
    const F4 a = vcombine_f32(vld1_f32(p0), vld1_f32(p1));
    const F4 b = vcombine_f32(vld1_f32(p2), vld1_f32(p3));
    *s0 = vuzp1q_f32(a, b);
    *s1 = vuzp2q_f32(a, b);
}
inline void fenceStreams() {}

struct D4 {
    float64x2_t lo, hi;
};
inline D4 dFrom(F4 f) { return {vcvt_f64_f32(vget_low_f32(f)), vcvt_high_f64_f32(f)}; }
inline D4 dAdd(D4 x, D4 y) { return {vaddq_f64(x.lo, y.lo), vaddq_f64(x.hi, y.hi)}; }
inline D4 dMul(D4 x, D4 y) { return {vmulq_f64(x.lo, y.lo), vmulq_f64(x.hi, y.hi)}; }
inline D4 dLoad(const double *p) { return {vld1q_f64(p), vld1q_f64(p + 2)}; }
inline D4 dSet(double v) { return {vdupq_n_f64(v), vdupq_n_f64(v)}; }
inline F4 dToFloat(D4 v) { return vcvt_high_f32_f64(vcvt_f32_f64(v.lo), v.hi); }
// nearbyint((v + 0.00001) - 0.5), then limited to 0...65535 by vqmovun.
inline int32x2_t floorEps2(float64x2_t v) {
    const float64x2_t t = vsubq_f64(vaddq_f64(v, vdupq_n_f64(0.00001)), vdupq_n_f64(0.5));
    return vmovn_s64(vcvtq_s64_f64(vrndiq_f64(t)));
}
inline void dStore16(D4 v, uint16_t *p) {
    vst1_u16(p, vqmovun_s32(vcombine_s32(floorEps2(v.lo), floorEps2(v.hi))));
}

constexpr bool kEightLaneWindows = false;

}  // namespace

#include "zoom/zoom_deep_body.h"
#include "zoom/zoom_deep_four.h"

namespace {

// 16-bit: h = ((s0 >> 1) w0 + (s1 >> 1) w1) >> 14 in 32-bit lanes (below
// 2^30, so the reference's saturation to int16 never acts), one pixel per
// vector as in the body (one channel: lane 0).
void linearRow16(const ZoomKernelArgs &k, const uint16_t *row, int16_t *out) {
    const int *ci = k.colIdx;
    const int pix = k.srcPixStep, nCh = k.nCh;
    for (int i = 0; i < k.width; ++i) {
        const uint16_t *s = row + ci[i];
        int16_t *o = out + static_cast<std::ptrdiff_t>(i) * nCh;
        const int16_t *w = k.xW + 2 * i;
        if (static_cast<int64_t>(ci[i]) + pix + 4 <= k.srcRowElems) {
            const uint16x4_t s0 = vshr_n_u16(vld1_u16(s), 1), s1 = vshr_n_u16(vld1_u16(s + pix), 1);
            const uint32x4_t h = vmlal_n_u16(vmull_n_u16(s0, static_cast<uint16_t>(w[0])), s1,
                                             static_cast<uint16_t>(w[1]));
            vst1_s16(o, vreinterpret_s16_u16(vmovn_u32(vshrq_n_u32(h, 14))));
        } else {
            for (int c = 0; c < nCh; ++c) o[c] = linearScalar16(s + c, pix, w);
        }
    }
}

// 16-bit vertical: (h0 (16384 - wy) + h1 wy) >> 13 in 32-bit lanes, results
// in 0...65534.
void linearColumn16(const int16_t *h0, const int16_t *h1, int wy, int nE, uint16_t *dst) {
    const int16_t w0 = static_cast<int16_t>(kZoomOne - wy), w1 = static_cast<int16_t>(wy);
    int e = 0;
    for (; e + 4 <= nE; e += 4) {
        const int32x4_t v = vmlal_n_s16(vmull_n_s16(vld1_s16(h0 + e), w0), vld1_s16(h1 + e), w1);
        vst1_u16(dst + e, vqmovun_s32(vshrq_n_s32(v, 13)));
    }
    for (; e < nE; ++e)
        dst[e] = static_cast<uint16_t>((h0[e] * (kZoomOne - wy) + h1[e] * wy) >> 13);
}

bool linear16Deep(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh;
    linearRowPairs<1, uint16_t, int16_t>(
        a, reinterpret_cast<const uint16_t *>(a.src), reinterpret_cast<uint16_t *>(a.dst),
        [&](const uint16_t *row, int16_t *out) { linearRow16(a, row, out); },
        [&](const int16_t *h0, const int16_t *h1, int j, int, uint16_t *d) {
            linearColumn16(h0, h1, a.yW[j], nE, d);
        });
    return true;
}

}  // namespace

bool ownZoomLinear_16u_Px_neon(const ZoomKernelArgs &a) { return linear16Deep(a); }
bool ownZoomLinear_32f_Px_neon(const ZoomKernelArgs &a) { return linear32Deep(a); }
bool ownZoomCubic_16u_Px_neon(const ZoomKernelArgs &a) { return cubicDeep<uint16_t>(a); }
bool ownZoomCubic_32f_Px_neon(const ZoomKernelArgs &a) { return cubicDeep<float>(a); }
