// Reading and writing image files: PNG through libpng, JPEG through libjpeg,
// and the Netpbm family (PGM/PPM/PAM) and PFM by hand.
#include <png.h>

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "picture.h"

namespace zeltool {
namespace {

// Largest image the tool accepts from a file: keeps a corrupt header from
// asking for gigabytes.
constexpr long long kMaxSamples = 1LL << 28;

std::string lowerExtension(const std::string &path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const char *modelFor(int channels) { return channels <= 2 ? "GRAY" : "RGB"; }

bool sizeAcceptable(long long w, long long h, long long channels, std::string *error) {
    if (w <= 0 || h <= 0 || channels <= 0 || w > (1 << 24) || h > (1 << 24) ||
        w * h * channels > kMaxSamples) {
        *error = "unsupported image size " + std::to_string(w) + " x " + std::to_string(h);
        return false;
    }
    return true;
}

bool readAll(const std::string &path, std::vector<unsigned char> *data, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// ---- PNG ---------------------------------------------------------------------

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
void pngWarning(png_structp, png_const_charp) {}

bool loadPng(FILE *f, Picture *out, std::string *error) {
    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, pngError, pngWarning);
    if (!r.png) return *error = "out of memory", false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return *error = "out of memory", false;
    std::vector<unsigned char> pixels;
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
    int depth = png_get_bit_depth(r.png, r.info) == 16 ? 16 : 8;
    if (!sizeAcceptable(w, h, channels, error)) return false;
    size_t rowBytes = png_get_rowbytes(r.png, r.info);
    pixels.resize(rowBytes * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + y * rowBytes;
    png_read_image(r.png, rows.data());
    png_read_end(r.png, nullptr);
    // An alpha channel is processed like the others: the library would leave
    // a marked alpha channel out of every operation, and a resized picture
    // would come back transparent.
    if (!out->create(static_cast<int>(w), static_cast<int>(h), channels,
                     depth == 16 ? ZEL_DEPTH_16U : ZEL_DEPTH_8U, false, false, modelFor(channels),
                     error))
        return false;
    if (channels == 4) std::memcpy(out->header()->channelSeq, "RGBA", 4);
    size_t bytes = static_cast<size_t>(w) * channels * (depth / 8);
    for (png_uint_32 y = 0; y < h; ++y) std::memcpy(out->sample(0, static_cast<int>(y), 0), rows[y], bytes);
    return true;
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Samples of any depth as 8- or 16-bit values for files that hold only
// those: integers saturate, floats are taken on a 0..255 scale.
unsigned sampleAsUnsigned(const Picture &p, int x, int y, int c, int outBits) {
    if (p.depth() == ZEL_DEPTH_1U) return p.bit(x, y) ? (outBits == 16 ? 65535u : 255u) : 0u;
    const uint8_t *s = p.sample(x, y, c);
    double v;
    switch (p.depth()) {
    case ZEL_DEPTH_8U: v = *s; break;
    case ZEL_DEPTH_8S: v = *reinterpret_cast<const int8_t *>(s); break;
    case ZEL_DEPTH_16U: v = *reinterpret_cast<const uint16_t *>(s); break;
    case ZEL_DEPTH_16S: v = *reinterpret_cast<const int16_t *>(s); break;
    case ZEL_DEPTH_32S: v = *reinterpret_cast<const int32_t *>(s); break;
    default: v = std::nearbyint(*reinterpret_cast<const float *>(s)); break;
    }
    double hi = outBits == 16 ? 65535.0 : 255.0;
    if (!(v > 0)) return 0;
    return static_cast<unsigned>(std::min(v, hi));
}

bool savePng(FILE *f, const Picture &p, std::string *error) {
    int channels = p.channels();
    if (channels > 4) return *error = "PNG holds at most 4 channels", false;
    int bits = (p.depth() == ZEL_DEPTH_16U || p.depth() == ZEL_DEPTH_16S) ? 16 : 8;
    PngWriter wr;
    wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, pngError, pngWarning);
    if (!wr.png) return *error = "out of memory", false;
    wr.info = png_create_info_struct(wr.png);
    if (!wr.info) return *error = "out of memory", false;
    std::vector<unsigned char> row(static_cast<size_t>(p.width()) * channels * (bits / 8));
    if (setjmp(png_jmpbuf(wr.png))) return false;
    png_init_io(wr.png, f);
    static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(wr.png, wr.info, p.width(), p.height(), bits, types[channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(wr.png, 3);
    png_write_info(wr.png, wr.info);
    if (bits == 16) png_set_swap(wr.png);
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                unsigned v = sampleAsUnsigned(p, x, y, c, bits);
                size_t i = static_cast<size_t>(x) * channels + c;
                if (bits == 16) std::memcpy(&row[2 * i], &v, 2);  // little-endian host, swapped by libpng
                else row[i] = static_cast<unsigned char>(v);
            }
        png_write_row(wr.png, row.data());
    }
    png_write_end(wr.png, nullptr);
    return true;
}

// ---- JPEG --------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegExit(j_common_ptr cinfo) {
    auto *e = reinterpret_cast<JpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// A warning while decoding means missing or damaged data (a file cut short,
// corrupt entropy-coded segments) that libjpeg would fill in with grey:
// such a file is refused like any other bad one. Trace messages are ignored.
void jpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) jpegExit(cinfo);
}

bool loadJpeg(FILE *f, Picture *out, std::string *error) {
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegExit;
    jerr.mgr.emit_message = jpegMessage;
    std::vector<unsigned char> row;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        *error = std::string("bad JPEG file: ") + jerr.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return *error = "CMYK JPEG files are not supported", false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    int channels = cinfo.output_components;
    if (!sizeAcceptable(w, h, channels, error) ||
        !out->create(w, h, channels, ZEL_DEPTH_8U, false, false, modelFor(channels), error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    row.resize(static_cast<size_t>(w) * channels);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        int y = static_cast<int>(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &r, 1);
        std::memcpy(out->sample(0, y, 0), row.data(), row.size());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool saveJpeg(FILE *f, const Picture &p, std::string *error) {
    jpeg_compress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = jpegExit;
    std::vector<unsigned char> row;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        *error = std::string("cannot write JPEG: ") + jerr.message;
        return false;
    }
    // Nothing set before the jump point is changed after it.
    const int channels = p.channels() >= 3 ? 3 : 1;
    row.resize(static_cast<size_t>(p.width()) * channels);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(p.width());
    cinfo.image_height = static_cast<JDIMENSION>(p.height());
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < p.height(); ++y) {
        for (int x = 0; x < p.width(); ++x)
            for (int c = 0; c < channels; ++c)
                row[static_cast<size_t>(x) * channels + c] =
                    static_cast<unsigned char>(sampleAsUnsigned(p, x, y, c, 8));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- Netpbm and PFM ------------------------------------------------------------

class Tokens {
public:
    explicit Tokens(const std::vector<unsigned char> &d) : d_(d) {}
    bool word(std::string *w) {
        skip();
        w->clear();
        while (pos_ < d_.size() && !std::isspace(d_[pos_])) w->push_back(static_cast<char>(d_[pos_++]));
        return !w->empty();
    }
    bool number(long long *v) {
        std::string w;
        if (!word(&w) || w.size() > 12) return false;
        for (char c : w)
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-') return false;
        *v = std::atoll(w.c_str());
        return true;
    }
    bool line(std::string *l) {
        l->clear();
        while (pos_ < d_.size() && d_[pos_] != '\n') l->push_back(static_cast<char>(d_[pos_++]));
        if (pos_ < d_.size()) ++pos_;
        return true;
    }
    // The single whitespace byte that ends a header.
    void endHeader() {
        if (pos_ < d_.size()) ++pos_;
    }
    size_t pos() const { return pos_; }

private:
    void skip() {
        while (pos_ < d_.size()) {
            if (d_[pos_] == '#') {
                while (pos_ < d_.size() && d_[pos_] != '\n') ++pos_;
            } else if (std::isspace(d_[pos_])) {
                ++pos_;
            } else {
                break;
            }
        }
    }
    const std::vector<unsigned char> &d_;
    size_t pos_ = 0;
};

bool fillNetpbm(const std::vector<unsigned char> &data, size_t pos, long long w, long long h,
                int channels, long long maxval, bool bitmap, bool alpha, Picture *out,
                std::string *error) {
    if (maxval <= 0 || maxval > 65535) return *error = "bad maximum value in Netpbm file", false;
    if (!sizeAcceptable(w, h, channels, error)) return false;
    int bps = maxval > 255 ? 2 : 1;
    size_t rowBytes = bitmap ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * channels * bps;
    if (data.size() < pos || (data.size() - pos) / rowBytes < static_cast<size_t>(h))
        return *error = "truncated Netpbm file", false;
    if (!out->create(static_cast<int>(w), static_cast<int>(h), channels,
                     bps == 2 ? ZEL_DEPTH_16U : ZEL_DEPTH_8U, alpha, false, modelFor(channels), error))
        return false;
    // Samples are stretched from 0..maxval to the full 8- or 16-bit range
    // (the range every written file declares); values above maxval stop there.
    const long long full = bps == 2 ? 65535 : 255;
    auto stretch = [&](long long v) { return (std::min(v, maxval) * full + maxval / 2) / maxval; };
    for (long long y = 0; y < h; ++y) {
        const unsigned char *r = data.data() + pos + y * rowBytes;
        for (long long x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                uint8_t *s = out->sample(static_cast<int>(x), static_cast<int>(y), c);
                if (bitmap) {
                    *s = ((r[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;  // 1 is black
                } else if (bps == 2) {
                    uint16_t v = static_cast<uint16_t>(stretch((r[2 * (x * channels + c)] << 8) |
                                                               r[2 * (x * channels + c) + 1]));
                    std::memcpy(s, &v, 2);
                } else {
                    *s = static_cast<uint8_t>(stretch(r[x * channels + c]));
                }
            }
    }
    return true;
}

bool loadNetpbm(const std::vector<unsigned char> &data, Picture *out, std::string *error) {
    Tokens t(data);
    std::string magic;
    t.word(&magic);
    long long w = 0, h = 0, maxval = 1;
    if (magic == "P4" || magic == "P5" || magic == "P6") {
        if (!t.number(&w) || !t.number(&h) || (magic != "P4" && !t.number(&maxval)))
            return *error = "bad Netpbm header", false;
        t.endHeader();
        int channels = magic == "P6" ? 3 : 1;
        return fillNetpbm(data, t.pos(), w, h, channels, magic == "P4" ? 255 : maxval,
                          magic == "P4", false, out, error);
    }
    if (magic == "P7") {
        long long depth = 0;
        std::string key, tupl;
        while (t.word(&key) && key != "ENDHDR") {
            if (key == "WIDTH") t.number(&w);
            else if (key == "HEIGHT") t.number(&h);
            else if (key == "DEPTH") t.number(&depth);
            else if (key == "MAXVAL") t.number(&maxval);
            else if (key == "TUPLTYPE") t.word(&tupl);
            else return *error = "bad PAM header", false;
        }
        if (key != "ENDHDR" || depth < 1 || depth > 4) return *error = "bad PAM header", false;
        t.endHeader();
        return fillNetpbm(data, t.pos(), w, h, static_cast<int>(depth), maxval, false, false, out,
                          error);
    }
    if (magic == "PF" || magic == "Pf") {
        std::string scaleWord;
        if (!t.number(&w) || !t.number(&h) || !t.word(&scaleWord))
            return *error = "bad PFM header", false;
        t.endHeader();
        // The sign of the scale gives the byte order; zero or not a number
        // gives none.
        char *scaleEnd = nullptr;
        double scale = std::strtod(scaleWord.c_str(), &scaleEnd);
        if (*scaleEnd != 0 || !std::isfinite(scale) || scale == 0)
            return *error = "bad PFM header", false;
        int channels = magic == "PF" ? 3 : 1;
        if (!sizeAcceptable(w, h, channels, error)) return false;
        size_t rowBytes = static_cast<size_t>(w) * channels * 4;
        if ((data.size() - t.pos()) / rowBytes < static_cast<size_t>(h))
            return *error = "truncated PFM file", false;
        if (!out->create(static_cast<int>(w), static_cast<int>(h), channels, ZEL_DEPTH_32F, false,
                         false, modelFor(channels), error))
            return false;
        bool little = scale < 0;
        for (long long y = 0; y < h; ++y) {
            const unsigned char *r = data.data() + t.pos() + (h - 1 - y) * rowBytes;  // bottom row first
            for (long long i = 0; i < w * channels; ++i) {
                unsigned char b[4];
                for (int k = 0; k < 4; ++k) b[k] = little ? r[4 * i + k] : r[4 * i + 3 - k];
                std::memcpy(out->sample(static_cast<int>(i / channels), static_cast<int>(y),
                                        static_cast<int>(i % channels)),
                            b, 4);
            }
        }
        return true;
    }
    *error = "not a Netpbm or PFM file";
    return false;
}

bool saveNetpbm(FILE *f, const Picture &p, const std::string &ext, std::string *error) {
    int channels = p.channels();
    int bits = (p.depth() == ZEL_DEPTH_16U || p.depth() == ZEL_DEPTH_16S) ? 16 : 8;
    if (ext == "pam") {
        if (channels > 4) return *error = "PAM holds at most 4 channels", false;
        static const char *types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
                     p.width(), p.height(), channels, bits == 16 ? 65535 : 255,
                     types[channels - 1]);
    } else {
        if (channels != 1 && channels != 3)
            return *error = "PGM/PPM hold 1 or 3 channels (use .pam)", false;
        std::fprintf(f, "%s\n%d %d\n%d\n", channels == 3 ? "P6" : "P5", p.width(), p.height(),
                     bits == 16 ? 65535 : 255);
    }
    std::vector<unsigned char> row(static_cast<size_t>(p.width()) * channels * (bits / 8));
    for (int y = 0; y < p.height(); ++y) {
        size_t i = 0;
        for (int x = 0; x < p.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                unsigned v = sampleAsUnsigned(p, x, y, c, bits);
                if (bits == 16) row[i++] = static_cast<unsigned char>(v >> 8);
                row[i++] = static_cast<unsigned char>(v);
            }
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return *error = "write failed", false;
    }
    return true;
}

bool savePfm(FILE *f, const Picture &p, std::string *error) {
    int channels = p.channels();
    if (channels != 1 && channels != 3) return *error = "PFM holds 1 or 3 channels", false;
    std::fprintf(f, "%s\n%d %d\n-1.0\n", channels == 3 ? "PF" : "Pf", p.width(), p.height());
    std::vector<float> row(static_cast<size_t>(p.width()) * channels);
    for (int y = p.height() - 1; y >= 0; --y) {
        for (int x = 0; x < p.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                float v;
                if (p.depth() == ZEL_DEPTH_32F) std::memcpy(&v, p.sample(x, y, c), 4);
                else v = static_cast<float>(sampleAsUnsigned(p, x, y, c, 16));
                row[static_cast<size_t>(x) * channels + c] = v;  // little-endian host
            }
        if (std::fwrite(row.data(), 4, row.size(), f) != row.size()) return *error = "write failed", false;
    }
    return true;
}

struct File {
    FILE *f;
    ~File() {
        if (f) std::fclose(f);
    }
};

}  // namespace

bool loadPicture(const std::string &path, Picture *out, std::string *error) {
    std::vector<unsigned char> head;
    {
        File file{std::fopen(path.c_str(), "rb")};
        if (!file.f) return *error = "cannot open " + path, false;
        unsigned char sig[8] = {0};
        size_t n = std::fread(sig, 1, 8, file.f);
        std::rewind(file.f);
        bool ok;
        if (n == 8 && png_sig_cmp(sig, 0, 8) == 0) {
            ok = loadPng(file.f, out, error);
        } else if (n >= 3 && sig[0] == 0xFF && sig[1] == 0xD8 && sig[2] == 0xFF) {
            ok = loadJpeg(file.f, out, error);
        } else if (n >= 2 && sig[0] == 'P') {
            std::vector<unsigned char> data;
            ok = readAll(path, &data, error) && loadNetpbm(data, out, error);
        } else {
            *error = "unsupported file format";
            ok = false;
        }
        if (!ok) {
            *out = Picture();
            *error = path + ": " + *error;
        }
        return ok;
    }
}

bool loadMask(const std::string &path, Picture *out, std::string *error) {
    Picture p;
    if (!loadPicture(path, &p, error)) return false;
    if (!out->create(p.width(), p.height(), 1, ZEL_DEPTH_1U, false, false, "GRAY", error))
        return false;
    int bps = p.bytesPerSample();
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            bool on = false;
            for (int c = 0; c < p.channels() && !on; ++c) {
                const uint8_t *s = p.sample(x, y, c);
                for (int b = 0; b < bps; ++b) on = on || s[b] != 0;
            }
            out->setBit(x, y, on);
        }
    return true;
}

bool savePicture(const std::string &path, const Picture &picture, std::string *error) {
    std::string ext = lowerExtension(path);
    std::string tmp = path + ".part";
    bool ok;
    {
        File file{std::fopen(tmp.c_str(), "wb")};
        if (!file.f) return *error = "cannot write " + path, false;
        if (ext == "png") ok = savePng(file.f, picture, error);
        else if (ext == "jpg" || ext == "jpeg") ok = saveJpeg(file.f, picture, error);
        else if (ext == "pgm" || ext == "ppm" || ext == "pnm" || ext == "pam")
            ok = saveNetpbm(file.f, picture, ext, error);
        else if (ext == "pfm") ok = savePfm(file.f, picture, error);
        else ok = (*error = "unknown output format ." + ext + " (png, jpg, pgm, ppm, pam, pfm)", false);
        if (ok && std::fflush(file.f) != 0) ok = (*error = "write failed", false);
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = (*error = "cannot rename into " + path, false);
    if (!ok) {
        std::remove(tmp.c_str());
        *error = path + ": " + *error;
    }
    return ok;
}

}  // namespace zeltool
