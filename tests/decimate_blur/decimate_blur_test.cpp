// zelDecimateBlur: the checks and their reports, the grid and mask rules,
// and every walk (plain, tiled source, tiled destination) against a direct
// reference that sums each box pixel by pixel.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(__linux__)
#  include <sys/mman.h>
#endif

#include "decimate_blur/decimate_blur_walk.h"
#include "cpu_levels.h"
#include "frame/error.h"
#include "images.h"
#include "report_capture.h"

namespace {

class DecimateBlur : public ::testing::Test {
protected:
    // A status other than ZEL_STS_OK makes zelDecimateBlur return without work or report, so each
    // test starts from a clear status and leaves none behind for the next test on the same thread.
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
    // The tests read failures from here. Those that expect success check that it is empty at the
    // end, which covers the calls made since the last clear().
    ReportCapture reports;
};

// ---- a direct reference ---------------------------------------------------

// The sampling grid of a call without ROIs whose masks are not lowered:
// produced size, steps and the library's own tables (checked on their own
// below).
struct Grid {
    // interp is the mode the call ends up using after the fallbacks in gridFor, not the one
    // requested. expected() and expectMatches() choose their arithmetic and tolerance by it.
    int dstW, dstH, interp;
    // Source column and row of each output, counted from the source origin. Both arrays are longer
    // than the output, so loops must stop at dstW and dstH and not at size().
    std::vector<int> cols, rows;
    // Fractions between a sample and the next one. In nearest mode they are not handed to the
    // table builder and stay 0.
    std::vector<float> fx, fy;
};

// Repeats the size and fallback rules of the call, then lets the library fill the tables. Masks
// play no part, so callers pass them to expected() themselves. It must run in round-to-nearest
// mode, because nearbyint follows the current mode.
Grid gridFor(int srcW, int srcH, int dstWmax, int dstHmax, int xDst, int xSrc, int yDst, int ySrc,
             int interp) {
    Grid g;
    const double xs = double(xSrc) / xDst, ys = double(ySrc) / yDst;
    // In effect the quotient is cut to a whole number. The small addend settles exact ratios: 10 /
    // 2 gives 4.50001 and so 5, where a bare 4.5 would round to the even 4. 31 / 2 gives 15.00001
    // and so 15. The result is held between 1 and the room in the destination.
    g.dstW = std::max(1, std::min(dstWmax, int(std::nearbyint(srcW / xs + 0.00001 - 0.5))));
    g.dstH = std::max(1, std::min(dstHmax, int(std::nearbyint(srcH / ys + 0.00001 - 0.5))));
    // An identity on both axes has no fractions to interpolate, so it becomes nearest. The next
    // line does the same for outputs of 4 or fewer pixels on either axis, and it has to test the
    // produced size, not the room given.
    if (xs == 1.0 && ys == 1.0) interp = 0;
    if (g.dstW <= 4 || g.dstH <= 4) interp = 0;
    g.interp = interp;
    // Spreads the outputs so that the first lies on source pixel 0 and, for exact ratios, the last
    // on the last pixel: 10 pixels halved give 9 / (5 - 1) = 2.25 and positions 0, 2.25, 4.5,
    // 6.75, 9. The unrounded output count is used, so roi * d / sr must not be 1, which would
    // divide by zero.
    auto step = [](double s, int roi, int d, int sr) {
        return s == 1.0 ? 1.0 : (roi - 1) / (d * (double(roi) / sr) - 1.0);
    };
    // Columns get 8 spare entries and are rounded up to a multiple of 8, rows get interp + 2 spare
    // ones. Five outputs need 16 columns, and 7 rows in nearest mode or 8 in linear. The builders
    // are told these lengths, so the vectors must match them.
    const int colLen = (g.dstW + 8 + 7) / 8 * 8, rowLen = g.dstH + interp + 2;
    g.cols.resize(colLen);
    g.rows.resize(rowLen);
    g.fx.resize(colLen);
    g.fy.resize(rowLen);
    // Copies, because the builders may lower the sizes they are given through these pointers. The
    // reference reads through a PixelFn with its own edge rule and has no use for the lowered
    // values.
    int w = srcW, h = srcH;
    if (interp == 0)
        ownDecimateBlurTablesNN(g.dstW, colLen, rowLen, step(xs, srcW, xDst, xSrc),
                                step(ys, srcH, yDst, ySrc), g.cols.data(), g.rows.data(), &w, &h);
    else
        ownDecimateBlurTables(g.dstW, colLen, rowLen, step(xs, srcW, xDst, xSrc),
                              step(ys, srcH, yDst, ySrc), g.cols.data(), g.rows.data(), g.fx.data(),
                              g.fy.data(), &w, &h, interp + 2);
    return g;
}

using PixelFn = std::function<double(int x, int y, int c)>;

// Pixels outside the image count 0 (plain walks).
PixelFn zeroOutside(const TestImage &img) {
    // The image is captured by reference and must outlive the returned function. Passing a
    // temporary TestImage would leave it dangling.
    return [&img](int x, int y, int c) {
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return 0.0;
        return img.value(x, y, c);
    };
}
// Replicated borders (block walks with ZEL_BORDER_REPLICATE on every side).
PixelFn replicated(const TestImage &img) {
    // Clamping both coordinates makes column -2 read column 0 and column width() read the last
    // one. The image is captured by reference here as well.
    return [&img](int x, int y, int c) {
        x = std::min(std::max(x, 0), img.width() - 1);
        y = std::min(std::max(y, 0), img.height() - 1);
        return img.value(x, y, c);
    };
}

// Sums xm by ym pixels around (cx, cy). An odd mask is centred: 3 covers cx - 1 to cx + 1. An even
// mask takes the extra pixel on the left and top: 4 covers cx - 2 to cx + 1. Integer pixels add up
// without rounding in a double at these sizes.
double boxSum(const PixelFn &p, int cx, int cy, int c, int xm, int ym) {
    double s = 0;
    for (int y = cy - ym / 2; y < cy - ym / 2 + ym; ++y)
        for (int x = cx - xm / 2; x < cx - xm / 2 + xm; ++x) s += p(x, y, c);
    return s;
}

// Uses the library's own cubic formula, so the comparisons show that it is fed the right sums, in
// the right order and with the right fractions, and do not test the formula itself.
float cubic(float a, float b, float c, float d, float t) {
    return ownDecimateBlurCubicValue(a, b, c, d, t);
}

// Expected destination value, 8u/16u arithmetic (box sums exact).
double expected(const Grid &g, const PixelFn &p, int X, int Y, int c, int xm, int ym, int maxV) {
    // A multiplication by a float weight, not a division, because the result is cut to an integer
    // and nearest and linear are compared exactly: a product one rounding step lower could lose a
    // whole unit. xm and ym must be the masks really used. A 0 that asks for the default would
    // divide by zero.
    const float w = 1.0f / float(xm * ym);
    const int ix = g.cols[X], iy = g.rows[Y];
    // Interpolation works on unscaled box sums converted to float, and the weight is applied once
    // at the end. Scaling each sum first would round at other places.
    auto S = [&](int i, int j) { return float(boxSum(p, i, j, c, xm, ym)); };
    // The conversion to int drops the fraction: a sum of 100 under a 3 x 3 mask is 11.1 and gives
    // 11.
    if (g.interp == 0) return std::min<int>(maxV, int(S(ix, iy) * w));
    if (g.interp == 1) {
        // Interpolates along row j first. The two rows iy and iy + 1 are then blended by fy, and
        // this order matters for the exact comparison because float rounding depends on it.
        auto H = [&](int j) {
            const float a = S(ix, j), b = S(ix + 1, j);
            return a + g.fx[X] * (b - a);
        };
        const float h0 = H(iy), h1 = H(iy + 1);
        return std::min<int>(maxV, int(w * (h0 + g.fy[Y] * (h1 - h0))));
    }
    // Four rows, iy - 1 to iy + 2, each interpolated across columns ix - 1 to ix + 2, then one
    // pass down the column. Box centres can therefore lie one pixel before the image or two after
    // it, and p has to answer for those places too.
    float h[4];
    for (int j = 0; j < 4; ++j)
        h[j] = cubic(S(ix - 1, iy - 1 + j), S(ix, iy - 1 + j), S(ix + 1, iy - 1 + j),
                     S(ix + 2, iy - 1 + j), g.fx[X]);
    const float v = w * cubic(h[0], h[1], h[2], h[3], g.fy[Y]);
    // A cubic can overshoot in both directions, so the value is limited at 0 as well as at maxV,
    // and before the conversion to int. The other two modes stay within the range of their sums
    // and need just the upper limit.
    const float cl = v < 0 ? 0.0f : v > float(maxV) ? float(maxV) : v;
    return int(cl);
}

// Compares every produced pixel with the reference; cubic within one unit
// (single pixels of a row use the dot-product form).
void expectMatches(const TestImage &dst, const Grid &g, const PixelFn &p, int xm, int ym,
                   int maxV) {
    // The mode tested is the one in effect, so a cubic request that fell back to nearest is still
    // held to exact equality.
    const double tol = g.interp == 2 ? 1 : 0;
    // Covers the produced size, which can be smaller than dst. Pixels beyond it are not looked at
    // here.
    for (int Y = 0; Y < g.dstH; ++Y)
        for (int X = 0; X < g.dstW; ++X)
            for (int c = 0; c < dst.channels(); ++c) {
                const double want = expected(g, p, X, Y, c, xm, ym, maxV);
                ASSERT_LE(std::fabs(dst.value(X, Y, c) - want), tol)
                    << "X " << X << " Y " << Y << " c " << c << ": " << dst.value(X, Y, c) << " vs "
                    << want;
            }
}

// ---- checks ------------------------------------------------------------------

struct CheckCase {
    const char *name;
    // Changes a valid call into the case under test. It may replace either image outright, so the
    // loop takes its snapshot of the destination after this has run.
    std::function<void(TestImage &, TestImage &, std::vector<int> &)> setUp;  // args
    std::vector<int> lines;  // reports in order; all -5 unless validation
};

TEST_F(DecimateBlur, ChecksReportInOrderAndStop) {
    // args: xDst, xSrc, yDst, ySrc, interpolate, xMask, yMask
    const std::vector<CheckCase> cases = {
        {"interpolation", [](TestImage &, TestImage &, std::vector<int> &a) { a[4] = 3; }, {1591}},
        {"interpolation then ratio",
         [](TestImage &, TestImage &, std::vector<int> &a) {
             // A bad mode does not end the checks: 5 over 2 is also enlarging, so one call must
             // give both reports, in this order.
             a[4] = 7;
             a[0] = 5;
         },
         {1591, 1599}},
        {"source",
         [](TestImage &s, TestImage &, std::vector<int> &) { s->imageData = nullptr; },
         {1593}},
        {"destination",
         [](TestImage &, TestImage &d, std::vector<int> &) { d->height = 0; },
         {1594}},
        {"depth",
         [](TestImage &, TestImage &d, std::vector<int> &) { d = TestImage::make(8, 8, 16, 3); },
         {1595}},
        {"order",
         [](TestImage &, TestImage &d, std::vector<int> &) { d = TestImage::make(8, 8, 8, 3, 1); },
         {1596}},
        {"alpha",
         [](TestImage &, TestImage &d, std::vector<int> &) { d->alphaChannel = 3; },
         {1597}},
        {"signed depth then stop",
         [](TestImage &s, TestImage &d, std::vector<int> &) {
             // Both images get the same signed depth, since different depths would be reported by
             // the earlier check at 1595.
             s = TestImage::make(16, 16, ZEL_DEPTH_16S, 3);
             d = TestImage::make(8, 8, ZEL_DEPTH_16S, 3);
         },
         {1598}},
        {"signed depth and a bad ratio",
         [](TestImage &s, TestImage &d, std::vector<int> &a) {
             // The depth report at 1598 does not stop the ratio check, so the zero yDst must still
             // be reported after it.
             s = TestImage::make(16, 16, ZEL_DEPTH_8S, 3);
             d = TestImage::make(8, 8, ZEL_DEPTH_8S, 3);
             a[2] = 0;
         },
         {1598, 1600}},
        {"enlarging", [](TestImage &, TestImage &, std::vector<int> &a) { a[2] = 3; }, {1599}},
        {"zero xDst", [](TestImage &, TestImage &, std::vector<int> &a) { a[0] = 0; }, {1600}},
        {"negative xSrc",
         [](TestImage &, TestImage &, std::vector<int> &a) {
             // With both terms negative the quotient is positive and -3 is below -2, so this is
             // not an enlargement. The sign alone has to be caught.
             a[1] = -2;
             a[0] = -3;
         },
         {1600}},
        {"zero ySrc",
         [](TestImage &, TestImage &, std::vector<int> &a) {
             // Equal terms pass the enlarging check, so the report must come from the check for
             // zero.
             a[3] = 0;
             a[2] = 0;
         },
         {1600}},
        {"negative mask", [](TestImage &, TestImage &, std::vector<int> &a) { a[6] = -1; }, {1602}},
        {"coi into all channels",
         [](TestImage &s, TestImage &d, std::vector<int> &) {
             // This case and the next three cover a channel of interest on one side only, with and
             // without a ROI on the other. Each mix has a report line of its own.
             s.setRoi(2, 0, 0, 16, 16);
             d.setRoi(0, 0, 0, 8, 8);
         },
         {1616}},
        {"coi into no roi",
         [](TestImage &s, TestImage &, std::vector<int> &) { s.setRoi(2, 0, 0, 16, 16); },
         {1619}},
        {"all channels into coi",
         [](TestImage &s, TestImage &d, std::vector<int> &) {
             s.setRoi(0, 0, 0, 16, 16);
             d.setRoi(1, 0, 0, 8, 8);
         },
         {1624}},
        {"no roi into coi",
         [](TestImage &, TestImage &d, std::vector<int> &) { d.setRoi(3, 0, 0, 8, 8); },
         {1627}},
        {"every offset",
         [](TestImage &s, TestImage &d, std::vector<int> &) {
             // 16 in a 16-wide source and 8 in an 8-wide destination are the first offsets past
             // the edge. All four are reported in one call, so these checks do not stop at the
             // first failure.
             s.setRoi(0, 16, 16, 4, 4);
             d.setRoi(0, 8, 8, 4, 4);
         },
         {1633, 1636, 1641, 1644}},
    };
    for (const CheckCase &k : cases) {
        SCOPED_TRACE(k.name);
        ownSetStatus(ZEL_STS_OK);
        reports.clear();
        TestImage src = TestImage::make(16, 16, ZEL_DEPTH_8U, 3).randomize(1);
        TestImage dst = TestImage::make(8, 8, ZEL_DEPTH_8U, 3).randomize(2);
        // A valid halving with linear interpolation. Masks of 0 ask for the default size.
        std::vector<int> a = {1, 2, 1, 2, 1, 0, 0};
        k.setUp(src, dst, a);
        // Every case here must be turned away before any pixel is written, so the bytes are
        // compared again after the call.
        const std::vector<unsigned char> before = dst.bytes();
        zelDecimateBlur(src.header(), dst.header(), a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
        ASSERT_EQ(reports.all().size(), k.lines.size());
        for (size_t i = 0; i < k.lines.size(); ++i) {
            const Report &r = reports.all()[i];
            EXPECT_EQ(r.line, k.lines[i]);
            EXPECT_EQ(r.function, "zelDecimateBlur");
            EXPECT_EQ(r.file, "zeldext");
            // The two image checks are told apart by their context text, while the argument checks
            // share one status. The reported line is what separates those from each other.
            if (r.line == 1593 || r.line == 1594) EXPECT_EQ(r.context, "Incorrect Image");
            else EXPECT_EQ(r.status, ZEL_STS_BAD_ARGUMENT);
        }
        EXPECT_EQ(dst.bytes(), before);
    }
    ownSetStatus(ZEL_STS_OK);
    reports.clear();
    TestImage img = TestImage::make(16, 16, ZEL_DEPTH_8U, 1);
    // The same header serves as source and destination. The context below is compared letter for
    // letter, so its spelling has to match the library's text.
    zelDecimateBlur(img.header(), img.header(), 1, 2, 1, 2, 0, 0, 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().context, "This function isn`t in-plase function");
    EXPECT_EQ(reports.last().line, 1606);
}

TEST_F(DecimateBlur, EarlierFailureAndQuietEndsLeaveDestinationAlone) {
    TestImage src = TestImage::make(16, 16, ZEL_DEPTH_8U, 1).randomize(3);
    TestImage dst = TestImage::make(8, 8, ZEL_DEPTH_8U, 1).randomize(4);
    const std::vector<unsigned char> before = dst.bytes();
    ownSetStatus(ZEL_STS_ERROR);  // left by an earlier call on this thread
    // Valid arguments on purpose: the status left above is the one thing that can hold this call
    // back.
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, 0, 0, 0);
    ownSetStatus(ZEL_STS_OK);
    src->alphaChannel = dst->alphaChannel = 1;  // one channel, and it is alpha
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, 0, 0, 0);
    src->alphaChannel = dst->alphaChannel = 0;
    src.setRoi(0, 0, 0, 1, 16);  // a one-column grid: step 0
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, 0, 0, 0);
    EXPECT_TRUE(reports.empty());
    // One comparison is enough for the three calls, because none of them may write.
    EXPECT_EQ(dst.bytes(), before);
}

