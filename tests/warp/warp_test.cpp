// zelWarpPerspective / zelWarpPerspectiveQ: argument checks and reports,
// which pixels each direction writes, effective interpolation, layouts, and
// tiled runs giving the untiled bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "frame/error.h"
#include "frame/memory.h"
#include "warp/warp.h"
#include "cpu_levels.h"
#include "images.h"
#include "report_capture.h"
#include "warp_quads.h"

namespace {

// Checks the perspective warp from its argument reports through to single pixels, with most
// expectations taken from a second run. Later groups warp the same images twice, plain against
// tiled, planar against pixel order or a CPU level against the reference, and compare the results,
// so both destinations must start with equal contents. ReportCapture collects the reports of the
// calls made while it lives. The library status outlives a call and a recorded failure stops the
// next one, so tests that provoke failures hold a StatusReset, which clears the status on entry
// and on exit, and clear it by hand between calls that must run.
struct StatusReset {
    StatusReset() { ownSetStatus(ZEL_STS_OK); }
    ~StatusReset() { ownSetStatus(ZEL_STS_OK); }
};

// Order 0 is pixel order and 1 is planar. The alpha channel is numbered from 1, and 0 means that
// there is none.
ImageShape shapeOf(int w, int h, int depth, int ch, int order, int alpha = 0) {
    ImageShape s;
    s.width = w;
    s.height = h;
    s.depth = depth;
    s.nChannels = ch;
    s.dataOrder = order;
    s.alphaChannel = alpha;
    return s;
}

TestImage randomImage(const ImageShape &s, uint32_t seed) {
    TestImage t = TestImage::make(s);
    t.randomize(seed);
    return t;
}

struct CheckCase {
    const char *name;
    int srcDepth, dstDepth, warpFlag, interpolate;
    bool sameHeader;
    int quadKind;  // 0 fine, 1 two equal vertices, 2 bow tie
    // The expected report lines in the order they are raised; more than one when several argument
    // checks fail in the same call.
    std::vector<int> lines;
    // Compared with the last report only, since earlier ones are identified by their line.
    std::string lastContext;
};

TEST(WarpChecks, ReportsAndStops) {
    // The last case passes flag 3 and one header for both images and expects two reports: a failed
    // argument check does not end the checking, so one call can name several faults.
    const CheckCase cases[] = {
        {"warpFlag 2", 8, 8, 2, 0, false, 0, {1149}, "warpFlag != 0 && warpFlag != 1"},
        {"super",
         8,
         8,
         1,
         ZEL_INTER_SUPER,
         false,
         0,
         {1158},
         "interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR && interpolate != "
         "ZEL_INTER_CUBIC"},
        {"signed",
         ZEL_DEPTH_16S,
         ZEL_DEPTH_16S,
         1,
         0,
         false,
         0,
         {1148},
         "srcImage->depth & ZEL_DEPTH_SIGN"},
        {"mixed depths", 8, 16, 1, 0, false, 0, {1147}, "srcImage->depth != dstImage->depth"},
        {"in place", 8, 8, 0, 0, true, 0, {1151}, "This function is not in-place function"},
        {"equal vertices",
         8,
         8,
         0,
         1,
         false,
         1,
         {1155},
         "Quadrangle is degenerate to triangle or length or point"},
        {"bow tie", 8, 8, 1, 1, false, 2, {1157}, "Quadrangle is concave"},
        {"flag 2 and in place",
         8,
         8,
         3,
         0,
         true,
         0,
         {1149, 1151},
         "This function is not in-place function"},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round, because the case before has left a failure in the status and the
        // next call would return without any report.
        StatusReset reset;
        ReportCapture cap;
        TestImage src = randomImage(shapeOf(16, 16, c.srcDepth, 1, 0), 1);
        TestImage dst = TestImage::make(shapeOf(16, 16, c.dstDepth, 1, 0));
        dst.fill(0);
        TestImage before = dst.clone();
        double q[4][2];
        corners(q, 2, 2, 12, 12);
        // Moves the second vertex onto the first, both at (2, 2), which leaves a triangle.
        if (c.quadKind == 1) {
            q[1][0] = 2;
            q[1][1] = 2;
        }
        // Swapping the second and third vertices gives the order (2, 2), (12, 12), (12, 2), (2,
        // 12), whose first and third edges cross at (7, 7).
        if (c.quadKind == 2) {
            std::swap(q[1][0], q[2][0]);
            std::swap(q[1][1], q[2][1]);
        }
        zelWarpPerspectiveQ(src.header(), c.sameHeader ? src.header() : dst.header(), q, c.warpFlag,
                            c.interpolate);
        // Fatal on a mismatch, because the loop below indexes the reports by the expected count.
        ASSERT_EQ(cap.all().size(), c.lines.size());
        for (size_t k = 0; k < c.lines.size(); ++k) {
            EXPECT_EQ(cap.all()[k].line, c.lines[k]);
            EXPECT_EQ(cap.all()[k].status, ZEL_STS_BAD_ARGUMENT);
            EXPECT_EQ(cap.all()[k].function, "zelWarpPerspectiveQ");
            EXPECT_EQ(cap.all()[k].file, "zelwarp");
        }
        EXPECT_EQ(cap.last().context, c.lastContext);
        // A refused call must not have written a pixel.
        EXPECT_EQ(firstDifference(dst, before), "");
    }
}

TEST(WarpChecks, InvalidImagesDegenerateRegionsAndMatrixBacktrace) {
    StatusReset reset;
    ReportCapture cap;
    TestImage src = randomImage(shapeOf(16, 16, 8, 1, 0), 1);
    TestImage dst = TestImage::make(shapeOf(16, 16, 8, 1, 0));
    double q[4][2];
    corners(q, 0, 0, 15, 15);

    // With no destination header the image check reports first, under a status of its own rather
    // than the one for bad arguments.
    zelWarpPerspectiveQ(src.header(), nullptr, q, 1, 0);
    EXPECT_EQ(cap.last().line, 1146);
    EXPECT_EQ(cap.last().status, ZEL_STS_NULL_HEADER);
    EXPECT_EQ(cap.last().context, "Incorrect Image");
    // The status is cleared after each refusal here; otherwise the next call would stop early and
    // cap.last() would still show the previous report.
    ownSetStatus(ZEL_STS_OK);

    // A region 1 wide and 8 high. Flag 1 walks over the destination region, so that is the one
    // refused as degenerate.
    dst.setRoi(0, 3, 3, 1, 8);
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 1, 0);
    EXPECT_EQ(cap.last().line, 293);
    EXPECT_EQ(cap.last().context, "dstImage Rectangle ROI is degenerate to length or point");
    ownSetStatus(ZEL_STS_OK);
    dst.clearRoi();

