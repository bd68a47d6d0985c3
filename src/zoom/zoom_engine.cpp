// The zoom engine: regions and channels, the write mask (the source's mask
// scaled to the rectangle with nearest neighbour, ANDed with the
// destination's), the index and weight tables, the row buffers and the
// kernel call for one piece. Positions run from the start offset in steps of
// the map, accumulated in double precision exactly as one untiled pass does.
#include <algorithm>
#include <cstdint>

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
    if (!m->roi) {
        *w = m->width;
        *h = m->height;
        return true;
    }
    const ZelROI *r = m->roi;
    if (r->xOffset >= m->width || r->yOffset >= m->height) return false;
    *w = std::min(r->width, m->width - r->xOffset);
    *h = std::min(r->height, m->height - r->yOffset);
    return true;
}

bool zoomRegion(const ZelImage *img, ZoomRegion *r) {
    const int all = img->alphaChannel != 0 ? img->nChannels - 1 : img->nChannels;
    if (!img->roi) {
        *r = {0, 0, img->width, img->height, 0, all};
    } else {
        const ZelROI *roi = img->roi;
        if (roi->xOffset >= img->width || roi->yOffset >= img->height) return false;
        r->xOff = roi->xOffset;
        r->yOff = roi->yOffset;
        const int64_t xEnd = static_cast<int64_t>(roi->xOffset) + roi->width;
        const int64_t yEnd = static_cast<int64_t>(roi->yOffset) + roi->height;
        r->w = xEnd < img->width ? roi->width : img->width - roi->xOffset;
        r->h = yEnd < img->height ? roi->height : img->height - roi->yOffset;
        r->c0 = roi->coi > 0 ? roi->coi - 1 : 0;
        r->cEnd = roi->coi > 0 ? roi->coi : all;
    }
    if (img->maskImage) {
        int mw = 0, mh = 0;
        if (!maskSize(img->maskImage, &mw, &mh)) return false;
        r->w = std::min(r->w, mw);
        r->h = std::min(r->h, mh);
    }
    return r->w > 0 && r->h > 0 && r->cEnd > r->c0;
}

// Fills one axis of the tables: n entries from start in steps of map over a
// source region of maxIdx + 1 pixels at regionOff in an image of imageSize.
bool buildAxis(ZoomAxisTable &t, bool isX, int n, int interp, int bits, double start,
               double map, int rem, int maxIdx, int regionOff, int imageSize) {
    const bool fixed = interp == ZEL_INTER_LINEAR && bits != 32;
    const bool fractional = (interp == ZEL_INTER_LINEAR && bits == 32) || interp == ZEL_INTER_CUBIC;
    t.idx.reset(ownMallocWords(n));
    if (fixed) t.w16.reset(ownMallocWords(n));
    if (fractional) t.frac.reset(ownMallocWords(n));
    if (!t.idx || (fixed && !t.w16) || (fractional && !t.frac)) return false;
    int *idx = t.idx.as<int>();
    int16_t *xw = t.w16.as<int16_t>();
    int *yw = t.w16.as<int>();
    float *frac = t.frac.as<float>();
    double p = start;
    if (interp == ZEL_INTER_NN && rem != 0) p += 0.5;
    for (int i = 0; i < n; ++i, p += map) {
        // Positions never lie past the region, but a mask or a clipped ROI
        // can shorten it below what the map assumes.
        int r = std::min(std::max(ownFloorEps(p), 0), maxIdx);
        if (interp == ZEL_INTER_LINEAR) {
            int w1;
            float f;
            if (r == maxIdx) {
                if (maxIdx > 0 || regionOff > 0) {
                    r = maxIdx - 1;
                    w1 = kZoomOne;
                    f = 1.0f;
                } else {
                    // One column at the image's left edge: read it with full
                    // weight instead of the column before the image.
                    w1 = 0;
                    f = 0.0f;
                }
            } else {
                w1 = std::min(std::max(ownFloorEps((p - r) * kZoomOne), 0), kZoomOne);
                f = static_cast<float>(p - r);
            }
            if (fixed && isX) {
                xw[2 * i] = static_cast<int16_t>(kZoomOne - w1);
                xw[2 * i + 1] = static_cast<int16_t>(w1);
            } else if (fixed) {
                yw[i] = w1;
            } else {
                frac[i] = f;
            }
        } else if (interp == ZEL_INTER_CUBIC) {
            const int a = regionOff + r;
            if (a == imageSize - 1) {
                r -= 2;
                frac[i] = 2.0f;
            } else {
                if (a == 0) r += 1;
                else if (a == imageSize - 2) r -= 1;
                frac[i] = static_cast<float>(p - r);
            }
        }
        idx[i] = regionOff + r;
    }
    return true;
}

}  // namespace

ZoomPlan::~ZoomPlan() { ownReleaseImage(tempMask_, kReleaseHeader | kReleaseData); }

