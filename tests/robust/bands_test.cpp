// Split calls against the one-thread run: every operation on images in
// memory, over depths, channel layouts, masks, channels of interest and
// border rules, must write the same bytes (row padding included) and make
// the same reports for any thread count and any band height.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "copy/copy.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "images.h"
#include "report_capture.h"
#include "zel.h"
#include "zoom/zoom_table.h"

namespace {

struct Layout {
    int depth, channels, order, coi;
    bool mask;
    int border;
    int alpha = 0;  // the alpha channel of both images (1-based), 0 for none
    int borderValue = 7;
};

const Layout kLayouts[] = {
    {ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 0, false, ZEL_BORDER_REPLICATE},
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 0, true, ZEL_BORDER_REFLECT},
    {ZEL_DEPTH_8U, 4, ZEL_ORDER_PIXEL, 2, false, ZEL_BORDER_WRAP},
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE, 0, false, ZEL_BORDER_CONSTANT},
    {ZEL_DEPTH_8S, 3, ZEL_ORDER_PIXEL, 0, true, ZEL_BORDER_REPLICATE},
    {ZEL_DEPTH_16U, 3, ZEL_ORDER_PIXEL, 0, false, ZEL_BORDER_CONSTANT},
    {ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 0, true, ZEL_BORDER_WRAP},
    {ZEL_DEPTH_16S, 4, ZEL_ORDER_PLANE, 3, true, ZEL_BORDER_REFLECT},
    {ZEL_DEPTH_32S, 1, ZEL_ORDER_PIXEL, 0, false, ZEL_BORDER_REFLECT},
    {ZEL_DEPTH_32F, 3, ZEL_ORDER_PIXEL, 0, true, ZEL_BORDER_REPLICATE},
    {ZEL_DEPTH_32F, 3, ZEL_ORDER_PLANE, 1, false, ZEL_BORDER_WRAP},
    {ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL, 0, false, ZEL_BORDER_REPLICATE},
    {ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL, 0, true, ZEL_BORDER_CONSTANT},
    // The float blur's walks (three-channel front, two and four channels in
    // one pass, planes and one channel eight rows at a time, one channel of
    // a pixel) with their column sums carried to every band.
    {ZEL_DEPTH_32F, 4, ZEL_ORDER_PIXEL, 0, false, ZEL_BORDER_CONSTANT, 4},
    {ZEL_DEPTH_32F, 3, ZEL_ORDER_PLANE, 0, true, ZEL_BORDER_REFLECT},
    {ZEL_DEPTH_32F, 4, ZEL_ORDER_PIXEL, 0, true, ZEL_BORDER_WRAP},
    {ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 0, true, ZEL_BORDER_REFLECT},
    {ZEL_DEPTH_32F, 3, ZEL_ORDER_PIXEL, 2, false, ZEL_BORDER_REPLICATE},
    {ZEL_DEPTH_32S, 2, ZEL_ORDER_PIXEL, 0, true, ZEL_BORDER_WRAP},
    {ZEL_DEPTH_32S, 3, ZEL_ORDER_PLANE, 0, false, ZEL_BORDER_REPLICATE},
    {ZEL_DEPTH_32S, 4, ZEL_ORDER_PIXEL, 0, false, ZEL_BORDER_CONSTANT, 4},
    // Borders of 0: the 32F decimation with blur walks the image itself,
    // a band per channel.
    {ZEL_DEPTH_32F, 3, ZEL_ORDER_PIXEL, 0, false, ZEL_BORDER_CONSTANT, 0, 0},
    {ZEL_DEPTH_32F, 4, ZEL_ORDER_PLANE, 0, false, ZEL_BORDER_CONSTANT, 0, 0},
};

constexpr int kSrcW = 67, kSrcH = 45;

struct Op {
    const char *name;
    int dstW, dstH;
    bool yuv;  // a YUV source, no ROI or mask
    std::function<void(ZelImage *, ZelImage *)> run;
};

const double kQuad[4][2] = {{3.5, 2.25}, {61.0, 5.0}, {57.5, 41.0}, {1.0, 38.5}};
const double kMatrix[3][3] = {{0.9, 0.1, 1.5}, {-0.05, 1.1, 0.75}, {0.001, 0.0005, 1.0}};

