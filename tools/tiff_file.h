// TIFF files through libtiff: strips or tiles, 1-bit bilevel, 8/16-bit
// unsigned and signed, 32-bit signed and float samples, 1 to 4 channels,
// contiguous or separate planes (separate planes are read into planar
// order), uncompressed, LZW, Deflate or JPEG. Files are opened without
// memory-mapping, so reading a large file costs no resident memory beyond
// the tiles and strips in use.
#ifndef ZEL_TOOLS_TIFF_FILE_H
#define ZEL_TOOLS_TIFF_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pixel_band.h"

typedef struct tiff TIFF;

namespace zeltool {

// How TIFF files are written: compression (none, lzw, deflate, jpeg) and
// tile size (0: strips). Set once from the command line.
struct TiffOutput {
    std::string compression = "none";
    int tileWidth = 0, tileHeight = 0;
};
void setTiffOutput(const TiffOutput &out);
bool tiffCompressionKnown(const std::string &name);

bool isTiffSignature(const unsigned char *head, size_t n);

class TiffReader {
public:
    TiffReader() = default;
    ~TiffReader();
    TiffReader(const TiffReader &) = delete;
    TiffReader &operator=(const TiffReader &) = delete;

    // Opens the first image of the file and refuses kinds the tool has no
    // depth or layout for. maxBlock bounds any one strip or tile.
    bool open(const std::string &path, std::string *error, int64_t maxBlock = int64_t(1) << 30);
    // The same on an open descriptor, which stays the caller's.
    bool open(int fd, const std::string &name, std::string *error,
              int64_t maxBlock = int64_t(1) << 30);

    int width = 0, height = 0, channels = 0, depth = 0;
    bool planar = false;  // separate planes
    bool tiled = false;
    int tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
    std::string compressionName;
    bool bigTiff = false;

    // File tile (tx, ty), all planes, into dst rows 0 .. tileHeight - 1 from
    // column 0 (dst is at least a tile wide and high).
    bool readTile(int tx, int ty, const PixelBand &dst, std::string *error);
    // Rows y0 .. y0 + dst.rows - 1 of the whole width into dst; any order.
    bool readRows(int y0, const PixelBand &dst, std::string *error);
    // A one-line description for `zel info`.
    std::string describe() const;

private:
    bool decode(uint32_t index, std::vector<uint8_t> *buf, std::string *error);
    void invert(std::vector<uint8_t> *buf) const;

    TIFF *tif_ = nullptr;
    std::string messages_;
    bool minIsWhite_ = false, uncompressed_ = false, probeExcess_ = false;
    int64_t maxBlock_ = 0;
    int bps_ = 0;
    uint32_t cachedIndex_ = UINT32_MAX;
    std::vector<uint8_t> cached_[4];  // last strip or tile row decoded, per plane
    std::vector<uint8_t> block_, raw_;
};

// Writes rows in order; the layout depends only on the image and the
// settings, so a file written in bands has the same bytes as one written
// from a whole picture.
class TiffWriter {
public:
    TiffWriter() = default;
    ~TiffWriter();
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    // separate: write separate planes (the picture was read from such a file).
    bool open(int fd, int width, int height, int channels, int depth, bool separate,
              std::string *error);
    // The next src.rows rows.
    bool write(const PixelBand &src, std::string *error);
    bool finish(std::string *error);

private:
    bool flushBlock(std::string *error);

    TIFF *tif_ = nullptr;
    std::string messages_;
    int width_ = 0, height_ = 0, channels_ = 0, depth_ = 0;
    bool separate_ = false, tiled_ = false;
    int blockRows_ = 0, tileWidth_ = 0;
    int nextRow_ = 0, filled_ = 0;
    PixelBand pending_;  // blockRows_ rows of the whole width
    std::vector<char> pendingData_;
    std::vector<uint8_t> out_;
};

// For the reader and writer tables: the whole picture from or to f.
// Separate planes are written for a planar picture.
bool loadTiff(FILE *f, Picture *out, std::string *error);
bool saveTiff(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error);

}  // namespace zeltool

#endif
