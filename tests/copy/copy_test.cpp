// zelCopy and zelSet: checks and reports, channel selection, masks (the
// 1-bit masked sequence included), and tiled copies equal to plain ones,
// all against a per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "copy/copy.h"
#include "frame/error.h"
#include "images.h"
#include "report_capture.h"

namespace {

// Compares zelCopy and zelSet with slow models that handle one pixel at a time. regionOf turns an
// image header into a clipped rectangle and a channel range, and referenceCopy uses these to write
// the expected result into a clone of the destination, which has to be taken before the real call.
// The random tests draw layouts, regions and masks from fixed seeds, and tiled images are compared
// with a plain run that starts from the same pixels. The fixture resets the library status around
// each test, and tests that provoke several errors reset it between calls as well.
class Copy : public testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
};

// The part of an image an operation works on: a rectangle in image coordinates, the number of
// channels processed and the zero-based index of the first one. w or h can be 0, which means
// nothing is processed.
struct Region {
    int x, y, w, h, nCh, first;
};
Region regionOf(const TestImage &im) {
    const ZelImage *h = im.header();
    Region r{0, 0, h->width, h->height, h->nChannels, 0};
    if (h->roi) {
        // The offsets are kept as given, while the size is cut at the right and bottom edges.
        // Width 10 with offset 3 and region width 9 gives 7 columns; an offset beyond the edge
        // gives 0 rather than a negative size.
        r.x = h->roi->xOffset;
        r.y = h->roi->yOffset;
        r.w = std::max(0, std::min(h->roi->width, h->width - r.x));
        r.h = std::max(0, std::min(h->roi->height, h->height - r.y));
    }
    // A channel of interest counts from 1 and takes priority over alpha, so selecting 4 in an
    // image whose alpha is channel 4 processes the alpha channel itself. Without it, alpha is left
    // out by dropping the last channel, which is right only when alpha is the last one.
    const int g = h->roi ? h->roi->coi : 0;
    if (g > 0) r.nCh = 1, r.first = g - 1;
    else if (h->alphaChannel) r.nCh = h->nChannels - 1;
    return r;
}

// The copy by the pixel model: every processed element of the common
// rectangle whose governing bits are 1.
void referenceCopy(const TestImage &src, TestImage &dst, const TestImage *m1, const TestImage *m2) {
    // The common size is the smallest of up to four regions, while each image keeps its own
    // starting point. A null mask sets no limit. The channel loop counts by the destination, so
    // the source must offer the same number of processed channels.
    const Region s = regionOf(src), d = regionOf(dst);
    int w = std::min(s.w, d.w), h = std::min(s.h, d.h);
    Region r1{}, r2{};
    if (m1) r1 = regionOf(*m1), w = std::min(w, r1.w), h = std::min(h, r1.h);
    if (m2) r2 = regionOf(*m2), w = std::min(w, r2.w), h = std::min(h, r2.h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A pixel is skipped as soon as one mask has a 0 bit there, so with two masks both
            // bits must be 1.
            if (m1 && !m1->bit(r1.x + x, r1.y + y)) continue;
            if (m2 && !m2->bit(r2.x + x, r2.y + y)) continue;
            for (int c = 0; c < d.nCh; ++c)
                dst.setValue(d.x + x, d.y + y, d.first + c,
                             src.value(s.x + x, s.y + y, s.first + c));
        }
}

TEST_F(Copy, SameHeaderDoesNothing) {
    TestImage a = TestImage::make(5, 5).randomize(1);
    // The saved bytes show that passing one header twice changes no pixel and also raises no
    // report.
    const auto before = a.bytes();
    ReportCapture cap;
    zelCopy(a.header(), a.header());
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(a.bytes(), before);
}