// The grid needs more than one destination pixel's worth of source on each
// axis (xDst x width / xSrc above 1): a 2-wide source halved ends quietly,
// a 3-wide one halved (1.5) writes its single column.
TEST_F(DecimateBlur, SingleColumnResultNeedsMoreThanOneSample) {
    TestImage two = TestImage::make(2, 6, ZEL_DEPTH_8U, 1).randomize(16);
    TestImage three = TestImage::make(3, 6, ZEL_DEPTH_8U, 1).randomize(17);
    TestImage a = TestImage::make(1, 6, ZEL_DEPTH_8U, 1).fill(0);
    TestImage b = TestImage::make(1, 6, ZEL_DEPTH_8U, 1).fill(0);
    // The step divides by outputs minus 1: 2 x 1 / 2 - 1 is 0 and the grid has no step, while 3 x
    // 1 / 2 - 1 is 0.5 and does. The 1 x 1 mask and the unchanged rows let b be compared directly
    // with source column 0.
    zelDecimateBlur(two.header(), a.header(), 1, 2, 1, 1, ZEL_INTER_NN, 1, 1);
    zelDecimateBlur(three.header(), b.header(), 1, 2, 1, 1, ZEL_INTER_NN, 1, 1);
    EXPECT_TRUE(reports.empty());
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(a.value(0, y), 0) << y;
        EXPECT_EQ(b.value(0, y), three.value(0, y)) << y;
    }
}

