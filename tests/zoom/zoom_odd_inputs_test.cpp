// Zoom and resize on odd inputs: tiny and clipped regions, masks smaller
// than or scaled from very few source pixels, extreme ratios, 1x1 images
// and tiled images that fail part-way.
#include <algorithm>
#include <climits>
#include <iterator>
#include <random>
#include <vector>

#include "cpu_levels.h"
#include "zoom_support.h"

namespace {

// A source mask set everywhere lets every pixel through, whatever the ratio:
// the scaled mask covers the whole rectangle even when the rectangle comes
// from less than one source pixel.
TEST_F(ZoomTest, FullSourceMaskWritesEveryPixelAtLargeEnlargements) {
    struct Case {
        int sw, sh, roiW, roiH, xDst, xSrc, yDst, ySrc, interp;
    };
    const Case cases[] = {{1, 1, 1, 1, 100, 1, 100, 1, ZEL_INTER_NN},
                          {6, 6, 1, 1, 100, 1, 3, 1, ZEL_INTER_LINEAR},
                          {8, 8, 2, 1, 300, 1, 1, 1, ZEL_INTER_CUBIC},
                          {4, 4, 4, 4, 3, 1, 3, 1, ZEL_INTER_LINEAR}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " " << c.xDst << "/" << c.xSrc);
        TestImage src = TestImage::make(c.sw, c.sh, ZEL_DEPTH_8U, 1).fill(200);
        src.setRoi(0, 0, 0, c.roiW, c.roiH);
        TestImage &sm = src.setMask(TestImage::make(c.sw, c.sh, ZEL_DEPTH_1U).fill(0xFF));
        sm.setRoi(0, 0, 0, c.roiW, c.roiH);
        TestImage dst = TestImage::make(12, 9).fill(1);
        resize(src, dst, c.xDst, c.xSrc, c.yDst, c.ySrc, c.interp);
        EXPECT_TRUE(reports.empty());
        TestImage plain = TestImage::make(12, 9).fill(1);
        src.clearMask();
        resize(src, plain, c.xDst, c.xSrc, c.yDst, c.ySrc, c.interp);
        EXPECT_EQ(firstDifference(dst, plain), "");
        EXPECT_EQ(dst.at<uint8_t>(11, 0), 200);
    }
}

// Odd regions and sizes: nothing outside the rectangle is touched, nothing
// is reported, and the results stay within what the sources hold.
TEST_F(ZoomTest, OddRegionsStayInsideTheirImages) {
    struct Case {
        int sw, sh, sx, sy, sroiW, sroiH;
        int dw, dh, dx, dy, droiW, droiH;
        int xDst, xSrc, yDst, ySrc;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1},
        {1, 1, 0, 0, 1, 1, 9, 7, 0, 0, 9, 7, 9, 1, 7, 1},
        {9, 7, 0, 0, 9, 7, 1, 1, 0, 0, 1, 1, 1, 9, 1, 7},
        {9, 7, 8, 6, INT_MAX, INT_MAX, 9, 7, 0, 0, INT_MAX, INT_MAX, 5, 3, 3, 2},
        {9, 7, 3, 2, 1, 1, 9, 7, 8, 6, 9, 9, 7, 1, 5, 1},
        {9, 7, 9, 0, 1, 1, 9, 7, 0, 0, 9, 7, 2, 1, 2, 1},  // source ROI past the edge
        {9, 7, 0, 0, 9, 7, 9, 7, 0, 7, 9, 7, 2, 1, 2, 1},  // destination ROI past the edge
        {5, 5, 4, 4, 1, 1, 8, 8, 0, 0, 8, 8, INT_MAX, 1, INT_MAX, 1},
        {5, 5, 0, 0, 5, 5, 8, 8, 0, 0, 8, 8, 1, INT_MAX, 1, INT_MAX},
        {5, 5, 0, 0, 5, 5, 8, 8, 0, 0, 8, 8, INT_MAX, INT_MAX - 1, INT_MAX - 1, INT_MAX},
    };
    const int depths[] = {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F};
    for (const Case &c : cases)
        for (int depth : depths)
            for (int order = 0; order < 2; ++order)
                for (int interp = 0; interp < 3; ++interp) {
                    if (depth == ZEL_DEPTH_1U && order == ZEL_ORDER_PLANE) continue;
                    const int nCh = depth == ZEL_DEPTH_1U ? 1 : 3;
                    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x"
                                                    << c.dh << " depth " << depth << " order "
                                                    << order << " interp " << interp);
                    ownSetStatus(0);
                    reports.clear();
                    TestImage src = TestImage::make(c.sw, c.sh, depth, nCh, order).fill(0x54);
                    src.setRoi(0, c.sx, c.sy, c.sroiW, c.sroiH);
                    TestImage dst = TestImage::make(c.dw, c.dh, depth, nCh, order).fill(0x54);
                    dst.setRoi(0, c.dx, c.dy, c.droiW, c.droiH);
                    resize(src, dst, c.xDst, c.xSrc, c.yDst, c.ySrc, interp);
                    EXPECT_TRUE(reports.empty());
                    EXPECT_TRUE(dst.guardsIntact());
                    TestImage same = TestImage::make(c.dw, c.dh, depth, nCh, order).fill(0x54);
                    EXPECT_EQ(firstDifference(dst, same), "");  // a constant source stays constant
                }
}

