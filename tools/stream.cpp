#include "stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "library_errors.h"
#include "operations.h"
#include "picture.h"
#include "image_formats.h"
#include "stream_files.h"

namespace zeltool {
namespace {

bool sameSize(Command c) {
    return c == Command::Copy || c == Command::Blur || c == Command::Yuv2Rgb;
}

std::string lowerExtension(const std::string &path) {
    size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

double imageBytes(int w, int h, int channels, int depth) {
    double bits = depth == ZEL_DEPTH_1U ? 1 : (depth & ~ZEL_DEPTH_SIGN);
    return static_cast<double>(w) * h * channels * bits / 8;
}

struct Format {
    int width = 0, height = 0, channels = 0, depth = 0;
    bool planar = false;
    char model[5] = {0}, seq[5] = {0};
};

// A tile, or a band of tiles side by side, in the library's layout.
PixelBand layoutOf(const Format &f, int w, int h, char *data, std::string *error) {
    PixelBand b;
    ReportRecorder recorder;
    ZelImage *probe = zelCreateImageHeader(
        f.channels, 0, f.depth, f.model, f.seq, f.planar ? ZEL_ORDER_PLANE : ZEL_ORDER_PIXEL,
        ZEL_ORIGIN_TOP, 8, w, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) {
        *error = recorder.describe();
        return b;
    }
    b.data = data;
    b.stride = static_cast<size_t>(probe->widthStep);
    b.plane = b.stride * h;
    b.width = w, b.rows = h, b.channels = f.channels, b.depth = f.depth, b.planar = f.planar;
    zelDeallocateHeader(probe);
    return b;
}

size_t bandBytes(const PixelBand &b) { return b.plane * (b.planar ? b.channels : 1); }

// ---- where tiles come from and go to ---------------------------------------------

class TileStore {
public:
    virtual ~TileStore() = default;
    virtual bool load(int tx, int ty, const PixelBand &tile, std::string *error) = 0;
    virtual bool store(int, int, const PixelBand &, std::string *error) {
        return *error = "a source tile cannot be written", false;
    }
    // The same for a tile that lies in *storage (the cache's buffer), which
    // the store may keep, leaving a buffer of the same size or an empty one.
    virtual bool storeFrom(int tx, int ty, const PixelBand &tile, std::vector<char> *,
                           std::string *error) {
        return store(tx, ty, tile, error);
    }
    // May give a tile by exchanging *tile (the cache's buffer of the tile,
    // tile bytes + 32) for a buffer of the same size holding it, instead of
    // load; false with no error when it does not.
    virtual bool swapIn(int, int, std::vector<char> *, std::string *) { return false; }
    // Whether a tile comes with the others of its row at little cost, so
    // that the cache takes the whole row at once.
    virtual bool byRows() const { return false; }
    // For stores by rows: the cache took every tile of row ty it lacked.
    virtual void rowTaken(int) {}
    // Whether load sets every byte of a tile, so that the cache need not
    // clear its buffer first.
    virtual bool fillsTiles() const { return false; }
};

// Tile for tile from a tiled file. After each tile the cache asks for, the
// tiles that follow it in its row of tiles, as many as a small part of the
// budget holds, are read ahead on helper threads, each with its own reader
// of the file, and exchanged for the cache's buffers when asked for. Tiles
// the cache holds are not read again.
class FileTiles : public TileStore {
public:
    ~FileTiles() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread &t : helpers_) t.join();
    }
    // No helpers when the file cannot be opened again: tiles are then read
    // when asked for.
    void open(RowSource *s, const Format &f, int tw, int th, size_t aheadBytes, int helpers) {
        source_ = s;
        std::string ignored;
        layout_ = layoutOf(f, tw, th, nullptr, &ignored);
        if (!layout_.stride || !s->tileGrid(&tw, &th)) return;
        bytes_ = bandBytes(layout_) + 32;
        across_ = (f.width + tw - 1) / tw;
        down_ = (f.height + th - 1) / th;
        window_ = static_cast<int>(std::min<size_t>(32, aheadBytes / bytes_));
        rowAhead_ = std::min(16, window_);
        if (window_ < 2) return;
        for (int i = 0; i < helpers; ++i) {
            std::unique_ptr<RowSource> r = s->reopen(&ignored);
            if (!r) break;
            readers_.push_back(std::move(r));
        }
        for (size_t i = 0; i < readers_.size(); ++i)
            helpers_.emplace_back([this, i] { run(readers_[i].get()); });
    }
    void setCached(std::function<bool(size_t)> cached) { cached_ = std::move(cached); }

    bool load(int tx, int ty, const PixelBand &tile, std::string *error) override {
        return source_->readTile(tx, ty, tile, error);
    }
    bool swapIn(int tx, int ty, std::vector<char> *tile, std::string *error) override {
        if (helpers_.empty() || tile->size() != bytes_) return false;
        const size_t key = static_cast<size_t>(ty) * across_ + tx;
        bool ok = true;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto it = slots_.find(key);
            if (it != slots_.end() && it->second.state == Slot::Queued) {
                // Not begun: read here rather than wait behind the others.
                queue_.erase(std::find(queue_.begin(), queue_.end(), key));
                free_.push_back(std::move(it->second.data));
                slots_.erase(it);
                it = slots_.end();
            }
            if (it != slots_.end()) {
                it->second.dropped = false;  // let go before, being read: wanted again
                changed_.wait(lock, [&] { return it->second.state == Slot::Ready; });
                if (!it->second.ok) {
                    *error = it->second.error;
                    ok = false;
                } else {
                    tile->swap(it->second.data);
                }
                free_.push_back(std::move(it->second.data));
                slots_.erase(it);
                if (!ok) return false;
            } else {
                lock.unlock();
                // The cache's buffer: zeros past the rows a tile fills.
                if (!source_->readTile(tx, ty, layoutBand(tile->data()), error)) return false;
                lock.lock();
            }
            plan(key);
        }
        changed_.notify_all();
        return true;
    }

private:
    struct Slot {
        enum State { Queued, Busy, Ready } state = Queued;
        bool ok = true, dropped = false;
        uint64_t stamp = 0;  // when last planned
        std::string error;
        std::vector<char> data;
    };

