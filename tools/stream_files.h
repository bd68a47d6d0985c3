// Image files read and written a band of rows at a time, for images that
// do not fit in memory: TIFF (strips or tiles, in any order), PNM (rows at
// known offsets), PNG (rows in order; reading again from an earlier row
// starts the file over). Other formats are held whole in memory.
#ifndef ZEL_TOOLS_STREAM_FILES_H
#define ZEL_TOOLS_STREAM_FILES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pixel_band.h"

namespace zeltool {

class RowSource {
public:
    virtual ~RowSource() = default;
    int width = 0, height = 0, channels = 0, depth = 0;
    bool planar = false;       // the file keeps separate planes
    char channelSeq[5] = {0};  // what the whole-file reader would set
    // Rows y0 .. y0 + dst.rows - 1 into dst.
    virtual bool read(int y0, const PixelBand &dst, std::string *error) = 0;
    // Whether reading from an earlier row costs no more than reading on.
    virtual bool anyOrder() const { return true; }
    // Sources of tiles (tiled TIFF files): their grid and one tile.
    virtual bool tileGrid(int *, int *) const { return false; }
    virtual bool readTile(int, int, const PixelBand &, std::string *error) {
        return *error = "not a tiled file", false;
    }
    // Another reader of the same file, for another thread; null (and no
    // message) for sources that have none.
    virtual std::unique_ptr<RowSource> reopen(std::string *) const { return nullptr; }
};

// null with a message for files that cannot be read; maxBlock bounds the
// memory of any one strip or tile.
std::unique_ptr<RowSource> openRowSource(const std::string &path, int64_t maxBlock,
                                         std::string *error);

// A 1-bit mask from any loadable file (a pixel is 1 where any channel is
// non-zero), read a band of rows at a time: the mask, which the library
// holds whole, must take no more than a quarter of the budget.
bool loadMask(const std::string &path, long long budget, Picture *out, std::string *error);

class RowSink {
public:
    virtual ~RowSink() = default;
    virtual bool write(const PixelBand &rows, std::string *error) = 0;
    // The same for rows that lie in *storage, which the sink may keep,
    // leaving in its place a buffer of the same size or an empty one.
    virtual bool writeFrom(const PixelBand &rows, std::vector<char> *, std::string *error) {
        return write(rows, error);
    }
    virtual bool finish(std::string *error) = 0;
};

// A writer for f with the same bytes as savePicture would write for a
// picture of that format (separate: the picture is planar); null with a
// message for formats written only from a whole picture.
std::unique_ptr<RowSink> openRowSink(FILE *f, const std::string &ext, const WriteSettings &settings,
                                     int width, int height, int channels, int depth, bool separate,
                                     std::string *error);

// sink, fed on a helper thread: write copies the rows and returns while the
// helper encodes and writes them, in order. At most queueBytes of rows wait
// (and always one band, however large). A failure on the helper is
// reported by the next write or by finish, with the sink's message.
std::unique_ptr<RowSink> writeBehind(std::unique_ptr<RowSink> sink, size_t queueBytes);

}  // namespace zeltool

#endif
