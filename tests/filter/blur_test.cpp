// zelBlur through the public call: the normalisation's edge values, every
// depth against direct window sums, the SIMD levels against each other,
// the tiled walks against the plain one, and the reports.
#include <gtest/gtest.h>

#include <array>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#  include <xmmintrin.h>
#endif

#include "blur_model.h"
#include "filter/blur.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "cpu_levels.h"
#include "images.h"
#include "report_capture.h"

namespace {

// Blur results checked at every level, the reference included.
class BlurLevels : public CpuLevelTest<> {};
// Each vector level against the reference level.
class BlurVectorLevels : public CpuLevelTest<> {};

// Reports with a returning callback leave the thread's status negative,
// which stops later operations; every failing case starts and ends clean.
struct CleanStatus {
    CleanStatus() { ownSetStatus(ZEL_STS_OK); }
    ~CleanStatus() { ownSetStatus(ZEL_STS_OK); }
};

// Integral element values in [lo, hi] (exact sums for 32S and 32F).
void fillIntegral(TestImage &img, uint32_t seed, int lo, int hi) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < img.channels(); ++c) img.setValue(x, y, c, dist(gen));
}

void fillRandom(TestImage &img, uint32_t seed) {
    if (img.depth() == ZEL_DEPTH_32S) fillIntegral(img, seed, -100000, 100000);
    else if (img.depth() == ZEL_DEPTH_32F) fillIntegral(img, seed, -1000, 1000);
    else img.randomize(seed);
}

// Integer and bit sums are exact: their tiled results are the in-memory ones.
bool exactSums(int depth) { return depth != ZEL_DEPTH_32F && depth != ZEL_DEPTH_32S; }

TestImage randomMask(int w, int h, uint32_t seed) {
    return TestImage::make(w, h, ZEL_DEPTH_1U, 1).randomize(seed);
}

TEST_P(BlurLevels, NormalisationConstantRegionsTruncateWithTheSinglePrecisionWeight) {
    // Areas up to 64 whose float reciprocal lies below the true one.
    const std::vector<int> below = {25, 29, 31, 41, 43, 47, 49, 50, 55, 58, 61, 62};
    {
        AtCpuLevel cpu(level());
        for (int channels : {1, 3}) {
            TestImage src = TestImage::make(20, 3, ZEL_DEPTH_8U, channels).fill(100);
            zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
            for (int area = 2; area <= 64; ++area) {
                TestImage dst = TestImage::make(20, 3, ZEL_DEPTH_8U, channels).fill(0);
                zelBlur(src.header(), dst.header(), area, 1, area / 2, 0);
                const bool low = std::find(below.begin(), below.end(), area) != below.end();
                TestImage expected =
                    TestImage::make(20, 3, ZEL_DEPTH_8U, channels).fill(low ? 99 : 100);
                EXPECT_EQ(firstDifference(dst, expected), "")
                    << "area " << area << " channels " << channels << " level " << levelName();
            }
            TestImage white = TestImage::make(20, 3, ZEL_DEPTH_8U, channels).fill(255);
            zelSetBorderMode(white.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
            TestImage dst = TestImage::make(20, 3, ZEL_DEPTH_8U, channels);
            zelBlur(white.header(), dst.header(), 5, 5, 2, 2);
            EXPECT_EQ(dst.value(16, 1, 0), 254);
            zelBlur(white.header(), dst.header(), 3, 3, 1, 1);
            EXPECT_EQ(dst.value(16, 1, 0), 255);
        }
    }
}

TEST(BlurNormalisation, SignedValuesTruncateTowardZero) {
    TestImage src = TestImage::make(8, 8, ZEL_DEPTH_8S, 1).fill(-100);
    zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
    TestImage dst = TestImage::make(8, 8, ZEL_DEPTH_8S, 1).fill(0);
    zelBlur(src.header(), dst.header(), 5, 5, 2, 2);
    EXPECT_EQ(dst.value(3, 3), -99);
    TestImage src16 = TestImage::make(8, 8, ZEL_DEPTH_16S, 1).fill(-100);
    zelSetBorderMode(src16.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
    TestImage dst16 = TestImage::make(8, 8, ZEL_DEPTH_16S, 1).fill(0);
    zelBlur(src16.header(), dst16.header(), 5, 5, 2, 2);
    EXPECT_EQ(dst16.value(3, 3), -99);
}

// 32S: a window average past the 32-bit range (the single-precision weight
// of 9 cells lies above 1/9) is held at the range's end.
TEST_P(BlurLevels, NormalisationInt32ExtremesStayInRange) {
    {
        AtCpuLevel cpu(level());
        TestImage src = TestImage::make(20, 5, ZEL_DEPTH_32S, 3).fill(INT_MIN);
        zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
        TestImage dst = TestImage::make(20, 5, ZEL_DEPTH_32S, 3).fill(0);
        zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
        EXPECT_EQ(dst.at<int32_t>(7, 2, 1), INT_MIN);
        src.fill(INT_MAX);
        zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
        EXPECT_GT(dst.at<int32_t>(7, 2, 1), INT_MAX - 256);
    }
}

TEST(BlurNormalisation, BitsAreSetFromHalfTheWindow) {
    struct Case {
        int nCols, nRows, setBits, expected;
    } cases[] = {{2, 2, 2, 1},   {2, 2, 1, 0}, {5, 10, 25, 0},
                 {5, 10, 26, 1}, {3, 3, 5, 1}, {3, 3, 4, 0}};
    for (const Case &c : cases) {
        // One window's worth of bits at the top-left, constant 0 outside.
        TestImage src = TestImage::make(16, 12, ZEL_DEPTH_1U, 1).fill(0);
        for (int i = 0; i < c.setBits; ++i) src.setBit(i % c.nCols, i / c.nCols, 1);
        TestImage dst = TestImage::make(16, 12, ZEL_DEPTH_1U, 1).fill(c.expected ? 0 : 1);
        zelBlur(src.header(), dst.header(), c.nCols, c.nRows, 0, 0);
        EXPECT_EQ(dst.bit(0, 0), c.expected) << c.nCols << "x" << c.nRows << " with " << c.setBits;
    }
}

struct ModelCase {
    int depth, channels, order, alpha;
    int width, height, nCols, nRows, anchorX, anchorY;
    int border;
    bool roi;  // ROIs on both images (offsets, a smaller destination region)
    int coi;   // on both images when roi is set
    bool masks;
};

const ModelCase kModelCases[] = {
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 0, 37, 9, 3, 3, 1, 1, ZEL_BORDER_REPLICATE, false, 0, false},
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 0, 40, 11, 15, 15, 7, 7, ZEL_BORDER_REFLECT, true, 0, false},
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 0, 33, 7, 17, 16, 3, 15, ZEL_BORDER_WRAP, false, 0, false},
    {ZEL_DEPTH_8U, 4, ZEL_ORDER_PIXEL, 4, 35, 8, 5, 5, 0, 4, ZEL_BORDER_CONSTANT, true, 0, true},
    {ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 0, 70, 6, 4, 2, 3, 0, ZEL_BORDER_REPLICATE, true, 0, true},
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE, 0, 31, 6, 5, 3, 2, 1, ZEL_BORDER_REFLECT, true, 2, false},
    {ZEL_DEPTH_8U, 2, ZEL_ORDER_PIXEL, 0, 19, 5, 2, 7, 1, 6, ZEL_BORDER_WRAP, false, 0, true},
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 3, 26, 5, 3, 2, 2, 1, ZEL_BORDER_REPLICATE, true, 3, false},
    {ZEL_DEPTH_8S, 3, ZEL_ORDER_PIXEL, 0, 21, 6, 3, 3, 1, 1, ZEL_BORDER_CONSTANT, true, 0, true},
    {ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 0, 23, 7, 7, 3, 6, 0, ZEL_BORDER_REFLECT, false, 0, false},
    {ZEL_DEPTH_16S, 3, ZEL_ORDER_PLANE, 3, 18, 6, 3, 5, 0, 2, ZEL_BORDER_WRAP, true, 0, true},
    {ZEL_DEPTH_32S, 2, ZEL_ORDER_PIXEL, 0, 17, 5, 4, 4, 2, 2, ZEL_BORDER_REPLICATE, true, 1, false},
    {ZEL_DEPTH_32F, 3, ZEL_ORDER_PIXEL, 0, 30, 6, 5, 5, 2, 2, ZEL_BORDER_REFLECT, true, 0, true},
    {ZEL_DEPTH_32F, 4, ZEL_ORDER_PLANE, 4, 20, 4, 3, 3, 1, 1, ZEL_BORDER_CONSTANT, false, 0, false},
    {ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 0, 9, 5, 3, 2, 1, 1, ZEL_BORDER_REPLICATE, false, 0, false},
    {ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL, 0, 45, 9, 3, 4, 1, 2, ZEL_BORDER_REFLECT, true, 0, true},
    {ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL, 0, 19, 6, 2, 2, 0, 0, ZEL_BORDER_CONSTANT, false, 0, false},
};

