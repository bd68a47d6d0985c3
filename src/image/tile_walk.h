// The tile walk: a rectangle of an image cut along a grid of cells (the
// image's tiles, or cells of a chosen size for untiled destinations), row
// of cells by row of cells, left to right. Cell bounds are computed in 64
// bits: the last cell may end past the int range, the part of it inside the
// rectangle always fits. Tiles are held with OwnTile (image.h), whose
// request and release are the only calls of the tile callback: a tile
// delivered is released exactly once, on every path, and a tile not
// delivered never.
#ifndef ZEL_IMAGE_TILE_WALK_H
#define ZEL_IMAGE_TILE_WALK_H

#include <cstdint>

#include "image/image.h"
#include "zel.h"

// One piece: image columns x .. x + w - 1 and rows y .. y + h - 1, in cell
// (col, row), whose pixel (cellX, cellY) is the piece's first pixel.
struct OwnTilePiece {
    int col, row;
    int x, y, w, h;
    int cellX, cellY;
};

// Calls fn(piece) for every piece of the rectangle (x, y, w, h) on a grid
// of cellW x cellH cells; stops at the first fn that returns false, and
// returns false then.
template <class Fn>
bool ownForEachPiece(int x, int y, int w, int h, int cellW, int cellH, Fn &&fn) {
    if (w <= 0 || h <= 0) return true;
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;  // exclusive
    const int col0 = x / cellW, col1 = static_cast<int>((right - 1) / cellW);
    const int row0 = y / cellH, row1 = static_cast<int>((bottom - 1) / cellH);
    for (int row = row0; row <= row1; ++row) {
        const int64_t top = int64_t(row) * cellH;
        const int64_t y0 = top > y ? top : y;
        const int64_t y1 = top + cellH < bottom ? top + cellH : bottom;
        for (int col = col0; col <= col1; ++col) {
            const int64_t left = int64_t(col) * cellW;
            const int64_t x0 = left > x ? left : x;
            const int64_t x1 = left + cellW < right ? left + cellW : right;
            const OwnTilePiece piece = {col,
                                        row,
                                        static_cast<int>(x0),
                                        static_cast<int>(y0),
                                        static_cast<int>(x1 - x0),
                                        static_cast<int>(y1 - y0),
                                        static_cast<int>(x0 - left),
                                        static_cast<int>(y0 - top)};
            if (!fn(piece)) return false;
        }
    }
    return true;
}

enum : int {
    kTileWalkDone = 0,
    kTileWalkStopped = 1,  // fn returned false
    kTileWalkMissing = 2,  // a tile was not delivered
};

// Calls fn(piece, tileData) for every tile piece of the rectangle of a
// tiled image, the tile requested with mode (ZEL_TILE_READ or
// ZEL_TILE_WRITE) before and released after fn. Stops at a tile that is not
// delivered or at an fn that returns false.
template <class Fn>
int ownForEachTile(const ZelImage *image, int x, int y, int w, int h, int mode, Fn &&fn) {
    const ZelTileInfo *info = image->tileInfo;
    int rc = kTileWalkDone;
    ownForEachPiece(x, y, w, h, info->tileWidth, info->tileHeight, [&](const OwnTilePiece &p) {
        OwnTile tile(image, p.col, p.row, mode);
        if (!tile) {
            rc = kTileWalkMissing;
            return false;
        }
        if (!fn(p, tile.data())) {
            rc = kTileWalkStopped;
            return false;
        }
        return true;
    });
    return rc;
}

#endif
