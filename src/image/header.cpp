// Header creation, the ROI record and header release.
#include <climits>
#include <cstring>

#include "frame/error.h"
#include "frame/memory.h"
#include "image/header_checks.h"
#include "image/image.h"

// Validates an image layout, works out its stride and data size, and builds headers and ROI
// records. zelCreateImageHeader gathers its arguments into a HeaderFields, has
// ownCheckHeaderFields judge them, and only then allocates, so a refused layout costs no memory.
// The check and the creation call ownWidthStep64 and ownDataSize64 with the same values, which is
// why the sizes stored as int are not cut off. No pixels are made here: a new header has a null
// imageData.
bool ownValidDepth(int depth) {
    switch (depth) {
    case ZEL_DEPTH_1U:
    case ZEL_DEPTH_8U:
    case ZEL_DEPTH_8S:
    case ZEL_DEPTH_16U:
    case ZEL_DEPTH_16S:
    case ZEL_DEPTH_32S:
    case ZEL_DEPTH_32F: return true;
    default: return false;
    }
}

// Both sizes saturate at INT64_MAX, which no caller accepts, so that no
// product can wrap whatever the (positive) inputs.
int64_t ownWidthStep64(int width, int depth, int nChannels, int dataOrder, int rowAlign) {
    const int64_t a = 8 * static_cast<int64_t>(rowAlign);
    const int64_t perPixel = dataOrder == ZEL_ORDER_PLANE ? 1 : nChannels;
    const int64_t rowBits = static_cast<int64_t>(width) * ownDepthBits(depth);  // < 2^37
    // The division tests the product before it is formed; subtracting a leaves room for the
    // rounding below.
    if (rowBits > 0 && perPixel > (INT64_MAX - a) / rowBits) return INT64_MAX;
    const int64_t bits = rowBits * perPixel;
    // Rounds the row up to whole alignment units, counted in bits so that 1-bit rows work too:
    // width 10 with 3 interleaved 8-bit channels and rowAlign 4 gives 240 bits, rounded to 256, or
    // 32 bytes.
    return (bits + a - 1) / a * a / 8;
}

int64_t ownDataSize64(int64_t widthStep, int height, int nChannels, int dataOrder) {
    // In pixel order the stride already covers every channel, so only plane order multiplies by
    // them.
    const int64_t planes = dataOrder == ZEL_ORDER_PLANE ? nChannels : 1;
    // Also catches a stride that ownWidthStep64 saturated, and keeps the next product within its
    // bound.
    if (widthStep > INT_MAX) return INT64_MAX;
    const int64_t plane = widthStep * height;  // < 2^62
    if (plane > 0 && planes > INT64_MAX / plane) return INT64_MAX;
    return plane * planes;
}

// The order matters twice: the first failure decides the status, and the sizes, channels and
// rowAlign must have passed before ownWidthStep64 multiplies and divides by them.
ZelStatus ownCheckHeaderFields(const HeaderFields &f, unsigned skips) {
    if (f.width <= 0 || f.height <= 0) return ZEL_STS_BAD_IMAGE_SIZE;
    if (f.nChannels <= 0) return ZEL_STS_BAD_CHANNELS;
    if (!(skips & kSkipBitChannels) && f.depth == ZEL_DEPTH_1U && f.nChannels != 1)
        return ZEL_STS_BAD_CHANNELS_1U;
    if (!f.haveColorModel) return ZEL_STS_BAD_COLOR_MODEL;
    if (!(skips & kSkipDepth) && !ownValidDepth(f.depth)) return ZEL_STS_BAD_DEPTH;
    // Alpha is counted from 1, with 0 for none, and may only be the last channel: 4 channels
    // accept 0 or 4.
    if (f.alphaChannel != 0 && f.alphaChannel != f.nChannels) return ZEL_STS_BAD_ALPHA;
    if (f.dataOrder != ZEL_ORDER_PIXEL && f.dataOrder != ZEL_ORDER_PLANE) return ZEL_STS_BAD_ORDER;
    if (f.origin != ZEL_ORIGIN_TOP && f.origin != ZEL_ORIGIN_BOTTOM) return ZEL_STS_BAD_ORIGIN;
    if (f.rowAlign != 4 && f.rowAlign != 8 && f.rowAlign != 16 && f.rowAlign != 32)
        return ZEL_STS_BAD_ALIGN;
    // A stride or size past an int would describe a buffer smaller than the image.
    const int64_t step = ownWidthStep64(f.width, f.depth, f.nChannels, f.dataOrder, f.rowAlign);
    if (step > INT_MAX || ownDataSize64(step, f.height, f.nChannels, f.dataOrder) > INT_MAX)
        return ZEL_STS_BAD_IMAGE_SIZE;
    if (f.maskImage != nullptr) {
        if (f.maskImage->depth != ZEL_DEPTH_1U) return ZEL_STS_BAD_DEPTH - ZEL_STS_MASK_BIAS;
        if (f.maskImage->tileInfo != nullptr) return ZEL_STS_MASK_TILED;
        const ZelStatus s = ownCheckImage(f.maskImage);
        if (s < 0) return s - ZEL_STS_MASK_BIAS;
    }
    return ZEL_STS_OK;
}

