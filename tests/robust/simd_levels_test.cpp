// The call set gives the same bytes and reports at every vector level the
// machine has as at the plain reference level.
#include <gtest/gtest.h>

#include "call_set.h"
#include "cpu_levels.h"

namespace {

class Determinism : public CpuLevelTest<> {};

TEST_P(Determinism, LevelMatchesTheReference) {
    std::vector<callset::Result> reference, got;
    atReference([&] { reference = callset::runAll(); });
    atLevel([&] { got = callset::runAll(); });
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], reference[i]) << levelName() << ", " << callset::calls()[i].name << ": "
                                        << got[i].summary() << " vs " << reference[i].summary();
}

ZEL_INSTANTIATE_CPU_LEVELS(Determinism);

}  // namespace
