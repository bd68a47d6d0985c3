// The call set and the call grid give the same bytes and reports at every
// vector level the machine has as at the plain reference level.
#include <gtest/gtest.h>

#include "call_grid.h"
#include "cpu_levels.h"

namespace {

class Determinism : public CpuLevelTest<> {};

TEST_P(Determinism, LevelMatchesTheReference) {
    const std::vector<callset::Call> &calls = callset::everyCall();
    std::vector<callset::Result> reference, got;
    atReference([&] { reference = callset::runAll(calls); });
    atLevel([&] { got = callset::runAll(calls); });
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], reference[i]) << levelName() << ", " << calls[i].name << ": "
                                        << got[i].summary() << " vs " << reference[i].summary();
}

ZEL_INSTANTIATE_CPU_LEVELS(Determinism);

}  // namespace
