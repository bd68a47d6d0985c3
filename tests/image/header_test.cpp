// Header creation, ROI records, border rules and release.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "frame/error.h"
#include "frame/memory.h"
#include "image/image.h"
#include "images.h"
#include "report_capture.h"

namespace {

// Arguments of zelCreateImageHeader whose defaults make a header that is accepted. A test changes
// just the fields it is about. The mask is borrowed, not owned.
struct CreateArgs {
    int nChannels = 3, alphaChannel = 0, depth = ZEL_DEPTH_8U;
    const char *colorModel = "RGB", *channelSeq = "BGR";
    int dataOrder = 0, origin = 0, rowAlign = 4, width = 5, height = 2;
    ZelImage *mask = nullptr;
};

// Passes the arguments on in the library's order. The result belongs to the caller and is null
// when a check fails.
ZelImage *create(const CreateArgs &a, ZelROI *roi = nullptr, void *tag = nullptr,
                 ZelTileInfo *tiles = nullptr) {
    return zelCreateImageHeader(a.nChannels, a.alphaChannel, a.depth, a.colorModel, a.channelSeq,
                                a.dataOrder, a.origin, a.rowAlign, a.width, a.height, roi, a.mask,
                                tag, tiles);
}

// Starts and ends a test with a clear status, so that ownGetStatus() reflects that test's calls.
class Header : public ::testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
};

TEST_F(Header, FillsEveryFieldAndTheBorderDefaults) {
    ZelROI roi{1, 0, 0, 2, 2};
    ZelTileInfo tiles{};
    int tag = 0;
    CreateArgs a;
    a.alphaChannel = 3;
    a.origin = 1;
    a.rowAlign = 16;
    ZelImage *h = create(a, &roi, &tag, &tiles);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->headerSize, static_cast<int>(sizeof(ZelImage)));
    EXPECT_EQ(h->version, 0);
    EXPECT_EQ(h->nChannels, 3);
    EXPECT_EQ(h->alphaChannel, 3);
    EXPECT_EQ(h->depth, ZEL_DEPTH_8U);
    // Four bytes, so the zero after the three letters is checked as well.
    EXPECT_EQ(std::memcmp(h->colorModel, "RGB", 4), 0);
    EXPECT_EQ(std::memcmp(h->channelSeq, "BGR", 4), 0);
    EXPECT_EQ(h->origin, 1);
    EXPECT_EQ(h->rowAlign, 16);
    EXPECT_EQ(h->width, 5);
    EXPECT_EQ(h->height, 2);
    // The header keeps the pointers it was given and makes no copies, so the three objects must
    // live as long as it does.
    EXPECT_EQ(h->roi, &roi);
    EXPECT_EQ(h->maskImage, nullptr);
    EXPECT_EQ(h->userTag, &tag);
    EXPECT_EQ(h->tileInfo, &tiles);
    EXPECT_EQ(h->imageData, nullptr);
    EXPECT_EQ(h->allocatedData, nullptr);
    for (int side = 0; side < 4; ++side) {
        EXPECT_EQ(h->borderModes[side], 0);
        EXPECT_EQ(h->borderValues[side], 0);
    }
    // Gives back the header alone. The ROI, tag and tile record are locals of this test and must
    // not be freed with it.
    zelDeallocateHeader(h);
    // A null header is accepted and raises no error, as the status check below shows.
    zelDeallocateHeader(nullptr);
    EXPECT_EQ(ownGetStatus(), ZEL_STS_OK);
}

struct LayoutCase {
    int width, height, depth, nChannels, dataOrder, rowAlign;
    int widthStep, dataSize;
};

