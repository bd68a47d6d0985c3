// JPEG files through libjpeg: gray and colour files are read as 8-bit gray
// or RGB; CMYK ones are refused.
#include <algorithm>
#include <climits>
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
    const int channels = cinfo.num_components == 1 ? 1 : 3;
    // The declared size is checked here, before libjpeg allocates: a file
    // of several scans is decoded through a buffer of all its coefficients
    // (two bytes a sample), taken when decoding starts.
    long long coefficients = 0;
    if (jpeg_has_multiple_scans(&cinfo))
        for (int i = 0; i < cinfo.num_components; ++i)
            coefficients += static_cast<long long>(cinfo.comp_info[i].width_in_blocks) *
                            cinfo.comp_info[i].height_in_blocks * DCTSIZE2 * 2;
    const long long budget = memoryBudget();
    const long long pixels =
        static_cast<long long>(cinfo.image_width) * cinfo.image_height * channels;
    if (!sizeAcceptable(cinfo.image_width, cinfo.image_height, channels, ZEL_DEPTH_8U, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (pixels + coefficients > budget) {
        *error = "a " + std::to_string(cinfo.image_width) + " x " +
                 std::to_string(cinfo.image_height) + " JPEG file of several scans needs " +
                 byteCount(static_cast<double>(pixels + coefficients)) +
                 " to decode, more than the memory budget of " +
                 byteCount(static_cast<double>(budget));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.mem->max_memory_to_use =
        static_cast<long>(std::min<long long>(budget - pixels, LONG_MAX));
    jpeg_start_decompress(&cinfo);
    if (!out->create(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                     channels, ZEL_DEPTH_8U, false, false, modelFor(channels), error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = out->sample(0, static_cast<int>(cinfo.output_scanline), 0);
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool saveJpeg(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error) {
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
    // Nothing set before the jump point is changed after it. JPEG holds
    // gray or RGB: an alpha channel is left out, 16-bit and float samples
    // are scaled to 8 bits.
    const int channels = p.channels() >= 3 ? 3 : 1;
    const bool direct = !p.planar() && p.depth() == ZEL_DEPTH_8U && p.channels() == channels;
    if (!direct) row.resize(static_cast<size_t>(p.width()) * channels);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(p.width());
    cinfo.image_height = static_cast<JDIMENSION>(p.height());
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.jpegQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < p.height(); ++y) {
        JSAMPROW r;
        if (direct) {
            r = p.sample(0, y, 0);
        } else {
            for (int x = 0; x < p.width(); ++x)
                for (int c = 0; c < channels; ++c)
                    row[static_cast<size_t>(x) * channels + c] =
                        static_cast<unsigned char>(sampleAsUnsigned(p, x, y, c, 8));
            r = row.data();
        }
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace zeltool
