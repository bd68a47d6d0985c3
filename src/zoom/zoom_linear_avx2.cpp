// AVX2 linear 16-bit pixel-order zoom kernel (32-bit: zoom_deep_avx2.cpp).
//
// Samples gathered as (s0, s1) pairs by byte shuffles, halved with a
// logical shift, multiplied by (w0, w1) with madd (exact in 32 bits), >> 14
// and saturated by packs as the reference; the vertical pass is madd, >> 13
// and packus_epi32, equal to the reference's 16-bit store because results
// lie in 0...65534.
#include <immintrin.h>

#include <cstdint>

#include "frame/memory.h"
#include "zoom/zoom.h"
#include "zoom/zoom_gather_avx2.h"
#include "zoom/zoom_row_pairs.h"
#include "zoom/zoom_table.h"

namespace {

// Byte offsets of each element's samples: idx x element size.
struct ByteIndex {
    void *block = nullptr;
    int *idx = nullptr;
    ~ByteIndex() { ownFree(block); }
    bool build(const ZoomKernelArgs &a, const int *elemIdx, int size) {
        const int64_t nE = static_cast<int64_t>(a.width) * a.nCh;
        const int64_t bytes = nE * 4 + 64;
        if (bytes > 0x7fffffff) return false;
        block = ownMalloc(static_cast<int>(bytes));
        if (!block) return false;
        idx = static_cast<int *>(block);
        for (int64_t e = 0; e < nE; ++e) idx[e] = elemIdx[e] * size;
        return true;
    }
};

void row16(const ElementTables &et, const ShuffleGroups &sg, int nE, int pix, const uint16_t *row,
           int16_t *out) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(row);
    int e = 0;
    for (int g = 0; g + 3 < sg.count; g += 4, e += 16) {
        if (!sg.ok[g] || !sg.ok[g + 1] || !sg.ok[g + 2] || !sg.ok[g + 3]) {
            for (int k = e; k < e + 16; ++k)
                out[k] = sat16(((row[et.idx[k]] >> 1) * et.w[2 * k] +
                                (row[et.idx[k] + pix] >> 1) * et.w[2 * k + 1]) >>
                               14);
            continue;
        }
        const __m256i x0 =
            _mm256_srli_epi16(_mm256_set_m128i(sg.gather(bytes, g + 1), sg.gather(bytes, g)), 1);
        const __m256i x1 = _mm256_srli_epi16(
            _mm256_set_m128i(sg.gather(bytes, g + 3), sg.gather(bytes, g + 2)), 1);
        const __m256i p0 = _mm256_srai_epi32(
            _mm256_madd_epi16(x0,
                              _mm256_loadu_si256(reinterpret_cast<const __m256i *>(et.w + 2 * e))),
            14);
        const __m256i p1 = _mm256_srai_epi32(
            _mm256_madd_epi16(
                x1, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(et.w + 2 * e + 16))),
            14);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + e),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(p0, p1), 0xD8));
    }
    for (; e < nE; ++e)
        out[e] = sat16(
            ((row[et.idx[e]] >> 1) * et.w[2 * e] + (row[et.idx[e] + pix] >> 1) * et.w[2 * e + 1]) >>
            14);
}

// Destination rows j (wy[0]) and, with kTwo, j + 1 (wy[1]) from the same
// two buffered rows: the pairs (h0, h1) are formed once.
template <bool kStream, bool kTwo>
void column16From(const int16_t *h0, const int16_t *h1, const int *wy, int nE, uint16_t *d0,
                  uint16_t *d1) {
    auto weights = [](int w) {
        return _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(w) << 16) |
                                                  static_cast<uint32_t>(kZoomOne - w)));
    };
    auto put = [](uint16_t *d, __m256i v) {
        if (kStream) _mm256_stream_si256(reinterpret_cast<__m256i *>(d), v);
        else _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), v);
    };
    const __m256i w0 = weights(wy[0]), w1 = weights(kTwo ? wy[1] : wy[0]);
    int e = 0;
    for (; e + 16 <= nE; e += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h0 + e));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h1 + e));
        const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
        put(d0 + e, _mm256_packus_epi32(_mm256_srai_epi32(_mm256_madd_epi16(lo, w0), 13),
                                        _mm256_srai_epi32(_mm256_madd_epi16(hi, w0), 13)));
        if (kTwo)
            put(d1 + e, _mm256_packus_epi32(_mm256_srai_epi32(_mm256_madd_epi16(lo, w1), 13),
                                            _mm256_srai_epi32(_mm256_madd_epi16(hi, w1), 13)));
    }
    for (; e < nE; ++e) {
        d0[e] = static_cast<uint16_t>((h0[e] * (kZoomOne - wy[0]) + h1[e] * wy[0]) >> 13);
        if (kTwo) d1[e] = static_cast<uint16_t>((h0[e] * (kZoomOne - wy[1]) + h1[e] * wy[1]) >> 13);
    }
}

// Destinations of at least 4 MiB whose rows keep the first row's 32-byte
// alignment are written with non-temporal stores from each row's first
// 32-byte boundary on; the kernel then ends with a store fence.
bool streamed16(const ZoomKernelArgs &a) {
    const int64_t step = static_cast<int64_t>(a.dstStride) * 2;
    return step % 32 == 0 && a.height * step >= (int64_t{4} << 20);
}