TEST_F(Header, StrideAndSizeFollowTheLayout) {
    // Rows are rounded up to whole bytes, then to rowAlign: 9 bits take 2 bytes and then 4, 33
    // bits take 5 and then 8. The size is step times rows, and times channels when the order is
    // planar: three floats take 12 bytes, then 16, and 16 * 2 rows * 4 planes is 128.
    const LayoutCase cases[] = {
        {5, 3, ZEL_DEPTH_8U, 3, 0, 4, 16, 48},  // 120 bits -> 128
        {5, 3, ZEL_DEPTH_8U, 3, 1, 4, 8, 72},   // 40 bits -> 64, three planes
        {9, 2, ZEL_DEPTH_1U, 1, 0, 4, 4, 8},
        {33, 1, ZEL_DEPTH_1U, 1, 0, 4, 8, 8},
        {1, 1, ZEL_DEPTH_8U, 1, 0, 32, 32, 32},
        {7, 2, ZEL_DEPTH_16S, 2, 0, 8, 32, 64},  // 28 bytes -> 32
        {3, 2, ZEL_DEPTH_32F, 4, 1, 16, 16, 128},
        {8, 1, ZEL_DEPTH_32S, 1, 0, 4, 32, 32},
    };
    for (const LayoutCase &c : cases) {
        CreateArgs a;
        a.width = c.width;
        a.height = c.height;
        a.depth = c.depth;
        a.nChannels = c.nChannels;
        a.dataOrder = c.dataOrder;
        a.rowAlign = c.rowAlign;
        ZelImage *h = create(a);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->widthStep, c.widthStep) << c.width << " x " << c.nChannels;
        EXPECT_EQ(h->dataSize, c.dataSize) << c.width << " x " << c.nChannels;
        zelDeallocateHeader(h);
    }
}

// One change to the good arguments and the status it must lead to.
struct RefusedCase {
    const char *what;
    void (*change)(CreateArgs &);
    ZelStatus status;
};

