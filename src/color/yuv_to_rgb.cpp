// zelYUV2RGB: checks, the walk over plain or tiled images and the choice
// between the planar 8U row kernel and the generic per-depth kernels.
//
// Without tiles the converted size is the smaller width by the smaller
// height of the two images. With a tiled image on either side the whole
// destination is produced piece by piece (one piece per destination tile),
// source pixels beyond the source's edges coming from its border rules.
// A tile the callback cannot deliver, of either image, is reported and ends
// the walk; the tiles converted before it stay written. Tiles are requested
// and released on the caller's thread; a piece's rows convert in bands once
// its source block and destination tile are held.
#include <cstdio>
#include <cstring>

#include "color/color_table.h"
#include "color/yuv.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "image/image.h"
#include "image/tile_walk.h"

namespace {

constexpr const char *kFunc = "zelYUV2RGB";
constexpr const char *kFileMain = "zelcolor";
constexpr const char *kFileFormat = "owncolor";
constexpr const char *kFileDepth = "ownyuv";
constexpr int kLineSrcImage = 716;
constexpr int kLineDstImage = 717;
constexpr int kLineColorModel = 279;
constexpr int kLineChannelSeq = 285;
constexpr int kLineRoi = 289;
constexpr int kLineDepth = 293;
constexpr int kLineLayout = 302;
constexpr int kLineBadDepth = 464;
// Failures to obtain the source pixels of a piece.
constexpr int kLineNoBlockMemory = 740;
constexpr int kLineNoBlockTile = 741;
// Destination tiles whose rows are longer than the int range.
constexpr int kLineNoTileStride = 742;
// A destination tile not delivered.
constexpr int kLineNoDstTile = 743;

// One rectangle of pixels as the kernels see it.
struct Piece {
    char *data;
    int64_t rowStep;
    int64_t planeSize;
};

YuvSource sourceView(const ZelImage *image, const Piece &p) {
    const int es = ownDepthBytes(image->depth);
    YuvSource s{p.data, p.rowStep, 0, {0, 0, 0}};
    if (image->dataOrder == ZEL_ORDER_PLANE) {
        s.pixStep = es;
        for (int c = 0; c < 3; ++c) s.chanOffset[c] = c * p.planeSize;
    } else {
        s.pixStep = int64_t(es) * image->nChannels;
        for (int c = 0; c < 3; ++c) s.chanOffset[c] = int64_t(c) * es;
    }
    return s;
}

int colourIndex(char letter) {
    return letter == 'R' ? 0 : letter == 'G' ? 1 : letter == 'B' ? 2 : -1;
}

RgbTarget targetView(const ZelImage *image, const Piece &p) {
    const int es = ownDepthBytes(image->depth);
    RgbTarget t{p.data, p.rowStep, 0, {-1, -1, -1}};
    if (image->dataOrder == ZEL_ORDER_PLANE) {
        // Plane i takes the colour named by channelSeq[i]; a later plane with
        // the same letter wins.
        t.pixStep = es;
        for (int i = 0; i < 3; ++i) {
            const int c = colourIndex(image->channelSeq[i]);
            if (c >= 0) t.chanOffset[c] = i * p.planeSize;
        }
    } else {
        t.pixStep = int64_t(es) * image->nChannels;
        const bool rgb = image->channelSeq[0] == 'R';
        t.chanOffset[0] = rgb ? 0 : 2 * es;
        t.chanOffset[1] = es;
        t.chanOffset[2] = rgb ? 2 * es : 0;
    }
    return t;
}

bool rowKernelPath(const ZelImage *src, const ZelImage *dst) {
    return dst->dataOrder == ZEL_ORDER_PIXEL && src->dataOrder == ZEL_ORDER_PLANE &&
           src->nChannels == 3 && src->depth == ZEL_DEPTH_8U;
}

// The row kernel for pixel-order sources of three or four channels into
// three-channel pixels, when the level has one for the depth.
YuvPixelRowFn pixelRowKernel(const ZelImage *src, const ZelImage *dst) {
    if (src->dataOrder != ZEL_ORDER_PIXEL || dst->dataOrder != ZEL_ORDER_PIXEL ||
        dst->nChannels != 3 || (src->nChannels != 3 && src->nChannels != 4))
        return nullptr;
    const ColorKernels &k = ownColorKernels();
    switch (src->depth) {
    case ZEL_DEPTH_8U: return k.yuvPixelRow8u;
    case ZEL_DEPTH_16U: return k.yuvPixelRow16u;
    case ZEL_DEPTH_32F: return k.yuvPixelRow32f;
    default: return nullptr;
    }
}

void convertPiece(const ZelImage *src, const Piece &s, const ZelImage *dst, const Piece &d,
                  int width, int height) {
    if (rowKernelPath(src, dst)) {
        const YuvRow8uFn row = ownColorKernels().yuvToRgbRow8u;
        const int bgr = dst->channelSeq[0] != 'R';
        for (int y = 0; y < height; ++y) {
            const uint8_t *py = reinterpret_cast<const uint8_t *>(s.data + y * s.rowStep);
            row(py, py + s.planeSize, py + 2 * s.planeSize,
                reinterpret_cast<uint8_t *>(d.data + y * d.rowStep), width, bgr);
        }
        return;
    }
    const YuvSource sv = sourceView(src, s);
    const RgbTarget tv = targetView(dst, d);
    if (YuvPixelRowFn row = pixelRowKernel(src, dst)) {
        const int bgr = dst->channelSeq[0] != 'R';
        for (int y = 0; y < height; ++y)
            row(s.data + y * s.rowStep, src->nChannels, d.data + y * d.rowStep, width, bgr);
        return;
    }
    switch (src->depth) {
    case ZEL_DEPTH_8U: ownYuvToRgb_8u(sv, tv, width, height); break;
    case ZEL_DEPTH_16U: ownYuvToRgb_16u(sv, tv, width, height); break;
    case ZEL_DEPTH_32S: ownYuvToRgb_32s(sv, tv, width, height); break;
    default: ownYuvToRgb_32f(sv, tv, width, height); break;
    }
}

bool formatOk(const ZelImage *src, const ZelImage *dst) {
    char context[96];
    if (std::strncmp(src->colorModel, "YUV", 3) != 0) {
        std::snprintf(context, sizeof context, "src-> colorModel must be %.4s instead of %.4s",
                      "YUV", src->colorModel);
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunc, context, kFileFormat, kLineColorModel);
        return false;
    }
    if (std::strncmp(src->channelSeq, "YUV", 3) != 0) {
        std::snprintf(context, sizeof context, "src-> channelSeq must be %.4s instead of %.4s",
                      "YUV", src->channelSeq);
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunc, context, kFileFormat, kLineChannelSeq);
        return false;
    }
    if (ownHasRoi(src) || ownHasRoi(dst)) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunc, "src & dst roi must be NULL", kFileFormat,
                       kLineRoi);
        return false;
    }
    if (src->depth != dst->depth) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunc, "src1->depth != src2->depth", kFileFormat,
                       kLineDepth);
        return false;
    }
    const bool sameLayout = src->nChannels > 2 && dst->nChannels == 3 &&
                            src->dataOrder == dst->dataOrder && src->origin == dst->origin;
    // Planar 8U Y, U, V planes into packed pixels: the source must hold the
    // three planes too.
    const bool planarToPixel = dst->dataOrder == ZEL_ORDER_PIXEL && dst->nChannels == 3 &&
                               src->dataOrder == ZEL_ORDER_PLANE && src->nChannels >= 3 &&
                               src->depth == ZEL_DEPTH_8U;
    if (!sameLayout && !planarToPixel) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunc,
                       "(src->nChannels < 3 ) || (dst->nChannels != 3 ) || (src->depth != "
                       "dst->depth) || (src->dataOrder != dst->dataOrder) || (src->origin != "
                       "dst->origin)",
                       kFileFormat, kLineLayout);
        return false;
    }
    return true;
}

