// The warp kernels' arithmetic pinned to hand-computed values, the cubic
// weight table, and the vector row passes and offsets against the plain ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#if defined(__linux__)
#  include <sys/mman.h>
#endif

#include "cpu_levels.h"
#include "frame/memory.h"
#include "warp/warp.h"
#include "warp/warp_sample.h"
#include "warp/warp_table.h"
#include "images.h"

namespace {

// Runs an inside-family kernel over the whole destination with an affine
// map x = mx * j + cx, y = my * i + cy (no perspective: w = 1).
void runAffine(TestImage &src, TestImage &dst, double mx, double cx, double my, double cy,
               int interp, bool clipped = false, OwnRect rect = {0, 0, 0, 0}) {
    // Value-initialised, so that fields this helper does not set hold no leftovers.
    WarpKernelArgs a = WarpKernelArgs();
    a.srcStart = reinterpret_cast<const char *>(src.data());
    a.srcX0 = 0;
    a.srcY0 = 0;
    // The block is the whole source here, so its limits equal srcMaxX and srcMaxY. Last columns
    // and rows are inclusive, hence width - 1 and height - 1.
    a.srcX1 = src.width() - 1;
    a.srcY1 = src.height() - 1;
    a.srcLineStep = src->widthStep;
    a.srcChan = src->nChannels;
    a.srcMaxX = src.width() - 1;
    a.srcMaxY = src.height() - 1;
    a.dstStart = reinterpret_cast<char *>(dst.data());
    a.dstLineStep = dst->widthStep;
    a.dstChan = dst->nChannels;
    a.channelCount = src->nChannels;
    a.W = dst.width();
    a.H = dst.height();
    a.rect = rect;
    // The matrix is stored row by row, with the x row first, then the y row, then the row for w.
    const double M[9] = {mx, 0, cx, 0, my, cy, 0, 0, 1};
    std::memcpy(a.M, M, sizeof M);
    a.interp = interp;
    // Two floats for each destination column, as a row pass stores all x values of a row and then
    // all y values, with 16 floats to spare.
    std::vector<float> buf(2 * dst.width() + 16);
    a.buffer = buf.data();
    // The inside family must not depend on the rectangle: most callers leave it at {0, 0, 0, 0}
    // and still expect pixels far from the origin to be written.
    ownWarpKernel(clipped ? kWarpClipped : kWarpInside, src->depth, false)(a);
}

TEST(WarpKernels, LinearHandValues) {
    TestImage src = TestImage::make(4, 2, ZEL_DEPTH_8U);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) src.at<uint8_t>(x, y) = x % 2 ? 255 : 0;
    TestImage dst = TestImage::make(1, 1, ZEL_DEPTH_8U);
    runAffine(src, dst, 1, 0.5, 1, 0, ZEL_INTER_LINEAR);  // half-way 0 -> 255
    // The exact value is 127.5. The 8-bit result drops the fraction, while the 16-bit case below
    // rounds 32767.5 to the even 32768, so the two depths must not share one rounding rule.
    EXPECT_EQ(dst.at<uint8_t>(0, 0), 127);
    src.at<uint8_t>(3, 1) = 77;
    // At x = 3, y = 1 the right and lower neighbours would lie outside the 4 x 2 source. The
    // result must still be the pixel itself.
    runAffine(src, dst, 1, 3, 1, 1, ZEL_INTER_LINEAR);  // exactly the last column and row
    EXPECT_EQ(dst.at<uint8_t>(0, 0), 77);
    runAffine(src, dst, 1, 1, 1, 0, ZEL_INTER_LINEAR);  // exact position
    EXPECT_EQ(dst.at<uint8_t>(0, 0), 255);

    TestImage s16 = TestImage::make(2, 2, ZEL_DEPTH_16U);
    for (int y = 0; y < 2; ++y) {
        s16.at<uint16_t>(0, y) = 0;
        s16.at<uint16_t>(1, y) = 65535;
    }
    TestImage d16 = TestImage::make(1, 1, ZEL_DEPTH_16U);
    runAffine(s16, d16, 1, 0.5, 1, 0, ZEL_INTER_LINEAR);
    EXPECT_EQ(d16.at<uint16_t>(0, 0), 32768);  // 32767.5, ties to even
}

