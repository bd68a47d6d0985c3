// The vector fronts of the box blur.
//
// 8U: the windowed sums are exact integers, so any summation order gives
// the generic kernel's bytes; the front hands every image the 16-bit engine
// can take (window area <= 256, pixel order with at most four channels, or
// planar) to the best SIMD variant and otherwise declines.
//
// 32F: three colour channels (a fourth, alpha, left alone) summed in single
// precision with rounding toward zero throughout. This arithmetic is its
// own, so its results may differ in the last bits from the generic kernel's.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "copy/copy_rows.h"
#include "filter/blur.h"
#include "filter/blur_rounding.h"
#include "filter/blur_table.h"
#include "frame/memory.h"
#include "image/image.h"

namespace {

// Byte offset of pixel (x, y) from the start of the image data. In plane order neighbouring pixels
// are one element apart, in pixel order a whole pixel apart: with 3 channels of 4 bytes and a
// widthStep of 256, (5, 2) lies at 2 * 256 + 5 * 12 = 572. The products are signed and 64 bits
// wide, so a coordinate reduced by the anchor may go below zero without wrapping.
int64_t pixelOffset(const ZelImage *image, int x, int y, int elemSize) {
    const int64_t pixel = image->dataOrder == ZEL_ORDER_PLANE
                              ? elemSize
                              : static_cast<int64_t>(elemSize) * image->nChannels;
    return static_cast<int64_t>(y) * image->widthStep + static_cast<int64_t>(x) * pixel;
}

// Distance in bytes between the planes of a planar image; it counts the full image height, not the
// height of the region of interest.
int64_t planeSize(const ZelImage *image) {
    return static_cast<int64_t>(image->widthStep) * image->height;
}

bool hasCoi(const ZelImage *image) { return ownRoiCoi(image) > 0; }

// The first pixel of a byte is its high bit: x = 10 tests byte 1, shifted right by 5. Callers pass
// output coordinates, so the mask starts at the first output pixel.
inline bool bitSet(const unsigned char *mask, int64_t step, int x, int y) {
    return ((mask[y * step + (x >> 3)] >> (7 - (x & 7))) & 1) != 0;
}

// The three-channel float walk over addressing callbacks, shared by both
// data orders: at(x, y, c) reads a source element, out(x, y, c) writes one.
template <class At, class Out>
void fastWalk32f(At at, Out out, const unsigned char *mask, float *g, const BlurFastParams &p,
                 float weight) {
    // g holds groups + 1 entries of four floats, and the sum of block column k sits in entry k +
    // 1.
    const int groups = p.groups;
    const int nCols = p.windowBytes / 16;
    const int width = p.bulkWidth + p.tailWidth;
    // Entry 0 stays zero: it is what output 0 subtracts, so the first output needs no special
    // case.
    for (int c = 0; c < 4; ++c) g[c] = 0.0f;
    for (int k = 0; k < groups; ++k) {
        float *gk = g + 4 * (k + 1);
        for (int c = 0; c < 3; ++c) {
            float s = 0.0f;
            // Sums handed in are stored channel after channel, groups values each, whereas g
            // interleaves the channels. Without them each column is added up from its first nRows
            // rows, top to bottom.
            if (p.start) s = p.start[static_cast<int64_t>(c) * groups + k];
            else
                for (int i = 0; i < p.nRows; ++i) s = s + at(k, i, c);
            gk[c] = s;
        }
        gk[3] = 0.0f;
    }
    for (int y = 0; y < p.height; ++y) {
        float win[3] = {0.0f, 0.0f, 0.0f};
        // Only nCols - 1 columns go in here, as the step at each x adds the last one before the
        // output. With nCols = 3 the window starts as g1 + g2; x = 0 takes off g0 and adds g3, x =
        // 1 takes off g1 and adds g4. The last x reads entry width - 1 + nCols, which is entry
        // groups, the end of the buffer.
        for (int j = 1; j < nCols; ++j)
            for (int c = 0; c < 3; ++c) win[c] = win[c] + g[4 * j + c];
        for (int x = 0; x < width; ++x) {
            // Subtracting before adding is part of the result, since single-precision rounding
            // depends on the order; the SSE2 walk keeps the same one. The window also moves over
            // masked-out pixels, or later sums in the row would be wrong.
            for (int c = 0; c < 3; ++c) win[c] = (win[c] - g[4 * x + c]) + g[4 * (x + nCols) + c];
            if (!mask || bitSet(mask, p.maskRowStep, x, y))
                for (int c = 0; c < 3; ++c) out(x, y, c, win[c] * weight);
        }
        // The sums move down one row in place: row y leaves and row y + nRows enters. After the
        // last output row this is skipped, so no source row beyond the last window is read.
        if (y + 1 < p.height)
            for (int k = 0; k < groups; ++k)
                for (int c = 0; c < 3; ++c) {
                    float &v = g[4 * (k + 1) + c];
                    v = (v - at(k, y, c)) + at(k, y + p.nRows, c);
                }
    }
}

// Copying the bytes avoids any demand on the alignment of p.
template <class T>
inline T loadAs(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Scalar walk for pixel order: the channels of a pixel are 4 bytes apart, and the pixel steps are
// whole pixels in bytes.
void ownBlurFastPixel_32f(const char *src, char *dst, const unsigned char *mask, float *buffer,
                          const BlurFastParams &p, float blurWeight) {
    auto at = [&](int64_t x, int64_t y, int c) {
        return loadAs<float>(src + y * p.srcRowStep + x * p.srcPixelStep + 4 * c);
    };
    auto out = [&](int64_t x, int64_t y, int c, float v) {
        std::memcpy(dst + y * p.dstRowStep + x * p.dstPixelStep + 4 * c, &v, 4);
    };
    fastWalk32f(at, out, mask, buffer, p, blurWeight);
}

// Scalar walk for plane order: elements are 4 bytes apart along a row, and the pixel step fields
// carry the plane sizes, so channel c is found c planes further on.
void ownBlurFastPlane_32f(const char *src, char *dst, const unsigned char *mask, float *buffer,
                          const BlurFastParams &p, float blurWeight) {
    auto at = [&](int64_t x, int64_t y, int c) {
        return loadAs<float>(src + y * p.srcRowStep + x * 4 +
                             c * static_cast<int64_t>(p.srcPixelStep));
    };
    auto out = [&](int64_t x, int64_t y, int c, float v) {
        std::memcpy(dst + y * p.dstRowStep + x * 4 + c * static_cast<int64_t>(p.dstPixelStep), &v,
                    4);
    };
    fastWalk32f(at, out, mask, buffer, p, blurWeight);
}

// Accepts three channels without alpha, or four with it, when no channel of interest is set on
// either image and the output is at least 16 wide and 2 high.
bool ownBlurFast32fTakes(const ZelImage *block, const ZelImage *dst, int width, int height) {
    if (width < 16 || height < 2) return false;
    if (block->nChannels == 1 || dst->nChannels == 1) return false;
    if (hasCoi(block) || hasCoi(dst)) return false;
    return (block->nChannels == 3 && block->alphaChannel == 0) ||
           (block->nChannels == 4 && block->alphaChannel != 0);
}

// Returns 1 when the blur is done, 0 when the request is declined with nothing written, and -4
// when a size does not fit or no buffer is available.
int ownBlurFast_32f(const BlurRequest &q) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int anchorX = q.anchorX, anchorY = q.anchorY;
    const float blurWeight = q.blurWeight;
    // A positive walkHeight replaces the request's own height in the test, so a request of one row
    // with a walkHeight of 100 is still taken.
    if (!ownBlurFast32fTakes(block, dst, width, q.walkHeight > 0 ? q.walkHeight : height)) return 0;
    const bool planar = block->dataOrder == ZEL_ORDER_PLANE;
    const int64_t srcPlane = planeSize(block), dstPlane = planeSize(dst);
    // The windows of one output row span width + nCols - 1 columns: 16 outputs with nCols = 3
    // touch 18, and with the zero entry the buffer needs 19 * 16 + 32 = 336 bytes.
    const int64_t groups = static_cast<int64_t>(width) + nCols - 1;
    const int64_t bytes = (groups + 1) * 16 + 32;
    // The parameter block stores these values as int, the plane sizes among them, so they are
    // checked before the casts below.
    if (bytes > INT32_MAX || static_cast<int64_t>(nCols) * 16 > INT32_MAX ||
        (planar && (srcPlane > INT32_MAX || dstPlane > INT32_MAX)))
        return -4;
    OwnBlock own;
    char *buffer = static_cast<char *>(ownBlurBuffer(q, bytes, own));
    if (!buffer) return -4;

    BlurFastParams p;
    p.srcRowStep = block->widthStep;
    p.dstRowStep = dst->widthStep;
    p.maskRowStep = mask ? mask->widthStep : 0;
    p.srcPixelStep = planar ? static_cast<int>(srcPlane) : 4 * block->nChannels;
    p.dstPixelStep = planar ? static_cast<int>(dstPlane) : 4 * dst->nChannels;
    p.height = height;
    p.windowBytes = nCols * 16;
    p.nRows = nRows;
    p.srcWindowStep = static_cast<int>(static_cast<int64_t>(nRows) * block->widthStep);
    // With a mask the width is split at a multiple of 8, so 21 becomes 16 + 5; the scalar walk
    // adds the two parts together again.
    p.bulkWidth = mask ? width - width % 8 : width;
    p.groups = static_cast<int>(groups);
    p.tailWidth = mask ? width % 8 : 0;
    p.start = q.start;

    const int bx = ownRoiX(block), by = ownRoiY(block);
    const int dx = ownRoiX(dst), dy = ownRoiY(dst);
    // The source pointer is the top left element of the first output's window, so the walks count
    // rows and columns from 0 and know nothing of the anchor.
    const char *src = block->imageData + pixelOffset(block, bx - anchorX, by - anchorY, 4);
    char *out = dst->imageData + pixelOffset(dst, dx, dy, 4);
    const unsigned char *bits =
        mask ? reinterpret_cast<const unsigned char *>(mask->imageData) : nullptr;

    const BlurKernels &t = ownBlurKernels();
    const BlurFast32fFn routine = planar ? t.fast32fPlane : t.fast32fPixel;
    // Has to be in place before the routine runs and outlive it, as the column sums, window sums
    // and products all depend on the rounding mode.
    BlurRoundTowardZero rounding;
    routine(src, out, bits, reinterpret_cast<float *>(buffer), p, blurWeight);
    return 1;
}

void ownBlurStoreRow_8u(const Blur8uRows &r, int y) {
    // The copy's row routines: only the written channels of the pixels whose
    // mask bit is set are stored, eight mask bits at a time.
    CopyRegion c;
    // The row buffer holds just the current output row, so y moves the destination and the mask
    // but not the source.
    c.src = reinterpret_cast<const char *>(r.row + r.firstChannel);
    c.dst = reinterpret_cast<char *>(r.dst + static_cast<int64_t>(y) * r.dstStep + r.dstChannel);
    c.srcPix = r.channels;
    c.dstPix = r.dstPixel;
    c.k = r.writeCount;
    c.width = r.width;
    c.height = 1;
    if (r.mask)
        c.mask = reinterpret_cast<const char *>(r.mask + static_cast<int64_t>(y) * r.maskStep);
    ownCopyRegion(c);
}

// Same return values as the 32F front: 1 done, 0 declined, -4 for a size or memory failure.
int ownBlurFast_8u(const BlurRequest &q) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int anchorX = q.anchorX, anchorY = q.anchorY;
    const float blurWeight = q.blurWeight;
    const Blur8uRowsFn rows = ownBlurKernels().rows8u;
    if (!rows) return 0;
    // 256 samples of 255 add up to 65280, which still fits a 16-bit sum.
    if (static_cast<int64_t>(nRows) * nCols > 256) return 0;
    const bool planar = block->dataOrder == ZEL_ORDER_PLANE;
    const int c = planar ? 1 : block->nChannels;
    if (c > 4) return 0;
    const BlurChannels ch = ownBlurChannels(block, dst);
    // An empty channel range leaves nothing to compute, so it counts as done and the destination
    // stays untouched.
    if (ch.last < ch.first) return 1;