TEST_F(Copy, FormatChecksAreAllReported) {
    ImageShape s;
    s.width = s.height = 4;
    s.nChannels = 3;
    TestImage a = TestImage::make(s);
    // a was already made from s, so changing depth, origin and order here affects only b and gives
    // one call three mismatches at once.
    s.depth = ZEL_DEPTH_16U;
    s.origin = ZEL_ORIGIN_BOTTOM;
    s.dataOrder = ZEL_ORDER_PLANE;
    TestImage b = TestImage::make(s);
    const auto before = b.bytes();
    ReportCapture cap;
    zelCopy(a.header(), b.header());
    ASSERT_EQ(cap.all().size(), 3u);
    const char *contexts[] = {"srcImage->depth != dstImage->depth",
                              "srcImage->origin != dstImage->origin",
                              "srcImage->dataOrder != dstImage->dataOrder"};
    // All three reports carry the same line number, so the context text and its position in the
    // list tell the checks apart. Checking must therefore go on after the first mismatch.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cap.all()[i].status, ZEL_STS_BAD_ARGUMENT);
        EXPECT_EQ(cap.all()[i].context, contexts[i]);
        EXPECT_EQ(cap.all()[i].line, 63);
        EXPECT_EQ(cap.all()[i].function, "zelCopy");
        EXPECT_EQ(cap.all()[i].file, "zelsce");
    }
    // Even with several reports, the rejected call must leave the destination as it was.
    EXPECT_EQ(b.bytes(), before);

    ownSetStatus(ZEL_STS_OK);
    cap.clear();
    zelCopy(nullptr, a.header());
    ASSERT_EQ(cap.all().size(), 1u);
    EXPECT_EQ(cap.last().status, ZEL_STS_NULL_HEADER);
    EXPECT_EQ(cap.last().context, "Incorrect Image");
    EXPECT_EQ(cap.last().line, 61);
    ownSetStatus(ZEL_STS_OK);
    zelCopy(a.header(), nullptr);
    EXPECT_EQ(cap.last().line, 62);

    // Single-channel images of different orders are accepted.
    ownSetStatus(ZEL_STS_OK);
    cap.clear();
    // With one channel, planar and pixel order describe the same layout, so this pair is copied
    // without a report.
    TestImage g1 = TestImage::make(6, 3).randomize(2);
    TestImage g2 = TestImage::make(6, 3, ZEL_DEPTH_8U, 1, ZEL_ORDER_PLANE);
    zelCopy(g1.header(), g2.header());
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(firstDifference(g1, g2), "");
}

TEST_F(Copy, ProcessedChannelCountsMustAgree) {
    TestImage a = TestImage::make(4, 4, ZEL_DEPTH_8U, 3), b = TestImage::make(4, 4);
    const auto before = b.bytes();
    ReportCapture cap;
    // Three channels against one, with no channel of interest to narrow the source, must be
    // refused before anything is written.
    zelCopy(a.header(), b.header());
    ASSERT_EQ(cap.all().size(), 1u);
    EXPECT_EQ(cap.last().status, ZEL_STS_BAD_ARGUMENT);
    EXPECT_EQ(
        cap.last().context,
        "Number of processed channels of srcImage != Number of processed channels of dstImage");
    EXPECT_EQ(cap.last().line, 281);
    EXPECT_EQ(b.bytes(), before);
}

TEST_F(Copy, ChannelOfInterestAndAlphaAreHonoured) {
    // coi 2 on both pixel-order images: only channel 2.
    TestImage a = TestImage::make(7, 3, ZEL_DEPTH_16S, 3).randomize(1);
    TestImage b = TestImage::make(7, 3, ZEL_DEPTH_16S, 3).randomize(2);
    // The channel of interest counts from 1 and the channel index in value() from 0, so coi 2 is
    // the c == 1 branch in the check below.
    a.setRoi(2, 0, 0, 7, 3);
    b.setRoi(2, 0, 0, 7, 3);
    TestImage before = b.clone();
    ReportCapture cap;
    zelCopy(a.header(), b.header());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(b.value(x, y, c), c == 1 ? a.value(x, y, c) : before.value(x, y, c));

    // Planar with alpha on both: the alpha plane stays.
    ImageShape s;
    s.width = 9;
    s.height = 2;
    // Channel 4 is alpha, index 3 in the loop below, so three planes are copied and the fourth
    // keeps what q held before.
    s.nChannels = s.alphaChannel = 4;
    s.dataOrder = ZEL_ORDER_PLANE;
    TestImage p = TestImage::make(s).randomize(3), q = TestImage::make(s).randomize(4);
    TestImage qBefore = q.clone();
    zelCopy(p.header(), q.header());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(q.value(x, y, c), c < 3 ? p.value(x, y, c) : qBefore.value(x, y, c));
    EXPECT_TRUE(cap.empty());
}

