// Refused and odd inputs of the image model, the copy and the bitwise
// operations: regions that start past the image, extreme ROI values, and
// tiled images whose processed rectangle is empty.
#include <gtest/gtest.h>

#include <climits>

#include "copy/copy.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "image/image.h"
#include "images.h"
#include "one_tile_server.h"
#include "report_capture.h"

namespace {

class OddInputs : public testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
};

TEST_F(OddInputs, BitwiseWalkWithEmptyRectangleRequestsNoTiles) {
    struct Case {
        int x, y, w, h;
    };
    const Case cases[] = {{INT_MAX, 0, 5, 5},
                          {0, INT_MAX, 5, 5},
                          {40, 0, 8, 8},
                          {0, 24, 8, 8},
                          {INT_MAX, INT_MAX, INT_MAX, INT_MAX}};
    for (const Case &c : cases) {
        for (int op = 0; op < 3; ++op) {
            ImageShape s;
            s.width = 40;
            s.height = 24;
            TestImage src = TestImage::make(s).randomize(3);
            TestImage dst = TestImage::makeTiled(s, 8, 8);
            dst.setRoi(0, c.x, c.y, c.w, c.h);
            ReportCapture cap;
            if (op == 0) zelAnd(src.header(), src.header(), dst.header());
            else if (op == 1) zelOr(src.header(), src.header(), dst.header());
            else zelXorS(src.header(), dst.header(), 1);
            EXPECT_TRUE(cap.empty()) << op;
            EXPECT_EQ(dst.tiles().badRequests(), 0) << op << " " << c.x << " " << c.y;
            EXPECT_EQ(dst.tiles().outstanding(), 0);
            EXPECT_EQ(dst.tiles().events().size(), 0u) << op << " " << c.x << " " << c.y;
        }
    }
}

TEST_F(OddInputs, CopyAndSetWithExtremeRois) {
    const int big[] = {INT_MAX, INT_MAX - 1, 1 << 30};
    for (int v : big) {
        TestImage a = TestImage::make(9, 7, ZEL_DEPTH_16U, 3).randomize(1);
        TestImage b = TestImage::make(9, 7, ZEL_DEPTH_16U, 3).randomize(2);
        const auto before = b.bytes();
        ReportCapture cap;
        a.setRoi(0, v, 0, v, v);
        zelCopy(a.header(), b.header());
        EXPECT_TRUE(cap.empty());
        EXPECT_EQ(b.bytes(), before);
        b.setRoi(0, 0, v, v, v);
        zelSet(b.header(), 5);
        EXPECT_EQ(b.bytes(), before);
        a.setRoi(0, 0, 0, v, v);
        b.setRoi(0, 0, 0, v, v);
        zelCopy(a.header(), b.header());
        EXPECT_TRUE(cap.empty());
        EXPECT_TRUE(b.guardsIntact());
        zelAnd(a.header(), a.header(), b.header());
        zelXorS(a.header(), b.header(), 3);
        EXPECT_TRUE(cap.empty());
        EXPECT_TRUE(b.guardsIntact());
    }
}

TEST_F(OddInputs, OneChannelAlphaSourceEndsSilentlyPlainOrTiled) {
    // A one-channel image whose only channel is alpha has nothing to copy:
    // the copy ends without a report and without writing, whichever of the
    // images is tiled.
    ImageShape s;
    s.width = 20;
    s.height = 12;
    s.alphaChannel = 1;
    TestImage src = TestImage::make(s).randomize(4);
    s.alphaChannel = 0;
    TestImage plain = TestImage::make(s).randomize(5);
    const auto before = plain.bytes();
    for (int tiledCase = 0; tiledCase < 3; ++tiledCase) {
        TestImage a = tiledCase == 1 ? TestImage::tiledFrom(src, 8, 8) : src.clone();
        TestImage d = tiledCase == 2 ? TestImage::tiledFrom(plain, 8, 8) : plain.clone();
        ReportCapture cap;
        zelCopy(a.header(), d.header());
        EXPECT_TRUE(cap.empty()) << tiledCase;
        EXPECT_EQ(d.toPlain().bytes(), before) << tiledCase;
        if (a.tiled()) {
            EXPECT_EQ(a.tiles().outstanding(), 0);
        }
        if (d.tiled()) {
            EXPECT_EQ(d.tiles().requests(ZEL_TILE_WRITE), 0);
        }
        ownSetStatus(ZEL_STS_OK);
    }
}

TEST_F(OddInputs, TiledImagesReachingTheEndOfTheIntRange) {
    // The region's last tile ends past INT_MAX: tile bounds must not wrap.
    OneTileServer t(INT_MAX, 30);
    ZelROI roi{0, INT_MAX - 5, 2, 5, 3};
    t.header.roi = &roi;
    TestImage plain = TestImage::make(5, 3).randomize(9);
    ReportCapture cap;
    zelAnd(plain.header(), plain.header(), &t.header);
    zelXorS(&t.header, &t.header, 1);
    zelCopy(plain.header(), &t.header);
    zelSet(&t.header, 7);
    zelCopy(&t.header, plain.header());
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(t.requests, t.releases);
    EXPECT_EQ(plain.at<uint8_t>(4, 2, 0), 7);

    // A rectangle over 2^28 tiles: with 8-byte pointers the tile pointer
    // array has no int size. (With 4-byte pointers it has, and the copy
    // would run into the buffer given here.)
    if (sizeof(void *) == 8) {
        OneTileServer wide(INT_MAX, 8, 8);
        char buffer[64];
        EXPECT_EQ(
            ownCopyRectFromImage(&wide.header, 0, 0, INT_MAX - 1, 0, buffer, 0, 0, 64, 64, 1, 1),
            1);
        EXPECT_EQ(wide.requests, 0);
    }
}

TEST_F(OddInputs, BorderedBlocksAtTheEndsOfTheIntRange) {
    // Blocks crossing the right edge of an image INT_MAX wide and blocks at
    // INT_MIN, every mode; and a copy between two such tiled images, whose
    // source pieces come as blocks.
    for (int mode = 0; mode < 4; ++mode) {
        OneTileServer t(INT_MAX, 30);
        zelSetBorderMode(&t.header, mode, ZEL_SIDE_ALL, 3);
        int step = 0;
        for (const int xy : {INT_MAX - 4, INT_MIN}) {
            char *b = ownGetBorderedBlock(&t.header, xy, xy == INT_MIN ? xy : 25, 10, 10, &step);
            EXPECT_NE(b, nullptr) << mode;
            ownFree(b);
        }
        EXPECT_EQ(t.requests, t.releases);
    }
    OneTileServer a(INT_MAX, 30), b(INT_MAX, 30);
    ZelROI ra{0, INT_MAX - 30, 20, 30, 10}, rb{0, INT_MAX - 29, 0, 29, 9};
    a.header.roi = &ra;
    b.header.roi = &rb;
    ReportCapture cap;
    zelCopy(&a.header, &b.header);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(a.requests, a.releases);
    EXPECT_EQ(b.requests, b.releases);
    EXPECT_GT(b.requests, 0);
}

}  // namespace
