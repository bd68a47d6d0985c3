// AVX2 pixel-order zoom kernels: nearest neighbour of every depth, linear
// and cubic of 8-bit images (16-bit linear: zoom_linear_avx2.cpp; 32-bit
// linear and 16/32-bit cubic: zoom_deep_avx2.cpp).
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
#include <new>

#include "frame/memory.h"
#include "zoom/zoom.h"
#include "zoom/zoom_gather_avx2.h"
#include "zoom/zoom_row_pairs.h"
#include "zoom/zoom_table.h"

namespace {

// The row passes of the linear twin are inlined into it, whatever the
// compiler makes of the twin's size, so that a row's loop keeps the
// call's constants in registers.
#if defined(__GNUC__)
#  define ZOOM_ROW_PASS inline __attribute__((always_inline))
#else
#  define ZOOM_ROW_PASS inline
#endif

// Sixteen horizontal results of one row from groups g and g + 1.
template <class Gather>
inline __m256i linear16Of(Gather gather, const int16_t *w, const unsigned char *row) {
    const __m256i p0 = _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(gather(row, 0)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w))),
        8);
    const __m256i p1 = _mm256_srai_epi32(
        _mm256_madd_epi16(_mm256_cvtepu8_epi16(gather(row, 1)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + 16))),
        8);
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(p0, p1), 0xD8);
}

template <class Gather>
inline void linear16(Gather gather, const int16_t *w, const unsigned char *row, int16_t *out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), linear16Of(gather, w, row));
}

