// zelDecimate: argument checks, the interpolation actually used, the
// destination rectangle, and the walk over destination tiles. The sampling
// tables of the whole run are built once; every piece (the whole rectangle,
// or its part in one destination tile) is filled from them, so tiled and
// untiled runs give the same bytes.
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "frame/error.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "decimate/decim.h"
#include "decimate/decim_run.h"
#include "image/image.h"
#include "image/tile_walk.h"

namespace {

constexpr const char *kCheckFn = "Decimate";
constexpr const char *kRunFn = "zelDecimate";
constexpr const char *kFile = "zeldecim";

enum : int {
    kLineSrcHeader = 84,
    kLineDstHeader = 85,
    kLineSame = 86,
    kLineDepths = 87,
    kLineDepth = 88,
    kLineOrigin = 94,
    kLineOrder = 95,
    kLineSrcCoi = 103,
    kLineDstCoi = 106,
    kLineChannels = 109,
    kLineInterp = 112,
    kLineXDst = 118,
    kLineXSrc = 119,
    kLineYDst = 120,
    kLineYSrc = 121,
    kLineXRatio = 122,
    kLineYRatio = 123,
    kLineSrcTile = 369,
    kLineDstTile = 374,
    kLineNoMemory = 380,
    kLineBands = 381,  // the scratch of a split call's bands could not be had
};

int colourChannels(const ZelImage *im) { return im->nChannels - (im->alphaChannel != 0 ? 1 : 0); }

// Reports every failing check in order; the recorded status decides.
void checkArguments(const ZelImage *src, const ZelImage *dst, int xDst, int xSrc, int yDst,
                    int ySrc, int interpolate) {
    auto report = [](ZelStatus s, const char *context, int line) {
        ownReportError(s, kCheckFn, context, kFile, line);
    };
    if (src == dst) report(ZEL_STS_BAD_ARGUMENT, "srcImage == dstImage", kLineSame);
    if (src->depth != dst->depth)
        report(ZEL_STS_BAD_DEPTH, "srcImage->depth != dstImage->depth", kLineDepths);
    if (src->depth != ZEL_DEPTH_1U && src->depth != ZEL_DEPTH_8U && src->depth != ZEL_DEPTH_16U &&
        src->depth != ZEL_DEPTH_32F)
        report(ZEL_STS_BAD_DEPTH, "depth != 1U, 8U, 16U or 32F", kLineDepth);
    if (src->origin != dst->origin)
        report(ZEL_STS_BAD_ORIGIN, "srcImage->origin != dstImage->origin", kLineOrigin);
    if (src->dataOrder != dst->dataOrder)
        report(ZEL_STS_BAD_ORDER, "srcImage->dataOrder != dstImage->dataOrder", kLineOrder);
    const int srcCoi = ownRoiCoi(src), dstCoi = ownRoiCoi(dst);
    if (srcCoi > 0 && dstCoi == 0 && colourChannels(dst) != 1)
        report(ZEL_STS_BAD_COI, "srcImage->roi->coi > 0 && dstImage->roi->coi == 0", kLineSrcCoi);
    if (dstCoi > 0 && srcCoi == 0 && colourChannels(src) != 1)
        report(ZEL_STS_BAD_COI, "dstImage->roi->coi > 0 && srcImage->roi->coi == 0", kLineDstCoi);
    if (srcCoi == 0 && dstCoi == 0 && colourChannels(src) != colourChannels(dst))
        report(ZEL_STS_BAD_CHANNELS, "srcImage->nChannels != dstImage->nChannels", kLineChannels);
    if (interpolate < ZEL_INTER_NN || interpolate > ZEL_INTER_SUPER)
        report(ZEL_STS_BAD_ARGUMENT,
               "interpolate != ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC or ZEL_INTER_SUPER",
               kLineInterp);
    if (xDst <= 0) report(ZEL_STS_BAD_ARGUMENT, "xDst <= 0", kLineXDst);
    if (xSrc <= 0) report(ZEL_STS_BAD_ARGUMENT, "xSrc <= 0", kLineXSrc);
    if (yDst <= 0) report(ZEL_STS_BAD_ARGUMENT, "yDst <= 0", kLineYDst);
    if (ySrc <= 0) report(ZEL_STS_BAD_ARGUMENT, "ySrc <= 0", kLineYSrc);
    if (xDst > xSrc) report(ZEL_STS_BAD_ARGUMENT, "xDst > xSrc", kLineXRatio);
    if (yDst > ySrc) report(ZEL_STS_BAD_ARGUMENT, "yDst > ySrc", kLineYRatio);
}

}  // namespace

