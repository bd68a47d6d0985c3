// The plan of one zoom: regions and channels of both images, the rectangle,
// the write mask and the per-row and per-column source tables of the whole
// rectangle in image coordinates. The untiled engine and the tiled driver
// both run pieces of one plan, so a tiled run samples every destination
// pixel exactly where the untiled run does.
#ifndef ZEL_GEOMETRY_ZOOM_PLAN_H
#define ZEL_GEOMETRY_ZOOM_PLAN_H

#include <cstdint>

#include "frame/memory.h"
#include "image/temp_image.h"
#include "zoom/zoom.h"
#include "zoom/zoom_interp.h"
#include "zoom/zoom_table.h"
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
    OwnBlock idx;        // int
    OwnBlock w16;        // linear 8/16-bit x: int16 pairs; y: int
    OwnBlock frac;       // float
    int lo = 0, hi = 0;  // lowest and highest image coordinate read
};

// Fills one axis table: n entries from position 0 (half a pixel in where the
// interpolation is centred and rem is not 0) in steps of map, over a source
// region of maxIdx + 1 pixels at regionOff in an image of imageSize pixels.
// rangeTested takes the general conversion of every position even where
// the positions are known to be small (the same entries, more slowly).
// False when the table's memory cannot be had.
bool ownZoomBuildAxis(ZoomAxisTable &t, bool isX, int n, const ZoomInterpolation &zi, int bits,
                      double map, int rem, int maxIdx, int regionOff, int imageSize,
                      bool rangeTested = false);

// A piece of the rectangle: destination columns x .. x + w - 1 and rows
// y .. y + h - 1, counted from the rectangle's corner.
struct ZoomPiece {
    int x, y, w, h;
};

// Where a piece reads: base holds source image pixel (x0, y0) at element 0
// (channel 0), rows of step bytes holding cols pixels, planes of plane bytes.
struct ZoomSource {
    const char *base;
    int x0, y0, cols, step;
    int64_t plane;
};

// Where a piece writes: base is pixel (0, 0) of a buffer (the image or a
// tile) whose pixel (x0, y0) is the piece's first pixel.
struct ZoomTarget {
    char *base;
    int step;
    int64_t plane;
    int x0, y0;
};

class ZoomPlan {
public:
    ZoomPlan() = default;
    ZoomPlan(const ZoomPlan &) = delete;
    ZoomPlan &operator=(const ZoomPlan &) = delete;

    // 1 when there is work; 0 when the call ends (reported where needed).
    // The rectangle is the destination region limited to what the source
    // covers.
    int prepare(const ZoomRequest &request);

    // Runs destination pixels [piece.x, piece.x + piece.w) x [piece.y,
    // piece.y + piece.h) of the rectangle from `from` into `to`. 1 on
    // success, 0 after an allocation failure, reported unless `report` is
    // false (a band of a split call).
    // Runs with `scratch` when given, had by allocate() for pieces at least
    // as wide and as tall.
    struct Scratch {
        OwnBlock colIdx, rowOff, bufs[4];
    };
    // With `shared`, a piece of the whole rectangle's width takes the
    // column offsets and the twin's column tables made once for the call.
    struct Shared {
        const int *colIdx;
        const ZoomColumns *columns;
    };
    int runPiece(const ZoomPiece &piece, const ZoomSource &from, const ZoomTarget &to,
                 bool report = true, const Scratch *scratch = nullptr,
                 const Shared *shared = nullptr) const;
    // The kernel's arguments for a piece: its column offsets written to ci
    // (unless null), its row offsets to ro, its row buffers bufs.
    ZoomKernelArgs kernelArgs(const ZoomPiece &piece, const ZoomSource &from, const ZoomTarget &to,
                              int *ci, int *ro, void *const bufs[4]) const;
    // The piece's column offsets into the source from.
    void columnOffsets(const ZoomPiece &piece, const ZoomSource &from, int *ci) const;
    // Scratch for pieces of up to pw x ph pixels; false when it cannot be had.
    bool allocate(int pw, int ph, Scratch *scratch) const;

    // The cost of the whole rectangle in element operations, as the band
    // split weighs it.
    int64_t work() const;

    // Image rectangle of source pixels that the piece reads.
    void sourceSpan(const ZoomPiece &piece, int *x0, int *y0, int *x1, int *y1) const;

    ZelImage *src = nullptr;
    ZelImage *dst = nullptr;
    int interp = 0;
    int bits = 0;
    int W = 0, H = 0, nCh = 0;
    ZoomRegion s{}, d{};
    ZoomAxisTable tx, ty;
    ZoomEntry kernel;
    bool inPlace = false;  // the source's pixels may share bytes with the destination's
    int wideChannels = 0;  // channels a twin computes per pixel for fewer written, or 0

private:
    int makeMask(double xScale, double yScale);
    int makeTables(const ZoomRequest &request);

    OwnTempImage tempMask_;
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
