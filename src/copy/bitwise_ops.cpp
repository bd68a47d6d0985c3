// zelAnd, zelOr and zelXorS: validation, format and channel checks, the
// governing mask, and one kernel call on images in memory or a lock-step
// walk over the tile grids of the tiled images, piece by piece, each piece
// lying inside one tile of every tiled image.
#include <algorithm>
#include <climits>
#include <initializer_list>
#include <optional>

#include "copy/bitwise.h"
#include "copy/copy.h"
#include "frame/error.h"
#include "image/image.h"
#include "image/temp_image.h"

namespace {

// Report sites of one operation. Index 0, 1: the sources (1 unused by
// zelXorS), 2: the destination.
struct Sites {
    const char *function, *file;
    int op;  // 0 AND, 1 OR, 2 XOR with a constant
    // Passed as the last argument of ownReportError when the image in that role fails
    // ownCheckImage. The slots follow the role numbers, so the destination stays at index 2 even
    // when there is a single source.
    int validate[3];
    const char *depthText[2];
    int depthLine[2];
    const char *orderText[2];
    int orderLine[2];
    const char *channelText[2];
    int channelLine[2];
    int noMemoryLine, depth32fLine;
    const char *tileText[3];
    int tileRowLine[3], tileNextLine[3];
};

const Sites kAndSites = {
    "zelAnd",
    "zeland",
    0,
    {1594, 1595, 1596},
    {"(srcImageA->depth != dstImage->depth)", "(srcImageB->depth != dstImage->depth)"},
    {1598, 1599},
    {"(srcImageA->dataOrder != dstImage->dataOrder)",
     "(srcImageB->dataOrder != dstImage->dataOrder)"},
    {1602, 1603},
    {"(nChSrcA != nChDst)", "(nChSrcB != nChDst)"},
    {1638, 1639},
    1647,
    1667,
    {"(srcImageA->tileInfo->tileData == 0)", "(srcImageB->tileInfo->tileData == 0)",
     "(dstImage->tileInfo->tileData == 0)"},
    {1754, 1775, 1798},
    {1846, 1872, 1894},
};

// Starts from a copy of kAndSites, so an edit to the texts or numbers there also changes what
// zelOr reports. Only the function name, the file name and op differ.
Sites orSites() {
    Sites s = kAndSites;
    s.function = "zelOr";
    s.file = "zelor";
    s.op = 1;
    return s;
}
const Sites kOrSites = orSites();

// The slots of index 1 are placeholders: with op 2 the checks loop over one source and the tile
// walk gets no second one, so they are not reached.
const Sites kXorSSites = {
    "zelXorS",
    "zelxors",
    2,
    {1096, 0, 1097},
    {"(srcImage->depth != dstImage->depth)", ""},
    {1099, 0},
    {"(srcImage->dataOrder != dstImage->dataOrder)", ""},
    {1102, 0},
    {"(nChSrc != nChDst)", ""},
    {1128, 0},
    1135,
    1160,
    {"(srcImage->tileInfo->tileData == 0)", "", "(dstImage->tileInfo->tileData == 0)"},
    {1228, 0, 1251},
    {1290, 0, 1315},
};

struct Channels {
    int count, first;
};
// A channel of interest counts from 1 and narrows the work to that channel: 3 gives {1, 2}.
// Without one, the channels start at 0 and a trailing alpha channel is left out, so four channels
// with alpha give {3, 0}.
Channels processedChannels(const ZelImage *im) {
    if (ownRoiCoi(im) > 0) return {1, ownRoiCoi(im) - 1};
    return {im->alphaChannel ? im->nChannels - 1 : im->nChannels, 0};
}

// What a kernel is given: the two source headers (the same for zelXorS)
// and the destination, the mask, the first channels and the flags.
struct KernelCall {
    // One of bitwise and xors is set before a call, and a non-null bitwise decides which one runs.
    BitwiseKernel bitwise;
    XorSKernel xors;
    // pattern matters to the XOR kernel alone. noCoi is 1 while no image selects a single channel,
    // and alpha is 1 as soon as one image has an alpha channel.
    int pattern, nCh, noCoi, alpha;
    int first[3];
    void operator()(const ZelImage *a, const ZelImage *b, const ZelImage *d,
                    const ZelImage *m) const {
        if (bitwise) bitwise(a, b, d, m, first[0], first[1], first[2], nCh, noCoi, alpha);
        else xors(a, d, m, pattern, first[0], first[2], nCh, noCoi, alpha);
    }
};

}  // namespace