// ---- grid, masks and edge rules -------------------------------------------

TEST_F(DecimateBlur, TablesPutTheGridOnFirstAndLastPixels) {
    // The lengths are those gridFor would compute for 5 outputs: 16 columns and 5 + 0 + 2 = 7
    // rows.
    int cols[16], rows[7], w = 10, h = 10;
    ownDecimateBlurTablesNN(5, 16, 7, 2.25, 2.25, cols, rows, &w, &h);
    // The positions are 0, 2.25, 4.5, 6.75 and 9. Nearest takes 4.5 to 5 and 6.75 to 7, where the
    // linear table below cuts them to 4 and 6 and keeps the rest as a fraction. Column entries
    // after the fifth are 0.
    EXPECT_EQ(std::vector<int>(cols, cols + 8), (std::vector<int>{0, 2, 5, 7, 9, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(rows, rows + 5), (std::vector<int>{0, 2, 5, 7, 9}));
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 10);
    // Linear: positions from 0, fractions kept; the entry after the last
    // sample is capped at the source width, a short grid shrinks the width.
    int lc[16], lr[8];
    float fx[16], fy[8];
    w = 10;
    h = 20;
    const int dropped = ownDecimateBlurTables(5, 16, 8, 2.25, 2.25, lc, lr, fx, fy, &w, &h, 3);
    // The sixth position would be 5 x 2.25 = 11.25 and is capped at the width, 10.
    EXPECT_EQ(std::vector<int>(lc, lc + 7), (std::vector<int>{0, 2, 4, 6, 9, 10, 0}));
    EXPECT_FLOAT_EQ(fx[1], 0.25f);
    EXPECT_FLOAT_EQ(fx[3], 0.75f);
    EXPECT_EQ(h, 10);  // last row entry 9 + 1
    // Equals the 20 rows passed in less the 10 left in h.
    EXPECT_EQ(dropped, 10);
}

TEST_F(DecimateBlur, IdentityRatioCopies) {
    for (int depth : {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F}) {
        SCOPED_TRACE(depth);
        const int ch = depth == ZEL_DEPTH_1U ? 1 : 3;
        TestImage src = TestImage::make(13, 7, depth, ch).randomize(depth);
        TestImage dst = TestImage::make(13, 7, depth, ch).fill(0);
        // 3 / 3 and 2 / 2 are identities written with different terms. Cubic is requested, yet the
        // output must be an exact copy, which holds when the mode falls back to nearest and the
        // default mask is a single pixel.
        zelDecimateBlur(src.header(), dst.header(), 3, 3, 2, 2, ZEL_INTER_CUBIC, 0, 0);
        EXPECT_EQ(firstDifference(src, dst), "");
        EXPECT_TRUE(dst.guardsIntact());
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(DecimateBlur, GridSamplesEveryOtherColumnOfTen) {
    TestImage src = TestImage::make(10, 10, ZEL_DEPTH_8U, 1).randomize(5);
    TestImage dst = TestImage::make(5, 5, ZEL_DEPTH_8U, 1).fill(0);
    // A 1 x 1 mask makes each output one source pixel, so the grid can be read straight from the
    // result. The indices are those of the table test above for 10 pixels halved.
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_NN, 1, 1);
    const int idx[5] = {0, 2, 5, 7, 9};
    for (int Y = 0; Y < 5; ++Y)
        for (int X = 0; X < 5; ++X) ASSERT_EQ(dst.value(X, Y), src.value(idx[X], idx[Y]));
}

// Mask defaults and limits show in the results: a default mask equals the
// size it should default to, a too-large one equals the limit.
TEST_F(DecimateBlur, MaskDefaultsAndLimits) {
    // The vertical ratio is fixed at 1 / 2, so cases differ in the horizontal ratio and the masks.
    // w and h must equal the produced size for the fill not to show in the compared bytes.
    auto run = [&](const TestImage &src, int xDst, int xSrc, int xm, int ym, int w, int h) {
        TestImage dst = TestImage::make(w, h, ZEL_DEPTH_8U, 1).fill(0);
        zelDecimateBlur(const_cast<ZelImage *>(src.header()), dst.header(), xDst, xSrc, 1, 2,
                        ZEL_INTER_NN, xm, ym);
        return dst.bytes();
    };
    TestImage wide = TestImage::make(40, 20, ZEL_DEPTH_8U, 1).randomize(6);
    // The two inequalities that follow try the neighbouring widths 2 and 4. They show that a mask
    // one off is visible in this random image, without which the equality would prove little.
    EXPECT_EQ(run(wide, 2, 5, 0, 0, 16, 10), run(wide, 2, 5, 3, 2, 16, 10));  // 2.5 -> 3, 2 -> 2
    EXPECT_NE(run(wide, 2, 5, 0, 0, 16, 10), run(wide, 2, 5, 2, 2, 16, 10));
    EXPECT_NE(run(wide, 2, 5, 0, 0, 16, 10), run(wide, 2, 5, 4, 2, 16, 10));
    TestImage narrow = TestImage::make(10, 20, ZEL_DEPTH_8U, 1).randomize(7);
    // On a 10-wide source with 5 outputs a mask of 8 acts like 5. The check against 4 shows that
    // the cut does not go lower.
    EXPECT_EQ(run(narrow, 1, 2, 8, 3, 5, 10), run(narrow, 1, 2, 5, 3, 5, 10));
    EXPECT_NE(run(narrow, 1, 2, 4, 3, 5, 10), run(narrow, 1, 2, 5, 3, 5, 10));
    EXPECT_TRUE(reports.empty());
}

TEST_F(DecimateBlur, PlainEdgesDarkenTiledBordersDoNot) {
    // In a constant image any value below 90 comes from box pixels outside the image that counted
    // as 0.
    TestImage src = TestImage::make(24, 24, ZEL_DEPTH_8U, 1).fill(90);
    TestImage dst = TestImage::make(12, 12, ZEL_DEPTH_8U, 1).fill(0);
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_NN, 3, 3);
    EXPECT_EQ(dst.value(0, 0), 40);  // 4 of 9 pixels: 360 / 9
    EXPECT_EQ(dst.value(5, 0), 60);  // 6 of 9
    EXPECT_EQ(dst.value(5, 5), 90);

    TestImage tiled = TestImage::tiledFrom(src, 8, 16);
    zelSetBorderMode(tiled.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
    // Writes over the darkened result of the plain call, so every 40 and 60 along the edges has to
    // become 90 again.
    zelDecimateBlur(tiled.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_NN, 3, 3);
    for (int Y = 0; Y < 12; ++Y)
        for (int X = 0; X < 12; ++X) ASSERT_EQ(dst.value(X, Y), 90) << X << "," << Y;
    EXPECT_EQ(tiled.tiles().outstanding(), 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(DecimateBlur, SmallDestinationFallsBackToNearest) {
    // 8 columns halved give 4, few enough to drop linear on both axes although 20 rows are
    // produced.
    TestImage src = TestImage::make(8, 40, ZEL_DEPTH_8U, 1).randomize(8);
    TestImage lin = TestImage::make(4, 20, ZEL_DEPTH_8U, 1).fill(0);
    TestImage nn = TestImage::make(4, 20, ZEL_DEPTH_8U, 1).fill(0);
    zelDecimateBlur(src.header(), lin.header(), 1, 2, 1, 2, ZEL_INTER_LINEAR, 0, 0);
    zelDecimateBlur(src.header(), nn.header(), 1, 2, 1, 2, ZEL_INTER_NN, 0, 0);
    EXPECT_EQ(lin.bytes(), nn.bytes());
}

// ---- the walks against direct box sums --------------------------------------

struct WalkCase {
    // The rows below are filled by position, so a new field belongs at the end. Masks are written
    // out, never 0, because the direct reference does not know the defaults.
    int srcW, srcH, dstW, dstH, xDst, xSrc, yDst, ySrc, interp, xm, ym, ch, order;
};

// Boxes cross every edge: masks larger than the ratios, grids ending on the
// last row and column.
const WalkCase kWalks[] = {
    {31, 23, 15, 11, 1, 2, 1, 2, ZEL_INTER_NN, 5, 7, 1, ZEL_ORDER_PIXEL},
    {31, 23, 15, 11, 1, 2, 1, 2, ZEL_INTER_LINEAR, 4, 6, 3, ZEL_ORDER_PIXEL},
    {40, 29, 16, 12, 2, 5, 2, 5, ZEL_INTER_LINEAR, 3, 3, 3, ZEL_ORDER_PLANE},
    {45, 37, 30, 20, 2, 3, 1, 2, ZEL_INTER_CUBIC, 3, 4, 1, ZEL_ORDER_PIXEL},
    {64, 40, 40, 25, 5, 8, 5, 8, ZEL_INTER_CUBIC, 1, 1, 4, ZEL_ORDER_PIXEL},
    {50, 33, 27, 17, 5, 9, 1, 2, ZEL_INTER_CUBIC, 6, 5, 3, ZEL_ORDER_PLANE},
    {29, 31, 29, 10, 1, 1, 1, 3, ZEL_INTER_LINEAR, 1, 9, 1, ZEL_ORDER_PIXEL},
};

TEST_F(DecimateBlur, PlainWalkMatchesDirectSums) {
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U})
        for (const WalkCase &k : kWalks) {
            // The distance from the start of the table gives the row number, which is how a
            // failing case is found.
            SCOPED_TRACE(std::to_string(depth) + " " + std::to_string(&k - kWalks));
            TestImage src = TestImage::make(k.srcW, k.srcH, depth, k.ch, k.order).randomize(k.srcW);
            TestImage dst = TestImage::make(k.dstW, k.dstH, depth, k.ch, k.order).fill(0);
            zelDecimateBlur(src.header(), dst.header(), k.xDst, k.xSrc, k.yDst, k.ySrc, k.interp,
                            k.xm, k.ym);
            const Grid g =
                gridFor(k.srcW, k.srcH, k.dstW, k.dstH, k.xDst, k.xSrc, k.yDst, k.ySrc, k.interp);
            // No border mode is set on src, so this walk counts outside pixels as 0 and needs
            // zeroOutside as its reference.
            expectMatches(dst, g, zeroOutside(src), k.xm, k.ym, depth == 8 ? 255 : 65535);
            EXPECT_TRUE(dst.guardsIntact());
        }
    EXPECT_TRUE(reports.empty());
}

TEST_F(DecimateBlur, TiledWalksMatchBorderFilledSums) {
    for (const WalkCase &k : kWalks)
        for (int tiledSide = 0; tiledSide < 2; ++tiledSide) {
            SCOPED_TRACE(std::to_string(&k - kWalks) + (tiledSide ? " tiled dst" : " tiled src"));
            TestImage plain =
                TestImage::make(k.srcW, k.srcH, ZEL_DEPTH_8U, k.ch, k.order).randomize(k.srcH);
            // One side is tiled at a time. With a tiled destination the source stays in memory but
            // still follows the replicate rule, so both variants share the same expected values.
            TestImage src = tiledSide ? plain.clone() : TestImage::tiledFrom(plain, 8, 16);
            zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
            // A throwaway image is built for its shape, which fills in the fields that makeTiled
            // needs.
            ImageShape shape = TestImage::make(k.dstW, k.dstH, ZEL_DEPTH_8U, k.ch, k.order).shape();
            TestImage dst = tiledSide ? TestImage::makeTiled(shape, 16, 8) : TestImage::make(shape);
            dst.fill(0);
            zelDecimateBlur(src.header(), dst.header(), k.xDst, k.xSrc, k.yDst, k.ySrc, k.interp,
                            k.xm, k.ym);
            const Grid g =
                gridFor(k.srcW, k.srcH, k.dstW, k.dstH, k.xDst, k.xSrc, k.yDst, k.ySrc, k.interp);
            expectMatches(dst, g, replicated(plain), k.xm, k.ym, 255);
            EXPECT_TRUE(dst.guardsIntact());
            if (tiledSide) {
                // Each tile handed out must have been given back by the time the call returns.
                EXPECT_EQ(dst.tiles().outstanding(), 0);
                EXPECT_EQ(dst.tiles().badReleases(), 0);
            } else {
                EXPECT_EQ(src.tiles().outstanding(), 0);
            }
        }
    EXPECT_TRUE(reports.empty());
}

// A large tiled source is cut into pieces; pieces continue one grid.
TEST_F(DecimateBlur, PiecesOfALargeTiledSourceMatchDirectSums) {
    TestImage plain = TestImage::make(1100, 70, ZEL_DEPTH_8U, 1).randomize(9);
    TestImage src = TestImage::tiledFrom(plain, 64, 32);
    zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
    TestImage dst = TestImage::make(440, 28, ZEL_DEPTH_8U, 1).fill(0);
    zelDecimateBlur(src.header(), dst.header(), 2, 5, 2, 5, ZEL_INTER_LINEAR, 3, 3);
    const Grid g = gridFor(1100, 70, 440, 28, 2, 5, 2, 5, ZEL_INTER_LINEAR);
    expectMatches(dst, g, replicated(plain), 3, 3, 255);
    int nx, ny;
    // Asks the library how it cuts this source. Without a count of 2 the comparison above would
    // pass with no seam between pieces having been crossed.
    ownDecimateBlurPieces(src.header(), 440, 28, &nx, &ny);
    EXPECT_EQ(nx, 2);
    EXPECT_EQ(ny, 1);
    EXPECT_EQ(src.tiles().outstanding(), 0);
}

// A destination ROI that starts inside a tile: the tiled destination gets
// the same pixels as a plain one (both read border-filled blocks), and
// nothing outside the ROI changes.
TEST_F(DecimateBlur, TiledDestinationRegionMatchesPlain) {
    for (int depth : {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_32F})
        for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR}) {
            SCOPED_TRACE(std::to_string(depth) + " " + std::to_string(interp));
            const int ch = depth == ZEL_DEPTH_1U ? 1 : 3;
            TestImage plainSrc = TestImage::make(70, 50, depth, ch).randomize(depth + 40);
            TestImage src = TestImage::tiledFrom(plainSrc, 16, 16);
            zelSetBorderMode(src.header(), ZEL_BORDER_WRAP, ZEL_SIDE_ALL, 0);
            TestImage plainDst = TestImage::make(45, 35, depth, ch).randomize(5);
            TestImage tiledDst = TestImage::tiledFrom(plainDst, 16, 8);
            plainDst.setRoi(0, 5, 3, 33, 27);
            tiledDst.setRoi(0, 5, 3, 33, 27);
            // 70 x 9 / 19 is 33.2, so 33 columns exactly fill the region. 50 x 2 / 3 is 33.3 rows,
            // cut to the 27 the region holds.
            zelDecimateBlur(src.header(), plainDst.header(), 9, 19, 2, 3, interp, 3, 2);
            zelDecimateBlur(src.header(), tiledDst.header(), 9, 19, 2, 3, interp, 3, 2);
            EXPECT_EQ(tiledDst.tiles().outstanding(), 0);
            EXPECT_TRUE(tiledDst.guardsIntact());
            // Float column sums are rounded at every update, so pieces that
            // start their walks on other rows agree only closely.
            const double tol = depth == ZEL_DEPTH_32F ? 1e-3 : 0;
            // Built with the shape and seed of plainDst, so it holds the pixels both destinations
            // had before the calls.
            const TestImage before = TestImage::make(45, 35, depth, ch).randomize(5);
            for (int y = 0; y < 35; ++y)
                for (int x = 0; x < 45; ++x) {
                    // The region is 33 x 27 at (5, 3), so it ends before column 38 and row 30.
                    // Pixels outside it are compared without tolerance, floats included.
                    const bool inside = x >= 5 && y >= 3 && x < 38 && y < 30;
                    for (int c = 0; c < ch; ++c) {
                        const double want =
                            inside ? plainDst.value(x, y, c) : before.value(x, y, c);
                        ASSERT_NEAR(tiledDst.value(x, y, c), want, inside ? tol : 0)
                            << x << "," << y;
                    }
                }
        }
    EXPECT_TRUE(reports.empty());
}