const std::vector<Op> &ops() {
    static const std::vector<Op> all = {
        {"copy", kSrcW, kSrcH, false, [](ZelImage *s, ZelImage *d) { zelCopy(s, d); }},
        {"set", kSrcW, kSrcH, false,
         [](ZelImage *, ZelImage *d) {
             if (d->depth != ZEL_DEPTH_32F) zelSet(d, 100);
         }},
        {"blur 3x3", kSrcW, kSrcH, false,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 3, 3, 1, 1); }},
        {"blur 6x5", kSrcW, kSrcH, false,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 6, 5, 2, 4); }},
        {"blur 17x17", kSrcW, kSrcH, false,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 17, 17, 8, 8); }},
        {"decimate nn 1/2", 34, 23, false,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 1, 2, 1, 2, ZEL_INTER_NN); }},
        {"decimate linear 3/5 2/3", 41, 30, false,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 3, 5, 2, 3, ZEL_INTER_LINEAR); }},
        {"decimate cubic 2/3", 45, 30, false,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 2, 3, 2, 3, ZEL_INTER_CUBIC); }},
        {"resize super 2/3", 45, 30, false,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 2, 3, 2, 3, ZEL_INTER_SUPER); }},
        {"decimate super 1/2", 34, 23, false,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 1, 2, 1, 2, ZEL_INTER_SUPER); }},
        {"decimate super 5/8 3/4", 42, 34, false,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 5, 8, 3, 4, ZEL_INTER_SUPER); }},
        // Whole ratios on one axis: tables of the stepped axis made once for
        // the bands.
        {"decimate super 1/3 2/3", 22, 30, false,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 1, 3, 2, 3, ZEL_INTER_SUPER); }},
        {"decimate super 3/5 1/4", 40, 11, false,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 3, 5, 1, 4, ZEL_INTER_SUPER); }},
        {"decimate nn 2/3 3/4", 44, 33, false,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 2, 3, 3, 4, ZEL_INTER_NN); }},
        {"resize nn 5/2", 160, 110, false,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 5, 2, 5, 2, ZEL_INTER_NN); }},
        {"resize linear 7/4 5/3", 117, 75, false,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 7, 4, 5, 3, ZEL_INTER_LINEAR); }},
        {"resize linear 1/2", 34, 23, false,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 1, 2, 1, 2, ZEL_INTER_LINEAR); }},
        {"resize cubic 2/1", 134, 90, false,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 2, 1, 2, 1, ZEL_INTER_CUBIC); }},
        {"decimate blur linear 1/2 3x3", 34, 23, false,
         [](ZelImage *s, ZelImage *d) {
             zelDecimateBlur(s, d, 1, 2, 1, 2, ZEL_INTER_LINEAR, 3, 3);
         }},
        {"decimate blur cubic 2/3 5x5", 45, 30, false,
         [](ZelImage *s, ZelImage *d) {
             zelDecimateBlur(s, d, 2, 3, 2, 3, ZEL_INTER_CUBIC, 5, 5);
         }},
        {"decimate blur nn 1/3", 23, 15, false,
         [](ZelImage *s, ZelImage *d) { zelDecimateBlur(s, d, 1, 3, 1, 3, ZEL_INTER_NN, 0, 0); }},
        {"warp matrix linear", 60, 41, false,
         [](ZelImage *s, ZelImage *d) { zelWarpPerspective(s, d, kMatrix, 1, ZEL_INTER_LINEAR); }},
        {"warp matrix cubic to quad", 70, 50, false,
         [](ZelImage *s, ZelImage *d) { zelWarpPerspective(s, d, kMatrix, 0, ZEL_INTER_CUBIC); }},
        {"warp quad nn inverse", 60, 41, false,
         [](ZelImage *s, ZelImage *d) { zelWarpPerspectiveQ(s, d, kQuad, 1, ZEL_INTER_NN); }},
        {"warp quad linear blend", kSrcW, kSrcH, false,
         [](ZelImage *s, ZelImage *d) {
             zelWarpPerspectiveQ(s, d, kQuad, 0, ZEL_INTER_LINEAR + ZEL_EDGE_BLEND);
         }},
        {"yuv", 61, 40, true, [](ZelImage *s, ZelImage *d) { zelYUV2RGB(s, d); }},
    };
    return all;
}

struct Outcome {
    std::vector<unsigned char> before;  // the destination just before the call
    std::vector<unsigned char> bytes;
    std::vector<Report> reports;
    ZelStatus status = 0;
    std::vector<TileEvent> tileEvents;              // the source's, then the destination's
    int heldTiles = 0;                              // delivered and never released
    std::vector<std::pair<int, int>> writtenTiles;  // destination tiles delivered, in order
};

bool sameOutcome(const Outcome &a, const Outcome &b, std::string *why) {
    if (a.status != b.status) return *why = "status", false;
    if (a.reports.size() != b.reports.size()) return *why = "report count", false;
    for (size_t i = 0; i < a.reports.size(); ++i)
        if (a.reports[i].status != b.reports[i].status || a.reports[i].line != b.reports[i].line ||
            a.reports[i].function != b.reports[i].function ||
            a.reports[i].file != b.reports[i].file || a.reports[i].context != b.reports[i].context)
            return *why = "report " + std::to_string(i), false;
    if (a.bytes.size() != b.bytes.size()) return *why = "size", false;
    for (size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i] != b.bytes[i]) return *why = "byte " + std::to_string(i), false;
    return true;
}

