// Run-time choice between the reference decimation kernels and their
// table-driven variants; every variant gives the reference's bytes.
#include "frame/cpu.h"
#include "decimate/decim_fast.h"
#include "decimate/decim_run.h"

namespace {

#if ZEL_VECTOR_X86
// Chooses a kernel for a depth and interpolation type from one of two constant tables, according
// to what the CPU supports. Combinations without a table entry keep the reference kernel the
// caller passed in, as do builds without x86 vector support.
struct FastSet {
    DecimKernel nn8, nn16, nn32, lin8, lin16, sup8, sup16, sup32;
};

// Entries are positional and share one type, so a swapped pair would still compile.
const FastSet kSse2 = {ownDecimateNN_8u_sse2,     ownDecimateNN_16u_sse2,   ownDecimateNN_32f_sse2,
                       ownDecimateLinear_8u_sse2, ownDecimateLinear_16u_sse2,
                       ownDecimateSuper_8u_sse2,  ownDecimateSuper_16u_sse2, ownDecimateSuper_32f_sse2};
const FastSet kAvx2 = {ownDecimateNN_8u_avx2,     ownDecimateNN_16u_avx2,   ownDecimateNN_32f_avx2,
                       ownDecimateLinear_8u_avx2, ownDecimateLinear_16u_avx2,
                       ownDecimateSuper_8u_avx2,  ownDecimateSuper_16u_avx2, ownDecimateSuper_32f_avx2};
#endif

}  // namespace

DecimKernel ownDecimatePickFast(int depth, int type, DecimKernel reference) {
#if !ZEL_VECTOR_X86
    (void)depth;
    (void)type;
    return reference;
#else
    // AVX2 is tested first, since CPUs that have it also report SSE2.
    const FastSet *set = ownCpuHas(kCpuAvx2) ? &kAvx2 : ownCpuHas(kCpuSse2) ? &kSse2 : nullptr;
    if (set == nullptr) return reference;
    DecimKernel k = nullptr;
    switch (depth) {
    case ZEL_DEPTH_8U:
        k = type == kDecimNN ? set->nn8 : type == kDecimLinear ? set->lin8 : type == kDecimSuper ? set->sup8 : nullptr;
        break;
    case ZEL_DEPTH_16U:
        k = type == kDecimNN ? set->nn16 : type == kDecimLinear ? set->lin16 : type == kDecimSuper ? set->sup16 : nullptr;
        break;
    // Float linear has no slot and, like cubic at each depth, leaves k null.
    case ZEL_DEPTH_32F: k = type == kDecimNN ? set->nn32 : type == kDecimSuper ? set->sup32 : nullptr; break;
    default: break;
    }
    return k != nullptr ? k : reference;
#endif
}
