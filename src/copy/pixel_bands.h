// Rows computed as packed pixels into a buffer, a band at a time, and moved
// into a destination that receives some of their elements only: the vector
// kernels are written for whole pixels, so a piece with a channel of
// interest, channels short of an alpha channel or a write mask runs them
// into the buffer and stores what the destination takes. Pixels whose mask
// bit is 0 and elements outside the stored ones are never written.
#ifndef ZEL_COPY_PIXEL_BANDS_H
#define ZEL_COPY_PIXEL_BANDS_H

#include <cstdint>
#include <type_traits>

// width x height pixels of nOut elements of elementSize bytes in the
// buffer, of which elements [first, first + k) go to dst (pixels dstPix,
// rows dstStep bytes apart), through bit (maskBit + x) of mask row y when
// there is a mask.
struct PixelBands {
    int width = 0, height = 0, nOut = 0, first = 0, k = 0, elementSize = 0;
    char *dst = nullptr;
    int64_t dstStep = 0, dstPix = 0;
    const char *mask = nullptr;
    int64_t maskStep = 0;
    int maskBit = 0;
};

// What a band's fill returns, and what ownPixelBands reports: done, failed
// (reported by the fill), declined before the band wrote anything, or no
// buffer obtained (nothing written).
enum : int {
    kPixelBandFailed = 0,
    kPixelBandDone = 1,
    kPixelBandDeclined = 2,
    kPixelBandNoBuffer = 3
};

struct PixelBandsResult {
    int rc;
    int row;  // the band's first row of a fill that failed or declined; height when done
};

// fill(context, buffer, y, rows) computes rows [y, y + rows) into the
// buffer, rows of width * nOut elements. Bands are as tall as a megabyte of
// buffer allows.
using OwnPixelBandFill = int (*)(void *context, char *buffer, int y, int rows);
PixelBandsResult ownPixelBandsOf(const PixelBands &p, OwnPixelBandFill fill, void *context);

// The same with any callable fill(buffer, y, rows).
template <class F>
PixelBandsResult ownPixelBands(const PixelBands &p, F &&fill) {
    using Fn = typename std::remove_reference<F>::type;
    return ownPixelBandsOf(
        p,
        [](void *c, char *buffer, int y, int rows) -> int {
            return (*static_cast<Fn *>(c))(buffer, y, rows);
        },
        const_cast<void *>(static_cast<const void *>(&fill)));
}

#endif
