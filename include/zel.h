/*
 * zel: image processing with a flat C interface.
 *
 * Every image is described by a ZelImage header: depth, channels, layout,
 * size, row stride, an optional region and channel of interest, an optional
 * 1-bit write mask, an optional tile callback and a border rule per side.
 * Failures are reported through a per-thread error callback.
 */
#ifndef ZEL_H
#define ZEL_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
#  define ZEL_CALL __stdcall
#else
#  define ZEL_CALL
#endif

#if defined(_WIN32)
#  if defined(ZEL_BUILDING)
#    define ZEL_API __declspec(dllexport)
#  elif defined(ZEL_STATIC)
#    define ZEL_API
#  else
#    define ZEL_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define ZEL_API __attribute__((visibility("default")))
#else
#  define ZEL_API
#endif

typedef int ZelStatus;

/* Status codes. 0 is success, every failure is negative. A thread keeps the
   last failure reported on it; operations on images stop early while it is
   negative, so after a failure on a thread (with a callback that returns)
   later operations on that thread do nothing. The exceptions are zelBlur
   with a window other than 1 x 1 and zelYUV2RGB, which run all the same and
   leave the kept status as it was unless they fail themselves; the header,
   ROI, border, callback, status and thread-count functions do not look at
   it. -1 and -8 are
   trace reports that follow a failure and do not change the kept status. */
#define ZEL_STS_OK                  0
#define ZEL_STS_BACKTRACE         (-1)
#define ZEL_STS_ERROR             (-2)
#define ZEL_STS_INTERNAL          (-3)
#define ZEL_STS_NO_MEMORY         (-4)
#define ZEL_STS_BAD_ARGUMENT      (-5)
#define ZEL_STS_UNSUPPORTED       (-6)
#define ZEL_STS_NO_CONVERGENCE    (-7)
#define ZEL_STS_AUTOTRACE         (-8)
#define ZEL_STS_NULL_HEADER       (-9)
#define ZEL_STS_BAD_IMAGE_SIZE    (-10)
#define ZEL_STS_BAD_ROI_OFFSET    (-11)
#define ZEL_STS_NO_DATA           (-12)
#define ZEL_STS_BAD_WIDTH_STEP    (-13)
#define ZEL_STS_BAD_COLOR_MODEL   (-14)
#define ZEL_STS_BAD_CHANNELS      (-15)
#define ZEL_STS_BAD_CHANNELS_1U   (-16)
#define ZEL_STS_BAD_DEPTH         (-17)
#define ZEL_STS_BAD_ALPHA         (-18)
#define ZEL_STS_BAD_ORDER         (-19)
#define ZEL_STS_BAD_ORIGIN        (-20)
#define ZEL_STS_BAD_ALIGN         (-21)
#define ZEL_STS_NULL_CALLBACK     (-22)
#define ZEL_STS_BAD_TILE_SIZE     (-23)
#define ZEL_STS_BAD_COI           (-24)
#define ZEL_STS_BAD_ROI_SIZE      (-25)
#define ZEL_STS_MASK_TILED        (-26)
#define ZEL_STS_NULL_POINTER      (-27)
#define ZEL_STS_BAD_VECTOR_LENGTH (-28)
#define ZEL_STS_BAD_FILTER        (-29)
#define ZEL_STS_BAD_KERNEL        (-30)
#define ZEL_STS_BAD_FILTER_OFFSET (-31)
/* A fault in a header's mask image is reported as the image code minus this
   (a mask with a bad depth gives -117). */
#define ZEL_STS_MASK_BIAS         100

/* Depths: bits per channel, with ZEL_DEPTH_SIGN for signed integers. 1-bit
   images have one channel, 8 pixels a byte, most significant bit first. */
#define ZEL_DEPTH_SIGN ((int)0x80000000)
#define ZEL_DEPTH_1U   1
#define ZEL_DEPTH_8U   8
#define ZEL_DEPTH_8S   (ZEL_DEPTH_SIGN | 8)
#define ZEL_DEPTH_16U  16
#define ZEL_DEPTH_16S  (ZEL_DEPTH_SIGN | 16)
#define ZEL_DEPTH_32S  (ZEL_DEPTH_SIGN | 32)
#define ZEL_DEPTH_32F  32

/* Interpolation for decimation, resize and the warps. ZEL_INTER_SUPER
   (super-sampling) only reduces. ZEL_EDGE_BLEND, added to the code of a warp
   onto a quadrangle, blends the pixels along its edges. */
