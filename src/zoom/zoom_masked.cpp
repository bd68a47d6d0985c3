// Masked rectangles and destinations with more channels than are written
// (a channel of interest, an alpha channel kept): the vector twins cover
// neither, so bands of rows are computed by the twin into a buffer of
// packed pixels and moved into the destination through the write mask
// (ownPixelBands). A channel of interest of nearest neighbour and
// linear runs the twin on every channel of the pixel (its vector paths are
// written for whole pixels) and moves the one channel. The twin gives the reference's bytes for
// every element, so the destination receives exactly what the reference would have written, and
// nothing else: pixels whose mask bit is 0 and channels outside the processed ones are never
// stored, not even for a while.
#include <cstdint>

#include "copy/pixel_bands.h"
#include "zoom/zoom_table.h"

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
    const int nOut = wide ? wideCh : a.nCh;
    PixelBands p;
    p.width = a.width;
    p.height = a.height;
    p.nOut = nOut;
    p.first = wide ? c0 : 0;
    p.k = a.nCh;
    p.elementSize = elemSize;
    p.dst = a.dst;
    p.dstStep = int64_t{a.dstStride} * elemSize;
    p.dstPix = int64_t{a.dstPixStep} * elemSize;
    if (a.mask) {
        p.mask = reinterpret_cast<const char *>(a.mask);
        p.maskStep = a.maskStep;
        p.maskBit = a.maskBit;
    }
    auto rowsFrom = [&a](ZoomKernelArgs *part, int y) {
        part->rowOff = a.rowOff + y;
        if (a.yW) part->yW = a.yW + y;
        if (a.yF) part->yF = a.yF + y;
    };
    const PixelBandsResult done = ownPixelBands(p, [&](char *buffer, int y, int rows) {
        ZoomKernelArgs part = a;
        rowsFrom(&part, y);
        part.height = rows;
        part.dst = buffer;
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
        return e.twin(part) ? kPixelBandDone : kPixelBandDeclined;
    });
    if (done.rc == kPixelBandNoBuffer) {
        ownRunZoom(e, a);
    } else if (done.rc == kPixelBandDeclined) {
        // Declined before writing anything: the reference does the rest.
        const int y = done.row;
        ZoomKernelArgs rest = a;
        rowsFrom(&rest, y);
        rest.height = a.height - y;
        rest.dst = a.dst + static_cast<std::ptrdiff_t>(y) * a.dstStride * elemSize;
        if (a.mask) rest.mask = a.mask + static_cast<std::ptrdiff_t>(y) * a.maskStep;
        e.reference(rest);
    }
}
