// Bordered blocks: any rectangle of a plain or tiled image, inside, across or
// wholly outside it, in an aligned buffer (a new one, or the caller's) whose
// outside pixels follow the image's border rule per side.
//
// The block is filled in three bands of rows (above, inside and below the
// image). In each band the columns form runs: the columns inside the image,
// then per side runs of consecutive source columns (forwards or backwards),
// one repeated column, or the side's constant. Rows of the bands above and
// below map to source rows the same way. Plain images are read in place;
// for tiled images the source pixels a band needs are first gathered, one
// rectangle per pair of row and column intervals, so that every tile is
// requested once per band, and the inside part of the middle band is read
// straight into the block.
//
// The runs, row intervals and row marks a fill needs sit in the buffer after
// the pixels, sized by how many columns and rows lie outside the image, so a
// block of an image in memory is filled without allocating; the gathered
// pixels of a tiled image take memory of their own.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "frame/pool.h"
#include "image/image.h"
#include "image/pixel_runs.h"

namespace {

enum Side { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };

}  // namespace

int64_t ownBorderCoordinate(int mode, int64_t i, int64_t n) {
    switch (mode) {
    case ZEL_BORDER_REPLICATE: return i < 0 ? 0 : n - 1;
    case ZEL_BORDER_REFLECT: {
        const bool before = i < 0;
        const int64_t f = before ? -i - 1 : i - n;
        const int64_t q = f / n, r = f % n;
        return (before == (q % 2 == 0)) ? r : n - 1 - r;
    }
    default: {  // ZEL_BORDER_WRAP
        const int64_t r = i % n;
        return r < 0 ? r + n : r;
    }
    }
}

namespace {

// The rule along one axis: block index i is image coordinate origin + i.
struct Axis {
    int64_t origin;
    int64_t extent;
    int beforeMode, beforeSide, afterMode, afterSide;

    // Source coordinate of block index i, or -1 with *side set for a constant.
    int64_t source(int64_t i, int *side) const {
        const int64_t c = origin + i;
        if (c >= 0 && c < extent) return c;
        const int mode = c < 0 ? beforeMode : afterMode;
        if (mode == ZEL_BORDER_CONSTANT) {
            *side = c < 0 ? beforeSide : afterSide;
            return -1;
        }
        return ownBorderCoordinate(mode, c, extent);
    }
};

// Where a run of a block row is read: the image (or the gathered pixels of a
// tiled image), the block row itself, or nowhere (already in place).
enum From { kFromSource, kFromBlock, kInPlace };

// Block indices start ... start + length - 1 take source coordinates first,
// first + step, ... (step +1, -1, or 0 for one repeated coordinate), or the
// constant of `side` when side >= 0.
struct Run {
    int start, length;
    int64_t first;
    int step;
    int side;
    int from;
};

// Bytes of count items of T in a workspace, kept 32-byte aligned.
template <class T>
int64_t carved(int64_t count) {
    return (std::max<int64_t>(count, 1) * static_cast<int64_t>(sizeof(T)) + 31) / 32 * 32;
}

// Where a fill's scratch comes from: carved from the caller's buffer after
// the pixels (sized by the bounds below), or allocated when there is none.
// A copy carves on from where the original stands, so a band's scratch is
// had again by the next band.
class Workspace {
public:
    Workspace(char *p, int64_t bytes) : p_(p), left_(bytes) {}

    // Scratch for count items of T (null when it cannot be had), held by
    // store when allocated.
    template <class T>
    T *take(int64_t count, OwnBlock *store) {
        if (count <= 0 || count > INT_MAX / static_cast<int64_t>(sizeof(T))) {
            store->reset();
            return nullptr;
        }
        if (p_ == nullptr) return allocated<T>(count, store);
        const int64_t bytes = carved<T>(count);
        if (bytes > left_) return nullptr;
        T *t = reinterpret_cast<T *>(p_);
        p_ += bytes;
        left_ -= bytes;
        return t;
    }

