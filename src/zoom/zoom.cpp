// zelZoom: argument checks, the interpolation actually used, the
// destination-to-source maps, and the split into pieces for tiled images.
//
// Maps are source pixels per destination pixel: xSrc / xDst for nearest
// neighbour on an integral axis, otherwise (w - 1) / (Wd - 1) so that the
// first and last destination pixels land on the first and last source pixels.
#include "frame/error.h"
#include "zoom/resize.h"
#include "zoom/zoom.h"
#include "zoom/zoom_interp.h"
#include "image/image.h"

namespace {

const char kFn[] = "zelZoom";
const char kFile[] = "zelZoom";

}  // namespace

int zelZoom(ZelImage *srcImage, ZelImage *dstImage, int xDst, int xSrc, int yDst, int ySrc,
            int interpolate) {
    if (ownCheckImage(srcImage) != 0)
        return ownReportError(ownGetStatus(), kFn, "Incorrect Image", kFile, 811);
    if (ownCheckImage(dstImage) != 0)
        return ownReportError(ownGetStatus(), kFn, "Incorrect Image", kFile, 812);
    if (interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR &&
        interpolate != ZEL_INTER_CUBIC)
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn,
                       "interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR && "
                       "interpolate != ZEL_INTER_CUBIC",
                       kFile, 813);
    if (srcImage->depth != dstImage->depth)
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "srcImage->depth != dstImage->depth", kFile, 814);
    if (srcImage->depth != ZEL_DEPTH_1U && srcImage->depth != ZEL_DEPTH_8U &&
        srcImage->depth != ZEL_DEPTH_16U && srcImage->depth != ZEL_DEPTH_32F)
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn,
                       "srcImage->depth != ZEL_DEPTH_1U && srcImage->depth != ZEL_DEPTH_8U && "
                       "srcImage->depth != ZEL_DEPTH_16U && srcImage->depth != ZEL_DEPTH_32F",
                       kFile, 815);
    if (srcImage->dataOrder != dstImage->dataOrder)
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "srcImage->dataOrder != dstImage->dataOrder",
                       kFile, 816);
    if (xDst <= 0 || xSrc <= 0)
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "xDst <= 0 || xSrc <= 0", kFile, 817);
    if (yDst <= 0 || ySrc <= 0)
        ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "yDst <= 0 || ySrc <= 0", kFile, 818);
    if (ownGetStatus() < 0) return ownGetStatus();

    // Image sizes, not ROI sizes, decide what the source can support.
    int type = srcImage->depth == ZEL_DEPTH_1U ? ZEL_INTER_NN : interpolate;
    while (srcImage->width < ownZoomInterpolation(type).minSource ||
           srcImage->height < ownZoomInterpolation(type).minSource)
        type = ownZoomInterpolation(type).narrower;

    const double xScale = static_cast<double>(xSrc) / xDst;
    const double yScale = static_cast<double>(ySrc) / yDst;
    const int w = ownRoiWidth(srcImage);
    const int h = ownRoiHeight(srcImage);
    const double wd = xDst * (static_cast<double>(w) / xSrc);
    const double hd = yDst * (static_cast<double>(h) / ySrc);
    const int xRem = xSrc < xDst ? xDst % xSrc : xSrc % xDst;
    const int yRem = ySrc < yDst ? yDst % ySrc : ySrc % yDst;
    double xMap, yMap;
    const bool centred = ownZoomInterpolation(type).centred;
    if (centred && xRem == 0) xMap = w / wd;
    else xMap = wd > 1 ? (w - 1) / (wd - 1) : 0.0;
    if (centred && yRem == 0) yMap = h / hd;
    else yMap = hd > 1 ? (h - 1) / (hd - 1) : 0.0;

    if (srcImage == dstImage)
        return ownReportError(ZEL_STS_BAD_ARGUMENT, kFn, "This function isn`t in-plase function",
                              kFile, 855);
    // A lone alpha channel leaves nothing to scale.
    if ((srcImage->alphaChannel != 0 && srcImage->nChannels == 1) ||
        (dstImage->alphaChannel != 0 && dstImage->nChannels == 1))
        return ownGetStatus();

    const ZoomRequest request = {srcImage, dstImage, xScale, yScale, xMap, yMap, xRem, yRem, type};
    if (!srcImage->tileInfo && !dstImage->tileInfo) ownZoomRect(request);
    else ownZoomTiled(request);
    return ownGetStatus();
}
