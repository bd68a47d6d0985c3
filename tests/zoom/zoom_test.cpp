// zelResize / zelZoom: argument checks, routing, hand-computed values of the
// kernels, masks, channels of interest, alpha and the size rules.
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "zoom_support.h"

namespace {

// Runs the resize entry point on small images and checks its effects together: the return value,
// the reports the fixture captures and the destination pixels. Expected pixels come from hand
// arithmetic, from a formula evaluated in the test, or from a second resize that must give the
// same bytes. The fixture resets the error status around a test, so a test that provokes several
// failures must reset the status and clear the reports itself between calls. The closing part
// checks the rounding function behind the position tables directly, without images or fixture.
struct BadCall {
    const char *name;
    int srcDepth, dstDepth, srcOrder, dstOrder;
    int xDst, xSrc, yDst, ySrc, interpolate;
    // Line numbers the reports must carry, in order of arrival. The closing backtrace is not
    // listed; the test adds one to the count for it.
    std::vector<int> lines;
};

// The rows before the last break one check each, with the other arguments valid: "signed" gives
// both images the same 8S depth, so the equality check passes and 815 stands alone. The last row
// breaks three checks at once (orders 1 and 0, xDst = -3, yDst = 0) and must yield three reports,
// which shows that a failing check does not stop the later ones.
const BadCall kBadCalls[] = {
    {"interpolation", ZEL_DEPTH_8U, ZEL_DEPTH_8U, 0, 0, 2, 1, 2, 1, 5, {813}},
    {"depths", ZEL_DEPTH_8U, ZEL_DEPTH_16U, 0, 0, 2, 1, 2, 1, 1, {814}},
    {"signed", ZEL_DEPTH_8S, ZEL_DEPTH_8S, 0, 0, 2, 1, 2, 1, 1, {815}},
    {"orders", ZEL_DEPTH_8U, ZEL_DEPTH_8U, 0, 1, 2, 1, 2, 1, 1, {816}},
    {"xDst", ZEL_DEPTH_8U, ZEL_DEPTH_8U, 0, 0, 0, 1, 2, 1, 1, {817}},
    {"ySrc", ZEL_DEPTH_8U, ZEL_DEPTH_8U, 0, 0, 2, 1, 2, -1, 1, {818}},
    {"all evaluated", ZEL_DEPTH_16U, ZEL_DEPTH_16U, 1, 0, -3, 1, 0, 1, 2, {816, 817, 818}},
};

TEST_F(ZoomTest, RejectsBadArgumentsWithEveryFailingCheckThenBacktrace) {
    for (const BadCall &c : kBadCalls) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not once per row, so without this reset the status and reports
        // of the previous row would leak into this one.
        ownSetStatus(0);
        reports.clear();
        TestImage src = TestImage::make(4, 4, c.srcDepth, 1, c.srcOrder).randomize(1);
        TestImage dst = TestImage::make(8, 8, c.dstDepth, 1, c.dstOrder).fill(7);
        const auto before = dst.bytes();
        EXPECT_EQ(resize(src, dst, c.xDst, c.xSrc, c.yDst, c.ySrc, c.interpolate), 0);
        // One report per failing check plus the backtrace: the last row expects 3 + 1 = 4. This is
        // an ASSERT because the loop below indexes the reports and would run past the end if some
        // were absent.
        ASSERT_EQ(reports.all().size(), c.lines.size() + 1);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const Report &r = reports.all()[i];
            EXPECT_EQ(r.status, ZEL_STS_BAD_ARGUMENT);
            EXPECT_EQ(r.function, "zelZoom");
            EXPECT_EQ(r.file, "zelZoom");
            EXPECT_EQ(r.line, c.lines[i]);
        }
        const Report &bt = reports.last();
        EXPECT_EQ(bt.status, ZEL_STS_BACKTRACE);
        EXPECT_EQ(bt.function, "zelResize");
        EXPECT_EQ(bt.context, "");
        EXPECT_EQ(bt.file, "zelresiz");
        EXPECT_EQ(bt.line, 58);
        // The backtrace is reported last but must not replace the status: the caller still sees
        // the original cause.
        EXPECT_EQ(ownGetStatus(), ZEL_STS_BAD_ARGUMENT);
        EXPECT_EQ(dst.bytes(), before);
    }
    // Reads the reports left by the last row of the table, whose first failing check is the one on
    // data orders. A row appended after it would change what this line sees.
    EXPECT_EQ(reports.all()[0].context, "srcImage->dataOrder != dstImage->dataOrder");
}

