// The vector decimation engines against the reference, format by format:
// every depth, channel count (with and without an alpha channel), pixel and planar
// order, a channel of interest, at each CPU level. Widths are odd and long
// enough for the widest vector steps and their tails; the source ROI starts
// at an odd column, and the destination keeps a margin that must stay
// untouched.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_levels.h"
#include "decim_fixture.h"
#include "decimate/decim_table.h"
#include "frame/pool.h"

namespace {

struct Format {
    int depth, nChannels, alpha, order, coi;
};

std::vector<Format> formats() {
    std::vector<Format> out;
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F}) {
        for (int n = 1; n <= 4; ++n) {
            out.push_back({depth, n, 0, ZEL_ORDER_PIXEL, 0});
            if (n >= 2) {
                out.push_back({depth, n, n, ZEL_ORDER_PIXEL, 0});
                out.push_back({depth, n, 0, ZEL_ORDER_PLANE, 0});
            }
        }
        out.push_back({depth, 3, 0, ZEL_ORDER_PIXEL, 2});
        // Pixels wider than every unrolled width: the engines' general copy.
        out.push_back({depth, 5, 0, ZEL_ORDER_PIXEL, 0});
        out.push_back({depth, 4, 4, ZEL_ORDER_PLANE, 0});
        out.push_back({depth, 4, 0, ZEL_ORDER_PLANE, 3});
    }
    return out;
}

std::string describe(const Format &f) {
    return "depth " + std::to_string(f.depth) + " channels " + std::to_string(f.nChannels) +
           " alpha " + std::to_string(f.alpha) +
           (f.order == ZEL_ORDER_PLANE ? " planar" : " pixel") + " coi " + std::to_string(f.coi);
}

// Source pixels: random, the largest value in a block of rows (the largest
// sums), and for floats negative zeros in places (sums keep their sign only
// when formed as the reference forms them).
TestImage source(const Format &f, int w, int h, uint32_t seed) {
    ImageShape s;
    s.width = w;
    s.height = h;
    s.depth = f.depth;
    s.nChannels = f.nChannels;
    s.alphaChannel = f.alpha;
    s.dataOrder = f.order;
    TestImage im = TestImage::make(s).randomize(seed);
    const double top = f.depth == ZEL_DEPTH_16U ? 65535 : 255;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < f.nChannels; ++c) {
                if (y >= 4 && y < 8) im.setValue(x, y, c, top);
                // Negative zeros in 2 x 2 blocks from the ROI origin (1, 1).
                if (f.depth == ZEL_DEPTH_32F && ((x + 1) / 2 + (y + 1) / 2 + c) % 3 == 0)
                    im.setValue(x, y, c, -0.0);
            }
    return im;
}

TestImage target(const Format &f, int w, int h, uint32_t seed) {
    ImageShape s;
    s.width = w;
    s.height = h;
    s.depth = f.depth;
    s.nChannels = f.coi > 0 ? 1 : f.nChannels;
    s.alphaChannel = f.coi > 0 ? 0 : f.alpha;
    s.dataOrder = f.order;
    return TestImage::make(s).randomize(seed);
}

// -1 when the two images hold the same bytes (padding and margins
// included, so -0 and +0 differ); else the first differing byte.
long firstByte(const TestImage &a, const TestImage &b) {
    const std::vector<unsigned char> x = a.bytes(), y = b.bytes();
    if (x.size() != y.size()) return 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i]) return static_cast<long>(i);
    return -1;
}

struct Case {
    Ratio ratio;
    int interp;
};

class DecimEngines : public CpuLevelTest<DecimTest> {};

