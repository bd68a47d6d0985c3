// Test images for the tile and bordered-block tests: plain images with
// random pixels, and a tile manager that serves the same pixels as a tiled
// image, logs every callback and checks that each release names a tile it
// delivered.
#ifndef ZEL_TESTS_IMAGE_TILE_TEST_IMAGES_H
#define ZEL_TESTS_IMAGE_TILE_TEST_IMAGES_H

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "zel.h"

// Supplies tests with the same random pixels in two forms: a plain image in one buffer, and a
// tiled image whose callback hands out pieces of it. The tiled side copies the plain header, drops
// its data pointer and fills each tile from the source on first request. Each callback is logged,
// and holds are counted so a release can be matched with its delivery. Both sides compute row
// sizes with one function, in 64 bits. Border rules set on the plain image later must be copied
// over before the tiled one sees them.
inline int64_t testRowBytes(int width, int depth, int nChannels, int order, int rowAlign) {
    const int64_t bits = depth & ~ZEL_DEPTH_SIGN;
    const int64_t a = 8 * int64_t{rowAlign};
    int64_t rowBits = width * bits * (order == ZEL_ORDER_PIXEL ? nChannels : 1);
    // Rounds up in bits, so 1-bit rows work too: 10 one-bit pixels with alignment 4 become 32
    // bits, or 4 bytes.
    return (rowBits + a - 1) / a * a / 8;
}

// The header points into the object's own pixel buffer, so copying is disabled: a copied header
// would still point at the first object's pixels.
struct PlainImage {
    ZelImage header{};
    std::vector<unsigned char> pixels;

    PlainImage(int depth, int nChannels, int order, int rowAlign, int width, int height,
               uint32_t seed) {
        header.headerSize = sizeof(ZelImage);
        header.nChannels = nChannels;
        header.depth = depth;
        header.dataOrder = order;
        header.rowAlign = rowAlign;
        header.width = width;
        header.height = height;
        header.widthStep =
            static_cast<int>(testRowBytes(width, depth, nChannels, order, rowAlign));
        header.dataSize =
            header.widthStep * height * (order == ZEL_ORDER_PLANE ? nChannels : 1);
        pixels.resize(static_cast<size_t>(header.dataSize));
        std::mt19937 rng(seed);
        // Row padding gets random bytes as well, and a given seed repeats the same image.
        for (auto &b : pixels) b = static_cast<unsigned char>(rng());
        header.imageData = reinterpret_cast<char *>(pixels.data());
    }
    PlainImage(const PlainImage &) = delete;
    PlainImage &operator=(const PlainImage &) = delete;

    int planes() const { return header.dataOrder == ZEL_ORDER_PLANE ? header.nChannels : 1; }
    // Bytes of one pixel in one plane; 0 for 1-bit images.
    int unit() const {
        // The sign flag is masked off to leave the bit count; for 1-bit depth the division gives
        // 0, which the tile filling uses to choose its bit path.
        const int bytes = (header.depth & ~ZEL_DEPTH_SIGN) / 8;
        return header.dataOrder == ZEL_ORDER_PLANE ? bytes : bytes * header.nChannels;
    }
    const unsigned char *row(int plane, int y) const {
        return pixels.data() + int64_t{plane} * header.widthStep * header.height +
               int64_t{y} * header.widthStep;
    }
    void setBorders(const int modes[4], const int values[4]) {
        for (int s = 0; s < 4; ++s) {
            header.borderModes[s] = modes[s];
            header.borderValues[s] = values[s];
        }
    }
};

struct TileCall {
    int tx, ty, mode;
    bool operator==(const TileCall &o) const {
        return tx == o.tx && ty == o.ty && mode == o.mode;
    }
};

// Serves a plain image's pixels tile by tile. Tiles listed in `failing` come
// back with null tileData.
class TileManager {
public:
    // Keeps a reference to the source, which must outlive the manager. The header is copied as it
    // stands now, border rules included.
    TileManager(const PlainImage &source, int tileWidth, int tileHeight) : source_(source) {
        header = source.header;
        header.imageData = nullptr;
        header.dataSize = 0;
        info_.callBack = &callBack;
        // The static callback finds its object through this pointer, which is one reason the
        // manager can't be copied.
        info_.userId = this;
        info_.tileWidth = tileWidth;
        info_.tileHeight = tileHeight;
        header.tileInfo = &info_;
        const ZelImage &s = source.header;
        stride_ = testRowBytes(tileWidth, s.depth, s.nChannels, s.dataOrder, s.rowAlign);
    }
    TileManager(const TileManager &) = delete;
    TileManager &operator=(const TileManager &) = delete;