// Tile requests from any thread but the caller's.
std::thread::id gCaller;
std::atomic<int> gForeignTileCalls{0};
void ZEL_CALL checkedTiles(const ZelImage *image, int tx, int ty, int mode) {
    if (std::this_thread::get_id() != gCaller) gForeignTileCalls.fetch_add(1);
    TileServer::callBack(image, tx, ty, mode);
}

// In place: the source, tiled, is also the destination.
enum Tiling { kInMemory, kTiledSource, kTiledDestination, kTiledInPlace, kTiledBoth };

TestImage tiled(const TestImage &plain) {
    TestImage t = TestImage::tiledFrom(plain, 16, 8);
    t->tileInfo->callBack = &checkedTiles;
    return t;
}

Outcome runOnce(const Op &op, const Layout &l, uint32_t seed, Tiling tiling = kInMemory) {
    const int channels = op.yuv ? 3 : l.channels;
    TestImage src = TestImage::make(kSrcW, kSrcH, l.depth, channels, l.order);
    src.randomize(seed);
    TestImage dst = TestImage::make(op.dstW, op.dstH, l.depth, channels, l.order);
    dst.randomize(seed + 1);
    if (!op.yuv) src->alphaChannel = dst->alphaChannel = l.alpha;
    if (tiling == kTiledSource || tiling == kTiledInPlace || tiling == kTiledBoth) src = tiled(src);
    if (tiling == kTiledDestination || tiling == kTiledBoth) dst = tiled(dst);
    if (tiling == kTiledInPlace) dst = std::move(src);
    TestImage &source = tiling == kTiledInPlace ? dst : src;
    gCaller = std::this_thread::get_id();
    if (op.yuv) {
        std::memcpy(source->colorModel, "YUV ", 4);
        std::memcpy(source->channelSeq, "YUV ", 4);
    } else {
        zelSetBorderMode(source.header(), l.border, ZEL_SIDE_ALL, l.borderValue);
        if (l.coi > 0 || l.mask) {
            if (tiling != kTiledInPlace) src.setRoi(l.coi, 3, 2, kSrcW - 5, kSrcH - 3);
            dst.setRoi(l.coi, 2, 1, op.dstW - 3, op.dstH - 2);
        }
        if (l.mask) {
            TestImage m = TestImage::make(op.dstW - 3, op.dstH - 2, ZEL_DEPTH_1U, 1);
            m.randomize(seed + 2);
            dst.setMask(std::move(m));
        }
    }
    // Elements inside a tiled image: what tiles hold past its edge is the
    // test server's.
    auto tiledValues = [&dst] {
        std::vector<unsigned char> bytes;
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x)
                for (int c = 0; c < dst.channels(); ++c) {
                    const double v = dst.value(x, y, c);
                    const unsigned char *p = reinterpret_cast<const unsigned char *>(&v);
                    bytes.insert(bytes.end(), p, p + sizeof v);
                }
        return bytes;
    };
    Outcome o;
    o.before = dst.tiled() ? tiledValues() : dst.bytes();
    ReportCapture capture;
    zelResetStatus();
    op.run(source.header(), dst.header());
    o.status = zelGetStatus();
    zelResetStatus();
    o.reports = capture.all();
    for (TestImage *im : {&src, &dst}) {
        if ((im == &src && tiling == kTiledInPlace) || !im->tiled()) continue;
        const std::vector<TileEvent> &ev = im->tiles().events();
        o.tileEvents.insert(o.tileEvents.end(), ev.begin(), ev.end());
        o.heldTiles += im->tiles().outstanding();
    }
    o.bytes = dst.tiled() ? tiledValues() : dst.bytes();
    if (dst.tiled())
        for (const TileEvent &e : dst.tiles().events())
            if (e.mode == ZEL_TILE_WRITE && e.delivered) o.writtenTiles.push_back({e.tx, e.ty});
    return o;
}

// Thread count and band height (0: the usual split) of a split run.
struct Split {
    int threads, bandRows;
};
const Split kSplits[] = {{2, 0}, {3, 0}, {7, 0}, {15, 0}, {64, 0}, {4, 1}, {3, 5}, {5, 13}};

class SplitRuns : public ::testing::Test {
protected:
    void SetUp() override { previous_ = zelSetNumThreads(1); }
    void TearDown() override {
        ownSetBandMinWorkForTest(kOwnBandMinWork);
        ownSetBandRowsForTest(0);
        zelSetNumThreads(previous_);
    }
    int previous_ = 1;
};

