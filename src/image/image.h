// The image model: header creation and release, validation, regions and
// channels, the tile protocol and bordered blocks. Every operation resolves
// its rectangle, channels and steps through these routines.
#ifndef ZEL_IMAGE_IMAGE_H
#define ZEL_IMAGE_IMAGE_H

#include <cstdint>

#include "frame/memory.h"
#include "zel.h"

// ---- header and allocation ------------------------------------------------

// Bits per channel: depth with the sign bit cleared.
inline int ownDepthBits(int depth) { return depth & ~ZEL_DEPTH_SIGN; }
// Bytes per element: 0 for 1-bit images (addressed by bit).
inline int ownDepthBytes(int depth) { return ownDepthBits(depth) / 8; }
// True for the seven depth codes.
bool ownValidDepth(int depth);

// Row stride and data size of a layout, in 64 bits so that callers can
// refuse what does not fit an int.
int64_t ownWidthStep64(int width, int depth, int nChannels, int dataOrder, int rowAlign);
int64_t ownDataSize64(int64_t widthStep, int height, int nChannels, int dataOrder);

// Pixels for a header (every depth but 32F / 32F only); on failure the
// header is left unchanged and the failure has been reported.
void zelAllocateImage(ZelImage *image, int doFill, int fillValue);
void zelAllocateImageFP(ZelImage *image, int doFill, float fillValue);

ZelROI *ownCreateROI(int coi, int xOffset, int yOffset, int width, int height);

enum : int {
    kReleaseHeader = 1,
    kReleaseData = 2,
    kReleaseRoi = 4,
    kReleaseTileInfo = 8,
    kReleaseMask = 16,
    kReleaseAll = 31,
};
void ownReleaseImage(ZelImage *image, int flags);

// ---- validation -------------------------------------------------------------

// 0, or the first failing rule's status, which is also recorded.
ZelStatus ownCheckImage(const ZelImage *image);

// ---- regions ------------------------------------------------------------------

struct RegionDescriptor {
    char *start;
    int widthStep;
    int planeSize;
    int channelCount;
    int nChannels;
    int firstChannel;
    int bitOffset;
};

struct OwnRect {
    int left, top, right, bottom;  // inclusive
};

// The ROI as given, for the operations' own clipping rules: whether there
// is one, its offsets (0 without), its size (the image's without) and its
// channel of interest (0: every channel). ownRegionX/Y are the offsets with
// negative values taken as 0, where the region starts.
bool ownHasRoi(const ZelImage *image);
int ownRoiX(const ZelImage *image);
int ownRoiY(const ZelImage *image);
int ownRoiWidth(const ZelImage *image);
int ownRoiHeight(const ZelImage *image);
int ownRoiCoi(const ZelImage *image);
int ownRegionX(const ZelImage *image);
int ownRegionY(const ZelImage *image);

char *ownElementAddress(const ZelImage *image, int x, int y, int channel);
int ownRegionSize(const ZelImage *image, int clip, int *width, int *height);
// True when both images are held in memory and their pixel buffers (rows
// times planes from imageData) overlap, so that writing one may change what
// is read from the other: such calls run as one band.
bool ownPixelsOverlap(const ZelImage *a, const ZelImage *b);
// True when image is held in memory and its pixel buffer overlaps the
// `bytes` bytes at data (a tile of another image, say).
bool ownPixelsOverlapBuffer(const ZelImage *image, const void *data, int64_t bytes);
int ownCommonSize(const ZelImage *a, const ZelImage *b, const ZelImage *c, int clip, int *width,
                  int *height);
int ownRoiRect(const ZelImage *image, int clip, OwnRect *rect);
int ownRegionStart(const ZelImage *image, int clip, RegionDescriptor *descriptor);
int ownBitRegionStart(const ZelImage *image, char **address, int *widthStep, int *bitOffset);
int ownTileRowStride(const ZelImage *image);

// ---- tiles --------------------------------------------------------------------

