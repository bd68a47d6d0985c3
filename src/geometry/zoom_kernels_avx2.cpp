// AVX2 nearest-neighbour and linear 8-bit pixel-order zoom kernels.
//
// Source bytes are gathered with byte shuffles: output elements are taken
// in groups whose source bytes lie within 32 bytes of the group's lowest
// one, read as two 16-byte loads (only where the row holds 32 bytes from
// there; other groups take the scalar path). Linear products use madd on
// (s0, s1) x (w0, w1) 16-bit pairs, exact in 32 bits like the reference;
// packs_epi32 saturates to 16 bits as the reference does, and the vertical
// packs give min(255, max(0, v)). Masked rectangles and destinations with
// more channels than are written use the references.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "geometry/zoom.h"
#include "geometry/zoom_simd.h"

namespace {

inline int minInt(int a, int b) { return a < b ? a : b; }
inline int maxInt(int a, int b) { return a > b ? a : b; }

// Shuffle groups over the nE output elements of a row: element e reads the
// source bytes idx[e] + tap[t] for t < taps. Group g covers elements
// g * per ... g * per + per - 1 and fills 16 output bytes.
struct ShuffleGroups {
    void *block = nullptr;
    int count = 0;
    int *base = nullptr;
    unsigned char *lo = nullptr;  // shuffle of the first 16 bytes
    unsigned char *hi = nullptr;  // shuffle of the next 16 bytes
    unsigned char *ok = nullptr;

    ~ShuffleGroups() { ownFree(block); }

    bool build(const int *idx, int nE, int per, const int *tap, int taps, int rowElems) {
        count = nE / per;
        const int64_t bytes = static_cast<int64_t>(count) * (4 + 16 + 16 + 1) + 64;
        if (count == 0) return true;
        if (bytes > 0x7fffffff) return false;
        block = ownMalloc(static_cast<int>(bytes));
        if (!block) return false;
        unsigned char *p = static_cast<unsigned char *>(block);
        lo = p;
        hi = p + 16 * static_cast<int64_t>(count);
        base = reinterpret_cast<int *>(p + 32 * static_cast<int64_t>(count));
        ok = p + 36 * static_cast<int64_t>(count);
        for (int g = 0; g < count; ++g) {
            const int *e = idx + g * per;
            int mn = e[0] + tap[0], mx = mn;
            for (int k = 0; k < per; ++k)
                for (int t = 0; t < taps; ++t) mn = minInt(mn, e[k] + tap[t]), mx = maxInt(mx, e[k] + tap[t]);
            base[g] = mn;
            ok[g] = mn >= 0 && mx - mn < 32 && mn + 32 <= rowElems;
            unsigned char *l = lo + 16 * g, *h = hi + 16 * g;
            for (int k = 0; k < per; ++k)
                for (int t = 0; t < taps; ++t) {
                    const int off = e[k] + tap[t] - mn;
                    const int pos = k * taps + t;
                    l[pos] = static_cast<unsigned char>(ok[g] && off < 16 ? off : 0x80);
                    h[pos] = static_cast<unsigned char>(ok[g] && off >= 16 ? off - 16 : 0x80);
                }
        }
        return true;
    }

    // The 16 gathered bytes of group g from row.
    __m128i gather(const unsigned char *row, int g) const {
        const unsigned char *s = row + base[g];
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
        return _mm_or_si128(
            _mm_shuffle_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + 16 * g))),
            _mm_shuffle_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi + 16 * g))));
    }
};

// Per-element source offsets (colIdx + channel) and, for linear, the
// per-element (w0, w1) pairs.
struct ElementTables {
    void *block = nullptr;
    int *idx = nullptr;
    int16_t *w = nullptr;
    ~ElementTables() { ownFree(block); }
    bool build(const ZoomKernelArgs &a, bool weights) {
        const int64_t nE = static_cast<int64_t>(a.width) * a.nCh;
        const int64_t bytes = nE * (weights ? 8 : 4) + 64;
        if (bytes > 0x7fffffff) return false;
        block = ownMalloc(static_cast<int>(bytes));
        if (!block) return false;
        idx = static_cast<int *>(block);
        w = reinterpret_cast<int16_t *>(idx + nE);
        for (int i = 0, e = 0; i < a.width; ++i)
            for (int k = 0; k < a.nCh; ++k, ++e) {
                idx[e] = a.colIdx[i] + k;
                if (weights) {
                    w[2 * e] = a.xW[2 * i];
                    w[2 * e + 1] = a.xW[2 * i + 1];
                }
            }
        return true;
    }
};

