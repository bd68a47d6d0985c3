// Reference warp kernels: the three families (inside, clipped, spans) for
// 1-bit, and 8u / 16u / 32f in pixel and planar order. A family fixes
// which destination pixels are visited and replays the row constants of
// the whole call (double sums, one row at a time) from its first row, so a
// piece of a tiled call computes the very positions of the untiled call.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "warp/warp.h"
#include "warp/warp_table.h"
#include "warp/warp_sample.h"

using namespace warp_sample;

namespace {

using Family = WarpFamily;
constexpr Family kInside = kWarpInside, kClipped = kWarpClipped, kSpans = kWarpSpans;

template <class T>
struct Depth;
template <>
struct Depth<uint8_t> {
    static const int bytes = 1;
};
template <>
struct Depth<uint16_t> {
    static const int bytes = 2;
};
template <>
struct Depth<float> {
    static const int bytes = 4;
};

// Samples n positions of one row into consecutive destination pixels.
template <class T>
void sampleRow(const WarpKernelArgs &a, const Source &s, const float *xs, const float *ys, int n,
               char *d, int dstPix, int dstCh, bool clipped, bool planar) {
    const int limX = clipped ? a.rect.right : s.maxX;
    const int limY = clipped ? a.rect.bottom : s.maxY;
    // Straight-line linear form of the 3- and 4-channel pixel-order layouts.
    const bool straight = !planar && ((a.channelCount == 3 && a.srcChan == 3 && a.dstChan == 3) ||
                                      (a.channelCount == 3 && a.srcChan == 4 && a.dstChan == 4) ||
                                      (a.channelCount == 4 && a.srcChan == 4 && a.dstChan == 4));
    const double l = a.rect.left, r = a.rect.right, t = a.rect.top, b = a.rect.bottom;
    for (int j = 0; j < n; ++j, d += dstPix) {
        const float x = xs[j], y = ys[j];
        if (clipped) {
            const double dx = x, dy = y;
            if (!(l <= dx && dx <= r && t <= dy && dy <= b)) continue;
        }
        switch (a.interp) {
        case ZEL_INTER_NN: sampleNearest<T>(s, x, y, d, dstCh, a.channelCount); break;
        case ZEL_INTER_LINEAR:
            if constexpr (Depth<T>::bytes == 1)
                sampleLinear8u(s, x, y, limX, limY, d, dstCh, a.channelCount);
            else sampleLinearF<T>(s, x, y, limX, limY, d, dstCh, a.channelCount, straight);
            break;
        default:
            if constexpr (Depth<T>::bytes == 1) sampleCubic8u(s, x, y, d, dstCh, a.channelCount);
            else sampleCubicF<T>(s, x, y, d, dstCh, a.channelCount);
            break;
        }
    }
}

Source makeSource(const WarpKernelArgs &a, int bytes, bool planar) {
    Source s;
    s.start = a.srcStart;
    s.x0 = a.srcX0;
    s.y0 = a.srcY0;
    s.x1 = a.srcX1;
    s.y1 = a.srcY1;
    s.line = a.srcLineStep;
    s.pix = planar ? bytes : a.srcChan * bytes;
    s.chan = planar ? a.srcChan : bytes;
    s.maxX = a.srcMaxX;
    s.maxY = a.srcMaxY;
    return s;
}

// Calls row(d, firstColumn, n) for every row segment of a family with the
// segment's positions in the buffer; d is its first destination pixel (null
// when a.dstStart is null), firstColumn its whole-image column (spans).
template <class RowFn>
void walkRows(const WarpKernelArgs &a, Family family, int dstPixBytes, RowFn row) {
    const PerspectiveRowFn rowPass = ownWarpKernels().rowPass;
    const double *M = a.M;
    if (family != kSpans) {
        double D = M[8], A = M[2], B = M[5];
        for (int i = 0; i < a.rowSkip; ++i) {
            D += M[7];
            A += M[1];
            B += M[4];
        }
        for (int i = 0; i < a.H; ++i) {
            rowPass(a.buffer, a.colSkip, a.W, static_cast<float>(D), static_cast<float>(M[6]),
                    static_cast<float>(A), static_cast<float>(M[0]), static_cast<float>(B),
                    static_cast<float>(M[3]));
            row(a.dstStart ? a.dstStart + static_cast<intptr_t>(i) * a.dstLineStep : nullptr, 0,
                a.W);
            D += M[7];
            A += M[1];
            B += M[4];
        }
        return;
    }
    const double f = a.firstRow;
    double D = f * M[7] + M[8], A = M[1] * f + M[2], B = f * M[4] + M[5];
    const int lastRow = a.lastRow < a.rowHi ? a.lastRow : a.rowHi;
    // The rows above the piece's only carry the sums (a band low in the
    // image passes many).
    int y = a.firstRow;
    for (; y < a.rowLo && y <= lastRow; ++y) {
        D += M[7];
        A += M[1];
        B += M[4];
    }
    for (; y <= lastRow; ++y) {
        const int i = y - a.firstRow;
        const int l = a.leftSpans[i], r = a.rightSpans[i];
        const int c0 = l > a.colLo ? l : a.colLo, c1 = r < a.colHi ? r : a.colHi;
        if (r >= l && c1 >= c0) {
            const double dl = l;
            rowPass(a.buffer, c0 - l, c1 - c0 + 1, static_cast<float>(M[6] * dl + D),
                    static_cast<float>(M[6]), static_cast<float>(M[0] * dl + A),
                    static_cast<float>(M[0]), static_cast<float>(M[3] * dl + B),
                    static_cast<float>(M[3]));
            char *d = a.dstStart ? a.dstStart + static_cast<intptr_t>(y - a.dstY0) * a.dstLineStep +
                                       static_cast<intptr_t>(c0 - a.dstX0) * dstPixBytes
                                 : nullptr;
            row(d, c0, c1 - c0 + 1);
        }
        D += M[7];
        A += M[1];
        B += M[4];
    }
}

// Whether every source offset of the block, up to the last processed
// element, is an int (the offsets rows hold ints).
bool offsetsFit(const WarpKernelArgs &a, const Source &s, int bytes) {
    return ownWarpBlockFits(a, s.pix, int64_t{a.channelCount - 1} * s.chan + bytes);
}

// Nearest neighbour from the level's offsets, Bytes bytes a pixel.
template <int Bytes>
void copyNearest(const WarpKernelArgs &a, Family family, const Source &s, int dstPix) {
    const WarpOffsetsFn offsets = ownWarpKernels().nearestOffsets;
    walkRows(a, family, dstPix, [&](char *d, int, int n) {
        int *off = reinterpret_cast<int *>(a.buffer);
        offsets(a, s.pix, a.buffer, a.buffer + n, n, family == kClipped, off);
        for (int j = 0; j < n; ++j, d += dstPix) {
            int o;
            std::memcpy(&o, reinterpret_cast<const char *>(a.buffer) + 4 * j, 4);
            if (o >= 0) std::memcpy(d, s.start + o, Bytes);
        }
    });
}

// The level's kernel table, or the plain one for a destination that shares
// bytes with the source.
const WarpKernels &samplers(const WarpKernelArgs &a) {
    return a.sharesBytes ? ownWarpKernelsAt(kCpuLevelScalar) : ownWarpKernels();
}

// One channel of 8-bit pixels of 3 or 4 channels (a channel of interest),
// linear and cubic: the level's sampler of whole pixels fills a row buffer
// and the one channel is stored, only at the pixels the sampler writes (the
// clipped family's rectangle test). False, before anything is written, when
// the call is not one for it or the level has no such sampler.
bool wholePixels8u(const WarpKernelArgs &a, Family family, int dstPix) {
    const int C = a.srcChan;
    if (a.interp == ZEL_INTER_NN || a.channelCount != 1 || a.dstChan != C || (C != 3 && C != 4) ||
        a.srcFirst < 0 || a.srcFirst >= C)
        return false;
    const WarpSampleRowFn fn = samplers(a).sampleRow8u[C];
    if (fn == ownWarpSampleRow_8u_Px) return false;
    const int widest = family == kSpans ? a.colHi - a.colLo + 1 : a.W;
    if (widest <= 0 || widest > INT_MAX / 4) return false;
    OwnBlock row(ownMalloc(widest * C));
    if (!row) return false;
    WarpKernelArgs w = a;
    w.channelCount = C;
    w.srcStart = a.srcStart - a.srcFirst;
    w.srcFirst = 0;
    w.dstChan = C;
    const bool clipped = family == kClipped;
    const double l = a.rect.left, r = a.rect.right, t = a.rect.top, b = a.rect.bottom;
    const unsigned char *from = row.as<unsigned char>() + a.srcFirst;
    walkRows(a, family, dstPix, [&](char *d, int, int n) {
        if (!d) return;
        fn(w, a.buffer, a.buffer + n, n, row.as<char>(), clipped);
        const float *xs = a.buffer, *ys = a.buffer + n;
        for (int j = 0; j < n; ++j, d += dstPix) {
            if (clipped) {
                const double dx = xs[j], dy = ys[j];
                if (!(l <= dx && dx <= r && t <= dy && dy <= b)) continue;
            }
            *d = static_cast<char>(from[j * C]);
        }
    });
    return true;
}

template <class T, Family F, bool Planar>
void warpKernel(const WarpKernelArgs &a) {
    const int bytes = Depth<T>::bytes;
    const Source s = makeSource(a, bytes, Planar);
    const int dstPix = Planar ? bytes : a.dstChan * bytes;
    const int dstCh = Planar ? a.dstChan : bytes;
    const WarpKernels &t = samplers(a);
    if constexpr (bytes == 1 && !Planar) {
        // Layouts that process every one of 1, 3 or 4 channels have a slot.
        if (const WarpSampleRowFn fn = ownWarpSampleRow8u(t, a)) {
            walkRows(a, F, dstPix, [&](char *d, int, int n) {
                fn(a, a.buffer, a.buffer + n, n, d, F == kClipped);
            });
            return;
        }
    }
    if constexpr (bytes == 1 && !Planar) {
        if (wholePixels8u(a, F, dstPix)) return;
    }
    if constexpr (bytes == 1 && Planar) {
        const WarpSampleRowFn fn = t.sampleRow8uPlanar;
        walkRows(a, F, dstPix,
                 [&](char *d, int, int n) { fn(a, a.buffer, a.buffer + n, n, d, F == kClipped); });
        return;
    }
    if (a.interp == ZEL_INTER_NN && offsetsFit(a, s, bytes)) {
        // Source offsets, then the elements copied as they are; in pixel
        // order the processed channels of a pixel are one run of bytes on
        // both sides.
        if constexpr (!Planar) {
            switch (a.channelCount * bytes) {
            case 2: return copyNearest<2>(a, F, s, dstPix);
            case 3: return copyNearest<3>(a, F, s, dstPix);
            case 4: return copyNearest<4>(a, F, s, dstPix);
            case 6: return copyNearest<6>(a, F, s, dstPix);
            case 8: return copyNearest<8>(a, F, s, dstPix);
            case 12: return copyNearest<12>(a, F, s, dstPix);
            case 16: return copyNearest<16>(a, F, s, dstPix);
            default: break;
            }
        }
        walkRows(a, F, dstPix, [&](char *d, int, int n) {
            int *off = reinterpret_cast<int *>(a.buffer);
            t.nearestOffsets(a, s.pix, a.buffer, a.buffer + n, n, F == kClipped, off);
            for (int j = 0; j < n; ++j, d += dstPix) {
                int o;
                std::memcpy(&o, reinterpret_cast<const char *>(a.buffer) + 4 * j, 4);
                if (o < 0) continue;
                const char *p = s.start + o;
                for (int c = 0; c < a.channelCount; ++c)
                    std::memcpy(d + c * dstCh, p + c * s.chan, bytes);
            }
        });
        return;
    }
    if constexpr (bytes != 1) {
        if (a.interp != ZEL_INTER_NN) {
            const WarpSampleRowFFn fn = bytes == 2 ? t.sampleRow16u : t.sampleRow32f;
            walkRows(a, F, dstPix, [&](char *d, int, int n) {
                fn(a, a.buffer, a.buffer + n, n, d, F == kClipped, Planar);
            });
            return;
        }
    }
    walkRows(a, F, dstPix, [&](char *d, int, int n) {
        sampleRow<T>(a, s, a.buffer, a.buffer + n, n, d, dstPix, dstCh, F == kClipped, Planar);
    });
}

}  // namespace

