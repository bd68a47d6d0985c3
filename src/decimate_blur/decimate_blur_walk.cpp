// Decimation with blur: regions, channels and produced size, the sampling
// tables with their end corrections, the geometry of a walk and the walks
// over plain images, a tiled source (in pieces of at most about 512 source
// pixels a side, each fetched as a border-filled block) and a tiled
// destination (one piece per tile, the source fetched as a block).
//
// Pixels outside the source come from its border rules on every walk. A
// plain walk reads the source image itself and counts them as 0, so it runs
// only when every side's rule gives 0; otherwise a source held in memory is
// walked in border-filled blocks like a tiled one.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "decimate_blur/decimate_blur_table.h"
#include "decimate_blur/decimate_blur_walk.h"
#include "frame/error.h"
#include "frame/memory.h"
#include "frame/pool.h"
#include "frame/thread_count.h"
#include "image/image.h"
#include "image/tile_walk.h"

namespace {

constexpr const char *kFunc = "zelDecimateBlur";
constexpr const char *kFile = "zeldext";
// Sites of failures while running (not argument checks).
constexpr int kLineNoMemory = 1660;       // tables, column sums, row buffers
constexpr int kLineNoBlockMemory = 1661;  // bordered block of a plain source
constexpr int kLineNoReadTile = 1662;     // bordered block of a tiled source
constexpr int kLineNoWriteTile = 1663;    // destination tile not delivered
constexpr int kLineNoBandMemory = 1664;   // a band of a plain walk

void reportNoMemory(int line) {
    ownReportError(ZEL_STS_NO_MEMORY, kFunc, "Allocation failure", kFile, line);
}

int roundUp8(int64_t n) { return static_cast<int>((n + 7) / 8 * 8); }

// Column-sum entries for a walk over blockW columns.
int64_t sumEntries(int64_t blockW, int xMask) {
    const int64_t need = blockW + 2 * int64_t(xMask);
    return need % 8 == 0 ? need + 8 : (need + 16 + 7) / 8 * 8;
}

// Zeroes the first `zeroed` bytes (all of them by default).
void *allocate(int64_t bytes, int64_t zeroed = -1) {
    if (bytes <= 0 || bytes > INT_MAX) return nullptr;
    void *p = ownMalloc(static_cast<int>(bytes));
    if (p) std::memset(p, 0, static_cast<size_t>(zeroed < 0 ? bytes : zeroed));
    return p;
}

struct Region {
    int x, y, w, h;
};

// ROI offsets and the ROI size cut to the image (whole image without ROI).
Region clippedRegion(const ZelImage *image) {
    if (!ownHasRoi(image)) return {0, 0, image->width, image->height};
    Region g{ownRoiX(image), ownRoiY(image), ownRoiWidth(image), ownRoiHeight(image)};
    if (int64_t(g.x) + g.w > image->width) g.w = image->width - g.x;
    if (int64_t(g.y) + g.h > image->height) g.h = image->height - g.y;
    return g;
}

int channelsOf(const ZelImage *image) {
    if (ownRoiCoi(image) > 0) return 1;
    return image->alphaChannel != 0 ? image->nChannels - 1 : image->nChannels;
}

int firstChannelOf(const ZelImage *image) {
    return ownRoiCoi(image) > 0 ? ownRoiCoi(image) - 1 : 0;
}

int elementBytes(int depth) { return ownDepthBytes(depth); }

// True when every side's border rule fills with 0 (the default rule).
bool bordersAreZero(const ZelImage *image) {
    for (int side = 0; side < 4; ++side)
        if ((image->borderModes[side] & 3) != ZEL_BORDER_CONSTANT || image->borderValues[side] != 0)
            return false;
    return true;
}

// Everything one call needs besides the images.
struct Job {
    const ZelImage *src;
    ZelImage *dst;
    Region s, d;  // clipped source region; destination origin and produced size
    int interp, E, c;
    DecimateBlurState st;
    int colLen, rowLen;
    DecimateBlurTables t;
};

void runKernel(const Job &job, const DecimateBlurState &st, const DecimateBlurTables &t, void *sums,
               float *const *bufs) {
    const DecimateBlurKernels &k = ownDecimateBlurKernels();
    const int d = ownDecimateBlurDepthIndex(job.src->depth);
    // The twins read ahead of what they store: a destination sharing bytes
    // with the source takes the reference's order of reads and writes.
    const bool twin = k.twin[d].nn && ownDecimateBlurFastFits(st, job.src->depth) &&
                      !ownPixelsOverlap(job.src, job.dst);
    const DecimateBlurSet &set = twin ? k.twin[d] : k.reference[d];
    if (job.interp == ZEL_INTER_NN) set.nn(st, t.cols, t.rows, sums);
    else
        (job.interp == ZEL_INTER_LINEAR ? set.linear : set.cubic)(st, t.cols, t.rows, sums,
                                                                  t.colFrac, t.rowFrac, bufs);
}

// Working buffers of a walk: column sums, and for linear and cubic the row
// buffers (cubic also a row of box sums as floats).
struct Buffers {
    OwnBlock sums, rows;
    float *bufs[5] = {};
    int64_t sumBytes = 0, clearBytes = 0, rowBytes = 0;

