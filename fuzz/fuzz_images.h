// Input decoding shared by the fuzz targets: the bytes become one to three
// image headers the way a host might build them (records filled by hand or
// made by zelCreateImageHeader), with ROIs, masks, tiles served by a callback
// and border rules, plus the arguments of one call. Every buffer the headers
// describe is an exact-size heap block, so any access outside it is caught.
//
// Each call runs inside a CallScope: the thread's status is cleared and a
// capturing callback installed (the default one would end the process).
#ifndef ZEL_FUZZ_FUZZ_IMAGES_H
#define ZEL_FUZZ_FUZZ_IMAGES_H

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/error.h"
#include "zel.h"

namespace fuzz {

// ---- reports ------------------------------------------------------------------

struct Reports {
    int count = 0;
    int backtraces = 0;
    // Status of the earliest error since the last reset, and 0 while there is none. Backtrace
    // entries are tallied apart and leave both this and count alone.
    ZelStatus first = 0;
};

inline Reports &reports() {
    // One record per thread: a report raised on another thread would not appear in the counts the
    // caller reads here.
    thread_local Reports r;
    return r;
}

[[noreturn]] inline void finding(const char *what) {
    std::fprintf(stderr, "zel fuzz finding: %s\n", what);
    // Aborting makes libFuzzer treat the finding as a crash and keep the input that led to it.
    std::abort();
}

// An image status, or one moved down by 100 per mask link it came through.
inline bool knownStatus(ZelStatus s) {
    // The lower bound is tested before the negation, so INT_MIN is turned away without
    // overflowing. -5 passes, and so does -105, the same status through one mask link; -100 leaves
    // remainder 0 and -32 exceeds 31, so both fail.
    return s < 0 && s > -100000 && (-s) % 100 >= 1 && (-s) % 100 <= 31;
}

inline int ZEL_CALL captureReport(ZelStatus status, const char *function, const char *context,
                                  const char *file, int line) {
    if (function == nullptr || context == nullptr || file == nullptr)
        finding("report with a null text");
    // Tested before the split below, so backtrace statuses must satisfy the same range as errors.
    if (!knownStatus(status)) finding("report of an unknown status");
    (void)line;
    Reports &r = reports();
    if (status == ZEL_STS_BACKTRACE || status == ZEL_STS_AUTOTRACE) {
        ++r.backtraces;
    } else {
        if (r.count == 0) r.first = status;
        ++r.count;
    }
    return 0;
}

// A fresh status and the capturing callback for one call.
class CallScope {
public:
    // Open this after the images are decoded, since building them can raise reports of its own.
    // There is no destructor: the counts, the status and the callback stay in place after the
    // scope ends, which lets checkTilesReleased look at the call's reports.
    CallScope() {
        reports() = Reports();
        ownSetStatus(ZEL_STS_OK);
        zelRedirectError(&captureReport);
    }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;
};

// Inputs of the open findings (each has a skipped case in tests/robust) are
// steered around unless ZEL_FUZZ_KNOWN=1, so that a run looks further.
inline bool knownFindings() {
    // Read once per process, so changing the variable later has no effect. The first character has
    // to be 1; merely setting the variable is not enough.
    static const bool on = [] {
        const char *v = std::getenv("ZEL_FUZZ_KNOWN");
        return v != nullptr && v[0] == '1';
    }();
    return on;
}

// ---- numbers ------------------------------------------------------------------

// Mostly a value in [lo, hi]; sometimes an edge value or any int.
inline int pickInt(FuzzedDataProvider &in, int lo, int hi) {
    // Eleven of the sixteen draws use [lo, hi], and callers must cope with the rest, which ignore
    // it. When the input has run out, the provider returns the low end of a range, so this yields
    // 0. The range needs lo <= hi, or the provider aborts.
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return INT_MAX;
    case 3: return INT_MIN;
    case 4: return in.ConsumeIntegral<int>();
    default: return in.ConsumeIntegralInRange<int>(lo, hi);
    }
}

// The same without huge positive values: for sizes whose work or memory
// grows with the value (a window of two billion columns is honoured, slowly).
inline int pickBounded(FuzzedDataProvider &in, int lo, int hi, int big = 300) {
    // Differs from pickInt in its upper edge: cases 2 and 4 stop at big instead of INT_MAX.
    // Negative values still reach INT_MIN, because a bad size is expected to be refused rather
    // than worked through.
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return big;
    case 3: return INT_MIN;
    case 4: return in.ConsumeIntegralInRange<int>(INT_MIN, big);
    default: return in.ConsumeIntegralInRange<int>(lo, hi);
    }
}