    // The mirror case for flag 0: now the source region, 8 wide and 1 high, is refused.
    src.setRoi(0, 0, 4, 8, 1);
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 0, 0);
    EXPECT_EQ(cap.last().line, 593);
    EXPECT_EQ(cap.last().context, "srcImage Rectangle ROI is degenerate to length or point");
    ownSetStatus(ZEL_STS_OK);
    src.clearRoi();

    // 0/0 at the top-left corner: the quadrangle check, then the backtrace.
    cap.clear();
    // This matrix maps (x, y) to (x / x, y / x), so column 0 has a zero denominator and the corner
    // (0, 0) gives 0/0.
    const double c[3][3] = {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    zelWarpPerspective(src.header(), dst.header(), c, 0, 0);
    // The quadrangle check reports first and the matrix entry point then adds its backtrace, so
    // the order of the two reports is part of the check.
    ASSERT_EQ(cap.all().size(), 2u);
    EXPECT_EQ(cap.all()[0].line, 1155);
    EXPECT_EQ(cap.all()[1].line, 1134);
    EXPECT_EQ(cap.all()[1].status, ZEL_STS_BACKTRACE);
    EXPECT_EQ(cap.all()[1].function, "zelWarpPerspective");

    // A recorded failure stops later calls at the status test.
    cap.clear();
    // The status is left uncleared on purpose: the failure of the matrix call above is the one
    // that must hold back this valid call.
    TestImage before = dst.clone();
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 1, 0);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(firstDifference(dst, before), "");
}

// A missing matrix or quadrangle is refused before anything reads it.
TEST(WarpChecks, NullMatrixAndQuadrangleAreRefused) {
    StatusReset reset;
    ReportCapture cap;
    TestImage src = randomImage(shapeOf(16, 16, 8, 1, 0), 1);
    TestImage dst = randomImage(shapeOf(16, 16, 8, 1, 0), 2);
    TestImage before = dst.clone();
    struct Case {
        // An api of 0 calls the matrix form, and 1 the quadrangle form.
        int api, warpFlag;
        std::vector<int> lines;
        const char *function, *context;
    };
    // The last case also has a bad flag and expects 1149 before 1153. The missing quadrangle is
    // still noticed after the flag has failed.
    const Case cases[] = {
        {0, 0, {1130}, "zelWarpPerspective", "coeffs == NULL"},
        {0, 1, {1130}, "zelWarpPerspective", "coeffs == NULL"},
        {1, 0, {1153}, "zelWarpPerspectiveQ", "quad == NULL"},
        {1, 1, {1153}, "zelWarpPerspectiveQ", "quad == NULL"},
        {1, 2, {1149, 1153}, "zelWarpPerspectiveQ", "quad == NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.api) + " flag " + std::to_string(c.warpFlag));
        // The check of ownGetStatus below shows that each refusal leaves its failure in the
        // status, so it has to be cleared before the next case.
        ownSetStatus(ZEL_STS_OK);
        cap.clear();
        if (c.api == 0)
            zelWarpPerspective(src.header(), dst.header(), nullptr, c.warpFlag, ZEL_INTER_LINEAR);
        else zelWarpPerspectiveQ(src.header(), dst.header(), nullptr, c.warpFlag, ZEL_INTER_LINEAR);
        ASSERT_EQ(cap.all().size(), c.lines.size());
        for (size_t k = 0; k < c.lines.size(); ++k) EXPECT_EQ(cap.all()[k].line, c.lines[k]);
        EXPECT_EQ(cap.last().status, ZEL_STS_NULL_POINTER);
        EXPECT_EQ(cap.last().function, c.function);
        EXPECT_EQ(cap.last().context, c.context);
        EXPECT_EQ(cap.last().file, "zelwarp");
        // The last report decides the status: in the case with two reports the null pointer
        // replaces the bad argument recorded for the flag.
        EXPECT_EQ(ownGetStatus(), ZEL_STS_NULL_POINTER);
        EXPECT_EQ(firstDifference(dst, before), "");
    }
}

TEST(WarpChecks, ChannelCountsMustAgree) {
    StatusReset reset;
    ReportCapture cap;
    TestImage src = randomImage(shapeOf(16, 16, 8, 3, 0), 1);
    TestImage dst = TestImage::make(shapeOf(16, 16, 8, 3, 0));
    // Channel of interest 2 leaves one destination channel to process against three in the source.
    // The images have equal channel counts, so only the selection differs.
    dst.setRoi(2, 0, 0, 16, 16);
    double q[4][2];
    corners(q, 0, 0, 15, 15);
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 1, 0);
    EXPECT_EQ(cap.last().line, 441);
    ownSetStatus(ZEL_STS_OK);
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 0, 0);
    // Each direction checks the counts at a site of its own, so both are called.
    EXPECT_EQ(cap.last().line, 758);
}

const int kDepths[] = {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F};

// Nearest neighbour onto the corners of a source rectangle of the
// destination region's size copies that rectangle, in every layout.
TEST(WarpQuadToRect, CornersOfTheSourceRegionCopyIt) {
    for (int depth : kDepths)
        for (int order = 0; order < 2; ++order) {
            // One-bit images are single channel here, the other depths have three.
            const int ch = depth == ZEL_DEPTH_1U ? 1 : 3;
            SCOPED_TRACE(std::to_string(depth) + " order " + std::to_string(order));
            ReportCapture cap;
            TestImage src = randomImage(shapeOf(40, 30, depth, ch, order), 5);
            TestImage dst = randomImage(shapeOf(33, 27, depth, ch, order), 6);
            dst.setRoi(0, 5, 4, 21, 17);
            double q[4][2];
            // The rectangle spans 20 columns and 16 rows between corner pixels, just as the 21 x
            // 17 destination region does, so each step is exactly one source pixel. Region pixel
            // (x, y) then takes source pixel (9 + x, 7 + y).
            corners(q, 9, 7, 29, 23);
            zelWarpPerspectiveQ(src.header(), dst.header(), q, 1, ZEL_INTER_NN);
            EXPECT_TRUE(cap.empty());
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 21; ++x)
                    for (int c = 0; c < ch; ++c)
                        ASSERT_EQ(dst.value(5 + x, 4 + y, c), src.value(9 + x, 7 + y, c))
                            << x << "," << y << "," << c;
            // The guards catch writes beyond the image that comparing the region's pixels cannot
            // see.
            EXPECT_TRUE(dst.guardsIntact());
        }
}

