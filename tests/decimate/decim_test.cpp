// zelDecimate on plain images: argument checks, the interpolation actually
// used, the rectangle and channels written, and hand-checked kernel values.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "decim_fixture.h"

namespace {

TestImage gray(int w, int h, int depth = ZEL_DEPTH_8U) { return TestImage::make(w, h, depth, 1); }

// Source rows of 0, 40, 80, ..., 240, 250; every row the same.
TestImage rampRows() {
    TestImage s = gray(8, 4);
    const int v[8] = {0, 40, 80, 120, 160, 200, 240, 250};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) s.at<uint8_t>(x, y) = static_cast<uint8_t>(v[x]);
    return s;
}

std::vector<int> row(const TestImage &img, int y, int n) {
    std::vector<int> r;
    for (int x = 0; x < n; ++x) r.push_back(static_cast<int>(img.value(x, y)));
    return r;
}

TEST_F(DecimTest, ChecksAreReportedInOrderAndTheLastStatusReturned) {
    TestImage src = TestImage::make(8, 8, ZEL_DEPTH_16U, 3);
    TestImage dst = TestImage::make(4, 4, ZEL_DEPTH_8U, 1, ZEL_ORDER_PLANE);
    dst->origin = ZEL_ORIGIN_BOTTOM;
    dst.clearRoi();
    const auto before = dst.bytes();
    const int rc = zelDecimate(src.header(), dst.header(), 0, -1, 3, 2, 7);
    const std::vector<std::pair<int, std::string>> want = {
        {87, "srcImage->depth != dstImage->depth"},
        {94, "srcImage->origin != dstImage->origin"},
        {95, "srcImage->dataOrder != dstImage->dataOrder"},
        {109, "srcImage->nChannels != dstImage->nChannels"},
        {112, "interpolate != ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC or ZEL_INTER_SUPER"},
        {118, "xDst <= 0"},
        {119, "xSrc <= 0"},
        {122, "xDst > xSrc"},
        {123, "yDst > ySrc"}};
    ASSERT_EQ(reports.all().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(reports.all()[i].line, want[i].first);
        EXPECT_EQ(reports.all()[i].context, want[i].second);
        EXPECT_EQ(reports.all()[i].function, "Decimate");
        EXPECT_EQ(reports.all()[i].file, "zeldecim");
    }
    EXPECT_EQ(rc, ZEL_STS_BAD_ARGUMENT);
    EXPECT_EQ(dst.bytes(), before);
}

TEST_F(DecimTest, SingleChecks) {
    struct Case {
        const char *name;
        int line;
        int status;
    };
    const Case cases[] = {
        {"same", 86, ZEL_STS_BAD_ARGUMENT},    {"signed", 88, ZEL_STS_BAD_DEPTH},
        {"srccoi", 103, ZEL_STS_BAD_COI},      {"dstcoi", 106, ZEL_STS_BAD_COI},
        {"xratio", 122, ZEL_STS_BAD_ARGUMENT}, {"ysrc", 121, ZEL_STS_BAD_ARGUMENT},
        {"badsrc", 84, ZEL_STS_NULL_HEADER},   {"baddst", 85, ZEL_STS_NO_DATA}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ownSetStatus(ZEL_STS_OK);
        reports.clear();
        TestImage src = TestImage::make(8, 8, ZEL_DEPTH_8U, 3);
        TestImage dst = TestImage::make(4, 4, ZEL_DEPTH_8U, 3);
        const std::string n = c.name;
        int xDst = 1, xSrc = 2, ySrc = 2;
        ZelImage *s = src.header(), *d = dst.header();
        if (n == "same") d = s;
        if (n == "signed") src->depth = dst->depth = ZEL_DEPTH_8S;
        if (n == "srccoi") src.setRoi(1, 0, 0, 8, 8);
        if (n == "dstcoi") dst.setRoi(2, 0, 0, 4, 4);
        if (n == "xratio") xDst = 3;
        if (n == "ysrc") ySrc = 0;
        if (n == "badsrc") s = nullptr;
        if (n == "baddst") dst->imageData = nullptr;
        const int rc = zelDecimate(s, d, xDst, xSrc, 1, ySrc, ZEL_INTER_LINEAR);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.all()[0].line, c.line);
        EXPECT_EQ(reports.all()[0].status, c.status);
        if (c.line <= 85) {
            // The report's own result is returned (0 from the capturing callback).
            EXPECT_EQ(reports.all()[0].context, "Incorrect Image");
            EXPECT_EQ(reports.all().size(), 1u);
            EXPECT_EQ(rc, 0);
        } else {
            EXPECT_EQ(rc, reports.last().status);
        }
    }
}

