// Matrices and quadrangles, the convexity verdicts, quadrangle spans and
// edge blending.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "frame/error.h"
#include "frame/memory.h"
#include "warp/warp.h"
#include "images.h"
#include "report_capture.h"

namespace {

const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Compares exactly, with no tolerance. The wanted list is flat, x before y for each vertex, and
// has to hold eight numbers because the index runs up to 7.
void expectQuad(const double q[4][2], std::vector<double> want) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q[k][0], want[2 * k]) << "vertex " << k;
        EXPECT_EQ(q[k][1], want[2 * k + 1]) << "vertex " << k;
    }
}

TEST(PerspectiveQuad, RegionRectangleUnderTheIdentity) {
    ReportCapture cap;
    TestImage img = TestImage::make(100, 50);
    double q[4][2];
    zelGetPerspectiveQuad(img.header(), kIdentity, q);
    // Vertices are pixel indices, not sizes: width 100 gives the right column 99 and height 50 the
    // bottom row 49. The order is top left, top right, bottom right, bottom left.
    expectQuad(q, {0, 0, 99, 0, 99, 49, 0, 49});

    TestImage tall = TestImage::make(100, 100);
    tall.setRoi(0, 10, 20, 30, 40);
    zelGetPerspectiveQuad(tall.header(), kIdentity, q);
    expectQuad(q, {10, 20, 39, 20, 39, 59, 10, 59});

    img.setRoi(0, 10, 20, 30, 40);  // cut to the 100 x 50 image
    zelGetPerspectiveQuad(img.header(), kIdentity, q);
    expectQuad(q, {10, 20, 39, 20, 39, 49, 10, 49});
    EXPECT_TRUE(cap.empty());
}

TEST(PerspectiveQuad, ReportsInvalidImageAndRoiOutside) {
    ReportCapture cap;
    // The sevens mark the output, so that a failed call which still writes the first vertex is
    // caught at the end of the test.
    double q[4][2] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
    zelGetPerspectiveQuad(nullptr, kIdentity, q);
    ASSERT_EQ(cap.all().size(), 1u);
    EXPECT_EQ(cap.last().status, ZEL_STS_NULL_HEADER);
    EXPECT_EQ(cap.last().function, "zelGetPerspectiveQuad");
    EXPECT_EQ(cap.last().context, "Incorrect Image");
    EXPECT_EQ(cap.last().file, "zelwarp");
    EXPECT_EQ(cap.last().line, 1741);

    TestImage img = TestImage::make(10, 10);
    img.setRoi(0, 10, 0, 3, 3);
    zelGetPerspectiveQuad(img.header(), kIdentity, q);
    EXPECT_EQ(cap.last().status, ZEL_STS_BAD_ARGUMENT);
    EXPECT_EQ(cap.last().context, "Bad rect ROI");
    EXPECT_EQ(cap.last().line, 1744);
    EXPECT_EQ(q[0][0], 7);  // not written
}

TEST(PerspectiveQuad, VanishingWGivesNanAndDegenerateVerdict) {
    // The last row makes w equal to x. Corner (0, 0) then has w = 0 and zero numerators, which
    // gives NaN, and the verdict has to turn that into -5 instead of an orientation.
    const double c[3][3] = {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    double q[4][2];
    ownPerspectiveQuad(c, 0, 0, 9, 9, q);
    EXPECT_TRUE(std::isnan(q[0][0]));
    EXPECT_EQ(ownCheckQuadrangle(q), -5);
}

TEST(PerspectiveMatrix, ClosedFormAndAdjugate) {
    struct Case {
        int l, t, r, b;
        double quad[4][2];
        double direct[9], adjugate[9];
    };
    // The second case doubles a 10 x 10 rectangle, so the direct matrix is diag(2, 2, 1). Its
    // inverse diag(0.5, 0.5, 1) times the determinant 4 gives the adjugate diag(2, 2, 4).
    const Case cases[] = {
        {3,
         5,
         20,
         9,
         {{3, 5}, {20, 5}, {20, 9}, {3, 9}},
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {0,
         0,
         10,
         10,
         {{0, 0}, {20, 0}, {20, 20}, {0, 20}},
         {2, 0, 0, 0, 2, 0, 0, 0, 1},
         {2, 0, 0, 0, 2, 0, 0, 0, 4}},
    };
    for (const Case &c : cases) {
        double m[9];
        int o = -1;
        ownPerspectiveMatrix(c.l, c.t, c.r, c.b, c.quad, m, &o, 1);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], c.direct[k]) << k;
        EXPECT_EQ(o, 1);
        ownPerspectiveMatrix(c.l, c.t, c.r, c.b, c.quad, m, &o, 0);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], c.adjugate[k]) << k;
    }
}