    // Scratch that is always allocated.
    template <class T>
    static T *allocated(int64_t count, OwnBlock *store) {
        if (count <= 0 || count > INT_MAX / static_cast<int64_t>(sizeof(T))) {
            store->reset();
            return nullptr;
        }
        store->reset(ownMalloc(static_cast<int>(count * static_cast<int64_t>(sizeof(T)))));
        return store->as<T>();
    }

private:
    char *p_;
    int64_t left_;
};

// Run-length form of the axis over block indices lo ... hi - 1; returns the
// number of runs, storing them when out is not null.
int buildRuns(const Axis &axis, int lo, int hi, Run *out) {
    int count = 0;
    for (int i = lo; i < hi;) {
        int side = -1;
        const int64_t c = axis.source(i, &side);
        Run run{i, 1, c, 1, c < 0 ? side : -1, kFromSource};
        int j = i + 1;
        if (c >= 0) {
            int s = -1;
            const int64_t c2 = j < hi ? axis.source(j, &s) : -1;
            if (c2 >= 0 && c2 - c >= -1 && c2 - c <= 1) {
                run.step = static_cast<int>(c2 - c);
                while (j < hi && axis.source(j, &s) == c + static_cast<int64_t>(j - i) * run.step)
                    ++j;
            }
        } else {
            int s = -1;
            while (j < hi && axis.source(j, &s) < 0 && s == side) ++j;
        }
        run.length = j - i;
        if (out != nullptr) out[count] = run;
        ++count;
        i = j;
    }
    return count;
}

// Runs of block indices lo ... hi - 1 in scratch memory (null on failure),
// cut at the image's edges so that the inside part is one run: at most one
// run per index outside the image, and one for the inside.
Run *makeRuns(const Axis &axis, int lo, int hi, int *count, Workspace &ws, OwnBlock *store) {
    const int a = static_cast<int>(std::clamp<int64_t>(-axis.origin, lo, hi));
    const int b = static_cast<int>(std::clamp<int64_t>(axis.extent - axis.origin, a, hi));
    const int64_t n = static_cast<int64_t>(buildRuns(axis, lo, a, nullptr)) +
                      buildRuns(axis, a, b, nullptr) + buildRuns(axis, b, hi, nullptr);
    *count = 0;
    Run *runs = ws.take<Run>(n, store);
    if (runs == nullptr) return nullptr;
    int k = buildRuns(axis, lo, a, runs);
    k += buildRuns(axis, a, b, runs + k);
    k += buildRuns(axis, b, hi, runs + k);
    *count = k;
    return runs;
}

// Disjoint source intervals lo ... hi and where each starts in a gathered
// buffer.
struct Interval {
    int64_t lo, hi, offset;
};

// Merged, sorted intervals of the source runs among runs[0 .. n); returns
// their count and the total length.
int mergeIntervals(const Run *runs, int n, Interval *out, int64_t *total) {
    int m = 0;
    for (int k = 0; k < n; ++k) {
        const Run &r = runs[k];
        if (r.side >= 0 || r.from != kFromSource) continue;
        const int64_t last = r.first + static_cast<int64_t>(r.length - 1) * r.step;
        out[m++] = {std::min(r.first, last), std::max(r.first, last), 0};
    }
    std::sort(out, out + m, [](const Interval &a, const Interval &b) { return a.lo < b.lo; });
    int merged = 0;
    for (int k = 0; k < m; ++k) {
        if (merged > 0 && out[k].lo <= out[merged - 1].hi + 1)
            out[merged - 1].hi = std::max(out[merged - 1].hi, out[k].hi);
        else out[merged++] = out[k];
    }
    int64_t offset = 0;
    for (int k = 0; k < merged; ++k) {
        out[k].offset = offset;
        offset += out[k].hi - out[k].lo + 1;
    }
    *total = offset;
    return merged;
}

// Position of source coordinate c in the gathered buffer.
int64_t gathered(const Interval *iv, int n, int64_t c) {
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (iv[mid].lo <= c) lo = mid;
        else hi = mid - 1;
    }
    return iv[lo].offset + (c - iv[lo].lo);
}

