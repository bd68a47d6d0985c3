// Decimation with blur, 8-bit RGB 1920 x 1080 -> 960 x 540 with a 3 x 3 box
// and linear sampling, one thread, next to the pair OpenCV needs for the same
// job (cv::blur, then cv::resize INTER_LINEAR). Repetitions are interleaved;
// medians of 15 with the spread.
//
//   g++ -O2 -std=c++17 -Iinclude -Itests/support bench/dext_bench.cpp \
//       -Lbuild/src -lzel $(pkg-config --cflags --libs opencv4) -o /tmp/dext_bench
//   LD_LIBRARY_PATH=build/src /tmp/dext_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "images.h"
#include "quick_timing.h"

// Times zelDecimateBlur against cv::blur followed by cv::resize for a small table of jobs. Each
// job wraps one of two shared random sources, builds a destination, and puts both contenders into
// a list of entries. The entries run once untimed, then take turns for 15 rounds, and the sorted
// samples yield median and spread. zel must stay the first entry, because its median is the base
// of the printed speed-up.
int main() {
    const int W = 1920, H = 1080, reps = 15, inner = 5;
    cv::setNumThreads(1);
    struct Job {
        const char *name;
        int interp, mask, dw, dh, ch;
    };
    const Job jobs[] = {{"RGB linear 3x3 -> 960x540", ZEL_INTER_LINEAR, 3, 960, 540, 3},
                        {"RGB nearest 3x3 -> 960x540", ZEL_INTER_NN, 3, 960, 540, 3},
                        {"RGB cubic 3x3 -> 960x540", ZEL_INTER_CUBIC, 3, 960, 540, 3},
                        {"RGB linear 5x5 -> 640x360", ZEL_INTER_LINEAR, 5, 640, 360, 3},
                        {"gray linear 3x3 -> 960x540", ZEL_INTER_LINEAR, 3, 960, 540, 1}};
    TestImage rgb = TestImage::make(W, H, ZEL_DEPTH_8U, 3).randomize(1);
    TestImage gray = TestImage::make(W, H, ZEL_DEPTH_8U, 1).randomize(2);
    cv::Mat blurred, out;
    for (const Job &j : jobs) {
        TestImage &src = j.ch == 3 ? rgb : gray;
        cv::Mat m(H, W, j.ch == 3 ? CV_8UC3 : CV_8UC1, src.data(), src->widthStep);
        TestImage dst = TestImage::make(j.dw, j.dh, ZEL_DEPTH_8U, j.ch);
        // Anything that is neither nearest nor linear falls through to cubic, so a job with
        // another method needs a new branch here.
        const int cvInterp = j.interp == ZEL_INTER_NN       ? cv::INTER_NEAREST
                             : j.interp == ZEL_INTER_LINEAR ? cv::INTER_LINEAR
                                                            : cv::INTER_CUBIC;
        // The lambdas capture by reference, so the entries are valid only within this pass of the
        // loop, while src, dst, m and j exist.
        std::vector<Entry> entries = {
            {"zelDecimateBlur",
             [&] {
                 // The sizes themselves serve as ratios: 960 over 1920 is one half, 640 over 1920
                 // one third.
                 zelDecimateBlur(src.header(), dst.header(), j.dw, W, j.dh, H, j.interp, j.mask,
                                 j.mask);
             },
             {}},
            {"cv::blur + cv::resize",
             [&] {
                 cv::blur(m, blurred, cv::Size(j.mask, j.mask));
                 // blurred and out are shared by all jobs. OpenCV reallocates them when size or
                 // type changes, which happens in the untimed run below.
                 cv::resize(blurred, out, cv::Size(j.dw, j.dh), 0, 0, cvInterp);
             },
             {}},
        };
        for (Entry &e : entries) e.run();
        for (int r = 0; r < reps; ++r)
            for (Entry &e : entries) {
                const double t0 = now();
                for (int i = 0; i < inner; ++i) e.run();
                // One sample is the mean of five consecutive calls, which evens out timer noise.
                e.times.push_back((now() - t0) / inner);
            }
        std::printf("%s\n", j.name);
        double zel = 0;
        for (Entry &e : entries) {
            // Sorting puts the minimum at index 0, the median at 7 and the maximum at 14, as the
            // print below expects.
            std::sort(e.times.begin(), e.times.end());
            const double med = e.times[reps / 2];
            if (&e == &entries[0]) zel = med;
            // Spread is (maximum - minimum) / median. The speed-up divides by zel's median, so
            // zel's own line shows 1.00 and a peer taking twice as long shows 2.00.
            std::printf(
                "  %-24s %8.3f ms  %8.1f Mpix/s (source)  spread %5.1f%%  zel speed-up x%.2f\n",
                e.name.c_str(), med * 1e3, W * H / med / 1e6,
                100.0 * (e.times[reps - 1] - e.times[0]) / med, med / zel);
        }
    }
    return 0;
}
