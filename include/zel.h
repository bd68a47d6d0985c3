/**
 * @file zel.h
 * @brief zel: image processing with a flat C interface.
 *
 * Every image is described by a ZelImage header: depth, channels, layout,
 * size, row stride, an optional region and channel of interest, an optional
 * 1-bit write mask, an optional tile callback and a border rule per side.
 * Failures are reported through a per-thread error callback.
 *
 * @par Reports
 * Every failure is one call of the thread's error callback (ZelErrorCallBack)
 * with five values: a status (ZEL_STS_*), the name of the operation that
 * failed, a context text (often the failed condition written out), the
 * operation's source-file name and a line number. The names, texts and
 * numbers are fixed; each function below lists the reports it can give as
 * status, "context" (image concerned) and, where it tells two reports apart,
 * the line. Three kinds of report are common to every image operation:
 * - a header that fails validation is reported with the status of its first
 *   fault and the context "Incorrect Image", the source header first;
 *   nothing is written. The rules, in order: ZEL_STS_NULL_HEADER (null),
 *   ZEL_STS_NO_DATA (imageData and tileInfo both null or both set),
 *   ZEL_STS_BAD_IMAGE_SIZE (untiled with dataSize <= 0),
 *   ZEL_STS_BAD_WIDTH_STEP (untiled with widthStep <= 0),
 *   ZEL_STS_BAD_IMAGE_SIZE (width or height <= 0), ZEL_STS_BAD_CHANNELS,
 *   ZEL_STS_BAD_CHANNELS_1U, ZEL_STS_BAD_DEPTH, ZEL_STS_BAD_ALPHA,
 *   ZEL_STS_BAD_ORDER, ZEL_STS_BAD_ORIGIN, ZEL_STS_BAD_ALIGN; for an untiled
 *   image ZEL_STS_BAD_WIDTH_STEP (widthStep shorter than a row, or imageData
 *   or widthStep not a multiple of a 16- or 32-bit element) and
 *   ZEL_STS_BAD_IMAGE_SIZE (dataSize short of the rows and planes the header
 *   describes); the mask's faults; ZEL_STS_NULL_CALLBACK and
 *   ZEL_STS_BAD_TILE_SIZE for a tiled image; ZEL_STS_BAD_COI,
 *   ZEL_STS_BAD_ROI_SIZE and ZEL_STS_BAD_ROI_OFFSET for a ROI (a ROI reaching
 *   past the image is clipped, not refused);
 * - a fault in a header's mask image is the mask's status minus
 *   ZEL_STS_MASK_BIAS (-117 for a mask that is not 1-bit), or
 *   ZEL_STS_MASK_TILED for a tiled mask, or ZEL_STS_BAD_ARGUMENT for a chain
 *   of masks that loops back on itself;
 * - ZEL_STS_BACKTRACE (-1) with the context "" follows a failed inner step
 *   and does not change the recorded status.
 *
 * The default callback ends the process with exit code 1 at the first
 * report; install one with zelRedirectError() to carry on.
 *
 * @par Recorded status
 * A thread keeps the last failure reported on it (zelGetStatus()); operations
 * on images stop early while it is negative, so after a failure on a thread
 * (with a callback that returns) later operations on that thread do nothing
 * until zelResetStatus() clears it. The exceptions are zelBlur() with a
 * window other than 1 x 1 and zelYUV2RGB(), which run all the same and leave
 * the kept status as it was unless they fail themselves; the header, ROI,
 * border, callback, status and thread-count functions do not look at it.
 *
 * @par Threads
 * Every function may be called from any thread; each thread has its own
 * callback and recorded status. See zelSetNumThreads() for the threads one
 * operation may use.
 *
 * @par Example
 * @code
 * #include <stdio.h>
 * #include <zel.h>
 *
 * static int ZEL_CALL onError(ZelStatus status, const char *function,
 *                             const char *context, const char *file, int line) {
 *     fprintf(stderr, "%s: %d (%s) at %s:%d\n", function, status, context, file, line);
 *     return 0;
 * }
 *
 * int halve(unsigned char *pixels, unsigned char *half, int width, int height) {
 *     ZelImage *src, *dst;
 *     zelRedirectError(onError);
 *     src = zelCreateImageHeader(3, 0, ZEL_DEPTH_8U, "RGB", "RGB", ZEL_ORDER_PIXEL,
 *                                ZEL_ORIGIN_TOP, 4, width, height, NULL, NULL, NULL, NULL);
 *     dst = zelCreateImageHeader(3, 0, ZEL_DEPTH_8U, "RGB", "RGB", ZEL_ORDER_PIXEL,
 *                                ZEL_ORIGIN_TOP, 4, width / 2, height / 2, NULL, NULL,
 *                                NULL, NULL);
 *     src->imageData = (char *)pixels;   // rows of src->widthStep bytes
 *     dst->imageData = (char *)half;     // dst->dataSize bytes
 *     zelDecimate(src, dst, 1, 2, 1, 2, ZEL_INTER_SUPER);
 *     zelDeallocateHeader(src);
 *     zelDeallocateHeader(dst);
 *     if (zelGetStatus() < 0) {
 *         zelResetStatus();
 *         return -1;
 *     }
 *     return 0;
 * }
 * @endcode
 */
#ifndef ZEL_H
#define ZEL_H

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief Calling convention of the exports and the two callback types:
 * __stdcall on 32-bit Windows, nothing elsewhere.
 */
#if defined(_WIN32) && !defined(_WIN64)
#  define ZEL_CALL __stdcall
#else
#  define ZEL_CALL
#endif

/**
 * @brief Export (building the library) or import mark of every exported
 * function. Define ZEL_STATIC when linking the static library on Windows.
 */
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

/** @brief A status: 0 is success, every failure is negative (ZEL_STS_*). */
typedef int ZelStatus;

/**
 * @name Status codes
 * 0 is success, every failure is negative; each code is given with its text.
 * A thread keeps the last failure reported on it (see "Recorded status"
 * above). -1 and -8 are trace reports that follow a failure and do not
 * change the kept status.
 * @{
 */
