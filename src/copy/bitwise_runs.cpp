// Byte runs and bit runs of the bitwise operations and the copy. Byte runs
// go a 64-bit word at a time once the destination is 8-byte aligned; bit
// runs go a big-endian 64-bit word of destination bits at a time, the
// source bits shifted into the destination's bit position. No byte of a
// source row past the one holding its last bit is read.
#include "copy/bitwise.h"

#include <cstring>

#include "copy/bit_access.h"
#include "copy/copy_table.h"
#include "frame/cpu.h"

namespace {

using bits::fetch64;
using bits::fetch8;
using bits::load64;
using bits::loadBe64;
using bits::store64;
using bits::storeBe64;

constexpr int kWordRun = 32;  // shorter runs go byte by byte

template <class Op>
void byteRun(const Op &op, const unsigned char *a, const unsigned char *b, unsigned char *d,
             int n) {
    int i = 0;
    if (n >= kWordRun) {
        for (; (reinterpret_cast<uintptr_t>(d + i) & 7) != 0; ++i) d[i] = op(a[i], b[i]);
        for (; i + 32 <= n; i += 32) {
            const uint64_t r0 = op(load64(a + i), load64(b + i));
            const uint64_t r1 = op(load64(a + i + 8), load64(b + i + 8));
            const uint64_t r2 = op(load64(a + i + 16), load64(b + i + 16));
            const uint64_t r3 = op(load64(a + i + 24), load64(b + i + 24));
            store64(d + i, r0);
            store64(d + i + 8, r1);
            store64(d + i + 16, r2);
            store64(d + i + 24, r3);
        }
    }
    for (; i < n; ++i) d[i] = op(a[i], b[i]);
}

struct AndOp {
    static constexpr int kKind = kBitAnd;
    unsigned xorBits() const { return 0; }
    template <class T>
    T operator()(T a, T b) const {
        return static_cast<T>(a & b);
    }
};
struct OrOp {
    static constexpr int kKind = kBitOr;
    unsigned xorBits() const { return 0; }
    template <class T>
    T operator()(T a, T b) const {
        return static_cast<T>(a | b);
    }
};
struct XorBitOp {
    static constexpr int kKind = kBitXor;
    uint64_t k;  // all ones or zero
    unsigned xorBits() const { return k != 0; }
    template <class T>
    T operator()(T a, T) const {
        return static_cast<T>(a ^ static_cast<T>(k));
    }
};
struct CopyOp {
    static constexpr int kKind = kBitCopy;
    unsigned xorBits() const { return 0; }
    template <class T>
    T operator()(T a, T) const {
        return a;
    }
};

// Reads successive 64-bit words of bits from a fixed bit position.
struct WordReader {
    const unsigned char *p;
    int sh;
    WordReader(const unsigned char *row, int64_t pos)
        : p(row ? row + (pos >> 3) : nullptr), sh(static_cast<int>(pos & 7)) {}
    uint64_t word(int i) const {
        const unsigned char *q = p + 8 * i;
        const uint64_t w = loadBe64(q);
        return sh ? (w << sh) | (q[8] >> (8 - sh)) : w;
    }
};

// One row of W destination bits at bit dOff of d (0..7) from sources at bit
// positions aOff, bOff (b ignored by one-source ops) and, when Masked, only
// where the bits of m at mOff are 1.
template <bool Masked, class Op>
void bitRow(const Op &op, BitBytesFn simd, const unsigned char *a, const unsigned char *b,
            const unsigned char *m, unsigned char *d, int64_t aOff, int64_t bOff, int64_t mOff,
            int dOff, int W) {
    int x = 0;
    if (dOff != 0) {
        const int n = W < 8 - dOff ? W : 8 - dOff;
        const unsigned r = op(fetch8(a, aOff, n), fetch8(b, bOff, n)) & 0xFFu;
        unsigned wm = ((0xFF00u >> n) & 0xFFu) >> dOff;
        if (Masked) wm &= fetch8(m, mOff, n) >> dOff;
        *d = static_cast<unsigned char>((*d & ~wm) | ((r >> dOff) & wm));
        x = n;
        ++d;
    }
    if (simd && W - x >= 8 * 64) {
        const int64_t pa = aOff + x, pb = bOff + x, pm = mOff + x;
        const int done =
            simd(Op::kKind, Masked, a + (pa >> 3), static_cast<int>(pa & 7), b + (pb >> 3),
                 static_cast<int>(pb & 7), Masked ? m + (pm >> 3) : nullptr,
                 static_cast<int>(pm & 7), d, (W - x) / 8, op.xorBits());
        x += 8 * done;
        d += done;
    }
    if (W - x >= 64) {
        // The source shifts stay the same for every word of the row.
        const WordReader ra(a, aOff + x), rb(b, bOff + x), rm(m, Masked ? mOff + x : 0);
        for (int i = 0; W - x >= 64; x += 64, d += 8, ++i) {
            uint64_t r = op(ra.word(i), rb.word(i));
            if (Masked) {
                const uint64_t k = rm.word(i);
                r = (r & k) | (loadBe64(d) & ~k);
            }
            storeBe64(d, r);
        }
    }
    for (; W - x >= 8; x += 8, ++d) {
        unsigned r = op(fetch8(a, aOff + x, 8), fetch8(b, bOff + x, 8)) & 0xFFu;
        if (Masked) {
            const unsigned k = fetch8(m, mOff + x, 8);
            r = (r & k) | (*d & ~k);
        }
        *d = static_cast<unsigned char>(r);
    }
    if (x < W) {
        const int n = W - x;
        const unsigned r = op(fetch8(a, aOff + x, n), fetch8(b, bOff + x, n)) & 0xFFu;
        unsigned wm = (0xFF00u >> n) & 0xFFu;
        if (Masked) wm &= fetch8(m, mOff + x, n);
        *d = static_cast<unsigned char>((*d & ~wm) | (r & wm));
    }
}

// A one-source op reads its source twice through the same pointer; the
// compiler drops the unused fetch.
template <bool Masked, class Op>
void bitRows(const Op &op, const char *a, const char *b, const char *m, char *d, int aOff, int bOff,
             int mOff, int dOff, int W, int H, int aStep, int bStep, int mStep, int dStep) {
    if (W <= 0 || H <= 0) return;
    const unsigned char *pa = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *pb = reinterpret_cast<const unsigned char *>(b);
    const unsigned char *pm = reinterpret_cast<const unsigned char *>(m);
    unsigned char *pd = reinterpret_cast<unsigned char *>(d) + dOff / 8;
    dOff %= 8;
    const BitBytesFn simd = ownCopyKernels().bitBytes;
    for (int y = 0; y < H; ++y) {
        bitRow<Masked>(op, simd, pa, pb, pm, pd, aOff, bOff, mOff, dOff, W);
        pa += aStep;
        pb += bStep;
        if (Masked) pm += mStep;
        pd += dStep;
    }
}

}  // namespace