#define ZEL_INTER_NN      0
#define ZEL_INTER_LINEAR  1
#define ZEL_INTER_CUBIC   2
#define ZEL_INTER_SUPER   3
#define ZEL_EDGE_BLEND    16

/* Data order (interleaved pixels or one plane per channel) and origin (first
   row at the top or at the bottom). */
#define ZEL_ORDER_PIXEL   0
#define ZEL_ORDER_PLANE   1
#define ZEL_ORIGIN_TOP    0
#define ZEL_ORIGIN_BOTTOM 1

/* Border rules, per side, for pixels read beyond an image's edges: a
   constant, the edge pixel repeated, the image mirrored, or wrapped around. */
#define ZEL_BORDER_CONSTANT  0
#define ZEL_BORDER_REPLICATE 1
#define ZEL_BORDER_REFLECT   2
#define ZEL_BORDER_WRAP      3
#define ZEL_SIDE_TOP    1
#define ZEL_SIDE_BOTTOM 2
#define ZEL_SIDE_LEFT   4
#define ZEL_SIDE_RIGHT  8
#define ZEL_SIDE_ALL    15

/* Modes of the tile callback: deliver a tile for reading or writing (set
   tileInfo->tileData, or null on failure) or take it back. */
#define ZEL_TILE_READ    1
#define ZEL_TILE_WRITE   2
#define ZEL_TILE_RELEASE 4

/* Region of interest: a rectangle of the image and a channel (1-based; 0 for
   all channels, an alpha channel left out). */
typedef struct ZelROI {
    int coi, xOffset, yOffset, width, height;
} ZelROI;

struct ZelImage;
/* Called with the tiled image, the tile's column and row and a mode; its
   result is not used. */
typedef void (ZEL_CALL *ZelTileCallBack)(const struct ZelImage *image,
                                         int tx, int ty, int mode);

/* A tiled image: the library asks callBack for tiles of tileWidth x
   tileHeight pixels (multiples of 8), each laid out like an image of that
   size with the image's format. userId is the caller's. */
typedef struct ZelTileInfo {
    ZelTileCallBack callBack;
    void *userId;
    char *tileData;
    int tileWidth, tileHeight;
} ZelTileInfo;

/* An image header. The caller owns it and what it points at (use
   zelCreateImageHeader to make one with a valid stride and size, then set
   imageData, or tileInfo for a tiled image). maskImage, when set, is an
   untiled 1-bit image whose 1 bits let destination pixels be written. For
   16- and 32-bit depths, imageData and widthStep are multiples of the
   element size (a header that breaks this is refused), and so must be the
   tile data a tile callback delivers. */
typedef struct ZelImage {
    int headerSize;          /* sizeof(ZelImage): 112 on 32-bit targets */
    int version;             /* 0 */
    int nChannels, alphaChannel, depth;
    char colorModel[4], channelSeq[4];
    int dataOrder, origin, rowAlign, width, height;
    ZelROI *roi;
    struct ZelImage *maskImage;
    void *userTag;
    ZelTileInfo *tileInfo;
    int dataSize;
    char *imageData;
    int widthStep;
    int borderModes[4], borderValues[4];
    char *allocatedData;
} ZelImage;

/* Receives every report: status, operation, context (often the failed
   condition), source file and line. The return value is passed back to the
   library, which ignores it. The default callback ends the process with
   exit code 1. */
typedef int (ZEL_CALL *ZelErrorCallBack)(ZelStatus status,
        const char *functionName, const char *context,
        const char *fileName, int line);

/* Installs callBack for the calling thread (null: the default) and returns the
   previous one. */
ZEL_API ZelErrorCallBack ZEL_CALL zelRedirectError(ZelErrorCallBack callBack);
/* Extension: the status recorded for the calling thread (0 when nothing
   failed). The library keeps a thread's last failure, and the operations
   other than zelBlur and zelYUV2RGB do nothing while a negative status is
   recorded. */
ZEL_API ZelStatus ZEL_CALL zelGetStatus(void);
/* Extension: clears the calling thread's recorded status, so that later
   operations on the thread run again. Programs that never call it keep the
   recorded status for the thread's life. */
