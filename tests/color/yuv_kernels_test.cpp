// The YUV kernels: hand-computed values of the plain kernels, and the vector
// row variants against the plain row kernel over every (Y, U, V) triple and
// every width from 1 to 40.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "color/color_table.h"
#include "color/yuv.h"
#include "cpu_levels.h"

namespace {

// Pixel-order three-channel views over one pixel.
template <class T>
void convertOne(void (*k)(const YuvSource &, const RgbTarget &, int, int), T y, T u, T v,
                T out[3]) {
    const T in[3] = {y, u, v};
    const YuvSource s{
        reinterpret_cast<const char *>(in), 0, 3 * sizeof(T), {0, sizeof(T), 2 * sizeof(T)}};
    const RgbTarget d{
        reinterpret_cast<char *>(out), 0, 3 * sizeof(T), {0, sizeof(T), 2 * sizeof(T)}};
    k(s, d, 1, 1);
}

TEST(YuvKernels, GenericFixedPointValues) {
    uint8_t o8[3];
    convertOne<uint8_t>(ownYuvToRgb_8u, 100, 127, 127, o8);
    EXPECT_EQ(o8[0], 100);
    EXPECT_EQ(o8[1], 100);
    EXPECT_EQ(o8[2], 100);
    // u = 128, v = 0: R = 255 + (-3968 >> 15) = 254, G = 255 + floor(-1660672 / 32768)
    // = 204, B clamps.
    convertOne<uint8_t>(ownYuvToRgb_8u, 255, 255, 127, o8);
    EXPECT_EQ(o8[0], 254);
    EXPECT_EQ(o8[1], 204);
    EXPECT_EQ(o8[2], 255);
    // Negative sums shift toward minus infinity: u = v = -127 gives
    // R = 10 + floor(-4723257 / 32768) -> clamped 0, B = 10 + floor(-8487410 / 32768) -> 0,
    // G = 10 + floor(4054221 / 32768) = 10 + 123.
    convertOne<uint8_t>(ownYuvToRgb_8u, 10, 0, 0, o8);
    EXPECT_EQ(o8[0], 0);
    EXPECT_EQ(o8[1], 133);
    EXPECT_EQ(o8[2], 0);

    uint16_t o16[3];
    convertOne<uint16_t>(ownYuvToRgb_16u, 1000, 65535, 32767, o16);  // 66883 * 32768 overflows int
    EXPECT_EQ(o16[2], 65535);
    EXPECT_EQ(o16[0], 1000 + ((-31 * 32768) >> 15));
    EXPECT_EQ(o16[1], 0);  // 1000 - 12974 clamps
}

TEST(YuvKernels, GenericFloatingValues) {
    int32_t o[3];
    convertOne<int32_t>(ownYuvToRgb_32s, 1000, -50, 7, o);
    EXPECT_EQ(o[0], int32_t(1000 + 1.135920183 * 7));
    EXPECT_EQ(o[1], int32_t(1000 - 0.3959190767 * -50 - 0.5782887929 * 7));
    EXPECT_EQ(o[2], int32_t(1000 + 2.041101518 * -50));
    convertOne<int32_t>(ownYuvToRgb_32s, 2147483000, 2000000000, 2000000000, o);
    EXPECT_EQ(o[0], INT32_MAX);
    EXPECT_EQ(o[2], INT32_MAX);
    convertOne<int32_t>(ownYuvToRgb_32s, -2147483000, 0, -2000000000, o);
    EXPECT_EQ(o[0], INT32_MIN);
    EXPECT_EQ(o[1], int32_t(-2147483000.0 + 0.5782887929 * 2000000000.0));
    float f[3];
    convertOne<float>(ownYuvToRgb_32f, 0.5f, -3e9f, 2.25f, f);
    EXPECT_EQ(f[0], float(0.5 + 1.135920183 * 2.25));
    EXPECT_EQ(f[2], float(0.5 + 2.041101518 * -3e9));  // no clamping
}

TEST(YuvKernels, PlanarRowValues) {
    const uint8_t y[] = {100, 0, 255, 77};
    const uint8_t u[] = {128, 0, 255, 200};
    const uint8_t v[] = {128, 255, 0, 31};
    uint8_t rgb[12], bgr[12];
    ownYuvToRgbRow_8u_P3C3(y, u, v, rgb, 4, 0);
    ownYuvToRgbRow_8u_P3C3(y, u, v, bgr, 4, 1);
    EXPECT_EQ(rgb[0], 100);
    EXPECT_EQ(rgb[1], 100);
    EXPECT_EQ(rgb[2], 100);
    // Y 0, u' = -2048, v' = 2032: R = (0 + 289) >> 1 = 144,
    // G = (0 + 101 - 147) >> 1 = -23 -> 0, B = (0 - 521) >> 1 -> 0.
    EXPECT_EQ(rgb[3], 144);
    EXPECT_EQ(rgb[4], 0);
    EXPECT_EQ(rgb[5], 0);
    // Y 77, u' = 1152, v' = -1552: R = (154 - 222) >> 1 = -34 -> 0,
    // G = (154 - 56 + 113) >> 1 = 105, B = (154 + 292) >> 1 = 223.
    EXPECT_EQ(rgb[9], 0);
    EXPECT_EQ(rgb[10], 105);
    EXPECT_EQ(rgb[11], 223);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(bgr[3 * p], rgb[3 * p + 2]);
        EXPECT_EQ(bgr[3 * p + 1], rgb[3 * p + 1]);
        EXPECT_EQ(bgr[3 * p + 2], rgb[3 * p]);
    }
}