TEST(WarpKernels, NearestRoundsTiesToEven) {
    TestImage src = TestImage::make(6, 1, ZEL_DEPTH_32F);
    for (int x = 0; x < 6; ++x) src.at<float>(x, 0) = static_cast<float>(10 * x);
    TestImage dst = TestImage::make(2, 1, ZEL_DEPTH_32F);
    runAffine(src, dst, 1, 2.5, 1, 0, ZEL_INTER_NN);  // x = 2.5, 3.5
    // Both positions are ties: 2.5 goes to column 2 and 3.5 to column 4. Rounding halves up would
    // read column 3 for the first and give 30.
    EXPECT_EQ(dst.at<float>(0, 0), 20);
    EXPECT_EQ(dst.at<float>(1, 0), 40);
}

// The add-and-subtract rounding equals nearbyint, ties and negatives included.
TEST(WarpKernels, RoundEvenMatchesNearbyint) {
    std::mt19937 gen(8);
    std::uniform_real_distribution<float> u(-5000, 5000);
    // The list holds ties of both signs and the sizes where float spacing changes: from 2^22 =
    // 4194304 a float has steps of 0.5, and from 2^23 on it holds whole numbers alone. 0.49999997f
    // is just below a tie, and adding 0.5 to it in float already gives 1.
    std::vector<float> fs = {0.5f,        1.5f,       2.5f,        -0.5f,      -1.5f,
                             -2.5f,       4194303.5f, -4194303.5f, 4194304.0f, 8388609.0f,
                             0.49999997f, -0.0f,      1e-30f};
    for (int i = 0; i < 20000; ++i) fs.push_back(u(gen));
    // Steps of a quarter from -1000 to 1000 hit every tie in that range, which random values would
    // rarely do.
    for (int i = -4000; i <= 4000; ++i) fs.push_back(i * 0.25f);
    for (float f : fs) {
        ASSERT_EQ(warp_sample::roundEven(f), static_cast<int>(std::nearbyint(f))) << f;
        // Puts the double version just above a tie: f = 999 gives 998.5000001, which must round to
        // 999. Narrowed to float first, it would become the tie 998.5 and round to 998.
        const double d = static_cast<double>(f) + 1e-7 - 0.5;
        ASSERT_EQ(warp_sample::roundEven(d), static_cast<int>(std::nearbyint(d))) << d;
    }
}

TEST(WarpKernels, CubicTable) {
    const short(*t)[2] = ownWarpCubicTable();
    // Each row is an index k and the two weights at t = k / 512, scaled so that 16384 stands for
    // 1. They are the cubic Lagrange weights of the first two of four columns, (1 - t)(2 - t)(3 -
    // t) / 6 and t(2 - t)(3 - t) / 2. For k = 256, t = 0.5 gives 0.3125 * 16384 = 5120 and 0.9375
    // * 16384 = 15360. The weights of the other two columns are the same ones at 3 - t.
    const int want[][3] = {{0, 16384, 0},   {1, 16325, 96},     {256, 5120, 15360},
                           {512, 0, 16384}, {768, -1024, 9216}, {1024, 0, 0}};
    for (const auto &w : want) {
        EXPECT_EQ(t[w[0]][0], w[1]) << w[0];
        EXPECT_EQ(t[w[0]][1], w[2]) << w[0];
    }
}

TEST(WarpKernels, CubicIntegerPositionsAndOvershoot) {
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F}) {
        SCOPED_TRACE(depth);
        TestImage src = TestImage::make(10, 6, depth);
        src.randomize(5);
        // Small whole values from 0 to 10 replace the random floats, so that the absolute
        // tolerance of 1e-5 fits their size.
        if (depth == ZEL_DEPTH_32F)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 10; ++x)
                    src.at<float>(x, y) = static_cast<float>((x * 7 + y * 3) % 11);
        TestImage dst = TestImage::make(10, 6, depth);
        runAffine(src, dst, 1, 0, 1, 0, ZEL_INTER_CUBIC);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_NEAR(dst.value(x, y), src.value(x, y), depth == ZEL_DEPTH_32F ? 1e-5 : 0)
                    << x << "," << y;

        // A step from 0 to the maximum sampled around it overshoots.
        const double top = depth == ZEL_DEPTH_8U ? 255 : (depth == ZEL_DEPTH_16U ? 65535 : 255);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) src.setValue(x, y, 0, x < 5 ? 0 : top);
        TestImage row = TestImage::make(9, 1, depth);
        // The positions run from 2.75 to 6.75 in steps of 0.5, across the step between columns 4
        // and 5. At x = 3.25 the window is columns 2 to 5, and column 5 alone is bright, with the
        // weight 1.25 * 0.25 * -0.75 / 6 = -0.039, so the result falls below 0. At 5.75 the same
        // amount comes out above the maximum.
        runAffine(src, row, 0.5, 2.75, 1, 2, ZEL_INTER_CUBIC);
        double lo = 1e9, hi = -1e9;
        for (int x = 0; x < 9; ++x) {
            lo = std::fmin(lo, row.value(x, 0));
            hi = std::fmax(hi, row.value(x, 0));
        }
        // Floats keep the overshoot. The integer depths have to be clamped to their range, since a
        // wrapped value would turn a dark pixel bright.
        if (depth == ZEL_DEPTH_32F) {
            EXPECT_LT(lo, 0);
            EXPECT_GT(hi, top);
        } else {
            EXPECT_EQ(lo, 0);
            EXPECT_EQ(hi, top);
        }
    }
}

