// Row runs for the tile copy and the bordered block: forward runs are one
// memcpy (bits: whole shifted bytes between a bit-wise head and tail),
// repeated pixels are filled by doubling copies.
#include "image/pixel_runs.h"

#include <cstring>

namespace {

// Copies and fills runs of pixels within a row, by bits or by whole bytes according to unit.
// ownCopyRun picks its path by step: a block copy or copyBitsForward for 1, one pixel spread by
// repeatPixel or fillBits for 0, and a pixel-by-pixel walk backwards for -1. ownFillRun uses the
// same two spreading helpers. Partial bytes are written through putBit, which keeps the
// neighbouring bits, so a run may start or end inside a byte.
inline int getBit(const unsigned char *row, int64_t i) {
    return (row[i >> 3] >> (7 - (i & 7))) & 1;
}

// Bit 0 is the top bit of byte 0, so i = 10 selects byte 1 with mask 0x20.
inline void putBit(unsigned char *row, int64_t i, int bit) {
    const unsigned char m = static_cast<unsigned char>(0x80u >> (i & 7));
    if (bit) row[i >> 3] = static_cast<unsigned char>(row[i >> 3] | m);
    else row[i >> 3] = static_cast<unsigned char>(row[i >> 3] & ~m);
}

void copyBitsForward(const unsigned char *src, int64_t s, unsigned char *dst, int64_t d,
                     int64_t n) {
    // Brings the destination to a byte boundary. With s = 3, d = 6 and n = 20, two bits go here,
    // two whole bytes follow with shift 5, and the last two bits go one by one.
    while (n > 0 && (d & 7) != 0) {
        putBit(dst, d++, getBit(src, s++));
        --n;
    }
    const int64_t bytes = n >> 3;
    const unsigned char *sp = src + (s >> 3);
    unsigned char *dp = dst + (d >> 3);
    const int shift = static_cast<int>(s & 7);
    // An aligned source needs its own path: the shifted loop would read sp[bytes], which may lie
    // past the run.
    if (shift == 0) {
        std::memcpy(dp, sp, static_cast<size_t>(bytes));
    } else {
        // Byte k takes bits from source bytes k and k + 1; the last of them,
        // sp[bytes], still holds bits of the run.
        for (int64_t k = 0; k < bytes; ++k)
            dp[k] = static_cast<unsigned char>((sp[k] << shift) | (sp[k + 1] >> (8 - shift)));
    }
    s += bytes * 8;
    d += bytes * 8;
    n -= bytes * 8;
    while (n-- > 0) putBit(dst, d++, getBit(src, s++));
}

void fillBits(unsigned char *dst, int64_t d, int64_t n, int bit) {
    while (n > 0 && (d & 7) != 0) {
        putBit(dst, d++, bit);
        --n;
    }
    const int64_t bytes = n >> 3;
    std::memset(dst + (d >> 3), bit ? 0xFF : 0, static_cast<size_t>(bytes));
    d += bytes * 8;
    n -= bytes * 8;
    while (n-- > 0) putBit(dst, d++, bit);
}

// Repeats the first `unit` bytes at p over n pixels.
void repeatPixel(char *p, int64_t n, int unit) {
    // The first pixel must already be in place. The filled part doubles each round: unit 3 and n =
    // 5 grow from 3 to 6, 12 and 15 bytes. A chunk is at most done bytes long, so memcpy's source
    // and target never overlap.
    const int64_t total = n * unit;
    int64_t done = unit;
    while (done < total) {
        const int64_t chunk = done < total - done ? done : total - done;
        std::memcpy(p + done, p, static_cast<size_t>(chunk));
        done += chunk;
    }
}

}  // namespace

void ownCopyRun(const char *src, int64_t srcIndex, int step, char *dst, int64_t dstIndex, int64_t n,
                int unit) {
    if (n <= 0) return;
    if (unit == 0) {
        const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
        unsigned char *d = reinterpret_cast<unsigned char *>(dst);
        if (step == 1) {
            copyBitsForward(s, srcIndex, d, dstIndex, n);
        } else if (step == 0) {
            fillBits(d, dstIndex, n, getBit(s, srcIndex));
        } else {
            for (int64_t k = 0; k < n; ++k) putBit(d, dstIndex + k, getBit(s, srcIndex - k));
        }
        return;
    }
    const char *s = src + srcIndex * unit;
    char *d = dst + dstIndex * unit;
    if (step == 1) {
        std::memcpy(d, s, static_cast<size_t>(n * unit));
    } else if (step == 0) {
        std::memcpy(d, s, static_cast<size_t>(unit));
        repeatPixel(d, n, unit);
    } else {
        for (int64_t k = 0; k < n; ++k)
            std::memcpy(d + k * unit, s - k * unit, static_cast<size_t>(unit));
    }
}

void ownFillRun(char *dst, int64_t dstIndex, int64_t n, const unsigned char *pattern, int unit) {
    if (n <= 0) return;
    if (unit == 0) {
        fillBits(reinterpret_cast<unsigned char *>(dst), dstIndex, n, pattern[0] & 1);
        return;
    }
    char *d = dst + dstIndex * unit;
    std::memcpy(d, pattern, static_cast<size_t>(unit));
    repeatPixel(d, n, unit);
}