TEST_F(Copy, ZeroMaskLeavesDestination) {
    TestImage a = TestImage::make(20, 4, ZEL_DEPTH_8U, 3).randomize(1);
    TestImage b = TestImage::make(20, 4, ZEL_DEPTH_8U, 3).randomize(2);
    // The mask covers the whole destination with zeros, so even a full-size copy may not touch one
    // byte.
    b.setMask(TestImage::make(20, 4, ZEL_DEPTH_1U).fill(0));
    const auto before = b.bytes();
    zelCopy(a.header(), b.header());
    EXPECT_EQ(b.bytes(), before);
}

// One pixel format for the random tests. alpha is the number of the alpha channel counted from 1,
// or 0 for none.
struct Layout {
    int depth, nChannels, order, alpha;
};
// Where alpha is set it equals nChannels. A new entry has to keep to this, because regionOf leaves
// out the last channel whatever number alpha holds.
const Layout kLayouts[] = {
    {ZEL_DEPTH_1U, 1, 0, 0},  {ZEL_DEPTH_8U, 1, 0, 0},  {ZEL_DEPTH_8U, 3, 0, 0},
    {ZEL_DEPTH_8S, 4, 0, 4},  {ZEL_DEPTH_8U, 3, 1, 0},  {ZEL_DEPTH_16U, 2, 0, 0},
    {ZEL_DEPTH_16S, 3, 1, 3}, {ZEL_DEPTH_32S, 1, 0, 0}, {ZEL_DEPTH_32F, 3, 0, 0},
    {ZEL_DEPTH_32F, 2, 1, 0},
};

TestImage randomMaskFor(std::mt19937 &g, int w, int h) {
    // The mask may be up to 2 pixels larger than asked in each direction. The compiler may
    // evaluate the two size arguments in either order, so one seed can give different masks on
    // different toolchains; expectations are therefore taken from the mask itself.
    TestImage m =
        TestImage::make(w + static_cast<int>(g() % 3), h + static_cast<int>(g() % 3), ZEL_DEPTH_1U)
            .randomize(g());
    // Half of the masks get an offset region of the full requested size, which can run past the
    // mask's edge. With w = 20, a mask 21 wide and offset 4, only 17 columns are left and the copy
    // has to shrink to them.
    if (g() % 2) m.setRoi(0, static_cast<int>(g() % 5), static_cast<int>(g() % 3), w, h);
    return m;
}

