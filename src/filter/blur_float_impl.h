// The float box sum of pixel-order 32F and 32S images with two or four
// channels, all channels in one pass, included once per instruction set by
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
#  include <immintrin.h>
#endif

namespace {

template <class T>
inline T loadElement(const char *p) {
    T v;
    std::memcpy(&v, p, 4);
    return v;
}

// The generic kernel's conversion of a window value: 32F rounded (toward
// zero, the mode in force), 32S truncated and held to the 32-bit range.
template <class T>
inline T outputOf(double v);
template <>
inline float outputOf<float>(double v) {
    return static_cast<float>(v);
}
template <>
inline int32_t outputOf<int32_t>(double v) {
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

#if defined(__AVX2__)
// Four elements of T as doubles.
inline __m256d wide4(const float *p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d wide4(const int32_t *p) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
// outputOf of four window values: the truncation gives INT32_MIN for every
// value at or below -2^31, and values at or above 2^31 - 1 are held there
// first.
inline void store4(char *p, __m256d v, float *) {
    _mm_storeu_ps(reinterpret_cast<float *>(p), _mm256_cvtpd_ps(v));
}
inline void store4(char *p, __m256d v, int32_t *) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                     _mm256_cvttpd_epi32(_mm256_min_pd(v, _mm256_set1_pd(2147483647.0))));
}
#endif

template <class T, int K>
int floatPixels(const BlurRequest &q, const BlurChannels &ch) {
    const ZelImage *block = q.block, *dst = q.dst, *mask = q.mask;
    const int width = q.width, height = q.height, nRows = q.nRows, nCols = q.nCols;
    const int anchorX = q.anchorX, anchorY = q.anchorY;
    const float blurWeight = q.blurWeight;
    const int64_t columns = static_cast<int64_t>(width) + nCols;
    const int64_t bytes = columns * 4 * K;
    if (bytes > INT32_MAX) return kBlurDeclined;
    OwnBlock own;
    float *s = static_cast<float *>(ownBlurBuffer(q, bytes, own));
    if (!s) return kBlurDeclined;  // the generic kernel then tries its smaller buffer
    const double weight = blurWeight;
    BlurRoundTowardZero rounding;
    const int64_t srcRow = block->widthStep, dstRow = dst->widthStep;
    const int64_t srcPixel = 4 * static_cast<int64_t>(block->nChannels);
    const int64_t dstPixel = 4 * static_cast<int64_t>(dst->nChannels);
    const char *src = block->imageData + static_cast<int64_t>(ownRoiY(block) - anchorY) * srcRow +
                      static_cast<int64_t>(ownRoiX(block) - anchorX) * srcPixel +
                      4 * (ch.first - 1);
    char *out = dst->imageData + static_cast<int64_t>(ownRoiY(dst)) * dstRow +
                static_cast<int64_t>(ownRoiX(dst)) * dstPixel + 4 * (ch.dstFirst - 1);
    auto at = [&](int64_t x, int64_t y, int k) {
        return static_cast<double>(loadElement<T>(src + y * srcRow + x * srcPixel + 4 * k));
    };
    auto bit = [&](int x, int y) {
        if (!mask) return true;
        const unsigned char *row = reinterpret_cast<const unsigned char *>(mask->imageData) +
                                   static_cast<int64_t>(y) * mask->widthStep;
        return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
    };
    for (int64_t c = 0; c < columns; ++c)
        for (int k = 0; k < K; ++k) {
            float sum = 0.0f;
            for (int i = 0; i < nRows; ++i)
                sum = static_cast<float>(static_cast<double>(sum) + at(c, i, k));
            s[c * K + k] = sum;
        }
    for (int y = 0; y < height; ++y) {
        char *drow = out + static_cast<int64_t>(y) * dstRow;
        int x = 0;
        bool updated = false;
#if defined(__AVX2__)
        if (K == 4) {
            __m256d win = _mm256_setzero_pd();
            for (int j = 0; j < nCols; ++j)
                win = _mm256_add_pd(win, _mm256_cvtps_pd(_mm_loadu_ps(s + 4 * j)));
            const __m256d w = _mm256_set1_pd(weight);
            if (srcPixel == 4 * K) {
                // Column x is last read at output x: its update for the next
                // row follows right there, so the source rows' loads overlap
                // the window sum's chain. Each element sees the update below.
                const T *a = reinterpret_cast<const T *>(src + static_cast<int64_t>(y) * srcRow);
                const T *b =
                    reinterpret_cast<const T *>(src + static_cast<int64_t>(y + nRows) * srcRow);
                auto update = [&](int64_t c) {
                    const __m256d d = _mm256_sub_pd(wide4(b + 4 * c), wide4(a + 4 * c));
                    _mm_storeu_ps(s + 4 * c, _mm256_cvtpd_ps(_mm256_add_pd(
                                                 _mm256_cvtps_pd(_mm_loadu_ps(s + 4 * c)), d)));
                };
                for (; x < width; ++x) {
                    if (bit(x, y))
                        store4(drow + x * dstPixel, _mm256_mul_pd(win, w),
                               static_cast<T *>(nullptr));
                    win = _mm256_add_pd(
                        win, _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(s + 4 * (x + nCols))),
                                           _mm256_cvtps_pd(_mm_loadu_ps(s + 4 * x))));
                    update(x);
                }
                for (int64_t c = width; c < columns; ++c) update(c);
                updated = true;
            } else {
                for (; x < width; ++x) {
                    if (bit(x, y))
                        store4(drow + x * dstPixel, _mm256_mul_pd(win, w),
                               static_cast<T *>(nullptr));
                    win = _mm256_add_pd(
                        win, _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(s + 4 * (x + nCols))),
                                           _mm256_cvtps_pd(_mm_loadu_ps(s + 4 * x))));
                }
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
                        const T v = outputOf<T>(win[k] * weight);
                        std::memcpy(drow + x * dstPixel + 4 * k, &v, 4);
                    }
                for (int k = 0; k < K; ++k)
                    win[k] += static_cast<double>(s[(x + nCols) * K + k]) -
                              static_cast<double>(s[x * K + k]);
            }
        }
        if (updated) continue;  // the columns are updated already
        if (srcPixel == 4 * K) {
            // Whole pixels side by side: one run of elements.
            const T *a = reinterpret_cast<const T *>(src + static_cast<int64_t>(y) * srcRow);
            const T *b =
                reinterpret_cast<const T *>(src + static_cast<int64_t>(y + nRows) * srcRow);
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

namespace {

template <class T>
int pixelsOf(const BlurRequest &q) {
    const BlurChannels ch = ownBlurChannels(q.block, q.dst);
    switch (ch.last - ch.first + 1) {
    case 2: return floatPixels<T, 2>(q, ch);
    case 4: return floatPixels<T, 4>(q, ch);
    default: return kBlurDeclined;
    }
}

}  // namespace

int BLUR_FLOAT(Pixels_32f)(const BlurRequest &q) {
    if (q.block->dataOrder != ZEL_ORDER_PIXEL || q.block->depth != ZEL_DEPTH_32F)
        return kBlurDeclined;
    return pixelsOf<float>(q);
}

int BLUR_FLOAT(Pixels_32s)(const BlurRequest &q) {
    if (q.block->dataOrder != ZEL_ORDER_PIXEL || q.block->depth != ZEL_DEPTH_32S)
        return kBlurDeclined;
    return pixelsOf<int32_t>(q);
}