    // Sizes in elements, with slack at the end of each array. For width 100, nCols 5 and 3
    // channels: sums 104 * 3 + 16 = 328, prefix 105 * 3 + 16 = 331, row 300 + 32 = 332.
    const int64_t sums = (static_cast<int64_t>(width) + nCols - 1) * c + 16;
    const int64_t prefix = (static_cast<int64_t>(width) + nCols) * c + 16;
    const int64_t row = static_cast<int64_t>(width) * c + 32;
    // The extra 128 bytes cover the rounding of the two 16-bit arrays below, which adds at most 15
    // elements, or 30 bytes, to each.
    const int64_t bytes = 2 * sums + 2 * prefix + row + 128;
    if (bytes > INT32_MAX) return -4;
    OwnBlock own;
    char *buffer = static_cast<char *>(ownBlurBuffer(q, bytes, own));
    if (!buffer) return -4;

    Blur8uRows r;
    r.srcStep = block->widthStep;
    r.dstStep = dst->widthStep;
    r.mask = mask ? reinterpret_cast<const uint8_t *>(mask->imageData) : nullptr;
    r.maskStep = mask ? mask->widthStep : 0;
    r.channels = c;
    r.width = width;
    r.height = height;
    r.nRows = nRows;
    r.nCols = nCols;
    r.weight = blurWeight;
    r.colSums = reinterpret_cast<uint16_t *>(buffer);
    // Rounding to 16 elements keeps each array a multiple of 32 bytes from the start of the
    // buffer: 328 sums take 336 places.
    r.prefix = r.colSums + ((sums + 15) & ~int64_t{15});
    r.row = reinterpret_cast<uint8_t *>(r.prefix + ((prefix + 15) & ~int64_t{15}));

