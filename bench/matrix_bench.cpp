// The comparison matrix: every operation on every image kind, zel next to
// the single-thread peers that have the same operation on the same format.
// Benchmarks are named "operation/kind/contender"; bench/report.py turns
// one run into the table and heat map of docs/performance.md.
//
// Kinds: 8uC1 8uC3 8uC4 8uP3 16uC1 16uC3 16uC4 32fC1 32fC3 32fC4 (C: pixel
// order, P: one plane per channel; 4-channel images have no alpha channel,
// so every contender processes all four). Peers run per plane on planar
// images where they have no planar call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_image.h"

#if ZEL_BENCH_OPENCV
#  include <opencv2/imgproc.hpp>
#endif
#if ZEL_BENCH_LIBYUV
#  include <libyuv/convert_argb.h>
#  include <libyuv/planar_functions.h>
#  include <libyuv/scale.h>
#  include <libyuv/scale_argb.h>
#  include <libyuv/scale_rgb.h>
#endif

namespace {

// Builds a large set of benchmarks at program start by crossing tables of operations with a table
// of image kinds. Each add function takes one operation and one kind, and registers a case per
// contender through add, skipping peers that lack the combination. A case is a Setup closure that
// makes the images and returns a Body, the closure that is timed. The images are held by shared
// pointers inside the Body, so they last exactly as long as it can be called. The Registrar object
// at the end runs all of this before main starts.
struct Kind {
    const char *name;
    int channels, depth;
    bool planar;
};

// The names are more than labels: addScale, addBlur and addMasked compare them as strings.
// Renaming a kind without changing those tests silently drops its libyuv or mask rows.
const Kind kKinds[] = {
    {"8uC1", 1, ZEL_DEPTH_8U, false},   {"8uC3", 3, ZEL_DEPTH_8U, false},
    {"8uC4", 4, ZEL_DEPTH_8U, false},   {"8uP3", 3, ZEL_DEPTH_8U, true},
    {"16uC1", 1, ZEL_DEPTH_16U, false}, {"16uC3", 3, ZEL_DEPTH_16U, false},
    {"16uC4", 4, ZEL_DEPTH_16U, false}, {"32fC1", 1, ZEL_DEPTH_32F, false},
    {"32fC3", 3, ZEL_DEPTH_32F, false}, {"32fC4", 4, ZEL_DEPTH_32F, false},
};

constexpr int kW = 1920, kH = 1080;

struct Size2 {
    int w, h;
};

using Body = std::function<void()>;
// Makes the images of one benchmark and returns the timed call; the images
// live as long as the returned function.
using Setup = std::function<Body()>;

// Registers the case under its full name. The images are not made at registration, only when the
// benchmark runs, so the whole matrix never sits in memory together.
void add(const std::string &name, long long pixels, Setup setup) {
    benchmark::RegisterBenchmark(name.c_str(), [setup, pixels](benchmark::State &state) {
        // Runs outside the timed loop, so allocation and random fill are not measured. The library
        // may call this function several times while it looks for an iteration count, and each
        // call sets up afresh.
        Body body = setup();
        for (auto _ : state) {
            body();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
    });
}

using Img = std::shared_ptr<BenchImage>;
// Returns a shared pointer because a std::function needs copyable captures and BenchImage cannot
// be copied. Callers use seed 1 for sources and 2 for destinations.
Img image(const Kind &k, Size2 s, unsigned seed) {
    return std::make_shared<BenchImage>(s.w, s.h, k.channels, k.depth, k.planar, seed);
}

std::string tag(const char *op, const Kind &k, const char *who) {
    return std::string(op) + "/" + k.name + "/" + who;
}

#if ZEL_BENCH_OPENCV
// Every depth other than 8U and 16U is taken as 32F, which holds for the kinds in kKinds.
int cvDepth(int depth) {
    return depth == ZEL_DEPTH_8U ? CV_8U : depth == ZEL_DEPTH_16U ? CV_16U : CV_32F;
}
// The mats a peer works on: the whole image, or one per plane.
std::vector<cv::Mat> mats(const BenchImage &im, const Kind &k) {
    std::vector<cv::Mat> out;
    if (!k.planar) {
        out.push_back(im.mat());
        return out;
    }
    // The mats own no pixels, so the closure using them must also hold the BenchImage. With a
    // stride of 1920 bytes and 1080 rows, plane 2 starts at byte 4,147,200.
    for (int c = 0; c < k.channels; ++c)
        out.emplace_back(im.height(), im.width(), CV_MAKETYPE(cvDepth(k.depth), 1), im.plane(c),
                         static_cast<size_t>(im.stride()));
    return out;
}
#endif

// ---- scaling ---------------------------------------------------------------

struct ScaleOp {
    const char *name;
    Size2 src, dst;
    int interp;
};

// The sizes define the ratio: 768 x 432 enlarged 2.5 times is 1920 x 1080. ZEL_INTER_SUPER appears
// with reductions alone.
const ScaleOp kScaleOps[] = {
    {"reduce_half_nn", {kW, kH}, {kW / 2, kH / 2}, ZEL_INTER_NN},
    {"reduce_half_linear", {kW, kH}, {kW / 2, kH / 2}, ZEL_INTER_LINEAR},
    {"reduce_half_cubic", {kW, kH}, {kW / 2, kH / 2}, ZEL_INTER_CUBIC},
    {"reduce_half_super", {kW, kH}, {kW / 2, kH / 2}, ZEL_INTER_SUPER},
    {"reduce_2_3_nn", {kW, kH}, {1280, 720}, ZEL_INTER_NN},
    {"reduce_2_3_linear", {kW, kH}, {1280, 720}, ZEL_INTER_LINEAR},
    {"reduce_2_3_cubic", {kW, kH}, {1280, 720}, ZEL_INTER_CUBIC},
    {"reduce_2_3_super", {kW, kH}, {1280, 720}, ZEL_INTER_SUPER},
    {"enlarge_2_nn", {960, 540}, {kW, kH}, ZEL_INTER_NN},
    {"enlarge_2_linear", {960, 540}, {kW, kH}, ZEL_INTER_LINEAR},
    {"enlarge_2_cubic", {960, 540}, {kW, kH}, ZEL_INTER_CUBIC},
    {"enlarge_2.5_nn", {768, 432}, {kW, kH}, ZEL_INTER_NN},
    {"enlarge_2.5_linear", {768, 432}, {kW, kH}, ZEL_INTER_LINEAR},
    {"enlarge_2.5_cubic", {768, 432}, {kW, kH}, ZEL_INTER_CUBIC},
};

void addScale(const ScaleOp &op, const Kind &k) {
    // The rate counts destination pixels: a halving counts 960 x 540 = 518,400 per call, not the
    // two million it reads.
    const long long pixels = 1LL * op.dst.w * op.dst.h;
    // Decided by width alone, so a table row should not shrink one axis and enlarge the other.
    // Equal widths count as a reduction.
    const bool reduce = op.dst.w <= op.src.w;
    add(tag(op.name, k, "zel"), pixels, [op, k, reduce]() -> Body {
        Img s = image(k, op.src, 1), d = image(k, op.dst, 2);
        return [s, d, op, reduce] {
            // Reductions through zelDecimate, enlargements through zelResize.
            if (reduce)
                zelDecimate(s->header(), d->header(), op.dst.w, op.src.w, op.dst.h, op.src.h,
                            op.interp);
            else
                zelResize(s->header(), d->header(), op.dst.w, op.src.w, op.dst.h, op.src.h,
                          op.interp);
        };
    });
#if ZEL_BENCH_OPENCV
    const int flag = op.interp == ZEL_INTER_NN       ? cv::INTER_NEAREST
                     : op.interp == ZEL_INTER_LINEAR ? cv::INTER_LINEAR
                     : op.interp == ZEL_INTER_CUBIC  ? cv::INTER_CUBIC
                                                     : cv::INTER_AREA;
    add(tag(op.name, k, "opencv"), pixels, [op, k, flag]() -> Body {
        Img s = image(k, op.src, 1), d = image(k, op.dst, 2);
        std::vector<cv::Mat> a = mats(*s, k), b = mats(*d, k);
        // mutable, because cv::resize takes its output as non-const. s and d are captured just to
        // keep the pixels behind a and b alive.
        return [s, d, a, b, flag]() mutable {
            // Passing the size b[p] already has makes OpenCV write into d's block instead of
            // allocating a new one.
            for (size_t p = 0; p < a.size(); ++p) cv::resize(a[p], b[p], b[p].size(), 0, 0, flag);
        };
    });
#endif
#if ZEL_BENCH_LIBYUV
    // libyuv has no cubic filter, so those rows end here. Both other contenders are registered by
    // now; anything added below this return would miss the cubic rows.
    if (op.interp == ZEL_INTER_CUBIC || (!reduce && op.interp == ZEL_INTER_SUPER)) return;
    const libyuv::FilterMode mode = op.interp == ZEL_INTER_NN       ? libyuv::kFilterNone
                                    : op.interp == ZEL_INTER_LINEAR ? libyuv::kFilterBilinear
                                                                    : libyuv::kFilterBox;
    const std::string name(k.name);
    // Chosen by kind once, at registration, so the timed part pays for one indirect call and no
    // string comparison.
    std::function<void(const BenchImage &, BenchImage &)> call;
    if (name == "8uC1") {
        call = [op, mode](const BenchImage &s, BenchImage &d) {
            libyuv::ScalePlane(s.data(), s.stride(), op.src.w, op.src.h, d.data(), d.stride(),
                               op.dst.w, op.dst.h, mode);
        };
    } else if (name == "16uC1") {
        call = [op, mode](const BenchImage &s, BenchImage &d) {
            // This function counts strides in 16-bit samples, while stride() is in bytes: 3840
            // bytes become 1920.
            libyuv::ScalePlane_16(reinterpret_cast<const uint16_t *>(s.data()), s.stride() / 2,
                                  op.src.w, op.src.h, reinterpret_cast<uint16_t *>(d.data()),
                                  d.stride() / 2, op.dst.w, op.dst.h, mode);
        };
    } else if (name == "8uC3") {
        call = [op, mode](const BenchImage &s, BenchImage &d) {
            libyuv::RGBScale(s.data(), s.stride(), op.src.w, op.src.h, d.data(), d.stride(),
                             op.dst.w, op.dst.h, mode);
        };
    } else if (name == "8uC4") {
        call = [op, mode](const BenchImage &s, BenchImage &d) {
            libyuv::ARGBScale(s.data(), s.stride(), op.src.w, op.src.h, d.data(), d.stride(),
                              op.dst.w, op.dst.h, mode);
        };
    } else if (name == "8uP3") {
        call = [op, mode](const BenchImage &s, BenchImage &d) {
            libyuv::I444Scale(s.plane(0), s.stride(), s.plane(1), s.stride(), s.plane(2),
                              s.stride(), op.src.w, op.src.h, d.plane(0), d.stride(), d.plane(1),
                              d.stride(), d.plane(2), d.stride(), op.dst.w, op.dst.h, mode);
        };
    } else {
        // 16uC3, 16uC4 and the float kinds end here and get no libyuv row.
        return;
    }
    add(tag(op.name, k, "libyuv"), pixels, [op, k, call]() -> Body {
        Img s = image(k, op.src, 1), d = image(k, op.dst, 2);
        return [s, d, call] { call(*s, *d); };
    });
#endif
}

// ---- box blur --------------------------------------------------------------

void addBlur(int n, const Kind &k) {
    const std::string op = "blur_" + std::to_string(n) + "x" + std::to_string(n);
    const long long pixels = 1LL * kW * kH;
    add(tag(op.c_str(), k, "zel"), pixels, [n, k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        // Set during setup so that it is not timed. It gives the same edge rule as the
        // BORDER_REPLICATE passed to OpenCV.
        zelSetBorderMode(s->header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
        return [s, d, n] { zelBlur(s->header(), d->header(), n, n, n / 2, n / 2); };
    });
#if ZEL_BENCH_OPENCV
    add(tag(op.c_str(), k, "opencv"), pixels, [n, k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        std::vector<cv::Mat> a = mats(*s, k), b = mats(*d, k);
        return [s, d, a, b, n]() mutable {
            for (size_t p = 0; p < a.size(); ++p)
                cv::blur(a[p], b[p], cv::Size(n, n), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        };
    });
#endif
#if ZEL_BENCH_LIBYUV
    // Of the kinds here, ARGBBlur fits 8uC4 alone, so the others stop after zel and OpenCV.
    if (std::string(k.name) != "8uC4") return;
    add(tag(op.c_str(), k, "libyuv"), pixels, [n, k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        // The row sums libyuv keeps: width x (height + 1) x 16 bytes.
        auto sums = std::shared_ptr<int32_t>(
            static_cast<int32_t *>(std::aligned_alloc(16, static_cast<size_t>(kW) * (kH + 1) * 16)),
            std::free);
        // sums is captured with the images, so the scratch memory is allocated once per setup and
        // freed with the closure.
        return [s, d, sums, n] {
            // The stride of the sums is in 32-bit units: four per pixel, 7680 a row. The last
            // argument is a radius, so 5 / 2 = 2 gives a window of 2 + 1 + 2 = 5.
            libyuv::ARGBBlur(s->data(), s->stride(), d->data(), d->stride(), sums.get(), kW * 4, kW,
                             kH, n / 2);
        };
    });
#endif
}

// ---- decimation with blur ------------------------------------------------------

// A halving with the default 2 x 2 box, sampled by each interpolation; the
// nearest peer is OpenCV's area reduction (the mean of each 2 x 2 block).
void addDecimateBlur(const char *op, int interp, const Kind &k) {
    // Counts destination pixels, as addScale does.
    const long long pixels = 1LL * (kW / 2) * (kH / 2);
    add(tag(op, k, "zel"), pixels, [interp, k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW / 2, kH / 2}, 2);
        return
            [s, d, interp] { zelDecimateBlur(s->header(), d->header(), 1, 2, 1, 2, interp, 0, 0); };
    });
#if ZEL_BENCH_OPENCV
    // interp is not captured: the peer does the same area reduction whichever zel sampling the row
    // names, so its three rows per kind time identical work.
    add(tag(op, k, "opencv"), pixels, [k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW / 2, kH / 2}, 2);
        std::vector<cv::Mat> a = mats(*s, k), b = mats(*d, k);
        return [s, d, a, b]() mutable {
            for (size_t p = 0; p < a.size(); ++p)
                cv::resize(a[p], b[p], b[p].size(), 0, 0, cv::INTER_AREA);
        };
    });
#endif
}

