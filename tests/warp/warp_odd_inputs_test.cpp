// Perspective warps on odd inputs: images at the end of the int range,
// tiny images, extreme maps, failing tiles and allocations.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cpu_levels.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "warp/warp.h"
#include "images.h"
#include "one_tile_server.h"
#include "report_capture.h"
#include "warp_quads.h"

namespace {

// Drives zelWarpPerspectiveQ and zelWarpPerspective with inputs at the edge of what they accept
// and checks reports, pixels and tile bookkeeping. A test builds a source and a destination, sets
// a quadrangle or matrix, opens a ReportCapture, calls the warp, then reads the capture and the
// images. The library status is shared between calls and a recorded failure stops later ones, so
// the fixture clears it around each test and loops that can meet failures clear it again. Three of
// the tests run a plain and a tiled copy of the same images and demand equal pixels.
class WarpOddInputs : public testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
};

TEST_F(WarpOddInputs, TiledDestinationReachingTheEndOfTheIntRange) {
    // The region's last tile ends past INT_MAX: the piece bounds must not wrap.
    for (int flag = 0; flag < 2; ++flag) {
        SCOPED_TRACE(flag);
        // The tile that holds column INT_MAX - 5 starts at 2147483640 and is 24 wide, so its
        // nominal end, 2147483664, does not fit an int.
        OneTileServer t(INT_MAX, 30);
        // Offset plus width is exactly INT_MAX, so the region itself stays within the int range
        // and only the tile around it runs past.
        ZelROI roi{0, INT_MAX - 5, 2, 5, 3};
        t.header.roi = &roi;
        TestImage src = TestImage::make(5, 3).randomize(9);
        double q[4][2];
        // With flag 1 the quadrangle lies in the source, here its whole 5 x 3 area; with flag 0 it
        // lies in the destination and names the region's corner pixels. Both give a one-to-one
        // copy, so pixels can be compared directly.
        if (flag == 1) corners(q, 0, 0, 4, 2);
        else corners(q, INT_MAX - 5.0, 2, INT_MAX - 1.0, 4);
        ownSetStatus(ZEL_STS_OK);
        ReportCapture cap;
        zelWarpPerspectiveQ(src.header(), &t.header, q, flag, ZEL_INTER_NN);
        EXPECT_TRUE(cap.empty());
        EXPECT_EQ(t.requests, t.releases);
        EXPECT_GT(t.requests, 0);
        // INT_MAX - 5 is column 2 of its tile (24 wide), row 2 of tile row 0.
        for (int x = 0; x < 5; ++x) {
            // The cast matters where plain char is signed: a byte of 200 would otherwise compare
            // as -56.
            EXPECT_EQ(static_cast<unsigned char>(t.pixels[2 * 24 + 2 + x]), src.at<uint8_t>(x, 0))
                << x;
        }
    }
}

TEST_F(WarpOddInputs, TiledSourceReachingTheEndOfTheIntRange) {
    // Positions on the last columns of a source INT_MAX wide.
    for (int flag = 0; flag < 2; ++flag)
        for (int interp = 0; interp < 3; ++interp) {
            SCOPED_TRACE(std::to_string(flag) + " " + std::to_string(interp));
            OneTileServer s(INT_MAX, 30);
            // Every row is the same ramp, column times 10, from 0 to 230, which still fits a byte.
            for (int i = 0; i < 24 * 24; ++i) s.pixels[i] = static_cast<char>(i % 24 * 10);
            // Column INT_MAX - 20 is column 11 of its tile, so the 20 columns cross a tile edge:
            // 13 come from one tile and 7 from the last one, whose end lies past INT_MAX.
            ZelROI roi{0, INT_MAX - 20, 2, 20, 10};
            s.header.roi = &roi;
            TestImage dst = TestImage::make(12, 8);
            double q[4][2];
            if (flag == 1) corners(q, INT_MAX - 20.0, 2, INT_MAX - 1.0, 11);
            else corners(q, 0, 0, 11, 7);
            ownSetStatus(ZEL_STS_OK);
            ReportCapture cap;
            zelWarpPerspectiveQ(&s.header, dst.header(), q, flag, interp);
            // Turning each report into a failure prints its line and context, which a bare check
            // for an empty capture would hide.
            for (const Report &r : cap.all()) ADD_FAILURE() << r.line << " " << r.context;
            EXPECT_EQ(s.requests, s.releases);
            EXPECT_TRUE(dst.guardsIntact());
        }
}

}  // namespace

