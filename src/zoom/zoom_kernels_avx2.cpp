// AVX2 pixel-order zoom kernels: nearest neighbour and cubic of every depth,
// linear of 8-bit images (16- and 32-bit linear: zoom_linear_avx2.cpp).
// Planar images run plane by plane through the kernel table.
//
// Source bytes are gathered with byte shuffles: output elements are taken
// in groups whose source bytes lie within 32 bytes of the group's lowest
// one, read as two 16-byte loads (only where the row holds 32 bytes from
// there; other groups take the scalar path). Linear products use madd on
// (s0, s1) x (w0, w1) 16-bit pairs, exact in 32 bits like the reference;
// packs_epi32 saturates to 16 bits as the reference does, and the vertical
// packs give min(255, max(0, v)). Cubic keeps the reference's order of
// float and double operations lane by lane (no fused multiply-add), and
// cvtpd_epi32 rounds to nearest even like nearbyint. The twins decline
// masked rectangles, destinations with more channels than are written and
// calls whose tables they cannot allocate; the table then runs the
// reference.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "zoom/zoom.h"
#include "zoom/zoom_gather_avx2.h"
#include "zoom/zoom_table.h"

namespace {

// Sixteen horizontal results of one row from groups g and g + 1.
template <class Gather>
inline void linear16(Gather gather, const int16_t *w, const unsigned char *row, int16_t *out) {
    const __m256i p0 = _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(gather(row, 0)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w))),
        8);
    const __m256i p1 = _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(gather(row, 1)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + 16))),
        8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(p0, p1), 0xD8));
}

void linearRow(const ElementTables &et, const ShuffleGroups &sg, int nE, int pix,
               const unsigned char *row, int16_t *out) {
    int g = 0;
    if (sg.leadSingle >= sg.leadDouble) {
        for (; g + 1 < sg.leadSingle; g += 2)
            linear16([&](const unsigned char *r, int k) { return sg.gather1(r, g + k); },
                     et.w + 16 * g, row, out + 8 * g);
    } else {
        for (; g + 1 < sg.leadDouble; g += 2)
            linear16([&](const unsigned char *r, int k) { return sg.gather2(r, g + k); },
                     et.w + 16 * g, row, out + 8 * g);
    }
    int e = 8 * g;
    for (; g + 1 < sg.count; g += 2, e += 16) {
        if (!sg.ok[g] || !sg.ok[g + 1]) {
            for (int k = e; k < e + 16; ++k)
                out[k] = sat16(
                    (row[et.idx[k]] * et.w[2 * k] + row[et.idx[k] + pix] * et.w[2 * k + 1]) >> 8);
            continue;
        }
        linear16([&](const unsigned char *r, int k) { return sg.gather(r, g + k); }, et.w + 2 * e,
                 row, out + e);
    }
    for (; e < nE; ++e)
        out[e] =
            sat16((row[et.idx[e]] * et.w[2 * e] + row[et.idx[e] + pix] * et.w[2 * e + 1]) >> 8);
}

// Sixteen horizontal results of rows A and B from groups g and g + 1.
template <class Gather>
inline void linearPair16(Gather gather, const int16_t *w, const unsigned char *rowA,
                         const unsigned char *rowB, int16_t *outA, int16_t *outB) {
    const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w));
    const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + 16));
    const __m256i a0 =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_cvtepu8_epi16(gather(rowA, 0)), w0), 8);
    const __m256i a1 =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_cvtepu8_epi16(gather(rowA, 1)), w1), 8);
    const __m256i b0 =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_cvtepu8_epi16(gather(rowB, 0)), w0), 8);
    const __m256i b1 =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_cvtepu8_epi16(gather(rowB, 1)), w1), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(outA),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(a0, a1), 0xD8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(outB),
                        _mm256_permute4x64_epi64(_mm256_packs_epi32(b0, b1), 0xD8));
}

// The same for two rows at once, sharing the tables' loads.
void linearRows2(const ElementTables &et, const ShuffleGroups &sg, int nE, int pix,
                 const unsigned char *rowA, const unsigned char *rowB, int16_t *outA,
                 int16_t *outB) {
    int g = 0;
    if (sg.leadSingle >= sg.leadDouble) {
        for (; g + 1 < sg.leadSingle; g += 2)
            linearPair16([&](const unsigned char *row, int k) { return sg.gather1(row, g + k); },
                         et.w + 16 * g, rowA, rowB, outA + 8 * g, outB + 8 * g);
    } else {
        for (; g + 1 < sg.leadDouble; g += 2)
            linearPair16([&](const unsigned char *row, int k) { return sg.gather2(row, g + k); },
                         et.w + 16 * g, rowA, rowB, outA + 8 * g, outB + 8 * g);
    }
    int e = 8 * g;
    for (; g + 1 < sg.count; g += 2, e += 16) {
        if (!sg.ok[g] || !sg.ok[g + 1]) {
            for (int k = e; k < e + 16; ++k) {
                const int w0 = et.w[2 * k], w1 = et.w[2 * k + 1], i = et.idx[k];
                outA[k] = sat16((rowA[i] * w0 + rowA[i + pix] * w1) >> 8);
                outB[k] = sat16((rowB[i] * w0 + rowB[i + pix] * w1) >> 8);
            }
            continue;
        }
        linearPair16([&](const unsigned char *row, int k) { return sg.gather(row, g + k); },
                     et.w + 2 * e, rowA, rowB, outA + e, outB + e);
    }
    for (; e < nE; ++e) {
        const int w0 = et.w[2 * e], w1 = et.w[2 * e + 1], i = et.idx[e];
        outA[e] = sat16((rowA[i] * w0 + rowA[i + pix] * w1) >> 8);
        outB[e] = sat16((rowB[i] * w0 + rowB[i + pix] * w1) >> 8);
    }
}

