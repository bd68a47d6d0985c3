// zelYUV2RGB: the refusals with their exact reports, the channel routing of
// every layout, the converted size, and the tiled walks with border-filled
// source pixels and tiles that cannot be had.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "color/yuv.h"
#include "frame/error.h"
#include "images.h"
#include "report_capture.h"

namespace {

// Builds small YUV and RGB images, runs zelYUV2RGB on them and checks pixels, captured reports and
// tile traffic. Expected pixels come from literal values, from the row kernel called directly, or
// from another zelYUV2RGB run on plain images; comparisons of that last kind show that layouts
// agree, not that the colour arithmetic is right. The fixture resets the library status and owns
// the report capture, but a test that provokes several refusals must clear both between calls.
TestImage yuvImage(int w, int h, int depth, int order = ZEL_ORDER_PIXEL, int nCh = 3) {
    TestImage t = TestImage::make(w, h, depth, nCh, order);
    std::memcpy(t->colorModel, "YUV ", 4);
    std::memcpy(t->channelSeq, "YUV ", 4);
    return t;
}

TestImage rgbImage(int w, int h, int depth, const char *seq = "RGB ", int order = ZEL_ORDER_PIXEL,
                   int nCh = 3) {
    TestImage t = TestImage::make(w, h, depth, nCh, order);
    std::memcpy(t->channelSeq, seq, 4);
    return t;
}

void setYuv(TestImage &img, int x, int y, double Y, double U, double V) {
    img.setValue(x, y, 0, Y);
    img.setValue(x, y, 1, U);
    img.setValue(x, y, 2, V);
}

// The status is reset on both sides of a test so that a refusal cannot carry over. As a member,
// the capture outlives both SetUp and TearDown.
class YuvToRgb : public ::testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
    ReportCapture reports;
};

// A change applied to a valid pair of images, and the report it must produce. The lambdas capture
// nothing, so a plain function pointer can hold them.
struct Refusal {
    const char *name;
    void (*setUp)(TestImage &src, TestImage &dst);
    int status;
    const char *function, *context, *file;
    int line;
};

// The report quotes the whole condition, so four rows with different causes share this text. It
// names the depths too, but differing depths get a message of their own, so that check must come
// first.
const char *const kLayout =
    "(src->nChannels < 3 ) || (dst->nChannels != 3 ) || (src->depth != dst->depth) || "
    "(src->dataOrder != dst->dataOrder) || (src->origin != dst->origin)";

const Refusal kRefusals[] = {
    {"bad source", [](TestImage &s, TestImage &) { s->imageData = nullptr; }, ZEL_STS_NO_DATA,
     "zelYUV2RGB", "Incorrect Image", "zelcolor", 716},
    {"bad destination", [](TestImage &, TestImage &d) { d->width = 0; }, ZEL_STS_BAD_IMAGE_SIZE,
     "zelYUV2RGB", "Incorrect Image", "zelcolor", 717},
    {"colour model", [](TestImage &s, TestImage &) { std::memcpy(s->colorModel, "RGB\0", 4); }, -5,
     "zelYUV2RGB", "src-> colorModel must be YUV instead of RGB", "owncolor", 279},
    {"channel sequence", [](TestImage &s, TestImage &) { std::memcpy(s->channelSeq, "YVUA", 4); },
     -5, "zelYUV2RGB", "src-> channelSeq must be YUV instead of YVUA", "owncolor", 285},
    {"destination roi", [](TestImage &, TestImage &d) { d.setRoi(0, 0, 0, 2, 2); }, -5,
     "zelYUV2RGB", "src & dst roi must be NULL", "owncolor", 289},
    {"depths differ", [](TestImage &, TestImage &d) { d = rgbImage(4, 3, ZEL_DEPTH_16U); }, -5,
     "zelYUV2RGB", "src1->depth != src2->depth", "owncolor", 293},
    {"one-channel destination",
     [](TestImage &, TestImage &d) { d = rgbImage(4, 3, ZEL_DEPTH_8U, "GRAY", 0, 1); }, -5,
     "zelYUV2RGB", kLayout, "owncolor", 302},
    {"orders differ",
     [](TestImage &, TestImage &d) { d = rgbImage(4, 3, ZEL_DEPTH_8U, "RGB ", 1); }, -5,
     "zelYUV2RGB", kLayout, "owncolor", 302},
    {"origins differ", [](TestImage &, TestImage &d) { d->origin = 1; }, -5, "zelYUV2RGB", kLayout,
     "owncolor", 302},
    // Two planes cannot feed a planar-to-pixel conversion.
    {"two-plane source",
     [](TestImage &s, TestImage &) { s = yuvImage(4, 3, ZEL_DEPTH_8U, ZEL_ORDER_PLANE, 2); }, -5,
     "zelYUV2RGB", kLayout, "owncolor", 302},
    {"signed depth",
     [](TestImage &s, TestImage &d) {
         // Both images change, so the depths still agree and the refusal comes from the choice of
         // conversion by depth, not from the comparison.
         s = yuvImage(4, 3, ZEL_DEPTH_16S);
         d = rgbImage(4, 3, ZEL_DEPTH_16S);
     },
     -5, "ownYUV2RGB", "Error input depth. 32F, 32S ,16U,8U are valid now", "ownyuv", 464},
};