// Near the edges the window is held inside the image: x = 0.3 uses
// columns 0..3 at t = 0.3, x = 8.7 on a 10-wide image columns 6..9 at 2.7.
TEST(WarpKernels, CubicWindowAtTheEdges) {
    TestImage src = TestImage::make(10, 4, ZEL_DEPTH_32F);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) src.at<float>(x, y) = static_cast<float>(x * x);
    TestImage dst = TestImage::make(1, 1, ZEL_DEPTH_32F);
    // A quadratic is reproduced exactly by cubic Lagrange interpolation.
    runAffine(src, dst, 1, 0.3f, 1, 1, ZEL_INTER_CUBIC);
    // This tells the cubic from a linear result: between columns 0 and 1 a linear blend would give
    // 0.3, not 0.09.
    EXPECT_NEAR(dst.at<float>(0, 0), 0.3 * 0.3, 1e-5);
    runAffine(src, dst, 1, 8.7f, 1, 1, ZEL_INTER_CUBIC);
    EXPECT_NEAR(dst.at<float>(0, 0), 8.7 * 8.7, 1e-3);
}

TEST(WarpKernels, ClippedSkipsPositionsJustOutside) {
    TestImage src = TestImage::make(10, 10, ZEL_DEPTH_8U);
    src.fill(9);
    TestImage dst = TestImage::make(2, 1, ZEL_DEPTH_8U);
    dst.fill(1);
    // The rectangle test applies to the position before rounding. 1.999 would round to column 2,
    // yet it lies left of the rectangle and the destination keeps its 1, while x = 2 on the border
    // is inside.
    runAffine(src, dst, 1e-3, 2 - 1e-3, 1, 3, ZEL_INTER_LINEAR, true, {2, 0, 9, 9});
    EXPECT_EQ(dst.at<uint8_t>(0, 0), 1);  // x = 2 - 1e-3
    EXPECT_EQ(dst.at<uint8_t>(1, 0), 9);  // x = 2
}

