// Decimation on odd inputs: tiny images, extreme ratios, regions at and past
// the image edge, planar 1-bit images, tiled images with failing tiles. No
// call may read or write outside its images, hold a tile or leak.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <algorithm>

#include "frame/error.h"
#include "frame/memory.h"
#include "decimate/decim.h"
#include "decimate/decim_table.h"
#include "cpu_levels.h"
#include "images.h"
#include "report_capture.h"
#include "zel.h"

namespace {

class DecimOdd : public testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
};

#ifndef KITERS
#  define KITERS 600
#  define KMAX 50
#endif
const int kIters = KITERS, kMax = KMAX;
const int kDepths[] = {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F};

struct R {
    int xDst, xSrc, yDst, ySrc;
};

TEST_F(DecimOdd, TinyImagesExtremeRatiosAndEdgeRegions) {
    const R ratios[] = {{1, 1, 1, 1},
                        {1, 2, 2, 3},
                        {2, 3, 3, 4},
                        {INT_MAX - 1, INT_MAX, INT_MAX - 1, INT_MAX},
                        {1, INT_MAX, 1, INT_MAX},
                        {INT_MAX, INT_MAX, 3, 5},
                        {1000003, 1000004, 7, 9},
                        {1, 3, INT_MAX / 2, INT_MAX}};
    const int sizes[][2] = {{1, 1}, {3, 3}, {4, 4}, {5, 1}, {1, 7}, {9, 6}};
    for (int depth : kDepths)
        for (int order = 0; order < 2; ++order)
            for (auto &sz : sizes)
                for (const R &r : ratios)
                    for (int interp = 0; interp < 4; ++interp)
                        for (int roi = 0; roi < 4; ++roi) {
                            const int ch = depth == ZEL_DEPTH_1U ? 1 : 3;
                            TestImage src =
                                TestImage::make(sz[0], sz[1], depth, ch, order).randomize(7);
                            TestImage dst =
                                TestImage::make(sz[0], sz[1], depth, ch, order).randomize(8);
                            if (roi == 1) src.setRoi(0, sz[0] - 1, sz[1] - 1, INT_MAX, INT_MAX);
                            if (roi == 2) src.setRoi(0, sz[0], 0, 3, 3);
                            if (roi == 3) {
                                src.setRoi(0, sz[0] / 2, sz[1] / 2, sz[0], sz[1]);
                                dst.setRoi(0, sz[0] / 3, sz[1] / 3, INT_MAX, INT_MAX);
                            }
                            ReportCapture cap;
                            const int rc = zelDecimate(src.header(), dst.header(), r.xDst, r.xSrc,
                                                       r.yDst, r.ySrc, interp);
                            EXPECT_EQ(rc, 1);
                            EXPECT_TRUE(cap.empty());
                            EXPECT_TRUE(dst.guardsIntact());
                        }
}

}  // namespace

