// Regions, channels and steps of an image: the one place where the
// rectangle, the first element and the element, row and plane steps of a
// header are worked out. ROI arithmetic is done in 64 bits, so that no
// offset or size an int can hold makes it wrap.
#include <algorithm>
#include <climits>
#include <cstddef>

#include "image/image.h"

namespace {

// Region offsets with negative values taken as 0.
int regionX0(const ZelImage *image) {
    return image->roi != nullptr ? std::max(image->roi->xOffset, 0) : 0;
}
int regionY0(const ZelImage *image) {
    return image->roi != nullptr ? std::max(image->roi->yOffset, 0) : 0;
}

// Clips the span [offset, offset + size) to [0, limit); false when nothing
// of it is left or it starts at or beyond the limit.
bool clipSpan(int offset, int size, int limit, int *clipped) {
    // This early return also keeps a span that starts past the limit from being measured at all.
    if (offset >= limit) return false;
    // The end is summed in 64 bits, as offset + size may pass INT_MAX. Offset -3, size 10 and
    // limit 5 give 0 to 7, cut to 0 to 5, so the clipped length is 5.
    int64_t first = offset, end = static_cast<int64_t>(offset) + size;
    first = std::max<int64_t>(first, 0);
    end = std::min<int64_t>(end, limit);
    if (end <= first) return false;
    *clipped = static_cast<int>(end - first);
    return true;
}

// Channel of interest g: the ROI's coi, or -1 for "all but alpha".
int channelOfInterest(const ZelImage *image) {
    int g = image->roi != nullptr ? image->roi->coi : 0;
    // Only a coi of 0 turns into -1; a coi that names a channel is kept, even if it names the
    // alpha channel.
    if (g == 0 && image->alphaChannel != 0) g = -1;
    return g;
}

}  // namespace

bool ownHasRoi(const ZelImage *image) { return image->roi != nullptr; }
int ownRoiX(const ZelImage *image) { return image->roi != nullptr ? image->roi->xOffset : 0; }
int ownRoiY(const ZelImage *image) { return image->roi != nullptr ? image->roi->yOffset : 0; }
int ownRoiWidth(const ZelImage *image) {
    return image->roi != nullptr ? image->roi->width : image->width;
}
int ownRoiHeight(const ZelImage *image) {
    return image->roi != nullptr ? image->roi->height : image->height;
}
int ownRoiCoi(const ZelImage *image) { return image->roi != nullptr ? image->roi->coi : 0; }
int ownRegionX(const ZelImage *image) { return regionX0(image); }
int ownRegionY(const ZelImage *image) { return regionY0(image); }

// x and y are image coordinates, channel counts from 0, and nothing is checked against the image.
// With 3 interleaved 8-bit channels and widthStep 32, x = 4, y = 2, channel 1 lies at 64 + 1 + 12
// = 77. For 1-bit images bpe is 0, so x adds nothing and the caller must carry the bit position
// itself.
char *ownElementAddress(const ZelImage *image, int x, int y, int channel) {
    const ptrdiff_t bpe = ownDepthBytes(image->depth);
    const ptrdiff_t step = image->widthStep;
    const ptrdiff_t offset =
        image->dataOrder == ZEL_ORDER_PLANE
            ? step * y + bpe * x + channel * (step * image->height)
            : step * y + bpe * (channel + static_cast<ptrdiff_t>(x) * image->nChannels);
    return image->imageData + offset;
}

// Returns 1 with the size, or 0 for an empty region with both outputs untouched. Without clip the
// ROI's size is returned as it stands, even where it reaches outside the image.
int ownRegionSize(const ZelImage *image, int clip, int *width, int *height) {
    const ZelROI *roi = image->roi;
    if (roi == nullptr) {
        *width = image->width;
        *height = image->height;
        return 1;
    }
    if (roi->width <= 0 || roi->height <= 0) return 0;
    if (!clip) {
        *width = roi->width;
        *height = roi->height;
        return 1;
    }
    // Held in locals so that a failure in the vertical span does not leave a width already
    // written.
    int w, h;
    if (!clipSpan(roi->xOffset, roi->width, image->width, &w)) return 0;
    if (!clipSpan(roi->yOffset, roi->height, image->height, &h)) return 0;
    *width = w;
    *height = h;
    return 1;
}