// ---- perspective warp ------------------------------------------------------

// A mild perspective map from source to destination that keeps most of the
// destination covered.
const double kMatrix[3][3] = {{0.92, 0.08, 40.0}, {-0.05, 0.95, 30.0}, {0.00002, 0.00003, 1.0}};

void addWarp(const char *op, int interp, const Kind &k) {
    const long long pixels = 1LL * kW * kH;
    add(tag(op, k, "zel"), pixels, [interp, k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        // kMatrix needs no capture because it has static storage.
        return [s, d, interp] { zelWarpPerspective(s->header(), d->header(), kMatrix, 0, interp); };
    });
#if ZEL_BENCH_OPENCV
    const int flag = interp == ZEL_INTER_NN       ? cv::INTER_NEAREST
                     : interp == ZEL_INTER_LINEAR ? cv::INTER_LINEAR
                                                  : cv::INTER_CUBIC;
    add(tag(op, k, "opencv"), pixels, [flag, k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        std::vector<cv::Mat> a = mats(*s, k), b = mats(*d, k);
        // Wraps kMatrix without copying it. The cast is there because the constructor wants a
        // non-const pointer; warpPerspective just reads the matrix.
        cv::Mat m(3, 3, CV_64F, const_cast<double *>(&kMatrix[0][0]));
        // Without WARP_INVERSE_MAP in flag, OpenCV takes the matrix as source to destination, so
        // the source's corner (0, 0) lands at (40, 30). BORDER_TRANSPARENT leaves destination
        // pixels that no source pixel reaches unchanged.
        return [s, d, a, b, m, flag]() mutable {
            for (size_t p = 0; p < a.size(); ++p)
                cv::warpPerspective(a[p], b[p], m, b[p].size(), flag, cv::BORDER_TRANSPARENT);
        };
    });
#endif
}