void ownAndBytes(const char *a, const char *b, char *d, int n) {
    byteRun(AndOp(), reinterpret_cast<const unsigned char *>(a),
            reinterpret_cast<const unsigned char *>(b), reinterpret_cast<unsigned char *>(d), n);
}

void ownOrBytes(const char *a, const char *b, char *d, int n) {
    byteRun(OrOp(), reinterpret_cast<const unsigned char *>(a),
            reinterpret_cast<const unsigned char *>(b), reinterpret_cast<unsigned char *>(d), n);
}

void ownXorBytes(const char *s, char *d, int n, uint32_t pattern) {
    const unsigned char *ps = reinterpret_cast<const unsigned char *>(s);
    unsigned char *pd = reinterpret_cast<unsigned char *>(d);
    unsigned char p[4];
    for (int j = 0; j < 4; ++j) p[j] = static_cast<unsigned char>(pattern >> (8 * j));
    int i = 0;
    if (n >= kWordRun) {
        for (; (reinterpret_cast<uintptr_t>(pd + i) & 7) != 0; ++i)
            pd[i] = static_cast<unsigned char>(ps[i] ^ p[i & 3]);
        // The pattern word lined up with the element boundaries at byte i.
        unsigned char w[8];
        for (int j = 0; j < 8; ++j) w[j] = p[(i + j) & 3];
        const uint64_t k = load64(w);
        for (; i + 32 <= n; i += 32) {
            const uint64_t r0 = load64(ps + i) ^ k, r1 = load64(ps + i + 8) ^ k;
            const uint64_t r2 = load64(ps + i + 16) ^ k, r3 = load64(ps + i + 24) ^ k;
            store64(pd + i, r0);
            store64(pd + i + 8, r1);
            store64(pd + i + 16, r2);
            store64(pd + i + 24, r3);
        }
    }
    for (; i < n; ++i) pd[i] = static_cast<unsigned char>(ps[i] ^ p[i & 3]);
}