TEST_F(YuvToRgb, RefusalsReportAndLeaveDestinationAlone) {
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.name);
        // SetUp runs once per test, not per row; without these two resets the check for exactly
        // one report would fail from the second row on.
        ownSetStatus(ZEL_STS_OK);
        reports.clear();
        TestImage src = yuvImage(4, 3, ZEL_DEPTH_8U).randomize(1);
        TestImage dst = rgbImage(4, 3, ZEL_DEPTH_8U).randomize(2);
        r.setUp(src, dst);
        // Taken after setUp, which may replace the destination; an earlier copy could differ for
        // reasons that have nothing to do with the conversion.
        const std::vector<unsigned char> before = dst.bytes();
        EXPECT_EQ(zelYUV2RGB(src.header(), dst.header()), 0);
        ASSERT_EQ(reports.all().size(), 1u);
        const Report &got = reports.last();
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.function, r.function);
        EXPECT_EQ(got.context, r.context);
        EXPECT_EQ(got.file, r.file);
        EXPECT_EQ(got.line, r.line);
        EXPECT_EQ(dst.bytes(), before);
    }
}

// The two paths have different neutral chroma. A pixel-order source uses the generic arithmetic,
// where U = V = 127 gives grey; three 8U planes into pixels use the row kernel, where 128 does. Y
// = 100 must come out as 100 in each colour.
TEST_F(YuvToRgb, GreyStaysGreyOnBothPaths) {
    TestImage px = yuvImage(3, 2, ZEL_DEPTH_8U).fill(0);
    TestImage pl = yuvImage(3, 2, ZEL_DEPTH_8U, ZEL_ORDER_PLANE).fill(0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            setYuv(px, x, y, 100, 127, 127);
            setYuv(pl, x, y, 100, 128, 128);
        }
    for (TestImage *src : {&px, &pl}) {
        TestImage dst = rgbImage(3, 2, ZEL_DEPTH_8U).fill(7);
        zelYUV2RGB(src->header(), dst.header());
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.value(2, 1, c), 100);
    }
    EXPECT_TRUE(reports.empty());
}

// Reference values: the generic kernel on a pixel-order source into RGB.
TestImage referenceRgb(const TestImage &yuvPixel) {
    // The argument may be planar despite its name. Copying it into a pixel-order image gives
    // planar callers the generic arithmetic too, and channels 0, 1 and 2 of the result are red,
    // green and blue.
    TestImage src = yuvImage(yuvPixel.width(), yuvPixel.height(), yuvPixel.depth());
    src.copyPixelsFrom(yuvPixel);
    TestImage ref = rgbImage(src.width(), src.height(), src.depth());
    zelYUV2RGB(src.header(), ref.header());
    return ref;
}

TEST_F(YuvToRgb, ChannelRoutingOfEveryLayout) {
    struct Case {
        int order;
        const char *seq;
        // Index of the reference colour expected in each destination channel. For planar GBR it is
        // {1, 2, 0}: plane 0 holds green, plane 1 blue, plane 2 red.
        int colourOfChannel[3];  // -1: channel not written
    };
    // Pixel order goes by the first letter alone, so GRB is stored like BGR. Planar order matches
    // letter by letter, so an unknown or repeated letter leaves a plane unwritten.
    const Case cases[] = {
        {ZEL_ORDER_PIXEL, "RGB ", {0, 1, 2}},  {ZEL_ORDER_PIXEL, "BGR ", {2, 1, 0}},
        {ZEL_ORDER_PIXEL, "GRB ", {2, 1, 0}},  // not 'R' first: B, G, R
        {ZEL_ORDER_PLANE, "RGB ", {0, 1, 2}},  {ZEL_ORDER_PLANE, "GBR ", {1, 2, 0}},
        {ZEL_ORDER_PLANE, "RXB ", {0, -1, 2}},   // G not written
        {ZEL_ORDER_PLANE, "RRB ", {-1, 0, 2}}};  // later R plane wins
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32S, ZEL_DEPTH_32F})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(depth) + " " + c.seq);
            // Source and destination share the order, which keeps the 8U planar-to-pixel path,
            // with its different neutral chroma, out of this comparison.
            TestImage src = yuvImage(9, 4, depth, c.order).randomize(depth + 3);
            TestImage ref = referenceRgb(src);
            TestImage dst = rgbImage(9, 4, depth, c.seq, c.order).fill(0);
            const TestImage untouched = dst.clone();
            zelYUV2RGB(src.header(), dst.header());
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 9; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const int colour = c.colourOfChannel[ch];
                        const double want =
                            colour < 0 ? untouched.value(x, y, ch) : ref.value(x, y, colour);
                        ASSERT_EQ(dst.value(x, y, ch), want) << x << "," << y << "," << ch;
                    }
            EXPECT_TRUE(dst.guardsIntact());
        }
    EXPECT_TRUE(reports.empty());
}