TEST(WarpKernels, OneBitSpanStartsAtItsColumn) {
    TestImage src = TestImage::make(32, 4, ZEL_DEPTH_1U);
    src.fill(1);
    TestImage dst = TestImage::make(32, 4, ZEL_DEPTH_1U);
    dst.fill(0);
    int ls[1] = {13}, rs[1] = {13};
    WarpKernelArgs a = WarpKernelArgs();
    a.srcStart = reinterpret_cast<const char *>(src.data());
    a.srcX1 = 31;
    a.srcY1 = 3;
    a.srcLineStep = src->widthStep;
    a.srcMaxX = 31;
    a.srcMaxY = 3;
    a.dstStart = reinterpret_cast<char *>(dst.data());
    a.dstLineStep = dst->widthStep;
    // The span arrays start at firstRow, so their single entry belongs to row 2, not to row 0.
    a.firstRow = a.lastRow = 2;
    a.leftSpans = ls;
    a.rightSpans = rs;
    a.rowLo = 0;
    a.rowHi = 3;
    a.colLo = 0;
    a.colHi = 31;
    const double M[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(a.M, M, sizeof M);
    std::vector<float> buf(80);
    a.buffer = buf.data();
    ownWarpSpans_1u(a);
    // Column 13 is in byte 13 / 8 = 1, and as the highest bit is the leftmost pixel, its mask is
    // 0x80 >> 5 = 0x04. The rest of that byte must stay 0.
    EXPECT_EQ(dst.data()[2 * dst->widthStep + 1], 0x04);  // bit 2 of byte 1
}

// The vector row passes give the plain pass's bits, for any start column,
// and write nothing past their 2n floats.
class WarpRowPassLevels : public CpuLevelTest<> {};

TEST_P(WarpRowPassLevels, MatchesReference) {
    const PerspectiveRowFn reference = ownWarpKernelsAt(kCpuLevelScalar).rowPass;
    const PerspectiveRowFn fn = ownWarpKernelsAt(level()).rowPass;
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-2, 2);
    // The sizes lie on and around multiples of 4, 8 and 16, so that full vector groups and their
    // leftover columns are both covered.
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 35, 300};
    for (int rep = 0; rep < 30; ++rep)
        for (int n : sizes)
            for (int skip : {0, 1, 3, 4, 6, 13}) {
                // The arguments are the start and the step per column of the denominator (d), the
                // x numerator (a) and the y numerator (b).
                const float d0 = 1 + u(gen), d1 = u(gen) * 1e-3f, a0 = 100 * u(gen), a1 = u(gen),
                            b0 = 50 * u(gen), b1 = u(gen);
                std::vector<float> want(2 * n), whole(2 * (n + skip));
                GuardedBuffer got(8 * static_cast<size_t>(n));
                float *g = reinterpret_cast<float *>(got.data());
                reference(want.data(), skip, n, d0, d1, a0, a1, b0, b1);
                fn(g, skip, n, d0, d1, a0, a1, b0, b1);
                // Compares bits rather than values, so even a difference in the last place or in
                // the sign of a zero fails.
                ASSERT_EQ(std::memcmp(want.data(), g, 4 * want.size()), 0)
                    << " n " << n << " skip " << skip;
                ASSERT_TRUE(got.intact()) << " n " << n << " skip " << skip;
                // A row started at column skip must equal the tail of a row started at column 0.
                // The y values of the longer row begin at n + skip, which is why skip appears
                // twice in the index below.
                reference(whole.data(), 0, n + skip, d0, d1, a0, a1, b0, b1);
                for (int j = 0; j < n; ++j) {
                    ASSERT_EQ(want[j], whole[skip + j]);
                    ASSERT_EQ(want[n + j], whole[n + skip + skip + j]);
                }
            }
}

ZEL_INSTANTIATE_CPU_LEVELS(WarpRowPassLevels);

// The level's nearest-neighbour offsets give the reference's offsets for
// positions inside, on and past the source's edges, NaN and infinities,
// on a block of a larger image (taps clamped to the block), with and
// without the rectangle test, and write nothing past their n ints.
class WarpOffsetsLevels : public CpuLevelTest<> {};

TEST_P(WarpOffsetsLevels, MatchesReference) {
    const WarpOffsetsFn reference = ownWarpKernelsAt(kCpuLevelScalar).nearestOffsets;
    const WarpOffsetsFn fn = ownWarpKernelsAt(level()).nearestOffsets;
    WarpKernelArgs a = WarpKernelArgs();
    // The image limits, the block and the rectangle all differ, so an implementation that mixes up
    // two of them gives other offsets.
    a.srcMaxX = 40;
    a.srcMaxY = 30;
    a.srcX0 = 5;
    a.srcY0 = 3;
    a.srcX1 = 33;
    a.srcY1 = 27;
    a.srcLineStep = 1000;
    a.rect = OwnRect{2, 4, 37, 25};
    const float specials[] = {-1.5f, -1.0f, -0.5f, 0.0f,     0.5f,     1.5f,  2.5f,
                              36.5f, 37.0f, 37.5f, 40.0f,    40.5f,    41.0f, 41.5f,
                              1e9f,  -1e9f, NAN,   INFINITY, -INFINITY};
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> u(-3, 44);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> special(0, sizeof specials / sizeof specials[0] - 1);
    // About one coordinate in four comes from the special list, so x and y meet the borders and
    // non-finite values independently, and ordinary and special positions share a vector.
    auto position = [&] { return pick(gen) == 0 ? specials[special(gen)] : u(gen); };
    for (int clipped : {0, 1})
        for (int pixStep : {1, 3, 8})
            for (int n : {1, 7, 8, 9, 16, 23, 64}) {
                std::vector<float> xs(n), ys(n);
                for (int j = 0; j < n; ++j) {
                    xs[j] = position();
                    ys[j] = position();
                }
                std::vector<int> want(n);
                GuardedBuffer got(4 * static_cast<size_t>(n));
                int *g = reinterpret_cast<int *>(got.data());
                reference(a, pixStep, xs.data(), ys.data(), n, clipped, want.data());
                fn(a, pixStep, xs.data(), ys.data(), n, clipped, g);
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ(want[j], g[j]) << " x " << xs[j] << " y " << ys[j] << " clipped "
                                             << clipped << " step " << pixStep;
                ASSERT_TRUE(got.intact()) << " n " << n;
            }
}

