// Test images: ZelImage headers with owned pixel buffers, built directly as
// plain records so that tests do not depend on the library's own header
// code. Every buffer sits between guard bands filled with a canary pattern,
// so a write outside the described pixels is caught by guardsIntact().
//
//   TestImage img = TestImage::make(17, 5, ZEL_DEPTH_16S, 3, ZEL_ORDER_PLANE);
//   img.randomize(7);                        // fixed seed, reproducible
//   img.setRoi(2, 1, 1, 8, 3);               // coi, x, y, w, h
//   TestImage &m = img.setMask(TestImage::make(8, 3, ZEL_DEPTH_1U, 1));
//   zelSomething(img.header(), ...);
//   EXPECT_TRUE(img.guardsIntact());
//   int16_t v = img.at<int16_t>(x, y, c);    // typed element
//   double d = img.value(x, y, c);           // any depth, 1-bit included
//
// Tiled images are served by an in-memory tile server: every tile is its
// own guarded buffer, requests and releases are logged, and chosen tiles can
// be made to fail (tileData left null).
//
//   TestImage t = TestImage::makeTiled(shape, 16, 8);
//   t.copyPixelsFrom(plain);                 // same content as a plain image
//   t.tiles().fail(1, 0);                    // tile (1, 0) comes back null
//   t.tiles().requests(ZEL_TILE_READ), t.tiles().outstanding()
//   t.tiles().failRequest(12);               // the 13th request comes back null
//   t.tiles().poisonReleased(true);          // released tiles hold a poison
//   ...; t.tiles().settle();                 // pixels back, touchedAfterRelease()
#ifndef ZEL_TESTS_IMAGES_H
#define ZEL_TESTS_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zel.h"

// The layout of a test image. widthStep 0 means the library's formula;
// a larger value leaves padding at the end of every row.
struct ImageShape {
    int width = 1;
    int height = 1;
    int depth = ZEL_DEPTH_8U;
    int nChannels = 1;
    int dataOrder = ZEL_ORDER_PIXEL;
    int alphaChannel = 0;
    int rowAlign = 4;
    int origin = ZEL_ORIGIN_TOP;
    int widthStep = 0;
};

// Row stride by the library's formula, in 64 bits.
inline int64_t testWidthStep(int width, int depth, int nChannels, int dataOrder, int rowAlign) {
    const int64_t bits = depth & ~ZEL_DEPTH_SIGN;
    const int64_t a = 8 * static_cast<int64_t>(rowAlign);
    const int64_t rowBits =
        static_cast<int64_t>(width) * bits * (dataOrder == ZEL_ORDER_PLANE ? 1 : nChannels);
    return ((rowBits + a - 1) / a * a) / 8;
}

// A byte buffer aligned to 32 with a canary-filled guard band on each side.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;

    explicit GuardedBuffer(size_t size) : size_(size), raw_(size + 2 * kGuard + 32) {
        for (size_t i = 0; i < raw_.size(); ++i) raw_[i] = canary(i);
        uintptr_t p = reinterpret_cast<uintptr_t>(raw_.data()) + kGuard;
        p = (p + 31) & ~static_cast<uintptr_t>(31);
        offset_ = p - reinterpret_cast<uintptr_t>(raw_.data());
    }
    unsigned char *data() { return raw_.data() + offset_; }
    const unsigned char *data() const { return raw_.data() + offset_; }
    size_t size() const { return size_; }
    // True when nothing outside [data, data + size) was changed.
    bool intact() const {
        for (size_t i = 0; i < offset_; ++i)
            if (raw_[i] != canary(i)) return false;
        for (size_t i = offset_ + size_; i < raw_.size(); ++i)
            if (raw_[i] != canary(i)) return false;
        return true;
    }

private:
    static unsigned char canary(size_t i) { return static_cast<unsigned char>(0x5A ^ (i * 31u)); }
    size_t size_;
    std::vector<unsigned char> raw_;
    size_t offset_ = 0;
};

struct TileEvent {
    int tx, ty, mode;
    bool delivered;  // requests: tileData non-null afterwards
};

