#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "image/image.h"
#include "tile_test_images.h"

namespace {

using Calls = std::vector<TileCall>;

Calls rowBatch(std::vector<int> txs, int ty) {
    Calls c;
    for (int tx : txs) c.push_back({tx, ty, ZEL_TILE_READ});
    for (auto it = txs.rbegin(); it != txs.rend(); ++it) c.push_back({*it, ty, ZEL_TILE_RELEASE});
    return c;
}

Calls concat(Calls a, const Calls &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SequenceCase {
    const char *name;
    int x0, y0, x1, y1;
    Calls expected;
};

// A 40 x 24 image in 16 x 8 tiles: three tile columns, three tile rows.
TEST(TileProtocol, CopyRequestsOneTileRowAtATimeAndReleasesLastFirst) {
    PlainImage plain(ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 4, 40, 24, 1);
    const SequenceCase cases[] = {
        {"inside one tile", 1, 1, 5, 5, rowBatch({0}, 0)},
        {"3 x 2 tiles", 2, 3, 39, 12, concat(rowBatch({0, 1, 2}, 0), rowBatch({0, 1, 2}, 1))},
        {"reversed columns", 39, 3, 2, 3, rowBatch({2, 1, 0}, 0)},
        {"reversed rows", 20, 23, 20, 7,
         concat(concat(rowBatch({1}, 2), rowBatch({1}, 1)), rowBatch({1}, 0))},
    };
    for (const auto &c : cases) {
        TileManager tiles(plain, 16, 8);
        std::vector<unsigned char> buf(64 * 32);
        EXPECT_EQ(ownCopyRectFromImage(&tiles.header, c.x0, c.y0, c.x1, c.y1,
                                       reinterpret_cast<char *>(buf.data()), 0, 0, 64, 64 * 32, 1,
                                       1),
                  0)
            << c.name;
        EXPECT_EQ(tiles.calls, c.expected) << c.name;
        EXPECT_EQ(tiles.outstanding, 0) << c.name;
        EXPECT_EQ(tiles.badReleases, 0) << c.name;
    }
}

TEST(TileProtocol, FailedRequestStillRequestsTheRowAndReleasesWhatWasDelivered) {
    PlainImage plain(ZEL_DEPTH_16S, 3, ZEL_ORDER_PLANE, 8, 40, 24, 2);
    TileManager tiles(plain, 16, 8);
    tiles.failing.insert({1, 0});
    std::vector<unsigned char> buf(2 * 40 * 24 * 3);
    EXPECT_EQ(ownCopyRectFromImage(&tiles.header, 0, 0, 39, 23,
                                   reinterpret_cast<char *>(buf.data()), 0, 0, 80, 80 * 24, 2, 3),
              1);
    const Calls expected = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {2, 0, 4}, {0, 0, 4}};
    EXPECT_EQ(tiles.calls, expected);
    EXPECT_EQ(tiles.outstanding, 0);
    EXPECT_EQ(tiles.badReleases, 0);
}

TEST(TileProtocol, ReleaseRestoresEachTilePointerAndSkipsUndelivered) {
    PlainImage plain(ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 4, 40, 8, 3);
    TileManager tiles(plain, 8, 8);
    tiles.failing.insert({3, 0});
    char *pointers[3] = {};
    EXPECT_NE(ownGetTileRow(&tiles.header, pointers, 3, 4, 0, -1), 0);
    EXPECT_NE(pointers[0], nullptr);
    EXPECT_EQ(pointers[1], nullptr);
    EXPECT_NE(pointers[2], nullptr);
    tiles.header.tileInfo->tileData = nullptr;
    ownReleaseTileRow(&tiles.header, pointers, 3, 4, 0, -1);
    const Calls expected = {{4, 0, 1}, {3, 0, 1}, {2, 0, 1}, {2, 0, 4}, {4, 0, 4}};
    EXPECT_EQ(tiles.calls, expected);
    EXPECT_EQ(tiles.outstanding, 0);
    EXPECT_EQ(tiles.badReleases, 0);
}

TEST(TileProtocol, HeldTileIsReleasedOnceAndOnlyWhenDelivered) {
    PlainImage plain(ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 4, 16, 16, 4);
    TileManager tiles(plain, 8, 8);
    tiles.failing.insert({1, 1});
    {
        OwnTile held(&tiles.header, 0, 1, ZEL_TILE_WRITE);
        ASSERT_TRUE(held);
        OwnTile other(&tiles.header, 1, 0, ZEL_TILE_READ);  // overwrites tileData
        OwnTile missing(&tiles.header, 1, 1, ZEL_TILE_READ);
        EXPECT_FALSE(missing);
        other.release();
        other.release();
    }
    const Calls expected = {{0, 1, 2}, {1, 0, 1}, {1, 1, 1}, {1, 0, 4}, {0, 1, 4}};
    EXPECT_EQ(tiles.calls, expected);
    EXPECT_EQ(tiles.outstanding, 0);
    EXPECT_EQ(tiles.badReleases, 0);
}

// Bit or pixel (x, y) of a plain image, unit bytes (0: one bit).
void readPixel(const PlainImage &im, int plane, int x, int y, unsigned char *out) {
    const unsigned char *row = im.row(plane, y);
    const int unit = im.unit();
    if (unit == 0)
        out[0] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    else
        std::memcpy(out, row + x * unit, static_cast<size_t>(unit));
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
    std::mt19937 rng(11);
    for (const Format &f : kFormats) {
        for (int round = 0; round < 40; ++round) {
            const int W = 1 + static_cast<int>(rng() % 45), H = 1 + static_cast<int>(rng() % 30);
            PlainImage plain(f.depth, f.nChannels, f.order, f.rowAlign, W, H, rng());
            TileManager tiles(plain, 8 * (1 + static_cast<int>(rng() % 2)),
                              8 * (1 + static_cast<int>(rng() % 2)));
            const int x0 = static_cast<int>(rng() % W), x1 = static_cast<int>(rng() % W);
            const int y0 = static_cast<int>(rng() % H), y1 = static_cast<int>(rng() % H);
            const int nx = std::abs(x1 - x0) + 1, ny = std::abs(y1 - y0) + 1;
            const int bufX = static_cast<int>(rng() % 11), bufY = static_cast<int>(rng() % 3);
            const int unit = plain.unit(), planes = plain.planes();
            const int bufStep = unit == 0 ? (bufX + nx + 7) / 8 + 1 : (bufX + nx) * unit + 5;
            const int bufPlane = bufStep * (bufY + ny) + 3;
            std::vector<unsigned char> expected(static_cast<size_t>(bufPlane * planes), 0xCD);
            for (int p = 0; p < planes; ++p)
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i) {
                        unsigned char px[16];
                        readPixel(plain, p, x0 + (x1 >= x0 ? i : -i), y0 + (y1 >= y0 ? j : -j), px);
                        unsigned char *row = expected.data() + p * bufPlane + (bufY + j) * bufStep;
                        const int b = bufX + i;
                        if (unit == 0)
                            row[b >> 3] = static_cast<unsigned char>(
                                (row[b >> 3] & ~(0x80 >> (b & 7))) | (px[0] << (7 - (b & 7))));
                        else
                            std::memcpy(row + b * unit, px, static_cast<size_t>(unit));
                    }
            for (const ZelImage *image : {&plain.header, &tiles.header}) {
                std::vector<unsigned char> got(expected.size(), 0xCD);
                ASSERT_EQ(ownCopyRectFromImage(image, x0, y0, x1, y1,
                                               reinterpret_cast<char *>(got.data()), bufX, bufY,
                                               bufStep, bufPlane, unit, planes),
                          0);
                ASSERT_EQ(got, expected) << "depth " << f.depth << " " << W << "x" << H << " ("
                                         << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")"
                                         << (image == &tiles.header ? " tiled" : " plain");
            }
            EXPECT_EQ(tiles.outstanding, 0);
            EXPECT_EQ(tiles.badReleases, 0);
        }
    }
}

TEST(CopyRect, RangesOutsideTheImageAreRefusedWithoutTileCalls) {
    PlainImage plain(ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 4, 10, 10, 5);
    TileManager tiles(plain, 8, 8);
    char buf[256];
    const int ranges[][4] = {{-1, 0, 3, 3}, {0, 0, 10, 3}, {0, 3, 3, -1}, {2, 10, 2, 2}};
    for (const auto &r : ranges) {
        EXPECT_EQ(ownCopyRectFromImage(&plain.header, r[0], r[1], r[2], r[3], buf, 0, 0, 16, 256,
                                       1, 1),
                  1);
        EXPECT_EQ(ownCopyRectFromImage(&tiles.header, r[0], r[1], r[2], r[3], buf, 0, 0, 16, 256,
                                       1, 1),
                  1);
    }
    EXPECT_TRUE(tiles.calls.empty());
}

}  // namespace
