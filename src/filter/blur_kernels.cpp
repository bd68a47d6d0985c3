// Generic box-sum kernels, one per depth. Each keeps one running sum per
// block column (the sum over nRows rows) and slides a window sum of nCols
// column sums along the row, so the work per output is constant.
//
// Integer depths sum exactly in 64 bits; the output is the window sum times
// the weight widened to double, truncated: floor(|S| * w) with S's sign.
// 32S and 32F keep single-precision column sums (each update formed in
// double and rounded to single) and a double window sum; all arithmetic
// runs with rounding toward zero, switched on for the kernel and undone on
// return.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "filter/blur.h"
#include "filter/blur_rounding.h"
#include "frame/memory.h"
#include "image/image.h"

namespace {

// Addressing of one block channel and one destination channel.
struct ChannelWalk {
    const char *src;             // block (0, 0) of the channel
    char *dst;                   // destination (0, 0) of the channel
    int64_t srcPixel, dstPixel;  // bytes between pixels
    int64_t srcRow, dstRow;      // bytes between rows
};

using Channels = BlurChannels;

// Walk of channel `k` (0-based within the processed range), both images
// addressed with the block's data order.
ChannelWalk channelWalk(const ZelImage *block, const ZelImage *dst, const Channels &ch, int k,
                        int anchorX, int anchorY, int elemSize) {
    const bool planar = block->dataOrder == ZEL_ORDER_PLANE;
    ChannelWalk w;
    w.srcRow = block->widthStep;
    w.dstRow = dst->widthStep;
    w.srcPixel = static_cast<int64_t>(elemSize) * (planar ? 1 : block->nChannels);
    w.dstPixel = static_cast<int64_t>(elemSize) * (planar ? 1 : dst->nChannels);
    const int bx = ownRoiX(block), by = ownRoiY(block);
    const int dx = ownRoiX(dst), dy = ownRoiY(dst);
    const int sc = ch.first - 1 + k, dc = ch.dstFirst - 1 + k;
    const int64_t srcPlane = static_cast<int64_t>(block->widthStep) * block->height;
    const int64_t dstPlane = static_cast<int64_t>(dst->widthStep) * dst->height;
    w.src = block->imageData + static_cast<int64_t>(by - anchorY) * w.srcRow +
            static_cast<int64_t>(bx - anchorX) * w.srcPixel +
            (planar ? sc * srcPlane : static_cast<int64_t>(sc) * elemSize);
    w.dst = dst->imageData + static_cast<int64_t>(dy) * w.dstRow +
            static_cast<int64_t>(dx) * w.dstPixel +
            (planar ? dc * dstPlane : static_cast<int64_t>(dc) * elemSize);
    return w;
}

inline bool maskBit(const ZelImage *mask, int x, int y) {
    if (!mask) return true;
    const unsigned char *row = reinterpret_cast<const unsigned char *>(mask->imageData) +
                               static_cast<int64_t>(y) * mask->widthStep;
    return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
}

template <class T>
inline T load(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void store(char *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Integer depths: exact 64-bit sums.
template <class T>
int blurInteger(const BlurRequest &q) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int anchorX = q.anchorX, anchorY = q.anchorY;
    const float blurWeight = q.blurWeight;
    const int64_t columns = static_cast<int64_t>(width) + nCols;
    const int64_t bytes = columns * static_cast<int64_t>(sizeof(int64_t));
    if (bytes > INT32_MAX) return 0;
    OwnBlock own;
    int64_t *s = static_cast<int64_t *>(ownBlurBuffer(q, bytes, own));
    if (!s) return 0;
    const double weight = blurWeight;
    BlurRoundTowardZero rounding;
    const Channels ch = ownBlurChannels(block, dst);
    for (int k = 0; k <= ch.last - ch.first; ++k) {
        const ChannelWalk w = channelWalk(block, dst, ch, k, anchorX, anchorY, sizeof(T));
        auto at = [&](int64_t x, int64_t y) {
            return load<T>(w.src + y * w.srcRow + x * w.srcPixel);
        };
        for (int64_t c = 0; c < columns; ++c) {
            int64_t sum = 0;
            for (int i = 0; i < nRows; ++i) sum += at(c, i);
            s[c] = sum;
        }
        for (int y = 0; y < height; ++y) {
            int64_t window = 0;
            for (int j = 0; j < nCols; ++j) window += s[j];
            char *drow = w.dst + static_cast<int64_t>(y) * w.dstRow;
            for (int x = 0; x < width; ++x) {
                if (maskBit(mask, x, y)) {
                    // Truncation of the exact product (rounding toward zero).
                    const double v = static_cast<double>(window) * weight;
                    store<T>(drow + x * w.dstPixel, static_cast<T>(static_cast<int64_t>(v)));
                }
                window += s[x + nCols] - s[x];
            }
            for (int64_t c = 0; c < columns; ++c) s[c] += at(c, y + nRows) - at(c, y);
        }
    }
    return 1;
}

template <class T>
inline T floatOutput(double v);
template <>
inline float floatOutput<float>(double v) {
    return static_cast<float>(v);
}
// Truncated, held to the 32-bit range (a rounded column sum can drift a
// hair past the extremes).
template <>
inline int32_t floatOutput<int32_t>(double v) {
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// 32S and 32F: single-precision column sums, double window sum.
template <class T>
int blurFloat(const BlurRequest &q) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int anchorX = q.anchorX, anchorY = q.anchorY;
    const float blurWeight = q.blurWeight;
    const int64_t columns = static_cast<int64_t>(width) + nCols;
    const Channels ch = ownBlurChannels(block, dst);
    // A carried walk keeps every channel's column sums.
    const int64_t kept = q.carry != kBlurCarryNone ? ch.last - ch.first + 1 : 1;
    const int64_t bytes = columns * 4 * kept;
    if (bytes > INT32_MAX) return 0;
    OwnBlock own;
    float *sums = static_cast<float *>(ownBlurBuffer(q, bytes, own));
    if (!sums) return 0;
    const double weight = blurWeight;
    BlurRoundTowardZero rounding;
    for (int k = 0; k <= ch.last - ch.first; ++k) {
        const ChannelWalk w = channelWalk(block, dst, ch, k, anchorX, anchorY, 4);
        auto at = [&](int64_t x, int64_t y) {
            return static_cast<double>(load<T>(w.src + y * w.srcRow + x * w.srcPixel));
        };
        float *s = sums + (kept > 1 ? k * columns : 0);
        for (int64_t c = 0; c < (q.carry == kBlurCarryOn ? 0 : columns); ++c) {
            if (q.start) {
                s[c] = q.start[k * columns + c];
                continue;
            }
            float sum = 0.0f;
            for (int i = 0; i < nRows; ++i)
                sum = static_cast<float>(static_cast<double>(sum) + at(c, i));
            s[c] = sum;
        }
        for (int y = 0; y < height; ++y) {
            double window = 0.0;
            for (int j = 0; j < nCols; ++j) window += static_cast<double>(s[j]);
            char *drow = w.dst + static_cast<int64_t>(y) * w.dstRow;
            for (int x = 0; x < width; ++x) {
                if (maskBit(mask, x, y))
                    store<T>(drow + x * w.dstPixel, floatOutput<T>(window * weight));
                window += static_cast<double>(s[x + nCols]) - static_cast<double>(s[x]);
            }
            for (int64_t c = 0; c < columns; ++c) {
                const double d = at(c, y + nRows) - at(c, y);
                s[c] = static_cast<float>(static_cast<double>(s[c]) + d);
            }
        }
    }
    return 1;
}

constexpr int kCarryAhead = 6;

// A hint that `p` is read soon; it never faults, wherever p points.
inline void prefetch(const char *p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The column sums of a split walk (see ownBlurCarryColumns): T the
// element type, Fast the three-channel front's float sums, the others the
// generic kernel's (each update formed in double, rounded to single).
template <class T, bool Fast>
void carryColumns(const BlurChain &b, int y0, int y1, const BlurKeep &keep, float *sums,
                  int packed) {
    BlurRoundTowardZero rounding;
    auto at = [&](int k, int64_t c, int64_t r) {
        return load<T>(b.src + r * b.row + c * b.pixel + k * b.channel);
    };
    for (int y = y0; y < y1 && y <= keep.last; ++y) {
        const int64_t r = y - y0;
        if (y == 0)
            for (int k = 0; k < b.channels; ++k) {
                float *s = sums + static_cast<int64_t>(k) * b.columns;
                for (int64_t c = 0; c < b.columns; ++c) {
                    float sum = 0.0f;
                    for (int i = 0; i < b.nRows; ++i) {
                        if (Fast) sum = sum + static_cast<float>(at(k, c, i));
                        else
                            sum = static_cast<float>(static_cast<double>(sum) +
                                                     static_cast<double>(at(k, c, i)));
                    }
                    s[c] = sum;
                }
            }
        if (keep.rows && *keep.next < keep.count && keep.rows[*keep.next] == y) {
            float *to = keep.snaps + *keep.next * keep.snapRow;
            if (packed > 1) {
                for (int64_t e = 0; e < b.columns; ++e)
                    to[(e % packed) * keep.snapChannel + e / packed] = sums[e];
            } else {
                for (int k = 0; k < b.channels; ++k)
                    std::memcpy(to + k * keep.snapChannel,
                                sums + static_cast<int64_t>(k) * b.columns,
                                static_cast<size_t>(b.columns) * sizeof(float));
            }
            ++*keep.next;
        }
        if (y == keep.last) break;
        // The rows entering a few steps on, asked for ahead: a chunk's rows
        // are short runs far apart, which the processor does not foresee.
        for (int k = 0; k < (b.channel < b.pixel ? 1 : b.channels); ++k) {
            const char *ahead = b.src + (r + b.nRows + kCarryAhead) * b.row + k * b.channel;
            for (int64_t i = 0; i < b.columns * b.pixel; i += 64) prefetch(ahead + i);
        }
        for (int k = 0; k < b.channels; ++k) {
            float *s = sums + static_cast<int64_t>(k) * b.columns;
            if (b.pixel == 4) {
                // Elements side by side: the same operations on a run.
                const char *leave = b.src + r * b.row + k * b.channel;
                const char *enter = leave + b.nRows * b.row;
                for (int64_t c = 0; c < b.columns; ++c) {
                    const T a = load<T>(leave + 4 * c), e = load<T>(enter + 4 * c);
                    if (Fast) {
                        s[c] = (s[c] - static_cast<float>(a)) + static_cast<float>(e);
                    } else {
                        const double d = static_cast<double>(e) - static_cast<double>(a);
                        s[c] = static_cast<float>(static_cast<double>(s[c]) + d);
                    }
                }
                continue;
            }
            for (int64_t c = 0; c < b.columns; ++c) {
                if (Fast) {
                    s[c] = (s[c] - static_cast<float>(at(k, c, r))) +
                           static_cast<float>(at(k, c, r + b.nRows));
                } else {
                    const double d = static_cast<double>(at(k, c, r + b.nRows)) -
                                     static_cast<double>(at(k, c, r));
                    s[c] = static_cast<float>(static_cast<double>(s[c]) + d);
                }
            }
        }
    }
}

}  // namespace

void ownBlurCarryColumns(const BlurChain &b, int y0, int y1, const BlurKeep &keep, float *sums) {
    auto run = [&](const BlurChain &chain, float *s, int packed) {
        if (chain.ints) carryColumns<int32_t, false>(chain, y0, y1, keep, s, packed);
        else if (chain.fast) carryColumns<float, true>(chain, y0, y1, keep, s, packed);
        else carryColumns<float, false>(chain, y0, y1, keep, s, packed);
    };
    // Channels side by side in every pixel: one run of elements, each its
    // own chain, walked in the order of the pixels.
    if (b.work && b.channels > 1 && b.channel * b.channels == b.pixel) {
        const int n = b.channels;
        const int64_t elements = int64_t{b.columns} * n;
        for (int64_t e = 0; e < elements; ++e) b.work[e] = sums[(e % n) * b.columns + e / n];
        BlurChain run1 = b;
        run1.channels = 1;
        run1.columns = static_cast<int>(elements);
        run1.pixel = b.channel;
        run1.channel = 0;
        run(run1, b.work, n);
        for (int64_t e = 0; e < elements; ++e) sums[(e % n) * b.columns + e / n] = b.work[e];
        return;
    }
    run(b, sums, 1);
}

BlurChannels ownBlurChannels(const ZelImage *block, const ZelImage *dst) {
    BlurChannels c;
    if (ownRoiCoi(block) > 0) {
        c.first = c.last = ownRoiCoi(block);
    } else {
        c.first = 1;
        c.last = block->nChannels - (block->alphaChannel != 0 ? 1 : 0);
    }
    c.dstFirst = ownRoiCoi(dst) > 0 ? ownRoiCoi(dst) : 1;
    return c;
}

int ownBlur_8u(const BlurRequest &q) { return blurInteger<uint8_t>(q); }
int ownBlur_8s(const BlurRequest &q) { return blurInteger<int8_t>(q); }
int ownBlur_16u(const BlurRequest &q) { return blurInteger<uint16_t>(q); }
int ownBlur_16s(const BlurRequest &q) { return blurInteger<int16_t>(q); }
int64_t ownBlurScratchBytes(const ZelImage *block, int width, int nCols) {
    // The largest of the kernels' buffers (blur_kernels.cpp, blur_float_impl.h,
    // blur_fast.cpp): the generic column sums, the float pixel, row and
    // three-channel sums, and the 8-bit and wide engines' sums, prefix sums
    // and row for up to four channels of two bytes.
    const int64_t cols = static_cast<int64_t>(width) + nCols;
    const int64_t c =
        std::min<int64_t>(4, block->dataOrder == ZEL_ORDER_PLANE ? 1 : block->nChannels);
    const int64_t sums = (cols - 1) * c + 16, prefix = cols * c + 16;
    const int64_t engine8u = 2 * sums + 2 * prefix + (width * c + 32) + 128;
    const int64_t wide = 4 * sums + 4 * prefix + (width * c + 32) * 2 + 128;
    // The float walk of eight rows: eight rows' column sums, and the column
    // sums of one plane, or of up to four when a walk in strips carries them.
    const bool floats = block->depth == ZEL_DEPTH_32F || block->depth == ZEL_DEPTH_32S;
    const int64_t rows = floats ? cols * 4 * (8 + 4) : 0;
    const int64_t bytes = std::max({cols * 16 + 32, engine8u, wide, rows});
    return bytes <= INT32_MAX ? bytes : -1;
}

void *ownBlurBuffer(const BlurRequest &q, int64_t bytes, OwnBlock &own) {
    if (q.scratch != nullptr && bytes <= q.scratchBytes) return q.scratch;
    // Carried sums live in the scratch alone.
    if (q.carry != kBlurCarryNone || bytes <= 0 || bytes > INT32_MAX) return nullptr;
    own.reset(ownMalloc(static_cast<int>(bytes)));
    return own.get();
}

int ownBlur_32s(const BlurRequest &q) { return blurFloat<int32_t>(q); }
int ownBlur_32f(const BlurRequest &q) { return blurFloat<float>(q); }

// 1-bit: counts of set bits; an output bit is 1 when count * weight >= 0.5.
int ownBlur_1u(const BlurRequest &q) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int anchorX = q.anchorX, anchorY = q.anchorY;
    const float blurWeight = q.blurWeight;
    const int64_t columns = static_cast<int64_t>(width) + nCols;
    const int64_t bytes = columns * 4;
    if (bytes > INT32_MAX) return 0;
    OwnBlock own;
    int32_t *s = static_cast<int32_t *>(ownBlurBuffer(q, bytes, own));
    if (!s) return 0;
    const double weight = blurWeight;
    const unsigned char *src = reinterpret_cast<const unsigned char *>(block->imageData);
    unsigned char *out = reinterpret_cast<unsigned char *>(dst->imageData);
    const int64_t srcStep = block->widthStep, dstStep = dst->widthStep;
    const int64_t srcBit0 =
        ownRoiX(block) + static_cast<int64_t>(ownRoiY(block) - anchorY) * srcStep * 8 - anchorX;
    const int64_t dstX = ownRoiX(dst), dstY = ownRoiY(dst);
    auto srcBit = [&](int64_t x, int64_t y) {
        const int64_t pos = srcBit0 + y * srcStep * 8 + x;
        return (src[pos >> 3] >> (7 - (pos & 7))) & 1;
    };
    for (int64_t c = 0; c < columns; ++c) {
        int32_t count = 0;
        for (int i = 0; i < nRows; ++i) count += srcBit(c, i);
        s[c] = count;
    }
    for (int y = 0; y < height; ++y) {
        int64_t count = 0;
        for (int j = 0; j < nCols; ++j) count += s[j];
        unsigned char *row = out + (dstY + y) * dstStep;
        for (int x = 0; x < width; ++x) {
            if (maskBit(mask, x, y)) {
                const int64_t pos = dstX + x;
                const unsigned char bit = static_cast<unsigned char>(0x80u >> (pos & 7));
                if (static_cast<double>(count) * weight >= 0.5) row[pos >> 3] |= bit;
                else row[pos >> 3] &= static_cast<unsigned char>(~bit);
            }
            count += s[x + nCols] - s[x];
        }
        for (int64_t c = 0; c < columns; ++c) s[c] += srcBit(c, y + nRows) - srcBit(c, y);
    }
    return 1;
}