// ---- YUV to RGB --------------------------------------------------------------

// Pixel-order sources of every depth, and the 8-bit planar source.
void addYuv(const Kind &k) {
    if (k.channels != 3) return;
    if (k.planar && k.depth != ZEL_DEPTH_8U) return;
    const long long pixels = 1LL * kW * kH;
    // The destination is in pixel order even when the source is planar, so 8uP3 measures a
    // conversion that also interleaves.
    const Kind out{k.name, 3, k.depth, false};
    add(tag("yuv_to_rgb", k, "zel"), pixels, [k, out]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(out, {kW, kH}, 2);
        // BenchImage labels three-channel images RGB, so the source is relabelled before the call.
        // The four bytes are the three letters and the terminating zero. The random content serves
        // as YUV samples unchanged.
        std::memcpy(s->header()->colorModel, "YUV", 4);
        std::memcpy(s->header()->channelSeq, "YUV", 4);
        return [s, d] { zelYUV2RGB(s->header(), d->header()); };
    });
#if ZEL_BENCH_OPENCV
    if (!k.planar)
        add(tag("yuv_to_rgb", k, "opencv"), pixels, [k]() -> Body {
            Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
            cv::Mat a = s->mat(), b = d->mat();
            return [s, d, a, b]() mutable { cv::cvtColor(a, b, cv::COLOR_YUV2RGB); };
        });
