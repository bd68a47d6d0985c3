// NEON row pass: the lanes of the plain pass, four at a time, with the same
// single-precision sums and exact divisions (bit-identical to it).
#include <arm_neon.h>

#include "warp/warp.h"
#include "warp/warp_table.h"

namespace {

// Numerators a, b and denominator d of four neighbouring columns, stepped together so that each
// quotient pairs sums of the same column.
struct Lanes {
    float32x4_t d, a, b;
};

inline void step(Lanes &s, float32x4_t d4, float32x4_t a4, float32x4_t b4) {
    s.d = vaddq_f32(s.d, d4);
    s.a = vaddq_f32(s.a, a4);
    s.b = vaddq_f32(s.b, b4);
}

// Multiply and add are separate steps, each with its own rounding; a fused form could change the
// last bit.
inline float32x4_t start(float v0, float v1, float32x4_t lane) {
    return vaddq_f32(vdupq_n_f32(v0), vmulq_f32(vdupq_n_f32(v1), lane));
}

}  // namespace

void ownPerspectiveRowFrom_neon(float *buffer, int skip, int n, float d0, float d1, float a0,
                                float a1, float b0, float b1) {
    if (n < 1) return;
    const float lanes[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    const float32x4_t lane = vld1q_f32(lanes);
    Lanes s = {start(d0, d1, lane), start(a0, a1, lane), start(b0, b1, lane)};
    const float32x4_t d4 = vdupq_n_f32(4.0f * d1), a4 = vdupq_n_f32(4.0f * a1),
                      b4 = vdupq_n_f32(4.0f * b1);
    // For skip = 6, one step brings the lanes to columns 4 to 7, and first = 2 then starts at
    // column 6.
    for (int g = skip / 4; g > 0; --g) step(s, d4, a4, b4);

    float *xs = buffer, *ys = buffer + n;
    int j = 0;
    float tx[4], ty[4];
    int first = skip % 4;
    if (first != 0) {
        vst1q_f32(tx, vdivq_f32(s.a, s.d));
        vst1q_f32(ty, vdivq_f32(s.b, s.d));
        // The bound on j matters when the row ends inside this group.
        for (; first < 4 && j < n; ++first, ++j) {
            xs[j] = tx[first];
            ys[j] = ty[first];
        }
        step(s, d4, a4, b4);
    }
    for (; j + 4 <= n; j += 4) {
        vst1q_f32(xs + j, vdivq_f32(s.a, s.d));
        vst1q_f32(ys + j, vdivq_f32(s.b, s.d));
        step(s, d4, a4, b4);
    }
    // One to three values remain: a full store at xs + j would overwrite the start of ys, and one
    // at ys + j would pass the 2n floats.
    if (j < n) {
        vst1q_f32(tx, vdivq_f32(s.a, s.d));
        vst1q_f32(ty, vdivq_f32(s.b, s.d));
        for (int l = 0; j < n; ++l, ++j) {
            xs[j] = tx[l];
            ys[j] = ty[l];
        }
    }
}
