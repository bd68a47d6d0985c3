// PNG files through libpng: 1- to 16-bit gray, gray+alpha, RGB, RGBA and
// palette files are read as 8- or 16-bit samples.
#include <png.h>

#include <cstring>
#include <vector>

#include "image_formats.h"

namespace zeltool {
namespace {

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void pngError(png_structp png, png_const_charp message) {
    auto *error = static_cast<std::string *>(png_get_error_ptr(png));
    *error = std::string("bad PNG file: ") + message;
    png_longjmp(png, 1);
}
void pngWriteError(png_structp png, png_const_charp message) {
    auto *error = static_cast<std::string *>(png_get_error_ptr(png));
    *error = std::string("cannot write PNG: ") + message;
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

}  // namespace

bool loadPng(FILE *f, Picture *out, std::string *error) {
    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, pngError, pngWarning);
    if (!r.png) return *error = "out of memory", false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return *error = "out of memory", false;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_init_io(r.png, f);
    png_read_info(r.png, r.info);
    png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    int bitDepth = png_get_bit_depth(r.png, r.info);
    int colorType = png_get_color_type(r.png, r.info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (bitDepth == 16) png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    int channels = png_get_channels(r.png, r.info);
    int depth = png_get_bit_depth(r.png, r.info) == 16 ? ZEL_DEPTH_16U : ZEL_DEPTH_8U;
    // The declared size is checked before anything is allocated, and the
    // rows are decoded straight into the picture, whose pages the system
    // hands out as rows arrive: a file cut short costs what it holds.
    if (!sizeAcceptable(w, h, channels, depth, error)) return false;
    // An alpha channel is processed like the others: the library would leave
    // a marked alpha channel out of every operation, and a resized picture
    // would come back transparent.
    if (!out->create(static_cast<int>(w), static_cast<int>(h), channels, depth, false, false,
                     modelFor(channels), error))
        return false;
    if (channels == 4) std::memcpy(out->header()->channelSeq, "RGBA", 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = out->sample(0, static_cast<int>(y), 0);
    png_read_image(r.png, rows.data());
    png_read_end(r.png, nullptr);
    return true;
}

bool savePng(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error) {
    int channels = p.channels();
    if (channels > 4) return *error = "PNG holds at most 4 channels", false;
    const int bits = (p.depth() == ZEL_DEPTH_16U || p.depth() == ZEL_DEPTH_16S) ? 16 : 8;
    // 8- and 16-bit pictures in pixel order are written from their rows.
    const bool direct = !p.planar() && (p.depth() == ZEL_DEPTH_8U || p.depth() == ZEL_DEPTH_16U);
    PngWriter wr;
    wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, pngWriteError, pngWarning);
    if (!wr.png) return *error = "out of memory", false;
    wr.info = png_create_info_struct(wr.png);
    if (!wr.info) return *error = "out of memory", false;
    std::vector<unsigned char> row(direct ? 0
                                          : static_cast<size_t>(p.width()) * channels * (bits / 8));
    if (setjmp(png_jmpbuf(wr.png))) return false;
    png_init_io(wr.png, f);
    static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(wr.png, wr.info, p.width(), p.height(), bits, types[channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng's adaptive choice among all five filters costs more than the
    // compression at low levels; the "up" filter alone keeps most of the
    // gain (on photographs and enlargements, files within a tenth of the
    // adaptive choice's).
    png_set_compression_level(wr.png, settings.pngLevel);
    png_set_filter(wr.png, PNG_FILTER_TYPE_BASE,
                   settings.pngLevel == 0   ? PNG_FILTER_NONE
                   : settings.pngLevel <= 3 ? PNG_FILTER_UP
                                            : PNG_ALL_FILTERS);
    png_write_info(wr.png, wr.info);
    if (bits == 16) png_set_swap(wr.png);
    for (int y = 0; y < p.height(); ++y) {
        if (direct) {
            png_write_row(wr.png, p.sample(0, y, 0));
            continue;
        }
        for (int x = 0; x < p.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                unsigned v = sampleAsUnsigned(p, x, y, c, bits);
                size_t i = static_cast<size_t>(x) * channels + c;
                if (bits == 16) {
                    uint16_t v16 = static_cast<uint16_t>(v);
                    std::memcpy(&row[2 * i], &v16, 2);  // host order, swapped by libpng
                } else {
                    row[i] = static_cast<unsigned char>(v);
                }
            }
        png_write_row(wr.png, row.data());
    }
    png_write_end(wr.png, nullptr);
    return true;
}

}  // namespace zeltool
