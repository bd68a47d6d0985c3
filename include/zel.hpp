// zel.hpp: a thin, header-only C++ layer over zel.h.
//
//   zel::Image src(640, 480, 3, zel::Depth::U8);
//   zel::Image dst(1280, 960, 3, zel::Depth::U8);
//   zel::resize(src, dst, zel::Interpolation::Cubic);   // throws zel::Error
//
// It adds ownership (zel::Image owns aligned pixels; zel::ImageView
// describes memory the caller owns), ROI, mask and border setters, and an
// error adapter that turns the library's reports on the calling thread into
// zel::Error exceptions. It has no behaviour of its own beyond that, and
// one default: a program that includes it runs every operation on all cores
// (zel::set_threads changes that, the ZEL_THREADS environment variable
// overrides it), with the same bytes as on one thread.
//
// The library keeps a thread's first failure, and later operations on that
// thread do nothing until the status is cleared. The functions here read the
// status after each call, turn a failure into zel::Error and clear the status
// (zelResetStatus), so the next call on the thread runs. A failure recorded
// before a call by code outside this layer is thrown, and cleared, likewise.
#ifndef ZEL_HPP
#define ZEL_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "zel.h"

namespace zel {

enum class Depth : int {
    U1 = ZEL_DEPTH_1U,
    U8 = ZEL_DEPTH_8U,
    S8 = ZEL_DEPTH_8S,
    U16 = ZEL_DEPTH_16U,
    S16 = ZEL_DEPTH_16S,
    S32 = ZEL_DEPTH_32S,
    F32 = ZEL_DEPTH_32F,
};

enum class Order : int { Pixel = ZEL_ORDER_PIXEL, Plane = ZEL_ORDER_PLANE };

enum class Interpolation : int {
    Nearest = ZEL_INTER_NN,
    Linear = ZEL_INTER_LINEAR,
    Cubic = ZEL_INTER_CUBIC,
    Super = ZEL_INTER_SUPER,
};

enum class Border : int {
    Constant = ZEL_BORDER_CONSTANT,
    Replicate = ZEL_BORDER_REPLICATE,
    Reflect = ZEL_BORDER_REFLECT,
    Wrap = ZEL_BORDER_WRAP,
};

enum class Warp : int { SourceToQuad = 0, QuadToDestination = 1 };

// A failure the library reported: its status and the five report values.
class Error : public std::runtime_error {
public:
    Error(ZelStatus status, std::string function, std::string context, std::string file, int line)
        : std::runtime_error(function + ": status " + std::to_string(status) +
                             (context.empty() ? std::string() : " (" + context + ")")),
          status_(status), function_(std::move(function)), context_(std::move(context)),
          file_(std::move(file)), line_(line) {}
    ZelStatus status() const noexcept { return status_; }
    const std::string &function() const noexcept { return function_; }
    const std::string &context() const noexcept { return context_; }
    const std::string &file() const noexcept { return file_; }
    int line() const noexcept { return line_; }

private:
    ZelStatus status_;
    std::string function_, context_, file_;
    int line_;
};

namespace detail {

struct Report {
    bool failed = false;
    ZelStatus status = 0;
    std::string function, context, file;
    int line = 0;
};

inline Report &threadReport() {
    thread_local Report r;
    return r;
}

// Records the first failure; trace reports (-1, -8) only follow a failure.
inline int ZEL_CALL record(ZelStatus status, const char *function, const char *context,
                           const char *file, int line) {
    Report &r = threadReport();
    if (!r.failed && status != ZEL_STS_BACKTRACE && status != ZEL_STS_AUTOTRACE) {
        r.failed = true;
        r.status = status;
        r.function = function ? function : "";
        r.context = context ? context : "";
        r.file = file ? file : "";
        r.line = line;
    }
    return 0;
}

// Throws the recorded failure after clearing it here and in the library.
[[noreturn]] inline void raise(Report &r) {
    Report failure = r;
    r = Report();
    zelResetStatus();
    throw Error(failure.status, failure.function, failure.context, failure.file, failure.line);
}

// A status recorded on the thread with no report seen by this layer (a call
// made outside it, under another callback).
inline void raiseRecorded() {
    ZelStatus status = zelGetStatus();
    if (status < 0) {
        zelResetStatus();
        throw Error(status, "", "status recorded by an earlier call", "", 0);
    }
}

// Installs the recording callback for one call and throws what it recorded.
// No exception ever passes through the library: the callback only records.
class Guard {
public:
    Guard() {
        if (threadReport().failed) raise(threadReport());
        raiseRecorded();
        previous_ = zelRedirectError(&record);
    }
    ~Guard() {
        if (!restored_) zelRedirectError(previous_);
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
    void check() const {
        zelRedirectError(previous_);
        restored_ = true;
        if (threadReport().failed) raise(threadReport());
        raiseRecorded();
    }

private:
    ZelErrorCallBack previous_;
    mutable bool restored_ = false;
};

template <class Call>
auto guarded(Call call) -> decltype(call()) {
    Guard guard;
    auto result = call();
    guard.check();
    return result;
}

template <class Call>
void guardedVoid(Call call) {
    Guard guard;
    call();
    guard.check();
}

inline const char *model(int channels) { return channels < 3 ? "GRAY" : "RGB"; }

}  // namespace detail

// A header over pixel memory the caller owns. The row stride defaults to the
// one the library computes for rowAlign; a larger one may be given.
class ImageView {
public:
    ImageView() = default;
    ImageView(void *data, int width, int height, int channels, Depth depth,
              Order order = Order::Pixel, int rowStride = 0, int rowAlign = 8,
              bool lastChannelIsAlpha = false) {
        header_ = detail::guarded([&] {
            return zelCreateImageHeader(channels, lastChannelIsAlpha ? channels : 0,
                                        static_cast<int>(depth), detail::model(channels),
                                        detail::model(channels), static_cast<int>(order),
                                        ZEL_ORIGIN_TOP, rowAlign, width, height, nullptr, nullptr,
                                        nullptr, nullptr);
        });
        if (!header_) throw std::bad_alloc();
        if (rowStride > 0) {
            if (rowStride < header_->widthStep) {
                zelDeallocateHeader(header_);
                header_ = nullptr;
                throw std::invalid_argument("zel::ImageView: row stride shorter than a row");
            }
            long long planes = order == Order::Plane ? channels : 1;
            long long size = static_cast<long long>(rowStride) * height * planes;
            if (size > 0x7fffffffLL) {
                zelDeallocateHeader(header_);
                header_ = nullptr;
                throw std::length_error("zel::ImageView: image too large");
            }
            header_->widthStep = rowStride;
            header_->dataSize = static_cast<int>(size);
        }
        header_->imageData = static_cast<char *>(data);
    }
    ~ImageView() { reset(); }
    ImageView(ImageView &&o) noexcept { moveFrom(o); }
    ImageView &operator=(ImageView &&o) noexcept {
        if (this != &o) {
            reset();
            moveFrom(o);
        }
        return *this;
    }
    ImageView(const ImageView &) = delete;
    ImageView &operator=(const ImageView &) = delete;