TEST_F(YuvToRgb, PlanarSourceIntoPixelsUsesRowKernel) {
    // A planar source may feed a pixel-order destination although the orders differ; the "orders
    // differ" row of kRefusals starts from a pixel-order source and is refused.
    for (const char *seq : {"RGB ", "BGR "}) {
        // yuvImage cannot set widthStep, hence the explicit shape. With 37 samples in 44 bytes,
        // stepping by width instead of widthStep goes wrong from row 1.
        ImageShape s;
        s.width = 37;
        s.height = 5;
        s.nChannels = 3;
        s.dataOrder = ZEL_ORDER_PLANE;
        s.widthStep = 44;  // padded rows
        TestImage src = TestImage::make(s).randomize(5);
        std::memcpy(src->colorModel, "YUV ", 4);
        std::memcpy(src->channelSeq, "YUV ", 4);
        TestImage dst = rgbImage(37, 5, ZEL_DEPTH_8U, seq).fill(0);
        zelYUV2RGB(src.header(), dst.header());
        for (int y = 0; y < 5; ++y) {
            uint8_t want[3 * 37];
            ownYuvToRgbRow_8u_P3C3(src.address(0, y, 0), src.address(0, y, 1), src.address(0, y, 2),
                                   want, 37, seq[0] == 'B');
            ASSERT_EQ(0, std::memcmp(want, dst.address(0, y), sizeof want)) << "row " << y;
        }
        EXPECT_TRUE(dst.guardsIntact());
    }
    // A fourth plane is allowed and ignored; the generic arithmetic applies.
    TestImage src4 = yuvImage(6, 2, ZEL_DEPTH_8U, ZEL_ORDER_PLANE, 4).fill(0);
    // Chroma 127 tells the paths apart: it is neutral for the generic arithmetic, while the row
    // kernel's neutral value is 128.
    setYuv(src4, 5, 1, 100, 127, 127);
    TestImage dst = rgbImage(6, 2, ZEL_DEPTH_8U).fill(9);
    zelYUV2RGB(src4.header(), dst.header());
    EXPECT_EQ(dst.value(5, 1, 0), 100);
    EXPECT_EQ(dst.value(5, 1, 2), 100);
    EXPECT_TRUE(reports.empty());
}

TEST_F(YuvToRgb, UntiledConvertsTheCommonSize) {
    // Neither image contains the other: 5 x 7 against 8 x 4 leaves 5 x 4 in common, so destination
    // columns 5 to 7 must keep 321.
    TestImage src = yuvImage(5, 7, ZEL_DEPTH_16U).randomize(8);
    TestImage dst = rgbImage(8, 4, ZEL_DEPTH_16U).fill(321);
    zelYUV2RGB(src.header(), dst.header());
    TestImage ref = referenceRgb(src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dst.value(x, y, c), x < 5 ? ref.value(x, y, c) : 321) << x << "," << y;
}