inline double pickDouble(FuzzedDataProvider &in, double lo, double hi) {
    // Eight of the 32 draws ignore lo and hi and give zero, NaN, an infinity, a huge or tiny
    // magnitude, any double or a small whole number. The remaining 24 place a probability between
    // lo and hi.
    switch (in.ConsumeIntegralInRange<int>(0, 31)) {
    case 0: return 0.0;
    case 1: return __builtin_nan("");
    case 2: return __builtin_inf();
    case 3: return -__builtin_inf();
    case 4: return 1e300;
    case 5: return -1e-300;
    case 6: return in.ConsumeFloatingPoint<double>();
    case 7: return static_cast<double>(in.ConsumeIntegralInRange<int>(-4, 4));
    default: return lo + (hi - lo) * in.ConsumeProbability<double>();
    }
}

// splitmix64: pixel contents from a seed taken from the input.
inline uint64_t mix(uint64_t &s) {
    // The state is advanced through the reference, so successive calls walk one fixed sequence.
    // The same seed gives the same pixels, which keeps a finding reproducible.
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Fills n bytes; sane floats keep 32F pixels finite and moderate.
inline void fillPixels(char *p, size_t n, uint64_t seed, bool saneFloats) {
    uint64_t s = seed;
    size_t i = 0;
    if (saneFloats) {
        for (; i + 4 <= n; i += 4) {
            // The remainder lies in 0 to 200000, so after the shift and division the values run
            // from -1000.00 to 1000.00 in steps of about 0.01. Raw random bits would include NaNs
            // and infinities.
            const float f =
                static_cast<float>(static_cast<int>(mix(s) % 200001u) - 100000) / 100.0f;
            std::memcpy(p + i, &f, 4);
        }
    }
    // Continues where the float loop stopped, or from the start. The last copy is cut to the bytes
    // left: for n = 10 without floats it writes 8 and then 2, staying inside the exact-size block.
    for (; i < n; i += 8) {
        const uint64_t v = mix(s);
        std::memcpy(p + i, &v, n - i < 8 ? n - i : 8);
    }
}

// Bytes per row, rounded up to the alignment, or -1 for an impossible layout. Ten pixels of three
// 8-bit channels aligned to 4 take 240 bits, rounded to 256, hence 32 bytes. In plane order a row
// holds one channel: 80 bits, rounded to 96, hence 12 bytes.
inline int64_t layoutStep(int width, int depth, int nChannels, int dataOrder, int rowAlign) {
    // The top bit of a depth marks signed samples, so it is masked off to leave the number of
    // bits.
    const int64_t bits = static_cast<int64_t>(static_cast<unsigned>(depth) & 0x7FFFFFFFu);
    const int64_t a = 8 * static_cast<int64_t>(rowAlign > 0 ? rowAlign : 4);
    const int64_t perPixel = dataOrder == ZEL_ORDER_PLANE ? 1 : nChannels;
    if (width <= 0 || perPixel <= 0 || bits <= 0 || bits > 64) return -1;
    // Width and channel count can both be near INT_MAX; times 64 bits, the product would pass the
    // 64-bit range.
    const __int128 row = static_cast<__int128>(width) * bits * perPixel;
    const __int128 step = (row + a - 1) / a * a / 8;
    // The cap keeps the result representable yet far above INT_MAX, so build still sees an
    // oversized stride as one that does not fit a header.
    return step > INT64_MAX / 4 ? INT64_MAX / 4 : static_cast<int64_t>(step);
}

// 4 MiB, applied to one pixel block or to one tile. It does not bound the sum of an image's tiles,
// which are allocated as they are requested.
constexpr int64_t kMaxBuffer = 4 << 20;

// ---- tiles --------------------------------------------------------------------

// Serves the tiles of one image from exact-size blocks made on first request.
class TileServer {
public:
    // build casts a drawn number from 0 to 4 to this type, so the order and count of the entries
    // are tied to the ranges used there.
    enum Failure { kNone, kAllNull, kSomeNull, kReadsNull, kWritesNull };

    void setUp(const ZelImage &h, int tileWidth, int tileHeight, Failure failure, uint64_t seed,
               bool saneFloats) {
        failure_ = failure;
        seed_ = seed;
        sane_ = saneFloats;
        // Leaving the grid at 0 by 0 is a valid state: serve then answers each read or write
        // request with null and does not complain about its coordinates.
        if (h.width <= 0 || h.height <= 0 || tileWidth <= 0 || tileHeight <= 0) return;
        // Rounds up so that a partial last tile counts: 100 columns in tiles of 32 make 4. The sum
        // is taken in 64 bits because a width near INT_MAX plus the tile width would overflow int.
        across_ = static_cast<int>((static_cast<int64_t>(h.width) + tileWidth - 1) / tileWidth);
        down_ = static_cast<int>((static_cast<int64_t>(h.height) + tileHeight - 1) / tileHeight);
        const int64_t step = layoutStep(tileWidth, h.depth, h.nChannels, h.dataOrder, h.rowAlign);
        const int64_t planes = h.dataOrder == ZEL_ORDER_PLANE ? h.nChannels : 1;
        // The order matters. Step, planes and tile height are bounded first, so the final product
        // is at most 2^50 and cannot overflow; a step of -1 from an impossible format stops at the
        // first test.
        if (step <= 0 || step > kMaxBuffer || planes <= 0 || planes > 64 ||
            tileHeight > kMaxBuffer || static_cast<int64_t>(across_) * down_ > 100000 ||
            step * tileHeight * planes > kMaxBuffer) {
            across_ = down_ = 0;  // nothing can be served: every request gets null
            return;
        }
        tileBytes_ = step * tileHeight * planes;
        tiles_.assign(static_cast<size_t>(across_) * down_, nullptr);
        held_.assign(tiles_.size(), 0);
    }
    // Blocks live as long as the server, not until their release, so a tile requested again shows
    // what was last written to it.
    ~TileServer() {
        for (char *t : tiles_) std::free(t);
    }

    static void ZEL_CALL callBack(const ZelImage *image, int tx, int ty, int mode) {
        if (image == nullptr || image->tileInfo == nullptr) finding("tile callback without tiles");
        // The library passes back just the image, so the server is found through userId. build
        // must have stored it there before a call can request tiles.
        static_cast<TileServer *>(image->tileInfo->userId)->serve(image->tileInfo, tx, ty, mode);
    }

    int outstanding() const {
        int n = 0;
        // Adds up holds, not distinct tiles: one tile requested twice and released once still
        // counts 1.
        for (int h : held_) n += h;
        return n;
    }

private:
    void serve(ZelTileInfo *info, int tx, int ty, int mode) {
        const bool inGrid = tx >= 0 && ty >= 0 && tx < across_ && ty < down_;
        // With a grid in place, a request outside it ends the run. Without one, the index below
        // falls back to 0 and fail starts out true, so the empty vectors are not touched.
        if (!inGrid && across_ > 0) finding("tile requested outside the grid");
        const size_t i = inGrid ? static_cast<size_t>(ty) * across_ + tx : 0;
        if (mode == ZEL_TILE_RELEASE) {
            // A release with no matching hold is ignored, so the count cannot go below zero and
            // hide a tile that is still held.
            if (inGrid && held_[i] > 0) --held_[i];
            return;
        }
        if (mode != ZEL_TILE_READ && mode != ZEL_TILE_WRITE) finding("tile request mode");
        bool fail = !inGrid;
        switch (failure_) {
        case kNone: break;
        case kAllNull: fail = true; break;
        case kSomeNull:
            // Depends on position and seed alone, so a tile that fails once fails each time. With
            // seed 0, tile (0,0) gives 0 and fails, (1,0) gives 7 and is served, and (1,1) gives
            // 20 and fails.
            fail = fail || ((tx * 7u + ty * 13u + static_cast<unsigned>(seed_)) & 3u) == 0;
            break;
        case kReadsNull: fail = fail || mode == ZEL_TILE_READ; break;
        case kWritesNull: fail = fail || mode == ZEL_TILE_WRITE; break;
        }
        if (fail) {
            // A refused request takes no hold, so the library owes no release for it.
            info->tileData = nullptr;
            return;
        }
        if (tiles_[i] == nullptr) {
            tiles_[i] = static_cast<char *>(std::malloc(static_cast<size_t>(tileBytes_)));
            // The tile index goes into the seed, so the contents differ between tiles and do not
            // depend on the order in which they are requested.
            fillPixels(tiles_[i], static_cast<size_t>(tileBytes_), seed_ + i * 977u, sane_);
        }
        // Counted per successful request; the library has to release as many times as it asked.
        ++held_[i];
        info->tileData = tiles_[i];
    }

    Failure failure_ = kNone;
    uint64_t seed_ = 0;
    bool sane_ = true;
    int across_ = 0, down_ = 0;
    int64_t tileBytes_ = 0;
    std::vector<char *> tiles_;
    std::vector<int> held_;
};

// ---- images -------------------------------------------------------------------

struct Format {
    int depth = ZEL_DEPTH_8U;
    int nChannels = 1;
    int alphaChannel = 0;
    int dataOrder = ZEL_ORDER_PIXEL;
    int origin = ZEL_ORIGIN_TOP;
    int rowAlign = 4;
    int width = 1;
    int height = 1;
};

inline const int kDepths[] = {ZEL_DEPTH_1U,  ZEL_DEPTH_8U,  ZEL_DEPTH_8S, ZEL_DEPTH_16U,
                              ZEL_DEPTH_16S, ZEL_DEPTH_32S, ZEL_DEPTH_32F};

inline int pickDepth(FuzzedDataProvider &in) {
    const int k = in.ConsumeIntegralInRange<int>(0, 9);
    // The bound 7 is the number of entries in kDepths and must follow it if a depth is added.
    if (k < 7) return kDepths[k];
    if (k == 7) return 24;
    if (k == 8) return static_cast<int>(0x80000001u);  // signed 1-bit: no such depth
    return in.ConsumeIntegral<int>();
}

inline int pickSize(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 19)) {
    // The one draw that can give zero, negative or huge sizes. Sixteen of the twenty stay within 1
    // to 40, which keeps typical inputs quick to process.
    case 0: return pickInt(in, 1, 300);
    case 1:
    case 2:
    case 3: return in.ConsumeIntegralInRange<int>(1, 300);
    default: return in.ConsumeIntegralInRange<int>(1, 40);
    }
}