// The smaller width and the smaller height are taken independently: 10 x 4 with 6 x 8 gives 6 x 4.
// c may be null; an empty region in any given image makes the result 0 and leaves the outputs
// alone.
int ownCommonSize(const ZelImage *a, const ZelImage *b, const ZelImage *c, int clip, int *width,
                  int *height) {
    int w, h, w2, h2;
    if (!ownRegionSize(a, clip, &w, &h) || !ownRegionSize(b, clip, &w2, &h2)) return 0;
    w = std::min(w, w2);
    h = std::min(h, h2);
    if (c != nullptr) {
        if (!ownRegionSize(c, clip, &w2, &h2)) return 0;
        w = std::min(w, w2);
        h = std::min(h, h2);
    }
    *width = w;
    *height = h;
    return 1;
}

// The corners are inclusive, so xOffset 2 with width 5 gives columns 2 to 6. rect is written only
// when 1 is returned.
int ownRoiRect(const ZelImage *image, int clip, OwnRect *rect) {
    const ZelROI *roi = image->roi;
    if (roi == nullptr) {
        *rect = {0, 0, image->width - 1, image->height - 1};
        return 1;
    }
    if (roi->width <= 0 || roi->height <= 0) return 0;
    int64_t left = roi->xOffset, top = roi->yOffset;
    int64_t right = left + roi->width - 1, bottom = top + roi->height - 1;
    if (clip) {
        // Must come before the clamping, which would turn a rectangle wholly outside the image
        // into an inverted one.
        if (right < 0 || bottom < 0 || left >= image->width || top >= image->height) return 0;
        left = std::max<int64_t>(left, 0);
        top = std::max<int64_t>(top, 0);
        right = std::min<int64_t>(right, image->width - 1);
        bottom = std::min<int64_t>(bottom, image->height - 1);
    } else if (right > INT_MAX || bottom > INT_MAX) {
        return 0;  // the rectangle's last column or row has no int coordinate
    }
    *rect = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
             static_cast<int>(bottom)};
    return 1;
}

// With clip the start is the visible corner of the ROI, and an empty intersection returns 0.
// Without it the ROI's offsets are used as given, negative ones included, and its size is not
// looked at.
int ownRegionStart(const ZelImage *image, int clip, RegionDescriptor *d) {
    const int g = channelOfInterest(image);
    if (image->roi == nullptr && g < 0 && image->nChannels == 1) return 0;  // only alpha
    int x0 = 0, y0 = 0;
    if (image->roi != nullptr) {
        x0 = image->roi->xOffset;
        y0 = image->roi->yOffset;
        if (clip) {
            OwnRect r;
            if (!ownRoiRect(image, 1, &r)) return 0;
            x0 = r.left;
            y0 = r.top;
        }
    }
    // Alpha, being the last channel, is dropped by counting one less. With 4 channels and alpha 4,
    // coi 0 gives 3 channels from channel 0, while coi 2 gives one channel, at index 1.
    d->channelCount = g > 0 ? 1 : g < 0 ? image->nChannels - 1 : image->nChannels;
    d->firstChannel = g > 0 ? g - 1 : 0;
    d->nChannels = image->nChannels;
    d->widthStep = image->widthStep;
    const int64_t plane = static_cast<int64_t>(image->widthStep) * image->height;
    // planeSize is an int and stops at INT_MAX; start is not affected, as ownElementAddress works
    // out its own plane offset in ptrdiff_t.
    d->planeSize = static_cast<int>(std::min<int64_t>(plane, INT_MAX));
    // This is the full column, not its remainder by 8, because start is the beginning of the row
    // for 1-bit images.
    d->bitOffset = image->depth == ZEL_DEPTH_1U ? x0 : 0;
    // An image without pixels in memory, such as a tiled one, still gets its channels and steps,
    // with a null start.
    d->start =
        image->imageData != nullptr ? ownElementAddress(image, x0, y0, d->firstChannel) : nullptr;
    return 1;
}