namespace {

// Random tiled runs at odd ratios and regions hugging the image edges: tiled
// sources and destinations give the plain bytes; failing tiles are reported
// with every delivered tile released, at each level.
class DecimOddLevels : public CpuLevelTest<DecimOdd> {};

TEST_P(DecimOddLevels, TiledEdgeRegionsAndFailingTiles) {
    std::mt19937 gen(11);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(gen() % (hi - lo + 1)); };
    const R ratios[] = {{3, 4, 5, 8},    {7, 9, 3, 5}, {1, 2, 2, 3}, {2, 19, 1, 9},
                        {99, 100, 5, 7}, {1, 1, 3, 4}, {5, 5, 1, 3}};
    for (int it = 0; it < kIters; ++it) {
        const int depth = kDepths[it % 4];
        const int interp = (it / 4) % 4;
        const R r = ratios[pick(0, 6)];
        ImageShape ss;
        ss.width = pick(4, kMax);
        ss.height = pick(4, kMax);
        ss.depth = depth;
        ss.nChannels = depth == ZEL_DEPTH_1U ? 1 : pick(1, 3);
        ss.dataOrder = pick(0, 1);
        ImageShape ds = ss;
        ds.width = pick(1, kMax);
        ds.height = pick(1, 40);
        const ZelROI sroi{0, pick(0, ss.width - 1), pick(0, ss.height - 1), pick(1, 60),
                          pick(1, 60)};
        const ZelROI droi{0, pick(0, ds.width - 1), pick(0, ds.height - 1), INT_MAX, INT_MAX};
        const int stw = 8 * pick(1, 4), sth = 8 * pick(1, 4), dtw = 8 * pick(1, 3),
                  dth = 8 * pick(1, 3);
        const int mode = pick(0, 2);  // 0 tiled source, 1 tiled destination, 2 both
        TestImage src = TestImage::make(ss).randomize(it);
        TestImage dst = TestImage::make(ds).randomize(it + 1);
        TestImage tsrc = mode != 1 ? TestImage::tiledFrom(src, stw, sth) : src.clone();
        TestImage tdst = mode != 0 ? TestImage::tiledFrom(dst, dtw, dth) : dst.clone();
        src.setRoi(sroi);
        tsrc.setRoi(sroi);
        dst.setRoi(droi);
        tdst.setRoi(droi);
        const bool small =
            interp == ZEL_INTER_SUPER && mode != 1 &&
            (stw < (r.xSrc + r.xDst - 1) / r.xDst || sth < (r.ySrc + r.yDst - 1) / r.yDst);
        SCOPED_TRACE(testing::Message() << "it " << it << " depth " << depth << " interp " << interp
                                        << " mode " << mode);
        ReportCapture cap;
        atReference([&] {
            EXPECT_EQ(zelDecimate(src.header(), dst.header(), r.xDst, r.xSrc, r.yDst, r.ySrc,
                                  small ? ZEL_INTER_NN : interp),
                      1);
        });
        AtCpuLevel pin(level());
        EXPECT_EQ(zelDecimate(tsrc.header(), tdst.header(), r.xDst, r.xSrc, r.yDst, r.ySrc, interp),
                  1);
        EXPECT_TRUE(cap.empty());
        EXPECT_EQ(firstDifference(dst, tdst), "");
        EXPECT_TRUE(tdst.guardsIntact());
        // The same run with one tile of each tiled image failing.
        for (TestImage *t : {&tsrc, &tdst}) {
            if (!t->tiled()) continue;
            ownSetStatus(ZEL_STS_OK);
            cap.clear();
            t->tiles().fail(pick(0, t->tiles().across() - 1), pick(0, t->tiles().down() - 1));
            const int rc =
                zelDecimate(tsrc.header(), tdst.header(), r.xDst, r.xSrc, r.yDst, r.ySrc, interp);
            if (rc == 0) {
                ASSERT_FALSE(cap.empty());
                EXPECT_EQ(cap.last().status, ZEL_STS_INTERNAL);
                EXPECT_EQ(cap.last().line, t == &tsrc ? 369 : 374);
            } else {
                EXPECT_TRUE(cap.empty());
            }
            t->tiles().clearFailures();
        }
        for (TestImage *t : {&tsrc, &tdst})
            if (t->tiled()) {
                EXPECT_EQ(t->tiles().outstanding(), 0);
                EXPECT_EQ(t->tiles().badRequests(), 0);
                EXPECT_EQ(t->tiles().badReleases(), 0);
                EXPECT_TRUE(t->tiles().guardsIntact());
            }
        ownSetStatus(ZEL_STS_OK);
    }
}

}  // namespace

