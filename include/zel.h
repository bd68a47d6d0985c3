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

/* Status codes. */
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
/* A fault in a header's mask image is reported as the image code minus this. */
#define ZEL_STS_MASK_BIAS         100

/* Depths. */
#define ZEL_DEPTH_SIGN ((int)0x80000000)
#define ZEL_DEPTH_1U   1
#define ZEL_DEPTH_8U   8
#define ZEL_DEPTH_8S   (ZEL_DEPTH_SIGN | 8)
#define ZEL_DEPTH_16U  16
#define ZEL_DEPTH_16S  (ZEL_DEPTH_SIGN | 16)
#define ZEL_DEPTH_32S  (ZEL_DEPTH_SIGN | 32)
#define ZEL_DEPTH_32F  32

/* Interpolation. */
#define ZEL_INTER_NN      0
#define ZEL_INTER_LINEAR  1
#define ZEL_INTER_CUBIC   2
#define ZEL_INTER_SUPER   3
#define ZEL_EDGE_BLEND    16

/* Data order and origin. */
#define ZEL_ORDER_PIXEL   0
#define ZEL_ORDER_PLANE   1
#define ZEL_ORIGIN_TOP    0
#define ZEL_ORIGIN_BOTTOM 1

/* Border modes and sides. */
#define ZEL_BORDER_CONSTANT  0
#define ZEL_BORDER_REPLICATE 1
#define ZEL_BORDER_REFLECT   2
#define ZEL_BORDER_WRAP      3
#define ZEL_SIDE_TOP    1
#define ZEL_SIDE_BOTTOM 2
#define ZEL_SIDE_LEFT   4
#define ZEL_SIDE_RIGHT  8
#define ZEL_SIDE_ALL    15

/* Tile callback modes. */
#define ZEL_TILE_READ    1
#define ZEL_TILE_WRITE   2
#define ZEL_TILE_RELEASE 4

typedef struct ZelROI {
    int coi, xOffset, yOffset, width, height;
} ZelROI;

struct ZelImage;
typedef void (ZEL_CALL *ZelTileCallBack)(const struct ZelImage *image,
                                         int tx, int ty, int mode);

typedef struct ZelTileInfo {
    ZelTileCallBack callBack;
    void *userId;
    char *tileData;
    int tileWidth, tileHeight;
} ZelTileInfo;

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

typedef int (ZEL_CALL *ZelErrorCallBack)(ZelStatus status,
        const char *functionName, const char *context,
        const char *fileName, int line);

ZEL_API ZelErrorCallBack ZEL_CALL zelRedirectError(ZelErrorCallBack callBack);
ZEL_API ZelImage *ZEL_CALL zelCreateImageHeader(int nChannels,
        int alphaChannel, int depth, const char *colorModel,
        const char *channelSeq, int dataOrder, int origin, int rowAlign,
        int width, int height, ZelROI *roi, ZelImage *maskImage,
        void *userTag, ZelTileInfo *tileInfo);
ZEL_API ZelROI *ZEL_CALL zelSetROI(ZelROI *roi, int coi, int xOffset,
        int yOffset, int width, int height);
ZEL_API void ZEL_CALL zelDeallocateHeader(ZelImage *image);
ZEL_API void ZEL_CALL zelSetBorderMode(ZelImage *image, int mode, int sides,
        int value);
ZEL_API void ZEL_CALL zelCopy(ZelImage *srcImage, ZelImage *dstImage);
ZEL_API void ZEL_CALL zelBlur(ZelImage *srcImage, ZelImage *dstImage,
        int nCols, int nRows, int anchorX, int anchorY);
ZEL_API int ZEL_CALL zelDecimate(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate);
ZEL_API int ZEL_CALL zelResize(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate);
ZEL_API void ZEL_CALL zelDecimateBlur(ZelImage *srcImage, ZelImage *dstImage,
        int xDst, int xSrc, int yDst, int ySrc, int interpolate,
        int xMaskSize, int yMaskSize);
ZEL_API void ZEL_CALL zelWarpPerspective(ZelImage *srcImage,
        ZelImage *dstImage, const double coeffs[3][3], int warpFlag,
        int interpolate);
ZEL_API void ZEL_CALL zelWarpPerspectiveQ(ZelImage *srcImage,
        ZelImage *dstImage, const double quad[4][2], int warpFlag,
        int interpolate);
ZEL_API int ZEL_CALL zelYUV2RGB(ZelImage *srcImage, ZelImage *dstImage);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_H */
