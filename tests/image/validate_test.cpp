// Header validation: one invalid header per rule, in rule order, and the
// recorded status.
#include <gtest/gtest.h>

#include <climits>

#include "frame/error.h"
#include "image/image.h"
#include "images.h"
#include "report_capture.h"

namespace {

// The recorded status outlives a test, so it is reset on both sides: a status left behind by one
// test would otherwise be read by the next.
class Validate : public ::testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
};

// A valid header that the rules below break in one place. A row holds 10 * 3 = 30 bytes and the
// stride is 32, so the smallest sufficient dataSize is 32 * 3 + 30 = 126: the last row needs no
// padding. The ROI is there so that the ROI rules have something to change.
TestImage plainImage() {
    ImageShape s;
    s.width = 10;
    s.height = 4;
    s.nChannels = 3;
    TestImage t = TestImage::make(s);
    t.setRoi(1, 0, 0, 4, 4);
    return t;
}

// The tiled counterpart, with 8 x 8 tiles. It has tile information in place of pixels, so the tile
// rules apply and the buffer rule does not.
TestImage tiledImage() {
    ImageShape s;
    s.width = 10;
    s.height = 4;
    s.nChannels = 3;
    TestImage t = TestImage::makeTiled(s, 8, 8);
    t.setRoi(0, 1, 1, 4, 2);
    return t;
}

struct RuleCase {
    const char *what;
    bool tiled;
    // A plain function pointer, so the lambdas in the table cannot capture; whatever they change
    // must be reached through the image they are given.
    void (*change)(TestImage &);
    ZelStatus status;
};

// Attaches a valid 1-bit mask of the image's size and then damages the mask's own header, so the
// failure comes from the mask. A mask row of 10 bits takes 2 bytes, which is why a stride of 1 is
// too short.
void breakMask(TestImage &t, void (*change)(ZelImage &)) {
    TestImage &m = t.setMask(TestImage::make(10, 4, ZEL_DEPTH_1U, 1));
    change(*m.header());
}