#endif
#if ZEL_BENCH_LIBYUV
    // The planar kind gets libyuv as its peer where pixel-order kinds get OpenCV, since
    // I444ToRGB24 reads three separate planes.
    if (k.planar)
        add(tag("yuv_to_rgb", k, "libyuv"), pixels, [k, out]() -> Body {
            Img s = image(k, {kW, kH}, 1), d = image(out, {kW, kH}, 2);
            return [s, d] {
                libyuv::I444ToRGB24(s->plane(0), s->stride(), s->plane(1), s->stride(), s->plane(2),
                                    s->stride(), d->data(), d->stride(), kW, kH);
            };
        });
#endif
}

// ---- copy ------------------------------------------------------------------

// A write mask of the destination's size: an ellipse of about 78% of the
// pixels, so that runs of both values occur on every row.
bool inEllipse(int x, int y) {
    // Scales both axes so that the ellipse touches the image edges. At (0, 540) dx is -1 and the
    // sum is exactly 1, which the strict comparison leaves outside.
    const double dx = (x - kW / 2.0) / (kW / 2.0), dy = (y - kH / 2.0) / (kH / 2.0);
    return dx * dx + dy * dy < 1.0;
}

std::shared_ptr<BenchImage> ellipseMask() {
    auto m = std::make_shared<BenchImage>(kW, kH, 1, ZEL_DEPTH_1U, false, 3);
    for (int y = 0; y < kH; ++y) {
        uint8_t *row = m->data() + static_cast<size_t>(y) * m->stride();
        // BenchImage fills its pixels with random bits, so each row is cleared, padding included,
        // before bits are set with OR.
        std::memset(row, 0, static_cast<size_t>(m->stride()));
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte
        // 1.
        for (int x = 0; x < kW; ++x)
            if (inEllipse(x, y)) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    }
    return m;
}