TEST_F(Header, RefusesTheFirstFailingCheckWithItsReport) {
    // The masks are static so that the lambdas can name them without a capture. Each has the 5 by
    // 2 size of the default image and departs from a valid mask in one respect.
    static TestImage mask8 = TestImage::make(5, 2, ZEL_DEPTH_8U, 1);
    static TestImage maskTiled = [] {
        ImageShape s;
        s.width = 5;
        s.height = 2;
        s.depth = ZEL_DEPTH_1U;
        return TestImage::makeTiled(s, 8, 8);
    }();
    static TestImage maskNoData = [] {
        TestImage m = TestImage::make(5, 2, ZEL_DEPTH_1U, 1);
        m->imageData = nullptr;
        return m;
    }();
    static TestImage maskTwoChannels = [] {
        TestImage m = TestImage::make(5, 2, ZEL_DEPTH_1U, 1);
        m->nChannels = 2;
        return m;
    }();
    // Cases with two faults pin down the order of the checks: size comes before channels, colour
    // model before depth, and size before mask. Moving a check in the library changes the status
    // they report.
    const RefusedCase cases[] = {
        {"width 0", [](CreateArgs &a) { a.width = 0; }, ZEL_STS_BAD_IMAGE_SIZE},
        {"height -1", [](CreateArgs &a) { a.height = -1; }, ZEL_STS_BAD_IMAGE_SIZE},
        {"size before channels",
         [](CreateArgs &a) {
             a.width = 0;
             a.nChannels = 0;
         },
         ZEL_STS_BAD_IMAGE_SIZE},
        {"no channels", [](CreateArgs &a) { a.nChannels = 0; }, ZEL_STS_BAD_CHANNELS},
        {"1-bit with 3 channels", [](CreateArgs &a) { a.depth = ZEL_DEPTH_1U; },
         ZEL_STS_BAD_CHANNELS_1U},
        {"null colour model", [](CreateArgs &a) { a.colorModel = nullptr; },
         ZEL_STS_BAD_COLOR_MODEL},
        {"null channel sequence", [](CreateArgs &a) { a.channelSeq = nullptr; },
         ZEL_STS_BAD_COLOR_MODEL},
        {"colour model before depth",
         [](CreateArgs &a) {
             a.channelSeq = nullptr;
             a.depth = 12;
         },
         ZEL_STS_BAD_COLOR_MODEL},
        {"depth 12", [](CreateArgs &a) { a.depth = 12; }, ZEL_STS_BAD_DEPTH},
        {"depth 1 | sign",
         [](CreateArgs &a) {
             a.depth = ZEL_DEPTH_SIGN | 1;
             a.nChannels = 1;
         },
         ZEL_STS_BAD_DEPTH},
        {"alpha 2 of 3", [](CreateArgs &a) { a.alphaChannel = 2; }, ZEL_STS_BAD_ALPHA},
        {"order 2", [](CreateArgs &a) { a.dataOrder = 2; }, ZEL_STS_BAD_ORDER},
        {"origin -1", [](CreateArgs &a) { a.origin = -1; }, ZEL_STS_BAD_ORIGIN},
        {"rowAlign 2", [](CreateArgs &a) { a.rowAlign = 2; }, ZEL_STS_BAD_ALIGN},
        {"rowAlign 64", [](CreateArgs &a) { a.rowAlign = 64; }, ZEL_STS_BAD_ALIGN},
        {"mask of depth 8", [](CreateArgs &a) { a.mask = mask8.header(); }, -117},
        {"tiled mask", [](CreateArgs &a) { a.mask = maskTiled.header(); }, ZEL_STS_MASK_TILED},
        {"mask without data", [](CreateArgs &a) { a.mask = maskNoData.header(); }, -112},
        {"mask with 2 channels", [](CreateArgs &a) { a.mask = maskTwoChannels.header(); }, -116},
        // Strides and sizes that an int cannot hold.
        {"row past 2^31 bytes",
         [](CreateArgs &a) {
             // INT_MAX bytes round up to 2^31 at an alignment of 4, one more than an int can hold.
             a.width = INT_MAX;
             a.nChannels = 1;
         },
         ZEL_STS_BAD_IMAGE_SIZE},
        {"wide many-channel row",
         [](CreateArgs &a) {
             // About 2^62 samples of 4 bytes make nearly 2^64 bytes, past the range of a signed
             // 64-bit number. The library must therefore test the range before the full product is
             // formed.
             a.width = INT_MAX;
             a.nChannels = INT_MAX;
             a.depth = ZEL_DEPTH_32S;
         },
         ZEL_STS_BAD_IMAGE_SIZE},
        {"rows past 2^31 bytes",
         [](CreateArgs &a) {
             // The row of 2^16 bytes fits, but 2^16 rows make 2^32 bytes. Cut to 32 bits that is
             // 0, so a wrapped product would look small.
             a.width = 65536;
             a.height = 65536;
             a.nChannels = 1;
         },
         ZEL_STS_BAD_IMAGE_SIZE},
        {"planes past 2^31 bytes",
         [](CreateArgs &a) {
             // One plane of 1,000,000 bytes fits; 3000 of them make 3,000,000,000, past
             // 2,147,483,647.
             a.width = 1000;
             a.height = 1000;
             a.nChannels = 3000;
             a.dataOrder = 1;
         },
         ZEL_STS_BAD_IMAGE_SIZE},
        {"size checked before the mask",
         [](CreateArgs &a) {
             a.width = INT_MAX;
             a.mask = mask8.header();
         },
         ZEL_STS_BAD_IMAGE_SIZE},
    };
    for (const RefusedCase &c : cases) {
        // Cleared for each case, or the status check at the end could pass on the value left by
        // the case before.
        ownSetStatus(ZEL_STS_OK);
        CreateArgs a;
        c.change(a);
        // A new capture for each case, so that the expected number of reports is one every time.
        ReportCapture reports;
        EXPECT_EQ(create(a), nullptr) << c.what;
        ASSERT_EQ(reports.all().size(), 1u) << c.what;
        const Report &r = reports.last();
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.function, "zelCreateImageHeader");
        EXPECT_EQ(r.context, "Incorrect data-ins");
        EXPECT_EQ(r.file, "zelalloc");
        // The same place is expected for all the cases: the failing check shows in the status, not
        // in the line.
        EXPECT_EQ(r.line, 158);
        EXPECT_EQ(ownGetStatus(), c.status) << c.what;
    }
}

