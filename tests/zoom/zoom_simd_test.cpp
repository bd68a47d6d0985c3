// Vector zoom kernels against the references: every vector level gives the
// same bytes over random images of widths 1...70, channel counts 1...4,
// both data orders, ratios up and down, ROI offsets, and destinations with
// spare channels.
#include <algorithm>
#include <cstring>
#include <random>

#include "cpu_levels.h"
#include "zoom_support.h"

namespace {

class ZoomLevels : public CpuLevelTest<ZoomTest> {};

TEST_P(ZoomLevels, VariantsMatchTheReference) {
    std::mt19937 gen(30);
    const int ratios[][2] = {{2, 1}, {5, 2}, {5, 3}, {1, 1}, {3, 4}, {2, 3}, {1, 2}, {7, 9}};
    const int depths[] = {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F};
    for (int w = 1; w <= 70; ++w)
        for (int depth : depths)
            for (int interp = 0; interp < 3; ++interp) {
                const auto &r = ratios[gen() % 8];
                const int nCh = 1 + static_cast<int>(gen() % 4);
                const int h = 1 + static_cast<int>(gen() % 9);
                const int spare = gen() % 4 == 0 ? 1 : 0;  // destination with one more channel
                const int order = gen() % 3 == 0 ? ZEL_ORDER_PLANE : ZEL_ORDER_PIXEL;
                TestImage src = TestImage::make(w + 3, h + 2, depth, nCh, order).randomize(gen());
                src.setRoi(0, static_cast<int>(gen() % 4), static_cast<int>(gen() % 3), w, h);
                if (depth == ZEL_DEPTH_8U && gen() % 3 == 0) {
                    // Few levels: many sums land on integers, where the vector
                    // cubic pass must take its exact double path.
                    for (int y = 0; y < h + 2; ++y)
                        for (int x = 0; x < w + 3; ++x)
                            for (int c = 0; c < nCh; ++c)
                                src.setValue(x, y, c, static_cast<int>(src.value(x, y, c)) & 0xC0);
                }
                if (gen() % 8 == 0) {  // a run of extremes in one corner
                    for (int x = 0; x < w + 3; x += 2)
                        for (int c = 0; c < nCh; ++c)
                            src.setValue(x, 0, c, depth == ZEL_DEPTH_8U ? 255 : 65535);
                }
                const int dw = w * r[0] / r[1] + 2, dh = h * r[0] / r[1] + 2;
                ImageShape ds;
                ds.width = dw + 1;
                ds.height = dh + 1;
                ds.depth = depth;
                ds.nChannels = nCh + spare;
                ds.alphaChannel = spare ? nCh + 1 : 0;
                ds.dataOrder = order;
                TestImage ref = TestImage::make(ds).randomize(gen());
                ref.setRoi(0, 1, 1, dw, dh);
                TestImage got = ref.clone();
                SCOPED_TRACE(testing::Message()
                             << "w " << w << " h " << h << " depth " << depth << " interp "
                             << interp << " nCh " << nCh << " spare " << spare << " ratio " << r[0]
                             << "/" << r[1] << " order " << order);
                atReference([&] { resize(src, ref, r[0], r[1], r[0], r[1], interp); });
                atLevel([&] { resize(src, got, r[0], r[1], r[0], r[1], interp); });
                EXPECT_EQ(firstDifference(ref, got), "");
                EXPECT_TRUE(got.guardsIntact());
                ASSERT_TRUE(reports.empty());
            }
}

// 16- and 32-bit linear and cubic twins over the source layouts they read
// differently: one channel (taps of neighbouring columns in one vector),
// pixels of 2, 3 and 4 channels (one pixel per vector, lanes past the
// channels discarded), a source with an alpha channel the call skips and a
// channel of interest (pixel step above the channel count). Widths around
// the vector sizes and wide rows; 2x and 2.5x enlargements (the repeated
// source rows share the vertical pass), odd ratios (8/7: windows of eight
// columns reach their last sample) and a reduction. The
// whole destination buffer must hold the reference's bytes.
TEST_P(ZoomLevels, DeepLayoutsMatchTheReferenceBytes) {
    struct Layout {
        const char *name;
        int srcChannels, srcAlpha, srcCoi, dstChannels;
    };
    const Layout layouts[] = {
        {"C1", 1, 0, 0, 1},
        {"C2", 2, 0, 0, 2},
        {"C3", 3, 0, 0, 3},
        {"C4", 4, 0, 0, 4},
        {"C3 of C4+alpha", 4, 4, 0, 3},
        {"COI 2 of C3", 3, 0, 2, 1},
    };
    const int ratios[][2] = {{2, 1}, {5, 2}, {7, 3}, {8, 7}, {3, 5}};
    const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 17, 31, 33, 65, 130};
    std::mt19937 gen(24);
    for (const Layout &l : layouts)
        for (int depth : {ZEL_DEPTH_16U, ZEL_DEPTH_32F})
            for (int interp : {ZEL_INTER_LINEAR, ZEL_INTER_CUBIC})
                for (const auto &r : ratios)
                    for (int w : widths) {
                        const int h = 1 + static_cast<int>(gen() % 6);
                        ImageShape ss;
                        ss.width = w + 1;
                        ss.height = h + 1;
                        ss.depth = depth;
                        ss.nChannels = l.srcChannels;
                        ss.alphaChannel = l.srcAlpha;
                        TestImage src = TestImage::make(ss).randomize(gen());
                        src.setRoi(l.srcCoi, 1, 1, w, h);
                        const int dw = std::max(1, w * r[0] / r[1]),
                                  dh = std::max(1, h * r[0] / r[1]);
                        TestImage ref =
                            TestImage::make(dw, dh, depth, l.dstChannels).randomize(gen());
                        TestImage got = ref.clone();
                        SCOPED_TRACE(testing::Message() << l.name << " depth " << depth
                                                        << " interp " << interp << " ratio " << r[0]
                                                        << "/" << r[1] << " w " << w << " h " << h);
                        atReference([&] { resize(src, ref, r[0], r[1], r[0], r[1], interp); });
                        atLevel([&] { resize(src, got, r[0], r[1], r[0], r[1], interp); });
                        ASSERT_TRUE(reports.empty());
                        EXPECT_EQ(std::memcmp(ref.header()->imageData, got.header()->imageData,
                                              static_cast<size_t>(ref.header()->dataSize)),
                                  0)
                            << firstDifference(ref, got);
                        EXPECT_TRUE(got.guardsIntact());
                    }
}

