/*
 * Moves pictures between files and memory in bands of rows, so that callers need not hold a whole
 * image. A source is chosen by the first bytes of the file and knows its size, channels and depth
 * once opened; where rows cannot be read one after another, the whole picture is loaded and served
 * through the same interface. A sink is chosen by extension, takes rows from top to bottom and
 * needs finish after the last band. A queue with its own thread can be put in front of a sink, so
 * that the caller prepares the next band while earlier ones are written.
 */
#include "stream_files.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "image_formats.h"
#include "tiff_file.h"

namespace zeltool {
namespace {

// Closes the file on every way out, so the early error returns in the open methods need no cleanup
// of their own.
struct File {
    FILE *f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

// ---- sources -------------------------------------------------------------------

class TiffSource : public RowSource {
public:
    // The path and block limit are kept because reopen needs them to build an equal source later.
    bool open(const std::string &path, int64_t maxBlock, std::string *error) {
        path_ = path, maxBlock_ = maxBlock;
        if (!reader_.open(path, error, maxBlock)) return false;
        width = reader_.width, height = reader_.height, channels = reader_.channels,
        depth = reader_.depth;
        planar = reader_.planar;
        // Copies exactly four characters, without a terminator. Four channels are named RGBA here
        // instead of asking modelFor.
        std::memcpy(channelSeq, channels == 4 ? "RGBA" : modelFor(channels), 4);
        return true;
    }
    bool read(int y0, const PixelBand &dst, std::string *error) override {
        return reader_.readRows(y0, dst, error);
    }
    // For a file in strips the result is false and w and h stay untouched, so callers must test
    // the result before using them.
    bool tileGrid(int *w, int *h) const override {
        if (!reader_.tiled) return false;
        *w = reader_.tileWidth, *h = reader_.tileHeight;
        return true;
    }
    bool readTile(int tx, int ty, const PixelBand &dst, std::string *error) override {
        return reader_.readTile(tx, ty, dst, error);
    }
    // Opens the file again with a reader of its own, so the new source shares no file position or
    // decoder state with this one.
    std::unique_ptr<RowSource> reopen(std::string *error) const override {
        auto s = std::make_unique<TiffSource>();
        if (!s->open(path_, maxBlock_, error)) return nullptr;
        return s;
    }

private:
    TiffReader reader_;
    std::string path_;
    int64_t maxBlock_ = 0;
};

// Netpbm rows lie at known offsets after the header.
class NetpbmSource : public RowSource {
public:
    // Checks the header, then derives all that read needs: bytes per sample, bytes per row, the
    // offset of the first row and the table that scales samples to the full range.
    bool open(const std::string &path, std::string *error) {
        file_.f = std::fopen(path.c_str(), "rb");
        if (!file_.f) return *error = "cannot open " + path, false;
        NetpbmHeader header;
        if (!readNetpbmHeader(file_.f, &header, error)) return false;
        long long w = header.width, h = header.height, maxval = header.maxval, d = header.channels;
        bitmap_ = header.bitmap;
        if (maxval <= 0 || maxval > 65535)
            return *error = "bad maximum value in Netpbm file", false;
        // The limit of 2^24 on each side also keeps the narrowing to int below within range.
        if (w <= 0 || h <= 0 || w > (1 << 24) || h > (1 << 24))
            return *error =
                       "unsupported image size " + std::to_string(w) + " x " + std::to_string(h),
                   false;
        width = static_cast<int>(w), height = static_cast<int>(h), channels = static_cast<int>(d);
        // Netpbm stores two bytes per sample as soon as the maximum exceeds 255, so a maximum of
        // 256 already gives a 16-bit picture.
        bps_ = maxval > 255 ? 2 : 1;
        depth = bps_ == 2 ? ZEL_DEPTH_16U : ZEL_DEPTH_8U;
        std::memcpy(channelSeq, modelFor(channels), 4);
        // Bitmap rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes.
        rowBytes_ =
            bitmap_ ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * channels * bps_;
        // Relies on the header reader having stopped right at the first sample byte; every row
        // offset is counted from here.
        start_ = ftello(file_.f);
        const long long full = bps_ == 2 ? 65535 : 255;
        stretch_.resize(bps_ == 2 ? 65536 : 256);
        // Scales 0..maxval to the full range with rounding, and clamps samples above maxval. With
        // maxval 100 in 8 bits, 50 becomes (50 * 255 + 50) / 100 = 128, and 200 counts as 100 and
        // becomes 255. With maxval 255 the values stay as they are. The table covers every value a
        // sample can hold, so read can index it unchecked.
        for (long long v = 0; v < static_cast<long long>(stretch_.size()); ++v)
            stretch_[static_cast<size_t>(v)] =
                static_cast<uint16_t>((std::min(v, maxval) * full + maxval / 2) / maxval);
        // A file shorter than its header declares is refused before any work.
        if (fseeko(file_.f, 0, SEEK_END) != 0 ||
            (ftello(file_.f) - start_) / static_cast<off_t>(rowBytes_) < static_cast<off_t>(h))
            return *error = "truncated Netpbm file", false;
        return true;
    }
    // Seeks once to row y0 and then reads dst.rows rows in sequence, so bands may be asked for in
    // any order.
    bool read(int y0, const PixelBand &dst, std::string *error) override {
        if (fseeko(file_.f, start_ + static_cast<off_t>(y0) * static_cast<off_t>(rowBytes_),
                   SEEK_SET) != 0)
            return *error = "truncated Netpbm file", false;
        row_.resize(rowBytes_);
        std::vector<uint8_t> samples(static_cast<size_t>(width) * channels * bps_);
        for (int y = 0; y < dst.rows; ++y) {
            if (std::fread(row_.data(), 1, rowBytes_, file_.f) != rowBytes_)
                return *error = "truncated Netpbm file", false;
            size_t n = static_cast<size_t>(width) * channels;
            if (bitmap_) {
                // Bits run from the highest down, and a set bit is black: pixel 9 is bit 6 of byte
                // 1, and gives 0 when set, 255 when clear.
                for (int x = 0; x < width; ++x)
                    samples[x] = ((row_[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
            } else if (bps_ == 2) {
                // File samples have the high byte first, so they are put together by hand; memcpy
                // then stores the result in host order, which is what the 16-bit depth means in
                // memory.
                for (size_t i = 0; i < n; ++i) {
                    uint16_t v = stretch_[static_cast<size_t>(row_[2 * i] << 8 | row_[2 * i + 1])];
                    std::memcpy(&samples[2 * i], &v, 2);
                }
            } else {
                for (size_t i = 0; i < n; ++i) samples[i] = static_cast<uint8_t>(stretch_[row_[i]]);
            }
            dst.put(0, y, width, -1, samples.data());
        }
        return true;
    }

private:
    File file_;
    bool bitmap_ = false;
    int bps_ = 1;
    size_t rowBytes_ = 0;
    off_t start_ = 0;
    // Output value for each possible file sample, already scaled to 0..255 or 0..65535.
    std::vector<uint16_t> stretch_;
    std::vector<uint8_t> row_;
};

// libpng requires that an error handler does not return. The text goes into the string registered
// with the struct, which outlives the jump, and control lands at the latest setjmp. Each method
// that calls libpng functions able to fail therefore sets its own jump point first, as one set in
// a method that has returned must not be used.
void pngError(png_structp png, png_const_charp message) {
    auto *error = static_cast<std::string *>(png_get_error_ptr(png));
    *error = std::string("bad PNG file: ") + message;
    png_longjmp(png, 1);
}
// Same contract as pngError, with a message for the writing side.
void pngWriteError(png_structp png, png_const_charp message) {
    auto *error = static_cast<std::string *>(png_get_error_ptr(png));
    *error = std::string("cannot write PNG: ") + message;
    png_longjmp(png, 1);
}
// Replaces libpng's default handler, which would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// PNG rows come in order; an earlier row means reading the file again.
class PngSource : public RowSource {
public:
    ~PngSource() override { close(); }
    // Tells callers that going back is costly, so they should ask for rows from top to bottom.
    bool anyOrder() const override { return false; }
    // false with an empty message for interlaced files, which are read whole.
    bool open(const std::string &path, std::string *error) {
        path_ = path;
        if (!start(error)) return false;
        // The empty message is how openRowSource tells an interlaced file from a broken one; it
        // then loads the picture whole.
        if (interlaced_) return error->clear(), false;
        return true;
    }
    // Decodes on from the current row up to the end of the band; rows before y0 are decoded and
    // dropped. With next_ at 100, a request for 10 rows from 64 reopens the file, decodes rows 0
    // to 73 and delivers the last ten.
    bool read(int y0, const PixelBand &dst, std::string *error) override {
        if (y0 < next_) {
            // close must come before start, which overwrites the file and libpng pointers without
            // releasing them.
            close();
            if (!start(error)) return false;
        }
        // Uses the row size after the conversions set up in start, which can be larger than that
        // of the rows in the file.
        row_.resize(png_get_rowbytes(png_, info_));
        if (setjmp(png_jmpbuf(png_))) {
            *error = message_;
            return false;
        }
        for (; next_ < y0 + dst.rows; ++next_) {
            png_read_row(png_, row_.data(), nullptr);
            if (next_ >= y0) dst.put(0, next_ - y0, width, -1, row_.data());
        }
        return true;
    }

private:
    // Opens the file and reads up to the first row; used both for the first opening and for each
    // rewind. On failure the pointers stay set, and close, called at the latest by the destructor,
    // releases them.
    bool start(std::string *error) {
        file_.f = std::fopen(path_.c_str(), "rb");
        if (!file_.f) return *error = "cannot open " + path_, false;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message_, pngError, pngWarning);
        if (!png_) return *error = "out of memory", false;
        info_ = png_create_info_struct(png_);
        if (!info_) return *error = "out of memory", false;
        if (setjmp(png_jmpbuf(png_))) return *error = message_, false;
        png_init_io(png_, file_.f);
        png_read_info(png_, info_);
        int bitDepth = png_get_bit_depth(png_, info_), colorType = png_get_color_type(png_, info_);
        // These conversions leave only 8 or 16 bits per sample and no palette. A palette picture
        // with transparency arrives as four channels, a gray one with a transparent value as two.
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
        // PNG stores the high byte first; the swap gives the order of a little-endian host.
        if (bitDepth == 16) png_set_swap(png_);
        interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        // Must follow the conversions and precede the queries for channels, depth and row bytes,
        // which then describe the converted rows.
        png_read_update_info(png_, info_);
        png_uint_32 w = png_get_image_width(png_, info_), h = png_get_image_height(png_, info_);
        if (w == 0 || h == 0 || w > (1u << 24) || h > (1u << 24))
            return *error =
                       "unsupported image size " + std::to_string(w) + " x " + std::to_string(h),
                   false;
        width = static_cast<int>(w), height = static_cast<int>(h);
        channels = png_get_channels(png_, info_);
        depth = png_get_bit_depth(png_, info_) == 16 ? ZEL_DEPTH_16U : ZEL_DEPTH_8U;
        std::memcpy(channelSeq, channels == 4 ? "RGBA" : modelFor(channels), 4);
        next_ = 0;
        return true;
    }
    // Can be called repeatedly: the pointers are cleared, so neither a second call nor the
    // destructor of file_ releases anything twice.
    void close() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
        png_ = nullptr, info_ = nullptr;
        if (file_.f) std::fclose(file_.f);
        file_.f = nullptr;
    }
    std::string path_, message_;
    File file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool interlaced_ = false;
    // The row the decoder will deliver next; it can only grow until start sets it back to 0.
    int next_ = 0;
    std::vector<uint8_t> row_;
};

// Formats without a row reader: the whole picture in memory.
class PictureSource : public RowSource {
public:
    bool open(const std::string &path, std::string *error) {
        if (!loadPicture(path, &picture_, error)) return false;
        width = picture_.width(), height = picture_.height(), channels = picture_.channels();
        depth = picture_.depth(), planar = picture_.planar();
        std::memcpy(channelSeq, picture_.header()->channelSeq, 4);
        return true;
    }
    // Copies from the loaded picture, plane by plane if it is planar; a channel of -1 stands for
    // all channels interleaved. The error string is unused, as no file is touched any more.
    bool read(int y0, const PixelBand &dst, std::string *) override {
        PixelBand all = bandOf(picture_);
        std::vector<uint8_t> row(all.rowBytes(width));
        for (int y = 0; y < dst.rows; ++y) {
            if (planar) {
                for (int c = 0; c < channels; ++c) {
                    all.get(0, y0 + y, width, c, row.data());
                    dst.put(0, y, width, c, row.data());
                }
            } else {
                all.get(0, y0 + y, width, -1, row.data());
                dst.put(0, y, width, -1, row.data());
            }
        }
        return true;
    }

private:
    Picture picture_;
};

// ---- sinks ---------------------------------------------------------------------

class TiffSink : public RowSink {
public:
    bool open(FILE *f, int w, int h, int ch, int depth, bool separate, std::string *error) {
        return writer_.open(fileno(f), w, h, ch, depth, separate, error);
    }
    bool write(const PixelBand &rows, std::string *error) override {
        return writer_.write(rows, error);
    }
    bool finish(std::string *error) override { return writer_.finish(error); }

private:
    TiffWriter writer_;
};

// Rows converted through a band picture, so that the samples are the
// whole-picture writers' own.
class BandPicture {
public:
    // The picture is a single row high, and every call of row fills it again.
    bool open(int w, int ch, int depth, std::string *error) {
        return picture_.create(w, 1, ch, depth, false, false, modelFor(ch), error);
    }
    // Row y of rows, whose first picture-width pixels are taken.
    const Picture &row(const PixelBand &rows, int y) {
        // The returned reference is to the one shared row, so its samples must be used before the
        // next call overwrites them.
        PixelBand one = bandOf(picture_);
        int w = picture_.width();
        buf_.resize(rows.rowBytes(w));
        if (rows.planar) {
            for (int c = 0; c < rows.channels; ++c) {
                rows.get(0, y, w, c, buf_.data());
                one.put(0, 0, w, c, buf_.data());
            }
        } else {
            rows.get(0, y, w, -1, buf_.data());
            one.put(0, 0, w, -1, buf_.data());
        }
        return picture_;
    }

private:
    Picture picture_;
    std::vector<uint8_t> buf_;
};

class NetpbmSink : public RowSink {
public:
    // Writes the header at once, so width, height and channels must be final. The FILE is
    // borrowed: it is neither flushed nor closed here.
    bool open(FILE *f, const std::string &ext, int w, int h, int ch, int depth,
              std::string *error) {
        f_ = f, w_ = w, h_ = h, ch_ = ch;
        // Only the two 16-bit integer depths give 16-bit files; every other depth is written with
        // 8 bits.
        bits_ = (depth == ZEL_DEPTH_16U || depth == ZEL_DEPTH_16S) ? 16 : 8;
        if (ext == "pam") {
            // Also keeps the index into the four tuple type names within bounds.
            if (ch > 4) return *error = "PAM holds at most 4 channels", false;
            static const char *types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
            std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
                         w, h, ch, bits_ == 16 ? 65535 : 255, types[ch - 1]);
        } else {
            // The channel count, not the extension, selects the format: three channels give P6,
            // one gives P5.
            if (ch != 1 && ch != 3)
                return *error = "PGM/PPM hold 1 or 3 channels (use .pam)", false;
            std::fprintf(f, "%s\n%d %d\n%d\n", ch == 3 ? "P6" : "P5", w, h,
                         bits_ == 16 ? 65535 : 255);
        }
        out_.resize(static_cast<size_t>(w) * ch * (bits_ / 8));
        return band_.open(w, ch, depth, error);
    }
    bool write(const PixelBand &rows, std::string *error) override {
        for (int y = 0; y < rows.rows; ++y) {
            const Picture &p = band_.row(rows, y);
            size_t i = 0;
            for (int x = 0; x < w_; ++x)
                for (int c = 0; c < ch_; ++c) {
                    unsigned v = sampleAsUnsigned(p, x, 0, c, bits_);
                    // Netpbm wants the high byte first: 0x1234 is written as 0x12, 0x34.
                    if (bits_ == 16) out_[i++] = static_cast<unsigned char>(v >> 8);
                    out_[i++] = static_cast<unsigned char>(v);
                }
            if (std::fwrite(out_.data(), 1, out_.size(), f_) != out_.size())
                return *error = "write failed", false;
        }
        return true;
    }
    bool finish(std::string *) override { return true; }

private:
    FILE *f_ = nullptr;
    int w_ = 0, h_ = 0, ch_ = 0, bits_ = 8;
    BandPicture band_;
    std::vector<unsigned char> out_;
};

class PngSink : public RowSink {
public:
    // Frees only the libpng state. The FILE belongs to the caller, and a picture given up before
    // finish stays without its end chunk.
    ~PngSink() override {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    }
    bool open(FILE *f, int w, int h, int ch, int depth, int level, std::string *error) {
        // Refused first, since the channel count later indexes a table of four colour types.
        if (ch > 4) return *error = "PNG holds at most 4 channels", false;
        w_ = w, ch_ = ch;
        bits_ = (depth == ZEL_DEPTH_16U || depth == ZEL_DEPTH_16S) ? 16 : 8;
        if (!band_.open(w, ch, depth, error)) return false;
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message_, pngWriteError, pngWarning);
        if (!png_) return *error = "out of memory", false;
        info_ = png_create_info_struct(png_);
        if (!info_) return *error = "out of memory", false;
        out_.resize(static_cast<size_t>(w) * ch * (bits_ / 8));
        // From here on a libpng error comes back to this line; the buffers are allocated before
        // it, so a jump skips no allocation in progress.
        if (setjmp(png_jmpbuf(png_))) return *error = message_, false;
        png_init_io(png_, f);
        static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                    PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bits_,
                     types[ch - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // The settings of the whole-picture writer.
        png_set_compression_level(png_, level);
        // Filtering effort grows with the level: none at 0, the single UP filter for 1 to 3, and a
        // choice among all filters, row by row, above that.
        png_set_filter(png_, PNG_FILTER_TYPE_BASE,
                       level == 0   ? PNG_FILTER_NONE
                       : level <= 3 ? PNG_FILTER_UP
                                    : PNG_ALL_FILTERS);
        png_write_info(png_, info_);
        // Must come after png_write_info, as libpng asks for this conversion once the header is
        // written.
        if (bits_ == 16) png_set_swap(png_);
        return true;
    }
    bool write(const PixelBand &rows, std::string *error) override {
        // Set anew in each call, because the jump point made in open ended when open returned.
        if (setjmp(png_jmpbuf(png_))) return *error = message_, false;
        for (int y = 0; y < rows.rows; ++y) {
            const Picture &p = band_.row(rows, y);
            for (int x = 0; x < w_; ++x)
                for (int c = 0; c < ch_; ++c) {
                    unsigned v = sampleAsUnsigned(p, x, 0, c, bits_);
                    size_t i = static_cast<size_t>(x) * ch_ + c;
                    if (bits_ == 16) {
                        uint16_t v16 = static_cast<uint16_t>(v);
                        std::memcpy(&out_[2 * i], &v16, 2);  // host order, swapped by libpng
                    } else {
                        out_[i] = static_cast<unsigned char>(v);
                    }
                }
            png_write_row(png_, out_.data());
        }
        return true;
    }
    bool finish(std::string *error) override {
        if (setjmp(png_jmpbuf(png_))) return *error = message_, false;
        // Completes the file with the remaining compressed data and the end chunk.
        png_write_end(png_, nullptr);
        return true;
    }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string message_;
    int w_ = 0, ch_ = 0, bits_ = 8;
    BandPicture band_;
    std::vector<unsigned char> out_;
};

// Hands bands to a helper thread that writes them in the order queued. All shared state is guarded
// by mutex_, and changed_ is signalled whenever the queue, the byte count or the stop flag
// changes. A write error appears late: it is reported by a later write or by finish, so the result
// of finish must be checked.
class WriteBehindSink : public RowSink {
public:
    WriteBehindSink(std::unique_ptr<RowSink> sink, size_t queueBytes)
        : sink_(std::move(sink)), limit_(queueBytes), helper_([this] { run(); }) {}
    ~WriteBehindSink() override { stop(); }