    // Back to the zeros of a new allocation, for a buffer set used again.
    void clear() {
        std::memset(sums.get(), 0, static_cast<size_t>(clearBytes));
        if (rows) std::memset(rows.get(), 0, static_cast<size_t>(rowBytes));
    }

    bool allocate(const Job &job, int64_t maxBlockW, int maxCols) {
        // Room for the column sums of every channel of a pixel-order row
        // side by side (the faster kernels keep them so).
        const int64_t side = job.st.planar ? 1 : job.st.srcPix;
        const int64_t entries = sumEntries(maxBlockW, job.st.xMask) * side;
        const int depth = job.src->depth;
        sumBytes = entries * (depth == ZEL_DEPTH_32F ? 4 : 8);
        // The faster 8u and 16u kernels lay their box rows and plans out
        // after the sums; no result depends on what lies there before they
        // write it, so only the sums start (and are cleared back to) zero.
        clearBytes = sumBytes;
        if (depth == ZEL_DEPTH_8U || depth == ZEL_DEPTH_16U)
            sumBytes = std::max(sumBytes, ownDecimateBlurScratchWords(entries) * 4);
        sums.reset(::allocate(sumBytes, clearBytes));
        if (!sums) return false;
        if (job.interp == ZEL_INTER_NN) return true;
        // Linear gets a third row for the faster kernels' vertical pass.
        const int nBufs = job.interp == ZEL_INTER_LINEAR ? 3 : 4;
        const int64_t rowLen = roundUp8(int64_t(maxCols) + 8) * side;
        const int64_t boxLen = job.interp == ZEL_INTER_CUBIC ? roundUp8(maxBlockW + 8) * side : 0;
        rowBytes = (nBufs * rowLen + boxLen) * int64_t(sizeof(float));
        rows.reset(::allocate(rowBytes));
        if (!rows) return false;
        for (int i = 0; i < nBufs; ++i) bufs[i] = rows.as<float>() + i * rowLen;
        if (boxLen) bufs[4] = rows.as<float>() + nBufs * rowLen;
        return true;
    }
};

// Sub-tables of a piece: entries relative to the piece's first entry.
struct PieceTables {
    OwnBlock block;
    DecimateBlurTables t{};
    int colLen = 0, rowLen = 0;
    int64_t bytes = 0;

    void clear() { std::memset(block.get(), 0, static_cast<size_t>(bytes)); }

    bool allocate(const Job &job, int maxCols, int maxRows) {
        colLen = roundUp8(int64_t(maxCols) + 8);
        rowLen = maxRows + job.interp + 2;
        const bool frac = job.interp != ZEL_INTER_NN;
        const int64_t words = int64_t(colLen + rowLen) * (frac ? 2 : 1);
        bytes = words * 4;
        block.reset(::allocate(bytes));
        if (!block) return false;
        t.cols = block.as<int>();
        t.rows = t.cols + colLen;
        if (frac) {
            t.colFrac = reinterpret_cast<float *>(t.rows + rowLen);
            t.rowFrac = t.colFrac + colLen;
        }
        return true;
    }

