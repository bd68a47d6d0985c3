// The temporary-image holder.
#include "image/temp_image.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "frame/memory.h"
#include "image/image.h"

// Owns one temporary image and decides what is freed with it. set and the destructor go through
// reset, which frees an attached block with ownFree, then the header and ROI, and the pixels only
// when ownsData_ is set. The state is then cleared, so a second reset does nothing.
void OwnTempImage::reset() {
    if (!image_) return;
    if (block_) {
        ownFree(block_);
        image_->imageData = nullptr;
    }
    ownReleaseImage(image_, kReleaseHeader | kReleaseRoi | (ownsData_ ? kReleaseData : 0));
    image_ = nullptr;
    block_ = nullptr;
    ownsData_ = false;
}

// The old image is released first, so image must not be the one already held.
void OwnTempImage::set(ZelImage *image, bool ownsData) {
    reset();
    image_ = image;
    ownsData_ = ownsData;
}

void OwnTempImage::setBlock(char *pixels, int step, int height) {
    block_ = pixels;
    image_->imageData = pixels;
    image_->widthStep = step;
    const int64_t planes = image_->dataOrder == ZEL_ORDER_PLANE ? image_->nChannels : 1;
    // The size is computed in 64 bits and held at INT32_MAX, since dataSize is an int.
    image_->dataSize =
        static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t{step} * height * planes));
}

void OwnTempImage::dropRoi() {
    if (image_ && image_->roi) {
        ownFree(image_->roi);
        image_->roi = nullptr;
    }
}

void OwnTempImage::swap(OwnTempImage &other) {
    std::swap(image_, other.image_);
    std::swap(block_, other.block_);
    std::swap(ownsData_, other.ownsData_);
}
