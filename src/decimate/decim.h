// Decimation by rational ratios: sampling tables, the kernel job and the
// kernels for nearest neighbour, linear, cubic and super-sampling.
//
// A decimation run covers the destination rectangle. Every sampling position
// of the run is computed once, in run coordinates (source pixels from the
// source ROI origin), by accumulating the float scale onto the float phase
// in double precision. The tables below hold those positions as integer
// indices and fractions, so a kernel that fills any piece of the run (a
// destination tile, a band of source tiles) samples each destination pixel
// exactly as the whole-run call does: only the block origin is subtracted,
// from integer indices.
#ifndef ZEL_GEOMETRY_DECIM_H
#define ZEL_GEOMETRY_DECIM_H

#include <cstddef>
#include <cstdint>

#include "frame/memory.h"
#include "zel.h"

enum : int {
    kDecimNN = 0,
    kDecimLinear = 1,
    kDecimCubic = 2,
    kDecimSuper = 3,
};

// One destination column (or row) of a nearest, linear or cubic axis. copy:
// the element idx[0] is taken as it is (nearest axis, or the first element
// of an interpolated axis at phase 0). Otherwise the samples idx[0..1]
// (linear) or idx[0..3] (cubic window p-1, p0, p1, p2) are weighted with
// the fraction t. Indices are run coordinates, kept inside the image.
struct DecimTap {
    int idx[4];
    double t;
    int copy;
};

// Super-sampling: a destination cell accumulates its source cells in order,
// starting from 0: kind 0 sets acc = s * w, kind 1 adds s, kind 2 adds s * w.
struct DecimOp {
    int src;
    float w;
    int kind;
};
// first: index of the cell's first op; count: number of ops, -1 for a cell
// the run does not write.
struct DecimCell {
    int first;
    int count;
};

// 1-bit super-sampling footprint of one destination column (or row): from
// cell i0 with weight wa to cell i1 with weight wb, whole cells between.
struct DecimSpan {
    int i0, i1;
    double wa, wb;
};

// Source cells a destination column (or row) reads: [lo, hi], run coordinates.
struct DecimRange {
    int lo, hi;
};

// Source block: element (c, r) of channel k of the run is at
// data + k * chanStep + (r - y0) * lineStep + (c - x0) * pixStep elements
// (bits for 1-bit images, counted from bit position `bit` of data[0]).
struct DecimSource {
    const unsigned char *data;
    int bit;
    ptrdiff_t chanStep, pixStep, lineStep;
    int x0, y0;
};

// Destination: element (i, j) of channel k of the piece.
struct DecimTarget {
    unsigned char *data;
    int bit;
    ptrdiff_t chanStep, pixStep, lineStep;
};

// Memory a kernel call uses instead of allocating, or null: the
// super-sampling buffer, and the piece tables of axes that have only a step
// (ownRunDecim). What does not fit is allocated.
struct DecimScratch {
    void *super = nullptr;
    int64_t superBytes = 0;
    void *tables = nullptr;
    int64_t tableBytes = 0;
};

// What a vector twin forms from a job's tables before it reads a pixel
// (column offsets, weights, output tables), formed once for a whole call on
// the caller's thread (DecimEntry::plan) and read by all its bands at once.
// tag tells the twin's own plans apart; a twin takes a plan only for a piece
// it was formed for, and forms its own otherwise.
class DecimPlan {
public:
    explicit DecimPlan(const void *tag) : tag(tag) {}
    DecimPlan(const DecimPlan &) = delete;
    DecimPlan &operator=(const DecimPlan &) = delete;
    virtual ~DecimPlan();
    const void *const tag;
};

// What a kernel call fills: nx x ny destination pixels of nCh channels. The
// table pointers point at the piece's first column and row.
struct DecimJob {
    DecimSource src;
    DecimTarget dst;
    int nCh;
    int nx, ny;
    const DecimTap *tx, *ty;
    const DecimCell *cx, *cy;
    const DecimOp *ox, *oy;
    const DecimSpan *spx, *spy;
    double norm;   // super-sampling: 1 / (yScale * xScale)
    float norm1u;  // the same in single precision, for 1-bit images
    // Axes of a whole ratio S from cell 0 (a step S > 0): destination column
    // i of the piece samples the cell S * (xFrom + i), xFrom being the run
    // column of the piece's first (nearest: a copy of it; super-sampling:
    // the S cells from it, unit weights, only the run's first column opening
    // with a kind-0 op). Such an axis may come without tables (tx, or cx
    // and ox, null); ownRunDecim fills them for a kernel that asks for
    // them. 0: the tables tell.
    int xStep, yStep;
    int xFrom, yFrom;  // run column and row of the piece's first
    int type;          // kDecimNN .. kDecimSuper: which tables the axes have
    DecimScratch scratch;
    const DecimPlan *plan;  // the call's, or null
};

// 1 when done; 0 when a super-sampling buffer was not obtained (reported).
using DecimKernel = int (*)(const DecimJob &job);

// True when the job has the tables of both axes (see DecimJob::xStep).
inline bool ownDecimHasTaps(const DecimJob &j) { return j.tx != nullptr && j.ty != nullptr; }
inline bool ownDecimHasCells(const DecimJob &j) {
    return j.cx != nullptr && j.ox != nullptr && j.cy != nullptr && j.oy != nullptr;
}