constexpr int kLinearRowsPerPass = 4;

// Up to four destination rows (n) from the same two buffered rows h0, h1,
// row k with weight wy[k], in 16-bit lanes. Horizontal results lie in
// 0...16320, so with d = h1 - h0 the sum h0 (16384 - wy) + h1 wy is
// 16384 h1 - d (16384 - wy), and its >> 20 is
// (h1 + floor(2d (2wy - 32768) / 65536)) >> 6 (h1 is an integer): the high
// half of a 16-bit product, 2d and 2wy - 32768 both within 16 bits.
void linearColumns(const int16_t *h0, const int16_t *h1, const int *wy, int n, int nE,
                   unsigned char *const *dst) {
    __m256i m[kLinearRowsPerPass];
    for (int k = 0; k < n; ++k) m[k] = _mm256_set1_epi16(static_cast<int16_t>(2 * wy[k] - 32768));
    auto row16 = [](__m256i b, __m256i d2, __m256i mk) {
        return _mm256_srai_epi16(_mm256_add_epi16(b, _mm256_mulhi_epi16(d2, mk)), 6);
    };
    int e = 0;
    for (; e + 32 <= nE; e += 32) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h0 + e));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h0 + e + 16));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h1 + e));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h1 + e + 16));
        const __m256i d0 = _mm256_slli_epi16(_mm256_sub_epi16(b0, a0), 1);
        const __m256i d1 = _mm256_slli_epi16(_mm256_sub_epi16(b1, a1), 1);
        for (int k = 0; k < n; ++k) {
            const __m256i v8 = _mm256_packus_epi16(row16(b0, d0, m[k]), row16(b1, d1, m[k]));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst[k] + e),
                                _mm256_permute4x64_epi64(v8, 0xD8));
        }
    }
    for (; e + 16 <= nE; e += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h0 + e));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h1 + e));
        const __m256i d = _mm256_slli_epi16(_mm256_sub_epi16(b, a), 1);
        for (int k = 0; k < n; ++k) {
            const __m256i v16 = row16(b, d, m[k]);
            const __m256i v8 = _mm256_permute4x64_epi64(_mm256_packus_epi16(v16, v16), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst[k] + e), _mm256_castsi256_si128(v8));
        }
    }
    for (; e < nE; ++e)
        for (int k = 0; k < n; ++k) {
            const int v = (h0[e] * (kZoomOne - wy[k]) + h1[e] * wy[k]) >> 20;
            dst[k][e] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

}  // namespace

bool ownZoomLinear_8u_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    ElementTables et;
    ShuffleGroups sg;
    const int taps[2] = {0, pix};
    if (!et.build(a, true) || !sg.build(et.idx, nE, 8, taps, 2, a.srcRowElems)) return false;
    const auto *src = reinterpret_cast<const unsigned char *>(a.src);
    auto *dst = reinterpret_cast<unsigned char *>(a.dst);
    int16_t *b0 = static_cast<int16_t *>(a.buf[0]);
    int16_t *b1 = static_cast<int16_t *>(a.buf[1]);
    int prev = 0;
    for (int j = 0; j < a.height; ++j) {
        const int off = a.rowOff[j];
        if (j == 0 || (off != prev && off != prev + a.srcStride)) {
            linearRows2(et, sg, nE, pix, src + off, src + off + a.srcStride, b0, b1);
        } else if (off == prev + a.srcStride) {
            int16_t *t = b0;
            b0 = b1;
            b1 = t;
            linearRow(et, sg, nE, pix, src + off + a.srcStride, b1);
        }
        prev = off;
        // The next destination rows on the same source rows are formed in the same pass.
        int n = 1;
        while (n < kLinearRowsPerPass && j + n < a.height && a.rowOff[j + n] == off) ++n;
        unsigned char *rows[kLinearRowsPerPass];
        for (int k = 0; k < n; ++k)
            rows[k] = dst + static_cast<std::ptrdiff_t>(j + k) * a.dstStride;
        linearColumns(b0, b1, a.yW + j, n, nE, rows);
        j += n - 1;
    }
    return true;
}