    PixelBand layoutBand(char *data) const {
        PixelBand b = layout_;
        b.data = data;
        return b;
    }
    // The tiles after key in its row of tiles (the walks go left to right
    // through a row, and often through several rows by turns), within the
    // window; those behind key in the row are let go, and past the window
    // the oldest. Called locked.
    void plan(size_t key) {
        const size_t across = static_cast<size_t>(across_), row = key / across;
        for (auto it = slots_.begin(); it != slots_.end();)
            it = it->first / across == row && it->first < key ? letGo(it) : std::next(it);
        const uint64_t first = stamp_ + 1;
        const size_t end = std::min({key + 1 + static_cast<size_t>(rowAhead_), (row + 1) * across});
        for (size_t k = key + 1; k < end; ++k) {
            auto it = slots_.find(k);
            if (it != slots_.end()) {
                it->second.dropped = false;
                it->second.stamp = ++stamp_;
                continue;
            }
            if (cached_ && cached_(k)) continue;
            if (slots_.size() >= static_cast<size_t>(window_) && !letGoOldest(first)) break;
            Slot &slot = slots_[k];
            slot.stamp = ++stamp_;
            if (!free_.empty()) {
                slot.data = std::move(free_.back());
                free_.pop_back();
            }
            queue_.push_back(k);
        }
        // Buffers of tiles let go beyond a row's worth.
        while (free_.size() > static_cast<size_t>(rowAhead_)) free_.pop_back();
    }
    std::unordered_map<size_t, Slot>::iterator letGo(
        std::unordered_map<size_t, Slot>::iterator it) {
        if (it->second.state == Slot::Busy) {
            it->second.dropped = true;  // the helper lets it go when done
            return std::next(it);
        }
        if (it->second.state == Slot::Queued)
            queue_.erase(std::find(queue_.begin(), queue_.end(), it->first));
        free_.push_back(std::move(it->second.data));
        return slots_.erase(it);
    }
    // The slot planned longest ago (before stamp `before`) and not being
    // read; false when there is none.
    bool letGoOldest(uint64_t before) {
        auto oldest = slots_.end();
        for (auto it = slots_.begin(); it != slots_.end(); ++it)
            if (it->second.state != Slot::Busy && it->second.stamp < before &&
                (oldest == slots_.end() || it->second.stamp < oldest->second.stamp))
                oldest = it;
        if (oldest == slots_.end()) return false;
        letGo(oldest);
        return true;
    }
    void run(RowSource *reader) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            const size_t key = queue_.front();
            queue_.pop_front();
            Slot *slot = &slots_[key];
            slot->state = Slot::Busy;
            std::vector<char> data = std::move(slot->data);
            lock.unlock();
            // Zeros past the rows a tile fills, in a new buffer and in one
            // that held a tile of the same layout.
            if (data.size() != bytes_) data.assign(bytes_, 0);
            std::string error;
            int tx = static_cast<int>(key % static_cast<size_t>(across_)),
                ty = static_cast<int>(key / static_cast<size_t>(across_));
            bool ok = reader->readTile(tx, ty, layoutBand(data.data()), &error);
            lock.lock();
            slot = &slots_[key];  // the map may have grown meanwhile
            if (slot->dropped) {
                free_.push_back(std::move(data));
                slots_.erase(key);
            } else {
                slot->data = std::move(data);
                slot->ok = ok, slot->error = error, slot->state = Slot::Ready;
            }
            changed_.notify_all();
        }
    }

    RowSource *source_ = nullptr;
    PixelBand layout_;
    size_t bytes_ = 0;
    int across_ = 1, down_ = 0, window_ = 0, rowAhead_ = 0;
    uint64_t stamp_ = 0;
    std::function<bool(size_t)> cached_;
    std::vector<std::unique_ptr<RowSource>> readers_;  // one a helper
    // Shared with the helpers.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<size_t> queue_;
    std::unordered_map<size_t, Slot> slots_;
    std::vector<std::vector<char>> free_;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

// Tiles cut from bands of rows read one tile row at a time. Once the cache
// took the tiles of a band, the next band is read on a helper thread (the
// source is used by the helper only) while the library works. A band a tile
// wide is handed to the cache as the tile itself, and the next is read into
// the buffer the cache gave back.
class BandTiles : public TileStore {
public:
    ~BandTiles() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (helper_.joinable()) helper_.join();
    }
    bool open(RowSource *s, const Format &f, int tw, int th, std::string *error) {
        source_ = s, tw_ = tw, th_ = th;
        across_ = (f.width + tw - 1) / tw;
        band_ = layoutOf(f, across_ * tw, th, nullptr, error);
        if (!band_.stride) return false;
        // The size of a tile of the cache, for a band a tile wide.
        bytes_ = bandBytes(band_) + 32;
        ahead_.assign(bytes_, 0);
        height_ = f.height;
        down_ = (f.height + th - 1) / th;
        helper_ = std::thread([this] { run(); });
        return true;
    }
    bool load(int tx, int ty, const PixelBand &tile, std::string *error) override {
        if (ty != current_) {
            current_ = -1;
            if (!await(ty, error)) return false;
            current_ = ty;
        }
        PixelBand band = band_;
        band.data = ahead_.data();
        size_t offset = band.rowBytes(tx * tw_), bytes = tile.rowBytes(tw_);
        int planes = band.planar ? band.channels : 1;
        for (int p = 0; p < planes; ++p)
            for (int r = 0; r < th_; ++r)
                std::memcpy(tile.data + p * tile.plane + r * tile.stride,
                            band.data + p * band.plane + r * band.stride + offset, bytes);
        return true;
    }
    // The cache took the tiles of row ty: the next band is read over it.
    void rowTaken(int ty) override {
        if (ty != current_) return;
        current_ = -1;
        readNext(ty);
    }
    // The band goes to the cache, and the next one is read into the buffer
    // the cache gave.
    bool swapIn(int, int ty, std::vector<char> *tile, std::string *error) override {
        if (across_ != 1 || tile->size() != bytes_) return false;
        if (!await(ty, error)) return false;
        tile->swap(ahead_);
        if (ahead_.size() != bytes_) ahead_.assign(bytes_, 0);
        readNext(ty);
        return true;
    }
    bool byRows() const override { return true; }