// Random regions, channel selections and masks on plain images, each
// layout against the pixel model.
TEST_F(Copy, PlainAndMaskedCopiesMatchPixelModel) {
    std::mt19937 g(17);
    for (const Layout &l : kLayouts)
        for (int iter = 0; iter < 40; ++iter) {
            ImageShape s;
            s.depth = l.depth;
            s.nChannels = l.nChannels;
            s.dataOrder = l.order;
            s.alphaChannel = l.alpha;
            s.width = 1 + static_cast<int>(g() % 45);
            s.height = 1 + static_cast<int>(g() % 6);
            TestImage a = TestImage::make(s).randomize(g());
            // The destination may be up to 4 pixels wider and has a row alignment of 4, 8, 16 or
            // 32, so source and destination rows can differ in length and the copy cannot assume
            // one shared step.
            ImageShape t = s;
            t.width += static_cast<int>(g() % 5);
            t.rowAlign = 4 << (g() % 4);
            TestImage b = TestImage::make(t).randomize(g());
            // About one round in three on multi-channel layouts picks a channel of interest. It is
            // stored in the region, so choosing one forces a region on both images, and both get
            // the same one to keep the processed channel counts equal.
            const int coi =
                l.nChannels > 1 && g() % 3 == 0 ? 1 + static_cast<int>(g() % l.nChannels) : 0;
            if (coi || g() % 2) {
                a.setRoi(coi, static_cast<int>(g() % 3), static_cast<int>(g() % 2), s.width,
                         s.height);
                b.setRoi(coi, static_cast<int>(g() % 4), static_cast<int>(g() % 2), t.width,
                         t.height);
            }
            // Used as two bits: 1 puts a mask on the source and 2 on the destination, so 3 tests
            // both together.
            const int masks = static_cast<int>(g() % 4);  // none, src, dst, both
            if (masks & 1) a.setMask(randomMaskFor(g, s.width, s.height));
            if (masks & 2) b.setMask(randomMaskFor(g, t.width, t.height));
            // Cloned after region and mask are set but before the copy runs, so that expect has
            // the same region, mask and old pixels as b.
            TestImage expect = b.clone();
            referenceCopy(a, expect, (masks & 1) ? &a.mask() : nullptr,
                          (masks & 2) ? &b.mask() : nullptr);
            ReportCapture cap;
            zelCopy(a.header(), b.header());
            // GoogleTest evaluates the streamed text only when the assertion fails, so cap.last()
            // is not called on an empty capture.
            ASSERT_TRUE(cap.empty()) << cap.last().context;
            // Comparing bytes rather than just the copied rectangle also catches writes to pixels
            // that the region or the masks leave out.
            ASSERT_EQ(b.bytes(), expect.bytes())
                << "depth " << l.depth << " nCh " << l.nChannels << " order " << l.order << " coi "
                << coi << " masks " << masks << " iter " << iter;
            ASSERT_TRUE(b.guardsIntact());
            if (masks & 2) {
                ASSERT_EQ(b.mask().bytes(), expect.mask().bytes());
            }  // mask put back
        }
}