void ownWarpSampleRow_8u_Px(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                            char *d, int clipped) {
    const Source s = makeSource(a, 1, false);
    sampleRow<uint8_t>(a, s, xs, ys, n, d, a.dstChan, 1, clipped != 0, false);
}

void ownWarpSampleRow_8u_Pl(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                            char *d, int clipped) {
    const Source s = makeSource(a, 1, true);
    sampleRow<uint8_t>(a, s, xs, ys, n, d, 1, a.dstChan, clipped != 0, true);
}

void ownWarpSampleRow_16u(const WarpKernelArgs &a, const float *xs, const float *ys, int n, char *d,
                          int clipped, int planar) {
    const Source s = makeSource(a, 2, planar != 0);
    sampleRow<uint16_t>(a, s, xs, ys, n, d, planar ? 2 : a.dstChan * 2, planar ? a.dstChan : 2,
                        clipped != 0, planar != 0);
}

void ownWarpSampleRow_32f(const WarpKernelArgs &a, const float *xs, const float *ys, int n, char *d,
                          int clipped, int planar) {
    const Source s = makeSource(a, 4, planar != 0);
    sampleRow<float>(a, s, xs, ys, n, d, planar ? 4 : a.dstChan * 4, planar ? a.dstChan : 4,
                     clipped != 0, planar != 0);
}

