// Quick side-by-side timing of zelResize against cv::resize on one thread.
// Repetitions of the two are interleaved; the median of each and the
// spread (max / min) are printed with the ratio of the medians from the
// same run. Not part of the build:
//
//   g++ -O2 -std=c++17 -Iinclude bench/zoom_bench.cpp -Lbuild/src -lzel \
//       -Wl,-rpath,$PWD/build/src $(pkg-config --cflags --libs opencv4) -o zoom_bench
//   ./zoom_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "zel.h"

namespace {

// Times zelResize and cv::resize on the same source pixels and prints one line of medians, spreads
// and their ratio per workload. main() passes each table row to run(), which gets its images from
// makeImage(), alternates the two libraries and summarises the times with median(). In an Image
// the cv::Mat owns the pixels and the header only points at them, so the Mat must outlive every
// use of the header; copying an Image shares both.
struct Image {
    ZelImage *header = nullptr;
    cv::Mat mat;
};

// Any depth other than 8U or 16U is taken as 32-bit float.
int cvType(int depth, int nCh) {
    const int d = depth == ZEL_DEPTH_8U ? CV_8U : depth == ZEL_DEPTH_16U ? CV_16U : CV_32F;
    return CV_MAKETYPE(d, nCh);
}

// A zel header over the pixels of a cv::Mat (rows padded to 4 bytes).
Image makeImage(int w, int h, int depth, int nCh, unsigned seed) {
    Image im;
    // The header is created without pixels, just to learn the row stride zel expects; the Mat's
    // buffer is attached further down.
    im.header = zelCreateImageHeader(nCh, 0, depth, nCh == 3 ? "RGB " : "GRAY",
                                     nCh == 3 ? "RGB " : "GRAY", ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP, 4,
                                     w, h, nullptr, nullptr, nullptr, nullptr);
    const int step = im.header->widthStep;
    im.mat = cv::Mat(h, w, cvType(depth, nCh));
    // A fresh Mat has unpadded rows while zel rounds them up to 4 bytes, so both can share a
    // buffer only if the width needs no padding. RGB8 at 1920 gives 5760 bytes either way; at 1281
    // it would be 3843 against 3844, and the program stops.
    if (static_cast<int>(im.mat.step) != step) {
        std::fprintf(stderr, "row stride mismatch\n");
        std::exit(1);
    }
    std::mt19937 gen(seed);
    for (int y = 0; y < h; ++y) {
        unsigned char *row = im.mat.ptr(y);
        if (depth == ZEL_DEPTH_32F) {
            float *f = reinterpret_cast<float *>(row);
            // Floats get whole values from 0 to 255, since random bytes could form NaNs or
            // infinities. Integer depths take random bytes directly.
            for (int i = 0; i < w * nCh; ++i) f[i] = static_cast<float>(gen() % 256);
        } else {
            for (size_t i = 0; i < im.mat.step; ++i) row[i] = static_cast<unsigned char>(gen());
        }
    }
    im.header->imageData = reinterpret_cast<char *>(im.mat.data);
    im.header->dataSize = step * h;
    return im;
}

// The clock is monotonic but its origin is arbitrary, so only differences between two calls mean
// anything.
double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes a copy, so sorting leaves the caller's order alone. With 15 samples it returns index 7; an
// even count gives the upper of the middle two. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Workload {
    const char *name;
    int sw, sh, dw, dh, depth, nCh, interp;
};

