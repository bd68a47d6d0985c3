// The tile protocol over every operation that takes tiled images: a null
// tile at every request position, one position per run, on the tiled
// source, the tiled destination or both, and in place; released tiles are
// poisoned so that any use after release shows. Every request that
// delivered is released once, nothing touches a released tile, and every
// null is reported. Operations that take the same tiled image as source
// and destination give the result of a separate destination. Pieces whose
// work runs in bands on several threads make the same requests, reports and
// bytes as one thread, failures included.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/error.h"
#include "frame/pool.h"
#include "images.h"
#include "report_capture.h"

namespace {

enum Tiled { kSrc = 1, kDst = 2, kBoth = 3, kInPlace = 4 };

struct Images {
    TestImage src, dst;
    bool inPlace;
    ZelImage *s() { return inPlace ? dst.header() : src.header(); }
    ZelImage *d() { return dst.header(); }
    std::vector<TestImage *> tiled() {
        std::vector<TestImage *> t;
        if (!inPlace && src.tiled()) t.push_back(&src);
        if (dst.tiled()) t.push_back(&dst);
        return t;
    }
};

struct Side {
    int width, height, depth, channels;
    const char *model;  // "YUV" for a YUV source, else null
};

TestImage build(const Side &s, uint32_t seed, bool tiled) {
    TestImage plain = TestImage::make(s.width, s.height, s.depth, s.channels);
    plain.randomize(seed);
    TestImage t = tiled ? TestImage::tiledFrom(plain, 16, 8) : std::move(plain);
    if (s.model) {
        std::memcpy(t->colorModel, s.model, 3);
        std::memcpy(t->channelSeq, s.model, 3);
    }
    zelSetBorderMode(t.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
    return t;
}

// A deep copy with the colour model and channel sequence too.
TestImage copyOf(const TestImage &t) {
    const ZelImage *h = t.header();
    TestImage c = t.clone();
    std::memcpy(c->colorModel, h->colorModel, 4);
    std::memcpy(c->channelSeq, h->channelSeq, 4);
    return c;
}

struct Op {
    const char *name;
    Side src, dst;
    std::function<void(ZelImage *, ZelImage *)> call;
};

const Side kImage{40, 24, ZEL_DEPTH_8U, 3, nullptr};
const Side kHalf{20, 12, ZEL_DEPTH_8U, 3, nullptr};
const Side kLarger{60, 36, ZEL_DEPTH_8U, 3, nullptr};
const Side kFloat{40, 24, ZEL_DEPTH_32F, 1, nullptr};
const Side kYuv{40, 24, ZEL_DEPTH_8U, 3, "YUV"};

const double kQuad[4][2] = {{2.5, 1.25}, {37.0, 4.0}, {33.5, 22.0}, {1.0, 20.5}};
const double kMatrix[3][3] = {{0.9, 0.1, 1.5}, {-0.05, 1.1, 0.75}, {0.001, 0.0005, 1.0}};

const std::vector<Op> &ops() {
    static const std::vector<Op> all = {
        {"copy", kImage, kImage, [](ZelImage *s, ZelImage *d) { zelCopy(s, d); }},
        {"blur 5x3", kImage, kImage, [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 5, 3, 2, 1); }},
        {"blur 33x19", kImage, kImage,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 33, 19, 30, 2); }},
        {"blur 32f 7x5", kFloat, kFloat,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 7, 5, 3, 4); }},
        {"decimate linear", kImage, kHalf,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 1, 2, 1, 2, ZEL_INTER_LINEAR); }},
        {"decimate super", kImage, kHalf,
         [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 1, 2, 1, 2, ZEL_INTER_SUPER); }},
        {"resize cubic", kImage, kLarger,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 3, 2, 3, 2, ZEL_INTER_CUBIC); }},
        {"resize linear", kImage, kHalf,
         [](ZelImage *s, ZelImage *d) { zelResize(s, d, 1, 2, 1, 2, ZEL_INTER_LINEAR); }},
        {"decimate blur", kImage, kHalf,
         [](ZelImage *s, ZelImage *d) {
             zelDecimateBlur(s, d, 1, 2, 1, 2, ZEL_INTER_LINEAR, 3, 3);
         }},
        {"warp quadrangle blended", kImage, kImage,
         [](ZelImage *s, ZelImage *d) {
             zelWarpPerspectiveQ(s, d, kQuad, 0, ZEL_INTER_LINEAR | ZEL_EDGE_BLEND);
         }},
        {"warp matrix inverse", kImage, kImage,
         [](ZelImage *s, ZelImage *d) { zelWarpPerspective(s, d, kMatrix, 1, ZEL_INTER_CUBIC); }},
        {"yuv", kYuv, kImage, [](ZelImage *s, ZelImage *d) { zelYUV2RGB(s, d); }},
    };
    return all;
}