TEST_F(ZoomTest, ReportTextsOfTheChecks) {
    TestImage src = TestImage::make(4, 4, ZEL_DEPTH_8S);
    TestImage dst = TestImage::make(8, 8, ZEL_DEPTH_8U);
    // Three checks fail here: mode 7 is unknown, 8S differs from 8U, and 8S is not a supported
    // source depth. Orders and ratios are valid, so with the backtrace there are four reports.
    resize(src, dst, 2, 1, 2, 1, 7);
    ASSERT_EQ(reports.all().size(), 4u);
    EXPECT_EQ(reports.all()[0].context,
              "interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR && "
              "interpolate != ZEL_INTER_CUBIC");
    EXPECT_EQ(reports.all()[1].context, "srcImage->depth != dstImage->depth");
    EXPECT_EQ(reports.all()[2].context,
              "srcImage->depth != ZEL_DEPTH_1U && srcImage->depth != ZEL_DEPTH_8U && "
              "srcImage->depth != ZEL_DEPTH_16U && srcImage->depth != ZEL_DEPTH_32F");
}

TEST_F(ZoomTest, SuperSamplingEnlargementIsRefusedWithoutBacktrace) {
    TestImage src = TestImage::make(4, 4).randomize(2);
    TestImage dst = TestImage::make(8, 8).fill(0);
    // Enlarging along x alone is enough for the refusal, since the two axes are joined by "or".
    // The single report names zelResize itself, so the call ends before zelZoom has reported
    // anything.
    resize(src, dst, 2, 1, 1, 1, ZEL_INTER_SUPER);
    ASSERT_EQ(reports.all().size(), 1u);
    const Report &r = reports.last();
    EXPECT_EQ(r.status, ZEL_STS_BAD_ARGUMENT);
    EXPECT_EQ(r.function, "zelResize");
    EXPECT_EQ(r.context, "(xDst > xSrc || yDst > ySrc)");
    EXPECT_EQ(r.file, "zelresiz");
    EXPECT_EQ(r.line, 55);
}

TEST_F(ZoomTest, SuperSamplingReductionIsTheDecimation) {
    TestImage src = TestImage::make(30, 20, ZEL_DEPTH_8U, 3).randomize(31);
    // Both axes shrink, which super-sampling accepts: 30 x 2 / 5 = 12 columns and 20 x 3 / 4 = 15
    // rows fill the destination exactly.
    TestImage viaResize = TestImage::make(12, 15, ZEL_DEPTH_8U, 3).fill(0);
    TestImage direct = TestImage::make(12, 15, ZEL_DEPTH_8U, 3).fill(0);
    EXPECT_EQ(resize(src, viaResize, 2, 5, 3, 4, ZEL_INTER_SUPER), 0);
    zelDecimate(src.header(), direct.header(), 2, 5, 3, 4, ZEL_INTER_SUPER);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(firstDifference(viaResize, direct), "");
    // Both destinations start as zeros, so two calls that wrote nothing would also compare equal.
    // A nonzero sample rules that out.
    EXPECT_NE(viaResize.at<uint8_t>(5, 5, 1) + viaResize.at<uint8_t>(6, 7, 2), 0);
}

TEST_F(ZoomTest, InvalidHeaderAndInPlaceCall) {
    TestImage src = TestImage::make(4, 4).randomize(3);
    TestImage dst = TestImage::make(8, 8).fill(0);
    // Only the data pointer is cleared; sizes, depth and ratio stay valid, so the header check is
    // the one that fails.
    dst->imageData = nullptr;
    resize(src, dst, 2, 1, 2, 1, ZEL_INTER_LINEAR);
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].status, ZEL_STS_NO_DATA);
    EXPECT_EQ(reports.all()[0].context, "Incorrect Image");
    EXPECT_EQ(reports.all()[0].line, 812);
    EXPECT_EQ(reports.all()[1].line, 58);

    ownSetStatus(0);
    reports.clear();
    // Ratio 1/1 with one image as source and destination passes the argument checks, which leaves
    // the identity of the two images as the cause of the report.
    resize(src, src, 1, 1, 1, 1, ZEL_INTER_NN);
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].status, ZEL_STS_BAD_ARGUMENT);
    EXPECT_EQ(reports.all()[0].context, "This function isn`t in-plase function");
    EXPECT_EQ(reports.all()[0].line, 855);
}

