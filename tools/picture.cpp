/*
 * Creates, owns and addresses the tool's pixel images, and keeps their size within limits.
 * Picture::create() first asks imageSizeFits(), which counts bytes in 64 bits against the int
 * range and a process-wide budget, then lets the library lay out the header and allocates the
 * pixels itself. From then on header and block travel as a pair: a move hands over both, and
 * release() frees both. The accessors work out addresses from the header's stride and data order
 * without range checks, so they need a created picture and coordinates inside it.
 */
#include "picture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <sys/resource.h>
#  include <unistd.h>
#endif

#include "library_errors.h"

namespace zeltool {

namespace {

// Half of what the process can use: 16 GB of memory gives 8 GB, and a 32-bit build gets at most 1
// GB because the figure is capped at 2 GB before halving. The starting 1 TB matters only where the
// system reports nothing.
long long defaultBudget() {
    long long budget = 1LL << 40;
#ifdef _WIN32
    MEMORYSTATUSEX m;
    // The call fails unless the structure's size is filled in first.
    m.dwLength = sizeof m;
    if (GlobalMemoryStatusEx(&m))
        budget = static_cast<long long>(std::min<DWORDLONG>(m.ullTotalPhys, m.ullTotalVirtual));
#else
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0) budget = static_cast<long long>(pages) * size;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        budget = std::min(budget, static_cast<long long>(limit.rlim_cur));
#endif
    if (sizeof(void *) < 8) budget = std::min(budget, 1LL << 31);
    return budget / 2;
}

// A negative value means not worked out yet.
std::atomic<long long> gBudget{-1};

}  // namespace

// The default is computed on first use. Threads that race here compute the same kind of default
// and share nothing else through it, so relaxed ordering is enough.
long long memoryBudget() {
    long long b = gBudget.load(std::memory_order_relaxed);
    if (b < 0) {
        b = defaultBudget();
        gBudget.store(b, std::memory_order_relaxed);
    }
    return b;
}

// A negative value brings the default back at the next memoryBudget(); 0 is kept as a real limit.
void setMemoryBudget(long long bytes) { gBudget.store(bytes, std::memory_order_relaxed); }