// Serves the tiles of a tiled test image from in-memory buffers.
class TileServer {
public:
    // Makes requests (mode 1 or 2; 0 = both) of tile (tx, ty) deliver null.
    void fail(int tx, int ty, int mode = 0) { failing_.push_back({tx, ty, mode, false}); }
    void clearFailures() {
        failing_.clear();
        failAt_ = failFrom_ = -1;
    }
    // Makes request number n (0-based, reads and writes counted together
    // since the last clearLog) deliver null; or every request from n on.
    void failRequest(int n) { failAt_ = n; }
    void failFromRequest(int n) { failFrom_ = n; }
    void clearLog() {
        settle();
        events_.clear();
        badReleases_ = badRequests_ = touched_ = 0;
        requestCount_ = 0;
    }
    // While on, a tile's pixels are swapped for a poison pattern whenever no
    // request holds it, and swapped back at its next request: reads of a
    // released tile see the poison, and writes to it are counted.
    void poisonReleased(bool on) {
        if (!on) settle();
        poison_ = on;
    }
    // Puts the pixels of every poisoned tile back.
    void settle() {
        for (size_t i = 0; i < buffers_.size(); ++i) unpoison(i);
    }
    // Tiles changed while they were released (poisoning on).
    int touchedAfterRelease() const { return touched_; }
    int requestCount() const { return requestCount_; }

    const std::vector<TileEvent> &events() const { return events_; }
    int requests(int mode) const {
        int n = 0;
        for (const TileEvent &e : events_) n += e.mode == mode;
        return n;
    }
    int releases() const { return requests(ZEL_TILE_RELEASE); }
    // Delivered tiles not yet released.
    int outstanding() const {
        int n = 0;
        for (int v : held_) n += v;
        return n;
    }
    // Releases whose tileData was not the released tile's pixels, and
    // requests outside the grid or with an unknown mode.
    int badReleases() const { return badReleases_; }
    int badRequests() const { return badRequests_; }

    int across() const { return across_; }
    int down() const { return down_; }
    int tileWidth() const { return tileWidth_; }
    int tileHeight() const { return tileHeight_; }
    int rowStride() const { return stride_; }
    unsigned char *tile(int tx, int ty) { return buffers_[index(tx, ty)]->data(); }
    GuardedBuffer &buffer(int tx, int ty) { return *buffers_[index(tx, ty)]; }
    bool guardsIntact() const {
        for (const auto &b : buffers_)
            if (!b->intact()) return false;
        return true;
    }

    static void ZEL_CALL callBack(const ZelImage *image, int tx, int ty, int mode) {
        TileServer *s = static_cast<TileServer *>(image->tileInfo->userId);
        s->serve(image->tileInfo, tx, ty, mode);
    }

private:
    friend class TestImage;
    void setUp(const ImageShape &shape, int tileWidth, int tileHeight) {
        tileWidth_ = tileWidth;
        tileHeight_ = tileHeight;
        across_ = (shape.width + tileWidth - 1) / tileWidth;
        down_ = (shape.height + tileHeight - 1) / tileHeight;
        stride_ = static_cast<int>(testWidthStep(tileWidth, shape.depth, shape.nChannels,
                                                 shape.dataOrder, shape.rowAlign));
        const size_t planes = shape.dataOrder == ZEL_ORDER_PLANE ? shape.nChannels : 1;
        const size_t size = static_cast<size_t>(stride_) * tileHeight * planes;
        buffers_.clear();
        for (int i = 0; i < across_ * down_; ++i)
            buffers_.push_back(std::make_unique<GuardedBuffer>(size));
        held_.assign(buffers_.size(), 0);
        shadow_.assign(buffers_.size(), std::vector<unsigned char>());
    }
    static unsigned char poisonByte(size_t i) {
        return static_cast<unsigned char>(0xA5 ^ (i * 7u));
    }
    void poisonTile(size_t i) {
        if (!poison_ || !shadow_[i].empty()) return;
        GuardedBuffer &b = *buffers_[i];
        shadow_[i].assign(b.data(), b.data() + b.size());
        for (size_t k = 0; k < b.size(); ++k) b.data()[k] = poisonByte(k);
    }
    void unpoison(size_t i) {
        if (shadow_[i].empty()) return;
        GuardedBuffer &b = *buffers_[i];
        for (size_t k = 0; k < b.size(); ++k)
            if (b.data()[k] != poisonByte(k)) {
                ++touched_;
                break;
            }
        std::memcpy(b.data(), shadow_[i].data(), b.size());
        shadow_[i].clear();
    }
    int index(int tx, int ty) const { return ty * across_ + tx; }
    bool inGrid(int tx, int ty) const { return tx >= 0 && ty >= 0 && tx < across_ && ty < down_; }
    void serve(ZelTileInfo *info, int tx, int ty, int mode) {
        if (mode == ZEL_TILE_RELEASE) {
            events_.push_back({tx, ty, mode, false});
            if (!inGrid(tx, ty)) {
                ++badRequests_;
                return;
            }
            unsigned char *expected = buffers_[index(tx, ty)]->data();
            if (reinterpret_cast<unsigned char *>(info->tileData) != expected) ++badReleases_;
            if (held_[index(tx, ty)] > 0 && --held_[index(tx, ty)] == 0)
                poisonTile(static_cast<size_t>(index(tx, ty)));
            return;
        }
        bool failed = !inGrid(tx, ty) || (mode != ZEL_TILE_READ && mode != ZEL_TILE_WRITE);
        if (failed) ++badRequests_;
        for (const TileEvent &f : failing_)
            if (f.tx == tx && f.ty == ty && (f.mode == 0 || f.mode == mode)) failed = true;
        const int n = requestCount_++;
        if (n == failAt_ || (failFrom_ >= 0 && n >= failFrom_)) failed = true;
        if (!failed) unpoison(static_cast<size_t>(index(tx, ty)));
        info->tileData =
            failed ? nullptr : reinterpret_cast<char *>(buffers_[index(tx, ty)]->data());
        if (!failed) ++held_[index(tx, ty)];
        events_.push_back({tx, ty, mode, !failed});
    }

