// Copy and box blur, 1920 x 1080, next to memcpy and OpenCV.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_image.h"

#if ZEL_BENCH_OPENCV
#  include <opencv2/imgproc.hpp>
#endif

namespace {

// Registers Google Benchmark cases for copying, box blur and a blurred halving, each named
// operation/format/contender so that rivals line up. Each function builds its BenchImage pair
// first, repeats one operation inside the state loop, and finally reports its pixel count through
// done. Allocation and random fill therefore stay out of the measured time. The OpenCV variants
// work on mat views of the same kind of image, so they are compiled only with ZEL_BENCH_OPENCV.
constexpr int kW = 1920, kH = 1080;

// Call it after the loop, when the iteration count is final. 100 iterations over 1920 x 1080
// pixels give 207,360,000 items, from which the library derives the rate per second.
void done(benchmark::State &state, long long pixels) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
}

// ---- copy ----------------------------------------------------------------------

void copyZel(benchmark::State &state, int channels, int depth, bool planar) {
    // The seeds differ, so the destination does not already hold the source's content before the
    // first copy.
    BenchImage src(kW, kH, channels, depth, planar, 1), dst(kW, kH, channels, depth, planar, 2);
    for (auto _ : state) {
        zelCopy(src.header(), dst.header());
        // Makes the compiler treat memory as read and written here, so that the stores of each
        // iteration must really happen.
        benchmark::ClobberMemory();
    }
    done(state, 1LL * kW * kH);
}

// The floor for the copy rows: one run over the whole data block, including row padding and, for
// planar images, all planes at once.
void copyMemcpy(benchmark::State &state, int channels, int depth, bool planar) {
    BenchImage src(kW, kH, channels, depth, planar, 1), dst(kW, kH, channels, depth, planar, 2);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), static_cast<size_t>(src.bytes()));
        benchmark::ClobberMemory();
    }
    done(state, 1LL * kW * kH);
}

BENCHMARK_CAPTURE(copyZel, rgb8, 3, ZEL_DEPTH_8U, false)->Name("copy/rgb8/zel");
BENCHMARK_CAPTURE(copyMemcpy, rgb8, 3, ZEL_DEPTH_8U, false)->Name("copy/rgb8/memcpy");
BENCHMARK_CAPTURE(copyZel, rgb16, 3, ZEL_DEPTH_16U, false)->Name("copy/rgb16/zel");
BENCHMARK_CAPTURE(copyMemcpy, rgb16, 3, ZEL_DEPTH_16U, false)->Name("copy/rgb16/memcpy");
BENCHMARK_CAPTURE(copyZel, planar8, 3, ZEL_DEPTH_8U, true)->Name("copy/planar8/zel");
BENCHMARK_CAPTURE(copyMemcpy, planar8, 3, ZEL_DEPTH_8U, true)->Name("copy/planar8/memcpy");
// The items are pixels here too, although each takes one bit, so this rate is not comparable byte
// for byte with the RGB rows.
BENCHMARK_CAPTURE(copyZel, gray1, 1, ZEL_DEPTH_1U, false)->Name("copy/mask1/zel");
BENCHMARK_CAPTURE(copyMemcpy, gray1, 1, ZEL_DEPTH_1U, false)->Name("copy/mask1/memcpy");

#if ZEL_BENCH_OPENCV
// There is no planar parameter because BenchImage::mat describes pixel order only.
void copyOpenCv(benchmark::State &state, int channels, int depth) {
    BenchImage src(kW, kH, channels, depth, false, 1), dst(kW, kH, channels, depth, false, 2);
    // Both mats are views. The destination already has the right size and type, so copyTo writes
    // into dst's block and allocates nothing.
    cv::Mat s = src.mat(), d = dst.mat();
    for (auto _ : state) {
        s.copyTo(d);
        benchmark::ClobberMemory();
    }
    done(state, 1LL * kW * kH);
}
BENCHMARK_CAPTURE(copyOpenCv, rgb8, 3, ZEL_DEPTH_8U)->Name("copy/rgb8/opencv");
BENCHMARK_CAPTURE(copyOpenCv, rgb16, 3, ZEL_DEPTH_16U)->Name("copy/rgb16/opencv");
#endif

// ---- box blur ------------------------------------------------------------------