TEST_F(ZoomTest, ChannelMismatchesAreRefused) {
    TestImage src = TestImage::make(4, 4, ZEL_DEPTH_8U, 3).randomize(4);
    TestImage dst = TestImage::make(8, 8, ZEL_DEPTH_8U, 3).fill(9);
    const auto before = dst.bytes();
    // Selects channel 2 in the source while the destination has no ROI and so no channel of
    // interest. The channel counts agree, 3 and 3, so the mismatch of the selections is what gets
    // reported.
    src.setRoi(2, 0, 0, 4, 4);
    resize(src, dst, 2, 1, 2, 1, ZEL_INTER_LINEAR);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.all()[0].status, ZEL_STS_ERROR);
    EXPECT_EQ(reports.all()[0].context, "srcImage COI != dstImage COI");
    EXPECT_EQ(reports.all()[0].line, 486);

    ownSetStatus(0);
    reports.clear();
    TestImage four = TestImage::make(8, 8, ZEL_DEPTH_8U, 4).fill(9);
    // With the ROI gone the selections agree again, and 3 channels against 4 is the remaining
    // mismatch. The snapshot compared below belongs to dst, the destination of the first call.
    src.clearRoi();
    resize(src, four, 2, 1, 2, 1, ZEL_INTER_LINEAR);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.all()[0].line, 483);
    EXPECT_EQ(dst.bytes(), before);
}

TEST_F(ZoomTest, LoneAlphaChannelDoesNothing) {
    ImageShape s;
    s.width = 4;
    s.height = 4;
    // Channel numbers count from 1, so this marks the first channel as alpha. Alpha is not
    // resized, which leaves no work: the call succeeds without a report and the destination keeps
    // its fill.
    s.alphaChannel = 1;
    TestImage src = TestImage::make(s).randomize(5);
    TestImage dst = TestImage::make(8, 8).fill(3);
    const auto before = dst.bytes();
    EXPECT_EQ(resize(src, dst, 2, 1, 2, 1, ZEL_INTER_LINEAR), 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(dst.bytes(), before);
}

// Both rows 0, 255 enlarged to three columns: weights (8192, 8192) give
// h = 8160 and v = (8160 x 16384) >> 20 = 127.
TEST_F(ZoomTest, LinearHandValues) {
    TestImage src = TestImage::make(2, 2);
    for (int y = 0; y < 2; ++y) src.at<uint8_t>(0, y) = 0, src.at<uint8_t>(1, y) = 255;
    TestImage dst = TestImage::make(3, 2).fill(1);
    EXPECT_EQ(resize(src, dst, 3, 2, 2, 2, ZEL_INTER_LINEAR), 0);
    EXPECT_TRUE(reports.empty());
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(dst.at<uint8_t>(0, y), 0);
        // The exact quotient is 8160 x 16384 / 2^20 = 127.5, and the shift drops the half. A
        // kernel that rounds would give 128 and fail here.
        EXPECT_EQ(dst.at<uint8_t>(1, y), 127);
        // The last column gives full weight to 255: the horizontal step yields 16320, twice the
        // 8160 of the middle column, and 16320 x 16384 >> 20 is exactly 255. The ends therefore
        // lose nothing in 8-bit.
        EXPECT_EQ(dst.at<uint8_t>(2, y), 255);
    }

    // The horizontal pass halves 16-bit samples: 65535 pairs give 65534.
    TestImage white = TestImage::make(2, 2, ZEL_DEPTH_16U).fill(65535);
    // On a constant image the choice of weights does not matter, so all nine pixels show the lost
    // low bit: 65535 / 2 truncates to 32767, and doubling that gives 65534.
    TestImage out = TestImage::make(3, 3, ZEL_DEPTH_16U).fill(0);
    resize(white, out, 3, 2, 3, 2, ZEL_INTER_LINEAR);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.at<uint16_t>(x, y), 65534);
}

