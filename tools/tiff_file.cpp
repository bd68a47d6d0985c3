/*
 * Reads and writes TIFF images through libtiff, a strip or a row of tiles at a time, with
 * whole-picture load and save built on the same reader and writer. The reader checks the header in
 * open, then decode turns one numbered strip or tile into packed bytes, which readRows and
 * readTile copy out. The writer collects rows in a block, flushes it when full, and needs the
 * order open, write, finish. Output settings come from a global that a writer reads when it opens.
 * Libtiff's error messages are gathered in a string per reader or writer, and several steps judge
 * success by whether it stayed empty.
 */
#include "tiff_file.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "image_formats.h"

namespace zeltool {
namespace {

// Shared by the whole process; TiffWriter::open copies what it needs, so a later change does not
// affect a writer already open.
TiffOutput gOutput;

// Returning 1 tells libtiff that the message has been dealt with, so its global handler does not
// print it as well. Since later messages are dropped while one is held, callers clear the string
// before a step whose outcome they read from it.
int onError(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
    auto *messages = static_cast<std::string *>(user);
    if (messages->empty()) {  // the first message names the cause
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        *messages = (module && *module ? std::string(module) + ": " : std::string()) + text;
    }
    return 1;
}
// Swallows warnings: the 1 keeps libtiff from passing them to its global handler, which would
// print them.
int onWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Opens libtiff on a duplicate of fd, so the caller still owns and closes its own descriptor while
// TIFFClose closes the duplicate. The handle keeps the messages pointer, so that string must
// outlive it. A maxBlock of 0 sets no limit on libtiff's allocations.
TIFF *openTiff(int fd, const std::string &name, const char *mode, std::string *messages,
               int64_t maxBlock) {
    int own = ::dup(fd);
    if (own < 0) return nullptr;
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, messages);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, nullptr);
    if (maxBlock > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(opts, maxBlock);
    TIFF *tif = TIFFFdOpenExt(own, name.c_str(), mode, opts);
    TIFFOpenOptionsFree(opts);
    // On failure libtiff leaves the descriptor open, so the duplicate has to be closed here.
    if (!tif) ::close(own);
    return tif;
}

struct Compression {
    const char *name;
    uint16_t code;
};
// The names accepted as output settings; codecName uses the same ones to describe files that are
// read.
const Compression kCompressions[] = {{"none", COMPRESSION_NONE},
                                     {"lzw", COMPRESSION_LZW},
                                     {"deflate", COMPRESSION_ADOBE_DEFLATE},
                                     {"jpeg", COMPRESSION_JPEG}};

std::string codecName(uint16_t code) {
    for (const Compression &c : kCompressions)
        if (c.code == code) return c.name;
    // The older deflate code gets the same name as the one in the table. A code that libtiff does
    // not know either is shown by its number.
    if (code == COMPRESSION_DEFLATE) return "deflate";
    if (code == COMPRESSION_PACKBITS) return "packbits";
    const TIFFCodec *codec = TIFFFindCODEC(code);
    return codec ? codec->name : "compression " + std::to_string(code);
}

// Returns 0 for combinations the tool has no depth for, such as 32-bit unsigned or 16-bit float
// samples; TiffReader::open turns that into an error.
int depthFor(int bits, int format) {
    if (bits == 1 && format == SAMPLEFORMAT_UINT) return ZEL_DEPTH_1U;
    if (bits == 8)
        return format == SAMPLEFORMAT_INT    ? ZEL_DEPTH_8S
               : format == SAMPLEFORMAT_UINT ? ZEL_DEPTH_8U
                                             : 0;
    if (bits == 16)
        return format == SAMPLEFORMAT_INT    ? ZEL_DEPTH_16S
               : format == SAMPLEFORMAT_UINT ? ZEL_DEPTH_16U
                                             : 0;
    if (bits == 32)
        return format == SAMPLEFORMAT_INT      ? ZEL_DEPTH_32S
               : format == SAMPLEFORMAT_IEEEFP ? ZEL_DEPTH_32F
                                               : 0;
    return 0;
}

// Bytes of a row of n pixels of one plane (spp samples each).
size_t packedRow(int n, int spp, int depth) {
    // Rows of bits are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes. spp plays no
    // part here, which is why the reader refuses 1-bit files with several channels.
    if (depth == ZEL_DEPTH_1U) return (static_cast<size_t>(n) + 7) / 8;
    // The depth without its sign flag is the number of bits, so 100 pixels of 3 signed 16-bit
    // samples take 100 * 3 * 2 = 600 bytes.
    return static_cast<size_t>(n) * spp * ((depth & ~ZEL_DEPTH_SIGN) / 8);
}

// libtiff seeks in the files it reads and writes: a pipe, or a file held
// in memory, goes through a temporary file (removed once closed).
bool seekable(FILE *f) { return fileno(f) >= 0 && ::lseek(fileno(f), 0, SEEK_CUR) >= 0; }

// The name is unlinked as soon as the file exists, so the system frees the storage when the last
// descriptor closes, even if the process dies. Returns null with a message on failure.
FILE *temporaryFile(std::string *error) {
    const char *dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/zel-tiff-XXXXXX";
    // mkstemp writes the final name into its argument, so it gets a writable, zero-terminated
    // copy.
    std::vector<char> path(name.begin(), name.end());
    path.push_back(0);
    int fd = ::mkstemp(path.data());
    if (fd < 0) return *error = "cannot create a temporary file for TIFF in " + name, nullptr;
    ::unlink(path.data());
    FILE *t = ::fdopen(fd, "w+b");
    // After a successful fdopen the stream owns the descriptor; only on failure is it closed
    // separately.
    if (!t) ::close(fd), *error = "cannot create a temporary file for TIFF";
    return t;
}

// Copies from the current position of one stream to its end. The text in what completes the
// sentence "cannot ..." in the messages.
bool copyStream(FILE *from, FILE *to, const char *what, std::string *error) {
    std::vector<char> chunk(1 << 16);
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), from)) > 0;)
        if (std::fwrite(chunk.data(), 1, n, to) != n)
            return *error = std::string("cannot ") + what + ": " + std::strerror(errno), false;
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(from))
        return *error = std::string("cannot ") + what + ": " + std::strerror(errno), false;
    // The flush matters because libtiff reads the descriptor beneath the stream and would miss
    // bytes still in its buffer. It also brings out write errors that fwrite has not yet met.
    return std::fflush(to) == 0 ||
           (*error = std::string("cannot ") + what + ": " + std::strerror(errno), false);
}