    void fill(const Job &job, int x0, int w, int y0, int h) {
        const int nc = w + job.interp, nr = h + job.interp + 2;
        for (int k = 0; k < colLen; ++k) {
            t.cols[k] = k < nc ? job.t.cols[x0 + k] - job.t.cols[x0] : 0;
            if (t.colFrac) t.colFrac[k] = k < nc ? job.t.colFrac[x0 + k] : 0.0f;
        }
        for (int k = 0; k < nr; ++k) {
            t.rows[k] = job.t.rows[y0 + k] - job.t.rows[y0];
            if (t.rowFrac) t.rowFrac[k] = job.t.rowFrac[y0 + k];
        }
    }
};

// Source columns a piece of w destination columns from column x0 covers.
int64_t pieceBlockW(const Job &job, int x0, int w) {
    return int64_t(job.t.cols[x0 + w - 1]) - job.t.cols[x0] + 1 + job.st.xMask + job.E - 1;
}

// The block's first source column and row for a piece from (x0, y0).
int blockX(const Job &job, int x0) { return job.s.x + job.t.cols[x0] - job.st.xMask / 2 - job.c; }
int blockY(const Job &job, int y0) { return job.s.y + job.t.rows[y0] - job.st.yMask / 2 - job.c; }

// Completes the state for a piece whose block is at `block`.
void useBlock(const Job &job, DecimateBlurState &st, const char *block, int step) {
    st.src = block;
    st.srcStep = step;
    st.srcBit = 0;
    const int es = elementBytes(job.src->depth);
    st.srcPlane = job.src->dataOrder == ZEL_ORDER_PLANE && es > 0
                      ? int64_t(st.blockLast + 1) * (step / es)
                      : 1;
}

// Fetches the block a piece reads and completes the state for it. False
// (reported) when the block cannot be had.
bool fetchBlock(const Job &job, DecimateBlurState &st, int x0, int y0, OwnBlock &block) {
    int step = 0;
    block.reset(ownGetBorderedBlock(job.src, blockX(job, x0), blockY(job, y0), st.blockW,
                                    st.blockLast + 1, &step));
    if (!block) {
        if (job.src->tileInfo)
            ownReportError(ZEL_STS_ERROR, kFunc, "Error get tile to read", kFile, kLineNoReadTile);
        else reportNoMemory(kLineNoBlockMemory);
        return false;
    }
    useBlock(job, st, block.as<char>(), step);
    return true;
}

void pieceState(DecimateBlurState &st, const PieceTables &pt, int w, int h) {
    st.srcRows = pt.t.rows[h - 1] + 1;
    st.srcCols = pt.t.cols[w - 1] + 1;
    st.dstCols = w;
    st.dstRows = h;
    st.direct = 0;
}

// Plain images in bands of destination rows. A band walks the source from
// the first row its outputs read, with the row table rebased there, so its
// column sums are those the whole walk holds at that row: exact sums for
// integer depths. 32F sums in single precision depend on where the walk
// starts, so 32F walks every row in one band per channel: each channel's
// walk keeps its own column sums and row buffers and writes its channel
// alone, the bytes of the walk over all channels. A split call has every
// band's buffers and row table, one set per thread, before any band writes.
void walkPlain(Job &job) {
    struct Slot {
        Buffers b;
        OwnBlock rows;
    };
    std::unique_ptr<Slot[]> slots;
    bool split = false;
    auto prepare = [&](int count, int maxRows) {
        split = true;
        slots.reset(new (std::nothrow) Slot[count]);
        if (!slots) return false;
        const int64_t blockW = int64_t{job.s.w} + job.st.xMask + job.E - 1;
        for (int i = 0; i < count; ++i) {
            slots[i].rows.reset(ownMallocWords(maxRows + job.interp + 2));
            if (!slots[i].rows || !slots[i].b.allocate(job, blockW, job.d.w)) return false;
        }
        return true;
    };
    auto band = [&](int slot, int y0, int y1) {
        const int h = y1 - y0;
        DecimateBlurState st = job.st;
        DecimateBlurTables t = job.t;
        OwnBlock ownRows;
        int srcY = job.s.y;
        if (y0 > 0) {
            srcY += job.t.rows[y0];
            const int n = h + job.interp + 2;
            if (slot < 0) ownRows.reset(ownMallocWords(n));
            int *rows = slot < 0 ? ownRows.as<int>() : slots[slot].rows.as<int>();
            if (!rows) return false;
            for (int k = 0; k < n; ++k) rows[k] = job.t.rows[y0 + k] - job.t.rows[y0];
            t.rows = rows;
            if (t.rowFrac) t.rowFrac += y0;
        }
        st.srcCols = job.s.w;
        st.dstCols = job.d.w;
        st.dstRows = h;
        ownDecimateBlurGeometry(
            {job.src, job.dst, job.s.x, srcY, job.d.x, job.d.y + y0, job.interp}, st);
        Buffers own;
        Buffers &b = slot < 0 ? own : slots[slot].b;
        if (slot < 0 && !b.allocate(job, st.blockW, job.d.w)) return false;
        if (slot >= 0) b.clear();
        runKernel(job, st, t, b.sums.get(), b.bufs);
        return true;
    };
    if (job.src->depth == ZEL_DEPTH_32F) {
        std::unique_ptr<Buffers[]> sets;
        auto prepareChannels = [&](int count, int) {
            split = true;
            sets.reset(new (std::nothrow) Buffers[count]);
            if (!sets) return false;
            for (int i = 0; i < count; ++i)
                if (!sets[i].allocate(job, int64_t{job.s.w} + job.st.xMask + job.E - 1, job.d.w))
                    return false;
            return true;
        };
        auto channels = [&](int slot, int n0, int n1) {
            if (slot < 0) return band(-1, 0, job.d.h);
            DecimateBlurState st = job.st;
            st.srcCols = job.s.w;
            st.dstCols = job.d.w;
            st.dstRows = job.d.h;
            ownDecimateBlurGeometry(
                {job.src, job.dst, job.s.x, job.s.y, job.d.x, job.d.y, job.interp}, st);
            st.nCh = n1 - n0;
            st.srcChan += n0;
            st.dstChan += n0;
            Buffers &b = sets[slot];
            b.clear();
            runKernel(job, st, job.t, b.sums.get(), b.bufs);
            return true;
        };
        const int64_t work =
            (int64_t{job.s.w} * job.s.h + int64_t{job.d.w} * job.d.h) * job.st.nCh * 2;
        if (!ownRunSlotBands(job.st.nCh, ownPixelsOverlap(job.src, job.dst) ? -1 : work,
                             prepareChannels, channels))
            reportNoMemory(split ? kLineNoBandMemory : kLineNoMemory);
        return;
    }
    const int64_t work = (int64_t{job.s.w} * job.s.h + int64_t{job.d.w} * job.d.h) * job.st.nCh * 2;
    if (!ownRunSlotBands(job.d.h, ownPixelsOverlap(job.src, job.dst) ? -1 : work, prepare, band))
        reportNoMemory(split ? kLineNoBandMemory : kLineNoMemory);
}

// A source in memory with border rules, on more than one thread: bands of
// destination rows, each one piece as wide as the rectangle with its own
// block and buffers. Integer sums do not depend on how the rectangle is cut,
// so the bytes are those of the piece walk; 32F keeps the piece walk. A
// split call has every band's block, buffers and tables, one set per
// thread, before any band writes; a call in one band allocates and reports
// as a piece does.
// One thread's block, buffers and tables in a split block walk.
struct Slot {
    Buffers b;
    PieceTables pt;
    OwnBlock block;
};

void walkBlocksInBands(Job &job) {
    std::unique_ptr<Slot[]> slots;
    int blockBytes = 0;
    bool split = false;
    const int64_t blockW = pieceBlockW(job, 0, job.d.w);
    auto prepare = [&](int count, int maxRows) {
        split = true;
        // The tallest block of a band of maxRows rows (the row table rises,
        // so a shorter band at the end reads no more rows).
        int span = 0;
        for (int y0 = 0; y0 + maxRows <= job.d.h; ++y0)
            span = std::max(span, job.t.rows[y0 + maxRows - 1] - job.t.rows[y0]);
        const int64_t blockRows = int64_t{span} + 1 + job.st.yMask + job.E;
        if (blockW > INT_MAX || blockRows > INT_MAX) return false;
        blockBytes = ownBorderedBlockBytes(job.src, blockX(job, 0), static_cast<int>(blockW),
                                           static_cast<int>(blockRows));
        if (blockBytes == 0) return false;
        slots.reset(new (std::nothrow) Slot[count]);
        if (!slots) return false;
        for (int i = 0; i < count; ++i) {
            Slot &sl = slots[i];
            sl.block.reset(ownMalloc(blockBytes));
            if (!sl.block || !sl.b.allocate(job, blockW, job.d.w) ||
                !sl.pt.allocate(job, job.d.w, maxRows))
                return false;
        }
        return true;
    };
    auto band = [&](int slot, int y0, int y1) {
        const int h = y1 - y0;
        Buffers ownB;
        PieceTables ownPt;
        Buffers &b = slot < 0 ? ownB : slots[slot].b;
        PieceTables &pt = slot < 0 ? ownPt : slots[slot].pt;
        if (slot < 0 && (!b.allocate(job, blockW, job.d.w) || !pt.allocate(job, job.d.w, h))) {
            reportNoMemory(kLineNoMemory);
            return false;
        }
        if (slot >= 0) {
            b.clear();
            pt.clear();
        }
        pt.fill(job, 0, job.d.w, y0, h);
        DecimateBlurState st = job.st;
        pieceState(st, pt, job.d.w, h);
        ownDecimateBlurGeometry({nullptr, job.dst, 0, 0, job.d.x, job.d.y + y0, job.interp}, st);
        OwnBlock block;
        if (slot < 0) {
            if (!fetchBlock(job, st, 0, y0, block)) return false;
        } else {
            int step = 0;
            char *pixels = slots[slot].block.as<char>();
            if (!ownFillBorderedBlock(job.src, blockX(job, 0), blockY(job, y0), st.blockW,
                                      st.blockLast + 1, pixels, blockBytes, &step))
                return false;
            useBlock(job, st, pixels, step);
        }
        if (job.src->depth == ZEL_DEPTH_1U) std::memset(b.sums.get(), 0, size_t(b.sumBytes));
        runKernel(job, st, pt.t, b.sums.get(), b.bufs);
        return true;
    };
    const int64_t work = (int64_t{job.s.w} * job.s.h + int64_t{job.d.w} * job.d.h) * job.st.nCh * 2;
    // One band reports its own failure where it happened.
    if (!ownRunSlotBands(job.d.h, ownPixelsOverlap(job.src, job.dst) ? -1 : work, prepare, band) &&
        split)
        reportNoMemory(kLineNoBandMemory);
}

void walkPieces(Job &job, int nx, int ny);

void walkTiledSource(Job &job) {
    int nx, ny;
    ownDecimateBlurPieces(job.src, job.d.w, job.d.h, &nx, &ny);
    const int pw = job.d.w / nx, ph = job.d.h / ny;
    auto width = [&](int px) { return px == nx - 1 ? pw + job.d.w % nx : pw; };
    auto height = [&](int py) { return py == ny - 1 ? ph + job.d.h % ny : ph; };
    // Buffers fit the widest piece.
    int64_t maxBlockW = 0;
    for (int px = 0; px < nx; ++px) {
        const int64_t bw = pieceBlockW(job, px * pw, width(px));
        if (bw > maxBlockW) maxBlockW = bw;
    }
    // Piece i (left to right, top to bottom) with its state, the block not
    // yet fetched.
    auto pieceOf = [&](int i, PieceTables &pt, DecimateBlurState &st, int *x0, int *y0) {
        const int px = i % nx, py = i / nx;
        *x0 = px * pw;
        *y0 = py * ph;
        pt.fill(job, *x0, width(px), *y0, height(py));
        st = job.st;
        pieceState(st, pt, width(px), height(py));
        ownDecimateBlurGeometry({nullptr, job.dst, 0, 0, job.d.x + *x0, job.d.y + *y0, job.interp},
                                st);
    };
    // A 32F source in memory: the pieces on the pool. Each piece's walk is
    // its own (its column sums and row buffers start afresh), so they run in
    // any order with the bytes of the walk one after the other. A split
    // call has every band's block, buffers and tables, one set per thread,
    // before any band writes.
    if (!job.src->tileInfo && job.src->depth == ZEL_DEPTH_32F) {
        std::unique_ptr<Slot[]> slots;
        int blockBytes = 0;
        bool split = false;
        auto prepare = [&](int count, int) {
            split = true;
            slots.reset(new (std::nothrow) Slot[count]);
            if (!slots) return false;
            for (int i = 0; i < count; ++i)
                if (!slots[i].b.allocate(job, maxBlockW, width(nx - 1)) ||
                    !slots[i].pt.allocate(job, width(nx - 1), height(ny - 1)))
                    return false;
            // The largest block of a piece.
            for (int i = 0; i < nx * ny; ++i) {
                DecimateBlurState st;
                int x0, y0;
                pieceOf(i, slots[0].pt, st, &x0, &y0);
                const int bytes =
                    ownBorderedBlockBytes(job.src, blockX(job, x0), st.blockW, st.blockLast + 1);
                if (bytes == 0) return false;
                blockBytes = std::max(blockBytes, bytes);
            }
            for (int i = 0; i < count; ++i) {
                slots[i].block.reset(ownMalloc(blockBytes));
                if (!slots[i].block) return false;
            }
            return true;
        };
        auto band = [&](int slot, int i0, int i1) {
            if (slot < 0) return walkPieces(job, nx, ny), true;
            Slot &sl = slots[slot];
            for (int i = i0; i < i1; ++i) {
                sl.b.clear();
                sl.pt.clear();
                DecimateBlurState st;
                int x0, y0, step = 0;
                pieceOf(i, sl.pt, st, &x0, &y0);
                if (!ownFillBorderedBlock(job.src, blockX(job, x0), blockY(job, y0), st.blockW,
                                          st.blockLast + 1, sl.block.as<char>(), blockBytes, &step))
                    return false;
                useBlock(job, st, sl.block.as<char>(), step);
                st.sumLen = static_cast<int>(sl.b.sumBytes / 4);
                runKernel(job, st, sl.pt.t, sl.b.sums.get(), sl.b.bufs);
            }
            return true;
        };
        const int64_t work =
            (int64_t{job.s.w} * job.s.h + int64_t{job.d.w} * job.d.h) * job.st.nCh * 2;
        if (!ownRunSlotBands(nx * ny, ownPixelsOverlap(job.src, job.dst) ? -1 : work, prepare,
                             band) &&
            split)
            reportNoMemory(kLineNoBandMemory);
        return;
    }
    walkPieces(job, nx, ny);
}

// Scratch of the bands of a tiled walk's pieces: buffers and tables for
// pieces up to maxW x maxH destination pixels reading blocks up to
// maxBlockW columns, one set per thread taking part, had on the caller's
// thread before a piece's bands start and kept for the walk's later pieces.
struct PieceBands {
    struct Slot {
        Buffers b;
        PieceTables pt;
    };
    PieceBands(const Job &j, int64_t blockW, int w, int h)
        : job(j), maxBlockW(blockW), maxW(w), maxH(h) {}
    const Job &job;
    int64_t maxBlockW;
    int maxW, maxH;
    std::unique_ptr<Slot[]> slots;
    int capacity = 0, had = 0;

