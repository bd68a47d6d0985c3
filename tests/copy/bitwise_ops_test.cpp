// zelAnd, zelOr, zelXorS: mask arithmetic, checks and reports, the governing
// mask, and the tile walk (its callback sequence and its results, which
// equal the untiled run).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "copy/copy.h"
#include "frame/error.h"
#include "image/image.h"
#include "images.h"
#include "report_capture.h"

namespace {

// Runs the mask operations on small images, often filled from fixed seeds, and compares the
// results with per-pixel expectations or with a second run on plain storage. A ReportCapture
// created before the calls collects their reports, so a test can demand silence or one exact
// report. The tile tests build plain and tiled images from the same pixels, make the same call on
// both and compare; the tiled destination has to be built before the plain one is written. The log
// kept by the tile callbacks then shows which tiles were opened and closed, and in what order.
TestImage randomMask(int w, int h, uint32_t seed) {
    return TestImage::make(w, h, ZEL_DEPTH_1U).randomize(seed);
}

// Width 37 is four whole bytes plus 5 bits, so each row ends inside a byte and the loops cover
// those trailing bits too. m3 receives both results, so the AND loop has to finish before zelOr
// overwrites it.
TEST(BitwiseOps, AndOfThreeMasksAndXorInverts) {
    TestImage m1 = randomMask(37, 5, 1), m2 = randomMask(37, 5, 2), m3 = randomMask(37, 5, 3);
    ReportCapture cap;
    zelAnd(m1.header(), m2.header(), m3.header());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(m3.bit(x, y), m1.bit(x, y) & m2.bit(x, y));
    zelOr(m1.header(), m2.header(), m3.header());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(m3.bit(x, y), m1.bit(x, y) | m2.bit(x, y));

    // Taken before the in-place call, because m1 is both source and destination and its old bits
    // would be lost.
    TestImage before = m1.clone();
    m1.setRoi(0, 3, 1, 20, 3);
    zelXorS(m1.header(), m1.header(), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) {
            // The region starts at (3, 1) and is 20 by 3, so it spans columns 3 to 22 and rows 1
            // to 3. Both side edges fall inside a byte, and the neighbouring bits in those bytes
            // must keep their values.
            const bool inside = x >= 3 && x < 23 && y >= 1 && y < 4;
            ASSERT_EQ(m1.bit(x, y), before.bit(x, y) ^ int(inside)) << x << ' ' << y;
        }
    // With the region still set, a second inversion undoes the first. The even value that follows
    // must change nothing, since only the lowest bit of the scalar counts for 1-bit pixels. The
    // byte comparison below needs both to hold.
    zelXorS(m1.header(), m1.header(), 1);
    zelXorS(m1.header(), m1.header(), 2);  // even: unchanged
    EXPECT_EQ(m1.bytes(), before.bytes());
    EXPECT_TRUE(cap.empty());
}

TEST(BitwiseOps, XorSOfElementsByDepth) {
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16S, ZEL_DEPTH_32S}) {
        TestImage s = TestImage::make(9, 3, depth, 3).randomize(4),
                  d = TestImage::make(9, 3, depth, 3);
        // The two regions have the same 7 by 2 size but start at (1, 1) and (2, 0), so mixing up
        // the source and destination offsets shows as wrong bytes.
        s.setRoi(0, 1, 1, 7, 2);
        d.setRoi(0, 2, 0, 7, 2);
        TestImage expect = d.clone();
        const uint32_t mask = depth == ZEL_DEPTH_8U    ? 0xFFu
                              : depth == ZEL_DEPTH_16S ? 0xFFFFu
                                                       : ~0u;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 7; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Zeroed first because memcpy fills only as many bytes as the element has.
                    // Using the low bytes of v this way relies on a little-endian host. For 8U the
                    // scalar acts as 0x78, so an element 0x0F becomes 0x77; for 16S it acts as
                    // 0x5678.
                    uint32_t v = 0;
                    std::memcpy(&v, s.address(1 + x, 1 + y, c), s.bytesPerElement());
                    v = (v ^ 0x12345678u) & mask;
                    std::memcpy(expect.address(2 + x, y, c), &v, s.bytesPerElement());
                }
        zelXorS(s.header(), d.header(), 0x12345678);
        EXPECT_EQ(d.bytes(), expect.bytes()) << depth;
    }
}

