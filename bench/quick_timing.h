// The timing pieces the single-workload tuning programs share: a wall clock
// in seconds and a named entry whose repetitions are run interleaved.
#ifndef ZEL_BENCH_QUICK_TIMING_H
#define ZEL_BENCH_QUICK_TIMING_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Entry {
    std::string name;
    std::function<void()> run;
    std::vector<double> times;
};

#endif
