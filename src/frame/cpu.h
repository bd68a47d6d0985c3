// CPU levels and the kernel tables built on them.
//
// A level is a rung of vector support: level 0 is the plain reference on
// every machine, each later level adds instruction sets to the one below.
// A family's kernel table (a struct of function pointers) is filled once
// per level at first use, and a call takes the table of the highest level
// the machine has, capped by ZEL_SIMD and by tests. The list of levels is
// per architecture; a new architecture adds its rungs to kCpuLevels below
// and its twins to the families' fill functions, nothing else.
#ifndef ZEL_FRAME_CPU_H
#define ZEL_FRAME_CPU_H

// The vector kernels of this build, as the build system chose them for the
// target processor: ZEL_VECTOR_X86 (SSE2 and AVX2) or ZEL_VECTOR_NEON; with
// neither (another processor, or ZEL_VECTOR=OFF) the reference alone.
#if defined(ZEL_VECTOR_X86) && ZEL_VECTOR_X86
#  define ZEL_ARCH_X86 1
#else
#  define ZEL_ARCH_X86 0
#endif
#if defined(ZEL_VECTOR_NEON) && ZEL_VECTOR_NEON
#  define ZEL_ARCH_NEON 1
#else
#  define ZEL_ARCH_NEON 0
#endif

// Instruction-set flags a level needs.
enum : unsigned {
    kCpuSse2 = 1u << 0,
    kCpuSsse3 = 1u << 1,
    kCpuSse41 = 1u << 2,
    kCpuAvx2 = 1u << 3,
    // Advanced SIMD, part of every aarch64 processor.
    kCpuNeon = 1u << 4,
};

struct OwnCpuLevel {
    const char *name;  // as ZEL_SIMD spells it
    unsigned needs;    // every flag the level's kernels use
};

enum : int { kCpuLevelScalar = 0 };
#if ZEL_ARCH_X86
enum : int { kCpuLevelSse2 = 1, kCpuLevelAvx2 = 2, kCpuLevelCount = 3 };
#elif ZEL_ARCH_NEON
enum : int { kCpuLevelNeon = 1, kCpuLevelCount = 2 };
#else
enum : int { kCpuLevelCount = 1 };
#endif

// The levels of this build, lowest first ("scalar", ...).
extern const OwnCpuLevel kCpuLevels[kCpuLevelCount];

// The level the kernel tables are taken at: the highest one the machine
// has, at most the one ZEL_SIMD names and the one a test caps.
int ownCpuLevel();
// True when the machine has the level and ZEL_SIMD allows it.
bool ownCpuLevelAvailable(int level);
// Caps the level for tests; kCpuLevelCount - 1 (or more) lifts the cap.
void ownSetCpuLevelForTest(int level);

// The tables of one family, one per level, filled by fill(table, level)
// on first use (thread-safe). A family defines
//   const FooKernels &ownFooKernelsAt(int level) {
//       static const OwnLevelTables<FooKernels> tables(fillFoo);
//       return tables[level];
//   }
template <class Table>
class OwnLevelTables {
public:
    explicit OwnLevelTables(void (*fill)(Table &, int level)) {
        for (int l = 0; l < kCpuLevelCount; ++l) fill(tables_[l], l);
    }
    const Table &operator[](int level) const { return tables_[level]; }

private:
    Table tables_[kCpuLevelCount] = {};
};

#endif