int ownDecimateEffectiveInterpolation(const ZelImage *src, int xDst, int xSrc, int yDst, int ySrc,
                                      int interpolate) {
    const bool xInt = xSrc % xDst == 0, yInt = ySrc % yDst == 0;
    const int64_t roiW = ownRoiWidth(src);
    const int64_t roiH = ownRoiHeight(src);
    int type = interpolate;
    if (src->width < 4 || src->height < 4 || (interpolate != ZEL_INTER_SUPER && xInt && yInt) ||
        xDst * roiW / xSrc <= 0 || yDst * roiH / ySrc <= 0)
        type = ZEL_INTER_NN;
    if (src->tileInfo != nullptr && type == ZEL_INTER_SUPER) {
        // A footprint must fit in one tile of a tiled source.
        const int64_t xMode = (static_cast<int64_t>(xDst) + xSrc - 1) / xDst;
        const int64_t yMode = (static_cast<int64_t>(yDst) + ySrc - 1) / yDst;
        if (src->tileInfo->tileWidth < xMode || src->tileInfo->tileHeight < yMode)
            type = ZEL_INTER_NN;
    }
    return type;
}

DecimRegion ownDecimateRegion(const ZelImage *im) {
    DecimRegion r{0, 0, 0, im->width, im->height, im->nChannels};
    if (ownHasRoi(im)) {
        const int x = ownRoiX(im), y = ownRoiY(im), w = ownRoiWidth(im), h = ownRoiHeight(im);
        if (ownRoiCoi(im) > 0) {
            r.c0 = ownRoiCoi(im) - 1;
            r.nCh = 1;
        }
        r.xOff = x;
        r.yOff = y;
        r.w = static_cast<int64_t>(x) + w < im->width ? w : im->width - x;
        r.h = static_cast<int64_t>(y) + h < im->height ? h : im->height - y;
    }
    return r;
}

ptrdiff_t ownDecimateElements(int64_t bytes, int depth) {
    switch (depth) {
    case ZEL_DEPTH_1U: return static_cast<ptrdiff_t>(bytes * 8);
    case ZEL_DEPTH_16U: return static_cast<ptrdiff_t>(bytes / 2);
    case ZEL_DEPTH_32F: return static_cast<ptrdiff_t>(bytes / 4);
    default: return static_cast<ptrdiff_t>(bytes);
    }
}

ptrdiff_t ownDecimateBytes(ptrdiff_t n, int depth) {
    switch (depth) {
    case ZEL_DEPTH_1U: return n >> 3;
    case ZEL_DEPTH_16U: return 2 * n;
    case ZEL_DEPTH_32F: return 4 * n;
    default: return n;
    }
}