struct Layout {
    int unit;          // bytes of a pixel in one plane, 0 for bits
    int elementBytes;  // bytes of one channel value, 0 for bits
    int perPixel;      // channel values per pixel in one plane
    int planes;
    int64_t rowBytes;  // meaningful bytes of a block row
    int64_t step;      // block row stride
    int64_t plane;     // block plane stride
};

// One side's constant as a channel value (bits: 0 or 1).
void constantOf(const ZelImage *image, int side, unsigned char *value) {
    const int v = image->borderValues[side];
    switch (image->depth) {
    case ZEL_DEPTH_1U: value[0] = static_cast<unsigned char>(v & 1); break;
    case ZEL_DEPTH_8U:
    case ZEL_DEPTH_8S: value[0] = static_cast<unsigned char>(v & 0xFF); break;
    case ZEL_DEPTH_16U:
    case ZEL_DEPTH_16S: {
        const uint16_t u = static_cast<uint16_t>(v & 0xFFFF);
        std::memcpy(value, &u, 2);
        break;
    }
    case ZEL_DEPTH_32S: {
        const int32_t s = v;
        std::memcpy(value, &s, 4);
        break;
    }
    default: {
        const float f = static_cast<float>(v);
        std::memcpy(value, &f, 4);
        break;
    }
    }
}

class BlockBuilder {
public:
    BlockBuilder(const ZelImage *image, char *block, const Layout &layout, int64_t x, int64_t y,
                 int w, const Workspace &ws)
        : image_(image),
          block_(block),
          ws_(ws),
          L_(layout),
          x_(x),
          y_(y),
          w_(w),
          tiled_(image->tileInfo != nullptr) {
        for (int s = 0; s < 4; ++s) {
            modes_[s] = image->borderModes[s] & 3;
            constantOf(image, s, values_[s]);
        }
    }