// The bits of a 1-bit row past its last pixel are written as zeros.
void clearTail(uint8_t *row, int n, int depth) {
    // For n = 10 the mask is 0xFF << 6, cut to 0xC0, which keeps the top two bits of byte 1. When
    // n is a multiple of 8 there is no tail, and row[n / 8] would lie past the row.
    if (depth == ZEL_DEPTH_1U && n % 8) row[n / 8] &= static_cast<uint8_t>(0xFF << (8 - n % 8));
}

}  // namespace

void setTiffOutput(const TiffOutput &out) { gOutput = out; }

// A name in the table still counts as unknown if the libtiff in use was built without that codec.
bool tiffCompressionKnown(const std::string &name) {
    for (const Compression &c : kCompressions)
        if (name == c.name) return TIFFIsCODECConfigured(c.code) != 0;
    return false;
}

// Accepts both byte orders, with 42 for classic TIFF and 43 for BigTIFF. Fewer than 4 bytes are
// never a match.
bool isTiffSignature(const unsigned char *s, size_t n) {
    return n >= 4 && ((s[0] == 'I' && s[1] == 'I' && (s[2] == 42 || s[2] == 43) && s[3] == 0) ||
                      (s[0] == 'M' && s[1] == 'M' && s[2] == 0 && (s[3] == 42 || s[3] == 43)));
}

// ---- reading -------------------------------------------------------------------

TiffReader::~TiffReader() {
    if (tif_) TIFFClose(tif_);
}

// The descriptor can be closed whether or not the open succeeded, because the reader works on its
// own duplicate.
bool TiffReader::open(const std::string &path, std::string *error, int64_t maxBlock) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return *error = "cannot open " + path, false;
    bool ok = open(fd, path, error, maxBlock);
    ::close(fd);
    return ok;
}