TEST_F(ZoomTest, LinearEndsLandOnTheSourceEnds) {
    // 2 -> 5 columns: the last column uses weights (0, 16384) on r = maxX - 1.
    TestImage src = TestImage::make(2, 3, ZEL_DEPTH_8U, 3).randomize(6);
    TestImage dst = TestImage::make(5, 3, ZEL_DEPTH_8U, 3).fill(0);
    // Columns map by (2 - 1) / (5 - 1) = 1/4, so column 4 sits at source position 1.0. Taking the
    // pair that starts at column 0 with all weight on its right sample keeps the read inside the
    // two-column source.
    resize(src, dst, 5, 2, 1, 1, ZEL_INTER_LINEAR);
    for (int y = 0; y < 3; ++y)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(dst.at<uint8_t>(0, y, c), src.at<uint8_t>(0, y, c));
            EXPECT_EQ(dst.at<uint8_t>(4, y, c), src.at<uint8_t>(1, y, c));
        }
    // Ratio 1/1 takes the zoom path with a map of 1: an exact copy.
    TestImage img = TestImage::make(13, 7, ZEL_DEPTH_8U, 3).randomize(7);
    TestImage copy = TestImage::make(13, 7, ZEL_DEPTH_8U, 3).fill(0);
    resize(img, copy, 1, 1, 1, 1, ZEL_INTER_LINEAR);
    EXPECT_EQ(firstDifference(img, copy), "");
}

TEST_F(ZoomTest, NearestNeighbourPositions) {
    TestImage src = TestImage::make(4, 2).randomize(8);
    // Integral 1 -> 3: map 1/3, no half-pixel offset.
    TestImage wide = TestImage::make(12, 2).fill(0);
    resize(src, wide, 3, 1, 1, 1, ZEL_INTER_NN);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(wide.at<uint8_t>(x, 1), src.at<uint8_t>(x / 3, 1));
    // 2 -> 3: map 3/5 from 0.5, source columns 0, 1, 1, 2, 2, 3.
    TestImage six = TestImage::make(6, 2).fill(0);
    resize(src, six, 3, 2, 1, 1, ZEL_INTER_NN);
    // The positions are 0.5 + 0.6x: 0.5, 1.1, 1.7, 2.3, 2.9 and 3.5, whose whole parts are these
    // columns.
    const int cols[] = {0, 1, 1, 2, 2, 3};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(six.at<uint8_t>(x, 0), src.at<uint8_t>(cols[x], 0));
}

// Image sizes, not ROI sizes, choose the interpolation actually used:
// cubic needs 4 x 4 pixels (else linear), linear 2 x 2 (else nearest).
TEST_F(ZoomTest, SmallImagesFallBackToSimplerInterpolation) {
    // "asked" is the mode passed in, "used" the simpler mode whose output it must match byte for
    // byte.
    struct Case {
        int w, h, asked, used;
    };
    // Either side being too short triggers the fallback, hence 3 x 6 and 6 x 3. The 5 x 1 image
    // falls two steps, since a height of 1 is too small for linear as well.
    const Case cases[] = {{3, 6, ZEL_INTER_CUBIC, ZEL_INTER_LINEAR},
                          {6, 3, ZEL_INTER_CUBIC, ZEL_INTER_LINEAR},
                          {1, 5, ZEL_INTER_LINEAR, ZEL_INTER_NN},
                          {5, 1, ZEL_INTER_CUBIC, ZEL_INTER_NN},
                          {4, 4, ZEL_INTER_CUBIC, ZEL_INTER_CUBIC}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        TestImage src = TestImage::make(c.w, c.h, ZEL_DEPTH_8U, 3).randomize(33);
        TestImage asked = TestImage::make(3 * c.w, 2 * c.h, ZEL_DEPTH_8U, 3).fill(0);
        TestImage used = TestImage::make(3 * c.w, 2 * c.h, ZEL_DEPTH_8U, 3).fill(0);
        resize(src, asked, 3, 1, 2, 1, c.asked);
        resize(src, used, 3, 1, 2, 1, c.used);
        EXPECT_EQ(firstDifference(asked, used), "");
    }
    // A small ROI of a large image keeps cubic.
    TestImage big = TestImage::make(8, 8).randomize(34);
    // The ROI is 3 x 3, too small for cubic if ROI size counted, while the image is 8 x 8.
    big.setRoi(0, 2, 2, 3, 3);
    TestImage cubic = TestImage::make(9, 9).fill(0), linear = TestImage::make(9, 9).fill(0);
    resize(big, cubic, 3, 1, 3, 1, ZEL_INTER_CUBIC);
    resize(big, linear, 3, 1, 3, 1, ZEL_INTER_LINEAR);
    // The outputs must differ: if the ROI size chose the mode, both calls would run linear and
    // give identical pixels.
    EXPECT_NE(firstDifference(cubic, linear), "");
    EXPECT_TRUE(reports.empty());
}