namespace {

// A run whose sampling tables cannot be had is reported and writes nothing.
TEST_F(DecimOdd, TablesTooLargeAreReported) {
    // Table entries hold pointers: only with 8-byte pointers does this width
    // pass what one block can hold.
    if (sizeof(void *) < 8) GTEST_SKIP() << "table entries are smaller with 4-byte pointers";
    const int w = 70000000;  // 32-byte entries: past what one block can hold
    TestImage src = TestImage::make(w, 1, ZEL_DEPTH_1U).randomize(1);
    TestImage dst = TestImage::make(w, 1, ZEL_DEPTH_1U).randomize(2);
    const auto before = dst.bytes();
    ReportCapture cap;
    EXPECT_EQ(zelDecimate(src.header(), dst.header(), 1, 1, 1, 1, ZEL_INTER_NN), 0);
    ASSERT_EQ(cap.all().size(), 1u);
    EXPECT_EQ(cap.last().status, ZEL_STS_NO_MEMORY);
    EXPECT_EQ(cap.last().function, "zelDecimate");
    EXPECT_EQ(cap.last().context, "Allocation failure");
    EXPECT_EQ(cap.last().line, 380);
    EXPECT_EQ(dst.bytes(), before);
}

}  // namespace

namespace {

// A piece whose last destination columns are not written by the run (the
// source ran out before their footprints) keeps the integer super-sampling
// tables within their block and writes only the covered columns.
TEST_P(DecimOddLevels, SuperPieceWithUnwrittenTailColumns) {
    const int nx = 64, covered = 2;
    std::vector<DecimCell> cx(nx, DecimCell{0, -1});
    std::vector<DecimOp> ox;
    for (int i = 0; i < covered; ++i) {
        cx[i] = DecimCell{static_cast<int>(ox.size()), 4};
        for (int k = 0; k < 4; ++k) ox.push_back(DecimOp{4 * i + k, 1.0f, 1});
    }
    const DecimCell cy{0, 1};
    const DecimOp oy{0, 1.0f, 1};
    std::vector<uint8_t> src(8, 10), dst(nx, 7);
    DecimJob j{};
    j.src = DecimSource{src.data(), 0, 1, 1, 8, 0, 0};
    j.dst = DecimTarget{dst.data(), 0, 1, 1, nx};
    j.nCh = 1;
    j.nx = nx;
    j.ny = 1;
    j.cx = cx.data();
    j.cy = &cy;
    j.ox = ox.data();
    j.oy = &oy;
    j.norm = 0.25;
    const DecimEntry &e = ownDecimKernelsAt(level()).k[1][kDecimSuper];
    ASSERT_EQ(ownRunDecim(e, j), 1);
    EXPECT_EQ(dst[0], 10);
    EXPECT_EQ(dst[1], 10);
    for (int i = covered; i < nx; ++i) ASSERT_EQ(dst[i], 7) << i;
}

}  // namespace

