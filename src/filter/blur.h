// Box blur: the driver's region helper and the box-sum kernels.
//
// A kernel blurs a W x H rectangle from a source block whose pixel (0, 0)
// is the top-left cell of the first output's window; the block is
// (W + nCols) x (H + nRows) pixels, one column and one row more than the
// windows need. Every output is the window sum times blurWeight, the
// single-precision reciprocal of the window area: integer depths truncate
// the exact product, 32F rounds it toward zero to single precision.
#ifndef ZEL_FILTER_BLUR_H
#define ZEL_FILTER_BLUR_H

#include <cstdint>

#include "frame/memory.h"
#include "zel.h"

// Region and 1-based inclusive channel range of one image; 0 when no
// channel is left to process (an alpha channel that is not the last, or a
// one-channel image whose only channel is alpha).
// Processed channels of a kernel call: block channels first .. last
// (1-based), the first of them written to destination channel dstFirst.
struct BlurChannels {
    int first, last, dstFirst;
};
BlurChannels ownBlurChannels(const ZelImage *block, const ZelImage *dst);

int ownBlurRegion(const ZelImage *image, int *x, int *y, int *width, int *height, int *first,
                  int *last);

// One kernel call: a width x height rectangle of dst from the block, whose
// pixel (0, 0) is the top-left cell of the first output's window of nRows x
// nCols cells (anchor at anchorX, anchorY of the window); mask, when not
// null, is the piece of the write mask for the rectangle; every output is
// the window sum times blurWeight.
struct BlurRequest {
    const ZelImage *block, *dst, *mask;
    int width, height;
    int nRows, nCols, anchorX, anchorY;
    float blurWeight;
    // Working memory for the kernel's buffers (32-byte aligned), or null:
    // a kernel whose buffers do not fit allocates its own.
    void *scratch = nullptr;
    int64_t scratchBytes = 0;
    // A walk cut into strips of consecutive rows, its column sums carried
    // in `scratch` from one strip's call to the next: kBlurCarryFirst forms
    // them, kBlurCarryOn takes them as the strip before left them (the
    // bytes are those of one call over all the rows). The 32F and 32S
    // generic and pixel kernels carry; kBlurCarryNone is a whole walk.
    int carry = 0;
    // A band of a walk split into bands of rows: the column sums at the
    // band's first row, as the walk from the first row leaves them there
    // (ownBlurCarryColumns), taken instead of forming them from the block;
    // processed channel k's sum of column i at start[k * columns + i], with
    // columns = width + nCols (the three-channel 32F front: three channels
    // of width + nCols - 1 columns). Null: the kernel forms them.
    const float *start = nullptr;
    // Rows of the whole walk when this is a band of it (0: height): the
    // kernel that takes a band is the one that takes the whole walk.
    int walkHeight = 0;
};
enum : int { kBlurCarryNone = 0, kBlurCarryFirst = 1, kBlurCarryOn = 2 };

// The column sums of a 32F or 32S walk carried down the rows of a block,
// for the columns of a chunk of it: the arithmetic of the kernel that takes
// the walk (the generic kernel's, or with `fast` the three-channel front's),
// so a band starting at any row gets the sums the walk from the first row
// has there. `src` is the strip's first block row at the chunk's first
// column and first processed channel; rows, columns and channels are
// `row`, `pixel` and `channel` bytes apart.
struct BlurChain {
    const char *src;
    int64_t row, pixel, channel;
    int channels, columns, nRows;
    bool ints, fast;
    // Room for channels x columns floats, or null: the channels of a pixel
    // that lie side by side are then walked as one run of elements.
    float *work;
};
// Where a walk stops and which of its rows' sums it keeps: the sums at
// row `last` are the walk's last; at rows[i] (increasing, i from *next on)
// they are copied to snaps + i * snapRow + k * snapChannel (channel k).
struct BlurKeep {
    int last;
    const int *rows;
    int count;
    int *next;
    float *snaps;
    int64_t snapRow, snapChannel;
};
// Walks rows y0 .. y1 - 1 of the block (their strip held at src, with the
// nRows rows after it): row 0 forms the sums, every row up to keep.last
// passes them on to the next. `sums` holds channel k's column i at
// sums[k * columns + i]. Rounds toward zero as the kernels do.
void ownBlurCarryColumns(const BlurChain &b, int y0, int y1, const BlurKeep &keep, float *sums);

// True when the 32F three-channel front takes a call of this block,
// destination and rectangle (the others run the pixel or generic kernel).
bool ownBlurFast32fTakes(const ZelImage *block, const ZelImage *dst, int width, int height);

// Bytes of working memory that cover the buffers of whichever kernel takes
// a request of this width, window and block image; -1 when they cannot fit
// an int.
int64_t ownBlurScratchBytes(const ZelImage *block, int width, int nCols);
// A kernel's buffer of `bytes`: the request's scratch when it is that
// large, else (not when carrying) new memory held by `own`; null when none
// can be had.
void *ownBlurBuffer(const BlurRequest &q, int64_t bytes, OwnBlock &own);