TEST_F(ZoomTest, RectangleIsLimitedToWhatTheSourceCovers) {
    // w = 10 reduced by 3: floor(10 / 3) = 3 columns, the rest untouched.
    TestImage src = TestImage::make(10, 2).randomize(9);
    TestImage dst = TestImage::make(8, 2).fill(77);
    resize(src, dst, 1, 3, 1, 1, ZEL_INTER_NN);
    for (int x = 3; x < 8; ++x) EXPECT_EQ(dst.at<uint8_t>(x, 0), 77);
    // An integral ratio steps by the ratio itself, so column 1 reads source column 3. Stretching
    // end to end would step by 9 / 2 and read a column further right.
    EXPECT_EQ(dst.at<uint8_t>(1, 0), src.at<uint8_t>(3, 0));
}

TEST_F(ZoomTest, CubicEdgesAndOvershoot) {
    // At fraction 2.0 on both axes the corner equals the source corner.
    TestImage src = TestImage::make(6, 5).randomize(10);
    TestImage dst = TestImage::make(12, 10).fill(0);
    // The maps are 5/11 across and 4/9 down, so pixel (11, 9) lands on (5, 4). That is the far end
    // of the last four samples on each axis, two steps past the second of them, which is the
    // fraction 2.0.
    resize(src, dst, 2, 1, 2, 1, ZEL_INTER_CUBIC);
    EXPECT_EQ(dst.at<uint8_t>(11, 9), src.at<uint8_t>(5, 4));
    EXPECT_EQ(dst.at<uint8_t>(0, 0), src.at<uint8_t>(0, 0));

    // A sharp edge overshoots: clamped in 8-bit, kept in 32-bit.
    TestImage edge8 = TestImage::make(8, 4).fill(0),
              edge32 = TestImage::make(8, 4, ZEL_DEPTH_32F).fill(0);
    // Columns 0 to 3 stay 0 and columns 4 to 7 become 255 in both images, so the two depths see
    // the same step.
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) edge8.at<uint8_t>(x, y) = 255, edge32.at<float>(x, y) = 255;
    TestImage out8 = TestImage::make(24, 4).fill(1),
              out32 = TestImage::make(24, 4, ZEL_DEPTH_32F).fill(1);
    resize(edge8, out8, 3, 1, 1, 1, ZEL_INTER_CUBIC);
    resize(edge32, out32, 3, 1, 1, 1, ZEL_INTER_CUBIC);
    int below = 0, above = 0;
    for (int x = 0; x < 24; ++x) {
        // The 32-bit output serves as the reference: wherever it leaves the range 0 to 255, the
        // 8-bit output must sit at the nearer limit. Without the clamp a slightly negative value
        // would wrap to a large one.
        const float f = out32.at<float>(x, 1);
        if (f < 0) {
            ++below;
            EXPECT_EQ(out8.at<uint8_t>(x, 1), 0);
        }
        if (f > 255) {
            ++above;
            EXPECT_EQ(out8.at<uint8_t>(x, 1), 255);
        }
    }
    // The clamp checks above run only where an overshoot occurs. These counts make sure that both
    // kinds did occur, so the loop cannot pass without having tested them.
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
    EXPECT_TRUE(reports.empty());
}

