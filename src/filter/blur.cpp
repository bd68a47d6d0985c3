// zelBlur: the mean of an nCols x nRows window around every pixel of the
// destination's region, the window's cell (anchorX, anchorY) on the
// corresponding source pixel, the source's border rules supplying pixels
// outside it. The source rectangle with its window margin is fetched as
// bordered blocks (one per band or strip of rows of images in memory, one
// per piece when either image is tiled), or read in place where it lies
// inside the source, and handed to the kernel of the depth, which writes
// through the combined mask.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "copy/copy.h"
#include "filter/blur.h"
#include "filter/blur_table.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "image/image.h"
#include "image/temp_image.h"
#include "image/tile_walk.h"

namespace {

constexpr const char kFn[] = "zelBlur";
constexpr const char kFile[] = "zelBlur";
constexpr const char kAlloc[] = "Allocation failure";
constexpr const char kTileRead[] = "Error get tile to read";
constexpr const char kTileWrite[] = "Error get tile to write";

enum : int {
    kLineSrcImage = 383,
    kLineDstImage = 384,
    kLineDepth = 385,
    kLineSize = 386,
    kLineAnchor = 387,
    kLineAnchorRange = 388,
    kLineOrder = 389,
    kLineDstAlpha = 400,
    kLineSrcAlpha = 403,
    kLineChannels = 406,
    kLineSrcMaskAlpha = 409,
    kLineDstMaskAlpha = 412,
    kLineMaskHeader = 436,
    kLineMaskData = 441,
    kLineMaskBuilt = 449,
    kLineDstMaskHeader = 463,
    kLineDstMaskData = 467,
    kLineDstMaskBuilt = 471,
    kLineKernel = 501,
    kLineBlock = 530,
    kLineBlockReadTiledSrc = 625,
    kLineKernelTiledSrc = 632,
    kLineBlockReadTiledDst = 729,
    kLineTileWrite = 735,
    kLineKernelTiledDst = 743,
    kLineRingWrite = 860,
    kLineBlockReadRing = 881,
    kLineKernelRing = 901,
    kLineBands = 540,  // a band of an image in memory could not be had or blurred
};

// Rows of a strip of a walk in one band (more for tall windows): the
// strip's block stays in the caches while the kernel reads it.
constexpr int kStripRows = 96;
// An integer or bit walk whose whole block is smaller takes it whole: a
// strip forms its column sums afresh, which then costs more than the new
// memory of the whole block.
constexpr int64_t kStripFromBytes = int64_t{3} << 20;

// A private header released on every path: header and ROI always, pixels
// from the bordered-block fetch with ownFree, library-allocated pixels with
// the header when `ownsData` is set.

// Bytes of a block of w x h pixels of the image's layout, rows rounded up
// to rowAlign, in 64 bits.
int64_t blockBytes(const ZelImage *image, int64_t w, int64_t h) {
    const int bits = ownDepthBits(image->depth);
    const int64_t per = image->dataOrder == ZEL_ORDER_PLANE ? 1 : image->nChannels;
    const int64_t row = (w * bits * per + 7) / 8;
    const int64_t step = (row + image->rowAlign - 1) / image->rowAlign * image->rowAlign;
    return step * h * (image->dataOrder == ZEL_ORDER_PLANE ? image->nChannels : 1) + 16;
}

struct BlurCall {
    ZelImage *src, *dst;
    int nCols, nRows, anchorX, anchorY;
    float weight;
    int srcX, srcY, dstX, dstY, width, height;
    ZelImage *mask;                // combined mask or null
    OwnTempImage *combined;        // owner of mask
    int dstChannel, channelCount;  // written destination channels (0-based first)
};

// A walk's failure: the combined mask goes too before the report.
void reportWalk(const BlurCall &c, int status, const char *context, int line) {
    c.combined->reset();
    ownReportError(status, kFn, context, kFile, line);
}

enum BlockResult { kBlockMade, kBlockNoMemory, kBlockNoTile };

// The source block of a piece: (pw + nCols) x (ph + nRows) pixels from
// source position (srcX + ox - anchorX, srcY + oy - anchorY), ROI
// (source coi, anchorX, anchorY, pw, ph). A tiled source's pixels that
// cannot be had count as a tile not delivered.
BlockResult makeBlock(const BlurCall &c, int ox, int oy, int pw, int ph, OwnTempImage &block) {
    const int64_t bw = int64_t{pw} + c.nCols, bh = int64_t{ph} + c.nRows;
    if (bw > INT32_MAX || bh > INT32_MAX || blockBytes(c.src, bw, bh) > INT32_MAX)
        return kBlockNoMemory;
    const ZelImage *s = c.src;
    block.set(zelCreateImageHeader(s->nChannels, s->alphaChannel, s->depth, s->colorModel,
                                   s->channelSeq, s->dataOrder, s->origin, s->rowAlign,
                                   static_cast<int>(bw), static_cast<int>(bh), nullptr, nullptr,
                                   nullptr, nullptr));
    if (!block) return kBlockNoMemory;
    block->roi = ownCreateROI(ownRoiCoi(s), c.anchorX, c.anchorY, pw, ph);
    if (!block->roi) return kBlockNoMemory;
    int step = 0;
    char *pixels = ownGetBorderedBlock(s, c.srcX + ox - c.anchorX, c.srcY + oy - c.anchorY,
                                       static_cast<int>(bw), static_cast<int>(bh), &step);
    if (!pixels) return s->tileInfo ? kBlockNoTile : kBlockNoMemory;
    block.setBlock(pixels, step, static_cast<int>(bh));
    return kBlockMade;
}

// The piece of the combined mask at (ox, oy), pw x ph; nothing without a
// combined mask. False on failure.
bool makePieceMask(const BlurCall &c, int ox, int oy, int pw, int ph, OwnTempImage &piece) {
    piece.reset();
    if (!c.mask) return true;
    const ZelImage *m = c.mask;
    piece.set(zelCreateImageHeader(1, 0, ZEL_DEPTH_1U, "GRAY", "GRAY", m->dataOrder, m->origin,
                                   m->rowAlign, pw, ph, nullptr, nullptr, nullptr, nullptr));
    if (!piece) return false;
    int step = 0;
    char *pixels = ownGetBorderedBlock(m, ox, oy, pw, ph, &step);
    if (!pixels) return false;
    piece.setBlock(pixels, step, ph);
    return true;
}

// The kernel of the depth: 1 on success.
int runKernel(const ZelImage *block, const ZelImage *dst, const ZelImage *mask, int w, int h,
              const BlurCall &c, void *scratch = nullptr, int64_t scratchBytes = 0,
              int carry = kBlurCarryNone, const float *start = nullptr, int walkHeight = 0) {
    const BlurRequest q = {block,   dst,          mask,      w,         h,
                           c.nRows, c.nCols,      c.anchorX, c.anchorY, c.weight,
                           scratch, scratchBytes, carry,     start,     walkHeight};
    int r = 0;
    switch (dst->depth) {
    case ZEL_DEPTH_1U:
        if (ownBlurKernels().bits && ownBlurKernels().bits(q) == 1) return 1;
        return ownBlur_1u(q);
    case ZEL_DEPTH_8U:
        r = ownBlurFast_8u(q);
        if (r == 0) r = ownBlurFastWide(q);
        return r != 0 ? r : ownBlur_8u(q);
    case ZEL_DEPTH_8S: r = ownBlurFastWide(q); return r != 0 ? r : ownBlur_8s(q);
    case ZEL_DEPTH_16U: r = ownBlurFastWide(q); return r != 0 ? r : ownBlur_16u(q);
    case ZEL_DEPTH_16S: r = ownBlurFastWide(q); return r != 0 ? r : ownBlur_16s(q);
    case ZEL_DEPTH_32S:
        r = ownBlurKernels().floatPixels32s(q);
        if (r == kBlurDeclined) r = 0;
        return r != 0 ? r : ownBlur_32s(q);
    case ZEL_DEPTH_32F:
        r = ownBlurFast_32f(q);
        if (r == 0) {
            r = ownBlurKernels().floatPixels32f(q);
            if (r == kBlurDeclined) r = 0;
        }
        return r != 0 ? r : ownBlur_32f(q);
    default: return 0;
    }
}

// ---- the walks -----------------------------------------------------------------

// Rows of the strips in which the column sums of a split float walk are
// carried down a chunk of columns.
constexpr int kChainStripRows = 64;
// Columns of such a chunk at least: their rows are read a page or so at a
// time.
constexpr int kChainColumns = 256;
// A split float walk keeps the column sums of at most this many band starts.
constexpr int kMostKeptStarts = 256;

// Both images in memory: bands of destination rows, each with the source
// block its windows cover (the rows of the whole call's block that the band
// reads, borders included). A block inside the source is read in place when
// the destination does not share the source's pixels; any other is filled.
// A split call has every band's block and kernel buffers, one set per
// thread, before any band writes; a call in one band allocates and reports
// as a piece does.
//
// The float (32S, 32F) column sums are rounded as they go down the rows, so
// a band cannot form them from its own first rows. A split float walk first
// carries the column sums down the block in chunks of columns (each
// column's sums are its own, so the chunks run on the pool), with the
// arithmetic of the kernel that takes the walk, keeping them at the rows
// where the bands will start; a band starting elsewhere (the thread count
// changed in between) carries them on from the last kept row above it.
// Each band's kernel then starts from its first row's sums, and the window
// sums along a row start afresh in every row, so the bytes are those of the
// walk in one band.
void blurPlain(const BlurCall &c) {
    const ZelImage *s = c.src;
    const int64_t bw = int64_t{c.width} + c.nCols;
    if (bw > INT32_MAX || int64_t{c.height} + c.nRows > INT32_MAX ||
        blockBytes(s, bw, int64_t{c.height} + c.nRows) > INT32_MAX) {
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    const int bx = c.srcX - c.anchorX;
    const int64_t planes = s->dataOrder == ZEL_ORDER_PLANE ? s->nChannels : 1;
    const bool shared = ownPixelsOverlap(c.src, c.dst);
    // The block of rows y0 .. y0 + bh - 1 of the call's block read in place:
    // inside the source, with the 16 bytes a vector kernel may read past its
    // last row still the source's.
    auto inPlace = [&](int y0, int bh) {
        const int64_t by = int64_t{c.srcY} + y0 - c.anchorY;
        if (shared || s->depth == ZEL_DEPTH_1U || bx < 0 || bx + bw > s->width || by < 0 ||
            by + bh > s->height)
            return false;
        const int64_t pixel = int64_t{ownDepthBytes(s->depth)} * (planes > 1 ? 1 : s->nChannels);
        const int64_t end =
            ((planes - 1) * s->height + by + bh - 1) * s->widthStep + (bx + bw) * pixel + 16;
        return end <= planes * s->height * s->widthStep;
    };
    // Each slot's memory: the filled block of a band of at most maxRows rows,
    // then the kernel's buffers.
    int64_t blockPart = 0, kernelPart = 0;
    std::unique_ptr<OwnBlock[]> slots;
    bool split = false;
    // A float walk's chain of column sums: its channels and columns.
    const bool floats = s->depth == ZEL_DEPTH_32S || s->depth == ZEL_DEPTH_32F;
    const bool fast = s->depth == ZEL_DEPTH_32F && ownBlurFast32fTakes(s, c.dst, c.width, c.height);
    const BlurChannels ch = ownBlurChannels(s, c.dst);
    const int chainChannels = fast ? 3 : std::max(0, ch.last - ch.first + 1);
    const int chainFirst = fast ? 0 : ch.first - 1;
    const int chainColumns = static_cast<int>(fast ? bw - 1 : bw);
    const int64_t snapRow = int64_t{chainChannels} * chainColumns;
    const bool splits =
        !shared && (!floats || (chainChannels > 0 && snapRow * 4 * kMostKeptStarts <= INT32_MAX));
    // The rows whose sums are kept (the planned band starts after the
    // first), and the sums there.
    int keptRows[kMostKeptStarts];
    int kept = 0;
    OwnBlock snaps;
    int64_t sumsPart = 0;
    // Carries `sums` (channel k's column i of the chunk at sums[k * cw + i])
    // over rows from .. to - 1 for the cw columns from x0 of the chain, in
    // strips of at most `cap` rows read from the source where they lie
    // inside it, else filled into `memory` (`bytes`).
    auto carrySums = [&](int x0, int cw, int from, int to, int cap, char *memory, int bytes,
                         const BlurKeep &keep, float *sums) {
        const bool planar = s->dataOrder == ZEL_ORDER_PLANE;
        const int64_t pixel = planar ? 4 : int64_t{4} * s->nChannels;
        for (int y0 = from; y0 < to; y0 += cap) {
            const int y1 = std::min(to, y0 + cap);
            const int bh = y1 - y0 + c.nRows;
            const int64_t sx = int64_t{bx} + x0, sy = int64_t{c.srcY} - c.anchorY + y0;
            const char *pixels = nullptr;
            int64_t step = 0, plane = 0;
            if (sx >= 0 && sx + cw <= s->width && sy >= 0 && sy + bh <= s->height) {
                step = s->widthStep;
                plane = step * s->height;
                pixels = s->imageData + sy * step + sx * pixel;
            } else {
                int filled = 0;
                if (!ownFillBorderedBlock(s, bx + x0, static_cast<int>(sy), cw, bh, memory, bytes,
                                          &filled))
                    return false;
                step = filled;
                plane = step * bh;
                pixels = memory;
            }
            BlurChain b;
            b.src = pixels + (planar ? chainFirst * plane : int64_t{chainFirst} * 4);
            b.row = step;
            b.pixel = pixel;
            b.channel = planar ? plane : 4;
            b.channels = chainChannels;
            b.columns = cw;
            b.nRows = c.nRows;
            b.ints = s->depth == ZEL_DEPTH_32S;
            b.fast = fast;
            b.work = sums + int64_t{chainChannels} * cw;
            ownBlurCarryColumns(b, y0, y1, keep, sums);
        }
        return true;
    };
    // The sums at the kept rows, chunks of columns on the pool.
    auto keepSums = [&]() {
        snaps.reset(ownMalloc(static_cast<int>(snapRow * 4 * kept)));
        if (!snaps) return false;
        const int last = keptRows[kept - 1];
        int64_t chunkBlock = 0;
        std::unique_ptr<OwnBlock[]> chunks;
        auto chunkBytes = [&](int maxCols) {
            const int bytes =
                ownBorderedBlockBytes(s, -maxCols, maxCols, kChainStripRows + c.nRows);
            chunkBlock = (int64_t{bytes} + 31) / 32 * 32;
            const int64_t all = chunkBlock + int64_t{chainChannels} * maxCols * 8;
            return bytes == 0 || all > INT32_MAX ? 0 : static_cast<int>(all);
        };
        // Chunks of at least kChainColumns columns, one at a time in a band.
        const int n = std::max(1, chainColumns / kChainColumns);
        const int widest = (chainColumns + n - 1) / n;
        auto chunkPrepare = [&](int count, int) {
            const int bytes = chunkBytes(widest);
            chunks.reset(new (std::nothrow) OwnBlock[count]);
            if (bytes == 0 || !chunks) return false;
            for (int i = 0; i < count; ++i) {
                chunks[i].reset(ownMalloc(bytes));
                if (!chunks[i]) return false;
            }
            return true;
        };
        auto chunk = [&](int slot, int k0, int k1) {
            OwnBlock own;
            char *memory = nullptr;
            if (slot >= 0) {
                memory = chunks[slot].as<char>();
            } else {
                const int bytes = chunkBytes(widest);
                if (bytes > 0) own.reset(ownMalloc(bytes));
                memory = own.as<char>();
                if (!memory) return false;
            }
            for (int k = k0; k < k1; ++k) {
                const int x0 = static_cast<int>(int64_t{chainColumns} * k / n);
                const int x1 = static_cast<int>(int64_t{chainColumns} * (k + 1) / n);
                int next = 0;
                const BlurKeep keep{last,    keptRows,    kept, &next, snaps.as<float>() + x0,
                                    snapRow, chainColumns};
                if (!carrySums(x0, x1 - x0, 0, last + 1, kChainStripRows, memory,
                               static_cast<int>(chunkBlock), keep,
                               reinterpret_cast<float *>(memory + chunkBlock)))
                    return false;
            }
            return true;
        };
        const int64_t work = int64_t{chainColumns} * last * chainChannels * 2;
        return ownRunSlotBands(n, work, chunkPrepare, chunk);
    };
    // A float band other than the three-channel front's walks in strips that
    // carry the column sums, as the walk in one band does, its block buffer
    // staying small.
    const int strip = std::max(kStripRows, 2 * c.nRows);
    const bool stripBands = floats && !fast;
    int blockRows = 0;  // rows of a band's block buffer, less the window's
    auto prepare = [&](int count, int maxRows) {
        split = true;
        blockRows = stripBands ? std::min(maxRows, strip) : maxRows;
        const int bytes = ownBorderedBlockBytes(s, bx, static_cast<int>(bw), blockRows + c.nRows);
        kernelPart = ownBlurScratchBytes(s, c.width, c.nCols);
        if (bytes == 0 || kernelPart < 0) return false;
        blockPart = (int64_t{bytes} + 31) / 32 * 32;
        // A float band's column sums when it carries them on itself.
        sumsPart = floats ? (snapRow * 8 + 31) / 32 * 32 : 0;
        if (blockPart + sumsPart + kernelPart > INT32_MAX) return false;
        slots.reset(new (std::nothrow) OwnBlock[count]);
        if (!slots) return false;
        for (int i = 0; i < count; ++i) {
            slots[i].reset(ownMalloc(static_cast<int>(blockPart + sumsPart + kernelPart)));
            if (!slots[i]) return false;
        }
        if (!floats) return true;
        int starts[kMostKeptStarts + 1];
        const int n = ownPlannedBandStarts(c.height, starts, kMostKeptStarts + 1);
        for (int i = 1; i < n; ++i)
            if (starts[i] > (kept ? keptRows[kept - 1] : 0)) keptRows[kept++] = starts[i];
        return kept == 0 || keepSums();
    };
    // The column sums at row y0 of a float band whose memory is `memory`:
    // kept, or carried on from the last kept row above (the first row's
    // formed) into the band's memory. Null when the kernel forms them or
    // they cannot be had.
    auto startOf = [&](int y0, int maxRows, char *memory, bool *ok) -> const float * {
        *ok = true;
        if (y0 == 0) return nullptr;
        int i = kept;
        while (i > 0 && keptRows[i - 1] > y0) --i;
        const int from = i > 0 ? keptRows[i - 1] : 0;
        const float *at = i > 0 ? snaps.as<float>() + (i - 1) * snapRow : nullptr;
        if (from == y0) return at;
        float *sums = reinterpret_cast<float *>(memory + blockPart);
        if (at) std::memcpy(sums, at, static_cast<size_t>(snapRow) * 4);
        const BlurKeep keep{y0, nullptr, 0, nullptr, nullptr, 0, 0};
        *ok = carrySums(0, chainColumns, from, y0, std::max(1, maxRows), memory,
                        static_cast<int>(blockPart), keep, sums);
        return sums;
    };
    // Rows y0 .. y1 - 1 of the rectangle: the block filled into `memory`
    // (blockPart bytes, then kernelPart for the kernel), or into a new block
    // with the kernel allocating as it needs when there is none, in which
    // case a failure is reported here.
    auto runRows = [&](int y0, int y1, char *memory, int carry, const float *start = nullptr) {
        const int rows = y1 - y0, bh = rows + c.nRows;
        ZelROI blockRoi{ownRoiCoi(s), c.anchorX, c.anchorY, c.width, rows};
        ZelImage block = *s;
        block.roi = &blockRoi;
        block.maskImage = nullptr;
        block.tileInfo = nullptr;
        OwnBlock pixels;
        char *scratch = memory;
        if (inPlace(y0, bh)) {
            blockRoi.xOffset = c.srcX;
            blockRoi.yOffset = c.srcY + y0;
        } else {
            int step = 0;
            if (scratch != nullptr) {
                if (!ownFillBorderedBlock(s, bx, c.srcY + y0 - c.anchorY, static_cast<int>(bw), bh,
                                          scratch, static_cast<int>(blockPart), &step))
                    return false;
                block.imageData = scratch;
            } else {
                pixels.reset(ownGetBorderedBlock(s, bx, c.srcY + y0 - c.anchorY,
                                                 static_cast<int>(bw), bh, &step));
                if (!pixels) return reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock), false;
                block.imageData = pixels.as<char>();
            }
            block.allocatedData = nullptr;
            block.width = static_cast<int>(bw);
            block.height = bh;
            block.widthStep = step;
            block.dataSize =
                static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t{step} * bh * planes));
        }
        const ZelImage *d = c.dst;
        ZelROI dstRoi = d->roi ? *d->roi : ZelROI{0, 0, 0, c.width, c.height};
        dstRoi.yOffset += y0;
        dstRoi.height = rows;
        ZelImage dst = *d;
        dst.roi = &dstRoi;
        dst.maskImage = nullptr;
        ZelImage mask;
        if (c.mask) {
            mask = *c.mask;
            mask.imageData += int64_t{y0} * mask.widthStep;
            mask.height = rows;
        }
        if (runKernel(&block, &dst, c.mask ? &mask : nullptr, c.width, rows, c,
                      scratch ? scratch + blockPart + sumsPart : nullptr, kernelPart, carry, start,
                      memory && split ? c.height : 0) != 1) {
            if (!memory) reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineKernel);
            return false;
        }
        return true;
    };
    // A call in one band: one walk down the rectangle, which goes in strips
    // of rows whose blocks are filled one after the other into one buffer
    // that stays in the caches, unless the source is read in place, its
    // pixels are shared with the destination (a strip must not read rows an
    // earlier one wrote) or the 32F three-channel front takes the call.
    // Integer and bit sums are exact, so a strip forms its column sums
    // afresh; the 32S and 32F kernels keep single-precision column sums,
    // whose rounding depends on the row a walk starts from, and carry them
    // from strip to strip. Either way the bytes are those of one block.
    auto walk = [&]() {
        if (shared || c.height <= strip || inPlace(0, c.height + c.nRows) ||
            (!floats && blockBytes(s, bw, int64_t{c.height} + c.nRows) < kStripFromBytes) ||
            (s->depth == ZEL_DEPTH_32F && ownBlurFast32fTakes(s, c.dst, c.width, c.height)))
            return runRows(0, c.height, nullptr, kBlurCarryNone);
        const int bytes = ownBorderedBlockBytes(s, bx, static_cast<int>(bw), strip + c.nRows);
        kernelPart = ownBlurScratchBytes(s, c.width, c.nCols);
        blockPart = (int64_t{bytes} + 31) / 32 * 32;
        OwnBlock memory;
        if (bytes > 0 && kernelPart >= 0 && blockPart + kernelPart <= INT32_MAX)
            memory.reset(ownMalloc(static_cast<int>(blockPart + kernelPart)));
        if (!memory) return reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock), false;
        for (int y0 = 0; y0 < c.height; y0 += strip) {
            const int carry = !floats ? kBlurCarryNone : y0 == 0 ? kBlurCarryFirst : kBlurCarryOn;
            if (!runRows(y0, std::min(c.height, y0 + strip), memory.as<char>(), carry)) {
                memory.reset();
                return reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineKernel), false;
            }
        }
        return true;
    };
    auto band = [&](int slot, int y0, int y1) {
        if (slot < 0) return walk();
        char *memory = slots[slot].as<char>();
        bool ok = true;
        const float *start = floats ? startOf(y0, blockRows, memory, &ok) : nullptr;
        if (!ok) return false;
        if (!stripBands) return runRows(y0, y1, memory, kBlurCarryNone, start);
        for (int a = y0; a < y1; a += strip)
            if (!runRows(a, std::min(y1, a + strip), memory,
                         a == y0 ? kBlurCarryFirst : kBlurCarryOn, a == y0 ? start : nullptr))
                return false;
        return true;
    };
    const int64_t work = int64_t{c.width} * c.height * s->nChannels * 4;
    if (!ownRunSlotBands(c.height, splits ? work : -1, prepare, band) && split)
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBands);
}

