// zelWarpPerspective and zelWarpPerspectiveQ: checks, the effective
// interpolation and the two engines. warpFlag 1 maps the destination region
// onto a quadrangle in the source (inside / clipped kernels); warpFlag 0
// maps the source region onto a quadrangle in the destination and writes the
// pixels whose centres it covers (spans kernels), optionally blending the
// edges afterwards.
//
// Tiled images are cut along the destination's tile grid (128 x 128 when
// only the source is tiled). Each piece fetches the bounding box of the
// source positions it samples, plus 3 pixels, as a bordered block, and runs
// the kernel of the whole call restricted to its pixels: positions, taps
// and weights are those of the untiled call, so the bytes are too.
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

#include "frame/error.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "image/tile_walk.h"
#include "warp/warp.h"
#include "warp/warp_table.h"

namespace {

const char kFile[] = "zelwarp";
const char kFunctionQ[] = "zelWarpPerspectiveQ";
const char kFunctionM[] = "zelWarpPerspective";

enum : int {
    kLineNullMatrix = 1130,
    kLineMatrixQuad = 1132,
    kLineMatrixWarp = 1134,
    kLineSrcImage = 1145,
    kLineDstImage = 1146,
    kLineFormat = 1147,
    kLineSigned = 1148,
    kLineWarpFlag = 1149,
    kLineInPlace = 1151,
    kLineNullQuad = 1153,
    kLineDegenerate = 1155,
    kLineConcave = 1157,
    kLineInterpolate = 1158,
    kLineDstDegenerate = 293,
    kLineBlockFailQR = 401,
    kLineBlockQR = 402,
    kLineTileQR = 416,
    kLineTileSizeQR = 417,
    kLineChannelsQR = 441,
    kLineBufferFailQR = 486,
    kLineBufferQR = 487,
    kLineSrcDegenerate = 593,
    kLineBlockFailRQ = 728,
    kLineBlockRQ = 729,
    kLineTileRQ = 738,
    kLineTileSizeRQ = 739,
    kLineChannelsRQ = 758,
    kLineSpansFail = 761,
    kLineSpans = 762,
    kLineBufferFailRQ = 788,
    kLineBufferRQ = 789,
    kLineBlendRead = 791,
    kLineBlendWrite = 792,
    kLineBandsQR = 488,  // a band of an image in memory could not be had
    kLineBandsRQ = 790,
};

// Slack after the coordinate buffer for the vector kernels' full-width stores.
const int kBufferSlack = 64;

// Bytes of a plane of `rows` rows of `step` bytes; INT_MAX when that does
// not fit, which only images of one plane give (their plane size is never
// used).
int planeBytes(int step, int rows) {
    const int64_t bytes = static_cast<int64_t>(step) * rows;
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

// The coordinate buffer for rows of `width` pixels; null when it cannot be had.
void *coordinateBuffer(int width) {
    const int64_t bytes = 8 * static_cast<int64_t>(width) + kBufferSlack;
    return bytes > 0x7fffffff ? nullptr : ownMalloc(static_cast<int>(bytes));
}

struct Channels {
    int first, count;
};

// The processed channels: the channel of interest, or all channels but the
// alpha channel.
Channels channelsOf(const ZelImage *img) {
    int g = ownRoiCoi(img);
    if (g == 0 && img->alphaChannel != 0) g = -1;
    if (g > 0) return {g - 1, 1};
    return {0, g < 0 ? img->nChannels - 1 : img->nChannels};
}

using Family = WarpFamily;
constexpr Family kInside = kWarpInside, kClipped = kWarpClipped, kSpans = kWarpSpans;

// Where the destination pixels of a call or piece live.
struct DstView {
    char *base;  // pixel (originX, originY), channel 0
    int originX, originY;
    int lineStep, planeSize;
};

// Address of pixel (x, y), channel c, of a view; for 1-bit views the byte
// holding the bit, *bit its position.
char *viewAddress(const ZelImage *img, const DstView &v, int x, int y, int c, int *bit) {
    const int bytes = ownDepthBytes(img->depth);
    const int lx = x - v.originX;
    char *row = v.base + static_cast<intptr_t>(y - v.originY) * v.lineStep;
    if (bytes == 0) {
        *bit = lx & 7;
        return row + (lx >> 3);
    }
    *bit = 0;
    if (img->dataOrder == ZEL_ORDER_PIXEL)
        return row +
               static_cast<intptr_t>(bytes) * (c + static_cast<intptr_t>(lx) * img->nChannels);
    return row + static_cast<intptr_t>(bytes) * lx + static_cast<intptr_t>(c) * v.planeSize;
}

struct Engine {
    ZelImage *src, *dst;
    int interp;  // without the edge-blend flag
    bool planar;
    Family family;
    Channels srcCh, dstCh;
    OwnRect srcRect;  // clipped source region
    OwnRect dstRect;  // clipped destination rectangle (whole-image coordinates)
    WarpKernelArgs base;
    int blockFailLine, blockLine, tileLine, tileSizeLine, bandLine;
    int bufferWidth;  // pixels of a row of the coordinate buffer
};

// Fills the source part of the kernel arguments for an image or a block of
// it holding columns x0 .. x1 and rows y0 .. y1.
void setSource(Engine &e, WarpKernelArgs &a, const char *data, int lineStep, int planeSize, int x0,
               int y0, int x1, int y1) {
    const int bytes = ownDepthBytes(e.src->depth);
    intptr_t off = 0;
    if (bytes != 0)
        off = e.src->dataOrder == ZEL_ORDER_PIXEL
                  ? static_cast<intptr_t>(bytes) * e.srcCh.first
                  : static_cast<intptr_t>(planeSize) * e.srcCh.first;
    a.srcStart = data + off;
    a.srcFirst = bytes != 0 && e.src->dataOrder == ZEL_ORDER_PIXEL ? e.srcCh.first : 0;
    a.srcX0 = x0;
    a.srcY0 = y0;
    a.srcX1 = x1;
    a.srcY1 = y1;
    a.srcLineStep = lineStep;
    a.srcChan = e.planar ? planeSize : e.src->nChannels;
    a.rect = e.srcRect;
    if (a.rect.left < x0) a.rect.left = x0;
    if (a.rect.top < y0) a.rect.top = y0;
    if (a.rect.right > x1) a.rect.right = x1;
    if (a.rect.bottom > y1) a.rect.bottom = y1;
}

// Fills the destination part for the pixels of rectangle p (whole-image
// coordinates) inside view v.
void setDestination(const Engine &e, WarpKernelArgs &a, const DstView &v, const OwnRect &p) {
    const int first = ownDepthBytes(e.dst->depth) != 0 ? e.dstCh.first : 0;
    int bit = 0;
    a.dstLineStep = v.lineStep;
    a.dstChan = e.planar ? v.planeSize : e.dst->nChannels;
    if (e.family == kSpans) {
        a.dstStart = viewAddress(e.dst, v, p.left, p.top, first, &bit);
        a.dstX0 = p.left;
        a.dstY0 = p.top;
        a.rowLo = p.top;
        a.rowHi = p.bottom;
        a.colLo = p.left;
        a.colHi = p.right;
    } else {
        a.dstStart = viewAddress(e.dst, v, p.left, p.top, first, &bit);
        a.W = p.right - p.left + 1;
        a.H = p.bottom - p.top + 1;
        a.colSkip = p.left - e.dstRect.left;
        a.rowSkip = p.top - e.dstRect.top;
    }
    a.dstBitOffset = bit;
}

// Coordinate buffers and footprint boxes of the bands of a tiled walk, one
// per slot, had on the caller's thread and kept from piece to piece (a
// piece may ask for more slots than an earlier one).
class SlotScratch {
public:
    struct Slot {
        float *buffer;
        bool any;
        int box[4];
    };
    explicit SlotScratch(int width) : width_(width) {}
    SlotScratch(const SlotScratch &) = delete;
    SlotScratch &operator=(const SlotScratch &) = delete;
    ~SlotScratch() {
        for (int i = 0; i < had_; ++i) ownFree(slots()[i].buffer);
    }
    // At least `count` slots; false when memory could not be had.
    bool reserve(int count) {
        if (count > capacity_) {
            OwnBlock grown(ownMalloc(static_cast<int>(count * sizeof(Slot))));
            if (!grown) return false;
            for (int i = 0; i < had_; ++i) grown.as<Slot>()[i] = slots()[i];
            list_ = std::move(grown);
            capacity_ = count;
        }
        for (; had_ < count; ++had_) {
            Slot &s = slots()[had_];
            s.buffer = static_cast<float *>(coordinateBuffer(width_));
            if (!s.buffer) return false;
            s.any = false;
        }
        return true;
    }
    Slot *slots() const { return list_.as<Slot>(); }

private:
    OwnBlock list_;
    int capacity_ = 0, had_ = 0, width_;
};

// Bands per thread of the pixel walk: a band starts at the cost of a few
// additions per row above it, so fine bands cost little and leave less of
// the call's end to one thread.
const int kBandsPerThread = 8;

// The cost of a destination element, for the band split.
int64_t perElement(const Engine &e) {
    return e.interp == ZEL_INTER_CUBIC ? 16 : e.interp == ZEL_INTER_LINEAR ? 6 : 3;
}

// Runs the kernel on the pixels of rectangle p inside view v in bands of its
// rows, each band with a coordinate buffer of its own (every band's had
// before any band writes) sampling its rows as the whole rectangle does.
// False when a buffer could not be had (not reported).
bool runPixelBands(const Engine &e, const WarpKernelArgs &a, const DstView &v, const OwnRect &p,
                   WarpKernel kernel, int64_t work, SlotScratch &scratch) {
    return ownRunSlotBandsSplit(
        p.bottom - p.top + 1, work, kBandsPerThread,
        [&](int slots, int) { return scratch.reserve(slots); },
        [&](int slot, int y0, int y1) {
            WarpKernelArgs band = a;
            if (slot >= 0) band.buffer = scratch.slots()[slot].buffer;
            OwnRect q = p;
            q.top = p.top + y0;
            q.bottom = p.top + y1 - 1;
            setDestination(e, band, v, q);
            kernel(band);
            return true;
        });
}

// A band's memory could not be had.
void reportBands(const Engine &e) {
    ownReportError(ZEL_STS_NO_MEMORY, kFunctionQ, "Allocation failure", kFile, e.bandLine);
}

// The tiled walk over the destination rectangle. Returns when a piece fails
// (the failure reported) or the recorded status is negative. Tiles are
// requested and released on the caller's thread, in the walk's order; the
// footprint and the pixels of a piece run in bands of its rows, each band
// sampling its rows exactly as the whole piece does.
void runTiled(Engine &e) {
    const ZelTileInfo *dti = e.dst->tileInfo;
    const int tw = dti != nullptr ? dti->tileWidth : 128;
    const int th = dti != nullptr ? dti->tileHeight : 128;
    const OwnRect &R = e.dstRect;
    const WarpKernel kernel = ownWarpKernel(e.family, e.src->depth, e.planar);
    const int srcW = e.src->width, srcH = e.src->height;
    // Destination tiles are addressed with an int row stride and, planar,
    // int plane offsets: tiles too large for them cannot be written.
    const int stride = dti != nullptr ? ownTileRowStride(e.dst) : 0;
    if (dti != nullptr) {
        const bool planes = e.dst->dataOrder == ZEL_ORDER_PLANE;
        if (stride <= 0 ||
            (planes && static_cast<int64_t>(stride) * th * e.dst->nChannels > INT_MAX)) {
            ownReportError(ZEL_STS_ERROR, kFunctionQ, "Error get tile to write", kFile,
                           e.tileSizeLine);
            return;
        }
    }
    // The pieces of a walk follow each other closely: a piece heavy enough
    // to split weighs as the whole walk does when the pool decides how many
    // workers to wake, or a long walk would run on the caller's thread and
    // one helper while the rest sleep.
    const int64_t walkPixels = int64_t{R.right - R.left + 1} * (R.bottom - R.top + 1);
    auto weigh = [walkPixels](int64_t pieceWork, int64_t perPixel) {
        if (pieceWork < kOwnBandMinWork) return pieceWork;
        const int64_t wake = kOwnBandMinWork * kOwnBandWakeFactor;
        const int64_t walk = walkPixels < wake / perPixel ? walkPixels * perPixel : wake;
        return walk > pieceWork ? walk : pieceWork;
    };
    SlotScratch scratch(e.bufferWidth);
    int used = 0;  // slots of the last split footprint
    auto prepare = [&](int slots, int) {
        if (!scratch.reserve(slots)) return false;
        used = slots;
        return true;
    };

    ownForEachPiece(
        R.left, R.top, R.right - R.left + 1, R.bottom - R.top + 1, tw, th,
        [&](const OwnTilePiece &piece) {
            const OwnRect p = {piece.x, piece.y, piece.x + piece.w - 1, piece.y + piece.h - 1};
            const int64_t pixels = int64_t{piece.w} * piece.h;

            WarpKernelArgs a = e.base;
            // Destination fields that the footprint needs (no address yet)
            // for rows top .. bottom of the piece.
            auto limitRows = [&](WarpKernelArgs &b, int top, int bottom) {
                if (e.family == kSpans) {
                    b.rowLo = top;
                    b.rowHi = bottom;
                    b.colLo = p.left;
                    b.colHi = p.right;
                } else {
                    b.W = p.right - p.left + 1;
                    b.H = bottom - top + 1;
                    b.colSkip = p.left - R.left;
                    b.rowSkip = top - R.top;
                }
            };
            a.rect = e.srcRect;
            // The box of every band's positions is the box of the piece's:
            // floor and ceil keep the order of the pulled positions.
            bool any = false;
            int box[4] = {0, 0, 0, 0};
            auto merge = [&](const int *b) {
                if (!any) {
                    for (int k = 0; k < 4; ++k) box[k] = b[k];
                    any = true;
                    return;
                }
                box[0] = b[0] < box[0] ? b[0] : box[0];
                box[1] = b[1] < box[1] ? b[1] : box[1];
                box[2] = b[2] > box[2] ? b[2] : box[2];
                box[3] = b[3] > box[3] ? b[3] : box[3];
            };
            used = 0;
            const bool found = ownRunSlotBands(piece.h, weigh(pixels * 4, 4), prepare,
                                               [&](int slot, int y0, int y1) {
                                                   WarpKernelArgs band = a;
                                                   limitRows(band, p.top + y0, p.top + y1 - 1);
                                                   int b[4];
                                                   if (slot < 0) {
                                                       if (ownWarpFootprint(band, e.family, b))
                                                           merge(b);
                                                       return true;
                                                   }
                                                   SlotScratch::Slot &s = scratch.slots()[slot];
                                                   band.buffer = s.buffer;
                                                   if (!ownWarpFootprint(band, e.family, b))
                                                       return true;
                                                   if (!s.any) {
                                                       for (int k = 0; k < 4; ++k) s.box[k] = b[k];
                                                       s.any = true;
                                                       return true;
                                                   }
                                                   s.box[0] = b[0] < s.box[0] ? b[0] : s.box[0];
                                                   s.box[1] = b[1] < s.box[1] ? b[1] : s.box[1];
                                                   s.box[2] = b[2] > s.box[2] ? b[2] : s.box[2];
                                                   s.box[3] = b[3] > s.box[3] ? b[3] : s.box[3];
                                                   return true;
                                               });
            // The slots a split footprint used start empty (prepare runs
            // before its bands, so they are cleared here for the next one).
            for (int i = 0; i < used; ++i) {
                SlotScratch::Slot &s = scratch.slots()[i];
                if (found && s.any) merge(s.box);
                s.any = false;
            }
            if (!found) {
                reportBands(e);
                return false;
            }
            if (!any) return true;

            const int x0 = box[0] - 3 > 0 ? box[0] - 3 : 0;
            const int y0 = box[1] - 3 > 0 ? box[1] - 3 : 0;
            const int x1 = box[2] + 3 < srcW - 1 ? box[2] + 3 : srcW - 1;
            const int y1 = box[3] + 3 < srcH - 1 ? box[3] + 3 : srcH - 1;
            int blockStep = 0;
            OwnBlock block(
                ownGetBorderedBlock(e.src, x0, y0, x1 - x0 + 1, y1 - y0 + 1, &blockStep));
            if (!block) {
                if (e.src->tileInfo != nullptr)
                    ownReportError(ZEL_STS_ERROR, kFunctionQ, "Error get tile to read", kFile,
                                   e.blockFailLine);
                else
                    ownReportError(ZEL_STS_NO_MEMORY, kFunctionQ, "Allocation failure", kFile,
                                   e.blockFailLine);
                ownReportError(ZEL_STS_BACKTRACE, kFunctionQ, "", kFile, e.blockLine);
                return false;
            }
            if (ownGetStatus() < 0) {
                ownReportError(ZEL_STS_BACKTRACE, kFunctionQ, "", kFile, e.blockLine);
                return false;
            }
            const int blockPlane = planeBytes(blockStep, y1 - y0 + 1);
            setSource(e, a, block.as<char>(), blockStep, blockPlane, x0, y0, x1, y1);

            DstView v;
            std::optional<OwnTile> tile;
            if (dti != nullptr) {
                tile.emplace(e.dst, piece.col, piece.row, ZEL_TILE_WRITE);
                if (!*tile) {
                    block.reset();
                    ownReportError(ZEL_STS_ERROR, kFunctionQ, "Error get tile to write", kFile,
                                   e.tileLine);
                    return false;
                }
                // The tile is an image of tileWidth x tileHeight pixels.
                v = {tile->data(), piece.x - piece.cellX, piece.y - piece.cellY, stride,
                     planeBytes(stride, th)};
            } else {
                v = {e.dst->imageData, 0, 0, e.dst->widthStep,
                     planeBytes(e.dst->widthStep, e.dst->height)};
            }
            const bool done = runPixelBands(
                e, a, v, p, kernel,
                weigh(pixels * a.channelCount * perElement(e), a.channelCount * perElement(e)),
                scratch);
            block.reset();
            tile.reset();
            if (!done) {
                reportBands(e);
                return false;
            }
            return ownGetStatus() >= 0;
        });
}

// Runs the engine's kernel on untiled images, in bands of destination rows;
// each band samples its pixels exactly as the whole rectangle does. A split
// call's bands have coordinate buffers of their own. False when a band's
// buffer cannot be had (reported).
bool runPlain(Engine &e) {
    WarpKernelArgs a = e.base;
    setSource(e, a, e.src->imageData, e.src->widthStep, planeBytes(e.src->widthStep, e.src->height),
              0, 0, e.src->width - 1, e.src->height - 1);
    a.sharesBytes = ownPixelsOverlap(e.src, e.dst);
    const DstView v = {e.dst->imageData, 0, 0, e.dst->widthStep,
                       planeBytes(e.dst->widthStep, e.dst->height)};
    OwnRect p = e.dstRect;
    if (e.family == kSpans) {
        p.top = a.firstRow;
        p.bottom = a.lastRow;
    }
    const WarpKernel kernel = ownWarpKernel(e.family, e.src->depth, e.planar);
    const int rows = p.bottom - p.top + 1;
    if (rows <= 0) {
        setDestination(e, a, v, p);
        kernel(a);
        return true;
    }
    const int64_t work = int64_t{p.right - p.left + 1} * rows * a.channelCount * perElement(e);
    // One buffer per thread, the caller's band on one thread using the
    // call's own.
    SlotScratch scratch(e.bufferWidth);
    if (runPixelBands(e, a, v, p, kernel, a.sharesBytes ? -1 : work, scratch)) return true;
    reportBands(e);
    return false;
}

bool prepare(Engine &e, ZelImage *src, ZelImage *dst, int interpolate, int channelLine) {
    e.src = src;
    e.dst = dst;
    e.interp = interpolate & ~ZEL_EDGE_BLEND;
    e.planar = src->dataOrder == ZEL_ORDER_PLANE && !(src->nChannels == 1 && dst->nChannels == 1);
    e.srcCh = channelsOf(src);
    e.dstCh = channelsOf(dst);
    if (e.srcCh.count <= 0 || e.dstCh.count <= 0) return false;
    if (e.srcCh.count != e.dstCh.count) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunctionQ,
                       "Number of processed channels of srcImage != Number of processed channels "
                       "of dstImage",
                       kFile, channelLine);
        return false;
    }
    WarpKernelArgs &a = e.base;
    a = WarpKernelArgs();
    a.channelCount = e.srcCh.count;
    a.srcMaxX = src->width - 1;
    a.srcMaxY = src->height - 1;
    a.interp = e.interp;
    return true;
}

