// NEON variant of the 8-bit box-sum engine (see Blur8uRows and the SSE2
// variant for the scheme): wrapping 16-bit column and prefix sums, window
// sums as differences of prefix sums, output trunc(S * weight) with the
// float product rounded toward zero (the caller sets that rounding, which
// FPCR applies to vector arithmetic as well).
#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "filter/blur.h"
#include "filter/blur_table.h"

namespace {

// Lane l of the result is lane l - N of v, zero below N.
template <int N>
inline uint16x8_t up(uint16x8_t v) {
    return vextq_u16(vdupq_n_u16(0), v, 8 - N);
}

// Prefix sums with stride C over the eight lanes.
template <int C>
inline uint16x8_t prefix8(uint16x8_t v) {
    v = vaddq_u16(v, up<C>(v));
    if constexpr (2 * C < 8) v = vaddq_u16(v, up<2 * C>(v));
    if constexpr (4 * C < 8) v = vaddq_u16(v, up<4 * C>(v));
    return v;
}

// The last C lanes of v repeated from lane 0 (lane l holds lane 8 - C + l mod C).
template <int C>
inline uint16x8_t carry8(uint16x8_t v) {
    return prefix8<C>(vextq_u16(v, vdupq_n_u16(0), 8 - C));
}

inline uint8_t scaled(uint16_t sum, float weight) {
    // Exact product in double, then truncation: floor(sum * weight).
    return static_cast<uint8_t>(static_cast<int>(static_cast<double>(sum) * weight));
}

// Eight outputs (0..255, as int16) from eight wrapped window sums.
inline int16x8_t scale8(uint16x8_t sums, float32x4_t w) {
    const float32x4_t lo = vcvtq_f32_u32(vmovl_u16(vget_low_u16(sums)));
    const float32x4_t hi = vcvtq_f32_u32(vmovl_high_u16(sums));
    const int32x4_t a = vcvtq_s32_f32(vmulq_f32(lo, w));
    const int32x4_t b = vcvtq_s32_f32(vmulq_f32(hi, w));
    return vcombine_s16(vmovn_s32(a), vmovn_s32(b));
}

inline uint16x8_t widen8(const uint8_t *p) { return vmovl_u8(vld1_u8(p)); }

template <int C>
void rows(const Blur8uRows &r) {
    const int64_t nSums = (static_cast<int64_t>(r.width) + r.nCols - 1) * C;
    const int64_t nOut = static_cast<int64_t>(r.width) * C;
    const int64_t shift = static_cast<int64_t>(r.nCols) * C;
    uint16_t *s = r.colSums;
    uint16_t *q = r.prefix;
    const float32x4_t w = vdupq_n_f32(r.weight);

    std::memset(s, 0, static_cast<size_t>(nSums) * 2);
    for (int i = 0; i < r.nRows; ++i) {
        const uint8_t *row = r.src + static_cast<int64_t>(i) * r.srcStep;
        int64_t e = 0;
        for (; e + 8 <= nSums; e += 8)
            vst1q_u16(s + e, vaddq_u16(vld1q_u16(s + e), widen8(row + e)));
        for (; e < nSums; ++e) s[e] = static_cast<uint16_t>(s[e] + row[e]);
    }
    for (int c = 0; c < C; ++c) q[c] = 0;

    for (int y = 0; y < r.height; ++y) {
        const bool update = y + 1 < r.height;
        const uint8_t *leave = r.src + static_cast<int64_t>(y) * r.srcStep;
        const uint8_t *enter = leave + static_cast<int64_t>(r.nRows) * r.srcStep;
        // Prefix sums of this row's column sums, then the sums of the next row.
        uint16x8_t carry = vdupq_n_u16(0);
        int64_t e = 0;
        for (; e + 8 <= nSums; e += 8) {
            const uint16x8_t v = vld1q_u16(s + e);
            const uint16x8_t pre = vaddq_u16(prefix8<C>(v), carry);
            vst1q_u16(q + C + e, pre);
            carry = carry8<C>(pre);
            if (update)
                vst1q_u16(s + e, vaddq_u16(v, vsubq_u16(widen8(enter + e), widen8(leave + e))));
        }
        for (; e < nSums; ++e) {
            q[C + e] = static_cast<uint16_t>(q[e] + s[e]);
            if (update) s[e] = static_cast<uint16_t>(s[e] + enter[e] - leave[e]);
        }

        const bool direct = !r.mask && r.firstChannel == 0 && r.writeCount == C &&
                            r.dstPixel == C && r.dstChannel == 0;
        uint8_t *out = direct ? r.dst + static_cast<int64_t>(y) * r.dstStep : r.row;
        int64_t i = 0;
        for (; i + 16 <= nOut; i += 16) {
            const uint16x8_t a = vsubq_u16(vld1q_u16(q + i + shift), vld1q_u16(q + i));
            const uint16x8_t b = vsubq_u16(vld1q_u16(q + i + 8 + shift), vld1q_u16(q + i + 8));
            vst1q_u8(out + i, vcombine_u8(vqmovun_s16(scale8(a, w)), vqmovun_s16(scale8(b, w))));
        }
        for (; i < nOut; ++i) out[i] = scaled(static_cast<uint16_t>(q[i + shift] - q[i]), r.weight);

        if (!direct) ownBlurStoreRow_8u(r, y);
    }
}

}  // namespace

void ownBlurRows_8u_neon(const Blur8uRows &r) {
    switch (r.channels) {
    case 1: rows<1>(r); break;
    case 2: rows<2>(r); break;
    case 3: rows<3>(r); break;
    default: rows<4>(r); break;
    }
}