// A format of its own, or (when like is given, usually) like's with a new size.
inline Format pickFormat(FuzzedDataProvider &in, const Format *like) {
    Format f;
    // Four times in five the format follows like, so that two-image calls often get past the
    // checks on matching formats. Depth, channels, alpha and origin are then kept, and the rest
    // may vary.
    if (like != nullptr && in.ConsumeIntegralInRange<int>(0, 4) != 0) {
        f = *like;
        if (in.ConsumeBool()) f.width = pickSize(in);
        if (in.ConsumeBool()) f.height = pickSize(in);
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            f.rowAlign = 4 << in.ConsumeIntegralInRange<int>(0, 3);
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) f.dataOrder ^= 1;
        return f;
    }
    f.depth = pickDepth(in);
    const int nc = in.ConsumeIntegralInRange<int>(0, 15);
    // For draws below 12, a 1-bit image gets one channel and other depths cycle through 1 to 4, so
    // draw 5 gives 2 channels. The last four draws allow counts such as 0 or INT_MAX.
    f.nChannels = f.depth == ZEL_DEPTH_1U && nc < 12 ? 1 : nc < 12 ? 1 + nc % 4 : pickInt(in, 0, 6);
    const int a = in.ConsumeIntegralInRange<int>(0, 9);
    // Mostly 0, or the channel count itself, which names the last channel; the remaining draw may
    // name a channel the image does not have.
    f.alphaChannel = a < 6 ? 0 : a < 9 ? f.nChannels : pickInt(in, -1, 5);
    const int o = in.ConsumeIntegralInRange<int>(0, 15);
    f.dataOrder = o < 15 ? o & 1 : pickInt(in, -1, 3);
    const int g = in.ConsumeIntegralInRange<int>(0, 15);
    f.origin = g < 15 ? g & 1 : pickInt(in, -1, 3);
    const int r = in.ConsumeIntegralInRange<int>(0, 15);
    f.rowAlign = r < 15 ? 4 << (r & 3) : pickInt(in, 0, 64);
    f.width = pickSize(in);
    f.height = pickSize(in);
    return f;
}