namespace {

// The destination of the piece starting at rectangle column px, row py.
DecimTarget targetIn(const ZelImage *dst, char *base, int rowBytes, int planeRows, int c0, int x,
                     int y) {
    const int depth = dst->depth;
    DecimTarget t;
    t.lineStep = ownDecimateElements(rowBytes, depth);
    t.pixStep = dst->dataOrder == ZEL_ORDER_PIXEL ? dst->nChannels : 1;
    t.chanStep = dst->dataOrder == ZEL_ORDER_PIXEL ? 1 : t.lineStep * planeRows;
    t.data = reinterpret_cast<unsigned char *>(base) + ownDecimateBytes(c0 * t.chanStep, depth) +
             ownDecimateBytes(static_cast<ptrdiff_t>(y) * t.lineStep, depth) +
             ownDecimateBytes(static_cast<ptrdiff_t>(x) * t.pixStep, depth);
    t.bit = depth == ZEL_DEPTH_1U ? (x & 7) : 0;
    return t;
}

int decimateRect(ZelImage *src, ZelImage *dst, int xDst, int xSrc, int yDst, int ySrc,
                 int interpolate) {
    DecimRun run;
    run.src = src;
    run.type = ownDecimateEffectiveInterpolation(src, xDst, xSrc, yDst, ySrc, interpolate);
    run.depth = src->depth;
    run.kernel = ownDecimEntry(run.depth, run.type);
    // The vector twins read a row ahead of what they store; a destination
    // sharing bytes with the source takes the reference, whose reads and
    // writes interleave in one defined order, so every level gives its bytes.
    if (ownPixelsOverlap(src, dst)) run.kernel.twin = nullptr;
    const bool xInt = xSrc % xDst == 0, yInt = ySrc % yDst == 0;
    run.xScale = static_cast<float>(static_cast<double>(xSrc) / xDst);
    run.yScale = static_cast<float>(static_cast<double>(ySrc) / yDst);
    run.xPhase = run.type == kDecimNN && !xInt ? 0.5f : 0.0f;
    run.yPhase = run.type == kDecimNN && !yInt ? 0.5f : 0.0f;
    // Linear and cubic interpolate only along the axes whose ratio is not
    // integral (both when neither is).
    run.xInterp = !(xInt && !yInt);
    run.yInterp = !yInt;
    run.srcRegion = ownDecimateRegion(src);
    const DecimRegion d = ownDecimateRegion(dst);
    const int64_t w = static_cast<int64_t>(run.srcRegion.w) * xDst / xSrc;
    const int64_t h = static_cast<int64_t>(run.srcRegion.h) * yDst / ySrc;
    run.width = static_cast<int>(w < d.w ? w : d.w);
    run.height = static_cast<int>(h < d.h ? h : d.h);
    run.nCh = run.srcRegion.nCh < d.nCh ? run.srcRegion.nCh : d.nCh;
    if (run.width <= 0 || run.height <= 0 || run.nCh <= 0) return 1;
    if (!ownDecimateBuildTables(&run)) {
        ownReportError(ZEL_STS_NO_MEMORY, kRunFn, "Allocation failure", kFile, kLineNoMemory);
        return 0;
    }

    auto finish = [&](int rc) {
        if (rc == kDecimSourceFailed)
            ownReportError(ZEL_STS_INTERNAL, kRunFn, "srcImage->tileInfo->callBack crash", kFile,
                           kLineSrcTile);
        else if (rc == kDecimNoMemory)
            ownReportError(ZEL_STS_NO_MEMORY, kRunFn, "Allocation failure", kFile, kLineNoMemory);
        else if (rc == kDecimBandsFailed)
            ownReportError(ZEL_STS_NO_MEMORY, kRunFn, "Allocation failure", kFile, kLineBands);
        return rc == kDecimDone ? 1 : 0;
    };

    if (dst->tileInfo == nullptr && src->tileInfo == nullptr) {
        // Bands of destination rows.
        // The super-sampling kernels' buffers and the piece tables the
        // kernel calls make (axes that have only a step, 1-bit
        // super-sampling) are the memory a band needs (other buffers are
        // the faster kernels', which decline without them): a split call
        // has them, one set per thread, before any band writes.
        const int64_t perElement = run.type == kDecimNN ? 1 : run.type == kDecimSuper ? 8 : 4;
        const int64_t work = int64_t{run.width} * run.height * run.nCh * perElement;
        const bool super = run.type == kDecimSuper && run.depth != ZEL_DEPTH_1U;
        const int64_t superBytes = super ? ownDecimateSuperScratchBytes(run) : 0;
        const int64_t superPart = (superBytes + 31) / 32 * 32;
        const bool tables = ownDecimateNeedsPieceTables(run);
        int64_t tableBytes = 0;
        std::unique_ptr<OwnBlock[]> slots;
        bool split = false;
        const DecimTarget whole =
            targetIn(dst, dst->imageData, dst->widthStep, dst->height, d.c0, d.xOff, d.yOff);
        auto prepare = [&](int count, int maxRows) {
            split = true;
            // What every band would form from the tables, once.
            ownDecimatePlan(&run, whole);
            if (tables)
                tableBytes =
                    ownDecimPieceTableBytes(run.type, run.width, maxRows, run.xStep, run.yStep);
            if (superBytes < 0 || tableBytes < 0 || superPart + tableBytes > INT_MAX) return false;
            if (superPart + tableBytes == 0) return true;
            slots.reset(new (std::nothrow) OwnBlock[count]);
            if (!slots) return false;
            for (int i = 0; i < count; ++i) {
                slots[i].reset(ownMalloc(static_cast<int>(superPart + tableBytes)));
                if (!slots[i]) return false;
            }
            return true;
        };
        int rc = kDecimDone;
        const bool done = ownRunSlotBands(
            run.height, ownPixelsOverlap(src, dst) ? -1 : work, prepare,
            [&](int slot, int y0, int y1) {
                const DecimTarget t = targetIn(dst, dst->imageData, dst->widthStep, dst->height,
                                               d.c0, d.xOff, d.yOff + y0);
                DecimScratch scratch;
                if (slot >= 0 && slots) {
                    char *memory = slots[slot].as<char>();
                    scratch = {superBytes ? memory : nullptr, superBytes,
                               tableBytes ? memory + superPart : nullptr, tableBytes};
                }
                const int r = ownDecimatePiece(run, 0, run.width, y0, y1, t, scratch);
                // Only a call in one band keeps its result: a split call
                // that fails reports once, below.
                if (slot < 0) rc = r;
                return r == kDecimDone;
            });
        if (!done && split) {
            ownReportError(ZEL_STS_NO_MEMORY, kRunFn, "Allocation failure", kFile, kLineBands);
            return 0;
        }
        return finish(rc);
    }
    // Tiled: the pieces' kernel calls run in bands once their tiles are
    // held, the bands' scratch kept from piece to piece.
    DecimBandScratch scratch(run);
    if (dst->tileInfo == nullptr) {
        const DecimTarget t =
            targetIn(dst, dst->imageData, dst->widthStep, dst->height, d.c0, d.xOff, d.yOff);
        return finish(ownDecimateTiledPiece(run, 0, run.width, 0, run.height, t, false, &scratch));
    }
    const int th = dst->tileInfo->tileHeight;
    const int stride = ownTileRowStride(dst);
    const int64_t tileBytes =
        int64_t{stride} * th * (dst->dataOrder == ZEL_ORDER_PLANE ? dst->nChannels : 1);
    int rc = kDecimDone;
    const int walk = ownForEachTile(
        dst, d.xOff, d.yOff, run.width, run.height, ZEL_TILE_WRITE,
        [&](const OwnTilePiece &p, char *data) {
            const DecimTarget t = targetIn(dst, data, stride, th, d.c0, p.cellX, p.cellY);
            // A tile sharing bytes with a source in memory takes one band.
            rc = ownDecimateTiledPiece(run, p.x - d.xOff, p.x + p.w - d.xOff, p.y - d.yOff,
                                       p.y + p.h - d.yOff, t,
                                       ownPixelsOverlapBuffer(src, data, tileBytes), &scratch);
            return rc == kDecimDone;
        });
    if (walk == kTileWalkMissing) {
        ownReportError(ZEL_STS_INTERNAL, kRunFn, "dstImage->tileInfo->callBack crash", kFile,
                       kLineDstTile);
        return 0;
    }
    return walk == kTileWalkStopped ? finish(rc) : 1;
}

}  // namespace

extern "C" ZEL_API int ZEL_CALL zelDecimate(ZelImage *srcImage, ZelImage *dstImage, int xDst,
                                            int xSrc, int yDst, int ySrc, int interpolate) {
    ownGetErrorContext();
    ZelStatus s = ownCheckImage(srcImage);
    if (s < 0) return ownReportError(s, kCheckFn, "Incorrect Image", kFile, kLineSrcHeader);
    s = ownCheckImage(dstImage);
    if (s < 0) return ownReportError(s, kCheckFn, "Incorrect Image", kFile, kLineDstHeader);
    checkArguments(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate);
    s = ownGetStatus();
    if (s < 0) return s;
    return decimateRect(srcImage, dstImage, xDst, xSrc, yDst, ySrc, interpolate);
}