// Destinations of several megabytes are written past the caches from each
// row's first 32-byte boundary on: a region one pixel in (rows start off a
// boundary), 32-byte rows with and without padding, and rows whose step
// breaks the alignment from row to row, each against the reference bytes.
// One thread, so that one kernel call writes the whole destination.
TEST_P(ZoomLevels, LargeDestinationsMatchTheReferenceBytes) {
    struct OneThread {
        int before = zelSetNumThreads(1);
        ~OneThread() { zelSetNumThreads(before); }
    } one;
    struct Case {
        int depth, channels, width, height, widthStep;  // widthStep 0: unpadded
    };
    const Case cases[] = {{ZEL_DEPTH_16U, 1, 1536, 1400, 0},
                          {ZEL_DEPTH_16U, 3, 801, 900, 4864},
                          {ZEL_DEPTH_32F, 1, 1201, 900, 4832},
                          {ZEL_DEPTH_32F, 3, 640, 560, 7744},
                          {ZEL_DEPTH_32F, 4, 520, 520, 8352 + 4}};
    std::mt19937 gen(7);
    for (const Case &c : cases)
        for (int interp : {ZEL_INTER_LINEAR, ZEL_INTER_CUBIC}) {
            const int sw = c.width / 2 + 1, sh = c.height / 2 + 1;
            TestImage src = TestImage::make(sw, sh, c.depth, c.channels).randomize(gen());
            ImageShape ds;
            ds.width = c.width;
            ds.height = c.height;
            ds.depth = c.depth;
            ds.nChannels = c.channels;
            ds.widthStep = c.widthStep;
            TestImage ref = TestImage::make(ds).randomize(gen());
            ref.setRoi(0, 1, 1, c.width - 2, c.height - 1);
            TestImage got = ref.clone();
            SCOPED_TRACE(testing::Message() << "depth " << c.depth << " channels " << c.channels
                                            << " width " << c.width << " interp " << interp);
            atReference([&] { resize(src, ref, 2, 1, 2, 1, interp); });
            atLevel([&] { resize(src, got, 2, 1, 2, 1, interp); });
            ASSERT_TRUE(reports.empty());
            EXPECT_EQ(std::memcmp(ref.header()->imageData, got.header()->imageData,
                                  static_cast<size_t>(ref.header()->dataSize)),
                      0)
                << firstDifference(ref, got);
            EXPECT_TRUE(got.guardsIntact());
        }
}

