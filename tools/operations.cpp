#include "operations.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "library_errors.h"
#include "tile_server.h"

namespace zeltool {
namespace {

const char *commandName(Command c) {
    switch (c) {
    case Command::Copy: return "copy";
    case Command::Blur: return "blur";
    case Command::Decimate: return "decimate";
    case Command::Resize: return "resize";
    case Command::DecimateBlur: return "decimate-blur";
    case Command::Warp: return "warp";
    case Command::Yuv2Rgb: return "yuv2rgb";
    default: return "?";
    }
}

// Whether the destination has the source's size and starts as its copy, so
// that what lies outside the region of interest stays as it was.
bool sameSize(Command c) {
    return c == Command::Copy || c == Command::Blur || c == Command::Yuv2Rgb;
}

}  // namespace

void outputSize(const Options &o, int srcW, int srcH, int *w, int *h) {
    if (o.outW > 0) {
        *w = o.outW;
        *h = o.outH;
    } else if (o.haveScale) {
        *w = static_cast<int>(static_cast<long long>(srcW) * o.scaleX.num / o.scaleX.den);
        *h = static_cast<int>(static_cast<long long>(srcH) * o.scaleY.num / o.scaleY.den);
        if (*w < 1) *w = 1;
        if (*h < 1) *h = 1;
    } else {
        *w = srcW;
        *h = srcH;
    }
}

void callLibrary(const Options &o, ZelImage *srcH, ZelImage *dstH, int regionW, int regionH, int outW,
                 int outH) {
    int xDst = outW, xSrc = regionW, yDst = outH, ySrc = regionH;
    if (o.haveScale) {
        xDst = o.scaleX.num, xSrc = o.scaleX.den, yDst = o.scaleY.num, ySrc = o.scaleY.den;
    }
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
    Picture src = o.planar && !input.planar() ? input.reordered(true, error) : Picture();
    if (o.planar && !src) return fail(*error);
    const Picture &s = o.planar && !input.planar() ? src : input;

    // Region and channel of interest.
    ZelROI srcRoi{}, dstRoi{};
    bool useRoi = o.haveRoi || o.coi != 0;
    if (useRoi) {
        zelSetROI(&srcRoi, o.coi, o.haveRoi ? o.roi[0] : 0, o.haveRoi ? o.roi[1] : 0,
                  o.haveRoi ? o.roi[2] : s.width(), o.haveRoi ? o.roi[3] : s.height());
        s.header()->roi = &srcRoi;
    }
    // The colour conversion reads the three channels as Y, U, V.
    if (o.command == Command::Yuv2Rgb) {
        std::memcpy(s.header()->colorModel, "YUV", 4);
        std::memcpy(s.header()->channelSeq, "YUV", 4);
    }
    for (int side = 0; side < 4; ++side)
        zelSetBorderMode(s.header(), o.borderMode[side], 1 << side, o.borderValue[side]);

    int regionW = useRoi ? srcRoi.width : s.width(), regionH = useRoi ? srcRoi.height : s.height();
    int outW, outH;
    if (sameSize(o.command)) {
        outW = s.width();
        outH = s.height();
    } else {
        outputSize(o, regionW, regionH, &outW, &outH);
        if (o.command == Command::Warp && o.outW == 0) {
            outW = s.width();
            outH = s.height();
        }
    }
    Picture dst = s.like(outW, outH, error);
    if (!dst) {
        s.header()->roi = nullptr;
        return fail(*error);
    }
    if (o.command == Command::Yuv2Rgb) std::memcpy(dst.header()->colorModel, "RGB", 4), std::memcpy(dst.header()->channelSeq, "RGB", 4);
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
    if (mask) {
        if (mask->width() < outW || mask->height() < outH) {
            s.header()->roi = nullptr;
            return fail("the mask is smaller than the output");
        }
        dst.header()->maskImage = mask->header();
    }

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
    callLibrary(o, srcH, dstH, regionW, regionH, outW, outH);
    if (milliseconds)
        *milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    s.header()->roi = nullptr;
    dst.header()->roi = nullptr;
    dst.header()->maskImage = nullptr;
    if (recorder.failed()) return fail(recorder.describe());
    *output = dst.planar() && !input.planar() ? dst.reordered(false, error) : std::move(dst);
    if (!*output) return fail(*error);
    return true;
}

}  // namespace zeltool
