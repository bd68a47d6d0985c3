// The float box sum of pixel-order images with two or four channels, all
// channels in one pass, included once per instruction set by
// blur_float_sse2.cpp and blur_float_avx2.cpp (the including file defines
// BLUR_FLOAT(name) to name its entry point). Each channel sees exactly the
// generic kernel's operations in its order (single-precision column sums
// updated in double, a double window sum, rounding toward zero), so the
// bytes are the generic kernel's; only the walk differs: one pass over the
// pixels in place of one per channel.
#include <cstdint>
#include <cstring>

#include "filter/blur.h"
#include "filter/blur_rounding.h"
#include "filter/blur_table.h"
#include "frame/memory.h"
#include "image/image.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace {

inline float loadFloat(const char *p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

template <int K>
int floatPixels(const BlurRequest &q, const BlurChannels &ch) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int anchorX = q.anchorX, anchorY = q.anchorY;
    const float blurWeight = q.blurWeight;
    const int64_t columns = static_cast<int64_t>(width) + nCols;
    const int64_t bytes = columns * 4 * K;
    if (bytes > INT32_MAX) return kBlurDeclined;
    OwnBlock buffer(ownMalloc(static_cast<int>(bytes)));
    if (!buffer) return kBlurDeclined;  // the generic kernel then tries its smaller buffer
    float *s = buffer.as<float>();
    const double weight = blurWeight;
    BlurRoundTowardZero rounding;
    const int64_t srcRow = block->widthStep, dstRow = dst->widthStep;
    const int64_t srcPixel = 4 * static_cast<int64_t>(block->nChannels);
    const int64_t dstPixel = 4 * static_cast<int64_t>(dst->nChannels);
    const char *src = block->imageData + static_cast<int64_t>(ownRoiY(block) - anchorY) * srcRow +
                      static_cast<int64_t>(ownRoiX(block) - anchorX) * srcPixel + 4 * (ch.first - 1);
    char *out = dst->imageData + static_cast<int64_t>(ownRoiY(dst)) * dstRow +
                static_cast<int64_t>(ownRoiX(dst)) * dstPixel + 4 * (ch.dstFirst - 1);
    auto at = [&](int64_t x, int64_t y, int k) {
        return static_cast<double>(loadFloat(src + y * srcRow + x * srcPixel + 4 * k));
    };
    auto bit = [&](int x, int y) {
        if (!mask) return true;
        const unsigned char *row =
            reinterpret_cast<const unsigned char *>(mask->imageData) + static_cast<int64_t>(y) * mask->widthStep;
        return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
    };
    for (int64_t c = 0; c < columns; ++c)
        for (int k = 0; k < K; ++k) {
            float sum = 0.0f;
            for (int i = 0; i < nRows; ++i) sum = static_cast<float>(static_cast<double>(sum) + at(c, i, k));
            s[c * K + k] = sum;
        }
    for (int y = 0; y < height; ++y) {
        char *drow = out + static_cast<int64_t>(y) * dstRow;
        int x = 0;
#if defined(__AVX2__)
        if (K == 4) {
            __m256d win = _mm256_setzero_pd();
            for (int j = 0; j < nCols; ++j) win = _mm256_add_pd(win, _mm256_cvtps_pd(_mm_loadu_ps(s + 4 * j)));
            const __m256d w = _mm256_set1_pd(weight);
            for (; x < width; ++x) {
                if (bit(x, y))
                    _mm_storeu_ps(reinterpret_cast<float *>(drow + x * dstPixel), _mm256_cvtpd_ps(_mm256_mul_pd(win, w)));
                win = _mm256_add_pd(win, _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(s + 4 * (x + nCols))),
                                                       _mm256_cvtps_pd(_mm_loadu_ps(s + 4 * x))));
            }
        }
#endif
        if (x < width) {
            double win[K];
            for (int k = 0; k < K; ++k) win[k] = 0.0;
            for (int j = 0; j < nCols; ++j)
                for (int k = 0; k < K; ++k) win[k] += static_cast<double>(s[j * K + k]);
            for (; x < width; ++x) {
                if (bit(x, y))
                    for (int k = 0; k < K; ++k) {
                        const float v = static_cast<float>(win[k] * weight);
                        std::memcpy(drow + x * dstPixel + 4 * k, &v, 4);
                    }
                for (int k = 0; k < K; ++k)
                    win[k] += static_cast<double>(s[(x + nCols) * K + k]) - static_cast<double>(s[x * K + k]);
            }
        }
        if (srcPixel == 4 * K) {
            // Whole pixels side by side: one run of elements.
            const float *a = reinterpret_cast<const float *>(src + static_cast<int64_t>(y) * srcRow);
            const float *b = reinterpret_cast<const float *>(src + static_cast<int64_t>(y + nRows) * srcRow);
            for (int64_t e = 0; e < columns * K; ++e) {
                const double d = static_cast<double>(b[e]) - static_cast<double>(a[e]);
                s[e] = static_cast<float>(static_cast<double>(s[e]) + d);
            }
        } else {
            for (int64_t c = 0; c < columns; ++c)
                for (int k = 0; k < K; ++k) {
                    const double d = at(c, y + nRows, k) - at(c, y, k);
                    s[c * K + k] = static_cast<float>(static_cast<double>(s[c * K + k]) + d);
                }
        }
    }
    return 1;
}

}  // namespace

int BLUR_FLOAT(Pixels_32f)(const BlurRequest &q) {
    const ZelImage *block = q.block;
    if (block->dataOrder != ZEL_ORDER_PIXEL || block->depth != ZEL_DEPTH_32F) return kBlurDeclined;
    const BlurChannels ch = ownBlurChannels(block, q.dst);
    switch (ch.last - ch.first + 1) {
    case 2: return floatPixels<2>(q, ch);
    case 4: return floatPixels<4>(q, ch);
    default: return kBlurDeclined;
    }
}
