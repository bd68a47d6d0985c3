/*
 * Checks which tile requests and releases the copy and the tile helpers make, and which bytes a
 * copied range leaves in the buffer. The TileProtocol tests run an operation on a tiled image
 * whose tile log is compared call by call with a hand-written sequence, where a chosen tile can be
 * made to fail. The CopyRect tests build the expected buffer pixel by pixel and compare it with
 * the copies from a plain and a tiled image of the same content. In the raw call lists 1 stands
 * for a read request, 2 for a write request and 4 for a release.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "image/image.h"
#include "images.h"
#include "tile_log.h"

namespace {

using Calls = std::vector<TileCall>;

// Requests of tiles txs of tile row ty, then their releases, last first.
Calls rowBatch(const std::vector<int> &txs, int ty) {
    Calls c;
    for (int tx : txs) c.push_back({tx, ty, ZEL_TILE_READ});
    for (auto it = txs.rbegin(); it != txs.rend(); ++it) c.push_back({*it, ty, ZEL_TILE_RELEASE});
    return c;
}

Calls concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct SequenceCase {
    const char *name;
    // Both corners are inclusive, and a start greater than its end asks for a mirrored copy.
    int x0, y0, x1, y1;
    Calls expected;
};

// A 40 x 24 image in 16 x 8 tiles: three tile columns, three tile rows.
TEST(TileProtocol, CopyRequestsOneTileRowAtATimeAndReleasesLastFirst) {
    // The tile order follows the direction of the range. Rows 23 down to 7 run from tile row 23 /
    // 8 = 2 to 7 / 8 = 0, so the batches come as 2, 1, 0; columns 39 to 2 likewise request tiles
    // 2, 1, 0.
    const SequenceCase cases[] = {
        {"inside one tile", 1, 1, 5, 5, rowBatch({0}, 0)},
        {"3 x 2 tiles", 2, 3, 39, 12, concat({rowBatch({0, 1, 2}, 0), rowBatch({0, 1, 2}, 1)})},
        {"reversed columns", 39, 3, 2, 3, rowBatch({2, 1, 0}, 0)},
        {"reversed rows", 20, 23, 20, 7,
         concat({rowBatch({1}, 2), rowBatch({1}, 1), rowBatch({1}, 0)})},
    };
    TestImage plain = TestImage::make(40, 24);
    for (const auto &c : cases) {
        TestImage tiled = TestImage::tiledFrom(plain, 16, 8);
        std::vector<char> buf(64 * 32);
        EXPECT_EQ(ownCopyRectFromImage(tiled.header(), c.x0, c.y0, c.x1, c.y1, buf.data(), 0, 0, 64,
                                       64 * 32, 1, 1),
                  0)
            << c.name;
        EXPECT_EQ(tileCalls(tiled.tiles()), c.expected) << c.name;
        EXPECT_TRUE(tilesBalanced(tiled.tiles())) << c.name;
    }
}

TEST(TileProtocol, FailedRequestStillRequestsTheRowAndReleasesWhatWasDelivered) {
    TestImage tiled =
        TestImage::tiledFrom(TestImage::make(40, 24, ZEL_DEPTH_16S, 3, ZEL_ORDER_PLANE), 16, 8);
    // The request for the middle tile of the first row fails. Tile 2 is still requested, the
    // releases skip tile 1, and the copy gives up before the second tile row and the other planes.
    tiled.tiles().fail(1, 0);
    std::vector<char> buf(2 * 40 * 24 * 3);
    EXPECT_EQ(
        ownCopyRectFromImage(tiled.header(), 0, 0, 39, 23, buf.data(), 0, 0, 80, 80 * 24, 2, 3), 1);
    const Calls expected = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {2, 0, 4}, {0, 0, 4}};
    EXPECT_EQ(tileCalls(tiled.tiles()), expected);
    EXPECT_TRUE(tilesBalanced(tiled.tiles()));
}

TEST(TileProtocol, ReleaseRestoresEachTilePointerAndSkipsUndelivered) {
    TestImage tiled = TestImage::makeTiled(TestImage::make(40, 8).shape(), 8, 8);
    tiled.tiles().fail(3, 0);
    char *pointers[3] = {};
    // The arguments after the pointer array are the count 3, the first column 4, the tile row 0
    // and the column step -1, so the tiles are 4, 3 and 2. Tile 3 fails and leaves a null in its
    // slot, which the release later uses to skip it.
    EXPECT_NE(ownGetTileRow(tiled.header(), pointers, 3, 4, 0, -1), 0);
    EXPECT_EQ(pointers[0], reinterpret_cast<char *>(tiled.tiles().tile(4, 0)));
    EXPECT_EQ(pointers[1], nullptr);
    EXPECT_EQ(pointers[2], reinterpret_cast<char *>(tiled.tiles().tile(2, 0)));
    // The header has one tileData field for all tiles. Clearing it here means a release sees the
    // right pointer only if ownReleaseTileRow puts the saved one back first.
    tiled->tileInfo->tileData = nullptr;
    ownReleaseTileRow(tiled.header(), pointers, 3, 4, 0, -1);
    const Calls expected = {{4, 0, 1}, {3, 0, 1}, {2, 0, 1}, {2, 0, 4}, {4, 0, 4}};
    EXPECT_EQ(tileCalls(tiled.tiles()), expected);
    EXPECT_TRUE(tilesBalanced(tiled.tiles()));
}

TEST(TileProtocol, HeldTileIsReleasedOnceAndOnlyWhenDelivered) {
    TestImage tiled = TestImage::makeTiled(TestImage::make(16, 16).shape(), 8, 8);
    tiled.tiles().fail(1, 1);
    {
        OwnTile held(tiled.header(), 0, 1, ZEL_TILE_WRITE);
        ASSERT_TRUE(held);
        EXPECT_EQ(held.data(), reinterpret_cast<char *>(tiled.tiles().tile(0, 1)));
        // The request for this tile replaces the shared pointer while held is alive, so held must
        // keep its own copy for its release.
        OwnTile other(tiled.header(), 1, 0, ZEL_TILE_READ);  // overwrites tileData
        OwnTile missing(tiled.header(), 1, 1, ZEL_TILE_READ);
        EXPECT_FALSE(missing);
        other.release();
        // The second call must do nothing, and so must the destructor: the expected log has one
        // release of (1, 0). The release of (0, 1) comes last, from the destructor of held at the
        // end of the block.
        other.release();
    }
    const Calls expected = {{0, 1, 2}, {1, 0, 1}, {1, 1, 1}, {1, 0, 4}, {0, 1, 4}};
    EXPECT_EQ(tileCalls(tiled.tiles()), expected);
    EXPECT_TRUE(tilesBalanced(tiled.tiles()));
}

struct Format {
    int depth, nChannels, order, rowAlign;
};

const Format kFormats[] = {
    {ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL, 4},   {ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 4},
    {ZEL_DEPTH_8S, 3, ZEL_ORDER_PIXEL, 8},   {ZEL_DEPTH_16U, 2, ZEL_ORDER_PLANE, 4},
    {ZEL_DEPTH_16S, 4, ZEL_ORDER_PIXEL, 16}, {ZEL_DEPTH_32S, 3, ZEL_ORDER_PLANE, 32},
    {ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 4},
};

// Random ranges, forwards and backwards on both axes, from plain and tiled
// images, land at (bufX, bufY) as the walk says and touch nothing else.
TEST(CopyRect, RandomRangesLandMirroredWhereReversed) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(11);
    for (const Format &f : kFormats) {
        for (int round = 0; round < 40; ++round) {
            ImageShape shape;
            shape.width = 1 + static_cast<int>(rng() % 45);
            shape.height = 1 + static_cast<int>(rng() % 30);
            shape.depth = f.depth;
            shape.nChannels = f.nChannels;
            shape.dataOrder = f.order;
            shape.rowAlign = f.rowAlign;
            const int W = shape.width, H = shape.height;
            TestImage plain = TestImage::make(shape).randomize(rng());
            // Tile sides are drawn from 8, 16 and 24, because a valid side is a multiple of 8.
            TestImage tiled = TestImage::tiledFrom(plain, 8 * (1 + static_cast<int>(rng() % 3)),
                                                   8 * (1 + static_cast<int>(rng() % 3)));
            const int x0 = static_cast<int>(rng() % W), x1 = static_cast<int>(rng() % W);
            const int y0 = static_cast<int>(rng() % H), y1 = static_cast<int>(rng() % H);
            // Both ends are copied, so a range from 5 to 2 has 4 columns.
            const int nx = std::abs(x1 - x0) + 1, ny = std::abs(y1 - y0) + 1;
            const int bufX = static_cast<int>(rng() % 11), bufY = static_cast<int>(rng() % 3);
            const int bpe = plain.bytesPerElement();
            const int planes = plain.planar() ? f.nChannels : 1;
            // The unit is the number of bytes that move together: a whole pixel in pixel order,
            // one element in plane order. Four 16-bit channels in pixel order give 8, while three
            // 32-bit planes give 4 with planes = 3. It is 0 for 1-bit images, which are copied by
            // bits.
            const int unit = plain.planar() ? bpe : bpe * f.nChannels;
            // Each row gets spare bytes at its end, so a write past the range shows up. For 1-bit
            // data with bufX = 10 and nx = 7, 17 bits need 3 bytes and the step is 4.
            const int bufStep = unit == 0 ? (bufX + nx + 7) / 8 + 1 : (bufX + nx) * unit + 5;
            const int bufPlane = bufStep * (bufY + ny) + 3;
            // Both buffers start with the same fill, so bytes outside the range must still hold it
            // when the whole buffers are compared.
            std::vector<char> expected(static_cast<size_t>(bufPlane * planes), '\xCD');
            for (int p = 0; p < planes; ++p)
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i) {
                        // Step i moves away from x0 towards x1: x0 = 5 and x1 = 2 read columns 5,
                        // 4, 3, 2 into rising buffer positions.
                        const int x = x0 + (x1 >= x0 ? i : -i), y = y0 + (y1 >= y0 ? j : -j);
                        char *row = expected.data() + p * bufPlane + (bufY + j) * bufStep;
                        // For 1-bit data b is a bit position, with the highest bit of a byte
                        // leftmost. Position 10 is byte 1, mask 0x80 >> 2 = 0x20, and the pixel is
                        // shifted left by 5; the neighbouring bits are kept.
                        const int b = bufX + i;
                        if (unit == 0)
                            row[b >> 3] = static_cast<char>((row[b >> 3] & ~(0x80 >> (b & 7))) |
                                                            (plain.bit(x, y) << (7 - (b & 7))));
                        else
                            std::memcpy(row + b * unit, plain.address(x, y, p),
                                        static_cast<size_t>(unit));
                    }
            for (TestImage *image : {&plain, &tiled}) {
                std::vector<char> got(expected.size(), '\xCD');
                ASSERT_EQ(ownCopyRectFromImage(image->header(), x0, y0, x1, y1, got.data(), bufX,
                                               bufY, bufStep, bufPlane, unit, planes),
                          0);
                ASSERT_EQ(got, expected)
                    << "depth " << f.depth << " " << W << "x" << H << " (" << x0 << "," << y0
                    << ")-(" << x1 << "," << y1 << ")" << (image->tiled() ? " tiled" : " plain");
            }
            EXPECT_TRUE(tilesBalanced(tiled.tiles()));
        }
    }
}

TEST(CopyRect, RangesOutsideTheImageAreRefusedWithoutTileCalls) {
    TestImage plain = TestImage::make(10, 10);
    TestImage tiled = TestImage::tiledFrom(plain, 8, 8);
    char buf[256];
    // Each range has one coordinate out of bounds, at a start or an end. The value 10 is the first
    // index past a 10 x 10 image.
    const int ranges[][4] = {{-1, 0, 3, 3}, {0, 0, 10, 3}, {0, 3, 3, -1}, {2, 10, 2, 2}};
    for (const auto &r : ranges)
        for (TestImage *image : {&plain, &tiled})
            EXPECT_EQ(ownCopyRectFromImage(image->header(), r[0], r[1], r[2], r[3], buf, 0, 0, 16,
                                           256, 1, 1),
                      1);
    // The range is checked before the first request, so even the ranges that start on a valid tile
    // leave the log empty.
    EXPECT_TRUE(tiled.tiles().events().empty());
}

}  // namespace
