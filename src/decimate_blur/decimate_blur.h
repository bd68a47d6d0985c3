// Decimation with blur: the working record handed to the kernels, the
// sampling tables and the kernels.
//
// The source (or a border-filled block of it) is walked row by row keeping
// one column sum per source column: at walk step r, column sum i is the sum
// of the in-image part of the yMask rows r .. r + yMask - 1 of the box area
// in column i (rows outside the image count 0; a block has no outside).
// Box sums S(r, i) = column sums i .. i + xMask - 1 are formed only where a
// destination pixel samples them, slid from one sampled index to the next.
// Nearest neighbour takes S x w, linear and cubic interpolate box sums in
// single precision (32f: double for nearest and linear) and convert by
// truncation.
#ifndef ZEL_FILTER_DEXT_H
#define ZEL_FILTER_DEXT_H

#include <cstdint>

#include "zel.h"

struct DecimateBlurState {
    int nCh;      // channels to process
    int dstChan;  // first destination channel index
    int srcChan;  // first source channel index
    int planar;   // dataOrder of the images (1 = planar)
    int srcPix;   // elements between horizontally adjacent source pixels
    int dstPix;   // the same for the destination
    int xMask;    // box size after the limits
    int yMask;
    int blockW;        // source columns the walk covers
    int blockLast;     // index of the last source row the walk covers
    int dstBit;        // 1-bit: destination's first pixel column
    int srcBit;        // 1-bit: first source column read
    int64_t dstPlane;  // planar: elements between destination planes; else 1
                       // (a tile's planes may hold more than 2^31 elements)
    int64_t srcPlane;  // the same for the source or block
    int dstStep;       // bytes between destination rows
    int srcStep;       // bytes between source (block) rows
    int dstCols;       // destination columns of the piece
    int srcCols;       // source columns of the piece (last column index + 1)
    int srcRows;       // source rows of the piece (last row index + 1)
    int initRows;      // rows summed into the column sums before the first step
    int firstCol;      // first column-sum index fed from inside the image
    int growRows;      // walk steps before which rows only enter; the row leaving
                       // at step r is r - growRows rows below the first row read
    int lastCol;       // column-sum index after the last one fed from the image
    int shrinkFrom;    // walk step from which rows only leave
    int sumLen;        // column-sum entries the kernel clears
    float weight;      // 1 / (xMask * yMask)
    int direct;        // 1: the source image itself is walked; 0: a block
    int droppedRows;   // rows the end correction removed from the source height
    char *dst;         // first destination element of the piece
    const char *src;   // first source (block) element the walk reads
    int dstRows;       // destination rows of the piece
};

// Sampling tables of one call, or of one piece relative to its first entry.
struct DecimateBlurTables {
    int *cols;       // column indices (colLen entries, zero after the meaningful ones)
    int *rows;       // row indices (rowLen entries)
    float *colFrac;  // linear and cubic: fractions, else null
    float *rowFrac;
};

// Tables for nearest neighbour (positions from 0.5) and for linear and
// cubic (positions from 0, with fractions). The end corrections may lower
// srcW and srcH; the rows removed from srcH are returned.
int ownDecimateBlurTablesNN(int dstW, int colLen, int rowLen, double xStep, double yStep, int *cols,
                            int *rows, int *srcW, int *srcH);
int ownDecimateBlurTables(int dstW, int colLen, int rowLen, double xStep, double yStep, int *cols,
                          int *rows, float *colFrac, float *rowFrac, int *srcW, int *srcH,
                          int interpPlus2);

// Kernels: state, column and row tables, column sums; linear and cubic also
// the fraction tables and row buffers (one horizontally interpolated row
// each, padded; cubic's fifth buffer holds a row of box sums).
using DecimateBlurNNFn = void (*)(const DecimateBlurState &, const int *cols, const int *rows,
                                  void *sums);
using DecimateBlurInterpFn = void (*)(const DecimateBlurState &, const int *cols, const int *rows,
                                      void *sums, const float *colFrac, const float *rowFrac,
                                      float *const *rowBufs);

