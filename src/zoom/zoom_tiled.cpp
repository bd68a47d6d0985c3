// Tiled zoom: the destination rectangle is cut along the destination's tile
// grid (64 x 64 cells when only the source is tiled), row of pieces by row of
// pieces, left to right. Every piece uses the slice of the one plan's tables
// that covers it, so it samples the positions the untiled run computes; a
// tiled source is read as the bordered block those positions need, into
// one buffer kept from piece to piece (a fresh block of many megabytes for
// every piece costs its page faults each time).
//
// Tiles are requested and released on the caller's thread, in the walk's
// order. Once a piece's source block and destination tile are held, its
// pixels run as bands of its rows, each band taking its rows of the tables
// exactly as the whole piece does; every band's scratch is had on the
// caller's thread before any band starts.
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "frame/error.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "zoom/zoom_plan.h"
#include "image/image.h"
#include "image/tile_walk.h"

namespace {

constexpr int kLineWriteTile = 1487;          // untiled source
constexpr int kLineWriteTileTiledSrc = 1007;  // tiled source
constexpr int kPieceSize = 64;

// The scratch of the bands of split pieces, one per slot, for pieces up to
// `width` wide; kept from piece to piece and grown when a piece asks for
// more slots or taller bands than the pieces before it.
class BandScratch {
public:
    BandScratch(const ZoomPlan &plan, int width) : plan_(plan), width_(width) {}
    bool reserve(int slots, int rows) {
        if (slots <= slots_ && rows <= rows_) return true;
        const int n = slots > slots_ ? slots : slots_, r = rows > rows_ ? rows : rows_;
        std::unique_ptr<ZoomPlan::Scratch[]> grown(new (std::nothrow) ZoomPlan::Scratch[n]);
        if (!grown) return false;
        for (int i = 0; i < n; ++i)
            if (!plan_.allocate(width_, r, &grown[i])) return false;
        list_ = std::move(grown);
        slots_ = n;
        rows_ = r;
        return true;
    }
    const ZoomPlan::Scratch *at(int slot) const { return &list_[slot]; }

private:
    const ZoomPlan &plan_;
    int width_;
    int slots_ = 0, rows_ = 0;
    std::unique_ptr<ZoomPlan::Scratch[]> list_;
};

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
    const int64_t tileBytes =
        tilePlane * (dstImage->dataOrder == ZEL_ORDER_PLANE ? dstImage->nChannels : 1);
    const int64_t perElement = plan.interp == ZEL_INTER_CUBIC    ? 8
                               : plan.interp == ZEL_INTER_LINEAR ? 4
                                                                 : 1;
    BandScratch scratch(plan, tw < plan.W ? tw : plan.W);
    OwnBlockBuffer blocks;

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

        ZoomSource from = {srcImage->imageData,
                           0,
                           0,
                           srcImage->width,
                           srcImage->widthStep,
                           static_cast<int64_t>(srcImage->widthStep) * srcImage->height};
        if (srcTiled) {
            int sx0, sy0, sx1, sy1;
            plan.sourceSpan(piece, &sx0, &sy0, &sx1, &sy1);
            const int bw = sx1 - sx0 + 1, bh = sy1 - sy0 + 1;
            int step = 0;
            char *block = blocks.fill(srcImage, sx0, sy0, bw, bh, &step);
            if (!block) {
                tile.reset();
                ownReportError(ZEL_STS_ERROR, kZoomFunction, "Error get tile to read", kZoomFile,
                               kZoomLineReadTile);
                return false;
            }
            from = {block, sx0, sy0, bw, step, static_cast<int64_t>(step) * bh};
        }

        const ZoomTarget to =
            dti ? ZoomTarget{tile->data(), tileStep, tilePlane, p.cellX, p.cellY}
                : ZoomTarget{dstImage->imageData, dstImage->widthStep,
                             static_cast<int64_t>(dstImage->widthStep) * dstImage->height, p.x,
                             p.y};
        // A tile that shares bytes with a source held in memory runs in one
        // band, as an image in memory that shares the source's pixels does.
        const bool shared = dti && ownPixelsOverlapBuffer(srcImage, tile->data(), tileBytes);
        bool split = false;
        const bool done = ownRunSlotBands(
            p.h, shared ? -1 : int64_t{p.w} * p.h * plan.nCh * perElement,
            [&](int slots, int rows) {
                split = true;
                return scratch.reserve(slots, rows);
            },
            [&](int slot, int y0, int y1) {
                ZoomTarget band = to;
                band.y0 += y0;
                return plan.runPiece(ZoomPiece{piece.x, piece.y + y0, piece.w, y1 - y0}, from, band,
                                     slot < 0, slot < 0 ? nullptr : scratch.at(slot)) != 0;
            });
        tile.reset();
        // A piece in one band has reported its own failure.
        if (!done && split)
            ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile,
                           kZoomLineBands);
        return done && ownGetStatus() >= 0;
    });
}