// The colour model and channel sequence a target wants most of the time;
// the decoder sometimes picks another one.
struct Naming {
    const char *colorModel = "RGBA";
    const char *channelSeq = "BGRA";
};

inline void pickNaming(FuzzedDataProvider &in, const Naming &want, char model[4], char seq[4]) {
    static const char *const kOthers[] = {"RGB", "BGR", "YUV", "GRAY", "YUV\0", "YU", "RGBA"};
    const char *m = want.colorModel, *q = want.channelSeq;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        m = kOthers[in.ConsumeIntegralInRange<int>(0, 6)];
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        q = kOthers[in.ConsumeIntegralInRange<int>(0, 6)];
    // Both fields are four raw bytes, zero-padded, and a four-letter name leaves no terminator.
    // Code reading them must limit itself to four characters, as describe does with %.4s.
    std::memset(model, 0, 4);
    std::memset(seq, 0, 4);
    std::memcpy(model, m, std::strlen(m) < 4 ? std::strlen(m) : 4);
    std::memcpy(seq, q, std::strlen(q) < 4 ? std::strlen(q) : 4);
}

// One header and everything it points at; the header may be null.
class FuzzImage {
public:
    FuzzImage() = default;
    // The header can point into this object, at record_, roi_ and tileInfo_, so a copy would carry
    // pointers into the original. Deleting the copies also rules out implicit moves, which is why
    // decode hands out a unique_ptr.
    FuzzImage(const FuzzImage &) = delete;
    FuzzImage &operator=(const FuzzImage &) = delete;
    ~FuzzImage() {
        // Runs in the destructor body, before the members go, so the ROI, mask and tile server
        // still exist while the created header is torn down. A header filled by hand lives in
        // record_ and needs no call.
        if (created_ != nullptr) zelDeallocateHeader(created_);
        std::free(pixels_);
    }

    ZelImage *header() { return header_; }

