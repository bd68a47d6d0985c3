// Axis tables: the quick conversion of small positions gives exactly the
// entries of the general, range-tested one, over ratios that leave
// fractions near 0, near 1 and exactly on a pixel, regions that a mask or
// an ROI shortened below the map, and regions at either edge of the image.
#include <gtest/gtest.h>

#include <cstring>

#include "zoom/zoom_plan.h"

namespace {

struct AxisCase {
    int src, dst;           // pixels along the axis: map = (src - 1) / (dst - 1) or src / dst
    bool centredMap;        // the map of an integral centred ratio (src / dst)
    int rem;                // 0: integral ratio (no half-pixel start when centred)
    int maxIdx, regionOff;  // the region read, in an image of imageSize pixels
    int imageSize;
};

const AxisCase kCases[] = {
    {960, 1920, false, 0, 959, 0, 960},    // 2x enlargement: fractions 0, 1/2, ~1
    {960, 2400, false, 480, 959, 0, 960},  // 2.5x
    {1920, 960, true, 0, 1919, 0, 1920},   // 1/2 reduction
    {1920, 1280, false, 640, 1919, 0, 1920},
    {4, 3, false, 1, 3, 0, 4},       // 3/4
    {7, 7, true, 0, 6, 3, 12},       // 1:1 inside the image
    {1, 5, false, 4, 0, 0, 1},       // one pixel at the image's edge
    {1, 5, false, 4, 0, 9, 10},      // one pixel past the edge
    {50, 13, false, 11, 9, 20, 30},  // region shortened by a mask
    {3, 1000, false, 1, 2, 27, 30},  // steep enlargement at the far edge
    {99991, 7, false, 4, 99990, 5, 100000},
};

TEST(ZoomAxis, QuickConversionGivesTheRangeTestedEntries) {
    for (const AxisCase &c : kCases)
        for (int interp = 0; interp < 3; ++interp)
            for (int bits : {8, 16, 32})
                for (bool isX : {true, false}) {
                    const ZoomInterpolation &zi = ownZoomInterpolation(interp);
                    const double map = c.centredMap ? static_cast<double>(c.src) / c.dst
                                                    : static_cast<double>(c.src - 1) / (c.dst - 1);
                    ZoomAxisTable quick, tested;
                    ASSERT_TRUE(ownZoomBuildAxis(quick, isX, c.dst, zi, bits, map, c.rem, c.maxIdx,
                                                 c.regionOff, c.imageSize));
                    ASSERT_TRUE(ownZoomBuildAxis(tested, isX, c.dst, zi, bits, map, c.rem, c.maxIdx,
                                                 c.regionOff, c.imageSize, true));
                    SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst << " interp "
                                                    << interp << " bits " << bits << " x " << isX);
                    const size_t n = static_cast<size_t>(c.dst) * 4;
                    EXPECT_EQ(std::memcmp(quick.idx.get(), tested.idx.get(), n), 0);
                    ASSERT_EQ(bool(quick.w16), bool(tested.w16));
                    if (quick.w16) {
                        EXPECT_EQ(std::memcmp(quick.w16.get(), tested.w16.get(), n), 0);
                    }
                    ASSERT_EQ(bool(quick.frac), bool(tested.frac));
                    if (quick.frac) {
                        EXPECT_EQ(std::memcmp(quick.frac.get(), tested.frac.get(), n), 0);
                    }
                }
}

}  // namespace