// The source's border rules decide the pixels outside it whether the source
// is held in memory or in tiles: both give the same bytes, for every rule,
// a non-zero constant and sides that differ included.
TEST_F(DecimateBlur, PlainSourceFollowsItsBorderRulesLikeTiles) {
    struct Rule {
        const char *name;
        // The order has to follow the side bits, since the loop below passes 1 << side with the
        // index of the mode.
        int modes[4];  // top, bottom, left, right
        int value;
    };
    const Rule rules[] = {
        {"constant 0", {0, 0, 0, 0}, 0},
        {"constant 200", {0, 0, 0, 0}, 200},
        {"replicate", {1, 1, 1, 1}, 0},
        {"reflect", {2, 2, 2, 2}, 0},
        {"wrap", {3, 3, 3, 3}, 0},
        {"mixed",
         {ZEL_BORDER_REPLICATE, ZEL_BORDER_WRAP, ZEL_BORDER_REFLECT, ZEL_BORDER_CONSTANT},
         77},
    };
    for (int depth : {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F})
        for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC})
            for (const Rule &r : rules) {
                if (depth == ZEL_DEPTH_1U && interp != ZEL_INTER_NN) continue;
                SCOPED_TRACE(std::to_string(depth) + " " + std::to_string(interp) + " " + r.name);
                const int ch = depth == ZEL_DEPTH_1U ? 1 : 3;
                TestImage plain = TestImage::make(37, 29, depth, ch).randomize(depth + interp);
                TestImage tiled = TestImage::tiledFrom(plain, 16, 8);
                for (int side = 0; side < 4; ++side) {
                    // The value goes to each side, but matters where the mode is constant. In the
                    // mixed rule that is the right side with 77.
                    zelSetBorderMode(plain.header(), r.modes[side], 1 << side, r.value);
                    zelSetBorderMode(tiled.header(), r.modes[side], 1 << side, r.value);
                }
                TestImage a = TestImage::make(18, 14, depth, ch).fill(0);
                TestImage b = TestImage::make(18, 14, depth, ch).fill(0);
                // A 5 x 3 box reaches two columns and one row past its centre, and the cubic adds
                // centres outside the image, so all four borders contribute. 37 and 29 pixels
                // halved fill the 18 x 14 outputs.
                zelDecimateBlur(plain.header(), a.header(), 1, 2, 1, 2, interp, 5, 3);
                zelDecimateBlur(tiled.header(), b.header(), 1, 2, 1, 2, interp, 5, 3);
                ASSERT_EQ(a.bytes(), b.bytes()) << firstDifference(a, b);
                EXPECT_TRUE(a.guardsIntact());
            }
    EXPECT_TRUE(reports.empty());
}

