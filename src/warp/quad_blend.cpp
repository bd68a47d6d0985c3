// Edge blending after a warp into a quadrangle: along each slanted edge of
// the quadrangle clipped to the destination rectangle, the pixel just
// outside gets outerWeight x itself + innerWeight x its inner neighbour, the
// weights being the edge's distances to the two pixel centres (sum 1).
// Values are blended in double and rounded to nearest (ties to even) for
// the integer depths; a tiled destination is read and written per pixel
// through its tile callback with the same arithmetic. A tile that cannot be
// had ends the blending before anything is computed from it, and is never
// released.
#include <cmath>

#include "warp/warp.h"

namespace {

// Address of (x, y, c) inside the tile last delivered for a tiled image.
char *tileElement(const ZelImage *img, char *tile, int x, int y, int c) {
    const ZelTileInfo *ti = img->tileInfo;
    const int lx = x % ti->tileWidth, ly = y % ti->tileHeight;
    const int bytes = ownDepthBytes(img->depth);
    const long stride = ownTileRowStride(img);
    char *row = tile + ly * stride;
    if (img->dataOrder == ZEL_ORDER_PIXEL) return row + bytes * (c + lx * img->nChannels);
    return row + bytes * lx + c * (stride * ti->tileHeight);
}

double readValue(const ZelImage *img, const char *p) {
    switch (img->depth) {
    case ZEL_DEPTH_8U: return *reinterpret_cast<const unsigned char *>(p);
    case ZEL_DEPTH_16U: return *reinterpret_cast<const unsigned short *>(p);
    default: return *reinterpret_cast<const float *>(p);
    }
}

void writeValue(const ZelImage *img, char *p, double v) {
    switch (img->depth) {
    case ZEL_DEPTH_8U: {
        double r = std::nearbyint(v);
        r = r < 0 ? 0 : (r > 255 ? 255 : r);
        *reinterpret_cast<unsigned char *>(p) = static_cast<unsigned char>(r);
        break;
    }
    case ZEL_DEPTH_16U: {
        double r = std::nearbyint(v);
        r = r < 0 ? 0 : (r > 65535 ? 65535 : r);
        *reinterpret_cast<unsigned short *>(p) = static_cast<unsigned short>(r);
        break;
    }
    default: *reinterpret_cast<float *>(p) = static_cast<float>(v); break;
    }
}

// One element of a tiled image read through the callback; false when the
// tile cannot be had (nothing to release then).
bool readTiled(const ZelImage *img, int x, int y, int c, double *v) {
    const ZelTileInfo *ti = img->tileInfo;
    OwnTile tile(img, x / ti->tileWidth, y / ti->tileHeight, ZEL_TILE_READ);
    if (!tile) return false;
    *v = readValue(img, tileElement(img, tile.data(), x, y, c));
    return true;
}

}  // namespace

int ownBlendPixel(const ZelImage *dst, int outerX, int outerY, int innerX, int innerY,
                  int firstChannel, int lastChannel, double outerWeight, double innerWeight) {
    for (int c = firstChannel; c <= lastChannel; ++c) {
        if (dst->tileInfo == nullptr) {
            const double inner = readValue(dst, ownElementAddress(dst, innerX, innerY, c));
            char *p = ownElementAddress(dst, outerX, outerY, c);
            const double outer = readValue(dst, p);
            writeValue(dst, p, outerWeight * outer + innerWeight * inner);
            continue;
        }
        double inner = 0, outer = 0;
        if (!readTiled(dst, innerX, innerY, c, &inner) ||
            !readTiled(dst, outerX, outerY, c, &outer))
            return kBlendNoRead;
        const ZelTileInfo *ti = dst->tileInfo;
        OwnTile tile(dst, outerX / ti->tileWidth, outerY / ti->tileHeight, ZEL_TILE_WRITE);
        if (!tile) return kBlendNoWrite;
        writeValue(dst, tileElement(dst, tile.data(), outerX, outerY, c),
                   outerWeight * outer + innerWeight * inner);
    }
    return kBlendDone;
}

int ownBlendQuadEdges(const ZelImage *dst, const double quad[4][2], int left, int top, int right,
                      int bottom, int orientation) {
    if (dst->depth == ZEL_DEPTH_1U) return kBlendDone;
    double poly[kPolygonCapacity][2], work[kPolygonCapacity][2];
    for (int k = 0; k < 4; ++k) {
        poly[k][0] = quad[k][0];
        poly[k][1] = quad[k][1];
    }
    int count = 4;
    ownClipPolygon(poly, work, &count, left, top, right, bottom);
    if (count < 3) return kBlendDone;
    for (int k = 0; k < count; ++k) {  // against rounding in the crossing points
        poly[k][0] = std::fmin(std::fmax(poly[k][0], left), right);
        poly[k][1] = std::fmin(std::fmax(poly[k][1], top), bottom);
    }

    int firstChannel = 0, lastChannel = dst->nChannels - 1;
    if (ownRoiCoi(dst) > 0) {
        firstChannel = lastChannel = ownRoiCoi(dst) - 1;
    } else if (dst->alphaChannel != 0) {
        lastChannel = dst->nChannels - 2;
    }
    if (lastChannel < firstChannel) return kBlendDone;

    auto inRect = [&](int x, int y) { return x >= left && x <= right && y >= top && y <= bottom; };
    for (int k = 0; k < count; ++k) {
        const double sx = poly[k][0], sy = poly[k][1];
        const double ex = poly[(k + 1) % count][0], ey = poly[(k + 1) % count][1];
        const double dx = ex - sx, dy = ey - sy;
        if (dx == 0 || dy == 0) continue;
        if (std::fabs(dx) >= std::fabs(dy)) {
            const double slope = dy / dx;
            const bool innerUp = (orientation == 1) != (dx > 0);  // inner = floor(m)
            const int j0 = static_cast<int>(std::ceil(std::fmin(sx, ex)));
            const int j1 = static_cast<int>(std::floor(std::fmax(sx, ex)));
            for (int j = j0; j <= j1; ++j) {
                const double m = sy + (j - sx) * slope;
                const int fl = static_cast<int>(std::floor(m)), ce = static_cast<int>(std::ceil(m));
                const int inner = innerUp ? fl : ce, outer = innerUp ? ce : fl;
                if (inner == m || !inRect(j, inner) || !inRect(j, outer)) continue;
                const int r = ownBlendPixel(dst, j, outer, j, inner, firstChannel, lastChannel,
                                            std::fabs(m - outer), std::fabs(m - inner));
                if (r != kBlendDone) return r;
            }
        } else {
            const double slope = dx / dy;
            const bool innerLeft = (orientation == 1) == (dy > 0);  // inner = floor(m)
            const int j0 = static_cast<int>(std::ceil(std::fmin(sy, ey)));
            const int j1 = static_cast<int>(std::floor(std::fmax(sy, ey)));
            for (int j = j0; j <= j1; ++j) {
                const double m = sx + (j - sy) * slope;
                const int fl = static_cast<int>(std::floor(m)), ce = static_cast<int>(std::ceil(m));
                const int inner = innerLeft ? fl : ce, outer = innerLeft ? ce : fl;
                if (inner == m || !inRect(inner, j) || !inRect(outer, j)) continue;
                const int r = ownBlendPixel(dst, outer, j, inner, j, firstChannel, lastChannel,
                                            std::fabs(m - outer), std::fabs(m - inner));
                if (r != kBlendDone) return r;
            }
        }
    }
    return kBlendDone;
}
