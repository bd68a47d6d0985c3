// Zoom with each of its allocations failing in turn: the call either gives
// the plain result (a vector twin that declines, and the reference runs) or
// reports a failure that sets the recorded status, then the backtrace of
// zelResize; it writes nothing when untiled, releases every tile it got
// and leaks nothing.
#include "frame/memory.h"
#include "zoom_support.h"

namespace {

struct AllocCase {
    const char *name;
    int depth, nCh, interp;
    bool srcTiled, dstTiled, srcMask, dstMask;
};

const AllocCase kAllocCases[] = {
    {"masks", ZEL_DEPTH_8U, 3, ZEL_INTER_LINEAR, false, false, true, true},
    {"tiled both", ZEL_DEPTH_16U, 2, ZEL_INTER_CUBIC, true, true, false, true},
    {"tiled source", ZEL_DEPTH_32F, 1, ZEL_INTER_LINEAR, true, false, true, false},
    {"tiled destination", ZEL_DEPTH_8U, 4, ZEL_INTER_CUBIC, false, true, false, false},
    {"one bit", ZEL_DEPTH_1U, 1, ZEL_INTER_NN, true, true, true, true},
};

TEST_F(ZoomTest, EachAllocationFailingInTurn) {
    for (const AllocCase &s : kAllocCases) {
        SCOPED_TRACE(s.name);
        TestImage plainSrc = TestImage::make(21, 17, s.depth, s.nCh).randomize(51);
        const TestImage plainDst = TestImage::make(40, 30, s.depth, s.nCh).randomize(52);
        const TestImage srcMask = TestImage::make(21, 17, ZEL_DEPTH_1U).randomize(53);
        const TestImage dstMask = TestImage::make(40, 30, ZEL_DEPTH_1U).randomize(54);
        // Masks are cloned and attached before the failure is armed, so only the resize runs with
        // it set. Ratios 9/5 and 7/4 take 21x17 to just under 38x30, which the 40x30 destination
        // holds.
        auto run = [&](int failAt, TestImage &dst, TestImage &src) {
            if (s.srcMask) src.setMask(srcMask.clone());
            if (s.dstMask) dst.setMask(dstMask.clone());
            ownSetStatus(0);
            reports.clear();
            ownSetAllocFailureForTest(failAt);
            resize(src, dst, 9, 5, 7, 4, s.interp);
            const int count = ownAllocCountForTest();
            ownSetAllocFailureForTest(0);
            return count;
        };
        // The 21x17 source splits into 3x3 tiles of 8x8, the 40x30 destination into 3x4 tiles of
        // 16x8, so both have partial edge tiles.
        TestImage src0 = s.srcTiled ? TestImage::tiledFrom(plainSrc, 8, 8) : plainSrc.clone();
        TestImage ref = s.dstTiled ? TestImage::tiledFrom(plainDst, 16, 8) : plainDst.clone();
        // With failAt 0 nothing fails: this run yields the expected pixels in ref and the
        // allocation count that bounds the loop below.
        const int total = run(0, ref, src0);
        ASSERT_TRUE(reports.empty());
        ASSERT_GT(total, 0);
        int failures = 0;
        for (int n = 1; n <= total; ++n) {
            SCOPED_TRACE(n);
            // Fresh images for every n, because an earlier run may have left dst partly written.
            TestImage src = s.srcTiled ? TestImage::tiledFrom(plainSrc, 8, 8) : plainSrc.clone();
            TestImage dst = s.dstTiled ? TestImage::tiledFrom(plainDst, 16, 8) : plainDst.clone();
            run(n, dst, src);
            if (s.srcTiled) {
                EXPECT_EQ(src.tiles().outstanding(), 0);
            }
            if (s.dstTiled) {
                EXPECT_EQ(dst.tiles().outstanding(), 0);
            }
            // A clear status means the failed allocation was absorbed, so the pixels must equal
            // the undisturbed run.
            if (ownGetStatus() == 0) {
                EXPECT_TRUE(reports.empty());
                EXPECT_EQ(firstDifference(dst, ref), "");
                continue;
            }
            ++failures;
            // At least two reports are needed: the first carries the cause, the last is the
            // caller's backtrace entry.
            ASSERT_GE(reports.all().size(), 2u);
            const Report &first = reports.all()[0];
            EXPECT_TRUE(first.status == ZEL_STS_NO_MEMORY || first.status == ZEL_STS_ERROR)
                << first.status << " " << first.function << " " << first.context;
            EXPECT_EQ(reports.last().line, 58);
            // A tiled destination is exempt, as pieces finished before the failure may stay
            // written.
            if (!s.dstTiled) {
                EXPECT_EQ(firstDifference(dst, plainDst), "");
            }
        }
        // If every failure were absorbed, the error checks above would never have run.
        EXPECT_GT(failures, 0);
    }
}

}  // namespace