// The tiled walks cut the rectangle along the tile grid into cells of one
// or more whole tiles each way. A cell's source pixels with their window
// margins are fetched as one bordered block and blurred by one kernel call.
//
// Integer and bit sums are exact, and their results do not depend on how
// the rectangle is cut: a cell then spans enough tiles to be at least as
// wide and as tall as the window, so that fetching and summing grow with
// the image plus the window, not with the window times the tile count.
// Float column sums (32S, 32F) are rounded as they go, so their results
// depend on where a cell starts: a cell is then one tile, as it always was.
bool exactSums(int depth) { return depth != ZEL_DEPTH_32S && depth != ZEL_DEPTH_32F; }

// One axis of the cut: the rectangle's first coordinate is image
// coordinate origin, tiles are `tile` long, `per` tiles to a cell.
struct Cells {
    int64_t origin;
    int extent, tile, per, count;
    int64_t first0;

    Cells(int originIn, int extentIn, int tileIn, int perIn)
        : origin(originIn),
          extent(extentIn),
          tile(tileIn),
          per(perIn),
          count(0),
          first0(originIn / tileIn) {
        count = static_cast<int>(((origin + extent - 1) / tile - first0) / per + 1);
    }
    // First rectangle coordinate of cell k, and its length.
    int first(int k) const {
        return k == 0 ? 0 : static_cast<int>((first0 + int64_t{k} * per) * tile - origin);
    }
    int size(int k) const {
        const int end = k + 1 == count
                            ? extent
                            : static_cast<int>((first0 + int64_t{k + 1} * per) * tile - origin);
        return end - first(k);
    }
    // The cell holding image coordinate v of the rectangle.
    int of(int64_t v) const { return static_cast<int>((v / tile - first0) / per); }
    int longest() const { return count == 1 ? size(0) : std::max(size(0), size(1)); }
};

