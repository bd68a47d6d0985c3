// Pixels for headers: preconditions, header checks, alignment and fill.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "frame/error.h"
#include "image/image.h"
#include "images.h"
#include "report_capture.h"

namespace {

// Makes a header with no pixels, ROI, mask or tiles. The caller owns it and gives it back with
// zelDeallocateHeader, or with ownReleaseImage once it has pixels.
ZelImage *header(int depth, int nChannels = 1, int rowAlign = 4, int width = 7, int height = 3,
                 int dataOrder = 0) {
    return zelCreateImageHeader(nChannels, 0, depth, "GRAY", "GRAY", dataOrder, 0, rowAlign, width,
                                height, nullptr, nullptr, nullptr, nullptr);
}

// Resets the status on both sides of a test, so that an error raised on purpose does not carry
// over into the next one.
class Allocate : public ::testing::Test {
protected:
    void SetUp() override { ownSetStatus(ZEL_STS_OK); }
    void TearDown() override { ownSetStatus(ZEL_STS_OK); }
};

// Expects exactly one captured report with these values. The ASSERT leaves this helper but not the
// calling test, which goes on after a wrong count; it also keeps last() from being used when there
// is no report.
void expectReport(const ReportCapture &reports, ZelStatus status, const char *function,
                  const char *context, int line) {
    ASSERT_EQ(reports.all().size(), 1u) << context;
    const Report &r = reports.last();
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.function, function);
    EXPECT_EQ(r.context, context);
    EXPECT_EQ(r.file, "zelalloc");
    EXPECT_EQ(r.line, line);
}

struct PreconditionCase {
    bool fp;
    int which;  // 0 null, 1 data set, 2 tiled, 3 wrong depth
    const char *context;
    // Line number the library is expected to put in its report, not a position in this test.
    int line;
};

TEST_F(Allocate, RefusesHeadersThatCannotTakePixels) {
    const PreconditionCase cases[] = {
        {false, 0, "( image == ((void *)0) )", 270},
        {false, 1, "( image->imageData != ((void *)0) )", 271},
        {false, 2, "( image->tileInfo != ((void *)0) )", 272},
        {false, 3, "( image->depth == 32 )", 273},
        {true, 0, "( image == ((void *)0) )", 337},
        {true, 1, "( image->imageData != ((void *)0) )", 338},
        {true, 2, "( image->tileInfo != ((void *)0) )", 339},
        {true, 3, "( image->depth != 32 )", 340},
    };
    for (const PreconditionCase &c : cases) {
        // Picks the depth so that just the condition under test fails. For zelAllocateImage (fp
        // false) cases 0 to 2 give false == true, hence 8U, which it accepts; case 3 gives false
        // == false, hence 32F, which it refuses. With fp true the two depths change places.
        ZelImage *h = header(c.fp == (c.which != 3) ? ZEL_DEPTH_32F : ZEL_DEPTH_8U);
        char pixels[64];
        ZelTileInfo tiles{};
        if (c.which == 1) h->imageData = pixels;
        if (c.which == 2) h->tileInfo = &tiles;
        // The header is made even for the null case, so that the checks and the cleanup below are
        // the same for the four cases.
        ZelImage *target = c.which == 0 ? nullptr : h;
        ReportCapture reports;
        if (c.fp) zelAllocateImageFP(target, 1, 2.0f);
        else zelAllocateImage(target, 1, 2);
        expectReport(reports, ZEL_STS_BAD_ARGUMENT,
                     c.fp ? "zelAllocateImageFP" : "zelAllocateImage", c.context, c.line);
        // A refused call must leave the pointers as they were, including the caller's own
        // imageData in case 1.
        EXPECT_EQ(h->allocatedData, nullptr);
        EXPECT_EQ(h->imageData, c.which == 1 ? pixels : nullptr);
        // Both fields may point at locals of this pass, so they are detached before the header is
        // given back.
        h->imageData = nullptr;
        h->tileInfo = nullptr;
        zelDeallocateHeader(h);
    }
}

