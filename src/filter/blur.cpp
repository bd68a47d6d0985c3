// zelBlur: the mean of an nCols x nRows window around every pixel of the
// destination's region, the window's cell (anchorX, anchorY) on the
// corresponding source pixel, the source's border rules supplying pixels
// outside it. The source rectangle with its window margin is fetched as one
// bordered block (one per piece when either image is tiled) and handed to
// the kernel of the depth, which writes through the combined mask.
#include <algorithm>
#include <cstdint>
#include <new>

#include "copy/copy.h"
#include "filter/blur.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "image/image.h"

namespace {

constexpr const char kFn[] = "zelBlur";
constexpr const char kFile[] = "zelBlur";
constexpr const char kAlloc[] = "Allocation failure";
constexpr const char kTileRead[] = "Error get tile to read";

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
    kLineRingRead = 866,
    kLineRingCopy = 870,
    kLineBlockReadRing = 881,
    kLineKernelRing = 901,
    kLineBands = 540,  // a band of an image in memory could not be had or blurred
};

// A private header released on every path: header and ROI always, pixels
// from the bordered-block fetch with ownFree, library-allocated pixels with
// the header when `ownsData` is set.
class TempImage {
public:
    TempImage() = default;
    TempImage(const TempImage &) = delete;
    TempImage &operator=(const TempImage &) = delete;
    ~TempImage() { reset(); }
    void reset() {
        if (!image_) return;
        if (block_) {
            ownFree(block_);
            image_->imageData = nullptr;
        }
        ownReleaseImage(image_, kReleaseHeader | kReleaseRoi | (ownsData_ ? kReleaseData : 0));
        image_ = nullptr;
        block_ = nullptr;
        ownsData_ = false;
    }
    void set(ZelImage *image, bool ownsData = false) {
        reset();
        image_ = image;
        ownsData_ = ownsData;
    }
    // Pixels from ownGetBorderedBlock with their row stride.
    void setBlock(char *pixels, int step, int height) {
        block_ = pixels;
        image_->imageData = pixels;
        image_->widthStep = step;
        const int64_t planes = image_->dataOrder == ZEL_ORDER_PLANE ? image_->nChannels : 1;
        image_->dataSize = static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t{step} * height * planes));
    }
    void dropRoi() {
        if (image_ && image_->roi) {
            ownFree(image_->roi);
            image_->roi = nullptr;
        }
    }
    ZelImage *get() const { return image_; }
    ZelImage *operator->() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }

private:
    ZelImage *image_ = nullptr;
    char *block_ = nullptr;
    bool ownsData_ = false;
};

