// The decimate-blur kernel table of every CPU level.
#include "decimate_blur/decimate_blur_table.h"

#include <cstdint>

namespace {

// Slots 0 and 3 of the twin sets are never assigned here, so 1u and 32f run the reference kernels
// at every level.
void fillDecimateBlur(DecimateBlurKernels &t, int level) {
    t.reference[0] = {ownDecimateBlurNN_1u, nullptr, nullptr};
    t.reference[1] = {ownDecimateBlurNN_8u, ownDecimateBlurLinear_8u, ownDecimateBlurCubic_8u};
    t.reference[2] = {ownDecimateBlurNN_16u, ownDecimateBlurLinear_16u, ownDecimateBlurCubic_16u};
    t.reference[3] = {ownDecimateBlurNN_32f, ownDecimateBlurLinear_32f, ownDecimateBlurCubic_32f};
#if ZEL_ARCH_X86
    if (level >= kCpuLevelSse2) {
        t.twin[1] = {ownDecimateBlurNN_8u_sse2, ownDecimateBlurLinear_8u_sse2,
                     ownDecimateBlurCubic_8u_sse2};
        t.twin[2] = {ownDecimateBlurNN_16u_sse2, ownDecimateBlurLinear_16u_sse2,
                     ownDecimateBlurCubic_16u_sse2};
    }
    // Must come after the SSE2 block: an AVX2 level passes both tests, and the last assignment
    // wins.
    if (level >= kCpuLevelAvx2) {
        t.twin[1] = {ownDecimateBlurNN_8u_avx2, ownDecimateBlurLinear_8u_avx2,
                     ownDecimateBlurCubic_8u_avx2};
        t.twin[2] = {ownDecimateBlurNN_16u_avx2, ownDecimateBlurLinear_16u_avx2,
                     ownDecimateBlurCubic_16u_avx2};
    }
#elif ZEL_ARCH_NEON
    if (level >= kCpuLevelNeon) {
        t.twin[1] = {ownDecimateBlurNN_8u_neon, ownDecimateBlurLinear_8u_neon,
                     ownDecimateBlurCubic_8u_neon};
        t.twin[2] = {ownDecimateBlurNN_16u_neon, ownDecimateBlurLinear_16u_neon,
                     ownDecimateBlurCubic_16u_neon};
    }
#else
    (void)level;
#endif
}

}  // namespace

const DecimateBlurKernels &ownDecimateBlurKernelsAt(int level) {
    static const OwnLevelTables<DecimateBlurKernels> tables(fillDecimateBlur);
    return tables[level];
}

// True when a full box of maximum pixels sums to at most INT32_MAX. For 16u a 181 x 181 mask fits
// (11861835 <= 11864550), while 182 x 182 does not (11927370 > 11799360).
bool ownDecimateBlurFastFits(const DecimateBlurState &st, int depth) {
    // Other depths get 0, which the return below rejects.
    const int64_t maxV = depth == ZEL_DEPTH_8U ? 255 : depth == ZEL_DEPTH_16U ? 65535 : 0;
    // The mask tests run first, so yMask is never a zero divisor.
    return maxV > 0 && st.xMask > 0 && st.yMask > 0 && maxV * st.xMask <= INT32_MAX / st.yMask;
}