namespace {

class WarpOddLevels : public CpuLevelTest<WarpOddInputs> {};

TEST_P(WarpOddLevels, ClippedBoundsPastSinglePrecisionIntegers) {
    // A source rectangle whose right column, 2^24 + 3, has no float: the
    // vector kernels decide inside or outside exactly as the reference.
    const int kFar = (1 << 24) + 3;
    TestImage src = TestImage::make(kFar + 30, 2).randomize(3);
    src.setRoi(0, kFar - 19, 0, 20, 2);
    double q[4][2];
    // The quadrangle runs 25 columns past the region's last one. Each of the 63 steps advances
    // 44/63 of a column, so destination column 27 maps 18.86 from the left edge, inside, and
    // column 28 maps 19.56, outside.
    corners(q, kFar - 19.0, 0, kFar + 25.0, 1);
    for (int interp = 0; interp < 3; ++interp) {
        SCOPED_TRACE(interp);
        TestImage want = TestImage::make(64, 2).randomize(4);
        // Both outputs start from the same random bytes, so a pixel that only one of the runs
        // writes shows up as a difference.
        TestImage got = want.clone();
        ReportCapture cap;
        atReference([&] { zelWarpPerspectiveQ(src.header(), want.header(), q, 1, interp); });
        atLevel([&] { zelWarpPerspectiveQ(src.header(), got.header(), q, 1, interp); });
        EXPECT_TRUE(cap.empty());
        EXPECT_EQ(firstDifference(want, got), "");
    }
}

ZEL_INSTANTIATE_CPU_LEVELS(WarpOddLevels);

}  // namespace

namespace {

TEST_F(WarpOddInputs, DestinationTilesTooLargeToAddressAreRefused) {
    // Tile rows longer than the int range, and planar tiles whose planes
    // together are: refused before any tile or block is requested. (Pixel
    // order tiles larger than the int range are fine: rows are addressed
    // with pointer-sized offsets.)
    struct Case {
        int tile, nChannels, order;
    };
    // The first tile row takes 1073741816 * 3 = 3221225448 bytes, over INT_MAX. In the second case
    // one plane of 32768 x 32768 fits, but two make 2^31, one more than INT_MAX.
    const Case cases[] = {{(INT_MAX / 2) & ~7, 3, ZEL_ORDER_PIXEL}, {32768, 2, ZEL_ORDER_PLANE}};
    for (const Case &c : cases)
        for (int flag = 0; flag < 2; ++flag) {
            SCOPED_TRACE(std::to_string(c.tile) + " flag " + std::to_string(flag));
            OneTileServer t(40, 40, c.tile);
            t.header.nChannels = c.nChannels;
            t.header.dataOrder = c.order;
            // The source takes the same channel count and order as the destination, so the refusal
            // cannot come from a mismatch between the images.
            TestImage src =
                TestImage::make(20, 20, ZEL_DEPTH_8U, c.nChannels, c.order).randomize(1);
            double q[4][2];
            corners(q, 1, 1, 18, 18);
            ownSetStatus(ZEL_STS_OK);
            ReportCapture cap;
            zelWarpPerspectiveQ(src.header(), &t.header, q, flag, ZEL_INTER_LINEAR);
            ASSERT_EQ(cap.all().size(), 1u);
            EXPECT_EQ(cap.last().status, ZEL_STS_ERROR);
            EXPECT_EQ(cap.last().context, "Error get tile to write");
            // Flag 1 and flag 0 have separate report sites. Each is one line after the site that
            // TileFailuresAreReported expects for a tile that was not delivered, 416 and 738.
            EXPECT_EQ(cap.last().line, flag == 1 ? 417 : 739);
            EXPECT_EQ(t.requests, 0);
        }
}

}  // namespace