int ZoomPlan::prepare(ZelImage *srcImage, ZelImage *dstImage, double xScale, double yScale,
                      int interpolate, double xStart, double yStart, double xMap, double yMap,
                      int xRem, int yRem, bool limitSize) {
    src = srcImage;
    dst = dstImage;
    interp = interpolate;
    bits = ownDepthBits(src->depth);
    if (!zoomRegion(src, &s) || !zoomRegion(dst, &d)) return 0;
    W = d.w;
    H = d.h;
    if (limitSize) {
        const int mw = ownFloorEps(s.w / xScale), mh = ownFloorEps(s.h / yScale);
        if (mw < W) W = std::max(1, mw);
        if (mh < H) H = std::max(1, mh);
    }
    nCh = s.cEnd - s.c0;
    if (!makeMask(xScale, yScale)) return 0;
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
    kernel = ownPickZoomKernel(interp, bits, src->dataOrder);
    if (!kernel) return 0;
    if (!makeTables(xStart, yStart, xMap, yMap, xRem, yRem)) {
        ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile,
                       kZoomLineNoMemory);
        return 0;
    }
    return 1;
}

int ZoomPlan::makeMask(double xScale, double yScale) {
    ZelImage *sm = src->maskImage, *dm = dst->maskImage;
    if (sm) {
        tempMask_ = zelCreateImageHeader(1, 0, ZEL_DEPTH_1U, "GRAY", "GRAY", ZEL_ORDER_PIXEL,
                                         sm->origin, 4, W, H, nullptr, nullptr, nullptr, nullptr);
        if (!tempMask_) {
            if (ownGetStatus() >= 0)
                ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile,
                               kZoomLineNoMemory);
            return 0;
        }
        // Cleared first: bits the scaled mask does not reach stay 0.
        zelAllocateImage(tempMask_, 1, 0);
        // A rectangle that spans less than one source pixel takes its whole
        // width (height) from one mask column (row).
        const int xs = std::max(1, ownFloorEps(xScale * W)), ys = std::max(1, ownFloorEps(yScale * H));
        if (tempMask_->imageData) zelResize(sm, tempMask_, W, xs, H, ys, ZEL_INTER_NN);
        // The scaled mask is unusable after a failure whatever the callback
        // answers, so the call ends here.
        if (ownGetStatus() < 0) {
            ownReportError(ZEL_STS_BACKTRACE, kZoomFunction, "", kZoomFile, kLineSourceMask);
            return 0;
        }
        if (dm) {
            zelAnd(tempMask_, dm, tempMask_);
            if (ownGetStatus() < 0) {
                ownReportError(ZEL_STS_BACKTRACE, kZoomFunction, "", kZoomFile, kLineMaskAnd);
                return 0;
            }
        }
        mask_ = reinterpret_cast<const unsigned char *>(tempMask_->imageData);
        maskStep_ = tempMask_->widthStep;
        maskBit_ = 0;
    } else if (dm) {
        const int mx = dm->roi ? dm->roi->xOffset : 0, my = dm->roi ? dm->roi->yOffset : 0;
        mask_ = reinterpret_cast<const unsigned char *>(dm->imageData) +
                static_cast<std::ptrdiff_t>(my) * dm->widthStep + mx / 8;
        maskStep_ = dm->widthStep;
        maskBit_ = mx % 8;
    }
    return 1;
}

int ZoomPlan::makeTables(double xStart, double yStart, double xMap, double yMap, int xRem,
                         int yRem) {
    if (!buildAxis(tx, true, W, interp, bits, xStart, xMap, xRem, s.w - 1, s.xOff, src->width))
        return 0;
    return buildAxis(ty, false, H, interp, bits, yStart, yMap, yRem, s.h - 1, s.yOff, src->height)
               ? 1
               : 0;
}

void ZoomPlan::sourceSpan(int dx0, int pw, int dy0, int ph, int *x0, int *y0, int *x1,
                          int *y1) const {
    const int before = interp == ZEL_INTER_CUBIC ? 1 : 0;
    const int after = interp == ZEL_INTER_CUBIC ? 2 : interp == ZEL_INTER_LINEAR ? 1 : 0;
    const int *xi = tx.idx.as<int>() + dx0;
    const int *yi = ty.idx.as<int>() + dy0;
    int lo = xi[0], hi = xi[0];
    for (int i = 1; i < pw; ++i) lo = std::min(lo, xi[i]), hi = std::max(hi, xi[i]);
    *x0 = lo - before;
    *x1 = hi + after;
    lo = hi = yi[0];
    for (int j = 1; j < ph; ++j) lo = std::min(lo, yi[j]), hi = std::max(hi, yi[j]);
    *y0 = lo - before;
    *y1 = hi + after;
}