// A quadrangle partly outside the source region: destination pixels whose
// positions fall outside keep their values; linear and cubic at integer
// positions reproduce the source.
TEST(WarpQuadToRect, PositionsOutsideTheSourceRegionKeepTheDestination) {
    for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC}) {
        SCOPED_TRACE(interp);
        TestImage src = randomImage(shapeOf(30, 30, ZEL_DEPTH_16U, 1, 0), 7);
        // The source region covers columns and rows 5 to 24. Quadrangle positions count from the
        // image origin and not from the region, so the map below is the identity and pixels 0 to 4
        // fall outside.
        src.setRoi(0, 5, 5, 20, 20);
        TestImage dst = randomImage(shapeOf(20, 20, ZEL_DEPTH_16U, 1, 0), 8);
        TestImage before = dst.clone();
        double q[4][2];
        corners(q, 0, 0, 19, 19);  // shifted: region (5..24) covers x 5..19 only
        zelWarpPerspectiveQ(src.header(), dst.header(), q, 1, interp);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                if (x < 5 || y < 5) {
                    ASSERT_EQ(dst.at<uint16_t>(x, y), before.at<uint16_t>(x, y)) << x << "," << y;
                } else if (interp == ZEL_INTER_NN || (x < 19 && y < 19)) {
                    // In the last column and row, 19, only nearest neighbour is compared; linear
                    // and cubic are held to the source for x and y from 5 to 18.
                    ASSERT_EQ(dst.at<uint16_t>(x, y), src.at<uint16_t>(x, y)) << x << "," << y;
                }
            }
    }
}

// warpFlag 0 writes exactly the pixels of the spans of the quadrangle.
TEST(WarpRectToQuad, WritesExactlyTheSpanPixels) {
    std::mt19937 gen(21);
    // The range reaches beyond the 41 x 37 destination on all sides, so many quadrangles need
    // clipping to the region.
    std::uniform_real_distribution<double> u(-8, 48);
    int tried = 0;
    // Stops after 25 accepted quadrangles or 120 draws, whichever comes first.
    for (int iter = 0; iter < 120 && tried < 25; ++iter) {
        double q[4][2];
        for (auto &v : q) {
            v[0] = u(gen);
            v[1] = u(gen);
        }
        // A negative verdict refuses the quadrangle. Any other value is handed on to ownQuadSpans,
        // which takes it as an argument.
        const int verdict = ownCheckQuadrangle(q);
        if (verdict < 0) continue;
        ++tried;
        TestImage src = TestImage::make(shapeOf(25, 19, ZEL_DEPTH_8U, 1, 0));
        // A source of ones over a destination of zeros makes each written pixel visible: it reads
        // 1 if the warp stored it and 0 if not.
        src.fill(1);
        TestImage dst = TestImage::make(shapeOf(41, 37, ZEL_DEPTH_8U, 1, 0));
        dst.fill(0);
        dst.setRoi(0, 3, 2, 33, 30);
        zelWarpPerspectiveQ(src.header(), dst.header(), q, 0, ZEL_INTER_NN);
        int *ls = nullptr, *rs = nullptr, first = 0, last = -1;
        // The bounds are inclusive: the region at (3, 2) of 33 x 30 pixels ends at column 35 and
        // row 31. The spans come from the library itself, so this checks that the warp fills them
        // exactly, not how they are computed.
        const int got = ownQuadSpans(q, 3, 2, 35, 31, verdict, &ls, &rs, &first, &last);
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 41; ++x) {
                // Span arrays start at row first, so row y is at index y - first, and both ends of
                // a span belong to it. The test on got comes first because the arrays may be null
                // without spans.
                const bool in =
                    got == 1 && y >= first && y <= last && x >= ls[y - first] && x <= rs[y - first];
                ASSERT_EQ(dst.at<uint8_t>(x, y), in ? 1 : 0) << iter << ": " << x << "," << y;
            }
        // On a result of 1 the caller owns both arrays and must give them back with ownFree.
        if (got == 1) {
            ownFree(ls);
            ownFree(rs);
        }
        EXPECT_TRUE(dst.guardsIntact());
    }
    // Guards against a check that sifts out nearly all draws and leaves the loop above with little
    // to test.
    EXPECT_GT(tried, 10);

    ReportCapture cap;  // entirely outside: nothing, silently
    TestImage src = randomImage(shapeOf(10, 10, ZEL_DEPTH_8U, 1, 0), 2);
    TestImage dst = TestImage::make(shapeOf(10, 10, ZEL_DEPTH_8U, 1, 0));
    dst.fill(0);
    double q[4][2];
    corners(q, 20, 20, 30, 30);
    // Edge blending is on as well, so this also shows that blending along edges outside the image
    // writes nothing.
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 0, ZEL_INTER_LINEAR | ZEL_EDGE_BLEND);
    EXPECT_TRUE(cap.empty());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(dst.at<uint8_t>(x, y), 0);
}

// Same source and destination, the output of one call against another.
void warpBoth(TestImage &src, TestImage &a, TestImage &b, const double q[4][2], int flag,
              int interpA, int interpB) {
    // The two destinations must hold equal pixels beforehand; otherwise pixels that neither call
    // writes would differ.
    zelWarpPerspectiveQ(src.header(), a.header(), q, flag, interpA);
    zelWarpPerspectiveQ(src.header(), b.header(), q, flag, interpB);
}

TEST(WarpInterpolation, NarrowSourcesAndOneBitFallBack) {
    ReportCapture cap;
    const double q[4][2] = {{0.3, 0.2}, {2.1, 0.4}, {1.9, 8.7}, {0.1, 9.2}};
    // The source is only 3 columns wide, while a cubic kernel needs four neighbours in each
    // direction. The cubic request must give exactly the linear result.
    TestImage src = randomImage(shapeOf(3, 10, ZEL_DEPTH_8U, 1, 0), 3);
    TestImage a = TestImage::make(shapeOf(12, 12, ZEL_DEPTH_8U, 1, 0)), b = a.clone();
    a.fill(0);
    b.fill(0);
    warpBoth(src, a, b, q, 1, ZEL_INTER_CUBIC, ZEL_INTER_LINEAR);
    EXPECT_EQ(firstDifference(a, b), "");

    TestImage bits = randomImage(shapeOf(20, 20, ZEL_DEPTH_1U, 1, 0), 4);
    TestImage c = TestImage::make(shapeOf(20, 20, ZEL_DEPTH_1U, 1, 0)), d = c.clone();
    c.fill(0);
    d.fill(0);
    const double p[4][2] = {{1.3, 0.5}, {18.1, 2.4}, {17.9, 18.7}, {0.2, 19.2}};
    // For one-bit images both the cubic request and the edge blending must have no effect: the
    // result equals plain nearest neighbour.
    warpBoth(bits, c, d, p, 0, ZEL_INTER_CUBIC | ZEL_EDGE_BLEND, ZEL_INTER_NN);
    EXPECT_EQ(firstDifference(c, d), "");
    EXPECT_TRUE(cap.empty());
}

