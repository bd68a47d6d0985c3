// The colour kernel table of every CPU level.
#include "color/color_table.h"

namespace {

void fillColor(ColorKernels &t, int level) {
    // The three pixel-order slots get no plain row here, so below the first vector level a caller
    // must test them before calling.
    t.yuvToRgbRow8u = ownYuvToRgbRow_8u_P3C3;
#if ZEL_ARCH_X86
    if (level >= kCpuLevelSse2) {
        t.yuvToRgbRow8u = ownYuvToRgbRow_8u_P3C3_sse2;
        t.yuvPixelRow8u = ownYuvPixelRow_8u_sse2;
        t.yuvPixelRow16u = ownYuvPixelRow_16u_sse2;
        t.yuvPixelRow32f = ownYuvPixelRow_32f_sse2;
    }
    // An AVX2 level passes the SSE2 test as well, so this block has to come second for its rows to
    // replace those.
    if (level >= kCpuLevelAvx2) {
        t.yuvToRgbRow8u = ownYuvToRgbRow_8u_P3C3_avx2;
        t.yuvPixelRow8u = ownYuvPixelRow_8u_avx2;
        t.yuvPixelRow16u = ownYuvPixelRow_16u_avx2;
        t.yuvPixelRow32f = ownYuvPixelRow_32f_avx2;
    }
#elif ZEL_ARCH_NEON
    if (level >= kCpuLevelNeon) {
        t.yuvToRgbRow8u = ownYuvToRgbRow_8u_P3C3_neon;
        t.yuvPixelRow8u = ownYuvPixelRow_8u_neon;
        t.yuvPixelRow16u = ownYuvPixelRow_16u_neon;
        t.yuvPixelRow32f = ownYuvPixelRow_32f_neon;
    }
#else
    (void)level;
#endif
}

}  // namespace

const ColorKernels &ownColorKernelsAt(int level) {
    // Built once, on the first call, with concurrent first callers waiting; later calls only index
    // it, so returned references stay valid.
    static const OwnLevelTables<ColorKernels> tables(fillColor);
    return tables[level];
}
