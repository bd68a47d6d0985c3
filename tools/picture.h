// An image owned by the tool: a library header plus the pixel buffer it
// points at. Everything the tool does goes through the public header.
#ifndef ZEL_TOOLS_PICTURE_H
#define ZEL_TOOLS_PICTURE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zel.h"

namespace zeltool {

// The most memory one image may take, in bytes: half of the physical
// memory or of the address space the process may use, whichever is less.
// Every reader checks a file's declared size against it before decoding,
// and no picture larger is created.
long long memoryBudget();
void setMemoryBudget(long long bytes);
// Whether an image of that size and format can be created: within the
// library's limits and the memory budget; false with a message that names
// the limit.
bool imageSizeFits(long long w, long long h, int channels, int depth, bool planar,
                   std::string *error);
// "1.5 GB", "640 KB".
std::string byteCount(double bytes);

class Picture {
public:
    Picture() = default;
    // A zero-filled image; false (with a message) when the library refuses
    // the header or the pixels would exceed the memory budget or do not fit
    // in memory. Pages of a large image are taken from the system as they
    // are first written.
    bool create(int width, int height, int channels, int depth, bool alpha, bool planar,
                const char *colorModel, std::string *error);
    ~Picture();
    Picture(Picture &&other) noexcept;
    Picture &operator=(Picture &&other) noexcept;
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    ZelImage *header() const { return header_; }
    explicit operator bool() const { return header_ != nullptr; }
    int width() const { return header_->width; }
    int height() const { return header_->height; }
    int channels() const { return header_->nChannels; }
    int depth() const { return header_->depth; }
    bool planar() const { return header_->dataOrder == ZEL_ORDER_PLANE; }
    bool hasAlpha() const { return header_->alphaChannel != 0; }
    int bytesPerSample() const { return (header_->depth & ~ZEL_DEPTH_SIGN) / 8; }

    // Address of sample (x, y, c) for byte-sized depths.
    uint8_t *sample(int x, int y, int c) const;
    bool bit(int x, int y) const;
    void setBit(int x, int y, bool on) const;

    // The same pixels in the other data order.
    Picture reordered(bool planar, std::string *error) const;
    // A zero-filled image of the same format and another size.
    Picture like(int width, int height, std::string *error) const;

private:
    void release();
    ZelImage *header_ = nullptr;
    char *buffer_ = nullptr;
};

// How files are written.
struct WriteSettings {
    std::string format;  // an extension (png, jpg, ...); empty: the path's
    int jpegQuality = 92;
    int pngLevel = 2;
};

// Files are read by their content: PNG, JPEG, PGM/PPM/PBM/PAM, PFM; "-" is
// standard input. Loading never crashes on a bad file; it returns false and
// a message.
bool loadPicture(const std::string &path, Picture *out, std::string *error);
// Writes in the format of the settings or the path's extension; "-" is
// standard output. A file is written through a temporary one renamed into
// place, so a failed or interrupted write never leaves a half-written file
// behind.
bool savePicture(const std::string &path, const Picture &picture, std::string *error,
                 const WriteSettings &settings = WriteSettings());
// An output opened before the work that fills it, so that an output that
// cannot be written is found at once. A file is written as PATH.part and
// renamed into place; the part is removed on failure, when the object goes
// away unwritten, and when SIGINT or SIGTERM ends the run.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    bool open(const std::string &path, const WriteSettings &settings, std::string *error);
    bool write(const Picture &picture, std::string *error);

private:
    void close();
    std::string path_, temp_;
    WriteSettings settings_;
    FILE *file_ = nullptr;
    int slot_ = -1;
};

// Installs the handler that removes the parts of interrupted writes.
void removeTemporariesOnSignal();

// Whether the format of the settings or the path is one the tool writes;
// false with a message.
bool writableFormat(const std::string &path, const WriteSettings &settings, std::string *error);

std::string depthName(int depth);

}  // namespace zeltool

#endif
