// Header validation: the first failing rule's status, recorded for the
// calling thread without a report.
#include <cstdint>
#include <climits>

#include "frame/error.h"
#include "image/image.h"

namespace {

bool validAlign(int a) { return a == 4 || a == 8 || a == 16 || a == 32; }

// An untiled image's buffer must hold every byte its header addresses.
ZelStatus checkCoverage(const ZelImage &im) {
    const int64_t perPixel = im.dataOrder == ZEL_ORDER_PLANE ? 1 : im.nChannels;
    const int64_t rowBits = static_cast<int64_t>(im.width) * ownDepthBits(im.depth);  // < 2^37
    if (perPixel > (INT64_MAX - 7) / rowBits) return ZEL_STS_BAD_WIDTH_STEP;
    const int64_t rowBytes = (rowBits * perPixel + 7) / 8;
    if (im.widthStep < rowBytes) return ZEL_STS_BAD_WIDTH_STEP;
    // widthStep and height are below 2^31: step * height cannot wrap; the
    // planes beyond the first are counted only while they fit an int, which
    // dataSize is.
    const int64_t step = im.widthStep;
    int64_t needed = step * (im.height - 1) + rowBytes;
    if (im.dataOrder == ZEL_ORDER_PLANE && im.nChannels > 1) {
        const int64_t plane = step * im.height, more = im.nChannels - 1;
        if (plane > INT_MAX / more) return ZEL_STS_BAD_IMAGE_SIZE;
        needed += more * plane;
    }
    if (im.dataSize < needed) return ZEL_STS_BAD_IMAGE_SIZE;
    // Elements of 16 and 32 bits are read and written as such: the data and
    // every row must start on a multiple of the element size.
    const int elem = ownDepthBytes(im.depth);
    if (elem > 1 &&
        (reinterpret_cast<uintptr_t>(im.imageData) % elem != 0 || im.widthStep % elem != 0))
        return ZEL_STS_BAD_WIDTH_STEP;
    return ZEL_STS_OK;
}

// Masks are validated with their own masks in turn. A chain that does not
// end within this many links loops back on itself; it is refused with
// ZEL_STS_BAD_ARGUMENT, which no rule gives otherwise.
constexpr int kMaxMaskChain = 8;

ZelStatus checkAndRecord(const ZelImage *image, int depth);

ZelStatus firstFailingRule(const ZelImage *image, int depth) {
    if (image == nullptr) return ZEL_STS_NULL_HEADER;
    const ZelImage &im = *image;
    const bool tiled = im.tileInfo != nullptr;
    if ((im.imageData == nullptr) == !tiled) return ZEL_STS_NO_DATA;
    if (!tiled && im.dataSize <= 0) return ZEL_STS_BAD_IMAGE_SIZE;
    if (!tiled && im.widthStep <= 0) return ZEL_STS_BAD_WIDTH_STEP;
    if (im.width <= 0 || im.height <= 0) return ZEL_STS_BAD_IMAGE_SIZE;
    if (im.nChannels <= 0) return ZEL_STS_BAD_CHANNELS;
    if (im.depth == ZEL_DEPTH_1U && im.nChannels != 1) return ZEL_STS_BAD_CHANNELS_1U;
    if (!ownValidDepth(im.depth)) return ZEL_STS_BAD_DEPTH;
    if (im.alphaChannel != 0 && im.alphaChannel != im.nChannels) return ZEL_STS_BAD_ALPHA;
    if (im.dataOrder != ZEL_ORDER_PIXEL && im.dataOrder != ZEL_ORDER_PLANE)
        return ZEL_STS_BAD_ORDER;
    if (im.origin != ZEL_ORIGIN_TOP && im.origin != ZEL_ORIGIN_BOTTOM) return ZEL_STS_BAD_ORIGIN;
    if (!validAlign(im.rowAlign)) return ZEL_STS_BAD_ALIGN;
    if (!tiled) {
        const ZelStatus s = checkCoverage(im);
        if (s < 0) return s;
    }
    if (im.maskImage != nullptr) {
        if (im.maskImage->depth != ZEL_DEPTH_1U) return ZEL_STS_BAD_DEPTH - ZEL_STS_MASK_BIAS;
        if (im.maskImage->tileInfo != nullptr) return ZEL_STS_MASK_TILED;
        if (depth >= kMaxMaskChain) return ZEL_STS_BAD_ARGUMENT;
        const ZelStatus s =
            checkAndRecord(im.maskImage, depth + 1);  // records the mask's own status
        if (s == ZEL_STS_BAD_ARGUMENT) return s;
        if (s < 0) return s - ZEL_STS_MASK_BIAS;
    }
    if (tiled) {
        const ZelTileInfo &t = *im.tileInfo;
        if (t.callBack == nullptr) return ZEL_STS_NULL_CALLBACK;
        if (t.tileWidth <= 0 || t.tileHeight <= 0 || t.tileWidth % 8 != 0 || t.tileHeight % 8 != 0)
            return ZEL_STS_BAD_TILE_SIZE;
    }
    if (im.roi != nullptr) {
        const ZelROI &r = *im.roi;
        if (r.coi < 0 || r.coi > im.nChannels) return ZEL_STS_BAD_COI;
        if (r.width <= 0 || r.height <= 0) return ZEL_STS_BAD_ROI_SIZE;
        if (r.xOffset < 0 || r.yOffset < 0) return ZEL_STS_BAD_ROI_OFFSET;
    }
    return ZEL_STS_OK;
}

ZelStatus checkAndRecord(const ZelImage *image, int depth) {
    const ZelStatus s = firstFailingRule(image, depth);
    if (s < 0) ownSetStatus(s);
    return s;
}

}  // namespace

ZelStatus ownCheckImage(const ZelImage *image) { return checkAndRecord(image, 0); }