    bool reserve(int count) {
        if (count > capacity) {
            slots.reset(new (std::nothrow) Slot[count]);
            capacity = slots ? count : 0;
            had = 0;
            if (!slots) return false;
        }
        for (; had < count; ++had)
            if (!slots[had].b.allocate(job, maxBlockW, maxW) ||
                !slots[had].pt.allocate(job, maxW, maxH))
                return false;
        return true;
    }
};

// The kernel over the w x h piece from destination column x0 and row y0 of
// the walk, whose state `st` (block included) and tables `pt` are
// complete, written to dst from (dstX, dstY). Integer and bit sums do not
// depend on where a walk starts, so the piece runs in bands of its rows,
// each walking the piece's block from the first row its outputs read with
// buffers and tables of `bands`, had before any band writes; 32F runs as
// one band on `b`. False (reported) when a split piece's scratch cannot be
// had.
bool runPiece(const Job &job, DecimateBlurState &st, const PieceTables &pt, Buffers &b,
              PieceBands &bands, const ZelImage *dst, int dstX, int dstY, int x0, int y0, int w,
              int h) {
    bool split = false;
    auto prepare = [&](int count, int) {
        split = true;
        return bands.reserve(count);
    };
    auto band = [&](int slot, int r0, int r1) {
        if (slot < 0) {
            if (job.src->depth == ZEL_DEPTH_32F) st.sumLen = static_cast<int>(b.sumBytes / 4);
            if (job.src->depth == ZEL_DEPTH_1U) std::memset(b.sums.get(), 0, size_t(b.sumBytes));
            runKernel(job, st, pt.t, b.sums.get(), b.bufs);
            return true;
        }
        PieceBands::Slot &sl = bands.slots[slot];
        sl.b.clear();
        sl.pt.clear();
        sl.pt.fill(job, x0, w, y0 + r0, r1 - r0);
        DecimateBlurState bs = job.st;
        pieceState(bs, sl.pt, w, r1 - r0);
        ownDecimateBlurGeometry({nullptr, dst, 0, 0, dstX, dstY + r0, job.interp}, bs);
        const int first = job.t.rows[y0 + r0] - job.t.rows[y0];
        bs.src = st.src + int64_t{first} * st.srcStep;
        bs.srcStep = st.srcStep;
        bs.srcBit = 0;
        bs.srcPlane = st.srcPlane;
        runKernel(job, bs, sl.pt.t, sl.b.sums.get(), sl.b.bufs);
        return true;
    };
    const int64_t work =
        job.src->depth == ZEL_DEPTH_32F
            ? int64_t{-1}
            : (int64_t{st.blockW} * (st.blockLast + 1) + int64_t{w} * h) * job.st.nCh * 2;
    if (ownRunSlotBands(h, work, prepare, band) || !split) return true;
    reportNoMemory(kLineNoBandMemory);
    return false;
}

// The pieces of a tiled (or border-filled) source one after the other.
void walkPieces(Job &job, int nx, int ny) {
    const int pw = job.d.w / nx, ph = job.d.h / ny;
    auto width = [&](int px) { return px == nx - 1 ? pw + job.d.w % nx : pw; };
    auto height = [&](int py) { return py == ny - 1 ? ph + job.d.h % ny : ph; };
    int64_t maxBlockW = 0;
    for (int px = 0; px < nx; ++px)
        maxBlockW = std::max(maxBlockW, pieceBlockW(job, px * pw, width(px)));
    Buffers b;
    PieceTables pt;
    if (!b.allocate(job, maxBlockW, width(nx - 1)) ||
        !pt.allocate(job, width(nx - 1), height(ny - 1)))
        return reportNoMemory(kLineNoMemory);
    PieceBands bands(job, maxBlockW, width(nx - 1), height(ny - 1));
    for (int py = 0; py < ny; ++py)
        for (int px = 0; px < nx; ++px) {
            const int x0 = px * pw, y0 = py * ph, w = width(px), h = height(py);
            pt.fill(job, x0, w, y0, h);
            DecimateBlurState st = job.st;
            pieceState(st, pt, w, h);
            ownDecimateBlurGeometry(
                {nullptr, job.dst, 0, 0, job.d.x + x0, job.d.y + y0, job.interp}, st);
            OwnBlock block;
            if (!fetchBlock(job, st, x0, y0, block) ||
                !runPiece(job, st, pt, b, bands, job.dst, job.d.x + x0, job.d.y + y0, x0, y0, w, h))
                return;
        }
}

void walkTiledDestination(Job &job) {
    ZelImage *dst = job.dst;
    ZelTileInfo *tiles = dst->tileInfo;
    const int tw = tiles->tileWidth, th = tiles->tileHeight;
    // A tile row longer than the int range cannot be addressed.
    const int rowStride = ownTileRowStride(dst);
    if (rowStride <= 0) {
        ownReportError(ZEL_STS_ERROR, kFunc, "Error get tile to write", kFile, kLineNoWriteTile);
        return;
    }
    // The largest piece of the walk, for the buffers.
    int64_t maxBlockW = 0;
    int maxW = 0, maxH = 0;
    ownForEachPiece(job.d.x, job.d.y, job.d.w, job.d.h, tw, th, [&](const OwnTilePiece &p) {
        maxBlockW = std::max(maxBlockW, pieceBlockW(job, p.x - job.d.x, p.w));
        maxW = std::max(maxW, p.w);
        maxH = std::max(maxH, p.h);
        return true;
    });
    Buffers b;
    PieceTables pt;
    if (!b.allocate(job, maxBlockW, maxW) || !pt.allocate(job, maxW, maxH))
        return reportNoMemory(kLineNoMemory);
    PieceBands bands(job, maxBlockW, maxW, maxH);

    // A header describing one tile held in memory.
    ZelImage tile = *dst;
    tile.width = tw;
    tile.height = th;
    tile.widthStep = rowStride;
    tile.tileInfo = nullptr;
    tile.roi = nullptr;
    tile.maskImage = nullptr;
    ownForEachPiece(job.d.x, job.d.y, job.d.w, job.d.h, tw, th, [&](const OwnTilePiece &p) {
        const int x0 = p.x - job.d.x, y0 = p.y - job.d.y, w = p.w, h = p.h;
        pt.fill(job, x0, w, y0, h);
        OwnTile held(dst, p.col, p.row, ZEL_TILE_WRITE);
        if (!held) {
            ownReportError(ZEL_STS_ERROR, kFunc, "Error get tile to write", kFile,
                           kLineNoWriteTile);
            return false;
        }
        tile.imageData = held.data();
        tile.dataSize = static_cast<int>(std::min<int64_t>(
            INT_MAX, int64_t(tile.widthStep) * th *
                         (dst->dataOrder == ZEL_ORDER_PLANE ? dst->nChannels : 1)));
        DecimateBlurState st = job.st;
        pieceState(st, pt, w, h);
        ownDecimateBlurGeometry({nullptr, &tile, 0, 0, p.cellX, p.cellY, job.interp}, st);
        OwnBlock block;
        return fetchBlock(job, st, x0, y0, block) &&
               runPiece(job, st, pt, b, bands, &tile, p.cellX, p.cellY, x0, y0, w, h);
    });
}

}  // namespace