// Masks made of long runs of empty and full bytes with mixed bytes between,
// on every pixel size, the mask bits lined up with the pixels' bytes or not:
// the run-wise copy against the pixel model.
TEST_F(Copy, MaskRunsMatchPixelModel) {
    // The pixel-order entries cover pixels of 1, 2, 3, 4, 6, 8, 12 and 16 bytes; the last entry is
    // planar.
    const Layout sizes[] = {
        {ZEL_DEPTH_8U, 1, 0, 0},  {ZEL_DEPTH_16U, 1, 0, 0}, {ZEL_DEPTH_8U, 3, 0, 0},
        {ZEL_DEPTH_8U, 4, 0, 4},  {ZEL_DEPTH_16U, 3, 0, 0}, {ZEL_DEPTH_16U, 4, 0, 0},
        {ZEL_DEPTH_32F, 3, 0, 0}, {ZEL_DEPTH_32F, 4, 0, 0}, {ZEL_DEPTH_8U, 3, 1, 0},
    };
    std::mt19937 g(29);
    // Mask offsets 0 and 8 keep mask bytes in step with groups of 8 pixels, while 3 makes every
    // group straddle two mask bytes.
    for (const Layout &l : sizes)
        for (int offset : {0, 8, 3}) {
            // 301 is 37 groups of 8 plus 5 pixels, so a row cannot be finished with whole mask
            // bytes alone.
            const int w = 301, h = 3;
            ImageShape s;
            s.depth = l.depth;
            s.nChannels = l.nChannels;
            s.dataOrder = l.order;
            s.alphaChannel = l.alpha;
            s.width = w;
            s.height = h;
            TestImage a = TestImage::make(s).randomize(g());
            TestImage b = TestImage::make(s).randomize(g());
            TestImage m = TestImage::make(w + offset, h, ZEL_DEPTH_1U).fill(0);
            for (int y = 0; y < h; ++y) {
                unsigned char *row = m.address(0, y);
                // The header has no step because the inner loop advances x. It also tests the
                // row's end, so a run of 20 that starts 3 bytes before the end stops after 3.
                for (int x = 0; x < (w + offset + 7) / 8;) {
                    const int run = 1 + static_cast<int>(g() % 20),
                              kind = static_cast<int>(g() % 3);
                    // Kinds 0 and 1 repeat an empty or full byte over the run, while the third
                    // kind draws a new random byte each time. A run of 1 to 20 bytes covers 8 to
                    // 160 mask bits.
                    for (int i = 0; i < run && x < (w + offset + 7) / 8; ++i, ++x)
                        row[x] = static_cast<unsigned char>(kind == 0 ? 0 : kind == 1 ? 0xFF : g());
                }
            }
            m.setRoi(0, offset, 0, w, h);
            b.setMask(std::move(m));
            // m has been moved into b by now, so the model must read the mask through b.mask().
            TestImage expect = b.clone();
            referenceCopy(a, expect, nullptr, &b.mask());
            zelCopy(a.header(), b.header());
            ASSERT_EQ(b.bytes(), expect.bytes())
                << "depth " << l.depth << " nCh " << l.nChannels << " order " << l.order
                << " mask offset " << offset;
            ASSERT_TRUE(b.guardsIntact());
        }
}

// Every layout between plain and tiled images, tiles of 8 x 8 and 16 x 24,
// rectangles starting inside a tile: the same pixels as the plain copy.
TEST_F(Copy, TiledCopiesEqualPlainCopies) {
    std::mt19937 g(23);
    const int tiles[2][2] = {{8, 8}, {16, 24}};
    for (const Layout &l : kLayouts)
        for (int iter = 0; iter < 24; ++iter) {
            ImageShape s;
            s.depth = l.depth;
            s.nChannels = l.nChannels;
            s.dataOrder = l.order;
            s.alphaChannel = l.alpha;
            s.width = 10 + static_cast<int>(g() % 40);
            s.height = 10 + static_cast<int>(g() % 40);
            TestImage pa = TestImage::make(s).randomize(g()),
                      pb = TestImage::make(s).randomize(g());
            // Cycles evenly, so the 24 rounds give each layout 8 rounds of each kind.
            const int kind = iter % 3;  // 0: dst tiled, 1: src tiled, 2: both
            const int *ts = tiles[g() % 2], *td = tiles[g() % 2];
            // Tiled versions are built from pa and pb before any copy runs, so both runs start
            // from the same pixels.
            TestImage a = kind != 0 ? TestImage::tiledFrom(pa, ts[0], ts[1]) : pa.clone();
            TestImage b = kind != 1 ? TestImage::tiledFrom(pb, td[0], td[1]) : pb.clone();
            // Images are at least 10 by 10 and offsets reach at most 9 across and 8 down, so
            // neither rectangle is empty, though either may be cut at an edge. Source and
            // destination offsets differ freely: with 8-wide tiles and x offsets 3 and 1, the
            // source meets its first tile edge after 5 pixels and the destination after 7.
            const ZelROI ra{0, 3 + static_cast<int>(g() % 6), 5 + static_cast<int>(g() % 4),
                            static_cast<int>(4 + g() % 30), static_cast<int>(3 + g() % 30)};
            const ZelROI rb{0, 1 + static_cast<int>(g() % 9), 2 + static_cast<int>(g() % 7),
                            static_cast<int>(4 + g() % 30), static_cast<int>(3 + g() % 30)};
            for (TestImage *im : {&pa, &a}) im->setRoi(ra);
            for (TestImage *im : {&pb, &b}) im->setRoi(rb);
            const int masks = static_cast<int>(g() % 4);  // none, src, dst, both
            if (masks & 1) {
                TestImage m = randomMaskFor(g, s.width, s.height);
                // Each image holds its own mask, so m is cloned for a before it is moved into pa.
                a.setMask(m.clone());
                pa.setMask(std::move(m));
            }
            if (masks & 2) {
                TestImage m = randomMaskFor(g, s.width, s.height);
                b.setMask(m.clone());
                pb.setMask(std::move(m));
            }
            ReportCapture cap;
            zelCopy(pa.header(), pb.header());
            zelCopy(a.header(), b.header());
            ASSERT_TRUE(cap.empty()) << cap.last().context << ' ' << cap.last().line;
            // A tiled result is first gathered into a plain image, so one comparison serves all
            // three kinds.
            ASSERT_EQ(firstDifference(b.tiled() ? b.toPlain() : b.clone(), pb), "")
                << "depth " << l.depth << " kind " << kind << " masks " << masks << " iter "
                << iter;
            ASSERT_TRUE(b.guardsIntact());
            // The tile log is asked for only when the image is tiled, since for two of the three
            // kinds one side is plain.
            if (a.tiled()) {
                ASSERT_EQ(a.tiles().outstanding(), 0);
            }
            if (b.tiled()) {
                ASSERT_EQ(b.tiles().outstanding(), 0);
            }
        }
}

