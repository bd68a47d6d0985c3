// JPEG files through libjpeg: gray and colour files are read as 8-bit gray
// or RGB; CMYK ones are refused.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "image_formats.h"

namespace zeltool {
namespace {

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

}  // namespace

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

bool saveJpeg(FILE *f, const Picture &p, const std::string &, std::string *error) {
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

}  // namespace zeltool