    // Prints the header for a reproducer (ZEL_FUZZ_DESCRIBE=1).
    static void describe(const char *name, const ZelImage *h) {
        if (!describing()) return;
        if (h == nullptr) {
            std::fprintf(stderr, "%s: null\n", name);
            return;
        }
        std::fprintf(stderr,
                     "%s: %dx%d depth 0x%x nCh %d alpha %d order %d origin %d align %d "
                     "widthStep %d dataSize %d data %s model %.4s seq %.4s borders %d/%d %d/%d "
                     "%d/%d %d/%d\n",
                     name, h->width, h->height, static_cast<unsigned>(h->depth), h->nChannels,
                     h->alphaChannel, h->dataOrder, h->origin, h->rowAlign, h->widthStep,
                     h->dataSize, h->imageData ? "yes" : "null", h->colorModel, h->channelSeq,
                     h->borderModes[0], h->borderValues[0], h->borderModes[1], h->borderValues[1],
                     h->borderModes[2], h->borderValues[2], h->borderModes[3], h->borderValues[3]);
        if (h->roi)
            std::fprintf(stderr, "  roi coi %d x %d y %d w %d h %d\n", h->roi->coi, h->roi->xOffset,
                         h->roi->yOffset, h->roi->width, h->roi->height);
        if (h->tileInfo)
            std::fprintf(stderr, "  tiles %dx%d callback %s\n", h->tileInfo->tileWidth,
                         h->tileInfo->tileHeight, h->tileInfo->callBack ? "set" : "null");
        // Stops at an image that is its own mask, which build produces on purpose; without the
        // test this would recurse without end.
        if (h->maskImage && h->maskImage != h) describe("  mask", h->maskImage);
    }
    static bool describing() {
        // Any value turns this on, even an empty one, unlike ZEL_FUZZ_KNOWN.
        static const bool on = std::getenv("ZEL_FUZZ_DESCRIBE") != nullptr;
        return on;
    }
    const Format &format() const { return format_; }
    bool tiled() const { return server_ != nullptr; }
    int outstandingTiles() const { return server_ ? server_->outstanding() : 0; }