// The number in a name is the rule that must refuse the header. Where an entry breaks two rules,
// the expected status belongs to the earlier one, so moving a check in ownCheckImage can change
// these results.
const RuleCase kRules[] = {
    {"2: no pixels and no tiles", false, [](TestImage &t) { t->imageData = nullptr; },
     ZEL_STS_NO_DATA},
    {"2: pixels and tiles", true, [](TestImage &t) { t->imageData = reinterpret_cast<char *>(&t); },
     ZEL_STS_NO_DATA},
    {"3: dataSize 0", false, [](TestImage &t) { t->dataSize = 0; }, ZEL_STS_BAD_IMAGE_SIZE},
    {"4: widthStep -1", false, [](TestImage &t) { t->widthStep = -1; }, ZEL_STS_BAD_WIDTH_STEP},
    {"3 before 4", false,
     [](TestImage &t) {
         t->dataSize = -1;
         t->widthStep = 0;
     },
     ZEL_STS_BAD_IMAGE_SIZE},
    {"5: width 0", false, [](TestImage &t) { t->width = 0; }, ZEL_STS_BAD_IMAGE_SIZE},
    {"5: tiled height 0", true, [](TestImage &t) { t->height = 0; }, ZEL_STS_BAD_IMAGE_SIZE},
    {"6: no channels", false, [](TestImage &t) { t->nChannels = 0; }, ZEL_STS_BAD_CHANNELS},
    {"7: 1-bit with 3 channels", false, [](TestImage &t) { t->depth = ZEL_DEPTH_1U; },
     ZEL_STS_BAD_CHANNELS_1U},
    {"8: depth 24", false, [](TestImage &t) { t->depth = 24; }, ZEL_STS_BAD_DEPTH},
    {"9: alpha 1 of 3", false, [](TestImage &t) { t->alphaChannel = 1; }, ZEL_STS_BAD_ALPHA},
    {"10: order -1", false, [](TestImage &t) { t->dataOrder = -1; }, ZEL_STS_BAD_ORDER},
    {"11: origin 2", true, [](TestImage &t) { t->origin = 2; }, ZEL_STS_BAD_ORIGIN},
    {"12: rowAlign 0", false, [](TestImage &t) { t->rowAlign = 0; }, ZEL_STS_BAD_ALIGN},
    // The buffer must cover what the header addresses.
    {"stride shorter than a row", false, [](TestImage &t) { t->widthStep = 29; },
     ZEL_STS_BAD_WIDTH_STEP},
    {"planar stride shorter than a row", false,
     [](TestImage &t) {
         // In plane order a row holds one channel, 10 bytes here, so 9 is one byte short.
         t->dataOrder = ZEL_ORDER_PLANE;
         t->widthStep = 9;
     },
     ZEL_STS_BAD_WIDTH_STEP},
    {"a row past 2^63 bits", false,
     [](TestImage &t) {
         // The row would take about 2^31 * 2^31 * 2^5 = 2^67 bits. The size computation has to
         // notice this instead of wrapping to a small value that the stride would satisfy.
         t->width = INT_MAX;
         t->nChannels = INT_MAX;
         t->depth = ZEL_DEPTH_32F;
         t->roi = nullptr;
     },
     ZEL_STS_BAD_WIDTH_STEP},
    {"size one byte short", false, [](TestImage &t) { t->dataSize = 32 * 3 + 29; },
     ZEL_STS_BAD_IMAGE_SIZE},
    {"last row ends the data", false, [](TestImage &t) { t->dataSize = 32 * 3 + 30; }, ZEL_STS_OK},
    {"planes short of the last plane", false,
     [](TestImage &t) {
         // Two full planes take 12 * 4 * 2 = 96 bytes, and the last plane needs three strides and
         // a 10-byte row, 46 more. The total is 142 and this gives 141.
         t->dataOrder = ZEL_ORDER_PLANE;
         t->widthStep = 12;
         t->dataSize = 12 * 4 * 2 + 12 * 3 + 9;
     },
     ZEL_STS_BAD_IMAGE_SIZE},
    {"planes exactly covered", false,
     [](TestImage &t) {
         // The same layout with all 142 bytes; the padding after the very last row is not
         // required.
         t->dataOrder = ZEL_ORDER_PLANE;
         t->widthStep = 12;
         t->dataSize = 12 * 4 * 2 + 12 * 3 + 10;
     },
     ZEL_STS_OK},
    {"planes past 2^63 bytes", false,
     [](TestImage &t) {
         // Each row is tiny and passes the stride check, but the planes together span about 2^31 *
         // 4 * 2^31 = 2^64 bytes.
         t->dataOrder = ZEL_ORDER_PLANE;
         t->nChannels = INT_MAX - 1;
         t->width = 1;
         t->widthStep = INT_MAX;
         t->dataSize = INT_MAX;
         t->roi = nullptr;
     },
     ZEL_STS_BAD_IMAGE_SIZE},
    {"tiles need no buffer size", true,
     [](TestImage &t) {
         // Both values are positive, which is enough for a tiled image: there is no pixel buffer
         // for them to describe, although a plain row would need 30 bytes.
         t->widthStep = 1;
         t->dataSize = 1;
     },
     ZEL_STS_OK},
    {"13: mask of depth 8", false,
     [](TestImage &t) { t.setMask(TestImage::make(10, 4, ZEL_DEPTH_8U, 1)); }, -117},
    {"14: tiled mask", false,
     [](TestImage &t) {
         // The depth is right for a mask, so rule 13 passes and the tiles are what gets refused.
         ImageShape s;
         s.width = 10;
         s.height = 4;
         s.depth = ZEL_DEPTH_1U;
         t.setMask(TestImage::makeTiled(s, 8, 8));
     },
     ZEL_STS_MASK_TILED},
    {"15: mask with 2 channels", false,
     [](TestImage &t) { breakMask(t, [](ZelImage &m) { m.nChannels = 2; }); }, -116},
    {"15: mask with a short stride", false,
     [](TestImage &t) { breakMask(t, [](ZelImage &m) { m.widthStep = 1; }); }, -113},
    {"15: mask with a short buffer", false,
     [](TestImage &t) { breakMask(t, [](ZelImage &m) { m.dataSize = 12; }); }, -110},
    {"15: mask with a bad ROI", false,
     [](TestImage &t) {
         breakMask(t, [](ZelImage &m) {
             // The ROI is static because the header keeps a pointer to it that is read after this
             // lambda returns. Its coi of 2 exceeds the mask's single channel.
             static ZelROI r{2, 0, 0, 1, 1};
             m.roi = &r;
         });
     },
     -124},
    {"16: no callback", true, [](TestImage &t) { t->tileInfo->callBack = nullptr; },
     ZEL_STS_NULL_CALLBACK},
    {"17: tile width 12", true, [](TestImage &t) { t->tileInfo->tileWidth = 12; },
     ZEL_STS_BAD_TILE_SIZE},
    {"17: tile height 0", true, [](TestImage &t) { t->tileInfo->tileHeight = 0; },
     ZEL_STS_BAD_TILE_SIZE},
    {"17: tile height -8", true, [](TestImage &t) { t->tileInfo->tileHeight = -8; },
     ZEL_STS_BAD_TILE_SIZE},
    {"18: coi -1", false, [](TestImage &t) { t.roi().coi = -1; }, ZEL_STS_BAD_COI},
    {"18: coi 4 of 3", true, [](TestImage &t) { t.roi().coi = 4; }, ZEL_STS_BAD_COI},
    {"18: coi 3 of 3", false, [](TestImage &t) { t.roi().coi = 3; }, ZEL_STS_OK},
    {"19: ROI width 0", false, [](TestImage &t) { t.roi().width = 0; }, ZEL_STS_BAD_ROI_SIZE},
    {"19: ROI height -1", true, [](TestImage &t) { t.roi().height = -1; }, ZEL_STS_BAD_ROI_SIZE},
    {"20: ROI x -1", false, [](TestImage &t) { t.roi().xOffset = -1; }, ZEL_STS_BAD_ROI_OFFSET},
    {"20: ROI y -1", true, [](TestImage &t) { t.roi().yOffset = -1; }, ZEL_STS_BAD_ROI_OFFSET},
    {"ROI past the image is not checked", false,
     [](TestImage &t) { t.setRoi(0, INT_MAX, INT_MAX, INT_MAX, INT_MAX); }, ZEL_STS_OK},
    // Order between rules.
    {"2 before 5", false,
     [](TestImage &t) {
         t->imageData = nullptr;
         t->width = 0;
     },
     ZEL_STS_NO_DATA},
    {"12 before the buffer rule", false,
     [](TestImage &t) {
         // An alignment of 3 and a stride of 1 are both wrong, and the alignment is reported.
         t->rowAlign = 3;
         t->widthStep = 1;
     },
     ZEL_STS_BAD_ALIGN},
    {"buffer rule before 13", false,
     [](TestImage &t) {
         // The image's own buffer is judged before its mask is looked at.
         t->widthStep = 1;
         t.setMask(TestImage::make(10, 4));
     },
     ZEL_STS_BAD_WIDTH_STEP},
    {"15 before 18", false,
     [](TestImage &t) {
         // The mask's zero width is reported ahead of the image's coi of 9, so the mask is checked
         // before the image's ROI.
         breakMask(t, [](ZelImage &m) { m.width = 0; });
         t.roi().coi = 9;
     },
     -110},
    {"16 before 17", true,
     [](TestImage &t) {
         t->tileInfo->callBack = nullptr;
         t->tileInfo->tileWidth = 3;
     },
     ZEL_STS_NULL_CALLBACK},
    {"18 before 19 before 20", false, [](TestImage &t) { t.setRoi(7, -1, -1, 0, 0); },
     ZEL_STS_BAD_COI},
    {"19 before 20", false, [](TestImage &t) { t.setRoi(1, -1, -1, 0, 0); }, ZEL_STS_BAD_ROI_SIZE},
};

