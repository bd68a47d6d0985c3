// The tile protocol: tiles requested by rows through the image's callback
// and released last first, and the rectangle copy that reads plain or tiled
// pixels, forwards or backwards on either axis, into a caller's buffer. The
// rows of a held tile row are copied in bands on the pool; the tiles are
// requested and released on the caller's thread, in the same order.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "frame/memory.h"
#include "frame/pool.h"
#include "image/image.h"
#include "image/pixel_runs.h"

namespace {

// Where a copy reads from: a plain image or one tile, with its strides.
struct Source {
    const char *data;
    int64_t step;
    int64_t plane;
};

// Copies the walk columns c0 ... c0 + (n - 1) * dx of source rows r0, r0 + dy,
// ..., rows of them, to the buffer at (bufCol, bufRow) and on. Columns and
// rows are relative to the source's origin.
void copyPart(const Source &src, int c0, int dx, int n, int r0, int dy, int rows, char *buffer,
              int64_t bufCol, int64_t bufRow, int64_t bufStep, int64_t bufPlane, int unit,
              int planes) {
    for (int j = 0; j < rows; ++j) {
        const int64_t r = r0 + static_cast<int64_t>(j) * dy;
        for (int p = 0; p < planes; ++p) {
            const char *s = src.data + p * src.plane + r * src.step;
            char *d = buffer + p * bufPlane + (bufRow + j) * bufStep;
            ownCopyRun(s, c0, dx, d, bufCol, n, unit);
        }
    }
}

// The walk's first and last coordinate inside cell k of size `size` (the
// cell holding coordinate `first` is k0), for a walk from `first` to `last`
// in direction d.
// The cell's far end may lie past INT_MAX; it is used only when it is inside
// the walk, and then it fits.
void cellSpan(int k, int k0, int k1, int size, int first, int last, int d, int *from, int *to) {
    const int64_t lo = int64_t(k) * size, hi = lo + size - 1;
    *from = k == k0 ? first : static_cast<int>(d > 0 ? lo : hi);
    *to = k == k1 ? last : static_cast<int>(d > 0 ? hi : lo);
}

}  // namespace

int ownGetTileRow(const ZelImage *image, char **pointers, int count, int firstTx, int ty,
                  int direction) {
    ZelTileInfo *info = image->tileInfo;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        info->callBack(image, firstTx + i * direction, ty, ZEL_TILE_READ);
        pointers[i] = info->tileData;
        if (pointers[i] == nullptr) failed = 1;
    }
    return failed;
}

void ownReleaseTileRow(const ZelImage *image, char **pointers, int count, int firstTx, int ty,
                       int direction) {
    ZelTileInfo *info = image->tileInfo;
    for (int i = count - 1; i >= 0; --i) {
        if (pointers[i] == nullptr) continue;
        info->tileData = pointers[i];
        info->callBack(image, firstTx + i * direction, ty, ZEL_TILE_RELEASE);
    }
}

OwnTile::OwnTile(const ZelImage *image, int tx, int ty, int mode)
    : image_(image), tx_(tx), ty_(ty), data_(nullptr) {
    image->tileInfo->callBack(image, tx, ty, mode);
    data_ = image->tileInfo->tileData;
}

void OwnTile::release() {
    if (data_ == nullptr) return;
    image_->tileInfo->tileData = data_;
    data_ = nullptr;
    image_->tileInfo->callBack(image_, tx_, ty_, ZEL_TILE_RELEASE);
}

int ownCopyRectFromImage(const ZelImage *image, int x0, int y0, int x1, int y1, char *buffer,
                         int bufX, int bufY, int bufStep, int bufPlaneSize, int bytesPerPixelUnit,
                         int planes) {
    if (image == nullptr || buffer == nullptr || bytesPerPixelUnit < 0 || planes < 1) return 1;
    const int width = image->width, height = image->height;
    if (x0 < 0 || x1 < 0 || y0 < 0 || y1 < 0 || x0 >= width || x1 >= width || y0 >= height ||
        y1 >= height)
        return 1;
    const int dx = x1 >= x0 ? 1 : -1, dy = y1 >= y0 ? 1 : -1;
    const int unit = bytesPerPixelUnit;

    if (image->tileInfo == nullptr) {
        if (image->imageData == nullptr) return 1;
        const Source src{image->imageData, image->widthStep,
                         static_cast<int64_t>(image->widthStep) * height};
        copyPart(src, x0, dx, std::abs(x1 - x0) + 1, y0, dy, std::abs(y1 - y0) + 1, buffer, bufX,
                 bufY, bufStep, bufPlaneSize, unit, planes);
        return 0;
    }

    const ZelTileInfo *info = image->tileInfo;
    const int tw = info->tileWidth, th = info->tileHeight;
    const int64_t stride = ownTileRowStride(image);
    if (stride <= 0 || info->callBack == nullptr) return 1;
    const int tx0 = x0 / tw, tx1 = x1 / tw, ty0 = y0 / th, ty1 = y1 / th;
    const int count = std::abs(tx1 - tx0) + 1;
    if (count > INT_MAX / static_cast<int>(sizeof(char *))) return 1;
    OwnBlock pointerBlock(ownMalloc(count * static_cast<int>(sizeof(char *))));
    if (!pointerBlock) return 1;
    char **pointers = pointerBlock.as<char *>();
    // Bytes of one buffer row of the copy, which weigh its bands.
    const int64_t columns = std::abs(x1 - x0) + 1;
    const int64_t rowBytes = (unit > 0 ? columns * unit : (columns + 7) / 8) * planes;

    for (int ty = ty0;; ty += dy) {
        int r0, r1;
        cellSpan(ty, ty0, ty1, th, y0, y1, dy, &r0, &r1);
        if (ownGetTileRow(image, pointers, count, tx0, ty, dx) != 0) {
            ownReleaseTileRow(image, pointers, count, tx0, ty, dx);
            return 1;
        }
        // The row's tiles are held while their rows are copied in bands;
        // each band copies its rows of every tile, so buffer rows (and the
        // bytes of a row of bits) have one writer.
        const int rows = std::abs(r1 - r0) + 1;
        ownRunBands(rows, rows * rowBytes / 4, [&](int b0, int b1) {
            for (int k = 0; k < count; ++k) {
                const int tx = tx0 + k * dx;
                int c0, c1;
                cellSpan(tx, tx0, tx1, tw, x0, x1, dx, &c0, &c1);
                const Source tile{pointers[k], stride, stride * th};
                copyPart(tile, c0 - tx * tw, dx, std::abs(c1 - c0) + 1, r0 - ty * th + b0 * dy, dy,
                         b1 - b0, buffer, bufX + static_cast<int64_t>(std::abs(c0 - x0)),
                         bufY + static_cast<int64_t>(std::abs(r0 - y0)) + b0, bufStep, bufPlaneSize,
                         unit, planes);
            }
            return true;
        });
        ownReleaseTileRow(image, pointers, count, tx0, ty, dx);
        if (ty == ty1) break;
    }
    return 0;
}