// One expected report. The name only labels failure messages; the other fields are compared with
// the captured report, so the context text and line number must match exactly.
struct CheckCase {
    const char *name;
    int status;
    const char *function, *context;
    int line;
};

TEST(BitwiseOps, ChecksReportTheirSites) {
    ReportCapture cap;
    // Checks the newest report and then clears the capture, so a later call that reports nothing
    // meets an empty capture instead of matching a stale entry. ASSERT_FALSE returns from this
    // lambda only: it keeps cap.last() from being read on an empty capture, and the test carries
    // on with the next call.
    auto expectLast = [&](const CheckCase &c) {
        ASSERT_FALSE(cap.empty()) << c.name;
        EXPECT_EQ(cap.last().status, c.status) << c.name;
        EXPECT_EQ(cap.last().function, c.function) << c.name;
        EXPECT_EQ(cap.last().context, c.context) << c.name;
        EXPECT_EQ(cap.last().line, c.line) << c.name;
        // The expected file name is derived from the function name. Wrapping c.function in
        // std::string compares the characters, where comparing bare pointers would compare
        // addresses.
        EXPECT_EQ(cap.last().file, std::string(c.function) == "zelXorS" ? "zelxors"
                                   : std::string(c.function) == "zelOr" ? "zelor"
                                                                        : "zeland")
            << c.name;
        cap.clear();
    };
    TestImage a8 = TestImage::make(4, 4), b16 = TestImage::make(4, 4, ZEL_DEPTH_16U);
    TestImage d8 = TestImage::make(4, 4),
              p8 = TestImage::make(4, 4, ZEL_DEPTH_8U, 1, ZEL_ORDER_PLANE);
    zelAnd(a8.header(), b16.header(), d8.header());
    expectLast({"depth B", -5, "zelAnd", "(srcImageB->depth != dstImage->depth)", 1599});
    // Both images have a single channel, yet at 8U a different data order is still rejected.
    // zelCopy behaves differently and accepts such a pair.
    zelOr(p8.header(), a8.header(), d8.header());
    expectLast({"order A", -5, "zelOr", "(srcImageA->dataOrder != dstImage->dataOrder)", 1602});
    zelAnd(a8.header(), p8.header(), d8.header());
    expectLast({"order B", -5, "zelAnd", "(srcImageB->dataOrder != dstImage->dataOrder)", 1603});
    zelXorS(p8.header(), d8.header(), 1);
    expectLast({"xor order", -5, "zelXorS", "(srcImage->dataOrder != dstImage->dataOrder)", 1102});
    zelXorS(b16.header(), d8.header(), 1);
    expectLast({"xor depth", -5, "zelXorS", "(srcImage->depth != dstImage->depth)", 1099});
    // The null cases share one context text, so the line number is what tells which argument was
    // null.
    zelAnd(nullptr, a8.header(), d8.header());
    expectLast({"null A", -9, "zelAnd", "Incorrect Image", 1594});
    zelAnd(a8.header(), nullptr, d8.header());
    expectLast({"null B", -9, "zelAnd", "Incorrect Image", 1595});
    zelOr(a8.header(), a8.header(), nullptr);
    expectLast({"null dst", -9, "zelOr", "Incorrect Image", 1596});
    zelXorS(nullptr, d8.header(), 1);
    expectLast({"xor null src", -9, "zelXorS", "Incorrect Image", 1096});
    zelXorS(a8.header(), nullptr, 1);
    expectLast({"xor null dst", -9, "zelXorS", "Incorrect Image", 1097});

    // 1-bit images of different data orders are accepted.
    TestImage m1 = randomMask(9, 2, 1);
    ImageShape ps;
    ps.width = 9;
    ps.height = 2;
    ps.depth = ZEL_DEPTH_1U;
    ps.dataOrder = ZEL_ORDER_PLANE;
    TestImage m2 = TestImage::make(ps);
    zelAnd(m1.header(), m2.header(), m1.header());
    EXPECT_TRUE(cap.empty());

    // Channels: coi on A only; a 3-channel source with alpha into 2 channels.
    TestImage a3 = TestImage::make(4, 4, ZEL_DEPTH_8U, 3),
              d3 = TestImage::make(4, 4, ZEL_DEPTH_8U, 3);
    // Channel of interest 2 leaves one processed channel in a3 against three in d3, so the counts
    // disagree whichever source position a3 takes.
    a3.setRoi(2, 0, 0, 4, 4);
    zelAnd(a3.header(), d3.header(), d3.header());
    expectLast({"coi A", -5, "zelAnd", "(nChSrcA != nChDst)", 1638});
    zelOr(d3.header(), a3.header(), d3.header());
    expectLast({"coi B", -5, "zelOr", "(nChSrcB != nChDst)", 1639});
    zelXorS(a3.header(), d3.header(), 1);
    expectLast({"xor coi", -5, "zelXorS", "(nChSrc != nChDst)", 1128});
    // Channel 3 is the alpha channel and is not counted, so this source offers 2 channels and
    // matches the 2-channel destination. XOR with 0xFF flips each bit of an 8U element, for
    // example 0x0F to 0xF0.
    ImageShape alpha;
    alpha.width = alpha.height = 4;
    alpha.nChannels = alpha.alphaChannel = 3;
    TestImage sa = TestImage::make(alpha).randomize(3), d2 = TestImage::make(4, 4, ZEL_DEPTH_8U, 2);
    zelXorS(sa.header(), d2.header(), 0xFF);
    EXPECT_TRUE(cap.empty());
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(d2.at<uint8_t>(x, 3, c), 0xFF ^ sa.at<uint8_t>(x, 3, c));

    // Using one image for all arguments makes the format and channel checks pass, which leaves the
    // depth as the thing reported.
    TestImage f = TestImage::make(4, 4, ZEL_DEPTH_32F);
    zelAnd(f.header(), f.header(), f.header());
    expectLast({"32F", -5, "zelAnd", "This function does not support depth 32F", 1667});
    zelXorS(f.header(), f.header(), 1);
    expectLast({"xor 32F", -5, "zelXorS", "This function does not support depth 32F", 1160});
}