std::string describe(const Op &op, const Layout &l) {
    return std::string(op.name) + ", depth " + std::to_string(l.depth & 0xff) +
           (l.depth < 0 ? "s" : "") + " c" + std::to_string(l.channels) +
           (l.order ? " planar" : "") + " coi " + std::to_string(l.coi) +
           (l.mask ? " masked" : "") + " border " + std::to_string(l.border);
}

bool fits(const Op &op, const Layout &l) {
    return !op.yuv || (l.channels == 3 && l.depth != ZEL_DEPTH_1U && l.depth != ZEL_DEPTH_8S &&
                       l.depth != ZEL_DEPTH_16S);
}

TEST_F(SplitRuns, EveryOperationGivesTheOneThreadBytes) {
    uint32_t seed = 100;
    for (const Op &op : ops()) {
        for (const Layout &l : kLayouts) {
            if (!fits(op, l)) continue;
            seed += 3;
            zelSetNumThreads(1);
            ownSetBandMinWorkForTest(kOwnBandMinWork);
            ownSetBandRowsForTest(0);
            const Outcome one = runOnce(op, l, seed);
            ownSetBandMinWorkForTest(0);
            for (const Split &s : kSplits) {
                zelSetNumThreads(s.threads);
                ownSetBandRowsForTest(s.bandRows);
                const Outcome got = runOnce(op, l, seed);
                std::string why;
                EXPECT_TRUE(sameOutcome(one, got, &why))
                    << describe(op, l) << ": " << s.threads << " threads, bands of " << s.bandRows
                    << " rows: " << why;
            }
        }
    }
}

// The kernels follow the caller's rounding mode on every worker, and the
// caller's mode is the same after the call.
TEST_F(SplitRuns, BandsFollowTheCallersRoundingMode) {
    const int before = std::fegetround();
    uint32_t seed = 900;
    for (int mode : {FE_UPWARD, FE_TOWARDZERO}) {
        for (const Op &op : ops()) {
            for (const Layout &l : {kLayouts[1], kLayouts[9]}) {
                if (!fits(op, l)) continue;
                seed += 3;
                std::fesetround(mode);
                zelSetNumThreads(1);
                ownSetBandMinWorkForTest(kOwnBandMinWork);
                const Outcome one = runOnce(op, l, seed);
                zelSetNumThreads(7);
                ownSetBandMinWorkForTest(0);
                const Outcome got = runOnce(op, l, seed);
                const int after = std::fegetround();
                std::fesetround(before);
                std::string why;
                EXPECT_TRUE(sameOutcome(one, got, &why))
                    << describe(op, l) << ", mode " << mode << ": " << why;
                EXPECT_EQ(after, mode) << describe(op, l);
            }
        }
    }
}

