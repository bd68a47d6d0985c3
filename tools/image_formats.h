// The file formats behind loadPicture and savePicture, one source file each
// (png_file.cpp, jpeg_file.cpp, netpbm_file.cpp, pfm_file.cpp), and what
// they share. A new format adds its reader and writer here and one line to
// each table in image_files.cpp.
#ifndef ZEL_TOOLS_IMAGE_FORMATS_H
#define ZEL_TOOLS_IMAGE_FORMATS_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "picture.h"
#include "pixel_band.h"

namespace zeltool {

// Refuses a declared size that no picture can have or that exceeds the
// memory budget, before anything is allocated (pixel order, the depth a
// ZEL_DEPTH_* code).
bool sizeAcceptable(long long w, long long h, int channels, int depth, std::string *error);

// The colour model of a picture of that many channels.
const char *modelFor(int channels);

// Samples of any depth as 8- or 16-bit values for files that hold only
// those: 8- and 16-bit samples are scaled to the other range (255 is
// 65535), floats are taken on a 0..1 scale, other integers saturate.
unsigned sampleAsUnsigned(const Picture &p, int x, int y, int c, int outBits);

// The words of a Netpbm or PFM header, read from f one byte at a time so
// that the pixels that follow can be read straight from f.
class HeaderWords {
public:
    explicit HeaderWords(FILE *f) : f_(f) {}
    // The next word after white space and comments; the one white-space
    // byte that ends it is consumed too (after the last word of a header,
    // that is the byte the formats put before the pixels).
    bool word(std::string *w);
    // A word of decimal digits only.
    bool number(long long *v);
    // The rest of the line.
    void line(std::string *l);

private:
    FILE *f_;
};

// The picture in f, of the format its first bytes tell (f is rewound);
// loadPicture on an open file.
bool readPicture(FILE *f, Picture *out, std::string *error);
// The picture in settings.format (an extension) into f.
bool writePicture(FILE *f, const Picture &picture, const WriteSettings &settings,
                  std::string *error);
// An output written elsewhere (a streamed run's) under a temporary name:
// removed, like those of whole pictures, when a signal ends the run. The
// slot is released once the file is renamed or removed; -1 when none is
// free.
int registerPartFile(const std::string &path);
void releasePartFile(int slot);

// The 1-bit mask loadMask makes of a picture: a pixel is 1 where any
// channel is non-zero.
bool maskFromPicture(const Picture &p, Picture *out, std::string *error);
// The same for rows y0 .. y0 + rows.rows - 1 of the mask, from a band of
// the picture's rows.
void maskRows(const PixelBand &rows, const Picture &mask, int y0);

// Readers start at the beginning of f and never crash on a bad file: they
// return false with a message.
bool loadPng(FILE *f, Picture *out, std::string *error);
bool loadJpeg(FILE *f, Picture *out, std::string *error);
bool loadNetpbm(FILE *f, Picture *out, std::string *error);

// A Netpbm (P4, P5, P6) or PAM (P7) header from the start of f, which is
// left at the first pixel byte. Sizes and maxval are as written (a P4
// bitmap has maxval 255); the caller checks their ranges.
struct NetpbmHeader {
    long long width = 0, height = 0, channels = 0, maxval = 0;
    bool bitmap = false;
};
bool readNetpbmHeader(FILE *f, NetpbmHeader *h, std::string *error);
bool loadPfm(FILE *f, Picture *out, std::string *error);

// Writers: settings.format is the lower-case extension that chose the
// writer. A failure of f itself is reported by the caller from errno.
bool savePng(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error);
bool saveJpeg(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error);
bool saveNetpbm(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error);
bool savePfm(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error);

}  // namespace zeltool

#endif