int ZoomPlan::runPiece(int dx0, int pw, int dy0, int ph, const char *srcBase, int bx, int by,
                       int srcCols, int srcStep, int64_t srcPlaneBytes, char *dstBase, int dstStep,
                       int64_t dstPlaneBytes, int dstX0, int dstY0, bool report) const {
    const bool planar = src->dataOrder == ZEL_ORDER_PLANE;
    const int e = bits / 8;  // 0 for 1-bit images
    const int unit = e > 0 ? e : 1;
    OwnBlock colIdx(ownMallocWords(pw)), rowOff(ownMallocWords(ph));
    const int bufChannels = planar ? 1 : nCh;
    const int nBuf = interp == ZEL_INTER_CUBIC ? 4 : interp == ZEL_INTER_LINEAR ? 2 : 0;
    OwnBlock bufs[4];
    bool ok = colIdx && rowOff;
    const int64_t bufBytes = ownZoomRowBufferBytes(interp, bits, pw, bufChannels);
    for (int b = 0; b < nBuf && ok; ++b) {
        if (bufBytes > INT32_MAX) ok = false;
        else bufs[b].reset(ownMalloc(static_cast<int>(bufBytes))), ok = bool(bufs[b]);
    }
    if (!ok) {
        if (report)
            ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile,
                           kZoomLineNoMemory);
        return 0;
    }

    ZoomKernelArgs a{};
    const int srcPix = planar ? 1 : src->nChannels;
    const int dstPix = planar ? 1 : dst->nChannels;
    a.srcStride = srcStep / unit;
    a.dstStride = dstStep / unit;
    a.srcPlane = static_cast<int>(srcPlaneBytes / unit);
    a.dstPlane = static_cast<int>(dstPlaneBytes / unit);
    a.width = pw;
    a.height = ph;
    a.nCh = nCh;
    a.srcPixStep = srcPix;
    a.srcRowElems = e == 0 ? 0 : planar ? srcCols : srcCols * srcPix - s.c0;
    a.dstPixStep = dstPix;
    int *ci = colIdx.as<int>();
    int *ro = rowOff.as<int>();
    const int *xi = tx.idx.as<int>() + dx0;
    const int *yi = ty.idx.as<int>() + dy0;
    for (int i = 0; i < pw; ++i) ci[i] = (xi[i] - bx) * (e > 0 ? srcPix : 1);
    for (int j = 0; j < ph; ++j) ro[j] = (yi[j] - by) * a.srcStride;
    a.colIdx = ci;
    a.rowOff = ro;
    if (tx.w16) a.xW = tx.w16.as<int16_t>() + 2 * dx0;
    if (ty.w16) a.yW = ty.w16.as<int>() + dy0;
    if (tx.frac) a.xF = tx.frac.as<float>() + dx0;
    if (ty.frac) a.yF = ty.frac.as<float>() + dy0;
    for (int b = 0; b < nBuf; ++b) a.buf[b] = bufs[b].get();

    if (e == 0) {
        a.src = srcBase;
        a.dst = dstBase + static_cast<std::ptrdiff_t>(dstY0) * dstStep;
        a.dstBit = dstX0;
    } else if (planar) {
        a.src = srcBase + s.c0 * srcPlaneBytes;
        a.dst = dstBase + d.c0 * dstPlaneBytes + static_cast<std::ptrdiff_t>(dstY0) * dstStep +
                static_cast<std::ptrdiff_t>(dstX0) * e;
    } else {
        a.src = srcBase + static_cast<std::ptrdiff_t>(s.c0) * e;
        a.dst = dstBase + static_cast<std::ptrdiff_t>(dstY0) * dstStep +
                (static_cast<std::ptrdiff_t>(dstX0) * dst->nChannels + d.c0) * e;
    }
    if (mask_) {
        const int bit = maskBit_ + dx0;
        a.mask = mask_ + static_cast<std::ptrdiff_t>(dy0) * maskStep_ + bit / 8;
        a.maskStep = maskStep_;
        a.maskBit = bit % 8;
    }
    kernel(a);
    return 1;
}

void ownZoomRect(ZelImage *srcImage, ZelImage *dstImage, double xScale, double yScale,
                 int interpolate, double xStart, double yStart, double xMap, double yMap,
                 int sizeFlag, int xRem, int yRem) {
    ZoomPlan plan;
    // The rectangle of a whole image is limited to what the source covers;
    // a piece (sizeFlag 0) is given by the destination ROI alone.
    if (!plan.prepare(srcImage, dstImage, xScale, yScale, interpolate, xStart, yStart, xMap, yMap,
                      xRem, yRem, sizeFlag != 0))
        return;
    // Bands of destination rows; each takes its rows of the plan's tables.
    const int64_t perElement = interpolate == ZEL_INTER_CUBIC ? 8 : interpolate == ZEL_INTER_LINEAR ? 4 : 1;
    OwnBandFailure failure;
    ownRunBands(plan.H, int64_t{plan.W} * plan.H * plan.nCh * perElement, [&](int y0, int y1) {
        failure.started();
        if (plan.runPiece(0, plan.W, y0, y1 - y0, srcImage->imageData, 0, 0, srcImage->width,
                          srcImage->widthStep,
                          static_cast<int64_t>(srcImage->widthStep) * srcImage->height,
                          dstImage->imageData, dstImage->widthStep,
                          static_cast<int64_t>(dstImage->widthStep) * dstImage->height,
                          plan.d.xOff, plan.d.yOff + y0, false))
            return true;
        return failure.fail(kZoomLineNoMemory);
    });
    if (const int line = failure.line(kZoomLineBands))
        ownReportError(ZEL_STS_NO_MEMORY, kZoomFunction, "Allocation failure", kZoomFile, line);
}