void ownAndBits(const char *a, const char *b, char *d, int aOff, int bOff, int dOff, int W, int H,
                int aStep, int bStep, int dStep) {
    bitRows<false>(AndOp(), a, b, nullptr, d, aOff, bOff, 0, dOff, W, H, aStep, bStep, 0, dStep);
}

void ownOrBits(const char *a, const char *b, char *d, int aOff, int bOff, int dOff, int W, int H,
               int aStep, int bStep, int dStep) {
    bitRows<false>(OrOp(), a, b, nullptr, d, aOff, bOff, 0, dOff, W, H, aStep, bStep, 0, dStep);
}

void ownXorBits(const char *s, char *d, int sOff, int dOff, int W, int H, int sStep, int dStep,
                uint32_t pattern) {
    const XorBitOp op{(pattern & 1u) ? ~uint64_t(0) : uint64_t(0)};
    bitRows<false>(op, s, s, nullptr, d, sOff, sOff, 0, dOff, W, H, sStep, sStep, 0, dStep);
}

void ownCopyBits(const char *s, char *d, int sOff, int dOff, int W, int H, int sStep, int dStep) {
    bitRows<false>(CopyOp(), s, s, nullptr, d, sOff, sOff, 0, dOff, W, H, sStep, sStep, 0, dStep);
}

// Masked bit kernels of the bitwise operations share the row engine.
namespace bits {
void andBitsMasked(const char *a, const char *b, const char *m, char *d, int aOff, int bOff,
                   int mOff, int dOff, int W, int H, int aStep, int bStep, int mStep, int dStep) {
    bitRows<true>(AndOp(), a, b, m, d, aOff, bOff, mOff, dOff, W, H, aStep, bStep, mStep, dStep);
}
void orBitsMasked(const char *a, const char *b, const char *m, char *d, int aOff, int bOff,
                  int mOff, int dOff, int W, int H, int aStep, int bStep, int mStep, int dStep) {
    bitRows<true>(OrOp(), a, b, m, d, aOff, bOff, mOff, dOff, W, H, aStep, bStep, mStep, dStep);
}
void xorBitsMasked(const char *s, const char *m, char *d, int sOff, int mOff, int dOff, int W,
                   int H, int sStep, int mStep, int dStep, uint32_t pattern) {
    const XorBitOp op{(pattern & 1u) ? ~uint64_t(0) : uint64_t(0)};
    bitRows<true>(op, s, s, m, d, sOff, sOff, mOff, dOff, W, H, sStep, sStep, mStep, dStep);
}
}  // namespace bits

namespace {
struct ExpandTable {
    uint64_t v[256];
    constexpr ExpandTable() : v() {
        for (int m = 0; m < 256; ++m) {
            uint64_t e = 0;
            for (int i = 0; i < 8; ++i)
                if (m & (0x80 >> i)) e |= uint64_t(0xFF) << (8 * i);
            v[m] = e;
        }
    }
};
constexpr ExpandTable kExpand;
}  // namespace

// Entries are little-endian words: byte i of the word in memory is pixel i.
const uint64_t kMaskExpand[256] = {
#define ZEL_E(i) kExpand.v[i]
#define ZEL_E8(i)                                                                               \
  ZEL_E(i), ZEL_E(i + 1), ZEL_E(i + 2), ZEL_E(i + 3), ZEL_E(i + 4), ZEL_E(i + 5), ZEL_E(i + 6), \
      ZEL_E(i + 7)
#define ZEL_E64(i)                                                                          \
  ZEL_E8(i), ZEL_E8(i + 8), ZEL_E8(i + 16), ZEL_E8(i + 24), ZEL_E8(i + 32), ZEL_E8(i + 40), \
      ZEL_E8(i + 48), ZEL_E8(i + 56)
    ZEL_E64(0), ZEL_E64(64), ZEL_E64(128), ZEL_E64(192)
#undef ZEL_E64
#undef ZEL_E8
#undef ZEL_E
};