// A float blur taller than the bands whose column sums are kept: bands of
// one or a few rows start past the kept rows and carry the sums on from the
// last one above them, and the one-thread walk goes in strips that carry
// them too. The image is wide enough for the sums to be carried in more
// than one chunk of columns.
TEST_F(SplitRuns, TallFloatBlursCarryTheirColumnSumsToEveryBand) {
    struct Case {
        int depth, channels, order;
    } const cases[] = {
        {ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL},
        {ZEL_DEPTH_32F, 3, ZEL_ORDER_PIXEL},
        {ZEL_DEPTH_32S, 2, ZEL_ORDER_PLANE},
    };
    const Split splits[] = {{2, 1}, {15, 1}, {3, 7}, {7, 0}};
    uint32_t seed = 1700;
    for (const Case &k : cases) {
        auto run = [&]() {
            TestImage src = TestImage::make(530, 300, k.depth, k.channels, k.order);
            src.randomize(seed);
            zelSetBorderMode(src.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
            TestImage dst = TestImage::make(530, 300, k.depth, k.channels, k.order);
            dst.randomize(seed + 1);
            zelBlur(src.header(), dst.header(), 4, 9, 1, 6);
            EXPECT_EQ(zelGetStatus(), 0);
            return dst.bytes();
        };
        seed += 2;
        zelSetNumThreads(1);
        ownSetBandMinWorkForTest(kOwnBandMinWork);
        ownSetBandRowsForTest(0);
        const std::vector<unsigned char> one = run();
        ownSetBandMinWorkForTest(0);
        for (const Split &s : splits) {
            zelSetNumThreads(s.threads);
            ownSetBandRowsForTest(s.bandRows);
            EXPECT_TRUE(run() == one)
                << "depth " << (k.depth & 0xff) << " c" << k.channels << ": " << s.threads
                << " threads, bands of " << s.bandRows << " rows";
        }
    }
}

// A 32F decimation with blur from a source with border rules walks it in
// pieces of their own, which run on the pool: a source large enough for
// several of them.
TEST_F(SplitRuns, FloatDecimationsWithBlurRunTheirPiecesOnThePool) {
    struct Case {
        int channels, order, interp;
    } const cases[] = {
        {1, ZEL_ORDER_PIXEL, ZEL_INTER_NN},
        {3, ZEL_ORDER_PIXEL, ZEL_INTER_LINEAR},
        {2, ZEL_ORDER_PLANE, ZEL_INTER_CUBIC},
    };
    const Split splits[] = {{2, 0}, {3, 1}, {15, 0}, {64, 2}};
    uint32_t seed = 1900;
    for (const Case &k : cases) {
        auto run = [&]() {
            TestImage src = TestImage::make(1100, 1030, ZEL_DEPTH_32F, k.channels, k.order);
            src.randomize(seed);
            zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
            TestImage dst = TestImage::make(733, 515, ZEL_DEPTH_32F, k.channels, k.order);
            dst.randomize(seed + 1);
            zelDecimateBlur(src.header(), dst.header(), 2, 3, 1, 2, k.interp, 5, 4);
            EXPECT_EQ(zelGetStatus(), 0);
            return dst.bytes();
        };
        seed += 2;
        zelSetNumThreads(1);
        ownSetBandMinWorkForTest(kOwnBandMinWork);
        ownSetBandRowsForTest(0);
        const std::vector<unsigned char> one = run();
        ownSetBandMinWorkForTest(0);
        for (const Split &s : splits) {
            zelSetNumThreads(s.threads);
            ownSetBandRowsForTest(s.bandRows);
            EXPECT_TRUE(run() == one) << "c" << k.channels << " interp " << k.interp << ": "
                                      << s.threads << " threads, bands of " << s.bandRows;
        }
    }
}

// Tiled images keep every tile request on the caller's thread, and their
// bytes stay those of the one-thread run.
TEST_F(SplitRuns, TileRequestsStayOnTheCallersThread) {
    uint32_t seed = 700;
    const Layout l = kLayouts[1];
    for (const Op &op : ops()) {
        for (Tiling tiling : {kTiledSource, kTiledDestination}) {
            if (!fits(op, l)) continue;
            seed += 3;
            zelSetNumThreads(1);
            ownSetBandMinWorkForTest(kOwnBandMinWork);
            const Outcome one = runOnce(op, l, seed, tiling);
            zelSetNumThreads(8);
            ownSetBandMinWorkForTest(0);
            ownSetBandRowsForTest(3);
            gForeignTileCalls = 0;
            const Outcome got = runOnce(op, l, seed, tiling);
            ownSetBandRowsForTest(0);
            std::string why;
            EXPECT_TRUE(sameOutcome(one, got, &why))
                << op.name << ", tiling " << tiling << ": " << why;
            EXPECT_EQ(gForeignTileCalls.load(), 0) << op.name << ", tiling " << tiling;
        }
    }
}

// The operations whose tiled pieces run in bands (a warp's footprint and
// pixels, the kernels of blur and decimate-blur, the pixels of zoom,
// decimation and YUV to RGB, copy and set) by the start of their names,
// with the lines at which a split piece's failure is reported (0 where
// bands need no scratch: the decimations whose axes have every table, and
// none of their bands can fail).
struct BandedPieces {
    const char *prefix, *function;  // the start of the reporting function's name
    int bandLines[2];
    bool inPlace;                   // takes one tiled image as source and destination
    bool bothTiled = false;         // has a walk of its own for both images tiled
    bool memorySourceOnly = false;  // bands need scratch only with a source in memory
};
const BandedPieces kBandedPieces[] = {
    {"warp", "zelWarp", {488, 790}, false},
    {"blur", "zelBlur", {540, 540}, true},
    {"decimate blur", "zelDecimateBlur", {1664, 1664}, false},
    {"resize super", "zelDecimate", {381, 381}, false, true},
    // From a tiled source, its rows read one tile row and two by turns,
    // a row a kernel call: nothing to split.
    {"decimate super 3/5 1/4", "zelDecimate", {381, 381}, false, true, true},
    {"decimate super", "zelDecimate", {381, 381}, false, true},
    // The tables of its stepped axes (a tiled source has every table).
    {"decimate nn 1/2", "zelDecimate", {381, 381}, false, true, true},
    {"decimate nn", "zelDecimate", {0, 0}, false, true},
    {"decimate linear", "zelDecimate", {0, 0}, false, true},
    {"decimate cubic", "zelDecimate", {0, 0}, false, true},
    // The zoom's tiled walk is the same for every interpolation (its
    // kernels are those of images in memory).
    {"resize linear", "zelZoom", {498, 498}, false, true},
    {"resize cubic", "zelZoom", {498, 498}, false, true},
    {"yuv", "zelYUV2RGB", {0, 0}, true},
    {"copy", "zelCopy", {0, 0}, true},
    {"set", "zelSet", {0, 0}, false},
};

const BandedPieces *bandedPieces(const Op &op) {
    for (const BandedPieces &b : kBandedPieces)
        if (std::string(op.name).compare(0, std::strlen(b.prefix), b.prefix) == 0) return &b;
    return nullptr;
}

// The bytes, the reports and the tile requests (which, in which order) of
// a tiled operation whose pieces run in bands are those of the one-thread
// run at every thread count, and a band that cannot have its scratch is
// reported once and leaves no tile held. Into a tiled destination alone, a
// piece that fails writes nothing: every tile holds the one-thread result
// or what it held before, the tiles finished before the last one delivered
// the result.
TEST_F(SplitRuns, TiledPiecesGiveTheOneThreadBytesAndTileOrder) {
    uint32_t seed = 1300;
    auto same = [](const std::vector<TileEvent> &a, const std::vector<TileEvent> &b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].tx != b[i].tx || a[i].ty != b[i].ty || a[i].mode != b[i].mode ||
                a[i].delivered != b[i].delivered)
                return false;
        return true;
    };
    auto tilings = [](const BandedPieces *b) {
        std::vector<Tiling> t = {kTiledSource, kTiledDestination};
        if (b->inPlace) t.push_back(kTiledInPlace);
        return t;
    };
    const Split splits[] = {{2, 0}, {7, 0}, {64, 0}, {7, 1}, {2, 3}};
    for (const Op &op : ops()) {
        const BandedPieces *banded = bandedPieces(op);
        if (!banded) continue;
        for (const Layout &l : kLayouts) {
            if (!fits(op, l)) continue;
            std::vector<Tiling> walks = tilings(banded);
            if (banded->bothTiled) walks.push_back(kTiledBoth);
            for (Tiling tiling : walks) {
                seed += 3;
                zelSetNumThreads(1);
                ownSetBandMinWorkForTest(kOwnBandMinWork);
                ownSetBandRowsForTest(0);
                const Outcome one = runOnce(op, l, seed, tiling);
                ownSetBandMinWorkForTest(0);
                for (const Split &s : splits) {
                    zelSetNumThreads(s.threads);
                    ownSetBandRowsForTest(s.bandRows);
                    gForeignTileCalls = 0;
                    const Outcome got = runOnce(op, l, seed, tiling);
                    std::string why;
                    EXPECT_TRUE(sameOutcome(one, got, &why))
                        << describe(op, l) << ", tiling " << tiling << ", " << s.threads
                        << " threads, bands of " << s.bandRows << ": " << why;
                    EXPECT_TRUE(same(one.tileEvents, got.tileEvents))
                        << describe(op, l) << ", tiling " << tiling << ", " << s.threads
                        << " threads: other tile requests";
                    EXPECT_EQ(gForeignTileCalls.load(), 0) << describe(op, l);
                }
            }
        }
    }
    const Layout l = kLayouts[1];
    for (const Op &op : ops()) {
        const BandedPieces *banded = bandedPieces(op);
        if (!banded) continue;
        for (Tiling tiling : tilings(banded)) {
            zelSetNumThreads(1);
            ownSetBandMinWorkForTest(kOwnBandMinWork);
            ownSetBandRowsForTest(0);
            const Outcome one = runOnce(op, l, 60, tiling);
            for (int threads : {1, 7, 64}) {
                zelSetNumThreads(threads);
                ownSetBandMinWorkForTest(0);
                ownSetBandRowsForTest(1);
                bool bandFailed = false;
                for (int n = 1; n <= 40; ++n) {
                    ownSetAllocFailureForTest(n);
                    const Outcome got = runOnce(op, l, 60, tiling);
                    ownSetAllocFailureForTest(0);
                    // One failure of the operation's own (the library calls it
                    // makes may report theirs before), recorded.
                    int failures = 0, atBandLine = 0;
                    ZelStatus failed = 0;
                    for (const Report &r : got.reports) {
                        if (r.status >= 0 || r.status == ZEL_STS_BACKTRACE ||
                            r.function.compare(0, std::strlen(banded->function),
                                               banded->function) != 0)
                            continue;
                        ++failures;
                        failed = r.status;
                        if (r.line == banded->bandLines[0] || r.line == banded->bandLines[1]) {
                            ++atBandLine;
                            EXPECT_EQ(r.status, ZEL_STS_NO_MEMORY) << op.name;
                        }
                    }
                    bandFailed = bandFailed || atBandLine > 0;
                    EXPECT_LE(failures, 1) << op.name << ", tiling " << tiling << ", " << threads
                                           << " threads, allocation " << n;
                    EXPECT_EQ(got.status, failed) << op.name << ", tiling " << tiling << ", "
                                                  << threads << " threads, allocation " << n;
                    EXPECT_EQ(got.heldTiles, 0) << op.name << ", allocation " << n;
                    // Tile by tile (16 x 8). The blended warp blends finished
                    // tiles in a second pass, which a failure there leaves
                    // unblended.
                    if (tiling != kTiledDestination ||
                        std::string(op.name).find("blend") != std::string::npos)
                        continue;
                    const int w = op.dstW, h = op.dstH;
                    const size_t e = l.channels * sizeof(double);
                    for (size_t k = 0; k < got.writtenTiles.size(); ++k) {
                        const int tx = got.writtenTiles[k].first, ty = got.writtenTiles[k].second;
                        bool asOne = true, asBefore = true;
                        for (int y = ty * 8; y < std::min(h, ty * 8 + 8); ++y) {
                            const size_t at = (size_t(y) * w + tx * 16) * e;
                            const size_t bytes = size_t(std::min(w - tx * 16, 16)) * e;
                            asOne =
                                asOne && std::memcmp(&got.bytes[at], &one.bytes[at], bytes) == 0;
                            asBefore = asBefore &&
                                       std::memcmp(&got.bytes[at], &got.before[at], bytes) == 0;
                        }
                        const bool last = k + 1 == got.writtenTiles.size();
                        EXPECT_TRUE(asOne || (last && failures > 0 && asBefore))
                            << op.name << ", " << threads << " threads, allocation " << n
                            << ": tile " << tx << ", " << ty;
                    }
                }
                const bool scratch = banded->bandLines[0] != 0 &&
                                     !(banded->memorySourceOnly && tiling != kTiledDestination);
                EXPECT_EQ(bandFailed, threads > 1 && scratch)
                    << op.name << ", tiling " << tiling << ", " << threads << " threads";
            }
        }
    }
}

