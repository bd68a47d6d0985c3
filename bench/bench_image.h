// Images for the benchmarks: a zel header over 32-byte-aligned pixels with
// fixed random content, and (where the peers are built in) views of the same
// bytes for them.
#ifndef ZEL_BENCH_BENCH_IMAGE_H
#define ZEL_BENCH_BENCH_IMAGE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zel.h"

#if ZEL_BENCH_OPENCV
#  include <opencv2/core.hpp>
#endif

// Aborts the benchmark run on any library report: a number measured on a
// failed call would be meaningless.
int ZEL_CALL benchAbortOnError(ZelStatus status, const char *function, const char *context,
                               const char *, int line);

class BenchImage {
public:
    BenchImage(int width, int height, int channels, int depth, bool planar, unsigned seed) {
        header_ = zelCreateImageHeader(channels, 0, depth, channels == 3 ? "RGB" : "GRAY",
                                       channels == 3 ? "RGB" : "GRAY",
                                       planar ? ZEL_ORDER_PLANE : ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP,
                                       32, width, height, nullptr, nullptr, nullptr, nullptr);
        if (!header_) std::abort();
        block_ =
            static_cast<char *>(std::aligned_alloc(32, (header_->dataSize + 31) / 32 * 32 + 64));
        header_->imageData = block_;
        // A xorshift sequence: fixed content, quick to make for large images.
        uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            return x;
        };
        if (depth == ZEL_DEPTH_32F) {
            float *f = reinterpret_cast<float *>(block_);
            for (int i = 0; i < header_->dataSize / 4; ++i)
                f[i] = static_cast<float>(next() % 25600) / 100.f;
        } else {
            int i = 0;
            for (; i + 8 <= header_->dataSize; i += 8) {
                const uint64_t v = next();
                std::memcpy(block_ + i, &v, 8);
            }
            for (; i < header_->dataSize; ++i) block_[i] = static_cast<char>(next());
        }
    }
    ~BenchImage() {
        header_->imageData = nullptr;
        zelDeallocateHeader(header_);
        std::free(block_);
    }
    BenchImage(const BenchImage &) = delete;
    BenchImage &operator=(const BenchImage &) = delete;

    ZelImage *header() const { return header_; }
    uint8_t *data() const { return reinterpret_cast<uint8_t *>(block_); }
    int stride() const { return header_->widthStep; }
    int bytes() const { return header_->dataSize; }
    int width() const { return header_->width; }
    int height() const { return header_->height; }
    uint8_t *plane(int c) const { return data() + static_cast<size_t>(c) * stride() * height(); }
#if ZEL_BENCH_OPENCV
    // A view of the pixels (pixel order only).
    cv::Mat mat() const {
        int depth = header_->depth;
        int type = depth == ZEL_DEPTH_8U    ? CV_8U
                   : depth == ZEL_DEPTH_16U ? CV_16U
                   : depth == ZEL_DEPTH_32F ? CV_32F
                                            : CV_16S;
        return cv::Mat(height(), width(), CV_MAKETYPE(type, header_->nChannels), data(),
                       static_cast<size_t>(stride()));
    }
#endif

private:
    ZelImage *header_ = nullptr;
    char *block_ = nullptr;
};

#endif