TEST_F(DecimTest, EarlierFailureStopsTheCall) {
    TestImage src = gray(8, 8).randomize(1), dst = gray(4, 4);
    const auto before = dst.bytes();
    ownSetStatus(ZEL_STS_NO_MEMORY);
    EXPECT_EQ(decimate(src, dst, {1, 2, 1, 2}, ZEL_INTER_NN), ZEL_STS_NO_MEMORY);
    EXPECT_EQ(dst.bytes(), before);
}

TEST_F(DecimTest, EqualRatiosCopyTheRectangle) {
    for (int interp : {ZEL_INTER_LINEAR, ZEL_INTER_CUBIC}) {
        TestImage src = TestImage::make(9, 7, ZEL_DEPTH_32F, 2).randomize(3);
        src.setRoi(0, 2, 1, 5, 4);
        TestImage dst = TestImage::make(5, 4, ZEL_DEPTH_32F, 2);
        EXPECT_EQ(decimate(src, dst, {3, 3, 5, 5}, interp), 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(dst.value(x, y, c), src.value(x + 2, y + 1, c));
    }
}

TEST_F(DecimTest, HandCheckedLinearAndCubicAlongX) {
    // x ratio 3/4 (positions 0, 4/3, 8/3, 4 + 1.2e-7, ...), y integral.
    TestImage src = rampRows();
    TestImage lin = gray(6, 4), cub = gray(6, 4);
    EXPECT_EQ(decimate(src, lin, {3, 4, 1, 1}, ZEL_INTER_LINEAR), 1);
    EXPECT_EQ(decimate(src, cub, {3, 4, 1, 1}, ZEL_INTER_CUBIC), 1);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(row(lin, y, 6), (std::vector<int>{0, 53, 106, 160, 213, 246}));
        // The last column's window moves back from the image edge.
        EXPECT_EQ(row(cub, y, 6), (std::vector<int>{0, 53, 106, 160, 214, 251}));
    }
}

TEST_F(DecimTest, CubicReproducesAPlaneOnBothAxes) {
    // 10 x + 20 y: the cubic through samples of a plane is the plane, so every
    // result is the truncated plane at the accumulated positions (just above
    // the multiples of 4/3, the float scale being rounded up), the last row
    // and column using windows moved back from the edge.
    TestImage src = gray(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.at<uint8_t>(x, y) = static_cast<uint8_t>(10 * x + 20 * y);
    TestImage dst = gray(6, 6);
    EXPECT_EQ(decimate(src, dst, {3, 4, 3, 4}, ZEL_INTER_CUBIC), 1);
    // trunc(10 px), trunc(20 py); the fractions (thirds) carry when they
    // add up to one or more.
    const int t10[6] = {0, 13, 26, 40, 53, 66}, t20[6] = {0, 26, 53, 80, 106, 133};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const int fx = x % 3, fy = (2 * y) % 3;  // thirds in 10 px and 20 py
            EXPECT_EQ(dst.value(x, y), t10[x] + t20[y] + (fx + fy >= 3 ? 1 : 0)) << x << "," << y;
        }
}

TEST_F(DecimTest, LinearTruncatesHalfwayValues) {
    TestImage src = gray(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) src.at<uint8_t>(x, y) = (x + y) % 2 ? 255 : 0;
    TestImage dst = gray(4, 4);
    EXPECT_EQ(decimate(src, dst, {2, 3, 2, 3}, ZEL_INTER_LINEAR), 1);
    // (0,0) is the source pixel, (1,0) halfway between 255 and 0, (1,1) the
    // mean of a 2x2 checker square.
    EXPECT_EQ(dst.value(0, 0), 0);
    EXPECT_EQ(dst.value(1, 0), 127);
    EXPECT_EQ(dst.value(0, 1), 127);
    EXPECT_EQ(dst.value(1, 1), 127);
}

TEST_F(DecimTest, LinearAlongYWithIntegralX) {
    TestImage src = gray(4, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) src.at<uint8_t>(x, y) = static_cast<uint8_t>(30 * y + x);
    TestImage dst = gray(2, 6);
    EXPECT_EQ(decimate(src, dst, {1, 2, 3, 4}, ZEL_INTER_LINEAR), 1);
    // Columns 0 and 2; rows at 0, 4/3, 8/3, 4, 16/3, 20/3.
    const int want[6] = {0, 40, 80, 120, 160, 200};
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(dst.value(0, y), want[y]) << y;
        EXPECT_EQ(dst.value(1, y), want[y] + 2) << y;
    }
}