// A destination sharing the source's pixels (the same buffer, or rows of it
// further down) gets what the one-thread run writes: no band reads pixels
// another band has already replaced.
TEST_F(SplitRuns, DestinationsInTheSourcesPixelsGetTheOneThreadBytes) {
    const Layout l = kLayouts[1];
    for (const Op &op : ops()) {
        if (op.yuv || op.dstW > kSrcW || op.dstH > kSrcH - 3) continue;
        for (int shift : {0, 3}) {
            std::vector<unsigned char> results[2];
            for (int split = 0; split < 2; ++split) {
                zelSetNumThreads(split ? 7 : 1);
                ownSetBandMinWorkForTest(split ? 0 : kOwnBandMinWork);
                TestImage im = TestImage::make(kSrcW, kSrcH, l.depth, l.channels, l.order);
                im.randomize(77);
                zelSetBorderMode(im.header(), l.border, ZEL_SIDE_ALL, 7);
                ZelImage dst = *im.header();
                dst.imageData += int64_t{shift} * dst.widthStep;
                dst.height -= shift;
                dst.dataSize -= shift * dst.widthStep;
                ReportCapture capture;
                zelResetStatus();
                op.run(im.header(), &dst);
                zelResetStatus();
                results[split] = im.bytes();
            }
            EXPECT_TRUE(results[0] == results[1]) << op.name << ", rows shifted by " << shift;
        }
    }
}

