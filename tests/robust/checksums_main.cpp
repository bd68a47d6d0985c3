// Prints the checksum list of the hand-written call set and the call grid,
// one line per call, so that builds by different compilers, optimisation
// levels, processors and systems can be compared with diff.
// ZEL_SIMD=scalar|sse2|neon pins the kernel level.
#include <cstdio>

#include "call_grid.h"

int main() {
    const std::vector<callset::Call> &calls = callset::everyCall();
    const std::vector<callset::Result> results = callset::runAll(calls);
    for (size_t i = 0; i < results.size(); ++i)
        std::printf("%s: %s\n", calls[i].name.c_str(), results[i].summary().c_str());
    return 0;
}