Piece imagePiece(const ZelImage *image) {
    return {image->imageData, image->widthStep, int64_t(image->widthStep) * image->height};
}

// Converts the w x h rectangle at (x, y) of the destination, held at d, from
// a bordered block of the source, filled into the walk's buffer. False
// (reported) when the block cannot be had.
bool convertFromBlock(const ZelImage *src, const ZelImage *dst, const Piece &d, int x, int y, int w,
                      int h, OwnBlockBuffer &blocks) {
    int blockStep = 0;
    char *block = blocks.fill(src, x, y, w, h, &blockStep);
    if (!block) {
        if (src->tileInfo != nullptr)
            ownReportError(ZEL_STS_ERROR, kFunc, "Error get tile to read", kFileMain,
                           kLineNoBlockTile);
        else
            ownReportError(ZEL_STS_NO_MEMORY, kFunc, "Allocation failure", kFileMain,
                           kLineNoBlockMemory);
        return false;
    }
    // The block is a copy: its rows convert in bands, each on its own.
    const Piece s{block, blockStep, int64_t(blockStep) * h};
    ownRunBands(h, int64_t{w} * h * 3 * 4, [&](int y0, int y1) {
        const Piece sb{s.data + y0 * s.rowStep, s.rowStep, s.planeSize};
        const Piece db{d.data + y0 * d.rowStep, d.rowStep, d.planeSize};
        convertPiece(src, sb, dst, db, w, y1 - y0);
        return true;
    });
    return true;
}

