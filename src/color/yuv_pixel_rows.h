// YUV rows in pixel order (three or four channels a source pixel, Y, U, V
// first) to packed RGB or BGR pixels of three channels, included once per
// instruction set by yuv_kernels_sse2.cpp, yuv_kernels_avx2.cpp and yuv_kernels_neon.cpp (the
// including file defines YUV_PIXEL_ROW(depth) to name its entry points).
// The loops are plain C++ for the compiler to vectorise; each computes what
// the generic kernel of its depth computes, in types wide enough for every
// intermediate: 8U in 32-bit integers (|37222 v| < 2^23), 16U in 64-bit,
// 32F in double with the generic kernel's expressions in its order.
#include <cstdint>
#include <cstring>

#include "color/color_table.h"

namespace {

template <int S, bool Bgr>
void rows8u(const uint8_t *__restrict s, uint8_t *__restrict d, int width) {
    for (int x = 0; x < width; ++x) {
        const int Y = s[S * x], u = s[S * x + 1] - 127, v = s[S * x + 2] - 127;
        int r = Y + ((37222 * v - 31 * u) >> 15);
        int g = Y + ((-12974 * u - 18949 * v) >> 15);
        int b = Y + ((66883 * u - 53 * v) >> 15);
        r = r < 0 ? 0 : r > 255 ? 255 : r;
        g = g < 0 ? 0 : g > 255 ? 255 : g;
        b = b < 0 ? 0 : b > 255 ? 255 : b;
        d[3 * x + (Bgr ? 2 : 0)] = static_cast<uint8_t>(r);
        d[3 * x + 1] = static_cast<uint8_t>(g);
        d[3 * x + (Bgr ? 0 : 2)] = static_cast<uint8_t>(b);
    }
}

template <int S, bool Bgr>
void rows16u(const uint16_t *__restrict s, uint16_t *__restrict d, int width) {
    for (int x = 0; x < width; ++x) {
        const int64_t Y = s[S * x], u = int64_t(s[S * x + 1]) - 32767, v = int64_t(s[S * x + 2]) - 32767;
        int64_t r = Y + ((37222 * v - 31 * u) >> 15);
        int64_t g = Y + ((-12974 * u - 18949 * v) >> 15);
        int64_t b = Y + ((66883 * u - 53 * v) >> 15);
        r = r < 0 ? 0 : r > 65535 ? 65535 : r;
        g = g < 0 ? 0 : g > 65535 ? 65535 : g;
        b = b < 0 ? 0 : b > 65535 ? 65535 : b;
        d[3 * x + (Bgr ? 2 : 0)] = static_cast<uint16_t>(r);
        d[3 * x + 1] = static_cast<uint16_t>(g);
        d[3 * x + (Bgr ? 0 : 2)] = static_cast<uint16_t>(b);
    }
}

template <int S, bool Bgr>
void rows32f(const float *__restrict s, float *__restrict d, int width) {
    for (int x = 0; x < width; ++x) {
        const double y = s[S * x], u = s[S * x + 1], v = s[S * x + 2];
        d[3 * x + (Bgr ? 2 : 0)] = float(y + 1.135920183 * v);
        d[3 * x + 1] = float(y - 0.3959190767 * u - 0.5782887929 * v);
        d[3 * x + (Bgr ? 0 : 2)] = float(y + 2.041101518 * u);
    }
}


}  // namespace

void YUV_PIXEL_ROW(8u)(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const auto *s = static_cast<const uint8_t *>(src);
    auto *d = static_cast<uint8_t *>(dst);
    if (srcChannels == 3)
        bgr ? rows8u<3, true>(s, d, width) : rows8u<3, false>(s, d, width);
    else
        bgr ? rows8u<4, true>(s, d, width) : rows8u<4, false>(s, d, width);
}

void YUV_PIXEL_ROW(16u)(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const auto *s = static_cast<const uint16_t *>(src);
    auto *d = static_cast<uint16_t *>(dst);
    if (srcChannels == 3)
        bgr ? rows16u<3, true>(s, d, width) : rows16u<3, false>(s, d, width);
    else
        bgr ? rows16u<4, true>(s, d, width) : rows16u<4, false>(s, d, width);
}

void YUV_PIXEL_ROW(32f)(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const auto *s = static_cast<const float *>(src);
    auto *d = static_cast<float *>(dst);
    if (srcChannels == 3)
        bgr ? rows32f<3, true>(s, d, width) : rows32f<3, false>(s, d, width);
    else
        bgr ? rows32f<4, true>(s, d, width) : rows32f<4, false>(s, d, width);
}
