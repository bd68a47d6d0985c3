// Prints the checksum list of the call set, one line per call, so that builds
// by different compilers and optimisation levels can be compared with diff.
// ZEL_SIMD=scalar|sse2 pins the kernel level.
#include <cstdio>

#include "call_set.h"

int main() {
    const std::vector<callset::Result> results = callset::runAll();
    for (size_t i = 0; i < results.size(); ++i)
        std::printf("%s: %s\n", callset::calls()[i].name, results[i].summary().c_str());
    return 0;
}
