// The float box sum of 32F and 32S images: pixel order with two or four
// channels, all channels in one pass, and one-channel and planar images,
// eight rows at a time (see planeRows). Included once per instruction set by
// blur_float_sse2.cpp and blur_float_avx2.cpp (the including file defines
// BLUR_FLOAT(name) to name its entry point). Each channel sees exactly the
// generic kernel's operations in its order (single-precision column sums
// updated in double, a double window sum, rounding toward zero), so the
// bytes are the generic kernel's; only the walk differs.
#include <cstdint>
#include <cstring>

#include "filter/blur.h"
#include "filter/blur_rounding.h"
#include "filter/blur_table.h"
#include "frame/memory.h"
#include "image/image.h"

#if defined(__AVX2__)
#  include <immintrin.h>
#else
#  include <emmintrin.h>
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
    for (int64_t c = 0; c < (q.carry == kBlurCarryOn ? 0 : columns); ++c)
        for (int k = 0; k < K; ++k) {
            if (q.start) {
                s[c * K + k] = q.start[k * columns + c];
                continue;
            }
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

// ---- one channel of contiguous elements: rows in the lanes ----------------
//
// A one-channel image or a plane: the generic kernel's window sum runs
// along a row as one chain of double additions, which no vector across the
// row can shorten. Eight rows run side by side instead, a row per lane: the
// column sums of the eight rows are formed one row after the other (each the
// generic kernel's update of the row before), held interleaved, eight floats
// a column, and each lane then walks its row's window sum with the generic
// kernel's operations in its order. Four-by-four transposes take the
// elements in and the results out.

namespace {

// Four doubles: one AVX2 register, or two SSE2 ones.
#if defined(__AVX2__)
struct Lanes4 {
    __m256d v;
};
inline Lanes4 lanesOf(__m128 f) { return {_mm256_cvtps_pd(f)}; }
inline Lanes4 lanesOf(__m128i i) { return {_mm256_cvtepi32_pd(i)}; }
inline Lanes4 zeroLanes() { return {_mm256_setzero_pd()}; }
inline Lanes4 broadcast(double v) { return {_mm256_set1_pd(v)}; }
inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Lanes4 operator*(Lanes4 a, Lanes4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline __m128 toFloats(Lanes4 a) { return _mm256_cvtpd_ps(a.v); }
// outputOf<int32_t> of four values: those at or above 2^31 - 1 are held
// there, the truncation gives INT32_MIN for every value at or below -2^31.
inline __m128i toInts(Lanes4 a) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(a.v, _mm256_set1_pd(2147483647.0)));
}
#else
struct Lanes4 {
    __m128d lo, hi;
};
inline Lanes4 lanesOf(__m128 f) { return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))}; }
inline Lanes4 lanesOf(__m128i i) {
    return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_unpackhi_epi64(i, i))};
}
inline Lanes4 zeroLanes() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
inline Lanes4 broadcast(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
inline Lanes4 operator+(Lanes4 a, Lanes4 b) {
    return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)};
}
inline Lanes4 operator-(Lanes4 a, Lanes4 b) {
    return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)};
}
inline Lanes4 operator*(Lanes4 a, Lanes4 b) {
    return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)};
}
inline __m128 toFloats(Lanes4 a) { return _mm_movelh_ps(_mm_cvtpd_ps(a.lo), _mm_cvtpd_ps(a.hi)); }
inline __m128i toInts(Lanes4 a) {
    const __m128d top = _mm_set1_pd(2147483647.0);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_min_pd(a.lo, top)),
                              _mm_cvttpd_epi32(_mm_min_pd(a.hi, top)));
}
#endif

