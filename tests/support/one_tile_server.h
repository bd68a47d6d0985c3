// A tiled image of any size whose every tile is one shared buffer: enough
// for walks over images near the int range without holding their pixels.
#ifndef ZEL_TESTS_ONE_TILE_SERVER_H
#define ZEL_TESTS_ONE_TILE_SERVER_H

#include "zel.h"

struct OneTileServer {
    static constexpr int kMaxTile = 24;
    alignas(32) char pixels[kMaxTile * kMaxTile * 4] = {};
    int requests = 0, releases = 0;
    ZelTileInfo info{};
    ZelImage header{};

    OneTileServer(int width, int height, int tile = kMaxTile) {
        info.callBack = &callBack;
        info.userId = this;
        info.tileWidth = tile;
        info.tileHeight = tile;
        header.headerSize = sizeof(ZelImage);
        header.nChannels = 1;
        header.depth = ZEL_DEPTH_8U;
        header.rowAlign = 4;
        header.width = width;
        header.height = height;
        header.tileInfo = &info;
    }
    static void ZEL_CALL callBack(const ZelImage *image, int, int, int mode) {
        OneTileServer *s = static_cast<OneTileServer *>(image->tileInfo->userId);
        if (mode == ZEL_TILE_RELEASE) {
            ++s->releases;
            return;
        }
        ++s->requests;
        image->tileInfo->tileData = s->pixels;
    }
};

#endif