extern "C" ZEL_API ZelImage *ZEL_CALL zelCreateImageHeader(
    int nChannels, int alphaChannel, int depth, const char *colorModel, const char *channelSeq,
    int dataOrder, int origin, int rowAlign, int width, int height, ZelROI *roi,
    ZelImage *maskImage, void *userTag, ZelTileInfo *tileInfo) {
    const HeaderFields fields{
        nChannels, alphaChannel, depth,    colorModel != nullptr && channelSeq != nullptr,
        dataOrder, origin,       rowAlign, width,
        height,    maskImage};
    const ZelStatus status = ownCheckHeaderFields(fields, kCheckAll);
    if (status < 0) {
        ownReportError(status, "zelCreateImageHeader", "Incorrect data-ins", "zelalloc", 158);
        return nullptr;
    }

    ZelImage *image = static_cast<ZelImage *>(ownMalloc(static_cast<int>(sizeof(ZelImage))));
    if (image == nullptr) return nullptr;
    std::memset(image, 0, sizeof(ZelImage));
    image->headerSize = static_cast<int>(sizeof(ZelImage));
    image->version = 0;
    image->nChannels = nChannels;
    image->alphaChannel = alphaChannel;
    image->depth = depth;
    // Exactly four bytes are taken from each string, terminator or not, so both must have four
    // readable bytes; the check above has refused null pointers.
    std::memcpy(image->colorModel, colorModel, 4);
    std::memcpy(image->channelSeq, channelSeq, 4);
    image->dataOrder = dataOrder;
    image->origin = origin;
    image->rowAlign = rowAlign;
    image->width = width;
    image->height = height;
    // The ROI, mask and tile descriptor are kept by pointer, not copied, so they must outlive
    // their use through this header.
    image->roi = roi;
    image->maskImage = maskImage;
    image->userTag = userTag;
    image->tileInfo = tileInfo;
    const int64_t step = ownWidthStep64(width, depth, nChannels, dataOrder, rowAlign);
    image->widthStep = static_cast<int>(step);
    image->dataSize = static_cast<int>(ownDataSize64(step, height, nChannels, dataOrder));
    image->imageData = nullptr;
    image->allocatedData = nullptr;
    zelSetBorderMode(image, ZEL_BORDER_CONSTANT, ZEL_SIDE_ALL, 0);
    return image;
}

extern "C" ZEL_API ZelROI *ZEL_CALL zelSetROI(ZelROI *roi, int coi, int xOffset, int yOffset,
                                              int width, int height) {
    if (roi == nullptr) return nullptr;
    roi->coi = coi;
    roi->xOffset = xOffset;
    roi->yOffset = yOffset;
    roi->width = width;
    roi->height = height;
    return roi;
}

// Frees the header alone; its ROI, mask, tile descriptor and pixels stay with the caller.
extern "C" ZEL_API void ZEL_CALL zelDeallocateHeader(ZelImage *image) {
    ownReleaseImage(image, kReleaseHeader);
}

ZelROI *ownCreateROI(int coi, int xOffset, int yOffset, int width, int height) {
    ZelROI *roi = static_cast<ZelROI *>(ownMalloc(static_cast<int>(sizeof(ZelROI))));
    // A failed allocation needs no test here, since zelSetROI hands a null record back as null.
    return zelSetROI(roi, coi, xOffset, yOffset, width, height);
}
