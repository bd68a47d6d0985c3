// Tiled zoom: tiled sources and destinations give the untiled bytes, pixel
// for pixel, over ratios, tile sizes and ROI offsets; tiles are requested
// in piece order and all released; failed tiles are reported.
#include <random>
#include <string>

#include "zoom_support.h"

namespace {

// Resizes the same picture twice, once with plain images and once with a tiled source, destination
// or both, and requires identical bytes. Copies are made before either call, so untouched pixels
// are compared too. Further tests read the log and counters of the tile store to check the
// visiting order, the release of tiles and the reports when a tile cannot be obtained.
struct Ratio {
    int xDst, xSrc, yDst, ySrc;
};

// Covers enlargement and reduction on both axes, opposite directions on the two axes, and the
// integral pair 2/1 with 1/3.
const Ratio kRatios[] = {{3, 4, 3, 5}, {5, 8, 7, 9}, {4, 3, 5, 3}, {9, 7, 8, 5},
                         {3, 5, 5, 3}, {2, 1, 1, 3}, {7, 9, 3, 4}};

TEST_F(ZoomTest, TiledRunsGiveTheUntiledBytes) {
    // The fixed seed makes the run repeatable. The cases share one sequence, so adding or removing
    // a draw changes all the cases after it; the trace message below lists the drawn layout of a
    // failing one.
    std::mt19937 gen(20);
    const int depths[] = {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F, ZEL_DEPTH_1U};
    const int tileSizes[] = {8, 16, 24, 40};
    int run = 0;
    for (const Ratio &r : kRatios)
        for (int depth : depths)
            for (int interp = 0; interp < 3; ++interp) {
                const int nCh = depth == ZEL_DEPTH_1U ? 1 : 1 + static_cast<int>(gen() % 4);
                const int order =
                    depth != ZEL_DEPTH_1U && gen() % 3 == 0 ? ZEL_ORDER_PLANE : ZEL_ORDER_PIXEL;
                const int sw = 20 + static_cast<int>(gen() % 40),
                          sh = 20 + static_cast<int>(gen() % 40);
                // The extra 7 and 5 keep the destination region from becoming empty: the smallest
                // height is 20 x 1 / 3 + 5 = 11, while the offset dy is at most 10.
                const int dw = sw * r.xDst / r.xSrc + 7, dh = sh * r.yDst / r.ySrc + 5;
                const int mode = run++ % 3;  // 0: tiled source, 1: tiled destination, 2: both
                const int stw = tileSizes[gen() % 4], sth = tileSizes[gen() % 4];
                const int dtw = tileSizes[gen() % 4], dth = tileSizes[gen() % 4];
                SCOPED_TRACE(testing::Message()
                             << r.xDst << "/" << r.xSrc << " " << r.yDst << "/" << r.ySrc
                             << " depth " << depth << " interp " << interp << " nCh " << nCh
                             << " order " << order << " mode " << mode << " tiles " << stw << "x"
                             << sth << " " << dtw << "x" << dth);
                TestImage src = TestImage::make(sw, sh, depth, nCh, order).randomize(gen());
                const int sx = static_cast<int>(gen() % 9), sy = static_cast<int>(gen() % 9);
                // The region is at least 20 - 8 - 4 = 8 wide and 20 - 8 = 12 high. Its random
                // offset makes region and tile borders fall at different places.
                src.setRoi(0, sx, sy, sw - sx - static_cast<int>(gen() % 5), sh - sy);
                TestImage dst = TestImage::make(dw, dh, depth, nCh, order).randomize(gen());
                const int dx = static_cast<int>(gen() % 11), dy = static_cast<int>(gen() % 11);
                dst.setRoi(0, dx, dy, dw - dx, dh - dy);

                TestImage tsrc = mode == 1 ? src.clone() : TestImage::tiledFrom(src, stw, sth);
                tsrc.setRoi(src.roi());
                // Has to be copied before the first resize. Copied later, it would already hold
                // the expected result, and pixels the tiled run failed to write would go
                // unnoticed.
                TestImage tdst = mode == 0 ? dst.clone() : TestImage::tiledFrom(dst, dtw, dth);
                tdst.setRoi(dst.roi());

                resize(src, dst, r.xDst, r.xSrc, r.yDst, r.ySrc, interp);
                resize(tsrc, tdst, r.xDst, r.xSrc, r.yDst, r.ySrc, interp);
                ASSERT_TRUE(reports.empty()) << reports.last().context;
                EXPECT_EQ(firstDifference(dst, tdst), "");
                EXPECT_TRUE(tdst.guardsIntact());
                if (tsrc.tiled()) {
                    // No source tile may still be held after the call; a tile requested but not
                    // released would be counted here.
                    EXPECT_EQ(tsrc.tiles().outstanding(), 0);
                }
                if (tdst.tiled()) {
                    EXPECT_EQ(tdst.tiles().outstanding(), 0);
                    EXPECT_EQ(tdst.tiles().badReleases(), 0);
                }
            }
}

TEST_F(ZoomTest, TiledRunWithMasksMatchesUntiled) {
    TestImage src = TestImage::make(30, 26, ZEL_DEPTH_8U, 3).randomize(21);
    src.setMask(TestImage::make(30, 26, ZEL_DEPTH_1U).randomize(22));
    TestImage dst = TestImage::make(50, 40, ZEL_DEPTH_8U, 3).randomize(23);
    TestImage &dm = dst.setMask(TestImage::make(48, 40, ZEL_DEPTH_1U).randomize(24));
    // The mask region is 40 x 35 at (3, 2), the image region 44 x 36 at (5, 3). Size and offset
    // both differ, so using image coordinates to address the mask would pick the wrong bits.
    dm.setRoi(0, 3, 2, 40, 35);
    dst.setRoi(0, 5, 3, 44, 36);
    TestImage tsrc = TestImage::tiledFrom(src, 16, 8);
    tsrc.setMask(src.mask().clone());
    // Tiles of 8 x 16 against 16 x 8 in the source, so the tile borders of the two images do not
    // run in step.
    TestImage tdst = TestImage::tiledFrom(dst, 8, 16);
    tdst.setRoi(dst.roi());
    tdst.setMask(dm.clone());
    resize(src, dst, 5, 3, 7, 5, ZEL_INTER_LINEAR);
    resize(tsrc, tdst, 5, 3, 7, 5, ZEL_INTER_LINEAR);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(firstDifference(dst, tdst), "");
}

TEST_F(ZoomTest, DestinationTilesAreVisitedInPieceOrder) {
    TestImage src = TestImage::make(20, 12).randomize(25);
    TestImage dst = TestImage::makeTiled(ImageShape{40, 24}, 16, 8);
    // The region spans columns 4 to 33 and rows 2 to 21. With 16 x 8 tiles it touches three tile
    // columns and three tile rows, though the outer tiles only in part.
    dst.setRoi(0, 4, 2, 30, 20);
    resize(src, dst, 2, 1, 2, 1, ZEL_INTER_NN);
    EXPECT_TRUE(reports.empty());
    // Tile rows 0..2, columns 0..2; each tile requested for writing, then released.
    const auto &ev = dst.tiles().events();
    // Nine tiles with two events each. Even entries are requests and odd ones releases, so one
    // destination tile is held at a time; k = 5, for example, is tile column 2 in tile row 1.
    ASSERT_EQ(ev.size(), 18u);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(ev[2 * k].mode, ZEL_TILE_WRITE);
        EXPECT_EQ(ev[2 * k].tx, k % 3);
        EXPECT_EQ(ev[2 * k].ty, k / 3);
        EXPECT_EQ(ev[2 * k + 1].mode, ZEL_TILE_RELEASE);
    }
}