// A planar image and its pixel-order twin give the same values.
TEST(WarpLayouts, PlanarMatchesPixelOrder) {
    const double q[4][2] = {{3.3, 1.2}, {30.1, 4.4}, {27.9, 21.7}, {1.1, 19.2}};
    for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F})
        for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC})
            for (int flag = 0; flag < 2; ++flag) {
                SCOPED_TRACE(std::to_string(depth) + "/" + std::to_string(interp) + "/" +
                             std::to_string(flag));
                TestImage px = randomImage(shapeOf(34, 25, depth, 3, 0), 9);
                TestImage pl = TestImage::make(shapeOf(34, 25, depth, 3, 1));
                // The planar images receive the same pixel values, in the destination too, so
                // pixels left unwritten also agree.
                pl.copyPixelsFrom(px);
                TestImage dpx = randomImage(shapeOf(31, 23, depth, 3, 0), 10);
                TestImage dpl = TestImage::make(shapeOf(31, 23, depth, 3, 1));
                dpl.copyPixelsFrom(dpx);
                zelWarpPerspectiveQ(px.header(), dpx.header(), q, flag, interp);
                zelWarpPerspectiveQ(pl.header(), dpl.header(), q, flag, interp);
                // 16u / 32f linear take the straight-line form in pixel order
                // with three channels: values may differ in the last bits.
                if (depth != ZEL_DEPTH_8U && interp == ZEL_INTER_LINEAR) {
                    // The allowed gap is one level for 16-bit values and 0.001 for floats. The
                    // other combinations must agree exactly.
                    for (int y = 0; y < 23; ++y)
                        for (int x = 0; x < 31; ++x)
                            for (int c = 0; c < 3; ++c)
                                ASSERT_NEAR(dpx.value(x, y, c), dpl.value(x, y, c),
                                            depth == ZEL_DEPTH_16U ? 1 : 1e-3);
                } else {
                    EXPECT_EQ(firstDifference(dpx, dpl), "");
                }
            }
}

// The processed channels: the channel of interest alone, and no alpha.
TEST(WarpLayouts, ChannelOfInterestAndAlpha) {
    // The quadrangle stays inside the 20 x 16 source, so with flag 1 each destination pixel gets a
    // value. The last comparison of this test depends on that.
    const double q[4][2] = {{1.5, 1.2}, {18.1, 0.4}, {17.9, 14.7}, {0.1, 14.9}};
    TestImage src = randomImage(shapeOf(20, 16, ZEL_DEPTH_8U, 4, 0, 4), 1);
    TestImage dst = randomImage(shapeOf(20, 16, ZEL_DEPTH_8U, 4, 0, 4), 2);
    TestImage before = dst.clone();
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 1, ZEL_INTER_LINEAR);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(dst.at<uint8_t>(x, y, 3), before.at<uint8_t>(x, y, 3));

    // Channels of interest count from 1: source channel 2 and destination channel 3 are the
    // indices 1 and 2 below.
    src.setRoi(2, 0, 0, 20, 16);
    TestImage one = randomImage(shapeOf(20, 16, ZEL_DEPTH_8U, 4, 0, 4), 3);
    one.setRoi(3, 0, 0, 20, 16);
    TestImage oneBefore = one.clone();
    zelWarpPerspectiveQ(src.header(), one.header(), q, 1, ZEL_INTER_LINEAR);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            // The channels that were not selected, alpha among them, keep their old bytes.
            for (int c : {0, 1, 3})
                ASSERT_EQ(one.at<uint8_t>(x, y, c), oneBefore.at<uint8_t>(x, y, c));
            // Source channel 1 lands in channel 2 here and in channel 1 of dst in the first call.
            // The two images started from different random bytes, so they match only because every
            // pixel was written.
            ASSERT_EQ(one.at<uint8_t>(x, y, 2), dst.at<uint8_t>(x, y, 1)) << x << "," << y;
        }
}

// ---- tiled runs -------------------------------------------------------------

struct TiledCase {
    // The interp field may also carry an option bit beside the interpolation, as the first group
    // of cases shows.
    int depth, ch, order, flag, interp;
    bool tiledSrc, tiledDst;
    int tw, th;
};

// A random convex quadrangle for the direction: around the source region
// (warpFlag 1) or the destination region (warpFlag 0).
void randomQuad(std::mt19937 &gen, double q[4][2], double l, double t, double r, double b) {
    // A corner moves by up to a quarter of the side in each direction. For a span of 43 columns
    // that is at most 10.75 columns.
    std::uniform_real_distribution<double> j(-0.25, 0.25);
    // Each round starts again from the plain rectangle, so rejected shifts do not add up.
    for (;;) {
        const double w = r - l, h = b - t;
        corners(q, l, t, r, b);
        for (int k = 0; k < 4; ++k) {
            q[k][0] += j(gen) * w;
            q[k][1] += j(gen) * h;
        }
        if (ownCheckQuadrangle(q) >= 0) return;
    }
}