#define ZEL_STS_OK                  0   /**< No Error */
#define ZEL_STS_BACKTRACE         (-1) /**< Backtrace */
#define ZEL_STS_ERROR             (-2) /**< Unknown error or status code */
#define ZEL_STS_INTERNAL          (-3) /**< Internal error (bad state) */
#define ZEL_STS_NO_MEMORY         (-4) /**< Insufficient memory */
#define ZEL_STS_BAD_ARGUMENT      (-5) /**< Bad argument */
#define ZEL_STS_UNSUPPORTED       (-6) /**< Unsupported function */
#define ZEL_STS_NO_CONVERGENCE    (-7) /**< Iteration convergence failed */
#define ZEL_STS_AUTOTRACE         (-8) /**< Autotrace call */
#define ZEL_STS_NULL_HEADER       (-9) /**< Null pointer to an image header */
#define ZEL_STS_BAD_IMAGE_SIZE    (-10) /**< Incorrect image size */
#define ZEL_STS_BAD_ROI_OFFSET    (-11) /**< Incorrect offset of ROI of the image */
#define ZEL_STS_NO_DATA           (-12) /**< Image must be tiled or must have nonzero data pointer */
#define ZEL_STS_BAD_WIDTH_STEP    (-13) /**< Incorrect widthStep of the image */
#define ZEL_STS_BAD_COLOR_MODEL   (-14) /**< Incorrect Color model or channel sequence of the image */
#define ZEL_STS_BAD_CHANNELS      (-15) /**< Incorrect number of channels in the image */
#define ZEL_STS_BAD_CHANNELS_1U   (-16) /**< Number of channels for 1U depth image must be one */
#define ZEL_STS_BAD_DEPTH         (-17) /**< Incorrect depth value in the image header */
#define ZEL_STS_BAD_ALPHA         (-18) /**< Incorrect alpha channel number in the image header */
#define ZEL_STS_BAD_ORDER         (-19) /**< Incorrect data order value in the image header */
#define ZEL_STS_BAD_ORIGIN        (-20) /**< Incorrect data origin value in the image header */
#define ZEL_STS_BAD_ALIGN         (-21) /**< Incorrect data alignment value in the image header */
#define ZEL_STS_NULL_CALLBACK     (-22) /**< Null pointer to callback function */
#define ZEL_STS_BAD_TILE_SIZE     (-23) /**< Incorrect size of the tile */
#define ZEL_STS_BAD_COI           (-24) /**< Incorrect COI of the image */
#define ZEL_STS_BAD_ROI_SIZE      (-25) /**< Incorrect size of ROI in the image header */
#define ZEL_STS_MASK_TILED        (-26) /**< Mask image is taled */
#define ZEL_STS_NULL_POINTER      (-27) /**< Null pointer */
#define ZEL_STS_BAD_VECTOR_LENGTH (-28) /**< Incorrect vector length */
#define ZEL_STS_BAD_FILTER        (-29) /**< Incorrect filter structure content */
#define ZEL_STS_BAD_KERNEL        (-30) /**< Incorrect transform kernel content */
#define ZEL_STS_BAD_FILTER_OFFSET (-31) /**< Incorrect filter ofset value */
/**
 * @brief A fault in a header's mask image is reported as the image code minus
 * this (a mask with a bad depth gives -117); the texts are the image texts
 * with "Mask. " in front.
 */
#define ZEL_STS_MASK_BIAS         100
/** @} */

/**
 * @name Depths
 * Bits per channel, with ZEL_DEPTH_SIGN for signed integers. 1-bit images
 * have one channel, 8 pixels a byte, most significant bit first.
 * @{
 */
#define ZEL_DEPTH_SIGN ((int)0x80000000) /**< Sign bit of a depth code: signed integers. */
#define ZEL_DEPTH_1U   1                 /**< 1 bit, 8 pixels a byte, most significant bit first. */
#define ZEL_DEPTH_8U   8                 /**< Unsigned 8-bit. */
#define ZEL_DEPTH_8S   (ZEL_DEPTH_SIGN | 8)  /**< Signed 8-bit. */
#define ZEL_DEPTH_16U  16                /**< Unsigned 16-bit. */
#define ZEL_DEPTH_16S  (ZEL_DEPTH_SIGN | 16) /**< Signed 16-bit. */
#define ZEL_DEPTH_32S  (ZEL_DEPTH_SIGN | 32) /**< Signed 32-bit. */
#define ZEL_DEPTH_32F  32                /**< 32-bit IEEE float. */
/** @} */

/**
 * @name Interpolation
 * Interpolation for decimation, resize and the warps. ZEL_INTER_SUPER
 * (super-sampling) only reduces. ZEL_EDGE_BLEND, added to the code of a warp
 * onto a quadrangle, blends the pixels along its edges.
 * @{
 */
#define ZEL_INTER_NN      0  /**< Nearest neighbour. */
#define ZEL_INTER_LINEAR  1  /**< Linear (two by two samples). */
#define ZEL_INTER_CUBIC   2  /**< Cubic (four by four samples). */
#define ZEL_INTER_SUPER   3  /**< Super-sampling (area average); reductions only. */
#define ZEL_EDGE_BLEND    16 /**< Added to a warp's interpolation: blend the quadrangle's edges. */
/** @} */

/**
 * @name Data order and origin
 * Data order (interleaved pixels or one plane per channel) and origin (first
 * row at the top or at the bottom).
 * @{
 */
#define ZEL_ORDER_PIXEL   0 /**< Channels interleaved pixel by pixel. */
#define ZEL_ORDER_PLANE   1 /**< One plane per channel, each widthStep x height bytes. */
#define ZEL_ORIGIN_TOP    0 /**< The first row is the top one. */
#define ZEL_ORIGIN_BOTTOM 1 /**< The first row is the bottom one. */
/** @} */

/**
 * @name Border rules
 * Border rules, per side, for pixels read beyond an image's edges: a
 * constant, the edge pixel repeated, the image mirrored, or wrapped around.
 * @{
 */
#define ZEL_BORDER_CONSTANT  0 /**< The side's border value. */
#define ZEL_BORDER_REPLICATE 1 /**< The edge pixel repeated. */
#define ZEL_BORDER_REFLECT   2 /**< Mirrored, the edge pixel repeated (-1 reads 0, -2 reads 1). */
#define ZEL_BORDER_WRAP      3 /**< Wrapped around (-1 reads the last pixel). */
#define ZEL_SIDE_TOP    1  /**< Rows above row 0 (borderModes[0]). */
#define ZEL_SIDE_BOTTOM 2  /**< Rows below the last row (borderModes[1]). */
#define ZEL_SIDE_LEFT   4  /**< Columns left of column 0 (borderModes[2]). */
#define ZEL_SIDE_RIGHT  8  /**< Columns right of the last column (borderModes[3]). */
#define ZEL_SIDE_ALL    15 /**< All four sides. */
/** @} */

/**
 * @name Tile callback modes
 * Modes of the tile callback: deliver a tile for reading or writing (set
 * tileInfo->tileData, or null on failure) or take it back.
 * @{
 */
#define ZEL_TILE_READ    1 /**< Deliver the tile for reading. */
#define ZEL_TILE_WRITE   2 /**< Deliver the tile for writing. */
#define ZEL_TILE_RELEASE 4 /**< Take the tile back; tileData holds the tile being released. */
/** @} */