    // Copies the rows, so the caller may reuse its buffer on return. The bytes are reserved under
    // the lock, but the copying is done outside it, so the helper is not held up meanwhile.
    bool write(const PixelBand &rows, std::string *error) override {
        if (rows.rows <= 0) return true;
        const int planes = rows.planar ? rows.channels : 1;
        const size_t planeBytes = rows.stride * static_cast<size_t>(rows.rows);
        const size_t bytes = planeBytes * static_cast<size_t>(planes);
        std::vector<char> data;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!room(lock, bytes)) return *error = error_, false;
            data = spare(bytes);
            waiting_ += bytes;
        }
        // A reused buffer may be larger than needed and is not shrunk. The resize has to precede
        // taking data.data(), which it could invalidate.
        if (data.size() < bytes) data.resize(bytes);
        PixelBand copy = rows;
        copy.data = data.data();
        // The planes are packed one behind the other in the copy, whatever their distance in the
        // caller's buffer; the row stride is kept.
        copy.plane = planeBytes;
        for (int p = 0; p < planes; ++p)
            std::memcpy(copy.data + static_cast<size_t>(p) * planeBytes,
                        rows.data + static_cast<size_t>(p) * rows.plane, planeBytes);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(Band{copy, bytes, std::move(data)});
        }
        changed_.notify_all();
        return true;
    }
    // The rows are queued in their own buffer, without a copy.
    bool writeFrom(const PixelBand &rows, std::vector<char> *storage, std::string *error) override {
        if (rows.rows <= 0) return true;
        // The whole buffer is counted, not just its rows, since all of it stays in memory. The
        // caller gets back a written band's buffer of at least this size or an empty vector, so it
        // must check the size and set its row pointers again.
        const size_t bytes = storage->size();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!room(lock, bytes)) return *error = error_, false;
            waiting_ += bytes;
            // (Moving a vector keeps its buffer, where the rows lie.)
            queue_.push_back(Band{rows, bytes, std::move(*storage)});
            *storage = spare(bytes);
        }
        changed_.notify_all();
        return true;
    }
    bool finish(std::string *error) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Zero means that nothing is queued and no write is in progress, because the helper
            // lowers the count only after a write.
            changed_.wait(lock, [&] { return failed_ || waiting_ == 0; });
        }
        // Joining the helper first lets the lines below read the error and use the inner sink
        // without the lock.
        stop();
        if (failed_) return *error = error_, false;
        return sink_->finish(error);
    }

