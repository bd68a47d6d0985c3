// The plan of one zoom: regions and channels of both images, the rectangle,
// the write mask and the per-row and per-column source tables of the whole
// rectangle in image coordinates. The untiled engine and the tiled driver
// both run pieces of one plan, so a tiled run samples every destination
// pixel exactly where the untiled run does.
#ifndef ZEL_GEOMETRY_ZOOM_PLAN_H
#define ZEL_GEOMETRY_ZOOM_PLAN_H

#include <cstdint>

#include "frame/memory.h"
#include "zoom/zoom.h"
#include "zel.h"

// One image's region: clipped to the image and to the image's own mask.
struct ZoomRegion {
    int xOff, yOff, w, h;
    int c0, cEnd;
};

// Source indices and weights along one axis, one entry per destination
// pixel of the rectangle. idx is an image coordinate: the sample used by
// nearest neighbour, the first of two (linear) or the second of four (cubic).
struct ZoomAxisTable {
    OwnBlock idx;   // int
    OwnBlock w16;   // linear 8/16-bit x: int16 pairs; y: int
    OwnBlock frac;  // float
    int lo = 0, hi = 0;  // lowest and highest image coordinate read
};

class ZoomPlan {
public:
    ZoomPlan() = default;
    ZoomPlan(const ZoomPlan &) = delete;
    ZoomPlan &operator=(const ZoomPlan &) = delete;
    ~ZoomPlan();

    // 1 when there is work; 0 when the call ends (reported where needed).
    int prepare(ZelImage *srcImage, ZelImage *dstImage, double xScale, double yScale,
                int interpolate, double xStart, double yStart, double xMap, double yMap,
                int xRem, int yRem, bool limitSize);

    // Runs the destination pixels [dx0, dx0 + pw) x [dy0, dy0 + ph) of the
    // rectangle. The source elements are read from srcBase, which holds image
    // pixel (bx, by) of the source at element 0 (channel 0, row stride srcStep
    // bytes, planes of srcPlaneBytes, srcCols pixels per row); dstBase is pixel (0, 0) of a buffer
    // whose pixel (dstX0, dstY0) is destination rectangle pixel (dx0, dy0).
    // 1 on success, 0 after an allocation failure, reported unless `report`
    // is false (a band on a worker thread).
    int runPiece(int dx0, int pw, int dy0, int ph, const char *srcBase, int bx, int by,
                 int srcCols, int srcStep, int64_t srcPlaneBytes, char *dstBase, int dstStep,
                 int64_t dstPlaneBytes, int dstX0, int dstY0, bool report = true) const;

    // Image rectangle of source pixels that the given destination span reads.
    void sourceSpan(int dx0, int pw, int dy0, int ph, int *x0, int *y0, int *x1, int *y1) const;

    ZelImage *src = nullptr;
    ZelImage *dst = nullptr;
    int interp = 0;
    int bits = 0;
    int W = 0, H = 0, nCh = 0;
    ZoomRegion s{}, d{};
    ZoomAxisTable tx, ty;
    ZoomKernel kernel = nullptr;

private:
    int makeMask(double xScale, double yScale);
    int makeTables(double xStart, double yStart, double xMap, double yMap, int xRem, int yRem);

    ZelImage *tempMask_ = nullptr;
    const unsigned char *mask_ = nullptr;
    int maskStep_ = 0, maskBit_ = 0;
};

// Report sites of the zoom that the engine and the tiled driver share.
extern const char kZoomFunction[];
extern const char kZoomFile[];
constexpr int kZoomLineNoMemory = 497;
constexpr int kZoomLineReadTile = 1005;
constexpr int kZoomLineBands = 498;  // a band of an image in memory could not be had

#endif