    int tileWidth_ = 0, tileHeight_ = 0, across_ = 0, down_ = 0, stride_ = 0;
    std::vector<std::unique_ptr<GuardedBuffer>> buffers_;
    std::vector<int> held_;
    std::vector<std::vector<unsigned char>> shadow_;
    std::vector<TileEvent> events_, failing_;
    int badReleases_ = 0, badRequests_ = 0, touched_ = 0, requestCount_ = 0;
    int failAt_ = -1, failFrom_ = -1;
    bool poison_ = false;
};

// An image header with its own pixels (or tile server), ROI and mask. The
// header and its companions live on the heap, so moving a TestImage keeps
// every pointer in the header valid.
class TestImage {
public:
    static TestImage make(int width, int height, int depth = ZEL_DEPTH_8U, int nChannels = 1,
                          int dataOrder = ZEL_ORDER_PIXEL) {
        ImageShape s;
        s.width = width;
        s.height = height;
        s.depth = depth;
        s.nChannels = nChannels;
        s.dataOrder = dataOrder;
        return make(s);
    }

    static TestImage make(const ImageShape &shape) {
        TestImage t(shape);
        State &s = *t.s_;
        s.data = std::make_unique<GuardedBuffer>(static_cast<size_t>(s.header.dataSize));
        s.header.imageData = reinterpret_cast<char *>(s.data->data());
        return t;
    }

    // A tiled image: imageData null, tiles of tileWidth x tileHeight served
    // by tiles(). The header's widthStep and dataSize are those of the whole
    // image, as header creation gives them.
    static TestImage makeTiled(const ImageShape &shape, int tileWidth, int tileHeight) {
        TestImage t(shape);
        State &s = *t.s_;
        s.server = std::make_unique<TileServer>();
        s.server->setUp(shape, tileWidth, tileHeight);
        s.tileInfo.callBack = &TileServer::callBack;
        s.tileInfo.userId = s.server.get();
        s.tileInfo.tileData = nullptr;
        s.tileInfo.tileWidth = tileWidth;
        s.tileInfo.tileHeight = tileHeight;
        s.header.tileInfo = &s.tileInfo;
        return t;
    }

    // A tiled copy of a plain image: same layout and pixels.
    static TestImage tiledFrom(const TestImage &plain, int tileWidth, int tileHeight) {
        TestImage t = makeTiled(plain.shape(), tileWidth, tileHeight);
        t.copyPixelsFrom(plain);
        return t;
    }