TEST_F(Copy, BitCopyUnderMaskKeepsBitsOutsideIt) {
    TestImage a = TestImage::make(29, 3, ZEL_DEPTH_1U).randomize(5);
    TestImage b = TestImage::make(29, 3, ZEL_DEPTH_1U).randomize(6);
    // Source bits start at 3, destination bits at 6 and mask bits at 0, so the three never share a
    // position within a byte and the copy has to shift them against each other.
    a.setRoi(0, 3, 0, 20, 3);
    b.setRoi(0, 6, 0, 20, 3);
    TestImage &m = b.setMask(TestImage::make(22, 3, ZEL_DEPTH_1U).randomize(7));
    TestImage expect = b.clone();
    referenceCopy(a, expect, nullptr, &m);
    ReportCapture cap;
    zelCopy(a.header(), b.header());
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(b.bytes(), expect.bytes());
    // The mask must come through unchanged, and the header must still point to the same mask
    // image, so a copy that swaps or edits it on the way has to restore it.
    EXPECT_EQ(b.mask().bytes(), expect.mask().bytes());
    EXPECT_EQ(b->maskImage, m.header());
}

TEST_F(Copy, TileFailuresReportAndReleaseDeliveredTiles) {
    ImageShape s;
    s.width = 24;
    s.height = 16;
    TestImage plain = TestImage::make(s).randomize(1);
    // lines lists the expected reports in order. When both images are tiled, one failed source
    // tile gives two reports, and the context is compared with the first only.
    struct Case {
        bool srcTiled, dstTiled, failSrc;
        std::vector<int> lines;
        const char *context;
    } cases[] = {
        {false, true, false, {243}, "Error get tile to write"},
        {true, false, true, {255}, "Error get tile to read"},
        {true, true, true, {248, 249}, "Error get tile to read"},
    };
    for (const Case &c : cases) {
        // The previous case left an error status behind, so each case starts from OK.
        ownSetStatus(ZEL_STS_OK);
        TestImage a = c.srcTiled ? TestImage::tiledFrom(plain, 8, 8) : plain.clone();
        TestImage b = c.dstTiled ? TestImage::makeTiled(s, 8, 8) : TestImage::make(s);
        (c.failSrc ? a : b).tiles().fail(1, 1);
        ReportCapture cap;
        zelCopy(a.header(), b.header());
        // The count is asserted before the entries are read by index, which keeps the loop below
        // within the list.
        ASSERT_EQ(cap.all().size(), c.lines.size());
        EXPECT_EQ(cap.all()[0].status, ZEL_STS_ERROR);
        EXPECT_EQ(cap.all()[0].context, c.context);
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(cap.all()[i].line, c.lines[i]);
        if (a.tiled()) {
            // Tile (1, 1) is not the first of the 3 by 2 tiles, so others may already have been
            // delivered when it fails, and these have to be released.
            EXPECT_EQ(a.tiles().outstanding(), 0);
        }
        if (b.tiled()) {
            EXPECT_EQ(b.tiles().outstanding(), 0);
        }
    }
}