ZOOM_ROW_PASS void linearRow(const ElementTables &elements, const ShuffleGroups &groups, int nE,
                             int pix, const unsigned char *row, int16_t *out) {
    const GroupTables sg = groups.tables();
    const ElementView et = elements.view();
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
ZOOM_ROW_PASS void linearRows2(const ElementTables &elements, const ShuffleGroups &groups, int nE,
                               int pix, const unsigned char *rowA, const unsigned char *rowB,
                               int16_t *outA, int16_t *outB) {
    const GroupTables sg = groups.tables();
    const ElementView et = elements.view();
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
ZOOM_ROW_PASS void linearColumns(const int16_t *h0, const int16_t *h1, const int *wy, int n, int nE,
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

// Linear on four-channel pixels, each one 32-bit lane: the s0 and the s1
// pixels of eight destination pixels are lane permutations of one 32-byte
// window where they lie within eight pixels of the row (as in
// enlargements). With w0 = 16384 - w1 and e = s1 - s0, (s0 w0 + s1 w1) >> 8
// is 64 s1 + floor(128e (2 w1 - 32768) / 65536), the high half of a 16-bit
// product (128e and 2 w1 - 32768 both within 16 bits); results lie in
// 0...16320, where the reference's saturation does nothing.
struct LinearPixels4 {
    OwnBlock block;
    int groups = 0;
    int *perm = nullptr;   // per group the eight s0 lanes, then the eight s1 lanes
    int16_t *w = nullptr;  // per group 2 w1 - 32768 of each of its 32 elements
    int *base = nullptr;
    unsigned char *ok = nullptr;  // 0: the group runs element by element

    // False when more groups miss their window than a few at the row's end
    // would, or without memory; the call then takes the shuffle groups.
    bool build(const ZoomKernelArgs &a) {
        groups = a.width / 8;
        const int rowPixels = a.srcRowElems / 4;
        const int64_t bytes = static_cast<int64_t>(groups) * (64 + 64 + 4 + 1) + 64;
        if (groups == 0 || bytes > 0x7fffffff) return false;
        block.reset(ownMalloc(static_cast<int>(bytes)));
        if (!block.get()) return false;
        perm = static_cast<int *>(block.get());
        w = reinterpret_cast<int16_t *>(perm + 16 * static_cast<int64_t>(groups));
        base = reinterpret_cast<int *>(w + 32 * static_cast<int64_t>(groups));
        ok = reinterpret_cast<unsigned char *>(base + groups);
        int misses = 0;
        for (int g = 0; g < groups; ++g) {
            const int *c = a.colIdx + 8 * g;
            int mn = c[0] / 4, mx = mn;
            for (int k = 1; k < 8; ++k) mn = minInt(mn, c[k] / 4), mx = maxInt(mx, c[k] / 4);
            ++mx;  // the s1 pixel
            ok[g] = mn >= 0 && mx - mn < 8 && mx < rowPixels && rowPixels >= 8;
            misses += !ok[g];
            base[g] = ok[g] ? minInt(mn, rowPixels - 8) : 0;
            for (int k = 0; k < 8; ++k) {
                perm[16 * g + k] = ok[g] ? c[k] / 4 - base[g] : 0;
                perm[16 * g + 8 + k] = ok[g] ? c[k] / 4 + 1 - base[g] : 0;
                const int16_t wk = static_cast<int16_t>(2 * a.xW[2 * (8 * g + k) + 1] - 32768);
                for (int ch = 0; ch < 4; ++ch) w[32 * g + 4 * k + ch] = wk;
            }
        }
        return misses <= 2 + groups / 32;
    }

    template <int kRows>
    void group(int g, const unsigned char *const *in, int16_t *const *out) const {
        const __m256i q0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(perm + 16 * g));
        const __m256i q1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(perm + 16 * g + 8));
        const __m256i wlo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + 32 * g));
        const __m256i whi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + 32 * g + 16));
        auto half = [](__m128i s0, __m128i s1, __m256i wh) {
            const __m256i a = _mm256_cvtepu8_epi16(s0), b = _mm256_cvtepu8_epi16(s1);
            const __m256i e = _mm256_slli_epi16(_mm256_sub_epi16(b, a), 7);
            return _mm256_add_epi16(_mm256_slli_epi16(b, 6), _mm256_mulhi_epi16(e, wh));
        };
        for (int r = 0; r < kRows; ++r) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(
                in[r] + 4 * static_cast<std::ptrdiff_t>(base[g])));
            const __m256i s0 = _mm256_permutevar8x32_epi32(v, q0);
            const __m256i s1 = _mm256_permutevar8x32_epi32(v, q1);
            int16_t *o = out[r] + 32 * g;
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o),
                                half(_mm256_castsi256_si128(s0), _mm256_castsi256_si128(s1), wlo));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i *>(o + 16),
                half(_mm256_extracti128_si256(s0, 1), _mm256_extracti128_si256(s1, 1), whi));
        }
    }

    template <int kRows>
    void rows(const ElementTables &et, int nE, const unsigned char *const *in,
              int16_t *const *out) const {
        for (int g = 0; g < groups; ++g) {
            if (ok[g]) {
                group<kRows>(g, in, out);
                continue;
            }
            for (int r = 0; r < kRows; ++r) elements(et, in[r], out[r], 32 * g, 32 * g + 32);
        }
        for (int r = 0; r < kRows; ++r) elements(et, in[r], out[r], 32 * groups, nE);
    }

    static void elements(const ElementTables &et, const unsigned char *row, int16_t *out, int e0,
                         int e1) {
        for (int e = e0; e < e1; ++e)
            out[e] =
                sat16((row[et.idx[e]] * et.w[2 * e] + row[et.idx[e] + 4] * et.w[2 * e + 1]) >> 8);
    }
};

// Reductions to about one half, on one channel and on four-channel pixels:
// a block of sixteen elements whose (s0, s1) pairs are the consecutive
// pieces of one 32-byte window (bytes 2k and 2k + 1; pixels 2k and 2k + 1)
// splits the window into its s0 and s1 lanes with a mask and a shift, or
// with one lane permutation, instead of gathering. (s0 w0 + s1 w1) >> 8 is
// then taken as 64 s1 + the high half of 128 (s1 - s0) (2 w1 - 32768), as
// for LinearPixels4.
struct HalvingPairs {
    OwnBlock block;
    int blocks = 0;        // of sixteen elements
    int16_t *w = nullptr;  // 2 w1 - 32768 per element of the blocks
    unsigned char *ok = nullptr;