TEST(WarpTiled, TiledRunsGiveTheUntiledBytes) {
    // One generator serves the whole table, so adding or moving a case changes the regions and
    // quadrangles of those that come after it.
    std::mt19937 gen(77);
    std::vector<TiledCase> cases;
    for (int depth : kDepths)
        for (int flag = 0; flag < 2; ++flag)
            for (int interp = 0; interp < 3; ++interp) {
                // The interpolation also picks the layout: for depths above one bit, nearest
                // neighbour runs on 2 channels and linear on 3, both in pixel order, and cubic on
                // 2 planes.
                const int ch = depth == ZEL_DEPTH_1U ? 1 : (interp == 1 ? 3 : 2);
                const int order = depth == ZEL_DEPTH_1U ? 0 : (interp == 2 ? 1 : 0);
                // Three variants for each combination: both images tiled, only the destination,
                // only the source. Each has its own tile size, and 4 depths, 2 flags and 3
                // interpolations make 72 cases.
                cases.push_back({depth, ch, order, flag,
                                 interp | (flag == 0 && depth != 1 ? 16 : 0), true, true, 16, 8});
                cases.push_back({depth, ch, order, flag, interp, false, true, 24, 16});
                cases.push_back({depth, ch, order, flag, interp, true, false, 8, 32});
            }
    for (const TiledCase &c : cases) {
        for (int rep = 0; rep < 2; ++rep) {
            SCOPED_TRACE(std::to_string(c.depth) + " ch " + std::to_string(c.ch) + " order " +
                         std::to_string(c.order) + " flag " + std::to_string(c.flag) + " interp " +
                         std::to_string(c.interp) + " tiles " + std::to_string(c.tiledSrc) +
                         std::to_string(c.tiledDst) + " rep " + std::to_string(rep));
            ReportCapture cap;
            TestImage src = randomImage(shapeOf(53, 41, c.depth, c.ch, c.order), 100 + rep);
            TestImage dst = randomImage(shapeOf(47, 45, c.depth, c.ch, c.order), 200 + rep);
            // Offsets of 0 to 6 mostly put the regions off the tile grid and still keep them
            // inside: the source needs at most 6 + 44 = 50 of 53 columns, the destination 6 + 38 =
            // 44 of 47.
            std::uniform_int_distribution<int> off(0, 6);
            src.setRoi(0, off(gen), off(gen), 44, 33);
            dst.setRoi(0, off(gen), off(gen), 38, 36);
            double q[4][2];
            // The quadrangle is drawn around the region it belongs to, the source's for flag 1 and
            // the destination's for flag 0. The added 43 and 37 lead to the last column, one less
            // than the width.
            if (c.flag == 1)
                randomQuad(gen, q, src.roi().xOffset, src.roi().yOffset, src.roi().xOffset + 43,
                           src.roi().yOffset + 32);
            else
                randomQuad(gen, q, dst.roi().xOffset, dst.roi().yOffset, dst.roi().xOffset + 37,
                           dst.roi().yOffset + 35);
            // The copies must be made before the first warp, since tdst has to start with the
            // pixels dst has now.
            TestImage tsrc = c.tiledSrc ? TestImage::tiledFrom(src, c.tw, c.th) : src.clone();
            // Both runs have to work on the same region, so the tiled copy is given it explicitly.
            if (c.tiledSrc) tsrc.setRoi(src.roi());
            TestImage tdst = c.tiledDst ? TestImage::tiledFrom(dst, c.tw, c.th) : dst.clone();
            if (c.tiledDst) tdst.setRoi(dst.roi());
            TestImage before = dst.clone();
            zelWarpPerspectiveQ(src.header(), dst.header(), q, c.flag, c.interp);
            zelWarpPerspectiveQ(tsrc.header(), tdst.header(), q, c.flag, c.interp);
            EXPECT_TRUE(cap.empty());
            // A quadrangle that missed the region would leave both images untouched and make the
            // comparison below worthless.
            EXPECT_NE(firstDifference(dst, before), "");
            EXPECT_EQ(firstDifference(dst, tdst), "");
            EXPECT_TRUE(tdst.guardsIntact());
            if (c.tiledDst) {
                // No tile may still be held after the call, and none may be given back that was
                // not handed out.
                EXPECT_EQ(tdst.tiles().outstanding(), 0);
                EXPECT_EQ(tdst.tiles().badReleases(), 0);
            }
            if (c.tiledSrc) {
                EXPECT_EQ(tsrc.tiles().outstanding(), 0);
            }
        }
    }
}

// A 100 x 100 region at (30, 30) over 64 x 64 tiles: pieces of 34, 64 and
// 2 columns and rows; every requested tile is released.
TEST(WarpTiled, PiecesFollowTheTileGrid) {
    ReportCapture cap;
    TestImage src = randomImage(shapeOf(140, 140, ZEL_DEPTH_8U, 3, 0), 1);
    TestImage dst = randomImage(shapeOf(140, 140, ZEL_DEPTH_8U, 3, 0), 2);
    dst.setRoi(0, 30, 30, 100, 100);
    TestImage tdst = TestImage::tiledFrom(dst, 64, 64);
    tdst.setRoi(dst.roi());
    double q[4][2];
    corners(q, 2.5, 3.5, 120.25, 131.75);
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 1, ZEL_INTER_LINEAR);
    zelWarpPerspectiveQ(src.header(), tdst.header(), q, 1, ZEL_INTER_LINEAR);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(firstDifference(dst, tdst), "");
    // Tiles must be asked for row by row with the column running fastest, so the list is compared
    // in order and not as a set.
    std::vector<std::pair<int, int>> written;
    for (const TileEvent &ev : tdst.tiles().events())
        if (ev.mode == ZEL_TILE_WRITE) written.push_back({ev.tx, ev.ty});
    const std::vector<std::pair<int, int>> want = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1},
                                                   {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    EXPECT_EQ(written, want);
    // Nine releases in total match the nine write requests.
    EXPECT_EQ(tdst.tiles().releases(), 9);

    // Tiles whose pixels map outside the source region are not requested.
    TestImage tdst2 = TestImage::tiledFrom(dst, 64, 64);
    tdst2.setRoi(dst.roi());
    // The source region now ends at column 39. The 100 destination columns span 139 source
    // columns, about 1.4 each, so the second tile column, which begins 34 columns into the region,
    // maps to 47.7 and beyond, outside. Only tile column 0 may be requested.
    src.setRoi(0, 0, 0, 40, 140);
    double r[4][2];
    corners(r, 0, 0, 139, 139);
    zelWarpPerspectiveQ(src.header(), tdst2.header(), r, 1, ZEL_INTER_NN);
    for (const TileEvent &ev : tdst2.tiles().events()) EXPECT_EQ(ev.tx, 0);
}