// The direct matrix sends each rectangle corner to its vertex, the adjugate
// sends each vertex back; for a general quadrangle of either orientation.
TEST(PerspectiveMatrix, CornersMapOntoVertices) {
    const double quads[2][4][2] = {{{2.5, 1}, {40, 3}, {35.25, 30}, {1, 22}},
                                   {{1, 22}, {35.25, 30}, {40, 3}, {2.5, 1}}};
    const int rect[4] = {4, 7, 30, 19};
    const int corners[4][2] = {{4, 7}, {30, 7}, {30, 19}, {4, 19}};
    for (int qi = 0; qi < 2; ++qi) {
        double m[9], a[9];
        int o, o2;
        ownPerspectiveMatrix(rect[0], rect[1], rect[2], rect[3], quads[qi], m, &o, 1);
        ownPerspectiveMatrix(rect[0], rect[1], rect[2], rect[3], quads[qi], a, &o2, 0);
        EXPECT_EQ(o, qi == 0 ? 1 : 0);
        EXPECT_EQ(o2, o);
        for (int k = 0; k < 4; ++k) {
            const double x = corners[k][0], y = corners[k][1];
            // The quadrangle is not a parallelogram, so w differs from corner to corner and the
            // division cannot be left out.
            const double w = m[6] * x + m[7] * y + m[8];
            EXPECT_NEAR((m[0] * x + m[1] * y + m[2]) / w, quads[qi][k][0], 1e-9);
            EXPECT_NEAR((m[3] * x + m[4] * y + m[5]) / w, quads[qi][k][1], 1e-9);
            const double X = quads[qi][k][0], Y = quads[qi][k][1];
            // The adjugate is the inverse times the determinant; dividing by v cancels that
            // factor.
            const double v = a[6] * X + a[7] * Y + a[8];
            EXPECT_NEAR((a[0] * X + a[1] * Y + a[2]) / v, x, 1e-9);
            EXPECT_NEAR((a[3] * X + a[4] * Y + a[5]) / v, y, 1e-9);
        }
    }
}

// A verdict of 1 or 0 is also the orientation that the span and blend functions take: 1 for
// vertices running clockwise on a screen whose y points down, 0 for the reverse. The negative
// verdicts reject a shape, -4 for turns of both signs and -5 for a turn that is zero or not
// finite.
TEST(CheckQuadrangle, Verdicts) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double q[4][2];
        int want;
    };
    // The turn at a vertex is the cross product of its two edges. The square has 10 * 10 - 0 * 0 =
    // 100 at (10, 0). The arrow has 5 * -2 - 2 * 5 = -20 at (5, 2) but 5 * 10 - 2 * 5 = 40 at (10,
    // 0), so its signs differ. Sides of 2e200 would need a product of 4e400, which no double
    // holds.
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1},
        {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 0},
        {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, -4},  // bow tie
        {{{0, 0}, {5, 2}, {10, 0}, {5, 10}}, -4},    // arrow
        {{{0, 0}, {5, 0}, {10, 0}, {0, 10}}, -5},    // three collinear
        {{{0, 0}, {0, 0}, {10, 10}, {0, 10}}, -5},   // two equal
        {{{0, 0}, {inf, 0}, {inf, inf}, {0, inf}}, -5},
        {{{-1e200, -1e200}, {1e200, -1e200}, {1e200, 1e200}, {-1e200, 1e200}},
         -5},  // turns overflow
    };
    for (const Case &c : cases) EXPECT_EQ(ownCheckQuadrangle(c.q), c.want) << c.q[1][0];
}