bool TiffReader::open(int fd, const std::string &name, std::string *error, int64_t maxBlock) {
    auto bad = [&](const std::string &why) {
        *error = why;
        return false;
    };
    // "m": no memory-mapping, so that pages of the file never count as the
    // process's resident memory.
    tif_ = openTiff(fd, name, "rm", &messages_, maxBlock);
    if (!tif_)
        return bad("bad TIFF file: " +
                   (messages_.empty() ? std::string("cannot read") : messages_));
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, spp = 1, format = SAMPLEFORMAT_UINT, config = PLANARCONFIG_CONTIG,
             photometric = 0, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h))
        return bad("bad TIFF file: no image size");
    // The defaulted calls supply the standard's value when a tag is absent, so a file without
    // BitsPerSample is taken as 1-bit and one without SampleFormat as unsigned.
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &config);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
    // Without a photometric tag the meaning is chosen from the sample count: RGB for 3 or 4
    // samples, otherwise gray with zero as black.
    if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    compressionName = codecName(compression);
    uncompressed_ = compression == COMPRESSION_NONE;
    // The codecs that say when their data end before the buffer is full
    // (JPEG data carry their own size, which libtiff checks).
    probeExcess_ = compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                   compression == COMPRESSION_DEFLATE || compression == COMPRESSION_PACKBITS;
    maxBlock_ = maxBlock;
    bigTiff = (TIFFIsBigTIFF(tif_) != 0);
    if (!TIFFIsCODECConfigured(compression))
        return bad("unsupported TIFF kind: " + compressionName + " compression");
    depth = depthFor(bits, format);
    if (!depth)
        return bad("unsupported TIFF kind: " + std::to_string(bits) + "-bit " +
                   (format == SAMPLEFORMAT_INT      ? "signed"
                    : format == SAMPLEFORMAT_IEEEFP ? "float"
                                                    : "unsigned") +
                   " samples");
    if (spp < 1 || spp > 4)
        return bad("unsupported TIFF kind: " + std::to_string(spp) + " samples per pixel");
    if (depth == ZEL_DEPTH_1U && spp != 1)
        return bad("unsupported TIFF kind: 1-bit samples with several channels");
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: break;
    // Only 1-bit data are accepted here, since decode corrects them by simply flipping all the
    // bits.
    case PHOTOMETRIC_MINISWHITE:
        if (depth != ZEL_DEPTH_1U)
            return bad("unsupported TIFF kind: white-is-zero samples of more than 1 bit");
        minIsWhite_ = true;
        break;
    case PHOTOMETRIC_RGB:
        if (spp < 3) return bad("unsupported TIFF kind: RGB with fewer than 3 samples");
        break;
    case PHOTOMETRIC_YCBCR:
        // JPEG-compressed YCbCr is converted to RGB by the codec; other
        // YCbCr (subsampled) data is not read.
        if (compression != COMPRESSION_JPEG || spp != 3 || depth != ZEL_DEPTH_8U)
            return bad("unsupported TIFF kind: YCbCr");
        // Must come before the tile size is asked for below: in this mode libtiff counts three
        // full samples per pixel instead of subsampled YCbCr.
        TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        break;
    case PHOTOMETRIC_PALETTE: return bad("unsupported TIFF kind: palette");
    default:
        return bad("unsupported TIFF kind: photometric interpretation " +
                   std::to_string(photometric));
    }
    // The limit of 2^24 a side lets both sizes fit an int and keeps a row of four 32-bit samples
    // to 2^28 bytes.
    if (w == 0 || h == 0 || w > (1u << 24) || h > (1u << 24))
        return bad("unsupported image size " + std::to_string(w) + " x " + std::to_string(h));
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    channels = spp;
    // A single channel stored as a separate plane has the same layout as packed pixels, so it is
    // not treated as planar.
    planar = config == PLANARCONFIG_SEPARATE && spp > 1;
    bps_ = bits;
    tiled = TIFFIsTiled(tif_) != 0;
    int64_t block;
    if (tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th);
        // A tile width that is a multiple of 8 makes 1-bit tile rows end on a byte boundary, so
        // readRows can join them with memcpy.
        if (tw == 0 || th == 0 || tw % 8 || tw > (1u << 16) || th > (1u << 16))
            return bad("bad TIFF file: tile size " + std::to_string(tw) + " x " +
                       std::to_string(th));
        tileWidth = static_cast<int>(tw);
        tileHeight = static_cast<int>(th);
        block = TIFFTileSize64(tif_);
        int64_t expect =
            static_cast<int64_t>(packedRow(tileWidth, planar ? 1 : spp, depth)) * tileHeight;
        // decode and the row copies find their way in a tile by packedRow, so libtiff's idea of
        // the tile size has to agree with it exactly.
        if (block != expect)
            return bad("bad TIFF file: tile of " + std::to_string(block) + " bytes");
    } else {
        uint32_t rps = h;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rps);
        // An absent tag defaults to 4294967295 rows, meaning one strip for the image; for h = 100
        // this becomes 100. A value of 0 becomes 1, so later divisions are valid.
        rowsPerStrip = static_cast<int>(std::min(std::max<uint32_t>(rps, 1), h));
        block = static_cast<int64_t>(packedRow(width, planar ? 1 : spp, depth)) * rowsPerStrip;
    }
    if (block <= 0 || block > maxBlock)
        return bad("unsupported TIFF kind: strips or tiles of " + std::to_string(block) + " bytes");
    return true;
}