// Planar 1-bit images are single-plane images: the same bits as pixel order.
TEST_F(ZoomTest, PlanarOneBitImagesMatchPixelOrder) {
    TestImage px = TestImage::make(13, 5, ZEL_DEPTH_1U).randomize(41);
    TestImage pl = TestImage::make(13, 5, ZEL_DEPTH_1U, 1, ZEL_ORDER_PLANE);
    pl.copyPixelsFrom(px);
    TestImage a = TestImage::make(31, 9, ZEL_DEPTH_1U).randomize(42);
    TestImage b = TestImage::make(31, 9, ZEL_DEPTH_1U, 1, ZEL_ORDER_PLANE);
    b.copyPixelsFrom(a);
    a.setRoi(0, 5, 1, 20, 8);
    b.setRoi(0, 5, 1, 20, 8);
    resize(px, a, 7, 3, 3, 2, ZEL_INTER_CUBIC);
    resize(pl, b, 7, 3, 3, 2, ZEL_INTER_CUBIC);
    EXPECT_TRUE(reports.empty());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 31; ++x) EXPECT_EQ(a.bit(x, y), b.bit(x, y)) << x << "," << y;
}

// Masks smaller than the region limit the rectangle; bits are never read
// outside them, and the pixels they cover are written exactly as unmasked.
TEST_F(ZoomTest, MasksSmallerThanTheRegion) {
    TestImage src = TestImage::make(12, 10, ZEL_DEPTH_8U, 3).randomize(43);
    TestImage plain = TestImage::make(30, 24, ZEL_DEPTH_8U, 3).fill(9);
    resize(src, plain, 5, 2, 5, 2, ZEL_INTER_LINEAR);
    TestImage dst = TestImage::make(30, 24, ZEL_DEPTH_8U, 3).fill(9);
    dst.setMask(TestImage::make(7, 5, ZEL_DEPTH_1U).fill(0xFF));
    resize(src, dst, 5, 2, 5, 2, ZEL_INTER_LINEAR);
    TestImage both = TestImage::make(30, 24, ZEL_DEPTH_8U, 3).fill(9);
    src.setMask(TestImage::make(3, 2, ZEL_DEPTH_1U).fill(0xFF));
    both.setMask(TestImage::make(30, 24, ZEL_DEPTH_1U).fill(0xFF)).setRoi(0, 20, 18, 30, 30);
    resize(src, both, 5, 2, 5, 2, ZEL_INTER_LINEAR);
    EXPECT_TRUE(reports.empty());
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 30; ++x) {
            EXPECT_EQ(dst.at<uint8_t>(x, y, 1), x < 7 && y < 5 ? plain.at<uint8_t>(x, y, 1) : 9);
            // The source mask covers 3 x 2 pixels: 7 x 5 destination pixels,
            // sampled from those pixels alone (positions past them read the
            // last one); the destination mask's region is 10 x 6.
            if (x >= 7 || y >= 5) {
                EXPECT_EQ(both.at<uint8_t>(x, y, 2), 9) << x << "," << y;
            }
            if (x < 6 && y < 3) {
                EXPECT_EQ(both.at<uint8_t>(x, y, 2), plain.at<uint8_t>(x, y, 2));
            }
        }
}