int coiOf(const ZelImage *image) { return image->roi ? image->roi->coi : 0; }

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
    ZelImage *mask;        // combined mask or null
    TempImage *combined;   // owner of mask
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
BlockResult makeBlock(const BlurCall &c, int ox, int oy, int pw, int ph, TempImage &block) {
    const int64_t bw = int64_t{pw} + c.nCols, bh = int64_t{ph} + c.nRows;
    if (bw > INT32_MAX || bh > INT32_MAX || blockBytes(c.src, bw, bh) > INT32_MAX) return kBlockNoMemory;
    const ZelImage *s = c.src;
    block.set(zelCreateImageHeader(s->nChannels, s->alphaChannel, s->depth, s->colorModel,
                                   s->channelSeq, s->dataOrder, s->origin, s->rowAlign,
                                   static_cast<int>(bw), static_cast<int>(bh), nullptr, nullptr,
                                   nullptr, nullptr));
    if (!block) return kBlockNoMemory;
    block->roi = ownCreateROI(coiOf(s), c.anchorX, c.anchorY, pw, ph);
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
bool makePieceMask(const BlurCall &c, int ox, int oy, int pw, int ph, TempImage &piece) {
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
              const BlurCall &c) {
    const int nr = c.nRows, nc = c.nCols, ax = c.anchorX, ay = c.anchorY;
    const float wt = c.weight;
    int r = 0;
    switch (dst->depth) {
    case ZEL_DEPTH_1U: return ownBlur_1u(block, dst, mask, w, h, nr, nc, ax, ay, wt);
    case ZEL_DEPTH_8U:
        r = ownBlurFast_8u(block, dst, mask, w, h, nr, nc, ax, ay, wt);
        if (r == 0) r = ownBlurFastWide(block, dst, mask, w, h, nr, nc, ax, ay, wt);
        return r != 0 ? r : ownBlur_8u(block, dst, mask, w, h, nr, nc, ax, ay, wt);
    case ZEL_DEPTH_8S:
        r = ownBlurFastWide(block, dst, mask, w, h, nr, nc, ax, ay, wt);
        return r != 0 ? r : ownBlur_8s(block, dst, mask, w, h, nr, nc, ax, ay, wt);
    case ZEL_DEPTH_16U:
        r = ownBlurFastWide(block, dst, mask, w, h, nr, nc, ax, ay, wt);
        return r != 0 ? r : ownBlur_16u(block, dst, mask, w, h, nr, nc, ax, ay, wt);
    case ZEL_DEPTH_16S:
        r = ownBlurFastWide(block, dst, mask, w, h, nr, nc, ax, ay, wt);
        return r != 0 ? r : ownBlur_16s(block, dst, mask, w, h, nr, nc, ax, ay, wt);
    case ZEL_DEPTH_32S: return ownBlur_32s(block, dst, mask, w, h, nr, nc, ax, ay, wt);
    case ZEL_DEPTH_32F:
        r = ownBlurFast_32f(block, dst, mask, w, h, nr, nc, ax, ay, wt);
        return r != 0 ? r : ownBlur_32f(block, dst, mask, w, h, nr, nc, ax, ay, wt);
    default: return 0;
    }
}

// Pieces of the rectangle along a tile grid, column by column, top to
// bottom within a column: f(tileCol, tileRow, ox, oy, pw, ph, inX, inY)
// with (ox, oy) the offset in the rectangle and (inX, inY) in the tile.
// Stops when f returns false; returns false then.
template <class F>
bool forEachPiece(int x0, int y0, int width, int height, int tw, int th, F f) {
    const int col0 = x0 / tw, col1 = static_cast<int>((int64_t{x0} + width - 1) / tw);
    const int row0 = y0 / th, row1 = static_cast<int>((int64_t{y0} + height - 1) / th);
    int ox = 0;
    for (int col = col0; col <= col1; ++col) {
        const int pw = col == col0
                           ? static_cast<int>(std::min<int64_t>(width, int64_t{tw} * (col0 + 1) - x0))
                           : std::min(tw, width - ox);
        int oy = 0;
        for (int row = row0; row <= row1; ++row) {
            const int ph = row == row0
                               ? static_cast<int>(std::min<int64_t>(height, int64_t{th} * (row0 + 1) - y0))
                               : std::min(th, height - oy);
            const int inX = col == col0 ? x0 % tw : 0, inY = row == row0 ? y0 % th : 0;
            if (!f(col, row, ox, oy, pw, ph, inX, inY)) return false;
            oy += ph;
        }
        ox += pw;
    }
    return true;
}

// ---- the four walks -------------------------------------------------------------

// Both images in memory: bands of destination rows, each with the source
// block its windows cover (the rows of the whole call's block that the band
// reads, borders included).
void blurPlain(const BlurCall &c) {
    const ZelImage *s = c.src;
    const int64_t bw = int64_t{c.width} + c.nCols;
    if (bw > INT32_MAX || int64_t{c.height} + c.nRows > INT32_MAX ||
        blockBytes(s, bw, int64_t{c.height} + c.nRows) > INT32_MAX) {
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    OwnBandFailure failure;
    const int64_t work = int64_t{c.width} * c.height * s->nChannels * 4;
    auto band = [&](int y0, int y1) {
        failure.started();
        const int rows = y1 - y0, bh = rows + c.nRows;
        int step = 0;
        OwnBlock pixels(ownGetBorderedBlock(s, c.srcX - c.anchorX, c.srcY + y0 - c.anchorY,
                                            static_cast<int>(bw), bh, &step));
        if (!pixels) return failure.fail(kLineBlock);
        ZelROI blockRoi{coiOf(s), c.anchorX, c.anchorY, c.width, rows};
        ZelImage block = *s;
        block.roi = &blockRoi;
        block.maskImage = nullptr;
        block.tileInfo = nullptr;
        block.imageData = pixels.as<char>();
        block.allocatedData = nullptr;
        block.width = static_cast<int>(bw);
        block.height = bh;
        block.widthStep = step;
        const int64_t planes = s->dataOrder == ZEL_ORDER_PLANE ? s->nChannels : 1;
        block.dataSize = static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t{step} * bh * planes));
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
        if (runKernel(&block, &dst, c.mask ? &mask : nullptr, c.width, rows, c) != 1)
            return failure.fail(kLineKernel);
        return true;
    };
    // The 32S and 32F kernels carry single-precision column sums down the
    // rectangle, whose rounding depends on the row a walk starts from: they
    // run as one band.
    if (s->depth == ZEL_DEPTH_32S || s->depth == ZEL_DEPTH_32F) band(0, c.height);
    else ownRunBands(c.height, work, band);
    if (const int line = failure.line(kLineBands)) reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, line);
}

