/* Feeds a large image to the library tile by tile from a tile manager, and
   checks that the tiled resize gives the same pixels as the plain one.
   usage: tiles */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zel.h>

enum { W = 1000, H = 700, TW = 128, TH = 64 };

enum { ACROSS = (W + TW - 1) / TW, DOWN = (H + TH - 1) / TH };

/* The tile manager: the whole picture lives in one buffer here, but tiles
   could as well be decoded from a file when first asked for. Each tile is
   cut out once and kept until the end. */
typedef struct {
    const unsigned char *pixels; /* W x H grey, rows of W bytes */
    unsigned char *tiles[ACROSS * DOWN];
    int requests;
} TileManager;

static void ZEL_CALL serve(const ZelImage *image, int tx, int ty, int mode) {
    TileManager *tm = (TileManager *)image->tileInfo->userId;
    if (mode == ZEL_TILE_RELEASE) return; /* tiles stay cached */
    tm->requests++;
    if (tx < 0 || ty < 0 || tx >= ACROSS || ty >= DOWN) {
        image->tileInfo->tileData = NULL;
        return;
    }
    unsigned char **slot = &tm->tiles[ty * ACROSS + tx];
    if (!*slot) {
        /* Tile rows are TW bytes: the widthStep of a TW-wide 8-bit image. */
        unsigned char *t = malloc(TW * TH);
        if (t) {
            for (int y = 0; y < TH; ++y)
                for (int x = 0; x < TW; ++x) {
                    int ix = tx * TW + x, iy = ty * TH + y;
                    t[y * TW + x] = (ix < W && iy < H) ? tm->pixels[iy * W + ix] : 0;
                }
        }
        *slot = t;
    }
    image->tileInfo->tileData = (char *)*slot; /* null tells the library it failed */
}

static int ZEL_CALL report(ZelStatus s, const char *f, const char *c, const char *file, int l) {
    if (s != ZEL_STS_BACKTRACE) fprintf(stderr, "%s: status %d %s (%s:%d)\n", f, s, c, file, l);
    return 0;
}

int main(void) {
    zelRedirectError(report);
    unsigned char *pixels = malloc(W * H);
    if (!pixels) return 1;
    for (int i = 0; i < W * H; ++i) pixels[i] = (unsigned char)((i * 7) ^ (i / W));

    TileManager tm;
    memset(&tm, 0, sizeof tm);
    tm.pixels = pixels;
    ZelTileInfo info = {serve, &tm, NULL, TW, TH};
    ZelImage *tiled = zelCreateImageHeader(1, 0, ZEL_DEPTH_8U, "GRAY", "GRAY", ZEL_ORDER_PIXEL,
                                           ZEL_ORIGIN_TOP, 8, W, H, NULL, NULL, NULL, &info);
    ZelImage *plain = zelCreateImageHeader(1, 0, ZEL_DEPTH_8U, "GRAY", "GRAY", ZEL_ORDER_PIXEL,
                                           ZEL_ORIGIN_TOP, 8, W, H, NULL, NULL, NULL, NULL);
    ZelImage *a =
        zelCreateImageHeader(1, 0, ZEL_DEPTH_8U, "GRAY", "GRAY", ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP, 8,
                             3 * W / 4, 3 * H / 4, NULL, NULL, NULL, NULL);
    ZelImage *b =
        zelCreateImageHeader(1, 0, ZEL_DEPTH_8U, "GRAY", "GRAY", ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP, 8,
                             3 * W / 4, 3 * H / 4, NULL, NULL, NULL, NULL);
    if (!tiled || !plain || !a || !b) return 1;
    plain->imageData = calloc(1, (size_t)plain->dataSize);
    a->imageData = calloc(1, (size_t)a->dataSize);
    b->imageData = calloc(1, (size_t)b->dataSize);
    if (!plain->imageData || !a->imageData || !b->imageData) return 1;
    for (int y = 0; y < H; ++y) memcpy(plain->imageData + y * plain->widthStep, pixels + y * W, W);

    zelResize(tiled, a, 3, 4, 3, 4, ZEL_INTER_LINEAR);
    zelResize(plain, b, 3, 4, 3, 4, ZEL_INTER_LINEAR);
    int same = memcmp(a->imageData, b->imageData, (size_t)a->dataSize) == 0;
    printf("tiled resize used %d tile requests; %s the plain result\n", tm.requests,
           same ? "same bytes as" : "DIFFERENT from");

    free(pixels);
    for (int i = 0; i < ACROSS * DOWN; ++i) free(tm.tiles[i]);
    free(plain->imageData);
    free(a->imageData);
    free(b->imageData);
    plain->imageData = a->imageData = b->imageData = NULL;
    zelDeallocateHeader(tiled);
    zelDeallocateHeader(plain);
    zelDeallocateHeader(a);
    zelDeallocateHeader(b);
    return same ? 0 : 1;
}
