// Row work of the copy and the fill on regions held in memory.
#ifndef ZEL_COPY_COPY_ROWS_H
#define ZEL_COPY_COPY_ROWS_H

#include <cstdint>

// A region of planes x height rows of width pixels, k elements of
// elementSize bytes per pixel and plane; pixels step by srcPix / dstPix
// bytes, rows by the steps, planes by the plane sizes. With a mask, only the
// pixels whose bit (maskBit + x) of mask row y is 1 are written.
struct CopyRegion {
    const char *src = nullptr;
    char *dst = nullptr;
    int64_t srcStep = 0, dstStep = 0, srcPlane = 0, dstPlane = 0, srcPix = 0, dstPix = 0;
    int planes = 1, k = 1, elementSize = 1, width = 0, height = 0;
    const char *mask = nullptr;
    int64_t maskStep = 0;
    int maskBit = 0;
};

void ownCopyRegion(const CopyRegion &c);

// Every element of the region (src unused) receives the elementSize bytes
// of value.
void ownFillRegion(const CopyRegion &c, const void *value);

// W bits from bit dOff of each of H rows set to v (0 or 1), other bits kept.
void ownFillBits(char *d, int dOff, int W, int H, int dStep, int v);

#endif