// Source, destination and masks of a case; the destination starts random.
struct ModelImages {
    TestImage src, dst;
};

ModelImages makeCase(const ModelCase &c, uint32_t seed) {
    ImageShape shape;
    shape.width = c.width;
    shape.height = c.height;
    shape.depth = c.depth;
    shape.nChannels = c.channels;
    shape.dataOrder = c.order;
    shape.alphaChannel = c.alpha;
    ModelImages m{TestImage::make(shape), TestImage::make(shape)};
    fillRandom(m.src, seed);
    fillRandom(m.dst, seed + 1);
    zelSetBorderMode(m.src.header(), c.border, ZEL_SIDE_ALL, 77);
    if (c.border == ZEL_BORDER_CONSTANT)
        zelSetBorderMode(m.src.header(), c.border, ZEL_SIDE_TOP, 3);
    if (c.roi) {
        m.src.setRoi(c.coi, 2, 1, c.width - 3, c.height - 1);
        m.dst.setRoi(c.coi, 1, 0, c.width - 5, c.height - 2);
    }
    if (c.masks) {
        m.src.setMask(randomMask(c.width + 3, c.height + 2, seed + 2))
            .setRoi(0, 3, 1, c.width, c.height);
        m.dst.setMask(randomMask(c.width, c.height, seed + 3));
    }
    return m;
}

TEST_P(BlurLevels, ModelEveryDepthMatchesDirectWindowSums) {
    {
        AtCpuLevel cpu(level());
        uint32_t seed = 100;
        for (const ModelCase &c : kModelCases) {
            ModelImages m = makeCase(c, seed += 10);
            TestImage expected = m.dst.clone();
            modelBlur(m.src, expected, c.nCols, c.nRows, c.anchorX, c.anchorY);
            ReportCapture reports;
            zelBlur(m.src.header(), m.dst.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(m.dst.bytes(), expected.bytes())
                << "case " << (&c - kModelCases) << " level " << levelName() << ": "
                << firstDifference(m.dst, expected);
            EXPECT_TRUE(m.dst.guardsIntact());
        }
    }
}

// Runs of 0x00 and 0xFF mask bytes: skipped pixels keep their values, the
// window still advances, and the pixels after a run are right.
TEST_P(BlurLevels, ModelMaskRunsKeepAndWritePixels) {
    const unsigned char pattern[] = {0x00, 0x00, 0xFF, 0xA5, 0xFF, 0xFF, 0x00, 0x3C};
    {
        AtCpuLevel cpu(level());
        for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F}) {
            TestImage src = TestImage::make(61, 6, depth, 3);
            fillRandom(src, 21);
            TestImage dst = TestImage::make(61, 6, depth, 3);
            fillRandom(dst, 22);
            TestImage &mask = dst.setMask(TestImage::make(61, 6, ZEL_DEPTH_1U, 1).fill(0));
            for (int y = 0; y < 6; ++y)
                for (int b = 0; b < 8; ++b)
                    mask.data()[y * mask->widthStep + b] = pattern[(b + y) % 8];
            TestImage expected = dst.clone();
            modelBlur(src, expected, 5, 3, 2, 1);
            zelBlur(src.header(), dst.header(), 5, 3, 2, 1);
            EXPECT_EQ(firstDifference(dst, expected), "")
                << "depth " << depth << " level " << levelName();
        }
    }
}

// The combined mask is made of the masks' bits alone: where a mask's own
// mask keeps the copy or AND from writing a bit, that bit is 0 (never
// whatever the new mask's memory held), so no pixel is written there.
TEST(BlurMasks, BitsGatedByAMasksOwnMaskWriteNothing) {
    for (bool dstMask : {false, true}) {
        TestImage src = TestImage::make(40, 8, ZEL_DEPTH_8U, 3).randomize(1);
        TestImage dst = TestImage::make(40, 8, ZEL_DEPTH_8U, 3).randomize(2);
        src.setMask(TestImage::make(40, 8, ZEL_DEPTH_1U, 1).fill(1))
            .setMask(TestImage::make(40, 8, ZEL_DEPTH_1U, 1).fill(0));
        if (dstMask) dst.setMask(TestImage::make(40, 8, ZEL_DEPTH_1U, 1).fill(1));
        const std::vector<unsigned char> before = dst.bytes();
        ReportCapture reports;
        zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(dst.bytes(), before) << "destination mask " << dstMask;
    }
}

// A mask's bits govern the processed rectangle whatever its origin field:
// a bottom-origin image with a top-origin mask blurs through the mask.
TEST(BlurMasks, SourceMaskMayHaveAnotherOriginThanItsImage) {
    ImageShape shape;
    shape.width = 30;
    shape.height = 7;
    shape.nChannels = 3;
    shape.origin = ZEL_ORIGIN_BOTTOM;
    TestImage src = TestImage::make(shape).randomize(1);
    TestImage dst = TestImage::make(shape).randomize(2);
    src.setMask(randomMask(30, 7, 3));
    TestImage expected = dst.clone();
    modelBlur(src, expected, 3, 3, 1, 1);
    CleanStatus clean;
    ReportCapture reports;
    zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(firstDifference(dst, expected), "");
}

TEST_P(BlurLevels, ModelChannelOfInterestMayMoveToAnotherChannel) {
    struct Case {
        int channels, srcCoi, dstCoi;
        bool mask;
    } cases[] = {
        {4, 2, 3, false}, {2, 1, 2, false}, {3, 3, 1, true}, {4, 4, 1, true}, {4, 2, 2, false}};
    {
        AtCpuLevel cpu(level());
        for (const Case &c : cases) {
            TestImage src = TestImage::make(37, 5, ZEL_DEPTH_8U, c.channels).randomize(11);
            src.setRoi(c.srcCoi, 1, 0, 36, 5);
            TestImage dst = TestImage::make(37, 5, ZEL_DEPTH_8U, c.channels).randomize(12);
            dst.setRoi(c.dstCoi, 0, 0, 37, 5);
            if (c.mask) dst.setMask(randomMask(37, 5, 13));
            TestImage expected = dst.clone();
            modelBlur(src, expected, 5, 3, 2, 1);
            zelBlur(src.header(), dst.header(), 5, 3, 2, 1);
            EXPECT_EQ(firstDifference(dst, expected), "")
                << "coi " << c.srcCoi << " to " << c.dstCoi << " level " << levelName();
        }
    }
}

TEST(BlurModel, SingleChannelImagesMayDifferInDataOrder) {
    TestImage src = TestImage::make(21, 6, ZEL_DEPTH_16U, 1, ZEL_ORDER_PLANE).randomize(3);
    TestImage dst = TestImage::make(21, 6, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL).randomize(4);
    TestImage expected = dst.clone();
    modelBlur(src, expected, 3, 5, 1, 2);
    ReportCapture reports;
    zelBlur(src.header(), dst.header(), 3, 5, 1, 2);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(dst.bytes(), expected.bytes());
}