TEST(WarpTiled, TileFailuresAreReported) {
    StatusReset reset;
    ReportCapture cap;
    TestImage src = randomImage(shapeOf(40, 40, ZEL_DEPTH_8U, 1, 0), 1);
    TestImage dst = TestImage::makeTiled(shapeOf(40, 40, ZEL_DEPTH_8U, 1, 0), 16, 16);
    // Makes the write request for the tile in column 1 and row 0 fail. That tile lies inside the
    // area both directions write, and the setting stays in force for the second call.
    dst.tiles().fail(1, 0, ZEL_TILE_WRITE);
    double q[4][2];
    corners(q, 1, 1, 38, 38);
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 1, ZEL_INTER_NN);
    ASSERT_FALSE(cap.empty());
    EXPECT_EQ(cap.last().status, ZEL_STS_ERROR);
    EXPECT_EQ(cap.last().context, "Error get tile to write");
    EXPECT_EQ(cap.last().line, 416);
    // The tiles handed out before the failure have been given back.
    EXPECT_EQ(dst.tiles().outstanding(), 0);

    // The first failure is still recorded; without clearing it the flag 0 call would stop before
    // it reaches its own tile request.
    ownSetStatus(ZEL_STS_OK);
    cap.clear();
    zelWarpPerspectiveQ(src.header(), dst.header(), q, 0, ZEL_INTER_NN);
    EXPECT_EQ(cap.last().line, 738);

    ownSetStatus(ZEL_STS_OK);
    cap.clear();
    TestImage tsrc = TestImage::tiledFrom(src, 16, 16);
    // Now a source tile fails while the destination is a plain image, which separates the read
    // path from the write path.
    tsrc.tiles().fail(0, 0, ZEL_TILE_READ);
    TestImage plain = TestImage::make(shapeOf(40, 40, ZEL_DEPTH_8U, 1, 0));
    zelWarpPerspectiveQ(tsrc.header(), plain.header(), q, 0, ZEL_INTER_NN);
    // The failed read is reported where it happens and a backtrace follows from the next line of
    // the warp.
    ASSERT_EQ(cap.all().size(), 2u);
    EXPECT_EQ(cap.all()[0].status, ZEL_STS_ERROR);
    EXPECT_EQ(cap.all()[0].context, "Error get tile to read");
    EXPECT_EQ(cap.all()[0].line, 728);
    EXPECT_EQ(cap.all()[1].status, ZEL_STS_BACKTRACE);
    EXPECT_EQ(cap.all()[1].line, 729);
    // The backtrace entry must not replace the original error in the status.
    EXPECT_EQ(ownGetStatus(), ZEL_STS_ERROR);
}

// Edge blending into a tiled destination whose tiles stop coming at some
// request: the tile that is missing is reported once, never released, and
// no pixel gets a value computed from it (every pixel is either the blended
// or the unblended result).
TEST(WarpTiled, BlendingStopsAtAMissingTile) {
    StatusReset reset;
    ReportCapture cap;
    const ImageShape sh = shapeOf(40, 30, ZEL_DEPTH_8U, 3, 0);
    TestImage src = randomImage(sh, 5);
    TestImage start = TestImage::make(sh);
    start.fill(40);
    const double q[4][2] = {{3.3, 2.1}, {35.7, 6.4}, {30.2, 27.9}, {1.6, 20.5}};
    const int interp = ZEL_INTER_LINEAR | ZEL_EDGE_BLEND;
    // The clone gives the unblended run its own tiles and counters, starting from the same
    // constant image.
    TestImage blended = TestImage::tiledFrom(start, 16, 8), unblended = blended.clone();
    zelWarpPerspectiveQ(src.header(), blended.header(), q, 0, interp);
    zelWarpPerspectiveQ(src.header(), unblended.header(), q, 0, ZEL_INTER_LINEAR);
    ASSERT_TRUE(cap.empty());
    ASSERT_NE(firstDifference(blended, unblended), "");
    // The run without blending counts the requests of the warp alone. The blended run makes those
    // first, so numbers from warpRequests on belong to blending.
    const int warpRequests = unblended.tiles().requestCount();
    const int total = blended.tiles().requestCount();
    // Requests count from 0, so number warpRequests + 12 exists only if there are more than that
    // many in total; otherwise the failure set up below would never be reached.
    ASSERT_GT(total, warpRequests + 12);

    // From the 13th blending request on (every mode), and at one request of
    // each mode.
    struct Case {
        // Only one of the two is used; -1 marks the other as unset.
        int from, at;
    };
    std::vector<Case> cases = {{warpRequests + 12, -1}};
    for (int n = warpRequests; n < warpRequests + 3; ++n) cases.push_back({-1, n});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from >= 0 ? "from " + std::to_string(c.from) : "at " + std::to_string(c.at));
        ownSetStatus(ZEL_STS_OK);
        cap.clear();
        // Starts from the same image as the two runs above, so its pixels can be held against
        // theirs.
        TestImage dst = TestImage::tiledFrom(start, 16, 8);
        if (c.from >= 0) dst.tiles().failFromRequest(c.from);
        else dst.tiles().failRequest(c.at);
        zelWarpPerspectiveQ(src.header(), dst.header(), q, 0, interp);
        EXPECT_EQ(dst.tiles().badReleases(), 0);
        // Tiles that did arrive are given back even though the blending broke off.
        EXPECT_EQ(dst.tiles().outstanding(), 0);
        ASSERT_EQ(cap.all().size(), 1u);
        const Report &r = cap.last();
        EXPECT_EQ(r.status, ZEL_STS_ERROR);
        EXPECT_EQ(r.function, "zelWarpPerspectiveQ");
        EXPECT_EQ(r.file, "zelwarp");
        // The failed request has to be the last event, which shows that nothing more is requested
        // after it. Its mode tells which report to expect.
        const TileEvent &failed = dst.tiles().events()[dst.tiles().events().size() - 1];
        EXPECT_FALSE(failed.delivered);
        EXPECT_EQ(r.context, failed.mode == ZEL_TILE_READ ? "Error get tile to read"
                                                          : "Error get tile to write");
        EXPECT_EQ(r.line, failed.mode == ZEL_TILE_READ ? 791 : 792);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    // Blending may stop halfway, so a pixel may show either result but no third
                    // value. A mix with a missing tile would give such a value.
                    const double v = dst.value(x, y, ch);
                    ASSERT_TRUE(v == blended.value(x, y, ch) || v == unblended.value(x, y, ch))
                        << x << "," << y << "," << ch;
                }
    }
}

