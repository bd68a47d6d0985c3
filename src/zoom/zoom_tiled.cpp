// Tiled zoom: the destination rectangle is cut along the destination's tile
// grid (64 x 64 cells when only the source is tiled), row of pieces by row of
// pieces, left to right. Every piece uses the slice of the one plan's tables
// that covers it, so it samples the positions the untiled run computes; a
// tiled source is read as the bordered block those positions need.
#include <algorithm>
#include <cstdint>

#include "frame/error.h"
#include "frame/memory.h"
#include "zoom/zoom_plan.h"
#include "image/image.h"

namespace {

constexpr int kLineWriteTile = 1487;          // untiled source
constexpr int kLineWriteTileTiledSrc = 1007;  // tiled source
constexpr int kPieceSize = 64;

}  // namespace

void ownZoomTiled(const ZoomRequest &request) {
    ZoomPlan plan;
    if (!plan.prepare(request)) return;
    ZelImage *srcImage = request.src, *dstImage = request.dst;
    ZelTileInfo *dti = dstImage->tileInfo;
    const bool srcTiled = srcImage->tileInfo != nullptr;
    const int tw = dti ? dti->tileWidth : kPieceSize;
    const int th = dti ? dti->tileHeight : kPieceSize;
    const int xOff = plan.d.xOff, yOff = plan.d.yOff;
    const int firstCol = xOff / tw, firstRow = yOff / th;
    const int nCols = (xOff + plan.W - 1) / tw - firstCol + 1;
    const int nRows = (yOff + plan.H - 1) / th - firstRow + 1;
    const int tileStep = dti ? ownTileRowStride(dstImage) : 0;
    const int64_t tilePlane = static_cast<int64_t>(tileStep) * (dti ? dti->tileHeight : 0);

    for (int pr = 0; pr < nRows; ++pr) {
        const int tr = firstRow + pr;
        // Tile bounds in 64 bits: the last tile may end past the int range.
        const int y0 = static_cast<int>(std::max<int64_t>(yOff, int64_t{tr} * th));
        const int y1 = static_cast<int>(std::min<int64_t>(int64_t{yOff} + plan.H, int64_t{tr + 1} * th));
        for (int pc = 0; pc < nCols; ++pc) {
            const int tc = firstCol + pc;
            const int x0 = static_cast<int>(std::max<int64_t>(xOff, int64_t{tc} * tw));
            const int x1 =
                static_cast<int>(std::min<int64_t>(int64_t{xOff} + plan.W, int64_t{tc + 1} * tw));
            const ZoomPiece piece = {x0 - xOff, y0 - yOff, x1 - x0, y1 - y0};

            char *tile = nullptr;
            if (dti) {
                dti->callBack(dstImage, tc, tr, ZEL_TILE_WRITE);
                tile = dti->tileData;
                if (!tile) {
                    ownReportError(ZEL_STS_ERROR, kZoomFunction, "Error get tile to write", kZoomFile,
                                   srcTiled ? kLineWriteTileTiledSrc : kLineWriteTile);
                    return;
                }
            }
            const auto releaseTile = [&] {
                if (!tile) return;
                dti->tileData = tile;
                dti->callBack(dstImage, tc, tr, ZEL_TILE_RELEASE);
            };

            OwnBlock block;
            ZoomSource from = {srcImage->imageData, 0, 0, srcImage->width, srcImage->widthStep,
                               static_cast<int64_t>(srcImage->widthStep) * srcImage->height};
            if (srcTiled) {
                int sx0, sy0, sx1, sy1;
                plan.sourceSpan(piece, &sx0, &sy0, &sx1, &sy1);
                int step = 0;
                block.reset(ownGetBorderedBlock(srcImage, sx0, sy0, sx1 - sx0 + 1, sy1 - sy0 + 1, &step));
                if (!block) {
                    releaseTile();
                    ownReportError(ZEL_STS_ERROR, kZoomFunction, "Error get tile to read", kZoomFile,
                                   kZoomLineReadTile);
                    return;
                }
                from = {block.as<char>(), sx0, sy0, sx1 - sx0 + 1, step,
                        static_cast<int64_t>(step) * (sy1 - sy0 + 1)};
            }

            const ZoomTarget to =
                dti ? ZoomTarget{tile, tileStep, tilePlane, static_cast<int>(x0 - int64_t{tc} * tw),
                                 static_cast<int>(y0 - int64_t{tr} * th)}
                    : ZoomTarget{dstImage->imageData, dstImage->widthStep,
                                 static_cast<int64_t>(dstImage->widthStep) * dstImage->height, x0, y0};
            const int ok = plan.runPiece(piece, from, to);
            block.reset();
            releaseTile();
            if (!ok || ownGetStatus() < 0) return;
        }
    }
}
