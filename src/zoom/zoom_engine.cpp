// The zoom engine: regions and channels, the write mask (the source's mask
// scaled to the rectangle with nearest neighbour, ANDed with the
// destination's), the index and weight tables, the row buffers and the
// kernel call for one piece. Positions run from the start offset in steps of
// the map, accumulated in double precision exactly as one untiled pass does.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "copy/copy.h"
#include "frame/error.h"
#include "frame/pool.h"
#include "zoom/zoom_plan.h"
#include "image/image.h"

const char kZoomFunction[] = "zelZoom";
const char kZoomFile[] = "zelZoom";

namespace {

constexpr int kLineSourceMask = 420;
constexpr int kLineMaskAnd = 428;
constexpr int kLineChannels = 483;
constexpr int kLineChannel = 486;

// A mask's own region size; false when its ROI starts outside it.
bool maskSize(const ZelImage *m, int *w, int *h) {
    if (!ownHasRoi(m)) {
        *w = m->width;
        *h = m->height;
        return true;
    }
    const int x = ownRoiX(m), y = ownRoiY(m);
    if (x >= m->width || y >= m->height) return false;
    *w = std::min(ownRoiWidth(m), m->width - x);
    *h = std::min(ownRoiHeight(m), m->height - y);
    return true;
}

bool zoomRegion(const ZelImage *img, ZoomRegion *r) {
    const int all = img->alphaChannel != 0 ? img->nChannels - 1 : img->nChannels;
    if (!ownHasRoi(img)) {
        *r = {0, 0, img->width, img->height, 0, all};
    } else {
        const int x = ownRoiX(img), y = ownRoiY(img), w = ownRoiWidth(img), h = ownRoiHeight(img);
        const int coi = ownRoiCoi(img);
        if (x >= img->width || y >= img->height) return false;
        r->xOff = x;
        r->yOff = y;
        r->w = static_cast<int64_t>(x) + w < img->width ? w : img->width - x;
        r->h = static_cast<int64_t>(y) + h < img->height ? h : img->height - y;
        r->c0 = coi > 0 ? coi - 1 : 0;
        r->cEnd = coi > 0 ? coi : all;
    }
    if (img->maskImage) {
        int mw = 0, mh = 0;
        if (!maskSize(img->maskImage, &mw, &mh)) return false;
        r->w = std::min(r->w, mw);
        r->h = std::min(r->h, mh);
    }
    return r->w > 0 && r->h > 0 && r->cEnd > r->c0;
}

// ownFloorEps for |v| < 2^30: the same two roundings (the sign picks which
// way 2^52 is added and taken away) without the range tests.
inline int floorEpsNear(double v) {
    constexpr double kBig = 4503599627370496.0;
    const double r = v + 0.00001 - 0.5;
    const double big = r < 0 ? -kBig : kBig;
    return static_cast<int>((r + big) - big);
}

struct AxisOut {
    int *idx;
    int16_t *xw;  // fixed weights of x: (w0, w1) pairs
    int *yw;      // fixed weights of y: w1
    float *frac;
};

// The entries of one kind of axis; kFloor is ownFloorEps, or floorEpsNear
// where every value it sees is known to be small. Positions are summed one
// after the other into a short run; the conversions of a run have no
// branches, so that the compiler can take them a vector at a time.
template <ZoomEdge kEdge, ZoomWeights kKind, bool kIsX, int (*kFloor)(double)>
void fillAxis(const AxisOut &o, int n, double p, double map, int maxIdx, int regionOff,
              int imageSize) {
    constexpr int kRun = 64;
    double pos[kRun];
    int rs[kRun];
    // The pair at the last index: one column at the image's left edge is
    // read with full weight instead of the column before the image.
    const bool alone = maxIdx == 0 && regionOff == 0;
    for (int i0 = 0; i0 < n; i0 += kRun) {
        const int m = std::min(kRun, n - i0);
        for (int k = 0; k < m; ++k, p += map) pos[k] = p;
        // Positions never lie past the region, but a mask or a clipped ROI
        // can shorten it below what the map assumes.
        for (int k = 0; k < m; ++k) rs[k] = std::min(std::max(kFloor(pos[k]), 0), maxIdx);
        int *idx = o.idx + i0;
        if (kEdge == kZoomEdgePair && kKind == kZoomFixedWeights) {
            int ws[kRun];
            for (int k = 0; k < m; ++k) {
                const bool last = rs[k] == maxIdx;
                const double f = last ? 0.0 : pos[k] - rs[k];
                const int w1 = std::min(std::max(kFloor(f * kZoomOne), 0), kZoomOne);
                ws[k] = last ? (alone ? 0 : kZoomOne) : w1;
            }
            for (int k = 0; k < m; ++k) {
                if (kIsX) {
                    o.xw[2 * (i0 + k)] = static_cast<int16_t>(kZoomOne - ws[k]);
                    o.xw[2 * (i0 + k) + 1] = static_cast<int16_t>(ws[k]);
                } else {
                    o.yw[i0 + k] = ws[k];
                }
                idx[k] = regionOff + (rs[k] == maxIdx && !alone ? maxIdx - 1 : rs[k]);
            }
        } else if (kEdge == kZoomEdgePair) {
            for (int k = 0; k < m; ++k) {
                const int r = rs[k];
                const bool last = r == maxIdx;
                o.frac[i0 + k] = last ? (alone ? 0.0f : 1.0f) : static_cast<float>(pos[k] - r);
                idx[k] = regionOff + (last && !alone ? maxIdx - 1 : r);
            }
        } else if (kEdge == kZoomEdgeFour) {
            for (int k = 0; k < m; ++k) {
                int r = rs[k];
                const int a = regionOff + r;
                if (a == imageSize - 1) {
                    r -= 2;
                    o.frac[i0 + k] = 2.0f;
                } else {
                    if (a == 0) r += 1;
                    else if (a == imageSize - 2) r -= 1;
                    o.frac[i0 + k] = static_cast<float>(pos[k] - r);
                }
                idx[k] = regionOff + r;
            }
        } else {
            for (int k = 0; k < m; ++k) idx[k] = regionOff + rs[k];
        }
    }
}

template <int (*kFloor)(double)>
void fillAxisOf(const AxisOut &o, bool isX, ZoomEdge edge, ZoomWeights kind, int n, double p,
                double map, int maxIdx, int regionOff, int imageSize) {
    if (edge == kZoomEdgePair && kind == kZoomFixedWeights && isX)
        fillAxis<kZoomEdgePair, kZoomFixedWeights, true, kFloor>(o, n, p, map, maxIdx, regionOff,
                                                                 imageSize);
    else if (edge == kZoomEdgePair && kind == kZoomFixedWeights)
        fillAxis<kZoomEdgePair, kZoomFixedWeights, false, kFloor>(o, n, p, map, maxIdx, regionOff,
                                                                  imageSize);
    else if (edge == kZoomEdgePair)
        fillAxis<kZoomEdgePair, kZoomFractions, false, kFloor>(o, n, p, map, maxIdx, regionOff,
                                                               imageSize);
    else if (edge == kZoomEdgeFour)
        fillAxis<kZoomEdgeFour, kZoomFractions, false, kFloor>(o, n, p, map, maxIdx, regionOff,
                                                               imageSize);
    else
        fillAxis<kZoomEdgeClamp, kZoomNoWeights, false, kFloor>(o, n, p, map, maxIdx, regionOff,
                                                                imageSize);
}

}  // namespace

