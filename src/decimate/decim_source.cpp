// Sources of a decimation piece. A plain source is read in place. A tiled
// source is cut along its tile grid: destination rows whose source rows lie
// in one tile row form a band, destination columns whose source columns lie
// in one tile column a run; a band x run reads that tile directly. Rows or
// columns whose footprint straddles a tile edge get their own band or run,
// read from a block assembled across the tiles. Kernels see the block
// origin in run coordinates, so the sampling is that of the whole run.
//
// Pieces of a tiled run go through their tiles on the caller's thread, in
// the order above; each kernel call runs as bands of its rows on the pool
// once the tile or block it reads is held, every band's scratch had before
// any band starts.
#include <climits>
#include <cstdint>
#include <new>

#include "copy/pixel_bands.h"
#include "decimate/decim_run.h"
#include "frame/pool.h"
#include "image/image.h"

namespace {

template <class T>
T *allocate(OwnBlock &b, int64_t n) {
    if (n <= 0) n = 1;
    if (n * static_cast<int64_t>(sizeof(T)) > INT_MAX) return nullptr;
    b.reset(ownMalloc(static_cast<int>(n * static_cast<int64_t>(sizeof(T)))));
    return b.as<T>();
}

}  // namespace

int ownDecimateBuildTables(DecimRun *run) {
    const DecimRegion &r = run->srcRegion;
    const ZelImage *src = run->src;
    const int limX = src->width - r.xOff, limY = src->height - r.yOff;
    const int W = run->width, H = run->height;
    // With an untiled source (which reads no ranges) an axis of a whole step
    // gets no table: the kernels take the step (DecimJob::xStep), and
    // ownRunDecim fills the piece's tables for one that asks for them.
    const bool untiled = src->tileInfo == nullptr;
    if (untiled && run->depth != ZEL_DEPTH_1U) {
        if (run->type == kDecimSuper) {
            run->xStep = ownDecimateSuperStep(W, run->xPhase, run->xScale, limX, 0);
            run->yStep = ownDecimateSuperStep(H, run->yPhase, run->yScale, limY, 1);
        } else {
            const int interp = run->type != kDecimNN;
            run->xStep = ownDecimateTapStep(W, run->xPhase, run->xScale, interp && run->xInterp,
                                            limX, -r.xOff);
            run->yStep = ownDecimateTapStep(H, run->yPhase, run->yScale, interp && run->yInterp,
                                            limY, -r.yOff);
        }
    }
    DecimRange *xr = run->xStep ? nullptr : allocate<DecimRange>(run->xRanges, W);
    DecimRange *yr = run->yStep ? nullptr : allocate<DecimRange>(run->yRanges, H);
    if ((!run->xStep && !xr) || (!run->yStep && !yr)) return 0;
    if (run->type == kDecimSuper && run->depth == ZEL_DEPTH_1U) {
        DecimSpan *xs = allocate<DecimSpan>(run->xSpans, W);
        DecimSpan *ys = allocate<DecimSpan>(run->ySpans, H);
        if (!xs || !ys) return 0;
        ownDecimateSuperSpansX(xs, xr, W, run->xPhase, run->xScale, r.xOff & 7, limX);
        ownDecimateSuperSpansY(ys, yr, H, run->yPhase, run->yScale, limY);
        return 1;
    }
    if (run->type == kDecimSuper) {
        if (run->xStep == 0) {
            DecimCell *xc = allocate<DecimCell>(run->xCells, W);
            DecimOp *xo = allocate<DecimOp>(
                run->xOps, ownDecimateSuperOpCount(W, run->xPhase, run->xScale, limX, 0));
            if (!xc || !xo) return 0;
            run->xStep = ownDecimateSuperAxis(xc, xo, xr, W, run->xPhase, run->xScale, limX, 0);
        }
        if (run->yStep == 0) {
            DecimCell *yc = allocate<DecimCell>(run->yCells, H);
            DecimOp *yo = allocate<DecimOp>(
                run->yOps, ownDecimateSuperOpCount(H, run->yPhase, run->yScale, limY, 1));
            if (!yc || !yo) return 0;
            run->yStep = ownDecimateSuperAxis(yc, yo, yr, H, run->yPhase, run->yScale, limY, 1);
        }
        return 1;
    }
    if (run->depth == ZEL_DEPTH_1U) {
        DecimTap *xt = allocate<DecimTap>(run->xTaps, W);
        DecimTap *yt = allocate<DecimTap>(run->yTaps, H);
        if (!xt || !yt) return 0;
        ownDecimateTaps1u(xt, xr, W, run->xPhase, run->xScale, r.xOff & 7, limX);
        run->yStep =
            ownDecimateTaps(yt, yr, H, run->yPhase, run->yScale, kDecimNN, 0, limY, -r.yOff);
        return 1;
    }
    const int interp = run->type != kDecimNN;
    const int xInterp = interp && run->xInterp, yInterp = interp && run->yInterp;
    if (run->xStep == 0) {
        DecimTap *xt = allocate<DecimTap>(run->xTaps, W);
        if (!xt) return 0;
        run->xStep =
            ownDecimateTaps(xt, xr, W, run->xPhase, run->xScale, run->type, xInterp, limX, -r.xOff);
    }
    if (run->yStep == 0) {
        DecimTap *yt = allocate<DecimTap>(run->yTaps, H);
        if (!yt) return 0;
        run->yStep =
            ownDecimateTaps(yt, yr, H, run->yPhase, run->yScale, run->type, yInterp, limY, -r.yOff);
    }
    return 1;
}

