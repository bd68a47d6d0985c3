// Planar 4:4:4 8-bit YUV -> packed RGB at 1920 x 1080, one thread, next to
// libyuv I444ToRGB24, OpenCV cvtColor (packed YUV -> RGB) and memcpy of the
// output bytes. Repetitions are interleaved; medians of 15 with the spread.
//
//   g++ -O2 -std=c++17 -Iinclude -Itests/support bench/yuv_bench.cpp \
//       -Lbuild/src -lzel -lyuv $(pkg-config --cflags --libs opencv4) -o /tmp/yuv_bench
//   LD_LIBRARY_PATH=build/src /tmp/yuv_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <libyuv.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "images.h"
#include "quick_timing.h"

int main() {
    const int W = 1920, H = 1080, reps = 15, inner = 10;
    cv::setNumThreads(1);
    TestImage src = TestImage::make(W, H, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE).randomize(1);
    std::memcpy(src->colorModel, "YUV ", 4);
    std::memcpy(src->channelSeq, "YUV ", 4);
    TestImage dst = TestImage::make(W, H, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL);
    std::vector<uint8_t> yuvOut(size_t(W) * H * 3);
    cv::Mat packed(H, W, CV_8UC3), cvOut(H, W, CV_8UC3);
    cv::randu(packed, 0, 256);
    const uint8_t *y = src.address(0, 0, 0), *u = src.address(0, 0, 1), *v = src.address(0, 0, 2);
    const int ws = src->widthStep;

    std::vector<Entry> entries = {
        {"zelYUV2RGB", [&] { zelYUV2RGB(src.header(), dst.header()); }, {}},
        {"libyuv I444ToRGB24",
         [&] { libyuv::I444ToRGB24(y, ws, u, ws, v, ws, yuvOut.data(), W * 3, W, H); },
         {}},
        {"cv::cvtColor YUV2RGB", [&] { cv::cvtColor(packed, cvOut, cv::COLOR_YUV2RGB); }, {}},
        {"memcpy (output bytes)",
         [&] { std::memcpy(yuvOut.data(), dst.data(), yuvOut.size()); },
         {}},
    };
    for (Entry &e : entries) e.run();  // warm up
    for (int r = 0; r < reps; ++r)
        for (Entry &e : entries) {
            const double t0 = now();
            for (int i = 0; i < inner; ++i) e.run();
            e.times.push_back((now() - t0) / inner);
        }
    double zel = 0;
    for (Entry &e : entries) {
        std::sort(e.times.begin(), e.times.end());
        const double med = e.times[reps / 2];
        if (&e == &entries[0]) zel = med;
        std::printf("%-24s %8.3f ms  %8.1f Mpix/s  spread %5.1f%%  zel speed-up x%.2f\n",
                    e.name.c_str(), med * 1e3, W * H / med / 1e6,
                    100.0 * (e.times[reps - 1] - e.times[0]) / med, med / zel);
    }
    return 0;
}