// Degenerate and extreme maps never read or write outside the images.
TEST(WarpRobustness, AdversarialQuadrangles) {
    ReportCapture cap;
    const double e = 1e-9;
    // Among these are nearly equal vertices, corners a million pixels away, edges shrunk to almost
    // nothing and one quadrangle with sides around 1e12 long.
    const double quads[][4][2] = {
        {{0, 0}, {19, 0}, {19, 19}, {0, 19 + e}},
        {{0, 0}, {19, 1e-7}, {19 - 1e-6, 19}, {1e-6, 19}},
        {{-1e6, -1e6}, {1e6, -1e6}, {1e6, 1e6}, {-1e6, 1e6}},
        {{0, 0}, {1e-3, 0}, {19, 19}, {0, 1e-3}},
        {{10, 0}, {10 + 1e-12, 0}, {19, 19}, {0, 19}},
        {{0, 0}, {19, 0}, {10, 1e-10}, {9, 1e-10}},
        {{5, 5}, {1e12, 6}, {1e12 + 1, 1e9}, {6, 7}},
        {{0, 18.9999999}, {19.0000001, 0}, {19, 19}, {0, 19}},
    };
    for (const auto &q : quads) {
        // Refused shapes are skipped because nothing in the loop clears the status: one refusal
        // would stop the calls after it, and the final check expects no report.
        if (ownCheckQuadrangle(q) < 0) continue;
        for (int flag = 0; flag < 2; ++flag)
            for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC | ZEL_EDGE_BLEND})
                for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F}) {
                    TestImage src = randomImage(shapeOf(20, 20, depth, 3, 0), 1);
                    TestImage dst = randomImage(shapeOf(20, 20, depth, 3, 0), 2);
                    zelWarpPerspectiveQ(src.header(), dst.header(), q, flag, interp);
                    ASSERT_TRUE(dst.guardsIntact());
                    TestImage tsrc = TestImage::tiledFrom(src, 8, 8);
                    // This copy is taken after the plain warp, so it holds the warped pixels. The
                    // test looks only at the guards and does not compare the two results.
                    TestImage tdst = TestImage::tiledFrom(dst, 8, 8);
                    zelWarpPerspectiveQ(tsrc.header(), tdst.header(), q, flag, interp);
                    ASSERT_TRUE(tdst.guardsIntact());
                }
    }
    EXPECT_TRUE(cap.empty());
}

}  // namespace

namespace {

// The vector kernels give the reference's bytes: each vector level against
// the plain code, over layouts, both directions, near-identity and strong
// maps (positions landing on and just past the last column and row), and
// widths around the vector width.
class WarpLevels : public CpuLevelTest<> {};

TEST_P(WarpLevels, VariantsMatchReference) {
    struct Case {
        int w, h, ch, alpha, order, depth;
    };
    // Widths run from 2 up to 301, with 7, 8 and 9 around the size of a short vector. No width or
    // height is 1, which the scaling for flag 0 below relies on.
    const Case cases[] = {
        {1 + 1, 3, 3, 0, 0, 8}, {7, 2, 3, 0, 0, 8},    {8, 5, 1, 0, 0, 8},    {9, 4, 4, 0, 0, 8},
        {17, 6, 3, 0, 0, 8},    {23, 9, 4, 4, 0, 8},   {64, 40, 3, 0, 0, 8},  {131, 67, 1, 0, 0, 8},
        {301, 97, 3, 0, 0, 8},  {77, 50, 4, 0, 0, 8},  {9, 5, 3, 0, 1, 8},    {70, 33, 3, 3, 1, 8},
        {41, 29, 2, 0, 1, 8},   {33, 20, 3, 0, 0, 16}, {19, 11, 3, 0, 1, 32}, {40, 9, 4, 4, 0, 32},
        {17, 5, 1, 0, 0, 16},   {26, 13, 2, 0, 1, 16}, {21, 7, 4, 0, 0, 16},  {27, 9, 4, 4, 0, 16},
        {29, 10, 1, 0, 0, 32},  {15, 8, 3, 0, 0, 32},  {10, 6, 4, 0, 0, 32},  {11, 7, 4, 0, 1, 16}};
    std::mt19937 gen(1234);
    for (const Case &c : cases)
        for (int flag = 0; flag < 2; ++flag)
            for (int interp = 0; interp < 3; ++interp)
                for (int rep = 0; rep < 4; ++rep) {
                    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " depth " +
                                 std::to_string(c.depth) + " ch " + std::to_string(c.ch) +
                                 " flag " + std::to_string(flag) + " interp " +
                                 std::to_string(interp) + " rep " + std::to_string(rep));
                    // The source is 5 columns and 4 rows larger than the destination, so its last
                    // column is c.w + 4 and its last row c.h + 3, the numbers used for the
                    // quadrangles below.
                    TestImage src = randomImage(
                        shapeOf(c.w + 5, c.h + 4, c.depth, c.ch, c.order, c.alpha), 40 + rep);
                    TestImage want =
                        randomImage(shapeOf(c.w, c.h, c.depth, c.ch, c.order, c.alpha), 50 + rep);
                    // Both outputs begin with the same random bytes, so a pixel stored by only one
                    // of the runs is caught.
                    TestImage got = want.clone();
                    double q[4][2];
                    if (rep == 0) {  // the corners: exact positions, last column and row
                        corners(q, 0, 0, c.w + 4, c.h + 3);
                    } else if (rep == 3) {  // zoomed into the last columns and rows
                        std::uniform_real_distribution<double> f(0, 1);
                        // The left edge falls in the last 30 percent of the width and the right
                        // edge at most 0.01 before the last column. For a width of 64 that is 47.6
                        // to 68 on the left and 67.99 to 68 on the right.
                        const double x0 = (c.w + 4) * (1 - 0.3 * f(gen)),
                                     y0 = (c.h + 3) * (1 - 0.3 * f(gen));
                        corners(q, x0, y0, c.w + 4 - 0.01 * f(gen), c.h + 3 - 0.01 * f(gen));
                        // Both corners can come so close that the quadrangle is refused. The whole
                        // source is used then, so the run still tests something.
                        if (ownCheckQuadrangle(q) < 0) corners(q, 0, 0, c.w + 4, c.h + 3);
                    } else {
                        // Rep 1 moves the corners by up to 5 percent and stays near a plain
                        // scaling; rep 2 goes up to 40 percent for strong perspective.
                        const double s = rep == 1 ? 0.05 : 0.4;
                        std::uniform_real_distribution<double> j(-s, s);
                        // Large shifts can fold the quadrangle or make it concave, so it is drawn
                        // again from the full rectangle until the check accepts it.
                        for (;;) {
                            corners(q, 0, 0, c.w + 4, c.h + 3);
                            for (int k = 0; k < 4; ++k) {
                                q[k][0] += j(gen) * (c.w + 4);
                                q[k][1] += j(gen) * (c.h + 3);
                            }
                            if (ownCheckQuadrangle(q) >= 0) break;
                        }
                    }
                    if (flag == 0)
                        for (int k = 0; k < 4; ++k) {  // into the destination
                            // For flag 0 the quadrangle lies in the destination, so source columns
                            // 0 to c.w + 4 are scaled to 0 to c.w - 1: with a width of 64, 68
                            // becomes 63. The cast keeps the factor from being an integer
                            // division, and a width of 1 would shrink everything to a line.
                            q[k][0] *= (c.w - 1) / double(c.w + 4);
                            q[k][1] *= (c.h - 1) / double(c.h + 3);
                        }
                    atReference(
                        [&] { zelWarpPerspectiveQ(src.header(), want.header(), q, flag, interp); });
                    atLevel(
                        [&] { zelWarpPerspectiveQ(src.header(), got.header(), q, flag, interp); });
                    // The match must be exact to the byte, for float images too; no rounding
                    // difference between the levels is accepted.
                    ASSERT_EQ(want.bytes(), got.bytes()) << firstDifference(want, got);
                    EXPECT_TRUE(got.guardsIntact());
                }
}

