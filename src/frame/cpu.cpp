// CPU feature detection for the kernel pickers.
#include "cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#  define ZEL_X86 1
#  if defined(_MSC_VER)
#    include <intrin.h>
#  else
#    include <cpuid.h>
#  endif
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
#  define ZEL_AARCH64 1
#endif

namespace {

constexpr unsigned kDetected = 1u << 31;

std::atomic<unsigned> gFlags{0};
std::atomic<unsigned> gMask{~0u};

#if ZEL_X86
void cpuid(int leaf, int sub, unsigned r[4]) {
#  if defined(_MSC_VER)
    int out[4];
    __cpuidex(out, leaf, sub);
    for (int i = 0; i < 4; ++i) r[i] = static_cast<unsigned>(out[i]);
#  else
    __cpuid_count(leaf, sub, r[0], r[1], r[2], r[3]);
#  endif
}

unsigned long long xgetbv0() {
#  if defined(_MSC_VER)
    return _xgetbv(0);
#  else
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
#  endif
}
#endif

// ZEL_SIMD=scalar|sse2|avx2 (x86) or scalar|neon (aarch64) caps the level
// the pickers may choose, so that every variant can be timed and compared on
// one machine.
void pinnedLevel(unsigned &flags) {
    const char *pin = std::getenv("ZEL_SIMD");
    if (!pin) return;
    if (std::strcmp(pin, "scalar") == 0) flags = 0;
    else if (std::strcmp(pin, "sse2") == 0) flags &= kCpuSse2 | kCpuSsse3 | kCpuSse41;
    else if (std::strcmp(pin, "neon") == 0) flags &= kCpuNeon;
}

unsigned detect() {
    unsigned flags = 0;
#if ZEL_X86
    unsigned r[4];
    cpuid(0, 0, r);
    unsigned maxLeaf = r[0];
    if (maxLeaf >= 1) {
        cpuid(1, 0, r);
        if (r[3] & (1u << 26)) flags |= kCpuSse2;
        if (r[2] & (1u << 9)) flags |= kCpuSsse3;
        if (r[2] & (1u << 19)) flags |= kCpuSse41;
        bool osxsave = (r[2] & (1u << 27)) != 0;
        bool avx = (r[2] & (1u << 28)) != 0;
        if (maxLeaf >= 7 && osxsave && avx && (xgetbv0() & 6) == 6) {
            cpuid(7, 0, r);
            if (r[1] & (1u << 5)) flags |= kCpuAvx2;
        }
    }
#endif
#if ZEL_AARCH64
    flags |= kCpuNeon;
#endif
    pinnedLevel(flags);
    return flags | kDetected;
}

}  // namespace

unsigned ownCpuFlags() {
    unsigned flags = gFlags.load(std::memory_order_relaxed);
    if (flags == 0) {
        flags = detect();
        gFlags.store(flags, std::memory_order_relaxed);
    }
    return flags & gMask.load(std::memory_order_relaxed) & ~kDetected;
}

bool ownCpuHas(unsigned flags) { return (ownCpuFlags() & flags) == flags; }

void ownSetCpuMaskForTest(unsigned mask) { gMask.store(mask, std::memory_order_relaxed); }
