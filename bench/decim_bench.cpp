// Decimation speed next to cv::resize on one thread: 8-bit RGB 1920 x 1080
// reduced to 960 x 540 and 1280 x 720 with nearest, linear and area
// (super-sampling). Repetitions of zel and the peer are interleaved; the
// median of 15 is printed with the spread (min..max).
//
//   g++ -O2 -std=c++17 bench/decim_bench.cpp -Iinclude -Lbuild/src -lzel \
//       $(pkg-config --cflags --libs opencv4) -Wl,-rpath,build/src -o decim_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "zel.h"

namespace {

// Compares zelDecimate with cv::resize for two output sizes and three sampling methods. now
// supplies the timestamps, Stat collects the seconds of one contender, and header wraps the memory
// of a cv::Mat in a ZelImage without copying. main fills one random source, runs both contenders
// in turn for each row of its work table, and prints medians, ratio and extremes.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Stat {
    std::vector<double> t;
    // Sorts the samples in place, and main relies on that: afterwards t.front() is the fastest and
    // t.back() the slowest. There must be at least one sample.
    double median() {
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
};

// Builds a header by hand that borrows data, so the mat behind it must outlive the header. Nothing
// needs to be released.
ZelImage header(int w, int h, char *data, int step) {
    ZelImage im;
    // Zeroing first leaves every field not set below, pointers included, at zero.
    std::memset(&im, 0, sizeof im);
    im.headerSize = sizeof im;
    im.nChannels = 3;
    im.depth = ZEL_DEPTH_8U;
    // Copies exactly four characters, the blank included, with no terminating zero.
    std::memcpy(im.colorModel, "RGB ", 4);
    std::memcpy(im.channelSeq, "RGB ", 4);
    im.rowAlign = 4;
    im.width = w;
    im.height = h;
    im.widthStep = step;
    im.dataSize = step * h;
    im.imageData = data;
    return im;
}

}  // namespace

int main() {
    cv::setNumThreads(1);
    const int W = 1920, H = 1080;
    cv::Mat src(H, W, CV_8UC3);
    std::mt19937 gen(1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 3; ++x) src.ptr<uint8_t>(y)[x] = static_cast<uint8_t>(gen() >> 24);
    ZelImage zs = header(W, H, reinterpret_cast<char *>(src.data), static_cast<int>(src.step));
    struct Work {
        int w, h, interp, cv;
        const char *name;
    };
    const Work work[] = {{960, 540, ZEL_INTER_NN, cv::INTER_NEAREST, "nearest"},
                         {960, 540, ZEL_INTER_LINEAR, cv::INTER_LINEAR, "linear"},
                         {960, 540, ZEL_INTER_SUPER, cv::INTER_AREA, "super/area"},
                         {1280, 720, ZEL_INTER_NN, cv::INTER_NEAREST, "nearest"},
                         {1280, 720, ZEL_INTER_LINEAR, cv::INTER_LINEAR, "linear"},
                         {1280, 720, ZEL_INTER_SUPER, cv::INTER_AREA, "super/area"}};
    std::printf("%-22s %10s %10s %8s   spread zel / cv (ms)\n", "workload", "zel ms", "cv ms",
                "ratio");
    for (const Work &k : work) {
        cv::Mat dst(k.h, k.w, CV_8UC3), ref;
        ZelImage zd =
            header(k.w, k.h, reinterpret_cast<char *>(dst.data), static_cast<int>(dst.step));
        // The ratio has to agree with the output size: 1920 x 1/2 = 960 and 1920 x 2/3 = 1280. Any
        // width other than 960 is taken as two thirds, so a new size needs its own case.
        const int g = k.w == 960 ? 1 : 2, s = k.w == 960 ? 2 : 3;
        Stat a, b;
        for (int rep = 0; rep < 15; ++rep) {
            double t0 = now();
            zelDecimate(&zs, &zd, g, s, g, s, k.interp);
            a.t.push_back(now() - t0);
            t0 = now();
            // ref is allocated by the first call for each row of the table, and later repetitions
            // reuse it.
            cv::resize(src, ref, cv::Size(k.w, k.h), 0, 0, k.cv);
            b.t.push_back(now() - t0);
        }
        // The medians must be taken before the spread is printed, since they do the sorting. mb /
        // ma above 1 means zel was faster.
        const double ma = a.median() * 1e3, mb = b.median() * 1e3;
        std::printf("%4dx%-4d %-12s %10.3f %10.3f %8.2f   %.3f..%.3f / %.3f..%.3f\n", k.w, k.h,
                    k.name, ma, mb, mb / ma, a.t.front() * 1e3, a.t.back() * 1e3, b.t.front() * 1e3,
                    b.t.back() * 1e3);
    }
    return 0;
}