ZEL_INSTANTIATE_CPU_LEVELS(WarpOffsetsLevels);

// The reference offsets: the nearest pixel (ties to even), clamped to the
// block, and -1 for a position outside the rectangle of the clipped family.
TEST(WarpOffsets, NearestPixelOfTheBlockOrSkipped) {
    WarpKernelArgs a = WarpKernelArgs();
    a.srcMaxX = 9;
    a.srcMaxY = 9;
    a.srcX0 = 2;
    a.srcY0 = 1;
    a.srcX1 = 6;
    a.srcY1 = 8;
    a.srcLineStep = 100;
    a.rect = OwnRect{0, 0, 4, 4};
    const float xs[] = {2.5f, 3.5f, 0.0f, 5.0f, 9.4f};
    const float ys[] = {1.0f, 2.5f, 0.0f, 4.0f, 4.0f};
    int off[5];
    // An offset is counted from the block's first pixel: (y - 1) * 100 + (x - 2) * 3.
    ownWarpNearestOffsets(a, 3, xs, ys, 5, 0, off);
    EXPECT_EQ(off[0], 0);            // (2, 1)
    EXPECT_EQ(off[1], 100 + 2 * 3);  // (4, 2)
    EXPECT_EQ(off[2], 0);            // clamped to (2, 1)
    EXPECT_EQ(off[3], 300 + 3 * 3);  // (5, 4)
    EXPECT_EQ(off[4], 300 + 4 * 3);  // x clamped to 6
    ownWarpNearestOffsets(a, 3, xs, ys, 5, 1, off);
    EXPECT_EQ(off[0], 0);
    // The block clamp does not rescue a position outside the rectangle. Without clipping this same
    // position gave 309.
    EXPECT_EQ(off[3], -1);  // x = 5 is past the rectangle's right
    EXPECT_EQ(off[4], -1);
}

// A block whose rows lie 1.5 GiB apart, so that the offsets of its last
// rows pass 2^31: the level's samplers must not address it with 32-bit
// offsets. The rows are reserved, not committed: only the pages written
// and read take memory.
class WarpHugeBlockLevels : public CpuLevelTest<> {};