// Fills one axis of the tables: n entries from position 0 in steps of map
// over a source region of maxIdx + 1 pixels at regionOff in an image of
// imageSize, as the interpolation's description says.
bool ownZoomBuildAxis(ZoomAxisTable &t, bool isX, int n, const ZoomInterpolation &zi, int bits,
                      double map, int rem, int maxIdx, int regionOff, int imageSize,
                      bool rangeTested) {
    const ZoomWeights kind = bits == 32 ? zi.weights32 : zi.weights;
    const bool fixed = kind == kZoomFixedWeights, fractional = kind == kZoomFractions;
    t.idx.reset(ownMallocWords(n));
    if (fixed) t.w16.reset(ownMallocWords(n));
    if (fractional) t.frac.reset(ownMallocWords(n));
    if (!t.idx || (fixed && !t.w16) || (fractional && !t.frac)) return false;
    const AxisOut o = {t.idx.as<int>(), t.w16.as<int16_t>(), t.w16.as<int>(), t.frac.as<float>()};
    double p = 0.0;
    if (zi.centred && rem != 0) p += 0.5;
    // Positions grow from p by map per entry, each sum rounded; within
    // 2^29 every value floored (a position, or a fraction below 2 times
    // kZoomOne) is small.
    const bool small = map >= 0.0 && p + (static_cast<double>(n) + 1.0) * map < 536870912.0;
    if (small && !rangeTested)
        fillAxisOf<floorEpsNear>(o, isX, zi.edge, kind, n, p, map, maxIdx, regionOff, imageSize);
    else fillAxisOf<ownFloorEps>(o, isX, zi.edge, kind, n, p, map, maxIdx, regionOff, imageSize);
    return true;
}

