// Tiled zoom: the destination rectangle is cut along the destination's tile
// grid (64 x 64 cells when only the source is tiled), row of pieces by row of
// pieces, left to right. Every piece uses the slice of the one plan's tables
// that covers it, so it samples the positions the untiled run computes; a
// tiled source is read as the bordered block those positions need.
#include <cstdint>
#include <optional>

#include "frame/error.h"
#include "frame/memory.h"
#include "zoom/zoom_plan.h"
#include "image/image.h"
#include "image/tile_walk.h"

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
    const int tileStep = dti ? ownTileRowStride(dstImage) : 0;
    const int64_t tilePlane = static_cast<int64_t>(tileStep) * (dti ? dti->tileHeight : 0);

    ownForEachPiece(xOff, yOff, plan.W, plan.H, tw, th, [&](const OwnTilePiece &p) {
        const ZoomPiece piece = {p.x - xOff, p.y - yOff, p.w, p.h};
        std::optional<OwnTile> tile;
        if (dti) {
            tile.emplace(dstImage, p.col, p.row, ZEL_TILE_WRITE);
            if (!*tile) {
                ownReportError(ZEL_STS_ERROR, kZoomFunction, "Error get tile to write", kZoomFile,
                               srcTiled ? kLineWriteTileTiledSrc : kLineWriteTile);
                return false;
            }
        }

        OwnBlock block;
        ZoomSource from = {srcImage->imageData,
                           0,
                           0,
                           srcImage->width,
                           srcImage->widthStep,
                           static_cast<int64_t>(srcImage->widthStep) * srcImage->height};
        if (srcTiled) {
            int sx0, sy0, sx1, sy1;
            plan.sourceSpan(piece, &sx0, &sy0, &sx1, &sy1);
            int step = 0;
            block.reset(
                ownGetBorderedBlock(srcImage, sx0, sy0, sx1 - sx0 + 1, sy1 - sy0 + 1, &step));
            if (!block) {
                tile.reset();
                ownReportError(ZEL_STS_ERROR, kZoomFunction, "Error get tile to read", kZoomFile,
                               kZoomLineReadTile);
                return false;
            }
            from = {block.as<char>(), sx0,  sy0,
                    sx1 - sx0 + 1,    step, static_cast<int64_t>(step) * (sy1 - sy0 + 1)};
        }

        const ZoomTarget to =
            dti ? ZoomTarget{tile->data(), tileStep, tilePlane, p.cellX, p.cellY}
                : ZoomTarget{dstImage->imageData, dstImage->widthStep,
                             static_cast<int64_t>(dstImage->widthStep) * dstImage->height, p.x,
                             p.y};
        const int ok = plan.runPiece(piece, from, to);
        block.reset();
        tile.reset();
        return ok && ownGetStatus() >= 0;
    });
}
