// The pixel-order YUV rows of each vector level against the generic
// kernels that define them: every 8-bit triple, 16-bit and float rows with
// the range's ends, three- and four-channel sources, RGB and BGR, odd
// widths, nothing written past the row, and rows converted over their own
// source.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "color/color_table.h"
#include "color/yuv.h"
#include "cpu_levels.h"
#include "zel.h"

namespace {

class YuvPixelRows : public CpuLevelTest<> {
protected:
    // The generic kernel on one row of `width` pixels.
    template <class T>
    static void reference(int depth, const std::vector<T> &src, int channels, std::vector<T> &dst,
                          int width, int bgr) {
        const int64_t es = sizeof(T);
        const YuvSource s{
            reinterpret_cast<const char *>(src.data()), 0, channels * es, {0, es, 2 * es}};
        const RgbTarget t{reinterpret_cast<char *>(dst.data()),
                          0,
                          3 * es,
                          {bgr ? 2 * es : 0, es, bgr ? 0 : 2 * es}};
        switch (depth) {
        case ZEL_DEPTH_8U: ownYuvToRgb_8u(s, t, width, 1); break;
        case ZEL_DEPTH_16U: ownYuvToRgb_16u(s, t, width, 1); break;
        default: ownYuvToRgb_32f(s, t, width, 1); break;
        }
    }
    YuvPixelRowFn twin(int depth) const {
        const ColorKernels &k = ownColorKernelsAt(level());
        return depth == ZEL_DEPTH_8U    ? k.yuvPixelRow8u
               : depth == ZEL_DEPTH_16U ? k.yuvPixelRow16u
                                        : k.yuvPixelRow32f;
    }
    // The row through both; the destinations carry 16 guard elements.
    template <class T>
    void compare(int depth, const std::vector<T> &src, int channels, int width) {
        ASSERT_NE(twin(depth), nullptr);
        for (int bgr = 0; bgr < 2; ++bgr) {
            std::vector<T> want(3 * static_cast<size_t>(width) + 16), got(want.size());
            std::memset(want.data(), 0xA5, want.size() * sizeof(T));
            std::memset(got.data(), 0xA5, got.size() * sizeof(T));
            reference<T>(depth, src, channels, want, width, bgr);
            twin(depth)(src.data(), channels, got.data(), width, bgr);
            ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(T)))
                << "depth " << depth << " channels " << channels << " width " << width << " bgr "
                << bgr;
        }
    }
    // A three-channel row converted over itself: every source pixel must be
    // read before a store of the row reaches it.
    template <class T>
    void compareInPlace(int depth, const std::vector<T> &src, int width) {
        for (int bgr = 0; bgr < 2; ++bgr) {
            std::vector<T> want(src.size()), got(src);
            reference<T>(depth, src, 3, want, width, bgr);
            twin(depth)(got.data(), 3, got.data(), width, bgr);
            ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(T)))
                << "depth " << depth << " width " << width << " bgr " << bgr;
        }
    }
};

TEST_P(YuvPixelRows, EveryEightBitTripleMatchesTheGenericKernel) {
    const int n = 65536;
    for (int channels : {3, 4}) {
        std::vector<uint8_t> src(static_cast<size_t>(channels) * n, 0x5A);
        for (int v = 0; v < 256; ++v) {
            for (int i = 0; i < n; ++i) {
                src[channels * i] = uint8_t(i);
                src[channels * i + 1] = uint8_t(i >> 8);
                src[channels * i + 2] = uint8_t(v);
            }
            compare<uint8_t>(ZEL_DEPTH_8U, src, channels, n);
        }
    }
}

// Widths around the vector steps (8 and 16 pixels, with the spare pixels
// the three-channel loads need), so that every tail length is taken.
TEST_P(YuvPixelRows, OddWidthsAndRangeEndsMatchTheGenericKernel) {
    std::mt19937 gen(24);
    std::vector<int> widths = {257};
    for (int w = 1; w <= 40; ++w) widths.push_back(w);
    for (int channels : {3, 4})
        for (int width : widths) {
            const size_t count = static_cast<size_t>(channels) * width;
            std::vector<uint8_t> b(count);
            std::vector<uint16_t> w(count);
            std::vector<float> f(count);
            const uint8_t bends[] = {0, 1, 126, 127, 128, 254, 255};
            const uint16_t ends[] = {0, 1, 32766, 32767, 32768, 65534, 65535};
            const float fends[] = {0.0f, -0.0f, 1e30f, -1e30f, 255.5f, -3.25f, 1e-40f};
            for (size_t i = 0; i < count; ++i) {
                const bool end = i % 3 == 0 || gen() % 4 == 0;
                b[i] = end ? bends[gen() % 7] : uint8_t(gen());
                w[i] = end ? ends[gen() % 7] : uint16_t(gen());
                f[i] = i % 3 == 0 ? fends[gen() % 7] : float(int(gen() % 200001) - 100000) / 64.0f;
            }
            compare<uint8_t>(ZEL_DEPTH_8U, b, channels, width);
            compare<uint16_t>(ZEL_DEPTH_16U, w, channels, width);
            compare<float>(ZEL_DEPTH_32F, f, channels, width);
        }
}

TEST_P(YuvPixelRows, ThreeChannelRowsConvertInPlace) {
    std::mt19937 gen(7);
    for (int width : {1, 15, 16, 17, 18, 19, 33, 34, 35, 50, 257}) {
        const size_t count = 3 * static_cast<size_t>(width);
        std::vector<uint8_t> b(count);
        std::vector<uint16_t> w(count);
        std::vector<float> f(count);
        for (size_t i = 0; i < count; ++i) {
            b[i] = uint8_t(gen());
            w[i] = uint16_t(gen());
            f[i] = float(int(gen() % 200001) - 100000) / 64.0f;
        }
        compareInPlace<uint8_t>(ZEL_DEPTH_8U, b, width);
        compareInPlace<uint16_t>(ZEL_DEPTH_16U, w, width);
        compareInPlace<float>(ZEL_DEPTH_32F, f, width);
    }
}

ZEL_INSTANTIATE_CPU_LEVELS(YuvPixelRows);

}  // namespace