namespace {

DecimJob jobFor(const DecimRun &run, const DecimSource &s, const DecimTarget &t, int x0, int x1,
                int y0, int y1) {
    DecimJob j{};
    j.src = s;
    j.dst = t;
    j.nCh = run.nCh;
    j.nx = x1 - x0;
    j.ny = y1 - y0;
    if (run.xTaps) j.tx = run.xTaps.as<DecimTap>() + x0;
    if (run.yTaps) j.ty = run.yTaps.as<DecimTap>() + y0;
    if (run.xCells) j.cx = run.xCells.as<DecimCell>() + x0;
    if (run.yCells) j.cy = run.yCells.as<DecimCell>() + y0;
    if (run.xOps) j.ox = run.xOps.as<DecimOp>();
    if (run.yOps) j.oy = run.yOps.as<DecimOp>();
    if (run.xSpans) j.spx = run.xSpans.as<DecimSpan>() + x0;
    if (run.ySpans) j.spy = run.ySpans.as<DecimSpan>() + y0;
    j.norm = 1.0 / (static_cast<double>(run.yScale) * static_cast<double>(run.xScale));
    j.norm1u = 1.0f / (run.yScale * run.xScale);
    j.xStep = run.xStep;
    j.yStep = run.yStep;
    j.xFrom = x0;
    j.yFrom = y0;
    j.type = run.type;
    j.plan = run.plan.get();
    return j;
}

// The target moved di columns and dj rows into the piece.
DecimTarget offsetTarget(const DecimTarget &t, int di, int dj, int depth) {
    DecimTarget o = t;
    if (depth == ZEL_DEPTH_1U) {
        const int bits = t.bit + di;
        o.data += dj * (t.lineStep / 8) + (bits >> 3);
        o.bit = bits & 7;
    } else {
        o.data += ownDecimateBytes(di * t.pixStep + dj * t.lineStep, depth);
    }
    return o;
}

DecimSource sourceAt(const ZelImage *src, const char *base, int rowBytes, int planeRows, int c0,
                     int x0, int y0) {
    DecimSource s;
    s.lineStep = ownDecimateElements(rowBytes, src->depth);
    s.pixStep = src->dataOrder == ZEL_ORDER_PIXEL ? src->nChannels : 1;
    s.chanStep = src->dataOrder == ZEL_ORDER_PIXEL ? 1 : s.lineStep * planeRows;
    s.data = reinterpret_cast<const unsigned char *>(base) +
             ownDecimateBytes(c0 * s.chanStep, src->depth);
    s.bit = 0;
    s.x0 = x0;
    s.y0 = y0;
    return s;
}

// Consecutive cells [a, b) of one axis that read the same tile (single) or
// straddle tile edges starting in the same tile.
struct Group {
    int a, b, lo, hi;
    bool single;
};

int nextGroup(const DecimRange *r, int a, int end, int off, int tile, Group *g) {
    auto key = [&](int i, int *t) {
        const int t0 = (r[i].lo + off) / tile, t1 = (r[i].hi + off) / tile;
        *t = t0;
        return t0 == t1;
    };
    int t0;
    const bool single = key(a, &t0);
    g->a = a;
    g->lo = r[a].lo;
    g->hi = r[a].hi;
    g->single = single;
    int b = a + 1;
    for (; b < end; ++b) {
        int t;
        if (key(b, &t) != single || t != t0) break;
        g->lo = r[b].lo < g->lo ? r[b].lo : g->lo;
        g->hi = r[b].hi > g->hi ? r[b].hi : g->hi;
    }
    g->b = b;
    return b;
}

// Rows [0, ny) of a kernel call nx wide, rows(a, b, scratch) filling rows
// [a, b) and returning a kDecim code: in one band when oneBand is set, there
// is no scratch or the work is small (rows then gets no scratch and reports
// as the unsplit call does), else in bands, each with a scratch block of its
// own.
template <class Rows>
int inBands(const DecimRun &run, int nx, int ny, bool oneBand, DecimBandScratch *scratch,
            Rows &&rows) {
    const int64_t perElement = run.type == kDecimNN ? 1 : run.type == kDecimSuper ? 8 : 4;
    int rc = kDecimDone;
    bool split = false;
    const bool done = ownRunSlotBands(
        ny, oneBand || !scratch ? -1 : int64_t{nx} * ny * run.nCh * perElement,
        [&](int slots, int maxRows) {
            split = true;
            return scratch->reserve(slots, nx, maxRows);
        },
        [&](int slot, int a, int b) {
            const int r = rows(a, b, slot < 0 ? DecimScratch() : scratch->at(slot));
            // Only a call in one band keeps its result: a split call that
            // fails is reported once by the walk.
            if (slot < 0) rc = r;
            return r == kDecimDone;
        });
    if (split) return done ? kDecimDone : kDecimBandsFailed;
    return rc;
}

int fromTiles(const DecimRun &run, int x0, int x1, int y0, int y1, const DecimTarget &dst,
              DecimBandScratch *scratch) {
    ZelImage *src = run.src;
    ZelTileInfo *info = src->tileInfo;
    const DecimRegion &r = run.srcRegion;
    const int tw = info->tileWidth, th = info->tileHeight;
    const int stride = ownTileRowStride(src);
    const DecimRange *xr = run.xRanges.as<DecimRange>(), *yr = run.yRanges.as<DecimRange>();
    OwnBlockBuffer ownBlocks;
    OwnBlockBuffer &blocks = scratch ? scratch->sourceBlocks() : ownBlocks;
    Group band, col;
    for (int b = y0; b < y1; b = band.b) {
        nextGroup(yr, b, y1, r.yOff, th, &band);
        for (int a = x0; a < x1; a = col.b) {
            nextGroup(xr, a, x1, r.xOff, tw, &col);
            const DecimTarget t = offsetTarget(dst, col.a - x0, band.a - y0, run.depth);
            // The call on the tile or block held, in bands of its rows.
            auto kernel = [&](const DecimSource &s) {
                return inBands(run, col.b - col.a, band.b - band.a, false, scratch,
                               [&](int a, int b, const DecimScratch &memory) {
                                   DecimJob j = jobFor(run, s, offsetTarget(t, 0, a, run.depth),
                                                       col.a, col.b, band.a + a, band.a + b);
                                   j.scratch = memory;
                                   return ownRunDecim(run.kernel, j) ? kDecimDone
                                                                     : kDecimKernelFailed;
                               });
            };
            int rc;
            if (band.single && col.single) {
                const int tx = (col.lo + r.xOff) / tw, ty = (band.lo + r.yOff) / th;
                OwnTile tile(src, tx, ty, ZEL_TILE_READ);
                if (!tile) return kDecimSourceFailed;
                rc = kernel(sourceAt(src, tile.data(), stride, th, r.c0, tx * tw - r.xOff,
                                     ty * th - r.yOff));
            } else {
                const int w = col.hi - col.lo + 1, h = band.hi - band.lo + 1;
                int step = 0;
                const char *block =
                    blocks.fill(src, col.lo + r.xOff, band.lo + r.yOff, w, h, &step);
                if (!block) return kDecimSourceFailed;
                rc = kernel(sourceAt(src, block, step, h, r.c0, col.lo, band.lo));
            }
            if (rc != kDecimDone) return rc;
        }
    }
    return kDecimDone;
}

// The source block of a source in memory.
DecimSource plainSource(const DecimRun &run) {
    const ZelImage *src = run.src;
    const DecimRegion &r = run.srcRegion;
    DecimSource s = sourceAt(src, src->imageData, src->widthStep, src->height, r.c0, 0, 0);
    s.data += ownDecimateBytes(static_cast<ptrdiff_t>(r.yOff) * s.lineStep, run.depth) +
              ownDecimateBytes(static_cast<ptrdiff_t>(r.xOff) * s.pixStep, run.depth);
    s.bit = run.depth == ZEL_DEPTH_1U ? (r.xOff & 7) : 0;
    return s;
}

// Whether wholePixels is for the run's pieces (before it looks at their
// bytes).
bool throughPixels(const DecimRun &run, const DecimTarget &dst) {
    const ZelImage *src = run.src;
    return run.kernel.twin && run.depth != ZEL_DEPTH_1U && src->dataOrder == ZEL_ORDER_PIXEL &&
           run.nCh < src->nChannels && dst.pixStep == src->nChannels;
}

// A channel of interest (or channels short of an alpha channel) of a pixel-
// order image in memory: the vector twins are written for whole pixels, so
// bands of rows are decimated on every channel into a buffer and the
// processed ones moved into the destination; other channels of the
// destination are never stored. Returns kDecimDeclined when the call is not
// one for it (no twin, 1-bit, planar, the source sharing bytes with the
// piece, no buffer), before anything is written.
int wholePixels(const DecimRun &run, const DecimSource &s, int x0, int x1, int y0, int y1,
                const DecimTarget &dst, const DecimScratch &scratch) {
    const ZelImage *src = run.src;
    const int all = src->nChannels;
    if (!throughPixels(run, dst) || x1 <= x0 || y1 <= y0) return kDecimDeclined;
    const int e = static_cast<int>(ownDecimateBytes(1, run.depth));
    const int nx = x1 - x0, ny = y1 - y0;
    // The piece's bytes against the source image's.
    const uintptr_t slo = reinterpret_cast<uintptr_t>(src->imageData);
    const uintptr_t shi = slo + static_cast<uintptr_t>(int64_t{src->widthStep} * src->height);
    const uintptr_t dlo = reinterpret_cast<uintptr_t>(dst.data);
    const uintptr_t dhi =
        dlo + static_cast<uintptr_t>((int64_t{ny} * dst.lineStep + int64_t{nx} * all) * e);
    if (slo < dhi && dlo < shi) return kDecimDeclined;
    DecimSource whole = s;
    whole.data -= ownDecimateBytes(run.srcRegion.c0, run.depth);
    PixelBands p;
    p.width = nx;
    p.height = ny;
    p.nOut = all;
    p.first = run.srcRegion.c0;
    p.k = run.nCh;
    p.elementSize = e;
    p.dst = reinterpret_cast<char *>(dst.data);
    p.dstStep = int64_t{dst.lineStep} * e;
    p.dstPix = int64_t{dst.pixStep} * e;
    const PixelBandsResult done = ownPixelBands(p, [&](char *buffer, int y, int rows) {
        DecimTarget t{};
        t.data = reinterpret_cast<unsigned char *>(buffer);
        t.chanStep = 1;
        t.pixStep = all;
        t.lineStep = static_cast<ptrdiff_t>(nx) * all;
        DecimJob job = jobFor(run, whole, t, x0, x1, y0 + y, y0 + y + rows);
        job.nCh = all;
        job.scratch = scratch;
        const int rc = ownRunDecimTwin(run.kernel, job);
        return rc == kDecimDeclined ? kPixelBandDeclined : rc ? kPixelBandDone : kPixelBandFailed;
    });
    if (done.rc == kPixelBandNoBuffer) return kDecimDeclined;
    if (done.rc == kPixelBandDeclined) {
        // Nothing of this band written: the reference does the rest.
        const DecimTarget rest = offsetTarget(dst, 0, done.row, run.depth);
        DecimJob left = jobFor(run, s, rest, x0, x1, y0 + done.row, y1);
        left.scratch = scratch;
        return ownRunDecimReference(run.kernel, left);
    }
    return done.rc == kPixelBandDone ? 1 : 0;
}

}  // namespace