namespace {

TEST_F(WarpOddInputs, TinyImagesEveryDirectionAndInterpolation) {
    // 1 x 1 to 3 x 3 sources and destinations, plain and tiled, quadrangles
    // inside, across and far outside: no report beyond the degenerate
    // regions, nothing written outside the images.
    const int sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 3}};
    const double quads[][4][2] = {
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
        {{-0.4, -0.6}, {2.7, 0.1}, {2.2, 2.9}, {0.3, 1.6}},
        {{-5e3, -5e3}, {5e3, -4e3}, {4e3, 5e3}, {-5e3, 4e3}},
        {{1e-7, 0}, {1e-6, 0}, {1e-6, 1e-6}, {0, 1e-6}},
    };
    for (const auto &ss : sizes)
        for (const auto &ds : sizes)
            for (const auto &q : quads)
                for (int flag = 0; flag < 2; ++flag)
                    for (int interp : {0, 1, 2, 1 | ZEL_EDGE_BLEND, 2 | ZEL_EDGE_BLEND})
                        for (int depth :
                             {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F}) {
                            // One-bit images are made with a single channel, the other depths with
                            // three.
                            const int ch = depth == ZEL_DEPTH_1U ? 1 : 3;
                            TestImage src = TestImage::make(ss[0], ss[1], depth, ch).randomize(1);
                            TestImage dst = TestImage::make(ds[0], ds[1], depth, ch).randomize(2);
                            // The tiled copies are taken before the first call, so both runs start
                            // from equal pixels. An 8 x 8 tile is larger than any of these images,
                            // so each fits in one tile.
                            TestImage s = TestImage::tiledFrom(src, 8, 8);
                            TestImage d = TestImage::tiledFrom(dst, 8, 8);
                            // The status is not cleared between the two calls. If the plain call
                            // is refused, the tiled one stops at the status test and d keeps its
                            // starting pixels, so the comparison below also shows that the refused
                            // call left dst alone.
                            ownSetStatus(ZEL_STS_OK);
                            ReportCapture cap;
                            zelWarpPerspectiveQ(src.header(), dst.header(), q, flag, interp);
                            zelWarpPerspectiveQ(s.header(), d.header(), q, flag, interp);
                            for (const Report &r : cap.all()) {
                                EXPECT_TRUE(r.line == 293 || r.line == 593) << r.line;
                            }
                            ASSERT_TRUE(dst.guardsIntact());
                            ASSERT_TRUE(d.guardsIntact());
                            EXPECT_EQ(firstDifference(dst, d), "");
                            EXPECT_EQ(d.tiles().outstanding(), 0);
                            EXPECT_EQ(s.tiles().outstanding(), 0);
                        }
}

}  // namespace

namespace {

TEST_F(WarpOddInputs, ExtremeMatrices) {
    // Non-finite, huge, tiny and nearly singular matrices: refused as
    // degenerate or concave, or run without touching memory outside.
    const double nan = std::nan(""), inf = HUGE_VAL;
    // The fifth matrix has the denominator 0.001 * (x + y) - 0.02, which is zero along x + y = 20,
    // a line that crosses the images. The sixth has proportional rows, so it has no inverse. The
    // last one turns the image by half, taking (x, y) to (20 - x, 20 - y).
    const double ms[][9] = {
        {nan, 0, 0, 0, 1, 0, 0, 0, 1},         {1, 0, 0, 0, 1, 0, 0, 0, inf},
        {1e300, 0, 0, 0, 1e300, 0, 0, 0, 1},   {1e-300, 0, 0, 0, 1e-300, 0, 0, 0, 1e-300},
        {1, 0, 0, 0, 1, 0, 1e-3, 1e-3, -0.02}, {1, 2, 3, 2, 4, 6, 1, 2, 3},
        {1e5, 0, -1e6, 0, 1e5, -1e6, 0, 0, 1}, {0.3, 0.9, 1e6, -0.8, 0.2, -1e6, 1e-9, -1e-9, 1},
        {1, 0, 0, 0, 1, 0, 0.05, 0.05, 1},     {-1, 0, 20, 0, -1, 20, 0, 0, 1},
    };
    for (const auto &m9 : ms)
        for (int flag = 0; flag < 2; ++flag)
            for (int interp : {0, 1, 2 | ZEL_EDGE_BLEND}) {
                double m[3][3];
                for (int k = 0; k < 9; ++k) m[k / 3][k % 3] = m9[k];
                TestImage src = TestImage::make(21, 17, ZEL_DEPTH_8U, 3).randomize(1);
                TestImage dst = TestImage::make(19, 23, ZEL_DEPTH_8U, 3).randomize(2);
                TestImage s = TestImage::tiledFrom(src, 8, 8);
                // Source and destination use different tile heights, so their grids do not line
                // up.
                TestImage d = TestImage::tiledFrom(dst, 8, 16);
                ownSetStatus(ZEL_STS_OK);
                ReportCapture cap;
                zelWarpPerspective(src.header(), dst.header(), m, flag, interp);
                // Cleared again so that a refusal of the plain call does not keep the tiled call
                // from running its own checks.
                ownSetStatus(ZEL_STS_OK);
                zelWarpPerspective(s.header(), d.header(), m, flag, interp);
                for (const Report &r : cap.all()) {
                    EXPECT_TRUE(r.line == 1155 || r.line == 1157 || r.line == 1134) << r.line;
                }
                ASSERT_TRUE(dst.guardsIntact());
                ASSERT_TRUE(d.guardsIntact());
                EXPECT_EQ(firstDifference(dst, d), "");
            }
}

}  // namespace