    // Fills block rows j0 ... j1 - 1; false when a tile was not delivered or
    // scratch memory was not had.
    bool band(int j0, int j1) {
        if (j0 >= j1) return true;
        const int64_t H = image_->height;
        const int64_t r0 = y_ + j0;
        const bool above = r0 < 0, below = r0 >= H;
        const int rowSide = above ? kTop : kBottom;
        if ((above || below) && modes_[rowSide] == ZEL_BORDER_CONSTANT) {
            constantRows(j0, j1, rowSide);
            return true;
        }
        const Axis rows{y_, H, modes_[kTop], kTop, modes_[kBottom], kBottom};
        Axis cols{x_, image_->width, modes_[kLeft], kLeft, modes_[kRight], kRight};
        if (above || below) {
            cols.beforeMode = cols.afterMode = modes_[rowSide];
            cols.beforeSide = cols.afterSide = rowSide;
        }
        Workspace ws = ws_;
        int nRuns = 0;
        OwnBlock runStore;
        Run *runs = makeRuns(cols, 0, w_, &nRuns, ws, &runStore);
        if (runs == nullptr) return false;
        const bool middle = !above && !below;

        // In the middle band of a tiled image the inside columns go straight
        // into the block, and runs that repeat some of them read the block.
        int64_t insideLo = 0, insideHi = -1;
        if (tiled_ && middle) {
            insideLo = std::max<int64_t>(x_, 0);
            insideHi = std::min<int64_t>(x_ + w_, image_->width) - 1;
            if (insideLo <= insideHi) {
                if (ownCopyRectFromImage(image_, static_cast<int>(insideLo), static_cast<int>(r0),
                                         static_cast<int>(insideHi), static_cast<int>(y_ + j1 - 1),
                                         block_, static_cast<int>(insideLo - x_), j0,
                                         static_cast<int>(L_.step), static_cast<int>(L_.plane),
                                         L_.unit, L_.planes) != 0)
                    return false;
                for (int k = 0; k < nRuns; ++k) {
                    Run &r = runs[k];
                    if (r.side >= 0) continue;
                    const int64_t last = r.first + static_cast<int64_t>(r.length - 1) * r.step;
                    if (r.start == insideLo - x_) r.from = kInPlace;
                    else if (std::min(r.first, last) >= insideLo &&
                             std::max(r.first, last) <= insideHi)
                        r.from = kFromBlock;
                }
            }
        }

        // Rows of the band as source rows; their intervals index the row
        // buffers and, for tiled images, the gathered rows.
        int nRowRuns = 0;
        OwnBlock rowRunStore;
        Run *rowRuns = makeRuns(rows, j0, j1, &nRowRuns, ws, &rowRunStore);
        if (rowRuns == nullptr) return false;
        OwnBlock rowIvStore;
        Interval *rowIv = ws.take<Interval>(nRowRuns, &rowIvStore);
        if (rowIv == nullptr) return false;
        int64_t nSourceRows = 0;
        const int nRowIv = mergeIntervals(rowRuns, nRowRuns, rowIv, &nSourceRows);

        // Gather what a tiled image must supply for the band.
        OwnBlock colIvStore, gatherStore;
        Interval *colIv = nullptr;
        int nColIv = 0;
        int64_t gStep = 0, gPlane = 0;
        if (tiled_) {
            colIv = Workspace::allocated<Interval>(nRuns, &colIvStore);
            if (colIv == nullptr) return false;
            int64_t nSourceCols = 0;
            nColIv = mergeIntervals(runs, nRuns, colIv, &nSourceCols);
            if (nColIv > 0) {
                gStep = L_.unit > 0 ? nSourceCols * L_.unit : (nSourceCols + 7) / 8;
                gPlane = gStep * nSourceRows;
                const int64_t bytes = gPlane * L_.planes;
                if (bytes > INT_MAX) return false;
                gatherStore.reset(ownMalloc(static_cast<int>(bytes)));
                if (!gatherStore) return false;
                if (L_.unit == 0) std::memset(gatherStore.get(), 0, static_cast<size_t>(bytes));
                for (int a = 0; a < nRowIv; ++a)
                    for (int b = 0; b < nColIv; ++b)
                        if (ownCopyRectFromImage(
                                image_, static_cast<int>(colIv[b].lo),
                                static_cast<int>(rowIv[a].lo), static_cast<int>(colIv[b].hi),
                                static_cast<int>(rowIv[a].hi), gatherStore.as<char>(),
                                static_cast<int>(colIv[b].offset),
                                static_cast<int>(rowIv[a].offset), static_cast<int>(gStep),
                                static_cast<int>(gPlane), L_.unit, L_.planes) != 0)
                            return false;
                for (int k = 0; k < nRuns; ++k)
                    if (runs[k].side < 0 && runs[k].from == kFromSource)
                        runs[k].first = gathered(colIv, nColIv, runs[k].first);
            }
        }
        for (int k = 0; k < nRuns; ++k)
            if (runs[k].from == kFromBlock) runs[k].first -= x_;

        // A block row whose source row already appeared in the band is a copy.
        OwnBlock firstUseStore;
        int *firstUse = ws.take<int>(nSourceRows, &firstUseStore);
        if (firstUse == nullptr) return false;
        std::fill(firstUse, firstUse + nSourceRows, -1);

        int dummy = 0;
        for (int j = j0; j < j1; ++j) {
            const int64_t ri = gathered(rowIv, nRowIv, rows.source(j, &dummy));
            if (firstUse[ri] < 0) firstUse[ri] = j;
        }
        // Rows read from their source first, then the copies of them; rows
        // of a tiled image's block go in bands (an image in memory is read
        // in place, mostly inside a band already).
        const int64_t work = tiled_ ? (j1 - j0) * L_.rowBytes * L_.planes / 4 : -1;
        auto sourceRow = [&](int j, bool first) {
            int side = 0;
            const int64_t r = rows.source(j, &side);
            const int64_t ri = gathered(rowIv, nRowIv, r);
            if ((firstUse[ri] == j) != first) return;
            if (!first) {
                copyRow(firstUse[ri], j);
                return;
            }
            for (int p = 0; p < L_.planes; ++p) {
                char *dst = blockRow(p, j);
                const char *src =
                    tiled_
                        ? (gatherStore ? gatherStore.as<char>() + p * gPlane + ri * gStep : nullptr)
                        : image_->imageData +
                              p * static_cast<int64_t>(image_->widthStep) * image_->height +
                              r * image_->widthStep;
                for (int k = 0; k < nRuns; ++k) {
                    const Run &run = runs[k];
                    if (run.side >= 0) fill(dst, run.start, run.length, run.side);
                    else if (run.from == kFromBlock)
                        ownCopyRun(dst, run.first, run.step, dst, run.start, run.length, L_.unit);
                    else if (run.from == kFromSource)
                        ownCopyRun(src, run.first, run.step, dst, run.start, run.length, L_.unit);
                }
            }
        };
        for (const bool first : {true, false})
            ownRunBands(j1 - j0, work, [&](int b0, int b1) {
                for (int j = j0 + b0; j < j0 + b1; ++j) sourceRow(j, first);
                return true;
            });
        return true;
    }

private:
    char *blockRow(int p, int64_t j) const { return block_ + p * L_.plane + j * L_.step; }

