// SSE2 nearest-neighbour and linear 8-bit pixel-order zoom kernels (any
// channel count; planar images run plane by plane through the table).
//
// Nearest neighbour: a destination row whose source row is the previous
// one's is a copy of that row; others take four-byte pixels four at a time
// into one store, other layouts element by element from a table of source
// elements.
//
// SSE2 has no byte shuffle, so the samples of eight elements are fetched
// one by one (the source columns follow no pattern); the arithmetic is in
// 16-bit lanes. With w0 = 16384 - w1 and e = s1 - s0 the horizontal
// (s0 w0 + s1 w1) >> 8 is 64 s1 + floor(128e (2 w1 - 32768) / 65536), the
// high half of a 16-bit product, and lies in 0...16320, where the
// reference's saturation does nothing. The vertical
// (h0 (16384 - wy) + h1 wy) >> 20 is, with d = h1 - h0,
// (h1 + floor(2d (2 wy - 32768) / 65536)) >> 6, within 0...255. The twin
// twins decline masked rectangles, destinations with more channels than are
// written and calls whose tables they cannot allocate.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "zoom/zoom.h"
#include "zoom/zoom_row_pairs.h"
#include "zoom/zoom_table.h"

namespace {

// Per element of a destination row: the source element and 2 w1 - 32768.
struct Elements {
    OwnBlock block;
    int *idx = nullptr;
    int16_t *w = nullptr;
    bool build(const ZoomKernelArgs &a) {
        const int64_t nE = static_cast<int64_t>(a.width) * a.nCh;
        const int64_t bytes = nE * 6 + 64;
        if (bytes > 0x7fffffff) return false;
        block.reset(ownMalloc(static_cast<int>(bytes)));
        if (!block.get()) return false;
        idx = static_cast<int *>(block.get());
        w = reinterpret_cast<int16_t *>(idx + nE);
        for (int i = 0, e = 0; i < a.width; ++i)
            for (int k = 0; k < a.nCh; ++k, ++e) {
                idx[e] = a.colIdx[i] + k;
                w[e] = static_cast<int16_t>(2 * a.xW[2 * i + 1] - 32768);
            }
        return true;
    }
};

inline int16_t horizontal(int s0, int s1, int w) {
    return static_cast<int16_t>(64 * s1 + ((128 * (s1 - s0) * w) >> 16));
}

void linearRow(const Elements &el, int nE, int pix, const uint8_t *row, int16_t *out) {
    int e = 0;
    for (; e + 8 <= nE; e += 8) {
        const int *ix = el.idx + e;
        const __m128i s0 = _mm_setr_epi16(row[ix[0]], row[ix[1]], row[ix[2]], row[ix[3]],
                                          row[ix[4]], row[ix[5]], row[ix[6]], row[ix[7]]);
        const __m128i s1 =
            _mm_setr_epi16(row[ix[0] + pix], row[ix[1] + pix], row[ix[2] + pix], row[ix[3] + pix],
                           row[ix[4] + pix], row[ix[5] + pix], row[ix[6] + pix], row[ix[7] + pix]);
        const __m128i d = _mm_slli_epi16(_mm_sub_epi16(s1, s0), 7);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(el.w + e));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + e),
                         _mm_add_epi16(_mm_slli_epi16(s1, 6), _mm_mulhi_epi16(d, w)));
    }
    for (; e < nE; ++e) out[e] = horizontal(row[el.idx[e]], row[el.idx[e] + pix], el.w[e]);
}

constexpr int kRowsPerPass = 4;