void blurZel(benchmark::State &state, int k, int channels, int depth) {
    BenchImage src(kW, kH, channels, depth, false, 1), dst(kW, kH, channels, depth, false, 2);
    // Border handling belongs to the source header, so it is set once before timing. It matches
    // the BORDER_REPLICATE of the OpenCV variant.
    zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
    for (auto _ : state) {
        zelBlur(src.header(), dst.header(), k, k, k / 2, k / 2);
        benchmark::ClobberMemory();
    }
    done(state, 1LL * kW * kH);
}

// The expansion brings its own semicolon, so the uses below have none. ZEL_BLUR(3, rgb8, ...)
// captures the case rgb83 and then renames it blur3x3/rgb8/zel.
#define ZEL_BLUR(k, tag, ch, depth) \
    BENCHMARK_CAPTURE(blurZel, tag##k, k, ch, depth)->Name("blur" #k "x" #k "/" #tag "/zel");
ZEL_BLUR(3, rgb8, 3, ZEL_DEPTH_8U)
ZEL_BLUR(5, rgb8, 3, ZEL_DEPTH_8U)
ZEL_BLUR(15, rgb8, 3, ZEL_DEPTH_8U)
ZEL_BLUR(5, rgb16, 3, ZEL_DEPTH_16U)
ZEL_BLUR(5, rgbf, 3, ZEL_DEPTH_32F)

#if ZEL_BENCH_OPENCV
void blurOpenCv(benchmark::State &state, int k, int channels, int depth) {
    BenchImage src(kW, kH, channels, depth, false, 1), dst(kW, kH, channels, depth, false, 2);
    cv::Mat s = src.mat(), d = dst.mat();
    for (auto _ : state) {
        cv::blur(s, d, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    done(state, 1LL * kW * kH);
}
// Same naming as ZEL_BLUR except for the last part. Keep the two lists of uses in step, or a row
// loses its counterpart.
#  define CV_BLUR(k, tag, ch, depth) \
      BENCHMARK_CAPTURE(blurOpenCv, tag##k, k, ch, depth)->Name("blur" #k "x" #k "/" #tag "/opencv");
CV_BLUR(3, rgb8, 3, ZEL_DEPTH_8U)
CV_BLUR(5, rgb8, 3, ZEL_DEPTH_8U)
CV_BLUR(15, rgb8, 3, ZEL_DEPTH_8U)
CV_BLUR(5, rgb16, 3, ZEL_DEPTH_16U)
CV_BLUR(5, rgbf, 3, ZEL_DEPTH_32F)
#endif

// ---- decimation with blur (no direct peer: blur then area resize) ----------------

void decimateBlurZel(benchmark::State &state) {
    BenchImage src(kW, kH, 3, ZEL_DEPTH_8U, false, 1), dst(kW / 2, kH / 2, 3, ZEL_DEPTH_8U, false, 2);
    for (auto _ : state) {
        // The two pairs 1, 2 are the horizontal and vertical ratios, here one half each, matching
        // the 960 x 540 destination. The last two arguments are the sides of the box.
        zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_LINEAR, 3, 3);
        benchmark::ClobberMemory();
    }
    // Counts source pixels, four times as many as are written. The OpenCV variant must count the
    // same way for the rates to compare.
    done(state, 1LL * kW * kH);
}
BENCHMARK(decimateBlurZel)->Name("decimate_blur3x3_half/rgb8/zel");

#if ZEL_BENCH_OPENCV
void decimateBlurOpenCv(benchmark::State &state) {
    BenchImage src(kW, kH, 3, ZEL_DEPTH_8U, false, 1), dst(kW / 2, kH / 2, 3, ZEL_DEPTH_8U, false, 2);
    // tmp starts empty: the first blur allocates it at full size, and later iterations reuse that
    // memory.
    cv::Mat s = src.mat(), d = dst.mat(), tmp;
    for (auto _ : state) {
        cv::blur(s, tmp, cv::Size(3, 3));
        cv::resize(tmp, d, d.size(), 0, 0, cv::INTER_LINEAR);
        benchmark::ClobberMemory();
    }
    done(state, 1LL * kW * kH);
}
BENCHMARK(decimateBlurOpenCv)->Name("decimate_blur3x3_half/rgb8/opencv");
#endif

}  // namespace