// The vector kernels take destination pixels in groups and decide per
// group whether its sources fit one or two vector loads. Ratios whose
// groups of eight or sixteen pixels span just under, just at and just over
// such a window, on rows long enough for many groups and a part group, with
// the source ROI placed so that the last groups meet the row's end. Halving
// an even width reads most groups' sample pairs as consecutive bytes or
// pixels of one window; an odd width shifts them part way.
TEST_P(ZoomLevels, GroupSpansAtTheirLimitsMatchTheReference) {
    struct Ratio {
        int dst, src;
    };
    const Ratio ratios[] = {{1, 1}, {8, 7}, {7, 8}, {6, 5},   {5, 4},   {8, 9}, {9, 8},
                            {4, 5}, {2, 1}, {5, 2}, {16, 15}, {15, 16}, {1, 2}};
    std::mt19937 gen(24);
    for (const Ratio &r : ratios)
        for (int nCh = 1; nCh <= 4; ++nCh)
            for (int interp = 0; interp < 3; ++interp)
                for (int order : {ZEL_ORDER_PIXEL, ZEL_ORDER_PLANE}) {
                    const int w = 61 + static_cast<int>(gen() % 40), h = 5, x = 1 + gen() % 3;
                    TestImage src =
                        TestImage::make(w + x, h, ZEL_DEPTH_8U, nCh, order).randomize(gen());
                    src.setRoi(0, x, 0, w, h);
                    const int dw = w * r.dst / r.src, dh = h * r.dst / r.src;
                    TestImage ref =
                        TestImage::make(dw, dh, ZEL_DEPTH_8U, nCh, order).randomize(gen());
                    TestImage got = ref.clone();
                    SCOPED_TRACE(testing::Message()
                                 << "ratio " << r.dst << "/" << r.src << " w " << w << " nCh "
                                 << nCh << " interp " << interp << " order " << order);
                    atReference([&] { resize(src, ref, r.dst, r.src, r.dst, r.src, interp); });
                    atLevel([&] { resize(src, got, r.dst, r.src, r.dst, r.src, interp); });
                    EXPECT_EQ(firstDifference(ref, got), "");
                    EXPECT_TRUE(got.guardsIntact());
                    ASSERT_TRUE(reports.empty());
                }
}