int ZoomPlan::prepare(const ZoomRequest &request) {
    src = request.src;
    dst = request.dst;
    interp = request.interp;
    bits = ownDepthBits(src->depth);
    if (!zoomRegion(src, &s) || !zoomRegion(dst, &d)) return 0;
    W = d.w;
    H = d.h;
    const int mw = ownFloorEps(s.w / request.xScale), mh = ownFloorEps(s.h / request.yScale);
    if (mw < W) W = std::max(1, mw);
    if (mh < H) H = std::max(1, mh);
    nCh = s.cEnd - s.c0;
    if (!makeMask(request.xScale, request.yScale)) return 0;
    if (s.c0 == 0 && d.c0 == 0) {
        if (s.cEnd != d.cEnd) {
            ownReportError(ZEL_STS_ERROR, kZoomFunction, "srcImage COI != dstImage COI", kZoomFile,
                           kLineChannels);
            return 0;
        }
    } else if (nCh != 1 || d.cEnd - d.c0 != 1) {
        ownReportError(ZEL_STS_ERROR, kZoomFunction, "srcImage COI != dstImage COI", kZoomFile,
                       kLineChannel);
        return 0;
    }
    kernel = ownZoomEntry(interp, bits, src->dataOrder);
    inPlace = ownPixelsOverlap(src, dst);
    // The vector twins read ahead of what they store; a destination sharing
    // bytes with the source takes the reference, whose order of reads and
    // writes decides the result, so that every level gives its bytes.
    if (inPlace) kernel.twin = nullptr;
    // A channel of interest (or channels short of an alpha channel) of nearest
    // neighbour and of linear reductions is computed on whole pixels by the
    // vector twin: its gathers fetch the samples of whole pixels, and those of
    // one channel lie too far apart once the step passes a pixel. Filters that
    // enlarge, and cubic, do one channel faster alone.
    const bool gathers =
        interp == ZEL_INTER_NN || (interp == ZEL_INTER_LINEAR && request.xScale > 1);
    if (kernel.twin && bits >= 8 && src->dataOrder == ZEL_ORDER_PIXEL && gathers &&
        nCh < src->nChannels && src->nChannels == dst->nChannels)
        wideChannels = src->nChannels;
    if (!kernel.reference) return 0;
    if (!makeTables(request)) {
        ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile,
                       kZoomLineNoMemory);
        return 0;
    }
    return 1;
}

