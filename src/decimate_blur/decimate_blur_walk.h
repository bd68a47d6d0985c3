// Decimation with blur after the checks: regions, tables, geometry of the
// walk and the three walks (plain images, tiled source, tiled destination).
#ifndef ZEL_FILTER_DEXT_WALK_H
#define ZEL_FILTER_DEXT_WALK_H

#include <cfenv>
#include <cmath>

#if defined(__SSE__) || defined(_M_X64)
#  include <xmmintrin.h>
#  define ZEL_DBLUR_SSE_ROUNDING 1
#endif

#include "decimate_blur/decimate_blur.h"

// Nearest integer to v - 0.5 in the current rounding mode: the floor of v
// except at exact integers, the way the grid has always been formed. The
// grid is formed under GridRounding, so the mode is round-to-nearest.
inline int ownFloorByRounding(double v) { return static_cast<int>(std::nearbyint(v - 0.5)); }

// Round-to-nearest for the lifetime of a scope: the grid (scales, steps,
// mask defaults, produced size, sampling tables) is the same whatever mode
// the caller runs in, so no index falls before the first row or column.
// The kernels run in the caller's mode. Only the rounding mode is changed
// and the caller's is put back on every path; the SSE unit's rounding field
// is saved and restored on its own, as the runtime's query may read the x87
// field only.
class GridRounding {
public:
    GridRounding() : previous_(std::fegetround()) {
#ifdef ZEL_DBLUR_SSE_ROUNDING
        sseRounding_ = _mm_getcsr() & kSseRoundingBits;
        changed_ = previous_ != FE_TONEAREST || sseRounding_ != 0;
#else
        changed_ = previous_ != FE_TONEAREST;
#endif
        if (changed_) std::fesetround(FE_TONEAREST);
    }
    ~GridRounding() {
        if (!changed_) return;
        std::fesetround(previous_);
#ifdef ZEL_DBLUR_SSE_ROUNDING
        _mm_setcsr((_mm_getcsr() & ~kSseRoundingBits) | sseRounding_);
#endif
    }
    GridRounding(const GridRounding &) = delete;
    GridRounding &operator=(const GridRounding &) = delete;

private:
    int previous_;
    bool changed_;
#ifdef ZEL_DBLUR_SSE_ROUNDING
    static constexpr unsigned kSseRoundingBits = 0x6000u;  // MXCSR bits 13-14
    unsigned sseRounding_ = 0;
#endif
};

void ownDecimateBlurRect(const ZelImage *srcImage, ZelImage *dstImage, double xScale, double yScale,
                         double xStep, double yStep, int interpolate, int xMaskSize, int yMaskSize);

// Where one piece of a walk reads and writes.
struct DecimateBlurPiece {
    // The source image, or null for a block walk (src, srcStep and srcPlane
    // set by the caller).
    const ZelImage *src;
    const ZelImage *dst;  // an image held in memory
    int srcX, srcY;       // first source pixel of the piece (with src only)
    int dstX, dstY;       // first destination pixel of the piece
    int interpolate;
};

// Fills fields 9-16, 20-25, 29 and 30 of the state for a piece; the box
// size is the state's xMask x yMask.
void ownDecimateBlurGeometry(const DecimateBlurPiece &piece, DecimateBlurState &st);

// Pieces across and down for a tiled source.
void ownDecimateBlurPieces(const ZelImage *srcImage, int dstW, int dstH, int *nx, int *ny);

#endif