// Tile bounds are held in 64 bits: the end of an image's last tile may lie
// past INT_MAX.
struct TileCursor {
    // When this is false the other fields are left unset, and the walk takes offsets straight from
    // the image position. Bounds are half open: x1 and y1 belong to the next tile.
    bool tiled;
    int tileWidth, tileHeight;
    int column, row;  // the tile holding the region's first column
    int64_t x0, x1;
    int wColumn;  // working copy, reset for every row of pieces
    int64_t wx0, wx1;
    int64_t y0, y1;  // the current tile row
};

// Turns priv into the header of one tile and places the cursor on the tile holding the rectangle's
// top left corner. rect must be filled in first. With tiles 128 wide and rect->x at 300, column is
// 2, x0 is 256 and x1 is 384. An untiled image keeps its header as it is.
void ownTileWalkInit(const ZelImage *image, ZelImage *priv, const ClipRect *rect, TileCursor *cur) {
    if (!image->tileInfo) {
        cur->tiled = false;
        return;
    }
    const int tw = image->tileInfo->tileWidth, th = image->tileInfo->tileHeight;
    cur->tiled = true;
    cur->tileWidth = tw;
    cur->tileHeight = th;
    // With tileInfo cleared, the kernel sees an ordinary in-memory image whose size and row stride
    // are those of the tile.
    priv->tileInfo = nullptr;
    priv->widthStep = ownTileRowStride(image);
    priv->width = tw;
    priv->height = th;
    // The product is formed in 64 bits and capped, because dataSize is an int. In plane order a
    // tile holds one plane per channel, hence the factor.
    const int64_t size = int64_t(priv->widthStep) * th *
                         (image->dataOrder == ZEL_ORDER_PLANE ? image->nChannels : 1);
    priv->dataSize = static_cast<int>(std::min<int64_t>(size, INT_MAX));
    cur->column = rect->x / tw;
    cur->x0 = int64_t(cur->column) * tw;
    cur->x1 = cur->x0 + tw;
    cur->row = rect->y / th;
    cur->y0 = int64_t(cur->row) * th;
    cur->y1 = cur->y0 + th;
    cur->wColumn = cur->column;
    cur->wx0 = cur->x0;
    cur->wx1 = cur->x1;
}

namespace {

// One image of the walk: its private header and ROI, rectangle, cursor,
// position, and the tile it holds.
struct Walker {
    const ZelImage *image = nullptr;
    ZelImage priv;
    ZelROI roi;
    ClipRect rect;
    TileCursor cur{};
    int curX = 0, curY = 0;
    int role = 0;  // index into the report sites
    std::optional<OwnTile> tile;