TEST(BitwiseOps, SourceMasksGovernTheWrite) {
    TestImage a = TestImage::make(16, 4).randomize(1), b = TestImage::make(16, 4).randomize(2);
    TestImage d = TestImage::make(16, 4).randomize(3);
    // setMask returns a reference to the mask held by the image, so the loop below reads the same
    // bits the call will use. The masks are 14 by 4 and 16 by 3, so only their common 14 by 3 area
    // may be written.
    TestImage &ma = a.setMask(randomMask(14, 4, 4));
    TestImage &mb = b.setMask(randomMask(16, 3, 5));
    TestImage expect = d.clone();
    // Columns 14 and 15, row 3 and pixels where either mask bit is 0 keep d's random values in
    // expect, so a stray write there fails the comparison.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 14; ++x)
            if (ma.bit(x, y) && mb.bit(x, y))
                expect.at<uint8_t>(x, y) = a.at<uint8_t>(x, y) & b.at<uint8_t>(x, y);
    ReportCapture cap;
    zelAnd(a.header(), b.header(), d.header());
    EXPECT_EQ(d.bytes(), expect.bytes());
    EXPECT_TRUE(cap.empty());
}

TEST(CombineMasks, CommonSizeRegionsAndCodes) {
    TestImage m1 = randomMask(10, 4, 7), m2 = randomMask(8, 6, 8);
    // Starts at a value none of the checks expects, so a call that leaves it untouched is noticed.
    int code = -1;
    // The null entry is skipped and the result takes the smaller size in each direction: widths 10
    // and 8 give 8, heights 4 and 6 give 4. Code 1 comes with a newly built image, which the test
    // must release.
    ZelImage *g = ownCombineMasks(m1.header(), nullptr, m2.header(), &code);
    ASSERT_EQ(code, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 8);
    EXPECT_EQ(g->height, 4);
    EXPECT_EQ(std::memcmp(g->colorModel, "GRAY", 4), 0);
    EXPECT_EQ(std::memcmp(g->channelSeq, "G\0\0\0", 4), 0);
    EXPECT_EQ(g->rowAlign, 8);
    EXPECT_EQ(g->dataOrder, 1);
    EXPECT_EQ(g->roi, nullptr);
    // Reads bits from a bare ZelImage, with the leftmost pixel in the highest bit of a byte. For x
    // = 2, y = 1 it takes the byte at widthStep and shifts it right by 5.
    auto bitOf = [](const ZelImage *im, int x, int y) {
        return (static_cast<unsigned char>(im->imageData[y * im->widthStep + x / 8]) >>
                (7 - x % 8)) &
               1;
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(bitOf(g, x, y), m1.bit(x, y) & m2.bit(x, y));
    ownReleaseImage(g, kReleaseHeader | kReleaseData);

    m1.setRoi(0, 3, 0, 7, 4);
    // The region cuts m1 to 7 columns from column 3, so result bit x pairs column 3 + x of m1 with
    // column x of m2. g is reused here, which is why the first image had to be released above.
    g = ownCombineMasks(m1.header(), m2.header(), nullptr, &code);
    ASSERT_EQ(code, 1);
    EXPECT_EQ(g->width, 7);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(bitOf(g, x, y), m1.bit(3 + x, y) & m2.bit(x, y));
    ownReleaseImage(g, kReleaseHeader | kReleaseData);

    // A single mask needs no combining: the caller's own header comes back with code 0 and must
    // not be released as a new image. Three nulls give null with the same code, so code 0 alone
    // does not promise a mask.
    EXPECT_EQ(ownCombineMasks(nullptr, m2.header(), nullptr, &code), m2.header());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ownCombineMasks(nullptr, nullptr, nullptr, &code), nullptr);
    EXPECT_EQ(code, 0);
    m1.setRoi(0, 12, 0, 4, 4);  // past the right edge
    // Offset 12 lies beyond the 10 columns, so the two masks share no area. Code 3 tells this null
    // apart from the code 0 null, where no mask was passed.
    EXPECT_EQ(ownCombineMasks(m1.header(), m2.header(), nullptr, &code), nullptr);
    EXPECT_EQ(code, 3);
}