    // False when the call has too few such blocks to take them, or
    // without memory.
    bool build(const ZoomKernelArgs &a, const ElementTables &et) {
        const int pix = a.srcPixStep;
        if (a.nCh != pix || (pix != 1 && pix != 4)) return false;
        // Only a step of about two source pixels per destination pixel can
        // give such blocks.
        const int64_t span = a.width > 1 ? a.colIdx[a.width - 1] / pix - a.colIdx[0] / pix : 0;
        if (a.width < 16 || 8 * span < 15 * int64_t{a.width - 1} ||
            8 * span > 17 * int64_t{a.width - 1})
            return false;
        blocks = a.width * a.nCh / 16;
        const int64_t bytes = static_cast<int64_t>(blocks) * 33 + 64;
        if (blocks == 0 || bytes > 0x7fffffff) return false;
        block.reset(ownMalloc(static_cast<int>(bytes)));
        if (!block.get()) return false;
        w = static_cast<int16_t *>(block.get());
        ok = reinterpret_cast<unsigned char *>(w + 16 * static_cast<int64_t>(blocks));
        int pairs = 0;
        for (int b = 0; b < blocks; ++b) {
            const int *idx = et.idx + 16 * b;
            bool fits = idx[0] >= 0 && static_cast<int64_t>(idx[0]) + 32 <= a.srcRowElems;
            for (int k = 0; k < 16; ++k) {
                fits = fits && idx[k] == idx[0] + (k / pix) * 2 * pix + k % pix;
                w[16 * b + k] = static_cast<int16_t>(2 * et.w[2 * (16 * b + k) + 1] - 32768);
            }
            ok[b] = fits;
            pairs += fits;
        }
        return 2 * pairs >= blocks;
    }

    template <int kPix>
    static __m256i pairs16(const unsigned char *row, const int16_t *w) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
        __m256i s0, s1;
        if (kPix == 1) {
            s0 = _mm256_and_si256(v, _mm256_set1_epi16(0xFF));
            s1 = _mm256_srli_epi16(v, 8);
        } else {
            const __m256i p =
                _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
            s0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(p));
            s1 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(p, 1));
        }
        const __m256i e = _mm256_slli_epi16(_mm256_sub_epi16(s1, s0), 7);
        return _mm256_add_epi16(
            _mm256_slli_epi16(s1, 6),
            _mm256_mulhi_epi16(e, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w))));
    }
};

}  // namespace