namespace {

// Nearest neighbour on bytes: element e of size bytes is bytes
// e * size ... e * size + size - 1 of the row, gathered 16 at a time.
template <int kSize>
bool nnBytes(const ZoomKernelArgs &a) {
    const int nE = a.width * a.nCh, nB = nE * kSize;
    ElementTables et;
    if (!et.build(a, false)) return false;
    const int64_t bytes = static_cast<int64_t>(nB) * 4 + 64;
    void *block = bytes <= 0x7fffffff ? ownMalloc(static_cast<int>(bytes)) : nullptr;
    if (!block) return false;
    int *bidx = static_cast<int *>(block);
    for (int e = 0; e < nE; ++e)
        for (int k = 0; k < kSize; ++k) bidx[e * kSize + k] = et.idx[e] * kSize + k;
    ShuffleGroups sg;
    const int tap = 0;
    if (!sg.build(bidx, nB, 16, &tap, 1, a.srcRowElems * kSize)) {
        ownFree(block);
        return false;
    }
    const auto *src = reinterpret_cast<const unsigned char *>(a.src);
    auto *dst = reinterpret_cast<unsigned char *>(a.dst);
    const std::ptrdiff_t dstStep = static_cast<std::ptrdiff_t>(a.dstStride) * kSize;
    for (int j = 0; j < a.height; ++j) {
        unsigned char *drow = dst + j * dstStep;
        // A repeated source row gives the previous destination row again.
        if (j > 0 && a.rowOff[j] == a.rowOff[j - 1]) {
            std::memcpy(drow, drow - dstStep, static_cast<size_t>(nB));
            continue;
        }
        const unsigned char *row = src + static_cast<std::ptrdiff_t>(a.rowOff[j]) * kSize;
        int b = 0;
        for (int g = 0; g < sg.count; ++g, b += 16) {
            if (sg.ok[g]) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(drow + b), sg.gather(row, g));
            } else {
                for (int k = b; k < b + 16; ++k) drow[k] = row[bidx[k]];
            }
        }
        for (; b < nB; ++b) drow[b] = row[bidx[b]];
    }
    ownFree(block);
    return true;
}

// Nearest neighbour on pixels of four bytes, each one 32-bit lane: eight
// destination pixels whose sources lie within eight pixels of the row are
// one 32-byte load and a lane permutation; other groups and the tail copy
// pixel by pixel.
bool nnPixels4(const ZoomKernelArgs &a) {
    const int W = a.width, groups = W / 8, rowPixels = a.srcRowElems / 4;
    // Per group: eight permutation lanes, the base pixel and the ok flag;
    // then the source pixel of every destination pixel.
    const int64_t bytes = static_cast<int64_t>(groups) * 40 + static_cast<int64_t>(W) * 4 + 64;
    if (bytes > 0x7fffffff) return false;
    OwnBlock block(ownMalloc(static_cast<int>(bytes)));
    if (!block.get()) return false;
    int *perm = static_cast<int *>(block.get());
    int *base = perm + 8 * static_cast<int64_t>(groups);
    int *okg = base + groups;
    int *pix = okg + groups;
    for (int i = 0; i < W; ++i) pix[i] = a.colIdx[i] / 4;
    int lead = 0;
    for (int g = 0; g < groups; ++g) {
        const int *p = pix + 8 * g;
        int mn = p[0], mx = p[0];
        for (int k = 1; k < 8; ++k) mn = minInt(mn, p[k]), mx = maxInt(mx, p[k]);
        // Near the row's end the load starts early enough to stay in it.
        okg[g] = mn >= 0 && mx - mn < 8 && mx < rowPixels && rowPixels >= 8;
        if (okg[g]) mn = minInt(mn, rowPixels - 8);
        base[g] = mn;
        for (int k = 0; k < 8; ++k) perm[8 * g + k] = p[k] - mn;
        if (lead == g && okg[g]) ++lead;
    }
    const auto *src = reinterpret_cast<const unsigned char *>(a.src);
    auto *dst = reinterpret_cast<unsigned char *>(a.dst);
    const std::ptrdiff_t dstStep = a.dstStride;
    for (int j = 0; j < a.height; ++j) {
        unsigned char *drow = dst + j * dstStep;
        if (j > 0 && a.rowOff[j] == a.rowOff[j - 1]) {
            std::memcpy(drow, drow - dstStep, static_cast<size_t>(W) * 4);
            continue;
        }
        const unsigned char *row = src + a.rowOff[j];
        auto group = [&](int g) {
            const __m256i v = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(row + 4 * static_cast<std::ptrdiff_t>(base[g])));
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(perm + 8 * g));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(drow + 32 * g),
                                _mm256_permutevar8x32_epi32(v, q));
        };
        int g = 0;
        for (; g < lead; ++g) group(g);
        for (; g < groups; ++g) {
            if (okg[g]) {
                group(g);
                continue;
            }
            for (int i = 8 * g; i < 8 * g + 8; ++i) std::memcpy(drow + 4 * i, row + 4 * pix[i], 4);
        }
        for (int i = 8 * groups; i < W; ++i) std::memcpy(drow + 4 * i, row + 4 * pix[i], 4);
    }
    return true;
}

}  // namespace

