// The element work of the bitwise operations: region helpers, byte and bit
// runs, and the AND / OR / XOR-with-constant kernels by depth class, plain
// and through a governing 1-bit mask. Kernels work on headers that describe
// pixels in memory; each processes the smallest rectangle of the regions of
// its images, writes only the processed elements of that rectangle (the
// whole-buffer path excepted) and reads nothing of a row past its last one.
#ifndef ZEL_COPY_BITWISE_H
#define ZEL_COPY_BITWISE_H

#include <cstdint>

#include "zel.h"

// x, y, height and width from ownClipRect; xEnd and yEnd from the caller.
struct ClipRect {
    int x, xEnd, y, yEnd, height, width;
};

// The ROI's rectangle cut to the image on the right and bottom (a ROI that
// starts past the edge gives a size of 0 or less), or the whole image.
void ownClipRect(const ZelImage *image, ClipRect *rect);

// Address of the region's first element of `channel`, with the region's
// clipped size (never below 0) and, for 1-bit images, the bit position of
// its first pixel in that byte (0 = most significant bit).
char *ownRegionOrigin(const ZelImage *image, int *width, int *height, int channel, int *bitOffset);

// True when the whole pixel buffers of the images (c may be null) can be
// combined as one run: no alpha, the same size, rowAlign, widthStep and
// dataSize, and every ROI covering its image (a ROI selecting the only
// channel of a one-channel image; a ROI with coi 0 never passes).
bool ownSameLayout(const ZelImage *a, const ZelImage *b, const ZelImage *c, int alpha);

// ---- runs -------------------------------------------------------------------

void ownAndBytes(const char *a, const char *b, char *d, int n);
void ownOrBytes(const char *a, const char *b, char *d, int n);
// Every byte, 16- or 32-bit element of the run XOR the 32-bit pattern, the
// pattern lined up with the run's start.
void ownXorBytes(const char *s, char *d, int n, uint32_t pattern);

// H rows of W bits; destination bits dOff ... dOff + W - 1 of each row are
// replaced, every other bit of the touched bytes keeps its value. Offsets
// are bit positions from the given byte (any value >= 0).
void ownAndBits(const char *a, const char *b, char *d, int aOff, int bOff, int dOff, int W, int H,
                int aStep, int bStep, int dStep);
void ownOrBits(const char *a, const char *b, char *d, int aOff, int bOff, int dOff, int W, int H,
               int aStep, int bStep, int dStep);
// XOR with the lowest bit of pattern.
void ownXorBits(const char *s, char *d, int sOff, int dOff, int W, int H, int sStep, int dStep,
                uint32_t pattern);
// Copies bits.
void ownCopyBits(const char *s, char *d, int sOff, int dOff, int W, int H, int sStep, int dStep);

// Eight mask bits (most significant first) as the byte masks of eight
// 8-bit pixels: byte i of entry m is 0xFF when bit 7 - i of m is set.
extern const uint64_t kMaskExpand[256];

// Copies the W elements of a row (esize bytes each) whose mask bit
// (mOff + x) is 1; other destination elements are not touched.
void ownCopyRowMasked(const char *s, char *d, const char *m, int mOff, int W, int esize);
// The same for W pixels of k elements each, pixels stepping by sStride and
// dStride bytes.
void ownCopyPixelsMasked(const char *s, char *d, const char *m, int mOff, int W, int esize, int k,
                         int sStride, int dStride);

// ---- kernels ------------------------------------------------------------------

typedef int (*BitwiseKernel)(const ZelImage *srcA, const ZelImage *srcB, const ZelImage *dst,
                             const ZelImage *mask, int firstA, int firstB, int firstDst, int nCh,
                             int noCoi, int alpha);
typedef int (*XorSKernel)(const ZelImage *src, const ZelImage *dst, const ZelImage *mask,
                          int xorPattern, int firstSrc, int firstDst, int nCh, int noCoi,
                          int alpha);

#define ZEL_BITWISE_KERNELS(op)                                                                   \
  int own##op##_1u(const ZelImage *, const ZelImage *, const ZelImage *, const ZelImage *, int,   \
                   int, int, int, int, int);                                                      \
  int own##op##_8u(const ZelImage *, const ZelImage *, const ZelImage *, const ZelImage *, int,   \
                   int, int, int, int, int);                                                      \
  int own##op##_16u(const ZelImage *, const ZelImage *, const ZelImage *, const ZelImage *, int,  \
                    int, int, int, int, int);                                                     \
  int own##op##_32s(const ZelImage *, const ZelImage *, const ZelImage *, const ZelImage *, int,  \
                    int, int, int, int, int);                                                     \
  int own##op##Masked_1u(const ZelImage *, const ZelImage *, const ZelImage *, const ZelImage *,  \
                         int, int, int, int, int, int);                                           \
  int own##op##Masked_8u(const ZelImage *, const ZelImage *, const ZelImage *, const ZelImage *,  \
                         int, int, int, int, int, int);                                           \
  int own##op##Masked_16u(const ZelImage *, const ZelImage *, const ZelImage *, const ZelImage *, \
                          int, int, int, int, int, int);                                          \
  int own##op##Masked_32s(const ZelImage *, const ZelImage *, const ZelImage *, const ZelImage *, \
                          int, int, int, int, int, int);
ZEL_BITWISE_KERNELS(And)
ZEL_BITWISE_KERNELS(Or)
#undef ZEL_BITWISE_KERNELS

int ownXorS_1u(const ZelImage *, const ZelImage *, const ZelImage *, int, int, int, int, int, int);
int ownXorS_8u(const ZelImage *, const ZelImage *, const ZelImage *, int, int, int, int, int, int);
int ownXorS_16u(const ZelImage *, const ZelImage *, const ZelImage *, int, int, int, int, int, int);
int ownXorS_32s(const ZelImage *, const ZelImage *, const ZelImage *, int, int, int, int, int, int);
int ownXorSMasked_1u(const ZelImage *, const ZelImage *, const ZelImage *, int, int, int, int, int,
                     int);
int ownXorSMasked_8u(const ZelImage *, const ZelImage *, const ZelImage *, int, int, int, int, int,
                     int);
int ownXorSMasked_16u(const ZelImage *, const ZelImage *, const ZelImage *, int, int, int, int, int,
                      int);
int ownXorSMasked_32s(const ZelImage *, const ZelImage *, const ZelImage *, int, int, int, int, int,
                      int);

// The kernel for a depth (null for 32F and unknown depths).
BitwiseKernel ownPickAndKernel(int depth, bool masked);
BitwiseKernel ownPickOrKernel(int depth, bool masked);
XorSKernel ownPickXorSKernel(int depth, bool masked);

#endif
