// Run-time CPU feature selection for the vector kernels. The flag word is
// detected once (idempotently, without locks) and can be lowered by tests so
// that every variant, the plain reference included, can be run on one machine.
#ifndef ZEL_FRAME_CPU_H
#define ZEL_FRAME_CPU_H

enum : unsigned {
    kCpuSse2 = 1u << 0,
    kCpuSsse3 = 1u << 1,
    kCpuSse41 = 1u << 2,
    kCpuAvx2 = 1u << 3,
    // Advanced SIMD, part of every aarch64 processor.
    kCpuNeon = 1u << 4,
};

// True when every flag in `flags` is available and not masked off.
bool ownCpuHas(unsigned flags);
// The detected flags ANDed with the mask set for tests.
unsigned ownCpuFlags();
// Limits the flags the pickers see to `mask` (~0u restores everything).
void ownSetCpuMaskForTest(unsigned mask);

#endif