void addCopy(const Kind &k) {
    const long long pixels = 1LL * kW * kH;
    add(tag("copy", k, "zel"), pixels, [k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        return [s, d] { zelCopy(s->header(), d->header()); };
    });
    add(tag("copy", k, "memcpy"), pixels, [k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        return [s, d] { std::memcpy(d->data(), s->data(), static_cast<size_t>(s->bytes())); };
    });
    add(tag("copy_masked", k, "zel"), pixels, [k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        auto m = ellipseMask();
        // The header stores a bare pointer to the mask's header, so the closure below must capture
        // m as well. Without it the mask would be gone before the first timed call.
        d->header()->maskImage = m->header();
        return [s, d, m] { zelCopy(s->header(), d->header()); };
    });
#if ZEL_BENCH_OPENCV
    add(tag("copy_masked", k, "opencv"), pixels, [k]() -> Body {
        Img s = image(k, {kW, kH}, 1), d = image(k, {kW, kH}, 2);
        std::vector<cv::Mat> a = mats(*s, k), b = mats(*d, k);
        // OpenCV wants a byte per pixel rather than a bit. The same inEllipse test fills it, so
        // both contenders write the same pixels. Building it is part of the setup.
        cv::Mat mask(kH, kW, CV_8U);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) mask.at<uint8_t>(y, x) = inEllipse(x, y) ? 255 : 0;
        return [s, d, a, b, mask]() mutable {
            // The one-channel mask applies to all channels of a mat, and for planar kinds the same
            // mask is used for each plane.
            for (size_t p = 0; p < a.size(); ++p) a[p].copyTo(b[p], mask);
        };
    });