// Decodes one strip or tile, by libtiff's number, into buf, sized to the rows that belong to the
// image (a whole tile for tiles). Codecs in probeExcess_ are read raw and decoded twice, first to
// detect surplus data and then for the result; the others are decoded once by libtiff directly.
bool TiffReader::decode(uint32_t index, std::vector<uint8_t> *buf, std::string *error) {
    const char *what = tiled ? "tile " : "strip ";
    const size_t rowBytes = packedRow(tiled ? tileWidth : width, planar ? 1 : channels, depth);
    tmsize_t expect, allowed;
    if (tiled) {
        // Tiles at the right and bottom edges are stored at full size, so there is no shorter last
        // one as with strips.
        expect = allowed = static_cast<tmsize_t>(rowBytes) * tileHeight;
    } else {
        // Separate planes number their strips one plane after another. With 100 rows in strips of
        // 32 a plane has 4 strips, so index 7 is strip 3 of the second plane: it starts at row 96
        // and holds 4 rows.
        uint32_t perPlane = static_cast<uint32_t>((height + rowsPerStrip - 1) / rowsPerStrip);
        int first = static_cast<int>(index % perPlane) * rowsPerStrip;
        expect = static_cast<tmsize_t>(rowBytes) * std::min(rowsPerStrip, height - first);
        // Some writers give the last strip the rows of a whole one; what
        // lies past the image there is not read.
        allowed = static_cast<tmsize_t>(rowBytes) * rowsPerStrip;
    }
    // libtiff reads a strip or tile that was never written (no bytes) as
    // zeros; such a file declares more pixels than it holds.
    uint64_t stored = TIFFGetStrileByteCount(tif_, index);
    // For uncompressed data the stored size can be compared with the pixels directly; for
    // compressed data only an empty block can be told at this point.
    if (stored == 0 || (uncompressed_ && stored < static_cast<uint64_t>(expect))) {
        *error = std::string("bad TIFF file: ") + what + std::to_string(index) +
                 " holds fewer pixels than declared";
        return false;
    }
    auto failed = [&]() {
        *error = "bad TIFF file: " + (messages_.empty() ? std::string("cannot decode") : messages_);
        return false;
    };
    messages_.clear();
    if (!probeExcess_) {
        buf->resize(static_cast<size_t>(expect));
        tmsize_t n = tiled ? TIFFReadEncodedTile(tif_, index, buf->data(), expect)
                           : TIFFReadEncodedStrip(tif_, index, buf->data(), expect);
        // A message counts as a failure even when libtiff returns a byte count, so partly damaged
        // data are not accepted.
        if (n < 0 || !messages_.empty()) return failed();
        if (n < expect) {
            *error = std::string("bad TIFF file: ") + what + std::to_string(index) +
                     " holds fewer pixels than declared";
            return false;
        }
        if (minIsWhite_) invert(buf);
        return true;
    }
    // libtiff decodes no more than it is asked for and lets what follows go
    // unread: a strip or tile whose data expand past its size is found by
    // asking its codec for a row more than it may hold, which must fail.
    if (stored > static_cast<uint64_t>(maxBlock_)) {
        *error = std::string("bad TIFF file: ") + what + std::to_string(index) + " of " +
                 std::to_string(stored) + " compressed bytes";
        return false;
    }
    raw_.resize(static_cast<size_t>(stored));
    tmsize_t got = tiled
                       ? TIFFReadRawTile(tif_, index, raw_.data(), static_cast<tmsize_t>(stored))
                       : TIFFReadRawStrip(tif_, index, raw_.data(), static_cast<tmsize_t>(stored));
    if (got != static_cast<tmsize_t>(stored)) return failed();
    // For a last strip of 4 rows in a file with 32 rows per strip and 300 bytes per row, allowed
    // is 9600 and the probe asks for 9900 bytes. A full strip is thus accepted there, but not a
    // 33rd row.
    buf->resize(static_cast<size_t>(allowed) + rowBytes);
    bool more = TIFFReadFromUserBuffer(tif_, index, raw_.data(), got, buf->data(),
                                       allowed + static_cast<tmsize_t>(rowBytes)) != 0;
    if (more) {
        *error = std::string("bad TIFF file: ") + what + std::to_string(index) +
                 " expands past its declared size";
        return false;
    }
    // The probe is expected to fail and leave a message, which must not be taken for an error of
    // the real decoding below.
    messages_.clear();
    buf->resize(static_cast<size_t>(expect));
    // Decodes the same raw bytes again, now for the exact size, so the file is not read a second
    // time.
    if (!TIFFReadFromUserBuffer(tif_, index, raw_.data(), got, buf->data(), expect))
        return failed();
    if (minIsWhite_) invert(buf);
    return true;
}