int ZoomPlan::makeMask(double xScale, double yScale) {
    ZelImage *sm = src->maskImage, *dm = dst->maskImage;
    if (sm) {
        tempMask_.set(zelCreateImageHeader(1, 0, ZEL_DEPTH_1U, "GRAY", "GRAY", ZEL_ORDER_PIXEL,
                                           sm->origin, 4, W, H, nullptr, nullptr, nullptr, nullptr),
                      true);
        if (!tempMask_) {
            if (ownGetStatus() >= 0)
                ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile,
                               kZoomLineNoMemory);
            return 0;
        }
        // Cleared first: bits the scaled mask does not reach stay 0.
        zelAllocateImage(tempMask_.get(), 1, 0);
        // A rectangle that spans less than one source pixel takes its whole
        // width (height) from one mask column (row).
        const int xs = std::max(1, ownFloorEps(xScale * W)),
                  ys = std::max(1, ownFloorEps(yScale * H));
        if (tempMask_->imageData) zelResize(sm, tempMask_.get(), W, xs, H, ys, ZEL_INTER_NN);
        // The scaled mask is unusable after a failure whatever the callback
        // answers, so the call ends here.
        if (ownGetStatus() < 0) {
            ownReportError(ZEL_STS_BACKTRACE, kZoomFunction, "", kZoomFile, kLineSourceMask);
            return 0;
        }
        if (dm) {
            zelAnd(tempMask_.get(), dm, tempMask_.get());
            if (ownGetStatus() < 0) {
                ownReportError(ZEL_STS_BACKTRACE, kZoomFunction, "", kZoomFile, kLineMaskAnd);
                return 0;
            }
        }
        mask_ = reinterpret_cast<const unsigned char *>(tempMask_->imageData);
        maskStep_ = tempMask_->widthStep;
        maskBit_ = 0;
    } else if (dm) {
        const int mx = ownRoiX(dm), my = ownRoiY(dm);
        mask_ = reinterpret_cast<const unsigned char *>(dm->imageData) +
                static_cast<std::ptrdiff_t>(my) * dm->widthStep + mx / 8;
        maskStep_ = dm->widthStep;
        maskBit_ = mx % 8;
    }
    return 1;
}

int ZoomPlan::makeTables(const ZoomRequest &r) {
    const ZoomInterpolation &zi = ownZoomInterpolation(interp);
    if (!ownZoomBuildAxis(tx, true, W, zi, bits, r.xMap, r.xRem, s.w - 1, s.xOff, src->width))
        return 0;
    return ownZoomBuildAxis(ty, false, H, zi, bits, r.yMap, r.yRem, s.h - 1, s.yOff, src->height)
               ? 1
               : 0;
}

int64_t ZoomPlan::work() const {
    // Per element: the vertical pass of each destination row, and the
    // horizontal pass of each source row filtered into the row buffers (a
    // reduction filters more source rows than it writes, an enlargement
    // fewer), counted as the kernels' row caches keep them.
    const int taps = ownZoomInterpolation(interp).rowBuffers;
    const int64_t vertical = interp == ZEL_INTER_CUBIC ? 4 : 1;
    const int64_t horizontal = interp == ZEL_INTER_CUBIC ? 4 : 3;
    int64_t filtered = 0;
    const int *yi = ty.idx.as<int>();
    for (int j = 0; j < H && taps > 0; ++j) {
        const int64_t step = j == 0 ? taps : int64_t{yi[j]} - yi[j - 1];
        filtered += step < 0 || step > taps ? taps : step;
    }
    return int64_t{W} * nCh * (H * vertical + filtered * horizontal);
}

void ZoomPlan::sourceSpan(const ZoomPiece &piece, int *x0, int *y0, int *x1, int *y1) const {
    const ZoomInterpolation &zi = ownZoomInterpolation(interp);
    const int *xi = tx.idx.as<int>() + piece.x;
    const int *yi = ty.idx.as<int>() + piece.y;
    int lo = xi[0], hi = xi[0];
    for (int i = 1; i < piece.w; ++i) lo = std::min(lo, xi[i]), hi = std::max(hi, xi[i]);
    *x0 = lo - zi.tapsBefore;
    *x1 = hi + zi.tapsAfter;
    lo = hi = yi[0];
    for (int j = 1; j < piece.h; ++j) lo = std::min(lo, yi[j]), hi = std::max(hi, yi[j]);
    *y0 = lo - zi.tapsBefore;
    *y1 = hi + zi.tapsAfter;
}

