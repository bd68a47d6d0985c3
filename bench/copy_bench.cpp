// Copies and mask arithmetic, one thread, next to memcpy of the same bytes
// (and cv::Mat::copyTo where OpenCV is found): zelCopy of 1920 x 1080 8-bit
// RGB plain and through a mask, and zelAnd of two 4096 x 4096 1-bit masks.
// Repetitions are interleaved; medians of 15 with the spread. zelAnd is
// internal, so this links the static library:
//
//   cmake -S . -B build-static -G Ninja -DBUILD_SHARED_LIBS=OFF && cmake --build build-static -j2
//   g++ -O2 -std=c++17 -Iinclude -Isrc -Itests/support bench/copy_bench.cpp \
//       build-static/src/libzel.a $(pkg-config --cflags --libs opencv4) -lpthread -o
//       /tmp/copy_bench
//   /tmp/copy_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#if __has_include(<opencv2/core.hpp>)
#  include <opencv2/core.hpp>
#  define ZEL_BENCH_OPENCV 1
#endif

#include "copy/copy.h"
#include "images.h"
#include "quick_timing.h"

namespace {

// Runs the entries interleaved and prints each median against the first
// entry of its group (the memcpy floor).
void measure(const char *title, std::vector<Entry> &entries, double pixels) {
    const int reps = 15, inner = 10;
    for (Entry &e : entries) e.run();
    for (int r = 0; r < reps; ++r)
        for (Entry &e : entries) {
            const double t0 = now();
            for (int i = 0; i < inner; ++i) e.run();
            e.times.push_back((now() - t0) / inner);
        }
    std::printf("%s\n", title);
    double floor = 0;
    for (Entry &e : entries) {
        std::sort(e.times.begin(), e.times.end());
        const double med = e.times[reps / 2];
        if (&e == &entries[0]) floor = med;
        std::printf("  %-28s %8.3f ms  %8.1f Mpix/s  spread %5.1f%%  memcpy/this %.2f\n",
                    e.name.c_str(), med * 1e3, pixels / med / 1e6,
                    100.0 * (e.times[reps - 1] - e.times[0]) / med, floor / med);
    }
}

}  // namespace

int main() {
    const int W = 1920, H = 1080;
    TestImage src = TestImage::make(W, H, ZEL_DEPTH_8U, 3).randomize(1);
    TestImage dst = TestImage::make(W, H, ZEL_DEPTH_8U, 3);
    TestImage masked = TestImage::make(W, H, ZEL_DEPTH_8U, 3);
    masked.setMask(TestImage::make(W, H, ZEL_DEPTH_1U).randomize(2));
    TestImage gray = TestImage::make(W, H).randomize(3), grayDst = TestImage::make(W, H);
    grayDst.setMask(TestImage::make(W, H, ZEL_DEPTH_1U).randomize(4));
    std::vector<unsigned char> out(size_t(src->dataSize));
#ifdef ZEL_BENCH_OPENCV
    cv::setNumThreads(1);
    cv::Mat cvSrc(H, W, CV_8UC3, src.data(), size_t(src->widthStep)), cvDst(H, W, CV_8UC3);
    cv::Mat cvMask(H, W, CV_8UC1);
    cv::randu(cvMask, 0, 2);
#endif
    std::vector<Entry> copies = {
        {"memcpy (image bytes)", [&] { std::memcpy(out.data(), src.data(), out.size()); }, {}},
        {"zelCopy 8u RGB", [&] { zelCopy(src.header(), dst.header()); }, {}},
        {"zelCopy 8u RGB masked", [&] { zelCopy(src.header(), masked.header()); }, {}},
        {"zelCopy 8u gray masked", [&] { zelCopy(gray.header(), grayDst.header()); }, {}},
#ifdef ZEL_BENCH_OPENCV
        {"cv::Mat::copyTo RGB", [&] { cvSrc.copyTo(cvDst); }, {}},
        {"cv::Mat::copyTo RGB masked", [&] { cvSrc.copyTo(cvDst, cvMask); }, {}},
#endif
    };
    measure("copy 1920 x 1080", copies, double(W) * H);

    const int M = 4096;
    TestImage a = TestImage::make(M, M, ZEL_DEPTH_1U).randomize(5);
    TestImage b = TestImage::make(M, M, ZEL_DEPTH_1U).randomize(6);
    TestImage c = TestImage::make(M, M, ZEL_DEPTH_1U);
    TestImage shifted = TestImage::make(M + 8, M, ZEL_DEPTH_1U).randomize(7);
    shifted.setRoi(0, 3, 0, M, M);
    std::vector<unsigned char> maskOut(size_t(a->dataSize));
    std::vector<Entry> masks = {
        {"memcpy (mask bytes)", [&] { std::memcpy(maskOut.data(), a.data(), maskOut.size()); }, {}},
        {"zelAnd 1u", [&] { zelAnd(a.header(), b.header(), c.header()); }, {}},
        {"zelAnd 1u, A at bit offset 3",
         [&] { zelAnd(shifted.header(), b.header(), c.header()); },
         {}},
    };
    measure("mask AND 4096 x 4096", masks, double(M) * M);
    return 0;
}