struct FieldCase {
    const char *what;
    // Spoils one property of a good header. A plain function pointer takes only lambdas without
    // captures.
    void (*change)(ZelImage &);
    ZelStatus status;
};

TEST_F(Allocate, RunsTheHeaderChecksBeforeAllocating) {
    // Static, so that the lambda below can use it without a capture.
    static TestImage mask8 = TestImage::make(7, 3, ZEL_DEPTH_8U, 1);
    const FieldCase cases[] = {
        {"height 0", [](ZelImage &h) { h.height = 0; }, ZEL_STS_BAD_IMAGE_SIZE},
        {"channels -1", [](ZelImage &h) { h.nChannels = -1; }, ZEL_STS_BAD_CHANNELS},
        {"alpha 2 of 1", [](ZelImage &h) { h.alphaChannel = 2; }, ZEL_STS_BAD_ALPHA},
        {"order 3", [](ZelImage &h) { h.dataOrder = 3; }, ZEL_STS_BAD_ORDER},
        {"origin 2", [](ZelImage &h) { h.origin = 2; }, ZEL_STS_BAD_ORIGIN},
        {"rowAlign 12", [](ZelImage &h) { h.rowAlign = 12; }, ZEL_STS_BAD_ALIGN},
        {"size past an int",
         [](ZelImage &h) {
             // 2^20 columns by 2^12 rows make 2^32 samples, at least 2^33 bytes at the two depths
             // used. A single row still fits an int, so it is the total that must be refused.
             h.width = 1 << 20;
             h.height = 1 << 12;
         },
         ZEL_STS_BAD_IMAGE_SIZE},
        {"mask of depth 8", [](ZelImage &h) { h.maskImage = mask8.header(); }, -117},
    };
    for (bool fp : {false, true}) {
        for (const FieldCase &c : cases) {
            // The depth suits the function called, so the preconditions on null, data, tiles and
            // depth pass and the header checks are reached.
            ZelImage *h = header(fp ? ZEL_DEPTH_32F : ZEL_DEPTH_16S);
            // The change is made on a finished header, since zelCreateImageHeader runs checks of
            // its own and would return null for such values.
            c.change(*h);
            // Copied after the change, so the memcmp below shows that the refused call altered
            // neither the layout fields nor the pointers.
            ZelImage before = *h;
            ReportCapture reports;
            if (fp) zelAllocateImageFP(h, 0, 0.0f);
            else zelAllocateImage(h, 0, 0);
            expectReport(reports, c.status, fp ? "zelAllocateImageFP" : "zelAllocateImage",
                         "Incorrect data-ins", fp ? 350 : 283);
            EXPECT_EQ(std::memcmp(&before, h, sizeof before), 0) << c.what;
            zelDeallocateHeader(h);
        }
    }
    // The integer form also checks the depth and the 1-bit channel count.
    ZelImage *h = header(ZEL_DEPTH_8U);
    h->depth = 24;
    ReportCapture reports;
    zelAllocateImage(h, 0, 0);
    expectReport(reports, ZEL_STS_BAD_DEPTH, "zelAllocateImage", "Incorrect data-ins", 283);
    // expectReport wants exactly one report, so the one from the depth case has to go first.
    reports.clear();
    h->depth = ZEL_DEPTH_1U;
    h->nChannels = 2;
    zelAllocateImage(h, 0, 0);
    expectReport(reports, ZEL_STS_BAD_CHANNELS_1U, "zelAllocateImage", "Incorrect data-ins", 283);
    zelDeallocateHeader(h);
}