// A source block lying inside the source is read where it is (when the
// destination has pixels of its own): windows well inside, and windows
// reaching the last row and column, whose block cannot be read in place
// when the image ends there.
TEST_P(BlurLevels, ModelBlocksInsideTheSourceMatchDirectWindowSums) {
    struct Case {
        int depth, channels, order, nCols, nRows, anchorX, anchorY;
    } const cases[] = {
        {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 5, 5, 2, 2},
        {ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 17, 16, 3, 15},
        {ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 3, 7, 2, 0},
        {ZEL_DEPTH_16S, 4, ZEL_ORDER_PLANE, 3, 5, 0, 2},
        {ZEL_DEPTH_32S, 2, ZEL_ORDER_PIXEL, 4, 4, 2, 2},
        {ZEL_DEPTH_32F, 3, ZEL_ORDER_PIXEL, 5, 3, 2, 1},
        {ZEL_DEPTH_32F, 4, ZEL_ORDER_PIXEL, 15, 15, 7, 7},
        {ZEL_DEPTH_32F, 3, ZEL_ORDER_PLANE, 3, 3, 1, 1},
    };
    AtCpuLevel cpu(level());
    uint32_t seed = 300;
    for (const Case &c : cases) {
        for (int margin : {2, 0}) {
            const int w = 21, h = 6;
            TestImage src = TestImage::make(w + c.nCols + 2 + margin, h + c.nRows + 1 + margin,
                                            c.depth, c.channels, c.order);
            fillRandom(src, seed += 10);
            zelSetBorderMode(src.header(), ZEL_BORDER_CONSTANT, ZEL_SIDE_ALL, 9);
            src.setRoi(0, c.anchorX + 2, c.anchorY + 1, w, h);
            TestImage dst = TestImage::make(w, h, c.depth, c.channels, c.order);
            fillRandom(dst, seed + 1);
            TestImage expected = dst.clone();
            modelBlur(src, expected, c.nCols, c.nRows, c.anchorX, c.anchorY);
            ReportCapture reports;
            zelBlur(src.header(), dst.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(firstDifference(dst, expected), "")
                << "case " << (&c - cases) << ", margin " << margin << ", level " << levelName();
            EXPECT_TRUE(dst.guardsIntact());
        }
    }
}

// Walks in one band taller than a strip run in strips: the bytes are those
// of one walk down the whole rectangle (the walk of a blur in place, whose
// block is fetched whole), for the integer and bit kernels (on blocks large
// enough to be walked in strips), the float pixel
// kernels (two and four channels) and the generic float kernel with one or
// more channels, with a channel of interest, masks, and a last strip of one
// row. The float values make single-precision sums round, so sums formed
// again at a strip's start would differ from the carried ones.
TEST_P(BlurLevels, WalksInStripsEqualOneWalk) {
    struct Case {
        int depth, channels, order, coi, width, height, nCols, nRows;
        bool mask;
    } const cases[] = {
        {ZEL_DEPTH_32F, 4, ZEL_ORDER_PIXEL, 0, 23, 75, 15, 15, false},
        {ZEL_DEPTH_32F, 2, ZEL_ORDER_PIXEL, 0, 23, 65, 5, 5, true},
        {ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 0, 23, 97, 3, 3, false},
        {ZEL_DEPTH_32S, 4, ZEL_ORDER_PLANE, 0, 23, 70, 4, 6, false},
        {ZEL_DEPTH_32F, 4, ZEL_ORDER_PIXEL, 2, 23, 170, 3, 40, true},
        {ZEL_DEPTH_32S, 2, ZEL_ORDER_PIXEL, 0, 23, 161, 3, 40, false},
        {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 0, 1100, 1000, 5, 5, true},
        {ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 0, 2100, 1601, 17, 17, false},
        {ZEL_DEPTH_16S, 3, ZEL_ORDER_PLANE, 2, 700, 800, 3, 7, false},
        {ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL, 0, 5000, 5101, 3, 3, true},
    };
    AtCpuLevel cpu(level());
    uint32_t seed = 500;
    for (const Case &c : cases) {
        TestImage src = TestImage::make(c.width, c.height, c.depth, c.channels, c.order);
        std::mt19937 gen(seed += 10);
        std::uniform_real_distribution<double> dist(-2.0e9, 2.0e9);
        if (exactSums(c.depth)) src.randomize(seed);
        for (int y = 0; y < c.height && !exactSums(c.depth); ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < c.channels; ++k)
                    src.setValue(
                        x, y, k,
                        c.depth == ZEL_DEPTH_32S ? std::floor(dist(gen)) : dist(gen) / 3e6);
        zelSetBorderMode(src.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
        if (c.coi) src.setRoi(c.coi, 0, 0, c.width, c.height);
        if (c.mask) src.setMask(randomMask(c.width, c.height, seed + 1));
        TestImage dst = src.clone(), whole = src.clone();
        ReportCapture reports;
        zelBlur(src.header(), dst.header(), c.nCols, c.nRows, c.nCols / 2, c.nRows / 2);
        zelBlur(whole.header(), whole.header(), c.nCols, c.nRows, c.nCols / 2, c.nRows / 2);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(firstDifference(dst, whole), "")
            << "case " << (&c - cases) << ", level " << levelName();
    }
}

TEST(BlurModel, InPlaceEqualsASeparateDestination) {
    TestImage img = TestImage::make(29, 13, ZEL_DEPTH_8U, 3).randomize(5);
    zelSetBorderMode(img.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
    TestImage expected = img.clone();
    zelBlur(img.header(), expected.header(), 5, 3, 2, 1);
    zelBlur(img.header(), img.header(), 5, 3, 2, 1);
    EXPECT_EQ(img.bytes(), expected.bytes());
}

// Each vector level writes the plain kernel's bytes, over widths around the
// vector sizes, all channel layouts, masks and a row stride with padding.
TEST_P(BlurVectorLevels, LevelsWriteIdenticalBytes) {
    struct Case {
        int width, height, channels, alpha, order, nCols, nRows, coi;
        bool mask;
        int depth = ZEL_DEPTH_8U;
    } cases[] = {
        {1, 3, 3, 0, ZEL_ORDER_PIXEL, 3, 3, 0, false},
        {5, 2, 1, 0, ZEL_ORDER_PIXEL, 2, 2, 0, false},
        {15, 4, 3, 0, ZEL_ORDER_PIXEL, 3, 3, 0, false},
        {16, 4, 3, 0, ZEL_ORDER_PIXEL, 3, 3, 0, false},
        {17, 3, 3, 0, ZEL_ORDER_PIXEL, 5, 5, 0, true},
        {35, 5, 4, 4, ZEL_ORDER_PIXEL, 4, 3, 0, false},
        {33, 7, 4, 0, ZEL_ORDER_PIXEL, 15, 15, 0, false},
        {64, 3, 2, 0, ZEL_ORDER_PIXEL, 16, 16, 0, true},
        {67, 9, 1, 0, ZEL_ORDER_PIXEL, 9, 1, 0, false},
        {40, 6, 3, 0, ZEL_ORDER_PLANE, 7, 3, 0, true},
        {41, 5, 3, 0, ZEL_ORDER_PIXEL, 3, 5, 2, false},
        {257, 4, 3, 0, ZEL_ORDER_PIXEL, 15, 15, 0, false},
        {130, 3, 3, 0, ZEL_ORDER_PIXEL, 1, 256, 0, false},
        {20, 3, 3, 0, ZEL_ORDER_PIXEL, 17, 16, 0, false},
        // 32-bit lanes for 8S and 16-bit data and for 8U windows above 256
        // cells, up to 32768 cells.
        {45, 6, 3, 0, ZEL_ORDER_PIXEL, 40, 41, 0, true},
        {9, 3, 3, 0, ZEL_ORDER_PIXEL, 3, 3, 0, false, ZEL_DEPTH_16U},
        {37, 5, 3, 0, ZEL_ORDER_PIXEL, 15, 15, 0, false, ZEL_DEPTH_16U},
        // Four channels past the direct sums: two pixels a register slide.
        {35, 6, 4, 0, ZEL_ORDER_PIXEL, 15, 15, 0, true, ZEL_DEPTH_16U},
        {9, 4, 4, 0, ZEL_ORDER_PIXEL, 7, 3, 0, false, ZEL_DEPTH_16U},
        {1, 3, 4, 0, ZEL_ORDER_PIXEL, 6, 3, 0, false, ZEL_DEPTH_16U},
        {33, 4, 4, 4, ZEL_ORDER_PIXEL, 5, 3, 0, true, ZEL_DEPTH_16S},
        {70, 3, 1, 0, ZEL_ORDER_PIXEL, 200, 1, 0, false, ZEL_DEPTH_16S},
        {29, 4, 3, 0, ZEL_ORDER_PLANE, 4, 4, 0, true, ZEL_DEPTH_8S},
        {31, 5, 2, 0, ZEL_ORDER_PIXEL, 3, 5, 2, false, ZEL_DEPTH_8S},
        {20, 3, 1, 0, ZEL_ORDER_PIXEL, 17, 16, 0, false, ZEL_DEPTH_8S},
        // The float path: three channels, or four with alpha.
        {16, 2, 3, 0, ZEL_ORDER_PIXEL, 3, 3, 0, false, ZEL_DEPTH_32F},
        {37, 6, 3, 0, ZEL_ORDER_PIXEL, 9, 4, 0, true, ZEL_DEPTH_32F},
        {21, 5, 4, 4, ZEL_ORDER_PIXEL, 5, 5, 0, false, ZEL_DEPTH_32F},
        {33, 4, 3, 0, ZEL_ORDER_PLANE, 4, 7, 0, true, ZEL_DEPTH_32F},
        {19, 3, 4, 4, ZEL_ORDER_PLANE, 1, 3, 0, false, ZEL_DEPTH_32F},
        // Two or four float channels: the one-pass walk of the generic sums.
        {37, 5, 4, 0, ZEL_ORDER_PIXEL, 5, 3, 0, true, ZEL_DEPTH_32F},
        {29, 4, 2, 0, ZEL_ORDER_PIXEL, 15, 15, 0, false, ZEL_DEPTH_32F},
        {40, 3, 4, 0, ZEL_ORDER_PIXEL, 1, 7, 0, false, ZEL_DEPTH_32F},
        // The same walk for 32S, truncated and held to the 32-bit range.
        {37, 5, 4, 0, ZEL_ORDER_PIXEL, 5, 3, 0, true, ZEL_DEPTH_32S},
        {29, 4, 2, 0, ZEL_ORDER_PIXEL, 15, 15, 0, false, ZEL_DEPTH_32S},
        {40, 3, 4, 0, ZEL_ORDER_PIXEL, 1, 7, 0, false, ZEL_DEPTH_32S},
        // One float channel or plane: eight rows side by side, the last
        // group short, columns and outputs past the groups of four.
        {2, 5, 1, 0, ZEL_ORDER_PIXEL, 1, 3, 0, false, ZEL_DEPTH_32F},
        {37, 13, 1, 0, ZEL_ORDER_PIXEL, 3, 3, 0, false, ZEL_DEPTH_32F},
        {29, 17, 1, 0, ZEL_ORDER_PIXEL, 15, 15, 0, true, ZEL_DEPTH_32F},
        // Rows past a chunk of lanes, and a window wider than one.
        {301, 9, 1, 0, ZEL_ORDER_PIXEL, 5, 3, 0, true, ZEL_DEPTH_32F},
        {20, 10, 1, 0, ZEL_ORDER_PIXEL, 300, 2, 0, false, ZEL_DEPTH_32F},
        {23, 10, 2, 0, ZEL_ORDER_PLANE, 5, 4, 0, true, ZEL_DEPTH_32F},
        {26, 11, 4, 0, ZEL_ORDER_PLANE, 4, 2, 3, false, ZEL_DEPTH_32F},
        {31, 9, 1, 0, ZEL_ORDER_PIXEL, 7, 3, 0, true, ZEL_DEPTH_32S},
        {18, 12, 4, 0, ZEL_ORDER_PLANE, 3, 5, 0, false, ZEL_DEPTH_32S},
    };
    uint32_t seed = 1;
    for (const Case &c : cases) {
        ImageShape shape;
        shape.width = c.width;
        shape.height = c.height;
        shape.nChannels = c.channels;
        shape.alphaChannel = c.alpha;
        shape.dataOrder = c.order;
        shape.depth = c.depth;
        TestImage src = TestImage::make(shape).randomize(seed++);
        zelSetBorderMode(src.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
        if (c.coi) src.setRoi(c.coi, 0, 0, c.width, c.height);
        shape.widthStep =
            static_cast<int>(testWidthStep(c.width, c.depth, c.channels, c.order, 4)) + 12;
        TestImage base = TestImage::make(shape).randomize(seed++);
        if (c.coi) base.setRoi(c.coi, 0, 0, c.width, c.height);
        if (c.mask) base.setMask(randomMask(c.width, c.height, seed++));
        TestImage want = base.clone(), got = base.clone();
        atReference([&] {
            zelBlur(src.header(), want.header(), c.nCols, c.nRows, c.nCols / 2, c.nRows / 2);
        });
        atLevel([&] {
            zelBlur(src.header(), got.header(), c.nCols, c.nRows, c.nCols / 2, c.nRows / 2);
        });
        EXPECT_TRUE(got.guardsIntact());
        EXPECT_EQ(got.bytes(), want.bytes()) << "width " << c.width << " channels " << c.channels;
    }
}

// The 8-bit and 32-bit-lane engines finish rows in a buffer when a mask, a
// channel of interest (into the same or another channel) or an alpha
// channel keeps destination bytes, and store them with the copy's row
// routines: each level against the plain kernel, masks whose ROI starts at
// odd bits, destination bytes outside what is written left as they were.
TEST_P(BlurVectorLevels, MaskedAndChannelOfInterestRowsStoreThePlainBytes) {
    struct Case {
        int depth, channels, alpha, srcCoi, dstCoi, maskX, width;
    } cases[] = {
        {ZEL_DEPTH_8U, 1, 0, 0, 0, 3, 45},  {ZEL_DEPTH_8U, 3, 0, 0, 0, 5, 37},
        {ZEL_DEPTH_8U, 3, 0, 2, 3, 0, 29},  {ZEL_DEPTH_8U, 4, 0, 1, 1, 7, 41},
        {ZEL_DEPTH_8U, 4, 4, 0, 0, 1, 33},  {ZEL_DEPTH_16U, 3, 0, 0, 0, 3, 35},
        {ZEL_DEPTH_16U, 3, 0, 3, 1, 0, 27}, {ZEL_DEPTH_16U, 4, 0, 2, 2, 5, 39},
        {ZEL_DEPTH_16U, 1, 0, 0, 0, 1, 23}, {ZEL_DEPTH_16S, 4, 4, 0, 0, 3, 31},
    };
    uint32_t seed = 900;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << " channels " << c.channels << " coi " << c.srcCoi
                     << "/" << c.dstCoi << " mask x " << c.maskX);
        const int h = 6;
        ImageShape shape;
        shape.width = c.width + 4;
        shape.height = h + 2;
        shape.nChannels = c.channels;
        shape.alphaChannel = c.alpha;
        shape.depth = c.depth;
        TestImage src = TestImage::make(shape).randomize(seed++);
        zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
        src.setRoi(c.srcCoi, 2, 1, c.width, h);
        TestImage base = TestImage::make(shape).randomize(seed++);
        base.setRoi(c.dstCoi, 1, 2, c.width, h);
        if (c.maskX)
            base.setMask(randomMask(c.width + c.maskX + 3, h + 1, seed++))
                .setRoi(0, c.maskX, 1, c.width + 3, h);
        TestImage want = base.clone(), got = base.clone();
        atReference([&] { zelBlur(src.header(), want.header(), 5, 5, 2, 2); });
        atLevel([&] { zelBlur(src.header(), got.header(), 5, 5, 2, 2); });
        EXPECT_TRUE(got.guardsIntact());
        EXPECT_EQ(firstDifference(want, got), "");
    }
}

// 1-bit images: each vector level sets the plain kernel's bits, over widths
// around the byte and vector steps, windows from one cell to beyond 16
// columns, source and destination regions at every bit offset of a byte,
// a write mask, and the bits around the region left as they were.
TEST_P(BlurVectorLevels, BitImagesMatchThePlainKernel) {
    struct Case {
        int width, height, nCols, nRows, srcX, dstX;
        bool mask;
        int border;
    } cases[] = {
        {1, 3, 1, 1, 0, 0, false, ZEL_BORDER_REFLECT},
        {7, 4, 3, 3, 1, 3, false, ZEL_BORDER_REPLICATE},
        {8, 2, 2, 5, 0, 7, true, ZEL_BORDER_REFLECT},
        {9, 5, 5, 2, 5, 1, false, ZEL_BORDER_CONSTANT},
        {16, 3, 16, 1, 3, 0, true, ZEL_BORDER_REFLECT},
        {17, 6, 1, 17, 2, 6, false, ZEL_BORDER_REPLICATE},
        {31, 4, 17, 3, 7, 2, true, ZEL_BORDER_REFLECT},
        {33, 7, 4, 4, 6, 5, false, ZEL_BORDER_CONSTANT},
        {70, 5, 33, 9, 4, 4, true, ZEL_BORDER_REFLECT},
        {129, 3, 7, 40, 1, 7, true, ZEL_BORDER_REPLICATE},
    };
    uint32_t seed = 70;
    for (const Case &c : cases) {
        TestImage src =
            TestImage::make(c.width + c.srcX + 3, c.height + 2, ZEL_DEPTH_1U, 1).randomize(seed++);
        zelSetBorderMode(src.header(), c.border, ZEL_SIDE_ALL, 1);
        src.setRoi(0, c.srcX, 1, c.width, c.height);
        TestImage base =
            TestImage::make(c.width + c.dstX + 5, c.height + 1, ZEL_DEPTH_1U, 1).randomize(seed++);
        base.setRoi(0, c.dstX, 1, c.width, c.height);
        if (c.mask) base.setMask(randomMask(c.width, c.height, seed++));
        TestImage want = base.clone(), got = base.clone();
        const int ax = c.nCols / 2, ay = (c.nRows - 1) / 2;
        atReference([&] { zelBlur(src.header(), want.header(), c.nCols, c.nRows, ax, ay); });
        atLevel([&] { zelBlur(src.header(), got.header(), c.nCols, c.nRows, ax, ay); });
        EXPECT_TRUE(got.guardsIntact());
        EXPECT_EQ(got.bytes(), want.bytes()) << "width " << c.width << " window " << c.nCols
                                             << " x " << c.nRows << " dstX " << c.dstX;
    }
}

// 32S windows at the ends of the range, where the column sums are rounded
// in single precision and the results lie next to the limits of the
// conversion. Every level writes the generic kernel's bytes.
TEST_P(BlurVectorLevels, ThirtyTwoBitWindowsAtTheRangeEnds) {
    for (double v : {2147483647.0, -2147483648.0, 2147483520.0})
        for (int channels : {2, 4})
            for (int n : {3, 9}) {
                TestImage src = TestImage::make(19, 4, ZEL_DEPTH_32S, channels);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 19; ++x)
                        for (int c = 0; c < channels; ++c)
                            src.setValue(x, y, c, x % 5 == 4 ? v / 2 : v);
                zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
                TestImage want = TestImage::make(19, 4, ZEL_DEPTH_32S, channels),
                          got = want.clone();
                atReference([&] { zelBlur(src.header(), want.header(), n, n, n / 2, n / 2); });
                atLevel([&] { zelBlur(src.header(), got.header(), n, n, n / 2, n / 2); });
                EXPECT_TRUE(got.guardsIntact());
                EXPECT_EQ(got.bytes(), want.bytes())
                    << v << " channels " << channels << " window " << n;
            }
}

// 16-bit windows near the largest sums: the vector engine scales in single
// precision below 2^24 and from exact integer products above it, each the
// truncation of the generic kernel's double product. Window widths on both
// sides of the direct sums and the prefix sums, areas on both sides of the
// single-precision limit, values at and just below the range's ends.
TEST_P(BlurVectorLevels, SixteenBitWindowsAtTheRangeEnds) {
    struct Case {
        int depth, channels, nCols, nRows;
    } cases[] = {
        {ZEL_DEPTH_16U, 1, 16, 16}, {ZEL_DEPTH_16U, 1, 17, 16}, {ZEL_DEPTH_16U, 4, 5, 52},
        {ZEL_DEPTH_16U, 4, 3, 85},  {ZEL_DEPTH_16U, 3, 9, 29},  {ZEL_DEPTH_16U, 2, 257, 1},
        {ZEL_DEPTH_16S, 1, 9, 57},  {ZEL_DEPTH_16S, 4, 33, 16}, {ZEL_DEPTH_16S, 2, 4, 128},
    };
    uint32_t seed = 7;
    for (const Case &c : cases)
        for (int pattern = 0; pattern < 3; ++pattern) {
            const bool sign = c.depth == ZEL_DEPTH_16S;
            const int top = sign ? 32767 : 65535, bottom = sign ? -32768 : 0;
            TestImage src = TestImage::make(23, 5, c.depth, c.channels);
            if (pattern == 0) fillIntegral(src, seed++, top, top);
            else if (pattern == 1) fillIntegral(src, seed++, top - 300, top);
            else fillIntegral(src, seed++, bottom, sign ? bottom + 300 : top);
            zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
            TestImage want = TestImage::make(23, 5, c.depth, c.channels).fill(0),
                      got = want.clone();
            atReference([&] {
                zelBlur(src.header(), want.header(), c.nCols, c.nRows, c.nCols / 2, c.nRows / 2);
            });
            atLevel([&] {
                zelBlur(src.header(), got.header(), c.nCols, c.nRows, c.nCols / 2, c.nRows / 2);
            });
            EXPECT_TRUE(got.guardsIntact());
            EXPECT_EQ(firstDifference(want, got), "")
                << "depth " << c.depth << " channels " << c.channels << " window " << c.nCols
                << " x " << c.nRows << " pattern " << pattern;
        }
}

ZEL_INSTANTIATE_ALL_CPU_LEVELS(BlurLevels);
ZEL_INSTANTIATE_CPU_LEVELS(BlurVectorLevels);

// The three-channel float path sums in single precision: close to the
// generic kernel, not necessarily equal.
TEST(BlurVector, FloatPathStaysCloseToTheGenericKernel) {
    const int w = 24, h = 5, nCols = 7, nRows = 4;
    TestImage block = TestImage::make(w + nCols, h + nRows, ZEL_DEPTH_32F, 3).randomize(9);
    block.setRoi(0, 3, 2, w, h);
    TestImage fast = TestImage::make(w, h, ZEL_DEPTH_32F, 3).fill(0);
    TestImage generic = fast.clone();
    const float weight = static_cast<float>(1.0 / (nCols * nRows));
    ASSERT_EQ(
        ownBlurFast_32f({block.header(), fast.header(), nullptr, w, h, nRows, nCols, 3, 2, weight}),
        1);
    ASSERT_EQ(
        ownBlur_32f({block.header(), generic.header(), nullptr, w, h, nRows, nCols, 3, 2, weight}),
        1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int i = 0; i < nRows; ++i)
                    for (int j = 0; j < nCols; ++j) sum += block.value(x + j, y + i, c);
                EXPECT_NEAR(generic.value(x, y, c), sum / (nCols * nRows), 1e-4);
                EXPECT_NEAR(fast.value(x, y, c), generic.value(x, y, c), 1e-3);
            }
    // Declined shapes: too narrow, a single row, one channel.
    EXPECT_EQ(ownBlurFast_32f(
                  {block.header(), fast.header(), nullptr, 15, h, nRows, nCols, 3, 2, weight}),
              0);
    EXPECT_EQ(
        ownBlurFast_32f({block.header(), fast.header(), nullptr, w, 1, nRows, nCols, 3, 2, weight}),
        0);
}

