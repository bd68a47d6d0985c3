// The decimate-blur kernel table: per depth the nearest-neighbour, linear
// and cubic kernels of the reference and, at levels that have them, twins
// for the states ownDecimateBlurFastFits accepts.
//
// Adding a vector twin: write it in decimate_blur_kernels_<isa>.cpp (listed
// in decimate_blur.cmake with the ISA's sources), declare it below, and set
// its slots in fillDecimateBlur (decimate_blur_table.cpp) under the level
// that has the ISA. Twin slots are null by default; the walk takes the twin
// set of a depth when its slots are filled and the state fits, else the
// reference set.
#ifndef ZEL_DECIMATE_BLUR_DECIMATE_BLUR_TABLE_H
#define ZEL_DECIMATE_BLUR_DECIMATE_BLUR_TABLE_H

#include "decimate_blur/decimate_blur.h"
#include "frame/cpu.h"

struct DecimateBlurSet {
    DecimateBlurNNFn nn;
    DecimateBlurInterpFn linear, cubic;
};

struct DecimateBlurKernels {
    DecimateBlurSet reference[4];  // 1u, 8u, 16u, 32f (1u has nearest neighbour only)
    DecimateBlurSet twin[4];
};

const DecimateBlurKernels &ownDecimateBlurKernelsAt(int level);
static inline const DecimateBlurKernels &ownDecimateBlurKernels() {
    return ownDecimateBlurKernelsAt(ownCpuLevel());
}
static inline int ownDecimateBlurDepthIndex(int depth) {
    return depth == ZEL_DEPTH_1U ? 0 : depth == ZEL_DEPTH_8U ? 1 : depth == ZEL_DEPTH_16U ? 2 : 3;
}

void ownDecimateBlurNN_8u_sse2(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurNN_16u_sse2(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurLinear_8u_sse2(const DecimateBlurState &, const int *, const int *, void *,
                                   const float *, const float *, float *const *);
void ownDecimateBlurLinear_16u_sse2(const DecimateBlurState &, const int *, const int *, void *,
                                    const float *, const float *, float *const *);
void ownDecimateBlurCubic_8u_sse2(const DecimateBlurState &, const int *, const int *, void *,
                                  const float *, const float *, float *const *);
void ownDecimateBlurCubic_16u_sse2(const DecimateBlurState &, const int *, const int *, void *,
                                   const float *, const float *, float *const *);

// AVX2; a state whose plan does not fit the column-sum buffer runs the SSE2
// twin.
void ownDecimateBlurNN_8u_avx2(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurNN_16u_avx2(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurLinear_8u_avx2(const DecimateBlurState &, const int *, const int *, void *,
                                   const float *, const float *, float *const *);
void ownDecimateBlurLinear_16u_avx2(const DecimateBlurState &, const int *, const int *, void *,
                                    const float *, const float *, float *const *);
void ownDecimateBlurCubic_8u_avx2(const DecimateBlurState &, const int *, const int *, void *,
                                  const float *, const float *, float *const *);
void ownDecimateBlurCubic_16u_avx2(const DecimateBlurState &, const int *, const int *, void *,
                                   const float *, const float *, float *const *);

void ownDecimateBlurNN_8u_neon(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurNN_16u_neon(const DecimateBlurState &, const int *, const int *, void *);
void ownDecimateBlurLinear_8u_neon(const DecimateBlurState &, const int *, const int *, void *,
                                   const float *, const float *, float *const *);
void ownDecimateBlurLinear_16u_neon(const DecimateBlurState &, const int *, const int *, void *,
                                    const float *, const float *, float *const *);
void ownDecimateBlurCubic_8u_neon(const DecimateBlurState &, const int *, const int *, void *,
                                  const float *, const float *, float *const *);
void ownDecimateBlurCubic_16u_neon(const DecimateBlurState &, const int *, const int *, void *,
                                   const float *, const float *, float *const *);

#endif