int ownDecimateBlurTablesNN(int dstW, int colLen, int rowLen, double xStep, double yStep, int *cols,
                            int *rows, int *srcW, int *srcH) {
    GridRounding nearest;
    const int dstH = rowLen - 2;
    double pos = 0.5;
    for (int k = 0; k < colLen; ++k, pos += xStep)
        cols[k] = k < dstW ? ownFloorByRounding(pos + 0.00001) : 0;
    pos = 0.5;
    for (int k = 0; k < rowLen; ++k, pos += yStep) rows[k] = ownFloorByRounding(pos + 0.00001);
    const int oldH = *srcH;
    if (rows[dstH - 1] > *srcH - 1) rows[dstH - 1] = *srcH - 1;
    else *srcH = rows[dstH - 1] + 1;
    if (cols[dstW - 1] > *srcW - 1) cols[dstW - 1] = *srcW - 1;
    else *srcW = cols[dstW - 1] + 1;
    return oldH - *srcH;
}

int ownDecimateBlurTables(int dstW, int colLen, int rowLen, double xStep, double yStep, int *cols,
                          int *rows, float *colFrac, float *rowFrac, int *srcW, int *srcH,
                          int interpPlus2) {
    GridRounding nearest;
    const int interp = interpPlus2 - 2;
    const int dstH = rowLen - interpPlus2;
    const int meaningful = dstW + interp;
    double pos = 0.0;
    for (int k = 0; k < colLen; ++k, pos += xStep) {
        if (k < meaningful) {
            cols[k] = ownFloorByRounding(pos + 0.00001);
            colFrac[k] = static_cast<float>(pos - cols[k]);
        } else {
            cols[k] = 0;
            colFrac[k] = 0.0f;
        }
    }
    pos = 0.0;
    for (int k = 0; k < rowLen; ++k, pos += yStep) {
        rows[k] = ownFloorByRounding(pos + 0.00001);
        rowFrac[k] = static_cast<float>(pos - rows[k]);
    }
    const int oldH = *srcH;
    if (rows[dstH - 1] > *srcH - 1) rows[dstH - 1] = *srcH - 1;
    else *srcH = rows[dstH - 1] + 1;
    const int e = meaningful - 1;
    if (cols[e] > *srcW - 1) cols[e] = *srcW;
    else *srcW = cols[e];
    return oldH - *srcH;
}