// Row 0.3 of a ROI at image row 0 is interpolated from rows 0...3: the
// cubic through the four rows evaluated at 0.3.
TEST_F(ZoomTest, CubicNearTheTopUsesTheFirstFourRows) {
    const int rows[] = {40, 60, 120, 90};
    TestImage src = TestImage::make(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.at<uint8_t>(x, y) = static_cast<uint8_t>(rows[y]);
    TestImage dst = TestImage::make(4, 11).fill(0);
    resize(src, dst, 1, 1, 11, 4, ZEL_INTER_CUBIC);  // yMap = 3 / 10
    double v = 0;
    // Lagrange form of the cubic through the four rows. At 0.3 the factors are 0.5355, 0.6885,
    // -0.2835 and 0.0595, which add up to 1, so v = 21.42 + 41.31 - 34.02 + 5.355 = 34.065. Each
    // source row is constant, so the horizontal pass does not disturb the value.
    for (int k = 0; k < 4; ++k) {
        double l = rows[k];
        for (int m = 0; m < 4; ++m)
            if (m != k) l *= (0.3 - m) / (k - m);
        v += l;
    }
    // The expected pixel is 34: the fraction is dropped. It lies below both neighbouring rows, 40
    // and 60, so linear interpolation could not produce it.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at<uint8_t>(x, 1), static_cast<int>(std::floor(v)));
    // Row 10 sits at 10 x 0.3 = 3.0, exactly on the last source row.
    EXPECT_EQ(dst.at<uint8_t>(2, 10), 90);
}

TEST_F(ZoomTest, MasksLimitTheWrittenPixels) {
    TestImage src = TestImage::make(4, 4, ZEL_DEPTH_8U, 3).randomize(11);
    TestImage dst = TestImage::make(8, 8, ZEL_DEPTH_8U, 3).fill(5);
    TestImage &dm = dst.setMask(TestImage::make(8, 8, ZEL_DEPTH_1U).randomize(12));
    TestImage plain = TestImage::make(8, 8, ZEL_DEPTH_8U, 3).fill(5);
    // Must run before the source receives its mask further down: this image is the unmasked
    // reference for both halves of the test.
    resize(src, plain, 2, 1, 2, 1, ZEL_INTER_LINEAR);
    resize(src, dst, 2, 1, 2, 1, ZEL_INTER_LINEAR);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(dst.at<uint8_t>(x, y, c), dm.bit(x, y) ? plain.at<uint8_t>(x, y, c) : 5);

    // With a source mask too: written where the source mask scaled with
    // nearest neighbour and the destination mask are both set.
    TestImage both = TestImage::make(8, 8, ZEL_DEPTH_8U, 3).fill(5);
    // A clone, so that dm stays as an untouched copy to compare with at the end. Merging the
    // scaled source mask into the caller's own mask would show up as a difference between the two.
    TestImage &bm = both.setMask(dm.clone());
    bm.setRoi(0, 0, 0, 8, 8);
    TestImage &sm = src.setMask(TestImage::make(4, 4, ZEL_DEPTH_1U).randomize(13));
    resize(src, both, 2, 1, 2, 1, ZEL_INTER_LINEAR);
    EXPECT_TRUE(reports.empty());
    int written = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The ratio 2/1 is integral, so nearest neighbour repeats each mask bit twice per axis
            // and x / 2, y / 2 find it again.
            const bool on = sm.bit(x / 2, y / 2) && dm.bit(x, y);
            written += on;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(both.at<uint8_t>(x, y, c), on ? plain.at<uint8_t>(x, y, c) : 5);
        }
    // Guards against two random masks that happen to share no pixel, in which case the loop would
    // only have confirmed the fill.
    EXPECT_GT(written, 0);
    EXPECT_EQ(firstDifference(bm, dm), "");  // the caller's mask is unchanged
    EXPECT_TRUE(both.guardsIntact());
}

TEST_F(ZoomTest, AlphaAndChannelOfInterest) {
    ImageShape s;
    s.width = 5;
    s.height = 4;
    s.nChannels = 4;
    s.alphaChannel = 4;
    TestImage src = TestImage::make(s).randomize(14);
    s.width = 9;
    s.height = 7;
    TestImage dst = TestImage::make(s).fill(200);
    resize(src, dst, 9, 5, 7, 4, ZEL_INTER_CUBIC);
    EXPECT_TRUE(reports.empty());
    int changed = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(dst.at<uint8_t>(x, y, 3), 200);
            // Counted instead of checked per pixel, because a resized value may happen to equal
            // the fill of 200.
            changed += dst.at<uint8_t>(x, y, 1) != 200;
        }
    EXPECT_GT(changed, 0);

    // Channel 2 of the source into channel 3 of the destination equals the
    // zoom of a one-channel image holding that channel.
    TestImage rgb = TestImage::make(6, 5, ZEL_DEPTH_16U, 3).randomize(15);
    TestImage one = TestImage::make(6, 5, ZEL_DEPTH_16U, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) one.at<uint16_t>(x, y) = rgb.at<uint16_t>(x, y, 1);
    rgb.setRoi(2, 0, 0, 6, 5);
    TestImage out = TestImage::make(10, 7, ZEL_DEPTH_16U, 3).fill(4);
    out.setRoi(3, 0, 0, 10, 7);
    // The fill has to match that of out. Five rows at 4/3 cover floor(20 / 3) = 6 of the 7
    // destination rows, so the last row keeps the fill in both images and is compared as well.
    TestImage ref = TestImage::make(10, 7, ZEL_DEPTH_16U, 1).fill(4);
    resize(rgb, out, 5, 3, 4, 3, ZEL_INTER_LINEAR);
    resize(one, ref, 5, 3, 4, 3, ZEL_INTER_LINEAR);
    EXPECT_TRUE(reports.empty());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(out.at<uint16_t>(x, y, 2), ref.at<uint16_t>(x, y));
            EXPECT_EQ(out.at<uint16_t>(x, y, 0), 4);
        }
}