bool ownZoomNN_8u_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    if (a.nCh == 4 && a.srcPixStep == 4) return nnPixels4(a);
    return nnBytes<1>(a);
}

bool ownZoomNN_16u_Px_avx2(const ZoomKernelArgs &a) {
    return !(a.mask || a.dstPixStep != a.nCh) && nnBytes<2>(a);
}

bool ownZoomNN_32f_Px_avx2(const ZoomKernelArgs &a) {
    return !(a.mask || a.dstPixStep != a.nCh) && nnBytes<4>(a);
}

namespace {

// Per-element cubic weights of the column fractions.
struct CubicColumns {
    void *block = nullptr;
    float *a = nullptr, *b = nullptr, *c = nullptr;
    double *w = nullptr;  // (a, b, c) as doubles, in groups of four elements
    ~CubicColumns() { ownFree(block); }
    bool build(const ZoomKernelArgs &k) {
        const int64_t nE = static_cast<int64_t>(k.width) * k.nCh;
        const int64_t bytes = nE * 36 + 128;
        if (bytes > 0x7fffffff) return false;
        block = ownMalloc(static_cast<int>(bytes));
        if (!block) return false;
        w = static_cast<double *>(block);
        a = reinterpret_cast<float *>(w + 3 * nE + 12);
        b = a + nE;
        c = b + nE;
        for (int i = 0, e = 0; i < k.width; ++i) {
            const CubicWeights cw = ownCubicWeights(k.xF[i]);
            for (int ch = 0; ch < k.nCh; ++ch, ++e) {
                a[e] = cw.a, b[e] = cw.b, c[e] = cw.c;
                double *g = w + 12 * (e / 4) + e % 4;
                g[0] = cw.a, g[4] = cw.b, g[8] = cw.c;
            }
        }
        return true;
    }
};

// pm1 + a d1 + b d2 + c d3 in double, four lanes at a time.
inline __m256d cubicSumD(__m128 pm1, __m128 d1, __m128 d2, __m128 d3, __m256d a, __m256d b,
                         __m256d c) {
    __m256d v = _mm256_add_pd(_mm256_cvtps_pd(pm1), _mm256_mul_pd(a, _mm256_cvtps_pd(d1)));
    v = _mm256_add_pd(v, _mm256_mul_pd(b, _mm256_cvtps_pd(d2)));
    return _mm256_add_pd(v, _mm256_mul_pd(c, _mm256_cvtps_pd(d3)));
}
inline __m256d cubicSumI(__m128i pm1, __m128i d1, __m128i d2, __m128i d3, __m256d a, __m256d b,
                         __m256d c) {
    __m256d v = _mm256_add_pd(_mm256_cvtepi32_pd(pm1), _mm256_mul_pd(a, _mm256_cvtepi32_pd(d1)));
    v = _mm256_add_pd(v, _mm256_mul_pd(b, _mm256_cvtepi32_pd(d2)));
    return _mm256_add_pd(v, _mm256_mul_pd(c, _mm256_cvtepi32_pd(d3)));
}
inline __m256d cubicSum(__m128 pm1, __m128 d1, __m128 d2, __m128 d3, __m128 a, __m128 b, __m128 c) {
    return cubicSumD(pm1, d1, d2, d3, _mm256_cvtps_pd(a), _mm256_cvtps_pd(b), _mm256_cvtps_pd(c));
}

struct Differences {
    __m256 d1, d2, d3;
};
inline Differences differences(__m256 pm1, __m256 p0, __m256 p1, __m256 p2) {
    Differences d;
    d.d1 = _mm256_sub_ps(p0, pm1);
    d.d2 = _mm256_sub_ps(_mm256_sub_ps(p1, p0), d.d1);
    d.d3 = _mm256_sub_ps(
        _mm256_sub_ps(_mm256_add_ps(p0, p2), _mm256_mul_ps(_mm256_set1_ps(2.0f), p1)), d.d2);
    return d;
}

// Eight horizontal results from the gathered (pm1, p0) and (p1, p2) bytes.
// Byte samples: the differences are small integers, exact in 32-bit lanes
// as in float, and convert to double exactly.
inline void cubic8(__m128i ga, __m128i gb, const double *wg, float *out) {
    const __m256i pm1 = _mm256_cvtepu8_epi32(ga), p0 = _mm256_cvtepu8_epi32(_mm_srli_si128(ga, 8));
    const __m256i p1 = _mm256_cvtepu8_epi32(gb), p2 = _mm256_cvtepu8_epi32(_mm_srli_si128(gb, 8));
    const __m256i d1 = _mm256_sub_epi32(p0, pm1);
    const __m256i d2 = _mm256_sub_epi32(_mm256_sub_epi32(p1, p0), d1);
    const __m256i d3 =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(p0, p2), _mm256_add_epi32(p1, p1)), d2);
    const __m256d v0 =
        cubicSumI(_mm256_castsi256_si128(pm1), _mm256_castsi256_si128(d1),
                  _mm256_castsi256_si128(d2), _mm256_castsi256_si128(d3), _mm256_loadu_pd(wg),
                  _mm256_loadu_pd(wg + 4), _mm256_loadu_pd(wg + 8));
    const __m256d v1 =
        cubicSumI(_mm256_extracti128_si256(pm1, 1), _mm256_extracti128_si256(d1, 1),
                  _mm256_extracti128_si256(d2, 1), _mm256_extracti128_si256(d3, 1),
                  _mm256_loadu_pd(wg + 12), _mm256_loadu_pd(wg + 16), _mm256_loadu_pd(wg + 20));
    _mm256_storeu_ps(out, _mm256_set_m128(_mm256_cvtpd_ps(v1), _mm256_cvtpd_ps(v0)));
}