TEST_F(DecimateBlur, RegionsOfInterestAndChannels) {
    // Source ROI away from the edges, one channel of interest into a
    // one-channel image; only that channel is read.
    TestImage src = TestImage::make(40, 30, ZEL_DEPTH_8U, 3).randomize(10);
    // Channels of interest count from 1, so 2 is read below as value channel 1.
    src.setRoi(2, 6, 4, 20, 16);
    TestImage dst = TestImage::make(12, 10, ZEL_DEPTH_8U, 1).fill(0);
    dst.setRoi(0, 1, 1, 11, 9);
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_NN, 3, 3);
    // The region has room for 11 x 9, but 20 x 16 halved gives 10 x 8. The last column and row of
    // the region are not produced, and the loops stop before them.
    const Grid g = gridFor(20, 16, 11, 9, 1, 2, 1, 2, ZEL_INTER_NN);
    // Does not clip at the region: a box centred on its first column reads image column 5. The
    // edge of a region is not an edge of the image, so real neighbours are summed instead of
    // zeros.
    auto p = [&](int x, int y, int) { return src.value(x + 6, y + 4, 1); };
    for (int Y = 0; Y < g.dstH; ++Y)
        for (int X = 0; X < g.dstW; ++X)
            ASSERT_EQ(dst.value(X + 1, Y + 1),
                      int(float(boxSum(p, g.cols[X], g.rows[Y], 0, 3, 3)) * (1.0f / 9.0f)));
    EXPECT_EQ(dst.value(0, 0), 0);
    // A four-channel source into a three-channel destination writes three.
    TestImage four = TestImage::make(16, 16, ZEL_DEPTH_16U, 4).randomize(11);
    // Filled with 0 and then checked for writes past the image, not for its values.
    TestImage three = TestImage::make(8, 8, ZEL_DEPTH_16U, 3).fill(0);
    zelDecimateBlur(four.header(), three.header(), 1, 2, 1, 2, ZEL_INTER_LINEAR, 0, 0);
    EXPECT_TRUE(three.guardsIntact());
    EXPECT_TRUE(reports.empty());
}

TEST_F(DecimateBlur, PlanarAndPixelTwinsAgree) {
    for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR}) {
        TestImage px = TestImage::make(37, 29, ZEL_DEPTH_8U, 3).randomize(12);
        TestImage pl = TestImage::make(37, 29, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE);
        pl.copyPixelsFrom(px);
        TestImage a = TestImage::make(20, 15, ZEL_DEPTH_8U, 3).fill(0);
        TestImage b = TestImage::make(20, 15, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE).fill(0);
        // 37 x 4 / 7 allows 21 columns and 29 x 4 / 7 allows 16 rows, so here the destination
        // size, 20 x 15, sets the limit in both layouts.
        zelDecimateBlur(px.header(), a.header(), 4, 7, 4, 7, interp, 0, 0);
        zelDecimateBlur(pl.header(), b.header(), 4, 7, 4, 7, interp, 0, 0);
        EXPECT_EQ(firstDifference(a, b), "");
    }
}