void ownWarpNearestOffsets(const WarpKernelArgs &a, int pixStep, const float *xs, const float *ys,
                           int n, int clipped, int *offsets) {
    const double l = a.rect.left, r = a.rect.right, t = a.rect.top, b = a.rect.bottom;
    for (int j = 0; j < n; ++j) {
        const float x = xs[j], y = ys[j];
        int o = -1;
        const double dx = x, dy = y;
        if (!clipped || (l <= dx && dx <= r && t <= dy && dy <= b)) {
            const int ix = clampInt(clampInt(roundEven(pullNear(x, a.srcMaxX)), 0, a.srcMaxX),
                                    a.srcX0, a.srcX1);
            const int iy = clampInt(clampInt(roundEven(pullNear(y, a.srcMaxY)), 0, a.srcMaxY),
                                    a.srcY0, a.srcY1);
            o = (iy - a.srcY0) * a.srcLineStep + (ix - a.srcX0) * pixStep;
        }
        std::memcpy(offsets + j, &o, sizeof o);
    }
}

namespace {

// The running box of a footprint: four lanes of minima and maxima of the
// pulled positions, so that consecutive positions do not wait for each
// other. Minima and maxima do not depend on the order they are taken in
// (pulled positions are never NaN), so the box is that of one running pair.
struct FootprintBox {
    float lo[2][4], hi[2][4];
    bool any = false;
    FootprintBox() {
        for (int l = 0; l < 4; ++l) {
            lo[0][l] = lo[1][l] = HUGE_VALF;
            hi[0][l] = hi[1][l] = -HUGE_VALF;
        }
    }
};

// Adds n positions of a row; the pull bounds are those of pullNear and
// pullLinear for the whole image's limits, taken once.
template <bool Linear, bool Clipped>
void addPositions(FootprintBox &box, const float *xs, const float *ys, int n, const float high[2],
                  const float edge[2], const double rect[4]) {
    auto pull = [](float v, float h, float e) {
        if (Linear) return !(v > -1.0f) ? 0.0f : (v < h ? v : e);
        const float w = !(v >= -1.0f) ? -1.0f : v;
        return w > h ? h : w;
    };
    // Locals, which the positions cannot alias.
    float lx[4], hx[4], ly[4], hy[4];
    for (int l = 0; l < 4; ++l) {
        lx[l] = box.lo[0][l];
        hx[l] = box.hi[0][l];
        ly[l] = box.lo[1][l];
        hy[l] = box.hi[1][l];
    }
    bool any = false;
    auto add = [&](int l, float x, float y) {
        if (Clipped) {
            const double dx = x, dy = y;
            if (!(rect[0] <= dx && dx <= rect[1] && rect[2] <= dy && dy <= rect[3])) return;
        }
        any = true;
        const float px = pull(x, high[0], edge[0]), py = pull(y, high[1], edge[1]);
        lx[l] = px < lx[l] ? px : lx[l];
        hx[l] = px > hx[l] ? px : hx[l];
        ly[l] = py < ly[l] ? py : ly[l];
        hy[l] = py > hy[l] ? py : hy[l];
    };
    int j = 0;
    for (; j + 4 <= n; j += 4)
        for (int l = 0; l < 4; ++l) add(l, xs[j + l], ys[j + l]);
    for (; j < n; ++j) add(0, xs[j], ys[j]);
    for (int l = 0; l < 4; ++l) {
        box.lo[0][l] = lx[l];
        box.hi[0][l] = hx[l];
        box.lo[1][l] = ly[l];
        box.hi[1][l] = hy[l];
    }
    box.any = box.any || any;
}

}  // namespace