private:
    // Band ty in ahead_, read by the helper.
    bool await(int ty, std::string *error) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return request_ < 0; });
        if (done_ != ty) {
            request_ = ty;
            changed_.notify_all();
            changed_.wait(lock, [&] { return request_ < 0; });
        }
        done_ = -1;
        if (!ok_) return *error = failure_, false;
        return true;
    }
    void readNext(int ty) {
        if (ty + 1 >= down_) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            request_ = ty + 1;
        }
        changed_.notify_all();
    }
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || request_ >= 0; });
            if (stopping_) return;
            int ty = request_;
            lock.unlock();
            std::string error;
            PixelBand band = band_;
            band.data = ahead_.data();
            int y0 = ty * th_, rows = std::min(th_, height_ - y0);
            bool ok = source_->read(y0, band.from(0, rows), &error);
            if (ok) {
                int planes = band.planar ? band.channels : 1;
                for (int p = 0; p < planes; ++p)
                    for (int r = rows; r < th_; ++r)
                        std::memset(band.data + p * band.plane + r * band.stride, 0, band.stride);
            }
            lock.lock();
            ok_ = ok, failure_ = error, done_ = ty, request_ = -1;
            changed_.notify_all();
        }
    }

    RowSource *source_ = nullptr;
    int tw_ = 0, th_ = 0, height_ = 0, across_ = 1, down_ = 0, current_ = -1;
    PixelBand band_;  // the layout; the rows are in ahead_
    size_t bytes_ = 0;
    std::vector<char> ahead_;  // the band asked for, or the next one
    // Shared with the helper: ahead_ and the source belong to it from a
    // request until done_ is set.
    std::mutex mutex_;
    std::condition_variable changed_;
    int request_ = -1, done_ = -1;
    bool ok_ = true, stopping_ = false;
    std::string failure_;
    std::thread helper_;
};