TEST_F(Validate, EachRuleGivesItsStatusInOrder) {
    for (const RuleCase &c : kRules) {
        // A passing header leaves the status alone, so the entries that expect ZEL_STS_OK need
        // this reset to avoid reading the previous entry's failure.
        ownSetStatus(ZEL_STS_OK);
        TestImage t = c.tiled ? tiledImage() : plainImage();
        c.change(t);
        // The check records its status but must not call the error report, so the capture has to
        // stay empty even for refused headers.
        ReportCapture reports;
        EXPECT_EQ(ownCheckImage(t.header()), c.status) << c.what;
        EXPECT_EQ(ownGetStatus(), c.status) << c.what;
        EXPECT_TRUE(reports.empty()) << c.what;
    }
    EXPECT_EQ(ownCheckImage(nullptr), ZEL_STS_NULL_HEADER);
    EXPECT_EQ(ownGetStatus(), ZEL_STS_NULL_HEADER);
}

TEST_F(Validate, AValidHeaderKeepsTheRecordedStatus) {
    TestImage t = plainImage();
    // Success must not clear an earlier error: the return value is OK while the recorded status
    // stays as it was set here.
    ownSetStatus(ZEL_STS_BAD_ARGUMENT);
    EXPECT_EQ(ownCheckImage(t.header()), ZEL_STS_OK);
    EXPECT_EQ(ownGetStatus(), ZEL_STS_BAD_ARGUMENT);
}