bool ZoomPlan::allocate(int pw, int ph, Scratch *scratch) const {
    const bool planar = src->dataOrder == ZEL_ORDER_PLANE;
    scratch->colIdx.reset(ownMallocWords(pw));
    scratch->rowOff.reset(ownMallocWords(ph));
    const int bufChannels = planar ? 1 : wideChannels > nCh ? wideChannels : nCh;
    const int nBuf = ownZoomInterpolation(interp).rowBuffers;
    bool ok = scratch->colIdx && scratch->rowOff;
    const int64_t bufBytes = ownZoomRowBufferBytes(interp, bits, pw, bufChannels);
    for (int b = 0; b < nBuf && ok; ++b) {
        if (bufBytes > INT32_MAX) ok = false;
        else
            scratch->bufs[b].reset(ownMalloc(static_cast<int>(bufBytes))),
                ok = bool(scratch->bufs[b]);
    }
    return ok;
}

void ZoomPlan::columnOffsets(const ZoomPiece &piece, const ZoomSource &from, int *ci) const {
    const int e = bits / 8;
    const int srcPix = src->dataOrder == ZEL_ORDER_PLANE ? 1 : src->nChannels;
    const int *xi = tx.idx.as<int>() + piece.x;
    for (int i = 0; i < piece.w; ++i) ci[i] = (xi[i] - from.x0) * (e > 0 ? srcPix : 1);
}

int ZoomPlan::runPiece(const ZoomPiece &piece, const ZoomSource &from, const ZoomTarget &to,
                       bool report, const Scratch *scratch, const Shared *shared) const {
    Scratch own;
    if (!scratch) {
        if (!allocate(piece.w, piece.h, &own)) {
            if (report)
                ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile,
                               kZoomLineNoMemory);
            return 0;
        }
        scratch = &own;
    }
    const int nBuf = ownZoomInterpolation(interp).rowBuffers;
    void *bufs[4] = {};
    for (int b = 0; b < nBuf; ++b) bufs[b] = scratch->bufs[b].get();
    const bool whole = shared && piece.x == 0 && piece.w == W;
    ZoomKernelArgs a = kernelArgs(piece, from, to, whole ? nullptr : scratch->colIdx.as<int>(),
                                  scratch->rowOff.as<int>(), bufs);
    if (whole) {
        a.colIdx = shared->colIdx;
        a.columns = shared->columns;
    }
    ownRunZoomThrough(kernel, a, bits / 8, inPlace, s.c0, wideChannels);
    return 1;
}

ZoomKernelArgs ZoomPlan::kernelArgs(const ZoomPiece &piece, const ZoomSource &from,
                                    const ZoomTarget &to, int *ci, int *ro,
                                    void *const bufs[4]) const {
    const int dx0 = piece.x, dy0 = piece.y, pw = piece.w, ph = piece.h;
    const bool planar = src->dataOrder == ZEL_ORDER_PLANE;
    const int e = bits / 8;  // 0 for 1-bit images
    const int unit = e > 0 ? e : 1;
    const int nBuf = ownZoomInterpolation(interp).rowBuffers;

    ZoomKernelArgs a{};
    const int srcPix = planar ? 1 : src->nChannels;
    const int dstPix = planar ? 1 : dst->nChannels;
    a.srcStride = from.step / unit;
    a.dstStride = to.step / unit;
    a.srcPlane = static_cast<int>(from.plane / unit);
    a.dstPlane = static_cast<int>(to.plane / unit);
    a.width = pw;
    a.height = ph;
    a.nCh = nCh;
    a.srcPixStep = srcPix;
    a.srcRowElems = e == 0 ? 0 : planar ? from.cols : from.cols * srcPix - s.c0;
    a.dstPixStep = dstPix;
    const int *yi = ty.idx.as<int>() + dy0;
    if (ci) columnOffsets(piece, from, ci);
    for (int j = 0; j < ph; ++j) ro[j] = (yi[j] - from.y0) * a.srcStride;
    a.colIdx = ci;
    a.rowOff = ro;
    if (tx.w16) a.xW = tx.w16.as<int16_t>() + 2 * dx0;
    if (ty.w16) a.yW = ty.w16.as<int>() + dy0;
    if (tx.frac) a.xF = tx.frac.as<float>() + dx0;
    if (ty.frac) a.yF = ty.frac.as<float>() + dy0;
    for (int b = 0; b < nBuf; ++b) a.buf[b] = bufs[b];

    if (e == 0) {
        a.src = from.base;
        a.dst = to.base + static_cast<std::ptrdiff_t>(to.y0) * to.step;
        a.dstBit = to.x0;
    } else if (planar) {
        a.src = from.base + s.c0 * from.plane;
        a.dst = to.base + d.c0 * to.plane + static_cast<std::ptrdiff_t>(to.y0) * to.step +
                static_cast<std::ptrdiff_t>(to.x0) * e;
    } else {
        a.src = from.base + static_cast<std::ptrdiff_t>(s.c0) * e;
        a.dst = to.base + static_cast<std::ptrdiff_t>(to.y0) * to.step +
                (static_cast<std::ptrdiff_t>(to.x0) * dst->nChannels + d.c0) * e;
    }
    if (mask_) {
        const int bit = maskBit_ + dx0;
        a.mask = mask_ + static_cast<std::ptrdiff_t>(dy0) * maskStep_ + bit / 8;
        a.maskStep = maskStep_;
        a.maskBit = bit % 8;
    }
    return a;
}