TEST_F(ZoomTest, OneBitDestinationRegionStartingInsideAByte) {
    TestImage src = TestImage::make(4, 2, ZEL_DEPTH_1U).randomize(16);
    TestImage dst = TestImage::make(16, 2, ZEL_DEPTH_1U).randomize(17);
    // Taken before the call, because pixels outside the region are checked against their old bits.
    const TestImage before = dst.clone();
    dst.setRoi(0, 3, 0, 8, 2);
    resize(src, dst, 2, 1, 1, 1, ZEL_INTER_LINEAR);  // 1-bit images use nearest neighbour
    // The region covers bits 3 to 10, so it starts inside the first byte and ends inside the
    // second. Writing whole bytes would spoil bits 0 to 2 or 11 to 15. Inside, x = 10 reads source
    // column (10 - 3) / 2 = 3.
    EXPECT_TRUE(reports.empty());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(dst.bit(x, y), x >= 3 && x < 11 ? src.bit((x - 3) / 2, y) : before.bit(x, y))
                << x << "," << y;
}

// Planar images give the same values, plane by plane, as pixel order.
TEST_F(ZoomTest, PlanarMatchesPixelOrder) {
    const int depths[] = {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F};
    // Enlarging on both axes, reducing on both, and a mix of the two. The reductions leave part of
    // the 31 x 23 destination uncovered, so both outputs need the same fill to compare equal
    // there.
    const int ratios[][4] = {{5, 3, 7, 4}, {3, 5, 2, 3}, {7, 9, 9, 7}};
    for (int depth : depths)
        for (const auto &r : ratios)
            for (int interp = 0; interp < 3; ++interp) {
                SCOPED_TRACE(testing::Message()
                             << depth << " " << r[0] << "/" << r[1] << " " << interp);
                TestImage px = TestImage::make(19, 13, depth, 3).randomize(18);
                TestImage pl = TestImage::make(19, 13, depth, 3, ZEL_ORDER_PLANE);
                pl.copyPixelsFrom(px);
                TestImage a = TestImage::make(31, 23, depth, 3).fill(0);
                TestImage b = TestImage::make(31, 23, depth, 3, ZEL_ORDER_PLANE).fill(0);
                resize(px, a, r[0], r[1], r[2], r[3], interp);
                resize(pl, b, r[0], r[1], r[2], r[3], interp);
                EXPECT_EQ(firstDifference(a, b), "");
                EXPECT_TRUE(a.guardsIntact() && b.guardsIntact());
            }
    EXPECT_TRUE(reports.empty());
}

TEST_F(ZoomTest, ExtremeRatiosStayInRange) {
    TestImage src = TestImage::make(4, 4, ZEL_DEPTH_8U, 3).randomize(32);
    TestImage up = TestImage::make(8, 8, ZEL_DEPTH_8U, 3).fill(1);
    // 4 x INT_MAX does not fit an int, so a size computed in that type would overflow. The covered
    // size is huge, and the destination limits the work to 8 x 8.
    resize(src, up, INT_MAX, 1, INT_MAX, 1, ZEL_INTER_CUBIC);
    EXPECT_EQ(up.at<uint8_t>(7, 7, 2), src.at<uint8_t>(0, 0, 2));  // every position is about 0
    TestImage down = TestImage::make(8, 8, ZEL_DEPTH_8U, 3).fill(1);
    // 4 / INT_MAX would round down to no columns at all, yet one pixel must be written: the
    // covered size has a minimum of 1 on each axis.
    resize(src, down, 1, INT_MAX, 1, INT_MAX, ZEL_INTER_LINEAR);
    EXPECT_EQ(down.at<uint8_t>(0, 0, 1), src.at<uint8_t>(0, 0, 1));
    EXPECT_EQ(down.at<uint8_t>(1, 0, 1), 1);  // one column and one row
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(up.guardsIntact() && down.guardsIntact());
}

