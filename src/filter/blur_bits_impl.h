// Box blur of 1-bit images, included once per instruction set by
// blur_bits_sse2.cpp and blur_bits_avx2.cpp (the including file defines
// BLUR_BITS to name its entry point). The generic kernel sets an output bit when
// double(count) * weight >= 0.5, count the set bits of the window; the
// product is monotone in the count, so the bits are those of count >= T,
// T the least count that passes the same test (taken here in the caller's
// floating-point environment, as the generic kernel takes it). Column
// counts are 16-bit lanes (sixteen a step with AVX2, eight with SSE2), each
// updated from the bits of the entering and the leaving row; window counts
// are differences of prefix sums of the column counts, compared eight at a
// time and gathered into bytes by movemask, then merged into the
// destination row through the write mask.
#include <cstdint>
#include <cstring>

#include "filter/blur_table.h"
#include "frame/memory.h"
#include "image/image.h"

#if defined(__AVX2__)
#  include <immintrin.h>
#elif defined(__SSE2__)
#  include <emmintrin.h>
#endif

#if defined(__AVX2__) || defined(__SSE2__)

namespace {

// The generic kernel's test of one count.
bool passes(int64_t count, double weight) { return static_cast<double>(count) * weight >= 0.5; }

// The least count in 0 .. most + 1 that passes (most + 1 when none does).
int64_t threshold(int64_t most, double weight) {
    int64_t t = most + 1;
    if (weight > 0.0) {
        const double guess = 0.5 / weight;
        t = guess < 0.0 ? 0 : guess > static_cast<double>(most + 1) ? most + 1 : int64_t(guess);
    }
    while (t > 0 && passes(t - 1, weight)) --t;
    while (t <= most && !passes(t, weight)) ++t;
    return t;
}

// n (1..16) bits of a row from bit pos on, the first in bit 15 and zeros
// below the n-th; only the bytes holding them are read.
inline unsigned bits16(const unsigned char *row, int64_t pos, int n) {
    const unsigned char *p = row + (pos >> 3);
    const int off = static_cast<int>(pos & 7);
    const int bytes = (off + n + 7) >> 3;
    uint32_t w = 0;
    for (int i = 0; i < 3; ++i) w = (w << 8) | (i < bytes ? p[i] : 0u);
    return ((w << off) >> 8) & (0xFFFFu << (16 - n)) & 0xFFFFu;
}

// Bits 7 - k and k of a byte exchanged: movemask's lane order to the
// image's (first pixel in the high bit).
struct Reverse {
    uint8_t t[256];
    constexpr Reverse() : t() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int k = 0; k < 8; ++k) r |= ((i >> k) & 1) << (7 - k);
            t[i] = static_cast<uint8_t>(r);
        }
    }
};
constexpr Reverse kReverse;

#  if defined(__AVX2__)
constexpr int kLanes = 16;
using Lanes = __m256i;
inline Lanes loadLanes(const uint16_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline void storeLanes(uint16_t *p, Lanes v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
// -1 in lane k where bit 15 - k of b is set.
inline Lanes setLanes(unsigned b) {
    const __m256i lane =
        _mm256_setr_epi16(int16_t(0x8000), 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100,
                          0x0080, 0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001);
    return _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_set1_epi16(static_cast<int16_t>(b)), lane),
                              lane);
}
inline Lanes subLanes(Lanes a, Lanes b) { return _mm256_sub_epi16(a, b); }
inline Lanes addLanes(Lanes a, Lanes b) { return _mm256_add_epi16(a, b); }
// Bit k set where window count p[k + n] - p[k] > t, k = 0..7.
inline int passing8(const int32_t *p, int n, __m256i t) {
    const __m256i w = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + n)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(w, t)));
}
using Threshold = __m256i;
inline Threshold thresholdLanes(int32_t t) { return _mm256_set1_epi32(t); }
#  else
constexpr int kLanes = 8;
using Lanes = __m128i;
inline Lanes loadLanes(const uint16_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void storeLanes(uint16_t *p, Lanes v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
inline Lanes setLanes(unsigned b) {
    const __m128i lane =
        _mm_setr_epi16(int16_t(0x8000), 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100);
    return _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(b)), lane), lane);
}
inline Lanes subLanes(Lanes a, Lanes b) { return _mm_sub_epi16(a, b); }
inline Lanes addLanes(Lanes a, Lanes b) { return _mm_add_epi16(a, b); }
inline int passing4(const int32_t *p, int n, __m128i t) {
    const __m128i w = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(w, t)));
}
inline int passing8(const int32_t *p, int n, __m128i t) {
    return passing4(p, n, t) | passing4(p + 4, n, t) << 4;
}
using Threshold = __m128i;
inline Threshold thresholdLanes(int32_t t) { return _mm_set1_epi32(t); }
#  endif