    ZelImage *header() const noexcept { return header_; }
    int width() const noexcept { return header_->width; }
    int height() const noexcept { return header_->height; }
    int channels() const noexcept { return header_->nChannels; }
    int rowStride() const noexcept { return header_->widthStep; }
    int dataSize() const noexcept { return header_->dataSize; }
    Depth depth() const noexcept { return static_cast<Depth>(header_->depth); }
    void *data() const noexcept { return header_->imageData; }
    template <class T>
    T *row(int y, int plane = 0) const noexcept {
        return reinterpret_cast<T *>(header_->imageData +
                                     (static_cast<std::ptrdiff_t>(plane) * height() + y) * rowStride());
    }

    // Region of interest: a rectangle and a channel (1-based; 0 = all).
    ImageView &setRoi(int x, int y, int width, int height, int channel = 0) {
        zelSetROI(&roi_, channel, x, y, width, height);
        header_->roi = &roi_;
        return *this;
    }
    ImageView &clearRoi() noexcept {
        header_->roi = nullptr;
        return *this;
    }
    // A 1-bit image whose 1 bits let pixels be written; it must outlive this
    // header's use.
    ImageView &setMask(const ImageView &mask) noexcept {
        header_->maskImage = mask.header_;
        return *this;
    }
    ImageView &clearMask() noexcept {
        header_->maskImage = nullptr;
        return *this;
    }
    ImageView &setBorder(Border mode, int value = 0, int sides = ZEL_SIDE_ALL) noexcept {
        zelSetBorderMode(header_, static_cast<int>(mode), sides, value);
        return *this;
    }
    // Copies the four characters of the colour model and channel sequence
    // ("YUV", "RGB", "BGR"...).
    ImageView &setColor(const char *colorModel, const char *channelSeq) noexcept {
        std::strncpy(header_->colorModel, colorModel, 4);
        std::strncpy(header_->channelSeq, channelSeq, 4);
        return *this;
    }

protected:
    void reset() noexcept {
        if (header_) {
            header_->imageData = nullptr;
            zelDeallocateHeader(header_);
            header_ = nullptr;
        }
    }

private:
    void moveFrom(ImageView &o) noexcept {
        header_ = o.header_;
        roi_ = o.roi_;
        if (header_ && header_->roi == &o.roi_) header_->roi = &roi_;
        o.header_ = nullptr;
    }
    ZelImage *header_ = nullptr;
    ZelROI roi_{};
};

// An image that owns its pixels: zero-filled, rows 32-byte aligned.
class Image : public ImageView {
public:
    Image() = default;
    Image(int width, int height, int channels, Depth depth, Order order = Order::Pixel,
          bool lastChannelIsAlpha = false)
        : ImageView(nullptr, width, height, channels, depth, order, 0, 32, lastChannelIsAlpha) {
        std::size_t bytes = (static_cast<std::size_t>(dataSize()) + 31) / 32 * 32;
        pixels_ = std::calloc(1, bytes + 32);
        if (!pixels_) throw std::bad_alloc();
        std::uintptr_t p = reinterpret_cast<std::uintptr_t>(pixels_);
        header()->imageData = static_cast<char *>(pixels_) + ((32 - (p & 31)) & 31);
    }
    ~Image() {
        reset();
        std::free(pixels_);
    }
    Image(Image &&o) noexcept : ImageView(std::move(o)), pixels_(o.pixels_) { o.pixels_ = nullptr; }
    Image &operator=(Image &&o) noexcept {
        if (this != &o) {
            reset();
            std::free(pixels_);
            ImageView::operator=(std::move(o));
            pixels_ = o.pixels_;
            o.pixels_ = nullptr;
        }
        return *this;
    }

private:
    void *pixels_ = nullptr;
};

// ---- threads ----------------------------------------------------------------------

// Threads each later operation may use, for every caller thread; n <= 0
// means one per core. Returns the previous count.
inline int set_threads(int n = 0) { return zelSetNumThreads(n); }

namespace detail {
// One thread per core from the start, unless ZEL_THREADS says otherwise.
inline const bool threadsAtStart = [] {
    const char *given = std::getenv("ZEL_THREADS");
    if (given == nullptr || *given == '\0') zelSetNumThreads(0);
    return true;
}();
}  // namespace detail

// ---- operations -------------------------------------------------------------------

inline void copy(const ImageView &src, const ImageView &dst) {
    detail::guardedVoid([&] { zelCopy(src.header(), dst.header()); });
}

inline void blur(const ImageView &src, const ImageView &dst, int cols, int rows, int anchorX,
                 int anchorY) {
    detail::guardedVoid([&] { zelBlur(src.header(), dst.header(), cols, rows, anchorX, anchorY); });
}
// Centred window.
inline void blur(const ImageView &src, const ImageView &dst, int cols, int rows) {
    blur(src, dst, cols, rows, cols / 2, rows / 2);
}

// Ratios xDst/xSrc and yDst/ySrc.
inline void decimate(const ImageView &src, const ImageView &dst, int xDst, int xSrc, int yDst,
                     int ySrc, Interpolation interpolation) {
    detail::guarded([&] {
        return zelDecimate(src.header(), dst.header(), xDst, xSrc, yDst, ySrc,
                           static_cast<int>(interpolation));
    });
}

inline void resize(const ImageView &src, const ImageView &dst, int xDst, int xSrc, int yDst,
                   int ySrc, Interpolation interpolation) {
    detail::guarded([&] {
        return zelResize(src.header(), dst.header(), xDst, xSrc, yDst, ySrc,
                         static_cast<int>(interpolation));
    });
}
// The ratios of the two images' sizes.
inline void resize(const ImageView &src, const ImageView &dst, Interpolation interpolation) {
    resize(src, dst, dst.width(), src.width(), dst.height(), src.height(), interpolation);
}

inline void decimateBlur(const ImageView &src, const ImageView &dst, int xDst, int xSrc,
                         int yDst, int ySrc, Interpolation interpolation, int maskCols,
                         int maskRows) {
    detail::guardedVoid([&] {
        zelDecimateBlur(src.header(), dst.header(), xDst, xSrc, yDst, ySrc,
                        static_cast<int>(interpolation), maskCols, maskRows);
    });
}

inline void warpPerspective(const ImageView &src, const ImageView &dst, const double (&matrix)[3][3],
                            Warp direction, Interpolation interpolation, bool blendEdges = false) {
    detail::guardedVoid([&] {
        zelWarpPerspective(src.header(), dst.header(), matrix, static_cast<int>(direction),
                           static_cast<int>(interpolation) + (blendEdges ? ZEL_EDGE_BLEND : 0));
    });
}

inline void warpPerspective(const ImageView &src, const ImageView &dst, const double (&quad)[4][2],
                            Warp direction, Interpolation interpolation, bool blendEdges = false) {
    detail::guardedVoid([&] {
        zelWarpPerspectiveQ(src.header(), dst.header(), quad, static_cast<int>(direction),
                            static_cast<int>(interpolation) + (blendEdges ? ZEL_EDGE_BLEND : 0));
    });
}

// src holds Y, U, V (colour model and channel sequence "YUV").
inline void yuvToRgb(const ImageView &src, const ImageView &dst) {
    detail::guarded([&] { return zelYUV2RGB(src.header(), dst.header()); });
}

}  // namespace zel

#endif
