// Allocation failures injected into the library's allocator, one at a time,
// at every allocation each call of the call set makes: the call must not
// crash or leak (the sanitizer build checks both), and must either report a
// failure that sets the status or produce exactly its normal result (a
// failure with a fallback, such as an optional vector buffer). A call that
// stops early reports -4 for the memory, or -2 (-3 in decimation) when the
// failed allocation was inside a bordered-block or tile fetch, which cannot
// tell its caller why it failed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "call_set.h"
#include "frame/memory.h"

namespace {

struct Tally {
    int allocations = 0;
    int reported = 0;    // a negative status was recorded
    int sameResult = 0;  // the fallback gave the normal result
    std::set<ZelStatus> firstStatuses;
    std::vector<std::string> faults;
};

TEST(AllocationFailure, EveryInjectedFailureIsReportedOrHarmless) {
    ReportCapture capture;
    for (const callset::Call &c : callset::calls()) {
        SCOPED_TRACE(c.name);
        ownSetAllocFailureForTest(0);
        const callset::Result normal = callset::run(c, capture);
        Tally t;
        t.allocations = ownAllocCountForTest();
        for (int n = 1; n <= t.allocations; ++n) {
            ownSetAllocFailureForTest(n);
            const callset::Result got = callset::run(c, capture);
            ownSetAllocFailureForTest(0);
            if (normal.status < 0) {
                // A call that fails anyway may fail earlier, never succeed.
                if (got.status >= 0)
                    t.faults.push_back("succeeded at allocation " + std::to_string(n));
                continue;
            }
            if (got.status < 0) {
                ++t.reported;
                t.firstStatuses.insert(got.reports.empty() ? 0 : got.reports.front().status);
                bool named = false;
                for (const Report &r : got.reports)
                    named |= r.status == ZEL_STS_NO_MEMORY || r.status == ZEL_STS_ERROR ||
                             r.status == ZEL_STS_INTERNAL;
                if (!named)
                    t.faults.push_back("allocation " + std::to_string(n) + " failed with " +
                                       got.summary() + " but no -4, -2 or -3 report");
            } else if (got == normal) {
                ++t.sameResult;
            } else {
                t.faults.push_back("allocation " + std::to_string(n) +
                                   " failed silently with another result: " + got.summary());
            }
        }
        std::string firsts;
        for (ZelStatus s : t.firstStatuses) firsts += " " + std::to_string(s);
        std::printf("[alloc] %-40s allocations %3d reported %3d fallback %3d first statuses:%s\n",
                    c.name.c_str(), t.allocations, t.reported, t.sameResult, firsts.c_str());
        for (const std::string &f : t.faults) ADD_FAILURE() << f;
    }
}

}  // namespace
