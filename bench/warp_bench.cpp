// Perspective warps of 1920 x 1080 8-bit RGB, one thread, next to OpenCV's
// cv::warpPerspective with the same destination-to-source matrix
// (WARP_INVERSE_MAP, transparent border). Two maps: one whose quadrangle
// lies inside the source, one that reaches past it. Repetitions are
// interleaved; medians of 9 with the spread.
//
//   g++ -O2 -std=c++17 -Iinclude -Itests/support bench/warp_bench.cpp \
//       -Lbuild/src -lzel $(pkg-config --cflags --libs opencv4) -o /tmp/warp_bench
//   LD_LIBRARY_PATH=build/src /tmp/warp_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "images.h"
#include "quick_timing.h"

int main() {
    const int W = 1920, H = 1080, reps = 9, inner = 3;
    cv::setNumThreads(1);
    TestImage src = TestImage::make(W, H, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL).randomize(1);
    TestImage dst = TestImage::make(W, H, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL);
    cv::Mat csrc(H, W, CV_8UC3, src.data(), src->widthStep), cdst(H, W, CV_8UC3);
    // Destination -> source maps: a gentle perspective inside the source,
    // and one with rotation that reaches past it.
    const double inside[3][3] = {{0.80, 0.05, 120}, {-0.02, 0.85, 60}, {2e-5, 1e-5, 1}};
    const double across[3][3] = {{0.95, 0.20, -60}, {-0.15, 0.90, 150}, {6e-5, -3e-5, 1}};
    struct Map {
        const char *name;
        const double (*m)[3];
    } maps[] = {{"inside", inside}, {"across", across}};
    const struct {
        const char *name;
        int zel, cv;
    } inters[] = {{"nearest", ZEL_INTER_NN, cv::INTER_NEAREST},
                  {"linear", ZEL_INTER_LINEAR, cv::INTER_LINEAR},
                  {"cubic", ZEL_INTER_CUBIC, cv::INTER_CUBIC}};

    std::vector<Entry> entries;
    for (const Map &mp : maps)
        for (const auto &in : inters) {
            cv::Mat M(3, 3, CV_64F);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) M.at<double>(r, k) = mp.m[r][k];
            const double(*m)[3] = mp.m;
            const int zi = in.zel, ci = in.cv;
            entries.push_back(
                {std::string("zel ") + mp.name + " " + in.name,
                 [&, m, zi] { zelWarpPerspective(src.header(), dst.header(), m, 1, zi); },
                 {}});
            entries.push_back({std::string("cv  ") + mp.name + " " + in.name,
                               [&, M, ci] {
                                   cv::warpPerspective(csrc, cdst, M, cdst.size(),
                                                       ci | cv::WARP_INVERSE_MAP,
                                                       cv::BORDER_TRANSPARENT);
                               },
                               {}});
        }
    for (Entry &e : entries) e.run();  // warm up
    for (int r = 0; r < reps; ++r)
        for (Entry &e : entries) {
            const double t0 = now();
            for (int i = 0; i < inner; ++i) e.run();
            e.times.push_back((now() - t0) / inner);
        }
    std::printf("%-24s %10s %10s %8s\n", "workload", "ms", "MP/s", "spread");
    for (size_t k = 0; k < entries.size(); ++k) {
        Entry &e = entries[k];
        std::sort(e.times.begin(), e.times.end());
        const double med = e.times[reps / 2];
        std::printf("%-24s %10.2f %10.1f %7.0f%%", e.name.c_str(), med * 1e3, W * H / med / 1e6,
                    100 * (e.times.back() - e.times.front()) / med);
        if (k % 2 == 1)
            std::printf("   zel/cv %.2f",
                        entries[k].times[reps / 2] / entries[k - 1].times[reps / 2]);
        std::printf("\n");
    }
    return 0;
}
