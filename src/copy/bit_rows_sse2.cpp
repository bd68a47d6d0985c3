// SSE2 middles of the bit rows, 16 destination bytes per step.
#include <emmintrin.h>

#include "copy/copy_table.h"

namespace {

// SSE2 shifts 16-bit lanes at the narrowest, so bits spill between the two bytes of a lane. keepL
// clears the low sh bits filled by the left shift's spill, and keepR keeps just the low sh bits of
// the right shift. The two parts then never overlap and OR joins them.
inline __m128i shifted(const unsigned char *p, __m128i left, __m128i right, __m128i keepL,
                       __m128i keepR) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
    return _mm_or_si128(_mm_and_si128(_mm_sll_epi16(v0, left), keepL),
                        _mm_and_si128(_mm_srl_epi16(v1, right), keepR));
}

// For sh = 5 the counts are 5 and 3, keepL is 0xE0 and keepR 0x1F. sh is a bit position in a byte,
// 0 to 7; at 0 keepR is 0 and the source passes through unchanged.
struct Shift {
    __m128i left, right, keepL, keepR;
    explicit Shift(int sh)
        : left(_mm_cvtsi32_si128(sh)),
          right(_mm_cvtsi32_si128(8 - sh)),
          keepL(_mm_set1_epi8(static_cast<char>((0xFF << sh) & 0xFF))),
          keepR(_mm_set1_epi8(static_cast<char>(0xFF >> (8 - sh)))) {}
    __m128i at(const unsigned char *p) const { return shifted(p, left, right, keepL, keepR); }
};

template <int Op, bool Masked>
int run(const unsigned char *a, int sha, const unsigned char *b, int shb, const unsigned char *m,
        int shm, unsigned char *d, int n, unsigned xorBits) {
    const Shift fa(sha), fb(shb), fm(shm);
    const __m128i all = _mm_set1_epi8(static_cast<char>(xorBits ? 0xFF : 0));
    int i = 0;
    // The second load ends at byte i + 16, which must still lie below n. With n = 40, steps run at
    // 0 and 16, and the 8 bytes from 32 on are left to the caller.
    for (; i + 17 <= n; i += 16) {
        const __m128i va = fa.at(a + i);
        __m128i r;
        if (Op == kBitAnd) r = _mm_and_si128(va, fb.at(b + i));
        else if (Op == kBitOr) r = _mm_or_si128(va, fb.at(b + i));
        else if (Op == kBitXor) r = _mm_xor_si128(va, all);
        else r = va;
        __m128i *pd = reinterpret_cast<__m128i *>(d + i);
        if (Masked) {
            // _mm_andnot_si128 inverts its first operand, so k must come first to keep the
            // destination bits outside the mask.
            const __m128i k = fm.at(m + i);
            r = _mm_or_si128(_mm_and_si128(r, k), _mm_andnot_si128(k, _mm_loadu_si128(pd)));
        }
        _mm_storeu_si128(pd, r);
    }
    return i;
}

}  // namespace

// Selects the loop built for this operation and mask use, so the choice is made once per call and
// not once per vector.
int ownBitBytes_sse2(int op, bool masked, const unsigned char *a, int sha, const unsigned char *b,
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
