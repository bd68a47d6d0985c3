#include "operations.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "library_errors.h"
#include "tile_server.h"

namespace zeltool {
namespace {

// Whether the destination has the source's size and starts as its copy, so
// that what lies outside the region of interest stays as it was.
bool sameSize(Command c) {
    return c == Command::Copy || c == Command::Blur || c == Command::Yuv2Rgb;
}

}  // namespace

namespace {

// x * num / den to the nearest integer, halves up, at least 1.
long long scaled(long long x, long long num, long long den) {
    long long v = (2 * x * num + den) / (2 * den);
    return v < 1 ? 1 : v;
}

}  // namespace

bool outputSize(const Options &o, int srcW, int srcH, int *w, int *h, std::string *error) {
    long long ow = srcW, oh = srcH;
    if (o.haveSize) {
        ow = o.outW ? o.outW : scaled(srcW, o.outH, srcH);  // 0: keep the aspect
        oh = o.outH ? o.outH : scaled(srcH, o.outW, srcW);
    } else if (o.haveScale) {
        ow = scaled(srcW, o.scaleX.num, o.scaleX.den);
        oh = scaled(srcH, o.scaleY.num, o.scaleY.den);
    }
    if (ow > 0x7fffffffLL || oh > 0x7fffffffLL) {
        *error = "the output would be " + std::to_string(ow) + " x " + std::to_string(oh) +
                 " pixels, too large for an image";
        return false;
    }
    *w = static_cast<int>(ow);
    *h = static_cast<int>(oh);
    return true;
}

bool planOperation(const Options &o, int inW, int inH, int channels, int maskW, int maskH,
                   OperationPlan *plan, std::string *error) {
    std::string op = commandName(o.command);
    auto failPlan = [&](const std::string &why) {
        *error = op + ": " + why;
        return false;
    };
    auto sizeText = [](long long w, long long h) {
        return std::to_string(w) + " x " + std::to_string(h);
    };
    // What the library would refuse in its own terms is refused here in
    // the tool's.
    if (o.haveRoi && (static_cast<long long>(o.roi[0]) + o.roi[2] > inW ||
                      static_cast<long long>(o.roi[1]) + o.roi[3] > inH))
        return failPlan("the region " + std::to_string(o.roi[0]) + "," + std::to_string(o.roi[1]) +
                        "," + std::to_string(o.roi[2]) + "," + std::to_string(o.roi[3]) +
                        " is not inside the " + sizeText(inW, inH) + " image");
    if (o.coi > channels)
        return failPlan("there is no channel " + std::to_string(o.coi) + ": the image has " +
                        std::to_string(channels));
    if (o.command == Command::Yuv2Rgb) {
        if (channels != 3)
            return failPlan("this command needs three channels (Y, U, V); the image has " +
                            std::to_string(channels));
        if (o.haveRoi || o.coi)
            return failPlan("the conversion takes the whole image: no --roi or --coi");
    }
    int regionW = o.haveRoi ? o.roi[2] : inW, regionH = o.haveRoi ? o.roi[3] : inH;
    int outW = inW, outH = inH;
    if (!sameSize(o.command) && (o.command != Command::Warp || o.haveSize) &&
        !outputSize(o, regionW, regionH, &outW, &outH, error))
        return failPlan(*error);
    bool reduces = o.command == Command::Decimate || o.command == Command::DecimateBlur ||
                   (o.command == Command::Resize && o.interpolation == ZEL_INTER_SUPER);
    if (reduces && (outW > regionW || outH > regionH))
        return failPlan(std::string(o.command == Command::Resize ? "super-sampling" : op.c_str()) +
                        " only reduces: " + sizeText(outW, outH) + " is larger than the " +
                        sizeText(regionW, regionH) + (o.haveRoi ? " region" : " image"));
    // The decimation with blur spreads its samples over the region only on
    // an axis that keeps more than one pixel; reduced to one, it writes
    // nothing.
    if (o.command == Command::DecimateBlur &&
        ((outW <= 1 && outW != regionW) || (outH <= 1 && outH != regionH)))
        return failPlan("it needs more than one output pixel on every reduced axis: " +
                        sizeText(outW, outH) + " from the " + sizeText(regionW, regionH) +
                        (o.haveRoi ? " region" : " image") + " (decimate reduces to one pixel)");
    if (maskW >= 0 && (maskW < outW || maskH < outH))
        return failPlan("the mask (" + sizeText(maskW, maskH) + ") is smaller than the output (" +
                        sizeText(outW, outH) + ")");

    plan->regionW = regionW, plan->regionH = regionH, plan->outW = outW, plan->outH = outH;
    return true;
}

void callLibrary(const Options &o, ZelImage *srcH, ZelImage *dstH, const OperationPlan &plan) {
    // The factors are those of the sizes, also for --scale: with the
    // rounded size and the factor asked for, the library would fill only
    // the floored part and leave the last row or column black.
    const int xDst = plan.outW, xSrc = plan.regionW, yDst = plan.outH, ySrc = plan.regionH;
    switch (o.command) {
    case Command::Copy: zelCopy(srcH, dstH); break;
    case Command::Blur: zelBlur(srcH, dstH, o.windowW, o.windowH, o.anchorX, o.anchorY); break;
    case Command::Decimate: zelDecimate(srcH, dstH, xDst, xSrc, yDst, ySrc, o.interpolation); break;
    case Command::Resize: zelResize(srcH, dstH, xDst, xSrc, yDst, ySrc, o.interpolation); break;
    case Command::DecimateBlur:
        zelDecimateBlur(srcH, dstH, xDst, xSrc, yDst, ySrc, o.interpolation, o.windowW, o.windowH);
        break;
    case Command::Warp: {
        int interp = o.interpolation + (o.blend ? ZEL_EDGE_BLEND : 0);
        int flag = o.inverse ? 1 : 0;
        if (o.haveQuad) {
            double q[4][2];
            for (int k = 0; k < 4; ++k) q[k][0] = o.quad[2 * k], q[k][1] = o.quad[2 * k + 1];
            zelWarpPerspectiveQ(srcH, dstH, q, flag, interp);
        } else {
            double m[3][3];
            for (int k = 0; k < 9; ++k) m[k / 3][k % 3] = o.matrix[k];
            zelWarpPerspective(srcH, dstH, m, flag, interp);
        }
        break;
    }
    case Command::Yuv2Rgb: zelYUV2RGB(srcH, dstH); break;
    default: break;
    }
}

bool runOperation(const Options &o, const Picture &input, const Picture *mask, Picture *output,
                  std::string *error, double *milliseconds) {
    std::string op = commandName(o.command);
    auto fail = [&](const std::string &why) {
        *error = op + ": " + why;
        return false;
    };
    const int inW = input.width(), inH = input.height();
    OperationPlan plan;
    if (!planOperation(o, inW, inH, input.channels(), mask ? mask->width() : -1,
                       mask ? mask->height() : -1, &plan, error))
        return false;
    const int regionW = plan.regionW, regionH = plan.regionH, outW = plan.outW, outH = plan.outH;
    Picture src = o.planar && !input.planar() ? input.reordered(true, error) : Picture();
    if (o.planar && !src) return fail(*error);
    const Picture &s = o.planar && !input.planar() ? src : input;

    // Region and channel of interest.
    ZelROI srcRoi{}, dstRoi{};
    bool useRoi = o.haveRoi || o.coi != 0;
    if (useRoi) {
        zelSetROI(&srcRoi, o.coi, o.haveRoi ? o.roi[0] : 0, o.haveRoi ? o.roi[1] : 0, regionW,
                  regionH);
        s.header()->roi = &srcRoi;
    }
    // The colour conversion reads the three channels as Y, U, V.
    if (o.command == Command::Yuv2Rgb) {
        std::memcpy(s.header()->colorModel, "YUV", 4);
        std::memcpy(s.header()->channelSeq, "YUV", 4);
    }
    // Only the blur reads past the edges; the other commands keep the
    // library's default rule.
    if (o.command == Command::Blur)
        for (int side = 0; side < 4; ++side)
            zelSetBorderMode(s.header(), o.borderMode[side], 1 << side, o.borderValue[side]);

    Picture dst = s.like(outW, outH, error);
    if (!dst) {
        s.header()->roi = nullptr;
        return fail(*error);
    }
    if (o.command == Command::Yuv2Rgb)
        std::memcpy(dst.header()->colorModel, "RGB", 4),
            std::memcpy(dst.header()->channelSeq, "RGB", 4);
    // A blur changes only its region and masked pixels: the rest of the
    // output keeps the source. A copy lands on black.
    if (o.command == Command::Blur)
        std::memcpy(dst.header()->imageData, s.header()->imageData, s.header()->dataSize);
    if (useRoi && sameSize(o.command)) {
        dstRoi = srcRoi;
        dst.header()->roi = &dstRoi;
    } else if (o.coi != 0) {
        zelSetROI(&dstRoi, o.coi, 0, 0, outW, outH);
        dst.header()->roi = &dstRoi;
    }
    if (mask) dst.header()->maskImage = mask->header();

    // The tiled interface, when asked for, serves both images tile by tile.
    TileServer srcTiles, dstTiles;
    ZelImage *srcH = s.header(), *dstH = dst.header();
    if (o.tileWidth > 0) {
        if (!srcTiles.open(const_cast<Picture *>(&s), o.tileWidth, o.tileHeight, error) ||
            !dstTiles.open(&dst, o.tileWidth, o.tileHeight, error)) {
            s.header()->roi = nullptr;
            return fail(*error);
        }
        srcH = srcTiles.header();
        dstH = dstTiles.header();
        dstH->maskImage = dst.header()->maskImage;
    }

    ReportRecorder recorder;
    auto t0 = std::chrono::steady_clock::now();
    callLibrary(o, srcH, dstH, plan);
    if (milliseconds)
        *milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
    s.header()->roi = nullptr;
    dst.header()->roi = nullptr;
    dst.header()->maskImage = nullptr;
    if (recorder.failed()) return fail(recorder.describe(o.verbose));
    *output = dst.planar() && !input.planar() ? dst.reordered(false, error) : std::move(dst);
    if (!*output) return fail(*error);
    return true;
}

}  // namespace zeltool
