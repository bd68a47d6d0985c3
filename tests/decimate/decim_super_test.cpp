// Super-sampling decimation: area means with partial pixels, 1-bit halves,
// unrounded float results and the buffer failure report.
#include <cstdint>

#include "decim_fixture.h"
#include "decimate/decim.h"

namespace {

// Expected values come from integer arithmetic: adding 2 before dividing by 4 rounds to nearest
// with halves going up, so a sum of 5 gives 7 / 4 = 1 and a sum of 6 (mean 1.5) gives 2.
TEST_F(DecimTest, SuperHalvesAreRoundedMeansOfTwoByTwo) {
    TestImage src = TestImage::make(10, 6, ZEL_DEPTH_8U, 3).randomize(21);
    TestImage dst = TestImage::make(5, 3, ZEL_DEPTH_8U, 3);
    // The ratio reads xDst, xSrc, yDst, ySrc, so 10 x 6 becomes 5 x 3; a completed call returns 1.
    EXPECT_EQ(decimate(src, dst, {1, 2, 1, 2}, ZEL_INTER_SUPER), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) {
                const int sum = static_cast<int>(
                    src.value(2 * x, 2 * y, c) + src.value(2 * x + 1, 2 * y, c) +
                    src.value(2 * x, 2 * y + 1, c) + src.value(2 * x + 1, 2 * y + 1, c));
                ASSERT_EQ(dst.value(x, y, c), (sum + 2) / 4) << x << "," << y << "," << c;
            }
}

TEST_F(DecimTest, SuperTwoThirdsSplitsTheMiddlePixel) {
    // Columns 0, 90, 180 repeated: destination column 0 takes column 0 whole
    // and half of column 1, column 1 the other half and column 2, each
    // normalised by 1 / (1.5 x 1.5) with the vertical weights 1, 0.5 / 0.5, 1.
    TestImage src = TestImage::make(6, 6, ZEL_DEPTH_8U, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) src.at<uint8_t>(x, y) = static_cast<uint8_t>(90 * (x % 3));
    TestImage dst = TestImage::make(4, 4, ZEL_DEPTH_8U, 1);
    EXPECT_EQ(decimate(src, dst, {2, 3, 2, 3}, ZEL_INTER_SUPER), 1);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(dst.value(0, y), 30);   // (0 + 45) x 1.5 / 2.25
        EXPECT_EQ(dst.value(1, y), 150);  // (45 + 180) x 1.5 / 2.25
        EXPECT_EQ(dst.value(2, y), 30);
        EXPECT_EQ(dst.value(3, y), 150);
    }
    // Rows weighted the same way along y.
    TestImage t = TestImage::make(6, 6, ZEL_DEPTH_16U, 1);
    // Values reach 1800, beyond 8 bits, and vary only along y, so a horizontal weighting mistake
    // cannot hide a vertical one.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) t.at<uint16_t>(x, y) = static_cast<uint16_t>(900 * (y % 3));
    TestImage td = TestImage::make(4, 4, ZEL_DEPTH_16U, 1);
    EXPECT_EQ(decimate(t, td, {2, 3, 2, 3}, ZEL_INTER_SUPER), 1);
    // Row 0 takes source row 0 whole and half of row 1: (0 + 450) x 1.5 / 2.25 = 300. Row 1 takes
    // the other half and row 2: (450 + 1800) x 1.5 / 2.25 = 1500.
    EXPECT_EQ(td.value(0, 0), 300);
    EXPECT_EQ(td.value(0, 1), 1500);
}

TEST_F(DecimTest, SuperWithEqualXTakesOneColumnEach) {
    TestImage src = TestImage::make(7, 8, ZEL_DEPTH_8U, 1).randomize(5);
    TestImage dst = TestImage::make(7, 4, ZEL_DEPTH_8U, 1);
    // 5/5 is an unreduced 1:1 ratio, so each destination column must depend on its own source
    // column alone while rows are still averaged in pairs.
    EXPECT_EQ(decimate(src, dst, {5, 5, 1, 2}, ZEL_INTER_SUPER), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            const int sum = static_cast<int>(src.value(x, 2 * y) + src.value(x, 2 * y + 1));
            // Adding 1 before halving rounds halves up: samples 3 and 4 give 8 / 2 = 4.
            ASSERT_EQ(dst.value(x, y), (sum + 1) / 2) << x << "," << y;
        }
}

TEST_F(DecimTest, SuperFloatMeansAreNotRounded) {
    TestImage src = TestImage::make(4, 4, ZEL_DEPTH_32F, 1).fill(2);
    // One sample differs in the first footprint: (1 + 2 + 2 + 2) / 4 = 1.75. That is exact in
    // binary, so plain equality works, and any rounding to an integer would show as 2.
    src.at<float>(0, 0) = 1;
    TestImage dst = TestImage::make(2, 2, ZEL_DEPTH_32F, 1);
    EXPECT_EQ(decimate(src, dst, {1, 2, 1, 2}, ZEL_INTER_SUPER), 1);
    EXPECT_EQ(dst.at<float>(0, 0), 1.75f);
    EXPECT_EQ(dst.at<float>(1, 1), 2.0f);
}

