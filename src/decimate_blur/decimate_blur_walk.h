// Decimation with blur after the checks: regions, tables, geometry of the
// walk and the three walks (plain images, tiled source, tiled destination).
#ifndef ZEL_FILTER_DEXT_WALK_H
#define ZEL_FILTER_DEXT_WALK_H

#include <cmath>

#include "decimate_blur/decimate_blur.h"

// Nearest integer to v - 0.5 in the current rounding mode: the floor of v
// except at exact integers, the way the grid has always been formed.
inline int ownFloorByRounding(double v) { return static_cast<int>(std::nearbyint(v - 0.5)); }

void ownDecimateBlurRect(const ZelImage *srcImage, ZelImage *dstImage, double xScale,
                         double yScale, double xStep, double yStep, int interpolate,
                         int xMaskSize, int yMaskSize);

// Where one piece of a walk reads and writes.
struct DecimateBlurPiece {
    // The source image, or null for a block walk (src, srcStep and srcPlane
    // set by the caller).
    const ZelImage *src;
    const ZelImage *dst;  // an image held in memory
    int srcX, srcY;       // first source pixel of the piece (with src only)
    int dstX, dstY;       // first destination pixel of the piece
    int interpolate;
};

// Fills fields 9-16, 20-25, 29 and 30 of the state for a piece; the box
// size is the state's xMask x yMask.
void ownDecimateBlurGeometry(const DecimateBlurPiece &piece, DecimateBlurState &st);

// Pieces across and down for a tiled source.
void ownDecimateBlurPieces(const ZelImage *srcImage, int dstW, int dstH, int *nx, int *ny);

#endif
