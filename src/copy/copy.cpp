// zelCopy: the source region into the destination region, channel for
// channel, through the governing mask (the AND of both images' masks when
// each has its own), between images in memory or tiled. Tiled images are
// copied piece by piece along the tile grid, each piece by a recursive copy
// between private headers that describe it as an image in memory.
#include <algorithm>
#include <climits>
#include <cstring>

#include "copy/bitwise.h"
#include "copy/copy.h"
#include "copy/copy_rows.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "image/image.h"
#include "image/temp_image.h"
#include "image/tile_walk.h"

namespace {

const char kFunction[] = "zelCopy";
const char kFile[] = "zelsce";

enum : int {
    kLineSrcImage = 61,
    kLineDstImage = 62,
    kLineFormat = 63,
    kLineMaskHeader = 71,  // the governing mask's header could not be had
    kLineMaskAlloc = 72,
    kLineMaskAnd = 77,
    kLineBitTempHeader = 98,  // the 1-bit temporary's header could not be had
    kLineBitMasked = 118,
    kLineTileWrite = 243,
    kLineBlockRead = 248,  // the source block of a piece could not be had
    kLineBlock = 249,
    kLineTileRead = 255,
    kLineChannels = 281,
};

void report(ZelStatus status, const char *context, int line) {
    ownReportError(status, kFunction, context, kFile, line);
}

// A 1-bit image of w x h with unfilled pixels; null after a report.
ZelImage *newBitImage(int dataOrder, int origin, int rowAlign, int w, int h, int headerLine) {
    ZelImage *im = zelCreateImageHeader(1, 0, ZEL_DEPTH_1U, "GRAY", "G   ", dataOrder, origin,
                                        rowAlign, w, h, nullptr, nullptr, nullptr, nullptr);
    if (!im) {
        if (ownGetStatus() >= 0) report(ZEL_STS_NO_MEMORY, "Allocation failure", headerLine);
        return nullptr;
    }
    zelAllocateImage(im, 0, 0);
    if (!im->imageData) {
        ownReleaseImage(im, kReleaseHeader);
        return nullptr;
    }
    return im;
}

// Destination bits become (destination AND NOT mask) OR (source AND mask).
void copyBitsMasked(ZelImage *src, ZelImage *dst, ZelImage *mask, int W, int H) {
    OwnTempImage t(
        newBitImage(mask->dataOrder, mask->origin, mask->rowAlign, W, H, kLineBitTempHeader), true);
    if (!t || ownGetStatus() < 0) return;
    ZelImage *maskOfMask = mask->maskImage, *srcMask = src->maskImage, *dstMask = dst->maskImage;
    mask->maskImage = nullptr;
    zelCopy(mask, t.get());
    mask->maskImage = maskOfMask;
    dst->maskImage = t.get();
    zelSet(dst, 0);
    src->maskImage = nullptr;
    zelAnd(src, t.get(), t.get());
    zelOr(dst, t.get(), dst);
    dst->maskImage = dstMask;
    src->maskImage = srcMask;
    if (ownGetStatus() < 0) report(ZEL_STS_BACKTRACE, "", kLineBitMasked);
}

// A private header describing a tile or block of `image` as an image in
// memory: its pixels, row stride and size; the ROI is set by the caller.
void describeBuffer(ZelImage *priv, const ZelImage *image, char *pixels, int step, int w, int h) {
    *priv = *image;
    priv->tileInfo = nullptr;
    priv->maskImage = nullptr;
    priv->imageData = pixels;
    priv->allocatedData = nullptr;
    priv->widthStep = step;
    priv->width = w;
    priv->height = h;
    const int64_t size =
        int64_t(step) * h * (image->dataOrder == ZEL_ORDER_PLANE ? image->nChannels : 1);
    priv->dataSize = static_cast<int>(std::min<int64_t>(size, INT_MAX));
}

// The region starts of both images and their processed channel counts,
// which must agree (reported); false ends the copy. A region with nothing
// to process (a one-channel image whose channel is alpha) ends it silently.
bool regionsAgree(const ZelImage *src, const ZelImage *dst, RegionDescriptor *rs,
                  RegionDescriptor *rd) {
    if (!ownRegionStart(src, 1, rs) || !ownRegionStart(dst, 1, rd)) return false;
    if (rs->channelCount != rd->channelCount) {
        report(
            ZEL_STS_BAD_ARGUMENT,
            "Number of processed channels of srcImage != Number of processed channels of dstImage",
            kLineChannels);
        return false;
    }
    return true;
}

void copyTiled(ZelImage *src, ZelImage *dst, ZelImage *mask, int W, int H) {
    // The pieces carry ROIs of their own, so the caller's channel selection
    // is settled here, before any tile is requested, as for images in memory.
    RegionDescriptor rs0, rd0;
    if (src->depth != ZEL_DEPTH_1U && !regionsAgree(src, dst, &rs0, &rd0)) return;
    const ZelImage *grid = dst->tileInfo ? dst : src;
    const int tw = grid->tileInfo->tileWidth, th = grid->tileInfo->tileHeight;
    const int gx = ownRegionX(grid), gy = ownRegionY(grid);
    const int sx = ownRegionX(src), sy = ownRegionY(src), dx = ownRegionX(dst),
              dy = ownRegionY(dst);
    const int mx = mask ? ownRegionX(mask) : 0, my = mask ? ownRegionY(mask) : 0;
    const bool maskOnSource = mask && mask == src->maskImage && mask != dst->maskImage;

    ownForEachPiece(gx, gy, W, H, tw, th, [&](const OwnTilePiece &p) {
        const int tx = p.col, ty = p.row, pw = p.w, ph = p.h;
        const int ox = p.x - gx, oy = p.y - gy;  // the piece inside the rectangle
        ZelImage ps, pd, pm;
        ZelROI rs{ownRoiCoi(src), sx + ox, sy + oy, pw, ph};
        ZelROI rd{ownRoiCoi(dst), dx + ox, dy + oy, pw, ph};
        ZelROI rm{mask ? ownRoiCoi(mask) : 0, mx + ox, my + oy, pw, ph};
        OwnBlock block;
        // Copies the piece while its tiles are held (each branch below).
        auto copyPiece = [&] {
            ps.roi = &rs;
            pd.roi = &rd;
            if (mask) {
                pm = *mask;
                pm.roi = &rm;
                (maskOnSource ? ps : pd).maskImage = &pm;
            }
            zelCopy(&ps, &pd);
        };
        if (dst->tileInfo) {
            OwnTile tile(dst, tx, ty, ZEL_TILE_WRITE);
            if (!tile) {
                report(ZEL_STS_ERROR, "Error get tile to write", kLineTileWrite);
                return false;
            }
            describeBuffer(&pd, dst, tile.data(), ownTileRowStride(dst), tw, th);
            rd.xOffset = p.cellX;
            rd.yOffset = p.cellY;
            if (src->tileInfo) {
                int step = 0;
                block.reset(ownGetBorderedBlock(src, rs.xOffset, rs.yOffset, pw, ph, &step));
                if (!block || ownGetStatus() < 0) {
                    if (ownGetStatus() >= 0)
                        report(ZEL_STS_ERROR, "Error get tile to read", kLineBlockRead);
                    report(ZEL_STS_BACKTRACE, "", kLineBlock);
                    return false;
                }
                describeBuffer(&ps, src, block.as<char>(), step, pw, ph);
                rs.xOffset = rs.yOffset = 0;
            } else {
                ps = *src;
                ps.maskImage = nullptr;
            }
            copyPiece();
        } else {
            OwnTile tile(src, tx, ty, ZEL_TILE_READ);
            if (!tile) {
                report(ZEL_STS_ERROR, "Error get tile to read", kLineTileRead);
                return false;
            }
            describeBuffer(&ps, src, tile.data(), ownTileRowStride(src), tw, th);
            rs.xOffset = p.cellX;
            rs.yOffset = p.cellY;
            pd = *dst;
            pd.maskImage = nullptr;
            copyPiece();
        }
        return ownGetStatus() >= 0;
    });
}

void copyInMemory(const ZelImage *src, const ZelImage *dst, const ZelImage *mask, int W, int H) {
    char *maskStart = nullptr;
    int maskStep = 0, maskBit = 0;
    if (mask && !ownBitRegionStart(mask, &maskStart, &maskStep, &maskBit)) return;
    if (src->depth == ZEL_DEPTH_1U) {
        char *s, *d;
        int ss, ds, sb, db;
        if (!ownBitRegionStart(src, &s, &ss, &sb) || !ownBitRegionStart(dst, &d, &ds, &db)) return;
        ownRunBands(H, ownPixelsOverlap(src, dst) ? -1 : int64_t{W} * H / 32, [&](int y0, int y1) {
            ownCopyBits(s + int64_t{y0} * ss, d + int64_t{y0} * ds, sb, db, W, y1 - y0, ss, ds);
            return true;
        });
        return;
    }
    RegionDescriptor rs, rd;
    if (!regionsAgree(src, dst, &rs, &rd)) return;
    CopyRegion c;
    const int E = ownDepthBytes(src->depth);
    const bool planar = src->dataOrder == ZEL_ORDER_PLANE || dst->dataOrder == ZEL_ORDER_PLANE;
    c.src = rs.start;
    c.dst = rd.start;
    c.srcStep = rs.widthStep;
    c.dstStep = rd.widthStep;
    c.srcPlane = int64_t(src->widthStep) * src->height;
    c.dstPlane = int64_t(dst->widthStep) * dst->height;
    c.srcPix = int64_t(E) * (src->dataOrder == ZEL_ORDER_PLANE ? 1 : src->nChannels);
    c.dstPix = int64_t(E) * (dst->dataOrder == ZEL_ORDER_PLANE ? 1 : dst->nChannels);
    c.planes = planar ? rs.channelCount : 1;
    c.k = planar ? 1 : rs.channelCount;
    c.elementSize = E;
    c.width = W;
    c.height = H;
    c.mask = maskStart;
    c.maskStep = maskStep;
    c.maskBit = maskBit;
    const int64_t work = int64_t{W} * H * E * rs.channelCount / 4;
    ownRunBands(H, ownPixelsOverlap(src, dst) ? -1 : work, [&](int y0, int y1) {
        CopyRegion band = c;
        band.src += y0 * c.srcStep;
        band.dst += y0 * c.dstStep;
        if (band.mask) band.mask += y0 * c.maskStep;
        band.height = y1 - y0;
        ownCopyRegion(band);
        return true;
    });
}

}  // namespace

