// Serves an in-memory picture to the library as a tiled image: tiles are cut
// from the picture when first asked for and written back when a tile that
// was handed out for writing is released.
#ifndef ZEL_TOOLS_TILE_SERVER_H
#define ZEL_TOOLS_TILE_SERVER_H

#include <string>
#include <vector>

#include "picture.h"

namespace zeltool {

class TileServer {
public:
    // backing must outlive the server; the tiled header copies its format,
    // ROI and border rules.
    bool open(Picture *backing, int tileWidth, int tileHeight, std::string *error);
    ~TileServer();
    TileServer() = default;
    TileServer(const TileServer &) = delete;
    TileServer &operator=(const TileServer &) = delete;

    ZelImage *header() const { return header_; }
    int requests() const { return requests_; }

private:
    static void ZEL_CALL callBack(const ZelImage *image, int tx, int ty, int mode);
    void serve(int tx, int ty, int mode);
    void copyTile(int tx, int ty, bool toTile);

    Picture *backing_ = nullptr;
    ZelImage *header_ = nullptr;
    ZelTileInfo info_{};
    int tileStride_ = 0, tilePlane_ = 0, across_ = 0, down_ = 0;
    std::vector<std::vector<char>> tiles_;
    std::vector<char> written_;
    int requests_ = 0;
};

}  // namespace zeltool

#endif
