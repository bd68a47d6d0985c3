// Bands of packed pixels moved into a destination through the copy's row
// routines.
#include "copy/pixel_bands.h"

#include "copy/copy_rows.h"
#include "frame/memory.h"

namespace {

// Bytes of packed pixels a band: the fills form tables of the row's
// columns, so bands are as tall as the cache allows.
constexpr int64_t kBandBytes = 1024 * 1024;

}  // namespace

PixelBandsResult ownPixelBandsOf(const PixelBands &p, OwnPixelBandFill fill, void *context) {
    if (p.width <= 0 || p.height <= 0) return {kPixelBandDone, p.height};
    const int64_t rowBytes = int64_t{p.width} * p.nOut * p.elementSize;
    if (rowBytes <= 0 || rowBytes > (int64_t{1} << 30)) return {kPixelBandNoBuffer, 0};
    int64_t band = kBandBytes / rowBytes;
    if (band < 1) band = 1;
    if (band > p.height) band = p.height;
    OwnBlock buffer(ownMalloc(static_cast<int>(rowBytes * band)));
    if (!buffer) return {kPixelBandNoBuffer, 0};
    for (int y = 0; y < p.height; y += static_cast<int>(band)) {
        const int rows = p.height - y < band ? p.height - y : static_cast<int>(band);
        const int rc = fill(context, buffer.as<char>(), y, rows);
        if (rc != kPixelBandDone) return {rc, y};
        CopyRegion c;
        c.src = buffer.as<char>() + static_cast<std::ptrdiff_t>(p.first) * p.elementSize;
        c.dst = p.dst + static_cast<std::ptrdiff_t>(y * p.dstStep);
        c.srcStep = rowBytes;
        c.dstStep = p.dstStep;
        c.srcPix = int64_t{p.nOut} * p.elementSize;
        c.dstPix = p.dstPix;
        c.k = p.k;
        c.elementSize = p.elementSize;
        c.width = p.width;
        c.height = rows;
        if (p.mask) {
            c.mask = p.mask + static_cast<std::ptrdiff_t>(y * p.maskStep);
            c.maskStep = p.maskStep;
            c.maskBit = p.maskBit;
        }
        ownCopyRegion(c);
    }
    return {kPixelBandDone, p.height};
}
