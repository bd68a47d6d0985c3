/*
 * Exercises the pool that cuts a call's rows into bands, half-open ranges from y0 to y1, and runs
 * them on the caller and its workers. Bands may run at the same time, so their bodies count in
 * atomics, and the totals are read once the call has returned. The fixture lowers the work bound
 * to zero so that even tiny calls split; tests then force a band height, or put the bound back to
 * see when a call stays whole. Later tests add failing bands, nested splits and many callers at
 * once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <thread>
#include <vector>

#include "frame/error.h"
#include "frame/pool.h"
#include "report_capture.h"
#include "zel.h"

namespace {

// Thread count and forced split for one test; everything restored after.
class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        // The setter returns the count it replaces, which TearDown hands back.
        previous_ = zelSetNumThreads(4);
        ownSetBandMinWorkForTest(0);
    }
    void TearDown() override {
        ownSetBandMinWorkForTest(kOwnBandMinWork);
        // Zero means no forced band height.
        ownSetBandRowsForTest(0);
        zelSetNumThreads(previous_);
    }
    int previous_ = 1;
};

TEST_F(Pool, EveryRowRunsOnceForAnySplit) {
    struct Case {
        // A bandRows of 0 leaves the cut to the pool. The cases include more threads than rows, a
        // band taller than the call, and perThread values of 0 and 1000.
        int threads, bandRows, rows;
        int perThread = kOwnBandsPerThread;
    } const cases[] = {{1, 0, 7},         {2, 0, 1},       {3, 0, 2},         {7, 0, 100},
                       {64, 0, 5},        {4, 1, 9},       {3, 5, 23},        {5, 13, 13},
                       {2, 7, 1},         {3, 0, 500, 16}, {15, 0, 2160, 16}, {4, 0, 50, 0},
                       {5, 0, 3000, 1000}};
    for (const Case &c : cases) {
        zelSetNumThreads(c.threads);
        ownSetBandRowsForTest(c.bandRows);
        std::vector<std::atomic<int>> hits(c.rows), starts(c.rows);
        std::atomic<int> bands{0};
        EXPECT_TRUE(ownRunSlotBandsSplit(
            c.rows, 1, c.perThread, [](int, int) { return true; },
            [&](int, int y0, int y1) {
                EXPECT_LT(y0, y1);
                if (c.bandRows > 0) {
                    EXPECT_LE(y1 - y0, c.bandRows);
                }
                for (int y = y0; y < y1; ++y) hits[y].fetch_add(1);
                // Bands start in no fixed order; marking first rows and scanning them upwards
                // later gives a sorted list to compare with the plan.
                starts[y0].store(1);
                bands.fetch_add(1);
                return true;
            }));
        for (int y = 0; y < c.rows; ++y) EXPECT_EQ(hits[y].load(), 1) << "row " << y;
        // A split call in the usual cut cuts its rows where the plan made
        // just before said.
        if (bands.load() > 1 && c.perThread == kOwnBandsPerThread) {
            std::vector<int> planned(c.rows + 1), seen;
            // The buffer has room for c.rows + 1 starts and is then cut to the count returned.
            planned.resize(ownPlannedBandStarts(c.rows, planned.data(), c.rows + 1));
            for (int y = 0; y < c.rows; ++y)
                if (starts[y].load()) seen.push_back(y);
            EXPECT_EQ(planned, seen) << c.threads << " threads, bands of " << c.bandRows;
        }
        if (c.bandRows > 0) {
            // Rounds up, as the last band may be short: 23 rows in bands of 5 give 27 / 5 = 5
            // bands.
            EXPECT_EQ(bands.load(), (c.rows + c.bandRows - 1) / c.bandRows)
                << c.threads << " threads";
        } else {
            // At least one band for each thread, or for each row when rows are fewer: 5 rows on 64
            // threads need 5 bands.
            EXPECT_GE(bands.load(), std::min(c.rows, c.threads)) << c.threads << " threads";
        }
    }
}

TEST_F(Pool, SmallWorkStaysOnTheCallersThread) {
    ownSetBandMinWorkForTest(kOwnBandMinWork);
    const std::thread::id caller = std::this_thread::get_id();
    // A plain int is enough, because the band must run on this thread.
    int calls = 0;
    ownRunBands(100, kOwnBandMinWork - 1, [&](int y0, int y1) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(y0, 0);
        EXPECT_EQ(y1, 100);
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(Pool, WorkBelowTheWakeUpBoundRunsEveryRowOnceWithWorkersAwakeOrAsleep) {
    ownSetBandMinWorkForTest(kOwnBandMinWork);
    // Work that takes only awake workers, and work that takes one more.
    for (const int64_t work : {kOwnBandMinWork, kOwnBandMinWork * kOwnBandWakeFactor / 8}) {
        for (const bool asleep : {false, true}) {
            // A forced split leaves the workers spinning for a while.
            ownSetBandMinWorkForTest(0);
            // The bound is zero for this call only; the measured call below needs the real one.
            ownRunBands(64, 1, [](int, int) { return true; });
            ownSetBandMinWorkForTest(kOwnBandMinWork);
            if (asleep) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::vector<std::atomic<int>> hits(300);
            // Written by the preparation, which ends before the bands read it. If no preparation
            // runs it stays 0, and a slot of 0 or more counts as bad.
            int slots = 0;
            std::atomic<int> badSlots{0};
            EXPECT_TRUE(ownRunSlotBands(
                300, work,
                [&](int n, int) {
                    slots = n;
                    return true;
                },
                [&](int slot, int y0, int y1) {
                    // Slot -1 only for a call in one band, else one of those prepared.
                    if (slot < 0 ? y1 - y0 != 300 : slot >= slots) badSlots.fetch_add(1);
                    for (int y = y0; y < y1; ++y) hits[y].fetch_add(1);
                    return true;
                }));
            EXPECT_EQ(badSlots.load(), 0);
            for (int y = 0; y < 300; ++y)
                EXPECT_EQ(hits[y].load(), 1) << "row " << y << " work " << work;
        }
    }
}

TEST_F(Pool, AFailingBandFailsTheCallAfterEveryBandHasEnded) {
    ownSetBandRowsForTest(1);
    std::atomic<int> ended{0};
    EXPECT_FALSE(ownRunBands(40, 1, [&](int y0, int) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Counted after the sleep, so a call that returned early on the failure of row 3 would
        // leave the total below 40.
        ended.fetch_add(1);
        return y0 != 3;
    }));
    EXPECT_EQ(ended.load(), 40);
}

TEST_F(Pool, BandsOfASplitCallReportNothingAndOneBandReportsAsUsual) {
    ReportCapture capture;
    ownSetStatus(0);
    ownSetBandRowsForTest(2);
    // Four bands of two rows each report and fail, yet neither the callback nor the caller's
    // status may see it.
    ownRunBands(8, 1, [](int, int) {
        ownReportError(ZEL_STS_NO_MEMORY, "f", "c", "file", 1);
        return false;
    });
    EXPECT_TRUE(capture.empty());
    EXPECT_EQ(ownGetStatus(), 0);
    ownSetBandRowsForTest(0);
    // One thread and no forced height keep the rows in one band, whose report goes through.
    zelSetNumThreads(1);
    ownRunBands(8, 1, [](int, int) {
        ownReportError(ZEL_STS_NO_MEMORY, "f", "c", "file", 1);
        return false;
    });
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(ownGetStatus(), ZEL_STS_NO_MEMORY);
    ownSetStatus(0);
}

TEST_F(Pool, WorkersRunWithTheCallersRoundingModeAndKeepTheirOwn) {
    ownSetBandRowsForTest(1);
    const int before = std::fegetround();
    for (int mode : {FE_DOWNWARD, FE_TOWARDZERO, FE_UPWARD, FE_TONEAREST}) {
        std::fesetround(mode);
        // 1/3 rounds up to nearest and upward, down otherwise: formed by the
        // unit the compiler uses for float arithmetic (SSE on x86).
        volatile float one = 1.0f, three = 3.0f;
        // The volatile operands keep the division at run time; a folded constant would ignore the
        // mode just set.
        const float third = one / three;
        std::atomic<int> wrong{0};
        ownRunBands(32, 1, [&](int, int) {
            if (std::fegetround() != mode || one / three != third) wrong.fetch_add(1);
            // Slows each band so that workers get a share before the caller has run all 32.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return true;
        });
        EXPECT_EQ(wrong.load(), 0) << "mode " << mode;
        EXPECT_EQ(std::fegetround(), mode);
    }
    std::fesetround(before);
}

TEST_F(Pool, NestedSplitsAndManyCallersFinishWhetherWorkersSpinOrSleep) {
    zelSetNumThreads(3);
    ownSetBandRowsForTest(1);
    // A busy machine: workers sleep as soon as they find no ticket and
    // callers sleep as soon as their own bands have ended.
    for (const bool busy : {false, true}) {
        ownSetPoolBusyForTest(busy);
        std::atomic<int> inner{0};
        std::vector<std::thread> callers;
        for (int k = 0; k < 6; ++k)
            callers.emplace_back([&] {
                for (int round = 0; round < 20; ++round)
                    ownRunBands(5, 1, [&](int, int) {
                        // An inner call made from a band must finish even when the workers are
                        // taken by other callers; a deadlock here would hang the test.
                        return ownRunBands(4, 1, [&](int a, int b) {
                            inner.fetch_add(b - a);
                            return true;
                        });
                    });
            });
        for (std::thread &t : callers) t.join();
        // 6 callers, 20 rounds, 5 outer rows and 4 inner rows make 2400.
        EXPECT_EQ(inner.load(), 6 * 20 * 5 * 4) << "busy " << busy;
        EXPECT_LE(ownPoolWorkersForTest(), 63);
    }
    // TearDown does not reset the busy setting, so the test does.
    ownSetPoolBusyForTest(false);
}

// Sleeping workers are woken while a caller prepares: a preparation that
// fails runs no band and leaves the pool to the next calls, also with many
// callers failing and succeeding at once and splits nested in bands.
TEST_F(Pool, AFailedPreparationRunsNothingAndLeavesThePoolToTheNextCalls) {
    zelSetNumThreads(4);
    ownSetBandRowsForTest(1);
    for (const bool busy : {false, true}) {
        ownSetPoolBusyForTest(busy);
        std::atomic<int> rows{0}, ranAfterFailure{0};
        std::vector<std::thread> callers;
        for (int k = 0; k < 4; ++k)
            callers.emplace_back([&, k] {
                for (int round = 0; round < 12; ++round) {
                    // Workers asleep now and then, so that the call wakes them.
                    if (round % 4 == k % 4)
                        std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    // In 12 rounds each caller fails 4 times and succeeds 8 times; caller 1 fails
                    // in rounds 2, 5, 8 and 11. Hence the expected 4 * 8 * 6 = 192 rows.
                    const bool fail = (round + k) % 3 == 0;
                    const bool ok = ownRunSlotBands(
                        6, 1,
                        [&](int, int) {
                            // Holds the preparation open long enough for woken workers to arrive
                            // before its result is known.
                            std::this_thread::sleep_for(std::chrono::microseconds(300));
                            return !fail;
                        },
                        [&](int, int y0, int y1) {
                            if (fail) ranAfterFailure.fetch_add(1);
                            // fetch_add returns the old count, which is never negative here, so
                            // the band's result is that of the nested call, and rows count only if
                            // that succeeded.
                            return ownRunBands(3, 1, [&](int, int) { return true; }) &&
                                   rows.fetch_add(y1 - y0) >= 0;
                        });
                    EXPECT_EQ(ok, !fail);
                }
            });
        for (std::thread &t : callers) t.join();
        EXPECT_EQ(ranAfterFailure.load(), 0) << "busy " << busy;
        EXPECT_EQ(rows.load(), 4 * 8 * 6) << "busy " << busy;
    }
    ownSetPoolBusyForTest(false);
}

}  // namespace