TEST_F(DecimTest, SuperOneBitRoundsHalvesUp) {
    // 2x2 footprints with 0 .. 4 set bits.
    TestImage src = TestImage::make(10, 4, ZEL_DEPTH_1U, 1).fill(0);
    const int set[5][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 1, 1, 1}};
    // q runs through a footprint row by row: q % 2 is the column and q / 2 the row. For f = 3 the
    // set bits are (7, 0) and (6, 1), a diagonal pair.
    for (int f = 0; f < 5; ++f)
        for (int q = 0; q < 4; ++q) src.setBit(2 * f + q % 2, q / 2, set[f][q]);
    TestImage dst = TestImage::make(5, 2, ZEL_DEPTH_1U, 1).fill(0);
    EXPECT_EQ(decimate(src, dst, {1, 2, 1, 2}, ZEL_INTER_SUPER), 1);
    // The threshold is half coverage: one bit of four (0.25) gives 0, two (0.5) already give 1,
    // whether side by side or diagonal.
    const int want[5] = {0, 0, 1, 1, 1};
    for (int f = 0; f < 5; ++f) EXPECT_EQ(dst.bit(f, 0), want[f]) << f;
    // Destination row 1 averages source rows 2 and 3, which stay clear, so a set bit here would
    // have leaked from the row above.
    for (int f = 0; f < 5; ++f) EXPECT_EQ(dst.bit(f, 1), 0) << f;
}

TEST_F(DecimTest, SuperOneBitWeighsPartialPixels) {
    // Ratio 2/3: footprint 0 covers columns 0 and half of 1.
    TestImage src = TestImage::make(6, 6, ZEL_DEPTH_1U, 1).fill(0);
    for (int y = 0; y < 6; ++y) src.setBit(1, y, 1);  // half of footprint 0: 1/3 covered
    for (int y = 0; y < 6; ++y) src.setBit(2, y, 1);  // footprint 1: 1 + 0.5 of 1.5 set
    TestImage dst = TestImage::make(4, 4, ZEL_DEPTH_1U, 1).fill(0);
    EXPECT_EQ(decimate(src, dst, {2, 3, 2, 3}, ZEL_INTER_SUPER), 1);
    // All source rows are alike, so the vertical weights cancel out and only the column split
    // decides: 0.5 / 1.5 stays below half, 1.5 / 1.5 is full.
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(dst.bit(0, y), 0) << y;
        EXPECT_EQ(dst.bit(1, y), 1) << y;
    }
}

TEST_F(DecimTest, SuperBufferFailureIsReportedAndWritesNothing) {
    // The expected report line differs by depth, so each depth is checked to fail at its own
    // allocation.
    struct Case {
        int depth, line;
    };
    for (const Case c :
         {Case{ZEL_DEPTH_8U, 1705}, Case{ZEL_DEPTH_16U, 1854}, Case{ZEL_DEPTH_32F, 2168}}) {
        SCOPED_TRACE(c.depth);
        // A status left by the previous case would stop the next call before it allocates
        // anything, so it is cleared along with the captured reports.
        ownSetStatus(ZEL_STS_OK);
        reports.clear();
        TestImage src = TestImage::make(12, 9, c.depth, 3).randomize(3);
        // Random destination content makes any write visible in the byte comparison below.
        TestImage dst = TestImage::make(8, 6, c.depth, 3).randomize(4);
        const auto before = dst.bytes();
        // Armed again for every depth, and set back to 0 after the loop so that the setting does
        // not carry over into other tests.
        ownDecimateFailAllocForTest(1);
        EXPECT_EQ(decimate(src, dst, {2, 3, 2, 3}, ZEL_INTER_SUPER), 0);
        // Must hold before last() is used, and shows that one failure yields one report.
        ASSERT_EQ(reports.all().size(), 1u);
        const Report &r = reports.last();
        EXPECT_EQ(r.status, ZEL_STS_NO_MEMORY);
        EXPECT_EQ(r.function, "zelDecimate");
        EXPECT_EQ(r.context, "Can't create temporary buffer for interpolate = ZEL_INTER_SUPER");
        EXPECT_EQ(r.file, "owndecim");
        EXPECT_EQ(r.line, c.line);
        // The call itself returns 0, the capturing callback's result; the error is also kept in
        // the status.
        EXPECT_EQ(ownGetStatus(), ZEL_STS_NO_MEMORY);
        EXPECT_EQ(dst.bytes(), before);
    }
    ownDecimateFailAllocForTest(0);
}

TEST_F(DecimTest, SuperBufferFailureInATiledRunStopsAndReleasesTiles) {
    TestImage plain = TestImage::make(40, 40, ZEL_DEPTH_8U, 1).randomize(3);
    // 16 x 16 tiles hold the two-pixel footprint that ratio 3/4 needs, so the run stays
    // super-sampling and reaches the buffer allocation.
    TestImage src = TestImage::tiledFrom(plain, 16, 16);
    TestImage dst = TestImage::makeTiled(TestImage::make(30, 30).shape(), 8, 8);
    ownDecimateFailAllocForTest(1);
    EXPECT_EQ(decimate(src, dst, {3, 4, 3, 4}, ZEL_INTER_SUPER), 0);
    EXPECT_EQ(reports.last().line, 1705);
    // Tiles delivered before the failure must all have been handed back, on the source and the
    // destination side alike.
    EXPECT_EQ(src.tiles().outstanding(), 0);
    EXPECT_EQ(dst.tiles().outstanding(), 0);
    ownDecimateFailAllocForTest(0);
}

}  // namespace
