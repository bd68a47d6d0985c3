// Regions, channels, element addresses and tile grids.
#include <gtest/gtest.h>

#include <climits>

#include "frame/error.h"
#include "image/image.h"
#include "images.h"

namespace {

// Checks how an image header and its ROI become the values that pixel loops start from: the
// channels to process, the first element's address, the rectangle and size, and the row stride of
// a tile. Most tests walk a table, build a fresh image for each row and compare the results with
// numbers written out by hand. Clipping is a parameter of several functions, so tables pair
// clipped and unclipped rows with the same ROI. Refused inputs are told apart by a return value of
// 0.
struct ChannelCase {
    int nChannels, alphaChannel;
    bool roi;
    int coi;
    int ok, channelCount, firstChannel;
};

TEST(Regions, ChannelsLeaveAlphaOutUnlessChosen) {
    const ChannelCase cases[] = {
        {3, 3, false, 0, 1, 2, 0},  // alpha left out
        {3, 3, true, 3, 1, 1, 2},   // alpha processed when chosen
        {3, 3, true, 0, 1, 2, 0},   // coi 0 still leaves alpha out
        {3, 3, true, 1, 1, 1, 0},  {3, 0, false, 0, 1, 3, 0},
        {3, 0, true, 2, 1, 1, 1},  {1, 1, false, 0, 0, 0, 0},  // nothing but alpha
        {1, 0, false, 0, 1, 1, 0},
    };
    // Channel choice counts from 1 in coi but from 0 in the result: coi 3 gives firstChannel 2
    // with a channelCount of 1.
    for (const ChannelCase &c : cases) {
        ImageShape s;
        s.width = 6;
        s.height = 3;
        s.nChannels = c.nChannels;
        s.alphaChannel = c.alphaChannel;
        TestImage t = TestImage::make(s);
        if (c.roi) t.setRoi(c.coi, 1, 1, 2, 2);
        RegionDescriptor d{};
        ASSERT_EQ(ownRegionStart(t.header(), 1, &d), c.ok) << c.nChannels << " " << c.coi;
        // After a refusal the descriptor's fields have no expected value, so the checks below are
        // skipped.
        if (!c.ok) continue;
        EXPECT_EQ(d.channelCount, c.channelCount) << c.nChannels << " " << c.coi;
        EXPECT_EQ(d.firstChannel, c.firstChannel) << c.nChannels << " " << c.coi;
        EXPECT_EQ(d.nChannels, c.nChannels);
    }
}

struct StartCase {
    int depth, nChannels, dataOrder;
    int coi, xOffset, yOffset;
    int clip;
    int x, y, c;  // expected first element; 1-bit: x is the bit offset
};

// Clipping moves a negative offset to 0, while the unclipped start keeps it. With offsets -2, -1
// on a three-channel 8-bit image the unclipped start lies widthStep + 6 bytes before imageData;
// the test compares that address and never reads from it.
TEST(Regions, StartIsTheFirstProcessedElement) {
    const StartCase cases[] = {
        {ZEL_DEPTH_16S, 3, 1, 2, 3, 1, 1, 3, 1, 1},  // planar: plane 1
        {ZEL_DEPTH_8U, 3, 0, 3, 2, 1, 1, 2, 1, 2},
        {ZEL_DEPTH_32F, 4, 0, 0, 4, 2, 1, 4, 2, 0},
        {ZEL_DEPTH_16U, 2, 1, 1, 0, 0, 0, 0, 0, 0},
        {ZEL_DEPTH_8U, 3, 0, 1, -2, -1, 1, 0, 0, 0},    // clipped: offsets from 0
        {ZEL_DEPTH_8U, 3, 0, 1, -2, -1, 0, -2, -1, 0},  // unclipped: as they are
        {ZEL_DEPTH_1U, 1, 0, 0, 13, 2, 1, 13, 2, 0},
    };
    for (const StartCase &c : cases) {
        TestImage t = TestImage::make(20, 4, c.depth, c.nChannels, c.dataOrder);
        t.setRoi(c.coi, c.xOffset, c.yOffset, 3, 2);
        RegionDescriptor d{};
        ASSERT_EQ(ownRegionStart(t.header(), c.clip, &d), 1);
        EXPECT_EQ(d.widthStep, t->widthStep);
        // The factor 4 is the image height. Plane size is expected for pixel order too, where
        // there is just one plane.
        EXPECT_EQ(d.planeSize, t->widthStep * 4);
        // A 1-bit start stays at the beginning of the row and the whole column goes into
        // bitOffset: column 13 gives 13, not byte 1 and bit 5 as ownBitRegionStart does.
        if (c.depth == ZEL_DEPTH_1U) {
            EXPECT_EQ(d.bitOffset, c.x);
            EXPECT_EQ(d.start, t->imageData + t->widthStep * c.y);
            continue;
        }
        const ptrdiff_t bpe = t.bytesPerElement();
        // Planar data skips whole planes, pixel order skips channels within the pixel. For coi 3
        // at column 2, row 1 of the 8-bit image the result is widthStep + (2 + 2 * 3) = widthStep
        // + 8.
        const ptrdiff_t expected = c.dataOrder
                                       ? t->widthStep * c.y + bpe * c.x + c.c * t->widthStep * 4
                                       : t->widthStep * c.y + bpe * (c.c + c.x * c.nChannels);
        EXPECT_EQ(d.start - t->imageData, expected) << c.depth << " " << c.coi;
    }
}

// Compares each of the 63 elements with the test image's own address calculation, in both data
// orders and for elements of 1, 2 and 4 bytes.
TEST(Regions, ElementAddressesMatchTheLayout) {
    for (int order : {0, 1}) {
        for (int depth : {ZEL_DEPTH_8S, ZEL_DEPTH_16U, ZEL_DEPTH_32S}) {
            TestImage t = TestImage::make(7, 3, depth, 3, order);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 7; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(reinterpret_cast<unsigned char *>(
                                      ownElementAddress(t.header(), x, y, c)),
                                  t.address(x, y, c))
                            << order << " " << depth << " " << x << " " << y << " " << c;
        }
    }
}

// Region of a 10 x 6 image under a ROI along x (the y axis has a plain ROI
// of rows 1..3): size and rectangle, clipped or not.
struct RoiCase {
    // The right column is inclusive, so offset 2 with width 5 ends at 6.
    int xOffset, width, clip;
    int ok;
    int left, right;  // expected columns when ok
};

// Sums of offset and width must not wrap. INT_MIN with width INT_MAX ends at column -2, so
// clipping leaves nothing; -(INT_MAX - 1) with the same width ends at column 0 and keeps one
// column; 3 with INT_MAX passes the int range and is cut to 9.
TEST(Regions, RoiSizesAndRectanglesClipWithoutOverflow) {
    const RoiCase cases[] = {
        {2, 5, 1, 1, 2, 6},
        {-4, 10, 1, 1, 0, 5},  // a negative offset shortens the region
        {-4, 10, 0, 1, -4, 5},
        {10, 1, 1, 0, 0, 0},  // starts at the right edge
        {10, 1, 0, 1, 10, 10},
        {9, 1, 1, 1, 9, 9},
        {7, 5, 1, 1, 7, 9},
        {-5, 5, 1, 0, 0, 0},  // ends left of the image
        {-5, 6, 1, 1, 0, 0},
        {0, 0, 0, 0, 0, 0},  // empty ROI
        {0, -3, 1, 0, 0, 0},
        {3, INT_MAX, 1, 1, 3, 9},
        {INT_MAX, INT_MAX, 1, 0, 0, 0},
        {INT_MIN, INT_MAX, 1, 0, 0, 0},
        {INT_MIN, INT_MAX, 0, 1, INT_MIN, -2},
        {-INT_MAX, INT_MAX, 1, 0, 0, 0},
        {-(INT_MAX - 1), INT_MAX, 1, 1, 0, 0},
        {INT_MIN, 1, 1, 0, 0, 0},
    };
    for (const RoiCase &c : cases) {
        TestImage t = TestImage::make(10, 6);
        t.setRoi(0, c.xOffset, 1, c.width, 3);
        OwnRect r{};
        int w = -1, h = -1;
        const int rectOk = ownRoiRect(t.header(), c.clip, &r);
        const int sizeOk = ownRegionSize(t.header(), c.clip, &w, &h);
        const auto what = ::testing::Message()
                          << c.xOffset << " + " << c.width << " clip " << c.clip;
        EXPECT_EQ(rectOk, c.ok) << what;
        // An unclipped size doesn't depend on where the ROI lies, so its return value is compared
        // here only for widths of 0 or less. The other unclipped rows have their width checked
        // further down.
        if (c.clip || c.width <= 0) {
            EXPECT_EQ(sizeOk, c.ok) << what;
        }
        RegionDescriptor d{};
        if (!c.ok) {
            if (c.clip) {
                EXPECT_EQ(ownRegionStart(t.header(), 1, &d), 0) << what;
            }
            continue;
        }
        EXPECT_EQ(r.left, c.left) << what;
        EXPECT_EQ(r.right, c.right) << what;
        EXPECT_EQ(r.top, 1);
        EXPECT_EQ(r.bottom, 3);
        // Both edges are inclusive, hence the + 1: offset 7 with width 5 is cut to columns 7 to 9,
        // which is 3. Unclipped, the ROI's width comes back unchanged.
        EXPECT_EQ(w, c.clip ? c.right - c.left + 1 : c.width) << what;
        EXPECT_EQ(h, 3);
        if (c.clip) {
            ASSERT_EQ(ownRegionStart(t.header(), 1, &d), 1) << what;
            // The ROI's yOffset is 1, so the start is one row down, and with one byte per pixel
            // the left column is the byte offset.
            EXPECT_EQ(d.start, t->imageData + t->widthStep + c.left) << what;
        }
    }
}

// Size and rectangle can disagree: a width of INT_MAX fits an int, but the last column, INT_MAX +
// INT_MAX - 1, does not.
TEST(Regions, UnclippedSizesKeepTheRoiAndRectanglesPastIntFail) {
    TestImage t = TestImage::make(10, 6);
    t.setRoi(0, INT_MAX, 0, INT_MAX, 2);
    int w, h;
    ASSERT_EQ(ownRegionSize(t.header(), 0, &w, &h), 1);
    EXPECT_EQ(w, INT_MAX);
    OwnRect r;
    EXPECT_EQ(ownRoiRect(t.header(), 0, &r), 0);  // the last column has no int coordinate
    // Without a ROI the region is the whole image, so 10 x 6 has the inclusive corner 9, 5.
    t.clearRoi();
    ASSERT_EQ(ownRoiRect(t.header(), 1, &r), 1);
    EXPECT_EQ(r.right, 9);
    EXPECT_EQ(r.bottom, 5);
    ASSERT_EQ(ownRegionSize(t.header(), 1, &w, &h), 1);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
    t.setRoi(0, 0, 6, 2, 2);  // starts at the bottom edge
    EXPECT_EQ(ownRegionSize(t.header(), 1, &w, &h), 0);
    EXPECT_EQ(ownRoiRect(t.header(), 1, &r), 0);
}

// The minimum is taken for each axis separately, so the result may match none of the images: 10 x
// 6 and 8 x 9 give 8 x 6. The third image may be null.
TEST(Regions, CommonSizeIsTheSmallestRegion) {
    TestImage a = TestImage::make(10, 6), b = TestImage::make(8, 9), c = TestImage::make(12, 4);
    int w, h;
    ASSERT_EQ(ownCommonSize(a.header(), b.header(), nullptr, 1, &w, &h), 1);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    ASSERT_EQ(ownCommonSize(a.header(), b.header(), c.header(), 1, &w, &h), 1);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    // From column 5 of 8 only 3 columns remain after clipping; the height still comes from c.
    b.setRoi(0, 5, 0, 100, 100);
    ASSERT_EQ(ownCommonSize(a.header(), b.header(), c.header(), 1, &w, &h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 4);
    // Column 12 is just past c's right edge. One empty region makes the whole call fail, whichever
    // argument it is.
    c.setRoi(0, 12, 0, 1, 1);
    EXPECT_EQ(ownCommonSize(a.header(), b.header(), c.header(), 1, &w, &h), 0);
    EXPECT_EQ(ownCommonSize(c.header(), a.header(), nullptr, 1, &w, &h), 0);
}

// Here the column is split into a byte and a bit within it: 13 is byte 1, bit 5, added to the
// start of row 2.
TEST(Regions, BitRegionStartsAtTheRoiBit) {
    TestImage m = TestImage::make(30, 5, ZEL_DEPTH_1U, 1);
    m.setRoi(0, 13, 2, 4, 2);
    char *p = nullptr;
    int step = 0, bit = -1;
    ASSERT_EQ(ownBitRegionStart(m.header(), &p, &step, &bit), 1);
    EXPECT_EQ(p, m->imageData + m->widthStep * 2 + 1);
    EXPECT_EQ(step, m->widthStep);
    EXPECT_EQ(bit, 5);
    m.setRoi(0, -3, -1, 4, 2);  // negative offsets count as 0
    ASSERT_EQ(ownBitRegionStart(m.header(), &p, &step, &bit), 1);
    EXPECT_EQ(p, m->imageData);
    EXPECT_EQ(bit, 0);
    // An image that wasn't made with 1-bit depth is refused.
    TestImage g = TestImage::make(30, 5);
    EXPECT_EQ(ownBitRegionStart(g.header(), &p, &step, &bit), 0);
}

struct StrideCase {
    int depth, nChannels, dataOrder, rowAlign, tileWidth;
    int stride;
};

// The stride comes from the tile width, not the image width of 50, rounded up to rowAlign. Three
// 8-bit channels over 8 columns take 24 bytes, which alignment 32 makes 32; planar 16-bit data
// counts one channel, 24 * 2 = 48.
TEST(Regions, TileRowStrideFollowsTheTileWidth) {
    const StrideCase cases[] = {
        {ZEL_DEPTH_16S, 3, 1, 8, 24, 48},  {ZEL_DEPTH_16S, 3, 0, 8, 24, 144},
        {ZEL_DEPTH_8U, 3, 0, 32, 8, 32},   {ZEL_DEPTH_1U, 1, 0, 4, 8, 4},
        {ZEL_DEPTH_32F, 1, 0, 4, 40, 160},
    };
    for (const StrideCase &c : cases) {
        ImageShape s;
        s.width = 50;
        s.height = 9;
        s.depth = c.depth;
        s.nChannels = c.nChannels;
        s.dataOrder = c.dataOrder;
        s.rowAlign = c.rowAlign;
        TestImage t = TestImage::makeTiled(s, c.tileWidth, 8);
        EXPECT_EQ(ownTileRowStride(t.header()), c.stride) << c.depth << " " << c.tileWidth;
        // The test server lays out its tiles by its own stride, so the two must agree or rows
        // would be read from the wrong place.
        EXPECT_EQ(ownTileRowStride(t.header()), t.tiles().rowStride());
    }
    // Clears the status first, so that the final check speaks for the refused calls below and not
    // for earlier work.
    ownSetStatus(ZEL_STS_OK);
    TestImage plain = TestImage::make(50, 9);
    EXPECT_EQ(ownTileRowStride(plain.header()), 0);
    ImageShape s;
    s.width = 50;
    s.height = 9;
    TestImage bad = TestImage::makeTiled(s, 8, 8);
    bad->tileInfo->tileWidth = 12;
    EXPECT_EQ(ownTileRowStride(bad.header()), 0);
    // Puts back a valid tile width, so that the row alignment alone causes the next refusal.
    bad->tileInfo->tileWidth = 8;
    bad->rowAlign = 5;
    EXPECT_EQ(ownTileRowStride(bad.header()), 0);
    EXPECT_EQ(ownTileRowStride(nullptr), 0);
    EXPECT_EQ(ownGetStatus(), ZEL_STS_OK);  // nothing recorded
}

}  // namespace