// Four elements of T and their doubles; T's results of four doubles.
inline __m128 load4(const float *p) { return _mm_loadu_ps(p); }
inline __m128 load4(const int32_t *p) {
    return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
template <class T>
inline Lanes4 wideOf(__m128 bits);
template <>
inline Lanes4 wideOf<float>(__m128 bits) {
    return lanesOf(bits);
}
template <>
inline Lanes4 wideOf<int32_t>(__m128 bits) {
    return lanesOf(_mm_castps_si128(bits));
}
template <class T>
inline __m128 resultOf(Lanes4 v);
template <>
inline __m128 resultOf<float>(Lanes4 v) {
    return toFloats(v);
}
template <>
inline __m128 resultOf<int32_t>(Lanes4 v) {
    return _mm_castsi128_ps(toInts(v));
}
// A column sum of four columns, stored as floats.
inline Lanes4 sumsOf(__m128 v) { return lanesOf(v); }

// The generic kernel's update of four column sums: s + (enter - leave),
// the difference and the sum in double, the sum rounded to single.
template <class T>
inline __m128 updated(__m128 sums, const T *enter, const T *leave) {
    return toFloats(sumsOf(sums) + (wideOf<T>(load4(enter)) - wideOf<T>(load4(leave))));
}

constexpr int kLaneRows = 8;
constexpr int64_t kChunk = 256;  // columns of lanes formed before their outputs

// One plane of the block: `src` its element (0, 0) of the block, `out` the
// destination's first output, `mask` its mask rows or null. A carried walk
// (see BlurRequest::carry) takes `sums` as the strip before left them
// unless `form`, and leaves them at the row after the last. A band of a
// split walk forms them as a copy of `start` when that is not null.
template <class T>
void planeRows(const char *src, int64_t srcRow, char *out, int64_t dstRow, const ZelImage *mask,
               int width, int height, int nRows, int nCols, double weight, float *sums,
               float *lanes, bool form, bool carried, const float *start) {
    const int64_t columns = static_cast<int64_t>(width) + nCols;
    auto row = [&](int64_t y) { return reinterpret_cast<const T *>(src + y * srcRow); };
    auto bit = [&](int x, int y) {
        if (!mask) return true;
        const unsigned char *m = reinterpret_cast<const unsigned char *>(mask->imageData) +
                                 static_cast<int64_t>(y) * mask->widthStep;
        return ((m[x >> 3] >> (7 - (x & 7))) & 1) != 0;
    };
    // The column sums of the first row, each as the generic kernel forms it.
    for (int64_t c = 0; c < (form ? columns : 0); ++c) {
        if (start) {
            sums[c] = start[c];
            continue;
        }
        float sum = 0.0f;
        for (int i = 0; i < nRows; ++i)
            sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(row(i)[c]));
        sums[c] = sum;
    }
    const Lanes4 w = broadcast(weight);
    for (int y0 = 0; y0 < height; y0 += kLaneRows) {
        const int n = height - y0 < kLaneRows ? height - y0 : kLaneRows;
        // Column sums of rows y0 .. y0 + n - 1 into the lanes (rows past n
        // repeat the last one); sums becomes row y0 + n's when it is needed.
        const bool more = y0 + n < height || carried;
        // Rows entering the next group, warmed a group ahead.
        const int warmRows =
            height - (y0 + kLaneRows) < kLaneRows ? height - (y0 + kLaneRows) : kLaneRows;
        // Columns c0 .. c1 - 1 into the lanes (a multiple of four but the
        // last chunk's).
        auto columnSums = [&](int64_t c0, int64_t c1) {
            int64_t c = c0;
            for (; c + 4 <= c1; c += 4) {
                if (c % 16 == 0)
                    for (int k = 0; k < warmRows; ++k)
                        _mm_prefetch(
                            reinterpret_cast<const char *>(row(y0 + kLaneRows + k - 1 + nRows) + c),
                            _MM_HINT_T0);
                __m128 r[kLaneRows];
                r[0] = _mm_loadu_ps(sums + c);
                for (int k = 1; k < kLaneRows; ++k)
                    r[k] = k < n ? updated<T>(r[k - 1], row(y0 + k - 1 + nRows) + c,
                                              row(y0 + k - 1) + c)
                                 : r[k - 1];
                if (more)
                    _mm_storeu_ps(sums + c, updated<T>(r[n - 1], row(y0 + n - 1 + nRows) + c,
                                                       row(y0 + n - 1) + c));
                for (int h = 0; h < 2; ++h) {
                    __m128 a = r[4 * h], b = r[4 * h + 1], e = r[4 * h + 2], f = r[4 * h + 3];
                    _MM_TRANSPOSE4_PS(a, b, e, f);
                    float *l = lanes + c * kLaneRows + 4 * h;
                    _mm_store_ps(l, a);
                    _mm_store_ps(l + kLaneRows, b);
                    _mm_store_ps(l + 2 * kLaneRows, e);
                    _mm_store_ps(l + 3 * kLaneRows, f);
                }
            }
            for (; c < c1; ++c) {
                float v = sums[c];
                for (int k = 0; k < kLaneRows; ++k) {
                    if (k > 0 && k < n) {
                        const double d = static_cast<double>(row(y0 + k - 1 + nRows)[c]) -
                                         static_cast<double>(row(y0 + k - 1)[c]);
                        v = static_cast<float>(static_cast<double>(v) + d);
                    }
                    lanes[c * kLaneRows + k] = v;
                }
                if (more) {
                    const double d = static_cast<double>(row(y0 + n - 1 + nRows)[c]) -
                                     static_cast<double>(row(y0 + n - 1)[c]);
                    sums[c] = static_cast<float>(static_cast<double>(v) + d);
                }
            }
        };
        // The window sums, rows y0 .. y0 + 3 and y0 + 4 .. y0 + 7.
        Lanes4 lo = zeroLanes(), hi = zeroLanes();
        auto step = [&](int64_t x) {
            const float *enter = lanes + (x + nCols) * kLaneRows, *leave = lanes + x * kLaneRows;
            lo = lo + (lanesOf(_mm_load_ps(enter)) - lanesOf(_mm_load_ps(leave)));
            hi = hi + (lanesOf(_mm_load_ps(enter + 4)) - lanesOf(_mm_load_ps(leave + 4)));
        };
        char *drow = out + static_cast<int64_t>(y0) * dstRow;
        // The lanes are formed a chunk of columns at a time, and the outputs
        // whose windows they complete follow, while the chunk is in cache.
        int64_t x = 0, done = 0;
        bool started = false;
        for (int64_t c0 = 0; c0 < columns; c0 += kChunk) {
            const int64_t c1 = c0 + kChunk < columns ? c0 + kChunk : columns;
            columnSums(c0, c1);
            done = c1;
            if (!started) {
                if (done < nCols) continue;
                for (int j = 0; j < nCols; ++j) {
                    lo = lo + lanesOf(_mm_load_ps(lanes + j * kLaneRows));
                    hi = hi + lanesOf(_mm_load_ps(lanes + j * kLaneRows + 4));
                }
                started = true;
            }
            // Output x and its step read the lanes up to column x + nCols.
            for (; x + 4 <= width && x + 3 + nCols < done; x += 4) {
                __m128 o[2][4];
                for (int k = 0; k < 4; ++k) {
                    o[0][k] = resultOf<T>(lo * w);
                    o[1][k] = resultOf<T>(hi * w);
                    step(x + k);
                }
                for (int h = 0; h < 2; ++h) {
                    _MM_TRANSPOSE4_PS(o[h][0], o[h][1], o[h][2], o[h][3]);
                    for (int k = 0; k < 4 && 4 * h + k < n; ++k) {
                        const int y = y0 + 4 * h + k;
                        char *p = drow + static_cast<int64_t>(4 * h + k) * dstRow + 4 * x;
                        if (!mask) {
                            _mm_storeu_ps(reinterpret_cast<float *>(p), o[h][k]);
                            continue;
                        }
                        alignas(16) float v[4];
                        _mm_store_ps(v, o[h][k]);
                        for (int i = 0; i < 4; ++i)
                            if (bit(static_cast<int>(x) + i, y)) std::memcpy(p + 4 * i, v + i, 4);
                    }
                }
            }
        }
        for (; x < width; ++x) {
            alignas(16) float v[kLaneRows];
            _mm_store_ps(v, resultOf<T>(lo * w));
            _mm_store_ps(v + 4, resultOf<T>(hi * w));
            for (int k = 0; k < n; ++k)
                if (bit(static_cast<int>(x), y0 + k))
                    std::memcpy(drow + static_cast<int64_t>(k) * dstRow + 4 * x, v + k, 4);
            step(x);
        }
    }
}

