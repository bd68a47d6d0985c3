// Reduction and enlargement of 8-bit RGB (and a few other formats) next to
// OpenCV's cv::resize and libyuv's RGBScale.
#include <benchmark/benchmark.h>

#include "bench_image.h"

#if ZEL_BENCH_OPENCV
#  include <opencv2/imgproc.hpp>
#endif
#if ZEL_BENCH_LIBYUV
#  include <libyuv/scale_rgb.h>
#endif

namespace {

// Times image scaling by zel and, where their build macros are nonzero, by OpenCV and libyuv as
// Google Benchmark cases. The BENCHMARK_CAPTURE rows register the cases during static
// initialisation, each binding a size set and a filter to one runner function. A runner builds its
// source and destination before the timed loop, repeats one library call on them, then reports
// throughput from the same sizes. Case names read operation/format/library, so rows doing the same
// job differ only after the last slash.
struct Scale {
    int sw, sh, dw, dh;
};

// Call it after the timed loop, when the iteration count is complete. The cast keeps the product
// in 64 bits: at 1920x1080, 2,073,600 pixels a call, a 32-bit int would overflow after 1035 calls.
void done(benchmark::State &state, const Scale &s) {
    // Throughput is counted in destination pixels.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.dw * s.dh);
}

void scaleZel(benchmark::State &state, Scale s, int interp, int depth, bool planar) {
    BenchImage src(s.sw, s.sh, 3, depth, planar, 1), dst(s.dw, s.dh, 3, depth, planar, 2);
    // Both sides must shrink or stay equal to count as a reduction; 1920x1080 to 960x1200 would go
    // to zelResize because its height grows.
    bool reduce = s.dw <= s.sw && s.dh <= s.sh;
    for (auto _ : state) {
        // Reductions go through zelDecimate, enlargements through zelResize.
        if (reduce)
            zelDecimate(src.header(), dst.header(), s.dw, s.sw, s.dh, s.sh, interp);
        else
            zelResize(src.header(), dst.header(), s.dw, s.sw, s.dh, s.sh, interp);
        // Makes the compiler treat the written pixels as observed, so that stores cannot be
        // dropped or moved out of the timed loop.
        benchmark::ClobberMemory();
    }
    done(state, s);
}

// Calls zelResize whatever the direction, so its kHalf rows can be set against the zelDecimate
// rows for the same sizes and filter.
void resizeZel(benchmark::State &state, Scale s, int interp) {
    BenchImage src(s.sw, s.sh, 3, ZEL_DEPTH_8U, false, 1), dst(s.dw, s.dh, 3, ZEL_DEPTH_8U, false, 2);
    for (auto _ : state) {
        zelResize(src.header(), dst.header(), s.dw, s.sw, s.dh, s.sh, interp);
        benchmark::ClobberMemory();
    }
    done(state, s);
}

// Both axes share one factor in each set: 1/2, 2/3 (1920 to 1280, 1080 to 720), 2, and 2.5 (640 to
// 1600, 480 to 1200).
const Scale kHalf{1920, 1080, 960, 540}, kTwoThirds{1920, 1080, 1280, 720},
    kDouble{960, 540, 1920, 1080}, kVga{640, 480, 1600, 1200};

// Name() replaces the default function/case name, so reduce_960x540_nn is listed as
// reduce_960x540_nn/rgb8/zel. CV_SCALE and YUV_SCALE must be given the same first argument for
// their rows to line up.
#define ZEL_SCALE(name, scale, interp)                                                     \
    BENCHMARK_CAPTURE(scaleZel, name, scale, interp, ZEL_DEPTH_8U, false)                  \
        ->Name(#name "/rgb8/zel");
ZEL_SCALE(reduce_960x540_nn, kHalf, ZEL_INTER_NN)
ZEL_SCALE(reduce_960x540_linear, kHalf, ZEL_INTER_LINEAR)
ZEL_SCALE(reduce_960x540_super, kHalf, ZEL_INTER_SUPER)
ZEL_SCALE(reduce_1280x720_nn, kTwoThirds, ZEL_INTER_NN)
ZEL_SCALE(reduce_1280x720_linear, kTwoThirds, ZEL_INTER_LINEAR)
ZEL_SCALE(reduce_1280x720_super, kTwoThirds, ZEL_INTER_SUPER)
ZEL_SCALE(enlarge_1920x1080_nn, kDouble, ZEL_INTER_NN)
ZEL_SCALE(enlarge_1920x1080_linear, kDouble, ZEL_INTER_LINEAR)
ZEL_SCALE(enlarge_1920x1080_cubic, kDouble, ZEL_INTER_CUBIC)
ZEL_SCALE(enlarge_1600x1200_nn, kVga, ZEL_INTER_NN)
ZEL_SCALE(enlarge_1600x1200_linear, kVga, ZEL_INTER_LINEAR)
ZEL_SCALE(enlarge_1600x1200_cubic, kVga, ZEL_INTER_CUBIC)
BENCHMARK_CAPTURE(resizeZel, r, kHalf, ZEL_INTER_NN)->Name("resize_reduce_960x540_nn/rgb8/zel");
BENCHMARK_CAPTURE(resizeZel, r, kHalf, ZEL_INTER_LINEAR)->Name("resize_reduce_960x540_linear/rgb8/zel");
// The short tags p, f and w never reach the output, since Name() overrides them.
BENCHMARK_CAPTURE(scaleZel, p, kHalf, ZEL_INTER_SUPER, ZEL_DEPTH_8U, true)->Name("reduce_960x540_super/planar8/zel");
BENCHMARK_CAPTURE(scaleZel, f, kDouble, ZEL_INTER_LINEAR, ZEL_DEPTH_32F, false)->Name("enlarge_1920x1080_linear/rgbf/zel");
BENCHMARK_CAPTURE(scaleZel, w, kDouble, ZEL_INTER_LINEAR, ZEL_DEPTH_16U, false)->Name("enlarge_1920x1080_linear/rgb16/zel");

#if ZEL_BENCH_OPENCV
void scaleOpenCv(benchmark::State &state, Scale s, int flag, int depth) {
    BenchImage src(s.sw, s.sh, 3, depth, false, 1), dst(s.dw, s.dh, 3, depth, false, 2);
    cv::Mat a = src.mat(), b = dst.mat();
    for (auto _ : state) {
        // With an explicit size, the zero factors are derived from the two image sizes. As b
        // already has the requested size, its buffer is reused and no allocation is timed.
        cv::resize(a, b, b.size(), 0, 0, flag);
        benchmark::ClobberMemory();
    }
    done(state, s);
}
#  define CV_SCALE(name, scale, flag) \
      BENCHMARK_CAPTURE(scaleOpenCv, name, scale, flag, ZEL_DEPTH_8U)->Name(#name "/rgb8/opencv");
CV_SCALE(reduce_960x540_nn, kHalf, cv::INTER_NEAREST)
CV_SCALE(reduce_960x540_linear, kHalf, cv::INTER_LINEAR)
CV_SCALE(reduce_960x540_super, kHalf, cv::INTER_AREA)
CV_SCALE(reduce_1280x720_nn, kTwoThirds, cv::INTER_NEAREST)
CV_SCALE(reduce_1280x720_linear, kTwoThirds, cv::INTER_LINEAR)
CV_SCALE(reduce_1280x720_super, kTwoThirds, cv::INTER_AREA)
CV_SCALE(enlarge_1920x1080_nn, kDouble, cv::INTER_NEAREST)
CV_SCALE(enlarge_1920x1080_linear, kDouble, cv::INTER_LINEAR)
CV_SCALE(enlarge_1920x1080_cubic, kDouble, cv::INTER_CUBIC)
CV_SCALE(enlarge_1600x1200_nn, kVga, cv::INTER_NEAREST)
CV_SCALE(enlarge_1600x1200_linear, kVga, cv::INTER_LINEAR)
CV_SCALE(enlarge_1600x1200_cubic, kVga, cv::INTER_CUBIC)
BENCHMARK_CAPTURE(scaleOpenCv, f, kDouble, cv::INTER_LINEAR, ZEL_DEPTH_32F)->Name("enlarge_1920x1080_linear/rgbf/opencv");
BENCHMARK_CAPTURE(scaleOpenCv, w, kDouble, cv::INTER_LINEAR, ZEL_DEPTH_16U)->Name("enlarge_1920x1080_linear/rgb16/opencv");
#endif

#if ZEL_BENCH_LIBYUV
// Takes no depth, since RGBScale handles 8-bit pixels only.
void scaleLibyuv(benchmark::State &state, Scale s, libyuv::FilterMode mode) {
    BenchImage src(s.sw, s.sh, 3, ZEL_DEPTH_8U, false, 1), dst(s.dw, s.dh, 3, ZEL_DEPTH_8U, false, 2);
    for (auto _ : state) {
        libyuv::RGBScale(src.data(), src.stride(), s.sw, s.sh, dst.data(), dst.stride(), s.dw, s.dh,
                         mode);
        benchmark::ClobberMemory();
    }
    done(state, s);
}
#  define YUV_SCALE(name, scale, mode) \
      BENCHMARK_CAPTURE(scaleLibyuv, name, scale, mode)->Name(#name "/rgb8/libyuv");
// Only the nn and linear rows have a counterpart here; the super and cubic rows are left to zel
// and OpenCV.
YUV_SCALE(reduce_960x540_nn, kHalf, libyuv::kFilterNone)
YUV_SCALE(reduce_960x540_linear, kHalf, libyuv::kFilterBilinear)
YUV_SCALE(reduce_1280x720_nn, kTwoThirds, libyuv::kFilterNone)
YUV_SCALE(reduce_1280x720_linear, kTwoThirds, libyuv::kFilterBilinear)
YUV_SCALE(enlarge_1920x1080_nn, kDouble, libyuv::kFilterNone)
YUV_SCALE(enlarge_1920x1080_linear, kDouble, libyuv::kFilterBilinear)
YUV_SCALE(enlarge_1600x1200_nn, kVga, libyuv::kFilterNone)
YUV_SCALE(enlarge_1600x1200_linear, kVga, libyuv::kFilterBilinear)
#endif

}  // namespace