bool ownWarpFootprint(const WarpKernelArgs &a, WarpFamily family, int box[4]) {
    const float high[2] = {pullHigh(a.srcMaxX), pullHigh(a.srcMaxY)};
    const float edge[2] = {pullEdge(a.srcMaxX), pullEdge(a.srcMaxY)};
    const double rect[4] = {static_cast<double>(a.rect.left), static_cast<double>(a.rect.right),
                            static_cast<double>(a.rect.top), static_cast<double>(a.rect.bottom)};
    const bool linear = a.interp == ZEL_INTER_LINEAR, clipped = family == kWarpClipped;
    FootprintBox b;
    walkRows(a, family, 0, [&](char *, int, int n) {
        const float *xs = a.buffer, *ys = a.buffer + n;
        if (linear) {
            if (clipped) addPositions<true, true>(b, xs, ys, n, high, edge, rect);
            else addPositions<true, false>(b, xs, ys, n, high, edge, rect);
        } else {
            if (clipped) addPositions<false, true>(b, xs, ys, n, high, edge, rect);
            else addPositions<false, false>(b, xs, ys, n, high, edge, rect);
        }
    });
    if (!b.any) return false;
    float lo[2], hi[2];
    for (int k = 0; k < 2; ++k) {
        lo[k] = b.lo[k][0];
        hi[k] = b.hi[k][0];
        for (int l = 1; l < 4; ++l) {
            lo[k] = b.lo[k][l] < lo[k] ? b.lo[k][l] : lo[k];
            hi[k] = b.hi[k][l] > hi[k] ? b.hi[k][l] : hi[k];
        }
    }
    box[0] = static_cast<int>(std::floor(lo[0]));
    box[1] = static_cast<int>(std::floor(lo[1]));
    box[2] = static_cast<int>(std::ceil(hi[0]));
    box[3] = static_cast<int>(std::ceil(hi[1]));
    return true;
}

