// How soon the pool's threads start their bands: calls of 8 bands on 8
// threads, one after another with a gap of caller work between them; for
// each call the time from the call until the last of the 8 threads has
// started its band, and the wall time of the call. Each band holds its
// thread until every band has started (or 1 ms has passed), so that every
// thread takes one. Prints medians and 90th percentiles in microseconds, to
// be compared between builds run one after the other; a benchmark, not a
// test.
//
//   zel_pool_latency [--threads N] [--calls N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/pool.h"
#include "zel.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void spinFor(double us) {
    const auto end = Clock::now() + std::chrono::duration<double, std::micro>(us);
    while (Clock::now() < end) {
    }
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * (v.size() - 1))];
}

}  // namespace

int main(int argc, char **argv) {
    int threads = 8, calls = 2000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--calls") && i + 1 < argc) calls = std::atoi(argv[++i]);
    }
    zelSetNumThreads(threads);
    ownSetBandMinWorkForTest(0);
    ownSetBandRowsForTest(1);
    std::printf("%-8s %12s %12s %12s %12s\n", "gap us", "start p50", "start p90", "call p50",
                "call p90");
    for (const double gap : {0.0, 20.0, 100.0, 400.0}) {
        std::vector<double> start, call;
        for (int c = 0; c < calls; ++c) {
            std::atomic<int> begun{0};
            std::atomic<int64_t> last{0};
            const auto t0 = Clock::now();
            ownRunBands(threads, int64_t{1} << 40, [&](int, int) {
                const auto t = Clock::now();
                const int64_t since = (t - t0).count();
                int64_t seen = last.load();
                while (since > seen && !last.compare_exchange_weak(seen, since)) {
                }
                begun.fetch_add(1);
                const auto end = t + std::chrono::milliseconds(1);
                while (begun.load() < threads && Clock::now() < end) {
                }
                return true;
            });
            const auto t1 = Clock::now();
            if (c >= calls / 10) {
                start.push_back(micros(Clock::duration(last.load())));
                call.push_back(micros(t1 - t0));
            }
            spinFor(gap);
        }
        std::printf("%-8.0f %12.1f %12.1f %12.1f %12.1f\n", gap, quantile(start, 0.5),
                    quantile(start, 0.9), quantile(call, 0.5), quantile(call, 0.9));
        std::fflush(stdout);
    }
    return 0;
}