/**
 * @brief Region of interest: a rectangle of the image and a channel (1-based;
 * 0 for all channels, an alpha channel left out).
 *
 * Operations clip a region to its image; a region must have a positive size
 * and non-negative offsets (validation refuses others).
 */
typedef struct ZelROI {
    int coi, xOffset, yOffset, width, height;
} ZelROI;
/** @var ZelROI::coi
 *  Channel of interest, 1 to nChannels; 0 for every channel (an alpha channel left out). */
/** @var ZelROI::xOffset
 *  First column of the region. */
/** @var ZelROI::yOffset
 *  First row of the region. */
/** @var ZelROI::width
 *  Columns of the region (at least 1). */
/** @var ZelROI::height
 *  Rows of the region (at least 1). */

struct ZelImage;
/**
 * @brief Tile callback: called with the tiled image, the tile's column and
 * row and a mode (ZEL_TILE_READ, ZEL_TILE_WRITE or ZEL_TILE_RELEASE); its
 * result is not used.
 *
 * For a read or write it sets image->tileInfo->tileData to the tile's pixels
 * (or null when it cannot deliver the tile); before a release the library
 * puts the released tile's address back into tileData.
 */
typedef void (ZEL_CALL *ZelTileCallBack)(const struct ZelImage *image,
                                         int tx, int ty, int mode);

/**
 * @brief A tiled image: the library asks callBack for tiles of tileWidth x
 * tileHeight pixels (multiples of 8), each laid out like an image of that
 * size with the image's format. userId is the caller's.
 */
typedef struct ZelTileInfo {
    ZelTileCallBack callBack;
    void *userId;
    char *tileData;
    int tileWidth, tileHeight;
} ZelTileInfo;
/** @var ZelTileInfo::callBack
 *  Delivers and takes back tiles (must not be null). */
/** @var ZelTileInfo::userId
 *  The caller's; never used by the library. */
/** @var ZelTileInfo::tileData
 *  Set by callBack: the pixels of the tile last delivered, or null. */
/** @var ZelTileInfo::tileWidth
 *  Tile width in pixels, a positive multiple of 8. */
/** @var ZelTileInfo::tileHeight
 *  Tile height in pixels, a positive multiple of 8. */

/**
 * @brief An image header.
 *
 * The caller owns it and what it points at (use zelCreateImageHeader() to
 * make one with a valid stride and size, then set imageData, or tileInfo for
 * a tiled image). maskImage, when set, is an untiled 1-bit image whose 1 bits
 * let destination pixels be written. For 16- and 32-bit depths, imageData and
 * widthStep are multiples of the element size (a header that breaks this is
 * refused), and so must be the tile data a tile callback delivers.
 * Operations read headers and do not change them.
 */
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
/** @var ZelImage::headerSize
 *  sizeof(ZelImage): 112 on 32-bit targets. */
/** @var ZelImage::version
 *  0. */
/** @var ZelImage::nChannels
 *  Channels per pixel, at least 1; 1 for ZEL_DEPTH_1U. */
/** @var ZelImage::alphaChannel
 *  0 (no alpha) or nChannels (the last channel is alpha, left out unless it is the channel of interest). */
/** @var ZelImage::depth
 *  One of the ZEL_DEPTH_* codes. */
/** @var ZelImage::colorModel
 *  Four characters, not terminated ("GRAY", "RGB", "YUV"). */
/** @var ZelImage::channelSeq
 *  Four characters, not terminated: the order of the channels ("RGB", "BGR", "YUV"). */
/** @var ZelImage::dataOrder
 *  ZEL_ORDER_PIXEL or ZEL_ORDER_PLANE. */
/** @var ZelImage::origin
 *  ZEL_ORIGIN_TOP or ZEL_ORIGIN_BOTTOM. */
/** @var ZelImage::rowAlign
 *  Row alignment in bytes: 4, 8, 16 or 32. */
/** @var ZelImage::width
 *  Pixels per row, at least 1. */
/** @var ZelImage::height
 *  Rows, at least 1. */
/** @var ZelImage::roi
 *  Region and channel of interest, or null for the whole image and every channel. */
/** @var ZelImage::maskImage
 *  Null, or an untiled 1-bit image: a destination pixel is written where its bit is 1. */
/** @var ZelImage::userTag
 *  The caller's; never used by the library. */
/** @var ZelImage::tileInfo
 *  Null for an image held in memory; the tile source of a tiled image (then imageData is null). */
/** @var ZelImage::dataSize
 *  Bytes of pixel data: widthStep x height (x nChannels when planar). */
/** @var ZelImage::imageData
 *  First byte of row 0, or null for a tiled image. */
/** @var ZelImage::widthStep
 *  Bytes from one row to the next (within one plane when planar). */
/** @var ZelImage::borderModes
 *  Border rule per side (top, bottom, left, right): ZEL_BORDER_*; see zelSetBorderMode(). */
/** @var ZelImage::borderValues
 *  Border constant per side, for ZEL_BORDER_CONSTANT. */
/** @var ZelImage::allocatedData
 *  The block imageData lies in when the library allocated the pixels; else null. */

/**
 * @brief Receives every report: status, operation, context (often the failed
 * condition), source file and line.
 *
 * The return value is passed back to the library, which ignores it. The
 * default callback ends the process with exit code 1. It runs on the thread
 * that reported, before the operation goes on or returns; it must not throw
 * (a C++ exception may not pass through the library).
 */
typedef int (ZEL_CALL *ZelErrorCallBack)(ZelStatus status,
        const char *functionName, const char *context,
        const char *fileName, int line);

/**
 * @brief Installs the error callback of the calling thread.
 *
 * @param callBack the function that receives every later report on this
 *        thread; null installs the default callback, which ends the process
 *        with exit code 1.
 * @return the callback installed until now (the default one on a thread that
 *         never installed one).
 *
 * Other threads keep their own callbacks: a program that wants its callback
 * everywhere installs it on every thread. Nothing is reported, and the
 * recorded status is left as it is.
 *
 * @code
 * ZelErrorCallBack previous = zelRedirectError(onError);
 * zelCopy(src, dst);                  // a failure calls onError and returns
 * zelRedirectError(previous);
 * @endcode
 */
ZEL_API ZelErrorCallBack ZEL_CALL zelRedirectError(ZelErrorCallBack callBack);
/**
 * @brief Extension: the status recorded for the calling thread (0 when
 * nothing failed).
 *
 * @return the last failure reported on this thread since it started or since
 *         zelResetStatus(); trace reports (ZEL_STS_BACKTRACE,
 *         ZEL_STS_AUTOTRACE) do not change it.
 *
 * The library keeps a thread's last failure, and the operations other than
 * zelBlur() and zelYUV2RGB() do nothing while a negative status is recorded.
 * Nothing is reported.
 *
 * @code
 * zelResize(src, dst, 2, 1, 2, 1, ZEL_INTER_CUBIC);
 * if (zelGetStatus() < 0) { ... zelResetStatus(); }
 * @endcode
 */