    const int bx = ownRoiX(block), by = ownRoiY(block);
    const int dx = ownRoiX(dst), dy = ownRoiY(dst);
    const uint8_t *src = reinterpret_cast<const uint8_t *>(block->imageData) +
                         pixelOffset(block, bx - anchorX, by - anchorY, 1);
    uint8_t *out = reinterpret_cast<uint8_t *>(dst->imageData) + pixelOffset(dst, dx, dy, 1);

    BlurRoundTowardZero rounding;
    if (planar) {
        r.dstPixel = 1;
        r.firstChannel = 0;
        r.writeCount = 1;
        r.dstChannel = 0;
        // Channel numbers count from 1, hence the - 1. The planes run one after another through
        // the same working buffers.
        for (int k = 0; k <= ch.last - ch.first; ++k) {
            r.src = src + (ch.first - 1 + k) * planeSize(block);
            r.dst = out + (ch.dstFirst - 1 + k) * planeSize(dst);
            rows(r);
        }
    } else {
        r.src = src;
        r.dst = out;
        r.dstPixel = dst->nChannels;
        // All channels are summed in one pass, but only the selected run is stored: first = 2 and
        // last = 3 give firstChannel 1 and writeCount 2.
        r.firstChannel = ch.first - 1;
        r.writeCount = ch.last - ch.first + 1;
        r.dstChannel = ch.dstFirst - 1;
        rows(r);
    }
    return 1;
}