bool ownWarpBlockFits(const WarpKernelArgs &a, int pixBytes, int64_t reach) {
    const int64_t last =
        int64_t{a.srcY1 - a.srcY0} * a.srcLineStep + int64_t{a.srcX1 - a.srcX0} * pixBytes + reach;
    return last <= INT32_MAX;
}

void ownWarpPullBounds(int limit, float *high, float *edge) {
    *high = pullHigh(limit);
    *edge = pullEdge(limit);
}

void ownWarpRectBounds(const OwnRect &rect, float bounds[4]) {
    // Integers past 2^24 may have no float: round the low bounds up and the
    // high bounds down to the nearest float.
    auto atLeast = [](int v) {
        const float f = static_cast<float>(v);
        return static_cast<double>(f) < v ? std::nextafter(f, HUGE_VALF) : f;
    };
    auto atMost = [](int v) {
        const float f = static_cast<float>(v);
        return static_cast<double>(f) > v ? std::nextafter(f, -HUGE_VALF) : f;
    };
    bounds[0] = atLeast(rect.left);
    bounds[1] = atMost(rect.right);
    bounds[2] = atLeast(rect.top);
    bounds[3] = atMost(rect.bottom);
}

namespace {

// 1-bit: nearest neighbour, bits most significant first.
void setBit(char *row, int bit, int value) {
    unsigned char *p = reinterpret_cast<unsigned char *>(row) + (bit >> 3);
    const unsigned char m = static_cast<unsigned char>(0x80u >> (bit & 7));
    *p = value ? static_cast<unsigned char>(*p | m) : static_cast<unsigned char>(*p & ~m);
}

int sourceBit(const WarpKernelArgs &a, float x, float y) {
    const int ix =
        clampInt(clampInt(roundEven(pullNear(x, a.srcMaxX)), 0, a.srcMaxX), a.srcX0, a.srcX1);
    const int iy =
        clampInt(clampInt(roundEven(pullNear(y, a.srcMaxY)), 0, a.srcMaxY), a.srcY0, a.srcY1);
    const int bit = ix - a.srcX0;
    const unsigned char *row = reinterpret_cast<const unsigned char *>(a.srcStart) +
                               static_cast<intptr_t>(iy - a.srcY0) * a.srcLineStep;
    return (row[bit >> 3] >> (7 - (bit & 7))) & 1;
}

template <Family F>
void warp1u(const WarpKernelArgs &a) {
    const double l = a.rect.left, r = a.rect.right, t = a.rect.top, b = a.rect.bottom;
    walkRows(a, F, 0, [&](char *d, int c0, int n) {
        // Inside / clipped rows start at bit dstBitOffset; span rows at the
        // whole-image column c0 counted from dstX0.
        const int bit0 = F == kSpans ? a.dstBitOffset + (c0 - a.dstX0) : a.dstBitOffset;
        for (int j = 0; j < n; ++j) {
            const float x = a.buffer[j], y = a.buffer[n + j];
            if (F == kClipped) {
                const double dx = x, dy = y;
                if (!(l <= dx && dx <= r && t <= dy && dy <= b)) continue;
            }
            setBit(d, bit0 + j, sourceBit(a, x, y));
        }
    });
}

}  // namespace

