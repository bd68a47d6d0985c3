// Many threads run the call set at once, in different orders, each with a
// callback of its own: every result must equal the single-threaded one, and
// no report or recorded status may cross from one thread to another. The
// calls run unsplit, and then split into bands on a shared pool.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "call_set.h"
#include "frame/pool.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 6;

struct ThreadSink {
    std::thread::id owner;
    std::vector<Report> reports;
    std::atomic<int> foreign{0};  // calls from another thread

    void clear() { reports.clear(); }
    const std::vector<Report> &all() const { return reports; }
};

ThreadSink gSinks[kThreads];

template <int K>
int ZEL_CALL sinkCallback(ZelStatus status, const char *function, const char *context,
                          const char *file, int line) {
    ThreadSink &s = gSinks[K];
    if (std::this_thread::get_id() != s.owner) {
        s.foreign.fetch_add(1);
        return 0;
    }
    s.reports.push_back({status, function, context, file, line});
    return 0;
}

template <size_t... K>
constexpr std::array<ZelErrorCallBack, sizeof...(K)> makeCallbacks(std::index_sequence<K...>) {
    return {&sinkCallback<static_cast<int>(K)>...};
}
constexpr auto kCallbacks = makeCallbacks(std::make_index_sequence<kThreads>());

// Every thread runs the call set kRounds times; the results are compared
// with `expected`, computed on one thread with one band per call.
void runMixed(const std::vector<callset::Result> &expected) {
    const std::vector<callset::Call> &calls = callset::calls();
    int failing = 0;
    for (const callset::Result &r : expected) failing += r.status < 0;
    ASSERT_GE(failing, 3) << "the set must hold failing calls";

    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<int> leakedCallbacks(kThreads, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            ThreadSink &sink = gSinks[k];
            sink.owner = std::this_thread::get_id();
            zelRedirectError(kCallbacks[k]);
            std::mt19937 order(1000u + static_cast<unsigned>(k));
            for (int round = 0; round < kRounds; ++round) {
                std::vector<size_t> idx(calls.size());
                for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
                std::shuffle(idx.begin(), idx.end(), order);
                for (size_t i : idx) {
                    const callset::Result got = callset::run(calls[i], sink);
                    if (got != expected[i])
                        mismatches[k].push_back(std::string(calls[i].name) + ": " + got.summary() +
                                                " vs " + expected[i].summary());
                }
            }
            // The callback installed here is still this thread's own.
            if (zelRedirectError(nullptr) != kCallbacks[k]) ++leakedCallbacks[k];
        });
    }
    for (std::thread &t : threads) t.join();

    for (int k = 0; k < kThreads; ++k) {
        EXPECT_EQ(gSinks[k].foreign.load(), 0)
            << "thread " << k << " callback called from elsewhere";
        EXPECT_EQ(leakedCallbacks[k], 0) << "thread " << k;
        for (const std::string &m : mismatches[k]) ADD_FAILURE() << "thread " << k << ", " << m;
    }
}

TEST(Threads, MixedOperationsMatchTheSingleThreadedRun) {
    const int previous = zelSetNumThreads(1);
    runMixed(callset::runAll());
    zelSetNumThreads(previous);
}

// 8 callers on a pool of 8, every call on images in memory split into bands
// of 3 rows, so that bands of different callers interleave on the workers;
// then again with the machine counted busy, nobody spinning.
TEST(Threads, SplitCallsFromManyThreadsMatchTheSingleThreadedRun) {
    const int previous = zelSetNumThreads(1);
    const std::vector<callset::Result> expected = callset::runAll();
    zelSetNumThreads(8);
    ownSetBandMinWorkForTest(0);
    ownSetBandRowsForTest(3);
    runMixed(expected);
    ownSetPoolBusyForTest(true);
    runMixed(expected);
    ownSetPoolBusyForTest(false);
    ownSetBandRowsForTest(0);
    ownSetBandMinWorkForTest(kOwnBandMinWork);
    zelSetNumThreads(previous);
}

}  // namespace