TEST_F(DecimateBlur, CubicClampsAtSteps) {
    TestImage s8 = TestImage::make(40, 24, ZEL_DEPTH_8U, 1).fill(0);
    TestImage s16 = TestImage::make(40, 24, ZEL_DEPTH_16U, 1).fill(0);
    for (int y = 0; y < 24; ++y)
        for (int x = 20; x < 40; ++x) {
            s8.setValue(x, y, 0, 255);
            s16.setValue(x, y, 0, 65535);
        }
    TestImage d8 = TestImage::make(27, 16, ZEL_DEPTH_8U, 1).fill(7);
    TestImage d16 = TestImage::make(27, 16, ZEL_DEPTH_16U, 1).fill(7);
    // The step works out to about 1.52, so the edge at source column 20 falls between output 13
    // (19.75) and output 14 (21.27). A 1 x 1 mask keeps it sharp, which is where a cubic can leave
    // the pixel range.
    zelDecimateBlur(s8.header(), d8.header(), 2, 3, 2, 3, ZEL_INTER_CUBIC, 1, 1);
    zelDecimateBlur(s16.header(), d16.header(), 2, 3, 2, 3, ZEL_INTER_CUBIC, 1, 1);
    bool low = false, high = false;
    for (int X = 0; X < 27; ++X) {
        low |= d8.value(X, 8) == 0 && X > 10;
        high |= d8.value(X, 8) == 255 && X < 16;
        // Both depths must reach full scale at the same columns. 40 columns at 2 / 3 give 26
        // outputs, so column 26 keeps its fill of 7 in both images and both sides of the
        // comparison are false there.
        EXPECT_EQ(d8.value(X, 8) == 255, d16.value(X, 8) == 65535) << X;
    }
    EXPECT_TRUE(low);
    EXPECT_TRUE(high);
}

TEST_F(DecimateBlur, BitsCountSetPixelsAgainstHalf) {
    // Mask 2 x 1 holding one set bit: 1 x 0.5 >= 0.5.
    TestImage src = TestImage::make(16, 4, ZEL_DEPTH_1U, 1).fill(0);
    src.setBit(5, 2, 1);
    TestImage dst = TestImage::make(8, 2, ZEL_DEPTH_1U, 1).fill(0);
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_NN, 2, 1);
    const Grid g = gridFor(16, 4, 8, 2, 1, 2, 1, 2, ZEL_INTER_NN);
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 8; ++X) {
            const int cx = g.cols[X], cy = g.rows[Y];
            const bool covers = cy == 2 && (cx - 1 == 5 || cx == 5);
            EXPECT_EQ(dst.bit(X, Y), covers ? 1 : 0) << X << "," << Y;
        }
    // Random bits at an odd offset; the bits around the region are kept.
    TestImage rs = TestImage::make(50, 30, ZEL_DEPTH_1U, 1).randomize(13);
    TestImage rd = TestImage::make(30, 14, ZEL_DEPTH_1U, 1).randomize(14);
    const TestImage before = rd.clone();
    rd.setRoi(0, 3, 2, 17, 10);
    zelDecimateBlur(rs.header(), rd.header(), 1, 3, 1, 3, ZEL_INTER_NN, 3, 2);
    // 50 / 3 gives 16 columns in a region of 17, so the last column of the region must keep its
    // old bits.
    const Grid rg = gridFor(50, 30, 17, 10, 1, 3, 1, 3, ZEL_INTER_NN);
    auto p = zeroOutside(rs);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 30; ++x) {
            const int X = x - 3, Y = y - 2;
            int want = before.bit(x, y);
            // X and Y count from the region's corner. The bit is set when at least half the box is
            // set: 3 of 6 pixels pass, as the float nearest to 1 / 6 is slightly above it and the
            // product is not below 0.5.
            if (X >= 0 && Y >= 0 && X < rg.dstW && Y < rg.dstH)
                want = boxSum(p, rg.cols[X], rg.rows[Y], 0, 3, 2) * double(1.0f / 6.0f) >= 0.5;
            ASSERT_EQ(rd.bit(x, y), want) << x << "," << y;
        }
}

TEST_F(DecimateBlur, MissingTilesAreReportedAndReleased) {
    TestImage src = TestImage::make(48, 48, ZEL_DEPTH_8U, 1).randomize(15);
    TestImage dst = TestImage::makeTiled(TestImage::make(24, 24, ZEL_DEPTH_8U, 1).shape(), 8, 8);
    // 24 x 24 pixels in 8 x 8 tiles make a 3 x 3 set, and the tile in the middle is the one
    // refused.
    dst.tiles().fail(1, 1);
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_LINEAR, 0, 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().status, ZEL_STS_ERROR);
    EXPECT_EQ(reports.last().context, "Error get tile to write");
    EXPECT_EQ(reports.last().line, 1663);
    // Three tiles of the first row and two of the second: the walk goes row by row and stops at
    // the refused tile. The four tiles obtained before it must all have been released.
    EXPECT_EQ(dst.tiles().requests(ZEL_TILE_WRITE), 5);
    EXPECT_EQ(dst.tiles().outstanding(), 0);

    ownSetStatus(ZEL_STS_OK);
    reports.clear();
    TestImage tiledSrc = TestImage::tiledFrom(src, 16, 16);
    // The last of the 3 x 3 source tiles fails this time. A read failure has its own context and
    // line, different from those of a write failure.
    tiledSrc.tiles().fail(2, 2);
    TestImage plainDst = TestImage::make(24, 24, ZEL_DEPTH_8U, 1);
    zelDecimateBlur(tiledSrc.header(), plainDst.header(), 1, 2, 1, 2, ZEL_INTER_NN, 0, 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().context, "Error get tile to read");
    EXPECT_EQ(reports.last().line, 1662);
}

TEST_F(DecimateBlur, FloatFollowsTheBoxMean) {
    // Float sums of a constant: every in-image box gives the constant.
    TestImage src = TestImage::make(33, 21, ZEL_DEPTH_32F, 1).fill(2.5);
    for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC}) {
        TestImage tiled = TestImage::tiledFrom(src, 8, 8);
        // Replicated borders keep edge boxes at the constant too, so one expected value serves for
        // every output. The tolerance allows for the rounded weight 1 / 9.
        zelSetBorderMode(tiled.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
        TestImage dst = TestImage::make(16, 10, ZEL_DEPTH_32F, 1).fill(0);
        zelDecimateBlur(tiled.header(), dst.header(), 1, 2, 1, 2, interp, 3, 3);
        for (int Y = 0; Y < 10; ++Y)
            for (int X = 0; X < 16; ++X) ASSERT_NEAR(dst.value(X, Y), 2.5, 1e-5) << interp;
    }
    EXPECT_TRUE(reports.empty());
}

// ---- faster variants ---------------------------------------------------------

struct VariantCase {
    // Filled by position like WalkCase. Here a mask of 0 is allowed, because the reference is the
    // library's own plain run, which applies the same defaults.
    int srcW, srcH, dstW, dstH, xDst, xSrc, yDst, ySrc, xm, ym, ch, alpha, order, dstCh;
};

