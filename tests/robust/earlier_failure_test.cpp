// A failure left recorded on the thread by an earlier call: every image
// operation either does nothing (no pixel written, no tile asked for) or,
// for the two the header names, runs exactly as from a clear status. The
// earlier status stays recorded either way.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "frame/error.h"
#include "images.h"
#include "report_capture.h"

namespace {

// The rows of a table are run twice on equal destinations: first from ZEL_STS_OK to get the
// expected pixels, then with this status already recorded. The second result must match the clean
// one where the row says the operation runs, and an untouched clone where it says it stops. The
// clean run comes first and has its own assertions, because a row whose call fails or changes
// nothing would prove nothing about the second run.
constexpr ZelStatus kEarlier = ZEL_STS_BAD_ARGUMENT;

TestImage random(int w, int h, int depth, int nCh, uint32_t seed) {
    TestImage t = TestImage::make(w, h, depth, nCh);
    t.randomize(seed);
    return t;
}

// Four characters are copied, trailing space included, so the literal's terminator is left out.
TestImage yuv(int w, int h, uint32_t seed) {
    TestImage t = random(w, h, ZEL_DEPTH_8U, 3, seed);
    std::memcpy(t->colorModel, "YUV ", 4);
    std::memcpy(t->channelSeq, "YUV ", 4);
    return t;
}

struct Case {
    const char *name;
    bool runs;  // runs after an earlier failure
    // Factories rather than images: the destination is built twice per row, and fixed seeds make
    // both builds start with the same pixels.
    std::function<TestImage()> source, destination;
    std::function<void(ZelImage *, ZelImage *)> call;  // (source, destination)
};

TEST(EarlierFailure, EveryOperationStopsOrRunsAsTheHeaderSays) {
    const double quad[4][2] = {{2.5, 1.25}, {27.0, 3.0}, {25.5, 20.0}, {1.0, 18.5}};
    const double matrix[3][3] = {{0.9, 0.1, 1.5}, {-0.05, 1.1, 0.75}, {0.001, 0.0005, 1.0}};
    auto plain = [](int seed) { return [seed] { return random(30, 22, ZEL_DEPTH_8U, 3, seed); }; };
    auto tiled = [](int seed) {
        return
            [seed] { return TestImage::tiledFrom(random(30, 22, ZEL_DEPTH_8U, 3, seed), 16, 8); };
    };
    // The mask takes seed + 1, so masked(1) uses seeds 1 and 2. The masked destination below is
    // therefore masked(3), using 3 and 4; masked(2) would give its image the pattern of the
    // source's mask.
    auto masked = [](int seed) {
        return [seed] {
            TestImage t = random(30, 22, ZEL_DEPTH_8U, 3, seed);
            t.setMask(random(30, 22, ZEL_DEPTH_1U, 1, seed + 1));
            return t;
        };
    };
    const Case cases[] = {
        {"copy", false, plain(1), tiled(2), [](ZelImage *s, ZelImage *d) { zelCopy(s, d); }},
        {"blur 1x1", false, plain(1), plain(2),
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 1, 1, 0, 0); }},
        {"blur 3x3", true, plain(1), plain(2),
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 3, 3, 1, 1); }},
        {"blur 5x3 masked", true, masked(1), masked(3),
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 5, 3, 2, 1); }},
        {"blur 3x5 tiled destination", true, plain(1), tiled(2),
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 3, 5, 1, 2); }},
        {"blur 3x3 tiled in place", true, plain(1), tiled(2),
         [](ZelImage *, ZelImage *d) { zelBlur(d, d, 3, 3, 1, 1); }},
        {"decimate", false, plain(1), plain(2),
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 1, 2, 1, 2, ZEL_INTER_LINEAR); }},
        {"resize", false, plain(1), tiled(2),
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 3, 2, 3, 2, ZEL_INTER_CUBIC); }},
        {"decimate blur", false, plain(1), plain(2),
         [](ZelImage *s, ZelImage *d) { zelDecimateBlur(s, d, 1, 2, 1, 2, ZEL_INTER_NN, 3, 3); }},
        {"warp quadrangle", false, plain(1), tiled(2),
         [&](ZelImage *s, ZelImage *d) {
             // quad is captured by reference, so it has to outlive the table that holds this
             // lambda.
             zelWarpPerspectiveQ(s, d, quad, 0, ZEL_INTER_LINEAR | ZEL_EDGE_BLEND);
         }},
        {"warp matrix", false, plain(1), plain(2),
         [&](ZelImage *s, ZelImage *d) { zelWarpPerspective(s, d, matrix, 1, ZEL_INTER_CUBIC); }},
        {"yuv", true, [] { return yuv(30, 22, 1); }, plain(2),
         [](ZelImage *s, ZelImage *d) { zelYUV2RGB(s, d); }},
        {"yuv tiled destination", true, [] { return yuv(30, 22, 1); }, tiled(2),
         [](ZelImage *s, ZelImage *d) { zelYUV2RGB(s, d); }},
    };
    ReportCapture capture;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage src = c.source(), clean = c.destination(), dst = c.destination();
        TestImage before = dst.clone();
        // The previous row ends with kEarlier still recorded, so the clean run needs its own
        // reset.
        ownSetStatus(ZEL_STS_OK);
        capture.clear();
        c.call(src.header(), clean.header());
        ASSERT_EQ(ownGetStatus(), ZEL_STS_OK);
        ASSERT_TRUE(capture.empty());
        // If the clean call changed nothing, clean and before would be equal and the comparison
        // below would pass whether the operation ran or not.
        ASSERT_NE(firstDifference(clean, before), "");

        ownSetStatus(kEarlier);
        // Drops anything logged while dst was built or cloned, so that the event count below
        // covers this call alone.
        if (dst.tiled()) dst.tiles().clearLog();
        c.call(src.header(), dst.header());
        EXPECT_EQ(ownGetStatus(), kEarlier);
        EXPECT_EQ(firstDifference(dst, c.runs ? clean : before), "");
        // The capture was empty after the clean run, so a report found here comes from the second
        // call. Rows that stop are not checked for reports.
        if (c.runs) {
            EXPECT_TRUE(capture.empty());
        }
        if (dst.tiled()) {
            // Only a stopped operation must leave the log empty; one that runs may request tiles,
            // but has to release them all.
            if (!c.runs) {
                EXPECT_EQ(dst.tiles().events().size(), 0u);
            }
            EXPECT_EQ(dst.tiles().outstanding(), 0);
        }
    }

    // Headers are made whatever the status.
    ownSetStatus(kEarlier);
    ZelImage *header =
        zelCreateImageHeader(3, 0, ZEL_DEPTH_8U, "RGB", "BGR", ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP, 4,
                             8, 8, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(header, nullptr);
    EXPECT_EQ(ownGetStatus(), kEarlier);
    zelDeallocateHeader(header);
    // Keeps kEarlier from staying recorded on this thread for the tests that follow.
    ownSetStatus(ZEL_STS_OK);
}

}  // namespace