namespace {

// Byte masks of eight pixels of N bytes each: word j of entry m covers
// bytes 8j ... 8j + 7 of the eight pixels.
template <int N>
struct PixelExpand {
    uint64_t v[256][N];
    constexpr PixelExpand() : v() {
        for (int m = 0; m < 256; ++m)
            for (int byte = 0; byte < 8 * N; ++byte)
                if (m & (0x80 >> (byte / N))) v[m][byte / 8] |= uint64_t(0xFF) << (8 * (byte % 8));
    }
};
constexpr PixelExpand<1> kExpand1;
constexpr PixelExpand<2> kExpand2;
constexpr PixelExpand<3> kExpand3;
constexpr PixelExpand<4> kExpand4;

// Eight adjacent pixels of N bytes per mask byte, blended a word at a time;
// runs of full mask bytes are copied at once; the rest one by one.
// Mask bytes from b on (below `end`) equal to v (0 or 0xFF), eight at a time
// where they can be.
int runOf(const unsigned char *mb, int b, int end, unsigned v) {
    const uint64_t word = v ? ~uint64_t(0) : 0;
    while (b + 8 <= end && load64(mb + b) == word) b += 8;
    while (b < end && mb[b] == v) ++b;
    return b;
}

// Pixels of N bytes, back to back, whose mask bytes line up with groups of
// eight: runs of empty and full mask bytes are found a word at a time, and
// mixed(b, k) copies group b under mask byte k. Returns the pixels done
// (whole mask bytes).
template <int N, class Mixed>
int copyByMaskBytes(const unsigned char *s, unsigned char *d, const unsigned char *mb, int W,
                    Mixed mixed) {
    const int end = W / 8;
    for (int b = 0; b < end;) {
        const unsigned k = mb[b];
        if (k == 0 || k == 0xFF) {
            const int e = runOf(mb, b + 1, end, k);
            if (k)
                std::memcpy(d + int64_t(8) * N * b, s + int64_t(8) * N * b,
                            size_t(8) * N * (e - b));
            b = e;
            continue;
        }
        mixed(b, k);
        ++b;
    }
    return 8 * end;
}

template <int N>
int copyEightAtATime(const unsigned char *s, unsigned char *d, const unsigned char *m, int mOff,
                     int W, const uint64_t (*table)[N]) {
    int x = 0;
    if ((mOff & 7) == 0)
        return copyByMaskBytes<N>(s, d, m + mOff / 8, W, [&](int b, unsigned k) {
            for (int j = 0; j < N; ++j) {
                const uint64_t e = table[k][j];
                unsigned char *q = d + int64_t(8) * N * b + 8 * j;
                store64(q, (load64(s + int64_t(8) * N * b + 8 * j) & e) | (load64(q) & ~e));
            }
        });
    for (; x + 8 <= W; x += 8, s += 8 * N, d += 8 * N) {
        const unsigned k = fetch8(m, static_cast<int64_t>(mOff) + x, 8);
        if (k == 0) continue;
        if (k == 0xFF) {
            int run = 8;
            while (x + run + 8 <= W && fetch8(m, static_cast<int64_t>(mOff) + x + run, 8) == 0xFF)
                run += 8;
            std::memcpy(d, s, static_cast<size_t>(run) * N);
            x += run - 8;
            s += (run - 8) * N;
            d += (run - 8) * N;
            continue;
        }
        for (int j = 0; j < N; ++j) {
            const uint64_t e = table[k][j];
            store64(d + 8 * j, (load64(s + 8 * j) & e) | (load64(d + 8 * j) & ~e));
        }
    }
    return x;
}

// Pixels of N bytes, back to back, whose mask bytes line up with groups of
// eight, the pixels of mixed mask bytes one by one. Returns the pixels done.
template <int N>
int copyAlignedRuns(const unsigned char *s, unsigned char *d, const unsigned char *mb, int W) {
    return copyByMaskBytes<N>(s, d, mb, W, [&](int b, unsigned k) {
        for (int i = 0; i < 8; ++i)
            if ((k >> (7 - i)) & 1)
                std::memcpy(d + (int64_t(8) * b + i) * N, s + (int64_t(8) * b + i) * N, N);
    });
}

// Pixels x ... W - 1 of N bytes one by one, a mask byte at a time.
template <int N>
void copyEachMasked(const unsigned char *s, unsigned char *d, const unsigned char *m, int mOff,
                    int x, int W, int sStride, int dStride) {
    for (; x < W; ++x) {
        const int64_t bit = static_cast<int64_t>(mOff) + x;
        if ((m[bit >> 3] >> (7 - (bit & 7))) & 1)
            std::memcpy(d + static_cast<int64_t>(x) * dStride,
                        s + static_cast<int64_t>(x) * sStride, N);
    }
}

}  // namespace