// Every processed channel of a one-channel or planar block, plane by plane.
template <class T>
int planesOf(const BlurRequest &q, const BlurChannels &ch) {
    const ZelImage *block = q.block, *dst = q.dst;
    const bool planar = block->dataOrder == ZEL_ORDER_PLANE;
    if (!planar && (block->nChannels != 1 || dst->nChannels != 1)) return kBlurDeclined;
    const int64_t columns = static_cast<int64_t>(q.width) + q.nCols;
    // A carried walk keeps every plane's column sums.
    const bool carried = q.carry != kBlurCarryNone;
    const int64_t kept = carried ? ch.last - ch.first + 1 : 1;
    const int64_t bytes = columns * 4 * (kLaneRows + kept);
    if (bytes > INT32_MAX) return kBlurDeclined;
    OwnBlock own;
    float *lanes = static_cast<float *>(ownBlurBuffer(q, bytes, own));  // 32-byte aligned
    if (!lanes) return kBlurDeclined;  // the generic kernel then tries its smaller buffer
    float *sums = lanes + columns * kLaneRows;
    BlurRoundTowardZero rounding;
    const int64_t srcRow = block->widthStep, dstRow = dst->widthStep;
    const int64_t srcPlane = static_cast<int64_t>(block->widthStep) * block->height;
    const int64_t dstPlane = static_cast<int64_t>(dst->widthStep) * dst->height;
    const char *src = block->imageData + static_cast<int64_t>(ownRoiY(block) - q.anchorY) * srcRow +
                      static_cast<int64_t>(ownRoiX(block) - q.anchorX) * 4;
    char *out = dst->imageData + static_cast<int64_t>(ownRoiY(dst)) * dstRow +
                static_cast<int64_t>(ownRoiX(dst)) * 4;
    for (int k = 0; k <= ch.last - ch.first; ++k)
        planeRows<T>(src + (planar ? (ch.first - 1 + k) * srcPlane : 0), srcRow,
                     out + (planar ? (ch.dstFirst - 1 + k) * dstPlane : 0), dstRow, q.mask, q.width,
                     q.height, q.nRows, q.nCols, q.blurWeight, sums + (kept > 1 ? k * columns : 0),
                     lanes, q.carry != kBlurCarryOn, carried,
                     q.start ? q.start + k * columns : nullptr);
    return 1;
}

template <class T>
int pixelsOf(const BlurRequest &q) {
    const BlurChannels ch = ownBlurChannels(q.block, q.dst);
    if (ch.last < ch.first) return kBlurDeclined;
    if (q.block->dataOrder == ZEL_ORDER_PLANE || q.block->nChannels == 1) return planesOf<T>(q, ch);
    switch (ch.last - ch.first + 1) {
    case 2: return floatPixels<T, 2>(q, ch);
    case 4: return floatPixels<T, 4>(q, ch);
    default: return kBlurDeclined;
    }
}

}  // namespace

int BLUR_FLOAT(Pixels_32f)(const BlurRequest &q) {
    if (q.block->depth != ZEL_DEPTH_32F) return kBlurDeclined;
    return pixelsOf<float>(q);
}

int BLUR_FLOAT(Pixels_32s)(const BlurRequest &q) {
    if (q.block->depth != ZEL_DEPTH_32S) return kBlurDeclined;
    return pixelsOf<int32_t>(q);
}