void cubicRow(const ElementTables &et, const CubicColumns &cw, const ShuffleGroups &lo,
              const ShuffleGroups &hi, int nE, int pix, const unsigned char *row, float *out) {
    // cw.w holds the weights in groups of four elements: 24 doubles per 8.
    const int single = lo.leadSingle < hi.leadSingle ? lo.leadSingle : hi.leadSingle;
    int g = 0;
    for (; g < single; ++g)
        cubic8(lo.gather1(row, g), hi.gather1(row, g), cw.w + 24 * g, out + 8 * g);
    for (; g < lo.count; ++g) {
        const int e = 8 * g;
        if (lo.ok[g] && hi.ok[g]) {
            cubic8(lo.gather(row, g), hi.gather(row, g), cw.w + 24 * g, out + e);
            continue;
        }
        for (int k = e; k < e + 8; ++k) {
            const unsigned char *s = row + et.idx[k];
            out[k] = static_cast<float>(
                ownCubicValue(s[-pix], s[0], s[pix], s[2 * pix], {cw.a[k], cw.b[k], cw.c[k]}));
        }
    }
    for (int e = 8 * lo.count; e < nE; ++e) {
        const unsigned char *s = row + et.idx[e];
        out[e] = static_cast<float>(
            ownCubicValue(s[-pix], s[0], s[pix], s[2 * pix], {cw.a[e], cw.b[e], cw.c[e]}));
    }
}

inline __m128i floorEpsLanes(__m256d v) {
    return _mm256_cvtpd_epi32(
        _mm256_sub_pd(_mm256_add_pd(v, _mm256_set1_pd(0.00001)), _mm256_set1_pd(0.5)));
}

// The 8-bit vertical pass decides floorEps(v) from a float estimate of v
// when that is safe: where the estimate's distance to the nearest integer
// exceeds the row's error bound (RowWeights) its floor is the reference's
// result. Vectors with a lane closer than that are recomputed in double
// exactly as the reference does.
constexpr int kCubicRowsPerPass = 4;

// Weights of one destination row and the error bound of its float
// estimates. With m[k] the largest magnitude in buffered row k, every lane
// has |pm1| <= m0, |d1| <= m0 + m1, |d2| <= m1 + m2 + |d1|,
// |d3| <= m1 + 2 m2 + m3 + |d2|, so S = |pm1| + |a d1| + |b d2| + |c d3| + 1 is
// below the row's S computed from these (in double, with a margin for the
// float rounding of the differences). The float sum plus 0.00001 then lies
// within 8 S 2^-24 of the reference's double value plus 0.00001; the bound
// used is S 2^-20.
struct RowWeights {
    CubicWeights w;
    __m128 a, b, c;
    __m256 a8, b8, c8, bound;
    RowWeights() = default;
    RowWeights(float u, const float m[4]) : w(ownCubicWeights(u)) {
        a = _mm_set1_ps(w.a), b = _mm_set1_ps(w.b), c = _mm_set1_ps(w.c);
        a8 = _mm256_set1_ps(w.a), b8 = _mm256_set1_ps(w.b), c8 = _mm256_set1_ps(w.c);
        const double d1 = static_cast<double>(m[0]) + m[1];
        const double d2 = static_cast<double>(m[1]) + m[2] + d1;
        const double d3 = static_cast<double>(m[1]) + 2.0 * m[2] + m[3] + d2;
        const double s = (m[0] + absF(w.a) * d1 + absF(w.b) * d2 + absF(w.c) * d3) * 1.001 + 1.0;
        const double lim = s / 1048576.0;
        // Past 0.25 the test could pass a lane wrongly; such rows always
        // take the exact path.
        bound = _mm256_set1_ps(lim < 0.25 ? static_cast<float>(lim) : 0.5f);
    }
    static double absF(float v) { return v < 0 ? -static_cast<double>(v) : v; }
};