// ---- zelSet -------------------------------------------------------------------

TEST_F(Copy, SetClampsAndHonoursRegionMaskAndTiles) {
    TestImage a = TestImage::make(6, 3).randomize(1);
    a.setRoi(0, 1, 1, 4, 2);
    ReportCapture cap;
    // 300 does not fit in 8 bits and must become 255, where simple truncation would give 44.
    zelSet(a.header(), 300);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            if (x >= 1 && x < 5 && y >= 1) {
                ASSERT_EQ(a.at<uint8_t>(x, y), 255);
            }

    ImageShape s;
    s.width = 30;
    s.height = 20;
    s.depth = ZEL_DEPTH_16S;
    s.nChannels = s.alphaChannel = 3;
    TestImage p = TestImage::make(s).randomize(2);
    // Built before either zelSet call, so t and p start with the same pixels. Region and mask are
    // then given to both.
    TestImage t = TestImage::tiledFrom(p, 8, 8);
    for (TestImage *im : {&p, &t}) im->setRoi(0, 3, 5, 20, 12);
    std::mt19937 g3(3);
    TestImage m = randomMaskFor(g3, 20, 12);
    t.setMask(m.clone());
    TestImage &pm = p.setMask(std::move(m));
    // Holds p's old values, so alpha, pixels outside the region and pixels with a 0 mask bit are
    // expected to stay. Only channels 0 and 1 are filled in, with -40000 clamped to the 16-bit
    // minimum -32768.
    TestImage expect = p.clone();
    const Region rm = regionOf(pm);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            if (pm.bit(rm.x + x, rm.y + y))
                for (int c = 0; c < 2; ++c) expect.setValue(3 + x, 5 + y, c, -32768);
    zelSet(p.header(), -40000);
    zelSet(t.header(), -40000);
    EXPECT_EQ(p.bytes(), expect.bytes());
    EXPECT_EQ(firstDifference(t.toPlain(), p), "");
    EXPECT_EQ(t.tiles().outstanding(), 0);
    EXPECT_TRUE(cap.empty());

    // 1-bit under a mask: set, then clear, only where the mask is 1.
    TestImage bits = TestImage::make(21, 3, ZEL_DEPTH_1U).randomize(4);
    TestImage &bm = bits.setMask(TestImage::make(21, 3, ZEL_DEPTH_1U).randomize(5));
    TestImage before = bits.clone();
    // One saved copy serves both passes, because bits outside the mask must still have their first
    // value after the second pass.
    for (int v : {1, 0}) {
        zelSet(bits.header(), v);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_EQ(bits.bit(x, y), bm.bit(x, y) ? v : before.bit(x, y)) << v;
    }
    EXPECT_EQ(bm.bytes(), before.mask().bytes());

    TestImage f = TestImage::make(2, 2, ZEL_DEPTH_32F);
    zelSet(f.header(), 1);
    // The capture has been open since the start of the test, so a count of 1 also shows that the
    // 1-bit calls above reported nothing.
    ASSERT_EQ(cap.all().size(), 1u);
    EXPECT_EQ(cap.last().status, ZEL_STS_BAD_DEPTH);
    EXPECT_EQ(cap.last().context, "You should use zelSetFP for this image");
    EXPECT_EQ(cap.last().line, 397);
    EXPECT_EQ(cap.last().function, "zelSet");
}

}  // namespace