    void fill(char *row, int64_t start, int64_t n, int side) const {
        if (L_.unit == 0) ownFillRun(row, start, n, values_[side], 0);
        else ownFillRun(row, start * L_.perPixel, n * L_.perPixel, values_[side], L_.elementBytes);
    }

    void copyRow(int64_t from, int64_t to) const {
        for (int p = 0; p < L_.planes; ++p)
            std::memcpy(blockRow(p, to), blockRow(p, from), static_cast<size_t>(L_.rowBytes));
    }

    void constantRows(int j0, int j1, int side) const {
        for (int p = 0; p < L_.planes; ++p) fill(blockRow(p, j0), 0, w_, side);
        const int64_t work = tiled_ ? (j1 - j0) * L_.rowBytes * L_.planes / 4 : -1;
        ownRunBands(j1 - j0 - 1, work, [&](int b0, int b1) {
            for (int j = j0 + 1 + b0; j < j0 + 1 + b1; ++j) copyRow(j0, j);
            return true;
        });
    }

    const ZelImage *image_;
    char *block_;
    Workspace ws_;
    Layout L_;
    int64_t x_, y_;
    int w_;
    bool tiled_;
    int modes_[4];
    unsigned char values_[4][4];
};

bool validAlign(int a) { return a == 4 || a == 8 || a == 16 || a == 32; }

// The layout of a w x h block of the image; false when the image cannot be
// read as a block or its pixels (with 16 bytes of slack) do not fit an int.
bool blockLayout(const ZelImage *image, int w, int h, Layout *out) {
    if (image == nullptr || w < 1 || h < 1) return false;
    if (image->dataOrder != ZEL_ORDER_PIXEL && image->dataOrder != ZEL_ORDER_PLANE) return false;
    if (!ownValidDepth(image->depth) || !validAlign(image->rowAlign)) return false;
    if (image->width < 1 || image->height < 1 || image->nChannels < 1) return false;
    if (image->tileInfo == nullptr
            ? image->imageData == nullptr
            : image->tileInfo->callBack == nullptr || ownTileRowStride(image) <= 0)
        return false;
    Layout L;
    const int bytes = ownDepthBytes(image->depth);
    const bool planar = image->dataOrder == ZEL_ORDER_PLANE;
    if (!planar && static_cast<int64_t>(image->nChannels) * w > INT_MAX) return false;
    L.elementBytes = bytes;
    L.perPixel = planar ? 1 : image->nChannels;
    L.unit = bytes * L.perPixel;
    L.planes = planar ? image->nChannels : 1;
    L.rowBytes = bytes == 0 ? (static_cast<int64_t>(w) + 7) / 8 : static_cast<int64_t>(w) * L.unit;
    L.step = (L.rowBytes + image->rowAlign - 1) / image->rowAlign * image->rowAlign;
    L.plane = L.step * h;
    // Vector kernels may read up to 16 bytes past the last plane.
    if (L.step > INT_MAX || L.plane * L.planes + 16 > INT_MAX) return false;
    *out = L;
    return true;
}