void ownDecimateBlurPieces(const ZelImage *srcImage, int dstW, int dstH, int *nx, int *ny) {
    auto count = [](int size) { return size <= 512 ? 1 : size <= 1024 ? 2 : size / 512; };
    int x = count(srcImage->width), y = count(srcImage->height);
    if (dstH / y <= 16) y = 2;
    if (dstW / x <= 16) x = 2;
    if (dstW < 16) x = 1;
    if (dstH < 16) y = 1;
    *nx = x;
    *ny = y;
}

void ownDecimateBlurGeometry(const DecimateBlurPiece &piece, DecimateBlurState &st) {
    const ZelImage *srcImage = piece.src, *dstImage = piece.dst;
    const int xMask = st.xMask, yMask = st.yMask, interpolate = piece.interpolate;
    const int srcX = piece.srcX, srcY = piece.srcY, dstX = piece.dstX, dstY = piece.dstY;
    const int E = interpolate == ZEL_INTER_CUBIC ? 3 : interpolate;
    const int c = interpolate == ZEL_INTER_CUBIC ? 1 : 0;
    const int es = elementBytes(dstImage->depth);
    const bool planar = dstImage->dataOrder == ZEL_ORDER_PLANE;
    const bool bits = dstImage->depth == ZEL_DEPTH_1U;
    st.dstStep = dstImage->widthStep;
    st.blockW = st.srcCols + xMask + E - 1;
    st.blockLast = st.srcRows + yMask + E - 1;
    if (srcImage) {
        st.srcStep = srcImage->widthStep;
        // The box area starts xMask / 2 + c columns and yMask / 2 + c rows
        // before the region; its parts outside the image are never read.
        const int left = srcX - xMask / 2 - c;
        const int L = std::max(0, -left);
        const int R =
            static_cast<int>(std::max<int64_t>(0, int64_t(left) + st.blockW - srcImage->width));
        st.firstCol = L;
        st.lastCol = st.blockW - R;
        st.sumLen = st.blockW;
        const int firstColRead = std::max(0, left);
        // Rows: the box of walk step r covers rows top + r .. top + r + yMask - 1;
        // its in-image rows are counted, rows leave once they are inside.
        const int top = srcY - yMask / 2 - c;
        const int H = srcImage->height;
        const int firstRowRead = std::max(0, top);
        st.initRows = static_cast<int>(std::min<int64_t>(H, int64_t(top) + yMask) - firstRowRead);
        st.growRows = std::max(0, -top);
        st.shrinkFrom = static_cast<int>(std::min<int64_t>(INT_MAX, int64_t(H) - top - yMask));
        const ZelImage *s = srcImage;
        if (bits) {
            st.src = s->imageData + int64_t(firstRowRead) * st.srcStep;
            st.srcBit = firstColRead;
        } else {
            const int64_t pix = planar ? 1 : s->nChannels;
            st.src = s->imageData + int64_t(firstRowRead) * st.srcStep + firstColRead * pix * es;
            st.srcBit = 0;
        }
        st.srcPlane = planar && !bits ? int64_t(s->height) * (s->widthStep / es) : 1;
    } else {
        // A border-filled block of blockLast + 1 rows: every row is inside.
        st.initRows = yMask;
        st.growRows = 0;
        st.shrinkFrom = st.blockLast + 1 - yMask;
        st.firstCol = 0;
        st.lastCol = st.blockW;
        st.sumLen = 0;
    }
    if (bits) {
        st.dst = dstImage->imageData + int64_t(dstY) * st.dstStep;
        st.dstBit = dstX;
    } else {
        const int64_t pix = planar ? 1 : dstImage->nChannels;
        st.dst = dstImage->imageData + int64_t(dstY) * st.dstStep + dstX * pix * es;
        st.dstBit = 0;
    }
    st.dstPlane = planar && !bits ? int64_t(dstImage->height) * (dstImage->widthStep / es) : 1;
}