// The largest magnitude of a buffered row.
float rowMaxAbs(const float *row, int nE) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 acc = _mm256_setzero_ps();
    int e = 0;
    for (; e + 8 <= nE; e += 8)
        acc = _mm256_max_ps(acc, _mm256_and_ps(_mm256_loadu_ps(row + e), absMask));
    float lanes[8];
    _mm256_storeu_ps(lanes, acc);
    float m = 0.0f;
    for (int k = 0; k < 8; ++k) m = lanes[k] > m ? lanes[k] : m;
    for (; e < nE; ++e) {
        const float v = row[e] < 0 ? -row[e] : row[e];
        m = v > m ? v : m;
    }
    return m;
}

// Eight 8-bit results of one destination row from the differences of the
// four buffered rows.
inline void cubicStore8(__m256 pm1, const Differences &d, const RowWeights &rw,
                        unsigned char *dst) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 ta = _mm256_mul_ps(rw.a8, d.d1), tb = _mm256_mul_ps(rw.b8, d.d2),
                 tc = _mm256_mul_ps(rw.c8, d.d3);
    const __m256 tf = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(pm1, ta), tb), tc),
                                    _mm256_set1_ps(0.00001f));
    const __m256 bound = rw.bound;
    const __m256 fl = _mm256_floor_ps(tf);
    const __m256 f = _mm256_sub_ps(tf, fl);
    const __m256 unsafe = _mm256_or_ps(_mm256_cmp_ps(f, bound, _CMP_LE_OQ),
                                       _mm256_cmp_ps(f, _mm256_sub_ps(one, bound), _CMP_GE_OQ));
    __m128i lo, hi;
    if (_mm256_movemask_ps(unsafe) == 0) {
        const __m256i r = _mm256_cvtps_epi32(fl);
        lo = _mm256_castsi256_si128(r);
        hi = _mm256_extracti128_si256(r, 1);
    } else {
        lo = floorEpsLanes(cubicSum(_mm256_castps256_ps128(pm1), _mm256_castps256_ps128(d.d1),
                                    _mm256_castps256_ps128(d.d2), _mm256_castps256_ps128(d.d3),
                                    rw.a, rw.b, rw.c));
        hi = floorEpsLanes(cubicSum(_mm256_extractf128_ps(pm1, 1), _mm256_extractf128_ps(d.d1, 1),
                                    _mm256_extractf128_ps(d.d2, 1), _mm256_extractf128_ps(d.d3, 1),
                                    rw.a, rw.b, rw.c));
    }
    const __m128i r16 = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(r16, r16));
}

// Up to four destination rows (n) from the same four buffered rows: the
// differences do not depend on the fraction, so they are formed once.
void cubicColumns(float *const b[4], const RowWeights *rw, int n, int nE,
                  unsigned char *const *dst) {
    int e = 0;
    for (; e + 8 <= nE; e += 8) {
        const __m256 pm1 = _mm256_loadu_ps(b[0] + e);
        const Differences d = differences(pm1, _mm256_loadu_ps(b[1] + e), _mm256_loadu_ps(b[2] + e),
                                          _mm256_loadu_ps(b[3] + e));
        for (int k = 0; k < n; ++k) cubicStore8(pm1, d, rw[k], dst[k] + e);
    }
    for (; e < nE; ++e)
        for (int k = 0; k < n; ++k) {
            const int v = ownFloorEps(ownCubicValue(b[0][e], b[1][e], b[2][e], b[3][e], rw[k].w));
            dst[k][e] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

}  // namespace

bool ownZoomCubic_8u_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    ElementTables et;
    CubicColumns cw;
    ShuffleGroups lo, hi;
    const int tapsLo[2] = {-pix, 0}, tapsHi[2] = {pix, 2 * pix};
    if (!et.build(a, false) || !cw.build(a) ||
        !lo.build(et.idx, nE, 8, tapsLo, 2, a.srcRowElems, true) ||
        !hi.build(et.idx, nE, 8, tapsHi, 2, a.srcRowElems, true))
        return false;
    const auto *src = reinterpret_cast<const unsigned char *>(a.src);
    auto *dst = reinterpret_cast<unsigned char *>(a.dst);
    float *b[4] = {static_cast<float *>(a.buf[0]), static_cast<float *>(a.buf[1]),
                   static_cast<float *>(a.buf[2]), static_cast<float *>(a.buf[3])};
    const int stride = a.srcStride;
    float m[4] = {0, 0, 0, 0};
    int prev = 0;
    for (int j = 0; j < a.height; ++j) {
        const int off = a.rowOff[j];
        for (int r = ownZoomCubicAdvance(b, m, j, off, &prev, stride); r < 4; ++r) {
            cubicRow(et, cw, lo, hi, nE, pix, src + off + (r - 1) * stride, b[r]);
            m[r] = rowMaxAbs(b[r], nE);
        }
        // The next destination rows on the same source rows are formed in the same pass.
        int n = 1;
        while (n < kCubicRowsPerPass && j + n < a.height && a.rowOff[j + n] == off) ++n;
        RowWeights rw[kCubicRowsPerPass];
        unsigned char *rows[kCubicRowsPerPass];
        for (int k = 0; k < n; ++k) {
            rw[k] = RowWeights(a.yF[j + k], m);
            rows[k] = dst + static_cast<std::ptrdiff_t>(j + k) * a.dstStride;
        }
        cubicColumns(b, rw, n, nE, rows);
        j += n - 1;
    }
    return true;
}