// A tiled destination whose tile fails part-way: earlier pieces stay
// written, later ones are untouched, every tile obtained is released.
TEST_F(ZoomTest, DestinationTileFailingPartWay) {
    TestImage src = TestImage::make(16, 16, ZEL_DEPTH_16U, 2).randomize(44);
    TestImage plain = TestImage::make(40, 40, ZEL_DEPTH_16U, 2).fill(3);
    resize(src, plain, 5, 2, 5, 2, ZEL_INTER_CUBIC);
    TestImage dst = TestImage::tiledFrom(TestImage::make(40, 40, ZEL_DEPTH_16U, 2).fill(3), 16, 16);
    dst.tiles().fail(1, 1);
    resize(src, dst, 5, 2, 5, 2, ZEL_INTER_CUBIC);
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].line, 1487);
    EXPECT_EQ(dst.tiles().outstanding(), 0);
    EXPECT_EQ(dst.at<uint16_t>(15, 16, 1), plain.at<uint16_t>(15, 16, 1));  // tile (0, 1)
    EXPECT_EQ(dst.at<uint16_t>(32, 16, 0), 3);                              // tile (2, 1)
    EXPECT_EQ(dst.at<uint16_t>(0, 32, 0), 3);                               // tile (0, 2)
}

// Random headers: the plain kernels on untiled images and each level on
// tiled ones give the same bytes and the same reports.
class ZoomOddLevels : public CpuLevelTest<ZoomTest> {};

TEST_P(ZoomOddLevels, RandomHeadersAgreeAcrossLevelsAndTiling) {
    std::mt19937 gen(45);
    const int depths[] = {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F};
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    for (int run = 0; run < 3000; ++run) {
        const int depth = depths[pick(4)];
        const int nCh = depth == ZEL_DEPTH_1U ? 1 : 1 + pick(4);
        const int order = depth == ZEL_DEPTH_1U ? 0 : pick(2);
        const int interp = pick(3);
        const int xDst = 1 + pick(9), xSrc = 1 + pick(9), yDst = 1 + pick(9), ySrc = 1 + pick(9);
        const int sw = 1 + pick(30), sh = 1 + pick(30), dw = 1 + pick(40), dh = 1 + pick(40);
        const int coi = nCh > 1 && pick(4) == 0 ? 1 + pick(nCh) : 0;
        SCOPED_TRACE(testing::Message()
                     << "run " << run << " depth " << depth << " nCh " << nCh << " interp "
                     << interp << " " << xDst << "/" << xSrc << " " << yDst << "/" << ySrc << " "
                     << sw << "x" << sh << " -> " << dw << "x" << dh << " coi " << coi);
        TestImage src = TestImage::make(sw, sh, depth, nCh, order).randomize(gen());
        TestImage dst = TestImage::make(dw, dh, depth, nCh, order).randomize(gen());
        if (pick(2))
            src.setRoi(coi, pick(sw + 1), pick(sh + 1), 1 + pick(sw + 2), 1 + pick(sh + 2));
        if (pick(2) || coi) dst.setRoi(coi, pick(dw), pick(dh), 1 + pick(dw + 2), 1 + pick(dh + 2));
        const bool srcMask = pick(3) == 0, dstMask = pick(3) == 0;
        const int smw = 1 + pick(sw + 2), smh = 1 + pick(sh + 2);
        const int dmw = 1 + pick(dw + 2), dmh = 1 + pick(dh + 2);
        const unsigned ms = gen(), md = gen();
        const int stw = 8 * (1 + pick(3)), sth = 8 * (1 + pick(3));
        const int dtw = 8 * (1 + pick(3)), dth = 8 * (1 + pick(3));
        const int mode = pick(3);
        TestImage tsrc = mode == 1 ? src.clone() : TestImage::tiledFrom(src, stw, sth);
        TestImage tdst = mode == 0 ? dst.clone() : TestImage::tiledFrom(dst, dtw, dth);
        if (src->roi) tsrc.setRoi(src.roi());
        if (dst->roi) tdst.setRoi(dst.roi());
        if (srcMask) {
            src.setMask(TestImage::make(smw, smh, ZEL_DEPTH_1U).randomize(ms));
            tsrc.setMask(TestImage::make(smw, smh, ZEL_DEPTH_1U).randomize(ms));
        }
        if (dstMask) {
            dst.setMask(TestImage::make(dmw, dmh, ZEL_DEPTH_1U).randomize(md));
            tdst.setMask(TestImage::make(dmw, dmh, ZEL_DEPTH_1U).randomize(md));
        }
        ownSetStatus(0);
        reports.clear();
        atReference([&] { resize(src, dst, xDst, xSrc, yDst, ySrc, interp); });
        const auto plainReports = reports.all();
        ownSetStatus(0);
        reports.clear();
        atLevel([&] { resize(tsrc, tdst, xDst, xSrc, yDst, ySrc, interp); });
        ASSERT_EQ(reports.all().size(), plainReports.size());
        for (size_t k = 0; k < plainReports.size(); ++k)
            EXPECT_EQ(reports.all()[k].line, plainReports[k].line);
        EXPECT_EQ(firstDifference(dst, tdst), "");
        EXPECT_TRUE(dst.guardsIntact() && tdst.guardsIntact());
        if (tsrc.tiled()) {
            EXPECT_EQ(tsrc.tiles().outstanding(), 0);
        }
        if (tdst.tiled()) {
            EXPECT_EQ(tdst.tiles().outstanding(), 0);
        }
    }
}