// Every allocation of a split call failing in turn, on the caller's thread:
// a failure inside a band is reported once, at the operation's own band
// line, and recorded. Where every band's scratch is had before any band
// writes, a call that fails for memory also leaves its destination as it
// was, as the one-thread run does.
TEST_F(SplitRuns, AFailureInABandIsReportedOnceAtItsOwnLine) {
    struct Case {
        const char *op;
        const char *function;
        int bandLine;
        bool untouched;  // the destination is as it was after a failure
        int layout = 1;  // of kLayouts
    } const cases[] = {
        {"blur 6x5", "zelBlur", 540, true},
        {"resize linear 7/4 5/3", "zelZoom", 498, true},
        {"decimate super 5/8 3/4", "zelDecimate", 381, true},
        // Whole ratios: the piece tables of the stepped axes are had up
        // front, also for a channel of interest.
        {"decimate nn 1/2", "zelDecimate", 381, true},
        {"decimate super 1/2", "zelDecimate", 381, true, 2},
        // The bands' shared tables are made on the caller's thread; without
        // them each band makes its own.
        {"resize super 2/3", "zelDecimate", 381, true},
        {"decimate super 1/3 2/3", "zelDecimate", 381, true, 2},
        // 1-bit super-sampling: the piece tables its kernel calls make.
        {"decimate super 5/8 3/4", "zelDecimate", 381, true, 11},
        {"resize super 2/3", "zelDecimate", 381, true, 12},
        // A float walk: its column sums carried to the bands are had first.
        {"blur 6x5", "zelBlur", 540, true, 9},
        {"blur 17x17", "zelBlur", 540, true, 16},
        {"decimate blur linear 1/2 3x3", "zelDecimateBlur", 1664, true},
        {"decimate blur cubic 2/3 5x5", "zelDecimateBlur", 1664, true, 21},
        {"warp matrix linear", "zelWarpPerspectiveQ", 488, true},
        {"warp quad linear blend", "zelWarpPerspectiveQ", 790, true},
    };
    for (const Case &c : cases) {
        const Layout l = kLayouts[c.layout];
        const Op *op = nullptr;
        for (const Op &o : ops())
            if (std::string(o.name) == c.op) op = &o;
        ASSERT_NE(op, nullptr) << c.op;
        for (int threads : {1, 2, 4, 7, 64}) {
            zelSetNumThreads(threads);
            ownSetBandMinWorkForTest(0);
            ownSetBandRowsForTest(1);
            std::set<int> lines;
            for (int n = 1; n <= 60; ++n) {
                ownSetAllocFailureForTest(n);
                const Outcome got = runOnce(*op, l, 50);
                ownSetAllocFailureForTest(0);
                // A failure before the bands start is reported as the one-thread
                // run reports it; a band's failure alone, once, at the band line.
                int failures = 0, atBandLine = 0;
                for (const Report &r : got.reports) {
                    failures += r.status == ZEL_STS_NO_MEMORY;
                    if (r.line == c.bandLine) {
                        ++atBandLine;
                        lines.insert(r.line);
                        EXPECT_EQ(r.function, c.function) << c.op;
                        EXPECT_EQ(r.status, ZEL_STS_NO_MEMORY) << c.op;
                    }
                }
                EXPECT_LE(atBandLine, 1) << c.op << ", allocation " << n;
                if (atBandLine == 1) {
                    EXPECT_EQ(failures, 1) << c.op << ", allocation " << n;
                }
                EXPECT_EQ(got.status, failures ? ZEL_STS_NO_MEMORY : 0)
                    << c.op << ", allocation " << n;
                if (failures && c.untouched) {
                    EXPECT_TRUE(got.bytes == got.before)
                        << c.op << ", " << threads << " threads, allocation " << n
                        << ": destination written";
                }
            }
            if (threads > 1) {
                EXPECT_EQ(lines.count(c.bandLine), 1u)
                    << c.op << ", " << threads << " threads: no band failed";
            }
        }
    }
}