namespace {

// The cubic row cache of the 16- and 32-bit kernels: rows r - 1 ... r + 2
// for each destination row, moving rows already filtered into place.
template <class Src, class Filter, class Column>
void cubicRows(const ZoomKernelArgs &a, Filter filter, Column column) {
    const Src *src = reinterpret_cast<const Src *>(a.src);
    Src *dst = reinterpret_cast<Src *>(a.dst);
    float *b[4] = {static_cast<float *>(a.buf[0]), static_cast<float *>(a.buf[1]),
                   static_cast<float *>(a.buf[2]), static_cast<float *>(a.buf[3])};
    const int stride = a.srcStride;
    int prev = 0;
    for (int j = 0; j < a.height; ++j) {
        const int off = a.rowOff[j];
        for (int r = ownZoomCubicAdvance(b, nullptr, j, off, &prev, stride); r < 4; ++r)
            filter(src + off + (r - 1) * stride, b[r]);
        column(b, ownCubicWeights(a.yF[j]), dst + static_cast<std::ptrdiff_t>(j) * a.dstStride);
    }
}

// Four horizontal results from 32-bit lanes of samples (exact integers or
// floats) already differenced as the reference does.
inline void cubicStore4(__m256d v, float *out) { _mm_storeu_ps(out, _mm256_cvtpd_ps(v)); }

void cubicRow16(const ElementTables &et, const CubicColumns &cw, const ShuffleGroups &lo,
                const ShuffleGroups &hi, int nE, int pix, const uint16_t *row, float *out) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(row);
    int g = 0;
    for (; g < lo.count; ++g) {
        const int e = 4 * g;
        if (lo.ok[g] && hi.ok[g]) {
            // 16-bit samples: integer differences below 2^20, exact as in float.
            const __m256i pp = _mm256_cvtepu16_epi32(lo.gather(bytes, g));  // pm1 x4, p0 x4
            const __m256i qq = _mm256_cvtepu16_epi32(hi.gather(bytes, g));  // p1 x4, p2 x4
            const __m128i pm1 = _mm256_castsi256_si128(pp), p0 = _mm256_extracti128_si256(pp, 1);
            const __m128i p1 = _mm256_castsi256_si128(qq), p2 = _mm256_extracti128_si256(qq, 1);
            const __m128i d1 = _mm_sub_epi32(p0, pm1);
            const __m128i d2 = _mm_sub_epi32(_mm_sub_epi32(p1, p0), d1);
            const __m128i d3 =
                _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(p0, p2), _mm_add_epi32(p1, p1)), d2);
            const double *wg = cw.w + 12 * g;
            cubicStore4(cubicSumI(pm1, d1, d2, d3, _mm256_loadu_pd(wg), _mm256_loadu_pd(wg + 4),
                                  _mm256_loadu_pd(wg + 8)),
                        out + e);
            continue;
        }
        for (int k = e; k < e + 4; ++k) {
            const uint16_t *s = row + et.idx[k];
            out[k] = static_cast<float>(
                ownCubicValue(s[-pix], s[0], s[pix], s[2 * pix], {cw.a[k], cw.b[k], cw.c[k]}));
        }
    }
    for (int e = 4 * lo.count; e < nE; ++e) {
        const uint16_t *s = row + et.idx[e];
        out[e] = static_cast<float>(
            ownCubicValue(s[-pix], s[0], s[pix], s[2 * pix], {cw.a[e], cw.b[e], cw.c[e]}));
    }
}