// Entry i of l and r belongs to row first + i, and a row whose r is smaller than its l covers no
// pixel. The initial first = 0 and last = -1 describe an empty range of rows.
struct Spans {
    int got = 0, first = 0, last = -1;
    std::vector<int> l, r;
};

Spans spansOf(const double q[4][2], int left, int top, int right, int bottom, int orientation) {
    Spans s;
    int *ls = nullptr, *rs = nullptr;
    s.got = ownQuadSpans(q, left, top, right, bottom, orientation, &ls, &rs, &s.first, &s.last);
    // The arrays are read and freed for the result 1 alone. For another result l and r stay empty,
    // so a test has to check got before it indexes them.
    if (s.got == 1) {
        s.l.assign(ls, ls + (s.last - s.first + 1));
        s.r.assign(rs, rs + (s.last - s.first + 1));
        ownFree(ls);
        ownFree(rs);
    }
    return s;
}

TEST(QuadSpans, SquareInsideRectangle) {
    const double q[4][2] = {{0.5, 0.5}, {9.5, 0.5}, {9.5, 9.5}, {0.5, 9.5}};
    Spans s = spansOf(q, 0, 0, 19, 19, 1);
    ASSERT_EQ(s.got, 1);
    EXPECT_EQ(s.first, 1);
    EXPECT_EQ(s.last, 9);
    for (size_t i = 0; i < s.l.size(); ++i) {
        EXPECT_EQ(s.l[i], 1);
        EXPECT_EQ(s.r[i], 9);
    }
    // Reversed vertex order with orientation 0 covers the same pixels.
    const double rq[4][2] = {{0.5, 0.5}, {0.5, 9.5}, {9.5, 9.5}, {9.5, 0.5}};
    Spans t = spansOf(rq, 0, 0, 19, 19, 0);
    EXPECT_EQ(t.l, s.l);
    EXPECT_EQ(t.r, s.r);
}

TEST(QuadSpans, BoundariesOnAndJustPastPixelCentres) {
    const double onEdge[4][2] = {{3, 0.5}, {8.5, 0.5}, {8.5, 6.5}, {3, 6.5}};
    Spans s = spansOf(onEdge, 0, 0, 19, 19, 1);
    ASSERT_EQ(s.got, 1);
    EXPECT_EQ(s.l[0], 3);
    // 3 + 1e-15 is a different double from 3, and plain rounding up would give column 4. The spans
    // allow a small tolerance and keep column 3.
    const double tol[4][2] = {{3 + 1e-15, 0.5}, {8.5, 0.5}, {8.5, 6.5}, {3 + 1e-15, 6.5}};
    Spans t = spansOf(tol, 0, 0, 19, 19, 1);
    EXPECT_EQ(t.l[0], 3);
    // 1e-9 is already past that tolerance: the left bound moves to 4 and the right one, just short
    // of 8, to 7. A new tolerance has to stay between these two sizes.
    const double past[4][2] = {{3 + 1e-9, 0.5}, {8 - 1e-9, 0.5}, {8 - 1e-9, 6.5}, {3 + 1e-9, 6.5}};
    Spans u = spansOf(past, 0, 0, 19, 19, 1);
    EXPECT_EQ(u.l[0], 4);
    EXPECT_EQ(u.r[0], 7);
}

