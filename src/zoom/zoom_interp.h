// One description per interpolation: everything the zoom engine does
// differently for nearest neighbour, linear and cubic comes from here (the
// table builders, the source span of a piece, the row buffers and their
// sizes, the interpolation a small image falls back to).
//
// Adding an interpolation: a row in kZoomInterpolations (zoom_interp.cpp),
// its reference kernels (zoom_kernels.cpp or a file of its own listed in
// zoom.cmake) and their slots in fillZoom (zoom_table.cpp); the public
// constant and its check live in zel.h and zoom.cpp.
#ifndef ZEL_ZOOM_ZOOM_INTERP_H
#define ZEL_ZOOM_ZOOM_INTERP_H

#include <cstdint>

// The weights an axis table holds per destination pixel.
enum ZoomWeights : int {
    kZoomNoWeights,     // the index alone
    kZoomFixedWeights,  // 14-bit pairs (x) or the weight of the second row (y)
    kZoomFractions,     // the float fraction past the index
};

// How an index near the end of the source is kept readable.
enum ZoomEdge : int {
    kZoomEdgeClamp,  // the index is clamped into the region
    // The pair (r, r + 1) stays inside the region: the last index steps back
    // one with full weight on its second pixel, except for a one-pixel region
    // at the image's left (top) edge, read alone.
    kZoomEdgePair,
    // The four taps r - 1 .. r + 2 stay inside the image: at the first pixel
    // the window moves in by one, at the last two it moves back (fraction 2
    // on the last pixel).
    kZoomEdgeFour,
};

struct ZoomInterpolation {
    const char *name;
    int tapsBefore, tapsAfter;  // source pixels read before and after an index
    int rowBuffers;             // filtered rows a piece keeps (0: none)
    // Positions are pixel centres: the step is w / Wd on an integral ratio,
    // and a non-integral one starts half a pixel in. Otherwise the first and
    // last destination pixels land on the first and last source pixels.
    bool centred;
    ZoomWeights weights, weights32;  // below 32 bits and at 32 bits
    ZoomEdge edge;
    int minSource;  // image width and height it needs, else `narrower` runs
    int narrower;
};

// The description of ZEL_INTER_NN, _LINEAR or _CUBIC.
const ZoomInterpolation &ownZoomInterpolation(int interp);

// Bytes of one row buffer for a rectangle of width columns and nCh channels
// (pixel order; planar passes nCh = 1), with slack for vector reads: 16-bit
// values where the weights are fixed-point, floats otherwise.
int64_t ownZoomRowBufferBytes(int interp, int depthBits, int width, int nCh);

#endif