// Generic kernels: 1 on success, 0 when the column sums cannot be had.
// The fronts: 0 when they do not apply, 1 when done, -4 without memory.
typedef int (*BlurKernel)(const BlurRequest &q);

int ownBlur_1u(const BlurRequest &q);
int ownBlur_8u(const BlurRequest &q);
int ownBlur_8s(const BlurRequest &q);
int ownBlur_16u(const BlurRequest &q);
int ownBlur_16s(const BlurRequest &q);
int ownBlur_32s(const BlurRequest &q);
int ownBlur_32f(const BlurRequest &q);
int ownBlurFast_8u(const BlurRequest &q);
int ownBlurFast_32f(const BlurRequest &q);

// ---- vector paths -------------------------------------------------------------

// Step and size record of the three-channel vector paths (all in bytes
// unless noted).
struct BlurFastParams {
    int srcRowStep;    // bytes between source rows
    int dstRowStep;    // bytes between destination rows
    int maskRowStep;   // bytes between mask rows, 0 without a mask
    int srcPixelStep;  // pixel order: bytes between pixels; planar: between planes
    int dstPixelStep;  // the same for the destination
    int height;        // rows to produce
    int windowBytes;   // nCols groups of the column-sum buffer
    int nRows;
    int srcWindowStep;  // nRows source rows
    int bulkWidth;      // pixels walked by whole mask bytes (all of them without a mask)
    int groups;         // column groups after the leading zero group: W + nCols - 1
    int tailWidth;      // pixels taken bit by bit after the bulk
    // The column sums at the first row (channel c's group k at
    // start[c * groups + k]), or null to form them.
    const float *start = nullptr;
};

// Float three-channel path: column and window sums in single precision,
// every operation rounded toward zero (the caller sets that rounding).
// buffer holds groups + 1 groups of four floats.
void ownBlurFastPixel_32f(const char *src, char *dst, const unsigned char *mask, float *buffer,
                          const BlurFastParams &p, float blurWeight);
void ownBlurFastPlane_32f(const char *src, char *dst, const unsigned char *mask, float *buffer,
                          const BlurFastParams &p, float blurWeight);
using BlurFast32fFn = void (*)(const char *src, char *dst, const unsigned char *mask, float *buffer,
                               const BlurFastParams &p, float blurWeight);

// 8-bit engine for pixel-order rows of c = 1..4 interleaved channels (a
// planar image is run plane by plane with c = 1). Column sums are 16-bit
// and wrap, which is exact while the window area is at most 256 cells.
// Window sums come from prefix sums along the row (also wrapping), so the
// cost per output does not depend on the window. Block channels
// firstChannel .. firstChannel + writeCount - 1 (0-based) of every pixel
// are stored into destination channels dstChannel onwards.
struct Blur8uRows {
    const uint8_t *src;   // block pixel (0, 0)
    int srcStep;          // bytes between block rows
    uint8_t *dst;         // first output pixel (its channel 0)
    int dstStep;          // bytes between destination rows
    int dstPixel;         // elements between destination pixels
    const uint8_t *mask;  // bit (0, 0) of the mask, or null
    int maskStep;
    int channels;  // c, elements per block pixel
    int firstChannel, writeCount, dstChannel;
    int width, height, nRows, nCols;
    float weight;
    uint16_t *colSums;  // (width + nCols - 1) * c + 16 elements
    uint16_t *prefix;   // (width + nCols) * c + 16 elements
    uint8_t *row;       // width * c + 32 bytes: a finished row when it is not stored directly
};
typedef void (*Blur8uRowsFn)(const Blur8uRows &);
// Stores row y of finished pixels (r.row, c elements each) into the
// destination: the channel range, through the mask.
void ownBlurStoreRow_8u(const Blur8uRows &r, int y);

// The 8S, 16U and 16S engine: 32-bit column sums, the window sums taken
// along the row from them, exact for windows of at most 32768 cells.
// Elements are of the depth's type.
struct BlurWideRows {
    const char *src;  // block pixel (0, 0)
    int srcStep;
    char *dst;  // first output pixel (its channel 0)
    int dstStep;
    int dstPixel;         // elements between destination pixels
    const uint8_t *mask;  // bit (0, 0) of the mask, or null
    int maskStep;
    int channels;
    int firstChannel, writeCount, dstChannel;
    int width, height, nRows, nCols;
    double weight;
    int32_t *colSums;  // (width + nCols - 1) * c + 16 elements
    char *row;         // width * c elements: a finished row when not stored directly
};
typedef void (*BlurWideRowsFn)(const BlurWideRows &);
// Stores row y of r.row (elements of elemSize bytes): channel range, mask.
void ownBlurStoreRowWide(const BlurWideRows &r, int y, int elemSize);
// The front for 8S, 16U, 16S and 8U windows above 256 cells (the fronts'
// results: 0, 1 or -4).
int ownBlurFastWide(const BlurRequest &q);

#endif