#endif
}

// ---- write masks and the channel of interest -------------------------------

// The same call three ways, interleaved: on every pixel and channel
// ("plain"), through a disc-shaped write mask of the destination's size
// ("mask"), and on channel 2 only ("coi"; channel 1 of one-channel kinds).
// Names "masked/operation/kind/variant"; bench/report.py divides the two
// latter by the first. Decimation and warps do not consult masks, and YUV to
// RGB takes neither, so those rows have no mask cell and it has no row.
std::shared_ptr<BenchImage> discMask(Size2 s) {
    auto m = std::make_shared<BenchImage>(s.w, s.h, 1, ZEL_DEPTH_1U, false, 3);
    for (int y = 0; y < s.h; ++y) {
        uint8_t *row = m->data() + static_cast<size_t>(y) * m->stride();
        std::memset(row, 0, static_cast<size_t>(m->stride()));
        for (int x = 0; x < s.w; ++x) {
            // The centre and radii follow the given size, so a 960 x 540 destination gets a disc
            // centred on (480, 270). As in ellipseMask, rows are cleared first and bits run from
            // high to low.
            const double dx = (x - s.w / 2.0) / (s.w / 2.0), dy = (y - s.h / 2.0) / (s.h / 2.0);
            if (dx * dx + dy * dy < 1.0)
                row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return m;
}

struct MaskOp {
    const char *name;
    Size2 src, dst;
    bool masks, coi;  // whether the call consults masks, takes a COI
    // Takes bare headers, so the same call serves all variants; mask and channel selection travel
    // in the header fields.
    std::function<void(ZelImage *, ZelImage *)> call;
};

// The ratios inside the calls are literals and must agree with the sizes beside them: 2, 3 goes
// with 1920 to 1280 and 1080 to 720.
const MaskOp kMaskOps[] = {
    {"blur_5x5",
     {kW, kH},
     {kW, kH},
     true,
     true,
     [](ZelImage *s, ZelImage *d) { zelBlur(s, d, 5, 5, 2, 2); }},
    {"resize_half_linear",
     {kW, kH},
     {kW / 2, kH / 2},
     true,
     true,
     [](ZelImage *s, ZelImage *d) { zelResize(s, d, 1, 2, 1, 2, ZEL_INTER_LINEAR); }},
    {"resize_half_cubic",
     {kW, kH},
     {kW / 2, kH / 2},
     true,
     true,
     [](ZelImage *s, ZelImage *d) { zelResize(s, d, 1, 2, 1, 2, ZEL_INTER_CUBIC); }},
    {"resize_2_linear",
     {960, 540},
     {kW, kH},
     true,
     true,
     [](ZelImage *s, ZelImage *d) { zelResize(s, d, 2, 1, 2, 1, ZEL_INTER_LINEAR); }},
    {"resize_2_cubic",
     {960, 540},
     {kW, kH},
     true,
     true,
     [](ZelImage *s, ZelImage *d) { zelResize(s, d, 2, 1, 2, 1, ZEL_INTER_CUBIC); }},
    {"reduce_2_3_linear",
     {kW, kH},
     {1280, 720},
     false,
     true,
     [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 2, 3, 2, 3, ZEL_INTER_LINEAR); }},
    {"reduce_2_3_super",
     {kW, kH},
     {1280, 720},
     false,
     true,
     [](ZelImage *s, ZelImage *d) { zelDecimate(s, d, 2, 3, 2, 3, ZEL_INTER_SUPER); }},
    {"warp_linear",
     {kW, kH},
     {kW, kH},
     false,
     true,
     [](ZelImage *s, ZelImage *d) { zelWarpPerspective(s, d, kMatrix, 0, ZEL_INTER_LINEAR); }},
    {"copy", {kW, kH}, {kW, kH}, true, true, [](ZelImage *s, ZelImage *d) { zelCopy(s, d); }},
};

// Each entry must match a name in kKinds exactly; one that does not is ignored without a message.
const char *const kMaskKinds[] = {"8uC1", "8uC3", "8uC4", "16uC3", "32fC3"};

void addMasked(const MaskOp &op, const Kind &k) {
    const long long pixels = 1LL * op.dst.w * op.dst.h;
    const std::string base = std::string("masked/") + op.name + "/" + k.name + "/";
    // variant 0 plain, 1 mask, 2 coi
    for (int variant = 0; variant < 3; ++variant) {
        // Leaves out variants the call does not support, since their row would just repeat the
        // plain figure under a misleading name.
        if ((variant == 1 && !op.masks) || (variant == 2 && !op.coi)) continue;
        static const char *const names[] = {"plain", "mask", "coi"};
        add(base + names[variant], pixels, [op, k, variant]() -> Body {
            Img s = image(k, op.src, 1), d = image(k, op.dst, 2);
            // Applied to all variants and operations alike, so that plain, mask and coi differ in
            // nothing else.
            zelSetBorderMode(s->header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
            std::shared_ptr<BenchImage> m;
            // The headers will point at these two elements. Holding the vector by shared pointer
            // keeps their addresses fixed when the closure is copied, and it must not be resized.
            auto rois = std::make_shared<std::vector<ZelROI>>(2);
            if (variant == 1) {
                m = discMask(op.dst);
                d->header()->maskImage = m->header();
            } else if (variant == 2) {
                // Channels of interest are numbered from 1 here, so 2 is the second channel;
                // one-channel kinds use 1.
                const int coi = k.channels > 1 ? 2 : 1;
                // Both regions cover their whole image, so the channel choice is the sole
                // difference from the plain variant. Source and destination select the same
                // channel.
                s->header()->roi = zelSetROI(&(*rois)[0], coi, 0, 0, op.src.w, op.src.h);
                d->header()->roi = zelSetROI(&(*rois)[1], coi, 0, 0, op.dst.w, op.dst.h);
            }
            // m and rois are not used in the call, but capturing them keeps alive what the headers
            // point at. In the plain and coi variants m is null.
            return [s, d, m, rois, op] { op.call(s->header(), d->header()); };
        });
    }
}

// Registration order is the order of the report's rows.
struct Registrar {
    // Runs during static initialisation. The object must stay below kMaskOps, whose std::function
    // members are also built at start-up, in the order of definition; placed above it, this
    // constructor would read a table not yet built.
    Registrar() {
        for (const ScaleOp &op : kScaleOps)
            for (const Kind &k : kKinds) addScale(op, k);
        for (int n : {3, 5, 15})
            for (const Kind &k : kKinds) addBlur(n, k);
        const struct {
            const char *name;
            int interp;
        } warps[] = {{"warp_nn", ZEL_INTER_NN},
                     {"warp_linear", ZEL_INTER_LINEAR},
                     {"warp_cubic", ZEL_INTER_CUBIC}};
        for (const auto &w : warps)
            for (const Kind &k : kKinds) addWarp(w.name, w.interp, k);
        const struct {
            const char *name;
            int interp;
        } dblurs[] = {{"decimate_blur_half_nn", ZEL_INTER_NN},
                      {"decimate_blur_half_linear", ZEL_INTER_LINEAR},
                      {"decimate_blur_half_cubic", ZEL_INTER_CUBIC}};
        for (const auto &b : dblurs)
            for (const Kind &k : kKinds) addDecimateBlur(b.name, b.interp, k);
        for (const Kind &k : kKinds) addYuv(k);
        for (const Kind &k : kKinds) addCopy(k);
        // Walks kKinds and filters by kMaskKinds, so the rows follow the order of kKinds and
        // addMasked receives the full Kind rather than a name.
        for (const MaskOp &op : kMaskOps)
            for (const Kind &k : kKinds)
                for (const char *name : kMaskKinds)
                    if (std::string(name) == k.name) addMasked(op, k);
    }
} registrar;

}  // namespace
