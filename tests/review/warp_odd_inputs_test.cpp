// Perspective warps on odd inputs: images at the end of the int range,
// tiny images, extreme maps, failing tiles and allocations.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "frame/cpu.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "geometry/warp.h"
#include "images.h"
#include "one_tile_server.h"
#include "report_capture.h"

namespace {

class WarpOddInputs : public testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
};

void corners(double q[4][2], double l, double t, double r, double b) {
    q[0][0] = l; q[0][1] = t;
    q[1][0] = r; q[1][1] = t;
    q[2][0] = r; q[2][1] = b;
    q[3][0] = l; q[3][1] = b;
}

TEST_F(WarpOddInputs, TiledDestinationReachingTheEndOfTheIntRange) {
    // The region's last tile ends past INT_MAX: the piece bounds must not wrap.
    for (int flag = 0; flag < 2; ++flag) {
        SCOPED_TRACE(flag);
        OneTileServer t(INT_MAX, 30);
        ZelROI roi{0, INT_MAX - 5, 2, 5, 3};
        t.header.roi = &roi;
        TestImage src = TestImage::make(5, 3).randomize(9);
        double q[4][2];
        if (flag == 1)
            corners(q, 0, 0, 4, 2);
        else
            corners(q, INT_MAX - 5.0, 2, INT_MAX - 1.0, 4);
        ownSetStatus(ZEL_STS_OK);
        ReportCapture cap;
        zelWarpPerspectiveQ(src.header(), &t.header, q, flag, ZEL_INTER_NN);
        EXPECT_TRUE(cap.empty());
        EXPECT_EQ(t.requests, t.releases);
        EXPECT_GT(t.requests, 0);
        // INT_MAX - 5 is column 2 of its tile (24 wide), row 2 of tile row 0.
        for (int x = 0; x < 5; ++x) {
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
            for (int i = 0; i < 24 * 24; ++i) s.pixels[i] = static_cast<char>(i % 24 * 10);
            ZelROI roi{0, INT_MAX - 20, 2, 20, 10};
            s.header.roi = &roi;
            TestImage dst = TestImage::make(12, 8);
            double q[4][2];
            if (flag == 1)
                corners(q, INT_MAX - 20.0, 2, INT_MAX - 1.0, 11);
            else
                corners(q, 0, 0, 11, 7);
            ownSetStatus(ZEL_STS_OK);
            ReportCapture cap;
            zelWarpPerspectiveQ(&s.header, dst.header(), q, flag, interp);
            for (const Report &r : cap.all()) ADD_FAILURE() << r.line << " " << r.context;
            EXPECT_EQ(s.requests, s.releases);
            EXPECT_TRUE(dst.guardsIntact());
        }
}

}  // namespace

namespace {

TEST_F(WarpOddInputs, ClippedBoundsPastSinglePrecisionIntegers) {
    // A source rectangle whose right column, 2^24 + 3, has no float: the
    // vector kernels decide inside or outside exactly as the reference.
    const int kFar = (1 << 24) + 3;
    TestImage src = TestImage::make(kFar + 30, 2).randomize(3);
    src.setRoi(0, kFar - 19, 0, 20, 2);
    double q[4][2];
    corners(q, kFar - 19.0, 0, kFar + 25.0, 1);
    for (int interp = 0; interp < 3; ++interp) {
        SCOPED_TRACE(interp);
        TestImage want = TestImage::make(64, 2).randomize(4);
        TestImage got = want.clone();
        ReportCapture cap;
        ownSetCpuMaskForTest(0);
        zelWarpPerspectiveQ(src.header(), want.header(), q, 1, interp);
        ownSetCpuMaskForTest(~0u);
        zelWarpPerspectiveQ(src.header(), got.header(), q, 1, interp);
        EXPECT_TRUE(cap.empty());
        EXPECT_EQ(firstDifference(want, got), "");
    }
}

}  // namespace

namespace {

TEST_F(WarpOddInputs, DestinationTilesTooLargeToAddressAreRefused) {
    // Tile rows longer than the int range, and planar tiles whose planes
    // together are: refused before any tile or block is requested. (Pixel
    // order tiles larger than the int range are fine: rows are addressed
    // with pointer-sized offsets.)
    struct Case { int tile, nChannels, order; };
    const Case cases[] = {{(INT_MAX / 2) & ~7, 3, ZEL_ORDER_PIXEL}, {32768, 2, ZEL_ORDER_PLANE}};
    for (const Case &c : cases)
        for (int flag = 0; flag < 2; ++flag) {
            SCOPED_TRACE(std::to_string(c.tile) + " flag " + std::to_string(flag));
            OneTileServer t(40, 40, c.tile);
            t.header.nChannels = c.nChannels;
            t.header.dataOrder = c.order;
            TestImage src = TestImage::make(20, 20, ZEL_DEPTH_8U, c.nChannels, c.order).randomize(1);
            double q[4][2];
            corners(q, 1, 1, 18, 18);
            ownSetStatus(ZEL_STS_OK);
            ReportCapture cap;
            zelWarpPerspectiveQ(src.header(), &t.header, q, flag, ZEL_INTER_LINEAR);
            ASSERT_EQ(cap.all().size(), 1u);
            EXPECT_EQ(cap.last().status, ZEL_STS_ERROR);
            EXPECT_EQ(cap.last().context, "Error get tile to write");
            EXPECT_EQ(cap.last().line, flag == 1 ? 417 : 739);
            EXPECT_EQ(t.requests, 0);
        }
}

}  // namespace