    // A plain image with this image's layout and pixels (ROI and mask not copied).
    TestImage toPlain() const {
        ImageShape sh = shape();
        sh.widthStep = 0;
        TestImage t = make(sh);
        t.copyPixelsFrom(*this);
        return t;
    }

    // A deep copy: pixels (all bytes), ROI and mask.
    TestImage clone() const {
        TestImage t = tiled()
                          ? makeTiled(s_->shape, s_->tileInfo.tileWidth, s_->tileInfo.tileHeight)
                          : make(s_->shape);
        if (tiled()) {
            for (int ty = 0; ty < s_->server->down(); ++ty)
                for (int tx = 0; tx < s_->server->across(); ++tx)
                    std::memcpy(t.tiles().tile(tx, ty), s_->server->tile(tx, ty),
                                s_->server->buffer(tx, ty).size());
        } else {
            std::memcpy(t.s_->data->data(), s_->data->data(), s_->data->size());
        }
        if (s_->header.roi) t.setRoi(s_->roi);
        if (s_->mask) t.setMask(s_->mask->clone());
        std::memcpy(t.s_->header.borderModes, s_->header.borderModes,
                    sizeof s_->header.borderModes);
        std::memcpy(t.s_->header.borderValues, s_->header.borderValues,
                    sizeof s_->header.borderValues);
        return t;
    }

    TestImage(TestImage &&) noexcept = default;
    TestImage &operator=(TestImage &&) noexcept = default;
    TestImage(const TestImage &) = delete;
    TestImage &operator=(const TestImage &) = delete;

    ZelImage *header() { return &s_->header; }
    const ZelImage *header() const { return &s_->header; }
    ZelImage *operator->() { return &s_->header; }
    const ImageShape &shape() const { return s_->shape; }
    int width() const { return s_->header.width; }
    int height() const { return s_->header.height; }
    int channels() const { return s_->header.nChannels; }
    int depth() const { return s_->header.depth; }
    bool tiled() const { return s_->server != nullptr; }
    bool planar() const { return s_->header.dataOrder == ZEL_ORDER_PLANE; }
    int bytesPerElement() const { return (s_->header.depth & ~ZEL_DEPTH_SIGN) / 8; }
    TileServer &tiles() { return *s_->server; }

    // The plain image's pixel bytes (dataSize of them).
    unsigned char *data() { return s_->data ? s_->data->data() : nullptr; }
    std::vector<unsigned char> bytes() const {
        return s_->data ? std::vector<unsigned char>(s_->data->data(),
                                                     s_->data->data() + s_->data->size())
                        : std::vector<unsigned char>();
    }

    // ROI owned by the image; the header points at it.
    TestImage &setRoi(int coi, int xOffset, int yOffset, int width, int height) & {
        return setRoi(ZelROI{coi, xOffset, yOffset, width, height});
    }
    TestImage &&setRoi(int coi, int xOffset, int yOffset, int width, int height) && {
        return std::move(setRoi(coi, xOffset, yOffset, width, height));
    }
    TestImage &setRoi(const ZelROI &roi) & {
        s_->roi = roi;
        s_->header.roi = &s_->roi;
        return *this;
    }
    TestImage &clearRoi() {
        s_->header.roi = nullptr;
        return *this;
    }
    ZelROI &roi() { return s_->roi; }

    // Mask owned by the image; returns it.
    TestImage &setMask(TestImage mask) {
        s_->mask = std::make_unique<TestImage>(std::move(mask));
        s_->header.maskImage = s_->mask->header();
        return *s_->mask;
    }
    TestImage &mask() { return *s_->mask; }
    void clearMask() {
        s_->header.maskImage = nullptr;
        s_->mask.reset();
    }