private:
    struct Band {
        PixelBand rows;
        size_t bytes;
        std::vector<char> data;
    };

    // Waits, locked, until bytes more may be queued; false once a write failed.
    bool room(std::unique_lock<std::mutex> &lock, size_t bytes) {
        // A band larger than the limit is let through once nothing else waits, otherwise it would
        // wait forever. With a limit of 100 and 60 waiting, a band of 50 waits until the 60 has
        // been written.
        changed_.wait(lock, [&] { return failed_ || waiting_ == 0 || waiting_ + bytes <= limit_; });
        return !failed_;
    }
    // A buffer of a band already written, of at least bytes (or an empty
    // one): fresh pages of that size would be faulted in and cleared, band
    // after band. Called locked.
    std::vector<char> spare(size_t bytes) {
        std::vector<char> data;
        for (size_t i = 0; i < spare_.size(); ++i)
            if (spare_[i].size() >= bytes) {
                data = std::move(spare_[i]);
                spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        return data;
    }
    // The lock is held except during the inner write, so callers can queue more bands while the
    // disk is busy.
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Stopping ends the loop only when the queue is empty; bands left over are taken out
            // but not written, as stop has set failed_ by then.
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Band band = std::move(queue_.front());
            queue_.pop_front();
            if (!failed_) {
                lock.unlock();
                std::string error;
                bool ok = sink_->write(band.rows, &error);
                lock.lock();
                // The first error is kept; later bands are skipped, so no rows are written behind
                // a gap.
                if (!ok) failed_ = true, error_ = error;
            }
            // Lowered for skipped bands too.
            waiting_ -= band.bytes;
            // At most two idle buffers are kept. They are not counted in waiting_, so they come on
            // top of the queue limit.
            if (spare_.size() < 2) spare_.push_back(std::move(band.data));
            changed_.notify_all();
        }
    }
    // What is still queued is dropped once a write failed or the caller gave up.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Makes the destructor harmless after finish: joining the thread a second time would
            // throw.
            if (stopping_) return;
            stopping_ = true;
            if (!failed_) {
                // Bands still queued mean an incomplete file, so this counts as a failure. A write
                // already under way is completed before the join returns.
                failed_ = !queue_.empty();
                if (failed_) error_ = "write stopped";
            }
        }
        changed_.notify_all();
        helper_.join();
    }

    // Used by the helper alone until it is joined, then by finish on the caller's thread.
    std::unique_ptr<RowSink> sink_;
    size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Band> queue_;
    std::vector<std::vector<char>> spare_;
    size_t waiting_ = 0;  // bytes queued or being written
    bool failed_ = false, stopping_ = false;
    std::string error_;
    std::thread helper_;  // last: starts once the rest is set up
};

}  // namespace