void ownDecimateBlurRect(const ZelImage *srcImage, ZelImage *dstImage, double xScale, double yScale,
                         double xStep, double yStep, int interpolate, int xMaskSize,
                         int yMaskSize) {
    Job job{};
    job.src = srcImage;
    job.dst = dstImage;
    job.s = clippedRegion(srcImage);
    const Region dc = clippedRegion(dstImage);
    job.d = dc;

    // Produced size: the source region scaled, never more than the
    // destination region and at least 1.
    bool heightBelow1 = false;
    int wantW, wantH;
    {
        GridRounding nearest;
        wantW = ownFloorByRounding(job.s.w / xScale + 0.00001);
        wantH = ownFloorByRounding(job.s.h / yScale + 0.00001);
    }
    if (wantW < dc.w) job.d.w = wantW;
    if (job.d.w < 1) job.d.w = 1;
    if (wantH < dc.h) job.d.h = wantH;
    if (job.d.h < 1) {
        job.d.h = 1;
        heightBelow1 = true;
    }
    if (job.d.w <= 4 || job.d.h <= 4 || heightBelow1) interpolate = ZEL_INTER_NN;
    job.interp = interpolate;
    job.E = interpolate == ZEL_INTER_CUBIC ? 3 : interpolate;
    job.c = interpolate == ZEL_INTER_CUBIC ? 1 : 0;

    // Channels: from the destination's ROI, else the source's, else the
    // source; never more than either image holds from its first channel.
    const ZelImage *chanFrom = ownHasRoi(dstImage) ? dstImage : srcImage;
    int nCh = channelsOf(chanFrom);
    const int srcChan = firstChannelOf(srcImage), dstChan = firstChannelOf(dstImage);
    nCh = std::min(nCh, srcImage->nChannels - srcChan);
    nCh = std::min(nCh, dstImage->nChannels - dstChan);

    // Tables.
    if (job.d.w > INT_MAX / 4 || job.d.h > INT_MAX / 4) return reportNoMemory(kLineNoMemory);
    job.colLen = roundUp8(int64_t(job.d.w) + 8);
    job.rowLen = job.d.h + interpolate + 2;
    const bool frac = interpolate != ZEL_INTER_NN;
    OwnBlock tables(allocate(int64_t(job.colLen + job.rowLen) * 4 * (frac ? 2 : 1)));
    if (!tables) return reportNoMemory(kLineNoMemory);
    job.t.cols = tables.as<int>();
    job.t.rows = job.t.cols + job.colLen;
    int srcW = job.s.w, srcH = job.s.h, dropped;
    if (!frac) {
        dropped = ownDecimateBlurTablesNN(job.d.w, job.colLen, job.rowLen, xStep, yStep, job.t.cols,
                                          job.t.rows, &srcW, &srcH);
    } else {
        job.t.colFrac = reinterpret_cast<float *>(job.t.rows + job.rowLen);
        job.t.rowFrac = job.t.colFrac + job.colLen;
        dropped = ownDecimateBlurTables(job.d.w, job.colLen, job.rowLen, xStep, yStep, job.t.cols,
                                        job.t.rows, job.t.colFrac, job.t.rowFrac, &srcW, &srcH,
                                        interpolate + 2);
    }
    job.s.w = srcW;
    job.s.h = srcH;

    if (srcW / 2 <= xMaskSize) xMaskSize = srcW / 2;
    if (xMaskSize < 1) xMaskSize = 1;
    if (srcH / 2 <= yMaskSize) yMaskSize = srcH / 2;
    if (yMaskSize < 1) yMaskSize = 1;
    // Column-sum buffers and blocks of sizes beyond this cannot be had.
    if (int64_t(srcW) + xMaskSize + 16 > INT_MAX / 32 || int64_t(srcH) + yMaskSize + 16 > INT_MAX)
        return reportNoMemory(kLineNoMemory);

    DecimateBlurState &st = job.st;
    st.nCh = nCh;
    st.dstChan = dstChan;
    st.srcChan = srcChan;
    st.planar = srcImage->dataOrder;
    st.srcPix = srcImage->dataOrder == ZEL_ORDER_PLANE ? 1 : srcImage->nChannels;
    st.dstPix = dstImage->dataOrder == ZEL_ORDER_PLANE ? 1 : dstImage->nChannels;
    st.xMask = xMaskSize;
    st.yMask = yMaskSize;
    st.srcRows = srcH;
    st.weight = 1.0f / static_cast<float>(int64_t(xMaskSize) * yMaskSize);
    st.direct = 1;
    st.droppedRows = dropped;

    if (dstImage->tileInfo) walkTiledDestination(job);
    else if (!srcImage->tileInfo && !bordersAreZero(srcImage) && srcImage->depth != ZEL_DEPTH_32F &&
             ownThreadCount() > 1)
        walkBlocksInBands(job);
    else if (srcImage->tileInfo || !bordersAreZero(srcImage)) walkTiledSource(job);
    else walkPlain(job);
}
