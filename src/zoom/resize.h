// Decimation, zoom and resize. zelResize hands super-sampling to zelDecimate
// and everything else to zelZoom, the enlargement engine.
#ifndef ZEL_GEOMETRY_GEOMETRY_H
#define ZEL_GEOMETRY_GEOMETRY_H

#include "zel.h"

int zelZoom(ZelImage *srcImage, ZelImage *dstImage, int xDst, int xSrc, int yDst, int ySrc,
            int interpolate);

#endif
