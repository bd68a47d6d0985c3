// An image owned by the tool: a library header plus the pixel buffer it
// points at. Everything the tool does goes through the public header.
#ifndef ZEL_TOOLS_PICTURE_H
#define ZEL_TOOLS_PICTURE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zel.h"

namespace zeltool {

class Picture {
public:
    Picture() = default;
    // A zero-filled image; false (with a message) when the library refuses
    // the header or the pixels do not fit in memory.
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

// File formats, chosen by extension: .png, .jpg/.jpeg, .pgm/.ppm/.pnm, .pam,
// .pfm. Loading never crashes on a bad file; it returns false and a message.
bool loadPicture(const std::string &path, Picture *out, std::string *error);
// Writes through a temporary file renamed into place, so a failed write never
// leaves a half-written file behind.
bool savePicture(const std::string &path, const Picture &picture, std::string *error);
// A 1-bit mask from any loadable file: a pixel is 1 where any channel is
// non-zero.
bool loadMask(const std::string &path, Picture *out, std::string *error);

std::string depthName(int depth);

}  // namespace zeltool

#endif