// False (reported) when a tile of either image cannot be had.
bool convertTiledDestination(const ZelImage *src, ZelImage *dst) {
    ZelTileInfo *tiles = dst->tileInfo;
    const int th = tiles->tileHeight;
    const int64_t rowStride = ownTileRowStride(dst);
    if (rowStride <= 0) {
        ownReportError(ZEL_STS_ERROR, kFunc, "Error get tile to write", kFileMain,
                       kLineNoTileStride);
        return false;
    }
    // OwnTile stores the tile's pointer back before its release: the source
    // may be this image, whose reads leave their own tileData behind.
    OwnBlockBuffer blocks;
    const int walk = ownForEachTile(
        dst, 0, 0, dst->width, dst->height, ZEL_TILE_WRITE, [&](const OwnTilePiece &p, char *data) {
            const Piece d{data, rowStride, rowStride * th};
            return convertFromBlock(src, dst, d, p.x, p.y, p.w, p.h, blocks);
        });
    if (walk == kTileWalkMissing)
        ownReportError(ZEL_STS_ERROR, kFunc, "Error get tile to write", kFileMain, kLineNoDstTile);
    return walk == kTileWalkDone;
}

}  // namespace

extern "C" ZEL_API int ZEL_CALL zelYUV2RGB(ZelImage *srcImage, ZelImage *dstImage) {
    if (ownCheckImage(srcImage) < 0) {
        ownReportError(ownGetStatus(), kFunc, "Incorrect Image", kFileMain, kLineSrcImage);
        return 0;
    }
    if (ownCheckImage(dstImage) < 0) {
        ownReportError(ownGetStatus(), kFunc, "Incorrect Image", kFileMain, kLineDstImage);
        return 0;
    }
    if (!formatOk(srcImage, dstImage)) return 0;
    const int depth = srcImage->depth;
    if (depth != ZEL_DEPTH_8U && depth != ZEL_DEPTH_16U && depth != ZEL_DEPTH_32S &&
        depth != ZEL_DEPTH_32F) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, "ownYUV2RGB",
                       "Error input depth. 32F, 32S ,16U,8U are valid now", kFileDepth,
                       kLineBadDepth);
        return 0;
    }

    if (dstImage->tileInfo != nullptr) {
        if (!convertTiledDestination(srcImage, dstImage)) return 0;
    } else if (srcImage->tileInfo != nullptr) {
        OwnBlockBuffer blocks;
        if (!convertFromBlock(srcImage, dstImage, imagePiece(dstImage), 0, 0, dstImage->width,
                              dstImage->height, blocks))
            return 0;
    } else {
        const int w = srcImage->width < dstImage->width ? srcImage->width : dstImage->width;
        const int h = srcImage->height < dstImage->height ? srcImage->height : dstImage->height;
        // Bands of rows: each row converts on its own.
        const Piece s = imagePiece(srcImage), d = imagePiece(dstImage);
        ownRunBands(h, ownPixelsOverlap(srcImage, dstImage) ? -1 : int64_t{w} * h * 3 * 4,
                    [&](int y0, int y1) {
                        const Piece sb{s.data + y0 * s.rowStep, s.rowStep, s.planeSize};
                        const Piece db{d.data + y0 * d.rowStep, d.rowStep, d.planeSize};
                        convertPiece(srcImage, sb, dstImage, db, w, y1 - y0);
                        return true;
                    });
    }
    return 1;
}