// Bytes of the pixels, rounded up to keep the scratch after them aligned.
int64_t pixelBytes(const Layout &L) { return (L.plane * L.planes + 16 + 31) / 32 * 32; }

// Scratch bytes of any fill of a w x h block whose columns start at x: the
// column runs (one per column outside the image and one for the inside),
// the row runs and intervals of a band (at most one per row) and a mark per
// source row the band reads.
int64_t scratchBytes(const ZelImage *image, int64_t x, int w, int h) {
    const int64_t left = std::clamp<int64_t>(-x, 0, w);
    const int64_t right = std::clamp<int64_t>(x + w - image->width, 0, w);
    return carved<Run>(left + right + 1) + carved<Run>(h) + carved<Interval>(h) +
           carved<int>(std::min<int64_t>(h, image->height));
}

// Clears the padding and fills the block's rows in its three bands.
bool fill(const ZelImage *image, const Layout &L, int x, int y, int w, int h, char *data,
          const Workspace &ws) {
    if (L.elementBytes == 0) {
        std::memset(data, 0, static_cast<size_t>(L.plane * L.planes + 16));
    } else {
        // Row padding and slack are cleared so that no block holds stale bytes.
        if (L.step > L.rowBytes)
            for (int p = 0; p < L.planes; ++p)
                for (int j = 0; j < h; ++j)
                    std::memset(data + p * L.plane + j * L.step + L.rowBytes, 0,
                                static_cast<size_t>(L.step - L.rowBytes));
        std::memset(data + L.plane * L.planes, 0, 16);
    }
    const int64_t H = image->height;
    const int64_t top = std::clamp<int64_t>(-static_cast<int64_t>(y), 0, h);
    const int64_t inside = std::clamp<int64_t>(H - std::max<int64_t>(y, 0), 0, h - top);
    BlockBuilder builder(image, data, L, x, y, w, ws);
    return builder.band(0, static_cast<int>(top)) &&
           builder.band(static_cast<int>(top), static_cast<int>(top + inside)) &&
           builder.band(static_cast<int>(top + inside), h);
}

}  // namespace

int ownBorderedBlockBytes(const ZelImage *image, int x, int w, int h) {
    Layout L;
    if (!blockLayout(image, w, h, &L)) return 0;
    const int64_t bytes = pixelBytes(L) + scratchBytes(image, x, w, h);
    return bytes <= INT_MAX ? static_cast<int>(bytes) : 0;
}

bool ownFillBorderedBlock(const ZelImage *image, int x, int y, int w, int h, char *buffer,
                          int bytes, int *blockStep) {
    Layout L;
    if (buffer == nullptr || !blockLayout(image, w, h, &L)) return false;
    const int64_t pixels = pixelBytes(L);
    if (pixels + scratchBytes(image, x, w, h) > bytes) return false;
    if (!fill(image, L, x, y, w, h, buffer, Workspace(buffer + pixels, bytes - pixels)))
        return false;
    *blockStep = static_cast<int>(L.step);
    return true;
}

char *ownGetBorderedBlock(const ZelImage *image, int x, int y, int w, int h, int *blockStep) {
    const int bytes = ownBorderedBlockBytes(image, x, w, h);
    if (bytes == 0) return nullptr;
    OwnBlock block(ownMalloc(bytes));
    if (!block || !ownFillBorderedBlock(image, x, y, w, h, block.as<char>(), bytes, blockStep))
        return nullptr;
    return static_cast<char *>(block.release());
}

char *OwnBlockBuffer::fill(const ZelImage *image, int x, int y, int w, int h, int *blockStep) {
    const int bytes = ownBorderedBlockBytes(image, x, w, h);
    if (bytes == 0) return nullptr;
    if (bytes > bytes_) {
        block_.reset();
        bytes_ = 0;
        block_.reset(ownMalloc(bytes));
        if (!block_) return nullptr;
        bytes_ = bytes;
    }
    if (!ownFillBorderedBlock(image, x, y, w, h, block_.as<char>(), bytes_, blockStep))
        return nullptr;
    return block_.as<char>();
}