TEST(BlurRounding, CallersModeIsRestoredAndDoesNotChangeResults) {
    TestImage src = TestImage::make(23, 6, ZEL_DEPTH_32F, 3).randomize(4);
    TestImage a = TestImage::make(23, 6, ZEL_DEPTH_32F, 3).fill(0);
    TestImage b = a.clone();
    zelBlur(src.header(), a.header(), 5, 3, 2, 1);
    const int before = std::fegetround();
    std::fesetround(FE_UPWARD);
    zelBlur(src.header(), b.header(), 5, 3, 2, 1);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(before);
    EXPECT_EQ(a.bytes(), b.bytes());
}

#if defined(__SSE__) || defined(_M_X64)
// The SSE and the x87 rounding fields are separate: a caller who set only
// the SSE one (as _MM_SET_ROUNDING_MODE does) finds each as it was.
TEST(BlurRounding, SseAndX87ModesAreEachRestored) {
    const unsigned saved = _mm_getcsr();
    const int before = std::fegetround();
    std::fesetround(FE_TONEAREST);
    _mm_setcsr((saved & ~0x6000u) | 0x4000u);  // SSE: upward
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16S, ZEL_DEPTH_32F}) {
        TestImage src = TestImage::make(23, 6, depth, 3).randomize(4);
        TestImage dst = TestImage::make(23, 6, depth, 3).fill(0);
        zelBlur(src.header(), dst.header(), 5, 3, 2, 1);
        EXPECT_EQ(_mm_getcsr() & 0x6000u, 0x4000u) << "depth " << depth;
        EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "depth " << depth;
    }
    _mm_setcsr(saved);
    std::fesetround(before);
}
#endif