    ZelImage header{};
    std::vector<TileCall> calls;
    std::set<std::pair<int, int>> failing;
    int outstanding = 0;       // delivered and not yet released
    int badReleases = 0;       // releases of a tile not held, or with another tile's pointer

    int64_t stride() const { return stride_; }
    void clearLog() { calls.clear(); }
    // Copies the headers' border rules into the tiled header.
    void syncBorders() {
        std::memcpy(header.borderModes, source_.header.borderModes, sizeof header.borderModes);
        std::memcpy(header.borderValues, source_.header.borderValues, sizeof header.borderValues);
    }

private:
    static void ZEL_CALL callBack(const ZelImage *image, int tx, int ty, int mode) {
        auto *self = static_cast<TileManager *>(image->tileInfo->userId);
        // Logged before serving, so failed requests and bad releases appear in the log too.
        self->calls.push_back({tx, ty, mode});
        self->serve(tx, ty, mode);
    }

    void serve(int tx, int ty, int mode) {
        const auto key = std::make_pair(tx, ty);
        if (mode == ZEL_TILE_RELEASE) {
            auto held = held_.find(key);
            // A release must name a tile with an open hold and carry that tile's own pointer in
            // tileData.
            if (held == held_.end() || held->second == 0 ||
                info_.tileData != reinterpret_cast<char *>(tiles_[key].data()))
                ++badReleases;
            else
                --held->second;
            // Counts down for bad releases as well, so the number can go below 0.
            --outstanding;
            return;
        }
        // No hold is recorded for a failed tile, so releasing it would count as a bad release.
        if (failing.count(key) != 0) {
            info_.tileData = nullptr;
            return;
        }
        std::vector<unsigned char> &tile = tiles_[key];
        // Filled only once: later requests return the same buffer, including anything written to
        // it. Map entries stay in place, so pointers remain valid as other tiles are added.
        if (tile.empty()) fill(tx, ty, &tile);
        info_.tileData = reinterpret_cast<char *>(tile.data());
        // A count rather than a flag, since one tile may be requested again while still held.
        ++held_[key];
        ++outstanding;
    }

    void fill(int tx, int ty, std::vector<unsigned char> *tile) const {
        const ZelImage &s = source_.header;
        const int tw = info_.tileWidth, th = info_.tileHeight, planes = source_.planes();
        const int unit = source_.unit();
        // Tiles at the image edge keep full size. Cells outside the image, and row padding, stay
        // 0xEE, so a read past the edge shows up as wrong pixels.
        tile->assign(static_cast<size_t>(stride_ * th * planes), 0xEE);
        for (int p = 0; p < planes; ++p)
            for (int j = 0; j < th; ++j) {
                const int y = ty * th + j;
                if (y >= s.height) break;
                unsigned char *dst = tile->data() + p * stride_ * th + j * stride_;
                const unsigned char *src = source_.row(p, y);
                for (int i = 0; i < tw; ++i) {
                    const int x = tx * tw + i;
                    if (x >= s.width) break;
                    if (unit == 0) {
                        // The highest bit is the leftmost pixel: x = 10 is byte 1, shifted right
                        // by 5.
                        const int bit = (src[x >> 3] >> (7 - (x & 7))) & 1;
                        const unsigned char m = static_cast<unsigned char>(0x80 >> (i & 7));
                        // Zero bits must be cleared explicitly, because the 0xEE background
                        // already has bits set.
                        dst[i >> 3] = static_cast<unsigned char>(bit ? dst[i >> 3] | m
                                                                     : dst[i >> 3] & ~m);
                    } else {
                        std::memcpy(dst + i * unit, src + x * unit, static_cast<size_t>(unit));
                    }
                }
            }
    }

    const PlainImage &source_;
    ZelTileInfo info_{};
    int64_t stride_ = 0;
    std::map<std::pair<int, int>, std::vector<unsigned char>> tiles_;
    std::map<std::pair<int, int>, int> held_;
};

#endif