void ownWarpInside_1u(const WarpKernelArgs &a) { warp1u<kInside>(a); }
void ownWarpClipped_1u(const WarpKernelArgs &a) { warp1u<kClipped>(a); }
void ownWarpSpans_1u(const WarpKernelArgs &a) { warp1u<kSpans>(a); }

void ownWarpInside_8u_Px(const WarpKernelArgs &a) { warpKernel<uint8_t, kInside, false>(a); }
void ownWarpInside_8u_Pl(const WarpKernelArgs &a) { warpKernel<uint8_t, kInside, true>(a); }
void ownWarpInside_16u_Px(const WarpKernelArgs &a) { warpKernel<uint16_t, kInside, false>(a); }
void ownWarpInside_16u_Pl(const WarpKernelArgs &a) { warpKernel<uint16_t, kInside, true>(a); }
void ownWarpInside_32f_Px(const WarpKernelArgs &a) { warpKernel<float, kInside, false>(a); }
void ownWarpInside_32f_Pl(const WarpKernelArgs &a) { warpKernel<float, kInside, true>(a); }
void ownWarpClipped_8u_Px(const WarpKernelArgs &a) { warpKernel<uint8_t, kClipped, false>(a); }
void ownWarpClipped_8u_Pl(const WarpKernelArgs &a) { warpKernel<uint8_t, kClipped, true>(a); }
void ownWarpClipped_16u_Px(const WarpKernelArgs &a) { warpKernel<uint16_t, kClipped, false>(a); }
void ownWarpClipped_16u_Pl(const WarpKernelArgs &a) { warpKernel<uint16_t, kClipped, true>(a); }
void ownWarpClipped_32f_Px(const WarpKernelArgs &a) { warpKernel<float, kClipped, false>(a); }
void ownWarpClipped_32f_Pl(const WarpKernelArgs &a) { warpKernel<float, kClipped, true>(a); }
void ownWarpSpans_8u_Px(const WarpKernelArgs &a) { warpKernel<uint8_t, kSpans, false>(a); }
void ownWarpSpans_8u_Pl(const WarpKernelArgs &a) { warpKernel<uint8_t, kSpans, true>(a); }
void ownWarpSpans_16u_Px(const WarpKernelArgs &a) { warpKernel<uint16_t, kSpans, false>(a); }
void ownWarpSpans_16u_Pl(const WarpKernelArgs &a) { warpKernel<uint16_t, kSpans, true>(a); }
void ownWarpSpans_32f_Px(const WarpKernelArgs &a) { warpKernel<float, kSpans, false>(a); }
void ownWarpSpans_32f_Pl(const WarpKernelArgs &a) { warpKernel<float, kSpans, true>(a); }

namespace {

// round(num / den), ties to even, den > 0.
int divRoundEven(int64_t num, int64_t den) {
    int64_t q = num / den, r = num % den;
    if (r < 0) {
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return static_cast<int>(q);
}

struct CubicTable {
    short w[1537][2];
    CubicTable() {
        // 16384 L0(d/512) = -(d-512)(d-1024)(d-1536) / 49152 and
        // 16384 L1(d/512) = d(d-1024)(d-1536) / 16384, rounded exactly.
        for (int64_t d = 0; d <= 1536; ++d) {
            w[d][0] = static_cast<short>(divRoundEven(-(d - 512) * (d - 1024) * (d - 1536), 49152));
            w[d][1] = static_cast<short>(divRoundEven(d * (d - 1024) * (d - 1536), 16384));
        }
    }
};

}  // namespace

const short (*ownWarpCubicTable())[2] {
    static const CubicTable table;
    return table.w;
}