TEST_F(ZoomTest, TablesThatCannotBeAllocatedAreReported) {
    // A tiled destination of 2^30 columns: the column table does not fit,
    // and no tile is requested.
    TestImage src = TestImage::make(4, 4).randomize(19);
    TestImage dst = TestImage::makeTiled(ImageShape{8, 8}, 8, 8);
    dst->width = 1 << 30;
    // Four source columns times 2^28 cover exactly 2^30, so the limit set by the source does not
    // shorten the row and the table is needed at full length.
    resize(src, dst, 1 << 28, 1, 1, 1, ZEL_INTER_LINEAR);
    ASSERT_EQ(reports.all().size(), 2u);
    EXPECT_EQ(reports.all()[0].status, ZEL_STS_NO_MEMORY);
    EXPECT_EQ(reports.all()[0].context, "Allocation failure");
    EXPECT_EQ(reports.all()[0].function, "zelZoom");
    EXPECT_EQ(reports.all()[1].line, 58);
    EXPECT_TRUE(dst.tiles().events().empty());
}

}  // namespace

#include "zoom/zoom.h"

namespace {

// Every index of the tables comes from ownFloorEps: the integer nearest to
// v + 0.00001 - 0.5 with ties to even, saturated to the int range. Ties,
// both signs, the edges of exact double integers and of int, and values that
// are not numbers.
TEST(ZoomFloorEps, NearestIntegerOfTheTolerantPositionSaturated) {
    struct Case {
        double v;
        int want;
    };
    const double big = 4503599627370496.0;  // 2^52
    // Some sums worked out: 0.99998 gives 0.49999 and so 0, while 1.0 gives 0.50001 and so 1. The
    // function thus acts as a floor that tolerates about 0.00001 below an integer. The entry for
    // 2.5 is an exact tie and goes to the even 2.
    const Case cases[] = {
        {0.0, 0},
        {1.49999, 1},
        {0.99998, 0},
        {2.5 - 0.00001 + 0.5, 2},
        {1.0, 1},
        {-0.3, -1},
        {-1.0, -1},
        {-0.5 - 0.00001 + 0.5, 0},
        {1e9 + 0.5, 1000000000},
        {-1e9 - 0.25, -1000000001},
        {big, INT_MAX},
        {-big, INT_MIN},
        {big / 2 + 0.5, INT_MAX},
        {2147483646.6, 2147483646},
        {2147483647.4, INT_MAX},
        {-2147483648.9, INT_MIN},
        {HUGE_VAL, INT_MAX},
        {-HUGE_VAL, INT_MIN},
        {std::nan(""), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "v " << c.v);
        const double r = std::nearbyint(c.v + 0.00001 - 0.5);
        // The order of the tests matters. NaN fails every range comparison and would otherwise
        // reach the cast, and converting NaN or an out-of-range double to int is undefined. Only
        // values that fit get that far.
        const int byDefinition = r != r               ? 0
                                 : r <= -2147483648.0 ? INT_MIN
                                 : r >= 2147483647.0  ? INT_MAX
                                                      : static_cast<int>(r);
        // Checks the table against the definition first, so a wrong entry can be told apart from a
        // wrong function.
        EXPECT_EQ(byDefinition, c.want);
        EXPECT_EQ(ownFloorEps(c.v), c.want);
    }
    // Around every tie from -64 to 64: the sum lands a few ulps either side.
    for (int k = -64; k <= 64; ++k)
        for (int ulps = -3; ulps <= 3; ++ulps) {
            // Adding 0.00001 and subtracting 0.5 brings this back to about k + 0.5. Rounding in
            // those sums decides the side of the tie, so the function must do the same arithmetic
            // as the expression below, not merely something close to it.
            double v = k + 0.5 - 0.00001 + 0.5;
            for (int u = 0; u < (ulps < 0 ? -ulps : ulps); ++u)
                v = std::nextafter(v, ulps < 0 ? -HUGE_VAL : HUGE_VAL);
            EXPECT_EQ(ownFloorEps(v), static_cast<int>(std::nearbyint(v + 0.00001 - 0.5))) << v;
        }
}

}  // namespace