    // Builds a header; level > 0 for masks (no masks of their own, mostly valid).
    static std::unique_ptr<FuzzImage> decode(FuzzedDataProvider &in, const Format *like, int level,
                                             const Naming &naming = Naming()) {
        auto im = std::make_unique<FuzzImage>();
        im->build(in, like, level, naming);
        return im;
    }

private:
    void build(FuzzedDataProvider &in, const Format *like, int level, const Naming &naming) {
        if (level > 0) {
            // A mask: 1-bit of about the image's size, sometimes anything.
            Format m;
            m.depth = ZEL_DEPTH_1U;
            m.rowAlign = 4 << in.ConsumeIntegralInRange<int>(0, 3);
            m.origin = in.ConsumeBool() ? 1 : 0;
            if (like != nullptr && in.ConsumeBool()) {
                // Widened first, because the image may be INT_MAX wide and adding up to 3 would
                // overflow. Results outside 1 to 4096 become 1, so a huge image does not get a
                // huge mask.
                const int64_t w =
                    static_cast<int64_t>(like->width) + in.ConsumeIntegralInRange<int>(-3, 3);
                const int64_t h =
                    static_cast<int64_t>(like->height) + in.ConsumeIntegralInRange<int>(-3, 3);
                m.width = w < 1 || w > 4096 ? 1 : static_cast<int>(w);
                m.height = h < 1 || h > 4096 ? 1 : static_cast<int>(h);
            } else {
                m.width = pickSize(in);
                m.height = pickSize(in);
            }
            format_ = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? pickFormat(in, nullptr) : m;
        } else {
            format_ = pickFormat(in, like);
        }
        const Format &f = format_;
        const uint64_t seed = in.ConsumeIntegral<uint32_t>();
        const bool sane = in.ConsumeIntegralInRange<int>(0, 7) != 0;

        // Companions first: creation takes them as arguments.
        if (in.ConsumeIntegralInRange<int>(0, 9) < 4) pickRoi(in);
        const int masking = in.ConsumeIntegralInRange<int>(0, 15);
        // An image has a mask in 5 of 16 draws and a mask has its own in 1 of 16. At level 2 the
        // condition is false, which ends the recursion.
        if (level == 0 ? masking < 5 : level == 1 && masking == 15) {  // masks of masks rarely
            mask_ = decode(in, &format_, level + 1);
        }
        const int tiling = in.ConsumeIntegralInRange<int>(0, 9);
        const bool tiled = tiling < 3 && level == 0 ? true : tiling == 9 && level > 0;
        if (tiled) pickTileInfo(in);

        char modelChars[4], seqChars[4];
        pickNaming(in, naming, modelChars, seqChars);
        const bool viaCreate = in.ConsumeBool();
        if (viaCreate) {
            const char *model = in.ConsumeIntegralInRange<int>(0, 31) == 0 ? nullptr : modelChars;
            const char *seq = in.ConsumeIntegralInRange<int>(0, 31) == 0 ? nullptr : seqChars;
            created_ =
                zelCreateImageHeader(f.nChannels, f.alphaChannel, f.depth, model, seq, f.dataOrder,
                                     f.origin, f.rowAlign, f.width, f.height, roiPtr_,
                                     mask_ ? mask_->header() : nullptr, nullptr, tileInfoPtr_);
            header_ = created_;
            // Returning here matters because the code below dereferences header_. The ROI, mask
            // and tile record stay owned by this object and are freed as usual.
            if (header_ == nullptr) return;  // refused: the call gets a null header
        } else {
            std::memset(&record_, 0, sizeof record_);
            record_.headerSize = static_cast<int>(sizeof(ZelImage));
            record_.nChannels = f.nChannels;
            record_.alphaChannel = f.alphaChannel;
            record_.depth = f.depth;
            std::memcpy(record_.colorModel, modelChars, 4);
            std::memcpy(record_.channelSeq, seqChars, 4);
            record_.dataOrder = f.dataOrder;
            record_.origin = f.origin;
            record_.rowAlign = f.rowAlign;
            record_.width = f.width;
            record_.height = f.height;
            record_.roi = roiPtr_;
            record_.maskImage = mask_ ? mask_->header() : nullptr;
            record_.tileInfo = tileInfoPtr_;
            const int64_t step = layoutStep(f.width, f.depth, f.nChannels, f.dataOrder, f.rowAlign);
            const int64_t planes = f.dataOrder == ZEL_ORDER_PLANE ? f.nChannels : 1;
            // A stride that does not fit int is recorded as 0, which makes dataSize 0 as well. The
            // header then reaches the library with an impossible layout and a one-byte block.
            record_.widthStep = step > 0 && step < INT_MAX ? static_cast<int>(step) : 0;
            // Three factors of up to 31 bits each can exceed 64 bits, so the size is formed in
            // 128.
            const __int128 size = static_cast<__int128>(record_.widthStep) * f.height * planes;
            record_.dataSize = size > 0 && size < INT_MAX ? static_cast<int>(size) : 0;
            header_ = &record_;
        }
        ZelImage &h = *header_;
        if (tiled) {
            server_ = std::make_unique<TileServer>();
            server_->setUp(
                h, tileInfo_.tileWidth, tileInfo_.tileHeight,
                static_cast<TileServer::Failure>(in.ConsumeIntegralInRange<int>(0, 4) == 0
                                                     ? in.ConsumeIntegralInRange<int>(1, 4)
                                                     : 0),
                seed, sane);
            // Can be filled in only now, since the server is laid out from the finished header.
            tileInfo_.userId = server_.get();
        }
        pickStride(in, h);
        // Runs after pickStride so that the block matches the final dataSize. A tiled image
        // normally has no pixel pointer; one time in 32 it gets both.
        if (!tiled || in.ConsumeIntegralInRange<int>(0, 31) == 0) allocatePixels(in, h, seed, sane);
        pickBorders(in, h);
        // A mask chain that loops back to the image.
        if (in.ConsumeIntegralInRange<int>(0, 31) == 0) h.maskImage = header_;
    }

    void pickRoi(FuzzedDataProvider &in) {
        const Format &f = format_;
        ZelROI &r = roi_;
        const int c = in.ConsumeIntegralInRange<int>(0, 9);
        // The upper end is raised to 1 when the channel count is not positive, because the
        // provider aborts on a range whose minimum exceeds its maximum. The sizes below are
        // clamped for the same reason.
        r.coi = c < 5   ? 0
                : c < 9 ? in.ConsumeIntegralInRange<int>(1, f.nChannels > 0 ? f.nChannels : 1)
                        : pickInt(in, -1, 5);
        const int w = f.width > 0 && f.width < 4096 ? f.width : 1;
        const int hh = f.height > 0 && f.height < 4096 ? f.height : 1;
        r.xOffset = in.ConsumeIntegralInRange<int>(0, 3) ? in.ConsumeIntegralInRange<int>(0, w - 1)
                                                         : pickInt(in, -8, w + 8);
        r.yOffset = in.ConsumeIntegralInRange<int>(0, 3) ? in.ConsumeIntegralInRange<int>(0, hh - 1)
                                                         : pickInt(in, -8, hh + 8);
        // Drawn independently of the offset, so a ROI can start inside and still run over the
        // edge: in a 40-pixel row, offset 30 with width 20 ends at 50.
        r.width = in.ConsumeIntegralInRange<int>(0, 3) ? in.ConsumeIntegralInRange<int>(1, w)
                                                       : pickInt(in, -2, w + 8);
        r.height = in.ConsumeIntegralInRange<int>(0, 3) ? in.ConsumeIntegralInRange<int>(1, hh)
                                                        : pickInt(in, -2, hh + 8);
        roiPtr_ = &roi_;
    }