TEST_F(DecimTest, NearestStartsHalfAPixelInOnNonIntegralAxes) {
    TestImage src = gray(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.at<uint8_t>(x, y) = static_cast<uint8_t>(16 * y + x);
    TestImage dst = gray(4, 6);
    EXPECT_EQ(decimate(src, dst, {1, 2, 3, 4}, ZEL_INTER_NN), 1);
    // x: 2k; y: trunc(0.5 + 4k/3) = 0, 1, 3, 4, 5, 7.
    const int rows[6] = {0, 1, 3, 4, 5, 7};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.value(x, y), 16 * rows[y] + 2 * x);
}

TEST_F(DecimTest, SmallImagesUseNearest) {
    // A 3-pixel-wide source: cubic runs as nearest neighbour (half-pixel start).
    TestImage src = gray(3, 8).randomize(5), nn = gray(2, 6), cub = gray(2, 6);
    EXPECT_EQ(decimate(src, nn, {2, 3, 3, 4}, ZEL_INTER_NN), 1);
    EXPECT_EQ(decimate(src, cub, {2, 3, 3, 4}, ZEL_INTER_CUBIC), 1);
    EXPECT_EQ(firstDifference(nn, cub), "");
}

// A one-row source: halving its height leaves no row (1 / 2 truncates to 0),
// so nothing is written and the call still succeeds; halving only its width
// samples like nearest neighbour whatever was asked (height below 4).
TEST_F(DecimTest, OneRowSourceHalved) {
    TestImage src = gray(8, 1);
    for (int x = 0; x < 8; ++x) src.setValue(x, 0, 0, 10 + 10 * x);
    for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC, ZEL_INTER_SUPER}) {
        SCOPED_TRACE(interp);
        TestImage none = gray(4, 1).fill(7), across = gray(4, 1).fill(7);
        EXPECT_EQ(decimate(src, none, {1, 2, 1, 2}, interp), 1);
        EXPECT_EQ(decimate(src, across, {1, 2, 1, 1}, interp), 1);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(none.value(x, 0), 7) << x;
            EXPECT_EQ(across.value(x, 0), 10 + 20 * x) << x;
        }
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(DecimTest, CubicKeepsConstantsAndSaturates) {
    TestImage flat = gray(9, 9).fill(100), out = gray(5, 5);
    EXPECT_EQ(decimate(flat, out, {3, 5, 3, 5}, ZEL_INTER_CUBIC), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(out.value(x, y), 100);

    // Steps up and down: the window over (0, hi, hi, hi) overshoots, the one
    // over (hi, 0, 0, 0) undershoots; 8/16-bit saturate, float keeps it.
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F})
        for (int rising : {1, 0}) {
            SCOPED_TRACE(depth * 10 + rising);
            const double hi = depth == ZEL_DEPTH_16U ? 65535 : 255;
            TestImage s = gray(12, 4, depth);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 12; ++x) s.setValue(x, y, 0, (x < 6) == (rising == 0) ? hi : 0);
            TestImage d = gray(9, 4, depth);
            EXPECT_EQ(decimate(s, d, {3, 4, 1, 1}, ZEL_INTER_CUBIC), 1);
            const double v = d.value(5, 2);  // position 6.67, window 5..8
            if (depth == ZEL_DEPTH_32F) EXPECT_TRUE(rising ? v > hi : v < 0) << v;
            else EXPECT_EQ(v, rising ? hi : 0);
        }
}

TEST_F(DecimTest, CubicAtTheImageEdgeReadsNothingBeyondIt) {
    // The ROI ends at the image's last row and column, so the windows move
    // back; row padding with other bytes gives the same result.
    ImageShape sh;
    sh.width = 10;
    sh.height = 10;
    sh.widthStep = 16;
    TestImage a = TestImage::make(sh).randomize(9);
    TestImage b = TestImage::make(sh).randomize(10);
    b.copyPixelsFrom(a);
    a.setRoi(0, 2, 3, 8, 7);
    b.setRoi(0, 2, 3, 8, 7);
    TestImage da = gray(6, 5), db = gray(6, 5);
    EXPECT_EQ(decimate(a, da, {3, 4, 3, 4}, ZEL_INTER_CUBIC), 1);
    EXPECT_EQ(decimate(b, db, {3, 4, 3, 4}, ZEL_INTER_CUBIC), 1);
    EXPECT_EQ(firstDifference(da, db), "");
    EXPECT_TRUE(da.guardsIntact());
}