TEST_F(Header, AcceptsTheLargestLayoutsThatFit) {
    ReportCapture reports;
    CreateArgs a;
    a.nChannels = 1;
    // The longest row that fits at an alignment of 4: INT_MAX - 3 is a multiple of 4, while one
    // byte more would round up to 2^31. Just the header is made, so no such memory is needed.
    a.width = INT_MAX - 3;
    a.height = 1;
    ZelImage *h = create(a);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->widthStep, INT_MAX - 3);
    EXPECT_EQ(h->dataSize, INT_MAX - 3);
    zelDeallocateHeader(h);

    a.width = 1;
    a.dataOrder = 1;
    // 536,870,911 planes of 4 bytes make 2,147,483,644, the largest multiple of 4 in an int.
    a.nChannels = INT_MAX / 4;  // one 4-byte row per plane
    h = create(a);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->dataSize, INT_MAX / 4 * 4);
    zelDeallocateHeader(h);
    // Checked before the refused case below, which adds its report to the same capture.
    EXPECT_TRUE(reports.empty());

    // One plane more makes exactly 2^31 bytes.
    a.nChannels = INT_MAX / 4 + 1;
    EXPECT_EQ(create(a), nullptr);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().status, ZEL_STS_BAD_IMAGE_SIZE);
}

TEST_F(Header, AcceptsAValidMask) {
    TestImage mask = TestImage::make(5, 2, ZEL_DEPTH_1U, 1);
    CreateArgs a;
    a.mask = mask.header();
    ZelImage *h = create(a);
    ASSERT_NE(h, nullptr);
    // The mask is kept by pointer and still belongs to the TestImage, so the header is given back
    // without it.
    EXPECT_EQ(h->maskImage, mask.header());
    zelDeallocateHeader(h);
}

TEST_F(Header, SetRoiStoresTheFiveValues) {
    EXPECT_EQ(zelSetROI(nullptr, 1, 2, 3, 4, 5), nullptr);
    ZelROI roi{};
    // The values are stored unchecked, a negative offset and a zero height included, and the
    // record passed in is returned.
    EXPECT_EQ(zelSetROI(&roi, 1, -2, 3, 4, 0), &roi);
    EXPECT_EQ(roi.coi, 1);
    EXPECT_EQ(roi.xOffset, -2);
    EXPECT_EQ(roi.yOffset, 3);
    EXPECT_EQ(roi.width, 4);
    EXPECT_EQ(roi.height, 0);
    ZelROI *own = ownCreateROI(2, 3, 4, 5, 6);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->coi, 2);
    EXPECT_EQ(own->height, 6);
    // The record from ownCreateROI belongs to the caller, and no header takes it over here.
    ownFree(own);
}

struct BorderCase {
    int depth, value, stored;
};

TEST_F(Header, BorderValuesAreClampedToTheDepth) {
    // Values are clamped to the range of the depth, not cut to their low bits: 300 becomes 255,
    // not 44. One-bit images are clamped as well, so 2 is stored as 1, although a fill with 2 in
    // zelAllocateImage gives zeros. The two 32-bit depths keep the int as it is.
    const BorderCase cases[] = {
        {ZEL_DEPTH_1U, 2, 1},
        {ZEL_DEPTH_1U, -3, 0},
        {ZEL_DEPTH_8U, 300, 255},
        {ZEL_DEPTH_8U, -1, 0},
        {ZEL_DEPTH_8S, 200, 127},
        {ZEL_DEPTH_8S, -200, -128},
        {ZEL_DEPTH_16U, 70000, 65535},
        {ZEL_DEPTH_16U, -5, 0},
        {ZEL_DEPTH_16S, 40000, 32767},
        {ZEL_DEPTH_16S, -40000, -32768},
        {ZEL_DEPTH_32S, INT_MIN, INT_MIN},
        {ZEL_DEPTH_32F, INT_MAX, INT_MAX},
    };
    for (const BorderCase &c : cases) {
        TestImage img = TestImage::make(4, 4, c.depth, 1);
        zelSetBorderMode(img.header(), ZEL_BORDER_WRAP, ZEL_SIDE_ALL, c.value);
        for (int side = 0; side < 4; ++side) {
            EXPECT_EQ(img->borderModes[side], ZEL_BORDER_WRAP);
            EXPECT_EQ(img->borderValues[side], c.stored) << c.depth << " " << c.value;
        }
    }
}