std::string byteCount(double bytes) {
    static const char *units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double v = bytes;
    int u = 0;
    while (v >= 1024 && u < 5) v /= 1024, ++u;
    char s[32];
    std::snprintf(s, sizeof s, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
    return s;
}

bool imageSizeFits(long long w, long long h, int channels, int depth, bool planar,
                   std::string *error) {
    // Sizes from files and options are checked here in 64 bits, before the
    // library computes its own in int.
    const long long bits = depth & ~ZEL_DEPTH_SIGN;
    // Bits are rounded up to whole bytes, then to a multiple of 8, the alignment create()
    // requests: 5 RGB pixels of 8 bits take 15 bytes, so 16.
    const long long row =
        ((static_cast<long long>(w) * (planar ? 1 : channels) * bits + 7) / 8 + 7) & ~7LL;
    auto sizeText = [&] { return std::to_string(w) + " x " + std::to_string(h); };
    if (w <= 0 || h <= 0 || channels <= 0) return *error = "no image is " + sizeText(), false;
    if (w > 0x7fffffffLL || h > 0x7fffffffLL)
        return *error = sizeText() + " is too large a size", false;
    // row and h below 2^31 keep the product in 64 bits; a product
    // already too large is not multiplied further.
    long long bytes = (row > 0x7fffffffLL ? 0x7fffffffLL : row) * h;
    // A product past 2^31 is refused below anyway, so planes are multiplied in only while the
    // result must still fit in 64 bits.
    if (planar && bytes <= 0x7fffffffLL) bytes *= channels;
    // Computed in double from the uncapped row, so the message gives the full size even where
    // bytes was cut short.
    const std::string what =
        "a " + sizeText() + " image of " + std::to_string(channels) + " channel" +
        (channels == 1 ? "" : "s") + " needs " +
        byteCount(static_cast<double>(row) * static_cast<double>(h) * (planar ? channels : 1));
    // The library's headers count an image's bytes in an int.
    if (bytes > 0x7fffffffLL - 64)
        return *error = what + ", more than the 2 GB an image can hold", false;
    if (bytes > memoryBudget())
        return *error = what + ", more than the memory budget of " +
                        byteCount(static_cast<double>(memoryBudget())),
               false;
    return true;
}

bool Picture::create(int width, int height, int channels, int depth, bool alpha, bool planar,
                     const char *colorModel, std::string *error) {
    // The old pixels go first, so a failed create() leaves the picture empty rather than
    // unchanged.
    release();
    if (!imageSizeFits(width, height, channels, depth, planar, error)) return false;
    char model[5] = {0};
    // At most 4 characters are copied, so the fifth stays the terminator.
    std::strncpy(model, colorModel, 4);
    ReportRecorder recorder;
    ZelImage *h = zelCreateImageHeader(channels, alpha ? channels : 0, depth, model, model,
                                       planar ? ZEL_ORDER_PLANE : ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP,
                                       8, width, height, nullptr, nullptr, nullptr, nullptr);
    if (h == nullptr) {
        *error = recorder.failed() ? recorder.describe() : "cannot create an image header";
        return false;
    }
    // 32 bytes of alignment, and 32 of slack so that no reader of the last
    // row can step outside the block.
    char *block = static_cast<char *>(std::calloc(1, static_cast<size_t>(h->dataSize) + 64));
    if (block == nullptr) {
        // No member is set yet, so release() would not find this header.
        zelDeallocateHeader(h);
        *error = "out of memory for a " + std::to_string(width) + " x " + std::to_string(height) +
                 " image";
        return false;
    }
    uintptr_t p = reinterpret_cast<uintptr_t>(block);
    // Moves up to the next multiple of 32: an address 16 past one gains 16, and the outer mask
    // turns 32 into 0 for an aligned one. free() needs the original block, hence buffer_.
    h->imageData = block + ((32 - (p & 31)) & 31);
    header_ = h;
    buffer_ = block;
    return true;
}

Picture::~Picture() { release(); }

Picture::Picture(Picture &&other) noexcept : header_(other.header_), buffer_(other.buffer_) {
    other.header_ = nullptr;
    other.buffer_ = nullptr;
}

Picture &Picture::operator=(Picture &&other) noexcept {
    // Without this test a self-move would free the pixels it is about to keep.
    if (this != &other) {
        release();
        header_ = other.header_;
        buffer_ = other.buffer_;
        other.header_ = nullptr;
        other.buffer_ = nullptr;
    }
    return *this;
}

void Picture::release() {
    if (header_ != nullptr) {
        // The pixels are detached before the header goes, since imageData may point inside the
        // block and the block is freed here.
        header_->imageData = nullptr;
        zelDeallocateHeader(header_);
    }
    std::free(buffer_);
    header_ = nullptr;
    buffer_ = nullptr;
}

// With 8-bit RGB in pixel order and a 16-byte stride, sample (2, 1, 1) is at 16 + 2 * 3 + 1 = 23.
// In planar order whole planes of stride times height are skipped instead.
uint8_t *Picture::sample(int x, int y, int c) const {
    const ZelImage *h = header_;
    int bps = bytesPerSample();
    char *row = h->imageData + static_cast<size_t>(y) * h->widthStep;
    if (h->dataOrder == ZEL_ORDER_PLANE)
        return reinterpret_cast<uint8_t *>(row + static_cast<size_t>(c) * h->widthStep * h->height +
                                           static_cast<size_t>(x) * bps);
    return reinterpret_cast<uint8_t *>(row + (static_cast<size_t>(x) * h->nChannels + c) * bps);
}

bool Picture::bit(int x, int y) const {
    const uint8_t *row = reinterpret_cast<const uint8_t *>(header_->imageData) +
                         static_cast<size_t>(y) * header_->widthStep;
    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5.
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

void Picture::setBit(int x, int y, bool on) const {
    uint8_t *row = reinterpret_cast<uint8_t *>(header_->imageData) +
                   static_cast<size_t>(y) * header_->widthStep;
    uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = on ? (row[x >> 3] | m) : (row[x >> 3] & ~m);
}

Picture Picture::like(int width, int height, std::string *error) const {
    Picture p;
    p.create(width, height, channels(), depth(), hasAlpha(), planar(), header_->colorModel, error);
    // create() passes the color model as the channel sequence too, so the real sequence has to be
    // copied over it. On failure the result is empty and *error is set.
    if (p) std::memcpy(p.header_->channelSeq, header_->channelSeq, 4);
    return p;
}

Picture Picture::reordered(bool toPlanar, std::string *error) const {
    Picture p;
    if (!p.create(width(), height(), channels(), depth(), hasAlpha(), toPlanar, header_->colorModel,
                  error))
        return p;
    std::memcpy(p.header_->channelSeq, header_->channelSeq, 4);
    int bps = bytesPerSample();
    for (int y = 0; y < height(); ++y)
        for (int x = 0; x < width(); ++x)
            for (int c = 0; c < channels(); ++c)
                std::memcpy(p.sample(x, y, c), sample(x, y, c), bps);
    return p;
}

std::string depthName(int depth) {
    switch (depth) {
    case ZEL_DEPTH_1U: return "1u";
    case ZEL_DEPTH_8U: return "8u";
    case ZEL_DEPTH_8S: return "8s";
    case ZEL_DEPTH_16U: return "16u";
    case ZEL_DEPTH_16S: return "16s";
    case ZEL_DEPTH_32S: return "32s";
    case ZEL_DEPTH_32F: return "32f";
    default: return "depth " + std::to_string(depth);
    }
}

}  // namespace zeltool