// Tiles per cell along an axis whose window is `window` long.
int tilesPerCell(const BlurCall &c, int window, int tile) {
    if (!exactSums(c.dst->depth)) return 1;
    return static_cast<int>(std::max<int64_t>(1, (int64_t{window} + tile - 1) / tile));
}

// The cuts of a walk along a tile grid of tw x th tiles, the rectangle
// starting at (x0, y0) of it.
struct Cut {
    Cells cols, rows;
    Cut(const BlurCall &c, int x0, int y0, int tw, int th)
        : cols(x0, c.width, tw, tilesPerCell(c, c.nCols, tw)),
          rows(y0, c.height, th, tilesPerCell(c, c.nRows, th)) {}
};

// A plain image of width x height for a cell's results, with the
// destination's channels and depth and the source's data order (the
// kernels address both with it), and a ROI placing them at (0, 0). Empty on
// failure.
void makeCellTarget(const BlurCall &c, int width, int height, OwnTempImage &t) {
    const ZelImage *d = c.dst;
    t.set(zelCreateImageHeader(d->nChannels, 0, d->depth, d->colorModel, d->channelSeq,
                               c.src->dataOrder, d->origin, d->rowAlign, width, height, nullptr,
                               nullptr, nullptr, nullptr),
          true);
    if (!t) return;
    if (d->depth == ZEL_DEPTH_32F) zelAllocateImageFP(t.get(), 0, 0.0f);
    else zelAllocateImage(t.get(), 0, 0);
    if (t->imageData) t->roi = ownCreateROI(ownRoiCoi(d), 0, 0, width, height);
    if (!t->imageData || !t->roi) t.reset();
}