Images make(const Op &op, int tiled) {
    Images im{build(op.src, 1, (tiled & kSrc) != 0), build(op.dst, 2, (tiled & kDst) != 0),
              tiled == kInPlace};
    if (im.inPlace) im.dst = build(op.src, 1, true);
    return im;
}

// The checks every run ends with: requests balanced by releases, no
// release of a tile that was not delivered, no use of a released tile.
void expectProtocolKept(Images &im) {
    for (TestImage *t : im.tiled()) {
        t->tiles().settle();
        EXPECT_EQ(t->tiles().outstanding(), 0);
        EXPECT_EQ(t->tiles().badReleases(), 0);
        EXPECT_EQ(t->tiles().badRequests(), 0);
        EXPECT_EQ(t->tiles().touchedAfterRelease(), 0);
        EXPECT_TRUE(t->guardsIntact());
    }
}

// Runs f at `threads` threads, every piece of work split into bands of a
// row, and restores one thread.
template <class F>
void onThreads(int threads, F &&f) {
    const int previous = zelSetNumThreads(threads);
    ownSetBandMinWorkForTest(0);
    ownSetBandRowsForTest(1);
    f();
    ownSetBandRowsForTest(0);
    ownSetBandMinWorkForTest(kOwnBandMinWork);
    zelSetNumThreads(previous);
}

// The same requests (which, in which order, delivered or not) and releases.
bool sameEvents(Images &a, Images &b) {
    const std::vector<TestImage *> ta = a.tiled(), tb = b.tiled();
    if (ta.size() != tb.size()) return false;
    for (size_t i = 0; i < ta.size(); ++i) {
        const std::vector<TileEvent> &ea = ta[i]->tiles().events(), &eb = tb[i]->tiles().events();
        if (ea.size() != eb.size()) return false;
        for (size_t k = 0; k < ea.size(); ++k)
            if (ea[k].tx != eb[k].tx || ea[k].ty != eb[k].ty || ea[k].mode != eb[k].mode ||
                ea[k].delivered != eb[k].delivered)
                return false;
    }
    return true;
}

bool sameReports(const std::vector<Report> &a, const std::vector<Report> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].status != b[i].status || a[i].line != b[i].line ||
            a[i].function != b[i].function || a[i].context != b[i].context)
            return false;
    return true;
}

std::string walkName(int tiled) {
    return tiled == kSrc    ? "tiled source"
           : tiled == kDst  ? "tiled destination"
           : tiled == kBoth ? "both tiled"
                            : "in place";
}