// Widths around the vector and group sizes, channel counts 1-4 with and
// without alpha, planes, a wider destination pixel, odd ratios; halvings
// with the default box; samples further apart than a vector's reach (a
// third, a fortieth); boxes wider than 8 columns, 16u boxes whose sums
// pass 2^24 (their float conversion rounds), 8u boxes whose column sums
// pass 2^16, and a row whose last group of 8 outputs holds fewer.
const VariantCase kVariants[] = {
    {83, 40, 41, 20, 1, 2, 1, 2, 0, 0, 1, 0, ZEL_ORDER_PIXEL, 1},
    {75, 31, 37, 15, 1, 2, 1, 2, 0, 0, 3, 0, ZEL_ORDER_PIXEL, 3},
    {66, 29, 33, 14, 1, 2, 1, 2, 0, 0, 4, 0, ZEL_ORDER_PIXEL, 4},
    {100, 30, 33, 10, 1, 3, 1, 3, 3, 3, 1, 0, ZEL_ORDER_PIXEL, 1},
    {400, 30, 10, 10, 1, 40, 1, 3, 3, 2, 1, 0, ZEL_ORDER_PIXEL, 1},
    {121, 37, 60, 18, 1, 2, 1, 2, 11, 9, 3, 0, ZEL_ORDER_PIXEL, 3},
    {90, 70, 30, 23, 1, 3, 1, 3, 30, 30, 1, 0, ZEL_ORDER_PIXEL, 1},
    {40, 620, 20, 20, 1, 2, 1, 31, 2, 300, 3, 0, ZEL_ORDER_PIXEL, 3},
    {31, 23, 15, 11, 1, 2, 1, 2, 4, 6, 3, 0, ZEL_ORDER_PIXEL, 3},
    {1920 / 8, 1080 / 8, 120, 68, 1, 2, 1, 2, 3, 3, 3, 0, ZEL_ORDER_PIXEL, 3},
    {67, 45, 40, 30, 3, 5, 2, 3, 5, 4, 1, 0, ZEL_ORDER_PIXEL, 1},
    {70, 41, 33, 17, 7, 15, 2, 5, 2, 7, 4, 4, ZEL_ORDER_PIXEL, 4},
    {53, 39, 31, 23, 3, 5, 3, 5, 3, 2, 3, 0, ZEL_ORDER_PLANE, 3},
    {48, 36, 24, 18, 1, 2, 1, 2, 4, 4, 3, 0, ZEL_ORDER_PIXEL, 4},
    {49, 37, 49, 24, 1, 1, 2, 3, 1, 3, 4, 0, ZEL_ORDER_PIXEL, 4},
    {91, 23, 37, 10, 2, 5, 3, 7, 9, 1, 2, 0, ZEL_ORDER_PIXEL, 2},
};

class DecimateBlurLevels : public CpuLevelTest<DecimateBlur> {};

TEST_P(DecimateBlurLevels, VariantsMatchReference) {
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U})
        for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC})
            for (const VariantCase &k : kVariants)
                // 0: plain walk (zero borders), 1: a source in memory with
                // border rules, 2: a tiled source.
                for (int walk = 0; walk < 3; ++walk) {
                    SCOPED_TRACE(std::to_string(depth) + " " + std::to_string(interp) + " " +
                                 std::to_string(&k - kVariants) + " walk " + std::to_string(walk));
                    ImageShape ss;
                    ss.width = k.srcW;
                    ss.height = k.srcH;
                    ss.depth = depth;
                    ss.nChannels = k.ch;
                    ss.alphaChannel = k.alpha;
                    ss.dataOrder = k.order;
                    TestImage plain = TestImage::make(ss).randomize(k.srcW * 7 + interp);
                    // All three walks start from the same pixels. Walk 0 is left without a border
                    // mode, which is what keeps it on the zero-border path.
                    TestImage src = walk == 2 ? TestImage::tiledFrom(plain, 16, 8) : plain.clone();
                    if (walk > 0)
                        zelSetBorderMode(src.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
                    ImageShape ds = ss;
                    ds.width = k.dstW;
                    ds.height = k.dstH;
                    ds.nChannels = k.dstCh;
                    // A source with alpha gets its destination alpha in the last channel,
                    // otherwise there is none.
                    ds.alphaChannel = k.alpha ? k.dstCh : 0;
                    // Four bytes more than the aligned row length, so rows do not follow each
                    // other directly and a vector store that runs past a row lands in padding that
                    // the byte comparison includes.
                    ds.widthStep = int(testWidthStep(k.dstW, depth, k.dstCh, k.order, 4)) + 4;
                    TestImage ref = TestImage::make(ds).randomize(3);
                    // Copied before either call, so pixels the call does not produce are equal in
                    // both images unless one run writes to them.
                    TestImage got = ref.clone();
                    atReference([&] {
                        zelDecimateBlur(src.header(), ref.header(), k.xDst, k.xSrc, k.yDst, k.ySrc,
                                        interp, k.xm, k.ym);
                    });
                    atLevel([&] {
                        zelDecimateBlur(src.header(), got.header(), k.xDst, k.xSrc, k.yDst, k.ySrc,
                                        interp, k.xm, k.ym);
                    });
                    ASSERT_EQ(ref.bytes(), got.bytes()) << firstDifference(ref, got);
                    EXPECT_TRUE(got.guardsIntact());
                }
    EXPECT_TRUE(reports.empty());
}

ZEL_INSTANTIATE_CPU_LEVELS(DecimateBlurLevels);

// ---- the caller's rounding mode ------------------------------------------------

const int kRoundingModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

// The grid is that of round-to-nearest whatever mode the caller runs in: no
// entry before the first row or column, no mask or size one off.
TEST_F(DecimateBlur, GridIgnoresTheCallersRoundingMode) {
    const int before = std::fegetround();
    for (int mode : kRoundingModes)
        for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " interp " + std::to_string(interp));
            // Must be built before the mode changes, since gridFor rounds in the current mode.
            const Grid want = gridFor(64, 48, 32, 24, 1, 2, 1, 2, interp);
            ASSERT_EQ(want.rows[0], 0);
            // Gives arrays of the right lengths. In nearest mode fx and fy are not passed to the
            // builder and keep the zeros of want, so the same four comparisons serve both
            // branches.
            Grid got = want;
            int w = 64, h = 48;
            std::fesetround(mode);
            if (interp == ZEL_INTER_NN)
                ownDecimateBlurTablesNN(32, int(got.cols.size()), int(got.rows.size()), 63.0 / 31.0,
                                        47.0 / 23.0, got.cols.data(), got.rows.data(), &w, &h);
            else
                ownDecimateBlurTables(32, int(got.cols.size()), int(got.rows.size()), 63.0 / 31.0,
                                      47.0 / 23.0, got.cols.data(), got.rows.data(), got.fx.data(),
                                      got.fy.data(), &w, &h, interp + 2);
            // Read while the mode is still set, to show that the builder put it back. The
            // comparisons wait until the usual mode is restored.
            EXPECT_EQ(std::fegetround(), mode);
            std::fesetround(before);
            EXPECT_EQ(got.cols, want.cols);
            EXPECT_EQ(got.rows, want.rows);
            EXPECT_EQ(got.fx, want.fx);
            EXPECT_EQ(got.fy, want.fy);
        }
    // Mask defaults and the produced size: a 2.5 ratio takes a 3 x 3 box (a
    // 2 x 2 one under downward rounding otherwise) and 8 of 12 columns (7
    // under downward rounding otherwise).
    TestImage src = TestImage::make(20, 20).randomize(41);
    for (int mode : kRoundingModes) {
        TestImage byDefault = TestImage::make(12, 12).fill(7);
        TestImage given = TestImage::make(12, 12).fill(7);
        std::fesetround(mode);
        zelDecimateBlur(src.header(), byDefault.header(), 2, 5, 2, 5, ZEL_INTER_NN, 0, 0);
        zelDecimateBlur(src.header(), given.header(), 2, 5, 2, 5, ZEL_INTER_NN, 3, 3);
        std::fesetround(before);
        EXPECT_EQ(byDefault.bytes(), given.bytes()) << "mode " << mode;
        int across = 0, down = 0;
        for (int k = 0; k < 12; ++k) {
            // A pixel that differs from the fill counts as written. This works with a fixed seed
            // as long as no output on the first row or column happens to be 7.
            across += given.value(k, 0) != 7;
            down += given.value(0, k) != 7;
        }
        EXPECT_EQ(across, 8) << "mode " << mode;
        EXPECT_EQ(down, 8) << "mode " << mode;
    }
    EXPECT_TRUE(reports.empty());
}

// Kept apart from DecimateBlurLevels because it is instantiated with
// ZEL_INSTANTIATE_ALL_CPU_LEVELS and not with the macro used there.
class DecimateBlurRounding : public CpuLevelTest<DecimateBlur> {};