namespace {

// The column tables of the linear twin.
struct Linear8Columns : ZoomColumns {
    ElementTables et;
    LinearPixels4 lp;
    ShuffleGroups sg;
    HalvingPairs hp;
    bool pixels4 = false, halving = false;
    bool build(const ZoomKernelArgs &a) {
        const int nE = a.width * a.nCh, pix = a.srcPixStep;
        const int taps[2] = {0, pix};
        if (!et.build(a, true)) return false;
        pixels4 = a.nCh == 4 && pix == 4 && lp.build(a);
        if (pixels4) return true;
        if (!sg.build(et.idx, nE, 8, taps, 2, a.srcRowElems)) return false;
        halving = hp.build(a, et);
        return true;
    }
};

// The horizontal result of element e of row.
inline int linearElement(const ElementTables &et, int pix, const unsigned char *row, int e) {
    return sat16((row[et.idx[e]] * et.w[2 * e] + row[et.idx[e] + pix] * et.w[2 * e + 1]) >> 8);
}

// A destination row whose two source rows r0, r1 no neighbouring row
// reads (as in reductions): sixteen elements at a time, both rows'
// horizontal results stay in registers and go straight into the vertical
// pass of linearColumns, without the row buffers. kPix: the halving pairs'
// pixel size, 0 without them.
template <int kPix>
void fusedRow(const Linear8Columns &t, int nE, int pix, const unsigned char *r0,
              const unsigned char *r1, int wy, unsigned char *d) {
    const ElementTables &et = t.et;
    const ShuffleGroups &sg = t.sg;
    const int *idx = et.idx;
    const int16_t *hw = t.hp.w;
    const unsigned char *pairs = t.hp.ok;
    const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(2 * wy - 32768));
    const int blocks = nE / 16;
    for (int b = 0; b < blocks; ++b) {
        const int e = 16 * b;
        __m256i h0, h1;
        if (kPix != 0 && pairs[b]) {
            h0 = HalvingPairs::pairs16<kPix>(r0 + idx[e], hw + e);
            h1 = HalvingPairs::pairs16<kPix>(r1 + idx[e], hw + e);
        } else if (sg.ok[2 * b] && sg.ok[2 * b + 1]) {
            const auto gather = [&](const unsigned char *row, int k) {
                return sg.gather(row, 2 * b + k);
            };
            h0 = linear16Of(gather, et.w + 2 * e, r0);
            h1 = linear16Of(gather, et.w + 2 * e, r1);
        } else {
            alignas(32) int16_t x0[16], x1[16];
            for (int k = 0; k < 16; ++k) {
                x0[k] = static_cast<int16_t>(linearElement(et, pix, r0, e + k));
                x1[k] = static_cast<int16_t>(linearElement(et, pix, r1, e + k));
            }
            h0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(x0));
            h1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(x1));
        }
        const __m256i d2 = _mm256_slli_epi16(_mm256_sub_epi16(h1, h0), 1);
        const __m256i v = _mm256_srai_epi16(_mm256_add_epi16(h1, _mm256_mulhi_epi16(d2, m)), 6);
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(d + e),
            _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
    }
    for (int e = 16 * blocks; e < nE; ++e) {
        const int v = (linearElement(et, pix, r0, e) * (kZoomOne - wy) +
                       linearElement(et, pix, r1, e) * wy) >>
                      20;
        d[e] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Tags of the kinds of tables.
const char kLinear8Kind = 0, kCubic8Kind = 0;

// The tables of the call a: those made for the call when they fit it,
// otherwise built into own (null without memory).
template <class Columns>
const Columns *columnsOf(const ZoomKernelArgs &a, const void *kind, Columns &own) {
    if (a.columns && a.columns->fits(kind, a)) return static_cast<const Columns *>(a.columns);
    return own.build(a) ? &own : nullptr;
}

template <class Columns>
ZoomColumns *makeColumns(const ZoomKernelArgs &a, const void *kind) {
    Columns *c = new (std::nothrow) Columns;
    if (!c) return nullptr;
    if (!c->build(a)) {
        delete c;
        return nullptr;
    }
    c->from(kind, a);
    return c;
}

// The linear twin over `planes` planes of the call (1 for pixel order),
// its tables built once.
bool linear8(const ZoomKernelArgs &a, int planes) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    Linear8Columns own;
    const Linear8Columns *t = columnsOf(a, &kLinear8Kind, own);
    if (!t) return false;
    const ElementTables &et = t->et;
    const LinearPixels4 &lp = t->lp;
    const ShuffleGroups &sg = t->sg;
    const bool pixels4 = t->pixels4;
    const auto columns = [&](const int16_t *h0, const int16_t *h1, int j, int n, unsigned char *d) {
        unsigned char *rows[kLinearRowsPerPass];
        for (int k = 0; k < n; ++k) rows[k] = d + static_cast<std::ptrdiff_t>(k) * a.dstStride;
        linearColumns(h0, h1, a.yW + j, n, nE, rows);
    };
    for (int c = 0; c < planes; ++c) {
        const auto *src = reinterpret_cast<const unsigned char *>(a.src) +
                          static_cast<std::ptrdiff_t>(c) * a.srcPlane;
        auto *dst =
            reinterpret_cast<unsigned char *>(a.dst) + static_cast<std::ptrdiff_t>(c) * a.dstPlane;
        if (t->halving) {
            // The row cache of linearRowPairs, where a row whose source rows
            // neither its neighbours nor the buffers hold is formed fused.
            const auto fused = pix == 1 ? fusedRow<1> : fusedRow<4>;
            int16_t *b0 = static_cast<int16_t *>(a.buf[0]);
            int16_t *b1 = static_cast<int16_t *>(a.buf[1]);
            const int stride = a.srcStride;
            int prev = 0;
            bool held = false;
            for (int j = 0; j < a.height;) {
                const int off = a.rowOff[j];
                const bool kept = held && (off == prev || off == prev + stride);
                const bool shared =
                    j + 1 < a.height && (a.rowOff[j + 1] == off || a.rowOff[j + 1] == off + stride);
                unsigned char *d = dst + static_cast<std::ptrdiff_t>(j) * a.dstStride;
                if (!kept && !shared) {
                    fused(*t, nE, pix, src + off, src + off + stride, a.yW[j], d);
                    held = false;
                    ++j;
                    continue;
                }
                if (!kept) {
                    linearRows2(et, sg, nE, pix, src + off, src + off + stride, b0, b1);
                } else if (off == prev + stride) {
                    int16_t *swap = b0;
                    b0 = b1;
                    b1 = swap;
                    linearRow(et, sg, nE, pix, src + off + stride, b1);
                }
                prev = off;
                held = true;
                int n = 1;
                while (n < kLinearRowsPerPass && j + n < a.height && a.rowOff[j + n] == off) ++n;
                columns(b0, b1, j, n, d);
                j += n;
            }
            continue;
        }
        // The next destination rows on the same source rows are formed in the same pass.
        linearRowPairs<kLinearRowsPerPass, unsigned char, int16_t>(
            a, src, dst,
            [&](const unsigned char *r0, const unsigned char *r1, int16_t *h0, int16_t *h1) {
                const unsigned char *in[2] = {r0, r1};
                int16_t *out[2] = {h0, h1};
                if (pixels4) lp.rows<2>(et, nE, in, out);
                else linearRows2(et, sg, nE, pix, r0, r1, h0, h1);
            },
            [&](const unsigned char *in, int16_t *out) {
                if (pixels4) lp.rows<1>(et, nE, &in, &out);
                else linearRow(et, sg, nE, pix, in, out);
            },
            columns);
    }
    return true;
}

}  // namespace

