// Perspective warping: the geometry shared by both warp directions (matrix
// <-> quadrangle, convexity test), the quadrangle spans and edge blending,
// the row pass that produces source positions, and the pixel kernels.
//
// All geometry is double precision. Source positions are single-precision
// whole-image coordinates of the source, pixel centres on integers.
#ifndef ZEL_GEOMETRY_WARP_H
#define ZEL_GEOMETRY_WARP_H

#include "image/image.h"
#include "zel.h"

// ---- transform ----------------------------------------------------------------

// quad = the rectangle's corners (left, top), (right, top), (right, bottom),
// (left, bottom) mapped through coeffs; no test on w (0/0 gives NaN).
void ownPerspectiveQuad(const double coeffs[3][3], int left, int top, int right, int bottom,
                        double quad[4][2]);
// The quadrangle of an image's clipped region rectangle; reports its failures.
void zelGetPerspectiveQuad(const ZelImage *image, const double coeffs[3][3], double quad[4][2]);
// The closed-form matrix taking the rectangle onto quad (direct = 1) or its
// adjugate, taking quad back onto the rectangle (direct = 0); right > left
// and bottom > top.
void ownPerspectiveMatrix(int left, int top, int right, int bottom, const double quad[4][2],
                          double matrix[9], int *orientation, int direct);
// 1 convex with positive turns, 0 convex with negative turns, -5 degenerate
// (a zero or NaN turn, or a vertex that is not finite), -4 concave.
int ownCheckQuadrangle(const double quad[4][2]);

// ---- spans and edge blending ------------------------------------------------------

enum : int { kPolygonCapacity = 64 };  // clipping at most doubles the count per pass

// Clips a polygon of *count vertices to the rectangle in place (work is
// scratch space of the same capacity); *count becomes 0 when nothing remains.
void ownClipPolygon(double (*polygon)[2], double (*work)[2], int *count, int left, int top,
                    int right, int bottom);
// Covered columns of the rows ceil(min y) .. floor(max y) of a convex polygon.
void ownPolygonSpans(const double (*polygon)[2], int count, int orientation, int *leftSpans,
                     int *rightSpans);
// 1 with the span arrays (release both with ownFree), 0 when no pixel
// centre of the rectangle lies in the quadrangle, ZEL_STS_NO_MEMORY when the
// arrays could not be allocated (nothing is held then).
int ownQuadSpans(const double quad[4][2], int left, int top, int right, int bottom, int orientation,
                 int **leftSpans, int **rightSpans, int *firstRow, int *lastRow);
// Outcome of the edge blending: done, or stopped at a tile of a tiled
// destination that could not be had for reading or for writing (the pixel
// and every one after it left as they were).
enum : int { kBlendDone = 0, kBlendNoRead = 1, kBlendNoWrite = 2 };
int ownBlendPixel(const ZelImage *dst, int outerX, int outerY, int innerX, int innerY,
                  int firstChannel, int lastChannel, double outerWeight, double innerWeight);
int ownBlendQuadEdges(const ZelImage *dst, const double quad[4][2], int left, int top, int right,
                      int bottom, int orientation);

// ---- row pass -------------------------------------------------------------------

// Columns skip .. skip + n - 1 of the row x[j] = (a0 + a1 j) / (d0 + d1 j)
// and y[j] = (b0 + b1 j) / (d0 + d1 j) into buffer[0 .. n-1] and
// buffer[n .. 2n-1], exactly as a call for the whole row would produce them.
// Lanes of four: the first group holds d0 + d1 l (l = 0..3), every later
// group adds 4 d1 to the previous one, and each quotient is the exact
// single-precision one.
using PerspectiveRowFn = void (*)(float *buffer, int skip, int n, float d0, float d1, float a0,
                                  float a1, float b0, float b1);
void ownPerspectiveRowFrom(float *buffer, int skip, int n, float d0, float d1, float a0, float a1,
                           float b0, float b1);

// ---- kernels --------------------------------------------------------------------

// One call of a kernel. The source is an image or a block of it: srcStart
// is the first processed channel of whole-image source pixel (srcX0, srcY0),
// and the block holds columns srcX0 .. srcX1 and rows srcY0 .. srcY1. Taps
// are located with the whole image's limits srcMaxX / srcMaxY and then
// addressed relative to the block, so a tiled piece samples exactly what
// the untiled call samples.
struct WarpKernelArgs {
    const char *srcStart;
    int srcX0, srcY0, srcX1, srcY1;
    int srcLineStep;
    int srcChan;   // nChannels (pixel order) or plane size in bytes (planar)
    int srcFirst;  // pixel order: the first processed channel, whose element srcStart is
    int srcMaxX, srcMaxY;

    // Inside / clipped: dstStart is destination region pixel (colSkip,
    // rowSkip), W x H pixels from there. Spans: dstStart is whole-image
    // destination pixel (dstX0, dstY0); rows firstRow .. lastRow of the spans,
    // limited to rows rowLo .. rowHi and columns colLo .. colHi.
    char *dstStart;
    int dstLineStep;
    int dstChan;
    int dstBitOffset;  // 1-bit: bit position of dstStart's pixel in its byte
    int channelCount;
    int W, H, rowSkip, colSkip;
    OwnRect rect;  // clipped family: the source rectangle (whole-image)
    int firstRow, lastRow;
    const int *leftSpans, *rightSpans;
    int dstX0, dstY0, rowLo, rowHi, colLo, colHi;

