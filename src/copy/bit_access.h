// Unaligned word access and bit fetches shared by the run routines. Bit x
// of a row is bit 7 - (x mod 8) of byte x / 8; fetches return the bits
// most significant first and read only the bytes that hold them.
#ifndef ZEL_COPY_BIT_ACCESS_H
#define ZEL_COPY_BIT_ACCESS_H

#include <cstdint>
#include <cstring>

namespace bits {

inline uint64_t load64(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store64(unsigned char *p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint64_t byteSwap64(uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(v);
#else
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
    return (v << 32) | (v >> 32);
#endif
}

// The eight bytes at p as a big-endian word (x86 is little-endian).
inline uint64_t loadBe64(const unsigned char *p) { return byteSwap64(load64(p)); }
inline void storeBe64(unsigned char *p, uint64_t v) { store64(p, byteSwap64(v)); }

// Bits pos ... pos + 63 of the row at s, the first in the top bit.
inline uint64_t fetch64(const unsigned char *s, int64_t pos) {
    const unsigned char *p = s + (pos >> 3);
    const int sh = static_cast<int>(pos & 7);
    uint64_t w = loadBe64(p);
    if (sh != 0) w = (w << sh) | (p[8] >> (8 - sh));
    return w;
}

// Bits pos ... pos + n - 1 (1 <= n <= 8) in the top n bits of a byte; the
// low 8 - n bits are unspecified.
inline unsigned fetch8(const unsigned char *s, int64_t pos, int n) {
    const unsigned char *p = s + (pos >> 3);
    const int sh = static_cast<int>(pos & 7);
    unsigned v = static_cast<unsigned>(p[0]) << sh;
    if (sh + n > 8) v |= static_cast<unsigned>(p[1]) >> (8 - sh);
    return v & 0xFFu;
}

inline int bitAt(const char *row, int64_t pos) {
    return (static_cast<unsigned char>(row[pos >> 3]) >> (7 - (pos & 7))) & 1;
}

// The masked 1-bit row engines (bitwise_runs.cpp).
void andBitsMasked(const char *a, const char *b, const char *m, char *d, int aOff, int bOff,
                   int mOff, int dOff, int W, int H, int aStep, int bStep, int mStep, int dStep);
void orBitsMasked(const char *a, const char *b, const char *m, char *d, int aOff, int bOff,
                  int mOff, int dOff, int W, int H, int aStep, int bStep, int mStep, int dStep);
void xorBitsMasked(const char *s, const char *m, char *d, int sOff, int mOff, int dOff, int W,
                   int H, int sStep, int mStep, int dStep, uint32_t pattern);

}  // namespace bits

#endif