ZEL_API ZelStatus ZEL_CALL zelGetStatus(void);
/**
 * @brief Extension: clears the calling thread's recorded status, so that
 * later operations on the thread run again.
 *
 * Programs that never call it keep the recorded status for the thread's
 * life. Other threads' statuses are left alone; nothing is reported.
 *
 * @code
 * if (zelGetStatus() < 0) zelResetStatus();   // the next call runs
 * @endcode
 */
ZEL_API void ZEL_CALL zelResetStatus(void);
/**
 * @brief Extension: the number of threads each later operation may use, for
 * every caller thread.
 *
 * @param n threads per operation; n <= 0 means one per core (at most 1024).
 * @return the previous count.
 *
 * The default is 1, or the ZEL_THREADS environment variable read at the
 * first call (0: one per core). Results are the same bytes for every count.
 * Nothing is reported.
 *
 * With more than one thread, an operation on images in memory cuts its
 * destination rectangle into bands of rows and runs them on a pool of
 * worker threads shared by every caller thread (started at first use,
 * ended at process exit or when the library is unloaded), the calling
 * thread taking bands too; small operations stay on the calling thread, as
 * do operations whose destination shares the source's pixels, and medium
 * ones take only the workers that are awake (an idle worker spins a
 * fraction of a millisecond before it sleeps, unless the machine is busy
 * or calls come far apart), as waking a sleeping one costs about as much
 * as they take. Argument checks and every report
 * happen on the calling thread, through its own callback and recorded
 * status; a failure inside a band (memory) is reported once, after every
 * band has ended. Workers run with the calling thread's floating-point
 * environment. Box blurs of 32S and 32F images first carry their running
 * single-precision column sums down the image (in chunks of columns on the
 * pool), so that every band starts from the sums a walk from the first row
 * has there; 32F decimation with blur runs a band per channel, or per piece
 * of a source with border rules. Tiled images are walked on the
 * calling thread, which alone calls the tile callback, in the usual order
 * and with the same requests as one thread makes, so a tile manager need
 * not be thread-safe. Between a piece's requests and releases its pixel
 * work may use the pool: the perspective warps split every piece (finding
 * its source area, then its pixels) into bands of rows; box blur and
 * decimation with blur split the sums over every piece, once its source
 * block is fetched and its destination tiles are held, into bands of rows
 * (not for 32S and 32F blurs or 32F decimation with blur, whose pieces
 * stay on the calling thread); zoom, resize, decimation (super-sampling
 * included) and YUV to RGB split the pixels of every piece, once what it
 * reads and its destination tile are held; copy and set band a piece as
 * they band an image in memory. Every band's scratch is had before any band
 * starts, so a piece whose scratch cannot be had writes nothing.
 *
 * @code
 * int before = zelSetNumThreads(0);   // one thread per core from now on
 * zelBlur(src, dst, 15, 15, 7, 7);
 * zelSetNumThreads(before);
 * @endcode
 */
ZEL_API int ZEL_CALL zelSetNumThreads(int n);
/**
 * @brief A new header with widthStep and dataSize computed for rowAlign, no
 * pixels, and constant-0 borders.
 *
 * @param nChannels channels per pixel (1 for a 1-bit image).
 * @param alphaChannel 0, or nChannels when the last channel is alpha.
 * @param depth a ZEL_DEPTH_* code.
 * @param colorModel at least 4 characters; the first 4 are copied.
 * @param channelSeq at least 4 characters; the first 4 are copied.
 * @param dataOrder ZEL_ORDER_PIXEL or ZEL_ORDER_PLANE.
 * @param origin ZEL_ORIGIN_TOP or ZEL_ORIGIN_BOTTOM.
 * @param rowAlign row alignment in bytes: 4, 8, 16 or 32.
 * @param width pixels per row, at least 1.
 * @param height rows, at least 1.
 * @param roi stored as is (may be null); the header does not own it.
 * @param maskImage stored as is (may be null): an untiled, valid 1-bit image.
 * @param userTag stored as is.
 * @param tileInfo stored as is (null for an image held in memory).
 * @return the header, to be freed with zelDeallocateHeader(); null after a
 *         report when an argument is invalid, and null without a report when
 *         memory for the header cannot be had.
 *
 * widthStep is the row's bits (width x depth bits x nChannels, or width x
 * depth bits when planar) rounded up to 8 x rowAlign, in bytes; dataSize is
 * widthStep x height (x nChannels when planar). imageData and allocatedData
 * are null: set imageData (or give tileInfo) before use.
 *
 * @par Reports
 * Function "zelCreateImageHeader", context "Incorrect data-ins" (file
 * "zelalloc", line 158) with the status of the first failing rule, in this
 * order: ZEL_STS_BAD_IMAGE_SIZE (width or height <= 0),
 * ZEL_STS_BAD_CHANNELS (nChannels <= 0), ZEL_STS_BAD_CHANNELS_1U (1-bit with
 * nChannels != 1), ZEL_STS_BAD_COLOR_MODEL (colorModel or channelSeq null),
 * ZEL_STS_BAD_DEPTH, ZEL_STS_BAD_ALPHA, ZEL_STS_BAD_ORDER,
 * ZEL_STS_BAD_ORIGIN, ZEL_STS_BAD_ALIGN, then for maskImage: -117 (not
 * 1-bit), ZEL_STS_MASK_TILED, or the mask's own validation status minus
 * ZEL_STS_MASK_BIAS.
 *
 * @code
 * ZelImage *im = zelCreateImageHeader(3, 0, ZEL_DEPTH_8U, "RGB", "RGB",
 *         ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP, 4, 5, 2, NULL, NULL, NULL, NULL);
 * // im->widthStep == 16, im->dataSize == 32
 * im->imageData = (char *)pixels;
 * @endcode
 */
ZEL_API ZelImage *ZEL_CALL zelCreateImageHeader(int nChannels,
        int alphaChannel, int depth, const char *colorModel,
        const char *channelSeq, int dataOrder, int origin, int rowAlign,
        int width, int height, ZelROI *roi, ZelImage *maskImage,
        void *userTag, ZelTileInfo *tileInfo);
/**
 * @brief Fills roi and returns it; nothing is checked.
 *
 * @param roi the record to fill; null is ignored (null is returned).
 * @param coi channel of interest, 1-based; 0 for every channel.
 * @param xOffset first column.
 * @param yOffset first row.
 * @param width columns.
 * @param height rows.
 * @return roi.
 *
 * The values are checked when an operation validates a header that points to
 * roi (ZEL_STS_BAD_COI, ZEL_STS_BAD_ROI_SIZE, ZEL_STS_BAD_ROI_OFFSET).
 * Nothing is reported.
 *
 * @code
 * ZelROI roi;
 * image->roi = zelSetROI(&roi, 2, 10, 10, 64, 48);   // channel 2 of 64 x 48 at (10, 10)
 * @endcode
 */
