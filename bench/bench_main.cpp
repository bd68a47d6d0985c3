// Runs every workload; the peers run in the same process, single-threaded.
// Use --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// to interleave zel and its peers (bench/run_comparison does).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench_image.h"

#if ZEL_BENCH_OPENCV
#  include <opencv2/core.hpp>
#endif

int ZEL_CALL benchAbortOnError(ZelStatus status, const char *function, const char *context,
                               const char *, int line) {
    if (status == ZEL_STS_BACKTRACE || status == ZEL_STS_AUTOTRACE) return 0;
    std::fprintf(stderr, "zel_bench: %s reported %d (%s) at line %d\n", function, status, context,
                 line);
    std::exit(3);
}

int main(int argc, char **argv) {
#if ZEL_BENCH_OPENCV
    cv::setNumThreads(1);
#endif
    zelRedirectError(benchAbortOnError);
    // One thread on every side, whatever ZEL_THREADS says.
    zelSetNumThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