void ownDecimateBlurNN_1u(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurNN_8u(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurNN_16u(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurNN_32f(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurLinear_8u(const DecimateBlurState &, const int *, const int *, void *,
                              const float *, const float *, float *const *);
void ownDecimateBlurLinear_16u(const DecimateBlurState &, const int *, const int *, void *,
                               const float *, const float *, float *const *);
void ownDecimateBlurLinear_32f(const DecimateBlurState &, const int *, const int *, void *,
                               const float *, const float *, float *const *);
void ownDecimateBlurCubic_8u(const DecimateBlurState &, const int *, const int *, void *,
                             const float *, const float *, float *const *);
void ownDecimateBlurCubic_16u(const DecimateBlurState &, const int *, const int *, void *,
                              const float *, const float *, float *const *);
void ownDecimateBlurCubic_32f(const DecimateBlurState &, const int *, const int *, void *,
                              const float *, const float *, float *const *);

// The state the wide-sum twins cover (decimate_blur_table.h): 8u and 16u,
// window sums within 32 bits. They keep the column sums of every channel
// of a pixel-order row side by side: the column-sum buffer needs srcPix
// times the entries, row buffers and the cubic box row nCh times.
bool ownDecimateBlurFastFits(const DecimateBlurState &st, int depth);
// The column-sum buffer of an 8u or 16u walk whose column sums take
// `entries` 64-bit entries holds ownDecimateBlurScratchWords(entries) 32-bit
// words: 8 x (blockW + 2 xMask + 8) x channels side by side and 1024 more
// at least. The faster kernels keep their column sums from word 0 and lay
// their box rows and sampling plans out after them; the SSE2 and NEON ones
// keep a row of box sums from word ownDecimateBlurScratch(st) on.
inline int ownDecimateBlurScratch(const DecimateBlurState &st) {
    return (st.blockW + 2 * st.xMask + 8) * (st.planar ? 1 : st.srcPix);
}
inline int64_t ownDecimateBlurScratchWords(int64_t entries) { return 8 * entries + 1024; }

// The cubic through four samples at -1, 0, 1, 2, evaluated at t in [0, 1):
// grouped form of the horizontal and vertical passes.
inline float ownDecimateBlurCubicValue(float a, float b, float c, float d, float t) {
    const float tt = t * t - t;
    const float C = 0.25f * tt;
    const float B = 0.5f * 0.3333333432674408f * (t - 0.5f) * tt;
    const float A = t - 3.0f * B;
    return b + (c - b) * A + (d - a) * B + (d - c - b + a) * C;
}

// The cubic kernels' dot-product form, shared by the reference and the
// twins: row weights w (c3 t^3 + c2 t^2 + c1 t + c0) for the rows above, at,
// below and two below the sample.
static inline void ownDecimateBlurCubicRowWeights(float w, float t, float out[4]) {
    static const float c3[4] = {-1.0f / 6.0f, 0.5f, -0.5f, 1.0f / 6.0f};
    static const float c2[4] = {0.5f, -1.0f, 0.5f, 0.0f};
    static const float c1[4] = {-1.0f / 3.0f, -0.5f, 1.0f, -1.0f / 6.0f};
    static const float c0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float t2 = t * t, t3 = t2 * t;
    for (int k = 0; k < 4; ++k) out[k] = w * (c3[k] * t3 + c2[k] * t2 + c1[k] * t + c0[k]);
}

// Pixels [head, bodyEnd) of a destination row go in groups (grouped form,
// ownDecimateBlurCubicValue), the others one at a time (dot-product form):
// the head runs up to the first element address that is a multiple of 8
// bytes; a body of at most 15 pixels leaves the whole row to single pixels.
static inline void ownDecimateBlurCutRow(const char *row, int64_t pixBytes, int cols, int group,
                                         int *head, int *bodyEnd) {
    int h = 0;
    while (h < cols && (reinterpret_cast<uintptr_t>(row + h * pixBytes) & 7) != 0) ++h;
    const int body = (cols - h) / group * group;
    if (body <= 15) {
        *head = cols;
        *bodyEnd = cols;
    } else {
        *head = h;
        *bodyEnd = h + body;
    }
}

#endif