    double M[9];
    int interp;
    float *buffer;  // 8 bytes per pixel of the widest row, 32-byte aligned
    // The destination shares bytes with the source: the rows are sampled by
    // the plain samplers, which read each pixel's source just before it is
    // stored, as the reference orders them.
    bool sharesBytes = false;
};

using WarpKernel = void (*)(const WarpKernelArgs &a);

// Which destination pixels a kernel visits: every pixel of the region,
// those whose source position lies in the source rectangle, or the spans.
enum WarpFamily : int { kWarpInside, kWarpClipped, kWarpSpans };

// Bounding box (x0, y0, x1, y1) of the source positions, pulled as the
// kernels pull them, that a call of the family's kernel with these
// arguments samples (the clipped family tests a.rect); false when it
// samples none. Destination addresses are not used.
bool ownWarpFootprint(const WarpKernelArgs &a, WarpFamily family, int box[4]);

void ownWarpInside_1u(const WarpKernelArgs &a);
void ownWarpClipped_1u(const WarpKernelArgs &a);
void ownWarpSpans_1u(const WarpKernelArgs &a);
void ownWarpInside_8u_Px(const WarpKernelArgs &a);
void ownWarpInside_8u_Pl(const WarpKernelArgs &a);
void ownWarpInside_16u_Px(const WarpKernelArgs &a);
void ownWarpInside_16u_Pl(const WarpKernelArgs &a);
void ownWarpInside_32f_Px(const WarpKernelArgs &a);
void ownWarpInside_32f_Pl(const WarpKernelArgs &a);
void ownWarpClipped_8u_Px(const WarpKernelArgs &a);
void ownWarpClipped_8u_Pl(const WarpKernelArgs &a);
void ownWarpClipped_16u_Px(const WarpKernelArgs &a);
void ownWarpClipped_16u_Pl(const WarpKernelArgs &a);
void ownWarpClipped_32f_Px(const WarpKernelArgs &a);
void ownWarpClipped_32f_Pl(const WarpKernelArgs &a);
void ownWarpSpans_8u_Px(const WarpKernelArgs &a);
void ownWarpSpans_8u_Pl(const WarpKernelArgs &a);
void ownWarpSpans_16u_Px(const WarpKernelArgs &a);
void ownWarpSpans_16u_Pl(const WarpKernelArgs &a);
void ownWarpSpans_32f_Px(const WarpKernelArgs &a);
void ownWarpSpans_32f_Pl(const WarpKernelArgs &a);

// One row segment of an 8u pixel-order kernel: n positions (xs, ys) into
// consecutive destination pixels from d; clipped applies the rectangle test.
using WarpSampleRowFn = void (*)(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped);
void ownWarpSampleRow_8u_Px(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                            char *d, int clipped);
// The same for 8u planar images, every processed plane.
void ownWarpSampleRow_8u_Pl(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                            char *d, int clipped);
// One row segment of a 16u or 32f kernel, pixel order or planar (linear
// and cubic; nearest neighbour takes the offsets below).
using WarpSampleRowFFn = void (*)(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                  char *d, int clipped, int planar);
void ownWarpSampleRow_16u(const WarpKernelArgs &a, const float *xs, const float *ys, int n, char *d,
                          int clipped, int planar);
void ownWarpSampleRow_32f(const WarpKernelArgs &a, const float *xs, const float *ys, int n, char *d,
                          int clipped, int planar);
// Nearest-neighbour source offsets (bytes from srcStart) of n positions,
// pixStep bytes between source pixels; -1 where the clipped family skips.
// offsets may alias xs.
using WarpOffsetsFn = void (*)(const WarpKernelArgs &a, int pixStep, const float *xs,
                               const float *ys, int n, int clipped, int *offsets);
void ownWarpNearestOffsets(const WarpKernelArgs &a, int pixStep, const float *xs, const float *ys,
                           int n, int clipped, int *offsets);
// Whether every byte offset from a.srcStart into the block, up to `reach`
// bytes past the start of its last pixel (pixBytes bytes from one pixel to
// the next), fits an int: the vector samplers and the offsets rows address
// the block with 32-bit offsets and run only then.
bool ownWarpBlockFits(const WarpKernelArgs &a, int pixBytes, int64_t reach);
// For the vector kernels, the plain sampler's bounds as floats: the pull
// of positions towards `limit` (limit + 1 for nearest and cubic, then for
// linear the bound and the edge it pulls to), and the rectangle as bounds
// that classify a float position exactly as the double comparison with
// the integer bounds does (left, right, top, bottom).
void ownWarpPullBounds(int limit, float *high, float *edge);
void ownWarpRectBounds(const OwnRect &rect, float bounds[4]);

// The 8u cubic weights: entry d (t = d / 512) holds round(16384 L0(t)) and
// round(16384 L1(t)), ties to even.
const short (*ownWarpCubicTable())[2];

#endif