// Unlike ownRegionStart, this moves the address to the byte that holds the first pixel and leaves
// bitOffset within 0 to 7: x0 = 19 gives byte 2 and bit 3. Offsets are not compared with the
// image's size.
int ownBitRegionStart(const ZelImage *image, char **address, int *widthStep, int *bitOffset) {
    if (image == nullptr || image->depth != ZEL_DEPTH_1U || image->imageData == nullptr) return 0;
    const int x0 = regionX0(image), y0 = regionY0(image);
    *address = image->imageData + static_cast<ptrdiff_t>(image->widthStep) * y0 + x0 / 8;
    *widthStep = image->widthStep;
    *bitOffset = x0 % 8;
    return 1;
}

// The byte stride of rows inside one tile, laid out like an image tileWidth pixels wide, or 0 when
// the image is not tiled or its layout cannot be used.
int ownTileRowStride(const ZelImage *image) {
    if (image == nullptr || image->tileInfo == nullptr || image->imageData != nullptr) return 0;
    const int tw = image->tileInfo->tileWidth, th = image->tileInfo->tileHeight;
    // These tests come first because ownWidthStep64 expects positive inputs and divides by the
    // alignment.
    if (tw <= 0 || th <= 0 || tw % 8 != 0 || th % 8 != 0 || image->nChannels <= 0 ||
        !ownValidDepth(image->depth) || (image->depth == ZEL_DEPTH_1U && image->nChannels != 1) ||
        (image->dataOrder != ZEL_ORDER_PIXEL && image->dataOrder != ZEL_ORDER_PLANE) ||
        (image->rowAlign != 4 && image->rowAlign != 8 && image->rowAlign != 16 &&
         image->rowAlign != 32))
        return 0;
    const int64_t step =
        ownWidthStep64(tw, image->depth, image->nChannels, image->dataOrder, image->rowAlign);
    return step > INT_MAX ? 0 : static_cast<int>(step);
}

namespace {

// The bytes of an image's pixel buffer: rows times planes from imageData.
void pixelSpan(const ZelImage *im, uintptr_t *lo, uintptr_t *hi) {
    const uint64_t step =
        static_cast<uint64_t>(im->widthStep < 0 ? -int64_t{im->widthStep} : im->widthStep);
    const uint64_t planes =
        im->dataOrder == ZEL_ORDER_PLANE ? static_cast<uint64_t>(im->nChannels) : 1;
    const uint64_t bytes = step * static_cast<uint64_t>(im->height > 0 ? im->height : 0) * planes;
    *lo = reinterpret_cast<uintptr_t>(im->imageData);
    *hi = *lo + static_cast<uintptr_t>(bytes);
}

}  // namespace

// Whole buffers are compared, not regions, so two separate ROIs of one image count as overlapping.
// The ranges are half open: buffers that merely touch do not overlap. Tiled images and those
// without pixels give false.
bool ownPixelsOverlap(const ZelImage *a, const ZelImage *b) {
    if (!a || !b || !a->imageData || !b->imageData || a->tileInfo || b->tileInfo) return false;
    uintptr_t alo, ahi, blo, bhi;
    pixelSpan(a, &alo, &ahi);
    pixelSpan(b, &blo, &bhi);
    return alo < bhi && blo < ahi;
}

bool ownPixelsOverlapBuffer(const ZelImage *image, const void *data, int64_t bytes) {
    if (!image || !image->imageData || image->tileInfo || !data || bytes <= 0) return false;
    uintptr_t lo, hi;
    pixelSpan(image, &lo, &hi);
    const uintptr_t blo = reinterpret_cast<uintptr_t>(data);
    return blo < hi && lo < blo + static_cast<uintptr_t>(bytes);
}
