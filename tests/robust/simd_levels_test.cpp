// The call set gives the same bytes and reports at every SIMD level the
// machine has, the plain reference kernels included.
#include <gtest/gtest.h>

#include "call_set.h"
#include "frame/cpu.h"

namespace {

struct Level {
    const char *name;
    unsigned mask;
};

TEST(Determinism, EveryLevelMatchesTheReference) {
    const Level levels[] = {{"sse2", kCpuSse2 | kCpuSsse3 | kCpuSse41}, {"all", ~0u}};
    ownSetCpuMaskForTest(0);
    const std::vector<callset::Result> reference = callset::runAll();
    for (const Level &level : levels) {
        ownSetCpuMaskForTest(level.mask);
        const std::vector<callset::Result> got = callset::runAll();
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], reference[i]) << level.name << ", " << callset::calls()[i].name << ": "
                                            << got[i].summary() << " vs " << reference[i].summary();
    }
    ownSetCpuMaskForTest(~0u);
}

}  // namespace