// ---- tile walk ------------------------------------------------------------------

using Event = std::tuple<int, int, int>;  // tx, ty, mode
// Turns the tile log into tuples that can be compared with == and printed on failure. In the
// sequences below, mode 1 opens a source tile, 2 opens a destination tile and 4 closes either.
std::vector<Event> events(TestImage &t) {
    std::vector<Event> v;
    for (const TileEvent &e : t.tiles().events()) v.emplace_back(e.tx, e.ty, e.mode);
    return v;
}

TEST(TileWalk, DestinationTilesRequestedAndReleasedOncePerPiece) {
    ImageShape s;
    s.width = 24;
    s.height = 16;
    TestImage a = TestImage::make(s).randomize(1), b = TestImage::make(s).randomize(2);
    TestImage plain = TestImage::make(s).randomize(3);
    // Must be built while plain still holds its starting pixels. After zelAnd has written to
    // plain, the tiles would already contain the result and a walk that did nothing would pass.
    TestImage d = TestImage::tiledFrom(plain, 8, 8);
    for (TestImage *im : {&a, &b, &plain, &d}) im->setRoi(0, 4, 4, 20, 10);
    ReportCapture cap;
    zelAnd(a.header(), b.header(), plain.header());
    zelAnd(a.header(), b.header(), d.header());
    EXPECT_TRUE(cap.empty());
    // Rows of heights 4 and 6, pieces of widths 4, 8, 8.
    const std::vector<Event> want = {{0, 0, 2}, {0, 0, 4}, {1, 0, 2}, {1, 0, 4},
                                     {2, 0, 2}, {2, 0, 4}, {0, 1, 2}, {0, 1, 4},
                                     {1, 1, 2}, {1, 1, 4}, {2, 1, 2}, {2, 1, 4}};
    // The order of events counts too: row by row, left to right, with each tile closed before the
    // next is opened.
    EXPECT_EQ(events(d), want);
    EXPECT_EQ(firstDifference(d.toPlain(), plain), "");
    EXPECT_EQ(d.tiles().badReleases(), 0);
}