int64_t ownDecimateSuperScratchBytes(const DecimRun &run) {
    // The kernels' buffers hold a value per channel (every channel of the
    // pixel when whole pixels are decimated) of the source columns the piece
    // reads, all of them inside the image from the region's origin.
    const int64_t bytes = (int64_t{run.src->width} - run.srcRegion.xOff) * run.src->nChannels * 4;
    return bytes > 0 && bytes <= INT_MAX ? bytes : -1;
}

bool ownDecimateNeedsPieceTables(const DecimRun &run) {
    // ownRunDecim makes the tables of an axis the run has none for.
    return run.type == kDecimSuper ? !run.xCells || !run.xOps || !run.yCells || !run.yOps
                                   : !run.xTaps || !run.yTaps;
}

DecimBandScratch::DecimBandScratch(const DecimRun &run) : run_(run) {
    const bool super = run.type == kDecimSuper && run.depth != ZEL_DEPTH_1U;
    superBytes_ = super ? ownDecimateSuperScratchBytes(run) : 0;
    superPart_ = (superBytes_ + 31) / 32 * 32;
    tables_ = ownDecimateNeedsPieceTables(run);
}

bool DecimBandScratch::reserve(int slots, int nx, int rows) {
    const int64_t tables =
        tables_ ? ownDecimPieceTableBytes(run_.type, nx, rows, run_.xStep, run_.yStep) : 0;
    if (superBytes_ < 0 || tables < 0) return false;
    if (slots <= slots_ && tables <= tableBytes_) return true;
    const int count = slots > slots_ ? slots : slots_;
    const int64_t tableBytes = tables > tableBytes_ ? tables : tableBytes_;
    if (superPart_ + tableBytes > INT_MAX) return false;
    if (superPart_ + tableBytes > 0) {
        std::unique_ptr<OwnBlock[]> grown(new (std::nothrow) OwnBlock[count]);
        if (!grown) return false;
        for (int i = 0; i < count; ++i) {
            grown[i].reset(ownMalloc(static_cast<int>(superPart_ + tableBytes)));
            if (!grown[i]) return false;
        }
        blocks_ = std::move(grown);
    }
    slots_ = count;
    tableBytes_ = tableBytes;
    return true;
}