TEST(QuadSpans, OutsideLargerAndThin) {
    const double right[4][2] = {{30, 0}, {40, 0}, {40, 10}, {30, 10}};
    EXPECT_EQ(spansOf(right, 0, 0, 19, 19, 1).got, 0);

    // This quadrangle contains the whole rectangle, so the rectangle alone sets the rows and the
    // span ends.
    const double big[4][2] = {{-50, -40}, {90, -45}, {80, 70}, {-60, 60}};
    Spans s = spansOf(big, 2, 3, 17, 11, 1);
    ASSERT_EQ(s.got, 1);
    EXPECT_EQ(s.first, 3);
    EXPECT_EQ(s.last, 11);
    for (size_t i = 0; i < s.l.size(); ++i) {
        EXPECT_EQ(s.l[i], 2);
        EXPECT_EQ(s.r[i], 17);
    }
    // A sliver narrower than a pixel: most rows cover nothing, a few cross
    // the centres of column 6.
    const double thin[4][2] = {{5.2, 0}, {5.4, 0}, {6.4, 10}, {6.2, 10}};
    // In row y the sliver runs from 5.2 + 0.1 * y to 5.4 + 0.1 * y. Row 0 holds no whole x, row 7
    // runs from 5.9 to 6.1 and holds column 6, and row 10 runs from 6.2 to 6.4, which is stored as
    // l = 7, r = 6.
    Spans t = spansOf(thin, 0, 0, 19, 19, 1);
    ASSERT_EQ(t.got, 1);
    EXPECT_GT(t.l[0], t.r[0]);
    EXPECT_EQ(t.l[10], 7);
    EXPECT_EQ(t.r[10], 6);
    EXPECT_EQ(t.l[7], 6);
    EXPECT_EQ(t.r[7], 6);
    int covered = 0;
    for (size_t i = 0; i < t.l.size(); ++i) covered += t.r[i] >= t.l[i];
    EXPECT_GT(covered, 0);
}

// Judges a point without using spans, so it can serve as an independent reference for
// ownQuadSpans. The margin is the smallest of the edge distances and is negative as soon as the
// point lies outside one edge.
bool insideConvex(const double q[4][2], int orientation, double x, double y, double *margin) {
    // Signed distances to the four edges; inside when all >= 0 (orientation 1
    // turns right on the screen, so the inner side is to the right).
    double m = 1e300;
    for (int k = 0; k < 4; ++k) {
        const double ax = q[k][0], ay = q[k][1];
        const double bx = q[(k + 1) % 4][0], by = q[(k + 1) % 4][1];
        double c = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        if (!orientation) c = -c;
        // Dividing the cross product by the edge length gives a distance in pixels: for the edge
        // (0, 0) to (10, 0) and the point (5, 5) it is 50 / 10 = 5. The edge needs a length, so
        // quadrangles with a negative verdict must be kept out.
        c /= std::hypot(bx - ax, by - ay);
        if (c < m) m = c;
    }
    *margin = m;
    return m >= 0;
}

// A pixel is in the spans exactly when its centre lies in the quadrangle and
// the rectangle (pixels within 1e-9 of an edge are not judged).
TEST(QuadSpans, CoverExactlyTheCentresInside) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-10, 50);
    int judged = 0;
    for (int iter = 0; iter < 300; ++iter) {
        double q[4][2];
        for (auto &v : q) {
            v[0] = u(gen);
            v[1] = u(gen);
        }
        const int verdict = ownCheckQuadrangle(q);
        if (verdict < 0) continue;
        const int L = 0, T = 2, R = 37, B = 33;
        Spans s = spansOf(q, L, T, R, B, verdict);
        for (int y = -12; y < 52; ++y)
            for (int x = -12; x < 52; ++x) {
                double margin;
                const bool in =
                    insideConvex(q, verdict, x, y, &margin) && x >= L && x <= R && y >= T && y <= B;
                // This close to an edge the two computations may round to different sides.
                if (std::fabs(margin) < 1e-9) continue;
                // The tests on got and on the row must come first, because they keep y - s.first
                // from indexing outside the vectors.
                bool covered = s.got == 1 && y >= s.first && y <= s.last && x >= s.l[y - s.first] &&
                               x <= s.r[y - s.first];
                ASSERT_EQ(covered, in) << "quad " << iter << " pixel " << x << "," << y;
                ++judged;
            }
    }
    // Keeps the test from passing on nothing. An accepted quadrangle offers 64 * 64 = 4096 pixels,
    // so at least 25 of them must have been judged.
    EXPECT_GT(judged, 100000);
}

