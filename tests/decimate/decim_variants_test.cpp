// The table-driven kernels at each vector level give the reference's bytes:
// random images, odd sizes and offsets, ratios whose weights are short
// binary fractions (integer paths) and ratios whose weights are not.
#include <cstdint>
#include <random>
#include <string>

#include "decim_fixture.h"
#include "cpu_levels.h"

namespace {

// Each test makes the same call twice on equal inputs, once inside atReference and once inside
// atLevel, and compares the two outputs. No expected pixels are stored, so a change to the
// reference moves the expectation with it.
class DecimLevels : public CpuLevelTest<DecimTest> {};

TEST_P(DecimLevels, VariantsMatchTheReference) {
    const Ratio ratios[] = {{1, 2, 1, 2}, {2, 3, 2, 3}, {1, 3, 2, 5}, {2, 5, 1, 4},
                            {3, 4, 1, 2}, {1, 1, 2, 3}, {5, 8, 7, 9}, {1, 2, 3, 8}};
    // The fixed seed and a plain modulo give the same cases on each run, because the C++ standard
    // fixes the output of mt19937 but not that of its distributions. pick(n) returns 0 to n - 1
    // and needs n above 0.
    std::mt19937 gen(77);
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    int seed = 0;
    for (int interp = 0; interp < 4; ++interp)
        for (const Ratio &r : ratios)
            for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F})
                for (int rep = 0; rep < 3; ++rep) {
                    ImageShape ss;
                    ss.width = 4 + pick(70);
                    ss.height = 4 + pick(30);
                    ss.depth = depth;
                    ss.nChannels = 1 + pick(4);
                    ss.dataOrder = pick(3) == 0 ? ZEL_ORDER_PLANE : ZEL_ORDER_PIXEL;
                    ImageShape ds = ss;
                    ds.width = 1 + pick(60);
                    ds.height = 1 + pick(30);
                    TestImage src = TestImage::make(ss).randomize(++seed);
                    if (rep == 2) src.fill(depth == ZEL_DEPTH_16U ? 65535 : 255);  // largest sums
                    TestImage ref = TestImage::make(ds).randomize(++seed);
                    // Starts as a copy of ref, random pixels included, so a level that writes
                    // outside the destination region shows up when the whole images are compared.
                    TestImage got = ref.clone();
                    // Offsets are at most 3 and each source side is at least 4, so one pixel or
                    // more is left. dx below likewise stays under the destination width.
                    const int sx = pick(4), sy = pick(4);
                    src.setRoi(0, sx, sy, ss.width - sx, ss.height - sy);
                    const int dx = pick(ds.width < 3 ? ds.width : 3);
                    ref.setRoi(0, dx, 0, ds.width - dx, ds.height);
                    got.setRoi(0, dx, 0, ds.width - dx, ds.height);
                    atReference([&] { ASSERT_EQ(decimate(src, ref, r, interp), 1); });
                    atLevel([&] { ASSERT_EQ(decimate(src, got, r, interp), 1); });
                    ASSERT_EQ(firstDifference(ref, got), "")
                        << "interp " << interp << " ratio " << r.xDst << "/" << r.xSrc << " "
                        << r.yDst << "/" << r.ySrc << " depth " << depth << " " << ss.width << "x"
                        << ss.height << "x" << ss.nChannels << " order " << ss.dataOrder;
                    ASSERT_TRUE(got.guardsIntact());
                }
}

TEST_P(DecimLevels, VariantsOnTiledImagesMatchTheReference) {
    TestImage plain = TestImage::make(150, 70, ZEL_DEPTH_8U, 3).randomize(3);
    // Neither image is a whole number of tiles: 150 / 24 and 70 / 16 here, 100 / 16 and 47 / 8
    // below, so the last tiles are partly used.
    TestImage tiled = TestImage::tiledFrom(plain, 24, 16);
    for (int interp = 0; interp < 4; ++interp) {
        TestImage ref = TestImage::make(100, 47, ZEL_DEPTH_8U, 3).randomize(4);
        TestImage got = TestImage::tiledFrom(ref, 16, 8);
        atReference([&] { ASSERT_EQ(decimate(plain, ref, {2, 3, 2, 3}, interp), 1); });
        atLevel([&] { ASSERT_EQ(decimate(tiled, got, {2, 3, 2, 3}, interp), 1); });
        EXPECT_EQ(firstDifference(ref, got), "") << interp;
    }
}

ZEL_INSTANTIATE_CPU_LEVELS(DecimLevels);

}  // namespace