DecimScratch DecimBandScratch::at(int slot) const {
    if (!blocks_) return DecimScratch();
    char *memory = blocks_[slot].as<char>();
    return {superBytes_ ? memory : nullptr, superBytes_,
            tableBytes_ ? memory + superPart_ : nullptr, tableBytes_};
}

int ownDecimateTiledPiece(const DecimRun &run, int x0, int x1, int y0, int y1,
                          const DecimTarget &dst, bool oneBand, DecimBandScratch *scratch) {
    if (run.src->tileInfo != nullptr) return fromTiles(run, x0, x1, y0, y1, dst, scratch);
    return inBands(run, x1 - x0, y1 - y0, oneBand, scratch,
                   [&](int a, int b, const DecimScratch &memory) {
                       return ownDecimatePiece(run, x0, x1, y0 + a, y0 + b,
                                               offsetTarget(dst, 0, a, run.depth), memory);
                   });
}

void ownDecimatePlan(DecimRun *run, const DecimTarget &dst) {
    if (!run->kernel.twin || !run->kernel.plan || run->src->tileInfo != nullptr) return;
    if (run->type == kDecimSuper) {
        // Stepped axes get their tables once, numbered from the run's first
        // column and row.
        auto stepped = [](OwnBlock &cb, OwnBlock &ob, int n, int step) {
            DecimCell *cells = allocate<DecimCell>(cb, n);
            DecimOp *ops = allocate<DecimOp>(ob, int64_t{n} * step);
            if (!cells || !ops) {
                cb.reset();
                ob.reset();
                return false;
            }
            ownDecimateStepCells(cells, ops, n, step, 0);
            return true;
        };
        if (run->xStep != 0 && !run->xCells &&
            !stepped(run->xCells, run->xOps, run->width, run->xStep))
            return;
        if (run->yStep != 0 && !run->yCells &&
            !stepped(run->yCells, run->yOps, run->height, run->yStep))
            return;
    }
    DecimJob j = jobFor(*run, plainSource(*run), dst, 0, run->width, 0, run->height);
    const int all = run->src->nChannels;
    if (throughPixels(*run, dst)) {
        // As wholePixels decimates the rows: every channel, into packed pixels.
        j.src.data -= ownDecimateBytes(run->srcRegion.c0, run->depth);
        j.nCh = all;
        j.dst.chanStep = 1;
        j.dst.pixStep = all;
        j.dst.lineStep = static_cast<ptrdiff_t>(run->width) * all;
    }
    run->plan.reset(run->kernel.plan(j));
}

int ownDecimatePiece(const DecimRun &run, int x0, int x1, int y0, int y1, const DecimTarget &dst,
                     const DecimScratch &scratch) {
    const ZelImage *src = run.src;
    if (src->tileInfo != nullptr) return fromTiles(run, x0, x1, y0, y1, dst, nullptr);
    const DecimSource s = plainSource(run);
    const int rc = wholePixels(run, s, x0, x1, y0, y1, dst, scratch);
    if (rc != kDecimDeclined) return rc ? kDecimDone : kDecimKernelFailed;
    DecimJob j = jobFor(run, s, dst, x0, x1, y0, y1);
    j.scratch = scratch;
    return ownRunDecim(run.kernel, j) ? kDecimDone : kDecimKernelFailed;
}