TEST_F(YuvToRgb, TiledDestinationBeyondSourceUsesBorders) {
    TestImage src = yuvImage(13, 9, ZEL_DEPTH_8U).randomize(11);
    TestImage ref = referenceRgb(src);
    // Unlike the untiled case, a tiled destination is converted over its full 20 x 18 area. Tiles
    // of 8 x 8 give a 3 x 3 grid, hence the nine write requests expected below.
    TestImage dst = TestImage::makeTiled(rgbImage(20, 18, ZEL_DEPTH_8U).shape(), 8, 8);
    dst.fill(1);
    zelYUV2RGB(src.header(), dst.header());
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x < 13 && y < 9;
            for (int c = 0; c < 3; ++c) {
                // Outside the source, Y, U and V read as 0. Zero chroma is far below neutral, so
                // red and blue clamp at 0 while green rises to 123.
                const double want = inside ? ref.value(x, y, c) : (c == 1 ? 123 : 0);
                ASSERT_EQ(dst.value(x, y, c), want) << x << "," << y << "," << c;
            }
        }
    EXPECT_EQ(dst.tiles().requests(ZEL_TILE_WRITE), 9);
    EXPECT_EQ(dst.tiles().outstanding(), 0);
    EXPECT_EQ(dst.tiles().badReleases(), 0);
    EXPECT_TRUE(dst.guardsIntact());
    EXPECT_TRUE(reports.empty());

    // Replicated borders: the pixels right of the source repeat its last column.
    zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
    zelYUV2RGB(src.header(), dst.header());
    for (int c = 0; c < 3; ++c) {
        // Row 4 is inside the source, so only x is held, at 12. At (19, 17) both coordinates are
        // held, which gives the corner pixel (12, 8).
        EXPECT_EQ(dst.value(19, 4, c), ref.value(12, 4, c));
        EXPECT_EQ(dst.value(19, 17, c), ref.value(12, 8, c));
    }
}

TEST_F(YuvToRgb, TiledSourceAndPlanarTiledDestinationMatchPlain) {
    for (int order : {ZEL_ORDER_PIXEL, ZEL_ORDER_PLANE})
        for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_32F}) {
            SCOPED_TRACE(std::to_string(order) + " " + std::to_string(depth));
            TestImage plainSrc = yuvImage(21, 11, depth, order).randomize(order + depth);
            // The tile grids deliberately do not line up: with 8 x 16 source tiles and 16 x 8
            // destination tiles, the first destination tile needs two source tiles, and a source
            // tile feeds two rows of destination tiles.
            TestImage src = TestImage::tiledFrom(plainSrc, 8, 16);
            std::memcpy(src->colorModel, "YUV ", 4);
            std::memcpy(src->channelSeq, "YUV ", 4);
            TestImage want = rgbImage(21, 11, depth, "BGR ", order).fill(0);
            zelYUV2RGB(plainSrc.header(), want.header());

            TestImage dst = rgbImage(21, 11, depth, "BGR ", order).fill(0);
            zelYUV2RGB(src.header(), dst.header());
            EXPECT_EQ(firstDifference(dst, want), "");
            EXPECT_EQ(src.tiles().outstanding(), 0);

            TestImage tiledDst = TestImage::makeTiled(want.shape(), 16, 8);
            std::memcpy(tiledDst->channelSeq, "BGR ", 4);
            zelYUV2RGB(src.header(), tiledDst.header());
            EXPECT_EQ(firstDifference(tiledDst, want), "");
            EXPECT_TRUE(tiledDst.guardsIntact());
        }
    EXPECT_TRUE(reports.empty());
}

// A destination tile that is not delivered ends the call with a report and
// result 0; the tiles before it stay converted, none after it is asked for.
TEST_F(YuvToRgb, UndeliveredDestinationTileIsReported) {
    TestImage src = yuvImage(24, 24, ZEL_DEPTH_8U).randomize(4);
    TestImage ref = referenceRgb(src);
    struct Case {
        // Tiles as (column, row); in the 3 x 3 grid (0, 1) is the fourth one visited.
        std::vector<std::pair<int, int>> failing;
        std::vector<int> converted;  // per tile: 1 when converted
        int requests;
    };
    // Tiles are visited row by row and the count includes the failing request: with (1, 0)
    // failing, one tile is converted and two are requested. In the second case (2, 2) is never
    // reached.
    const Case cases[] = {
        {{{1, 0}}, {1, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
        {{{0, 1}, {2, 2}}, {1, 1, 1, 0, 0, 0, 0, 0, 0}, 4},
        {{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}},
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requests);
        reports.clear();
        ownSetStatus(ZEL_STS_OK);
        TestImage dst = TestImage::makeTiled(rgbImage(24, 24, ZEL_DEPTH_8U).shape(), 8, 8);
        dst.fill(1);
        for (auto f : c.failing) dst.tiles().fail(f.first, f.second);
        EXPECT_EQ(zelYUV2RGB(src.header(), dst.header()), 0);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.last().status, ZEL_STS_ERROR);
        EXPECT_EQ(reports.last().function, "zelYUV2RGB");
        EXPECT_EQ(reports.last().context, "Error get tile to write");
        EXPECT_EQ(reports.last().file, "zelcolor");
        EXPECT_EQ(reports.last().line, 743);
        EXPECT_EQ(dst.tiles().outstanding(), 0);
        EXPECT_EQ(dst.tiles().badReleases(), 0);
        std::vector<int> converted;
        // One green sample per tile, at (3, 5) from its corner, stands for the tile; the loops run
        // in the order of the table's lists.
        for (int ty = 0; ty < 3; ++ty)
            for (int tx = 0; tx < 3; ++tx)
                converted.push_back(dst.value(8 * tx + 3, 8 * ty + 5, 1) ==
                                    ref.value(8 * tx + 3, 8 * ty + 5, 1));
        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(dst.tiles().requests(ZEL_TILE_WRITE), c.requests);
    }
}