bool ownZoomLinear_8u_Px_avx2(const ZoomKernelArgs &a) { return linear8(a, 1); }

bool ownZoomLinear_8u_Pl_avx2(const ZoomKernelArgs &a) {
    return linear8(ownZoomPlaneArgs(a), a.nCh);
}

ZoomColumns *ownZoomLinear_8u_Px_avx2_columns(const ZoomKernelArgs &a) {
    return makeColumns<Linear8Columns>(a, &kLinear8Kind);
}

ZoomColumns *ownZoomLinear_8u_Pl_avx2_columns(const ZoomKernelArgs &a) {
    return makeColumns<Linear8Columns>(ownZoomPlaneArgs(a), &kLinear8Kind);
}

namespace {

// Nearest neighbour on bytes: element e of size bytes is bytes
// e * size ... e * size + size - 1 of the row, gathered 16 at a time.
// The column tables of nearest neighbour on bytes: the source byte of every
// destination byte and their shuffle groups.
template <int kSize>
struct NNBytesColumns : ZoomColumns {
    OwnBlock block;
    int *bidx = nullptr;
    ShuffleGroups sg;
    bool build(const ZoomKernelArgs &a) {
        const int nE = a.width * a.nCh, nB = nE * kSize;
        ElementTables et;
        if (!et.build(a, false)) return false;
        const int64_t bytes = static_cast<int64_t>(nB) * 4 + 64;
        if (bytes > 0x7fffffff) return false;
        block.reset(ownMalloc(static_cast<int>(bytes)));
        if (!block.get()) return false;
        bidx = block.as<int>();
        for (int e = 0; e < nE; ++e)
            for (int k = 0; k < kSize; ++k) bidx[e * kSize + k] = et.idx[e] * kSize + k;
        const int tap = 0;
        return sg.build(bidx, nB, 16, &tap, 1, a.srcRowElems * kSize);
    }
};

const char kNNBytesKind[3] = {0, 0, 0};  // per element size 1, 2, 4

template <int kSize>
bool nnBytes(const ZoomKernelArgs &a, int planes) {
    const int nE = a.width * a.nCh, nB = nE * kSize;
    NNBytesColumns<kSize> own;
    const NNBytesColumns<kSize> *t = columnsOf(a, &kNNBytesKind[kSize / 2], own);
    if (!t) return false;
    const int *bidx = t->bidx;
    const ShuffleGroups &sg = t->sg;
    const std::ptrdiff_t dstStep = static_cast<std::ptrdiff_t>(a.dstStride) * kSize;
    for (int c = 0; c < planes; ++c) {
        const auto *src = reinterpret_cast<const unsigned char *>(a.src) +
                          static_cast<std::ptrdiff_t>(c) * a.srcPlane * kSize;
        auto *dst = reinterpret_cast<unsigned char *>(a.dst) +
                    static_cast<std::ptrdiff_t>(c) * a.dstPlane * kSize;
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
    }
    return true;
}

// Nearest neighbour on pixels of four bytes, each one 32-bit lane: eight
// destination pixels whose sources lie within eight pixels of the row are
// one 32-byte load and a lane permutation; other groups and the tail copy
// pixel by pixel.
struct NNPixels4Columns : ZoomColumns {
    OwnBlock block;
    int *perm = nullptr, *base = nullptr, *okg = nullptr, *pix = nullptr;
    int lead = 0;
    bool build(const ZoomKernelArgs &a) {
        const int W = a.width, groups = W / 8, rowPixels = a.srcRowElems / 4;
        // Per group: eight permutation lanes, the base pixel and the ok flag;
        // then the source pixel of every destination pixel.
        const int64_t bytes = static_cast<int64_t>(groups) * 40 + static_cast<int64_t>(W) * 4 + 64;
        if (bytes > 0x7fffffff) return false;
        block.reset(ownMalloc(static_cast<int>(bytes)));
        if (!block.get()) return false;
        perm = static_cast<int *>(block.get());
        base = perm + 8 * static_cast<int64_t>(groups);
        okg = base + groups;
        pix = okg + groups;
        for (int i = 0; i < W; ++i) pix[i] = a.colIdx[i] / 4;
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
        return true;
    }
};

const char kNNPixels4Kind = 0;

bool nnPixels4(const ZoomKernelArgs &a) {
    const int W = a.width, groups = W / 8;
    NNPixels4Columns own;
    const NNPixels4Columns *t = columnsOf(a, &kNNPixels4Kind, own);
    if (!t) return false;
    const int *perm = t->perm, *base = t->base, *okg = t->okg, *pix = t->pix;
    const int lead = t->lead;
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
        // The next row on the same source row takes each group's store too.
        const bool twice = j + 1 < a.height && a.rowOff[j + 1] == a.rowOff[j];
        auto group = [&](int g) {
            const __m256i v = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(row + 4 * static_cast<std::ptrdiff_t>(base[g])));
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(perm + 8 * g));
            const __m256i r = _mm256_permutevar8x32_epi32(v, q);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(drow + 32 * g), r);
            if (twice) _mm256_storeu_si256(reinterpret_cast<__m256i *>(drow + dstStep + 32 * g), r);
        };
        int g = 0;
        for (; g < lead; ++g) group(g);
        for (; g < groups; ++g) {
            if (okg[g]) {
                group(g);
                continue;
            }
            for (int i = 8 * g; i < 8 * g + 8; ++i) std::memcpy(drow + 4 * i, row + 4 * pix[i], 4);
            if (twice) std::memcpy(drow + dstStep + 32 * g, drow + 32 * g, 32);
        }
        for (int i = 8 * groups; i < W; ++i) std::memcpy(drow + 4 * i, row + 4 * pix[i], 4);
        if (twice) {
            std::memcpy(drow + dstStep + 32 * groups, drow + 32 * groups,
                        static_cast<size_t>(W - 8 * groups) * 4);
            ++j;
        }
    }
    return true;
}

}  // namespace