ZEL_API ZelROI *ZEL_CALL zelSetROI(ZelROI *roi, int coi, int xOffset,
        int yOffset, int width, int height);
/**
 * @brief Frees a header made by zelCreateImageHeader() (not its pixels).
 *
 * @param image the header; null is ignored. Its roi, maskImage, tileInfo and
 *        pixels stay the caller's and are not touched.
 *
 * Only headers made by zelCreateImageHeader() may be passed. Nothing is
 * reported.
 *
 * @code
 * zelDeallocateHeader(im);
 * free(pixels);
 * @endcode
 */
ZEL_API void ZEL_CALL zelDeallocateHeader(ZelImage *image);
/**
 * @brief Sets the border rule of the sides named in sides (ZEL_SIDE_* bits).
 *
 * @param image a valid header (not checked); its borderModes and
 *        borderValues of the named sides are written, the other sides and
 *        fields are left alone.
 * @param mode ZEL_BORDER_CONSTANT, _REPLICATE, _REFLECT or _WRAP (stored as
 *        given; the two low bits are used).
 * @param sides ZEL_SIDE_* bits; other bits are ignored.
 * @param value the constant, clamped to the depth's range (1U 0..1, 8U 0..255,
 *        8S -128..127, 16U 0..65535, 16S -32768..32767; 32S and 32F as given).
 *
 * The rules apply where an operation reads past the image's edges: zelBlur(),
 * and the tiled paths of the other operations. Nothing is reported.
 *
 * @code
 * zelSetBorderMode(src, ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
 * zelSetBorderMode(src, ZEL_BORDER_CONSTANT, ZEL_SIDE_TOP, 300);   // stores 255 on 8U
 * @endcode
 */
ZEL_API void ZEL_CALL zelSetBorderMode(ZelImage *image, int mode, int sides,
        int value);
/**
 * @brief Copies the source region into the destination region (the smaller
 * of the two), through both images' masks; plain and tiled images in any
 * mix.
 *
 * @param srcImage the image read.
 * @param dstImage the image written: only its region, clipped to the image,
 *        to the source region and to the governing mask's region; only the
 *        processed channels (the channel of interest, or every channel but an
 *        alpha channel); and only where the governing mask bit is 1 (the AND
 *        of both images' masks, or the one mask present). Everything else is
 *        left alone.
 *
 * Depths and origins must match, and data orders too unless the images are
 * 1-bit or both single-channel. The same header as source and destination is
 * no operation. Nothing is done while the thread's recorded status is
 * negative, nor when a region lies outside its image.
 *
 * @par Reports
 * Function "zelCopy", file "zelsce":
 * - validation of srcImage (line 61), then of dstImage (62): "Incorrect Image";
 * - ZEL_STS_BAD_ARGUMENT (line 63, each that applies):
 *   "srcImage->depth != dstImage->depth",
 *   "srcImage->origin != dstImage->origin",
 *   "srcImage->dataOrder != dstImage->dataOrder";
 * - ZEL_STS_BAD_ARGUMENT "Number of processed channels of srcImage != Number
 *   of processed channels of dstImage" (281): the regions select different
 *   channel counts;
 * - ZEL_STS_ERROR "Error get tile to write" (243, dstImage tiled), "Error get
 *   tile to read" (255 for a tile of srcImage, 248 for a block of srcImage
 *   spanning its tiles): a tile callback left tileData null; the pieces copied
 *   before stay written;
 * - ZEL_STS_NO_MEMORY "Allocation failure" (71, 98): the mask temporaries;
 * - ZEL_STS_BACKTRACE "" (72, 77, 118, 249) after a failed inner step.
 *
 * @code
 * ZelROI roi;
 * dst->roi = zelSetROI(&roi, 0, 16, 16, 32, 32);   // paste at (16, 16)
 * zelCopy(src, dst);
 * @endcode
 */
ZEL_API void ZEL_CALL zelCopy(ZelImage *srcImage, ZelImage *dstImage);
/**
 * @brief Box blur with an nCols x nRows window whose anchor (the pixel it
 * writes) is at (anchorX, anchorY) inside it; borders by the source's rules.
 *
 * @param srcImage the image read; beyond its edges the window reads its
 *        border rules (zelSetBorderMode(); the default is constant 0). It may
 *        be dstImage.
 * @param dstImage the image written: the common size of the two regions (and
 *        of the masks' regions), the processed channels (channel of interest,
 *        or all but an alpha channel, which keeps its contents), where both
 *        masks allow. Everything else is left alone.
 * @param nCols window width, at least 1.
 * @param nRows window height, at least 1.
 * @param anchorX window column that lands on the output pixel, 0 to nCols - 1.
 * @param anchorY window row that lands on the output pixel, 0 to nRows - 1.
 *
 * Each output is the window sum times the single-precision 1 / (nCols x
 * nRows), truncated toward zero, in the source's depth. A 1 x 1 window is
 * zelCopy() (with its checks and reports); any other window runs even while
 * a failure is recorded for the thread.
 *
 * @par Reports
 * Function and file "zelBlur"; the first failing check ends the call:
 * - validation of srcImage (line 383), of dstImage (384): "Incorrect Image";
 * - ZEL_STS_BAD_ARGUMENT: "(srcImage->depth!=dstImage->depth)" (385),
 *   "(nRows<0||nCols<0)" (386), "(anchorX<0||anchorY<0)" (387),
 *   "(anchorX>=nCols||anchorY>=nRows)" (388, also a window 0 wide or high),
 *   "(srcImage->dataOrder!=dstImage->dataOrder)" (389, when either image has
 *   more than one channel);
 * - ZEL_STS_BAD_ALPHA "bad alpha channel's number": nothing left to blur in
 *   dstImage (400), srcImage (403), the source's mask (409) or the
 *   destination's mask (412), e.g. a one-channel image whose channel is alpha;
 * - ZEL_STS_BAD_CHANNELS "bad channel's number" (406): the regions select
 *   different channel counts;
 * - ZEL_STS_NO_MEMORY "Allocation failure": the combined mask (436, 441, 463,
 *   467), a source block (530) or a kernel's buffer (501, 632, 743, 901);
 * - ZEL_STS_ERROR "Error get tile to read" (625, 729, 881) or "Error get tile
 *   to write" (735, 860): a tile callback left tileData null;
 * - ZEL_STS_BACKTRACE "" (449, 471) when building the combined mask failed.
 *
 * @code
 * zelSetBorderMode(src, ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
 * zelBlur(src, dst, 5, 5, 2, 2);   // centred 5 x 5 mean
 * @endcode
 */
