// Perspective warps next to cv::warpPerspective, and YUV 4:4:4 planar to
// packed RGB next to libyuv's I444ToRGB24.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_image.h"

#if ZEL_BENCH_OPENCV
#  include <opencv2/imgproc.hpp>
#endif
#if ZEL_BENCH_LIBYUV
#  include <libyuv/convert_argb.h>
#endif

namespace {

// Registers Google Benchmark cases that time zel's perspective warp and YUV to RGB conversion
// beside OpenCV and libyuv. Each case builds its images before the loop, so only the library call
// and a memory barrier are timed, then passes its state to done() for a pixel rate. The OpenCV and
// libyuv cases are compiled only when their macros are nonzero, and rival cases share a name
// prefix.
constexpr int kW = 1920, kH = 1080;

// A mild perspective map from source to destination that keeps most of the
// destination covered.
const double kMatrix[3][3] = {{0.92, 0.08, 40.0}, {-0.05, 0.95, 30.0}, {0.00002, 0.00003, 1.0}};

// Counts one item per destination pixel, 2,073,600 per iteration. The cast comes first so the
// whole product is 64-bit; in 32 bits it would overflow from 1,036 iterations on.
void done(benchmark::State &state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}

void warpZel(benchmark::State &state, int interp) {
    BenchImage src(kW, kH, 3, ZEL_DEPTH_8U, false, 1), dst(kW, kH, 3, ZEL_DEPTH_8U, false, 2);
    for (auto _ : state) {
        zelWarpPerspective(src.header(), dst.header(), kMatrix, 0, interp);
        // Makes the compiler treat the pixels as observed, so the writes can't be dropped as dead
        // stores.
        benchmark::ClobberMemory();
    }
    done(state);
}
BENCHMARK_CAPTURE(warpZel, nn, ZEL_INTER_NN)->Name("warp_nn/rgb8/zel");
BENCHMARK_CAPTURE(warpZel, linear, ZEL_INTER_LINEAR)->Name("warp_linear/rgb8/zel");
BENCHMARK_CAPTURE(warpZel, cubic, ZEL_INTER_CUBIC)->Name("warp_cubic/rgb8/zel");

#if ZEL_BENCH_OPENCV
void warpOpenCv(benchmark::State &state, int flag) {
    BenchImage src(kW, kH, 3, ZEL_DEPTH_8U, false, 1), dst(kW, kH, 3, ZEL_DEPTH_8U, false, 2);
    cv::Mat a = src.mat(), b = dst.mat();
    // Wraps kMatrix without copying it; the cast is only needed because cv::Mat takes a non-const
    // pointer, and the warp just reads it.
    cv::Mat m(3, 3, CV_64F, const_cast<double *>(&kMatrix[0][0]));
    for (auto _ : state) {
        // Without WARP_INVERSE_MAP OpenCV takes the matrix as source to destination and inverts it
        // inside the timed call. The transparent border leaves destination pixels that map outside
        // the source untouched.
        cv::warpPerspective(a, b, m, b.size(), flag, cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
    done(state);
}
BENCHMARK_CAPTURE(warpOpenCv, nn, cv::INTER_NEAREST)->Name("warp_nn/rgb8/opencv");
BENCHMARK_CAPTURE(warpOpenCv, linear, cv::INTER_LINEAR)->Name("warp_linear/rgb8/opencv");
BENCHMARK_CAPTURE(warpOpenCv, cubic, cv::INTER_CUBIC)->Name("warp_cubic/rgb8/opencv");
#endif

void yuvZel(benchmark::State &state) {
    BenchImage src(kW, kH, 3, ZEL_DEPTH_8U, true, 1), dst(kW, kH, 3, ZEL_DEPTH_8U, false, 2);
    // The fourth byte copied is the literal's terminating null. This relabels the planar source
    // and leaves its pixels alone.
    std::memcpy(src.header()->colorModel, "YUV", 4);
    std::memcpy(src.header()->channelSeq, "YUV", 4);
    for (auto _ : state) {
        zelYUV2RGB(src.header(), dst.header());
        benchmark::ClobberMemory();
    }
    done(state);
}
BENCHMARK(yuvZel)->Name("yuv444_to_rgb24/planar8/zel");

#if ZEL_BENCH_LIBYUV
void yuvLibyuv(benchmark::State &state) {
    BenchImage src(kW, kH, 3, ZEL_DEPTH_8U, true, 1), dst(kW, kH, 3, ZEL_DEPTH_8U, false, 2);
    for (auto _ : state) {
        libyuv::I444ToRGB24(src.plane(0), src.stride(), src.plane(1), src.stride(), src.plane(2),
                            src.stride(), dst.data(), dst.stride(), kW, kH);
        benchmark::ClobberMemory();
    }
    done(state);
}
BENCHMARK(yuvLibyuv)->Name("yuv444_to_rgb24/planar8/libyuv");
#endif

}  // namespace