// Tiled source, destination in memory.
void blurTiledSource(const BlurCall &c) {
    const ZelImage *d = c.dst;
    TempImage alias;
    alias.set(zelCreateImageHeader(d->nChannels, d->alphaChannel, d->depth, d->colorModel,
                                   d->channelSeq, d->dataOrder, d->origin, d->rowAlign, d->width,
                                   d->height, nullptr, nullptr, nullptr, nullptr));
    if (!alias) {
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    // The caller's row stride, which may exceed the formula's.
    alias->imageData = d->imageData;
    alias->widthStep = d->widthStep;
    alias->dataSize = d->dataSize;
    int failLine = 0, failStatus = ZEL_STS_NO_MEMORY;
    TempImage block, piece;
    forEachPiece(c.srcX, c.srcY, c.width, c.height, c.src->tileInfo->tileWidth,
                 c.src->tileInfo->tileHeight,
                 [&](int, int, int ox, int oy, int pw, int ph, int, int) {
                     const BlockResult got = makeBlock(c, ox, oy, pw, ph, block);
                     if (got == kBlockNoTile) {
                         failLine = kLineBlockReadTiledSrc;
                         failStatus = ZEL_STS_ERROR;
                         return false;
                     }
                     if (got != kBlockMade || !makePieceMask(c, ox, oy, pw, ph, piece) ||
                         !(alias->roi = ownCreateROI(coiOf(d), c.dstX + ox, c.dstY + oy, pw, ph))) {
                         failLine = kLineBlock;
                         return false;
                     }
                     const int r = runKernel(block.get(), alias.get(), piece.get(), pw, ph, c);
                     alias.dropRoi();
                     block.reset();
                     piece.reset();
                     if (r != 1) failLine = kLineKernelTiledSrc;
                     return r == 1;
                 });
    if (failLine) {
        block.reset();
        piece.reset();
        alias.reset();
        reportWalk(c, failStatus, failStatus == ZEL_STS_ERROR ? kTileRead : kAlloc, failLine);
    }
}

// The header of one destination tile (pixels set per tile).
ZelImage *makeTileHeader(const ZelImage *d) {
    return zelCreateImageHeader(d->nChannels, 0, d->depth, d->colorModel, d->channelSeq,
                                d->dataOrder, d->origin, d->rowAlign, d->tileInfo->tileWidth,
                                d->tileInfo->tileHeight, nullptr, nullptr, nullptr, nullptr);
}

// Tiled destination, a different source.
void blurTiledDestination(const BlurCall &c) {
    ZelImage *d = c.dst;
    ZelTileInfo *info = d->tileInfo;
    TempImage tile;
    tile.set(makeTileHeader(d));
    if (!tile) {
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    int failLine = 0, failStatus = ZEL_STS_NO_MEMORY;
    const char *failText = kAlloc;
    TempImage block, piece;
    forEachPiece(c.dstX, c.dstY, c.width, c.height, info->tileWidth, info->tileHeight,
                 [&](int col, int row, int ox, int oy, int pw, int ph, int inX, int inY) {
                     const BlockResult got = makeBlock(c, ox, oy, pw, ph, block);
                     if (got == kBlockNoTile) {
                         failLine = kLineBlockReadTiledDst;
                         failStatus = ZEL_STS_ERROR;
                         failText = kTileRead;
                         return false;
                     }
                     if (got != kBlockMade || !makePieceMask(c, ox, oy, pw, ph, piece) ||
                         !(tile->roi = ownCreateROI(coiOf(d), inX, inY, pw, ph))) {
                         failLine = kLineBlock;
                         return false;
                     }
                     info->callBack(d, col, row, ZEL_TILE_WRITE);
                     if (!info->tileData) {
                         failLine = kLineTileWrite;
                         failStatus = ZEL_STS_ERROR;
                         failText = "Error get tile to write";
                         return false;
                     }
                     tile->imageData = info->tileData;
                     const int r = runKernel(block.get(), tile.get(), piece.get(), pw, ph, c);
                     info->callBack(d, col, row, ZEL_TILE_RELEASE);
                     tile->imageData = nullptr;
                     tile.dropRoi();
                     block.reset();
                     piece.reset();
                     if (r != 1) failLine = kLineKernelTiledDst;
                     return r == 1;
                 });
    if (failLine) {
        block.reset();
        piece.reset();
        tile.reset();
        reportWalk(c, failStatus, failText, failLine);
    }
}

// Tiled destination blurred in place: results wait in a ring of R + 2
// tile-sized images (R = tile rows spanned) until no later piece reads the
// tile's original pixels; with the column-by-column order a slot is reused
// R + 2 pieces later.
void blurTiledInPlace(const BlurCall &c) {
    ZelImage *d = c.dst;
    ZelTileInfo *info = d->tileInfo;
    const int tw = info->tileWidth, th = info->tileHeight;
    const int slots = static_cast<int>((int64_t{c.dstY} + c.height - 1) / th - c.dstY / th + 1) + 2;
    const int64_t slotBytes = int64_t{slots} * static_cast<int64_t>(sizeof(TempImage) + 3 * sizeof(int));

    TempImage tile;
    OwnBlock arrays;
    if (slotBytes <= INT32_MAX) arrays.reset(ownMalloc(static_cast<int>(slotBytes)));
    if (arrays) tile.set(makeTileHeader(d));
    if (!arrays || !tile) {
        tile.reset();
        arrays.reset();
        reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
        return;
    }
    TempImage *ring = arrays.as<TempImage>();
    int *slotCol = reinterpret_cast<int *>(ring + slots);
    int *slotRow = slotCol + slots;
    int *occupied = slotRow + slots;
    for (int i = 0; i < slots; ++i) {
        new (&ring[i]) TempImage();
        occupied[i] = 0;
    }
    // Slots are released (never destroyed: TempImage holds no more than
    // what reset() frees) before the arrays go.
    struct RingGuard {
        TempImage *ring;
        int n;
        void release() {
            for (int i = 0; i < n; ++i) ring[i].reset();
            n = 0;
        }
        ~RingGuard() { release(); }
    } guard{ring, slots};

    for (int i = 0; i < slots; ++i) {
        ring[i].set(zelCreateImageHeader(d->nChannels, d->alphaChannel, d->depth, d->colorModel,
                                         d->channelSeq, d->dataOrder, d->origin, d->rowAlign, tw,
                                         th, nullptr, nullptr, nullptr, nullptr),
                    true);
        if (ring[i]) {
            if (d->depth == ZEL_DEPTH_32F) zelAllocateImageFP(ring[i].get(), 0, 0.0f);
            else zelAllocateImage(ring[i].get(), 0, 0);
        }
        if (!ring[i] || !ring[i]->imageData) {
            guard.release();
            tile.reset();
            reportWalk(c, ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
            return;
        }
    }

    int failLine = 0, failStatus = ZEL_STS_NO_MEMORY;
    const char *failText = kAlloc;
    auto fail = [&](int status, const char *text, int line) {
        failStatus = status;
        failText = text;
        failLine = line;
        return false;
    };
    // Copies between a slot and a tile, the slot's alpha channel included.
    auto copyWithAlpha = [&](ZelImage *from, ZelImage *to, ZelImage *slot) {
        const int alpha = slot->alphaChannel;
        slot->alphaChannel = 0;
        zelCopy(from, to);
        slot->alphaChannel = alpha;
        return ownGetStatus() >= 0;
    };
    auto writeBack = [&](int i) {
        info->callBack(d, slotCol[i], slotRow[i], ZEL_TILE_WRITE);
        if (!info->tileData) return fail(ZEL_STS_ERROR, "Error get tile to write", kLineRingWrite);
        tile->imageData = info->tileData;
        const bool copied = copyWithAlpha(ring[i].get(), tile.get(), ring[i].get());
        info->callBack(d, slotCol[i], slotRow[i], ZEL_TILE_RELEASE);
        tile->imageData = nullptr;
        occupied[i] = 0;
        if (!copied) return fail(ZEL_STS_BACKTRACE, "", kLineRingCopy);
        return true;
    };

    TempImage block, piece;
    int cursor = 0;
    bool ok = forEachPiece(
        c.dstX, c.dstY, c.width, c.height, tw, th,
        [&](int col, int row, int ox, int oy, int pw, int ph, int inX, int inY) {
            if (occupied[cursor] && !writeBack(cursor)) return false;
            ZelImage *slot = ring[cursor].get();
            info->callBack(d, col, row, ZEL_TILE_READ);
            if (!info->tileData) return fail(ZEL_STS_ERROR, kTileRead, kLineRingRead);
            tile->imageData = info->tileData;
            const bool copied = copyWithAlpha(tile.get(), slot, slot);
            info->callBack(d, col, row, ZEL_TILE_RELEASE);
            tile->imageData = nullptr;
            if (!copied) return fail(ZEL_STS_BACKTRACE, "", kLineRingCopy);
            const BlockResult got = makeBlock(c, ox, oy, pw, ph, block);
            if (got == kBlockNoTile) return fail(ZEL_STS_ERROR, kTileRead, kLineBlockReadRing);
            if (got != kBlockMade || !makePieceMask(c, ox, oy, pw, ph, piece) ||
                !(slot->roi = ownCreateROI(coiOf(d), inX, inY, pw, ph)))
                return fail(ZEL_STS_NO_MEMORY, kAlloc, kLineBlock);
            const int r = runKernel(block.get(), slot, piece.get(), pw, ph, c);
            ring[cursor].dropRoi();
            block.reset();
            piece.reset();
            if (r != 1) return fail(ZEL_STS_NO_MEMORY, kAlloc, kLineKernelRing);
            slotCol[cursor] = col;
            slotRow[cursor] = row;
            occupied[cursor] = 1;
            cursor = (cursor + 1) % slots;
            return true;
        });
    for (int i = 0; ok && i < slots; ++i)
        if (occupied[i]) ok = writeBack(i);
    if (!ok) {
        block.reset();
        piece.reset();
        guard.release();
        tile.reset();
        reportWalk(c, failStatus, failText, failLine);
    }
}

// The combined mask of the two images' masks (either may be absent), W x H.
// False after a report.
bool combineMasks(const BlurCall &c, TempImage &combined) {
    ZelImage *sm = c.src->maskImage, *dm = c.dst->maskImage;
    if (!sm && !dm) return true;
    // Layout and origin of the first mask (the copy refuses a pair of
    // origins that differ).
    const ZelImage *fmt = sm ? sm : dm;
    combined.set(zelCreateImageHeader(1, 0, ZEL_DEPTH_1U, "GRAY", "GRAY", fmt->dataOrder, fmt->origin,
                                      fmt->rowAlign, c.width, c.height, nullptr, nullptr, nullptr,
                                      nullptr),
                 true);
    if (!combined) {
        ownReportError(ZEL_STS_NO_MEMORY, kFn, kAlloc, kFile, sm ? kLineMaskHeader : kLineDstMaskHeader);
        return false;
    }
    // Cleared: a mask's own mask keeps the copy or AND from writing some
    // bits, which then stay 0 (nothing written there).
    zelAllocateImage(combined.get(), 1, 0);
    if (!combined->imageData) {
        combined.reset();
        ownReportError(ZEL_STS_NO_MEMORY, kFn, kAlloc, kFile, sm ? kLineMaskData : kLineDstMaskData);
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
    const ZelROI *roi = image->roi;
    *x = roi ? roi->xOffset : 0;
    *y = roi ? roi->yOffset : 0;
    if (roi) {
        *width = int64_t{roi->xOffset} + roi->width <= image->width ? roi->width : image->width - roi->xOffset;
        *height = int64_t{roi->yOffset} + roi->height <= image->height ? roi->height
                                                                       : image->height - roi->yOffset;
    } else {
        *width = image->width;
        *height = image->height;
    }
    if (roi && roi->coi > 0) {
        *first = *last = roi->coi;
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
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "(srcImage->depth!=dstImage->depth)", kFile, kLineDepth);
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
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "(srcImage->dataOrder!=dstImage->dataOrder)", kFile,
                       kLineOrder);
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
    if (srcImage->maskImage) {
        if (!ownBlurRegion(srcImage->maskImage, &mx, &my, &mw, &mh, &mf, &ml)) {
            ownReportError(ZEL_STS_BAD_ALPHA, kFn, "bad alpha channel's number", kFile, kLineSrcMaskAlpha);
            return;
        }
        c.width = std::min(c.width, mw);
        c.height = std::min(c.height, mh);
    }
    if (dstImage->maskImage) {
        if (!ownBlurRegion(dstImage->maskImage, &mx, &my, &mw, &mh, &mf, &ml)) {
            ownReportError(ZEL_STS_BAD_ALPHA, kFn, "bad alpha channel's number", kFile, kLineDstMaskAlpha);
            return;
        }
        c.width = std::min(c.width, mw);
        c.height = std::min(c.height, mh);
    }
    // A region starting at or beyond its image's edge: nothing to do.
    if (c.width <= 0 || c.height <= 0) return;

    TempImage combined;
    if (!combineMasks(c, combined)) return;
    c.mask = combined.get();
    c.combined = &combined;

    if (srcImage->imageData && dstImage->imageData) blurPlain(c);
    else if (dstImage->imageData) blurTiledSource(c);
    else if (srcImage != dstImage) blurTiledDestination(c);
    else blurTiledInPlace(c);
}