TEST_F(DecimTest, OnlyTheReducedRectangleIsWritten) {
    TestImage src = gray(8, 8).randomize(2);
    src.setRoi(0, 0, 0, 6, 4);
    TestImage dst = gray(10, 10).fill(7);
    dst.setRoi(0, 1, 2, 8, 8);
    TestImage mask = TestImage::make(10, 10, ZEL_DEPTH_1U, 1).fill(0);
    dst.setMask(std::move(mask));  // not consulted
    EXPECT_EQ(decimate(src, dst, {1, 2, 1, 2}, ZEL_INTER_NN), 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool in = x >= 1 && x < 4 && y >= 2 && y < 4;
            if (in)
                EXPECT_EQ(dst.value(x, y), src.value(2 * (x - 1), 2 * (y - 2))) << x << "," << y;
            else EXPECT_EQ(dst.value(x, y), 7) << x << "," << y;
        }
}

TEST_F(DecimTest, ChannelOfInterest) {
    TestImage src = TestImage::make(8, 8, ZEL_DEPTH_16U, 3).randomize(4);
    src.setRoi(2, 0, 0, 8, 8);
    TestImage dst = gray(4, 4, ZEL_DEPTH_16U);
    EXPECT_EQ(decimate(src, dst, {1, 2, 1, 2}, ZEL_INTER_NN), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.value(x, y), src.value(2 * x, 2 * y, 1));

    // Channel 3 of a planar source into channel 1 of a planar destination.
    TestImage ps = TestImage::make(8, 8, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE).randomize(6);
    ps.setRoi(3, 0, 0, 8, 8);
    TestImage pd = TestImage::make(4, 4, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE).fill(1);
    pd.setRoi(1, 0, 0, 4, 4);
    EXPECT_EQ(decimate(ps, pd, {1, 2, 1, 2}, ZEL_INTER_NN), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(pd.value(x, y, 0), ps.value(2 * x, 2 * y, 2));
            EXPECT_EQ(pd.value(x, y, 1), 1);
        }
}

TEST_F(DecimTest, PlanarAndPixelOrderAgree) {
    for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC, ZEL_INTER_SUPER})
        for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F}) {
            SCOPED_TRACE(interp * 100 + depth);
            TestImage px = TestImage::make(23, 17, depth, 3).randomize(8);
            TestImage pl = TestImage::make(23, 17, depth, 3, ZEL_ORDER_PLANE);
            pl.copyPixelsFrom(px);
            TestImage dx = TestImage::make(13, 9, depth, 3);
            TestImage dl = TestImage::make(13, 9, depth, 3, ZEL_ORDER_PLANE);
            EXPECT_EQ(decimate(px, dx, {4, 7, 5, 9}, interp), 1);
            EXPECT_EQ(decimate(pl, dl, {4, 7, 5, 9}, interp), 1);
            EXPECT_EQ(firstDifference(dx, dl), "");
        }
}

TEST_F(DecimTest, OneBitRunWritesOnlyItsBits) {
    TestImage src = TestImage::make(24, 4, ZEL_DEPTH_1U, 1).fill(1);
    for (int y = 0; y < 4; ++y) src.setBit(4, y, 0);  // source bit 4 -> destination pixel 2
    TestImage dst = TestImage::make(16, 2, ZEL_DEPTH_1U, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x) dst.setBit(x, y, (x * 7 + y) % 3 == 0);
    TestImage before = dst.clone();
    dst.setRoi(0, 5, 0, 6, 2);
    EXPECT_EQ(decimate(src, dst, {1, 2, 1, 2}, ZEL_INTER_LINEAR), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x) {
            const int want = x >= 5 && x < 11 ? (x == 7 ? 0 : 1) : before.bit(x, y);
            EXPECT_EQ(dst.bit(x, y), want) << x << "," << y;
        }
}

TEST_F(DecimTest, OneBitNearestFollowsTheSourceBitOffset) {
    // A source ROI starting at bit 3 with a non-integral ratio: positions in
    // single precision from the source bit, half-pixel start.
    TestImage src = TestImage::make(40, 8, ZEL_DEPTH_1U, 1).randomize(12);
    src.setRoi(0, 3, 1, 33, 7);
    TestImage dst = TestImage::make(24, 5, ZEL_DEPTH_1U, 1);
    EXPECT_EQ(decimate(src, dst, {5, 7, 3, 4}, ZEL_INTER_NN), 1);
    for (int y = 0; y < 5; ++y) {
        float x = 3.0f + 0.5f;
        double sy = 0.5;
        for (int k = 0; k < y; ++k) sy += static_cast<float>(4.0 / 3.0);
        for (int i = 0; i < 23; ++i, x += static_cast<float>(7.0 / 5.0))
            ASSERT_EQ(dst.bit(i, y), src.bit(static_cast<int>(x), 1 + static_cast<int>(sy))) << i;
    }
}

}  // namespace