// Tiles in a temporary file, any order: the destination, and sources that
// an operation reads out of order but that can only be read in order.
class SpillTiles : public TileStore {
public:
    ~SpillTiles() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open(const std::string &folder, size_t tileBytes, size_t count, std::string *error) {
        std::string name = (folder.empty() ? std::string(".") : folder) + "/.zel-tiles-XXXXXX";
        std::vector<char> path(name.begin(), name.end());
        path.push_back(0);
        fd_ = ::mkstemp(path.data());
        if (fd_ < 0) return *error = "cannot create a temporary file in " + folder, false;
        ::unlink(path.data());  // gone when closed, whatever happens
        tileBytes_ = tileBytes;
        written_.assign(count, 0);
        return true;
    }
    void setGrid(int across) { across_ = across; }
    bool fillsTiles() const override { return true; }
    bool load(int tx, int ty, const PixelBand &tile, std::string *error) override {
        size_t i = static_cast<size_t>(ty) * across_ + tx;
        if (!written_[i]) {
            std::memset(tile.data, 0, tileBytes_);
            return true;
        }
        off_t at = static_cast<off_t>(i) * static_cast<off_t>(tileBytes_);
        for (size_t done = 0; done < tileBytes_;) {
            ssize_t n =
                ::pread(fd_, tile.data + done, tileBytes_ - done, at + static_cast<off_t>(done));
            if (n <= 0) return *error = "cannot read the temporary tile file", false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool store(int tx, int ty, const PixelBand &tile, std::string *error) override {
        size_t i = static_cast<size_t>(ty) * across_ + tx;
        off_t at = static_cast<off_t>(i) * static_cast<off_t>(tileBytes_);
        for (size_t done = 0; done < tileBytes_;) {
            ssize_t n =
                ::pwrite(fd_, tile.data + done, tileBytes_ - done, at + static_cast<off_t>(done));
            if (n <= 0) return *error = "cannot write the temporary tile file (disk full?)", false;
            done += static_cast<size_t>(n);
        }
        written_[i] = 1;
        return true;
    }

private:
    int fd_ = -1;
    size_t tileBytes_ = 0;
    int across_ = 1;
    std::vector<char> written_;
};

// Destination tiles gathered into bands of tile rows and written to the
// output as the cache lets them go, when the rows complete in order; the
// others wait in the tile file. A row is complete when every tile of it
// that the library asked for has come back (the others hold zeros). A tile
// asked for again after its row was written cannot be served: the run is
// then repeated with every tile in the tile file.
class SinkTiles : public TileStore {
public:
    bool open(SpillTiles *spill, RowSink *sink, const Format &f, int tw, int th,
              std::string *error) {
        spill_ = spill, sink_ = sink, width_ = f.width, height_ = f.height, tw_ = tw, th_ = th;
        across_ = (f.width + tw - 1) / tw;
        band_ = layoutOf(f, across_ * tw, th, nullptr, error);
        if (!band_.stride) return false;
        if (across_ > 1) {
            data_.assign(bandBytes(band_), 0);
            band_.data = data_.data();
        }
        have_.assign(static_cast<size_t>(across_), 0);
        sent_.assign(static_cast<size_t>((f.height + th - 1) / th), 0);
        return true;
    }
    // A row of one tile is never held here: its tiles come from the tile file.
    bool fillsTiles() const override { return across_ == 1; }
    // Which tiles the library asked for to write.
    void setTouched(std::function<bool(int, int)> touched) { touched_ = std::move(touched); }

    bool load(int tx, int ty, const PixelBand &tile, std::string *error) override {
        if (sent_[static_cast<size_t>(ty)]) {
            again_ = true;
            return *error = "a destination tile was asked for after its row was written", false;
        }
        if (ty == next_ && have_[static_cast<size_t>(tx)]) {
            copyTile(tx, tile, false);
            have_[static_cast<size_t>(tx)] = 0;
            return true;
        }
        return spill_->load(tx, ty, tile, error);
    }
    bool store(int tx, int ty, const PixelBand &tile, std::string *error) override {
        if (ty != next_) return spill_->store(tx, ty, tile, error);
        return add(tx, tile, error);
    }
    // A row one tile wide goes out in the tile's own buffer.
    bool storeFrom(int tx, int ty, const PixelBand &tile, std::vector<char> *storage,
                   std::string *error) override {
        if (ty != next_ || across_ != 1) return store(tx, ty, tile, error);
        return emit(tile, error, storage);
    }
    // Tile (tx, next()) into the row; the row goes out when complete.
    bool add(int tx, const PixelBand &tile, std::string *error) {
        if (across_ == 1) return emit(tile, error);
        copyTile(tx, tile, true);
        have_[static_cast<size_t>(tx)] = 1;
        for (int x = 0; x < across_; ++x)
            if (!have_[static_cast<size_t>(x)] && touched_(x, next_)) return true;
        return emit(band_, error);
    }
    bool holds(int tx) const { return have_[static_cast<size_t>(tx)] != 0; }
    // Row next() with the tiles it lacks taken as zeros.
    bool flushRow(std::string *error) {
        if (data_.empty()) {  // one tile a row: only rows of zeros come here
            data_.assign(bandBytes(band_), 0);
            band_.data = data_.data();
        }
        return emit(band_, error);
    }
    int next() const { return next_; }
    bool askedAgain() const { return again_; }

private:
    void copyTile(int tx, const PixelBand &tile, bool intoBand) {
        size_t offset = band_.rowBytes(tx * tw_), bytes = tile.rowBytes(tw_);
        int planes = band_.planar ? band_.channels : 1;
        for (int p = 0; p < planes; ++p)
            for (int r = 0; r < th_; ++r) {
                char *b = band_.data + p * band_.plane + r * band_.stride + offset;
                char *t = tile.data + p * tile.plane + r * tile.stride;
                if (intoBand) std::memcpy(b, t, bytes);
                else std::memcpy(t, b, bytes);
            }
    }
    bool emit(const PixelBand &from, std::string *error, std::vector<char> *storage = nullptr) {
        PixelBand rows = from.from(0, std::min(th_, height_ - next_ * th_));
        rows.width = width_;
        // The band of several tiles goes in its own buffer too, and is
        // cleared for the next row in the one given back.
        if (!storage && across_ > 1 && from.data == data_.data()) storage = &data_;
        if (!(storage ? sink_->writeFrom(rows, storage, error) : sink_->write(rows, error)))
            return false;
        sent_[static_cast<size_t>(next_)] = 1;
        ++next_;
        if (across_ > 1) {
            if (data_.size() != bandBytes(band_)) data_.assign(bandBytes(band_), 0);
            else std::fill(data_.begin(), data_.end(), 0);
            band_.data = data_.data();
            std::fill(have_.begin(), have_.end(), 0);
        }
        // (With one tile a row, the band is only ever zeros.)
        return true;
    }

    SpillTiles *spill_ = nullptr;
    RowSink *sink_ = nullptr;
    int width_ = 0, height_ = 0, tw_ = 0, th_ = 0, across_ = 1, next_ = 0;
    PixelBand band_;
    std::vector<char> data_, have_, sent_;
    std::function<bool(int, int)> touched_;
    bool again_ = false;
};

// The output file, written under a temporary name and renamed into place
// when complete; removed otherwise.
struct PartFile {
    std::string path, tmp;
    FILE *f = nullptr;
    bool done = false;
    int slot = -1;
    ~PartFile() {
        if (f) std::fclose(f);
        if (!done && !tmp.empty()) std::remove(tmp.c_str());
        releasePartFile(slot);
    }
    bool open(const std::string &output, std::string *error) {
        path = output, tmp = output + ".part";
        slot = registerPartFile(tmp);
        f = std::fopen(tmp.c_str(), "wb");
        if (!f) return *error = "cannot write " + output, false;
        return true;
    }
    bool finish(std::string *error) {
        int closed = std::fclose(f);
        f = nullptr;
        if (closed != 0) return *error = "write failed", false;
        if (std::rename(tmp.c_str(), path.c_str()) != 0)
            return *error = "cannot rename into " + path, false;
        done = true;
        return true;
    }
};

// ---- the tiled image the library sees ------------------------------------------------

class TileCache {
public:
    TileCache() = default;
    TileCache(const TileCache &) = delete;
    TileCache &operator=(const TileCache &) = delete;
    ~TileCache() {
        if (header_) zelDeallocateHeader(header_);
    }

    // The cache holds capacityBytes of tiles, and grows by a tile for each
    // tile read again after it was dropped, up to growBytes.
    bool open(const Format &f, int tw, int th, TileStore *store, size_t capacityBytes,
              std::string *error, size_t growBytes = 0) {
        layout_ = layoutOf(f, tw, th, nullptr, error);
        if (!layout_.stride) return false;
        tileBytes_ = bandBytes(layout_);
        store_ = store;
        capacity_ = std::max<size_t>(1, capacityBytes / tileBytes_);
        largest_ = std::max(capacity_, growBytes / tileBytes_);
        across_ = (f.width + tw - 1) / tw;
        down_ = (f.height + th - 1) / th;
        info_.callBack = &TileCache::callBack;
        info_.userId = this;
        info_.tileWidth = tw;
        info_.tileHeight = th;
        // The header is made for one row and given the full height after:
        // a tiled image has no buffer whose size must fit an int.
        ReportRecorder recorder;
        header_ = zelCreateImageHeader(f.channels, 0, f.depth, f.model, f.seq,
                                       f.planar ? ZEL_ORDER_PLANE : ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP,
                                       8, f.width, 1, nullptr, nullptr, nullptr, &info_);
        if (!header_) return *error = recorder.describe(), false;
        header_->height = f.height;
        header_->dataSize = 0;
        touched_.assign(static_cast<size_t>(across_) * down_, 0);
        loaded_.assign(touched_.size(), 0);
        return true;
    }
    ZelImage *header() const { return header_; }
    int across() const { return across_; }
    int down() const { return down_; }
    const std::string &failure() const { return error_; }
    bool holds(size_t key) const { return tiles_.count(key) != 0; }
    bool touched(int tx, int ty) const {
        return touched_[static_cast<size_t>(ty) * across_ + tx] != 0;
    }
    void showProgress(bool on) { progress_ = on; }

    // A tile's pixels, held until put back.
    char *get(int tx, int ty, bool write) {
        size_t key = static_cast<size_t>(ty) * across_ + tx;
        // Marked before anything is evicted to make room: a store that
        // completes a row sees this tile as one still to come.
        if (write && !touched_[key]) {
            touched_[key] = 1;
            tick();
        }
        auto it = tiles_.find(key);
        if (it == tiles_.end()) {
            // The rest of a row read by bands first, the asked-for tile last
            // (the most recently used).
            if (store_->byRows())
                for (int x = 0; x < across_; ++x)
                    if (x != tx && !tiles_.count(static_cast<size_t>(ty) * across_ + x) &&
                        !load(x, ty))
                        return nullptr;
            if (!load(tx, ty)) return nullptr;
            if (store_->byRows()) store_->rowTaken(ty);
            it = tiles_.find(key);
        } else {
            lru_.splice(lru_.begin(), lru_, it->second.where);
        }
        ++it->second.pins;
        if (write) it->second.dirty = true;
        return it->second.data.data();
    }
    void put(int tx, int ty) {
        auto it = tiles_.find(static_cast<size_t>(ty) * across_ + tx);
        if (it != tiles_.end() && it->second.pins > 0) --it->second.pins;
    }
    PixelBand band(char *data) const {
        PixelBand b = layout_;
        b.data = data;
        return b;
    }
    void endProgress() {
        if (progress_ && shown_ >= 0) std::fputc('\n', stderr);
        shown_ = -1;
    }

private:
    struct Entry {
        std::vector<char> data;
        int pins = 0;
        bool dirty = false;
        std::list<size_t>::iterator where;
    };

    bool load(int tx, int ty) {
        evict();
        if (!error_.empty()) return false;
        Entry e;
        // A buffer of a dropped tile when there is one: a fresh one of a
        // megabyte or more comes from the system as pages that must be
        // faulted in and cleared, tile after tile.
        if (!spare_.empty()) {
            e.data = std::move(spare_.back());
            spare_.pop_back();
        }
        if (e.data.size() != tileBytes_ + 32) e.data.assign(tileBytes_ + 32, 0);
        if (!store_->swapIn(tx, ty, &e.data, &error_)) {
            if (!error_.empty()) return false;
            if (!store_->fillsTiles()) std::fill(e.data.begin(), e.data.end(), 0);
            if (!store_->load(tx, ty, band(e.data.data()), &error_)) return false;
        }
        size_t key = static_cast<size_t>(ty) * across_ + tx;
        if (loaded_[key] && capacity_ < largest_) ++capacity_;
        loaded_[key] = 1;
        lru_.push_front(key);
        e.where = lru_.begin();
        tiles_.emplace(key, std::move(e));
        return true;
    }

    static void ZEL_CALL callBack(const ZelImage *image, int tx, int ty, int mode) {
        auto *self = static_cast<TileCache *>(image->tileInfo->userId);
        if (tx < 0 || ty < 0 || tx >= self->across_ || ty >= self->down_) {
            self->info_.tileData = nullptr;
            return;
        }
        if (mode == ZEL_TILE_RELEASE) {
            self->put(tx, ty);
            return;
        }
        self->info_.tileData = self->get(tx, ty, mode == ZEL_TILE_WRITE);
    }

    // Makes room for one more tile: the least recently used tile that is
    // not held is written back (when changed) and dropped.
    void evict() {
        if (tiles_.size() < capacity_) return;
        for (auto k = lru_.end(); k != lru_.begin();) {
            --k;
            auto it = tiles_.find(*k);
            if (it->second.pins) continue;
            if (it->second.dirty) {
                int tx = static_cast<int>(*k % across_), ty = static_cast<int>(*k / across_);
                if (!store_->storeFrom(tx, ty, band(it->second.data.data()), &it->second.data,
                                       &error_))
                    return;
            }
            lru_.erase(k);
            if (spare_.size() < 2 && !it->second.data.empty())
                spare_.push_back(std::move(it->second.data));
            tiles_.erase(it);
            return;
        }
    }

    void tick() {
        if (!progress_) return;
        ++written_;
        int percent = static_cast<int>(100.0 * written_ / touched_.size());
        if (percent == shown_) return;
        shown_ = percent;
        int filled = percent * 30 / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %d%%", filled,
                     "==============================", 30 - filled, "", percent);
        std::fflush(stderr);
    }

    PixelBand layout_;
    size_t tileBytes_ = 0, capacity_ = 1, largest_ = 1;
    int across_ = 0, down_ = 0;
    TileStore *store_ = nullptr;
    ZelTileInfo info_{};
    ZelImage *header_ = nullptr;
    std::unordered_map<size_t, Entry> tiles_;
    std::vector<std::vector<char>> spare_;
    std::list<size_t> lru_;
    std::vector<char> touched_, loaded_;
    std::string error_;
    bool progress_ = false;
    size_t written_ = 0;
    int shown_ = -1;
};

std::string folderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Copies a tile into a band of the same format at column x0, the rows that
// lie in the band.
void tileIntoBand(const PixelBand &tile, const PixelBand &band, int x0, int rows) {
    int n = std::min(tile.width, band.width - x0);
    std::vector<uint8_t> row(tile.rowBytes(tile.width) + 8);
    for (int r = 0; r < rows; ++r) {
        if (tile.planar) {
            for (int c = 0; c < tile.channels; ++c) {
                tile.get(0, r, n, c, row.data());
                band.put(x0, r, n, c, row.data());
            }
        } else {
            tile.get(0, r, n, -1, row.data());
            band.put(x0, r, n, -1, row.data());
        }
    }
}

}  // namespace