    void pickTileInfo(FuzzedDataProvider &in) {
        static const int kTileSizes[] = {8, 16, 24, 32, 64, 128};
        std::memset(&tileInfo_, 0, sizeof tileInfo_);
        tileInfo_.callBack =
            in.ConsumeIntegralInRange<int>(0, 31) == 0 ? nullptr : &TileServer::callBack;
        tileInfo_.tileWidth = in.ConsumeIntegralInRange<int>(0, 15) == 0
                                  ? pickInt(in, -8, 40)
                                  : kTileSizes[in.ConsumeIntegralInRange<int>(0, 5)];
        tileInfo_.tileHeight = in.ConsumeIntegralInRange<int>(0, 15) == 0
                                   ? pickInt(in, -8, 40)
                                   : kTileSizes[in.ConsumeIntegralInRange<int>(0, 5)];
        tileInfoPtr_ = &tileInfo_;
    }

    // The stride of the formula, with padding, or (rarely) a wrong one.
    void pickStride(FuzzedDataProvider &in, ZelImage &h) {
        const int k = in.ConsumeIntegralInRange<int>(0, 15);
        if (k < 11) return;
        const int64_t planes = h.dataOrder == ZEL_ORDER_PLANE ? h.nChannels : 1;
        if (k < 14) {
            // Padding: mostly whole 4-byte words, sometimes rows off the element size
            // (which validation refuses for 16- and 32-bit images).
            const int pad = in.ConsumeIntegralInRange<int>(1, 64);
            // With a stride of 32 and a pad of 5 the result is 37 or 52. dataSize is recomputed
            // along with it, so the header stays consistent, and the change is dropped when either
            // value would not fit int.
            const int64_t step =
                static_cast<int64_t>(h.widthStep) + (in.ConsumeBool() ? pad : 4 * pad);
            const __int128 size = static_cast<__int128>(step) * h.height * planes;
            if (step < INT_MAX && size > 0 && size < INT_MAX) {
                h.widthStep = static_cast<int>(step);
                h.dataSize = static_cast<int>(size);
            }
        } else if (k == 14) {
            // Changes the stride alone, so it no longer agrees with dataSize; the next branch does
            // the reverse. Validation has to notice before pixels are touched.
            h.widthStep = pickInt(in, 0, h.widthStep);
        } else {
            h.dataSize = pickInt(in, 0, h.dataSize);
        }
    }

    // An exact block of dataSize bytes (one byte when dataSize is not positive).
    void allocatePixels(FuzzedDataProvider &in, ZelImage &h, uint64_t seed, bool sane) {
        if (in.ConsumeIntegralInRange<int>(0, 63) == 0) return;  // no data at all
        int64_t n = h.dataSize > 0 ? h.dataSize : 1;
        if (n > kMaxBuffer) {
            // Claims more than we hand out: shrink the claim, which validation must refuse
            // unless the layout really fits.
            n = 64;
            h.dataSize = 64;
        }
        pixels_ = static_cast<char *>(std::malloc(static_cast<size_t>(n)));
        // Float patterns are used for 32F alone; other depths take raw random bytes, which are
        // valid samples there.
        fillPixels(pixels_, static_cast<size_t>(n), seed, sane && h.depth == ZEL_DEPTH_32F);
        h.imageData = pixels_;
    }

    void pickBorders(FuzzedDataProvider &in, ZelImage &h) {
        const int k = in.ConsumeIntegralInRange<int>(0, 3);
        if (k == 0) return;
        if (k == 1) {
            zelSetBorderMode(&h, in.ConsumeIntegralInRange<int>(0, 3), ZEL_SIDE_ALL,
                             pickInt(in, -300, 300));
            return;
        }
        for (int side = 0; side < 4; ++side) {
            const int m = in.ConsumeIntegralInRange<int>(0, 7);
            // Written straight into the header, so the library's setter has no say in the value.
            // Seven draws of eight stay within 0 to 3; the last can be any int.
            h.borderModes[side] = m < 7 ? m & 3 : in.ConsumeIntegral<int>();
            h.borderValues[side] = pickInt(in, -300, 300);
        }
    }

    Format format_;
    ZelImage record_{};
    // Points at record_, equals created_, or is null after a refusal. It owns nothing; created_
    // tells the destructor whether there is a header to deallocate.
    ZelImage *header_ = nullptr;
    ZelImage *created_ = nullptr;
    ZelROI roi_{};
    ZelROI *roiPtr_ = nullptr;
    ZelTileInfo tileInfo_{};
    ZelTileInfo *tileInfoPtr_ = nullptr;
    std::unique_ptr<TileServer> server_;
    std::unique_ptr<FuzzImage> mask_;
    char *pixels_ = nullptr;
};

