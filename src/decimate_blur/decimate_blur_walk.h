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

// Fills fields 9-16, 20-25, 29 and 30 of the state for a piece whose
// destination starts at (dstX, dstY) of dstImage (an image held in memory).
// srcImage null: a block walk (src, srcStep and srcPlane set by the caller).
void ownDecimateBlurGeometry(const ZelImage *srcImage, const ZelImage *dstImage,
                             DecimateBlurState &st, int xMask, int yMask, int srcX, int srcY,
                             int dstX, int dstY, int interpolate);

// Pieces across and down for a tiled source.
void ownDecimateBlurPieces(const ZelImage *srcImage, int dstW, int dstH, int *nx, int *ny);

#endif