bool ownZoomNN_8u_Px_avx2(const ZoomKernelArgs &a) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    if (a.nCh == 4 && a.srcPixStep == 4) return nnPixels4(a);
    return nnBytes<1>(a, 1);
}

ZoomColumns *ownZoomNN_8u_Px_avx2_columns(const ZoomKernelArgs &a) {
    if (a.nCh == 4 && a.srcPixStep == 4) return makeColumns<NNPixels4Columns>(a, &kNNPixels4Kind);
    return makeColumns<NNBytesColumns<1>>(a, &kNNBytesKind[0]);
}

ZoomColumns *ownZoomNN_8u_Pl_avx2_columns(const ZoomKernelArgs &a) {
    return makeColumns<NNBytesColumns<1>>(ownZoomPlaneArgs(a), &kNNBytesKind[0]);
}

bool ownZoomNN_16u_Px_avx2(const ZoomKernelArgs &a) {
    return !(a.mask || a.dstPixStep != a.nCh) && nnBytes<2>(a, 1);
}

bool ownZoomNN_32f_Px_avx2(const ZoomKernelArgs &a) {
    return !(a.mask || a.dstPixStep != a.nCh) && nnBytes<4>(a, 1);
}

bool ownZoomNN_8u_Pl_avx2(const ZoomKernelArgs &a) {
    const ZoomKernelArgs p = ownZoomPlaneArgs(a);
    return !(p.mask || p.dstPixStep != p.nCh) && nnBytes<1>(p, a.nCh);
}

