// The call set and the call grid give the same bytes and reports at every
// vector level the machine has as at the plain reference level.
#include <gtest/gtest.h>

#include "call_grid.h"
#include "cpu_levels.h"
#include "images.h"
#include "report_capture.h"

namespace {

// Two suites, run once per vector level, do the same work through atReference and then atLevel and
// compare what comes out. The first compares whole result lists from the shared calls; the second
// builds overlapping source and destination regions in one buffer and compares the bytes left
// there. The lambdas store into variables outside them, so both outcomes are still there for the
// comparison after the level has been switched.
class Determinism : public CpuLevelTest<> {};

TEST_P(Determinism, LevelMatchesTheReference) {
    const std::vector<callset::Call> &calls = callset::everyCall();
    std::vector<callset::Result> reference, got;
    atReference([&] { reference = callset::runAll(calls); });
    atLevel([&] { got = callset::runAll(calls); });
    // Stops before the loop, which uses one index for got, reference and calls.
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], reference[i]) << levelName() << ", " << calls[i].name << ": "
                                        << got[i].summary() << " vs " << reference[i].summary();
}

ZEL_INSTANTIATE_CPU_LEVELS(Determinism);

// A destination region inside the source's own buffer, beside, over or just
// below the source region: every level writes the bytes of the reference,
// whose order of reads and writes decides what such a call reads.
class SharedPixels : public CpuLevelTest<> {};

TEST_P(SharedPixels, DestinationsInTheSourcesBufferGetTheReferenceBytes) {
    struct Op {
        const char *name;
        int srcW, srcH, dstW, dstH;  // the regions, both at (20, 10) before the move
        // A plain function pointer, so the lambdas below cannot capture; kWarp is usable in them
        // because it is static.
        void (*run)(ZelImage *, ZelImage *);
    };
    static const double kWarp[3][3] = {{0.9, 0.05, 3}, {-0.04, 1.1, 2}, {0.0001, 0.0002, 1}};
    static const Op kOps[] = {
        {"decimate nn 2/3", 120, 60, 80, 40,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 2, 3, 2, 3, ZEL_INTER_NN); }},
        {"decimate linear 2/3", 120, 60, 80, 40,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 2, 3, 2, 3, ZEL_INTER_LINEAR); }},
        {"decimate super 2/3", 120, 60, 80, 40,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 2, 3, 2, 3, ZEL_INTER_SUPER); }},
        {"resize nn 2x", 60, 30, 120, 60,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 2, 1, 2, 1, ZEL_INTER_NN); }},
        {"resize linear 2x", 60, 30, 120, 60,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 2, 1, 2, 1, ZEL_INTER_LINEAR); }},
        {"decimate-blur nn 1/2", 120, 60, 60, 30,
         [](ZelImage *s, ZelImage *d) { zelDecimateBlur(s, d, 1, 2, 1, 2, ZEL_INTER_NN, 0, 0); }},
        {"decimate-blur linear 1/2", 120, 60, 60, 30,
         [](ZelImage *s, ZelImage *d) {
             zelDecimateBlur(s, d, 1, 2, 1, 2, ZEL_INTER_LINEAR, 0, 0);
         }},
        {"warp linear", 120, 60, 120, 60,
         [](ZelImage *s, ZelImage *d) { zelWarpPerspective(s, d, kWarp, 0, ZEL_INTER_LINEAR); }},
        {"warp cubic", 120, 60, 120, 60,
         [](ZelImage *s, ZelImage *d) { zelWarpPerspective(s, d, kWarp, 0, ZEL_INTER_CUBIC); }},
        {"blur 5 x 3", 120, 60, 120, 60,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 5, 3, 2, 1); }},
    };
    // Offsets are in pixels, so the channel count changes the byte distance: -8 is 8 bytes at one
    // channel and 24 at three. With dx and dy both 0 the two regions share their top left corner.
    for (const Op &op : kOps)
        for (int channels : {1, 3, 4})
            for (int dx : {-8, 0, 4})
                for (int dy : {0, 1}) {
                    std::vector<unsigned char> want, got;
                    for (const bool reference : {true, false}) {
                        // Made anew for both passes, with the same seed, because the call
                        // overwrites part of its own source buffer. The size leaves room for the
                        // largest case: a 120 x 60 region moved by 4, 1 ends at x = 144, y = 71.
                        TestImage im = TestImage::make(300, 140, ZEL_DEPTH_8U, channels);
                        im.randomize(91);
                        im.setRoi(0, 20, 10, op.srcW, op.srcH);
                        // A copy of the header only, so both headers refer to the same pixels. The
                        // copied roi pointer still leads to the source's region until it is
                        // replaced below; writing through it would move the source too.
                        ZelImage dst = *im.header();
                        ZelROI roi{0, 20 + dx, 10 + dy, op.dstW, op.dstH};
                        dst.roi = &roi;
                        ReportCapture capture;
                        // A failure left by an earlier call would make some operations do nothing,
                        // and two untouched buffers would compare equal.
                        zelResetStatus();
                        if (reference) atReference([&] { op.run(im.header(), &dst); });
                        else atLevel([&] { op.run(im.header(), &dst); });
                        zelResetStatus();
                        (reference ? want : got) = im.bytes();
                    }
                    // Compared inside EXPECT_TRUE so that a mismatch prints the case and not two
                    // whole buffers.
                    EXPECT_TRUE(want == got)
                        << levelName() << ", " << op.name << ", " << channels
                        << " channels, destination moved by " << dx << ", " << dy;
                }
}

ZEL_INSTANTIATE_CPU_LEVELS(SharedPixels);

}  // namespace
