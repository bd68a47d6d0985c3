/**
 * @file zel.hpp
 * @brief A thin, header-only C++ layer over zel.h.
 *
 * @code
 * zel::Image src(640, 480, 3, zel::Depth::U8);
 * zel::Image dst(1280, 960, 3, zel::Depth::U8);
 * zel::resize(src, dst, zel::Interpolation::Cubic);   // throws zel::Error
 * @endcode
 *
 * It adds ownership (zel::Image owns aligned pixels; zel::ImageView
 * describes memory the caller owns), ROI, mask and border setters, and an
 * error adapter that turns the library's reports on the calling thread into
 * zel::Error exceptions. It has no behaviour of its own beyond that, and
 * one default: a program that includes it runs every operation on all cores
 * (zel::set_threads changes that, the ZEL_THREADS environment variable
 * overrides it), with the same bytes as on one thread.
 *
 * The library keeps a thread's first failure, and later operations on that
 * thread do nothing until the status is cleared. The functions here read the
 * status after each call, turn a failure into zel::Error and clear the status
 * (zelResetStatus()), so the next call on the thread runs. A failure recorded
 * before a call by code outside this layer is thrown, and cleared, likewise.
 * Each operation writes what its C function writes and throws, as zel::Error,
 * the first report that function gives (see zel.h for the reports); trace
 * reports (ZEL_STS_BACKTRACE) are never thrown.
 */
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

