// NEON middles of the bit rows, 16 destination bytes per step. NEON shifts
// each byte by its own count, so the byte-wise shift needs no masks: a
// right shift by 8 (sh = 0) gives zero.
#include <arm_neon.h>

#include "copy/copy_table.h"

namespace {

// vshlq_u8 shifts right when a count is negative, so right holds sh - 8. For sh = 3 that is -5,
// and p[0] = 0x12 with p[1] = 0xA5 gives 0x90 | 0x05 = 0x95.
struct Shift {
    int8x16_t left, right;
    explicit Shift(int sh)
        : left(vdupq_n_s8(static_cast<int8_t>(sh))),
          right(vdupq_n_s8(static_cast<int8_t>(sh - 8))) {}
    uint8x16_t at(const unsigned char *p) const {
        return vorrq_u8(vshlq_u8(vld1q_u8(p), left), vshlq_u8(vld1q_u8(p + 1), right));
    }
};

// b is read only for AND and OR, m only when Masked, and xorBits matters only as zero or not zero.
template <int Op, bool Masked>
int run(const unsigned char *a, int sha, const unsigned char *b, int shb, const unsigned char *m,
        int shm, unsigned char *d, int n, unsigned xorBits) {
    const Shift fa(sha), fb(shb), fm(shm);
    const uint8x16_t all = vdupq_n_u8(xorBits ? 0xFF : 0);
    int i = 0;
    // Each step loads 17 bytes of a source (p and p + 1, 16 each): n = 32 stops after one step, n
    // = 33 does two and returns 32.
    for (; i + 17 <= n; i += 16) {
        const uint8x16_t va = fa.at(a + i);
        uint8x16_t r;
        if (Op == kBitAnd) r = vandq_u8(va, fb.at(b + i));
        else if (Op == kBitOr) r = vorrq_u8(va, fb.at(b + i));
        else if (Op == kBitXor) r = veorq_u8(va, all);
        else r = va;
        // vbslq_u8 takes r where the mask bit is 1 and the old destination bit where it is 0.
        if (Masked) r = vbslq_u8(fm.at(m + i), r, vld1q_u8(d + i));
        vst1q_u8(d + i, r);
    }
    return i;
}

}  // namespace

// The index is op * 2 plus 1 when masked, so a masked AND is 1 and a plain copy 6; the default is
// the masked copy, 7.
int ownBitBytes_neon(int op, bool masked, const unsigned char *a, int sha, const unsigned char *b,
                     int shb, const unsigned char *m, int shm, unsigned char *d, int n,
                     unsigned xorBits) {
    switch (op * 2 + (masked ? 1 : 0)) {
    case 0: return run<kBitAnd, false>(a, sha, b, shb, m, shm, d, n, xorBits);
    case 1: return run<kBitAnd, true>(a, sha, b, shb, m, shm, d, n, xorBits);
    case 2: return run<kBitOr, false>(a, sha, b, shb, m, shm, d, n, xorBits);
    case 3: return run<kBitOr, true>(a, sha, b, shb, m, shm, d, n, xorBits);
    case 4: return run<kBitXor, false>(a, sha, b, shb, m, shm, d, n, xorBits);
    case 5: return run<kBitXor, true>(a, sha, b, shb, m, shm, d, n, xorBits);
    case 6: return run<kBitCopy, false>(a, sha, b, shb, m, shm, d, n, xorBits);
    default: return run<kBitCopy, true>(a, sha, b, shb, m, shm, d, n, xorBits);
    }
}