TEST(TileWalk, LargerSourceTilesServeEveryPieceOfTheirRow) {
    ImageShape s;
    s.width = 32;
    s.height = 16;
    TestImage pa = TestImage::make(s).randomize(1), pd = TestImage::make(s).randomize(2);
    TestImage a = TestImage::tiledFrom(pa, 16, 16), d = TestImage::tiledFrom(pd, 8, 8);
    ReportCapture cap;
    zelXorS(a.header(), d.header(), 0x5A);
    zelXorS(pa.header(), pd.header(), 0x5A);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(firstDifference(d.toPlain(), pd), "");
    // Each 16-column source tile lies over two 8-column destination pieces but is opened once per
    // destination row. The source is one tile high and the destination two, so the same four
    // events appear twice.
    const std::vector<Event> src = {{0, 0, 1}, {0, 0, 4}, {1, 0, 1}, {1, 0, 4},
                                    {0, 0, 1}, {0, 0, 4}, {1, 0, 1}, {1, 0, 4}};
    EXPECT_EQ(events(a), src);
    // 32 by 16 pixels in 8 by 8 tiles make 4 by 2, hence 8 requests.
    EXPECT_EQ(d.tiles().requests(ZEL_TILE_WRITE), 8);
    EXPECT_EQ(d.tiles().outstanding(), 0);
    EXPECT_EQ(a.tiles().outstanding(), 0);
}

TEST(TileWalk, RandomTilingsMatchTheUntiledRun) {
    std::mt19937 g(99);
    const int tileSizes[] = {8, 16, 24};
    for (int iter = 0; iter < 120; ++iter) {
        const int depths[] = {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16S, ZEL_DEPTH_32S};
        const int depth = depths[iter % 4];
        ImageShape s;
        s.depth = depth;
        s.nChannels = depth == ZEL_DEPTH_1U ? 1 : 1 + static_cast<int>(g() % 3);
        s.dataOrder = depth == ZEL_DEPTH_1U ? 0 : static_cast<int>(g() % 2);
        s.width = 5 + static_cast<int>(g() % 40);
        s.height = 3 + static_cast<int>(g() % 30);
        TestImage pa = TestImage::make(s).randomize(g()), pb = TestImage::make(s).randomize(g());
        TestImage pd = TestImage::make(s).randomize(g());
        const int op = static_cast<int>(g() % 3);
        ZelROI rois[3];
        // Offsets stop at 4 and the width is at least 5, so a column remains inside the image,
        // while offset plus size may pass an edge: width 5, offset 4 and size 5 leave one column.
        // The channel of interest stays 0 to keep the channel counts equal.
        for (ZelROI &r : rois)
            r = ZelROI{0, static_cast<int>(g() % 5), static_cast<int>(g() % 5),
                       1 + static_cast<int>(g() % s.width), 1 + static_cast<int>(g() % s.height)};
        TestImage ta =
            g() % 2 ? TestImage::tiledFrom(pa, tileSizes[g() % 3], tileSizes[g() % 3]) : pa.clone();
        TestImage tb =
            g() % 2 ? TestImage::tiledFrom(pb, tileSizes[g() % 3], tileSizes[g() % 3]) : pb.clone();
        // The destination is tiled in every round and each source only in some, so tiled and plain
        // operands meet in one call. Tile sizes are drawn separately, so tile edges need not line
        // up.
        TestImage td = TestImage::tiledFrom(pd, tileSizes[g() % 3], tileSizes[g() % 3]);
        TestImage *plain[3] = {&pa, &pb, &pd}, *tiled[3] = {&ta, &tb, &td};
        for (int i = 0; i < 3; ++i) {
            plain[i]->setRoi(rois[i]);
            tiled[i]->setRoi(rois[i]);
        }
        // Both destinations need the same mask bits, so the clone for td has to come before m is
        // moved into pd. The region keeps the full size while its offset grows, so it can run past
        // the mask's edge and shrink the area written.
        if (g() % 2) {
            TestImage m = randomMask(s.width, s.height, g());
            m.setRoi(0, static_cast<int>(g() % 4), static_cast<int>(g() % 4), s.width, s.height);
            td.setMask(m.clone());
            pd.setMask(std::move(m));
        }
        ReportCapture cap;
        if (op == 0) {
            zelAnd(pa.header(), pb.header(), pd.header());
            zelAnd(ta.header(), tb.header(), td.header());
        } else if (op == 1) {
            zelOr(pa.header(), pb.header(), pd.header());
            zelOr(ta.header(), tb.header(), td.header());
        } else {
            // The scalar is odd, so 1-bit pixels are inverted, and it is wider than 8 bits, so 8U
            // elements see only 0xF1.
            zelXorS(pa.header(), pd.header(), 0x3F1);
            zelXorS(ta.header(), td.header(), 0x3F1);
        }
        ASSERT_TRUE(cap.empty()) << iter;
        ASSERT_EQ(firstDifference(td.toPlain(), pd), "") << "iter " << iter << " depth " << depth;
        ASSERT_EQ(td.tiles().outstanding(), 0);
        ASSERT_TRUE(td.guardsIntact());
    }
}