// Counterpart of the 8-bit row store for elements of elemSize bytes: channel positions and pixel
// steps are scaled to bytes, while the number of channels written stays a count.
void ownBlurStoreRowWide(const BlurWideRows &r, int y, int elemSize) {
    // The copy's row routines: whole runs of set mask bits, pixels of a
    // constant size.
    CopyRegion c;
    c.src = r.row + static_cast<int64_t>(r.firstChannel) * elemSize;
    c.dst =
        r.dst + static_cast<int64_t>(y) * r.dstStep + static_cast<int64_t>(r.dstChannel) * elemSize;
    c.srcPix = static_cast<int64_t>(r.channels) * elemSize;
    c.dstPix = static_cast<int64_t>(r.dstPixel) * elemSize;
    c.k = r.writeCount;
    c.elementSize = elemSize;
    c.width = r.width;
    c.height = 1;
    if (r.mask)
        c.mask = reinterpret_cast<const char *>(r.mask + static_cast<int64_t>(y) * r.maskStep);
    ownCopyRegion(c);
}

int ownBlurFastWide(const BlurRequest &q) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int anchorX = q.anchorX, anchorY = q.anchorY;
    const float blurWeight = q.blurWeight;
    const BlurKernels &t = ownBlurKernels();
    // Depths other than these four get no routine and are declined, as is a depth whose table
    // entry is null.
    const BlurWideRowsFn rows = block->depth == ZEL_DEPTH_8U    ? t.wideRows8u
                                : block->depth == ZEL_DEPTH_8S  ? t.wideRows8s
                                : block->depth == ZEL_DEPTH_16U ? t.wideRows16u
                                : block->depth == ZEL_DEPTH_16S ? t.wideRows16s
                                                                : nullptr;
    if (!rows) return 0;
    // The largest 16-bit sample bounds the area: 32768 * 65535 = 2147450880 is still below 2^31.
    if (static_cast<int64_t>(nRows) * nCols > 32768) return 0;
    const bool planar = block->dataOrder == ZEL_ORDER_PLANE;
    const int c = planar ? 1 : block->nChannels;
    if (c > 4) return 0;
    const BlurChannels ch = ownBlurChannels(block, dst);
    if (ch.last < ch.first) return 1;
    const int elem = ownDepthBytes(block->depth);

    // The sums take 4 bytes each here, and the row is sized in elements of the image's depth.
    const int64_t sums = (static_cast<int64_t>(width) + nCols - 1) * c + 16;
    const int64_t row = (static_cast<int64_t>(width) * c + 32) * elem;
    const int64_t bytes = 4 * sums + row + 128;
    if (bytes > INT32_MAX) return -4;
    OwnBlock own;
    char *buffer = static_cast<char *>(ownBlurBuffer(q, bytes, own));
    if (!buffer) return -4;

    BlurWideRows r;
    r.srcStep = block->widthStep;
    r.dstStep = dst->widthStep;
    r.mask = mask ? reinterpret_cast<const uint8_t *>(mask->imageData) : nullptr;
    r.maskStep = mask ? mask->widthStep : 0;
    r.channels = c;
    r.width = width;
    r.height = height;
    r.nRows = nRows;
    r.nCols = nCols;
    r.weight = blurWeight;
    r.colSums = reinterpret_cast<int32_t *>(buffer);
    // Rounding the sums up to 16 adds at most 60 bytes, which the spare 128 absorb.
    r.row = reinterpret_cast<char *>(r.colSums + ((sums + 15) & ~int64_t{15}));

    const int bx = ownRoiX(block), by = ownRoiY(block);
    const int dx = ownRoiX(dst), dy = ownRoiY(dst);
    const char *src = block->imageData + pixelOffset(block, bx - anchorX, by - anchorY, elem);
    char *out = dst->imageData + pixelOffset(dst, dx, dy, elem);

    BlurRoundTowardZero rounding;
    if (planar) {
        r.dstPixel = 1;
        r.firstChannel = 0;
        r.writeCount = 1;
        r.dstChannel = 0;
        // Only the two plane pointers change between passes; geometry, mask and buffers are
        // shared.
        for (int k = 0; k <= ch.last - ch.first; ++k) {
            r.src = src + (ch.first - 1 + k) * planeSize(block);
            r.dst = out + (ch.dstFirst - 1 + k) * planeSize(dst);
            rows(r);
        }
    } else {
        r.src = src;
        r.dst = out;
        r.dstPixel = dst->nChannels;
        r.firstChannel = ch.first - 1;
        r.writeCount = ch.last - ch.first + 1;
        r.dstChannel = ch.dstFirst - 1;
        rows(r);
    }
    return 1;
}
