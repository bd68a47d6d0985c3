// CPU feature detection and the level table.
#include "frame/cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if ZEL_ARCH_X86
#  if defined(_MSC_VER)
#    include <intrin.h>
#  else
#    include <cpuid.h>
#  endif
#endif

#if ZEL_ARCH_X86
// Finds the highest level the processor supports and lowers it by the environment and by tests.
// state() detects on the first call and caches the result with the ZEL_SIMD cap in one atomic
// word; allowedLevel() takes the lower of the two, and ownCpuLevel() applies the test cap on top.
// Entries must stay in the order of the kCpuLevel constants, because a level is the index into
// this array and detection climbs it until a flag is missing.
const OwnCpuLevel kCpuLevels[kCpuLevelCount] = {
    {"scalar", 0},
    {"sse2", kCpuSse2},
    {"avx2", kCpuSse2 | kCpuAvx2},
};
#elif ZEL_ARCH_NEON
const OwnCpuLevel kCpuLevels[kCpuLevelCount] = {
    {"scalar", 0},
    {"neon", kCpuNeon},
};
#else
const OwnCpuLevel kCpuLevels[kCpuLevelCount] = {{"scalar", 0}};
#endif

namespace {

// Detected state: bit 31 marks it as filled in, bits 0..7 hold the highest
// level the machine has, bits 8..15 the cap ZEL_SIMD sets.
constexpr unsigned kDetected = 1u << 31;

std::atomic<unsigned> gState{0};
std::atomic<int> gTestCap{kCpuLevelCount - 1};

#if ZEL_ARCH_X86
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

unsigned detectFlags() {
    unsigned flags = 0;
#if ZEL_ARCH_X86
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
        // The order of the tests matters: xgetbv is an invalid instruction unless OSXSAVE is set,
        // so that bit is checked first. Mask 6 asks whether the operating system saves both XMM
        // and YMM registers, without which AVX2 code cannot run.
        if (maxLeaf >= 7 && osxsave && avx && (xgetbv0() & 6) == 6) {
            cpuid(7, 0, r);
            if (r[1] & (1u << 5)) flags |= kCpuAvx2;
        }
    }
#endif
#if ZEL_ARCH_NEON
    flags |= kCpuNeon;  // part of the base aarch64 instruction set
#endif
    return flags;
}

// ZEL_SIMD=<level name> caps the level (scalar, sse2, ...), so that every
// variant can be timed and compared on one machine; anything else ("all")
// leaves it free.
int pinnedLevel() {
    const char *pin = std::getenv("ZEL_SIMD");
    if (pin)
        for (int l = 0; l < kCpuLevelCount; ++l)
            if (std::strcmp(pin, kCpuLevels[l].name) == 0) return l;
    return kCpuLevelCount - 1;
}

unsigned state() {
    unsigned s = gState.load(std::memory_order_relaxed);
    if (s == 0) {
        const unsigned flags = detectFlags();
        int have = 0;
        while (have + 1 < kCpuLevelCount && (kCpuLevels[have + 1].needs & ~flags) == 0) ++have;
        // An AVX2 machine with ZEL_SIMD=sse2 gives 0x80000102, from which allowedLevel() takes
        // min(2, 1) = 1. Without kDetected, a scalar machine pinned to scalar would store 0 and be
        // detected again on each call.
        s = kDetected | static_cast<unsigned>(have) | (static_cast<unsigned>(pinnedLevel()) << 8);
        // Relaxed order is enough: threads that race here each compute the word themselves, and no
        // other data is published through it.
        gState.store(s, std::memory_order_relaxed);
    }
    return s;
}

int allowedLevel() {
    const unsigned s = state();
    const int have = static_cast<int>(s & 0xFFu), pin = static_cast<int>((s >> 8) & 0xFFu);
    return have < pin ? have : pin;
}

}  // namespace

int ownCpuLevel() {
    const int allowed = allowedLevel(), cap = gTestCap.load(std::memory_order_relaxed);
    return allowed < cap ? allowed : cap;
}

// Ignores the test cap, so a test that has lowered the level can still ask which ones it may
// select.
bool ownCpuLevelAvailable(int level) { return level >= 0 && level <= allowedLevel(); }

void ownSetCpuLevelForTest(int level) {
    gTestCap.store(level < 0                 ? 0
                   : level >= kCpuLevelCount ? kCpuLevelCount - 1
                                             : level,
                   std::memory_order_relaxed);
}