void ownZoomRect(const ZoomRequest &request) {
    ZoomPlan plan;
    if (!plan.prepare(request)) return;
    ZelImage *src = request.src, *dst = request.dst;
    const ZoomSource from = {src->imageData,
                             0,
                             0,
                             src->width,
                             src->widthStep,
                             static_cast<int64_t>(src->widthStep) * src->height};
    const ZoomTarget to = {dst->imageData, dst->widthStep,
                           static_cast<int64_t>(dst->widthStep) * dst->height, plan.d.xOff,
                           plan.d.yOff};
    // Bands of destination rows; each takes its rows of the plan's tables.
    // A split call has every band's scratch, one per thread, before any
    // band writes; a call in one band allocates and reports as a piece does.
    const int64_t work = plan.work();
    std::unique_ptr<ZoomPlan::Scratch[]> scratch;
    // The bands' common column offsets and the twin's tables made from them,
    // on this thread before any band starts. Without memory for the twin's
    // tables each band builds its own as a one-band call does.
    OwnBlock colIdx;
    std::unique_ptr<ZoomColumns> columns;
    ZoomPlan::Shared shared{};
    bool split = false;
    auto prepare = [&](int slots, int maxRows) {
        split = true;
        scratch.reset(new (std::nothrow) ZoomPlan::Scratch[slots]);
        if (!scratch) return false;
        for (int i = 0; i < slots; ++i)
            if (!plan.allocate(plan.W, maxRows, &scratch[i])) return false;
        colIdx.reset(ownMallocWords(plan.W));
        if (!colIdx) return false;
        const ZoomPiece all{0, 0, plan.W, 1};
        plan.columnOffsets(all, from, colIdx.as<int>());
        shared.colIdx = colIdx.as<int>();
        if (plan.kernel.columns) {
            int rowOff0 = 0;
            void *const noBuffers[4] = {};
            ZoomKernelArgs a = plan.kernelArgs(all, from, to, nullptr, &rowOff0, noBuffers);
            a.colIdx = shared.colIdx;
            columns.reset(plan.kernel.columns(a));
            shared.columns = columns.get();
        }
        return true;
    };
    const bool done = ownRunSlotBands(
        plan.H, ownPixelsOverlap(src, dst) ? -1 : work, prepare, [&](int slot, int y0, int y1) {
            ZoomTarget band = to;
            band.y0 += y0;
            return plan.runPiece(ZoomPiece{0, y0, plan.W, y1 - y0}, from, band, slot < 0,
                                 slot < 0 ? nullptr : &scratch[slot],
                                 slot < 0 ? nullptr : &shared) != 0;
        });
    if (!done && split)
        ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile,
                       kZoomLineBands);
}
