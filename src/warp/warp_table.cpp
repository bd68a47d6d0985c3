// The warp kernel table of every CPU level.
#include "warp/warp_table.h"

#include "image/image.h"

namespace {

// Builds a dispatch table per CPU level and picks entries from it. fillWarp first stores the
// reference routines, then overwrites the slots for which the level has a vector version.
// ownWarpKernelsAt keeps the filled tables, and the two lookups after it turn a call's depth,
// order and channel layout into a slot.
void fillWarp(WarpKernels &t, int level) {
    const WarpKernel kernels[3][7] = {
        {ownWarpInside_1u, ownWarpInside_8u_Px, ownWarpInside_8u_Pl, ownWarpInside_16u_Px,
         ownWarpInside_16u_Pl, ownWarpInside_32f_Px, ownWarpInside_32f_Pl},
        {ownWarpClipped_1u, ownWarpClipped_8u_Px, ownWarpClipped_8u_Pl, ownWarpClipped_16u_Px,
         ownWarpClipped_16u_Pl, ownWarpClipped_32f_Px, ownWarpClipped_32f_Pl},
        {ownWarpSpans_1u, ownWarpSpans_8u_Px, ownWarpSpans_8u_Pl, ownWarpSpans_16u_Px,
         ownWarpSpans_16u_Pl, ownWarpSpans_32f_Px, ownWarpSpans_32f_Pl},
    };
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 7; ++k) t.kernels[f][k] = kernels[f][k];
    t.rowPass = ownPerspectiveRowFrom;
    t.sampleRow8u[1] = t.sampleRow8u[3] = t.sampleRow8u[4] = ownWarpSampleRow_8u_Px;
    t.sampleRow8uPlanar = ownWarpSampleRow_8u_Pl;
    t.nearestOffsets = ownWarpNearestOffsets;
    t.sampleRow16u = ownWarpSampleRow_16u;
    t.sampleRow32f = ownWarpSampleRow_32f;
#if ZEL_ARCH_X86
    if (level >= kCpuLevelSse2) t.rowPass = ownPerspectiveRowFrom_sse2;
    // Must follow the SSE2 test: a level that passes both has to end with the AVX2 row pass.
    if (level >= kCpuLevelAvx2) {
        t.rowPass = ownPerspectiveRowFrom_avx2;
        t.sampleRow8u[1] = ownWarpSampleRow_8u_C1_avx2;
        t.sampleRow8u[3] = ownWarpSampleRow_8u_C3_avx2;
        t.sampleRow8u[4] = ownWarpSampleRow_8u_C4_avx2;
        t.sampleRow8uPlanar = ownWarpSampleRow_8u_Pl_avx2;
        t.nearestOffsets = ownWarpNearestOffsets_avx2;
        t.sampleRow16u = ownWarpSampleRow_16u_avx2;
        t.sampleRow32f = ownWarpSampleRow_32f_avx2;
    }
#elif ZEL_ARCH_NEON
    if (level >= kCpuLevelNeon) t.rowPass = ownPerspectiveRowFrom_neon;
#else
    (void)level;
#endif
}

}  // namespace

const WarpKernels &ownWarpKernelsAt(int level) {
    // Built once, on the first call, and shared by later ones.
    static const OwnLevelTables<WarpKernels> tables(fillWarp);
    return tables[level];
}

WarpKernel ownWarpKernel(WarpFamily family, int depth, bool planar) {
    const int bits = ownDepthBits(depth);
    // Planar order adds one column except for 1-bit, which has a single column: 16-bit planar
    // gives 3 + 1 = 4.
    const int k = bits == 1 ? 0 : (bits == 8 ? 1 : (bits == 16 ? 3 : 5)) + (planar ? 1 : 0);
    return ownWarpKernels().kernels[family][k];
}

WarpSampleRowFn ownWarpSampleRow8u(const WarpKernels &t, const WarpKernelArgs &a) {
    const int c = a.channelCount;
    // Two channels must stop here because fillWarp sets no slot 2; the test also keeps c within
    // the five slots.
    if (a.srcChan != c || a.dstChan != c || (c != 1 && c != 3 && c != 4)) return nullptr;
    return t.sampleRow8u[c];
}