namespace {

// Every allocation of a call, failed in turn: the call either gives the
// bytes of the unfailed call without a report (a faster path stepping back
// to the reference) or returns 0 with a negative status recorded; tiles are
// always released.
TEST_F(DecimOdd, EachAllocationFailingInTurn) {
    struct Case {
        int depth, ch, order, interp;
        R r;
        bool tiledSrc, tiledDst;
    };
    const Case cases[] = {
        {ZEL_DEPTH_8U, 3, 0, ZEL_INTER_SUPER, {2, 3, 3, 4}, false, false},
        {ZEL_DEPTH_8U, 3, 0, ZEL_INTER_SUPER, {1, 2, 1, 2}, true, true},
        {ZEL_DEPTH_16U, 2, 1, ZEL_INTER_SUPER, {3, 5, 2, 3}, true, false},
        {ZEL_DEPTH_32F, 1, 0, ZEL_INTER_SUPER, {3, 4, 3, 4}, false, true},
        {ZEL_DEPTH_8U, 3, 0, ZEL_INTER_LINEAR, {1, 2, 2, 3}, true, true},
        {ZEL_DEPTH_16U, 1, 0, ZEL_INTER_CUBIC, {3, 4, 5, 8}, true, false},
        {ZEL_DEPTH_8U, 3, 1, ZEL_INTER_NN, {2, 3, 1, 2}, true, true},
        // Whole ratios of untiled sources, whose tables are made per piece.
        {ZEL_DEPTH_16U, 1, 0, ZEL_INTER_LINEAR, {2, 3, 1, 2}, false, false},
        {ZEL_DEPTH_8U, 4, 0, ZEL_INTER_SUPER, {1, 3, 2, 3}, false, true},
        {ZEL_DEPTH_1U, 1, 0, ZEL_INTER_SUPER, {2, 3, 3, 4}, true, true},
    };
    for (const Case &c : cases) {
        ImageShape ss;
        ss.width = 45;
        ss.height = 37;
        ss.depth = c.depth;
        ss.nChannels = c.ch;
        ss.dataOrder = c.order;
        ImageShape ds = ss;
        ds.width = 30;
        ds.height = 26;
        TestImage src = TestImage::make(ss).randomize(5);
        TestImage dst = TestImage::make(ds).randomize(6);
        TestImage tsrc = c.tiledSrc ? TestImage::tiledFrom(src, 16, 8) : src.clone();
        TestImage want = c.tiledDst ? TestImage::tiledFrom(dst, 8, 16) : dst.clone();
        ASSERT_EQ(zelDecimate(tsrc.header(), want.header(), c.r.xDst, c.r.xSrc, c.r.yDst, c.r.ySrc,
                              c.interp),
                  1);
        for (int n = 1;; ++n) {
            SCOPED_TRACE(testing::Message()
                         << "depth " << c.depth << " interp " << c.interp << " allocation " << n);
            ownSetStatus(ZEL_STS_OK);
            TestImage out = c.tiledDst ? TestImage::tiledFrom(dst, 8, 16) : dst.clone();
            ReportCapture cap;
            ownSetAllocFailureForTest(n);
            const int rc = zelDecimate(tsrc.header(), out.header(), c.r.xDst, c.r.xSrc, c.r.yDst,
                                       c.r.ySrc, c.interp);
            const int made = ownAllocCountForTest();
            ownSetAllocFailureForTest(0);
            if (rc == 1) {
                EXPECT_TRUE(cap.empty());
                EXPECT_EQ(firstDifference(want, out), "");
            } else {
                EXPECT_EQ(rc, 0);
                ASSERT_FALSE(cap.empty());
                EXPECT_LT(ownGetStatus(), -1);
            }
            for (TestImage *t : {&tsrc, &out}) {
                if (t->tiled()) {
                    EXPECT_EQ(t->tiles().outstanding(), 0);
                }
            }
            if (made < n) break;  // nothing failed: every allocation has had its turn
        }
    }
}

}  // namespace