// Source pixels that cannot be read: reported, the tile in hand released,
// result 0.
TEST_F(YuvToRgb, UnreadableSourceIsReported) {
    TestImage plain = yuvImage(24, 16, ZEL_DEPTH_8U).randomize(6);
    TestImage src = TestImage::tiledFrom(plain, 8, 8);
    std::memcpy(src->colorModel, "YUV ", 4);
    std::memcpy(src->channelSeq, "YUV ", 4);
    // Source tile (2, 1) covers x 16 to 23 and y 8 to 15, exactly the image area under destination
    // tile (1, 1), the last of a 2 x 2 grid. The three destination tiles before it do not need it.
    src.tiles().fail(2, 1);
    TestImage dst = TestImage::makeTiled(rgbImage(24, 16, ZEL_DEPTH_8U).shape(), 16, 8);
    EXPECT_EQ(zelYUV2RGB(src.header(), dst.header()), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().status, ZEL_STS_ERROR);
    EXPECT_EQ(reports.last().function, "zelYUV2RGB");
    EXPECT_EQ(reports.last().context, "Error get tile to read");
    EXPECT_EQ(reports.last().file, "zelcolor");
    EXPECT_EQ(reports.last().line, 741);
    // The write tile is requested before its source pixels are read, so the failed read happens
    // with that tile in hand and it must still be released.
    EXPECT_EQ(dst.tiles().requests(ZEL_TILE_WRITE), 4);  // ends at tile (1, 1)
    EXPECT_EQ(dst.tiles().outstanding(), 0);
    EXPECT_EQ(src.tiles().outstanding(), 0);

    // A tiled source into a plain destination.
    reports.clear();
    ownSetStatus(ZEL_STS_OK);
    TestImage plainDst = rgbImage(24, 16, ZEL_DEPTH_8U);
    EXPECT_EQ(zelYUV2RGB(src.header(), plainDst.header()), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().context, "Error get tile to read");
    EXPECT_EQ(src.tiles().outstanding(), 0);
}

// Tiles so wide that a tile row's byte length exceeds the int range cannot be
// addressed: the call is refused before any tile is requested.
TEST_F(YuvToRgb, TilesWiderThanARowStrideAreRefused) {
    static std::vector<char> buffer(1 << 16);
    static int requests;
    requests = 0;
    struct Server {
        static void ZEL_CALL callBack(const ZelImage *image, int, int, int mode) {
            if (mode == ZEL_TILE_WRITE) ++requests;
            // A write request would be answered with real memory, so the refusal cannot come from
            // a tile that was not delivered.
            image->tileInfo->tileData = mode == ZEL_TILE_WRITE ? buffer.data() : nullptr;
        }
    };
    ZelTileInfo tiles{};
    tiles.callBack = Server::callBack;
    // 2^30 fits an int, but a row of three 8U channels takes 3 x 2^30 = 3221225472 bytes, above
    // the int maximum of 2147483647.
    tiles.tileWidth = 1 << 30;
    tiles.tileHeight = 8;
    TestImage shape = rgbImage(16, 16, ZEL_DEPTH_8U);
    // A shallow copy of the header, made tiled by dropping the pixel pointer and attaching
    // tileInfo; shape still owns the pixels it was made with.
    ZelImage dst = *shape.header();
    dst.imageData = nullptr;
    dst.dataSize = 0;
    dst.widthStep = 0;
    dst.tileInfo = &tiles;
    TestImage src = yuvImage(16, 16, ZEL_DEPTH_8U).randomize(63);
    zelYUV2RGB(src.header(), &dst);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().status, ZEL_STS_ERROR);
    EXPECT_EQ(reports.last().function, "zelYUV2RGB");
    EXPECT_EQ(reports.last().context, "Error get tile to write");
    EXPECT_EQ(reports.last().file, "zelcolor");
    // The report matches that of an undelivered tile except for this number, so it is what tells
    // the two refusals apart.
    EXPECT_EQ(reports.last().line, 742);
    EXPECT_EQ(requests, 0);
}

}  // namespace