// Flips the padding bits at the end of each row along with the pixels.
void TiffReader::invert(std::vector<uint8_t> *buf) const {
    for (uint8_t &b : *buf) b = static_cast<uint8_t>(~b);
}

// tx and ty count tiles, not pixels. dst has to take a full tileWidth by tileHeight tile even
// where it reaches past the image. The rows kept by readRows are left alone, so the two calls can
// be mixed.
bool TiffReader::readTile(int tx, int ty, const PixelBand &dst, std::string *error) {
    int planes = planar ? channels : 1;
    size_t rowBytes = packedRow(tileWidth, planar ? 1 : channels, depth);
    for (int p = 0; p < planes; ++p) {
        // libtiff wants the position of a pixel inside the tile: tx = 2 with tiles 256 wide gives
        // x = 512.
        uint32_t index =
            TIFFComputeTile(tif_, static_cast<uint32_t>(tx) * tileWidth,
                            static_cast<uint32_t>(ty) * tileHeight, 0, static_cast<uint16_t>(p));
        if (!decode(index, &block_, error)) return false;
        for (int r = 0; r < tileHeight; ++r)
            dst.put(0, r, tileWidth, planar ? p : -1, block_.data() + r * rowBytes);
    }
    return true;
}

// Keeps the last decoded strip, or row of tiles, in cached_ with one buffer per plane. Rows asked
// for in order decode each block once; jumping back and forth between blocks works but decodes
// them again.
bool TiffReader::readRows(int y0, const PixelBand &dst, std::string *error) {
    int planes = planar ? channels : 1;
    size_t rowBytes = packedRow(width, planar ? 1 : channels, depth);
    int unit = tiled ? tileHeight : rowsPerStrip;
    for (int y = y0; y < y0 + dst.rows; ++y) {
        uint32_t key = static_cast<uint32_t>(y / unit);
        if (key != cachedIndex_) {
            // Marks the cache as empty until all planes are decoded, so a failure halfway cannot
            // leave a mix of old and new planes that looks valid. UINT32_MAX cannot be a real key,
            // as heights stop at 2^24.
            cachedIndex_ = UINT32_MAX;
            for (int p = 0; p < planes; ++p) {
                if (!tiled) {
                    uint32_t perPlane =
                        static_cast<uint32_t>((height + rowsPerStrip - 1) / rowsPerStrip);
                    // The strips of plane p start at p * perPlane: with 4 strips per plane, strip
                    // 1 of plane 2 is number 9.
                    if (!decode(key + static_cast<uint32_t>(p) * perPlane, &cached_[p], error))
                        return false;
                    continue;
                }
                // A row of tiles joined into full rows.
                int across = (width + tileWidth - 1) / tileWidth;
                size_t tileRow = packedRow(tileWidth, planar ? 1 : channels, depth);
                // A joined row can be wider than the image: 1000 pixels in tiles of 256 need 4
                // tiles, or 1024 pixels. The last 24 are kept here but not copied out.
                size_t wide = tileRow * across;
                cached_[p].resize(wide * tileHeight);
                for (int tx = 0; tx < across; ++tx) {
                    uint32_t index = TIFFComputeTile(tif_, static_cast<uint32_t>(tx) * tileWidth,
                                                     key * static_cast<uint32_t>(tileHeight), 0,
                                                     static_cast<uint16_t>(p));
                    if (!decode(index, &block_, error)) return false;
                    for (int r = 0; r < tileHeight; ++r)
                        std::memcpy(cached_[p].data() + r * wide + tx * tileRow,
                                    block_.data() + r * tileRow, tileRow);
                }
            }
            cachedIndex_ = key;
        }
        // Joined tile rows are spaced by the full width of the tiles, strip rows by the width of
        // the image; using the wrong one would slant the picture.
        size_t stride = tiled ? packedRow(tileWidth, planar ? 1 : channels, depth) *
                                    ((width + tileWidth - 1) / tileWidth)
                              : rowBytes;
        // The row within the cached block: y = 70 with blocks of 32 rows has key 2 and r = 6.
        int r = y - static_cast<int>(key) * unit;
        for (int p = 0; p < planes; ++p)
            dst.put(0, y - y0, width, planar ? p : -1, cached_[p].data() + r * stride);
    }
    return true;
}

