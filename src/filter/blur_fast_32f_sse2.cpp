// SSE2 variant of the three-channel float box sum: one pixel per vector,
// lanes 0-2 the colour channels, lane 3 held at 0. Every lane takes the
// reference's operations in the reference's order (single precision,
// rounding toward zero set by the caller), so the bytes are the same.
// Pixel order loads four floats per pixel: for three channels the fourth is
// the next pixel's first one, which exists because the source block has one
// column more than the windows use (groups = W + nCols - 1 < block width).
#include <emmintrin.h>

#include <cstdint>

#include "filter/blur.h"
#include "filter/blur_table.h"

namespace {

inline bool bitSet(const unsigned char *mask, int64_t step, int x, int y) {
    return ((mask[y * step + (x >> 3)] >> (7 - (x & 7))) & 1) != 0;
}

struct PixelOrder {
    const char *src;
    char *dst;
    int64_t srcRow, srcPixel, dstRow, dstPixel;
    __m128 at(int64_t x, int64_t y, __m128 keep) const {
        return _mm_and_ps(
            _mm_loadu_ps(reinterpret_cast<const float *>(src + y * srcRow + x * srcPixel)), keep);
    }
    void put(int64_t x, int64_t y, __m128 v) const {
        char *p = dst + y * dstRow + x * dstPixel;
        _mm_storel_pi(reinterpret_cast<__m64 *>(p), v);
        _mm_store_ss(reinterpret_cast<float *>(p + 8), _mm_movehl_ps(v, v));
    }
};

struct PlaneOrder {
    const char *src;
    char *dst;
    int64_t srcRow, srcPlane, dstRow, dstPlane;
    __m128 at(int64_t x, int64_t y, __m128) const {
        const float *p = reinterpret_cast<const float *>(src + y * srcRow + x * 4);
        const float *q = reinterpret_cast<const float *>(src + y * srcRow + x * 4 + srcPlane);
        const float *r = reinterpret_cast<const float *>(src + y * srcRow + x * 4 + 2 * srcPlane);
        return _mm_set_ps(0.0f, *r, *q, *p);
    }
    void put(int64_t x, int64_t y, __m128 v) const {
        char *p = dst + y * dstRow + x * 4;
        _mm_store_ss(reinterpret_cast<float *>(p), v);
        _mm_store_ss(reinterpret_cast<float *>(p + dstPlane), _mm_shuffle_ps(v, v, 1));
        _mm_store_ss(reinterpret_cast<float *>(p + 2 * dstPlane), _mm_movehl_ps(v, v));
    }
};

template <class Order>
void walk(const Order &o, const unsigned char *mask, float *buffer, const BlurFastParams &p,
          float weight) {
    __m128 *g = reinterpret_cast<__m128 *>(buffer);
    const int groups = p.groups;
    const int nCols = p.windowBytes / 16;
    const int width = p.bulkWidth + p.tailWidth;
    const __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 w = _mm_set_ps(0.0f, weight, weight, weight);
    g[0] = _mm_setzero_ps();
    for (int k = 0; k < groups; ++k) {
        __m128 s = _mm_setzero_ps();
        if (p.start) {
            const float *v = p.start + k;
            s = _mm_set_ps(0.0f, v[2 * int64_t{groups}], v[groups], v[0]);
        } else {
            for (int i = 0; i < p.nRows; ++i) s = _mm_add_ps(s, o.at(k, i, keep));
        }
        g[k + 1] = s;
    }
    for (int y = 0; y < p.height; ++y) {
        __m128 win = _mm_setzero_ps();
        for (int j = 1; j < nCols; ++j) win = _mm_add_ps(win, g[j]);
        // Group x is last read at output x, so the next row's update of it
        // follows right there: the updates fill the window chain's latency.
        const bool update = y + 1 < p.height;
        const int64_t leave = y, enter = static_cast<int64_t>(y) + p.nRows;
        for (int x = 0; x < width; ++x) {
            win = _mm_add_ps(_mm_sub_ps(win, g[x]), g[x + nCols]);
            if (!mask || bitSet(mask, p.maskRowStep, x, y)) o.put(x, y, _mm_mul_ps(win, w));
            if (update && x > 0)
                g[x] = _mm_add_ps(_mm_sub_ps(g[x], o.at(x - 1, leave, keep)),
                                  o.at(x - 1, enter, keep));
        }
        if (update)
            for (int k = width > 0 ? width - 1 : 0; k < groups; ++k)
                g[k + 1] =
                    _mm_add_ps(_mm_sub_ps(g[k + 1], o.at(k, leave, keep)), o.at(k, enter, keep));
    }
}

}  // namespace

void ownBlurFastPixel_32f_sse2(const char *src, char *dst, const unsigned char *mask, float *buffer,
                               const BlurFastParams &p, float blurWeight) {
    const PixelOrder o{src, dst, p.srcRowStep, p.srcPixelStep, p.dstRowStep, p.dstPixelStep};
    walk(o, mask, buffer, p, blurWeight);
}

void ownBlurFastPlane_32f_sse2(const char *src, char *dst, const unsigned char *mask, float *buffer,
                               const BlurFastParams &p, float blurWeight) {
    const PlaneOrder o{src, dst, p.srcRowStep, p.srcPixelStep, p.dstRowStep, p.dstPixelStep};
    walk(o, mask, buffer, p, blurWeight);
}
