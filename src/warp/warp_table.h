// The warp kernel table: the family kernels (the row walks, references
// only), the row pass that gives source positions, and the 8u, 16u and 32f
// row samplers and nearest-neighbour offsets that the family kernels take
// from it.
//
// Adding a vector twin: write it in warp_<what>_<isa>.cpp (listed in
// warp.cmake with the ISA's sources), declare it below, and set its slot in
// fillWarp (warp_table.cpp) under the level that has the ISA. Every slot
// holds the reference by default, so the family kernels call the table and
// the path a call takes depends on its layout and interpolation only.
#ifndef ZEL_WARP_WARP_TABLE_H
#define ZEL_WARP_WARP_TABLE_H

#include "frame/cpu.h"
#include "warp/warp.h"

struct WarpKernels {
    // [family][1u, 8u pixel, 8u planar, 16u pixel, 16u planar, 32f pixel, 32f planar]
    WarpKernel kernels[3][7];
    PerspectiveRowFn rowPass;
    // 8u pixel order, every one of C channels processed: slot C (1, 3 or
    // 4), all interpolations. Slots 0 and 2 are unused: the other layouts
    // take the offsets for nearest neighbour and the plain sampler else.
    WarpSampleRowFn sampleRow8u[5];
    WarpSampleRowFn sampleRow8uPlanar;  // 8u planar, all interpolations
    // Nearest neighbour of the other layouts and depths: source offsets.
    WarpOffsetsFn nearestOffsets;
    // 16u and 32f linear and cubic rows.
    WarpSampleRowFFn sampleRow16u, sampleRow32f;
};

const WarpKernels &ownWarpKernelsAt(int level);
static inline const WarpKernels &ownWarpKernels() { return ownWarpKernelsAt(ownCpuLevel()); }

// The family kernel for a depth and order at the current level.
WarpKernel ownWarpKernel(WarpFamily family, int depth, bool planar);
// The table's 8u sampler for a call's layout; null for a layout without a
// slot (not every channel processed, two channels, or more than four).
WarpSampleRowFn ownWarpSampleRow8u(const WarpKernels &t, const WarpKernelArgs &a);

void ownPerspectiveRowFrom_sse2(float *buffer, int skip, int n, float d0, float d1, float a0,
                                float a1, float b0, float b1);
void ownPerspectiveRowFrom_avx2(float *buffer, int skip, int n, float d0, float d1, float a0,
                                float a1, float b0, float b1);
void ownPerspectiveRowFrom_neon(float *buffer, int skip, int n, float d0, float d1, float a0,
                                float a1, float b0, float b1);
void ownWarpSampleRow_8u_C1_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped);
void ownWarpSampleRow_8u_C3_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped);
void ownWarpSampleRow_8u_C4_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped);
void ownWarpSampleRow_16u_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                               char *d, int clipped, int planar);
void ownWarpSampleRow_32f_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                               char *d, int clipped, int planar);
void ownWarpSampleRow_8u_Pl_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped);
void ownWarpNearestOffsets_avx2(const WarpKernelArgs &a, int pixStep, const float *xs,
                                const float *ys, int n, int clipped, int *offsets);

#endif
