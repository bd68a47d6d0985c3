// Thread scaling on one large image: zel at 1..N threads against OpenCV
// with its default threads and libvips with its default concurrency (when
// built with it), and a multi-threaded memcpy of the destination's bytes as
// the bound for the memory-bound rows. Every row prints zel's speed-up over
// its own one-thread run and its ratio to each peer, from one run with the
// contenders interleaved; with
// --chart FILE the Mpix/s of zel and both peers at 1..N threads is written
// for the three-channel rows. A benchmark, not a test: nothing is checked.
//
//   zel_thread_scaling [--threads N] [--chart FILE] [--quick] [--filter TEXT]
//
// --filter keeps the rows whose name contains TEXT. The "strips" rows run
// zel on tiled images served in strips of the whole width, as the zel tool
// streams striped files, against the peers on the image in memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#if defined(ZEL_BENCH_VIPS)
#  include <vips/vips.h>
#endif

#include "zel.h"

namespace {

constexpr int kW = 3840, kH = 2160;
double gMinSeconds = 0.25;

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Median times of the contenders, interleaved: each round runs every
// contender in turn, four calls in a row of which the first two (waking its
// threads; zel wakes its pool in a few calls for medium work) are not
// counted, for at least 3 rounds and gMinSeconds. A load that changes
// during the run then weighs on every contender alike. An empty function is
// not timed (0).
std::vector<double> timesOf(const std::vector<std::function<void()>> &fs) {
    std::vector<std::vector<double>> t(fs.size());
    const double start = seconds();
    for (int round = 0; round < 3 || (seconds() - start < gMinSeconds * fs.size() && round < 50);
         ++round) {
        for (size_t k = 0; k < fs.size(); ++k) {
            if (!fs[k]) continue;
            for (int call = 0; call < 4; ++call) {
                const double t0 = seconds();
                fs[k]();
                if (call > 1) t[k].push_back(seconds() - t0);
            }
        }
    }
    std::vector<double> median(fs.size(), 0.0);
    for (size_t k = 0; k < fs.size(); ++k) {
        if (t[k].empty()) continue;
        std::sort(t[k].begin(), t[k].end());
        median[k] = t[k][t[k].size() / 2];
    }
    return median;
}

// A cv::Mat with a zel header over its pixels (rows of the Mat's stride),
// 8u or (f32) 32f.
struct Image {
    cv::Mat mat;
    ZelImage *header = nullptr;
    Image(int w, int h, int channels, unsigned seed, bool f32 = false)
        : mat(h, w, f32 ? CV_32FC(channels) : CV_8UC(channels)) {
        std::mt19937 gen(seed);
        for (int y = 0; y < h; ++y) {
            for (size_t i = 0; i < size_t(w) * channels; ++i) {
                const unsigned v = gen() >> 24;
                if (f32) mat.ptr<float>(y)[i] = static_cast<float>(v) / 255.0f;
                else mat.ptr(y)[i] = static_cast<unsigned char>(v);
            }
        }
        const char *model = channels == 1 ? "GRAY" : "RGB";
        const char *seq = channels == 1 ? "GRAY" : channels == 3 ? "BGR" : "BGRA";
        header = zelCreateImageHeader(
            channels, channels == 4 ? 4 : 0, f32 ? ZEL_DEPTH_32F : ZEL_DEPTH_8U, model, seq,
            ZEL_ORDER_PIXEL, ZEL_ORIGIN_TOP, 4, w, h, nullptr, nullptr, nullptr, nullptr);
        header->imageData = reinterpret_cast<char *>(mat.data);
        header->widthStep = static_cast<int>(mat.step);
        header->dataSize = static_cast<int>(mat.step * h);
        // The fourth channel counts as colour here, as it does for the peers.
        header->alphaChannel = 0;
    }
    ~Image() { zelDeallocateHeader(header); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
};

// A tiled header over an image's pixels, in tiles of the whole width and
// kStripRows rows (which divides every row's heights), each lying in place
// in the Mat: the tiled images the zel tool makes of striped files.
constexpr int kStripRows = 216;
void ZEL_CALL stripTile(const ZelImage *image, int, int ty, int mode) {
    if (mode == ZEL_TILE_RELEASE) return;
    const cv::Mat *mat = static_cast<const cv::Mat *>(image->tileInfo->userId);
    image->tileInfo->tileData =
        reinterpret_cast<char *>(const_cast<uchar *>(mat->ptr(ty * kStripRows)));
}
struct Strips {
    ZelTileInfo info{};
    ZelImage *header;
    explicit Strips(Image &im) {
        const ZelImage *h = im.header;
        info = {&stripTile, &im.mat, nullptr, h->width, kStripRows};
        header = zelCreateImageHeader(h->nChannels, 0, h->depth, h->colorModel, h->channelSeq,
                                      h->dataOrder, h->origin, h->rowAlign, h->width, h->height,
                                      nullptr, nullptr, nullptr, &info);
    }
    ~Strips() { zelDeallocateHeader(header); }
    Strips(const Strips &) = delete;
    Strips &operator=(const Strips &) = delete;
};

#if defined(ZEL_BENCH_VIPS)
VipsImage *vipsOf(const Image &im) {
    return vips_image_new_from_memory(im.mat.data, im.mat.total() * im.mat.elemSize(), im.mat.cols,
                                      im.mat.rows, im.mat.channels(), VIPS_FORMAT_UCHAR);
}
// Runs a vips operation on the source and writes the result to memory.
void vipsRun(const Image &src, const std::function<int(VipsImage *, VipsImage **)> &op) {
    VipsImage *in = vipsOf(src), *out = nullptr;
    if (op(in, &out) == 0) {
        size_t size = 0;
        void *mem = vips_image_write_to_memory(out, &size);
        g_free(mem);
        g_object_unref(out);
    }
    g_object_unref(in);
}
#endif

struct Row {
    std::string name;
    int dw, dh;
    bool memoryBound;
    bool f32 = false;   // 32f images
    bool chart = true;  // swept over the thread counts for --chart
    std::function<void(Image &, Image &)> zel;
    std::function<void(Image &, Image &)> cv;  // empty: no peer call
#if defined(ZEL_BENCH_VIPS)
    std::function<int(VipsImage *, VipsImage **)> vips;
#endif
};

const double kQuad[4][2] = {{120.0, 60.0}, {3700.0, 20.0}, {3800.0, 2100.0}, {60.0, 2000.0}};

std::vector<Row> rows() {
    std::vector<Row> r;
    auto resize = [](int dw, int dh, int interp, int cvInterp, const char *name, bool mem) {
        Row row;
        row.name = name;
        row.dw = dw;
        row.dh = dh;
        row.memoryBound = mem;
        row.zel = [=](Image &s, Image &d) {
            zelResize(s.header, d.header, dw, kW, dh, kH, interp);
        };
        row.cv = [=](Image &s, Image &d) {
            cv::resize(s.mat, d.mat, d.mat.size(), 0, 0, cvInterp);
        };
        return row;
    };
    Row a = resize(kW / 2, kH / 2, ZEL_INTER_LINEAR, cv::INTER_LINEAR, "resize linear 1/2", false);
    Row b = resize(kW * 2, kH * 2, ZEL_INTER_LINEAR, cv::INTER_LINEAR, "resize linear 2x", false);
    Row c = resize(kW / 2, kH / 2, ZEL_INTER_CUBIC, cv::INTER_CUBIC, "resize cubic 1/2", false);
    Row d = resize(kW * 2, kH * 2, ZEL_INTER_CUBIC, cv::INTER_CUBIC, "resize cubic 2x", false);
    Row e = resize(kW * 2 / 3, kH * 2 / 3, ZEL_INTER_SUPER, cv::INTER_AREA, "super-sampling 2/3",
                   false);
    Row f = resize(kW * 2, kH * 2, ZEL_INTER_NN, cv::INTER_NEAREST, "nearest 2x", true);
#if defined(ZEL_BENCH_VIPS)
    a.vips = [](VipsImage *i, VipsImage **o) {
        return vips_resize(i, o, 0.5, "kernel", VIPS_KERNEL_LINEAR, nullptr);
    };
    b.vips = [](VipsImage *i, VipsImage **o) {
        return vips_resize(i, o, 2.0, "kernel", VIPS_KERNEL_LINEAR, nullptr);
    };
    c.vips = [](VipsImage *i, VipsImage **o) {
        return vips_resize(i, o, 0.5, "kernel", VIPS_KERNEL_CUBIC, nullptr);
    };
    d.vips = [](VipsImage *i, VipsImage **o) {
        return vips_resize(i, o, 2.0, "kernel", VIPS_KERNEL_CUBIC, nullptr);
    };
    e.vips = [](VipsImage *i, VipsImage **o) { return vips_shrink(i, o, 1.5, 1.5, nullptr); };
    f.vips = [](VipsImage *i, VipsImage **o) { return vips_zoom(i, o, 2, 2, nullptr); };
#endif
    for (Row *x : {&a, &b, &c, &d, &e}) r.push_back(*x);
    for (int k : {5, 15}) {
        Row row;
        row.name = "blur " + std::to_string(k) + "x" + std::to_string(k);
        row.dw = kW;
        row.dh = kH;
        row.memoryBound = false;
        row.zel = [k](Image &s, Image &d) { zelBlur(s.header, d.header, k, k, k / 2, k / 2); };
        row.cv = [k](Image &s, Image &d) { cv::blur(s.mat, d.mat, cv::Size(k, k)); };
#if defined(ZEL_BENCH_VIPS)
        row.vips = [k](VipsImage *i, VipsImage **o) {
            VipsImage *m = vips_image_new_matrix(k, k);
            for (int y = 0; y < k; ++y)
                for (int x = 0; x < k; ++x) *VIPS_MATRIX(m, x, y) = 1.0;
            vips_image_set_double(m, "scale", double(k) * k);
            const int rc = vips_conv(i, o, m, "precision", VIPS_PRECISION_INTEGER, nullptr);
            g_object_unref(m);
            return rc;
        };
#endif
        r.push_back(row);
    }
    for (int k : {5, 15}) {
        Row row;
        row.name = "blur " + std::to_string(k) + "x" + std::to_string(k) + " 32f";
        row.dw = kW;
        row.dh = kH;
        row.memoryBound = false;
        row.f32 = true;
        row.zel = [k](Image &s, Image &d) { zelBlur(s.header, d.header, k, k, k / 2, k / 2); };
        row.cv = [k](Image &s, Image &d) { cv::blur(s.mat, d.mat, cv::Size(k, k)); };
        r.push_back(row);
    }
    {
        Row row;
        row.name = "warp linear";
        row.dw = kW;
        row.dh = kH;
        row.memoryBound = false;
        row.zel = [](Image &s, Image &d) {
            zelWarpPerspectiveQ(s.header, d.header, kQuad, 1, ZEL_INTER_LINEAR);
        };
        // The same map: destination rectangle onto the quadrangle in the source.
        const cv::Point2f from[4] = {
            {0, 0}, {kW - 1.0f, 0}, {kW - 1.0f, kH - 1.0f}, {0, kH - 1.0f}};
        cv::Point2f to[4];
        for (int i = 0; i < 4; ++i) to[i] = {float(kQuad[i][0]), float(kQuad[i][1])};
        const cv::Mat m = cv::getPerspectiveTransform(from, to);
        row.cv = [m](Image &s, Image &d) {
            cv::warpPerspective(s.mat, d.mat, m, d.mat.size(),
                                cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
        };
        r.push_back(row);
    }
    {
        Row row;
        row.name = "decimate-blur 1/2";
        row.dw = kW / 2;
        row.dh = kH / 2;
        row.memoryBound = false;
        row.zel = [](Image &s, Image &d) {
            zelDecimateBlur(s.header, d.header, 1, 2, 1, 2, ZEL_INTER_LINEAR, 0, 0);
        };
        row.cv = [](Image &s, Image &d) {
            cv::resize(s.mat, d.mat, d.mat.size(), 0, 0, cv::INTER_AREA);
        };
#if defined(ZEL_BENCH_VIPS)
        row.vips = [](VipsImage *i, VipsImage **o) { return vips_shrink(i, o, 2.0, 2.0, nullptr); };
#endif
        r.push_back(row);
    }
    {
        Row row;
        row.name = "decimate-blur 1/2 32f";
        row.dw = kW / 2;
        row.dh = kH / 2;
        row.memoryBound = false;
        row.f32 = true;
        row.zel = [](Image &s, Image &d) {
            zelDecimateBlur(s.header, d.header, 1, 2, 1, 2, ZEL_INTER_LINEAR, 0, 0);
        };
        row.cv = [](Image &s, Image &d) {
            cv::resize(s.mat, d.mat, d.mat.size(), 0, 0, cv::INTER_AREA);
        };
        r.push_back(row);
        // Border rules other than 0: the walk in pieces.
        row.name = "decimate-blur 1/2 32f repl";
        row.zel = [](Image &s, Image &d) {
            zelSetBorderMode(s.header, ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
            zelDecimateBlur(s.header, d.header, 1, 2, 1, 2, ZEL_INTER_LINEAR, 0, 0);
        };
        r.push_back(row);
    }
    // Tiled source and destination in strips, as the zel tool streams a
    // striped file ("decimate-blur strips": the 1/2 row); the peers run on
    // the image in memory.
    for (size_t k = 0; k < r.size(); ++k) {
        if (r[k].name != "blur 5x5" && r[k].name != "decimate-blur 1/2") continue;
        Row row = r[k];
        row.name = r[k].name == "blur 5x5" ? "blur 5x5 strips" : "decimate-blur strips";
        row.chart = false;
        const auto inMemory = row.zel;
        row.zel = [inMemory](Image &s, Image &d) {
            Strips ts(s), td(d);
            ZelImage *sh = s.header, *dh = d.header;
            s.header = ts.header;
            d.header = td.header;
            inMemory(s, d);
            s.header = sh;
            d.header = dh;
        };
        r.push_back(row);
    }
    r.push_back(f);
    {
        Row row;
        row.name = "decimate nearest 2/3";
        row.dw = kW * 2 / 3;
        row.dh = kH * 2 / 3;
        row.memoryBound = true;
        row.zel = [](Image &s, Image &d) {
            zelDecimate(s.header, d.header, 2, 3, 2, 3, ZEL_INTER_NN);
        };
        row.cv = [](Image &s, Image &d) {
            cv::resize(s.mat, d.mat, d.mat.size(), 0, 0, cv::INTER_NEAREST);
        };
#if defined(ZEL_BENCH_VIPS)
        row.vips = [](VipsImage *i, VipsImage **o) {
            return vips_resize(i, o, 2.0 / 3.0, "kernel", VIPS_KERNEL_NEAREST, nullptr);
        };
#endif
        r.push_back(row);
    }
    {
        Row row;
        row.name = "copy";
        row.dw = kW;
        row.dh = kH;
        row.memoryBound = true;
        row.zel = [](Image &s, Image &d) { zelCopy(s.header, d.header); };
        row.cv = [](Image &s, Image &d) { s.mat.copyTo(d.mat); };
#if defined(ZEL_BENCH_VIPS)
        row.vips = [](VipsImage *i, VipsImage **o) { return vips_copy(i, o, nullptr); };
#endif
        r.push_back(row);
    }
    return r;
}

// memcpy of `bytes` split over OpenCV's default threads.
void parallelMemcpy(unsigned char *dst, const unsigned char *src, size_t bytes) {
    const int parts = std::max(1, cv::getNumThreads());
    cv::parallel_for_(cv::Range(0, parts), [&](const cv::Range &r) {
        for (int p = r.start; p < r.end; ++p) {
            const size_t a = bytes * p / parts, b = bytes * (p + 1) / parts;
            std::memcpy(dst + a, src + a, b - a);
        }
    });
}

}  // namespace

int main(int argc, char **argv) {
    int maxThreads = 15;
    const char *chart = nullptr;
    const char *filter = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) maxThreads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--chart") && i + 1 < argc) chart = argv[++i];
        else if (!std::strcmp(argv[i], "--quick")) gMinSeconds = 0.05;
        else if (!std::strcmp(argv[i], "--filter") && i + 1 < argc) filter = argv[++i];
    }
    const int cvDefault = cv::getNumThreads();
#if defined(ZEL_BENCH_VIPS)
    if (VIPS_INIT(argv[0])) return 1;
    vips_cache_set_max(0);
    const int vipsDefault = vips_concurrency_get();
#endif
    FILE *csv = chart ? std::fopen(chart, "w") : nullptr;
    if (csv)
        std::fprintf(csv, "# threads, then Mpix/s of zel, OpenCV and libvips (0: no such call)\n");