// The coordinate buffer for rows of the given width, then the run, plain or
// through tiles. False when the buffer cannot be had or an earlier failure
// stands (both reported at the engine's own lines).
bool runWithBuffer(Engine &e, const ZelImage *src, const ZelImage *dst, int width, int failLine,
                   int line) {
    OwnBlock buffer(coordinateBuffer(width));
    if (!buffer) {
        ownReportError(ZEL_STS_NO_MEMORY, kFunctionQ, "Allocation failure", kFile, failLine);
        ownReportError(ZEL_STS_BACKTRACE, kFunctionQ, "", kFile, line);
        return false;
    }
    if (ownGetStatus() < 0) {
        ownReportError(ZEL_STS_BACKTRACE, kFunctionQ, "", kFile, line);
        return false;
    }
    e.base.buffer = buffer.as<float>();
    e.bufferWidth = width;
    if (src->tileInfo != nullptr || dst->tileInfo != nullptr) {
        runTiled(e);
        return true;
    }
    return runPlain(e);
}

// warpFlag 1: the destination region onto the quadrangle in the source.
void warpQuadToRect(ZelImage *src, ZelImage *dst, const double quad[4][2], int interpolate) {
    int W, H;
    if (!ownRegionSize(dst, 1, &W, &H)) return;
    if (W <= 1 || H <= 1) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunctionQ,
                       "dstImage Rectangle ROI is degenerate to length or point", kFile,
                       kLineDstDegenerate);
        return;
    }
    Engine e;
    if (!ownRoiRect(src, 1, &e.srcRect) || !ownRoiRect(dst, 1, &e.dstRect)) return;
    if (!prepare(e, src, dst, interpolate, kLineChannelsQR)) return;

    int orientation;
    ownPerspectiveMatrix(0, 0, W - 1, H - 1, quad, e.base.M, &orientation, 1);
    bool inside = true;
    for (int k = 0; k < 4; ++k)
        inside = inside && e.srcRect.left <= quad[k][0] && quad[k][0] <= e.srcRect.right &&
                 e.srcRect.top <= quad[k][1] && quad[k][1] <= e.srcRect.bottom;
    e.family = inside ? kInside : kClipped;
    e.blockFailLine = kLineBlockFailQR;
    e.blockLine = kLineBlockQR;
    e.tileLine = kLineTileQR;
    e.tileSizeLine = kLineTileSizeQR;
    e.bandLine = kLineBandsQR;

    runWithBuffer(e, src, dst, W, kLineBufferFailQR, kLineBufferQR);
}