extern "C" ZEL_API void ZEL_CALL zelCopy(ZelImage *srcImage, ZelImage *dstImage) {
    if (ownCheckImage(srcImage) != 0) {
        report(ownGetStatus(), "Incorrect Image", kLineSrcImage);
        return;
    }
    if (ownCheckImage(dstImage) != 0) {
        report(ownGetStatus(), "Incorrect Image", kLineDstImage);
        return;
    }
    if (srcImage->depth != dstImage->depth)
        report(ZEL_STS_BAD_ARGUMENT, "srcImage->depth != dstImage->depth", kLineFormat);
    if (srcImage->origin != dstImage->origin)
        report(ZEL_STS_BAD_ARGUMENT, "srcImage->origin != dstImage->origin", kLineFormat);
    if (srcImage->depth != ZEL_DEPTH_1U &&
        !(srcImage->nChannels == 1 && dstImage->nChannels == 1) &&
        srcImage->dataOrder != dstImage->dataOrder)
        report(ZEL_STS_BAD_ARGUMENT, "srcImage->dataOrder != dstImage->dataOrder", kLineFormat);
    if (ownGetStatus() < 0 || srcImage == dstImage) return;

    ZelImage *srcMask = srcImage->maskImage, *dstMask = dstImage->maskImage;
    OwnTempImage built;
    ZelImage *mask = dstMask ? dstMask : srcMask;
    if (srcMask && dstMask && srcMask != dstMask) {
        int mw, mh;
        if (!ownCommonSize(srcMask, dstMask, nullptr, 1, &mw, &mh)) return;  // no common pixel
        built.set(newBitImage(ZEL_ORDER_PLANE, srcMask->origin, 4, mw, mh, kLineMaskHeader), true);
        if (!built || ownGetStatus() < 0) {
            report(ZEL_STS_BACKTRACE, "", kLineMaskAlloc);
            return;
        }
        zelAnd(srcMask, dstMask, built.get());
        if (ownGetStatus() < 0) {
            report(ZEL_STS_BACKTRACE, "", kLineMaskAnd);
            return;
        }
        mask = built.get();
    }
    int W, H;
    if (!ownCommonSize(srcImage, dstImage, mask, 1, &W, &H)) return;
    if (srcImage->depth == ZEL_DEPTH_1U && mask) {
        copyBitsMasked(srcImage, dstImage, mask, W, H);
        return;
    }
    if (srcImage->tileInfo || dstImage->tileInfo) {
        copyTiled(srcImage, dstImage, mask, W, H);
        return;
    }
    copyInMemory(srcImage, dstImage, mask, W, H);
}
