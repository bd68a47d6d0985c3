// Matrices and quadrangles: the quadrangle of a rectangle under a matrix,
// the closed-form matrix taking a rectangle exactly onto a quadrangle (and
// its adjugate, which takes the quadrangle back), and the convexity test.
// Everything is double precision, evaluated in the order written.
#include <cmath>

#include "frame/error.h"
#include "warp/warp.h"

namespace {

const char kFunction[] = "zelGetPerspectiveQuad";
const char kFile[] = "zelwarp";
const int kLineImage = 1741;
const int kLineRect = 1744;

void mapPoint(const double c[3][3], double x, double y, double *outX, double *outY) {
    const double w = c[2][0] * x + c[2][1] * y + c[2][2];
    *outX = (c[0][0] * x + c[0][1] * y + c[0][2]) / w;
    *outY = (c[1][0] * x + c[1][1] * y + c[1][2]) / w;
}

}  // namespace

void ownPerspectiveQuad(const double coeffs[3][3], int left, int top, int right, int bottom,
                        double quad[4][2]) {
    const double l = left, t = top, r = right, b = bottom;
    mapPoint(coeffs, l, t, &quad[0][0], &quad[0][1]);
    mapPoint(coeffs, r, t, &quad[1][0], &quad[1][1]);
    mapPoint(coeffs, r, b, &quad[2][0], &quad[2][1]);
    mapPoint(coeffs, l, b, &quad[3][0], &quad[3][1]);
}

void zelGetPerspectiveQuad(const ZelImage *image, const double coeffs[3][3], double quad[4][2]) {
    if (ownCheckImage(image) < 0) {
        ownReportError(ownGetStatus(), kFunction, "Incorrect Image", kFile, kLineImage);
        return;
    }
    OwnRect rect;
    if (!ownRoiRect(image, 1, &rect)) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFunction, "Bad rect ROI", kFile, kLineRect);
        return;
    }
    ownPerspectiveQuad(coeffs, rect.left, rect.top, rect.right, rect.bottom, quad);
}

void ownPerspectiveMatrix(int left, int top, int right, int bottom, const double quad[4][2],
                          double matrix[9], int *orientation, int direct) {
    const double x0 = quad[0][0], y0 = quad[0][1], x1 = quad[1][0], y1 = quad[1][1];
    const double x2 = quad[2][0], y2 = quad[2][1], x3 = quad[3][0], y3 = quad[3][1];

    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dy1 = y1 - y2;
    const double dx2 = x3 - x2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;

    // The map of the unit square onto the quadrangle.
    const double a = x1 - x0 + g * x1;
    const double b = x3 - x0 + h * x3;
    const double c = x0;
    const double d = y1 - y0 + g * y1;
    const double e = y3 - y0 + h * y3;
    const double f = y0;

    // Scaled to the rectangle: u = (x - left) / W, v = (y - top) / H.
    const double W = right - left, H = bottom - top;
    const double l = left, t = top;
    double m[9];
    m[0] = a / W;
    m[1] = b / H;
    m[2] = c - m[0] * l - m[1] * t;
    m[3] = d / W;
    m[4] = e / H;
    m[5] = f - m[3] * l - m[4] * t;
    m[6] = g / W;
    m[7] = h / H;
    m[8] = 1 - m[6] * l - m[7] * t;

    if (direct) {
        for (int k = 0; k < 9; ++k) matrix[k] = m[k];
    } else {
        // The adjugate, not divided by the determinant: the homogeneous
        // quotient of the map cancels that factor.
        matrix[0] = m[4] * m[8] - m[5] * m[7];
        matrix[1] = m[2] * m[7] - m[1] * m[8];
        matrix[2] = m[1] * m[5] - m[2] * m[4];
        matrix[3] = m[5] * m[6] - m[3] * m[8];
        matrix[4] = m[0] * m[8] - m[2] * m[6];
        matrix[5] = m[2] * m[3] - m[0] * m[5];
        matrix[6] = m[3] * m[7] - m[4] * m[6];
        matrix[7] = m[1] * m[6] - m[0] * m[7];
        matrix[8] = m[0] * m[4] - m[1] * m[3];
    }
    *orientation = (x3 - x2) * (y0 - y3) - (y3 - y2) * (x0 - x3) > 0 ? 1 : 0;
}

int ownCheckQuadrangle(const double quad[4][2]) {
    // An infinite vertex can give four infinite turns of one sign; such a
    // quadrangle has no usable map, so every vertex must be finite.
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(quad[k][0]) || !std::isfinite(quad[k][1])) return -5;

    const double x0 = quad[0][0], y0 = quad[0][1], x1 = quad[1][0], y1 = quad[1][1];
    const double x2 = quad[2][0], y2 = quad[2][1], x3 = quad[3][0], y3 = quad[3][1];
    const double s3 = (x3 - x2) * (y0 - y3) - (y3 - y2) * (x0 - x3);
    const double s0 = (x0 - x3) * (y1 - y0) - (y0 - y3) * (x1 - x0);
    const double s1 = (x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1);
    const double s2 = (x2 - x1) * (y3 - y2) - (y2 - y1) * (x3 - x2);
    const double s[4] = {s3, s0, s1, s2};
    // A turn that overflowed is as unusable as a NaN one.
    for (double v : s)
        if (v == 0 || !std::isfinite(v)) return -5;
    if (s3 > 0 && s0 > 0 && s1 > 0 && s2 > 0) return 1;
    if (s3 < 0 && s0 < 0 && s1 < 0 && s2 < 0) return 0;
    return -4;
}