// warpFlag 0: the source region onto the quadrangle in the destination.
void warpRectToQuad(ZelImage *src, ZelImage *dst, const double quad[4][2], int interpolate) {
    int W, H;
    if (!ownRegionSize(src, 1, &W, &H)) return;
    if (W <= 1 || H <= 1) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunctionQ,
                       "srcImage Rectangle ROI is degenerate to length or point", kFile,
                       kLineSrcDegenerate);
        return;
    }
    Engine e;
    if (!ownRoiRect(src, 1, &e.srcRect) || !ownRoiRect(dst, 1, &e.dstRect)) return;
    int orientation;
    double M[9];
    ownPerspectiveMatrix(e.srcRect.left, e.srcRect.top, e.srcRect.right, e.srcRect.bottom, quad, M,
                         &orientation, 0);
    if (!prepare(e, src, dst, interpolate, kLineChannelsRQ)) return;
    for (int k = 0; k < 9; ++k) e.base.M[k] = M[k];
    e.family = kSpans;
    e.blockFailLine = kLineBlockFailRQ;
    e.blockLine = kLineBlockRQ;
    e.tileLine = kLineTileRQ;
    e.tileSizeLine = kLineTileSizeRQ;
    e.bandLine = kLineBandsRQ;

    int *ls = nullptr, *rs = nullptr, firstRow = 0, lastRow = -1;
    const OwnRect &d = e.dstRect;
    const int got = ownQuadSpans(quad, d.left, d.top, d.right, d.bottom, orientation, &ls, &rs,
                                 &firstRow, &lastRow);
    if (got != 1) {
        if (got == ZEL_STS_NO_MEMORY)
            ownReportError(ZEL_STS_NO_MEMORY, kFunctionQ, "Allocation failure", kFile,
                           kLineSpansFail);
        if (ownGetStatus() < 0)
            ownReportError(ZEL_STS_BACKTRACE, kFunctionQ, "", kFile, kLineSpans);
        return;
    }
    OwnBlock left(ls), right(rs);
    e.base.firstRow = firstRow;
    e.base.lastRow = lastRow;
    e.base.leftSpans = ls;
    e.base.rightSpans = rs;

    if (!runWithBuffer(e, src, dst, d.right - d.left + 1, kLineBufferFailRQ, kLineBufferRQ)) return;
    left.reset();
    right.reset();

    if ((interpolate & ZEL_EDGE_BLEND) == 0 || ownGetStatus() < 0) return;
    const int blend = ownBlendQuadEdges(dst, quad, d.left, d.top, d.right, d.bottom, orientation);
    if (blend == kBlendNoRead)
        ownReportError(ZEL_STS_ERROR, kFunctionQ, "Error get tile to read", kFile, kLineBlendRead);
    else if (blend == kBlendNoWrite)
        ownReportError(ZEL_STS_ERROR, kFunctionQ, "Error get tile to write", kFile,
                       kLineBlendWrite);
}