ZEL_API void ZEL_CALL zelBlur(ZelImage *srcImage, ZelImage *dstImage,
        int nCols, int nRows, int anchorX, int anchorY);
/**
 * @brief Reduces by the ratios xDst/xSrc and yDst/ySrc (each at most 1) with
 * nearest, linear, cubic or super-sampling interpolation.
 *
 * @param srcImage the image read (1U, 8U, 16U or 32F): its region, and for
 *        linear and cubic the pixels right of and below it up to the image's
 *        edge.
 * @param dstImage the image written, not srcImage: from its region's origin,
 *        min(its clipped region, the clipped source region x the ratio)
 *        pixels, in the processed channels (the channel of interest, or every
 *        channel, alpha included). Masks are not consulted; the rest is left
 *        alone.
 * @param xDst horizontal ratio numerator, 1 to xSrc.
 * @param xSrc horizontal ratio denominator, at least 1.
 * @param yDst vertical ratio numerator, 1 to ySrc.
 * @param ySrc vertical ratio denominator, at least 1.
 * @param interpolate ZEL_INTER_NN, _LINEAR, _CUBIC or _SUPER.
 * @return 1 when the image was processed; 0 when a tile could not be had;
 *         after a failed check the negative recorded status; after a failed
 *         validation the error callback's return value.
 *
 * Output pixel i samples source position i x xSrc / xDst (plus half a pixel
 * for nearest neighbour on an axis whose ratio is not whole); on a whole
 * ratio (1/2, 1/3) linear and cubic give nearest's result, as they do on an
 * image narrower or lower than 4 pixels. Results truncate. Nothing is done
 * while the thread's recorded status is negative (it is returned).
 *
 * @par Reports
 * Checks, function "Decimate", file "zeldecim"; every failing check is
 * reported, in this order, then the call returns:
 * - validation of srcImage (line 84), of dstImage (85): "Incorrect Image"
 *   (returns at once);
 * - ZEL_STS_BAD_ARGUMENT "srcImage == dstImage" (86);
 * - ZEL_STS_BAD_DEPTH "srcImage->depth != dstImage->depth" (87),
 *   "depth != 1U, 8U, 16U or 32F" (88, signed depths);
 * - ZEL_STS_BAD_ORIGIN "srcImage->origin != dstImage->origin" (94);
 * - ZEL_STS_BAD_ORDER "srcImage->dataOrder != dstImage->dataOrder" (95);
 * - ZEL_STS_BAD_COI "srcImage->roi->coi > 0 && dstImage->roi->coi == 0"
 *   (103), "dstImage->roi->coi > 0 && srcImage->roi->coi == 0" (106): one
 *   image picks a channel, the other has several colour channels;
 * - ZEL_STS_BAD_CHANNELS "srcImage->nChannels != dstImage->nChannels" (109);
 * - ZEL_STS_BAD_ARGUMENT "interpolate != ZEL_INTER_NN, ZEL_INTER_LINEAR,
 *   ZEL_INTER_CUBIC or ZEL_INTER_SUPER" (112), "xDst <= 0" (118),
 *   "xSrc <= 0" (119), "yDst <= 0" (120), "ySrc <= 0" (121),
 *   "xDst > xSrc" (122), "yDst > ySrc" (123).
 *
 * While running, function "zelDecimate":
 * - ZEL_STS_INTERNAL "srcImage->tileInfo->callBack crash" (369) or
 *   "dstImage->tileInfo->callBack crash" (374): a tile callback left
 *   tileData null; tiles written before stay written;
 * - ZEL_STS_NO_MEMORY "Allocation failure" (380), or "Can't create temporary
 *   buffer for interpolate = ZEL_INTER_SUPER" (file "owndecim"; 1705 8U,
 *   1854 16U, 2168 32F).
 *
 * @code
 * // 640 x 480 to 320 x 240 by area averaging
 * int r = zelDecimate(src, dst, 1, 2, 1, 2, ZEL_INTER_SUPER);
 * @endcode
 */
ZEL_API int ZEL_CALL zelDecimate(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate);
/**
 * @brief Resizes by the ratios xDst/xSrc and yDst/ySrc with nearest, linear
 * or cubic interpolation, or reduces by super-sampling.
 *
 * @param srcImage the image read (1U, 8U, 16U or 32F); its mask, when set,
 *        is scaled with the image and limits the pixels written.
 * @param dstImage the image written, not srcImage: its region clipped to the
 *        image and to its mask's region, at most the source region x the
 *        ratio; only the processed channels, and only where the scaled source
 *        mask and the destination mask allow. The rest is left alone.
 * @param xDst horizontal ratio numerator, at least 1.
 * @param xSrc horizontal ratio denominator, at least 1.
 * @param yDst vertical ratio numerator, at least 1.
 * @param ySrc vertical ratio denominator, at least 1.
 * @param interpolate ZEL_INTER_NN, _LINEAR or _CUBIC (enlarge or reduce), or
 *        ZEL_INTER_SUPER (reduce only; the call is zelDecimate()).
 * @return 0 when done; after a failure, the value the error callback
 *         returned for this function's last report (the super-sampling
 *         refusal, or the backtrace report below).
 *
 * The first and last source pixels of the region map onto the first and
 * last output pixels (corner to corner; nearest neighbour on a whole ratio
 * maps pixel for pixel). Results truncate. 1-bit images and sources narrower
 * or lower than 2 pixels use nearest neighbour, cubic on a source below 4
 * pixels linear. An image with one channel that is alpha: nothing is done,
 * nothing is reported. Nothing is done while the thread's recorded status is
 * negative, apart from the backtrace report below.
 *
 * @par Reports
 * - super-sampling that enlarges: ZEL_STS_BAD_ARGUMENT, function
 *   "zelResize", "(xDst > xSrc || yDst > ySrc)" (file "zelresiz", line 55);
 * - super-sampling otherwise: the reports of zelDecimate();
 * - other codes, function and file "zelZoom": validation of srcImage (811),
 *   dstImage (812), "Incorrect Image"; ZEL_STS_BAD_ARGUMENT, each that
 *   applies: "interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR
 *   && interpolate != ZEL_INTER_CUBIC" (813),
 *   "srcImage->depth != dstImage->depth" (814), "srcImage->depth !=
 *   ZEL_DEPTH_1U && srcImage->depth != ZEL_DEPTH_8U && srcImage->depth !=
 *   ZEL_DEPTH_16U && srcImage->depth != ZEL_DEPTH_32F" (815),
 *   "srcImage->dataOrder != dstImage->dataOrder" (816),
 *   "xDst <= 0 || xSrc <= 0" (817), "yDst <= 0 || ySrc <= 0" (818); then
 *   "This function isn`t in-plase function" (855, the same header twice);
 *   ZEL_STS_ERROR "srcImage COI != dstImage COI" (483, 486): the regions
 *   select different channels; ZEL_STS_ERROR "Error get tile to write"
 *   (1487, 1007) or "Error get tile to read": a tile callback left tileData
 *   null; ZEL_STS_NO_MEMORY "Allocation failure"; ZEL_STS_BACKTRACE "" (420,
 *   428) after a failed mask step;
 * - then, whenever the recorded status is negative after the zoom or the
 *   decimation (an earlier failure on the thread included):
 *   ZEL_STS_BACKTRACE, function "zelResize", "" (line 58).
 *
 * @code
 * // 320 x 240 to 480 x 360, cubic
 * zelResize(src, dst, 3, 2, 3, 2, ZEL_INTER_CUBIC);
 * @endcode
 */