bool ownZoomNN_16u_Pl_avx2(const ZoomKernelArgs &a) {
    const ZoomKernelArgs p = ownZoomPlaneArgs(a);
    return !(p.mask || p.dstPixStep != p.nCh) && nnBytes<2>(p, a.nCh);
}

bool ownZoomNN_32f_Pl_avx2(const ZoomKernelArgs &a) {
    const ZoomKernelArgs p = ownZoomPlaneArgs(a);
    return !(p.mask || p.dstPixStep != p.nCh) && nnBytes<4>(p, a.nCh);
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

void cubicRow(const ElementTables &elements, const CubicColumns &cw, const ShuffleGroups &loGroups,
              const ShuffleGroups &hiGroups, int nE, int pix, const unsigned char *row,
              float *out) {
    const GroupTables lo = loGroups.tables(), hi = hiGroups.tables();
    const ElementView et = elements.view();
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

namespace {

// The column tables of the cubic twin.
struct Cubic8Columns : ZoomColumns {
    ElementTables et;
    CubicColumns cw;
    ShuffleGroups lo, hi;
    bool build(const ZoomKernelArgs &a) {
        const int nE = a.width * a.nCh, pix = a.srcPixStep;
        const int tapsLo[2] = {-pix, 0}, tapsHi[2] = {pix, 2 * pix};
        return et.build(a, false) && cw.build(a) &&
               lo.build(et.idx, nE, 8, tapsLo, 2, a.srcRowElems, true) &&
               hi.build(et.idx, nE, 8, tapsHi, 2, a.srcRowElems, true);
    }
};

// The cubic twin over `planes` planes of the call (1 for pixel order), its
// tables built once.
bool cubic8(const ZoomKernelArgs &a, int planes) {
    if (a.mask || a.dstPixStep != a.nCh) return false;
    const int nE = a.width * a.nCh, pix = a.srcPixStep;
    Cubic8Columns own;
    const Cubic8Columns *t = columnsOf(a, &kCubic8Kind, own);
    if (!t) return false;
    const ElementTables &et = t->et;
    const CubicColumns &cw = t->cw;
    const ShuffleGroups &lo = t->lo, &hi = t->hi;
    for (int c = 0; c < planes; ++c) {
        const auto *src = reinterpret_cast<const unsigned char *>(a.src) +
                          static_cast<std::ptrdiff_t>(c) * a.srcPlane;
        auto *dst =
            reinterpret_cast<unsigned char *>(a.dst) + static_cast<std::ptrdiff_t>(c) * a.dstPlane;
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
    }
    return true;
}

}  // namespace

bool ownZoomCubic_8u_Px_avx2(const ZoomKernelArgs &a) { return cubic8(a, 1); }

bool ownZoomCubic_8u_Pl_avx2(const ZoomKernelArgs &a) { return cubic8(ownZoomPlaneArgs(a), a.nCh); }

ZoomColumns *ownZoomCubic_8u_Px_avx2_columns(const ZoomKernelArgs &a) {
    return makeColumns<Cubic8Columns>(a, &kCubic8Kind);
}

ZoomColumns *ownZoomCubic_8u_Pl_avx2_columns(const ZoomKernelArgs &a) {
    return makeColumns<Cubic8Columns>(ownZoomPlaneArgs(a), &kCubic8Kind);
}
