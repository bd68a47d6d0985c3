// Zoom engine and kernels. A kernel fills a W x H rectangle of nCh channels
// from per-row source offsets (rowOff) and per-column source offsets
// (colIdx), with 14-bit fixed-point weights (linear 8/16-bit) or float
// fractions (linear 32-bit, cubic). Destination pixels whose write-mask bit
// is 0 keep their values. Every fast variant gives the reference's bytes.
#ifndef ZEL_GEOMETRY_ZOOM_H
#define ZEL_GEOMETRY_ZOOM_H

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "zel.h"

// Position-to-index conversion with a small tolerance: the integer nearest
// to v + 0.00001 - 0.5, ties to even; floor(v + 0.00001) except when that
// sum is itself an integer. Values beyond the int range (extreme ratios)
// saturate.
static inline int ownFloorEps(double v) {
    // nearbyint in line: adding and taking away 2^52 leaves the integer the
    // current rounding mode gives (magnitudes of 2^52 and more, infinities
    // and NaN pass unchanged, as from nearbyint).
    constexpr double kBig = 4503599627370496.0;
    double r = v + 0.00001 - 0.5;
    if (r >= 0 && r < kBig) r = (r + kBig) - kBig;
    else if (r < 0 && r > -kBig) r = (r - kBig) + kBig;
    if (!(r > -2147483648.0)) return r != r ? 0 : INT_MIN;
    return r < 2147483647.0 ? static_cast<int>(r) : INT_MAX;
}

// One full weight in the fixed-point tables.
constexpr int kZoomOne = 16384;

struct ZoomColumns;

struct ZoomKernelArgs {
    const char *src;  // element (0, 0) of the source data, first processed channel
    char *dst;        // first destination element of the rectangle
    int srcStride;    // elements per source row (bytes for 1-bit)
    int dstStride;    // elements per destination row (bytes for 1-bit)
    int srcPlane;     // elements per source plane (planar order)
    int dstPlane;     // elements per destination plane (planar order)
    int width, height, nCh;
    int srcPixStep;             // source channels per pixel (pixel order), 1 planar
    int dstPixStep;             // destination channels per pixel (pixel order), 1 planar
    int dstBit;                 // 1-bit destinations: bit of the first pixel, from dst
    int srcRowElems;            // elements of each source row readable from src (vector paths)
    const int *rowOff;          // per row: source row x srcStride
    const int *colIdx;          // per column: source column x srcPixStep (bits for 1-bit)
    const int16_t *xW;          // linear 8/16-bit: (w0, w1) per column, w0 + w1 = 16384
    const int *yW;              // linear 8/16-bit: weight of row r + 1 per row
    const float *xF;            // linear 32-bit and cubic: column fractions
    const float *yF;            // linear 32-bit and cubic: row fractions
    void *buf[4];               // row buffers: 2 (linear) or 4 (cubic)
    const unsigned char *mask;  // write mask row 0, or null to write every pixel
    int maskStep;               // bytes per mask row
    int maskBit;                // bit of column 0 within mask row 0 (0 = MSB)
    // A twin's column tables made once for the call, or null.
    const ZoomColumns *columns;
};

static inline bool ownZoomMaskBit(const ZoomKernelArgs &a, int i, int j) {
    if (!a.mask) return true;
    const int b = a.maskBit + i;
    return (a.mask[static_cast<std::ptrdiff_t>(j) * a.maskStep + (b >> 3)] >> (7 - (b & 7))) & 1;
}

// Cubic weights of fraction u, each step rounded to single precision.
struct CubicWeights {
    float a, b, c;
};
static inline CubicWeights ownCubicWeights(float u) {
    CubicWeights w;
    w.a = u + 1.0f;
    w.b = w.a * u * 0.5f;
    w.c = w.b * (u - 1.0f) * 0.33333334f;
    return w;
}
// Newton's forward differences from pm1, the sum in double precision.
static inline double ownCubicValue(float pm1, float p0, float p1, float p2, const CubicWeights &w) {
    const float d1 = p0 - pm1;
    const float d2 = p1 - p0 - d1;
    const float d3 = (p0 + p2 - 2.0f * p1) - d2;
    return static_cast<double>(pm1) + static_cast<double>(w.a) * d1 +
           static_cast<double>(w.b) * d2 + static_cast<double>(w.c) * d3;
}