TEST(ClipPolygon, KeepsInsideAndCutsAcross) {
    // The clipped polygon comes back in p with its vertex count in n; w goes in without values.
    double p[kPolygonCapacity][2] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}}, w[kPolygonCapacity][2];
    int n = 4;
    ownClipPolygon(p, w, &n, 0, 0, 10, 10);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(p[2][0], 5);

    double d[kPolygonCapacity][2] = {{5, -3}, {13, 5}, {5, 13}, {-3, 5}};  // diamond over a square
    n = 4;
    ownClipPolygon(d, w, &n, 0, 0, 10, 10);
    // Each tip sticks out 3 beyond a side and is replaced by two crossings, (5, -3) by (2, 0) and
    // (8, 0), which doubles the four vertices.
    EXPECT_EQ(n, 8);
    for (int k = 0; k < n; ++k) {
        EXPECT_GE(d[k][0], 0);
        EXPECT_LE(d[k][0], 10);
        EXPECT_GE(d[k][1], 0);
        EXPECT_LE(d[k][1], 10);
    }
    double far[kPolygonCapacity][2] = {{20, 20}, {30, 20}, {30, 30}, {20, 30}};
    n = 4;
    ownClipPolygon(far, w, &n, 0, 0, 10, 10);
    EXPECT_EQ(n, 0);
}

TEST(BlendEdges, OuterPixelTakesItsShareOfTheInnerOne) {
    TestImage img = TestImage::make(12, 8);
    img.fill(0);
    for (int x = 0; x < 12; ++x)
        for (int y = 3; y < 8; ++y) img.at<uint8_t>(x, y) = 200;
    // Top edge (0, 2) -> (8, 4); the quadrangle lies below it.
    const double q[4][2] = {{0, 2}, {8, 4}, {8, 7}, {0, 7}};
    ASSERT_EQ(ownCheckQuadrangle(q), 1);
    ownBlendQuadEdges(img.header(), q, 0, 0, 11, 7, 1);
    // The edge runs along y = 2 + x / 4, here between the outer row 2 and the inner row 3. The
    // fraction of m is the weight the outer pixel keeps, and the inner pixel supplies the rest.
    EXPECT_EQ(img.at<uint8_t>(1, 2), 150);  // m = 2.25: 0.25 * 0 + 0.75 * 200
    EXPECT_EQ(img.at<uint8_t>(2, 2), 100);  // m = 2.5: ties stay exact here
    EXPECT_EQ(img.at<uint8_t>(0, 2), 0);    // on the edge: nothing
    EXPECT_TRUE(img.guardsIntact());
}

TEST(BlendEdges, AxisParallelEdgesAndOneBitImagesAreLeftAlone) {
    TestImage img = TestImage::make(12, 12, ZEL_DEPTH_16U, 3);
    img.randomize(3);
    TestImage before = img.clone();
    const double q[4][2] = {{1.5, 1.25}, {9.5, 1.25}, {9.5, 8.75}, {1.5, 8.75}};
    ownBlendQuadEdges(img.header(), q, 0, 0, 11, 11, 1);
    EXPECT_EQ(firstDifference(img, before), "");

    TestImage bits = TestImage::make(16, 16, ZEL_DEPTH_1U);
    bits.randomize(4);
    TestImage b0 = bits.clone();
    // The same slanted edge changes an 8-bit image in the test above, so here the depth is what
    // stops the blending.
    const double slanted[4][2] = {{0, 2}, {8, 4}, {8, 7}, {0, 7}};
    ownBlendQuadEdges(bits.header(), slanted, 0, 0, 15, 15, 1);
    EXPECT_EQ(firstDifference(bits, b0), "");
}