    // Address of element (x, y, c); of the byte holding bit (x, y) for 1-bit
    // images. Tiled images address their tile's buffer.
    unsigned char *address(int x, int y, int c = 0) const {
        const ZelImage &h = s_->header;
        const int bpe = bytesPerElement();
        unsigned char *base;
        int64_t step, planeSize;
        if (tiled()) {
            TileServer &srv = *s_->server;
            const int tw = srv.tileWidth(), th = srv.tileHeight();
            base = srv.tile(x / tw, y / th);
            x %= tw;
            y %= th;
            step = srv.rowStride();
            planeSize = step * th;
        } else {
            base = s_->data->data();
            step = h.widthStep;
            planeSize = step * h.height;
        }
        unsigned char *row = base + step * y;
        if (bpe == 0) return row + x / 8;
        if (h.dataOrder == ZEL_ORDER_PLANE)
            return row + static_cast<int64_t>(bpe) * x + c * planeSize;
        return row + static_cast<int64_t>(bpe) * (c + static_cast<int64_t>(x) * h.nChannels);
    }

    template <class T>
    T &at(int x, int y, int c = 0) {
        return *reinterpret_cast<T *>(address(x, y, c));
    }
    template <class T>
    const T &at(int x, int y, int c = 0) const {
        return *reinterpret_cast<const T *>(address(x, y, c));
    }

    int bit(int x, int y) const { return (*address(x, y) >> (7 - x % 8)) & 1; }
    void setBit(int x, int y, int v) {
        unsigned char &b = *address(x, y);
        const unsigned char m = static_cast<unsigned char>(0x80u >> (x % 8));
        b = static_cast<unsigned char>(v ? (b | m) : (b & ~m));
    }

    // Element value of any depth as a double (exact for every depth).
    double value(int x, int y, int c = 0) const {
        switch (s_->header.depth) {
        case ZEL_DEPTH_1U: return bit(x, y);
        case ZEL_DEPTH_8U: return at<uint8_t>(x, y, c);
        case ZEL_DEPTH_8S: return at<int8_t>(x, y, c);
        case ZEL_DEPTH_16U: return at<uint16_t>(x, y, c);
        case ZEL_DEPTH_16S: return at<int16_t>(x, y, c);
        case ZEL_DEPTH_32S: return at<int32_t>(x, y, c);
        default: return at<float>(x, y, c);
        }
    }
    // Stores v converted to the depth (C conversion; callers keep it in range).
    void setValue(int x, int y, int c, double v) {
        switch (s_->header.depth) {
        case ZEL_DEPTH_1U: setBit(x, y, v != 0); break;
        case ZEL_DEPTH_8U: at<uint8_t>(x, y, c) = static_cast<uint8_t>(v); break;
        case ZEL_DEPTH_8S: at<int8_t>(x, y, c) = static_cast<int8_t>(v); break;
        case ZEL_DEPTH_16U: at<uint16_t>(x, y, c) = static_cast<uint16_t>(v); break;
        case ZEL_DEPTH_16S: at<int16_t>(x, y, c) = static_cast<int16_t>(v); break;
        case ZEL_DEPTH_32S: at<int32_t>(x, y, c) = static_cast<int32_t>(v); break;
        default: at<float>(x, y, c) = static_cast<float>(v); break;
        }
    }

    // Fills every byte of the pixel memory (row padding and the unused parts
    // of edge tiles included): random bytes, or for 32F random values in
    // [-1000, 1000] with three decimals, so that no NaN or infinity appears.
    TestImage &randomize(uint32_t seed) & {
        std::mt19937 gen(seed);
        auto fillBuf = [&](unsigned char *p, size_t n) {
            if (s_->header.depth == ZEL_DEPTH_32F) {
                size_t i = 0;
                for (; i + 4 <= n; i += 4) {
                    const float f =
                        static_cast<float>(static_cast<int>(gen() % 2000001u) - 1000000) / 1000.0f;
                    std::memcpy(p + i, &f, 4);
                }
                for (; i < n; ++i) p[i] = 0;
            } else {
                for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(gen() >> 24);
            }
        };
        forEachBuffer(fillBuf);
        return *this;
    }
    TestImage &&randomize(uint32_t seed) && { return std::move(randomize(seed)); }

    // Every element of the image (and the padding) set to v.
    TestImage &fill(double v) & {
        forEachBuffer([](unsigned char *p, size_t n) { std::memset(p, 0, n); });
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                for (int c = 0; c < channels(); ++c) setValue(x, y, c, v);
        return *this;
    }
    TestImage &&fill(double v) && { return std::move(fill(v)); }

