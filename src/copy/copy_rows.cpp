// Row copies and fills: contiguous rows are single memcpy runs (the whole
// region at once when rows are back to back); other layouts go pixel by
// pixel; masked rows of 8-bit elements go eight pixels per mask byte.
#include "copy/copy_rows.h"

#include <cstdint>
#include <cstring>

#include "copy/bit_access.h"
#include "copy/bitwise.h"

namespace {

template <int N>
void copyPixels(const char *s, char *d, int W, int64_t sp, int64_t dp) {
    for (int x = 0; x < W; ++x, s += sp, d += dp) std::memcpy(d, s, N);
}

// One byte of every pixel of S bytes on both sides (a channel of interest
// of 8-bit pixels): byte stores only, eight loads before eight stores where
// the rows do not overlap.
template <int S>
void copyByteOfPixels(const char *s, char *d, int W) {
    int x = 0;
    const uintptr_t sa = reinterpret_cast<uintptr_t>(s), da = reinterpret_cast<uintptr_t>(d);
    const uintptr_t span = static_cast<uintptr_t>(W) * S;
    if (sa + span <= da || da + span <= sa) {
        for (; x + 8 <= W; x += 8, s += 8 * S, d += 8 * S) {
            char v[8];
            for (int i = 0; i < 8; ++i) v[i] = s[i * S];
            for (int i = 0; i < 8; ++i) d[i * S] = v[i];
        }
    }
    for (; x < W; ++x, s += S, d += S) *d = *s;
}

void copyPixelsAny(const char *s, char *d, int W, int64_t sp, int64_t dp, int bytes) {
    // (Four-byte pixels measured no faster that way.)
    if (bytes == 1 && sp == dp && sp == 2) return copyByteOfPixels<2>(s, d, W);
    if (bytes == 1 && sp == dp && sp == 3) return copyByteOfPixels<3>(s, d, W);
    switch (bytes) {
    case 1: return copyPixels<1>(s, d, W, sp, dp);
    case 2: return copyPixels<2>(s, d, W, sp, dp);
    case 3: return copyPixels<3>(s, d, W, sp, dp);
    case 4: return copyPixels<4>(s, d, W, sp, dp);
    case 6: return copyPixels<6>(s, d, W, sp, dp);
    case 8: return copyPixels<8>(s, d, W, sp, dp);
    case 12: return copyPixels<12>(s, d, W, sp, dp);
    case 16: return copyPixels<16>(s, d, W, sp, dp);
    default:
        for (int x = 0; x < W; ++x, s += sp, d += dp) std::memcpy(d, s, static_cast<size_t>(bytes));
    }
}

}  // namespace

void ownCopyRegion(const CopyRegion &c) {
    if (c.width <= 0 || c.height <= 0 || c.k <= 0) return;
    const int bytes = c.k * c.elementSize;
    const bool contiguous = c.srcPix == bytes && c.dstPix == bytes;
    const int64_t run = int64_t(c.width) * bytes;
    for (int p = 0; p < c.planes; ++p) {
        const char *s = c.src + p * c.srcPlane;
        char *d = c.dst + p * c.dstPlane;
        if (!c.mask && contiguous && c.srcStep == run && c.dstStep == run) {
            std::memcpy(d, s, static_cast<size_t>(run * c.height));
            continue;
        }
        for (int y = 0; y < c.height; ++y, s += c.srcStep, d += c.dstStep) {
            const char *m = c.mask ? c.mask + y * c.maskStep : nullptr;
            if (!m) {
                if (contiguous) std::memcpy(d, s, static_cast<size_t>(run));
                else copyPixelsAny(s, d, c.width, c.srcPix, c.dstPix, bytes);
            } else if (c.k == 1 && contiguous) {
                ownCopyRowMasked(s, d, m, c.maskBit, c.width, c.elementSize);
            } else {
                ownCopyPixelsMasked(s, d, m, c.maskBit, c.width, c.elementSize, c.k,
                                    static_cast<int>(c.srcPix), static_cast<int>(c.dstPix));
            }
        }
    }
}

void ownFillRegion(const CopyRegion &c, const void *value) {
    if (c.width <= 0 || c.height <= 0 || c.k <= 0) return;
    const int E = c.elementSize, bytes = c.k * E;
    const bool contiguous = c.dstPix == bytes;
    const bool uniform = E == 1 || [&] {
        const unsigned char *v = static_cast<const unsigned char *>(value);
        for (int i = 1; i < E; ++i)
            if (v[i] != v[0]) return false;
        return true;
    }();
    for (int p = 0; p < c.planes; ++p) {
        char *d = c.dst + p * c.dstPlane;
        for (int y = 0; y < c.height; ++y, d += c.dstStep) {
            const char *m = c.mask ? c.mask + y * c.maskStep : nullptr;
            if (!m && contiguous && uniform) {
                std::memset(d, *static_cast<const unsigned char *>(value),
                            static_cast<size_t>(int64_t(c.width) * bytes));
                continue;
            }
            char *q = d;
            for (int x = 0; x < c.width; ++x, q += c.dstPix) {
                if (m && !bits::bitAt(m, int64_t(c.maskBit) + x)) continue;
                for (int j = 0; j < c.k; ++j) std::memcpy(q + j * E, value, static_cast<size_t>(E));
            }
        }
    }
}

void ownFillBits(char *d, int dOff, int W, int H, int dStep, int v) {
    if (W <= 0 || H <= 0) return;
    d += dOff / 8;
    dOff %= 8;
    for (int y = 0; y < H; ++y, d += dStep) {
        unsigned char *p = reinterpret_cast<unsigned char *>(d);
        int x = 0;
        auto put = [&](int n, int at) {  // n bits at bit `at` of *p
            const unsigned m = ((0xFF00u >> n) & 0xFFu) >> at;
            *p = static_cast<unsigned char>(v ? (*p | m) : (*p & ~m));
        };
        if (dOff) {
            const int n = W < 8 - dOff ? W : 8 - dOff;
            put(n, dOff);
            x = n;
            ++p;
        }
        const int full = (W - x) / 8;
        std::memset(p, v ? 0xFF : 0, static_cast<size_t>(full));
        p += full;
        x += 8 * full;
        if (x < W) put(W - x, 0);
    }
}