void cubicRow32(const ElementTables &et, const CubicColumns &cw, int nE, int pix, const float *row,
                float *out) {
    int e = 0;
    for (; e + 4 <= nE; e += 4) {
        const __m128i ix = _mm_loadu_si128(reinterpret_cast<const __m128i *>(et.idx + e));
        const __m128 pm1 = _mm_i32gather_ps(row, _mm_sub_epi32(ix, _mm_set1_epi32(pix)), 4);
        const __m128 p0 = _mm_i32gather_ps(row, ix, 4);
        const __m128 p1 = _mm_i32gather_ps(row, _mm_add_epi32(ix, _mm_set1_epi32(pix)), 4);
        const __m128 p2 = _mm_i32gather_ps(row, _mm_add_epi32(ix, _mm_set1_epi32(2 * pix)), 4);
        const __m128 d1 = _mm_sub_ps(p0, pm1);
        const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p1, p0), d1);
        const __m128 d3 =
            _mm_sub_ps(_mm_sub_ps(_mm_add_ps(p0, p2), _mm_mul_ps(_mm_set1_ps(2.0f), p1)), d2);
        const double *wg = cw.w + 3 * e;
        cubicStore4(cubicSumD(pm1, d1, d2, d3, _mm256_loadu_pd(wg), _mm256_loadu_pd(wg + 4),
                              _mm256_loadu_pd(wg + 8)),
                    out + e);
    }
    for (; e < nE; ++e) {
        const float *s = row + et.idx[e];
        out[e] = static_cast<float>(
            ownCubicValue(s[-pix], s[0], s[pix], s[2 * pix], {cw.a[e], cw.b[e], cw.c[e]}));
    }
}

// The vertical pass in double for every lane; kind 16 limits to 0...65535
// after the tolerant floor, kind 32 rounds to float.
template <int kKind, class Dst>
void cubicColumnExact(float *const b[4], const CubicWeights &w, int nE, Dst *dst) {
    const __m128 a = _mm_set1_ps(w.a), bb = _mm_set1_ps(w.b), c = _mm_set1_ps(w.c);
    int e = 0;
    for (; e + 4 <= nE; e += 4) {
        const __m128 pm1 = _mm_loadu_ps(b[0] + e), p0 = _mm_loadu_ps(b[1] + e);
        const __m128 p1 = _mm_loadu_ps(b[2] + e), p2 = _mm_loadu_ps(b[3] + e);
        const __m128 d1 = _mm_sub_ps(p0, pm1);
        const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p1, p0), d1);
        const __m128 d3 =
            _mm_sub_ps(_mm_sub_ps(_mm_add_ps(p0, p2), _mm_mul_ps(_mm_set1_ps(2.0f), p1)), d2);
        const __m256d v = cubicSum(pm1, d1, d2, d3, a, bb, c);
        if constexpr (kKind == 16) {
            const __m128i r = _mm_packus_epi32(floorEpsLanes(v), floorEpsLanes(v));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + e), r);
        } else {
            _mm_storeu_ps(reinterpret_cast<float *>(dst + e), _mm256_cvtpd_ps(v));
        }
    }
    for (; e < nE; ++e) {
        const double v = ownCubicValue(b[0][e], b[1][e], b[2][e], b[3][e], w);
        if constexpr (kKind == 16) {
            const int t = ownFloorEps(v);
            dst[e] = static_cast<Dst>(t < 0 ? 0 : t > 65535 ? 65535 : t);
        } else {
            dst[e] = static_cast<float>(v);
        }
    }
}

}  // namespace

bool ownZoomCubic_16u_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    ElementTables et;
    CubicColumns cw;
    ShuffleGroups lo, hi;
    if (!et.build(a, false) || !cw.build(a)) return false;
    void *block = ownMalloc(nE * 4 + 64);
    if (!block) return false;
    int *bidx = static_cast<int *>(block);
    for (int e = 0; e < nE; ++e) bidx[e] = 2 * et.idx[e];
    const int tapsLo[2] = {-2 * pix, 0}, tapsHi[2] = {2 * pix, 4 * pix};
    const bool built = lo.build(bidx, nE, 4, tapsLo, 2, 2 * a.srcRowElems, true, 2) &&
                       hi.build(bidx, nE, 4, tapsHi, 2, 2 * a.srcRowElems, true, 2);
    ownFree(block);
    if (!built) return false;
    cubicRows<uint16_t>(
        a, [&](const uint16_t *row, float *out) { cubicRow16(et, cw, lo, hi, nE, pix, row, out); },
        [&](float *const b[4], const CubicWeights &w, uint16_t *d) {
            cubicColumnExact<16>(b, w, nE, d);
        });
    return true;
}

bool ownZoomCubic_32f_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    ElementTables et;
    CubicColumns cw;
    if (!et.build(a, false) || !cw.build(a)) return false;
    cubicRows<float>(
        a, [&](const float *row, float *out) { cubicRow32(et, cw, nE, pix, row, out); },
        [&](float *const b[4], const CubicWeights &w, float *d) {
            cubicColumnExact<32>(b, w, nE, d);
        });
    return true;
}
