/*
 * Keeps one process-wide thread count in an atomic, filled from the environment on first use or by
 * the exported setter; both store 1 to 1024, which leaves 0 free to mean not yet read.
 */
#include "frame/thread_count.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "zel.h"

namespace {

// 0 until the first use reads ZEL_THREADS.
std::atomic<int> gThreadCount{0};

int fromEnvironment() {
    const char *text = std::getenv("ZEL_THREADS");
    if (text == nullptr || *text == '\0') return 1;
    char *end = nullptr;
    long n = std::strtol(text, &end, 10);
    // Text with anything after the number, such as "4x", gives 1.
    if (end == text || *end != '\0') return 1;
    if (n <= 0) return ownCoreCount();
    return n > 1024 ? 1024 : static_cast<int>(n);
}

}  // namespace

int ownCoreCount() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return 1;
    return n > 1024 ? 1024 : static_cast<int>(n);
}

int ownThreadCount() {
    int n = gThreadCount.load(std::memory_order_relaxed);
    if (n > 0) return n;
    int expected = 0;
    int initial = fromEnvironment();
    // Replaces only a 0, so a count set meanwhile by another thread stays and the reload returns
    // it.
    gThreadCount.compare_exchange_strong(expected, initial, std::memory_order_relaxed);
    return gThreadCount.load(std::memory_order_relaxed);
}

extern "C" ZEL_API int ZEL_CALL zelSetNumThreads(int n) {
    int wanted = n <= 0 ? ownCoreCount() : (n > 1024 ? 1024 : n);
    // Read before the store, so a first call returns the environment's count, not 0.
    int previous = ownThreadCount();
    gThreadCount.store(wanted, std::memory_order_relaxed);
    return previous;
}