TEST_F(ZoomTest, FailedTilesAreReported) {
    struct Case {
        bool srcTiled;
        bool failSource;
        int line;
        const char *context;
    };
    const Case cases[] = {{false, false, 1487, "Error get tile to write"},
                          {true, false, 1007, "Error get tile to write"},
                          {true, true, 1005, "Error get tile to read"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ownSetStatus(0);
        reports.clear();
        TestImage plain = TestImage::make(24, 24).randomize(26);
        TestImage src = c.srcTiled ? TestImage::tiledFrom(plain, 8, 8) : plain.clone();
        TestImage dst = TestImage::makeTiled(ImageShape{48, 48}, 16, 16);
        // Both images are split into 3 x 3 tiles and neither failing tile is the corner one, so
        // the failure comes with other tiles around it that can already have been requested.
        if (c.failSource) src.tiles().fail(1, 1);
        else dst.tiles().fail(1, 0);
        // The return value is 0 even though the call fails, so the failure shows only in the
        // status and the reports.
        EXPECT_EQ(resize(src, dst, 2, 1, 2, 1, ZEL_INTER_LINEAR), 0);
        ASSERT_EQ(reports.all().size(), 2u);
        EXPECT_EQ(reports.all()[0].status, ZEL_STS_ERROR);
        EXPECT_EQ(reports.all()[0].function, "zelZoom");
        EXPECT_EQ(reports.all()[0].context, c.context);
        EXPECT_EQ(reports.all()[0].line, c.line);
        EXPECT_EQ(reports.all()[1].line, 58);
        EXPECT_EQ(ownGetStatus(), ZEL_STS_ERROR);
        // The error path must also give back the tiles it had obtained before the failure.
        EXPECT_EQ(dst.tiles().outstanding(), 0);
        if (c.srcTiled) {
            EXPECT_EQ(src.tiles().outstanding(), 0);
        }
    }
}

}  // namespace