// Tiled destinations blend with the same arithmetic as plain ones and
// leave the alpha channel alone.
TEST(BlendEdges, TiledMatchesPlain) {
    ImageShape sh;
    sh.width = 40;
    sh.height = 30;
    sh.depth = ZEL_DEPTH_8U;
    sh.nChannels = 4;
    sh.alphaChannel = 4;
    TestImage plain = TestImage::make(sh);
    plain.randomize(9);
    // Tiles of 16 x 8 do not divide 40 x 30 evenly: the last column of tiles is 8 wide and the
    // last row 6 high, so the edges cross both full and partial tiles.
    TestImage tiled = TestImage::tiledFrom(plain, 16, 8);
    const double q[4][2] = {{3.3, 2.1}, {35.7, 6.4}, {30.2, 27.9}, {1.6, 20.5}};
    ASSERT_EQ(ownCheckQuadrangle(q), 1);
    TestImage before = plain.clone();
    ownBlendQuadEdges(plain.header(), q, 0, 0, 39, 29, 1);
    ownBlendQuadEdges(tiled.header(), q, 0, 0, 39, 29, 1);
    EXPECT_EQ(firstDifference(plain, tiled), "");
    // Without this check, a blend that changed nothing would pass the comparison above.
    EXPECT_NE(firstDifference(plain, before), "");
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(plain.at<uint8_t>(x, y, 3), before.at<uint8_t>(x, y, 3));
    EXPECT_EQ(tiled.tiles().outstanding(), 0);
    EXPECT_TRUE(tiled.guardsIntact());
}

}  // namespace

namespace {

// A tile that cannot be had ends the blending there: the pixels still to
// blend keep their values and nothing is computed from the missing tile.
TEST(BlendEdges, TilesThatCannotBeHad) {
    TestImage plain = TestImage::make(32, 16, ZEL_DEPTH_8U);
    plain.fill(0);
    for (int y = 3; y < 16; ++y)
        for (int x = 0; x < 32; ++x) plain.at<uint8_t>(x, y) = 200;
    // The top edge is the one slanted edge. The others are parallel to the axes and are left
    // alone, so each change in this test comes from the walk along the top.
    const double q[4][2] = {{0, 2}, {31, 4}, {31, 15}, {0, 15}};
    // The tiled copies and the clone have to be made before plain is blended, as they must start
    // from the unblended pixels.
    TestImage noWrite = TestImage::tiledFrom(plain, 16, 16);
    noWrite.tiles().fail(0, 0, ZEL_TILE_WRITE);
    TestImage noRead = TestImage::tiledFrom(plain, 16, 16);
    noRead.tiles().fail(1, 0, ZEL_TILE_READ);
    TestImage before = plain.clone();
    EXPECT_EQ(ownBlendQuadEdges(plain.header(), q, 0, 0, 31, 15, 1), kBlendDone);
    EXPECT_EQ(ownBlendQuadEdges(noWrite.header(), q, 0, 0, 31, 15, 1), kBlendNoWrite);
    EXPECT_EQ(ownBlendQuadEdges(noRead.header(), q, 0, 0, 31, 15, 1), kBlendNoRead);
    // The top edge is walked left to right: the write of its first pixel
    // fails; the left half is blended before the read in the right half fails.
    EXPECT_EQ(firstDifference(noWrite, before), "");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(noRead.at<uint8_t>(x, y),
                      x < 16 ? plain.at<uint8_t>(x, y) : before.at<uint8_t>(x, y))
                << x << "," << y;
    // The early returns must still give back the tiles that were already held.
    for (TestImage *t : {&noWrite, &noRead}) {
        EXPECT_EQ(t->tiles().outstanding(), 0);
        EXPECT_EQ(t->tiles().badReleases(), 0);
    }
}

}  // namespace