// Source and destination of a two-image operation. The destination usually
// shares the source's format; sometimes it is the source itself.
struct ImagePair {
    // These own the images, while the header pointers below merely borrow from them. dst stays
    // empty when the source header serves as both.
    std::unique_ptr<FuzzImage> src, dst;
    ZelImage *srcHeader = nullptr, *dstHeader = nullptr;

    explicit ImagePair(FuzzedDataProvider &in, const Naming &srcNaming = Naming(),
                       const Naming &dstNaming = Naming(), int sameHeaderOdds = 16) {
        src = FuzzImage::decode(in, nullptr, 0, srcNaming);
        srcHeader = src->header();
        if (in.ConsumeIntegralInRange<int>(0, sameHeaderOdds - 1) == 0) {
            dstHeader = srcHeader;
        } else {
            dst = FuzzImage::decode(in, &src->format(), 0, dstNaming);
            dstHeader = dst->header();
        }
        // Applied after the aliasing choice, so an in-place pair can end up with one null side and
        // one real header. The images themselves are kept and freed normally.
        if (in.ConsumeIntegralInRange<int>(0, 63) == 0) srcHeader = nullptr;
        if (in.ConsumeIntegralInRange<int>(0, 63) == 0) dstHeader = nullptr;
        FuzzImage::describe("src", srcHeader);
        if (dstHeader == srcHeader && srcHeader != nullptr) {
            if (FuzzImage::describing()) std::fprintf(stderr, "dst: the source header\n");
        } else {
            FuzzImage::describe("dst", dstHeader);
        }
    }
};

// One side of a ratio: mostly small, sometimes anything.
inline int pickRatioPart(FuzzedDataProvider &in) {
    return in.ConsumeIntegralInRange<int>(0, 15) == 0 ? pickInt(in, 1, 1000)
                                                      : in.ConsumeIntegralInRange<int>(1, 12);
}

// A reduction dst/src <= 1 most of the time.
inline void pickReduction(FuzzedDataProvider &in, int &dst, int &src) {
    src = pickRatioPart(in);
    // src is drawn first because it bounds dst: for src 8, dst is usually 1 to 8. A src of zero or
    // less cannot be the top of a range, so dst is then drawn freely, as it also is one time in
    // eight.
    dst = in.ConsumeIntegralInRange<int>(0, 7) == 0 || src <= 0
              ? pickRatioPart(in)
              : in.ConsumeIntegralInRange<int>(1, src);
}

inline int pickInterpolation(FuzzedDataProvider &in, int codes) {
    // Valid codes run from 0 to codes - 1, so 4 gives 0 to 3. One draw in sixteen goes through
    // pickInt to try codes outside that range.
    return in.ConsumeIntegralInRange<int>(0, 15) == 0
               ? pickInt(in, -1, 40)
               : in.ConsumeIntegralInRange<int>(0, codes - 1);
}

// A tiled image larger than limit on either axis (by default within a tile
// of INT_MAX).
inline bool hugeTiled(const ZelImage *a, const ZelImage *b, int limit = INT_MAX - 256) {
    // Null headers are skipped, and masks are not looked at.
    for (const ZelImage *h : {a, b})
        if (h != nullptr && h->tileInfo != nullptr && (h->width > limit || h->height > limit))
            return true;
    return false;
}

// A ROI whose offset plus size passes INT_MAX.
inline bool roiPastIntRange(const ZelImage *a, const ZelImage *b) {
    for (const ZelImage *h : {a, b}) {
        if (h == nullptr) continue;
        // Looks at the image and its direct mask, not further down the chain, so a mask that loops
        // back is harmless here. The cast gives both list entries one type, which the braced list
        // needs.
        for (const ZelImage *m : {h, static_cast<const ZelImage *>(h->maskImage)}) {
            if (m == nullptr || m->roi == nullptr) continue;
            // Summed in 64 bits, since the int sum is the very overflow being looked for: offset
            // INT_MAX with width 1 gives 2147483648 and counts as past the range.
            if (static_cast<int64_t>(m->roi->xOffset) + m->roi->width > INT_MAX ||
                static_cast<int64_t>(m->roi->yOffset) + m->roi->height > INT_MAX)
                return true;
        }
    }
    return false;
}

// Called after an operation: tiles still held after a call that reported
// nothing mean the library forgot a release.
inline void checkTilesReleased(const FuzzImage *im) {
    // A call that reported an error is excused. The count belongs to the latest CallScope, so
    // check before opening another. im is null for an in-place pair, and tiles held on a mask are
    // not included.
    if (im != nullptr && reports().count == 0 && im->outstandingTiles() != 0)
        finding("tiles left held after a quiet call");
}

}  // namespace fuzz

#endif