// Reference kernels.
int ownDecimateNN_1u(const DecimJob &job);
int ownDecimateNN_8u(const DecimJob &job);
int ownDecimateNN_16u(const DecimJob &job);
int ownDecimateNN_32f(const DecimJob &job);
int ownDecimateLinear_8u(const DecimJob &job);
int ownDecimateLinear_16u(const DecimJob &job);
int ownDecimateLinear_32f(const DecimJob &job);
int ownDecimateCubic_8u(const DecimJob &job);
int ownDecimateCubic_16u(const DecimJob &job);
int ownDecimateCubic_32f(const DecimJob &job);
int ownDecimateSuper_1u(const DecimJob &job);
int ownDecimateSuper_8u(const DecimJob &job);
int ownDecimateSuper_16u(const DecimJob &job);
int ownDecimateSuper_32f(const DecimJob &job);

// ---- sampling tables -------------------------------------------------------

// Positions phase + k * scale, accumulated in double, for k = 0 .. n-1.
// limit: cells available from the run origin (image edge); minIdx: the first
// cell of the image (-ROI offset). interp: the axis interpolates (linear or
// cubic, by type), else every entry is a copy of cell trunc(position).
// Returns the axis step (DecimJob::xStep) the entries follow, or 0; the
// step alone is ownDecimateTapStep.
int ownDecimateTapStep(int n, float phase, float scale, int interp, int limit, int minIdx);
int ownDecimateTaps(DecimTap *taps, DecimRange *ranges, int n, float phase, float scale, int type,
                    int interp, int limit, int minIdx);
// The same for the x axis of 1-bit images, whose positions are single
// precision and count from the bit position `bias` of the first byte.
void ownDecimateTaps1u(DecimTap *taps, DecimRange *ranges, int n, float phase, float scale,
                       int bias, int limit);

// Super-sampling schedule of one axis for a run of n destination cells,
// source cells from trunc(phase), at most `limit` cells from the run origin;
// rows = 1 for the vertical axis (whose extent is computed in single
// precision). ops must hold opCapacity entries (ownDecimateSuperOpCount).
// Returns the axis step (DecimJob::xStep) the schedule follows, or 0; the
// step alone is ownDecimateSuperStep.
int ownDecimateSuperStep(int n, float phase, float scale, int limit, int rows);
int64_t ownDecimateSuperOpCount(int n, float phase, float scale, int limit, int rows);
int ownDecimateSuperAxis(DecimCell *cells, DecimOp *ops, DecimRange *ranges, int n, float phase,
                         float scale, int limit, int rows);
// The entries of n columns (or rows) of an axis of step S from run column
// `from` (DecimJob::xStep): copies, or cells with their ops numbered from 0.
void ownDecimateStepTaps(DecimTap *taps, int n, int step, int from);
void ownDecimateStepCells(DecimCell *cells, DecimOp *ops, int n, int step, int from);
// 1-bit footprints: x axis in single precision from bit position bias.
void ownDecimateSuperSpansX(DecimSpan *spans, DecimRange *ranges, int n, float phase, float scale,
                            int bias, int limit);
void ownDecimateSuperSpansY(DecimSpan *spans, DecimRange *ranges, int n, float phase, float scale,
                            int limit);

// A super-sampling mean v rounded to nearest: trunc(v + 0.5). The weights
// under a footprint may exceed its area by the eps tolerance, so the result
// is limited to the depth's largest value.
inline int ownDecimateSuperRound(double v, int top) {
    const double r = v + 0.5;
    return r >= top ? top : static_cast<int>(r);
}

// A super-sampling work buffer of `bytes`; null after reporting the failure
// with the depth's line. Released with ownFree.
void *ownDecimateSuperBuffer(int64_t bytes, int line);
// Makes the next super-sampling buffer allocations fail (tests).
void ownDecimateFailAllocForTest(int count);

// Destination bytes of a nearest call from which the vector twins store its
// rows past the caches (more than they would keep); tests lower it, 0
// restores the default.
int64_t ownDecimateStreamBytes();
void ownDecimateSetStreamBytesForTest(int64_t bytes);

// A kernel's super-sampling buffer of `bytes`: the job's scratch when it is
// that large, else one of its own from ownDecimateSuperBuffer (null after
// the report), released with the holder.
class DecimSuperBuffer {
public:
    DecimSuperBuffer(const DecimJob &j, int64_t bytes, int line)
        : p_(j.scratch.super != nullptr && bytes <= j.scratch.superBytes ? j.scratch.super
                                                                         : nullptr) {
        if (p_ == nullptr) own_ = p_ = ownDecimateSuperBuffer(bytes, line);
    }
    DecimSuperBuffer(const DecimSuperBuffer &) = delete;
    DecimSuperBuffer &operator=(const DecimSuperBuffer &) = delete;
    ~DecimSuperBuffer() { ownFree(own_); }
    template <class T>
    T *as() const {
        return static_cast<T *>(p_);
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void *p_;
    void *own_ = nullptr;
};

#endif