// counts[c] += bit in + c - bit out + c of the image bits from src (a
// negative position: no bits), for columns 0 .. columns - 1.
void updateCounts(uint16_t *counts, const unsigned char *src, int64_t in, int64_t out,
                  int64_t columns) {
    for (int64_t c = 0; c < columns; c += kLanes) {
        const int n = columns - c < kLanes ? static_cast<int>(columns - c) : kLanes;
        Lanes v = loadLanes(counts + c);
        if (in >= 0) v = subLanes(v, setLanes(bits16(src, in + c, n)));
        if (out >= 0) v = addLanes(v, setLanes(bits16(src, out + c, n)));
        storeLanes(counts + c, v);
    }
}

}  // namespace

int BLUR_BITS(const BlurRequest &q) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int64_t columns = static_cast<int64_t>(width) + nCols;
    // 16-bit column counts, 32-bit prefix sums.
    if (nRows > 65535 || static_cast<int64_t>(nRows) * columns > INT32_MAX) return 0;
    // Each buffer starts on a 32-byte boundary of the (aligned) memory.
    auto rounded = [](int64_t n) { return (n + 31) / 32 * 32; };
    const int64_t countBytes = rounded((columns + 16) * 2),
                  prefixBytes = rounded((columns + 16) * 4);
    const int64_t rowBytes = (width + 7) / 8 + 32;
    const int64_t bytes = countBytes + prefixBytes + rowBytes;
    // Within the band's scratch when there is one: the generic kernel's
    // column sums fit it, and a band must not fail to get memory later.
    if (q.scratch != nullptr && bytes > q.scratchBytes) return 0;
    OwnBlock own;
    char *memory = static_cast<char *>(ownBlurBuffer(q, bytes, own));
    if (!memory) return 0;
    uint16_t *counts = reinterpret_cast<uint16_t *>(memory);
    int32_t *prefix = reinterpret_cast<int32_t *>(memory + countBytes);
    uint8_t *result = reinterpret_cast<uint8_t *>(memory + countBytes + prefixBytes);
    std::memset(memory, 0, static_cast<size_t>(bytes));

    const Threshold t = thresholdLanes(
        static_cast<int32_t>(threshold(static_cast<int64_t>(nRows) * nCols, q.blurWeight) - 1));
    const unsigned char *src = reinterpret_cast<const unsigned char *>(block->imageData);
    unsigned char *out = reinterpret_cast<unsigned char *>(dst->imageData);
    const int64_t srcStep = block->widthStep, dstStep = dst->widthStep;
    // Bit of block row 0 (the first window's top row) and column 0, and
    // the bits between rows.
    const int64_t srcBit0 =
        ownRoiX(block) + static_cast<int64_t>(ownRoiY(block) - q.anchorY) * srcStep * 8 - q.anchorX;
    const int64_t rowBits = srcStep * 8;
    const int64_t dstX = ownRoiX(dst), dstY = ownRoiY(dst);
    const int off = static_cast<int>(dstX & 7);
    const int64_t outBytes = (off + width + 7) / 8;

    for (int i = 0; i < nRows; ++i) updateCounts(counts, src, srcBit0 + i * rowBits, -1, columns);
    for (int y = 0; y < height; ++y) {
        int32_t sum = 0;
        prefix[0] = 0;
        for (int64_t c = 0; c < columns; ++c) prefix[c + 1] = sum += counts[c];
        for (int x = 0; x < width; x += 8)
            result[x >> 3] = kReverse.t[passing8(prefix + x, nCols, t)];
        // The result and mask bits moved to the destination's bit offset.
        const unsigned char *mrow = mask
                                        ? reinterpret_cast<const unsigned char *>(mask->imageData) +
                                              static_cast<int64_t>(y) * mask->widthStep
                                        : nullptr;
        unsigned prevR = 0, prevM = 0;
        unsigned char *drow = out + (dstY + y) * dstStep + (dstX >> 3);
        for (int64_t j = 0; j < outBytes; ++j) {
            const int64_t first = 8 * j - off;  // output pixel of the byte's high bit
            const unsigned r = j < (width + 7) / 8 ? result[j] : 0u;
            const unsigned mb = mrow ? (j < (width + 7) / 8 ? mrow[j] : 0u) : 0xFFu;
            const unsigned vr = ((prevR << 8 | r) >> off) & 0xFFu;
            unsigned sel = ((prevM << 8 | mb) >> off) & 0xFFu;
            if (first + 8 > width) sel &= (0xFF00u >> (width - first)) & 0xFFu;
            drow[j] = static_cast<unsigned char>((drow[j] & ~sel) | (vr & sel));
            prevR = r;
            prevM = mb;
        }
        if (y + 1 < height)
            updateCounts(counts, src, srcBit0 + (y + nRows) * rowBits, srcBit0 + y * rowBits,
                         columns);
    }
    return 1;
}

#else

int BLUR_BITS(const BlurRequest &) { return 0; }

#endif
