// Inputs found by fuzzing, reduced to the smallest header that shows each
// fault. A case whose fix has not landed yet is skipped with the reason, so
// that the suite stays green while it waits for its owner.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "image/image.h"
#include "images.h"
#include "report_capture.h"

namespace {

// A tile server with no tiles: every request leaves tileData null.
void ZEL_CALL noTiles(const ZelImage *image, int, int, int) { image->tileInfo->tileData = nullptr; }

// A tiled header of any size; tiled images have no pixel buffer to cover.
struct TiledHeader {
    ZelImage h{};
    ZelTileInfo tiles{};
    TiledHeader(int width, int height, int depth, int nChannels, int tileSize) {
        h.headerSize = sizeof(ZelImage);
        h.nChannels = nChannels;
        h.depth = depth;
        std::memcpy(h.colorModel, "RGB ", 4);
        std::memcpy(h.channelSeq, "RGB ", 4);
        h.rowAlign = 4;
        h.width = width;
        h.height = height;
        tiles.callBack = &noTiles;
        tiles.tileWidth = tiles.tileHeight = tileSize;
        h.tileInfo = &tiles;
    }
};

// A mask chain that leads back to the image: validation followed maskImage
// without end and overflowed the stack.
TEST(FuzzFindings, MaskChainThatLoopsIsRefused) {
    ReportCapture capture;
    TestImage mask = TestImage::make(8, 8, ZEL_DEPTH_1U);
    mask->maskImage = mask.header();
    EXPECT_EQ(ownCheckImage(mask.header()), ZEL_STS_BAD_ARGUMENT);

    TestImage image = TestImage::make(8, 8, ZEL_DEPTH_1U);
    TestImage &m = image.setMask(TestImage::make(8, 8, ZEL_DEPTH_1U));
    m->maskImage = image.header();
    EXPECT_EQ(ownCheckImage(image.header()), ZEL_STS_BAD_ARGUMENT);
    // A chain that ends is still validated link by link.
    TestImage outer = TestImage::make(8, 8, ZEL_DEPTH_8U);
    TestImage &m1 = outer.setMask(TestImage::make(8, 8, ZEL_DEPTH_1U));
    TestImage &m2 = m1.setMask(TestImage::make(8, 8, ZEL_DEPTH_1U));
    EXPECT_EQ(ownCheckImage(outer.header()), ZEL_STS_OK);
    m2->width = 0;
    EXPECT_EQ(ownCheckImage(outer.header()), ZEL_STS_BAD_IMAGE_SIZE - 2 * ZEL_STS_MASK_BIAS);
}

// A 1-bit image in planar order: the plain walk divided the row stride by
// the element size, which is 0 for 1-bit images.
TEST(FuzzFindings, DecimateBlurOfPlanarBitImage) {
    ReportCapture capture;
    TestImage src = TestImage::make(16, 16, ZEL_DEPTH_1U, 1, ZEL_ORDER_PLANE).randomize(1);
    TestImage dst = TestImage::make(16, 16, ZEL_DEPTH_1U, 1, ZEL_ORDER_PLANE);
    zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_LINEAR, 3, 3);
    EXPECT_TRUE(dst.guardsIntact());
}

// A tiled destination whose height is near INT_MAX: the tile-row count
// overflowed an int.
TEST(FuzzFindings, YuvToTiledDestinationOfHugeHeight) {
    ReportCapture capture;
    TestImage src = TestImage::make(16, 1, ZEL_DEPTH_8U, 3).randomize(2);
    std::memcpy(src->colorModel, "YUV ", 4);
    std::memcpy(src->channelSeq, "YUV ", 4);
    TiledHeader dst(16, INT_MAX, ZEL_DEPTH_8U, 3, 8);
    zelYUV2RGB(src.header(), &dst.h);
    EXPECT_TRUE(src.guardsIntact());
}

// A planar header with a huge channel count: the buffer-coverage rule
// multiplied the plane size by nChannels - 1 in 64 bits and overflowed.
TEST(FuzzFindings, ValidationOfPlanarHeaderWithHugeChannelCount) {
    TestImage im = TestImage::make(4, 4, ZEL_DEPTH_8U, 1, ZEL_ORDER_PLANE);
    im->nChannels = INT_MAX - 1;
    im->widthStep = INT_MAX;  // a plane of 2^33 bytes
    EXPECT_EQ(ownCheckImage(im.header()), ZEL_STS_BAD_IMAGE_SIZE);
}

// An enlargement by INT_MAX / 1: source positions past the int range were
// converted to int.
TEST(FuzzFindings, ResizeByHugeRatio) {
    ReportCapture capture;
    TestImage src = TestImage::make(16, 38).randomize(3);
    TestImage dst = TestImage::make(38, 38);
    zelResize(src.header(), dst.header(), 7, 8, INT_MAX, 1, ZEL_INTER_NN);
    EXPECT_TRUE(dst.guardsIntact());
}

// A ROI reaching to INT_MAX (a host's "to the end"): the zoom region added
// offset and size in int.
TEST(FuzzFindings, ResizeWithRoiToTheEndOfTheIntRange) {
    ReportCapture capture;
    TestImage src = TestImage::make(6, 6, ZEL_DEPTH_16U, 3).randomize(4);
    src.setRoi(0, 2, 3, 4, INT_MAX);
    TestImage dst = TestImage::make(6, 6, ZEL_DEPTH_16U, 3);
    zelResize(src.header(), dst.header(), 7, 12, 11, 12, ZEL_INTER_LINEAR);
    EXPECT_TRUE(dst.guardsIntact());
}

}  // namespace