long long streamBudget(const Options &o) {
    if (o.memory > 0) return o.memory;
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 1LL << 30;
    return static_cast<long long>(pages) * size / 4;
}

bool wantsStreaming(const Options &o, const std::string &input, bool *stream, std::string *error) {
    *stream = o.tileWidth > 0 && input != "-";
    if (*stream || input == "-") return true;
    // Formats without a row reader are loaded whole in any case, and so is
    // what is not a regular file (a pipe is read once, by the loader).
    struct stat st;
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    FILE *f = std::fopen(input.c_str(), "rb");
    if (!f) return *error = "cannot open " + input, false;
    unsigned char head[8] = {0};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool rows = (n >= 4 && (head[0] == 'I' || head[0] == 'M') && head[1] == head[0]) ||
                (n >= 2 && head[0] == 'P' && head[1] >= '4' && head[1] <= '7') ||
                (n == 8 && std::memcmp(head, png, 8) == 0);
    if (!rows) return true;
    std::unique_ptr<RowSource> s = openRowSource(input, int64_t(1) << 30, error);
    if (!s) return false;
    // What the plan refuses, the in-memory run reports.
    OperationPlan plan;
    std::string ignored;
    if (!planOperation(o, s->width, s->height, s->channels, -1, -1, &plan, &ignored)) return true;
    // Past the budget, or past what the tool holds in memory as one picture.
    double budget = static_cast<double>(streamBudget(o));
    *stream = imageBytes(s->width, s->height, s->channels, s->depth) > budget ||
              imageBytes(plan.outW, plan.outH, s->channels, s->depth) > budget ||
              !imageSizeFits(s->width, s->height, s->channels, s->depth, s->planar || o.planar,
                             &ignored) ||
              !imageSizeFits(plan.outW, plan.outH, s->channels, s->depth, s->planar || o.planar,
                             &ignored);
    return true;
}

