// The CPU-level harness: tests that compare the vector twins of a kernel
// family with its reference run once per vector level of the library's own
// level table (frame/cpu.h). A level the machine lacks, or that ZEL_SIMD
// caps away, is reported as skipped, never as passed.
//
//   class ZoomLevels : public CpuLevelTest<ZoomTest> {};
//   TEST_P(ZoomLevels, SameBytes) {
//       atReference([&] { resize(src, want, ...); });
//       atLevel([&] { resize(src, got, ...); });
//       EXPECT_EQ(firstDifference(want, got), "");
//   }
//   ZEL_INSTANTIATE_CPU_LEVELS(ZoomLevels);
//
// Kernels called directly take the level's table: ownZoomKernelsAt(level()).
// Outputs go to guarded buffers (GuardedBuffer, TestImage), so a twin that
// writes past its row is caught as well as one that writes other bytes.
#ifndef ZEL_TESTS_SUPPORT_CPU_LEVELS_H
#define ZEL_TESTS_SUPPORT_CPU_LEVELS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/cpu.h"

// The kernel tables are taken at `level` while one of these lives.
class AtCpuLevel {
public:
    explicit AtCpuLevel(int level) { ownSetCpuLevelForTest(level); }
    ~AtCpuLevel() { ownSetCpuLevelForTest(kCpuLevelCount - 1); }
    AtCpuLevel(const AtCpuLevel &) = delete;
    AtCpuLevel &operator=(const AtCpuLevel &) = delete;
};

// Every level above the reference, from the library's table.
inline std::vector<int> vectorCpuLevels() {
    std::vector<int> levels;
    for (int l = 1; l < kCpuLevelCount; ++l) levels.push_back(l);
    return levels;
}

// Every level, the reference first, for tests that check each level
// against fixed expectations.
inline std::vector<int> allCpuLevels() {
    std::vector<int> levels;
    for (int l = 0; l < kCpuLevelCount; ++l) levels.push_back(l);
    return levels;
}

inline std::string cpuLevelName(const ::testing::TestParamInfo<int> &info) {
    return kCpuLevels[info.param].name;
}

// A fixture parameterised by a vector level, on top of the suite's own
// fixture Base.
template <class Base = ::testing::Test>
class CpuLevelTest : public Base, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        Base::SetUp();
        if (!ownCpuLevelAvailable(level()))
            GTEST_SKIP() << kCpuLevels[level()].name << " is not available on this machine"
                         << " (or ZEL_SIMD caps it)";
    }
    void TearDown() override {
        ownSetCpuLevelForTest(kCpuLevelCount - 1);
        Base::TearDown();
    }
    int level() const { return this->GetParam(); }
    const char *levelName() const { return kCpuLevels[level()].name; }
    template <class F>
    void atReference(F &&f) {
        AtCpuLevel pin(kCpuLevelScalar);
        f();
    }
    template <class F>
    void atLevel(F &&f) {
        AtCpuLevel pin(level());
        f();
    }
};

// A build with no vector level instantiates nothing, which is no failure.
#define ZEL_INSTANTIATE_CPU_LEVELS(Suite)               \
  GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Suite); \
  INSTANTIATE_TEST_SUITE_P(Levels, Suite, ::testing::ValuesIn(vectorCpuLevels()), cpuLevelName)

#define ZEL_INSTANTIATE_ALL_CPU_LEVELS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Levels, Suite, ::testing::ValuesIn(allCpuLevels()), cpuLevelName)

#endif
