// The zoom kernel table: one entry per interpolation, depth and data order,
// a reference and, at levels that have one, a vector twin.
//
// Adding a vector twin: write it in zoom_<what>_<isa>.cpp (listed in
// zoom.cmake with the ISA's sources), declare it below, and set its slot in
// fillZoom (zoom_table.cpp) under the level that has the ISA. A twin gives
// the reference's bytes; it returns false for a call it does not cover (a
// write mask, a wider destination pixel, no memory for its tables), before
// it writes, and ownRunZoom then runs the reference.
//
// A pixel-order twin serves planar images plane by plane, building its
// tables for every plane; a planar twin of its own (ownZoomPlaneArgs, set
// with planar() in fillZoom) runs every plane on one set of tables.
#ifndef ZEL_ZOOM_ZOOM_TABLE_H
#define ZEL_ZOOM_ZOOM_TABLE_H

#include <cstdint>

#include "frame/cpu.h"
#include "zoom/zoom.h"

using ZoomTwin = bool (*)(const ZoomKernelArgs &);

// What a twin builds from a call's columns alone: the bands of one call
// differ only in their rows, so where the twin has a maker the engine has
// the tables made once, on the caller's thread, and every band reads them.
// A twin takes them only where they were made by its own maker (kind) from
// the columns it is given; otherwise it builds its own as before.
struct ZoomColumns {
    virtual ~ZoomColumns() = default;
    const void *kind = nullptr;
    int width = 0, nCh = 0, srcPixStep = 0, srcRowElems = 0;
    const int *colIdx = nullptr;
    const int16_t *xW = nullptr;
    const float *xF = nullptr;

    void from(const void *k, const ZoomKernelArgs &a) {
        kind = k;
        width = a.width, nCh = a.nCh, srcPixStep = a.srcPixStep, srcRowElems = a.srcRowElems;
        colIdx = a.colIdx, xW = a.xW, xF = a.xF;
    }
    bool fits(const void *k, const ZoomKernelArgs &a) const {
        return kind == k && width == a.width && nCh == a.nCh && srcPixStep == a.srcPixStep &&
               srcRowElems == a.srcRowElems && colIdx == a.colIdx && xW == a.xW && xF == a.xF;
    }
};
// Makes a twin's column tables for the call a (as the entry's twin receives
// it); null when there is no memory for them.
using ZoomColumnsMaker = ZoomColumns *(*)(const ZoomKernelArgs &);

struct ZoomEntry {
    ZoomKernel reference = nullptr;  // null: no kernel for this combination
    ZoomTwin twin = nullptr;
    ZoomColumnsMaker columns = nullptr;  // null: the twin builds its tables in every call
};

enum : int { kZoomDepths = 4, kZoomOrders = 2 };  // 1u 8u 16u 32f; pixel, plane

struct ZoomKernels {
    ZoomEntry k[3][kZoomDepths][kZoomOrders];  // [interpolation][depth][order]
};

const ZoomKernels &ownZoomKernelsAt(int level);

// The entry for an interpolation (0, 1, 2), a depth in bits (1, 8, 16, 32)
// and a data order at the current CPU level; its reference is null when
// there is none.
ZoomEntry ownZoomEntry(int interpolate, int depthBits, int dataOrder);

// The call of a planar twin as its planes see it: one channel each, the
// call's nCh planes apart by srcPlane and dstPlane elements.
static inline ZoomKernelArgs ownZoomPlaneArgs(const ZoomKernelArgs &a) {
    ZoomKernelArgs p = a;
    p.nCh = 1;
    return p;
}

static inline void ownRunZoom(const ZoomEntry &e, const ZoomKernelArgs &a) {
    if (!e.twin || !e.twin(a)) e.reference(a);
}

// The same for any rectangle: masked ones, and destinations with more
// channels per pixel than are written, run the twin into a row buffer and
// are moved through the mask (zoom_masked.cpp). elemSize is the bytes per
// element (0 for 1-bit); inPlace when the source may share bytes with the
// destination, which leaves such calls to ownRunZoom. wideCh, when it is
// the pixel's channel count (a.srcPixStep) and more than a.nCh, has the twin
// compute all wideCh channels from channel 0 (the written ones start at
// channel c0); the row buffers a.buf must then hold wideCh channels.
void ownRunZoomThrough(const ZoomEntry &e, const ZoomKernelArgs &a, int elemSize, bool inPlace,
                       int c0, int wideCh);

