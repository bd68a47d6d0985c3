// Aligned blocks: malloc(size + slack), the returned address rounded down
// from start + slack - 1 to a multiple of 32, with the runtime start stored
// in the pointer-sized word in front of it.
#include "memory.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kAlign = 32;
// Room for the alignment and the word in front: 32 + sizeof(void *) - 1,
// i.e. the 35 of a 32-bit target plus what a wider pointer needs.
constexpr std::size_t kSlack = kAlign + sizeof(void *);

// Allocation count and the one that fails, per thread, for tests.
thread_local int tAllocCount = 0;
thread_local int tFailAt = 0;

bool injectedFailure() {
    ++tAllocCount;
    return tFailAt != 0 && tAllocCount == tFailAt;
}

}  // namespace

void ownSetAllocFailureForTest(int n) {
    tFailAt = n > 0 ? n : 0;
    tAllocCount = 0;
}

int ownAllocCountForTest() { return tAllocCount; }

void *ownRuntimeMalloc(std::size_t size) {
    if (injectedFailure()) return nullptr;
    return std::malloc(size);
}

void *ownMalloc(int size) {
    if (size <= 0) return nullptr;
    if (injectedFailure()) return nullptr;
    char *start = static_cast<char *>(std::malloc(static_cast<std::size_t>(size) + kSlack));
    if (start == nullptr) return nullptr;
    std::uintptr_t aligned =
        (reinterpret_cast<std::uintptr_t>(start) + kSlack - 1) & ~(std::uintptr_t)(kAlign - 1);
    char *block = reinterpret_cast<char *>(aligned);
    reinterpret_cast<void **>(block)[-1] = start;
    return block;
}

void *ownMallocWords(int count) {
    if (count <= 0 || count > INT_MAX / 4) return nullptr;
    return ownMalloc(count * 4);
}

void ownFree(void *block) {
    if (block == nullptr) return;
    std::free(static_cast<void **>(block)[-1]);
}
