/*
 * Lets library code work on an ordinary in-memory picture through a tiled header. open builds that
 * header and the tile grid; from then on the library's callback reaches serve, which answers by
 * setting info_.tileData. Tiles are filled on first request and keep their buffers until the
 * server is destroyed, so total memory can grow to about a second copy of the picture. Written
 * pixels reach the picture only when their tile is released.
 */
#include "tile_server.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "library_errors.h"

namespace zeltool {

bool TileServer::open(Picture *backing, int tileWidth, int tileHeight, std::string *error) {
    if (tileWidth <= 0 || tileHeight <= 0 || tileWidth % 8 || tileHeight % 8) {
        *error = "tile sizes are positive multiples of 8";
        return false;
    }
    backing_ = backing;
    const ZelImage *b = backing->header();
    // A tile larger than the image is the image (rounded up to a multiple
    // of 8): the tiles then take no more memory than the image.
    tileWidth = static_cast<int>(std::min<long long>(tileWidth, (b->width + 7LL) / 8 * 8));
    // A 100-row image asked for 256-row tiles gets min(256, 107 / 8 * 8) = 104 rows. The 7LL does
    // the sum in 64 bits, so a height near the int limit cannot overflow.
    tileHeight = static_cast<int>(std::min<long long>(tileHeight, (b->height + 7LL) / 8 * 8));
    ReportRecorder recorder;
    // The row stride of a tile is that of an image one tile wide.
    ZelImage *probe = zelCreateImageHeader(
        b->nChannels, b->alphaChannel, b->depth, b->colorModel, b->channelSeq, b->dataOrder,
        b->origin, b->rowAlign, tileWidth, tileHeight, nullptr, nullptr, nullptr, nullptr);
    if (!probe) {
        *error = recorder.describe();
        return false;
    }
    tileStride_ = probe->widthStep;
    tilePlane_ = probe->widthStep * tileHeight;
    zelDeallocateHeader(probe);
    info_.callBack = &TileServer::callBack;
    // The header refers back to this object, which is why the server cannot be copied.
    info_.userId = this;
    info_.tileData = nullptr;
    info_.tileWidth = tileWidth;
    info_.tileHeight = tileHeight;
    header_ = zelCreateImageHeader(b->nChannels, b->alphaChannel, b->depth, b->colorModel,
                                   b->channelSeq, b->dataOrder, b->origin, b->rowAlign, b->width,
                                   b->height, b->roi, nullptr, nullptr, &info_);
    if (!header_) {
        *error = recorder.describe();
        return false;
    }
    std::memcpy(header_->borderModes, b->borderModes, sizeof b->borderModes);
    std::memcpy(header_->borderValues, b->borderValues, sizeof b->borderValues);
    // Rounds up so that a partial last tile counts: 1000 columns in tiles of 256 give 1255 / 256 =
    // 4 across.
    across_ = (b->width + tileWidth - 1) / tileWidth;
    down_ = (b->height + tileHeight - 1) / tileHeight;
    tiles_.assign(static_cast<size_t>(across_) * down_, {});
    written_.assign(tiles_.size(), 0);
    return true;
}

TileServer::~TileServer() {
    if (header_) zelDeallocateHeader(header_);
}

void ZEL_CALL TileServer::callBack(const ZelImage *image, int tx, int ty, int mode) {
    static_cast<TileServer *>(image->tileInfo->userId)->serve(tx, ty, mode);
}

void TileServer::serve(int tx, int ty, int mode) {
    ++requests_;
    if (tx < 0 || ty < 0 || tx >= across_ || ty >= down_) {
        info_.tileData = nullptr;
        return;
    }
    size_t i = static_cast<size_t>(ty) * across_ + tx;
    if (mode == ZEL_TILE_RELEASE) {
        // A set flag implies an allocated buffer, since the flag is set only after the tile was
        // filled. Tiles handed out only for reading are not copied back.
        if (written_[i]) copyTile(tx, ty, false);
        return;
    }
    if (tiles_[i].empty()) {
        int planes = backing_->planar() ? backing_->channels() : 1;
        // No exception may cross the library: a tile that cannot be had is
        // a null tile, which the library reports.
        try {
            // Zero filling matters for edge tiles: copyTile leaves the part beyond the picture
            // untouched.
            tiles_[i].assign(static_cast<size_t>(tilePlane_) * planes + 32, 0);
        } catch (const std::bad_alloc &) {
            info_.tileData = nullptr;
            return;
        }
        copyTile(tx, ty, true);
    }
    if (mode == ZEL_TILE_WRITE) written_[i] = 1;
    info_.tileData = tiles_[i].data();
}

void TileServer::copyTile(int tx, int ty, bool toTile) {
    const Picture &p = *backing_;
    char *tile = tiles_[static_cast<size_t>(ty) * across_ + tx].data();
    int x0 = tx * info_.tileWidth, y0 = ty * info_.tileHeight;
    // Clips edge tiles to the picture: with 1000 columns and 256-wide tiles, tile 3 starts at 768
    // and copies 232 columns.
    int w = std::min(info_.tileWidth, p.width() - x0),
        h = std::min(info_.tileHeight, p.height() - y0);
    int bps = p.bytesPerSample();
    int planes = p.planar() ? p.channels() : 1;
    size_t rowBytes = static_cast<size_t>(w) * bps * (p.planar() ? 1 : p.channels());
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < h; ++y) {
            // Tile rows are tileStride_ apart and planes tilePlane_ apart; the picture has its own
            // stride, so rows are copied one by one.
            char *t =
                tile + static_cast<size_t>(c) * tilePlane_ + static_cast<size_t>(y) * tileStride_;
            char *img = reinterpret_cast<char *>(p.sample(x0, y0 + y, c));
            if (toTile) std::memcpy(t, img, rowBytes);
            else std::memcpy(img, t, rowBytes);
        }
}

}  // namespace zeltool