TEST(TileWalk, NullTileReportsAndReleasesWhatWasDelivered) {
    ImageShape s;
    s.width = 24;
    s.height = 16;
    TestImage pa = TestImage::make(s).randomize(1);
    TestImage a = TestImage::tiledFrom(pa, 8, 8), b = TestImage::tiledFrom(pa, 8, 8);
    TestImage d = TestImage::tiledFrom(pa, 8, 8);
    // tx and ty name the tile whose request fails. In the table, failures in tile column 0 carry
    // different line numbers from those further right, for example 1754 and 1846 for srcImageA, so
    // each operand appears with both kinds.
    struct Case {
        int op;  // 0 zelAnd(a, b, d), 1 zelXorS(a, d)
        TestImage *failing;
        int tx, ty, line;
        const char *context;
    } cases[] = {
        {0, &a, 0, 1, 1754, "(srcImageA->tileInfo->tileData == 0)"},
        {0, &a, 2, 0, 1846, "(srcImageA->tileInfo->tileData == 0)"},
        {0, &b, 0, 0, 1775, "(srcImageB->tileInfo->tileData == 0)"},
        {0, &b, 1, 1, 1872, "(srcImageB->tileInfo->tileData == 0)"},
        {0, &d, 0, 0, 1798, "(dstImage->tileInfo->tileData == 0)"},
        {0, &d, 1, 1, 1894, "(dstImage->tileInfo->tileData == 0)"},
        {1, &a, 0, 1, 1228, "(srcImage->tileInfo->tileData == 0)"},
        {1, &a, 1, 0, 1290, "(srcImage->tileInfo->tileData == 0)"},
        {1, &d, 0, 1, 1251, "(dstImage->tileInfo->tileData == 0)"},
        {1, &d, 2, 1, 1315, "(dstImage->tileInfo->tileData == 0)"},
    };
    for (const Case &c : cases) {
        // The images are shared by all cases, so a failure or log entry left from the previous
        // case would spoil this one.
        for (TestImage *t : {&a, &b, &d}) {
            t->tiles().clearLog();
            t->tiles().clearFailures();
        }
        c.failing->tiles().fail(c.tx, c.ty);
        ReportCapture cap;
        if (c.op == 0) zelAnd(a.header(), b.header(), d.header());
        else zelXorS(a.header(), d.header(), 3);
        // Exactly one report is allowed, so a failed tile must not set off further reports.
        ASSERT_EQ(cap.all().size(), 1u) << c.line;
        EXPECT_EQ(cap.last().status, ZEL_STS_BAD_ARGUMENT);
        EXPECT_EQ(cap.last().context, c.context);
        EXPECT_EQ(cap.last().line, c.line);
        for (TestImage *t : {&a, &b, &d}) {
            // Tiles delivered before the failure must have been given back, and the tile that came
            // back null must not cause a bad release.
            EXPECT_EQ(t->tiles().outstanding(), 0) << c.line;
            EXPECT_EQ(t->tiles().badReleases(), 0) << c.line;
        }
    }
}

}  // namespace