// Element addressing of a plain image or of one tile: row stride, plane
// stride, elements per pixel (1 when planar) and bytes per element (0: bits).
struct Layout {
    char *data;
    int64_t step, plane;
    int perPixel, bytes;
    char *at(int64_t x, int64_t y, int ch) const {
        return data + y * step + (perPixel == 1 ? ch * plane : 0) +
               (x * perPixel + (perPixel == 1 ? 0 : ch)) * bytes;
    }
};

Layout layoutOf(const ZelImage *image, char *data, int64_t step, int64_t rows) {
    const bool planar = image->dataOrder == ZEL_ORDER_PLANE || image->nChannels == 1;
    return {data, step, step * rows, planar ? 1 : image->nChannels, ownDepthBytes(image->depth)};
}

bool bitOf(const char *row, int64_t x) {
    return ((static_cast<unsigned char>(row[x >> 3]) >> (7 - (x & 7))) & 1) != 0;
}

// Stores the cw x ch cell at (ox, oy) of the rectangle, held in `results`
// from its (0, 0), into the destination's tiles, by rows of tiles, left to
// right: the written channels of every pixel whose combined-mask bit is
// set, nothing else. False when a tile is not delivered (nothing to
// release then).
bool storeCell(const BlurCall &c, const ZelImage *results, int ox, int oy, int cw, int ch) {
    ZelImage *d = c.dst;
    const int th = d->tileInfo->tileHeight;
    const int64_t stride = ownTileRowStride(d);
    const Layout from = layoutOf(results, results->imageData, results->widthStep, results->height);
    const int64_t left = int64_t{c.dstX} + ox;  // image column
    const int64_t top = int64_t{c.dstY} + oy;   // image row
    // Without a mask, a row goes in runs: whole pixels when every channel
    // is written (or per written plane), else pixel by pixel.
    const bool wholePixels = from.perPixel == c.channelCount || from.perPixel == 1;
    const int walk = ownForEachTile(
        d, static_cast<int>(left), static_cast<int>(top), cw, ch, ZEL_TILE_WRITE,
        [&](const OwnTilePiece &p, char *data) {
            const Layout to = layoutOf(d, data, stride, th);
            // The tile's first image column and row.
            const int64_t tileX = int64_t{p.x} - p.cellX, tileY = int64_t{p.y} - p.cellY;
            const int64_t x0 = p.x, x1 = x0 + p.w;
            // Rows of the piece y0 .. y1 - 1.
            auto rows = [&](int64_t y0, int64_t y1) {
                for (int64_t y = y0; y < y1; ++y) {
                    const int64_t ry = y - top, ty = y - tileY;
                    const char *maskRow =
                        c.mask ? c.mask->imageData + (y - c.dstY) * c.mask->widthStep : nullptr;
                    if (!maskRow && from.bytes > 0 && wholePixels) {
                        const int planes = from.perPixel == 1 ? c.channelCount : 1;
                        const int first = from.perPixel == 1 ? c.dstChannel : 0;
                        for (int k = 0; k < planes; ++k)
                            std::memcpy(
                                to.at(x0 - tileX, ty, first + k), from.at(x0 - left, ry, first + k),
                                static_cast<size_t>((x1 - x0) * from.perPixel * from.bytes));
                        continue;
                    }
                    for (int64_t x = x0; x < x1; ++x) {
                        if (maskRow && !bitOf(maskRow, x - c.dstX)) continue;
                        const int64_t rx = x - left, tx = x - tileX;
                        if (from.bytes == 0) {
                            char *byte = to.data + ty * to.step + (tx >> 3);
                            const unsigned char bit = static_cast<unsigned char>(0x80u >> (tx & 7));
                            if (bitOf(from.data + ry * from.step, rx))
                                *byte = static_cast<char>(*byte | bit);
                            else *byte = static_cast<char>(*byte & ~bit);
                            continue;
                        }
                        for (int k = 0; k < c.channelCount; ++k)
                            std::memcpy(to.at(tx, ty, c.dstChannel + k),
                                        from.at(rx, ry, c.dstChannel + k),
                                        static_cast<size_t>(from.bytes));
                    }
                }
                return true;
            };
            // The rows go in bands while the tile is held.
            const int64_t bytes = int64_t{p.w} * p.h * c.channelCount * std::max(from.bytes, 1);
            return ownRunBands(p.h, bytes / 4, [&](int b0, int b1) {
                return rows(int64_t{p.y} + b0, int64_t{p.y} + b1);
            });
        });
    return walk != kTileWalkMissing;
}

