// Tiled decimation: tiled destinations, tiled sources and both give the
// bytes of the untiled run for every interpolation, and tile failures are
// reported with every delivered tile released.
#include <cstdint>
#include <random>
#include <string>

#include "decim_fixture.h"

namespace {

// One randomised or hand-written comparison. compareTiled builds an untiled and a tiled run from
// the same values, and describe prints them when the two disagree. A zero tile width leaves that
// side untiled, and each side is switched on its own.
struct TiledCase {
    int depth, nChannels, order, interp;
    Ratio ratio;
    int srcW, srcH;
    ZelROI srcRoi, dstRoi;
    int dstW, dstH;
    int stw, sth, dtw, dth;  // 0: untiled
};

std::string describe(const TiledCase &c) {
    // snprintf cuts an overlong text to fit the buffer instead of writing past it.
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "depth %d ch %d order %d interp %d ratio %d/%d %d/%d src %dx%d roi %d,%d %dx%d "
                  "dst %dx%d roi %d,%d %dx%d tiles %dx%d / %dx%d",
                  c.depth, c.nChannels, c.order, c.interp, c.ratio.xDst, c.ratio.xSrc, c.ratio.yDst,
                  c.ratio.ySrc, c.srcW, c.srcH, c.srcRoi.xOffset, c.srcRoi.yOffset, c.srcRoi.width,
                  c.srcRoi.height, c.dstW, c.dstH, c.dstRoi.xOffset, c.dstRoi.yOffset,
                  c.dstRoi.width, c.dstRoi.height, c.stw, c.sth, c.dtw, c.dth);
    return buf;
}

// Runs the case plainly and tiled; "" when the destinations agree.
std::string compareTiled(const TiledCase &c, uint32_t seed) {
    ImageShape ss;
    ss.width = c.srcW;
    ss.height = c.srcH;
    ss.depth = c.depth;
    // 1-bit images are made with a single channel, whatever channel count the case drew.
    ss.nChannels = c.depth == ZEL_DEPTH_1U ? 1 : c.nChannels;
    ss.dataOrder = c.order;
    // The destination inherits depth, channels and data order because zelDecimate reports an
    // argument error when they differ; only the size changes.
    ImageShape ds = ss;
    ds.width = c.dstW;
    ds.height = c.dstH;
    TestImage src = TestImage::make(ss).randomize(seed);
    // The destination starts with random content, so the final comparison also covers pixels the
    // call should leave alone.
    TestImage dst = TestImage::make(ds).randomize(seed + 1);
    // The tiled versions are copied before either run, so both start from identical pixels.
    TestImage tsrc = c.stw ? TestImage::tiledFrom(src, c.stw, c.sth) : src.clone();
    TestImage tdst = c.dtw ? TestImage::tiledFrom(dst, c.dtw, c.dth) : dst.clone();
    // Taken before the call, as the reference for bytes of edge tiles that lie outside the image.
    const TestImage tdstBefore = tdst.clone();
    src.setRoi(c.srcRoi);
    tsrc.setRoi(c.srcRoi);
    dst.setRoi(c.dstRoi);
    tdst.setRoi(c.dstRoi);
    // Super-sampling over tiles smaller than a footprint runs as nearest neighbour.
    const bool small = c.interp == ZEL_INTER_SUPER && c.stw &&
                       (c.stw < (c.ratio.xSrc + c.ratio.xDst - 1) / c.ratio.xDst ||
                        c.sth < (c.ratio.ySrc + c.ratio.yDst - 1) / c.ratio.yDst);
    // The footprint is the ratio rounded up: 19/2 needs (19 + 2 - 1) / 2 = 10 columns, so 8-pixel
    // tiles fall back to nearest neighbour while 16-pixel ones do not. The untiled run has no such
    // limit and must be told to use nearest neighbour to match.
    const int a = decimate(src, dst, c.ratio, small ? ZEL_INTER_NN : c.interp);
    const int b = decimate(tsrc, tdst, c.ratio, c.interp);
    if (a != 1 || b != 1) return "call failed";
    // Checked ahead of the pixels, since a run can give the right bytes and still keep a tile or
    // ask for one that does not exist.
    if (c.stw && (tsrc.tiles().outstanding() != 0 || tsrc.tiles().badReleases() != 0 ||
                  tsrc.tiles().badRequests() != 0))
        return "source tiles not released";
    if (c.dtw && (tdst.tiles().outstanding() != 0 || tdst.tiles().badRequests() != 0))
        return "destination tiles not released";
    if (!tdst.guardsIntact()) return "write outside the destination";
    // The parts of the edge tiles beyond the image edge are the host's.
    if (c.dtw) {
        const std::string changed = changedOutsideImage(tdstBefore, tdst);
        if (!changed.empty()) return "beyond the image edge: " + changed;
    }
    return firstDifference(dst, tdst);
}