inline int16_t sat16(int v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

void linearRow(const ElementTables &et, const ShuffleGroups &sg, int nE, int pix,
               const unsigned char *row, int16_t *out) {
    int e = 0;
    for (int g = 0; g + 1 < sg.count; g += 2, e += 16) {
        if (!sg.ok[g] || !sg.ok[g + 1]) {
            for (int k = e; k < e + 16; ++k)
                out[k] = sat16((row[et.idx[k]] * et.w[2 * k] + row[et.idx[k] + pix] * et.w[2 * k + 1]) >> 8);
            continue;
        }
        const __m256i x0 = _mm256_cvtepu8_epi16(sg.gather(row, g));
        const __m256i x1 = _mm256_cvtepu8_epi16(sg.gather(row, g + 1));
        const __m256i p0 = _mm256_srai_epi32(
            _mm256_madd_epi16(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(et.w + 2 * e))), 8);
        const __m256i p1 = _mm256_srai_epi32(
            _mm256_madd_epi16(x1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(et.w + 2 * e + 16))), 8);
        const __m256i r = _mm256_permute4x64_epi64(_mm256_packs_epi32(p0, p1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + e), r);
    }
    for (; e < nE; ++e)
        out[e] = sat16((row[et.idx[e]] * et.w[2 * e] + row[et.idx[e] + pix] * et.w[2 * e + 1]) >> 8);
}

void linearColumn(const int16_t *h0, const int16_t *h1, int wy, int nE, unsigned char *dst) {
    const __m256i w = _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(wy) << 16) |
                                                         static_cast<uint32_t>(kZoomOne - wy)));
    int e = 0;
    for (; e + 16 <= nE; e += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h0 + e));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h1 + e));
        const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w), 20);
        const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w), 20);
        const __m256i v16 = _mm256_packs_epi32(lo, hi);
        const __m256i v8 = _mm256_permute4x64_epi64(_mm256_packus_epi16(v16, v16), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + e), _mm256_castsi256_si128(v8));
    }
    for (; e < nE; ++e) {
        const int v = (h0[e] * (kZoomOne - wy) + h1[e] * wy) >> 20;
        dst[e] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

}  // namespace

void ownZoomLinear_8u_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return ownZoomLinear_8u_Px(a);
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    ElementTables et;
    ShuffleGroups sg;
    const int taps[2] = {0, pix};
    if (!et.build(a, true) || !sg.build(et.idx, nE, 8, taps, 2, a.srcRowElems))
        return ownZoomLinear_8u_Px(a);
    const auto *src = reinterpret_cast<const unsigned char *>(a.src);
    auto *dst = reinterpret_cast<unsigned char *>(a.dst);
    int16_t *b0 = static_cast<int16_t *>(a.buf[0]);
    int16_t *b1 = static_cast<int16_t *>(a.buf[1]);
    int prev = 0;
    for (int j = 0; j < a.height; ++j) {
        const int off = a.rowOff[j];
        if (j == 0 || (off != prev && off != prev + a.srcStride)) {
            linearRow(et, sg, nE, pix, src + off, b0);
            linearRow(et, sg, nE, pix, src + off + a.srcStride, b1);
        } else if (off == prev + a.srcStride) {
            int16_t *t = b0;
            b0 = b1;
            b1 = t;
            linearRow(et, sg, nE, pix, src + off + a.srcStride, b1);
        }
        prev = off;
        linearColumn(b0, b1, a.yW[j], nE, dst + static_cast<std::ptrdiff_t>(j) * a.dstStride);
    }
}

void ownZoomNN_8u_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return ownZoomNN_8u_Px(a);
    const int nE = a.width * a.nCh;
    ElementTables et;
    ShuffleGroups sg;
    const int tap = 0;
    if (!et.build(a, false) || !sg.build(et.idx, nE, 16, &tap, 1, a.srcRowElems))
        return ownZoomNN_8u_Px(a);
    const auto *src = reinterpret_cast<const unsigned char *>(a.src);
    auto *dst = reinterpret_cast<unsigned char *>(a.dst);
    for (int j = 0; j < a.height; ++j) {
        unsigned char *drow = dst + static_cast<std::ptrdiff_t>(j) * a.dstStride;
        // A repeated source row gives the previous destination row again.
        if (j > 0 && a.rowOff[j] == a.rowOff[j - 1]) {
            std::memcpy(drow, drow - a.dstStride, static_cast<size_t>(nE));
            continue;
        }
        const unsigned char *row = src + a.rowOff[j];
        int e = 0;
        for (int g = 0; g < sg.count; ++g, e += 16) {
            if (sg.ok[g]) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(drow + e), sg.gather(row, g));
            } else {
                for (int k = e; k < e + 16; ++k) drow[k] = row[et.idx[k]];
            }
        }
        for (; e < nE; ++e) drow[e] = row[et.idx[e]];
    }
}