namespace {

// direct: destination bands go to the output as they are done, when the
// operation allows; *again tells that the run must be repeated without.
bool streamOnce(const Options &o, const std::string &input, const std::string &output, bool direct,
                bool *again, std::string *error, double *milliseconds) {
    const std::string op = commandName(o.command);
    const long long budget = streamBudget(o);
    std::unique_ptr<RowSource> src = openRowSource(input, std::max(budget / 4, 1LL << 20), error);
    if (!src) return false;
    auto failOp = [&](const std::string &why) {
        *error = input + ": " + op + ": " + why;
        return false;
    };
    Picture mask;
    if (!o.maskFile.empty() && !loadMask(o.maskFile, budget, &mask, error)) return false;

    Format sf;
    sf.width = src->width, sf.height = src->height, sf.channels = src->channels,
    sf.depth = src->depth;
    sf.planar = src->planar || o.planar;
    std::memcpy(sf.model, src->channels <= 2 ? "GRAY" : "RGB", 4);
    std::memcpy(sf.seq, src->channelSeq, 4);
    if (o.command == Command::Yuv2Rgb)
        std::memcpy(sf.model, "YUV", 4), std::memcpy(sf.seq, "YUV", 4);
    OperationPlan plan;
    if (!planOperation(o, sf.width, sf.height, sf.channels, mask ? mask.width() : -1,
                       mask ? mask.height() : -1, &plan, error)) {
        *error = input + ": " + *error;
        return false;
    }
    const int outW = plan.outW, outH = plan.outH;
    Format df = sf;
    df.width = outW, df.height = outH;
    if (o.command == Command::Yuv2Rgb)
        std::memcpy(df.model, "RGB", 4), std::memcpy(df.seq, "RGB", 4);

    // Tiles: the file's own for a tiled file; else --tiles, or bands of the
    // whole width as high as keeps one within a small part of the budget.
    // The library walks most tiled images a column of tiles at a time, top
    // to bottom (warps a row of tiles at a time): bands make that the order
    // in which files are read and written.
    // Tiles asked for that are larger than the image are the image.
    auto tileHeightFor = [&](const Format &f, int w) {
        if (o.tileHeight) return std::min(o.tileHeight, (f.height + 7) & ~7);
        double row = imageBytes(w, 1, f.channels, f.depth);
        int h = static_cast<int>(std::min(256.0, static_cast<double>(budget) / 32 / row)) & ~7;
        return std::max(h, 8);
    };
    // A warp fetches, for each destination tile, the source rectangle that
    // it maps to, and computes the positions of each of the tile's rows from
    // the row's start: tiles 2048 wide and 64 high keep both costs small.
    const bool warp = o.command == Command::Warp;
    auto bandWidth = [&](int w) {
        int whole = (w + 7) & ~7;
        return o.tileWidth ? std::min(o.tileWidth, whole) : warp ? std::min(2048, whole) : whole;
    };
    const size_t share = static_cast<size_t>(std::min<long long>(budget * 3 / 8, 64LL << 20));
    std::unique_ptr<TileStore> srcStore;
    FileTiles *srcFiles = nullptr;
    std::unique_ptr<SpillTiles> srcSpill;
    int stw = bandWidth(sf.width), sth = tileHeightFor(sf, stw), gw = 0, gh = 0;
    if (src->tileGrid(&gw, &gh) && gw % 8 == 0 && gh % 8 == 0) {
        stw = gw, sth = gh;
        auto files = std::make_unique<FileTiles>();
        files->open(src.get(), sf, stw, sth,
                    static_cast<size_t>(std::min<long long>(budget / 64, 8LL << 20)),
                    static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u)));
        srcFiles = files.get();
        srcStore = std::move(files);
    } else if (warp && !src->anyOrder()) {
        // A row of a warp's destination tiles maps to a slanted region of
        // the source, many bands high: a source read in order only (PNG) is
        // copied once, in order, into a temporary file of tiles, of which
        // the warp reads what it needs.
        stw = (sf.width + 7) & ~7;
        sth = tileHeightFor(sf, stw);
        auto bands = std::make_unique<BandTiles>();
        if (!bands->open(src.get(), sf, stw, sth, error)) return failOp(*error);
        // The tiles are a band high, so that each band fills one row of them.
        int ttw = bandWidth(sf.width);
        PixelBand band = layoutOf(sf, stw, sth, nullptr, error),
                  tile = layoutOf(sf, ttw, sth, nullptr, error);
        if (!band.stride || !tile.stride) return failOp(*error);
        std::vector<char> bandBuf(bandBytes(band)), tileBuf(bandBytes(tile));
        band.data = bandBuf.data(), tile.data = tileBuf.data();
        int across = (sf.width + ttw - 1) / ttw, down = (sf.height + sth - 1) / sth;
        srcSpill = std::make_unique<SpillTiles>();
        if (!srcSpill->open(folderOf(output), tileBuf.size(), static_cast<size_t>(across) * down,
                            error))
            return failOp(*error);
        srcSpill->setGrid(across);
        int planes = sf.planar ? sf.channels : 1;
        for (int ty = 0; ty < down; ++ty) {
            if (!bands->load(0, ty, band, error)) return *error = input + ": " + *error, false;
            bands->rowTaken(ty);
            for (int tx = 0; tx < across; ++tx) {
                size_t offset = band.rowBytes(tx * ttw);
                size_t bytes = std::min(tile.rowBytes(ttw), band.stride - offset);
                for (int p = 0; p < planes; ++p)
                    for (int r = 0; r < sth; ++r) {
                        char *t = tile.data + p * tile.plane + r * tile.stride;
                        std::memcpy(t, band.data + p * band.plane + r * band.stride + offset,
                                    bytes);
                        std::memset(t + bytes, 0, tile.stride - bytes);
                    }
                if (!srcSpill->store(tx, ty, tile, error)) return failOp(*error);
            }
        }
        stw = ttw;
    } else {
        // Striped TIFF and PNM files are read in any order: a warp reads its
        // bands as it needs them, each as high as keeps one band of the
        // whole width within a small part of the budget.
        if (warp) sth = tileHeightFor(sf, (sf.width + 7) & ~7);
        auto bands = std::make_unique<BandTiles>();
        if (!bands->open(src.get(), sf, stw, sth, error)) return failOp(*error);
        srcStore = std::move(bands);
    }
    const int tw = bandWidth(outW), dth = warp && !o.tileHeight
                                              ? std::min(64, tileHeightFor(df, tw))
                                              : tileHeightFor(df, tw);
    PixelBand dstLayout = layoutOf(df, tw, dth, nullptr, error);
    if (!dstLayout.stride) return failOp(*error);
    // A warp writes each destination tile once, a row of tiles at a time,
    // and reads, for a row, the slanted region of the source it maps to,
    // from rows of source tiles that the next rows read again. The region
    // can be larger than the share: the source's cache grows while tiles
    // come back after they were dropped, into what two rows of destination
    // tiles leave of three quarters of the budget (at most 192 MB).
    size_t srcGrow = 0, dstShare = share;
    if (warp) {
        const size_t dstRows = 2 * bandBytes(dstLayout) * static_cast<size_t>((outW + tw - 1) / tw);
        dstShare = std::min(share, dstRows);
        srcGrow = static_cast<size_t>(std::max<long long>(
            0,
            std::min<long long>(budget * 3 / 4 - static_cast<long long>(dstShare), 192LL << 20)));
    }
    TileCache srcTiles, dstTiles;
    if (!srcTiles.open(sf, stw, sth, srcSpill ? srcSpill.get() : srcStore.get(), share, error,
                       srcGrow))
        return failOp(*error);
    if (srcFiles) srcFiles->setCached([&srcTiles](size_t key) { return srcTiles.holds(key); });
    SpillTiles dstSpill;
    int dAcross = (outW + tw - 1) / tw, dDown = (outH + dth - 1) / dth;
    if (!dstSpill.open(folderOf(output), bandBytes(dstLayout), static_cast<size_t>(dAcross) * dDown,
                       error))
        return failOp(*error);
    dstSpill.setGrid(dAcross);
    // The output: by rows where the format allows, else from a whole
    // picture by the writers of the in-memory run.
    const bool separate = src->planar;
    WriteSettings settings;
    settings.format = o.format;
    settings.jpegQuality = o.jpegQuality;
    settings.pngLevel = o.pngLevel;
    const std::string ext = o.format.empty() ? lowerExtension(output) : o.format;
    const bool byRows =
        output != "-" && (ext == "tif" || ext == "tiff" || ext == "png" || ext == "pgm" ||
                          ext == "ppm" || ext == "pnm" || ext == "pam");
    PartFile part;
    std::unique_ptr<RowSink> sink;
    if (byRows) {
        if (!part.open(output, error)) return false;
        sink =
            openRowSink(part.f, ext, settings, outW, outH, df.channels, df.depth, separate, error);
        if (!sink) return *error = output + ": " + *error, false;
        // The encoding and writing go on while the library works on the next
        // rows.
        size_t queue = static_cast<size_t>(std::min<long long>(budget / 64, 8LL << 20));
        sink = writeBehind(std::move(sink), queue);
    }
    // Rows of tiles go straight to the output when each is written once,
    // top to bottom: not for a blur that starts from a copy of its source.
    const bool useRoi = o.haveRoi || o.coi != 0;
    // The library walks a warp's destination by rows of tiles, and the other
    // operations' by columns: several columns go straight out for warps only.
    direct = direct && byRows && (dAcross == 1 || warp) &&
             !(o.command == Command::Blur && (useRoi || mask));
    SinkTiles dstSink;
    if (direct && !dstSink.open(&dstSpill, sink.get(), df, tw, dth, error)) return failOp(*error);
    TileStore *dstStore = direct ? static_cast<TileStore *>(&dstSink) : &dstSpill;
    // Rows one tile wide go to the writer in the cache's own buffers: the
    // one being written counts against the destination's share.
    if (direct && dAcross == 1 && !warp)
        dstShare =
            std::max(bandBytes(dstLayout), dstShare - std::min(dstShare, bandBytes(dstLayout)));
    if (!dstTiles.open(df, tw, dth, dstStore, dstShare, error)) return failOp(*error);
    dstSink.setTouched([&dstTiles](int tx, int ty) { return dstTiles.touched(tx, ty); });

    ZelImage *srcH = srcTiles.header(), *dstH = dstTiles.header();
    ReportRecorder recorder;
    // Only the blur reads past the edges; the other commands keep the
    // library's default rule.
    if (o.command == Command::Blur)
        for (int side = 0; side < 4; ++side)
            zelSetBorderMode(srcH, o.borderMode[side], 1 << side, o.borderValue[side]);
    auto t0 = std::chrono::steady_clock::now();
    // A blur changes only its region and masked pixels: the rest of the
    // output starts as the source.
    if (o.command == Command::Blur && (useRoi || mask)) zelCopy(srcH, dstH);
    ZelROI srcRoi{}, dstRoi{};
    if (useRoi) {
        zelSetROI(&srcRoi, o.coi, o.haveRoi ? o.roi[0] : 0, o.haveRoi ? o.roi[1] : 0, plan.regionW,
                  plan.regionH);
        srcH->roi = &srcRoi;
    }
    if (useRoi && sameSize(o.command)) {
        dstRoi = srcRoi;
        dstH->roi = &dstRoi;
    } else if (o.coi != 0) {
        zelSetROI(&dstRoi, o.coi, 0, 0, outW, outH);
        dstH->roi = &dstRoi;
    }
    if (mask) dstH->maskImage = mask.header();
    dstTiles.showProgress(!o.quiet && isatty(fileno(stderr)));
    if (srcTiles.failure().empty() && dstTiles.failure().empty()) callLibrary(o, srcH, dstH, plan);
    dstTiles.endProgress();
    if (milliseconds)
        *milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
    srcH->roi = nullptr;
    dstH->roi = nullptr;
    dstH->maskImage = nullptr;
    // A file that fails while being read is named rather than the library's
    // report of the missing tile.
    if (!srcTiles.failure().empty()) return *error = input + ": " + srcTiles.failure(), false;
    if (dstSink.askedAgain()) return *again = true, false;
    if (!dstTiles.failure().empty()) return failOp(dstTiles.failure());
    if (recorder.failed()) return failOp(recorder.describe(o.verbose));

    // The destination in bands of tile rows, into the output file.
    PixelBand rows = layoutOf(df, outW, dth, nullptr, error);
    if (!rows.stride) return failOp(*error);
    auto fillBand = [&](int ty, const PixelBand &band) {
        int n = std::min(dth, outH - ty * dth);
        for (int tx = 0; tx < dAcross; ++tx) {
            char *t = dstTiles.get(tx, ty, false);
            if (!t) return false;
            tileIntoBand(dstTiles.band(t), band, tx * tw, n);
            dstTiles.put(tx, ty);
        }
        return true;
    };
    if (!byRows) {
        Picture out;
        if (!out.create(outW, outH, df.channels, df.depth, false, separate, df.model, error))
            return failOp(*error);
        PixelBand all = bandOf(out);
        for (int ty = 0; ty < dDown; ++ty)
            if (!fillBand(ty, all.from(ty * dth, std::min(dth, outH - ty * dth))))
                return failOp(dstTiles.failure());
        return savePicture(output, out, error, settings);
    }
    std::vector<char> rowData(bandBytes(rows));
    rows.data = rowData.data();
    bool ok = true;
    for (int ty = direct ? dstSink.next() : 0; ok && ty < dDown; ++ty) {
        if (direct) {
            // Rows whose tiles are still held, or wait in the tile file.
            for (int tx = 0; ok && tx < dAcross && dstSink.next() == ty; ++tx) {
                if (dstSink.holds(tx) || !dstTiles.touched(tx, ty)) continue;  // zeros otherwise
                char *t = dstTiles.get(tx, ty, false);
                ok = t ? dstSink.add(tx, dstTiles.band(t), error)
                       : (*error = dstTiles.failure(), false);
                if (t) dstTiles.put(tx, ty);
            }
            if (ok && dstSink.next() == ty) ok = dstSink.flushRow(error);
            continue;
        }
        int n = std::min(dth, outH - ty * dth);
        PixelBand band = rows.from(0, n);
        ok = fillBand(ty, band) ? sink->write(band, error) : (*error = dstTiles.failure(), false);
    }
    if (!ok && dstSink.askedAgain()) return *again = true, false;
    ok = ok && sink->finish(error) && part.finish(error);
    if (!ok) *error = output + ": " + *error;
    return ok;
}

}  // namespace

bool runStreamed(const Options &o, const std::string &input, const std::string &output,
                 std::string *error, double *milliseconds) {
    bool again = false;
    if (streamOnce(o, input, output, true, &again, error, milliseconds)) return true;
    if (!again) return false;
    // The library keeps a thread's first failure: the refused tile's.
    zelResetStatus();
    return streamOnce(o, input, output, false, &again, error, milliseconds);
}

}  // namespace zeltool
