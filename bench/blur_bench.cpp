// Box blur of 1920 x 1080 images (8-bit RGB, gray, RGBA, masked RGB, float RGB), zelBlur next to
// cv::blur (replicated border, one thread), repetitions interleaved, medians of 15. Built by hand
// against the library, for example:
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
// Times zelBlur over several pixel layouts and prints a throughput table, with a cv::blur column
// when the OpenCV headers are found. main prints the heading and calls run once per layout. run
// builds the headers, fills them with repeatable random content, and for each window size
// alternates the two contenders so that slow drift of the machine affects both. The samples are
// seconds per call; median turns each list into one figure, which run converts to megapixels per
// second.
#  define BLUR_BENCH_OPENCV 1
#endif

namespace {

// Reads a monotonic clock, so clock adjustments cannot distort a sample. The value has an
// arbitrary origin: only the difference of two readings means anything.
double seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in measured order. The list
// must not be empty; with 15 samples the result is element 7. For an even count it would be the
// upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One layout timed next to cv::blur on the same pixels; returns nothing,
// prints one line per window.
void run(const char *label, int channels, int alpha, bool masked, int depth = ZEL_DEPTH_8U) {
    const int width = 1920, height = 1080, reps = 15;
    const char *model = channels == 1 ? "GRAY" : "RGB ";
    ZelImage *src =
        zelCreateImageHeader(channels, alpha, depth, model, model, ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP,
                             4, width, height, nullptr, nullptr, nullptr, nullptr);
    ZelImage *dst =
        zelCreateImageHeader(channels, alpha, depth, model, model, ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP,
                             4, width, height, nullptr, nullptr, nullptr, nullptr);
    ZelImage *mask =
        zelCreateImageHeader(1, 0, ZEL_DEPTH_1U, "GRAY", "GRAY", ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP, 4,
                             width, height, nullptr, nullptr, nullptr, nullptr);
    // The headers are created without pixels, and their dataSize then sizes the buffers, so any
    // row padding is covered. The vectors own the memory for the whole run.
    std::vector<unsigned char> srcPixels(static_cast<size_t>(src->dataSize));
    std::vector<unsigned char> dstPixels(static_cast<size_t>(dst->dataSize));
    std::vector<unsigned char> maskBits(static_cast<size_t>(mask->dataSize));
    std::mt19937 gen(1);
    // Floats are generated as numbers from 0 to about 142.7 (999 / 7), because random bit patterns
    // would include NaNs and infinities. Every byte pattern is a valid 8-bit or 16-bit sample, so
    // those depths share the byte fill.
    if (depth == ZEL_DEPTH_32F) {
        float *f = reinterpret_cast<float *>(srcPixels.data());
        for (size_t i = 0; i < srcPixels.size() / 4; ++i)
            f[i] = static_cast<float>(gen() % 1000) / 7.0f;
    } else {
        for (unsigned char &b : srcPixels) b = static_cast<unsigned char>(gen() >> 24);
    }
    for (unsigned char &b : maskBits) b = static_cast<unsigned char>(gen() >> 24);
    src->imageData = reinterpret_cast<char *>(srcPixels.data());
    dst->imageData = reinterpret_cast<char *>(dstPixels.data());
    mask->imageData = reinterpret_cast<char *>(maskBits.data());
    // The mask affects zelBlur alone. cv::blur takes no mask, so the masked row compares against a
    // full blur.
    if (masked) dst->maskImage = mask;
    zelSetBorderMode(src, ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);

#ifdef BLUR_BENCH_OPENCV
    cv::setNumThreads(1);
    const int type = depth == ZEL_DEPTH_32F   ? CV_32FC(channels)
                     : depth == ZEL_DEPTH_16U ? CV_16UC(channels)
                                              : CV_8UC(channels);
    // The input mat is a view of srcPixels with the header's row step, so both contenders read the
    // same bytes. The output mat has its own memory and leaves dstPixels to zelBlur.
    cv::Mat in(height, width, type, srcPixels.data(), static_cast<size_t>(src->widthStep));
    cv::Mat out(height, width, type);
#endif
    const double mpix = width * static_cast<double>(height) / 1e6;
    for (int k : {3, 5, 15}) {
        std::vector<double> tz, tc;
        for (int r = 0; r < reps; ++r) {
            double t0 = seconds();
            // The anchor k / 2 is the centre of an odd window: 1, 2 and 7 for 3, 5 and 15. It
            // matches the Point(-1, -1) given to OpenCV.
            zelBlur(src, dst, k, k, k / 2, k / 2);
            tz.push_back(seconds() - t0);
#ifdef BLUR_BENCH_OPENCV
            t0 = seconds();
            cv::blur(in, out, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            tc.push_back(seconds() - t0);
#endif
        }
        const double z = mpix / median(tz);
        // Without OpenCV tc stays empty, and this test keeps median from indexing an empty vector.
        // The column and the ratio then print as 0.
        const double c = tc.empty() ? 0.0 : mpix / median(tc);
        std::printf("%-12s %2dx%-3d %10.1f %10.1f %7.2f   (zel %.2f..%.2f ms)\n", label, k, k, z, c,
                    c > 0 ? z / c : 0.0, *std::min_element(tz.begin(), tz.end()) * 1e3,
                    *std::max_element(tz.begin(), tz.end()) * 1e3);
    }
    // The vectors still own the pixels and dst merely points at the mask, so the headers drop
    // these pointers before they are deallocated.
    src->imageData = dst->imageData = mask->imageData = nullptr;
    dst->maskImage = nullptr;
    zelDeallocateHeader(src);
    zelDeallocateHeader(dst);
    zelDeallocateHeader(mask);
}

}  // namespace

int main() {
    std::printf("%-12s %-6s %10s %10s %7s\n", "layout", "window", "zel Mpx/s", "cv Mpx/s", "ratio");
    run("RGB", 3, 0, false);
    run("gray", 1, 0, false);
    run("RGBA alpha", 4, 4, false);
    run("RGB masked", 3, 0, true);
    run("RGB float", 3, 0, false, ZEL_DEPTH_32F);
    run("RGB 16-bit", 3, 0, false, ZEL_DEPTH_16U);
    return 0;
}