// Under any caller mode a call reads only what it filled: two runs over
// differently poisoned heaps give the same bytes, the reference's bytes, and
// the caller's mode is unchanged afterwards.
TEST_P(DecimateBlurRounding, EveryModeIsDeterministicAndMatchesReference) {
    const int before = std::fegetround();
    // Fills blocks of 4 KB, 64 KB and 1 MB and frees them. Allocators often hand such blocks out
    // again, so a buffer the library reads before filling may show the pattern.
    auto poisonHeap = [](unsigned char pattern) {
        for (size_t size : {size_t(1) << 12, size_t(1) << 16, size_t(1) << 20}) {
            void *p = std::malloc(size);
            std::memset(p, pattern, size);
            std::free(p);
        }
    };
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U})
        for (int order : {ZEL_ORDER_PIXEL, ZEL_ORDER_PLANE}) {
            ImageShape ss;
            ss.width = 61;
            ss.height = 47;
            ss.depth = depth;
            ss.nChannels = 3;
            ss.dataOrder = order;
            TestImage src = TestImage::make(ss).randomize(depth + order);
            ImageShape ds = ss;
            ds.width = 30;
            ds.height = 23;
            for (int mode : kRoundingModes)
                for (int interp : {ZEL_INTER_LINEAR, ZEL_INTER_CUBIC}) {
                    SCOPED_TRACE("depth " + std::to_string(depth) + " order " +
                                 std::to_string(order) + " mode " + std::to_string(mode) +
                                 " interp " + std::to_string(interp));
                    TestImage ref = TestImage::make(ds).fill(0);
                    TestImage a = TestImage::make(ds).fill(0);
                    TestImage b = TestImage::make(ds).fill(0);
                    int after[3];
                    // The heap is poisoned right before the call, and the mode is read before it
                    // is restored. Otherwise afterMode would show the restored mode and not what
                    // the call left.
                    auto run = [&](TestImage &dst, unsigned char pattern, int *afterMode) {
                        poisonHeap(pattern);
                        std::fesetround(mode);
                        zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, interp, 3, 3);
                        *afterMode = std::fegetround();
                        std::fesetround(before);
                    };
                    atReference([&] { run(ref, 0x00, &after[0]); });
                    atLevel([&] {
                        // The patterns act differently when read as data: four bytes of 0x7f are a
                        // huge float, four of 0xff are a NaN or the integer -1. A stale read would
                        // thus be likely to make a and b differ.
                        run(a, 0x7f, &after[1]);
                        run(b, 0xff, &after[2]);
                    });
                    for (int m : after) EXPECT_EQ(m, mode);
                    ASSERT_EQ(a.bytes(), b.bytes()) << firstDifference(a, b);
                    ASSERT_EQ(ref.bytes(), a.bytes()) << firstDifference(ref, a);
                }
        }
    EXPECT_TRUE(reports.empty());
}

ZEL_INSTANTIATE_ALL_CPU_LEVELS(DecimateBlurRounding);

#if defined(__linux__)
// Destination tiles far larger than the image: a planar tile whose planes
// hold more than 2^31 elements is addressed plane by plane in 64 bits. The
// tile is an address range reserved without memory behind it.
TEST_F(DecimateBlur, PlanarTilesWithLargePlanes) {
    if (sizeof(void *) < 8) GTEST_SKIP() << "needs an 8 GB address range";
    const int tw = 65536, th = 40960;
    // 65536 x 40960 is 2684354560, above 2^31, and the three planes take about 8 GB. The cast
    // comes before the product because an int would overflow.
    const size_t plane = size_t(tw) * th, bytes = 3 * plane;
    // MAP_NORESERVE sets no swap aside, and pages get memory when first touched, so just the few
    // rows written cost any.
    void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    // The callback is a plain function without captures and can reach a local variable only if it
    // is static. It is assigned on a line of its own because a static initialiser would run just
    // once, even if the test is repeated.
    static char *tileData;
    tileData = static_cast<char *>(m);
    struct Server {
        // Hands out the same block for any tile position and sets the pointer to null in every
        // mode but write.
        static void ZEL_CALL callBack(const ZelImage *image, int, int, int mode) {
            image->tileInfo->tileData = mode == ZEL_TILE_WRITE ? tileData : nullptr;
        }
    };
    ZelTileInfo tiles{};
    tiles.callBack = Server::callBack;
    tiles.tileWidth = tw;
    tiles.tileHeight = th;
    TestImage plainDst = TestImage::make(16, 16, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE).fill(0);
    // Copies the geometry from a plain image, then drops its pixel pointer, size and row step so
    // that the tiles are the one place to write.
    ZelImage dst = *plainDst.header();
    dst.imageData = nullptr;
    dst.dataSize = 0;
    dst.widthStep = 0;
    dst.tileInfo = &tiles;
    TestImage src = TestImage::make(32, 32, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE).randomize(61);
    zelDecimateBlur(src.header(), plainDst.header(), 1, 2, 1, 2, ZEL_INTER_NN, 3, 3);
    zelDecimateBlur(src.header(), &dst, 1, 2, 1, 2, ZEL_INTER_NN, 3, 3);
    EXPECT_TRUE(reports.empty());
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(static_cast<unsigned char>(tileData[c * plane + size_t(y) * tw + x]),
                          plainDst.value(x, y, c))
                    << x << "," << y << "," << c;
    munmap(m, bytes);
}
#endif

// The faster kernels keep 32-bit box sums; masks whose sums could exceed
// them stay with the plain kernels, however large the masks.
TEST_F(DecimateBlur, FasterKernelsRefuseMasksBeyondTheirSums) {
    DecimateBlurState st{};
    // 2^25 x 2^30 and 2^30 x 2^30 would wrap to 0 in 32 bits, so the check cannot multiply in that
    // width. 182 x 182 is the smallest square over the signed limit: 33124 x 65535 is 2170781340,
    // above 2147483647, while 181 x 181 still fits.
    const int masks[][2] = {{1 << 25, 1 << 30}, {1 << 30, 1 << 30}, {1 << 16, 1 << 1}, {182, 182}};
    for (const auto &m : masks) {
        st.xMask = m[0];
        st.yMask = m[1];
        EXPECT_FALSE(ownDecimateBlurFastFits(st, ZEL_DEPTH_16U)) << m[0] << " x " << m[1];
    }
    // 8100 pixels of at most 255 sum to 2065500, far within 32 bits. With the same masks float is
    // refused for its depth.
    st.xMask = 90;
    st.yMask = 90;
    EXPECT_TRUE(ownDecimateBlurFastFits(st, ZEL_DEPTH_8U));
    EXPECT_FALSE(ownDecimateBlurFastFits(st, ZEL_DEPTH_32F));
}

// Tiles so wide that a tile row's byte length exceeds the int range cannot be
// addressed: the call is refused before any tile is requested.
TEST_F(DecimateBlur, TilesWiderThanARowStrideAreRefused) {
    static std::vector<char> buffer(1 << 16);
    static int requests;
    // Static because the callback needs it, and set back here because a static keeps its count if
    // the test runs again.
    requests = 0;
    struct Server {
        static void ZEL_CALL callBack(const ZelImage *image, int, int, int mode) {
            if (mode == ZEL_TILE_WRITE) ++requests;
            image->tileInfo->tileData = mode == ZEL_TILE_WRITE ? buffer.data() : nullptr;
        }
    };
    ZelTileInfo tiles{};
    tiles.callBack = Server::callBack;
    // Three channels of 2^30 pixels make a tile row of 3221225472 bytes, more than an int can
    // hold.
    tiles.tileWidth = 1 << 30;
    tiles.tileHeight = 8;
    TestImage shape = TestImage::make(16, 16, ZEL_DEPTH_8U, 3);
    ZelImage dst = *shape.header();
    dst.imageData = nullptr;
    dst.dataSize = 0;
    dst.widthStep = 0;
    dst.tileInfo = &tiles;
    TestImage src = TestImage::make(32, 32, ZEL_DEPTH_8U, 3).randomize(62);
    zelDecimateBlur(src.header(), &dst, 1, 2, 1, 2, ZEL_INTER_LINEAR, 0, 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().status, ZEL_STS_ERROR);
    // The refusal reports the same context and line as a tile that could not be obtained. The
    // request count of 0 tells the two apart.
    EXPECT_EQ(reports.last().context, "Error get tile to write");
    EXPECT_EQ(reports.last().line, 1663);
    EXPECT_EQ(requests, 0);
}

}  // namespace