TEST_P(WarpHugeBlockLevels, SamplersMatchTheReference) {
#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu
    const int line = 0x60000000, rows = 4, width = 24;
    // The last row needs room for its pixels alone, at most 24 * 3 * 4 = 288 bytes in these cases,
    // so 4096 bytes after three full lines are enough.
    const size_t bytes = static_cast<size_t>(line) * (rows - 1) + 4096;
    void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) GTEST_SKIP() << "no room to reserve the rows";
    char *base = static_cast<char *>(map);
    const WarpKernels &want = ownWarpKernelsAt(kCpuLevelScalar), &got = ownWarpKernelsAt(level());
    struct Case {
        int depth, channels;
    };
    const Case cases[] = {{ZEL_DEPTH_8U, 1},  {ZEL_DEPTH_8U, 3},  {ZEL_DEPTH_8U, 4},
                          {ZEL_DEPTH_16U, 1}, {ZEL_DEPTH_16U, 4}, {ZEL_DEPTH_32F, 1},
                          {ZEL_DEPTH_32F, 3}};
    std::mt19937 gen(21);
    for (const Case &c : cases) {
        const int elem = c.depth == ZEL_DEPTH_8U ? 1 : (c.depth == ZEL_DEPTH_16U ? 2 : 4);
        for (int y = 0; y < rows; ++y)
            for (int i = 0; i < width * c.channels; ++i) {
                // The casts come before the multiplication, because y * line already passes the
                // range of int at y = 2.
                char *p = base + static_cast<size_t>(y) * line + static_cast<size_t>(i) * elem;
                // Values below 200 fit a byte, and 199 * 300 = 59700 still fits 16 bits.
                const int v = static_cast<int>(gen() % 200);
                if (elem == 1) *reinterpret_cast<uint8_t *>(p) = static_cast<uint8_t>(v);
                else if (elem == 2)
                    *reinterpret_cast<uint16_t *>(p) = static_cast<uint16_t>(v * 300);
                else *reinterpret_cast<float *>(p) = static_cast<float>(v) / 7.0f;
            }
        WarpKernelArgs a = WarpKernelArgs();
        a.srcStart = base;
        a.srcX1 = a.srcMaxX = width - 1;
        a.srcY1 = a.srcMaxY = rows - 1;
        a.srcLineStep = line;
        a.srcChan = a.dstChan = a.channelCount = c.channels;
        a.rect = OwnRect{0, 0, width - 1, rows - 1};
        // Positions over every row, the last ones most of all.
        const int n = 37;
        std::uniform_real_distribution<float> ux(0, width - 1.0f), uy(0, rows - 1.0f);
        std::vector<float> xs(n), ys(n);
        for (int j = 0; j < n; ++j) {
            xs[j] = ux(gen);
            // Two of three positions lie from row 2.5 down. Rows 2 and 3 begin 3 GiB and 4.5 GiB
            // into the block, beyond what a signed 32-bit offset holds.
            ys[j] = j % 3 ? rows - 1.5f + uy(gen) / 2 : uy(gen);
        }
        const size_t out = static_cast<size_t>(n) * c.channels * elem;
        for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC}) {
            a.interp = interp;
            std::vector<char> ref(out);
            GuardedBuffer res(out);
            char *d = reinterpret_cast<char *>(res.data());
            if (c.depth == ZEL_DEPTH_8U) {
                ownWarpSampleRow8u(want, a)(a, xs.data(), ys.data(), n, ref.data(), 0);
                ownWarpSampleRow8u(got, a)(a, xs.data(), ys.data(), n, d, 0);
            } else if (interp == ZEL_INTER_NN) {
                continue;  // the offsets rows, which run only for blocks they fit
            } else {
                const WarpSampleRowFFn w = elem == 2 ? want.sampleRow16u : want.sampleRow32f;
                const WarpSampleRowFFn g = elem == 2 ? got.sampleRow16u : got.sampleRow32f;
                w(a, xs.data(), ys.data(), n, ref.data(), 0, 0);
                g(a, xs.data(), ys.data(), n, d, 0, 0);
            }
            // The checks in this loop are EXPECT and not ASSERT, because an early return would
            // skip the munmap below.
            EXPECT_EQ(std::memcmp(ref.data(), d, out), 0)
                << "depth " << c.depth << " channels " << c.channels << " interp " << interp;
            EXPECT_TRUE(res.intact());
        }
    }
    munmap(map, bytes);
#else
    GTEST_SKIP() << "needs a 64-bit Linux address space";
#endif
}

ZEL_INSTANTIATE_CPU_LEVELS(WarpHugeBlockLevels);

// The guard itself: the last byte the block's offsets reach, against 2^31.
TEST(WarpOffsets, BlockFitsWhileItsLastOffsetIsAnInt) {
    WarpKernelArgs a = WarpKernelArgs();
    a.srcX0 = 10;
    a.srcX1 = 19;
    a.srcY0 = 5;
    a.srcY1 = 7;
    a.srcLineStep = 1 << 30;  // two rows past the first: 2^31
    EXPECT_FALSE(ownWarpBlockFits(a, 4, 0));
    a.srcY1 = 6;  // 2^30 + 9 * 4 + reach
    EXPECT_TRUE(ownWarpBlockFits(a, 4, 64));
    // Nine pixels of 4 bytes make 36, so this reach brings the sum to exactly INT32_MAX, the
    // largest that fits. One byte more must be refused.
    EXPECT_TRUE(ownWarpBlockFits(a, 4, INT32_MAX - (1 << 30) - 36));
    EXPECT_FALSE(ownWarpBlockFits(a, 4, INT32_MAX - (1 << 30) - 35));
}

TEST(WarpRowPass, LanesAccumulateFromTheFirstGroup) {
    std::vector<float> b(2 * 9);
    // The denominator stays at 2, so every quotient is a multiple of one half and can be compared
    // exactly. Nine columns go past two groups of four, so a wrong step between groups would show.
    ownPerspectiveRowFrom(b.data(), 0, 9, 2, 0, 1, 1, 10, 2);
    for (int j = 0; j < 9; ++j) {
        EXPECT_EQ(b[j], (1 + j) / 2.0f);
        EXPECT_EQ(b[9 + j], (10 + 2 * j) / 2.0f);
    }
}

}  // namespace