ZEL_API int ZEL_CALL zelResize(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate);
/**
 * @brief A box blur of xMaskSize x yMaskSize, then a reduction by
 * xDst/xSrc and yDst/ySrc.
 *
 * @param srcImage the image read (1U, 8U, 16U or 32F). Where the box reaches
 *        past its edges, its border rules supply the pixels (the default,
 *        constant 0, makes a constant image come out darker along the edges;
 *        zelSetBorderMode() with ZEL_BORDER_REPLICATE avoids it).
 * @param dstImage the image written, not srcImage, with the same depth, data
 *        order and alpha channel: from its region's origin, at most the
 *        clipped source region x the ratio (rounded down, at least 1), in the
 *        processed channels. Masks are not consulted; the rest is left alone.
 * @param xDst horizontal ratio numerator, 1 to xSrc.
 * @param xSrc horizontal ratio denominator, at least 1.
 * @param yDst vertical ratio numerator, 1 to ySrc.
 * @param ySrc vertical ratio denominator, at least 1.
 * @param interpolate ZEL_INTER_NN, _LINEAR or _CUBIC; nearest neighbour is
 *        used for 1-bit images, for ratios of 1 and for outputs at most 4
 *        pixels wide or high.
 * @param xMaskSize box width; 0 takes the ratio xSrc/xDst rounded, and a box
 *        as wide as half the region or more is cut to half the region.
 * @param yMaskSize box height, likewise.
 *
 * The sampling grid puts the first and last output pixels on the first and
 * last source pixels of the region as stored. When the reduced region is at
 * most one pixel on an axis (xDst x region width / xSrc <= 1, say a 4-pixel
 * region at 1/4) that grid has no step, and the call writes nothing and
 * reports nothing; an image with one channel that is alpha is left alone
 * without a report too. Nothing is done while the thread's recorded status
 * is negative.
 *
 * @par Reports
 * Function "zelDecimateBlur", file "zeldext":
 * - ZEL_STS_BAD_ARGUMENT "interpolate != ZEL_INTER_NN && interpolate !=
 *   ZEL_INTER_LINEAR && interpolate != ZEL_INTER_CUBIC" (line 1591; the checks
 *   go on);
 * - validation of srcImage (1593), dstImage (1594): "Incorrect Image";
 * - ZEL_STS_BAD_ARGUMENT, each ending the call:
 *   "(srcImage->depth!=dstImage->depth)" (1595),
 *   "(srcImage->dataOrder!=dstImage->dataOrder)" (1596),
 *   "(srcImage->alphaChannel!=dstImage->alphaChannel)" (1597),
 *   then "(srcImage->depth & ZEL_DEPTH_SIGN)" (1598; the checks go on),
 *   "(xDst>xSrc||yDst>ySrc)" (1599), "((xDst <= 0)||(yDst<=0))" (1600),
 *   "((xSrc <= 0)||(ySrc<=0))" (1601), "(xMaskSize<0||yMaskSize<0)" (1602),
 *   "This function isn`t in-plase function" (1606);
 * - ZEL_STS_BAD_ARGUMENT, all that apply, then the call ends:
 *   "srcImage->roi->coi > 0 && dstImage->roi->coi == 0" (1616),
 *   "srcImage->roi->coi > 0 && dstImage->roi == NULL" (1619),
 *   "dstImage->roi->coi > 0 && srcImage->roi->coi == 0" (1624),
 *   "dstImage->roi->coi > 0 && srcImage->roi == NULL" (1627),
 *   "srcImage->roi->xOffset >= srcImage->width" (1633),
 *   "srcImage->roi->yOffset >= srcImage->height" (1636),
 *   "dstImage->roi->xOffset >= dstImage->width" (1641),
 *   "dstImage->roi->yOffset >= dstImage->height" (1644);
 * - ZEL_STS_NO_MEMORY "Allocation failure" (1660 tables and buffers, 1661 a
 *   source block);
 * - ZEL_STS_ERROR "Error get tile to read" (1662), "Error get tile to write"
 *   (1663): a tile callback left tileData null.
 *
 * @code
 * // a quarter of the size, each output the mean of a 4 x 4 box
 * zelDecimateBlur(src, dst, 1, 4, 1, 4, ZEL_INTER_NN, 0, 0);
 * @endcode
 */
ZEL_API void ZEL_CALL zelDecimateBlur(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate,
        int xMaskSize, int yMaskSize);
/**
 * @brief Warps by a perspective matrix (row-major).
 *
 * @param srcImage the image read (unsigned depths and 32F).
 * @param dstImage the image written, not srcImage: with warpFlag 0 the
 *        pixels of its region that the warped source region covers, with
 *        warpFlag 1 every pixel of its region (positions outside the source
 *        region are left alone); only the processed channels. Masks are not
 *        consulted.
 * @param coeffs warpFlag 0: maps source positions (x, y, 1) to destination
 *        positions; warpFlag 1: maps destination positions into the source.
 * @param warpFlag 0 or 1, as above.
 * @param interpolate ZEL_INTER_NN, _LINEAR or _CUBIC, plus ZEL_EDGE_BLEND to
 *        blend the pixels along the quadrangle's edges.
 *
 * The matrix turns the region rectangle of the source (warpFlag 0) or of the
 * destination (warpFlag 1) into a quadrangle, and the call is
 * zelWarpPerspectiveQ() with it.
 *
 * @par Reports
 * - ZEL_STS_NULL_POINTER, function "zelWarpPerspective", "coeffs == NULL"
 *   (file "zelwarp", line 1130);
 * - function "zelGetPerspectiveQuad", on the image whose rectangle is
 *   mapped: its validation, "Incorrect Image" (1741); ZEL_STS_BAD_ARGUMENT
 *   "Bad rect ROI" (1744), its region lies outside it;
 * - the reports of zelWarpPerspectiveQ();
 * - ZEL_STS_BACKTRACE, function "zelWarpPerspective", "" (1132 after the
 *   quadrangle, 1134 after the warp).
 *
 * @code
 * const double shear[3][3] = {{1, 0.25, 0}, {0, 1, 0}, {0, 0, 1}};
 * zelWarpPerspective(src, dst, shear, 0, ZEL_INTER_LINEAR | ZEL_EDGE_BLEND);
 * @endcode
 */