// Takes ownership of the sink. queueBytes limits the bytes queued or being written, except for a
// single band that is larger.
std::unique_ptr<RowSink> writeBehind(std::unique_ptr<RowSink> sink, size_t queueBytes) {
    return std::make_unique<WriteBehindSink>(std::move(sink), queueBytes);
}

// Goes by content, so a wrong extension does not matter. maxBlock reaches only the TIFF reader.
std::unique_ptr<RowSource> openRowSource(const std::string &path, int64_t maxBlock,
                                         std::string *error) {
    unsigned char head[8] = {0};
    size_t n = 0;
    {
        File file;
        file.f = std::fopen(path.c_str(), "rb");
        if (!file.f) return *error = "cannot open " + path, nullptr;
        // A file shorter than 8 bytes is no error here; n tells the tests below how much of head
        // is valid.
        n = std::fread(head, 1, sizeof head, file.f);
    }
    auto fail = [&]() -> std::unique_ptr<RowSource> {
        *error = path + ": " + *error;
        return nullptr;
    };
    if (isTiffSignature(head, n)) {
        auto s = std::make_unique<TiffSource>();
        if (!s->open(path, maxBlock, error)) return fail();
        return s;
    }
    // Only P4 to P7 have binary rows at fixed offsets; the text forms P1 to P3 go on to the
    // whole-picture loader.
    if (n >= 2 && head[0] == 'P' && head[1] >= '4' && head[1] <= '7') {
        auto s = std::make_unique<NetpbmSource>();
        if (!s->open(path, error)) return fail();
        return s;
    }
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n == 8 && std::memcmp(head, sig, 8) == 0) {
        auto s = std::make_unique<PngSource>();
        if (s->open(path, error)) return s;
        // An empty message means interlaced, and control falls through to the whole-picture
        // loader.
        if (!error->empty()) return fail();
    }
    auto s = std::make_unique<PictureSource>();
    if (!s->open(path, error)) return nullptr;  // the message names the file
    return s;
}