void run(const Workload &w, int reps) {
    Image src = makeImage(w.sw, w.sh, w.depth, w.nCh, 1);
    Image dst = makeImage(w.dw, w.dh, w.depth, w.nCh, 2);
    cv::Mat cvDst(w.dh, w.dw, cvType(w.depth, w.nCh));
    // Anything that is neither nearest nor linear is run as cubic on the OpenCV side, so a new
    // interpolation in the table needs a case here.
    const int cvInterp = w.interp == ZEL_INTER_NN       ? cv::INTER_NEAREST
                         : w.interp == ZEL_INTER_LINEAR ? cv::INTER_LINEAR
                                                        : cv::INTER_CUBIC;
    std::vector<double> tz, tc;
    // One extra round is run because round 0 is discarded. Alternating the libraries within a
    // round spreads slow drift in machine speed over both.
    for (int r = 0; r < reps + 1; ++r) {
        double t0 = seconds();
        // The scale is passed as a fraction per axis, destination over source, such as 1920/960
        // for doubling; OpenCV derives the same scale from the sizes because its factors are 0.
        zelResize(src.header, dst.header, w.dw, w.sw, w.dh, w.sh, w.interp);
        double t1 = seconds();
        cv::resize(src.mat, cvDst, cv::Size(w.dw, w.dh), 0, 0, cvInterp);
        double t2 = seconds();
        if (r == 0) continue;  // warm-up
        tz.push_back(t1 - t0);
        tc.push_back(t2 - t1);
    }
    const double mz = median(tz), mc = median(tc);
    // Rates count destination megapixels: 1920 x 1080 is 2.0736, so a 2 ms median prints as about
    // 1037 MP/s.
    const double mpix = static_cast<double>(w.dw) * w.dh / 1e6;
    // The last figure is cv time over zel time, which equals the ratio of zel's rate to cv's: 2 ms
    // against 3 ms prints 1.50, and above 1 zel is faster.
    std::printf(
        "%-34s zel %7.2f ms (%6.0f MP/s, spread %.2f)  cv %7.2f ms (%6.0f MP/s, spread %.2f)"
        "  zel/cv %.2f\n",
        w.name, mz * 1e3, mpix / mz,
        *std::max_element(tz.begin(), tz.end()) / *std::min_element(tz.begin(), tz.end()), mc * 1e3,
        mpix / mc,
        *std::max_element(tc.begin(), tc.end()) / *std::min_element(tc.begin(), tc.end()), mc / mz);
    zelDeallocateHeader(src.header);
    zelDeallocateHeader(dst.header);
}

}  // namespace

int main(int argc, char **argv) {
    // At least 9 repetitions are kept; text that isn't a number reads as 0 and so also gives 9.
    const int reps = argc > 1 ? std::max(9, std::atoi(argv[1])) : 15;
    cv::setNumThreads(1);
    // Cubic appears only for enlargements. The 2.5x and 2/3 rows exercise ratios that aren't whole
    // numbers.
    const Workload loads[] = {
        {"RGB8 960x540->1920x1080 nearest", 960, 540, 1920, 1080, ZEL_DEPTH_8U, 3, ZEL_INTER_NN},
        {"RGB8 960x540->1920x1080 linear", 960, 540, 1920, 1080, ZEL_DEPTH_8U, 3, ZEL_INTER_LINEAR},
        {"RGB8 960x540->1920x1080 cubic", 960, 540, 1920, 1080, ZEL_DEPTH_8U, 3, ZEL_INTER_CUBIC},
        {"RGB8 640x480->1600x1200 nearest", 640, 480, 1600, 1200, ZEL_DEPTH_8U, 3, ZEL_INTER_NN},
        {"RGB8 640x480->1600x1200 linear", 640, 480, 1600, 1200, ZEL_DEPTH_8U, 3, ZEL_INTER_LINEAR},
        {"RGB8 640x480->1600x1200 cubic", 640, 480, 1600, 1200, ZEL_DEPTH_8U, 3, ZEL_INTER_CUBIC},
        {"RGB8 1920x1080->1280x720 nearest", 1920, 1080, 1280, 720, ZEL_DEPTH_8U, 3, ZEL_INTER_NN},
        {"RGB8 1920x1080->1280x720 linear", 1920, 1080, 1280, 720, ZEL_DEPTH_8U, 3,
         ZEL_INTER_LINEAR},
        {"RGB8 1920x1080->960x540 nearest", 1920, 1080, 960, 540, ZEL_DEPTH_8U, 3, ZEL_INTER_NN},
        {"RGB8 1920x1080->960x540 linear", 1920, 1080, 960, 540, ZEL_DEPTH_8U, 3, ZEL_INTER_LINEAR},
        {"RGB16 960x540->1920x1080 linear", 960, 540, 1920, 1080, ZEL_DEPTH_16U, 3,
         ZEL_INTER_LINEAR},
        {"RGB32F 960x540->1920x1080 linear", 960, 540, 1920, 1080, ZEL_DEPTH_32F, 3,
         ZEL_INTER_LINEAR},
        {"RGB16 960x540->1920x1080 cubic", 960, 540, 1920, 1080, ZEL_DEPTH_16U, 3, ZEL_INTER_CUBIC},
        {"RGB32F 960x540->1920x1080 cubic", 960, 540, 1920, 1080, ZEL_DEPTH_32F, 3,
         ZEL_INTER_CUBIC},
    };
    for (const Workload &w : loads) run(w, reps);
    return 0;
}