TEST_F(Header, BorderModeTouchesOnlyTheChosenSides) {
    TestImage img = TestImage::make(4, 4);
    // Bits above the four sides are ignored; the mode is stored as given.
    zelSetBorderMode(img.header(), 7, ZEL_SIDE_BOTTOM | ZEL_SIDE_RIGHT | 0x30, 9);
    // Expected values in the order top, bottom, left, right. Only places 1 and 3 change.
    const int modes[4] = {0, 7, 0, 7}, values[4] = {0, 9, 0, 9};
    for (int side = 0; side < 4; ++side) {
        EXPECT_EQ(img->borderModes[side], modes[side]);
        EXPECT_EQ(img->borderValues[side], values[side]);
    }
    // A null image is accepted and ignored.
    zelSetBorderMode(nullptr, 0, ZEL_SIDE_ALL, 0);
}

TEST_F(Header, ReleaseFreesTheChosenCompanionsAndClearsTheirFields) {
    // Leak checking in the sanitizer build shows that each flag frees its part.
    CreateArgs m;
    m.nChannels = 1;
    m.depth = ZEL_DEPTH_1U;
    // The mask gets an ROI and pixels of its own, which are not released separately below.
    // Releasing it as a companion must free those too.
    ZelImage *mask = create(m, ownCreateROI(0, 0, 0, 1, 1));
    ASSERT_NE(mask, nullptr);
    // The mask needs its pixels first, because zelAllocateImage checks the mask of h and the
    // header checks refuse one without data.
    zelAllocateImage(mask, 1, 1);
    CreateArgs a;
    ZelImage *h = create(a, ownCreateROI(0, 1, 1, 2, 1));
    ASSERT_NE(h, nullptr);
    h->maskImage = mask;
    zelAllocateImage(h, 0, 0);
    ASSERT_NE(h->imageData, nullptr);
    // Set after the pixels are allocated, since zelAllocateImage refuses a header with tile
    // information. It comes from ownMalloc because the release below frees it.
    h->tileInfo = static_cast<ZelTileInfo *>(ownMalloc(sizeof(ZelTileInfo)));

    // Companions are released in steps, and the checks in between show that a flag leaves the
    // parts it does not name.
    ownReleaseImage(h, kReleaseRoi);
    EXPECT_EQ(h->roi, nullptr);
    EXPECT_NE(h->maskImage, nullptr);
    ownReleaseImage(h, kReleaseMask | kReleaseTileInfo);
    EXPECT_EQ(h->maskImage, nullptr);
    EXPECT_EQ(h->tileInfo, nullptr);
    EXPECT_NE(h->imageData, nullptr);
    ownReleaseImage(h, kReleaseData);
    EXPECT_EQ(h->imageData, nullptr);
    EXPECT_EQ(h->allocatedData, nullptr);
    // The header goes last, as its fields are read up to here; h must not be used afterwards.
    ownReleaseImage(h, kReleaseHeader);
    ownReleaseImage(nullptr, kReleaseAll);

    ZelImage *all = create(a, ownCreateROI(0, 0, 0, 1, 1));
    zelAllocateImage(all, 1, 0);
    // Frees everything in one call. This header has no mask and no tile record, so the release
    // must cope with missing parts.
    ownReleaseImage(all, kReleaseAll);
}

}  // namespace