ZEL_API void ZEL_CALL zelWarpPerspective(ZelImage *srcImage,
        ZelImage *dstImage, const double coeffs[3][3], int warpFlag,
        int interpolate);
/**
 * @brief Warps by the quadrangle a region rectangle maps to.
 *
 * @param srcImage the image read (unsigned depths and 32F).
 * @param dstImage the image written, not srcImage, as for
 *        zelWarpPerspective().
 * @param quad four (x, y) vertices in the order top-left, top-right,
 *        bottom-right, bottom-left: where the source region's corners land in
 *        the destination (warpFlag 0), or where the destination region's
 *        corners come from in the source (warpFlag 1). A convex quadrangle in
 *        either turning direction.
 * @param warpFlag 0 or 1, as above.
 * @param interpolate ZEL_INTER_NN, _LINEAR or _CUBIC, plus ZEL_EDGE_BLEND.
 *
 * 1-bit sources, and sources 1 pixel wide or high, use nearest neighbour;
 * cubic on a source narrower or lower than 4 pixels is linear. Nothing is
 * done while the thread's recorded status is negative.
 *
 * @par Reports
 * Function "zelWarpPerspectiveQ", file "zelwarp":
 * - validation of srcImage (line 1145), dstImage (1146): "Incorrect Image";
 * - ZEL_STS_BAD_ARGUMENT, each that applies: "srcImage->depth !=
 *   dstImage->depth", "srcImage->origin != dstImage->origin",
 *   "srcImage->dataOrder != dstImage->dataOrder" (1147; not for 1-bit or two
 *   single-channel images), "srcImage->depth & ZEL_DEPTH_SIGN" (1148),
 *   "warpFlag != 0 && warpFlag != 1" (1149),
 *   "This function is not in-place function" (1151);
 *   ZEL_STS_NULL_POINTER "quad == NULL" (1153); then the call ends;
 * - ZEL_STS_BAD_ARGUMENT, ending the call: "Quadrangle is degenerate to
 *   triangle or length or point" (1155), "Quadrangle is concave" (1157),
 *   "interpolate != ZEL_INTER_NN && interpolate != ZEL_INTER_LINEAR &&
 *   interpolate != ZEL_INTER_CUBIC" (1158);
 * - ZEL_STS_BAD_ARGUMENT "dstImage Rectangle ROI is degenerate to length or
 *   point" (293, warpFlag 1) or "srcImage Rectangle ROI is degenerate to
 *   length or point" (593, warpFlag 0): the mapped region is 1 pixel wide or
 *   high;
 * - ZEL_STS_BAD_ARGUMENT "Number of processed channels of srcImage != Number
 *   of processed channels of dstImage" (441, 758);
 * - ZEL_STS_NO_MEMORY "Allocation failure" (401, 486, 728, 761, 788);
 * - ZEL_STS_ERROR "Error get tile to write" (416, 417, 738, 739, 792) or
 *   "Error get tile to read" (791): a tile callback left tileData null;
 * - ZEL_STS_BACKTRACE "" (402, 487, 729, 762, 789) after a failed inner step.
 * A quadrangle wholly outside the destination region writes nothing and
 * reports nothing.
 *
 * @code
 * const double quad[4][2] = {{60, 40}, {600, 10}, {560, 470}, {20, 420}};
 * zelWarpPerspectiveQ(src, dst, quad, 0, ZEL_INTER_CUBIC);
 * @endcode
 */
ZEL_API void ZEL_CALL zelWarpPerspectiveQ(ZelImage *srcImage,
        ZelImage *dstImage, const double quad[4][2], int warpFlag,
        int interpolate);
/**
 * @brief Converts a 3-channel YUV image to RGB or BGR.
 *
 * @param srcImage colorModel and channelSeq beginning with "YUV", at least 3
 *        channels (Y, U, V first), depth 8U, 16U, 32S or 32F, no ROI.
 * @param dstImage 3 channels, the same depth, data order and origin (or, for
 *        8U, pixel order from a planar source), no ROI. Pixel order: R, G, B
 *        when channelSeq begins with 'R', else B, G, R; planar: plane i gets
 *        the colour named by channelSeq[i]. Written: the smaller of the two
 *        sizes, or the whole destination when either image is tiled (beyond
 *        the source's edges its border rules supply Y, U, V). Masks are not
 *        consulted.
 * @return 1 when converted; 0 after a refusal or a tile that cannot be had.
 *
 * 8U: R = Y + ((37222 v - 31 u) >> 15), G = Y + ((-12974 u - 18949 v) >> 15),
 * B = Y + ((66883 u - 53 v) >> 15) with u = U - 127, v = V - 127, clamped;
 * 16U likewise about 32767; 32S and 32F in double precision. Runs even while
 * a failure is recorded for the thread.
 *
 * @par Reports
 * Function "zelYUV2RGB":
 * - validation of srcImage (file "zelcolor", line 716), dstImage (717):
 *   "Incorrect Image";
 * - ZEL_STS_BAD_ARGUMENT, file "owncolor", the first that applies:
 *   "src-> colorModel must be YUV instead of ...." (279, with the source's
 *   four characters), "src-> channelSeq must be YUV instead of ...." (285),
 *   "src & dst roi must be NULL" (289), "src1->depth != src2->depth" (293),
 *   "(src->nChannels < 3 ) || (dst->nChannels != 3 ) || (src->depth !=
 *   dst->depth) || (src->dataOrder != dst->dataOrder) || (src->origin !=
 *   dst->origin)" (302);
 * - ZEL_STS_BAD_ARGUMENT, function "ownYUV2RGB", "Error input depth. 32F,
 *   32S ,16U,8U are valid now" (file "ownyuv", 464): 1U, 8S or 16S;
 * - file "zelcolor": ZEL_STS_ERROR "Error get tile to read" (741) or "Error
 *   get tile to write" (742, 743), a tile callback left tileData null;
 *   ZEL_STS_NO_MEMORY "Allocation failure" (740); tiles converted before stay
 *   written.
 *
 * @code
 * memcpy(yuv->colorModel, "YUV", 4);
 * memcpy(yuv->channelSeq, "YUV", 4);
 * memcpy(rgb->channelSeq, "RGB", 4);
 * zelYUV2RGB(yuv, rgb);
 * @endcode
 */
ZEL_API int ZEL_CALL zelYUV2RGB(ZelImage *srcImage, ZelImage *dstImage);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_H */