// Destination tiles are addressed in 64 bits, but tiles of more bytes than
// an int holds are refused, as a tile-sized image would be.
bool tilesAddressable(const ZelImage *d) {
    const int64_t stride = ownTileRowStride(d);
    const int64_t planes = d->dataOrder == ZEL_ORDER_PLANE ? d->nChannels : 1;
    return stride > 0 && stride * d->tileInfo->tileHeight * planes <= INT32_MAX;
}

// Scratch of the bands of a tiled walk's pieces: one kernel buffer per
// thread taking part, had on the caller's thread before a piece's bands
// start and kept for the walk's later pieces.
class BandScratch {
public:
    // Buffers for kernel calls up to `width` wide.
    BandScratch(const BlurCall &c, int width)
        : bytes_(ownBlurScratchBytes(c.src, width, c.nCols)) {}
    // At least `count` buffers; false when they cannot be had.
    bool reserve(int count) {
        if (bytes_ <= 0) return false;
        if (count > capacity_) {
            slots_.reset(new (std::nothrow) OwnBlock[count]);
            capacity_ = slots_ ? count : 0;
            had_ = 0;
            if (!slots_) return false;
        }
        for (; had_ < count; ++had_) {
            slots_[had_].reset(ownMalloc(static_cast<int>(bytes_)));
            if (!slots_[had_]) return false;
        }
        return true;
    }
    void *slot(int i) const { return slots_[i].get(); }
    int64_t bytes() const { return bytes_; }
    // The buffers go (before a report).
    void release() {
        slots_.reset();
        capacity_ = had_ = 0;
    }

private:
    std::unique_ptr<OwnBlock[]> slots_;
    int capacity_ = 0, had_ = 0;
    int64_t bytes_;
};

enum PieceResult { kPieceDone, kPieceKernelFailed, kPieceBandsFailed };

// The w x h rectangle of a piece blurred from its block into dst (both
// with ROIs placing the piece) through the piece's mask, which starts at
// the piece's first row. Exact sums run in bands of the piece's rows, each
// blurring its rows from the same block with a buffer of `scratch`, had
// before any band writes; float sums run as one kernel call.
PieceResult blurPiece(const BlurCall &c, const ZelImage *block, const ZelImage *dst,
                      const ZelImage *mask, int w, int h, BandScratch &scratch) {
    bool split = false;
    auto prepare = [&](int slots, int) {
        split = true;
        return scratch.reserve(slots);
    };
    auto band = [&](int slot, int y0, int y1) {
        if (slot < 0) return runKernel(block, dst, mask, w, h, c) == 1;
        const int rows = y1 - y0;
        ZelROI blockRoi = *block->roi, dstRoi = *dst->roi;
        blockRoi.yOffset += y0;
        blockRoi.height = rows;
        dstRoi.yOffset += y0;
        dstRoi.height = rows;
        ZelImage b = *block, d = *dst, m;
        b.roi = &blockRoi;
        d.roi = &dstRoi;
        if (mask) {
            m = *mask;
            m.imageData += int64_t{y0} * m.widthStep;
            m.height = rows;
        }
        return runKernel(&b, &d, mask ? &m : nullptr, w, rows, c, scratch.slot(slot),
                         scratch.bytes()) == 1;
    };
    const int64_t work =
        exactSums(c.src->depth) ? int64_t{w} * h * c.src->nChannels * 4 : int64_t{-1};
    if (ownRunSlotBands(h, work, prepare, band)) return kPieceDone;
    return split ? kPieceBandsFailed : kPieceKernelFailed;
}