TEST(TileProtocol, NullTileAtEveryRequestIsReportedAndReleasesBalance) {
    ReportCapture reports;
    int runs = 0;
    for (const Op &op : ops()) {
        for (int tiled : {kSrc, kDst, kBoth, kInPlace}) {
            Images clean = make(op, tiled);
            // In place only where the operation takes one image as both.
            ownSetStatus(ZEL_STS_OK);
            reports.clear();
            op.call(clean.s(), clean.d());
            if (tiled == kInPlace && (!reports.empty() || clean.dst.tiles().requestCount() == 0))
                continue;
            SCOPED_TRACE(std::string(op.name) + ", " + walkName(tiled));
            ASSERT_TRUE(reports.empty());

            // Poisoned released tiles change nothing in a run without failures.
            Images poisoned = make(op, tiled);
            for (TestImage *t : poisoned.tiled()) t->tiles().poisonReleased(true);
            op.call(poisoned.s(), poisoned.d());
            expectProtocolKept(poisoned);
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(firstDifference(poisoned.dst, clean.dst), "");

            std::vector<TestImage *> cleanTiled = clean.tiled();
            for (size_t which = 0; which < cleanTiled.size(); ++which) {
                const int requests = cleanTiled[which]->tiles().requestCount();
                ASSERT_GT(requests, 0);
                for (int n = 0; n < requests; ++n) {
                    SCOPED_TRACE(testing::Message()
                                 << "tiled image " << which << ", request " << n);
                    Images im = make(op, tiled);
                    for (TestImage *t : im.tiled()) t->tiles().poisonReleased(true);
                    im.tiled()[which]->tiles().failRequest(n);
                    ownSetStatus(ZEL_STS_OK);
                    reports.clear();
                    op.call(im.s(), im.d());
                    ++runs;
                    expectProtocolKept(im);
                    EXPECT_LT(ownGetStatus(), 0);
                    bool reported = false;
                    for (const Report &r : reports.all())
                        reported |= r.status < 0 && r.status != ZEL_STS_BACKTRACE;
                    EXPECT_TRUE(reported);

                    // The same failure with the pieces' work in bands.
                    const std::vector<Report> one = reports.all();
                    Images split = make(op, tiled);
                    for (TestImage *t : split.tiled()) t->tiles().poisonReleased(true);
                    split.tiled()[which]->tiles().failRequest(n);
                    ownSetStatus(ZEL_STS_OK);
                    reports.clear();
                    onThreads(7, [&] { op.call(split.s(), split.d()); });
                    expectProtocolKept(split);
                    EXPECT_TRUE(sameEvents(im, split)) << "other tile requests on 7 threads";
                    EXPECT_TRUE(sameReports(one, reports.all())) << "other reports on 7 threads";
                    EXPECT_EQ(firstDifference(split.dst, im.dst), "");
                }
            }
        }
    }
    ownSetStatus(ZEL_STS_OK);
    EXPECT_GT(runs, 500);
}

// Every operation that takes one tiled image as its source and destination
// gives what it gives into a separate image, with poisoned released tiles.
TEST(TileProtocol, InPlaceEqualsOutOfPlace) {
    ReportCapture reports;
    struct Case {
        const char *name;
        Side image;
        int border;
        std::function<void(ZelImage *, ZelImage *)> call;
    };
    const Case cases[] = {
        {"copy", kImage, ZEL_BORDER_REFLECT, [](ZelImage *s, ZelImage *d) { zelCopy(s, d); }},
        {"yuv", kYuv, ZEL_BORDER_REFLECT, [](ZelImage *s, ZelImage *d) { zelYUV2RGB(s, d); }},
        {"blur 3x3", kImage, ZEL_BORDER_CONSTANT,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 3, 3, 1, 1); }},
        {"blur 41x3 wrap", kImage, ZEL_BORDER_WRAP,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 41, 3, 40, 0); }},
        {"blur 3x29 reflect", kImage, ZEL_BORDER_REFLECT,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 3, 29, 0, 28); }},
        {"blur 17x9 replicate", kImage, ZEL_BORDER_REPLICATE,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 17, 9, 16, 8); }},
        {"blur 32f 9x9 wrap", kFloat, ZEL_BORDER_WRAP,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 9, 9, 4, 4); }},
        {"blur 32f 21x13 reflect", kFloat, ZEL_BORDER_REFLECT,
         [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 21, 13, 0, 12); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image = build(c.image, 3, true);
        zelSetBorderMode(image.header(), c.border, ZEL_SIDE_ALL, 9);
        TestImage source = copyOf(image), separate = copyOf(image);
        ownSetStatus(ZEL_STS_OK);
        reports.clear();
        c.call(source.header(), separate.header());
        image.tiles().poisonReleased(true);
        c.call(image.header(), image.header());
        image.tiles().settle();
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(firstDifference(image, separate), "");
        EXPECT_EQ(image.tiles().outstanding(), 0);
        EXPECT_EQ(image.tiles().badReleases(), 0);
        EXPECT_EQ(image.tiles().touchedAfterRelease(), 0);
    }
    ownSetStatus(ZEL_STS_OK);
}

}  // namespace
