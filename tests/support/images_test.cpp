// The test image helper must itself be right: addressing, guards, tiles.
#include <gtest/gtest.h>

#include "images.h"

namespace {

// Each row is rounded up to 4 bytes. Five 3-channel bytes make 120 bits, so the stride is 16, and
// (2, 1, 1) lies at 16 + 2 * 3 + 1. In plane order a 16-bit row takes 10 bytes, padded to 12, and
// each plane 36.
TEST(TestImages, LayoutFollowsTheStrideFormula) {
    TestImage p = TestImage::make(5, 3, ZEL_DEPTH_8U, 3);
    EXPECT_EQ(p->widthStep, 16);
    EXPECT_EQ(p->dataSize, 48);
    EXPECT_EQ(p.address(2, 1, 1), p.data() + 16 + 7);
    TestImage q = TestImage::make(5, 3, ZEL_DEPTH_16S, 3, ZEL_ORDER_PLANE);
    EXPECT_EQ(q->widthStep, 12);
    EXPECT_EQ(q.address(2, 1, 2), q.data() + 12 + 4 + 2 * 36);
    TestImage b = TestImage::make(9, 2, ZEL_DEPTH_1U);
    EXPECT_EQ(b->widthStep, 4);
    // A new buffer holds the canary pattern in its pixels too, so the whole-byte check below needs
    // them zeroed first.
    b.fill(0);
    b.setBit(8, 1, 1);
    EXPECT_EQ(b.data()[5], 0x80);
    EXPECT_EQ(b.value(8, 1), 1.0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.data()) % 32, 0u);
}

TEST(TestImages, GuardsCatchWritesOutsideThePixels) {
    TestImage a = TestImage::make(4, 4, ZEL_DEPTH_32F, 1).randomize(3);
    EXPECT_TRUE(a.guardsIntact());
    // The first byte past the pixels. Flipping a bit changes it whatever the canary there is.
    a.data()[a->dataSize] ^= 1;
    EXPECT_FALSE(a.guardsIntact());
    TestImage b = TestImage::make(4, 4).randomize(3);
    b.data()[-1] ^= 1;
    EXPECT_FALSE(b.guardsIntact());
}

TEST(TestImages, RandomizeIsReproducibleAndCloneIsDeep) {
    TestImage a = TestImage::make(7, 5, ZEL_DEPTH_16U, 2).randomize(11);
    TestImage b = TestImage::make(7, 5, ZEL_DEPTH_16U, 2).randomize(11);
    EXPECT_EQ(a.bytes(), b.bytes());
    a.setRoi(1, 1, 2, 3, 2);
    // setMask returns the mask, so fill acts on it and not on a.
    a.setMask(TestImage::make(3, 2, ZEL_DEPTH_1U)).fill(1);
    TestImage c = a.clone();
    EXPECT_EQ(c->roi->xOffset, 1);
    EXPECT_NE(c->roi, a->roi);
    EXPECT_NE(c->maskImage, a->maskImage);
    EXPECT_EQ(c.mask().bit(2, 1), 1);
    // Were the pixels shared, this change would show in both images and no difference would be
    // found.
    c.at<uint16_t>(0, 0, 0) ^= 1;
    EXPECT_NE(firstDifference(a, c), "");
}

TEST(TestImages, TileServerServesLogsAndFails) {
    ImageShape s;
    s.width = 20;
    s.height = 10;
    s.nChannels = 3;
    s.dataOrder = ZEL_ORDER_PLANE;
    TestImage plain = TestImage::make(s).randomize(5);
    // 20 x 10 in 8 x 8 tiles gives 3 x 2, with edge tiles stored at full size.
    TestImage t = TestImage::tiledFrom(plain, 8, 8);
    EXPECT_EQ(t->imageData, nullptr);
    EXPECT_EQ(t.tiles().across(), 3);
    EXPECT_EQ(t.tiles().down(), 2);
    EXPECT_EQ(firstDifference(plain, t), "");
    EXPECT_EQ(firstDifference(plain, t.toPlain()), "");

    ZelImage *h = t.header();
    h->tileInfo->callBack(h, 2, 1, ZEL_TILE_READ);
    ASSERT_NE(h->tileInfo->tileData, nullptr);
    // Element (17, 9, 2) lies in tile (2, 1) at (1, 1), plane 2.
    const int stride = t.tiles().rowStride();
    // The stride is 8 and planes are a full tile height apart, so the index is 8 + 1 + 2 * 64 =
    // 137.
    EXPECT_EQ(static_cast<unsigned char>(h->tileInfo->tileData[stride + 1 + 2 * stride * 8]),
              plain.at<uint8_t>(17, 9, 2));
    EXPECT_EQ(t.tiles().outstanding(), 1);
    h->tileInfo->callBack(h, 2, 1, ZEL_TILE_RELEASE);
    EXPECT_EQ(t.tiles().outstanding(), 0);
    EXPECT_EQ(t.tiles().badReleases(), 0);

    t.tiles().fail(0, 1, ZEL_TILE_WRITE);
    h->tileInfo->callBack(h, 0, 1, ZEL_TILE_READ);
    EXPECT_NE(h->tileInfo->tileData, nullptr);
    h->tileInfo->callBack(h, 0, 1, ZEL_TILE_WRITE);
    EXPECT_EQ(h->tileInfo->tileData, nullptr);
    // The failed write left tileData null, which makes this release a bad one.
    h->tileInfo->callBack(h, 0, 1, ZEL_TILE_RELEASE);  // tileData is not tile (0, 1)
    EXPECT_EQ(t.tiles().badReleases(), 1);
    h->tileInfo->callBack(h, 3, 0, ZEL_TILE_READ);
    EXPECT_EQ(h->tileInfo->tileData, nullptr);
    EXPECT_EQ(t.tiles().badRequests(), 1);
    // Refused requests are logged too: (2, 1), (0, 1) and (3, 0). Pixel copies bypass the callback
    // and add none.
    EXPECT_EQ(t.tiles().requests(ZEL_TILE_READ), 3);
    EXPECT_TRUE(t.guardsIntact());
}

}  // namespace
