// The C++ layer: ownership, views over caller memory, and the error adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "zel.hpp"

namespace {

// Checks the C++ layer through its public calls: images that own their pixels, views over caller
// memory, and library statuses turned into exceptions. The error tests each run in a thread of
// their own, joined before the test ends, and follow a failing call with a good one to show that
// no status is left behind. The last test changes the global thread count and puts it back.
TEST(Wrapper, ImageOwnsAlignedZeroedPixelsAndMoves) {
    zel::Image a(17, 5, 3, zel::Depth::U16);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 32, 0u);
    // A row holds 17 * 3 * 2 = 102 bytes, not a multiple of 32, so this passes only if rows are
    // padded.
    EXPECT_EQ(a.rowStride() % 32, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17 * 3; ++x) EXPECT_EQ(a.row<uint16_t>(y)[x], 0);
    a.setRoi(1, 1, 4, 2, 2);
    void *pixels = a.data();
    zel::Image b(std::move(a));
    // The move hands over the header with its ROI, and the pixel address does not change.
    EXPECT_EQ(a.header(), nullptr);
    EXPECT_EQ(b.data(), pixels);
    ASSERT_NE(b.header()->roi, nullptr);
    EXPECT_EQ(b.header()->roi->coi, 2);
    EXPECT_EQ(b.header()->roi->width, 4);
}

TEST(Wrapper, ViewUsesTheCallersMemoryAndStride) {
    std::vector<uint8_t> mem(100 * 7, 9);
    zel::ImageView v(mem.data(), 30, 7, 3, zel::Depth::U8, zel::Order::Pixel, 100);
    EXPECT_EQ(v.rowStride(), 100);
    EXPECT_EQ(v.dataSize(), 700);
    EXPECT_EQ(v.row<uint8_t>(2), mem.data() + 200);
    // A row of 40 * 3 = 120 bytes cannot fit the stride of 100, while the 90 bytes of the view
    // above do.
    EXPECT_THROW(zel::ImageView(mem.data(), 40, 7, 3, zel::Depth::U8, zel::Order::Pixel, 100),
                 std::invalid_argument);
}

TEST(Wrapper, RefusedHeaderBecomesAnException) {
    std::thread([] {
        try {
            zel::Image bad(0, 5, 3, zel::Depth::U8);
            ADD_FAILURE() << "no exception";
        } catch (const zel::Error &e) {
            EXPECT_EQ(e.status(), ZEL_STS_BAD_IMAGE_SIZE);
            EXPECT_EQ(e.function(), "zelCreateImageHeader");
            EXPECT_EQ(e.context(), "Incorrect data-ins");
        }
    }).join();
}

TEST(Wrapper, FailedOperationThrowsOnceAndTheNextCallRuns) {
    std::thread([] {
        zel::Image src(8, 8, 1, zel::Depth::U8), dst(8, 8, 1, zel::Depth::U8);
        try {
            zel::blur(src, dst, 0, 3, 0, 1);
            ADD_FAILURE() << "no exception";
        } catch (const zel::Error &e) {
            EXPECT_EQ(e.function(), "zelBlur");
            EXPECT_LT(e.status(), 0);
            EXPECT_GT(e.line(), 0);
        }
        EXPECT_EQ(zelGetStatus(), ZEL_STS_OK);
        src.row<uint8_t>(3)[4] = 77;
        EXPECT_NO_THROW(zel::copy(src, dst));
        EXPECT_EQ(dst.row<uint8_t>(3)[4], 77);
    }).join();
}

// Swallows the report, so a failing C call leaves only its status behind.
int ZEL_CALL quiet(ZelStatus, const char *, const char *, const char *, int) { return 0; }

TEST(Wrapper, StatusLeftByACallOutsideTheLayerIsThrownAndCleared) {
    std::thread([] {
        zel::Image src(8, 8, 1, zel::Depth::U8), dst(8, 8, 1, zel::Depth::U8);
        ZelErrorCallBack before = zelRedirectError(&quiet);
        zelBlur(src.header(), dst.header(), 0, 3, 0, 1);
        zelRedirectError(before);
        // A failed ASSERT here leaves only the lambda, and the join still runs.
        ASSERT_LT(zelGetStatus(), 0);
        // The arguments are valid; what throws is the status left by zelBlur, and throwing clears
        // it.
        EXPECT_THROW(zel::copy(src, dst), zel::Error);
        EXPECT_EQ(zelGetStatus(), ZEL_STS_OK);
        src.row<uint8_t>(2)[2] = 9;
        EXPECT_NO_THROW(zel::copy(src, dst));
        EXPECT_EQ(dst.row<uint8_t>(2)[2], 9);
    }).join();
}

TEST(Wrapper, ProgramsStartOnAllCoresAndSetThreadsReturnsThePreviousCount) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int start = zel::set_threads(3);
    if (std::getenv("ZEL_THREADS") == nullptr) {
        EXPECT_EQ(start, static_cast<int>(std::min(cores, 1024u)));
    }
    // Called without an argument it still returns the previous count, 3, but also resets to all
    // cores, which the next line sees as it restores start.
    EXPECT_EQ(zel::set_threads(), 3);
    EXPECT_EQ(zel::set_threads(start), static_cast<int>(std::min(cores, 1024u)));
}

}  // namespace