    // Copies every element of an image of the same size, depth and channel
    // count (layouts and tiling may differ).
    TestImage &copyPixelsFrom(const TestImage &other) {
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                for (int c = 0; c < channels(); ++c) setValue(x, y, c, other.value(x, y, c));
        return *this;
    }

    // True when no write went outside the pixel buffers (tiles included,
    // and the mask's).
    bool guardsIntact() const {
        if (s_->data && !s_->data->intact()) return false;
        if (s_->server && !s_->server->guardsIntact()) return false;
        if (s_->mask && !s_->mask->guardsIntact()) return false;
        return true;
    }

private:
    struct State {
        ImageShape shape;
        ZelImage header;
        ZelROI roi;
        ZelTileInfo tileInfo;
        std::unique_ptr<GuardedBuffer> data;
        std::unique_ptr<TileServer> server;
        std::unique_ptr<TestImage> mask;
    };

    explicit TestImage(const ImageShape &shape) : s_(std::make_unique<State>()) {
        State &s = *s_;
        s.shape = shape;
        std::memset(&s.header, 0, sizeof s.header);
        std::memset(&s.roi, 0, sizeof s.roi);
        std::memset(&s.tileInfo, 0, sizeof s.tileInfo);
        ZelImage &h = s.header;
        h.headerSize = static_cast<int>(sizeof(ZelImage));
        h.nChannels = shape.nChannels;
        h.alphaChannel = shape.alphaChannel;
        h.depth = shape.depth;
        const char *model = shape.nChannels >= 3 ? "RGB " : "GRAY";
        std::memcpy(h.colorModel, model, 4);
        std::memcpy(h.channelSeq, model, 4);
        h.dataOrder = shape.dataOrder;
        h.origin = shape.origin;
        h.rowAlign = shape.rowAlign;
        h.width = shape.width;
        h.height = shape.height;
        const int64_t step = shape.widthStep > 0
                                 ? shape.widthStep
                                 : testWidthStep(shape.width, shape.depth, shape.nChannels,
                                                 shape.dataOrder, shape.rowAlign);
        const int64_t size =
            step * shape.height * (shape.dataOrder == ZEL_ORDER_PLANE ? shape.nChannels : 1);
        h.widthStep = static_cast<int>(step);
        h.dataSize = static_cast<int>(size);
    }

    template <class F>
    void forEachBuffer(F f) {
        if (s_->data) f(s_->data->data(), s_->data->size());
        if (s_->server)
            for (int ty = 0; ty < s_->server->down(); ++ty)
                for (int tx = 0; tx < s_->server->across(); ++tx)
                    f(s_->server->tile(tx, ty), s_->server->buffer(tx, ty).size());
    }

    std::unique_ptr<State> s_;
};

// "" when a and b hold the same elements over the whole image (sizes and
// channel counts must agree); else the first difference, for test output.
inline std::string firstDifference(const TestImage &a, const TestImage &b) {
    if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels())
        return "size or channel count differs";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < a.channels(); ++c) {
                const double va = a.value(x, y, c), vb = b.value(x, y, c);
                if (!(va == vb) && !(va != va && vb != vb)) {
                    std::ostringstream o;
                    o << "at x " << x << ", y " << y << ", channel " << c << ": " << va << " vs "
                      << vb;
                    return o.str();
                }
            }
    return "";
}

// "" when the tiled image `after` holds the bytes of `before` everywhere
// outside its image's elements: the parts of edge tiles beyond the image
// edge and the row padding. Else the first changed byte, for test output.
inline std::string changedOutsideImage(const TestImage &before, TestImage &after) {
    TestImage expected = before.clone();
    expected.copyPixelsFrom(after);
    TileServer &e = expected.tiles(), &a = after.tiles();
    for (int ty = 0; ty < a.down(); ++ty)
        for (int tx = 0; tx < a.across(); ++tx)
            for (size_t i = 0; i < a.buffer(tx, ty).size(); ++i)
                if (e.tile(tx, ty)[i] != a.tile(tx, ty)[i]) {
                    std::ostringstream o;
                    o << "tile " << tx << "," << ty << " byte " << i << ": "
                      << int{e.tile(tx, ty)[i]} << " became " << int{a.tile(tx, ty)[i]};
                    return o.str();
                }
    return "";
}

#endif
