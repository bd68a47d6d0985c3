// A decimation run: the geometry, kernel and sampling tables shared by all
// pieces of one zelDecimate call, and the routine that fills one piece from
// a plain or tiled source.
#ifndef ZEL_GEOMETRY_DECIM_RUN_H
#define ZEL_GEOMETRY_DECIM_RUN_H

#include <cstdint>
#include <memory>

#include "frame/memory.h"
#include "decimate/decim.h"
#include "decimate/decim_table.h"
#include "image/image.h"
#include "zel.h"

// Region of an image: first channel, ROI offsets, size clipped to the image,
// processed channel count.
struct DecimRegion {
    int c0, xOff, yOff, w, h, nCh;
};

struct DecimRun {
    ZelImage *src = nullptr;
    DecimRegion srcRegion{};
    int depth = 0, type = 0, nCh = 0;
    int width = 0, height = 0;  // destination rectangle
    float xScale = 1, yScale = 1, xPhase = 0, yPhase = 0;
    int xInterp = 0, yInterp = 0;
    DecimEntry kernel;
    int xStep = 0, yStep = 0;  // DecimJob::xStep, yStep of the run's tables
    // Tables of the whole run, one entry per destination column / row.
    OwnBlock xTaps, yTaps, xRanges, yRanges, xCells, yCells, xOps, yOps, xSpans, ySpans;
    // The twin's plan of the whole run (ownDecimatePlan), or null.
    std::unique_ptr<DecimPlan> plan;
};

enum : int {
    kDecimDone = 1,
    kDecimSourceFailed = 0,   // a source tile or block was not obtained
    kDecimKernelFailed = -1,  // reported by the kernel
    kDecimNoMemory = -2,
    kDecimBandsFailed = -3,  // the scratch of a split piece's bands was not had (not reported)
};

int ownDecimateEffectiveInterpolation(const ZelImage *src, int xDst, int xSrc, int yDst, int ySrc,
                                      int interpolate);
DecimRegion ownDecimateRegion(const ZelImage *image);
// Element count of a byte count, and byte offset of an element count.
ptrdiff_t ownDecimateElements(int64_t bytes, int depth);
ptrdiff_t ownDecimateBytes(ptrdiff_t n, int depth);

// 0 when a table could not be allocated.
int ownDecimateBuildTables(DecimRun *run);
// Fills destination columns [x0, x1) and rows [y0, y1) of the rectangle;
// dst addresses the piece's first element.
// The kernel call of a source in memory uses `scratch` where it has room.
int ownDecimatePiece(const DecimRun &run, int x0, int x1, int y0, int y1, const DecimTarget &dst,
                     const DecimScratch &scratch = DecimScratch());
// Forms, on the caller's thread of a run on a source in memory that is cut
// into bands, what the twin's pieces would each form from the tables
// (DecimPlan), and the super-sampling tables of stepped axes, which the
// plan reads; every piece then takes them. Without memory for them the
// pieces form their own.
void ownDecimatePlan(DecimRun *run, const DecimTarget &dst);
// Whether ownRunDecim makes piece tables for the run's kernel calls: an
// axis that has only a step, or the 1-bit super-sampling kernels, which
// read spans but are run with the cells of both axes.
bool ownDecimateNeedsPieceTables(const DecimRun &run);
// Bytes of a super-sampling buffer that serves every piece of the run on a
// source in memory; -1 when they do not fit an int.
int64_t ownDecimateSuperScratchBytes(const DecimRun &run);

// The scratch of the bands of split pieces of a tiled run, one block per
// slot (the super-sampling buffer, then the piece tables of axes that have
// only a step), had on the caller's thread before any band starts and kept
// from piece to piece; grown when a piece asks for more. It also holds the
// buffer the walk fills the source blocks that straddle tiles into.
class DecimBandScratch {
public:
    explicit DecimBandScratch(const DecimRun &run);
    DecimBandScratch(const DecimBandScratch &) = delete;
    DecimBandScratch &operator=(const DecimBandScratch &) = delete;
    // Blocks for `slots` bands of up to nx x rows pixels; false when they
    // cannot be had.
    bool reserve(int slots, int nx, int rows);
    DecimScratch at(int slot) const;
    OwnBlockBuffer &sourceBlocks() { return sourceBlocks_; }

private:
    const DecimRun &run_;
    int64_t superBytes_ = 0, superPart_ = 0, tableBytes_ = 0;
    bool tables_ = false;
    int slots_ = 0;
    std::unique_ptr<OwnBlock[]> blocks_;
    OwnBlockBuffer sourceBlocks_;
};

// ownDecimatePiece for a piece of a tiled run, its kernel calls run as bands
// of their rows once the tiles they read are held (all of it in one band
// when oneBand is set: the piece shares bytes with the source). A split
// call that cannot have its bands' scratch writes nothing of the kernel
// call at hand and returns kDecimBandsFailed.
int ownDecimateTiledPiece(const DecimRun &run, int x0, int x1, int y0, int y1,
                          const DecimTarget &dst, bool oneBand, DecimBandScratch *scratch);

#endif
