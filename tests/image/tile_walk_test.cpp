// The tile walk: pieces cover the rectangle exactly, row of cells by row of
// cells, with cell bounds that hold at the end of the int range; a tile
// that is not delivered ends the walk, and every delivered tile is
// released once, right after its piece.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "image/tile_walk.h"
#include "images.h"
#include "tile_log.h"

namespace {

// The last six fields are the expected answer: the cell that holds (x, y), the offset of (x, y)
// inside that cell, and how many cells the rectangle touches each way. In the first case x = 20
// lies in column 20 / 16 = 1 at offset 4, and columns 20 to 49 reach into cells 1, 2 and 3, so
// across is 3.
struct WalkCase {
    int cellW, cellH, x, y, w, h;
    int firstCol, firstRow, firstCellX, firstCellY, across, down;
};

TEST(TileWalk, PiecesCoverTheRectangleInRowOrder) {
    const WalkCase cases[] = {
        {16, 8, 20, 5, 30, 12, 1, 0, 4, 5, 3, 3},
        {16, 8, 0, 0, 16, 8, 0, 0, 0, 0, 1, 1},
        {16, 8, 15, 7, 2, 2, 0, 0, 15, 7, 2, 2},
        {128, 128, 130, 0, 200, 1, 1, 0, 2, 0, 2, 1},
        // The last cell ends past INT_MAX.
        {16, 8, INT_MAX - 20, INT_MAX - 3, 21, 4, (INT_MAX - 20) / 16, (INT_MAX - 3) / 8,
         (INT_MAX - 20) % 16, (INT_MAX - 3) % 8, 2, 1},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        std::vector<OwnTilePiece> pieces;
        // Returning true asks the walk to go on, so this collects the whole sequence.
        ownForEachPiece(c.x, c.y, c.w, c.h, c.cellW, c.cellH, [&](const OwnTilePiece &p) {
            pieces.push_back(p);
            return true;
        });
        // This must be an ASSERT, because the lines below index pieces[0].
        ASSERT_EQ(pieces.size(), size_t(c.across) * c.down);
        EXPECT_EQ(pieces[0].col, c.firstCol);
        EXPECT_EQ(pieces[0].row, c.firstRow);
        EXPECT_EQ(pieces[0].cellX, c.firstCellX);
        EXPECT_EQ(pieces[0].cellY, c.firstCellY);
        int64_t area = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const OwnTilePiece &p = pieces[i];
            // The pieces lie in distinct cells and inside the rectangle, so they cannot overlap;
            // an area sum equal to w * h then also rules out gaps.
            area += int64_t(p.w) * p.h;
            EXPECT_EQ(p.col, c.firstCol + int(i % c.across));
            EXPECT_EQ(p.row, c.firstRow + int(i / c.across));
            EXPECT_EQ(int64_t(p.col) * c.cellW + p.cellX, p.x);
            EXPECT_EQ(int64_t(p.row) * c.cellH + p.cellY, p.y);
            EXPECT_GE(p.x, c.x);
            EXPECT_GE(p.y, c.y);
            // The end is exclusive and needs 64 bits: in the last case INT_MAX - 20 + 21 is
            // INT_MAX + 1.
            EXPECT_LE(int64_t(p.x) + p.w, int64_t(c.x) + c.w);
            EXPECT_LE(int64_t(p.y) + p.h, int64_t(c.y) + c.h);
            EXPECT_LE(p.cellX + p.w, c.cellW);
            EXPECT_LE(p.cellY + p.h, c.cellH);
        }
        EXPECT_EQ(area, int64_t(c.w) * c.h);
    }
}

TEST(TileWalk, MissingTileEndsTheWalkAndDeliveredTilesAreReleasedOnce) {
    // A 40 x 24 image in 16 x 8 tiles; the rectangle touches 3 x 3 tiles.
    TestImage tiled = TestImage::tiledFrom(TestImage::make(40, 24), 16, 8);
    std::vector<TileCall> seen;
    int rc = ownForEachTile(tiled.header(), 2, 3, 37, 18, ZEL_TILE_WRITE,
                            [&](const OwnTilePiece &p, char *data) {
                                EXPECT_NE(data, nullptr);
                                seen.push_back({p.col, p.row, ZEL_TILE_WRITE});
                                return true;
                            });
    EXPECT_EQ(rc, kTileWalkDone);
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_TRUE(tilesBalanced(tiled.tiles()));

    tiled.tiles().clearLog();
    // Tile (1, 1) is the fifth request in row order. The expected log therefore ends with its
    // request, without a release and without any later tile.
    tiled.tiles().fail(1, 1);
    rc = ownForEachTile(tiled.header(), 2, 3, 37, 18, ZEL_TILE_WRITE,
                        [&](const OwnTilePiece &, char *) { return true; });
    EXPECT_EQ(rc, kTileWalkMissing);
    const std::vector<TileCall> expected = {
        {0, 0, ZEL_TILE_WRITE},   {0, 0, ZEL_TILE_RELEASE}, {1, 0, ZEL_TILE_WRITE},
        {1, 0, ZEL_TILE_RELEASE}, {2, 0, ZEL_TILE_WRITE},   {2, 0, ZEL_TILE_RELEASE},
        {0, 1, ZEL_TILE_WRITE},   {0, 1, ZEL_TILE_RELEASE}, {1, 1, ZEL_TILE_WRITE}};
    EXPECT_EQ(tileCalls(tiled.tiles()), expected);
    EXPECT_TRUE(tilesBalanced(tiled.tiles()));

    tiled.tiles().clearFailures();
    tiled.tiles().clearLog();
    int pieces = 0;
    rc = ownForEachTile(tiled.header(), 2, 3, 37, 18, ZEL_TILE_READ,
                        [&](const OwnTilePiece &, char *) { return ++pieces < 2; });
    EXPECT_EQ(rc, kTileWalkStopped);
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(tiled.tiles().releases(), 2);
    EXPECT_TRUE(tilesBalanced(tiled.tiles()));
}

}  // namespace
