// The copy kernel table of every CPU level.
#include "copy/copy_table.h"

namespace {

void fillCopy(CopyKernels &t, int level) {
    t.bitBytes = nullptr;
#if ZEL_ARCH_X86
    if (level >= kCpuLevelSse2) t.bitBytes = ownBitBytes_sse2;
    if (level >= kCpuLevelAvx2) t.bitBytes = ownBitBytes_avx2;
#elif ZEL_ARCH_NEON
    if (level >= kCpuLevelNeon) t.bitBytes = ownBitBytes_neon;
#else
    (void)level;
#endif
}

}  // namespace

const CopyKernels &ownCopyKernelsAt(int level) {
    static const OwnLevelTables<CopyKernels> tables(fillCopy);
    return tables[level];
}