TEST_P(DecimEngines, GiveTheReferenceBytesForEveryFormat) {
    const Case cases[] = {
        {{1, 2, 1, 2}, ZEL_INTER_NN},
        {{1, 2, 1, 2}, ZEL_INTER_SUPER},
        {{2, 3, 2, 3}, ZEL_INTER_NN},
        {{2, 3, 2, 3}, ZEL_INTER_LINEAR},
        {{2, 3, 2, 3}, ZEL_INTER_SUPER},
        {{3, 5, 2, 3}, ZEL_INTER_SUPER},
        {{2, 3, 2, 3}, ZEL_INTER_CUBIC},
        {{3, 4, 2, 3}, ZEL_INTER_LINEAR},
        {{3, 4, 2, 3}, ZEL_INTER_CUBIC},
        {{1, 2, 2, 3}, ZEL_INTER_CUBIC},
        // Nearest columns at thirds, quarters, fifths and sevenths (whose
        // positions are not exact in binary) and a ratio near one.
        {{3, 4, 2, 3}, ZEL_INTER_NN},
        {{3, 5, 3, 4}, ZEL_INTER_NN},
        {{4, 7, 1, 3}, ZEL_INTER_NN},
        {{7, 8, 1, 1}, ZEL_INTER_NN},
    };
    // ROIs of 155 and 137 columns: halves, thirds and fifths of both end
    // the widest vector steps at different places of their tails.
    const int sh = 23;  // the ROI below has 21 rows
    uint32_t seed = 1;
    for (const int sw : {157, 139})
        for (const Format &f : formats())
            for (const Case &c : cases) {
                TestImage src = source(f, sw, sh, ++seed);
                src.setRoi(f.coi, 1, 1, sw - 2, sh - 2);
                const int dw = (sw - 2) * c.ratio.xDst / c.ratio.xSrc,
                          dh = (sh - 2) * c.ratio.yDst / c.ratio.ySrc;
                TestImage got = target(f, dw + 3, dh + 2, ++seed);
                got.setRoi(0, 1, 1, dw, dh);
                TestImage want = got.clone();
                atReference([&] {
                    ASSERT_EQ(decimate(src, want, c.ratio, c.interp), 1)
                        << describe(f)
                        << (reports.all().empty() ? "" : " " + reports.last().context);
                });
                atLevel([&] { ASSERT_EQ(decimate(src, got, c.ratio, c.interp), 1); });
                ASSERT_EQ(firstByte(want, got), -1)
                    << firstDifference(want, got) << ": " << describe(f) << " interp " << c.interp
                    << " ratio " << c.ratio.xDst << "/" << c.ratio.xSrc << " " << c.ratio.yDst
                    << "/" << c.ratio.ySrc << " width " << sw;
                ASSERT_TRUE(got.guardsIntact()) << describe(f);
            }
}

// A channel of interest into a destination with as many channels: the
// engines run on whole pixels into a buffer and only the channel is stored,
// so the other channels keep their random bytes exactly. The last case is
// tall enough for several buffer bands.
TEST_P(DecimEngines, ChannelOfInterestOfWholePixelsGivesTheReferenceBytes) {
    struct CoiCase {
        int depth, nChannels, coi, w, h;
        Ratio ratio;
        int interp;
    };
    const CoiCase cases[] = {
        {ZEL_DEPTH_8U, 3, 2, 157, 23, {2, 3, 2, 3}, ZEL_INTER_LINEAR},
        {ZEL_DEPTH_8U, 3, 1, 139, 21, {2, 3, 2, 3}, ZEL_INTER_SUPER},
        {ZEL_DEPTH_8U, 4, 4, 157, 23, {1, 2, 1, 2}, ZEL_INTER_NN},
        {ZEL_DEPTH_8U, 4, 3, 139, 23, {3, 4, 2, 3}, ZEL_INTER_CUBIC},
        {ZEL_DEPTH_16U, 3, 3, 157, 21, {3, 5, 2, 3}, ZEL_INTER_SUPER},
        {ZEL_DEPTH_16U, 4, 2, 139, 23, {2, 3, 2, 3}, ZEL_INTER_LINEAR},
        {ZEL_DEPTH_32F, 3, 2, 157, 23, {1, 2, 1, 2}, ZEL_INTER_SUPER},
        {ZEL_DEPTH_32F, 3, 1, 452, 602, {2, 3, 2, 3}, ZEL_INTER_LINEAR},
        // A whole ratio on one axis, whose tables the engines ask for.
        {ZEL_DEPTH_8U, 3, 2, 157, 23, {2, 3, 1, 2}, ZEL_INTER_LINEAR},
        {ZEL_DEPTH_16U, 4, 1, 139, 23, {1, 3, 2, 3}, ZEL_INTER_SUPER},
    };
    uint32_t seed = 500;
    for (const CoiCase &c : cases) {
        const Format f{c.depth, c.nChannels, 0, ZEL_ORDER_PIXEL, c.coi};
        TestImage src = source(f, c.w, c.h, ++seed);
        src.setRoi(c.coi, 1, 1, c.w - 2, c.h - 2);
        const int dw = (c.w - 2) * c.ratio.xDst / c.ratio.xSrc,
                  dh = (c.h - 2) * c.ratio.yDst / c.ratio.ySrc;
        TestImage got = TestImage::make(dw + 3, dh + 2, c.depth, c.nChannels).randomize(++seed);
        got.setRoi(c.coi, 2, 1, dw, dh);
        TestImage want = got.clone();
        atReference([&] { ASSERT_EQ(decimate(src, want, c.ratio, c.interp), 1); });
        atLevel([&] { ASSERT_EQ(decimate(src, got, c.ratio, c.interp), 1); });
        ASSERT_EQ(firstByte(want, got), -1) << firstDifference(want, got) << ": " << describe(f)
                                            << " interp " << c.interp << " width " << c.w;
        ASSERT_TRUE(got.guardsIntact()) << describe(f);
    }
}