// Rows j and, when two, j + 1 (rows one step apart keep the alignment).
void column16(const int16_t *h0, const int16_t *h1, const int *wy, int nE, uint16_t *d0,
              uint16_t *d1, bool two, bool stream) {
    const uintptr_t mis = reinterpret_cast<uintptr_t>(d0) & 31;
    const int head = static_cast<int>(((32 - mis) & 31) / 2);
    const bool nt = stream && mis % 2 == 0 && head < nE;
    const int n0 = nt ? head : nE;
    if (two) column16From<false, true>(h0, h1, wy, n0, d0, d1);
    else column16From<false, false>(h0, h1, wy, n0, d0, d1);
    if (!nt) return;
    if (two) column16From<true, true>(h0 + head, h1 + head, wy, nE - head, d0 + head, d1 + head);
    else column16From<true, false>(h0 + head, h1 + head, wy, nE - head, d0 + head, d1 + head);
}

// One channel in unit steps (gray images, planes): eight columns whose
// pairs lie within eight neighbouring samples read them as one 16-byte
// window, loaded into both lanes and shuffled into (s0, s1) pairs.
struct Windows {
    void *block = nullptr;
    int lead = 0;  // leading groups of eight columns that have a window
    int *base = nullptr;
    unsigned char *ctl = nullptr;  // 32 shuffle bytes per group
    ~Windows() { ownFree(block); }
    bool build(const ZoomKernelArgs &a) {
        const int groups = a.width / 8;
        if (groups == 0) return true;
        block = ownMalloc(groups * 36 + 64);
        if (!block) return false;
        ctl = static_cast<unsigned char *>(block);
        base = reinterpret_cast<int *>(ctl + 32 * static_cast<std::ptrdiff_t>(groups));
        for (int g = 0; g < groups; ++g) {
            const int *c = a.colIdx + 8 * g;
            int mn = c[0], mx = c[0];
            for (int k = 1; k < 8; ++k) mn = minInt(mn, c[k]), mx = maxInt(mx, c[k]);
            if (mn < 0 || mx + 1 - mn >= 8 || static_cast<int64_t>(mn) + 8 > a.srcRowElems) break;
            base[g] = mn;
            for (int k = 0; k < 8; ++k)
                for (int b = 0; b < 4; ++b)
                    ctl[32 * g + 16 * (k / 4) + 4 * (k % 4) + b] =
                        static_cast<unsigned char>(2 * (c[k] - mn) + b);
            lead = g + 1;
        }
        return true;
    }
};

inline __m256i windowProducts(const uint16_t *row, int base, const unsigned char *ctl,
                              const int16_t *w) {
    const __m256i pairs = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + base))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ctl)));
    return _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_srli_epi16(pairs, 1),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w))),
        14);
}

void row16Windows(const Windows &wn, const ZoomKernelArgs &a, const uint16_t *row, int16_t *out) {
    const int *base = wn.base;
    const unsigned char *ctl = wn.ctl;
    const int16_t *w = a.xW;
    const int lead = wn.lead;
    int g = 0;
    for (; g + 2 <= lead; g += 2) {
        const __m256i p0 = windowProducts(row, base[g], ctl + 32 * g, w + 16 * g);
        const __m256i p1 = windowProducts(row, base[g + 1], ctl + 32 * g + 32, w + 16 * g + 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8 * g),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(p0, p1), 0xD8));
    }
    for (int i = 8 * g; i < a.width; ++i) {
        const uint16_t *s = row + a.colIdx[i];
        out[i] = sat16(((s[0] >> 1) * w[2 * i] + (s[1] >> 1) * w[2 * i + 1]) >> 14);
    }
}

}  // namespace

bool ownZoomLinear_16u_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    const bool stream = streamed16(a);
    const auto *src = reinterpret_cast<const uint16_t *>(a.src);
    auto *dst = reinterpret_cast<uint16_t *>(a.dst);
    // Destination rows j and, when the next one reads the same source rows, j + 1.
    const auto column = [&](const int16_t *h0, const int16_t *h1, int j, int n, uint16_t *d) {
        const bool two = n == 2;
        column16(h0, h1, a.yW + j, nE, d, two ? d + a.dstStride : d, two, stream);
    };
    if (a.nCh == 1 && pix == 1) {
        Windows wn;
        if (!wn.build(a)) return false;
        if (8 * wn.lead + 16 >= a.width) {
            linearRowPairs<2, uint16_t, int16_t>(
                a, src, dst,
                [&](const uint16_t *row, int16_t *out) { row16Windows(wn, a, row, out); }, column);
            if (stream) _mm_sfence();
            return true;
        }
    }
    ElementTables et;
    ByteIndex bi;
    ShuffleGroups sg;
    const int taps[4] = {0, 1, 2 * pix, 2 * pix + 1};
    if (!et.build(a, true) || !bi.build(a, et.idx, 2) ||
        !sg.build(bi.idx, nE, 4, taps, 4, 2 * a.srcRowElems))
        return false;
    linearRowPairs<2, uint16_t, int16_t>(
        a, src, dst, [&](const uint16_t *row, int16_t *out) { row16(et, sg, nE, pix, row, out); },
        column);
    if (stream) _mm_sfence();
    return true;
}