// A split zoom makes the column tables that its bands share on the
// caller's thread before they start; where one of that thread's
// allocations fails and nothing is reported (the shared tables, a band's
// own tables or row buffer: the bands then build their own, or the
// reference runs), the bytes are still those of the one-thread run.
TEST_F(SplitRuns, ZoomAllocationsFailingUnreportedKeepTheOneThreadBytes) {
    bool shared = false;
    for (const auto &byInterp : ownZoomKernelsAt(ownCpuLevel()).k)
        for (const auto &byDepth : byInterp)
            for (const ZoomEntry &e : byDepth) shared = shared || e.columns != nullptr;
    if (!shared) GTEST_SKIP() << "no zoom kernel of this level shares tables between bands";
    const char *const zooms[] = {"resize nn 5/2", "resize linear 1/2", "resize linear 7/4 5/3",
                                 "resize cubic 2/1"};
    int unreported = 0;
    for (const char *name : zooms) {
        const Op *op = nullptr;
        for (const Op &o : ops())
            if (std::string(o.name) == name) op = &o;
        ASSERT_NE(op, nullptr) << name;
        for (int layout : {0, 1, 2, 3}) {
            const Layout &l = kLayouts[layout];
            zelSetNumThreads(1);
            ownSetBandMinWorkForTest(kOwnBandMinWork);
            const Outcome one = runOnce(*op, l, 60);
            zelSetNumThreads(7);
            ownSetBandMinWorkForTest(0);
            for (int n = 1; n <= 40; ++n) {
                ownSetAllocFailureForTest(n);
                const Outcome got = runOnce(*op, l, 60);
                const int made = ownAllocCountForTest();
                ownSetAllocFailureForTest(0);
                if (n > made) break;
                if (got.status != 0) continue;
                ++unreported;
                std::string why;
                EXPECT_TRUE(sameOutcome(one, got, &why))
                    << describe(*op, l) << ", allocation " << n << " failing: " << why;
            }
        }
    }
    EXPECT_GT(unreported, 0);
}

}  // namespace
