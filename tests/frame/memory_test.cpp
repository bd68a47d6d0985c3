/*
 * Checks that positive sizes give writable blocks aligned to 32 bytes, that other or overflowing
 * sizes give null, and that moving an OwnBlock empties its source.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "frame/memory.h"

namespace {

TEST(Memory, BlocksAreAlignedWritableAndFreed) {
    for (int size : {1, 3, 31, 32, 33, 4096, 1 << 20}) {
        void *p = ownMalloc(size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u) << size;
        std::memset(p, 0xA5, static_cast<size_t>(size));
        ownFree(p);
    }
    void *w = ownMallocWords(5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 32, 0u);
    // Five words of 4 bytes each.
    std::memset(w, 0, 20);
    ownFree(w);
}

TEST(Memory, RefusesNonPositiveAndOverflowingSizes) {
    EXPECT_EQ(ownMalloc(0), nullptr);
    EXPECT_EQ(ownMalloc(-5), nullptr);
    EXPECT_EQ(ownMallocWords(0), nullptr);
    EXPECT_EQ(ownMallocWords(-1), nullptr);
    // 536870912 words of 4 bytes make 2147483648 bytes, one more than INT_MAX.
    EXPECT_EQ(ownMallocWords(INT_MAX / 4 + 1), nullptr);
    ownFree(nullptr);
}

TEST(Memory, OwnBlockReleasesOnScopeExit) {
    OwnBlock a(ownMalloc(64));
    ASSERT_TRUE(a);
    OwnBlock b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    b.reset(ownMalloc(16));
    EXPECT_TRUE(b);
}

}  // namespace
