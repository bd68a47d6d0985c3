// Box blur of a 1920 x 1080 8-bit RGB image, zelBlur next to cv::blur
// (replicated border, one thread), repetitions interleaved, medians of 15.
// Built by hand against the library, for example:
//   c++ -O2 -std=c++17 bench/blur_bench.cpp -Iinclude -Lbuild/src -lzel \
//       $(pkg-config --cflags --libs opencv4) -o blur_bench
// Without OpenCV it times zelBlur alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "zel.h"

#if __has_include(<opencv2/imgproc.hpp>)
#  include <opencv2/core.hpp>
#  include <opencv2/imgproc.hpp>
#  define BLUR_BENCH_OPENCV 1
#endif

namespace {

double seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const int width = 1920, height = 1080, reps = 15;
    ZelImage *src = zelCreateImageHeader(3, 0, ZEL_DEPTH_8U, "RGB", "RGB", ZEL_ORDER_PIXEL,
                                         ZEL_ORIGIN_TOP, 4, width, height, nullptr, nullptr,
                                         nullptr, nullptr);
    ZelImage *dst = zelCreateImageHeader(3, 0, ZEL_DEPTH_8U, "RGB", "RGB", ZEL_ORDER_PIXEL,
                                         ZEL_ORIGIN_TOP, 4, width, height, nullptr, nullptr,
                                         nullptr, nullptr);
    std::vector<unsigned char> srcPixels(static_cast<size_t>(src->dataSize));
    std::vector<unsigned char> dstPixels(static_cast<size_t>(dst->dataSize));
    std::mt19937 gen(1);
    for (unsigned char &b : srcPixels) b = static_cast<unsigned char>(gen() >> 24);
    src->imageData = reinterpret_cast<char *>(srcPixels.data());
    dst->imageData = reinterpret_cast<char *>(dstPixels.data());
    zelSetBorderMode(src, ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);

#ifdef BLUR_BENCH_OPENCV
    cv::setNumThreads(1);
    cv::Mat in(height, width, CV_8UC3, srcPixels.data(), static_cast<size_t>(src->widthStep));
    cv::Mat out(height, width, CV_8UC3);
#endif
    const double mpix = width * static_cast<double>(height) / 1e6;
    std::printf("%-8s %12s %12s %8s\n", "window", "zel Mpix/s", "cv Mpix/s", "ratio");
    for (int k : {3, 5, 15}) {
        std::vector<double> tz, tc;
        for (int r = 0; r < reps; ++r) {
            double t0 = seconds();
            zelBlur(src, dst, k, k, k / 2, k / 2);
            tz.push_back(seconds() - t0);
#ifdef BLUR_BENCH_OPENCV
            t0 = seconds();
            cv::blur(in, out, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            tc.push_back(seconds() - t0);
#endif
        }
        const double z = mpix / median(tz);
        const double c = tc.empty() ? 0.0 : mpix / median(tc);
        std::printf("%2dx%-5d %12.1f %12.1f %8.2f   (zel %.2f..%.2f ms)\n", k, k, z, c,
                    c > 0 ? z / c : 0.0, *std::min_element(tz.begin(), tz.end()) * 1e3,
                    *std::max_element(tz.begin(), tz.end()) * 1e3);
    }
    src->imageData = dst->imageData = nullptr;
    zelDeallocateHeader(src);
    zelDeallocateHeader(dst);
    return 0;
}