TEST_F(Validate, HeadersFromCreationWithTheirPixelsPass) {
    // Runs the creation functions over depth, order, alignment and width, so that the strides and
    // sizes they compute satisfy the buffer rule. Widths 1 and 7 leave a 1-bit row inside one
    // byte, 8 fills it and 33 spills into a fifth.
    const int depths[] = {ZEL_DEPTH_1U,  ZEL_DEPTH_8U,  ZEL_DEPTH_8S, ZEL_DEPTH_16U,
                          ZEL_DEPTH_16S, ZEL_DEPTH_32S, ZEL_DEPTH_32F};
    ReportCapture reports;
    for (int depth : depths)
        for (int order : {0, 1})
            for (int align : {4, 8, 16, 32})
                for (int width : {1, 7, 8, 33}) {
                    // A 1-bit image may have a single channel only, by rule 7.
                    const int nch = depth == ZEL_DEPTH_1U ? 1 : 3;
                    ZelImage *h =
                        zelCreateImageHeader(nch, 0, depth, "RGB ", "RGB ", order, 0, align, width,
                                             3, nullptr, nullptr, nullptr, nullptr);
                    ASSERT_NE(h, nullptr);
                    // 32-bit float pixels have their own allocation function, with a float fill
                    // value.
                    if (depth == ZEL_DEPTH_32F) zelAllocateImageFP(h, 0, 0.0f);
                    else zelAllocateImage(h, 0, 0);
                    EXPECT_EQ(ownCheckImage(h), ZEL_STS_OK) << depth << " " << width;
                    ownReleaseImage(h, kReleaseAll);
                }
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(ownGetStatus(), ZEL_STS_OK);
}

}  // namespace

namespace {

// 16- and 32-bit elements are accessed as such: data and rows must start on
// a multiple of the element size.
TEST(ValidateAlignment, MisalignedWideElementsAreRefused) {
    struct Case {
        // shift is the number of bytes the data start moves forward; a widthStep of 0 keeps the
        // stride the image was made with.
        int depth, shift, widthStep;
        ZelStatus status;
    } cases[] = {
        {ZEL_DEPTH_16U, 1, 0, ZEL_STS_BAD_WIDTH_STEP},
        {ZEL_DEPTH_16S, 2, 0, ZEL_STS_OK},
        {ZEL_DEPTH_32F, 2, 0, ZEL_STS_BAD_WIDTH_STEP},
        {ZEL_DEPTH_32S, 4, 0, ZEL_STS_OK},
        {ZEL_DEPTH_16U, 0, 9, ZEL_STS_BAD_WIDTH_STEP},
        {ZEL_DEPTH_32F, 0, 10, ZEL_STS_BAD_WIDTH_STEP},
        {ZEL_DEPTH_32F, 0, 12, ZEL_STS_OK},
        {ZEL_DEPTH_8U, 1, 9, ZEL_STS_OK},
    };
    for (const Case &c : cases) {
        TestImage t = TestImage::make(4, 1, c.depth, 1);
        // With floats, 2 pixels need 8 of the row's 16 bytes, so a start moved by 4 still leaves
        // enough data and alignment alone decides the result.
        t->width = 2;  // room to move the start inside the buffer
        t->imageData += c.shift;
        // The end of the buffer stays where it was, so the size shrinks by the bytes skipped at
        // the start.
        t->dataSize -= c.shift;
        // The strides are long enough for the 2-pixel row, so a refusal comes from alignment: 10
        // covers two floats but is not a multiple of 4, while 12 is. Bytes accept the odd stride
        // 9.
        if (c.widthStep) t->widthStep = c.widthStep;
        EXPECT_EQ(ownCheckImage(t.header()), c.status)
            << c.depth << " " << c.shift << " " << c.widthStep;
    }
}

}  // namespace
