// zelSet: every processed element of the region receives the value, clamped
// to the depth's range, through the image's mask; 1-bit images under a mask
// are set or cleared with the bitwise operations, tiled images piece by
// piece along the tile grid.
#include <algorithm>
#include <climits>
#include <cstring>

#include "copy/copy.h"
#include "copy/copy_rows.h"
#include "frame/error.h"
#include "frame/pool.h"
#include "image/image.h"
#include "image/tile_walk.h"

namespace {

const char kFunction[] = "zelSet";
const char kFile[] = "zelsce";

// Passed as the line argument of ownReportError; they are fixed constants and do not follow the
// layout of this file.
enum : int {
    kLineImage = 395,
    kLineFloat = 397,
    kLineBitMasked = 433,
    kLineTileWrite = 503,
};

// For 8U, 300 becomes 255 and -5 becomes 0. For 1U every positive value becomes 1, which the value
// == 1 test in zelSet relies on. Depths without a case keep the value as it is.
int clampToDepth(int depth, int v) {
    switch (depth) {
    case ZEL_DEPTH_1U: return std::min(std::max(v, 0), 1);
    case ZEL_DEPTH_8U: return std::min(std::max(v, 0), 255);
    case ZEL_DEPTH_8S: return std::min(std::max(v, -128), 127);
    case ZEL_DEPTH_16U: return std::min(std::max(v, 0), 65535);
    case ZEL_DEPTH_16S: return std::min(std::max(v, -32768), 32767);
    default: return v;
    }
}

// Wraps each tile's part of the region in a temporary untiled header and passes it back to zelSet,
// which then takes the in-memory path. W and H are the size already limited by the mask.
void setTiled(ZelImage *image, int value, int W, int H) {
    const int tw = image->tileInfo->tileWidth, th = image->tileInfo->tileHeight;
    const int gx = ownRegionX(image), gy = ownRegionY(image);
    ZelImage *mask = image->maskImage;
    const int mx = mask ? ownRegionX(mask) : 0, my = mask ? ownRegionY(mask) : 0;
    const int step = ownTileRowStride(image);
    const int walk =
        ownForEachTile(image, gx, gy, W, H, ZEL_TILE_WRITE, [&](const OwnTilePiece &p, char *data) {
            const int px0 = p.x, py0 = p.y, pw = p.w, ph = p.h;
            ZelImage piece = *image, pm;
            ZelROI roi{ownRoiCoi(image), p.cellX, p.cellY, pw, ph};
            // The mask region moves by the piece's distance from the image region's origin: with
            // gx = 10, mx = 2 and a piece at column 64, the mask is read from column 56.
            ZelROI mroi{0, mx + px0 - gx, my + py0 - gy, pw, ph};
            // Without tileInfo the nested zelSet cannot come back here, so the recursion is one
            // level deep.
            piece.tileInfo = nullptr;
            piece.imageData = data;
            piece.allocatedData = nullptr;
            piece.widthStep = step;
            piece.width = tw;
            piece.height = th;
            const int64_t size =
                int64_t(step) * th * (image->dataOrder == ZEL_ORDER_PLANE ? image->nChannels : 1);
            // The size is formed in 64 bits and capped, because dataSize is an int.
            piece.dataSize = static_cast<int>(std::min<int64_t>(size, INT_MAX));
            piece.roi = &roi;
            piece.maskImage = nullptr;
            // pm is a copy, so the caller's mask keeps its own ROI; pm and both ROIs live on this
            // stack frame and need to last only for the nested call.
            if (mask) {
                pm = *mask;
                pm.roi = &mroi;
                piece.maskImage = &pm;
            }
            zelSet(&piece, value);
            return true;
        });
    if (walk == kTileWalkMissing)
        ownReportError(ZEL_STS_ERROR, kFunction, "Error get tile to write", kFile, kLineTileWrite);
}

// Expects an untiled image and a clamped value. The 1-bit branch ignores the mask because zelSet
// handles masked 1-bit images before calling this.
void setInMemory(const ZelImage *image, int value, int W, int H) {
    const ZelImage *mask = image->maskImage;
    if (image->depth == ZEL_DEPTH_1U) {
        char *d;
        int step, bit;
        if (!ownBitRegionStart(image, &d, &step, &bit)) return;
        // Work is counted in 4-byte units, here 32 pixels each, as in the byte-depth call below.
        ownRunBands(H, int64_t{W} * H / 32, [&](int y0, int y1) {
            ownFillBits(d + int64_t{y0} * step, bit, W, y1 - y0, step, value);
            return true;
        });
        return;
    }
    RegionDescriptor r;
    if (!ownRegionStart(image, 1, &r)) return;
    CopyRegion c;
    const int E = ownDepthBytes(image->depth);
    const bool planar = image->dataOrder == ZEL_ORDER_PLANE;
    c.dst = r.start;
    c.dstStep = r.widthStep;
    // Planes lie a full image height apart, not a region height.
    c.dstPlane = int64_t(image->widthStep) * image->height;
    // Three interleaved 16-bit channels give 6-byte pixels in one plane; in planar order the pixel
    // step is 2 bytes and the channels are walked as planes.
    c.dstPix = int64_t(E) * (planar ? 1 : image->nChannels);
    c.planes = planar ? r.channelCount : 1;
    c.k = planar ? 1 : r.channelCount;
    c.elementSize = E;
    c.width = W;
    c.height = H;
    if (mask) {
        char *m;
        int mstep, mbit;
        if (!ownBitRegionStart(mask, &m, &mstep, &mbit)) return;
        c.mask = m;
        c.maskStep = mstep;
        c.maskBit = mbit;
    }
    // The element's bytes in memory order, from the low end of the value.
    unsigned char bytes[4];
    // The unsigned conversion keeps the two's complement bits: -2 gives FE FF FF FF, whose first
    // two bytes are -2 in 16 bits.
    const uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
    ownRunBands(H, int64_t{W} * H * E * r.channelCount / 4, [&](int y0, int y1) {
        // Each band changes its own copy, so c stays the common starting point; destination and
        // mask must advance by the same rows.
        CopyRegion band = c;
        band.dst += y0 * c.dstStep;
        if (band.mask) band.mask += y0 * c.maskStep;
        band.height = y1 - y0;
        ownFillRegion(band, bytes);
        return true;
    });
}

}  // namespace