void ownCopyRowMasked(const char *s, char *d, const char *m, int mOff, int W, int esize) {
    ownCopyPixelsMasked(s, d, m, mOff, W, esize, 1, esize, esize);
}

void ownCopyPixelsMasked(const char *s, char *d, const char *m, int mOff, int W, int esize, int k,
                         int sStride, int dStride) {
    const unsigned char *pm = reinterpret_cast<const unsigned char *>(m);
    const unsigned char *ps = reinterpret_cast<const unsigned char *>(s);
    unsigned char *pd = reinterpret_cast<unsigned char *>(d);
    const int bytes = esize * k;
    int x = 0;
    if (sStride == bytes && dStride == bytes) {
        switch (bytes) {
        case 1: x = copyEightAtATime<1>(ps, pd, pm, mOff, W, kExpand1.v); break;
        case 2: x = copyEightAtATime<2>(ps, pd, pm, mOff, W, kExpand2.v); break;
        case 3: x = copyEightAtATime<3>(ps, pd, pm, mOff, W, kExpand3.v); break;
        case 4: x = copyEightAtATime<4>(ps, pd, pm, mOff, W, kExpand4.v); break;
        default:
            if ((mOff & 7) != 0) break;
            switch (bytes) {
            case 6: x = copyAlignedRuns<6>(ps, pd, pm + mOff / 8, W); break;
            case 8: x = copyAlignedRuns<8>(ps, pd, pm + mOff / 8, W); break;
            case 12: x = copyAlignedRuns<12>(ps, pd, pm + mOff / 8, W); break;
            case 16: x = copyAlignedRuns<16>(ps, pd, pm + mOff / 8, W); break;
            default: break;
            }
        }
    }
    switch (bytes) {
    case 1: return copyEachMasked<1>(ps, pd, pm, mOff, x, W, sStride, dStride);
    case 2: return copyEachMasked<2>(ps, pd, pm, mOff, x, W, sStride, dStride);
    case 3: return copyEachMasked<3>(ps, pd, pm, mOff, x, W, sStride, dStride);
    case 4: return copyEachMasked<4>(ps, pd, pm, mOff, x, W, sStride, dStride);
    case 6: return copyEachMasked<6>(ps, pd, pm, mOff, x, W, sStride, dStride);
    case 8: return copyEachMasked<8>(ps, pd, pm, mOff, x, W, sStride, dStride);
    case 12: return copyEachMasked<12>(ps, pd, pm, mOff, x, W, sStride, dStride);
    case 16: return copyEachMasked<16>(ps, pd, pm, mOff, x, W, sStride, dStride);
    default: break;
    }
    for (; x < W; ++x) {
        const int64_t bit = static_cast<int64_t>(mOff) + x;
        if ((pm[bit >> 3] >> (7 - (bit & 7))) & 1)
            std::memcpy(pd + static_cast<int64_t>(x) * dStride,
                        ps + static_cast<int64_t>(x) * sStride, static_cast<size_t>(bytes));
    }
}