// One channel of 3- and 4-channel 8-bit pixels (source and destination
// channels of interest, equal or not): the vector samplers run on whole
// pixels into a row buffer and the channel alone is stored, so the other
// channels, and the pixels the clipped family skips, keep their bytes.
TEST_P(WarpLevels, ChannelOfInterestMatchesReference) {
    struct Case {
        // Both channels of interest count from 1, so 3 is the last channel of a 3-channel image.
        int w, h, ch, srcCoi, dstCoi;
    };
    const Case cases[] = {{9, 5, 3, 2, 2},  {37, 11, 3, 1, 3}, {64, 20, 3, 3, 1},
                          {13, 7, 4, 4, 4}, {45, 9, 4, 1, 2},  {70, 23, 4, 3, 3}};
    std::mt19937 gen(77);
    for (const Case &c : cases)
        for (int flag = 0; flag < 2; ++flag)
            for (int interp = 0; interp < 3; ++interp)
                for (const double jitter : {0.05, 0.4}) {
                    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " ch " +
                                 std::to_string(c.ch) + " coi " + std::to_string(c.srcCoi) + "/" +
                                 std::to_string(c.dstCoi) + " flag " + std::to_string(flag) +
                                 " interp " + std::to_string(interp) + " jitter " +
                                 std::to_string(jitter));
                    TestImage src = randomImage(shapeOf(c.w + 5, c.h + 4, 8, c.ch, 0), gen());
                    // The region is the full image; setRoi is used here only to select the
                    // channel.
                    src.setRoi(c.srcCoi, 0, 0, c.w + 5, c.h + 4);
                    TestImage want = randomImage(shapeOf(c.w, c.h, 8, c.ch, 0), gen());
                    want.setRoi(c.dstCoi, 0, 0, c.w, c.h);
                    TestImage got = want.clone();
                    double q[4][2];
                    std::uniform_real_distribution<double> j(-jitter, jitter);
                    for (;;) {
                        corners(q, 0, 0, c.w + 4, c.h + 3);
                        // Unlike in VariantsMatchReference, the quadrangle is not scaled down for
                        // flag 0. It then reaches about 5 columns and 4 rows past the destination,
                        // so clipping to the image is exercised as well.
                        for (int k = 0; k < 4; ++k) {
                            q[k][0] += j(gen) * (c.w + 4);
                            q[k][1] += j(gen) * (c.h + 3);
                        }
                        if (ownCheckQuadrangle(q) >= 0) break;
                    }
                    atReference(
                        [&] { zelWarpPerspectiveQ(src.header(), want.header(), q, flag, interp); });
                    atLevel(
                        [&] { zelWarpPerspectiveQ(src.header(), got.header(), q, flag, interp); });
                    // The comparison covers the other channels too, so a store that spills over
                    // into a neighbouring channel fails here.
                    ASSERT_EQ(want.bytes(), got.bytes()) << firstDifference(want, got);
                    EXPECT_TRUE(got.guardsIntact());
                }
}

// A TEST_P body runs only for the parameters of an instantiation, so both tests of this group
// depend on this line.
ZEL_INSTANTIATE_CPU_LEVELS(WarpLevels);

}  // namespace

namespace {

// Rows without padding: the vector gathers never read past the last pixel
// of the image (the sanitizer build sees the allocation's end).
TEST(WarpExact, NoReadPastTheLastPixel) {
    for (int ch : {1, 3, 4, -3})
        for (int interp = 0; interp < 3; ++interp) {
            const int W = 16, H = 6, order = ch < 0 ? 1 : 0;
            ch = ch < 0 ? -ch : ch;
            TestImage shape = TestImage::make(shapeOf(W, H, ZEL_DEPTH_8U, ch, order));
            // The test has a point only if rows carry no padding: 16 pixels of 3 channels must
            // take exactly 48 bytes. Padding would hide a read past the last pixel.
            ASSERT_EQ(shape->widthStep, order ? W : W * ch);
            std::vector<unsigned char> exact(static_cast<size_t>(shape->dataSize));
            // Steps of 7 modulo 256 do not repeat within 256 bytes, so a value taken from a nearby
            // wrong position is noticed.
            for (size_t i = 0; i < exact.size(); ++i) exact[i] = static_cast<unsigned char>(i * 7);
            // The header is copied and only its data pointer is changed, so the image ends exactly
            // where the vector's memory ends. The vector has to stay alive until the warp is done.
            ZelImage src = *shape.header();
            src.imageData = reinterpret_cast<char *>(exact.data());
            TestImage dst = TestImage::make(shapeOf(W, H, ZEL_DEPTH_8U, ch, order));
            double q[4][2];
            // Source and destination have the same size, so this map is the identity and the last
            // destination pixel reads the last source pixel.
            corners(q, 0, 0, W - 1, H - 1);
            zelWarpPerspectiveQ(&src, dst.header(), q, 1, interp);
            const size_t plane = static_cast<size_t>(W) * H;
            // In pixel order the last pixel is the final ch bytes, from 285 on for 288 bytes in 3
            // channels. In planar order it is the last byte of each 96-byte plane: 95, 191 and
            // 287.
            for (int c = 0; c < ch; ++c)
                EXPECT_EQ(dst.at<uint8_t>(W - 1, H - 1, c),
                          order ? exact[(c + 1) * plane - 1] : exact[exact.size() - ch + c]);
        }
}

}  // namespace