namespace {

TEST_F(WarpOddInputs, AllocationFailuresAreReportedAtTheirSites) {
    // Each allocation of a call failed in turn: the first report names the
    // memory at the site, the backtrace follows, nothing is left held.
    struct Case {
        int flag;
        bool tiledDst;
        // One pair for each allocation, in the order the call makes them: the line of the failure
        // report, then the line of its backtrace.
        std::vector<std::pair<int, int>> sites;
    };
    // A pair listed twice means two allocations reported at one site. A tiled destination adds one
    // allocation at the end of the list for either flag.
    const Case cases[] = {
        {1, false, {{486, 487}}},
        {0, false, {{761, 762}, {761, 762}, {788, 789}}},
        {1, true, {{486, 487}, {401, 402}}},
        {0, true, {{761, 762}, {761, 762}, {788, 789}, {728, 729}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.flag) + (c.tiledDst ? " tiled" : " plain"));
        TestImage src = TestImage::make(30, 20, ZEL_DEPTH_8U, 3).randomize(1);
        TestImage plain = TestImage::make(26, 18, ZEL_DEPTH_8U, 3).randomize(2);
        double q[4][2];
        corners(q, 2, 1, 23, 16);
        for (size_t n = 1; n <= c.sites.size(); ++n) {
            SCOPED_TRACE(n);
            // A new destination for each n, so the later comparison with plain tells whether this
            // failing call wrote anything.
            TestImage dst = c.tiledDst ? TestImage::tiledFrom(plain, 32, 32) : plain.clone();
            ownSetStatus(ZEL_STS_OK);
            ReportCapture cap;
            // Armed after the images exist and disarmed right after the call, so the count covers
            // the warp's own allocations and not those of the test.
            ownSetAllocFailureForTest(static_cast<int>(n));
            zelWarpPerspectiveQ(src.header(), dst.header(), q, c.flag, ZEL_INTER_LINEAR);
            ownSetAllocFailureForTest(0);
            ASSERT_EQ(cap.all().size(), 2u);
            EXPECT_EQ(cap.all()[0].status, ZEL_STS_NO_MEMORY);
            EXPECT_EQ(cap.all()[0].context, "Allocation failure");
            EXPECT_EQ(cap.all()[0].line, c.sites[n - 1].first);
            EXPECT_EQ(cap.all()[1].status, ZEL_STS_BACKTRACE);
            EXPECT_EQ(cap.all()[1].line, c.sites[n - 1].second);
            EXPECT_EQ(firstDifference(dst, plain), "");
            if (c.tiledDst) {
                EXPECT_EQ(dst.tiles().outstanding(), 0);
            }
        }
        // One allocation more than the sites: the call runs normally.
        TestImage dst = plain.clone();
        ownSetStatus(ZEL_STS_OK);
        ReportCapture cap;
        // The count points past the listed sites. A plain case with one site is armed at 2, so an
        // allocation missing from its list would fail here and leave a report.
        ownSetAllocFailureForTest(static_cast<int>(c.sites.size()) + 1);
        zelWarpPerspectiveQ(src.header(), dst.header(), q, c.flag, ZEL_INTER_LINEAR);
        ownSetAllocFailureForTest(0);
        EXPECT_TRUE(cap.empty());
    }
}

}  // namespace

namespace {

TEST_F(WarpOddInputs, TiledCallsLeaveTheAlphaChannelAsUntiledOnes) {
    ImageShape shape;
    shape.width = 37;
    shape.height = 29;
    shape.nChannels = 4;
    // Alpha channels are numbered from 1, so 4 is the channel that at() reads with index 3.
    shape.alphaChannel = 4;
    for (int order = 0; order < 2; ++order)
        for (int flag = 0; flag < 2; ++flag) {
            SCOPED_TRACE(std::to_string(order) + " " + std::to_string(flag));
            shape.dataOrder = order;
            TestImage src = TestImage::make(shape).randomize(5);
            TestImage dst = TestImage::make(shape).randomize(6);
            TestImage before = dst.clone();
            TestImage s = TestImage::tiledFrom(src, 16, 8);
            TestImage d = TestImage::tiledFrom(dst, 8, 16);
            const double q[4][2] = {{1.5, 2.25}, {33.1, 0.5}, {35.9, 27.7}, {0.1, 26.2}};
            ReportCapture cap;
            zelWarpPerspectiveQ(src.header(), dst.header(), q, flag,
                                ZEL_INTER_CUBIC | ZEL_EDGE_BLEND);
            zelWarpPerspectiveQ(s.header(), d.header(), q, flag, ZEL_INTER_CUBIC | ZEL_EDGE_BLEND);
            EXPECT_TRUE(cap.empty());
            EXPECT_EQ(firstDifference(dst, d), "");
            // Shows that the warp did write; without this, two untouched images would pass as
            // equal.
            EXPECT_NE(firstDifference(dst, before), "");
            // Only the plain result is read here. Its equality with the tiled one, checked above,
            // carries the finding over to the tiled image.
            for (int y = 0; y < shape.height; ++y)
                for (int x = 0; x < shape.width; ++x)
                    ASSERT_EQ(dst.at<uint8_t>(x, y, 3), before.at<uint8_t>(x, y, 3))
                        << x << "," << y;
        }
}

}  // namespace