// Up to four destination rows (n) from the same two buffered rows.
void linearColumns(const int16_t *h0, const int16_t *h1, const int *wy, int n, int nE,
                   uint8_t *const *dst) {
    __m128i m[kRowsPerPass];
    for (int k = 0; k < n; ++k) m[k] = _mm_set1_epi16(static_cast<int16_t>(2 * wy[k] - 32768));
    int e = 0;
    for (; e + 16 <= nE; e += 16) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + e));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + e + 8));
        const __m128i d0 = _mm_slli_epi16(
            _mm_sub_epi16(b0, _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + e))), 1);
        const __m128i d1 = _mm_slli_epi16(
            _mm_sub_epi16(b1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + e + 8))), 1);
        for (int k = 0; k < n; ++k) {
            const __m128i v0 = _mm_srai_epi16(_mm_add_epi16(b0, _mm_mulhi_epi16(d0, m[k])), 6);
            const __m128i v1 = _mm_srai_epi16(_mm_add_epi16(b1, _mm_mulhi_epi16(d1, m[k])), 6);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst[k] + e), _mm_packus_epi16(v0, v1));
        }
    }
    for (; e < nE; ++e)
        for (int k = 0; k < n; ++k) {
            const int v = (h0[e] * (kZoomOne - wy[k]) + h1[e] * wy[k]) >> 20;
            dst[k][e] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// The linear twin over `planes` planes of the call (1 for pixel order),
// its tables built once.
bool linear8(const ZoomKernelArgs &a, int planes) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    Elements el;
    if (!el.build(a)) return false;
    for (int c = 0; c < planes; ++c) {
        const auto *src =
            reinterpret_cast<const uint8_t *>(a.src) + static_cast<std::ptrdiff_t>(c) * a.srcPlane;
        auto *dst =
            reinterpret_cast<uint8_t *>(a.dst) + static_cast<std::ptrdiff_t>(c) * a.dstPlane;
        // The next destination rows on the same source rows are formed in the same pass.
        linearRowPairs<kRowsPerPass, uint8_t, int16_t>(
            a, src, dst,
            [&](const uint8_t *row, int16_t *out) { linearRow(el, nE, pix, row, out); },
            [&](const int16_t *h0, const int16_t *h1, int j, int n, uint8_t *d) {
                uint8_t *rows[kRowsPerPass];
                for (int k = 0; k < n; ++k)
                    rows[k] = d + static_cast<std::ptrdiff_t>(k) * a.dstStride;
                linearColumns(h0, h1, a.yW + j, n, nE, rows);
            });
    }
    return true;
}

// The nearest-neighbour twin over `planes` planes of the call, its table
// built once.
bool nn8(const ZoomKernelArgs &a, int planes) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh;
    const bool pixels4 = a.nCh == 4 && a.srcPixStep == 4;
    const int64_t bytes = static_cast<int64_t>(nE) * 4 + 64;
    if (bytes > 0x7fffffff) return false;
    OwnBlock block(ownMalloc(static_cast<int>(bytes)));
    if (!block.get()) return false;
    int *idx = static_cast<int *>(block.get());  // source element of each element
    for (int i = 0, e = 0; i < a.width; ++i)
        for (int k = 0; k < a.nCh; ++k, ++e) idx[e] = a.colIdx[i] + k;
    for (int c = 0; c < planes; ++c) {
        const auto *src =
            reinterpret_cast<const uint8_t *>(a.src) + static_cast<std::ptrdiff_t>(c) * a.srcPlane;
        auto *dst =
            reinterpret_cast<uint8_t *>(a.dst) + static_cast<std::ptrdiff_t>(c) * a.dstPlane;
        for (int j = 0; j < a.height; ++j) {
            uint8_t *drow = dst + static_cast<std::ptrdiff_t>(j) * a.dstStride;
            if (j > 0 && a.rowOff[j] == a.rowOff[j - 1]) {
                std::memcpy(drow, drow - a.dstStride, static_cast<size_t>(nE));
                continue;
            }
            const uint8_t *row = src + a.rowOff[j];
            int e = 0;
            if (pixels4) {
                auto pixel = [&](int i) {
                    uint32_t v;
                    std::memcpy(&v, row + a.colIdx[i], 4);
                    return static_cast<int>(v);
                };
                for (int i = 0; i + 4 <= a.width; i += 4, e += 16)
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i *>(drow + e),
                        _mm_setr_epi32(pixel(i), pixel(i + 1), pixel(i + 2), pixel(i + 3)));
            }
            for (; e < nE; ++e) drow[e] = row[idx[e]];
        }
    }
    return true;
}

}  // namespace

bool ownZoomLinear_8u_Px_sse2(const ZoomKernelArgs &a) { return linear8(a, 1); }

bool ownZoomLinear_8u_Pl_sse2(const ZoomKernelArgs &a) {
    return linear8(ownZoomPlaneArgs(a), a.nCh);
}

bool ownZoomNN_8u_Px_sse2(const ZoomKernelArgs &a) { return nn8(a, 1); }

bool ownZoomNN_8u_Pl_sse2(const ZoomKernelArgs &a) { return nn8(ownZoomPlaneArgs(a), a.nCh); }
