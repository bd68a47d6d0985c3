// A band of rows laid out like a library image (pixel or planar order, any
// row stride): what file readers fill and file writers take, so that one
// reader serves a whole picture, a tile and a band of a streamed image.
#ifndef ZEL_TOOLS_PIXEL_BAND_H
#define ZEL_TOOLS_PIXEL_BAND_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture.h"

namespace zeltool {

struct PixelBand {
    char *data = nullptr;
    size_t stride = 0;  // bytes from one row to the next
    size_t plane = 0;   // bytes from one plane to the next (planar order)
    int width = 0, rows = 0, channels = 1, depth = ZEL_DEPTH_8U;
    bool planar = false;

    int bytesPerSample() const { return (depth & ~ZEL_DEPTH_SIGN) / 8; }
    // Bytes of one row of one plane (planar) or of all channels (pixel
    // order); 1-bit rows are packed, most significant bit first.
    size_t rowBytes(int pixels) const {
        if (depth == ZEL_DEPTH_1U) return (static_cast<size_t>(pixels) + 7) / 8;
        return static_cast<size_t>(pixels) * bytesPerSample() * (planar ? 1 : channels);
    }
    uint8_t *at(int x, int y, int c) const {
        char *row = data + static_cast<size_t>(y) * stride;
        if (depth == ZEL_DEPTH_1U) return reinterpret_cast<uint8_t *>(row + x / 8);
        size_t bps = static_cast<size_t>(bytesPerSample());
        if (planar)
            return reinterpret_cast<uint8_t *>(row + static_cast<size_t>(c) * plane + x * bps);
        return reinterpret_cast<uint8_t *>(row + (static_cast<size_t>(x) * channels + c) * bps);
    }
    // The band of rows y0 .. y0 + n - 1.
    PixelBand from(int y0, int n) const {
        PixelBand b = *this;
        b.data = data + static_cast<size_t>(y0) * stride;
        b.rows = n;
        return b;
    }

    // Row y from x0 on, n pixels, from or to packed samples: all channels
    // interleaved when plane < 0, else one channel. 1-bit rows start at a
    // multiple of 8.
    void put(int x0, int y, int n, int planeIndex, const uint8_t *src) const {
        if (depth == ZEL_DEPTH_1U || (planeIndex < 0 && !planar) || (planeIndex >= 0 && planar)) {
            std::memcpy(at(x0, y, planeIndex < 0 ? 0 : planeIndex), src,
                        depth == ZEL_DEPTH_1U ? (static_cast<size_t>(n) + 7) / 8
                                              : static_cast<size_t>(n) * bytesPerSample() *
                                                    (planeIndex < 0 ? channels : 1));
            return;
        }
        int bps = bytesPerSample();
        if (planeIndex < 0) {  // interleaved samples into planes
            for (int c = 0; c < channels; ++c) {
                uint8_t *d = at(x0, y, c);
                for (int x = 0; x < n; ++x)
                    std::memcpy(d + static_cast<size_t>(x) * bps,
                                src + (static_cast<size_t>(x) * channels + c) * bps, bps);
            }
        } else {  // one plane into interleaved pixels
            uint8_t *d = at(x0, y, planeIndex);
            for (int x = 0; x < n; ++x)
                std::memcpy(d + static_cast<size_t>(x) * channels * bps,
                            src + static_cast<size_t>(x) * bps, bps);
        }
    }
    void get(int x0, int y, int n, int planeIndex, uint8_t *dst) const {
        if (depth == ZEL_DEPTH_1U || (planeIndex < 0 && !planar) || (planeIndex >= 0 && planar)) {
            std::memcpy(dst, at(x0, y, planeIndex < 0 ? 0 : planeIndex),
                        depth == ZEL_DEPTH_1U ? (static_cast<size_t>(n) + 7) / 8
                                              : static_cast<size_t>(n) * bytesPerSample() *
                                                    (planeIndex < 0 ? channels : 1));
            return;
        }
        int bps = bytesPerSample();
        if (planeIndex < 0) {
            for (int c = 0; c < channels; ++c) {
                const uint8_t *s = at(x0, y, c);
                for (int x = 0; x < n; ++x)
                    std::memcpy(dst + (static_cast<size_t>(x) * channels + c) * bps,
                                s + static_cast<size_t>(x) * bps, bps);
            }
        } else {
            const uint8_t *s = at(x0, y, planeIndex);
            for (int x = 0; x < n; ++x)
                std::memcpy(dst + static_cast<size_t>(x) * bps,
                            s + static_cast<size_t>(x) * channels * bps, bps);
        }
    }
};

// The whole of a picture as a band.
inline PixelBand bandOf(const Picture &p) {
    PixelBand b;
    const ZelImage *h = p.header();
    b.data = h->imageData;
    b.stride = static_cast<size_t>(h->widthStep);
    b.plane = static_cast<size_t>(h->widthStep) * h->height;
    b.width = h->width;
    b.rows = h->height;
    b.channels = h->nChannels;
    b.depth = h->depth;
    b.planar = h->dataOrder == ZEL_ORDER_PLANE;
    return b;
}

}  // namespace zeltool

#endif