std::string TiffReader::describe() const {
    std::string s =
        tiled ? "TIFF tiles of " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight)
              : "TIFF strips of " + std::to_string(rowsPerStrip) + " row" +
                    (rowsPerStrip == 1 ? "" : "s");
    s += ", " + compressionName + " compression";
    if (planar) s += ", separate planes";
    if (bigTiff) s += ", BigTIFF";
    return s;
}

// ---- writing -------------------------------------------------------------------

TiffWriter::~TiffWriter() {
    // finish clears tif_ after closing, so this closes only a writer that was abandoned or failed
    // earlier.
    if (tif_) TIFFClose(tif_);
}

// Sets the tags and prepares the block buffer. All tags come before any pixels, since libtiff
// fixes the file's layout when the first strip or tile is written.
bool TiffWriter::open(int fd, int width, int height, int channels, int depth, bool separate,
                      std::string *error) {
    // A name missing from the table leaves the output uncompressed without a message;
    // tiffCompressionKnown lets a caller find that out beforehand.
    uint16_t compression = COMPRESSION_NONE;
    for (const Compression &c : kCompressions)
        if (gOutput.compression == c.name) compression = c.code;
    if (compression == COMPRESSION_JPEG &&
        (depth != ZEL_DEPTH_8U || (channels != 1 && channels != 3)))
        return *error = "JPEG compression in TIFF holds 8-bit gray or RGB", false;
    if (channels > 4) return *error = "TIFF files of the tool hold at most 4 channels", false;
    width_ = width, height_ = height, channels_ = channels, depth_ = depth;
    separate_ = separate && channels > 1;
    tiled_ = gOutput.tileWidth > 0;
    size_t rowBytes = packedRow(width, channels, depth);
    // Past about 3.5 GB of pixels the file may not fit the 32-bit offsets of
    // a classic TIFF.
    bool big = static_cast<double>(rowBytes) * height > 3.5 * 1024 * 1024 * 1024;
    // The 8 in the mode asks for BigTIFF. A 40000 x 40000 picture of 8-bit RGB has 4.8 billion
    // bytes, above the limit of 3758096384, and gets it.
    tif_ = openTiff(fd, "output", big ? "w8" : "w", &messages_, 0);
    if (!tif_) return *error = "cannot write TIFF: " + messages_, false;
    int bits = depth == ZEL_DEPTH_1U ? 1 : (depth & ~ZEL_DEPTH_SIGN);
    uint16_t format = depth == ZEL_DEPTH_32F     ? SAMPLEFORMAT_IEEEFP
                      : (depth & ZEL_DEPTH_SIGN) ? SAMPLEFORMAT_INT
                                                 : SAMPLEFORMAT_UINT;
    TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
    TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
    TIFFSetField(tif_, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tif_, TIFFTAG_PLANARCONFIG,
                 separate_ ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC,
                 channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // The photometric tag accounts for one gray or three color samples; the one left over has to
    // be declared, here as alpha not multiplied into the colors.
    if (channels == 2 || channels == 4) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif_, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Has to precede the predictor and JPEG quality tags, which libtiff knows only once their
    // codec is chosen.
    TIFFSetField(tif_, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) {
        // Predictors store differences between neighboring samples, which usually compress better.
        // Floats need their own kind, and 1-bit samples have none.
        if (depth == ZEL_DEPTH_32F) TIFFSetField(tif_, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
        else if (depth != ZEL_DEPTH_1U) TIFFSetField(tif_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    if (compression == COMPRESSION_JPEG) TIFFSetField(tif_, TIFFTAG_JPEGQUALITY, 92);
    if (tiled_) {
        TIFFSetField(tif_, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(gOutput.tileWidth));
        TIFFSetField(tif_, TIFFTAG_TILELENGTH, static_cast<uint32_t>(gOutput.tileHeight));
        blockRows_ = gOutput.tileHeight;
        tileWidth_ = gOutput.tileWidth;
    } else {
        // Strips of about 64 KB, a multiple of 8 rows (JPEG needs it).
        int rows =
            static_cast<int>(std::max<size_t>(8, ((size_t(1) << 16) / rowBytes) & ~size_t(7)));
        // For 1000 pixels of 8-bit RGB, 65536 / 3000 = 21 is rounded down to 16 rows. Rows longer
        // than 64 KB would give 0 and are raised to 8; an image with fewer rows than that becomes
        // one strip.
        blockRows_ = std::min(rows, height);
        TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(blockRows_));
    }
    // pending_ describes one block of rows lying in pendingData_, with separate planes one after
    // another. It holds a pointer into that vector, which must therefore not be resized while the
    // writer is in use.
    pending_.width = width;
    pending_.rows = blockRows_;
    pending_.channels = channels;
    pending_.depth = depth;
    pending_.planar = separate_;
    pending_.stride = packedRow(width, separate_ ? 1 : channels, depth);
    pending_.plane = pending_.stride * blockRows_;
    pendingData_.assign(pending_.plane * (separate_ ? channels : 1), 0);
    pending_.data = pendingData_.data();
    // The results of the TIFFSetField calls are not looked at one by one; a refused tag shows up
    // here as a message.
    if (!messages_.empty()) return *error = "cannot write TIFF: " + messages_, false;
    return true;
}

// Takes bands of any height, as long as their rows follow on from those written before. Rows wait
// in the block until it is full, so a band may cause no output or several blocks.
bool TiffWriter::write(const PixelBand &src, std::string *error) {
    std::vector<uint8_t> row(separate_ ? packedRow(width_, channels_, depth_) : 0);
    for (int y = 0; y < src.rows; ++y) {
        if (nextRow_ >= height_) return *error = "TIFF writer: more rows than the image has", false;
        if (separate_) {
            for (int c = 0; c < channels_; ++c) {
                src.get(0, y, width_, c, row.data());
                pending_.put(0, filled_, width_, c, row.data());
            }
        } else {  // straight into the block, which is in pixel order
            uint8_t *to = pending_.at(0, filled_, 0);
            src.get(0, y, width_, -1, to);
            clearTail(to, width_, depth_);
        }
        ++filled_, ++nextRow_;
        if (filled_ == blockRows_ && !flushBlock(error)) return false;
    }
    return true;
}

// Writes the waiting rows of all planes. With none waiting it does nothing, which is the case in
// finish when the height is a multiple of the block.
bool TiffWriter::flushBlock(std::string *error) {
    if (filled_ == 0) return true;
    // nextRow_ is already past the block: after 40 rows with 8 waiting, the block starts at row
    // 32.
    int y0 = nextRow_ - filled_;
    int planes = separate_ ? channels_ : 1;
    messages_.clear();
    for (int p = 0; p < planes; ++p) {
        const char *plane = pendingData_.data() + static_cast<size_t>(p) * pending_.plane;
        if (!tiled_) {
            uint32_t strip =
                TIFFComputeStrip(tif_, static_cast<uint32_t>(y0), static_cast<uint16_t>(p));
            // Passes only the rows that are filled, so the last strip may be shorter than the
            // others.
            if (TIFFWriteEncodedStrip(tif_, strip, const_cast<char *>(plane),
                                      static_cast<tmsize_t>(pending_.stride) * filled_) < 0)
                return *error = "cannot write TIFF: " + messages_, false;
            continue;
        }
        size_t tileRow = packedRow(tileWidth_, separate_ ? 1 : channels_, depth_);
        out_.assign(tileRow * blockRows_, 0);
        for (int x0 = 0; x0 < width_; x0 += tileWidth_) {
            // The last tile across can be partly outside the image: for width 1000 and tiles of
            // 256 it starts at 768 and has 232 real pixels; the other 24 are zeros.
            int n = std::min(tileWidth_, width_ - x0);
            // Exact for 1-bit pixels too, because libtiff refuses to write tile widths that are
            // not multiples of 16, and open fails on its message.
            size_t offset = packedRow(x0, separate_ ? 1 : channels_, depth_);
            size_t bytes = packedRow(n, separate_ ? 1 : channels_, depth_);
            for (int r = 0; r < blockRows_; ++r) {
                uint8_t *t = out_.data() + r * tileRow;
                // out_ is reused from tile to tile, so rows below the image and bytes right of it
                // are cleared each time, or they would hold pixels of the previous tile.
                if (r < filled_) std::memcpy(t, plane + r * pending_.stride + offset, bytes);
                else std::memset(t, 0, bytes);
                std::memset(t + bytes, 0, tileRow - bytes);
            }
            uint32_t tile = TIFFComputeTile(tif_, static_cast<uint32_t>(x0),
                                            static_cast<uint32_t>(y0), 0, static_cast<uint16_t>(p));
            if (TIFFWriteEncodedTile(tif_, tile, out_.data(), static_cast<tmsize_t>(out_.size())) <
                0)
                return *error = "cannot write TIFF: " + messages_, false;
        }
    }
    filled_ = 0;
    return true;
}

// Must be the last call: it writes the remaining rows and closes the file, after which tif_ is
// null. Too few rows is an error, found before the directory is written.
bool TiffWriter::finish(std::string *error) {
    if (!flushBlock(error)) return false;
    if (nextRow_ != height_) return *error = "TIFF writer: rows missing", false;
    messages_.clear();
    // TIFFClose returns no result, so the directory is written explicitly first to learn whether
    // that succeeded.
    bool ok = TIFFWriteDirectory(tif_) != 0 && messages_.empty();
    TIFFClose(tif_);
    tif_ = nullptr;
    if (!ok) return *error = "cannot write TIFF: " + messages_, false;
    return true;
}

// ---- whole pictures ------------------------------------------------------------

bool loadTiff(FILE *f, Picture *out, std::string *error) {
    // Stays null when f itself can be used; otherwise it holds the whole input from the current
    // position on.
    FILE *copy = nullptr;
    if (!seekable(f)) {
        if (!(copy = temporaryFile(error))) return false;
        if (!copyStream(f, copy, "copy TIFF input to a temporary file", error)) {
            std::fclose(copy);
            return false;
        }
        std::rewind(copy);
    }
    // Closes the temporary file on each way out. It is declared before the reader, so the reader
    // is destroyed first.
    struct Closer {
        FILE *f;
        ~Closer() {
            if (f) std::fclose(f);
        }
    } closer{copy};
    TiffReader r;
    // One strip or tile may take at most 1 GiB, or the memory budget if that is smaller.
    if (!r.open(fileno(copy ? copy : f), "file", error,
                std::min<long long>(int64_t(1) << 30, memoryBudget())))
        return false;
    // Checked before the picture is created, as the size is only what the file declares.
    if (!sizeAcceptable(r.width, r.height, r.channels, r.depth, error)) return false;
    if (!out->create(r.width, r.height, r.channels, r.depth, false, r.planar, modelFor(r.channels),
                     error))
        return false;
    if (r.channels == 4) std::memcpy(out->header()->channelSeq, "RGBA", 4);
    PixelBand all = bandOf(*out);
    int unit = r.tiled ? r.tileHeight : r.rowsPerStrip;
    // Steps by one strip or row of tiles, so each call decodes one block. If one fails the picture
    // is emptied, and the caller does not get a half-filled one.
    for (int y = 0; y < r.height; y += unit)
        if (!r.readRows(y, all.from(y, std::min(unit, r.height - y)), error)) {
            *out = Picture();
            return false;
        }
    return true;
}

bool saveTiff(FILE *f, const Picture &p, const WriteSettings &, std::string *error) {
    // libtiff writes to the descriptor directly, so bytes still buffered in the stream have to go
    // out first.
    std::fflush(f);
    FILE *copy = seekable(f) ? nullptr : temporaryFile(error);
    if (!seekable(f) && !copy) return false;
    bool ok;
    {
        // The writer lives in its own block so that it is closed, even after a failure, before the
        // temporary file is read back or closed.
        TiffWriter w;
        ok = w.open(fileno(copy ? copy : f), p.width(), p.height(), p.channels(), p.depth(),
                    p.planar(), error) &&
             w.write(bandOf(p), error) && w.finish(error);
    }
    if (copy) {
        // Output that goes through a temporary file reaches f only when complete; after a failure
        // nothing of it is copied.
        if (ok) {
            std::rewind(copy);
            ok = copyStream(copy, f, "write TIFF output", error);
        }
        std::fclose(copy);
    }
    return ok;
}

}  // namespace zeltool