void reportQ(ZelStatus status, const char *context, int line) {
    ownReportError(status, kFunctionQ, context, kFile, line);
}

}  // namespace

extern "C" ZEL_API void ZEL_CALL zelWarpPerspectiveQ(ZelImage *srcImage, ZelImage *dstImage,
                                                     const double quad[4][2], int warpFlag,
                                                     int interpolate) {
    if (ownCheckImage(srcImage) < 0) {
        reportQ(ownGetStatus(), "Incorrect Image", kLineSrcImage);
        return;
    }
    if (ownCheckImage(dstImage) < 0) {
        reportQ(ownGetStatus(), "Incorrect Image", kLineDstImage);
        return;
    }
    if (srcImage->depth != dstImage->depth)
        reportQ(ZEL_STS_BAD_ARGUMENT, "srcImage->depth != dstImage->depth", kLineFormat);
    if (srcImage->origin != dstImage->origin)
        reportQ(ZEL_STS_BAD_ARGUMENT, "srcImage->origin != dstImage->origin", kLineFormat);
    if (srcImage->dataOrder != dstImage->dataOrder && srcImage->depth != ZEL_DEPTH_1U &&
        !(srcImage->nChannels == 1 && dstImage->nChannels == 1))
        reportQ(ZEL_STS_BAD_ARGUMENT, "srcImage->dataOrder != dstImage->dataOrder", kLineFormat);
    if ((srcImage->depth & ZEL_DEPTH_SIGN) != 0)
        reportQ(ZEL_STS_BAD_ARGUMENT, "srcImage->depth & ZEL_DEPTH_SIGN", kLineSigned);
    if (warpFlag != 0 && warpFlag != 1)
        reportQ(ZEL_STS_BAD_ARGUMENT, "warpFlag != 0 && warpFlag != 1", kLineWarpFlag);
    if (srcImage == dstImage)
        reportQ(ZEL_STS_BAD_ARGUMENT, "This function is not in-place function", kLineInPlace);
    if (quad == nullptr) reportQ(ZEL_STS_NULL_POINTER, "quad == NULL", kLineNullQuad);
    if (ownGetStatus() < 0) return;

    const int shape = ownCheckQuadrangle(quad);
    if (shape == -5) {
        reportQ(ZEL_STS_BAD_ARGUMENT, "Quadrangle is degenerate to triangle or length or point",
                kLineDegenerate);
        return;
    }
    if (shape == -4) {
        reportQ(ZEL_STS_BAD_ARGUMENT, "Quadrangle is concave", kLineConcave);
        return;
    }
    int base = interpolate & ~ZEL_EDGE_BLEND;
    if (base != ZEL_INTER_NN && base != ZEL_INTER_LINEAR && base != ZEL_INTER_CUBIC) {
        reportQ(ZEL_STS_BAD_ARGUMENT,
                "interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR && interpolate "
                "!= ZEL_INTER_CUBIC",
                kLineInterpolate);
        return;
    }
    if (srcImage->depth == ZEL_DEPTH_1U || srcImage->width == 1 || srcImage->height == 1)
        base = ZEL_INTER_NN;
    else if (base == ZEL_INTER_CUBIC && (srcImage->width < 4 || srcImage->height < 4))
        base = ZEL_INTER_LINEAR;
    const int effective = base | (interpolate & ZEL_EDGE_BLEND);
    if (warpFlag == 1) warpQuadToRect(srcImage, dstImage, quad, effective);
    else warpRectToQuad(srcImage, dstImage, quad, effective);
}

extern "C" ZEL_API void ZEL_CALL zelWarpPerspective(ZelImage *srcImage, ZelImage *dstImage,
                                                    const double coeffs[3][3], int warpFlag,
                                                    int interpolate) {
    if (coeffs == nullptr) {
        ownReportError(ZEL_STS_NULL_POINTER, kFunctionM, "coeffs == NULL", kFile, kLineNullMatrix);
        return;
    }
    double quad[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    zelGetPerspectiveQuad(warpFlag == 0 ? srcImage : dstImage, coeffs, quad);
    if (ownGetStatus() < 0) {
        ownReportError(ZEL_STS_BACKTRACE, kFunctionM, "", kFile, kLineMatrixQuad);
        return;
    }
    zelWarpPerspectiveQ(srcImage, dstImage, quad, warpFlag, interpolate);
    if (ownGetStatus() < 0)
        ownReportError(ZEL_STS_BACKTRACE, kFunctionM, "", kFile, kLineMatrixWarp);
}
