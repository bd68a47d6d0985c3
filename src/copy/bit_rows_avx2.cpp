// AVX2 middles of the bit rows, 32 destination bytes per step.
#include <immintrin.h>

#include "copy/copy_table.h"

namespace {

// Builds 32 result bytes from the 33 source bytes p[0] ... p[32]. AVX2 has no shift for single
// bytes, so 16-bit lanes are shifted and the masks drop the bits that crossed in from the
// neighbouring byte. With sh = 3, p[0] = 0x12 and p[1] = 0xA5, 0x90 | 0x05 gives 0x95.
inline __m256i shifted(const unsigned char *p, __m128i left, __m128i right, __m256i keepL,
                       __m256i keepR) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    return _mm256_or_si256(_mm256_and_si256(_mm256_sll_epi16(v0, left), keepL),
                           _mm256_and_si256(_mm256_srl_epi16(v1, right), keepR));
}

// Counts and masks of one source, built once per run. sh = 3 gives keepL 0xF8 and keepR 0x07; sh =
// 0 gives keepR 0, so the following byte adds nothing.
struct Shift {
    __m128i left, right;
    __m256i keepL, keepR;
    explicit Shift(int sh)
        : left(_mm_cvtsi32_si128(sh)),
          right(_mm_cvtsi32_si128(8 - sh)),
          keepL(_mm256_set1_epi8(static_cast<char>((0xFF << sh) & 0xFF))),
          keepR(_mm256_set1_epi8(static_cast<char>(0xFF >> (8 - sh)))) {}
    __m256i at(const unsigned char *p) const { return shifted(p, left, right, keepL, keepR); }
};

template <int Op, bool Masked>
int run(const unsigned char *a, int sha, const unsigned char *b, int shb, const unsigned char *m,
        int shm, unsigned char *d, int n, unsigned xorBits) {
    const Shift fa(sha), fb(shb), fm(shm);
    const __m256i all = _mm256_set1_epi8(static_cast<char>(xorBits ? 0xFF : 0));
    int i = 0;
    // A step reads 33 bytes of a source, hence i + 33: n = 64 does one step and returns 32, n = 65
    // does two and returns 64.
    for (; i + 33 <= n; i += 32) {
        const __m256i va = fa.at(a + i);
        __m256i r;
        if (Op == kBitAnd) r = _mm256_and_si256(va, fb.at(b + i));
        else if (Op == kBitOr) r = _mm256_or_si256(va, fb.at(b + i));
        else if (Op == kBitXor) r = _mm256_xor_si256(va, all);
        else r = va;
        __m256i *pd = reinterpret_cast<__m256i *>(d + i);
        if (Masked) {
            // The store below writes all 32 bytes, so bits with a 0 in the mask are put back from
            // the destination.
            const __m256i k = fm.at(m + i);
            r = _mm256_or_si256(_mm256_and_si256(r, k),
                                _mm256_andnot_si256(k, _mm256_loadu_si256(pd)));
        }
        _mm256_storeu_si256(pd, r);
    }
    return i;
}

}  // namespace

// Folds op and masked into one index: kBitOr with a mask is 1 * 2 + 1 = 3. An index not listed
// runs the masked copy, so op must be a kBit code.
int ownBitBytes_avx2(int op, bool masked, const unsigned char *a, int sha, const unsigned char *b,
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