TEST_F(DecimTest, TiledRunsGiveTheUntiledBytes) {
    // Ten ratios with four interpolations, four depths and three tiling modes give 480 runs. The
    // steep ones, such as 1/9 and 2/19, exceed the smallest tile and so also reach the
    // nearest-neighbour fallback.
    const Ratio ratios[] = {{3, 4, 3, 5},  {5, 8, 7, 9},  {3, 5, 3, 4}, {7, 9, 5, 8},
                            {1, 2, 3, 4},  {3, 4, 1, 3},  {2, 3, 2, 3}, {1, 1, 5, 8},
                            {1, 9, 2, 19}, {2, 19, 1, 12}};
    const int depths[] = {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F};
    const int tiles[] = {8, 16, 24, 40};
    // The fixed seed keeps the drawn sequence the same from run to run. Each pick takes the next
    // number, so adding or moving one changes all the cases after it.
    std::mt19937 gen(2024);
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    int runs = 0;
    for (int interp = 0; interp < 4; ++interp)
        for (const Ratio &r : ratios)
            for (int depth : depths)
                for (int mode = 0; mode < 3; ++mode) {
                    TiledCase c;
                    c.depth = depth;
                    c.nChannels = 1 + pick(3);
                    c.order = pick(2);
                    c.interp = interp;
                    c.ratio = r;
                    c.srcW = 30 + pick(40);
                    c.srcH = 25 + pick(30);
                    const int sx = pick(9), sy = pick(9);
                    // Even the smallest draw leaves 30 - 8 - 5 = 17 columns and 25 - 8 - 4 = 13
                    // rows, enough for at least one result at the steepest ratios (17 / 9 and 13 /
                    // 12 both give 1).
                    c.srcRoi =
                        ZelROI{0, sx, sy, c.srcW - sx - pick(2) * pick(6), c.srcH - sy - pick(5)};
                    c.dstW = 20 + pick(40);
                    c.dstH = 20 + pick(30);
                    const int dx = pick(13), dy = pick(11);
                    // The rectangle runs to the right and bottom image edges, where tiles may
                    // stick out beyond the image. Offsets up to 12 and 10 can also start it inside
                    // a later 8-pixel tile.
                    c.dstRoi = ZelROI{0, dx, dy, c.dstW - dx, c.dstH - dy};
                    // Mode 0 tiles only the destination, mode 1 only the source, mode 2 both.
                    c.stw = mode != 0 ? tiles[pick(4)] : 0;
                    c.sth = mode != 0 ? tiles[pick(4)] : 0;
                    c.dtw = mode != 1 ? tiles[pick(4)] : 0;
                    c.dth = mode != 1 ? tiles[pick(4)] : 0;
                    // The run number also seeds the pixels, so the content changes with every
                    // case; the first mismatch ends the test and prints its case.
                    ASSERT_EQ(compareTiled(c, 100 + runs), "") << describe(c);
                    ++runs;
                }
}