TEST_F(Allocate, AlignsPixelsToTheRowAlignmentAndRecomputesTheLayout) {
    for (int align : {4, 8, 16, 32}) {
        for (int order : {0, 1}) {
            ZelImage *h = header(ZEL_DEPTH_8U, 3, align, 5, 3, order);
            h->widthStep = 1;  // stale values are replaced
            h->dataSize = 1;
            zelAllocateImage(h, 0, 0);
            ASSERT_NE(h->imageData, nullptr);
            EXPECT_NE(h->allocatedData, nullptr);
            // The pixels start at the first multiple of align at or after allocatedData, hence
            // less than align bytes in. With align 32 and a block that starts 16 past a multiple
            // of 32, imageData is 16 bytes further on.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(h->imageData) % align, 0u);
            EXPECT_GE(h->imageData, h->allocatedData);
            EXPECT_LT(h->imageData, h->allocatedData + align);
            // With align 4 the five pixels take 15 bytes interleaved, rounded up to 16, and three
            // rows make 48 bytes. In planes a row is 5 bytes, rounded up to 8, and three rows of
            // three planes make 72.
            const int64_t step = ownWidthStep64(5, ZEL_DEPTH_8U, 3, order, align);
            EXPECT_EQ(h->widthStep, step);
            EXPECT_EQ(h->dataSize, ownDataSize64(step, 3, 3, order));
            std::memset(h->imageData, 1, static_cast<size_t>(h->dataSize));  // all writable
            EXPECT_EQ(ownCheckImage(h), ZEL_STS_OK);
            ownReleaseImage(h, kReleaseHeader | kReleaseData);
        }
    }
}

struct FillCase {
    int depth, value;
    // Four bytes of filled pixels read as one word: the value cut down to the depth, then
    // repeated.
    uint32_t word;
};

TEST_F(Allocate, FillsEveryWordWithTheDepthsPattern) {
    // Values out of range keep their low bits and are not clamped: 0x12345 at 16 bits becomes
    // 0x2345 and fills 0x23452345. One-bit images take the lowest bit, so 3 and -1 give ones and 2
    // gives zeros.
    const FillCase cases[] = {
        {ZEL_DEPTH_1U, 3, 0xFFFFFFFFu},   {ZEL_DEPTH_1U, 2, 0u},
        {ZEL_DEPTH_1U, -1, 0xFFFFFFFFu},  {ZEL_DEPTH_8U, 0x1234, 0x34343434u},
        {ZEL_DEPTH_8S, -2, 0xFEFEFEFEu},  {ZEL_DEPTH_16U, 0x12345, 0x23452345u},
        {ZEL_DEPTH_16S, -2, 0xFFFEFFFEu}, {ZEL_DEPTH_32S, -123456, 0xFFFE1DC0u},
    };
    for (const FillCase &c : cases) {
        ZelImage *h = header(c.depth, 1, 4, 9, 3);
        zelAllocateImage(h, 1, c.value);
        ASSERT_NE(h->imageData, nullptr);
        // Runs over the whole of dataSize, so row padding must carry the pattern too: nine 8-bit
        // pixels fill 9 bytes of a 12-byte row. The row alignment of 4 makes the size a whole
        // number of words.
        for (int i = 0; i < h->dataSize / 4; ++i) {
            uint32_t w;
            std::memcpy(&w, h->imageData + 4 * i, 4);
            ASSERT_EQ(w, c.word) << c.depth << " " << c.value << " word " << i;
        }
        ownReleaseImage(h, kReleaseHeader | kReleaseData);
    }
    // Three floats take 12 bytes, padded to 16 by the alignment of 8. Two rows in two planes make
    // 64 bytes, so 16 floats are compared, four of them padding.
    ZelImage *f = header(ZEL_DEPTH_32F, 2, 8, 3, 2, 1);
    zelAllocateImageFP(f, 1, -1.5f);
    ASSERT_NE(f->imageData, nullptr);
    for (int i = 0; i < f->dataSize / 4; ++i) {
        float v;
        std::memcpy(&v, f->imageData + 4 * i, 4);
        // Exact comparison is right here, as -1.5 has an exact float form and is stored without
        // arithmetic.
        ASSERT_EQ(v, -1.5f);
    }
    // kReleaseAll also names the ROI, mask and tile record, which this header lacks, so null
    // companions must be accepted.
    ownReleaseImage(f, kReleaseAll);
}

}  // namespace