// Every tile request whose tileData came back non-null is matched by exactly
// one release (mode 4, with that tile's pointer stored back into tileData
// first), on failure paths too; a request that came back null is never
// released.

// Requests count tiles of tile row ty for reading (columns firstTx,
// firstTx + direction, ...), storing each tileData in pointers; every tile is
// requested even after a failure. 0 when all were delivered.
int ownGetTileRow(const ZelImage *image, char **pointers, int count, int firstTx, int ty,
                  int direction);
// Releases the delivered tiles of such a row, last first.
void ownReleaseTileRow(const ZelImage *image, char **pointers, int count, int firstTx, int ty,
                       int direction);
// Copies image columns x0 ... x1 of rows y0 ... y1 (walked backwards when
// x1 < x0 or y1 < y0, so that a reversed range lands mirrored) to buffer
// pixel (bufX, bufY) and on. bytesPerPixelUnit is the bytes of one pixel in
// one plane (0 for 1-bit images, copied by bits), planes the planes to copy
// (nChannels for planar images, else 1), bufPlaneSize the buffer's plane
// stride. A tiled image is read one tile row at a time. 0 on success, 1 on
// failure (a range outside the image, a tile not delivered, no memory).
int ownCopyRectFromImage(const ZelImage *image, int x0, int y0, int x1, int y1, char *buffer,
                         int bufX, int bufY, int bufStep, int bufPlaneSize, int bytesPerPixelUnit,
                         int planes);

// Holds one tile from its request to its release: the release runs when the
// holder leaves scope (or at release()), and only for a delivered tile.
class OwnTile {
public:
    // Requests tile (tx, ty) with mode 1 (read) or 2 (write).
    OwnTile(const ZelImage *image, int tx, int ty, int mode);
    ~OwnTile() { release(); }
    OwnTile(const OwnTile &) = delete;
    OwnTile &operator=(const OwnTile &) = delete;

    char *data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    // Hands a delivered tile back with mode 4; later calls do nothing.
    void release();

private:
    const ZelImage *image_;
    int tx_, ty_;
    char *data_;
};

// ---- borders ------------------------------------------------------------------

// The image coordinate that border mode `mode` (replicate, reflect or wrap)
// gives coordinate i outside 0 ... n - 1.
int64_t ownBorderCoordinate(int mode, int64_t i, int64_t n);

// A new block (release with ownFree) holding the w x h rectangle at (x, y),
// pixels outside the image made by the border rules; null on failure.
char *ownGetBorderedBlock(const ZelImage *image, int x, int y, int w, int h, int *blockStep);

// The same filled into the caller's buffer, 32-byte aligned, of at least
// ownBorderedBlockBytes(image, x, w, h) bytes: the pixels from its start
// (what ownGetBorderedBlock returns), then the scratch of the fill. The size
// does not depend on y, so one buffer serves blocks of any rows. A block of
// an image in memory is filled without allocating; one of a tiled image
// allocates for the pixels it gathers from tiles. Bytes are 0 when the
// image cannot be read as a block or the size does not fit an int; the fill
// is false when a tile was not delivered, memory was not had, or the buffer
// is smaller than that.
int ownBorderedBlockBytes(const ZelImage *image, int x, int w, int h);
bool ownFillBorderedBlock(const ZelImage *image, int x, int y, int w, int h, char *buffer,
                          int bytes, int *blockStep);

// The bordered blocks of one walk, filled one after the other into one
// buffer: it is grown (the smaller one freed first) when a block needs
// more, so a walk over many pieces pays for its pages once. Each fill
// overwrites the block before.
class OwnBlockBuffer {
public:
    // The block's pixels as ownGetBorderedBlock gives them, held here until
    // the next fill; null on failure.
    char *fill(const ZelImage *image, int x, int y, int w, int h, int *blockStep);

private:
    OwnBlock block_;
    int bytes_ = 0;
};

#endif