TEST_F(DecimTest, TiledRunsWithAChannelOfInterest) {
    // Channel 2 of the source goes into channel 3 of the destination. The 50 x 40 source rectangle
    // reduces to 31 x 24, which fits the 40 x 30 destination rectangle.
    TiledCase c{ZEL_DEPTH_8U,
                3,
                ZEL_ORDER_PLANE,
                ZEL_INTER_CUBIC,
                {5, 8, 3, 5},
                61,
                47,
                ZelROI{2, 5, 3, 50, 40},
                ZelROI{3, 3, 2, 40, 30},
                45,
                34,
                16,
                8,
                8,
                16};
    EXPECT_EQ(compareTiled(c, 7), "") << describe(c);
    c.order = ZEL_ORDER_PIXEL;
    // Ratios 8/5 and 5/3 need two pixels per axis, which the 16 x 8 source tiles hold, so this
    // really runs as super-sampling.
    c.interp = ZEL_INTER_SUPER;
    EXPECT_EQ(compareTiled(c, 8), "") << describe(c);
}

TEST_F(DecimTest, SuperOnTilesSmallerThanTheRatioUsesNearest) {
    TestImage plain = TestImage::make(72, 40, ZEL_DEPTH_8U, 1).randomize(5);
    TestImage tiled = TestImage::tiledFrom(plain, 8, 8);
    TestImage a = TestImage::make(8, 10), b = TestImage::make(8, 10);
    // One axis is enough for the fallback: nine columns do not fit an 8-pixel tile, although four
    // rows do.
    EXPECT_EQ(decimate(tiled, a, {1, 9, 1, 4}, ZEL_INTER_SUPER), 1);
    EXPECT_EQ(decimate(plain, b, {1, 9, 1, 4}, ZEL_INTER_NN), 1);
    EXPECT_EQ(firstDifference(a, b), "");
}

TEST_F(DecimTest, DestinationTileFailure) {
    TestImage src = TestImage::make(64, 64).randomize(1);
    TestImage dst = TestImage::makeTiled(TestImage::make(32, 32).shape(), 16, 16);
    // The 32 x 32 result covers 2 x 2 tiles; refusing the second of the first row lets one tile
    // finish before the failure.
    dst.tiles().fail(1, 0);
    EXPECT_EQ(decimate(src, dst, {1, 2, 1, 2}, ZEL_INTER_LINEAR), 0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.last().status, ZEL_STS_INTERNAL);
    EXPECT_EQ(reports.last().function, "zelDecimate");
    EXPECT_EQ(reports.last().context, "dstImage->tileInfo->callBack crash");
    EXPECT_EQ(reports.last().line, 374);
    EXPECT_EQ(dst.tiles().outstanding(), 0);
    // Two requests also show that tiles are taken along the row and that none is asked for after
    // the refusal.
    EXPECT_EQ(dst.tiles().requests(ZEL_TILE_WRITE), 2);  // (0, 0) written, (1, 0) refused
}

TEST_F(DecimTest, SourceTileFailureReleasesTheDestinationTile) {
    for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_SUPER}) {
        SCOPED_TRACE(interp);
        ownSetStatus(ZEL_STS_OK);
        reports.clear();
        TestImage plain = TestImage::make(64, 64).randomize(1);
        TestImage src = TestImage::tiledFrom(plain, 16, 16);
        TestImage dst = TestImage::makeTiled(TestImage::make(40, 40).shape(), 16, 16);
        // At ratio 3/5 the first 16 x 16 destination tile reaches source pixel 26 or so on both
        // axes, inside source tile (1, 1). The refusal therefore comes while that destination tile
        // is in use.
        src.tiles().fail(1, 1, ZEL_TILE_READ);
        EXPECT_EQ(decimate(src, dst, {3, 5, 3, 5}, interp), 0);
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.last().status, ZEL_STS_INTERNAL);
        EXPECT_EQ(reports.last().context, "srcImage->tileInfo->callBack crash");
        // The line differs from the 374 of a destination failure, so the report tells which side's
        // callback refused.
        EXPECT_EQ(reports.last().line, 369);
        EXPECT_EQ(src.tiles().outstanding(), 0);
        EXPECT_EQ(dst.tiles().outstanding(), 0);
    }
}

}  // namespace