// The cubic row cache of the kernels: four buffers hold the filtered source
// rows r - 1 .. r + 2 of a destination row whose row r starts at element
// off. Moving on from the previous destination row's offset *prev rotates
// the buffers so that the rows both use stay, and returns the first buffer
// to filter again (4: none). side, when not null, holds a value per buffer
// that moves with it.
static inline int ownZoomCubicAdvance(float *b[4], float *side, int j, int off, int *prev,
                                      int stride) {
    int keep = 0;
    if (j > 0 && off >= *prev && (off - *prev) % stride == 0) keep = 4 - (off - *prev) / stride;
    if (j > 0 && off == *prev) keep = 4;
    if (keep < 0) keep = 0;
    if (keep < 4) {
        const int shift = 4 - keep;
        float *old[4] = {b[0], b[1], b[2], b[3]};
        for (int r = 0; r < 4; ++r) b[r] = old[(r + shift) & 3];
        if (side) {
            const float was[4] = {side[0], side[1], side[2], side[3]};
            for (int r = 0; r < 4; ++r) side[r] = was[(r + shift) & 3];
        }
    }
    *prev = off;
    return keep;
}

// The data layout of a reference kernel's call: body(src, dst, nCh,
// srcPixStep, dstPixStep) runs once over the nCh interleaved channels of
// pixel order, or once per plane with one channel for planar order.
template <class T, class Body>
inline void ownZoomLayout(const ZoomKernelArgs &a, bool planar, Body body) {
    const T *src = reinterpret_cast<const T *>(a.src);
    T *dst = reinterpret_cast<T *>(a.dst);
    if (!planar) {
        body(src, dst, a.nCh, a.srcPixStep, a.dstPixStep);
        return;
    }
    for (int p = 0; p < a.nCh; ++p)
        body(src + static_cast<std::ptrdiff_t>(p) * a.srcPlane,
             dst + static_cast<std::ptrdiff_t>(p) * a.dstPlane, 1, 1, 1);
}

using ZoomKernel = void (*)(const ZoomKernelArgs &);

// References.
void ownZoomNN_1u(const ZoomKernelArgs &a);
void ownZoomNN_8u_Px(const ZoomKernelArgs &a);
void ownZoomNN_8u_Pl(const ZoomKernelArgs &a);
void ownZoomNN_16u_Px(const ZoomKernelArgs &a);
void ownZoomNN_16u_Pl(const ZoomKernelArgs &a);
void ownZoomNN_32f_Px(const ZoomKernelArgs &a);
void ownZoomNN_32f_Pl(const ZoomKernelArgs &a);
void ownZoomLinear_8u_Px(const ZoomKernelArgs &a);
void ownZoomLinear_8u_Pl(const ZoomKernelArgs &a);
void ownZoomLinear_16u_Px(const ZoomKernelArgs &a);
void ownZoomLinear_16u_Pl(const ZoomKernelArgs &a);
void ownZoomLinear_32f_Px(const ZoomKernelArgs &a);
void ownZoomLinear_32f_Pl(const ZoomKernelArgs &a);
void ownZoomCubic_8u_Px(const ZoomKernelArgs &a);
void ownZoomCubic_8u_Pl(const ZoomKernelArgs &a);
void ownZoomCubic_16u_Px(const ZoomKernelArgs &a);
void ownZoomCubic_16u_Pl(const ZoomKernelArgs &a);
void ownZoomCubic_32f_Px(const ZoomKernelArgs &a);
void ownZoomCubic_32f_Pl(const ZoomKernelArgs &a);

// One zoom of whole images: the ratio as source pixels per destination
// pixel (xScale, yScale), the steps of the positions (xMap, yMap), the
// remainders of the ratios (0 when integral) and the interpolation used.
struct ZoomRequest {
    ZelImage *src, *dst;
    double xScale, yScale;
    double xMap, yMap;
    int xRem, yRem;
    int interp;
};

// The engine for untiled images.
void ownZoomRect(const ZoomRequest &r);
// Tiled images: pieces along the tile grid, each sampled exactly as the
// untiled run samples it.
void ownZoomTiled(const ZoomRequest &r);

#endif