void zelSet(ZelImage *image, int value) {
    if (ownCheckImage(image) != 0) {
        ownReportError(ownGetStatus(), kFunction, "Incorrect Image", kFile, kLineImage);
        return;
    }
    if (image->depth == ZEL_DEPTH_32F) {
        ownReportError(ZEL_STS_BAD_DEPTH, kFunction, "You should use zelSetFP for this image",
                       kFile, kLineFloat);
        return;
    }
    // Must come before the 1-bit branch, which tells only 1 from everything else.
    value = clampToDepth(image->depth, value);
    ZelImage *mask = image->maskImage;
    int W, H;
    if (mask ? !ownCommonSize(image, mask, nullptr, 1, &W, &H) : !ownRegionSize(image, 1, &W, &H))
        return;
    if (image->depth == ZEL_DEPTH_1U && mask) {
        // Detached so that the operations below use the mask as an operand and not also as the
        // image's write mask; it is put back before the status is checked, so a failure does not
        // lose it.
        image->maskImage = nullptr;
        if (value == 1) {
            zelOr(image, mask, image);
        } else {
            // Clearing is image AND NOT mask: image 1100 with mask 1010 gives 1100 AND 0101 =
            // 0100. The mask is inverted in place, and the second XOR restores its bits.
            zelXorS(mask, mask, 1);
            zelAnd(image, mask, image);
            zelXorS(mask, mask, 1);
        }
        image->maskImage = mask;
        if (ownGetStatus() < 0)
            ownReportError(ZEL_STS_BACKTRACE, kFunction, "", kFile, kLineBitMasked);
        return;
    }
    if (image->tileInfo) {
        setTiled(image, value, W, H);
        return;
    }
    setInMemory(image, value, W, H);
}