    void setUp(const ZelImage *im, int r) {
        image = im;
        role = r;
        // The walk rewrites size, stride, ROI and data pointer, so it works on a copy and leaves
        // the caller's header alone. The mask is dropped from the copy because the governing mask
        // goes to the kernel as a separate argument.
        priv = *im;
        priv.maskImage = nullptr;
        roi = ZelROI{ownRoiCoi(im), 0, 0, 0, 0};
        // This points into the Walker itself, so a Walker must not be copied or moved after setUp.
        priv.roi = &roi;
        ownClipRect(im, &rect);
    }
    // Requests a tile; false when tileData came back null.
    bool request(int tx, int ty) {
        // emplace destroys a tile still held before it constructs the new one. After a null result
        // the OwnTile object stays in place until release.
        tile.emplace(image, tx, ty, role == 2 ? ZEL_TILE_WRITE : ZEL_TILE_READ);
        priv.imageData = tile->data();
        return priv.imageData != nullptr;
    }
    void release() { tile.reset(); }
};

// Releases every tile still held, sources first, on every exit.
struct HeldTiles {
    Walker **walkers;
    int n;
    ~HeldTiles() {
        for (int i = 0; i < n; ++i) walkers[i]->release();
    }
};

// Each piece is as large as the tightest tile remainder allows. Take a source region at x 0 with
// tiles 64 wide, a destination region at x 100 with tiles 128 wide, and a width of 100: the pieces
// are 28, 36 and 36 wide, ending at the destination's tile edge, the source's tile edge and the
// region's end.
void walkTiles(const Sites &s, const ZelImage *srcA, const ZelImage *srcB, const ZelImage *dst,
               ZelImage *mask, const KernelCall &kernel) {
    Walker wa, wb, wd, wm;
    Walker *list[3];
    int n = 0;
    // A source that is also the destination gets no walker of its own. It shares the destination's
    // header and its tile, which is requested once, for writing.
    const bool aDistinct = srcA != dst, bDistinct = srcB && srcB != dst;
    wd.setUp(dst, 2);
    int W = wd.rect.width, H = wd.rect.height;
    if (aDistinct) {
        wa.setUp(srcA, 0);
        W = std::min(W, wa.rect.width);
        H = std::min(H, wa.rect.height);
        list[n++] = &wa;
    }
    if (bDistinct) {
        wb.setUp(srcB, 1);
        W = std::min(W, wb.rect.width);
        H = std::min(H, wb.rect.height);
        list[n++] = &wb;
    }
    list[n++] = &wd;
    if (mask) {
        wm.setUp(mask, 0);
    } else {
        // Without a mask the widest possible rectangle stands in, so the minimums below are set by
        // the images alone.
        wm.rect = ClipRect{0, 0, 0, 0, INT_MAX, INT_MAX};
    }
    W = std::min(W, wm.rect.width);
    H = std::min(H, wm.rect.height);
    // An empty common rectangle (a region starting past its image's edge)
    // has no piece: no tile is requested, not even one outside the grid.
    if (W <= 0 || H <= 0) return;
    // list holds the images that may request tiles, while all adds the mask, which is stepped
    // along by position only.
    Walker *all[4];
    for (int i = 0; i < n; ++i) all[i] = list[i];
    all[n] = &wm;
    const int nAll = n + 1;
    // Every rectangle is trimmed to the common size, so all walkers reach their ends together and
    // the loops need to test the destination only.
    for (int i = 0; i < nAll; ++i) {
        all[i]->rect.xEnd = all[i]->rect.x + W;
        all[i]->rect.yEnd = all[i]->rect.y + H;
        all[i]->curY = all[i]->rect.y;
    }
    for (int i = 0; i < n; ++i)
        ownTileWalkInit(list[i]->image, &list[i]->priv, &list[i]->rect, &list[i]->cur);
    // Declared after the walkers, so it is destroyed before them, and the early returns below need
    // no cleanup of their own.
    HeldTiles holder{list, n};
    // These pointers stay valid for the whole walk, since each new tile only changes fields inside
    // the same private header.
    const ZelImage *pa = aDistinct ? &wa.priv : &wd.priv;
    const ZelImage *pb = srcB ? (bDistinct ? &wb.priv : &wd.priv) : pa;

    while (wd.curY < wd.rect.yEnd) {
        int rowH = INT_MAX;
        for (int i = 0; i < n; ++i) {
            Walker &w = *list[i];
            if (w.cur.tiled) {
                // A single step is enough: rowH never exceeds the rows left in a tile, so curY can
                // reach y1 but not pass it. In the first round curY is still below y1.
                if (w.curY >= w.cur.y1) {
                    ++w.cur.row;
                    w.cur.y0 += w.cur.tileHeight;
                    w.cur.y1 += w.cur.tileHeight;
                }
                if (!w.request(w.cur.column, w.cur.row)) {
                    ownReportError(ZEL_STS_BAD_ARGUMENT, s.function, s.tileText[w.role], s.file,
                                   s.tileRowLine[w.role]);
                    return;
                }
                w.roi.yOffset = static_cast<int>(w.curY - w.cur.y0);
                w.roi.height = static_cast<int>(std::min<int64_t>(w.rect.yEnd, w.cur.y1) - w.curY);
            } else {
                w.roi.yOffset = w.curY;
                w.roi.height = w.rect.yEnd - w.curY;
            }
            rowH = std::min(rowH, w.roi.height);
        }
        wm.roi.yOffset = wm.curY;
        wm.roi.height = wm.rect.yEnd - wm.curY;
        rowH = std::min(rowH, wm.roi.height);
        // Each walker computed its own remaining height above; the kernel needs the same height in
        // every ROI.
        for (int i = 0; i < nAll; ++i) {
            all[i]->roi.height = rowH;
            all[i]->curX = all[i]->rect.x;
        }
        // Every row of pieces starts again at the region's first tile column, so the working
        // bounds are restored from the saved ones.
        for (int i = 0; i < n; ++i) {
            list[i]->cur.wColumn = list[i]->cur.column;
            list[i]->cur.wx0 = list[i]->cur.x0;
            list[i]->cur.wx1 = list[i]->cur.x1;
        }
        while (wd.curX < wd.rect.xEnd) {
            int pieceW = INT_MAX;
            for (int i = 0; i < n; ++i) {
                Walker &w = *list[i];
                if (w.cur.tiled) {
                    // As with rows, pieceW cannot cross a tile edge, so one step reaches the right
                    // tile. The old tile is released first, which keeps each walker to one tile at
                    // a time.
                    if (w.curX >= w.cur.wx1) {
                        w.release();
                        ++w.cur.wColumn;
                        w.cur.wx0 += w.cur.tileWidth;
                        w.cur.wx1 += w.cur.tileWidth;
                        if (!w.request(w.cur.wColumn, w.cur.row)) {
                            ownReportError(ZEL_STS_BAD_ARGUMENT, s.function, s.tileText[w.role],
                                           s.file, s.tileNextLine[w.role]);
                            return;
                        }
                    }
                    w.roi.xOffset = static_cast<int>(w.curX - w.cur.wx0);
                    w.roi.width =
                        static_cast<int>(std::min<int64_t>(w.rect.xEnd, w.cur.wx1) - w.curX);
                } else {
                    w.roi.xOffset = w.curX;
                    w.roi.width = w.rect.xEnd - w.curX;
                }
                pieceW = std::min(pieceW, w.roi.width);
            }
            wm.roi.xOffset = wm.curX;
            wm.roi.width = wm.rect.xEnd - wm.curX;
            pieceW = std::min(pieceW, wm.roi.width);
            for (int i = 0; i < nAll; ++i) all[i]->roi.width = pieceW;
            // By now all ROIs have the same width and height, and each offset is relative to the
            // image's current tile or, if untiled, to the image.
            kernel(pa, pb, &wd.priv, mask ? &wm.priv : nullptr);
            for (int i = 0; i < nAll; ++i) all[i]->curX += pieceW;
        }
        for (int i = 0; i < n; ++i) list[i]->release();
        for (int i = 0; i < nAll; ++i) all[i]->curY += rowH;
    }
}

bool validated(const Sites &s, const ZelImage *im, int role) {
    if (ownCheckImage(im) == 0) return true;
    ownReportError(ownGetStatus(), s.function, "Incorrect Image", s.file, s.validate[role]);
    return false;
}

// The shared body; srcB is null for zelXorS.
void bitwiseOperation(const Sites &s, ZelImage *srcA, ZelImage *srcB, ZelImage *dst, int value) {
    const bool xorS = s.op == 2;
    if (!validated(s, srcA, 0)) return;
    if (!xorS && !validated(s, srcB, 1)) return;
    if (!validated(s, dst, 2)) return;
    ZelImage *sources[2] = {srcA, srcB};
    const int nSrc = xorS ? 1 : 2;
    for (int i = 0; i < nSrc; ++i)
        if (sources[i]->depth != dst->depth) {
            ownReportError(ZEL_STS_BAD_ARGUMENT, s.function, s.depthText[i], s.file,
                           s.depthLine[i]);
            return;
        }
    // The data order is not compared for 1-bit images.
    if (srcA->depth != ZEL_DEPTH_1U)
        for (int i = 0; i < nSrc; ++i)
            if (sources[i]->dataOrder != dst->dataOrder) {
                ownReportError(ZEL_STS_BAD_ARGUMENT, s.function, s.orderText[i], s.file,
                               s.orderLine[i]);
                return;
            }
    const Channels cd = processedChannels(dst);
    Channels cs[2] = {processedChannels(srcA), xorS ? Channels{0, 0} : processedChannels(srcB)};
    KernelCall kernel{};
    kernel.noCoi = 1;
    for (const ZelImage *im : {srcA, xorS ? nullptr : srcB, dst}) {
        if (!im) continue;
        if (ownRoiCoi(im) > 0) kernel.noCoi = 0;
        if (im->alphaChannel) kernel.alpha = 1;
    }
    // Only the counts must agree; the first channels may differ, so channel 3 of one image can be
    // combined with channel 1 of another.
    for (int i = 0; i < nSrc; ++i)
        if (cs[i].count != cd.count) {
            ownReportError(ZEL_STS_BAD_ARGUMENT, s.function, s.channelText[i], s.file,
                           s.channelLine[i]);
            return;
        }
    kernel.nCh = cs[0].count;
    kernel.first[0] = cs[0].first;
    kernel.first[1] = xorS ? cs[0].first : cs[1].first;
    kernel.first[2] = cd.first;

    int code = 0;
    // A code of 1 hands over a mask that this call must release, 2 is reported as out of memory,
    // and 3 ends the operation without a report, before any pixel is written.
    ZelImage *governing = ownCombineMasks(srcA->maskImage, xorS ? dst->maskImage : srcB->maskImage,
                                          xorS ? nullptr : dst->maskImage, &code);
    // The governing mask is released with its pixels when the operation made it.
    OwnTempImage made(code == 1 ? governing : nullptr, true);
    if (code == 3) return;
    if (code == 2) {
        ownReportError(ZEL_STS_NO_MEMORY, s.function, "Out of memory", s.file, s.noMemoryLine);
        return;
    }
    const bool masked = governing != nullptr;
    if (xorS) kernel.xors = ownPickXorSKernel(dst->depth, masked);
    else
        kernel.bitwise =
            s.op == 0 ? ownPickAndKernel(dst->depth, masked) : ownPickOrKernel(dst->depth, masked);
    // The pickers return null for a depth they have no kernel for, and that is reported here,
    // before any tile is requested.
    if (!kernel.xors && !kernel.bitwise) {
        ownReportError(ZEL_STS_BAD_ARGUMENT, s.function, "This function does not support depth 32F",
                       s.file, s.depth32fLine);
        return;
    }
    // The constant is cut to the pixel depth and repeated across 32 bits, so one pattern serves
    // every element: 0x1AB becomes 0xABABABAB at 8 bits, 0x1234 becomes 0x12341234 at 16 bits, and
    // at 1 bit an odd value gives all ones. The cast to unsigned makes negative values wrap, so -1
    // sets every bit.
    if (xorS) {
        const int bits = ownDepthBits(dst->depth);
        const uint32_t v = static_cast<uint32_t>(value);
        kernel.pattern = static_cast<int>(bits == 1    ? ((v & 1u) ? ~0u : 0u)
                                          : bits == 8  ? (v & 0xFFu) * 0x01010101u
                                          : bits == 16 ? (v & 0xFFFFu) * 0x10001u
                                                       : v);
    }
    const ZelImage *b = xorS ? srcA : srcB;
    if (!srcA->tileInfo && !b->tileInfo && !dst->tileInfo) {
        // With no mask and matching layouts, the whole buffer is handled as one run of dataSize
        // bytes, with no row loop.
        if (xorS && !masked && ownSameLayout(srcA, dst, nullptr, kernel.alpha)) {
            ownXorBytes(srcA->imageData, dst->imageData, srcA->dataSize,
                        static_cast<uint32_t>(kernel.pattern));
            return;
        }
        kernel(srcA, b, dst, governing);
        return;
    }
    // One tiled image is enough to come here; untiled ones take part with their full headers.
    walkTiles(s, srcA, xorS ? nullptr : srcB, dst, governing, kernel);
}

}  // namespace

void zelAnd(ZelImage *srcImageA, ZelImage *srcImageB, ZelImage *dstImage) {
    bitwiseOperation(kAndSites, srcImageA, srcImageB, dstImage, 0);
}

void zelOr(ZelImage *srcImageA, ZelImage *srcImageB, ZelImage *dstImage) {
    bitwiseOperation(kOrSites, srcImageA, srcImageB, dstImage, 0);
}

// Only the low bits of value that fit the pixel depth take effect.
void zelXorS(ZelImage *srcImage, ZelImage *dstImage, int value) {
    bitwiseOperation(kXorSSites, srcImage, nullptr, dstImage, value);
}