/** @brief The C++ layer over zel.h. */
namespace zel {

/** @brief Pixel depths (ZEL_DEPTH_*). */
enum class Depth : int {
    U1 = ZEL_DEPTH_1U,    ///< 1 bit, 8 pixels a byte
    U8 = ZEL_DEPTH_8U,    ///< unsigned 8-bit
    S8 = ZEL_DEPTH_8S,    ///< signed 8-bit
    U16 = ZEL_DEPTH_16U,  ///< unsigned 16-bit
    S16 = ZEL_DEPTH_16S,  ///< signed 16-bit
    S32 = ZEL_DEPTH_32S,  ///< signed 32-bit
    F32 = ZEL_DEPTH_32F,  ///< 32-bit float
};

/** @brief Data order: interleaved pixels or one plane per channel. */
enum class Order : int {
    Pixel = ZEL_ORDER_PIXEL,  ///< channels interleaved
    Plane = ZEL_ORDER_PLANE   ///< one plane per channel
};

/** @brief Interpolations (ZEL_INTER_*). */
enum class Interpolation : int {
    Nearest = ZEL_INTER_NN,     ///< nearest neighbour
    Linear = ZEL_INTER_LINEAR,  ///< linear
    Cubic = ZEL_INTER_CUBIC,    ///< cubic
    Super = ZEL_INTER_SUPER,    ///< super-sampling (reductions only)
};

/** @brief Border rules (ZEL_BORDER_*). */
enum class Border : int {
    Constant = ZEL_BORDER_CONSTANT,    ///< the side's value
    Replicate = ZEL_BORDER_REPLICATE,  ///< the edge pixel repeated
    Reflect = ZEL_BORDER_REFLECT,      ///< mirrored, the edge repeated
    Wrap = ZEL_BORDER_WRAP,            ///< wrapped around
};

/** @brief What a warp's matrix or quadrangle maps (the warpFlag of zel.h). */
enum class Warp : int {
    SourceToQuad = 0,      ///< the source region onto the destination (warpFlag 0)
    QuadToDestination = 1  ///< the destination region from the source (warpFlag 1)
};

/**
 * @brief A failure the library reported: its status and the five report
 * values.
 *
 * what() reads "function: status N (context)". A failure recorded before the
 * call by code outside this layer has an empty function and file, line 0 and
 * the context "status recorded by an earlier call".
 *
 * @code
 * try {
 *     zel::resize(small, big, zel::Interpolation::Super);
 * } catch (const zel::Error &e) {
 *     // e.status() == ZEL_STS_BAD_ARGUMENT, e.context() == "(xDst > xSrc || yDst > ySrc)"
 * }
 * @endcode
 */
class Error : public std::runtime_error {
public:
    /**
     * @brief The report's five values.
     * @param status the reported status (negative).
     * @param function the operation that reported.
     * @param context the context text.
     * @param file the operation's source-file name.
     * @param line the report's line number.
     */
    Error(ZelStatus status, std::string function, std::string context, std::string file, int line)
        : std::runtime_error(function + ": status " + std::to_string(status) +
                             (context.empty() ? std::string() : " (" + context + ")")),
          status_(status),
          function_(std::move(function)),
          context_(std::move(context)),
          file_(std::move(file)),
          line_(line) {}
    /** @brief The reported status (ZEL_STS_*). @return the status. */
    ZelStatus status() const noexcept { return status_; }
    /** @brief The operation that reported. @return its name. */
    const std::string &function() const noexcept { return function_; }
    /** @brief The context text. @return the text. */
    const std::string &context() const noexcept { return context_; }
    /** @brief The operation's source-file name. @return the name. */
    const std::string &file() const noexcept { return file_; }
    /** @brief The report's line number. @return the line. */
    int line() const noexcept { return line_; }

private:
    ZelStatus status_;
    std::string function_, context_, file_;
    int line_;
};

/// @cond internal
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
/// @endcond

/**
 * @brief A header over pixel memory the caller owns.
 *
 * The row stride defaults to the one the library computes for rowAlign; a
 * larger one may be given. The colour model and channel sequence are "GRAY"
 * below three channels, else "RGB" (see setColor()). Moving keeps the ROI.
 *
 * @code
 * std::vector<std::uint8_t> pixels(640 * 480 * 3);
 * zel::ImageView view(pixels.data(), 640, 480, 3, zel::Depth::U8, zel::Order::Pixel, 640 * 3);
 * view.setRoi(100, 100, 64, 64).setBorder(zel::Border::Replicate);
 * @endcode
 */
class ImageView {
public:
    /** @brief An empty view (no header). */
    ImageView() = default;
    /**
     * @brief A header over data.
     * @param data the pixels (not copied, not freed); row 0 first.
     * @param width pixels per row.
     * @param height rows.
     * @param channels channels per pixel.
     * @param depth the depth.
     * @param order pixel or planar order.
     * @param rowStride bytes from row to row (0: the library's for rowAlign).
     * @param rowAlign 4, 8, 16 or 32.
     * @param lastChannelIsAlpha the last channel is alpha.
     * @throws zel::Error the header's report (zelCreateImageHeader()).
     * @throws std::invalid_argument rowStride shorter than a row.
     * @throws std::length_error the image has more than 2^31 - 1 bytes.
     * @throws std::bad_alloc no memory for the header.
     */
    ImageView(void *data, int width, int height, int channels, Depth depth,
              Order order = Order::Pixel, int rowStride = 0, int rowAlign = 8,
              bool lastChannelIsAlpha = false) {
        header_ = detail::guarded([&] {
            return zelCreateImageHeader(
                channels, lastChannelIsAlpha ? channels : 0, static_cast<int>(depth),
                detail::model(channels), detail::model(channels), static_cast<int>(order),
                ZEL_ORIGIN_TOP, rowAlign, width, height, nullptr, nullptr, nullptr, nullptr);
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
    /** @brief Frees the header, not the pixels. */
    ~ImageView() { reset(); }
    /** @brief Takes o's header and ROI; o is left empty. @param o the view taken. */
    ImageView(ImageView &&o) noexcept { moveFrom(o); }
    /** @brief Frees this header, takes o's. @param o the view taken. @return *this. */
    ImageView &operator=(ImageView &&o) noexcept {
        if (this != &o) {
            reset();
            moveFrom(o);
        }
        return *this;
    }
    ImageView(const ImageView &) = delete;
    ImageView &operator=(const ImageView &) = delete;

    /** @brief The C header, for the functions of zel.h. @return the header (null when empty). */
    ZelImage *header() const noexcept { return header_; }
    /** @brief Pixels per row. @return the width. */
    int width() const noexcept { return header_->width; }
    /** @brief Rows. @return the height. */
    int height() const noexcept { return header_->height; }
    /** @brief Channels per pixel. @return the count. */
    int channels() const noexcept { return header_->nChannels; }
    /** @brief Bytes from row to row (within a plane). @return the stride. */
    int rowStride() const noexcept { return header_->widthStep; }
    /** @brief Bytes of pixel data. @return the size. */
    int dataSize() const noexcept { return header_->dataSize; }
    /** @brief The depth. @return the depth. */
    Depth depth() const noexcept { return static_cast<Depth>(header_->depth); }
    /** @brief The first byte of row 0. @return the pixels. */
    void *data() const noexcept { return header_->imageData; }
    /**
     * @brief Row y of a plane, as T elements.
     * @tparam T the element type (std::uint8_t, std::uint16_t, float...).
     * @param y the row.
     * @param plane the plane (planar order), 0 otherwise.
     * @return the row's first element.
     */
    template <class T>
    T *row(int y, int plane = 0) const noexcept {
        return reinterpret_cast<T *>(
            header_->imageData + (static_cast<std::ptrdiff_t>(plane) * height() + y) * rowStride());
    }

    /**
     * @brief Region of interest: a rectangle and a channel; later operations
     * read or write only it.
     * @param x first column.
     * @param y first row.
     * @param width columns.
     * @param height rows.
     * @param channel 1-based channel of interest; 0 for all.
     * @return *this.
     */
    ImageView &setRoi(int x, int y, int width, int height, int channel = 0) {
        zelSetROI(&roi_, channel, x, y, width, height);
        header_->roi = &roi_;
        return *this;
    }
    /** @brief The whole image again. @return *this. */
    ImageView &clearRoi() noexcept {
        header_->roi = nullptr;
        return *this;
    }
    /**
     * @brief A write mask.
     * @param mask a 1-bit image whose 1 bits let pixels be written; it must
     *        outlive this header's use.
     * @return *this.
     */
    ImageView &setMask(const ImageView &mask) noexcept {
        header_->maskImage = mask.header_;
        return *this;
    }
    /** @brief No mask. @return *this. */
    ImageView &clearMask() noexcept {
        header_->maskImage = nullptr;
        return *this;
    }
    /**
     * @brief The border rule of the sides named (zelSetBorderMode()).
     * @param mode the rule.
     * @param value the constant, clamped to the depth's range.
     * @param sides ZEL_SIDE_* bits.
     * @return *this.
     */
    ImageView &setBorder(Border mode, int value = 0, int sides = ZEL_SIDE_ALL) noexcept {
        zelSetBorderMode(header_, static_cast<int>(mode), sides, value);
        return *this;
    }
    /**
     * @brief Copies the four characters of the colour model and channel
     * sequence.
     * @param colorModel "YUV", "RGB", "GRAY"...
     * @param channelSeq "YUV", "RGB", "BGR"...
     * @return *this.
     */
    ImageView &setColor(const char *colorModel, const char *channelSeq) noexcept {
        std::strncpy(header_->colorModel, colorModel, 4);
        std::strncpy(header_->channelSeq, channelSeq, 4);
        return *this;
    }

protected:
    /** @brief Frees the header (not the pixels); the view is empty after. */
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

/**
 * @brief An image that owns its pixels: zero-filled, rows 32-byte aligned.
 *
 * @code
 * zel::Image gray(320, 240, 1, zel::Depth::U8);
 * gray.row<std::uint8_t>(0)[0] = 255;
 * @endcode
 */
class Image : public ImageView {
public:
    /** @brief An empty image. */
    Image() = default;
    /**
     * @brief A zero-filled image.
     * @param width pixels per row.
     * @param height rows.
     * @param channels channels per pixel.
     * @param depth the depth.
     * @param order pixel or planar order.
     * @param lastChannelIsAlpha the last channel is alpha.
     * @throws zel::Error the header's report.
     * @throws std::bad_alloc no memory.
     */
    Image(int width, int height, int channels, Depth depth, Order order = Order::Pixel,
          bool lastChannelIsAlpha = false)
        : ImageView(nullptr, width, height, channels, depth, order, 0, 32, lastChannelIsAlpha) {
        std::size_t bytes = (static_cast<std::size_t>(dataSize()) + 31) / 32 * 32;
        pixels_ = std::calloc(1, bytes + 32);
        if (!pixels_) throw std::bad_alloc();
        std::uintptr_t p = reinterpret_cast<std::uintptr_t>(pixels_);
        header()->imageData = static_cast<char *>(pixels_) + ((32 - (p & 31)) & 31);
    }
    /** @brief Frees the header and the pixels. */
    ~Image() {
        reset();
        std::free(pixels_);
    }
    /** @brief Takes o's header and pixels. @param o the image taken. */
    Image(Image &&o) noexcept : ImageView(std::move(o)), pixels_(o.pixels_) { o.pixels_ = nullptr; }
    /** @brief Frees this image, takes o's. @param o the image taken. @return *this. */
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

/**
 * @brief Sets the threads each later operation may use, for every caller
 * thread (zelSetNumThreads). The results are the same bytes for any count.
 *
 * This layer starts at one thread per core unless ZEL_THREADS is set.
 *
 * @param n the count; n <= 0 means one per core.
 * @return the previous count.
 *
 * @code
 * int before = zel::set_threads(4);
 * zel::resize(src, dst, zel::Interpolation::Cubic);
 * zel::set_threads(before);
 * @endcode
 */
inline int set_threads(int n = 0) { return zelSetNumThreads(n); }

/// @cond internal
namespace detail {
// One thread per core from the start, unless ZEL_THREADS says otherwise.
inline const bool threadsAtStart = [] {
    const char *given = std::getenv("ZEL_THREADS");
    if (given == nullptr || *given == '\0') zelSetNumThreads(0);
    return true;
}();
}  // namespace detail
/// @endcond

// ---- operations -------------------------------------------------------------------

/**
 * @brief zelCopy(): the source region into the destination region, through
 * both masks.
 * @param src the image read.
 * @param dst the image written (region, processed channels, mask bits 1).
 * @throws zel::Error the first report of zelCopy().
 *
 * @code
 * zel::copy(src, dst.setRoi(16, 16, 32, 32));
 * @endcode
 */
inline void copy(const ImageView &src, const ImageView &dst) {
    detail::guardedVoid([&] { zelCopy(src.header(), dst.header()); });
}

/**
 * @brief zelBlur(): box blur with a cols x rows window anchored at
 * (anchorX, anchorY).
 * @param src the image read; beyond its edges its border rules.
 * @param dst the image written (region, processed channels, where masks allow).
 * @param cols window width, at least 1.
 * @param rows window height, at least 1.
 * @param anchorX window column written, 0 to cols - 1.
 * @param anchorY window row written, 0 to rows - 1.
 * @throws zel::Error the first report of zelBlur().
 *
 * @code
 * zel::blur(src.setBorder(zel::Border::Replicate), dst, 5, 5, 2, 2);
 * @endcode
 */
inline void blur(const ImageView &src, const ImageView &dst, int cols, int rows, int anchorX,
                 int anchorY) {
    detail::guardedVoid([&] { zelBlur(src.header(), dst.header(), cols, rows, anchorX, anchorY); });
}
/**
 * @brief zelBlur() with a centred window (anchor cols / 2, rows / 2).
 * @param src the image read.
 * @param dst the image written.
 * @param cols window width, at least 1.
 * @param rows window height, at least 1.
 * @throws zel::Error the first report of zelBlur().
 *
 * @code
 * zel::blur(src, dst, 15, 15);
 * @endcode
 */
inline void blur(const ImageView &src, const ImageView &dst, int cols, int rows) {
    blur(src, dst, cols, rows, cols / 2, rows / 2);
}

/**
 * @brief zelDecimate(): reduces by xDst/xSrc and yDst/ySrc (each at most 1).
 * @param src the image read (U1, U8, U16 or F32).
 * @param dst the image written (from its region's origin; masks not used).
 * @param xDst horizontal numerator.
 * @param xSrc horizontal denominator.
 * @param yDst vertical numerator.
 * @param ySrc vertical denominator.
 * @param interpolation any of the four.
 * @throws zel::Error the first report of zelDecimate().
 *
 * @code
 * zel::decimate(src, half, 1, 2, 1, 2, zel::Interpolation::Super);
 * @endcode
 */
inline void decimate(const ImageView &src, const ImageView &dst, int xDst, int xSrc, int yDst,
                     int ySrc, Interpolation interpolation) {
    detail::guarded([&] {
        return zelDecimate(src.header(), dst.header(), xDst, xSrc, yDst, ySrc,
                           static_cast<int>(interpolation));
    });
}

/**
 * @brief zelResize(): scales by xDst/xSrc and yDst/ySrc.
 * @param src the image read (U1, U8, U16 or F32); its mask is scaled along.
 * @param dst the image written (region, processed channels, where masks allow).
 * @param xDst horizontal numerator.
 * @param xSrc horizontal denominator.
 * @param yDst vertical numerator.
 * @param ySrc vertical denominator.
 * @param interpolation nearest, linear or cubic; super-sampling reduces only.
 * @throws zel::Error the first report of zelResize() (or of zelDecimate()
 *         for super-sampling); never its trailing backtrace.
 *
 * @code
 * zel::resize(src, dst, 3, 2, 3, 2, zel::Interpolation::Cubic);
 * @endcode
 */
inline void resize(const ImageView &src, const ImageView &dst, int xDst, int xSrc, int yDst,
                   int ySrc, Interpolation interpolation) {
    detail::guarded([&] {
        return zelResize(src.header(), dst.header(), xDst, xSrc, yDst, ySrc,
                         static_cast<int>(interpolation));
    });
}
/**
 * @brief zelResize() by the ratios of the two images' sizes.
 * @param src the image read.
 * @param dst the image written; its size sets the ratios.
 * @param interpolation as for the other overload.
 * @throws zel::Error the first report of zelResize().
 *
 * @code
 * zel::Image big(1280, 960, 3, zel::Depth::U8);
 * zel::resize(src, big, zel::Interpolation::Linear);
 * @endcode
 */
inline void resize(const ImageView &src, const ImageView &dst, Interpolation interpolation) {
    resize(src, dst, dst.width(), src.width(), dst.height(), src.height(), interpolation);
}

/**
 * @brief zelDecimateBlur(): a maskCols x maskRows box blur, then a reduction.
 * @param src the image read (U1, U8, U16 or F32).
 * @param dst the image written (same depth, order and alpha channel).
 * @param xDst horizontal numerator.
 * @param xSrc horizontal denominator.
 * @param yDst vertical numerator.
 * @param ySrc vertical denominator.
 * @param interpolation nearest, linear or cubic.
 * @param maskCols box width; 0 for the rounded ratio.
 * @param maskRows box height; 0 for the rounded ratio.
 * @throws zel::Error the first report of zelDecimateBlur(). A reduced region
 *         of at most one pixel on an axis writes nothing and throws nothing.
 *
 * @code
 * zel::decimateBlur(src, quarter, 1, 4, 1, 4, zel::Interpolation::Nearest, 0, 0);
 * @endcode
 */
inline void decimateBlur(const ImageView &src, const ImageView &dst, int xDst, int xSrc, int yDst,
                         int ySrc, Interpolation interpolation, int maskCols, int maskRows) {
    detail::guardedVoid([&] {
        zelDecimateBlur(src.header(), dst.header(), xDst, xSrc, yDst, ySrc,
                        static_cast<int>(interpolation), maskCols, maskRows);
    });
}

/**
 * @brief zelWarpPerspective(): warps by a 3 x 3 matrix (row-major).
 * @param src the image read (unsigned depths and F32).
 * @param dst the image written (see zelWarpPerspective()).
 * @param matrix source to destination (SourceToQuad) or destination to
 *        source (QuadToDestination) positions.
 * @param direction what the matrix maps.
 * @param interpolation nearest, linear or cubic.
 * @param blendEdges blend the pixels along the quadrangle's edges.
 * @throws zel::Error the first report of zelWarpPerspective().
 *
 * @code
 * const double shear[3][3] = {{1, 0.25, 0}, {0, 1, 0}, {0, 0, 1}};
 * zel::warpPerspective(src, dst, shear, zel::Warp::SourceToQuad, zel::Interpolation::Linear);
 * @endcode
 */
inline void warpPerspective(const ImageView &src, const ImageView &dst,
                            const double (&matrix)[3][3], Warp direction,
                            Interpolation interpolation, bool blendEdges = false) {
    detail::guardedVoid([&] {
        zelWarpPerspective(src.header(), dst.header(), matrix, static_cast<int>(direction),
                           static_cast<int>(interpolation) + (blendEdges ? ZEL_EDGE_BLEND : 0));
    });
}

/**
 * @brief zelWarpPerspectiveQ(): warps by a quadrangle.
 * @param src the image read (unsigned depths and F32).
 * @param dst the image written (see zelWarpPerspectiveQ()).
 * @param quad vertices top-left, top-right, bottom-right, bottom-left: where
 *        the source region's corners land (SourceToQuad) or where the
 *        destination region's corners come from (QuadToDestination).
 * @param direction what the quadrangle maps.
 * @param interpolation nearest, linear or cubic.
 * @param blendEdges blend the pixels along the quadrangle's edges.
 * @throws zel::Error the first report of zelWarpPerspectiveQ().
 *
 * @code
 * const double quad[4][2] = {{60, 40}, {600, 10}, {560, 470}, {20, 420}};
 * zel::warpPerspective(src, dst, quad, zel::Warp::SourceToQuad, zel::Interpolation::Cubic, true);
 * @endcode
 */
inline void warpPerspective(const ImageView &src, const ImageView &dst, const double (&quad)[4][2],
                            Warp direction, Interpolation interpolation, bool blendEdges = false) {
    detail::guardedVoid([&] {
        zelWarpPerspectiveQ(src.header(), dst.header(), quad, static_cast<int>(direction),
                            static_cast<int>(interpolation) + (blendEdges ? ZEL_EDGE_BLEND : 0));
    });
}

/**
 * @brief zelYUV2RGB(): Y, U, V to RGB or BGR, whole images.
 * @param src holds Y, U, V (colour model and channel sequence "YUV"; see
 *        ImageView::setColor()), U8, U16, S32 or F32, no ROI.
 * @param dst three channels in the order of its channel sequence, no ROI.
 * @throws zel::Error the first report of zelYUV2RGB().
 *
 * @code
 * zel::Image yuv(640, 480, 3, zel::Depth::U8), rgb(640, 480, 3, zel::Depth::U8);
 * yuv.setColor("YUV", "YUV");
 * zel::yuvToRgb(yuv, rgb);
 * @endcode
 */
inline void yuvToRgb(const ImageView &src, const ImageView &dst) {
    detail::guarded([&] { return zelYUV2RGB(src.header(), dst.header()); });
}

}  // namespace zel

#endif