// Bands of a call on several threads share what the engines form once from
// the call's tables (offsets, weights, output tables, the tables of stepped
// axes): thin bands at every row must still give the reference's bytes.
// Nearest rows stored past the caches (a large call's; any call here):
// rows that start on a vector boundary stream, the others do not, and all
// hold the reference bytes with the margins untouched.
TEST_P(DecimEngines, StreamedNearestRowsGiveTheReferenceBytes) {
    const Ratio ratios[] = {{2, 3, 2, 3}, {3, 5, 3, 4}, {1, 2, 1, 2}};
    ownDecimateSetStreamBytesForTest(1);
    const int sw = 301, sh = 43;
    uint32_t seed = 700;
    for (const Format &f : formats())
        for (const Ratio &q : ratios) {
            TestImage src = source(f, sw, sh, ++seed);
            src.setRoi(f.coi, 1, 1, sw - 2, sh - 2);
            const int dw = (sw - 2) * q.xDst / q.xSrc, dh = (sh - 2) * q.yDst / q.ySrc;
            // Rows from the first column: some start on a vector boundary.
            TestImage got = target(f, dw + 3, dh + 2, ++seed);
            got.setRoi(0, 0, 1, dw, dh);
            TestImage want = got.clone();
            atReference([&] { ASSERT_EQ(decimate(src, want, q, ZEL_INTER_NN), 1); });
            atLevel([&] { ASSERT_EQ(decimate(src, got, q, ZEL_INTER_NN), 1); });
            EXPECT_EQ(firstByte(want, got), -1)
                << firstDifference(want, got) << ": " << describe(f) << " ratio " << q.xDst << "/"
                << q.xSrc << " " << q.yDst << "/" << q.ySrc;
            EXPECT_TRUE(got.guardsIntact()) << describe(f);
        }
    ownDecimateSetStreamBytesForTest(0);
}

TEST_P(DecimEngines, BandsSharingTheCallsTablesGiveTheReferenceBytes) {
    const Case cases[] = {
        {{2, 3, 2, 3}, ZEL_INTER_NN},
        {{1, 3, 2, 3}, ZEL_INTER_SUPER},
        {{2, 3, 2, 3}, ZEL_INTER_SUPER},
        {{3, 5, 1, 4}, ZEL_INTER_SUPER},
    };
    const int previous = zelSetNumThreads(4);
    ownSetBandMinWorkForTest(0);
    ownSetBandRowsForTest(2);
    const int sw = 157, sh = 41;
    uint32_t seed = 900;
    for (const Format &f : formats())
        for (const Case &c : cases) {
            TestImage src = source(f, sw, sh, ++seed);
            src.setRoi(f.coi, 1, 1, sw - 2, sh - 2);
            const int dw = (sw - 2) * c.ratio.xDst / c.ratio.xSrc,
                      dh = (sh - 2) * c.ratio.yDst / c.ratio.ySrc;
            TestImage got = target(f, dw + 3, dh + 2, ++seed);
            got.setRoi(0, 1, 1, dw, dh);
            TestImage want = got.clone();
            atReference([&] { ASSERT_EQ(decimate(src, want, c.ratio, c.interp), 1); });
            atLevel([&] { ASSERT_EQ(decimate(src, got, c.ratio, c.interp), 1); });
            EXPECT_EQ(firstByte(want, got), -1)
                << firstDifference(want, got) << ": " << describe(f) << " interp " << c.interp
                << " ratio " << c.ratio.xDst << "/" << c.ratio.xSrc << " " << c.ratio.yDst << "/"
                << c.ratio.ySrc;
            EXPECT_TRUE(got.guardsIntact()) << describe(f);
        }
    ownSetBandRowsForTest(0);
    ownSetBandMinWorkForTest(kOwnBandMinWork);
    zelSetNumThreads(previous);
}

// Every vector level carries an engine for each interpolation of the 8-,
// 16- and 32-bit depths (a merge that drops one slot leaves the reference
// running there, with the same bytes, so only this notices).
TEST_P(DecimEngines, EveryLevelHasAnEngineForEveryDepthAndInterpolation) {
    const DecimKernels &t = ownDecimKernelsAt(level());
    for (int d = 1; d < kDecimDepths; ++d)
        for (int k = 0; k < kDecimTypes; ++k)
            EXPECT_NE(t.k[d][k].twin, nullptr) << "depth " << d << " type " << k;
}

ZEL_INSTANTIATE_CPU_LEVELS(DecimEngines);

}  // namespace