namespace {

// 1-bit super-sampling against a direct transcription of the weighted bit
// count: x in single precision from the source bit offset, y in double,
// footprints moved back to end at the image edge, threshold one half.
TEST_F(DecimOdd, OneBitSuperMatchesTheWeightedCount) {
    std::mt19937 gen(5);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(gen() % (hi - lo + 1)); };
    const R ratios[] = {{2, 3, 3, 4}, {1, 2, 1, 2}, {3, 7, 2, 5}, {5, 8, 7, 9}, {1, 1, 2, 3}};
    for (int it = 0; it < 60; ++it) {
        const R r = ratios[it % 5];
        const int w = pick(8, 70), h = pick(8, 40);
        TestImage src = TestImage::make(w, h, ZEL_DEPTH_1U).randomize(it);
        const int sx = pick(0, 9), sy = pick(0, 5);
        src.setRoi(0, sx, sy, w - sx - pick(0, 3), h - sy - pick(0, 3));
        const int W = src.roi().width * r.xDst / r.xSrc, H = src.roi().height * r.yDst / r.ySrc;
        if (W < 1 || H < 1) continue;
        TestImage dst = TestImage::make(W + 3, H, ZEL_DEPTH_1U).randomize(it + 100);
        dst.setRoi(0, 3, 0, W, H);
        TestImage want = dst.clone();
        const float xs = static_cast<float>(static_cast<double>(r.xSrc) / r.xDst);
        const float ys = static_cast<float>(static_cast<double>(r.ySrc) / r.yDst);
        const float eps = 1e-4f, norm = 1.0f / (ys * xs);
        const int bias = sx & 7, rightLimit = bias + (w - sx), rowsAvail = h - sy;
        auto b = [&](int row, int col) { return src.bit(sx - bias + col, sy + row); };
        double y = 0;
        int yi = 0;
        for (int j = 0; j < H; ++j) {
            double yn = y + ys;
            int yni = static_cast<int>(yn);
            if (yni >= rowsAvail) {
                y = rowsAvail - static_cast<double>(ys);
                yi = static_cast<int>(y);
                yn = yni = rowsAvail;
            }
            const double wT = 1 - (y - yi), wB = yn - yni;
            float x = static_cast<float>(bias) + 0.0f;
            int xi = static_cast<int>(x);
            for (int i = 0; i < W; ++i) {
                float xn = x + xs;
                int xni = static_cast<int>(xn);
                if (xni >= rightLimit) {
                    x = static_cast<float>(rightLimit) - xs;
                    xi = static_cast<int>(x);
                    xn = static_cast<float>(rightLimit);
                    xni = rightLimit;
                }
                const float wL = 1 - (x - static_cast<float>(xi)),
                            wR = xn - static_cast<float>(xni);
                double s = 0;
                for (int rr = yi + 1; rr < yni; ++rr)
                    for (int cc = xi + 1; cc < xni; ++cc) s += b(rr, cc);
                if (wT > eps) {
                    s += wT * wL * b(yi, xi);
                    for (int cc = xi + 1; cc < xni; ++cc) s += wT * b(yi, cc);
                    if (wR > eps) s += wT * wR * b(yi, xni);
                }
                if (wB > eps) {
                    s += wL * wB * b(yni, xi);
                    for (int cc = xi + 1; cc < xni; ++cc) s += wB * b(yni, cc);
                    if (wR > eps) s += wR * wB * b(yni, xni);
                }
                if (wL > eps)
                    for (int rr = yi + 1; rr < yni; ++rr) s += wL * b(rr, xi);
                if (wR > eps)
                    for (int rr = yi + 1; rr < yni; ++rr) s += wR * b(rr, xni);
                want.setBit(3 + i, j, static_cast<int>(std::trunc(s * norm + 0.5)) != 0);
                x = xn;
                xi = xni;
            }
            y = yn;
            yi = yni;
        }
        ASSERT_EQ(zelDecimate(src.header(), dst.header(), r.xDst, r.xSrc, r.yDst, r.ySrc,
                              ZEL_INTER_SUPER),
                  1);
        ASSERT_EQ(firstDifference(want, dst), "") << "it " << it;
    }
}

}  // namespace

namespace {

// A footprint boundary less than eps before a pixel's end counts as on the
// end, so a footprint's weights can exceed its area by up to eps: at a ratio
// of 10001/10002 the 10000th column holds 1.0002 of a white pixel's worth.
// Rounded means stop at the largest value instead of wrapping round to black.
TEST_P(DecimOddLevels, SuperMeansOfFullScalePixelsStayFullScale) {
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        const double top = depth == ZEL_DEPTH_8U ? 255 : 65535;
        TestImage src = TestImage::make(10002, 4, depth);
        TestImage dst = TestImage::make(10001, 4, depth);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10002; ++x) src.setValue(x, y, 0, top);
        atLevel([&] {
            ASSERT_EQ(zelDecimate(src.header(), dst.header(), 10001, 10002, 1, 1, ZEL_INTER_SUPER),
                      1);
        });
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10001; ++x) {
                // The neighbour of such a column holds correspondingly less.
                ASSERT_LE(dst.value(x, y), top) << x << "," << y;
                ASSERT_GE(dst.value(x, y), top * (1 - 3e-4)) << x << "," << y;
            }
    }
}

ZEL_INSTANTIATE_ALL_CPU_LEVELS(DecimOddLevels);

}  // namespace
