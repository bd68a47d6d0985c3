// Copy, fill, the bitwise operations and mask combination. The bitwise
// operations are the library's mask arithmetic: zelAnd intersects masks,
// zelOr sets bits, zelXorS(mask, mask, 1) inverts a mask in place.
#ifndef ZEL_COPY_COPY_H
#define ZEL_COPY_COPY_H

#include "zel.h"

void zelSet(ZelImage *image, int value);
void zelAnd(ZelImage *srcImageA, ZelImage *srcImageB, ZelImage *dstImage);
void zelOr(ZelImage *srcImageA, ZelImage *srcImageB, ZelImage *dstImage);
void zelXorS(ZelImage *srcImage, ZelImage *dstImage, int value);

// The governing mask of up to three masks (each may be null): null with
// code 0 when none, the mask itself with code 0 when one, else a new image
// (code 1) that the caller releases; null with code 2 (no memory) or 3
// (empty common size).
ZelImage *ownCombineMasks(ZelImage *maskA, ZelImage *maskB, ZelImage *maskC, int *code);

#endif