// Reads the mask band by band and reduces it to one bit per pixel, so that the full-depth mask
// need not be held at once if its format can be read by rows.
bool loadMask(const std::string &path, long long budget, Picture *out, std::string *error) {
    std::unique_ptr<RowSource> s = openRowSource(path, std::max(budget / 4, 1LL << 20), error);
    if (!s) return *error = "mask: " + *error, false;
    double bits = static_cast<double>(s->width) * s->height / 8;
    // Checked before anything is allocated. A mask of 40000 x 40000 takes 200,000,000 bytes at one
    // bit each, so the budget must be at least 800,000,000.
    if (bits > static_cast<double>(budget) / 4) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "mask %s: %d x %d takes %.0f MB as a 1-bit image, more than a quarter of "
                      "the memory budget (%.0f MB; see --memory)",
                      path.c_str(), s->width, s->height, std::ceil(bits / (1 << 20)),
                      std::floor(static_cast<double>(budget) / (1 << 20)));
        return *error = text, false;
    }
    if (!out->create(s->width, s->height, 1, ZEL_DEPTH_1U, false, false, "GRAY", error))
        return *error = "mask " + path + ": " + *error, false;
    // Bands of up to 64 rows, within a small part of the budget.
    double row = static_cast<double>(s->width) * s->channels * 4;
    // Counts four bytes per sample whatever the depth, and aims at a sixteenth of the budget. With
    // 64 MB and a width of 20000 in 3 channels, 4194304 / 240000 gives 17 rows. Very wide masks
    // still get one row.
    int rows =
        static_cast<int>(std::max(1.0, std::min(64.0, static_cast<double>(budget) / 16 / row)));
    PixelBand band;
    band.width = s->width, band.rows = rows, band.channels = s->channels, band.depth = s->depth,
    band.planar = s->planar;
    band.stride = band.rowBytes(s->width);
    // For planar masks this is both the distance between planes and the size of one, hence the
    // factor of channels in the buffer below.
    band.plane = band.stride * static_cast<size_t>(rows);
    std::vector<char> data(band.plane * (s->planar ? s->channels : 1));
    band.data = data.data();
    for (int y = 0; y < s->height; y += rows) {
        // The last band is shorter when the height is no multiple of rows: 100 rows in bands of 64
        // are read as 64 and 36.
        PixelBand b = band.from(0, std::min(rows, s->height - y));
        if (!s->read(y, b, error)) {
            *out = Picture();
            return *error = "mask " + path + ": " + *error, false;
        }
        maskRows(b, *out, y);
    }
    return true;
}

// The extension is compared as given, in lower case and without the dot. separate matters only for
// TIFF and pngLevel only for PNG. On failure the result is null, and bytes may already have been
// written to f.
std::unique_ptr<RowSink> openRowSink(FILE *f, const std::string &ext, const WriteSettings &settings,
                                     int width, int height, int channels, int depth, bool separate,
                                     std::string *error) {
    if (ext == "tif" || ext == "tiff") {
        auto s = std::make_unique<TiffSink>();
        if (!s->open(f, width, height, channels, depth, separate, error)) return nullptr;
        return s;
    }
    if (ext == "pgm" || ext == "ppm" || ext == "pnm" || ext == "pam") {
        auto s = std::make_unique<NetpbmSink>();
        if (!s->open(f, ext, width, height, channels, depth, error)) return nullptr;
        return s;
    }
    if (ext == "png") {
        auto s = std::make_unique<PngSink>();
        if (!s->open(f, width, height, channels, depth, settings.pngLevel, error)) return nullptr;
        return s;
    }
    *error = "." + ext +
             " files are written only from a whole picture in memory (use .tif, .png or .pnm)";
    return nullptr;
}

}  // namespace zeltool