    std::printf("%-22s %-4s %9s %9s %9s %9s\n", "row (3840x2160 8u)", "ch", "zel xN/x1", "zel/cv",
                "zel/vips", "zel/memcpy");
    for (const Row &row : rows()) {
        if (filter && row.name.find(filter) == std::string::npos) continue;
        for (int ch : {1, 3, 4}) {
            Image src(kW, kH, ch, 1, row.f32), dst(row.dw, row.dh, ch, 2, row.f32);
            const double mpix = double(row.dw) * row.dh / 1e6;
            const bool sweep = csv && ch == 3 && row.chart;
            auto zelWith = [&](int n) -> std::function<void()> {
                return [&, n] {
                    zelSetNumThreads(n);
                    row.zel(src, dst);
                };
            };
            std::function<void()> cvCall, vipsCall, memCall;
            if (row.cv)
                cvCall = [&] {
                    cv::setNumThreads(cvDefault);
                    row.cv(src, dst);
                };
#if defined(ZEL_BENCH_VIPS)
            if (row.vips)
                vipsCall = [&] {
                    vips_concurrency_set(vipsDefault);
                    vipsRun(src, row.vips);
                };
#endif
            const size_t bytes = dst.mat.total() * dst.mat.elemSize();
            std::vector<unsigned char> from(row.memoryBound ? bytes : 0, 1);
            if (row.memoryBound)
                memCall = [&] {
                    cv::setNumThreads(cvDefault);
                    parallelMemcpy(dst.mat.data, from.data(), bytes);
                };
            const std::vector<double> t =
                timesOf({zelWith(1), zelWith(maxThreads), cvCall, vipsCall, memCall});
            const double t1 = t[0], tN = t[1], tcv = t[2], tvips = t[3], tmem = t[4];
            auto ratio = [&](double peer) {
                char b[16];
                if (peer > 0) std::snprintf(b, sizeof b, "%.2f", peer / tN);
                else std::snprintf(b, sizeof b, "-");
                return std::string(b);
            };
            std::printf("%-22s C%-3d %9.2f %9s %9s %9s\n", row.name.c_str(), ch, t1 / tN,
                        ratio(tcv).c_str(), ratio(tvips).c_str(), ratio(tmem).c_str());
            std::fflush(stdout);
            if (sweep) {
                std::fprintf(csv, "# row: %s\n", row.name.c_str());
                for (int n = 1; n <= maxThreads; ++n) {
                    std::function<void()> c, v;
                    if (row.cv)
                        c = [&] {
                            cv::setNumThreads(n);
                            row.cv(src, dst);
                        };
#if defined(ZEL_BENCH_VIPS)
                    if (row.vips)
                        v = [&] {
                            vips_concurrency_set(n);
                            vipsRun(src, row.vips);
                        };
#endif
                    const std::vector<double> tn = timesOf({zelWith(n), c, v});
                    std::fprintf(csv, "%d %.1f %.1f %.1f\n", n, mpix / tn[0],
                                 tn[1] > 0 ? mpix / tn[1] : 0.0, tn[2] > 0 ? mpix / tn[2] : 0.0);
                }
                std::fprintf(csv, "\n\n");
                std::fflush(csv);
                cv::setNumThreads(cvDefault);
            }
        }
    }
    if (csv) std::fclose(csv);
    std::printf("OpenCV default threads %d", cvDefault);
#if defined(ZEL_BENCH_VIPS)
    std::printf(", libvips default concurrency %d", vipsDefault);
#endif
    std::printf("\n");
    return 0;
}
