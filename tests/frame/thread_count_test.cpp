/*
 * Checks that zelSetNumThreads returns the count it replaces, that zero selects ownCoreCount(),
 * and that the starting count can be put back.
 */
#include <gtest/gtest.h>

#include "frame/thread_count.h"
#include "zel.h"

namespace {

TEST(ThreadCount, SetReturnsThePreviousCountAndZeroMeansOnePerCore) {
    int original = zelSetNumThreads(3);
    EXPECT_GE(original, 1);
    EXPECT_EQ(ownThreadCount(), 3);
    EXPECT_EQ(zelSetNumThreads(0), 3);
    EXPECT_EQ(ownThreadCount(), ownCoreCount());
    EXPECT_EQ(zelSetNumThreads(-5), ownCoreCount());
    zelSetNumThreads(original);
    EXPECT_EQ(ownThreadCount(), original);
}

}  // namespace