// SSE2 twins of the pixel-order 8-bit nearest-neighbour and linear kernels.
bool ownZoomNN_8u_Px_sse2(const ZoomKernelArgs &a);
bool ownZoomLinear_8u_Px_sse2(const ZoomKernelArgs &a);
// Their planar twins: every plane of the call with tables built once.
bool ownZoomNN_8u_Pl_sse2(const ZoomKernelArgs &a);
bool ownZoomLinear_8u_Pl_sse2(const ZoomKernelArgs &a);

// AVX2 twins of the pixel-order 8/16/32-bit kernels.
bool ownZoomNN_8u_Px_avx2(const ZoomKernelArgs &a);
bool ownZoomNN_16u_Px_avx2(const ZoomKernelArgs &a);
bool ownZoomNN_32f_Px_avx2(const ZoomKernelArgs &a);
bool ownZoomLinear_8u_Px_avx2(const ZoomKernelArgs &a);
bool ownZoomLinear_16u_Px_avx2(const ZoomKernelArgs &a);
bool ownZoomLinear_32f_Px_avx2(const ZoomKernelArgs &a);
bool ownZoomCubic_8u_Px_avx2(const ZoomKernelArgs &a);
bool ownZoomCubic_16u_Px_avx2(const ZoomKernelArgs &a);
bool ownZoomCubic_32f_Px_avx2(const ZoomKernelArgs &a);
// Their planar twins: every plane of the call with tables built once.
bool ownZoomNN_8u_Pl_avx2(const ZoomKernelArgs &a);
bool ownZoomNN_16u_Pl_avx2(const ZoomKernelArgs &a);
bool ownZoomNN_32f_Pl_avx2(const ZoomKernelArgs &a);
bool ownZoomLinear_8u_Pl_avx2(const ZoomKernelArgs &a);
bool ownZoomCubic_8u_Pl_avx2(const ZoomKernelArgs &a);
// Column tables of the AVX2 8-bit nearest-neighbour, linear and cubic twins,
// pixel order and planar.
ZoomColumns *ownZoomNN_8u_Px_avx2_columns(const ZoomKernelArgs &a);
ZoomColumns *ownZoomNN_8u_Pl_avx2_columns(const ZoomKernelArgs &a);
ZoomColumns *ownZoomLinear_8u_Px_avx2_columns(const ZoomKernelArgs &a);
ZoomColumns *ownZoomLinear_8u_Pl_avx2_columns(const ZoomKernelArgs &a);
ZoomColumns *ownZoomCubic_8u_Px_avx2_columns(const ZoomKernelArgs &a);
ZoomColumns *ownZoomCubic_8u_Pl_avx2_columns(const ZoomKernelArgs &a);

// SSE2 twins of the pixel-order 16/32-bit linear and cubic kernels.
bool ownZoomLinear_16u_Px_sse2(const ZoomKernelArgs &a);
bool ownZoomLinear_32f_Px_sse2(const ZoomKernelArgs &a);
bool ownZoomCubic_16u_Px_sse2(const ZoomKernelArgs &a);
bool ownZoomCubic_32f_Px_sse2(const ZoomKernelArgs &a);

// NEON twins of the pixel-order 8-bit kernels.
bool ownZoomNN_8u_Px_neon(const ZoomKernelArgs &a);
bool ownZoomLinear_8u_Px_neon(const ZoomKernelArgs &a);
bool ownZoomCubic_8u_Px_neon(const ZoomKernelArgs &a);
// Their planar twins: every plane of the call with tables built once.
bool ownZoomNN_8u_Pl_neon(const ZoomKernelArgs &a);
bool ownZoomLinear_8u_Pl_neon(const ZoomKernelArgs &a);

// NEON twins of the pixel-order 16/32-bit linear and cubic kernels.
bool ownZoomLinear_16u_Px_neon(const ZoomKernelArgs &a);
bool ownZoomLinear_32f_Px_neon(const ZoomKernelArgs &a);
bool ownZoomCubic_16u_Px_neon(const ZoomKernelArgs &a);
bool ownZoomCubic_32f_Px_neon(const ZoomKernelArgs &a);

#endif
