// The CPU level table: the reference level is always there, levels rise,
// and the test cap holds the tables' level down without raising it.
#include <gtest/gtest.h>

#include "frame/cpu.h"

namespace {

TEST(CpuLevels, ReferenceFirstAndLevelsOnlyAdd) {
    EXPECT_STREQ(kCpuLevels[kCpuLevelScalar].name, "scalar");
    EXPECT_EQ(kCpuLevels[kCpuLevelScalar].needs, 0u);
    EXPECT_TRUE(ownCpuLevelAvailable(kCpuLevelScalar));
    for (int l = 1; l < kCpuLevelCount; ++l) {
        // A level needs everything the one below needs.
        EXPECT_EQ(kCpuLevels[l].needs & kCpuLevels[l - 1].needs, kCpuLevels[l - 1].needs) << l;
        EXPECT_NE(kCpuLevels[l].needs, kCpuLevels[l - 1].needs) << l;
        if (ownCpuLevelAvailable(l)) {
            EXPECT_TRUE(ownCpuLevelAvailable(l - 1)) << l;
        }
    }
    EXPECT_FALSE(ownCpuLevelAvailable(-1));
    EXPECT_FALSE(ownCpuLevelAvailable(kCpuLevelCount));
}

TEST(CpuLevels, TestCapLowersButNeverRaises) {
    const int top = ownCpuLevel();
    EXPECT_TRUE(ownCpuLevelAvailable(top));
    for (int l = 0; l < kCpuLevelCount; ++l) {
        ownSetCpuLevelForTest(l);
        EXPECT_EQ(ownCpuLevel(), l < top ? l : top) << l;
    }
    ownSetCpuLevelForTest(kCpuLevelCount - 1);
    EXPECT_EQ(ownCpuLevel(), top);
}

}  // namespace