// Each vector level's row kernel against the reference row kernel.
class YuvRowExact : public CpuLevelTest<> {
protected:
    YuvRow8uFn reference() const { return ownColorKernelsAt(kCpuLevelScalar).yuvToRgbRow8u; }
    YuvRow8uFn twin() const { return ownColorKernelsAt(level()).yuvToRgbRow8u; }
};

// Rows of 65536 pixels run through every (Y, U) pair for each V.
TEST_P(YuvRowExact, EveryTripleMatchesReference) {
    const int n = 65536;
    std::vector<uint8_t> y(n), u(n), v(n), ref(3 * n), got(3 * n);
    for (int i = 0; i < n; ++i) {
        y[i] = uint8_t(i);
        u[i] = uint8_t(i >> 8);
    }
    for (int bgr = 0; bgr < 2; ++bgr)
        for (int vv = 0; vv < 256; ++vv) {
            std::fill(v.begin(), v.end(), uint8_t(vv));
            reference()(y.data(), u.data(), v.data(), ref.data(), n, bgr);
            twin()(y.data(), u.data(), v.data(), got.data(), n, bgr);
            ASSERT_EQ(ref, got) << "V " << vv << " bgr " << bgr;
        }
}

// Every width up to 40 at unaligned addresses; nothing written past the row.
TEST_P(YuvRowExact, EveryWidthMatchesReference) {
    std::mt19937 gen(18);
    std::vector<uint8_t> y(64), u(64), v(64);
    for (int width = 1; width <= 40; ++width)
        for (int offset = 0; offset < 3; ++offset) {
            for (int i = 0; i < 64; ++i) {
                y[i] = uint8_t(gen());
                u[i] = uint8_t(gen());
                v[i] = uint8_t(gen());
            }
            std::vector<uint8_t> ref(3 * 64 + 8, 0xA5), got(3 * 64 + 8, 0xA5);
            reference()(y.data() + offset, u.data() + offset, v.data() + offset,
                        ref.data() + offset, width, offset & 1);
            twin()(y.data() + offset, u.data() + offset, v.data() + offset, got.data() + offset,
                   width, offset & 1);
            ASSERT_EQ(ref, got) << "width " << width << " offset " << offset;
        }
}

ZEL_INSTANTIATE_CPU_LEVELS(YuvRowExact);

}  // namespace
