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

namespace {

struct Layout {
    int depth, channels, order, coi;
    bool mask;
    int border;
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

enum Tiling { kInMemory, kTiledSource, kTiledDestination, kTiledBoth };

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
    if (tiling == kTiledSource || tiling == kTiledBoth) src = tiled(src);
    if (tiling == kTiledDestination || tiling == kTiledBoth) dst = tiled(dst);
    gCaller = std::this_thread::get_id();
    if (op.yuv) {
        std::memcpy(src->colorModel, "YUV ", 4);
        std::memcpy(src->channelSeq, "YUV ", 4);
    } else {
        zelSetBorderMode(src.header(), l.border, ZEL_SIDE_ALL, 7);
        if (l.coi > 0 || l.mask) {
            src.setRoi(l.coi, 3, 2, kSrcW - 5, kSrcH - 3);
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
    op.run(src.header(), dst.header());
    o.status = zelGetStatus();
    zelResetStatus();
    o.reports = capture.all();
    for (TestImage *im : {&src, &dst}) {
        if (!im->tiled()) continue;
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

// Operations whose tiled pieces run in bands once their tiles are held, and
// the line (of `function`) a split piece reports when its bands' scratch
// cannot be had; 0 where bands need none. Blurs and decimation with blur
// work on their tiled pieces on the caller's thread.
struct TiledBands {
    const char *op;
    const char *function;
    int line;
};
const TiledBands kTiledBands[] = {
    {"copy", "", 0},
    {"set", "", 0},
    {"decimate nn 1/2", "zelDecimate", 381},  // the tables of its stepped axes
    {"decimate linear 3/5 2/3", "", 0},
    {"decimate cubic 2/3", "", 0},
    {"resize super 2/3", "zelDecimate", 381},
    {"decimate super 1/2", "zelDecimate", 381},
    {"decimate super 5/8 3/4", "zelDecimate", 381},
    {"resize nn 5/2", "zelZoom", 498},
    {"resize linear 7/4 5/3", "zelZoom", 498},
    {"resize linear 1/2", "zelZoom", 498},
    {"resize cubic 2/1", "zelZoom", 498},
    {"warp matrix linear", "zelWarpPerspectiveQ", 488},
    {"warp matrix cubic to quad", "zelWarpPerspectiveQ", 790},
    {"warp quad nn inverse", "zelWarpPerspectiveQ", 488},
    {"warp quad linear blend", "zelWarpPerspectiveQ", 790},
    {"yuv", "", 0},
};

const Op &opNamed(const char *name) {
    for (const Op &o : ops())
        if (std::string(o.name) == name) return o;
    ADD_FAILURE() << "no operation " << name;
    return ops()[0];
}

bool sameTileEvents(const std::vector<TileEvent> &a, const std::vector<TileEvent> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].tx != b[i].tx || a[i].ty != b[i].ty || a[i].mode != b[i].mode ||
            a[i].delivered != b[i].delivered)
            return false;
    return true;
}

// The bytes, the reports and the tile requests (which, in which order) of
// tiled pieces run in bands are those of the one-thread run at every thread
// count and band height, and no tile callback runs off the caller's thread.
TEST_F(SplitRuns, TiledPiecesGiveTheOneThreadBytesAndTileOrder) {
    uint32_t seed = 1300;
    const Split splits[] = {{2, 0}, {7, 0}, {64, 0}, {7, 1}, {2, 3}};
    for (const TiledBands &t : kTiledBands) {
        const Op &op = opNamed(t.op);
        for (const Layout &l : kLayouts) {
            if (!fits(op, l)) continue;
            for (Tiling tiling : {kTiledSource, kTiledDestination, kTiledBoth}) {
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
                    EXPECT_TRUE(sameTileEvents(one.tileEvents, got.tileEvents))
                        << describe(op, l) << ", tiling " << tiling << ", " << s.threads
                        << " threads: other tile requests";
                    EXPECT_EQ(gForeignTileCalls.load(), 0) << describe(op, l);
                }
            }
        }
    }
}

// Every allocation on the caller's thread failing in turn, into a tiled
// destination: one failure is reported (a split piece's at its band line),
// no tile stays held, and the piece that fails writes nothing: every tile
// holds the one-thread result or what it held before, the tiles finished
// before the last one delivered the result.
TEST_F(SplitRuns, ATiledPieceThatCannotHaveItsBandsWritesNothing) {
    const Layout l = kLayouts[1];
    for (const TiledBands &t : kTiledBands) {
        const Op &op = opNamed(t.op);
        if (!fits(op, l)) continue;
        zelSetNumThreads(1);
        ownSetBandMinWorkForTest(kOwnBandMinWork);
        ownSetBandRowsForTest(0);
        const Outcome one = runOnce(op, l, 60, kTiledDestination);
        for (int threads : {1, 7, 64}) {
            zelSetNumThreads(threads);
            ownSetBandMinWorkForTest(0);
            ownSetBandRowsForTest(1);
            ownSetAllocFailureForTest(0);
            runOnce(op, l, 60, kTiledDestination);
            // Bands the caller's thread takes allocate on it too, more or
            // fewer from run to run. Past the first pieces of the larger
            // destinations, the allocations repeat those of the pieces
            // before them.
            const int allocations = std::min(ownAllocCountForTest() + 4, 160);
            bool bandFailed = false;
            for (int n = 1; n <= allocations; ++n) {
                ownSetAllocFailureForTest(n);
                const Outcome got = runOnce(op, l, 60, kTiledDestination);
                ownSetAllocFailureForTest(0);
                const std::string where = std::string(t.op) + ", " + std::to_string(threads) +
                                          " threads, allocation " + std::to_string(n);
                int failures = 0;
                for (const Report &r : got.reports) {
                    failures += r.status < 0 && r.status != ZEL_STS_BACKTRACE;
                    if (r.line == t.line && r.function == t.function) bandFailed = true;
                }
                EXPECT_LE(failures, 1) << where;
                EXPECT_EQ(got.status<0, failures> 0) << where;
                EXPECT_EQ(got.heldTiles, 0) << where;
                // Elements of the destination, tile by tile (16 x 8). The
                // blended warp blends finished tiles in a second pass, which
                // a failure there leaves unblended.
                if (std::string(t.op).find("blend") != std::string::npos) continue;
                const int w = op.dstW, h = op.dstH, nCh = l.channels, e = sizeof(double);
                for (size_t k = 0; k < got.writtenTiles.size(); ++k) {
                    const int tx = got.writtenTiles[k].first, ty = got.writtenTiles[k].second;
                    bool asOne = true, asBefore = true;
                    for (int y = ty * 8; y < std::min(h, ty * 8 + 8); ++y) {
                        const size_t at = (size_t(y) * w + tx * 16) * nCh * e;
                        const size_t n = size_t(std::min(w - tx * 16, 16)) * nCh * e;
                        asOne = asOne && std::memcmp(&got.bytes[at], &one.bytes[at], n) == 0;
                        asBefore = asBefore && std::memcmp(&got.bytes[at], &got.before[at], n) == 0;
                    }
                    const bool last = k + 1 == got.writtenTiles.size();
                    EXPECT_TRUE(asOne || (last && failures > 0 && asBefore))
                        << where << ": tile " << tx << ", " << ty;
                }
            }
            if (t.line != 0) EXPECT_EQ(bandFailed, threads > 1) << t.op << ", " << threads;
            else EXPECT_FALSE(bandFailed) << t.op;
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
        {"decimate blur linear 1/2 3x3", "zelDecimateBlur", 1664, true},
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

}  // namespace
