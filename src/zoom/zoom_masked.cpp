// Masked rectangles and destinations with more channels than are written
// (a channel of interest, an alpha channel kept): the vector twins cover
// neither, so bands of rows are computed by the twin into a buffer of
// packed pixels and moved into the destination through the write mask with
// the copy's run routines. A channel of interest of nearest neighbour and
// linear runs the twin on every channel of the pixel (its vector paths are
// written for whole pixels) and moves the one channel. The twin gives the reference's bytes for
// every element, so the destination receives exactly what the reference would have written, and
// nothing else: pixels whose mask bit is 0 and channels outside the processed ones are never
// stored, not even for a while.
#include <cstdint>

#include "copy/copy_rows.h"
#include "frame/memory.h"
#include "zoom/zoom_table.h"

namespace {

// Bytes of packed output per band: a twin's call builds tables of the
// row's columns, so bands are as tall as the cache allows.
constexpr int64_t kBandBytes = 1024 * 1024;

}  // namespace

void ownRunZoomThrough(const ZoomEntry &e, const ZoomKernelArgs &a, int elemSize, bool inPlace,
                       int c0, int wideCh) {
    const bool packed = !a.mask && a.dstPixStep == a.nCh;
    // 1-bit images (elemSize 0), planes of several channels and sources that
    // share bytes with the destination (the reference's order of reads and
    // writes decides their results) take the plain route.
    if (packed || !e.twin || elemSize <= 0 || inPlace || a.dstPixStep < a.nCh || a.width <= 0 ||
        a.height <= 0) {
        ownRunZoom(e, a);
        return;
    }
    // Channels the twin computes per pixel, and where the written ones start.
    const bool wide = wideCh > a.nCh && wideCh == a.srcPixStep && wideCh == a.dstPixStep;
    const int nOut = wide ? wideCh : a.nCh, first = wide ? c0 : 0;
    const int64_t rowBytes = int64_t{a.width} * nOut * elemSize;
    if (rowBytes > INT32_MAX / 2) {
        ownRunZoom(e, a);
        return;
    }
    int64_t band = kBandBytes / rowBytes;
    if (band < 1) band = 1;
    if (band > a.height) band = a.height;
    OwnBlock buffer(ownMalloc(static_cast<int>(rowBytes * band)));
    if (!buffer) {
        ownRunZoom(e, a);
        return;
    }
    for (int y = 0; y < a.height; y += static_cast<int>(band)) {
        const int rows = a.height - y < band ? a.height - y : static_cast<int>(band);
        ZoomKernelArgs part = a;
        part.rowOff = a.rowOff + y;
        if (a.yW) part.yW = a.yW + y;
        if (a.yF) part.yF = a.yF + y;
        part.height = rows;
        part.dst = buffer.as<char>();
        part.dstStride = a.width * nOut;
        part.dstPixStep = nOut;
        if (wide) {
            part.src = a.src - static_cast<std::ptrdiff_t>(c0) * elemSize;
            part.srcRowElems = a.srcRowElems + c0;
            part.nCh = nOut;
        }
        part.mask = nullptr;
        part.maskStep = 0;
        part.maskBit = 0;
        char *to = a.dst + static_cast<std::ptrdiff_t>(y) * a.dstStride * elemSize;
        if (!e.twin(part)) {
            // Declined before writing anything: the reference does the rest.
            ZoomKernelArgs rest = a;
            rest.rowOff = part.rowOff;
            rest.yW = part.yW;
            rest.yF = part.yF;
            rest.height = a.height - y;
            rest.dst = to;
            if (a.mask) rest.mask = a.mask + static_cast<std::ptrdiff_t>(y) * a.maskStep;
            e.reference(rest);
            return;
        }
        CopyRegion c;
        c.src = buffer.as<char>() + static_cast<std::ptrdiff_t>(first) * elemSize;
        c.dst = to;
        c.srcStep = rowBytes;
        c.dstStep = int64_t{a.dstStride} * elemSize;
        c.srcPix = int64_t{nOut} * elemSize;
        c.dstPix = int64_t{a.dstPixStep} * elemSize;
        c.k = a.nCh;
        c.elementSize = elemSize;
        c.width = a.width;
        c.height = rows;
        if (a.mask) {
            c.mask = reinterpret_cast<const char *>(a.mask) +
                     static_cast<std::ptrdiff_t>(y) * a.maskStep;
            c.maskStep = a.maskStep;
            c.maskBit = a.maskBit;
        }
        ownCopyRegion(c);
    }
}