// Tiled source, destination in memory: cells along the source's tile
// grid, blurred straight into the destination.
void blurTiledSource(const BlurCall &c) {
    const ZelImage *d = c.dst;
    OwnTempImage alias;
    alias.set(zelCreateImageHeader(d->nChannels, d->alphaChannel, d->depth, d->colorModel,
                                   d->channelSeq, d->dataOrder, d->origin, d->rowAlign, d->width,
                                   d->height, nullptr, nullptr, nullptr, nullptr));
    if (alias) alias->roi = ownCreateROI(ownRoiCoi(d), 0, 0, 1, 1);
    if (!alias || !alias->roi) {
        alias.reset();
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    // The caller's row stride, which may exceed the formula's.
    alias->imageData = d->imageData;
    alias->widthStep = d->widthStep;
    alias->dataSize = d->dataSize;
    const ZelTileInfo *info = c.src->tileInfo;
    const Cut cut(c, c.srcX, c.srcY, info->tileWidth, info->tileHeight);
    int failLine = 0, failStatus = ZEL_STS_NO_MEMORY;
    OwnTempImage block, piece;
    BandScratch scratch(c, cut.cols.longest());
    for (int j = 0; j < cut.rows.count && !failLine; ++j) {
        for (int i = 0; i < cut.cols.count && !failLine; ++i) {
            const int ox = cut.cols.first(i), oy = cut.rows.first(j);
            const int cw = cut.cols.size(i), ch = cut.rows.size(j);
            const BlockResult got = makeBlock(c, ox, oy, cw, ch, block);
            if (got == kBlockNoTile) {
                failLine = kLineBlockReadTiledSrc;
                failStatus = ZEL_STS_ERROR;
            } else if (got != kBlockMade || !makePieceMask(c, ox, oy, cw, ch, piece)) {
                failLine = kLineBlock;
            } else {
                *alias->roi = ZelROI{ownRoiCoi(d), c.dstX + ox, c.dstY + oy, cw, ch};
                const PieceResult r =
                    blurPiece(c, block.get(), alias.get(), piece.get(), cw, ch, scratch);
                if (r != kPieceDone)
                    failLine = r == kPieceBandsFailed ? kLineBands : kLineKernelTiledSrc;
            }
            block.reset();
            piece.reset();
        }
    }
    if (failLine) {
        alias.reset();
        scratch.release();
        reportWalk(c, failStatus, failStatus == ZEL_STS_ERROR ? kTileRead : kAlloc, failLine);
    }
}

// Blurs cell (i, j) of the cut into `results` (ROI set to the cell's size).
// A failure's status, context and line go to *status, *text and *line.
bool blurCell(const BlurCall &c, const Cut &cut, int i, int j, OwnTempImage &results,
              BandScratch &scratch, int readLine, int kernelLine, int *status, const char **text,
              int *line) {
    const int ox = cut.cols.first(i), oy = cut.rows.first(j);
    const int cw = cut.cols.size(i), ch = cut.rows.size(j);
    OwnTempImage block;
    const BlockResult got = makeBlock(c, ox, oy, cw, ch, block);
    if (got != kBlockMade) {
        *status = got == kBlockNoTile ? ZEL_STS_ERROR : ZEL_STS_NO_MEMORY;
        *text = got == kBlockNoTile ? kTileRead : kAlloc;
        *line = got == kBlockNoTile ? readLine : kLineBlock;
        return false;
    }
    results->roi->width = cw;
    results->roi->height = ch;
    const PieceResult r = blurPiece(c, block.get(), results.get(), nullptr, cw, ch, scratch);
    if (r != kPieceDone) {
        *status = ZEL_STS_NO_MEMORY;
        *text = kAlloc;
        *line = r == kPieceBandsFailed ? kLineBands : kernelLine;
        return false;
    }
    return true;
}

// Tiled destination, a different source: each cell is blurred into a
// buffer and stored into its tiles.
void blurTiledDestination(const BlurCall &c) {
    const ZelTileInfo *info = c.dst->tileInfo;
    const Cut cut(c, c.dstX, c.dstY, info->tileWidth, info->tileHeight);
    OwnTempImage results;
    if (tilesAddressable(c.dst)) makeCellTarget(c, cut.cols.longest(), cut.rows.longest(), results);
    if (!results) {
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    int failLine = 0, failStatus = ZEL_STS_NO_MEMORY;
    const char *failText = kAlloc;
    BandScratch scratch(c, cut.cols.longest());
    for (int j = 0; j < cut.rows.count && !failLine; ++j) {
        for (int i = 0; i < cut.cols.count && !failLine; ++i) {
            if (!blurCell(c, cut, i, j, results, scratch, kLineBlockReadTiledDst,
                          kLineKernelTiledDst, &failStatus, &failText, &failLine))
                break;
            if (!storeCell(c, results.get(), cut.cols.first(i), cut.rows.first(j), cut.cols.size(i),
                           cut.rows.size(j))) {
                failLine = kLineTileWrite;
                failStatus = ZEL_STS_ERROR;
                failText = kTileWrite;
            }
        }
    }
    if (failLine) {
        results.reset();
        scratch.release();
        reportWalk(c, failStatus, failText, failLine);
    }
}

// Image coordinates along one axis that block coordinates a0 ... a1 - 1
// read, as ranges [lo, hi): the part inside 0 ... n - 1, and for the parts
// before and after it the hull of what each of the given border modes
// brings in (constant borders read nothing). Returns the range count.
int axisReach(int64_t a0, int64_t a1, int64_t n, const int *before, const int *after, int modes,
              int64_t ranges[][2]) {
    int count = 0;
    if (a0 < n && a1 > 0) {
        ranges[count][0] = std::max<int64_t>(a0, 0);
        ranges[count++][1] = std::min(a1, n);
    }
    auto outside = [&](int64_t lo, int64_t hi, int mode) {
        if (lo >= hi || mode == ZEL_BORDER_CONSTANT) return;
        int64_t first = 0, last = n;
        if (hi - lo < n) {
            first = n;
            last = 0;
            for (int64_t v = lo; v < hi; ++v) {
                const int64_t r = ownBorderCoordinate(mode, v, n);
                first = std::min(first, r);
                last = std::max(last, r + 1);
            }
        }
        ranges[count][0] = first;
        ranges[count++][1] = last;
    };
    for (int m = 0; m < modes; ++m) {
        outside(a0, std::min<int64_t>(a1, 0), before[m]);
        outside(std::max(a0, n), a1, after[m]);
    }
    return count;
}

// For every cell k of an axis, the last cell whose block reads some of its
// coordinates (cells are replaced whole): filled from the last cell down,
// each cell taken by the first that reaches it. `reach(k, ranges)` gives
// the ranges that cell k's block reads. skip is scratch of count + 1.
template <class Reach>
void lastReaders(const Cells &cells, int *last, int *skip, Reach reach) {
    const int n = cells.count;
    for (int k = 0; k <= n; ++k) skip[k] = k;
    auto find = [&](int k) {
        int r = k;
        while (skip[r] != r) r = skip[r];
        while (skip[k] != r) {
            const int up = skip[k];
            skip[k] = r;
            k = up;
        }
        return r;
    };
    const int64_t lo0 = cells.origin, hi0 = cells.origin + cells.extent;
    for (int j = n - 1; j >= 0; --j) {
        int64_t ranges[7][2];
        const int count = reach(j, ranges);
        for (int r = 0; r < count; ++r) {
            const int64_t lo = std::max(ranges[r][0], lo0), hi = std::min(ranges[r][1], hi0);
            if (lo >= hi) continue;
            for (int k = find(cells.of(lo)); k <= cells.of(hi - 1); k = find(k + 1)) {
                last[k] = j;
                skip[k] = k + 1;
            }
        }
    }
}

// Tiled destination blurred in place. Cells go by rows of cells, left to
// right; a cell's results wait in a buffer of their own until no later
// cell's block reads the pixels they replace (the window's reach, border
// rules included: wrapping and reflecting borders reach across the image),
// and are stored then, the rest at the end. A cell's block reads the rows
// and the columns its window reaches, so the last cell reading cell (a, b)
// is (lastCol[a], lastRow[b]) in walk order.
void blurTiledInPlace(const BlurCall &c) {
    const ZelImage *d = c.dst;
    const ZelTileInfo *info = d->tileInfo;
    const Cut cut(c, c.dstX, c.dstY, info->tileWidth, info->tileHeight);
    const int nc = cut.cols.count, nr = cut.rows.count;
    const int64_t cells = int64_t{nc} * nr;

    OwnBlock arrays;
    const int64_t ints = 3 * int64_t{nc} + 3 * int64_t{nr} + 2;
    if (tilesAddressable(d) && ints * static_cast<int64_t>(sizeof(int)) <= INT32_MAX)
        arrays.reset(ownMalloc(static_cast<int>(ints * static_cast<int64_t>(sizeof(int)))));
    if (!arrays) {
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    int *lastCol = arrays.as<int>(), *lastRow = lastCol + nc;
    int *colsBefore = lastRow + nr, *rowsAt = colsBefore + nc + 1, *skip = rowsAt + nr;
    // Above and below the image a block's outside columns follow the top
    // and bottom rules (taken as reachable whenever those read at all).
    const int *modes = d->borderModes;
    const int colBefore[3] = {modes[2] & 3, modes[0] & 3, modes[1] & 3};
    const int colAfter[3] = {modes[3] & 3, modes[0] & 3, modes[1] & 3};
    const int rowBefore[1] = {modes[0] & 3}, rowAfter[1] = {modes[1] & 3};
    lastReaders(cut.cols, lastCol, skip, [&](int i, int64_t ranges[][2]) {
        const int64_t a0 = int64_t{c.dstX} + cut.cols.first(i) - c.anchorX;
        return axisReach(a0, a0 + cut.cols.size(i) + c.nCols, d->width, colBefore, colAfter, 3,
                         ranges);
    });
    lastReaders(cut.rows, lastRow, skip, [&](int j, int64_t ranges[][2]) {
        const int64_t a0 = int64_t{c.dstY} + cut.rows.first(j) - c.anchorY;
        return axisReach(a0, a0 + cut.rows.size(j) + c.nRows, d->height, rowBefore, rowAfter, 1,
                         ranges);
    });
    // The most cells waiting at once: after cell (i, j) is made, those
    // stored before it are the cells whose (lastRow, lastCol) comes first.
    for (int k = 0; k <= nc; ++k) colsBefore[k] = 0;
    for (int a = 0; a < nc; ++a) ++colsBefore[lastCol[a] + 1];
    for (int k = 0; k < nc; ++k) colsBefore[k + 1] += colsBefore[k];
    for (int k = 0; k < nr; ++k) rowsAt[k] = 0;
    for (int b = 0; b < nr; ++b) ++rowsAt[lastRow[b]];
    int64_t most = 0, rowsBefore = 0;
    for (int j = 0; j < nr; ++j) {
        for (int i = 0; i < nc; ++i) {
            const int64_t made = int64_t{j} * nc + i + 1;
            const int64_t stored = rowsBefore * nc + int64_t{rowsAt[j]} * colsBefore[i];
            most = std::max(most, made - stored);
        }
        rowsBefore += rowsAt[j];
    }

    // Waiting cells: result buffers with their cell and walk position of
    // release, kept as a heap on that position.
    struct Waiting {
        int64_t release;
        int col, row, slot;
    };
    OwnBlock slotStore, heapStore;
    const int64_t slotBytes = most * static_cast<int64_t>(sizeof(OwnTempImage) + sizeof(int));
    const int64_t heapBytes = most * static_cast<int64_t>(sizeof(Waiting));
    if (slotBytes <= INT32_MAX && heapBytes <= INT32_MAX) {
        slotStore.reset(ownMalloc(static_cast<int>(slotBytes)));
        heapStore.reset(ownMalloc(static_cast<int>(heapBytes)));
    }
    if (!slotStore || !heapStore) {
        slotStore.reset();
        heapStore.reset();
        arrays.reset();
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    const int slots = static_cast<int>(most);
    OwnTempImage *pool = slotStore.as<OwnTempImage>();
    int *freeSlots = reinterpret_cast<int *>(pool + slots);
    for (int s = 0; s < slots; ++s) {
        new (&pool[s]) OwnTempImage();
        freeSlots[s] = slots - 1 - s;
    }
    // Slots are released (never destroyed: OwnTempImage holds no more than
    // what reset() frees) before their memory goes.
    struct PoolGuard {
        OwnTempImage *pool;
        int n;
        ~PoolGuard() {
            for (int s = 0; s < n; ++s) pool[s].reset();
        }
    } guard{pool, slots};
    Waiting *heap = heapStore.as<Waiting>();
    int waiting = 0, freeCount = slots;
    auto later = [](const Waiting &x, const Waiting &y) {
        return x.release != y.release ? x.release > y.release
                                      : (x.row != y.row ? x.row > y.row : x.col > y.col);
    };

    int failLine = 0, failStatus = ZEL_STS_NO_MEMORY;
    const char *failText = kAlloc;
    BandScratch scratch(c, cut.cols.longest());
    // Stores the waiting cells no cell after walk position `done` reads.
    auto storeUpTo = [&](int64_t done) {
        while (waiting > 0 && heap[0].release <= done) {
            const Waiting w = heap[0];
            std::pop_heap(heap, heap + waiting, later);
            --waiting;
            if (!storeCell(c, pool[w.slot].get(), cut.cols.first(w.col), cut.rows.first(w.row),
                           cut.cols.size(w.col), cut.rows.size(w.row))) {
                failLine = kLineRingWrite;
                failStatus = ZEL_STS_ERROR;
                failText = kTileWrite;
                return;
            }
            pool[w.slot].reset();
            freeSlots[freeCount++] = w.slot;
        }
    };
    for (int j = 0; j < nr && !failLine; ++j) {
        for (int i = 0; i < nc && !failLine; ++i) {
            const int slot = freeSlots[--freeCount];
            makeCellTarget(c, cut.cols.size(i), cut.rows.size(j), pool[slot]);
            if (!pool[slot]) {
                failLine = kLineBlock;
                break;
            }
            if (!blurCell(c, cut, i, j, pool[slot], scratch, kLineBlockReadRing, kLineKernelRing,
                          &failStatus, &failText, &failLine))
                break;
            heap[waiting++] = {int64_t{lastRow[j]} * nc + lastCol[i], i, j, slot};
            std::push_heap(heap, heap + waiting, later);
            storeUpTo(int64_t{j} * nc + i);
        }
    }
    if (!failLine) storeUpTo(cells);
    if (failLine) {
        for (int s = 0; s < slots; ++s) pool[s].reset();
        scratch.release();
        reportWalk(c, failStatus, failText, failLine);
    }
}

// The combined mask of the two images' masks (either may be absent), W x H.
// False after a report.
bool combineMasks(const BlurCall &c, OwnTempImage &combined) {
    ZelImage *sm = c.src->maskImage, *dm = c.dst->maskImage;
    if (!sm && !dm) return true;
    // Layout and origin of the first mask (the copy refuses a pair of
    // origins that differ).
    const ZelImage *fmt = sm ? sm : dm;
    combined.set(
        zelCreateImageHeader(1, 0, ZEL_DEPTH_1U, "GRAY", "GRAY", fmt->dataOrder, fmt->origin,
                             fmt->rowAlign, c.width, c.height, nullptr, nullptr, nullptr, nullptr),
        true);
    if (!combined) {
        ownReportError(ZEL_STS_NO_MEMORY, kFn, kAlloc, kFile,
                       sm ? kLineMaskHeader : kLineDstMaskHeader);
        return false;
    }
    // Cleared: a mask's own mask keeps the copy or AND from writing some
    // bits, which then stay 0 (nothing written there).
    zelAllocateImage(combined.get(), 1, 0);
    if (!combined->imageData) {
        combined.reset();
        ownReportError(ZEL_STS_NO_MEMORY, kFn, kAlloc, kFile,
                       sm ? kLineMaskData : kLineDstMaskData);
        return false;
    }
    if (sm && dm) zelAnd(sm, dm, combined.get());
    else zelCopy(sm ? sm : dm, combined.get());
    if (ownGetStatus() < 0) {
        combined.reset();
        ownReportError(ZEL_STS_BACKTRACE, kFn, "", kFile, sm ? kLineMaskBuilt : kLineDstMaskBuilt);
        return false;
    }
    return true;
}

}  // namespace

int ownBlurRegion(const ZelImage *image, int *x, int *y, int *width, int *height, int *first,
                  int *last) {
    *x = ownRoiX(image);
    *y = ownRoiY(image);
    const int w = ownRoiWidth(image), h = ownRoiHeight(image);
    *width = int64_t{*x} + w <= image->width ? w : image->width - *x;
    *height = int64_t{*y} + h <= image->height ? h : image->height - *y;
    if (ownRoiCoi(image) > 0) {
        *first = *last = ownRoiCoi(image);
        return 1;
    }
    if (image->alphaChannel != 0 && image->alphaChannel != image->nChannels) return 0;
    if (image->alphaChannel != 0 && image->nChannels == 1) return 0;
    *first = 1;
    *last = image->nChannels - (image->alphaChannel != 0 ? 1 : 0);
    return 1;
}

extern "C" ZEL_API void ZEL_CALL zelBlur(ZelImage *srcImage, ZelImage *dstImage, int nCols,
                                         int nRows, int anchorX, int anchorY) {
    ZelStatus status = ownCheckImage(srcImage);
    if (status < 0) {
        ownReportError(status, kFn, "Incorrect Image", kFile, kLineSrcImage);
        return;
    }
    status = ownCheckImage(dstImage);
    if (status < 0) {
        ownReportError(status, kFn, "Incorrect Image", kFile, kLineDstImage);
        return;
    }
    if (srcImage->depth != dstImage->depth) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "(srcImage->depth!=dstImage->depth)", kFile,
                       kLineDepth);
        return;
    }
    if (nRows < 0 || nCols < 0) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "(nRows<0||nCols<0)", kFile, kLineSize);
        return;
    }
    if (anchorX < 0 || anchorY < 0) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "(anchorX<0||anchorY<0)", kFile, kLineAnchor);
        return;
    }
    if (anchorX >= nCols || anchorY >= nRows) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "(anchorX>=nCols||anchorY>=nRows)", kFile,
                       kLineAnchorRange);
        return;
    }
    if (nCols == 1 && nRows == 1) {
        zelCopy(srcImage, dstImage);
        return;
    }
    // The kernels address both images with the source's data order, which
    // only matters when either image has more than one channel.
    if (srcImage->dataOrder != dstImage->dataOrder &&
        (srcImage->nChannels != 1 || dstImage->nChannels != 1)) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "(srcImage->dataOrder!=dstImage->dataOrder)",
                       kFile, kLineOrder);
        return;
    }

    BlurCall c;
    c.src = srcImage;
    c.dst = dstImage;
    c.nCols = nCols;
    c.nRows = nRows;
    c.anchorX = anchorX;
    c.anchorY = anchorY;
    c.weight = static_cast<float>(1.0 / static_cast<double>(int64_t{nCols} * nRows));
    c.mask = nullptr;
    c.combined = nullptr;

    int dw, dh, sw, sh, dFirst, dLast, sFirst, sLast, mx, my, mw, mh, mf, ml;
    if (!ownBlurRegion(dstImage, &c.dstX, &c.dstY, &dw, &dh, &dFirst, &dLast)) {
        ownReportError(ZEL_STS_BAD_ALPHA, kFn, "bad alpha channel's number", kFile, kLineDstAlpha);
        return;
    }
    if (!ownBlurRegion(srcImage, &c.srcX, &c.srcY, &sw, &sh, &sFirst, &sLast)) {
        ownReportError(ZEL_STS_BAD_ALPHA, kFn, "bad alpha channel's number", kFile, kLineSrcAlpha);
        return;
    }
    c.width = std::min(dw, sw);
    c.height = std::min(dh, sh);
    if (dLast - dFirst != sLast - sFirst) {
        ownReportError(ZEL_STS_BAD_CHANNELS, kFn, "bad channel's number", kFile, kLineChannels);
        return;
    }
    c.dstChannel = dFirst - 1;
    c.channelCount = sLast - sFirst + 1;
    if (srcImage->maskImage) {
        if (!ownBlurRegion(srcImage->maskImage, &mx, &my, &mw, &mh, &mf, &ml)) {
            ownReportError(ZEL_STS_BAD_ALPHA, kFn, "bad alpha channel's number", kFile,
                           kLineSrcMaskAlpha);
            return;
        }
        c.width = std::min(c.width, mw);
        c.height = std::min(c.height, mh);
    }
    if (dstImage->maskImage) {
        if (!ownBlurRegion(dstImage->maskImage, &mx, &my, &mw, &mh, &mf, &ml)) {
            ownReportError(ZEL_STS_BAD_ALPHA, kFn, "bad alpha channel's number", kFile,
                           kLineDstMaskAlpha);
            return;
        }
        c.width = std::min(c.width, mw);
        c.height = std::min(c.height, mh);
    }
    // A region starting at or beyond its image's edge: nothing to do.
    if (c.width <= 0 || c.height <= 0) return;

    // The blur runs whatever failure an earlier call left recorded on the
    // thread: its own mask and tile copies start from a clear status, and
    // the earlier failure is put back unless the blur reports one itself.
    struct EarlierFailure {
        ZelStatus kept = ownGetStatus();
        EarlierFailure() { ownSetStatus(ZEL_STS_OK); }
        ~EarlierFailure() {
            if (ownGetStatus() == ZEL_STS_OK) ownSetStatus(kept);
        }
    } earlier;

    OwnTempImage combined;
    if (!combineMasks(c, combined)) return;
    c.mask = combined.get();
    c.combined = &combined;

    if (srcImage->imageData && dstImage->imageData) blurPlain(c);
    else if (dstImage->imageData) blurTiledSource(c);
    else if (srcImage != dstImage) blurTiledDestination(c);
    else blurTiledInPlace(c);
}