// Masked destinations and a channel of interest: the vector kernels compute
// rows into a buffer (every channel of the pixel, for nearest neighbour and
// linear reductions of one channel) and move them in through the mask.
// Masks with a random pattern start at odd bit offsets (their ROI), the
// destination keeps random bytes outside what may be written, and the last
// case is tall enough for several buffer bands.
TEST_P(ZoomLevels, MaskedAndChannelOfInterestMatchTheReference) {
    struct Case {
        int w, h, depth, nCh, interp, dst, src;
        bool mask, coi;
    };
    const Case cases[] = {
        {37, 9, ZEL_DEPTH_8U, 3, ZEL_INTER_LINEAR, 1, 2, true, false},
        {37, 9, ZEL_DEPTH_8U, 3, ZEL_INTER_LINEAR, 1, 2, false, true},
        {41, 7, ZEL_DEPTH_8U, 4, ZEL_INTER_NN, 2, 3, true, true},
        {29, 6, ZEL_DEPTH_8U, 1, ZEL_INTER_CUBIC, 2, 1, true, false},
        {53, 5, ZEL_DEPTH_8U, 3, ZEL_INTER_CUBIC, 5, 2, false, true},
        {33, 8, ZEL_DEPTH_8U, 4, ZEL_INTER_LINEAR, 2, 1, true, true},
        {96, 9, ZEL_DEPTH_8U, 1, ZEL_INTER_LINEAR, 1, 2, true, false},
        {66, 7, ZEL_DEPTH_8U, 4, ZEL_INTER_LINEAR, 1, 2, true, true},
        {35, 7, ZEL_DEPTH_16U, 3, ZEL_INTER_LINEAR, 2, 1, true, false},
        {35, 7, ZEL_DEPTH_16U, 3, ZEL_INTER_NN, 1, 2, false, true},
        {30, 9, ZEL_DEPTH_16U, 4, ZEL_INTER_CUBIC, 2, 3, true, true},
        {31, 6, ZEL_DEPTH_32F, 3, ZEL_INTER_LINEAR, 3, 4, true, false},
        {31, 6, ZEL_DEPTH_32F, 3, ZEL_INTER_CUBIC, 2, 1, false, true},
        {27, 8, ZEL_DEPTH_32F, 1, ZEL_INTER_NN, 5, 2, true, false},
        {300, 400, ZEL_DEPTH_32F, 4, ZEL_INTER_LINEAR, 2, 1, true, true},
    };
    std::mt19937 gen(41);
    for (const Case &c : cases) {
        const int dw = c.w * c.dst / c.src, dh = c.h * c.dst / c.src;
        SCOPED_TRACE(testing::Message() << "w " << c.w << " depth " << c.depth << " nCh " << c.nCh
                                        << " interp " << c.interp << " ratio " << c.dst << "/"
                                        << c.src << " mask " << c.mask << " coi " << c.coi);
        const int coi = c.coi ? 1 + static_cast<int>(gen() % c.nCh) : 0;
        TestImage src =
            TestImage::make(c.w + 2, c.h + 1, c.depth, c.nCh, ZEL_ORDER_PIXEL).randomize(gen());
        src.setRoi(coi, 1, 1, c.w, c.h);
        TestImage ref =
            TestImage::make(dw + 3, dh + 2, c.depth, c.nCh, ZEL_ORDER_PIXEL).randomize(gen());
        ref.setRoi(coi, 3, 1, dw, dh);
        if (c.mask) {
            const int mx = 1 + 2 * static_cast<int>(gen() % 3);  // 1, 3 or 5
            TestImage &m = ref.setMask(TestImage::make(dw + mx + 4, dh + 1, ZEL_DEPTH_1U, 1));
            m.randomize(gen());
            m.setRoi(0, mx, 1, dw + 4, dh);
        }
        TestImage got = ref.clone();
        atReference([&] { resize(src, ref, c.dst, c.src, c.dst, c.src, c.interp); });
        atLevel([&] { resize(src, got, c.dst, c.src, c.dst, c.src, c.interp); });
        EXPECT_EQ(firstDifference(ref, got), "");
        EXPECT_TRUE(got.guardsIntact());
        ASSERT_TRUE(reports.empty());
    }
}

ZEL_INSTANTIATE_CPU_LEVELS(ZoomLevels);

}  // namespace
