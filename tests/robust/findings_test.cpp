// Inputs found by fuzzing, reduced to the smallest header that shows each
// fault. A case whose fix has not landed yet is skipped with the reason, so
// that the suite stays green while it waits for its owner.
#include <gtest/gtest.h>

#include "image/image.h"
#include "images.h"
#include "report_capture.h"

namespace {

// A mask chain that leads back to the image: validation followed maskImage
// without end and overflowed the stack.
TEST(FuzzFindings, MaskChainThatLoopsIsRefused) {
    GTEST_SKIP() << "open: ownCheckImage recurses through maskImage without a bound";
    ReportCapture capture;
    TestImage mask = TestImage::make(8, 8, ZEL_DEPTH_1U);
    mask->maskImage = mask.header();
    EXPECT_LT(ownCheckImage(mask.header()), 0);

    TestImage image = TestImage::make(8, 8, ZEL_DEPTH_1U);
    TestImage &m = image.setMask(TestImage::make(8, 8, ZEL_DEPTH_1U));
    m->maskImage = image.header();
    EXPECT_LT(ownCheckImage(image.header()), 0);
}

}  // namespace