ZEL_INSTANTIATE_ALL_CPU_LEVELS(ZoomOddLevels);

// Destination tiles at the end of the int range: tile (tx, ty) of any
// number is served from one buffer per request.
struct FarTiles {
    static unsigned char buffer[8 * 8];
    static int writes, releases;
    static void ZEL_CALL callBack(const ZelImage *image, int, int, int mode) {
        if (mode == ZEL_TILE_WRITE) {
            ++writes;
            image->tileInfo->tileData = reinterpret_cast<char *>(buffer);
        } else if (mode == ZEL_TILE_RELEASE) {
            ++releases;
        }
    }
};
unsigned char FarTiles::buffer[8 * 8];
int FarTiles::writes = 0;
int FarTiles::releases = 0;

TEST_F(ZoomTest, DestinationTilesAtTheEndOfTheIntRange) {
    TestImage src = TestImage::make(4, 4).fill(77);
    for (int source = 0; source < 2; ++source) {
        SCOPED_TRACE(source ? "tiled source" : "plain source");
        TestImage tsrc = source ? TestImage::tiledFrom(src, 8, 8) : src.clone();
        TestImage dst = TestImage::makeTiled(ImageShape{8, 8}, 8, 8);
        ZelTileInfo info{FarTiles::callBack, nullptr, nullptr, 8, 8};
        dst->tileInfo = &info;
        dst->width = INT_MAX;
        dst->height = INT_MAX;
        dst.setRoi(0, INT_MAX - 10, INT_MAX - 10, 10, 10);
        FarTiles::writes = FarTiles::releases = 0;
        std::fill(std::begin(FarTiles::buffer), std::end(FarTiles::buffer), 0);
        resize(tsrc, dst, 4, 1, 4, 1, ZEL_INTER_LINEAR);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(FarTiles::writes, 4);  // tiles 268435454 and 268435455 on both axes
        EXPECT_EQ(FarTiles::releases, 4);
        EXPECT_EQ(FarTiles::buffer[8 * 7 + 6], 77);  // pixel (INT_MAX - 1, INT_MAX - 1)
        dst->tileInfo = nullptr;
    }
}

}  // namespace