// ---- walks over tiled images ------------------------------------------------------

struct WalkCase {
    int depth, channels, order, alpha;
    int width, height, tileW, tileH, nCols, nRows, anchorX, anchorY;
    bool roi, masks;
    int coi;
};

const WalkCase kWalkCases[] = {
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 0, 45, 30, 16, 8, 5, 3, 2, 1, false, false, 0},
    {ZEL_DEPTH_8U, 4, ZEL_ORDER_PIXEL, 0, 40, 27, 16, 8, 5, 3, 2, 1, false, false, 0},
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 0, 50, 37, 24, 16, 3, 3, 1, 1, true, true, 0},
    {ZEL_DEPTH_16S, 3, ZEL_ORDER_PLANE, 3, 41, 27, 16, 16, 4, 5, 3, 0, true, false, 0},
    {ZEL_DEPTH_32F, 4, ZEL_ORDER_PIXEL, 4, 38, 21, 8, 8, 3, 2, 0, 1, false, true, 0},
    {ZEL_DEPTH_8U, 4, ZEL_ORDER_PIXEL, 0, 33, 19, 16, 8, 3, 3, 2, 2, true, false, 3},
    {ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL, 0, 47, 29, 16, 8, 3, 3, 1, 1, true, true, 0},
};

ModelImages makeWalkImages(const WalkCase &c, uint32_t seed) {
    ImageShape shape;
    shape.width = c.width;
    shape.height = c.height;
    shape.depth = c.depth;
    shape.nChannels = c.channels;
    shape.dataOrder = c.order;
    shape.alphaChannel = c.alpha;
    ModelImages m{TestImage::make(shape), TestImage::make(shape)};
    fillRandom(m.src, seed);
    fillRandom(m.dst, seed + 1);
    zelSetBorderMode(m.src.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
    if (c.roi) {
        m.src.setRoi(c.coi, 5, 3, c.width - 9, c.height - 4);
        m.dst.setRoi(c.coi, 3, 9, c.width - 3, c.height - 10);
    } else if (c.coi) {
        m.src.setRoi(c.coi, 0, 0, c.width, c.height);
        m.dst.setRoi(c.coi, 0, 0, c.width, c.height);
    }
    if (c.masks) {
        m.src.setMask(randomMask(c.width, c.height, seed + 2));
        m.dst.setMask(randomMask(c.width, c.height, seed + 3))
            .setRoi(0, 1, 2, c.width - 1, c.height - 2);
    }
    return m;
}

TestImage tiledLike(TestImage &plain, int tw, int th) {
    TestImage t = TestImage::tiledFrom(plain, tw, th);
    if (plain->roi) t.setRoi(*plain->roi);
    if (plain->maskImage) t.setMask(plain.mask().clone());
    std::memcpy(t->borderModes, plain->borderModes, sizeof t->borderModes);
    std::memcpy(t->borderValues, plain->borderValues, sizeof t->borderValues);
    return t;
}

TEST(BlurWalks, TiledImagesGiveThePlainResult) {
    uint32_t seed = 500;
    for (const WalkCase &c : kWalkCases) {
        SCOPED_TRACE(testing::Message() << "walk case " << (&c - kWalkCases));
        ModelImages m = makeWalkImages(c, seed += 10);
        TestImage plain = m.dst.clone();
        zelBlur(m.src.header(), plain.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);

        ReportCapture reports;
        // Tiled source into a plain destination whose rows are padded.
        ImageShape padded = m.dst.shape();
        padded.widthStep = m.dst->widthStep + 20;
        TestImage dst1 = TestImage::make(padded);
        dst1.copyPixelsFrom(m.dst);
        if (m.dst->roi) dst1.setRoi(*m.dst->roi);
        if (m.dst->maskImage) dst1.setMask(m.dst.mask().clone());
        TestImage tsrc = tiledLike(m.src, c.tileW, c.tileH);
        zelBlur(tsrc.header(), dst1.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
        EXPECT_EQ(firstDifference(dst1, plain), "") << "tiled source";
        EXPECT_EQ(tsrc.tiles().outstanding(), 0);

        // Plain source into a tiled destination. The parts of the edge
        // tiles beyond the image edge are the host's: left as they were.
        TestImage tdst = tiledLike(m.dst, c.tileW, c.tileH);
        const TestImage tdstBefore = tdst.clone();
        zelBlur(m.src.header(), tdst.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
        EXPECT_EQ(firstDifference(tdst, plain), "") << "tiled destination";
        EXPECT_EQ(changedOutsideImage(tdstBefore, tdst), "") << "tiled destination";
        EXPECT_EQ(tdst.tiles().outstanding(), 0);
        EXPECT_EQ(tdst.tiles().badReleases(), 0);

        // Tiled source into a tiled destination.
        TestImage tdst2 = tiledLike(m.dst, c.tileH, c.tileW);
        const TestImage tdst2Before = tdst2.clone();
        zelBlur(tsrc.header(), tdst2.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
        EXPECT_EQ(firstDifference(tdst2, plain), "") << "both tiled";
        EXPECT_EQ(changedOutsideImage(tdst2Before, tdst2), "") << "both tiled";
        EXPECT_TRUE(reports.empty());
        EXPECT_TRUE(dst1.guardsIntact() && tdst.guardsIntact() && tdst2.guardsIntact());
    }
}

TEST(BlurWalks, TiledImageBlurredInPlaceEqualsBlurringAPlainCopy) {
    uint32_t seed = 900;
    for (const WalkCase &c : kWalkCases) {
        SCOPED_TRACE(testing::Message() << "walk case " << (&c - kWalkCases));
        ModelImages m = makeWalkImages(c, seed += 10);
        // One image, source and destination at once: its ROI and mask serve both.
        TestImage &img = m.dst;
        zelSetBorderMode(img.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
        TestImage expected = img.clone();
        TestImage source = img.clone();
        zelBlur(source.header(), expected.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
        TestImage tiled = tiledLike(img, c.tileW, c.tileH);
        const TestImage before = tiled.clone();
        ReportCapture reports;
        zelBlur(tiled.header(), tiled.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(firstDifference(tiled, expected), "");
        // Beyond the image edge the tiles keep the host's bytes.
        EXPECT_EQ(changedOutsideImage(before, tiled), "");
        EXPECT_EQ(tiled.tiles().outstanding(), 0);
        EXPECT_EQ(tiled.tiles().badReleases(), 0);
        EXPECT_TRUE(tiled.guardsIntact());
    }
}

// A tiled image blurred in place, whatever the window's reach: wider and
// taller than the tiles and the image, anchors at both ends, every border
// rule (wrapping and reflecting borders reach across the image), several
// tile sizes. Integer and bit results equal the blur in memory; float
// results (whose sums depend on where a piece starts) equal the blur into a
// separate image with the same tiles.
TEST(BlurWalks, InPlaceIsExactForEveryReach) {
    struct Case {
        int width, height, depth, channels, alpha, tileW, tileH;
        int nCols, nRows, anchorX, anchorY, border;
        bool roiAndMask;
    } cases[] = {
        {64, 24, ZEL_DEPTH_8U, 1, 0, 8, 8, 31, 3, 15, 1, ZEL_BORDER_REPLICATE, false},
        {64, 24, ZEL_DEPTH_8U, 1, 0, 8, 8, 17, 3, 9, 1, ZEL_BORDER_REPLICATE, false},
        {64, 24, ZEL_DEPTH_8U, 1, 0, 8, 8, 3, 31, 1, 15, ZEL_BORDER_REPLICATE, false},
        {61, 37, ZEL_DEPTH_8U, 1, 0, 8, 8, 5, 5, 2, 2, ZEL_BORDER_WRAP, false},
        {45, 29, ZEL_DEPTH_8U, 1, 0, 8, 8, 9, 7, 4, 3, ZEL_BORDER_WRAP, false},
        {40, 30, ZEL_DEPTH_16U, 3, 0, 16, 8, 21, 19, 0, 0, ZEL_BORDER_REFLECT, false},
        {40, 30, ZEL_DEPTH_16U, 3, 0, 16, 8, 21, 19, 20, 18, ZEL_BORDER_REFLECT, false},
        {37, 26, ZEL_DEPTH_8S, 1, 0, 8, 16, 12, 40, 11, 0, ZEL_BORDER_CONSTANT, false},
        {30, 20, ZEL_DEPTH_8U, 4, 4, 8, 8, 70, 50, 69, 0, ZEL_BORDER_WRAP, false},
        {43, 35, ZEL_DEPTH_16S, 3, 0, 16, 16, 9, 33, 8, 32, ZEL_BORDER_REFLECT, true},
        {33, 21, ZEL_DEPTH_1U, 1, 0, 8, 8, 11, 9, 10, 8, ZEL_BORDER_REFLECT, false},
        {38, 21, ZEL_DEPTH_32F, 3, 0, 8, 8, 13, 11, 12, 0, ZEL_BORDER_WRAP, false},
        {38, 21, ZEL_DEPTH_32F, 1, 0, 16, 8, 5, 17, 0, 16, ZEL_BORDER_REFLECT, true},
        {29, 23, ZEL_DEPTH_32S, 1, 0, 8, 8, 19, 9, 18, 4, ZEL_BORDER_WRAP, false},
    };
    uint32_t seed = 1300;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ImageShape shape;
        shape.width = c.width;
        shape.height = c.height;
        shape.depth = c.depth;
        shape.nChannels = c.channels;
        shape.alphaChannel = c.alpha;
        TestImage img = TestImage::make(shape);
        img.randomize(seed += 10);  // floats with three decimals: rounded sums
        zelSetBorderMode(img.header(), c.border, ZEL_SIDE_ALL, 7);
        if (c.roiAndMask) {
            img.setRoi(0, 5, 3, c.width - 9, c.height - 7);
            img.setMask(randomMask(c.width - 9, c.height - 7, seed + 1));
        }
        TestImage expected = exactSums(c.depth) ? img.clone() : tiledLike(img, c.tileW, c.tileH);
        TestImage source = img.clone();
        CleanStatus clean;
        ReportCapture reports;
        zelBlur(source.header(), expected.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
        TestImage tiled = tiledLike(img, c.tileW, c.tileH);
        const TestImage before = tiled.clone();
        zelBlur(tiled.header(), tiled.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(firstDifference(tiled, expected), "");
        EXPECT_NE(firstDifference(tiled, before), "");
        EXPECT_EQ(changedOutsideImage(before, tiled), "");
        EXPECT_EQ(tiled.tiles().outstanding(), 0);
        EXPECT_EQ(tiled.tiles().badReleases(), 0);
        EXPECT_TRUE(tiled.guardsIntact());
    }
}

// With exact sums the tiled walks cut the rectangle into cells of whole
// tiles at least as large as the window, one block fetched per cell: the
// source tiles are asked for no more often with a large window than with a
// small one, and every destination tile is written once. Cutting per tile
// instead asks for every tile in the window's reach once per tile.
TEST(BlurWalks, TileRequestsDoNotGrowWithTheWindow) {
    ImageShape shape;
    shape.width = 90;
    shape.height = 70;
    shape.depth = ZEL_DEPTH_16U;
    shape.nChannels = 5;
    TestImage plain = TestImage::make(shape).randomize(3);
    zelSetBorderMode(plain.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
    const int tiles = 12 * 9;
    std::vector<std::array<int, 3>> reads;  // tiled source, both tiled, in place
    for (int window : {3, 40, 100, 300}) {
        SCOPED_TRACE(window);
        const int anchor = window / 2;
        TestImage expected = plain.clone();
        zelBlur(plain.header(), expected.header(), window, window, anchor, anchor);
        TestImage src = tiledLike(plain, 8, 8), dst = tiledLike(plain, 8, 8);
        TestImage inPlace = tiledLike(plain, 8, 8), out = plain.clone();
        ReportCapture reports;
        std::array<int, 3> r{};
        zelBlur(src.header(), out.header(), window, window, anchor, anchor);
        r[0] = src.tiles().requests(ZEL_TILE_READ);
        src.tiles().clearLog();
        zelBlur(src.header(), dst.header(), window, window, anchor, anchor);
        r[1] = src.tiles().requests(ZEL_TILE_READ);
        EXPECT_EQ(dst.tiles().requests(ZEL_TILE_WRITE), tiles);
        zelBlur(inPlace.header(), inPlace.header(), window, window, anchor, anchor);
        r[2] = inPlace.tiles().requests(ZEL_TILE_READ);
        EXPECT_EQ(inPlace.tiles().requests(ZEL_TILE_WRITE), tiles);
        EXPECT_TRUE(reports.empty());
        for (TestImage *t : {&out, &dst, &inPlace}) EXPECT_EQ(firstDifference(*t, expected), "");
        reads.push_back(r);
    }
    for (size_t k = 1; k < reads.size(); ++k)
        for (int walk = 0; walk < 3; ++walk)
            EXPECT_LE(reads[k][walk], reads[0][walk]) << k << " " << walk;
}

// Destination tiles of more bytes than an int holds are refused before
// any tile is asked for, into a separate image and in place.
TEST(BlurWalks, TilesTooLargeToAddressAreRefused) {
    static int requests;
    requests = 0;
    struct Server {
        static void ZEL_CALL callBack(const ZelImage *image, int, int, int) {
            ++requests;
            image->tileInfo->tileData = nullptr;
        }
    };
    ZelTileInfo tiles{};
    tiles.callBack = Server::callBack;
    tiles.tileWidth = 1 << 28;
    tiles.tileHeight = 8;
    TestImage shape = TestImage::make(16, 16, ZEL_DEPTH_8U, 3);
    ZelImage dst = *shape.header();
    dst.imageData = nullptr;
    dst.tileInfo = &tiles;
    TestImage src = TestImage::make(16, 16, ZEL_DEPTH_8U, 3).randomize(8);
    for (ZelImage *s : {src.header(), &dst}) {
        CleanStatus clean;
        ReportCapture reports;
        zelBlur(s, &dst, 3, 3, 1, 1);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.last().status, ZEL_STS_NO_MEMORY);
        EXPECT_EQ(reports.last().line, 530);
        EXPECT_EQ(requests, 0);
    }
}

TEST(BlurWalks, TileDeliveringNothingIsReported) {
    TestImage plain = TestImage::make(40, 20, ZEL_DEPTH_8U, 3).randomize(1);
    plain.setMask(randomMask(40, 20, 2));
    // Which image is tiled: the destination only, the source only, both
    // (separate images), or one image blurred in place. The failing tile
    // belongs to the tiled destination, else to the tiled source.
    enum Walk { kDst, kSrc, kBoth, kInPlace };
    struct Case {
        Walk walk;
        int tx, ty, mode;
        const char *context;
        int line;
    } cases[] = {{kDst, 1, 1, ZEL_TILE_WRITE, "Error get tile to write", 735},
                 {kInPlace, 0, 0, ZEL_TILE_READ, "Error get tile to read", 881},
                 {kInPlace, 0, 0, ZEL_TILE_WRITE, "Error get tile to write", 860},
                 {kInPlace, 1, 1, ZEL_TILE_READ, "Error get tile to read", 881},
                 {kSrc, 2, 1, ZEL_TILE_READ, "Error get tile to read", 625},
                 {kBoth, 0, 2, ZEL_TILE_READ, "Error get tile to read", 729}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "walk " << c.walk << " tile " << c.tx << "," << c.ty);
        TestImage tiled = TestImage::tiledFrom(plain, 16, 8);
        TestImage tiledDst = TestImage::tiledFrom(plain, 16, 8);
        TestImage plainDst = plain.clone();
        tiled.tiles().fail(c.tx, c.ty, c.mode);
        ZelImage *src = c.walk == kDst ? plain.header() : tiled.header();
        ZelImage *dst = c.walk == kDst || c.walk == kInPlace ? tiled.header()
                        : c.walk == kSrc                     ? plainDst.header()
                                                             : tiledDst.header();
        CleanStatus clean;
        ReportCapture reports;
        zelBlur(src, dst, 3, 3, 1, 1);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.last().status, ZEL_STS_ERROR);
        EXPECT_EQ(reports.last().context, c.context);
        EXPECT_EQ(reports.last().function, "zelBlur");
        EXPECT_EQ(reports.last().line, c.line);
        EXPECT_EQ(ownGetStatus(), ZEL_STS_ERROR);
        EXPECT_EQ(tiled.tiles().outstanding(), 0);
        EXPECT_EQ(tiledDst.tiles().outstanding(), 0);
    }
}

// ---- argument checks and reports ---------------------------------------------------------

TEST(BlurReports, ChecksReportTheirStatusContextAndLine) {
    struct Case {
        const char *what;
        int nCols, nRows, anchorX, anchorY;
        void (*setUp)(TestImage &src, TestImage &dst);
        int status;
        const char *context;
        int line;
    } cases[] = {
        {"source without data", 3, 3, 1, 1,
         [](TestImage &s, TestImage &) { s->imageData = nullptr; }, ZEL_STS_NO_DATA,
         "Incorrect Image", 383},
        {"bad destination", 3, 3, 1, 1, [](TestImage &, TestImage &d) { d->nChannels = 0; },
         ZEL_STS_BAD_CHANNELS, "Incorrect Image", 384},
        {"depths", 3, 3, 1, 1, [](TestImage &, TestImage &d) { d->depth = ZEL_DEPTH_8S; },
         ZEL_STS_BAD_ARGUMENT, "(srcImage->depth!=dstImage->depth)", 385},
        {"negative size", -1, 3, 0, 0, nullptr, ZEL_STS_BAD_ARGUMENT, "(nRows<0||nCols<0)", 386},
        {"negative anchor", 3, 3, -1, 0, nullptr, ZEL_STS_BAD_ARGUMENT, "(anchorX<0||anchorY<0)",
         387},
        {"anchor outside", 3, 3, 1, 3, nullptr, ZEL_STS_BAD_ARGUMENT,
         "(anchorX>=nCols||anchorY>=nRows)", 388},
        {"zero columns", 0, 3, 0, 0, nullptr, ZEL_STS_BAD_ARGUMENT,
         "(anchorX>=nCols||anchorY>=nRows)", 388},
        {"data orders", 3, 3, 1, 1,
         [](TestImage &, TestImage &d) {
             d = TestImage::make(12, 8, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE);
         },
         ZEL_STS_BAD_ARGUMENT, "(srcImage->dataOrder!=dstImage->dataOrder)", 389},
        {"channel count", 3, 3, 1, 1, [](TestImage &s, TestImage &) { s.setRoi(2, 0, 0, 5, 5); },
         ZEL_STS_BAD_CHANNELS, "bad channel's number", 406},
    };
    for (const Case &c : cases) {
        TestImage src = TestImage::make(12, 8, ZEL_DEPTH_8U, 3).randomize(2);
        TestImage dst = TestImage::make(12, 8, ZEL_DEPTH_8U, 3).randomize(3);
        if (c.setUp) c.setUp(src, dst);
        const std::vector<unsigned char> before = dst.bytes();
        CleanStatus clean;
        ReportCapture reports;
        zelBlur(src.header(), dst.header(), c.nCols, c.nRows, c.anchorX, c.anchorY);
        ASSERT_EQ(reports.all().size(), 1u) << c.what;
        EXPECT_EQ(reports.last().status, c.status) << c.what;
        EXPECT_EQ(reports.last().function, "zelBlur");
        EXPECT_EQ(reports.last().file, "zelBlur");
        EXPECT_EQ(reports.last().context, c.context) << c.what;
        EXPECT_EQ(reports.last().line, c.line) << c.what;
        if (dst->imageData) {
            EXPECT_EQ(dst.bytes(), before) << c.what;
        }
    }
}

TEST(BlurReports, AlphaOnlyDestinationIsRefusedBeforeTheSource) {
    ImageShape alphaOnly;
    alphaOnly.width = alphaOnly.height = 6;
    alphaOnly.alphaChannel = 1;
    TestImage src = TestImage::make(alphaOnly);
    TestImage dst = TestImage::make(alphaOnly);
    CleanStatus clean;
    ReportCapture reports;
    zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().status, ZEL_STS_BAD_ALPHA);
    EXPECT_EQ(reports.last().context, "bad alpha channel's number");
    EXPECT_EQ(reports.last().line, 400);
}

TEST(BlurReports, WindowTooLargeToFetchIsAnAllocationFailure) {
    TestImage src = TestImage::make(12, 8, ZEL_DEPTH_8U, 3).randomize(2);
    TestImage dst = TestImage::make(12, 8, ZEL_DEPTH_8U, 3).randomize(3);
    const std::vector<unsigned char> before = dst.bytes();
    for (int nCols : {INT_MAX, INT_MAX / 4}) {
        CleanStatus clean;
        ReportCapture reports;
        zelBlur(src.header(), dst.header(), nCols, 2, 0, 0);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.last().status, ZEL_STS_NO_MEMORY);
        EXPECT_EQ(reports.last().context, "Allocation failure");
        EXPECT_EQ(reports.last().line, 530);
    }
    EXPECT_EQ(dst.bytes(), before);
}

// Every allocation of a call failed in turn: the call stops with a report
// of its own at the site's line (after any report of the inner step),
// leaves the status negative, the rounding mode as it was and no tile held.
// The lines seen over all failures are exactly the sites of the walk (the
// mask and tile copies allocate nothing).
TEST(BlurReports, EachAllocationFailureIsReportedAtItsSite) {
    enum Walk { kPlainBothMasks, kPlainDstMask, kTiledSource, kTiledDestination, kInPlace };
    struct Case {
        Walk walk;
        std::set<int> lines;
    } cases[] = {
        {kPlainBothMasks, {436, 441, 501, 530}},
        {kPlainDstMask, {463, 467, 501, 530}},
        // A block of a tiled source that cannot be had is a tile read error.
        {kTiledSource, {530, 625, 632}},
        {kTiledDestination, {530, 743}},
        {kInPlace, {530, 881, 901}},
    };
    TestImage plain = TestImage::make(40, 20, ZEL_DEPTH_8U, 3).randomize(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "walk " << c.walk);
        std::set<int> lines;
        for (int n = 0;; ++n) {
            TestImage src = plain.clone(), dst = TestImage::make(40, 20, ZEL_DEPTH_8U, 3).fill(0);
            TestImage tiled = TestImage::tiledFrom(plain, 16, 8);
            ZelImage *s = src.header(), *d = dst.header();
            if (c.walk == kPlainBothMasks) src.setMask(randomMask(40, 20, 2));
            if (c.walk == kPlainBothMasks || c.walk == kPlainDstMask)
                dst.setMask(randomMask(40, 20, 3));
            if (c.walk == kTiledSource) s = tiled.header();
            if (c.walk == kTiledDestination) d = tiled.header();
            if (c.walk == kInPlace) s = d = tiled.header();
            const int rounding = std::fegetround();
            CleanStatus clean;
            ReportCapture reports;
            ownSetAllocFailureForTest(n);
            zelBlur(s, d, 5, 3, 2, 1);
            const int allocations = ownAllocCountForTest();
            ownSetAllocFailureForTest(0);
            EXPECT_EQ(std::fegetround(), rounding);
            EXPECT_EQ(tiled.tiles().outstanding(), 0);
            if (n == 0) {
                EXPECT_TRUE(reports.empty());
                continue;
            }
            if (n > allocations) break;
            ASSERT_FALSE(reports.empty()) << "allocation " << n;
            EXPECT_LT(ownGetStatus(), 0) << "allocation " << n;
            EXPECT_EQ(reports.last().function, "zelBlur") << "allocation " << n;
            lines.insert(reports.last().line);
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(BlurRegions, OnlyTheCommonRegionIsWritten) {
    TestImage src = TestImage::make(20, 20, ZEL_DEPTH_8U, 3).randomize(1);
    src.setRoi(0, 2, 3, 10, 10);
    TestImage dst = TestImage::make(20, 20, ZEL_DEPTH_8U, 3).fill(7);
    dst.setRoi(0, 5, 4, 6, 8);
    zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
    int written = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 11 && y >= 4 && y < 12;
            if (!inside) {
                EXPECT_EQ(dst.value(x, y, 0), 7);
            }
            written += dst.value(x, y, 0) != 7;
        }
    EXPECT_GT(written, 30);

    // A region starting at the image's edge is empty: nothing written, nothing reported.
    dst.setRoi(0, 20, 0, 4, 4);
    const std::vector<unsigned char> before = dst.bytes();
    ReportCapture reports;
    zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(dst.bytes(), before);
}

TEST(BlurRegions, OneByOneWindowIsACopy) {
    TestImage src = TestImage::make(9, 7, ZEL_DEPTH_16U, 3).randomize(1);
    src.setRoi(2, 1, 1, 5, 5);
    TestImage dst = TestImage::make(9, 7, ZEL_DEPTH_16U, 3).randomize(2);
    dst.setRoi(2, 0, 2, 6, 4);
    dst.setMask(randomMask(9, 7, 3));
    TestImage copied = dst.clone();
    zelCopy(src.header(), copied.header());
    EXPECT_NE(dst.bytes(), copied.bytes());
    zelBlur(src.header(), dst.header(), 1, 1, 0, 0);
    EXPECT_EQ(dst.bytes(), copied.bytes());
}

}  // namespace
