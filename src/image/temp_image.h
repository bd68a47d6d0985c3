// The one holder of a temporary image (a governing mask, a scaled mask, a
// 1-bit scratch image, a block or piece header): the header and its ROI are
// released on every path, with the pixels when the holder owns them, and a
// bordered block attached with setBlock is freed with ownFree.
#ifndef ZEL_IMAGE_TEMP_IMAGE_H
#define ZEL_IMAGE_TEMP_IMAGE_H

#include "zel.h"

class OwnTempImage {
public:
    OwnTempImage() = default;
    // Holds image, and its library-allocated pixels when ownsData is set.
    explicit OwnTempImage(ZelImage *image, bool ownsData = false) { set(image, ownsData); }
    OwnTempImage(const OwnTempImage &) = delete;
    OwnTempImage &operator=(const OwnTempImage &) = delete;
    ~OwnTempImage() { reset(); }

    void reset();
    void set(ZelImage *image, bool ownsData = false);
    // Pixels from ownGetBorderedBlock with their row stride, for a header
    // held here.
    void setBlock(char *pixels, int step, int height);
    void dropRoi();
    void swap(OwnTempImage &other);

    ZelImage *get() const { return image_; }
    ZelImage *operator->() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }

private:
    ZelImage *image_ = nullptr;
    char *block_ = nullptr;
    bool ownsData_ = false;
};

#endif
