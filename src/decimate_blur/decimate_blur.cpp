// zelDecimateBlur: argument checks, the sampling grid and mask defaults.
// Everything after the checks is ownDecimateBlurRect (dext_walk.cpp).
#include "decimate_blur/decimate_blur_walk.h"
#include "frame/error.h"
#include "image/image.h"

namespace {

constexpr const char *kFunc = "zelDecimateBlur";
constexpr const char *kFile = "zeldext";

// The line number is whatever the caller passes, not a position in this file. Reporting does not
// end the call: a check that must stop at once returns after it.
void report(int line, const char *context) {
    ownReportError(ZEL_STS_BAD_ARGUMENT, kFunc, context, kFile, line);
}

}  // namespace

extern "C" ZEL_API void ZEL_CALL zelDecimateBlur(ZelImage *srcImage, ZelImage *dstImage, int xDst,
                                                 int xSrc, int yDst, int ySrc, int interpolate,
                                                 int xMaskSize, int yMaskSize) {
    // Reports and goes on, as the depth sign check further down does, so later checks can report
    // as well; the status test after the mask check then ends the call.
    if (interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR &&
        interpolate != ZEL_INTER_CUBIC)
        report(1591,
               "interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR && "
               "interpolate != ZEL_INTER_CUBIC");
    // Both headers are checked before the comparisons below read their fields. The status left by
    // the check is reported here instead of a fixed code.
    if (ownCheckImage(srcImage) < 0) {
        ownReportError(ownGetStatus(), kFunc, "Incorrect Image", kFile, 1593);
        return;
    }
    if (ownCheckImage(dstImage) < 0) {
        ownReportError(ownGetStatus(), kFunc, "Incorrect Image", kFile, 1594);
        return;
    }
    if (srcImage->depth != dstImage->depth)
        return report(1595, "(srcImage->depth!=dstImage->depth)");
    if (srcImage->dataOrder != dstImage->dataOrder)
        return report(1596, "(srcImage->dataOrder!=dstImage->dataOrder)");
    if (srcImage->alphaChannel != dstImage->alphaChannel)
        return report(1597, "(srcImage->alphaChannel!=dstImage->alphaChannel)");
    if (srcImage->depth & ZEL_DEPTH_SIGN) report(1598, "(srcImage->depth & ZEL_DEPTH_SIGN)");
    // Equal parts are allowed and larger destination parts are not, so both scales formed below
    // are at least 1.
    if (xDst > xSrc || yDst > ySrc) return report(1599, "(xDst>xSrc||yDst>ySrc)");
    if (xDst <= 0 || yDst <= 0) return report(1600, "((xDst <= 0)||(yDst<=0))");
    if (xSrc <= 0 || ySrc <= 0) return report(1601, "((xSrc <= 0)||(ySrc<=0))");
    if (xMaskSize < 0 || yMaskSize < 0) return report(1602, "(xMaskSize<0||yMaskSize<0)");
    if (ownGetStatus() < 0) return;
    if (srcImage == dstImage) return report(1606, "This function isn`t in-plase function");
    if (srcImage->nChannels == 1 && srcImage->alphaChannel != 0) return;
    if (dstImage->nChannels == 1 && dstImage->alphaChannel != 0) return;

    const bool sr = ownHasRoi(srcImage), dr = ownHasRoi(dstImage);
    const int sCoi = ownRoiCoi(srcImage), dCoi = ownRoiCoi(dstImage);
    bool failed = false;
    // Collects instead of returning, so one call can report several region errors; the test of
    // failed after the last check ends it.
    auto check = [&](bool bad, int line, const char *context) {
        if (bad) {
            report(line, context);
            failed = true;
        }
    };
    // A channel chosen in the source must not meet a multi-channel destination without one:
    // channel 2 into 3 channels is refused, into 1 channel accepted. The next three calls cover
    // the missing region and the opposite direction.
    check(sr && sCoi > 0 && dstImage->nChannels > 1 && dr && dCoi == 0, 1616,
          "srcImage->roi->coi > 0 && dstImage->roi->coi == 0");
    check(sr && sCoi > 0 && dstImage->nChannels > 1 && !dr, 1619,
          "srcImage->roi->coi > 0 && dstImage->roi == NULL");
    check(dr && dCoi > 0 && srcImage->nChannels > 1 && sr && sCoi == 0, 1624,
          "dstImage->roi->coi > 0 && srcImage->roi->coi == 0");
    check(dr && dCoi > 0 && srcImage->nChannels > 1 && !sr, 1627,
          "dstImage->roi->coi > 0 && srcImage->roi == NULL");
    check(sr && ownRoiX(srcImage) >= srcImage->width, 1633,
          "srcImage->roi->xOffset >= srcImage->width");
    check(sr && ownRoiY(srcImage) >= srcImage->height, 1636,
          "srcImage->roi->yOffset >= srcImage->height");
    check(dr && ownRoiX(dstImage) >= dstImage->width, 1641,
          "dstImage->roi->xOffset >= dstImage->width");
    check(dr && ownRoiY(dstImage) >= dstImage->height, 1644,
          "dstImage->roi->yOffset >= dstImage->height");
    if (failed) return;

    // Grid: first and last destination pixels on the first and last source
    // pixels of the region as stored.
    const int roiW = ownRoiWidth(srcImage);
    const int roiH = ownRoiHeight(srcImage);
    // A region 10 wide at 1:2 has dstReal 5 and step 9 / 4 = 2.25, so the positions 0, 2.25, 4.5,
    // 6.75 and 9 end on the last source pixel. With dstReal at most 1 there is no second pixel to
    // span to, and 0 marks that.
    auto gridStep = [](double scale, int roi, int dstPart, int srcPart) {
        if (scale == 1.0) return 1.0;
        const double dstReal = dstPart * (double(roi) / double(srcPart));
        return dstReal > 1.0 ? (roi - 1) / (dstReal - 1.0) : 0.0;
    };
    double xScale, yScale, xStep, yStep;
    {
        GridRounding nearest;
        xScale = double(xSrc) / double(xDst);
        yScale = double(ySrc) / double(yDst);
        xStep = gridStep(xScale, roiW, xDst, xSrc);
        yStep = gridStep(yScale, roiH, yDst, ySrc);
        // Size 0 asks for a default near the scale: for 5:2 the argument is 3.00001, whose floor
        // is 3.
        if (xMaskSize == 0) xMaskSize = ownFloorByRounding(xScale + 0.50001);
        if (yMaskSize == 0) yMaskSize = ownFloorByRounding(yScale + 0.50001);
    }
    // A region too small for a grid leaves the destination unwritten, without an error.
    if (xStep == 0.0 || yStep == 0.0) return;

    int interp = interpolate;
    // Both scales must be 1 for this; a ratio on one axis alone keeps the interpolation. 1-bit
    // images have only a nearest kernel.
    if (xScale == 1.0 && yScale == 1.0) interp = ZEL_INTER_NN;
    if (srcImage->depth == ZEL_DEPTH_1U) interp = ZEL_INTER_NN;
    ownDecimateBlurRect(srcImage, dstImage, xScale, yScale, xStep, yStep, interp, xMaskSize,
                        yMaskSize);
}