ZEL_API void ZEL_CALL zelResetStatus(void);
/* Extension: the number of threads each later operation may use, for every
   caller thread; n <= 0 means one per core. Returns the previous count. The
   default is 1, or the ZEL_THREADS environment variable read at the first
   call (0: one per core). Results are the same bytes for every count.
   With more than one thread, an operation on images in memory cuts its
   destination rectangle into bands of rows and runs them on a pool of
   worker threads shared by every caller thread (started at first use,
   ended at process exit or when the library is unloaded), the calling
   thread taking bands too; small operations stay on the calling thread.
   Argument checks and every report happen on the calling thread, through
   its own callback and recorded status; a failure inside a band (memory)
   is reported once, after every band has ended. Workers run with the
   calling thread's floating-point environment. Box blurs of 32S and 32F
   images, and 32F decimation with blur, run on the calling thread (their
   running single-precision sums depend on the row a walk starts from).
   Tiled images are walked on the calling thread, which alone calls the
   tile callback, in the usual order; the in-memory piece of each tile may
   be split into bands, so a tile manager need not be thread-safe. */
ZEL_API int ZEL_CALL zelSetNumThreads(int n);
/* A new header with widthStep and dataSize computed for rowAlign (4, 8, 16 or
   32 bytes), no pixels, and constant-0 borders; null after a report
   ("Incorrect data-ins") when an argument is invalid. colorModel and
   channelSeq point to at least 4 characters. Free it with
   zelDeallocateHeader. */
ZEL_API ZelImage *ZEL_CALL zelCreateImageHeader(int nChannels,
        int alphaChannel, int depth, const char *colorModel,
        const char *channelSeq, int dataOrder, int origin, int rowAlign,
        int width, int height, ZelROI *roi, ZelImage *maskImage,
        void *userTag, ZelTileInfo *tileInfo);
/* Fills roi and returns it; nothing is checked. */
ZEL_API ZelROI *ZEL_CALL zelSetROI(ZelROI *roi, int coi, int xOffset,
        int yOffset, int width, int height);
/* Frees a header made by zelCreateImageHeader (not its pixels). */
ZEL_API void ZEL_CALL zelDeallocateHeader(ZelImage *image);
/* Sets the border rule of the sides named in sides (ZEL_SIDE_* bits); value
   is the constant, clamped to the depth's range. */
ZEL_API void ZEL_CALL zelSetBorderMode(ZelImage *image, int mode, int sides,
        int value);
/* Copies the source region into the destination region (the smaller of the
   two), through both images' masks; plain and tiled images in any mix. */
ZEL_API void ZEL_CALL zelCopy(ZelImage *srcImage, ZelImage *dstImage);
/* Box blur with an nCols x nRows window whose anchor (the pixel it writes)
   is at (anchorX, anchorY) inside it; borders by the source's rules. A
   1 x 1 window is zelCopy; any other window runs even while a failure is
   recorded for the thread. */
ZEL_API void ZEL_CALL zelBlur(ZelImage *srcImage, ZelImage *dstImage,
        int nCols, int nRows, int anchorX, int anchorY);
/* Reduces by the ratios xDst/xSrc and yDst/ySrc (each at most 1) with
   nearest, linear, cubic or super-sampling interpolation. */
ZEL_API int ZEL_CALL zelDecimate(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate);
/* Resizes by the ratios xDst/xSrc and yDst/ySrc with nearest, linear or
   cubic interpolation, or reduces by super-sampling. */
ZEL_API int ZEL_CALL zelResize(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate);
/* A box blur of xMaskSize x yMaskSize, then a reduction as zelDecimate. */
ZEL_API void ZEL_CALL zelDecimateBlur(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate,
        int xMaskSize, int yMaskSize);
/* Warps by a perspective matrix (row-major). warpFlag 0: coeffs maps the
   source region onto the destination, where only the covered pixels are
   written; warpFlag 1: coeffs maps the destination region into the source.
   interpolate is ZEL_INTER_NN, _LINEAR or _CUBIC, plus ZEL_EDGE_BLEND. */
ZEL_API void ZEL_CALL zelWarpPerspective(ZelImage *srcImage,
        ZelImage *dstImage, const double coeffs[3][3], int warpFlag,
        int interpolate);
/* The same with the quadrangle the rectangle maps to, vertices in the order
   top-left, top-right, bottom-right, bottom-left: in the destination for
   warpFlag 0, in the source for warpFlag 1. */
ZEL_API void ZEL_CALL zelWarpPerspectiveQ(ZelImage *srcImage,
        ZelImage *dstImage, const double quad[4][2], int warpFlag,
        int interpolate);
/* Converts a 3-channel YUV image (colorModel and channelSeq "YUV") of depth
   8U, 16U, 32S or 32F to RGB or BGR as the destination's channelSeq says.
   Whole images only (no ROI). Runs even while a failure is recorded for
   the thread. 0 after a refusal or a tile that cannot be had. */
ZEL_API int ZEL_CALL zelYUV2RGB(ZelImage *srcImage, ZelImage *dstImage);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_H */
