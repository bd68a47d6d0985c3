// The blur kernel table of every CPU level.
#include "filter/blur_table.h"

namespace {

// Builds one table of blur function pointers per CPU level and returns the one asked for. fillBlur
// writes the reference entries first and then each rung the level reaches, so a later block
// overrides an earlier one and an entry it leaves alone keeps the lower rung's kernel.
void fillBlur(BlurKernels &t, int level) {
    t.fast32fPixel = ownBlurFastPixel_32f;
    t.fast32fPlane = ownBlurFastPlane_32f;
    t.floatPixels32f = ownBlur_32f;
    t.floatPixels32s = ownBlur_32s;
#if ZEL_ARCH_X86
    if (level >= kCpuLevelSse2) {
        t.fast32fPixel = ownBlurFastPixel_32f_sse2;
        t.fast32fPlane = ownBlurFastPlane_32f_sse2;
        t.floatPixels32f = ownBlurPixels_32f_sse2;
        t.floatPixels32s = ownBlurPixels_32s_sse2;
        t.rows8u = ownBlurRows_8u_sse2;
        t.bits = ownBlurBits_sse2;
    }
    // An AVX2 table has passed through the SSE2 block too, which is where its fast32fPixel and
    // fast32fPlane come from.
    if (level >= kCpuLevelAvx2) {
        t.rows8u = ownBlurRows_8u_avx2;
        t.floatPixels32f = ownBlurPixels_32f_avx2;
        t.floatPixels32s = ownBlurPixels_32s_avx2;
        t.wideRows8u = ownBlurRows_8u_wide_avx2;
        t.wideRows8s = ownBlurRows_8s_avx2;
        t.wideRows16u = ownBlurRows_16u_avx2;
        t.wideRows16s = ownBlurRows_16s_avx2;
        t.bits = ownBlurBits_avx2;
    }
#elif ZEL_ARCH_NEON
    if (level >= kCpuLevelNeon) t.rows8u = ownBlurRows_8u_neon;
#else
    (void)level;
#endif
}

}  // namespace

const BlurKernels &ownBlurKernelsAt(int level) {
    static const OwnLevelTables<BlurKernels> tables(fillBlur);
    // The index is not range-checked: level must lie in 0..kCpuLevelCount - 1.
    return tables[level];
}
