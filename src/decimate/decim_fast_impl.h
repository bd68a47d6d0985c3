// Table-driven decimation kernels, included once per instruction set by
// decim_fast_sse2.cpp, decim_fast_avx2.cpp and decim_fast_neon.cpp (everything here has internal
// linkage; the including file defines DECIM_FAST(name) to name its entry
// points). One engine per interpolation for every layout (1 to 4 channels
// side by side, or planes) and depth: plain C++ loops for the compiler to
// vectorise, with SSE2 / AVX2 / NEON steps where the compiler's are slow.
//
// Exactness: nearest neighbour copies elements. Linear and super-sampling
// 8/16-bit take the integer path only when every weight of the piece is a
// multiple of 1/Q with Q = 2^q <= 256: then each product and sum the
// reference forms in double (linear) or float (super-sampling, checked to
// stay below 2^24 in units of 1/Q^2) is exact, so the integer sum I scaled
// by Q^2 is the very value the reference holds, and the final conversion is
// applied to that value. Other linear pieces and every cubic one take the
// separable engine, which forms the reference's doubles in its order.
// Pieces an engine does not cover are declined (kDecimDeclined, before
// anything is written) and the reference kernel runs them.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "frame/memory.h"
#include "decimate/decim.h"

#if defined(DECIM_FAST_PATTERN) || defined(__SSE2__)
#  include <immintrin.h>
#endif
#if defined(__ARM_NEON)
#  include <arm_neon.h>
#endif

namespace {

// A block of n 32-bit words; null when n is not positive or too large.
void *words(int64_t n) {
    return n > 0 && n < INT_MAX / 4 ? ownMallocWords(static_cast<int>(n)) : nullptr;
}

// q with t * 2^q integral for every t, or -1 when none up to 8.
int dyadicBits(double t, int q) {
    while (q <= 8) {
        const double s = t * static_cast<double>(1 << q);
        if (s == std::floor(s)) return q;
        ++q;
    }
    return -1;
}

// ---- nearest neighbour -------------------------------------------------------
//
// One engine for every layout: a pixel-order image moves nCh x sizeof(T)
// bytes a pixel (P), a planar one sizeof(T) bytes a pixel of each plane.
// Columns that step by a constant two pixels (the half-size case) take a
// vector deinterleave; the others copy P bytes from a column table.

// P bytes from row + off[i] to o + i * step. Sizes that are not powers of
// two move the next power's bytes when the destination is dense (step = P):
// the extra bytes land on the next pixel, which is written after, and are
// read from the next source column, which the table's strictly rising
// offsets guarantee. The last pixel moves exactly P bytes.
template <int P>
void gatherPixels(const uint8_t *row, const ptrdiff_t *off, int i, int nx, ptrdiff_t step,
                  bool rising, uint8_t *o) {
    constexpr int W = P <= 1 ? 1 : P <= 2 ? 2 : P <= 4 ? 4 : P <= 8 ? 8 : 16;
    if (W != P && step == P && rising) {
        for (; i + 1 < nx; ++i) {
            unsigned char v[W];
            std::memcpy(v, row + off[i], W);
            std::memcpy(o + i * step, v, W);
        }
    }
    for (; i < nx; ++i) std::memcpy(o + i * step, row + off[i], P);
}

// Every other pixel of row to o (dense). Vector steps stop while their
// loads would pass the last sampled pixel.
template <int P>
void halvePixels(const uint8_t *row, int nx, uint8_t *o) {
    int i = 0;
#if defined(__AVX2__)
    if (P == 1) {
        const __m256i lo = _mm256_set1_epi16(0x00FF);
        for (; i + 64 < nx; i += 64) {
            const __m256i *p = reinterpret_cast<const __m256i *>(row + 2 * i);
            const __m256i a = _mm256_loadu_si256(p), b = _mm256_loadu_si256(p + 1);
            const __m256i c = _mm256_loadu_si256(p + 2), d = _mm256_loadu_si256(p + 3);
            const __m256i v = _mm256_packus_epi16(_mm256_and_si256(a, lo), _mm256_and_si256(b, lo));
            const __m256i w = _mm256_packus_epi16(_mm256_and_si256(c, lo), _mm256_and_si256(d, lo));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i),
                                _mm256_permute4x64_epi64(v, 0xD8));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i + 32),
                                _mm256_permute4x64_epi64(w, 0xD8));
        }
        for (; i + 32 < nx; i += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 2 * i));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 2 * i + 32));
            const __m256i v = _mm256_packus_epi16(_mm256_and_si256(a, lo), _mm256_and_si256(b, lo));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i),
                                _mm256_permute4x64_epi64(v, 0xD8));
        }
        if (i < nx && nx > 32) {
            // The last 32 pixels from the 64 bytes ending at the last one:
            // they are the odd bytes of that window.
            const uint8_t *p = row + 2 * nx - 65;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
            const __m256i v = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + nx - 32),
                                _mm256_permute4x64_epi64(v, 0xD8));
            return;
        }
    } else if (P == 4) {
        for (; i + 8 < nx; i += 8) {
            const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float *>(row + 8 * i));
            const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float *>(row + 8 * i + 32));
            const __m256 v = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 4 * i),
                                _mm256_permute4x64_epi64(_mm256_castps_si256(v), 0xD8));
        }
        if (i < nx && nx > 8) {
            // The last eight pixels: the odd ones of the sixteen ending at
            // the last.
            const float *p = reinterpret_cast<const float *>(row + 4 * (2 * nx - 17));
            const __m256 v = _mm256_shuffle_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8),
                                               _MM_SHUFFLE(3, 1, 3, 1));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 4 * (nx - 8)),
                                _mm256_permute4x64_epi64(_mm256_castps_si256(v), 0xD8));
            return;
        }
    } else if (P == 8) {
        for (; i + 4 < nx; i += 4) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 16 * i));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 16 * i + 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 8 * i),
                                _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8));
        }
    }
#endif
#if defined(__SSE2__)
    if (P == 1) {
        const __m128i lo = _mm_set1_epi16(0x00FF);
        for (; i + 16 < nx; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 2 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 2 * i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i),
                             _mm_packus_epi16(_mm_and_si128(a, lo), _mm_and_si128(b, lo)));
        }
        if (i < nx && nx > 16) {
            // The last 16 pixels: the odd bytes of the 32 ending at the last.
            const uint8_t *p = row + 2 * nx - 33;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + nx - 16),
                             _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
            return;
        }
    } else if (P == 2) {
        for (; i + 8 < nx; i += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * i + 16));
            // The low word of each 32-bit lane, sign-extended so that the
            // signed pack keeps it.
            a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 2 * i), _mm_packs_epi32(a, b));
        }
    } else if (P == 4) {
        for (; i + 4 < nx; i += 4) {
            const __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(row + 8 * i));
            const __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(row + 8 * i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 4 * i),
                             _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
        }
    } else if (P == 8) {
        for (; i + 2 < nx; i += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16 * i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8 * i), _mm_unpacklo_epi64(a, b));
        }
    }
#endif
#if defined(__ARM_NEON)
    // The even pixels of 32 bytes by a deinterleaving load, with the bounds
    // of the SSE2 steps.
    if (P == 1) {
        for (; i + 16 < nx; i += 16) vst1q_u8(o + i, vld2q_u8(row + 2 * i).val[0]);
    } else if (P == 2) {
        for (; i + 8 < nx; i += 8)
            vst1q_u16(reinterpret_cast<uint16_t *>(o + 2 * i),
                      vld2q_u16(reinterpret_cast<const uint16_t *>(row + 4 * i)).val[0]);
    } else if (P == 4) {
        for (; i + 4 < nx; i += 4)
            vst1q_u32(reinterpret_cast<uint32_t *>(o + 4 * i),
                      vld2q_u32(reinterpret_cast<const uint32_t *>(row + 8 * i)).val[0]);
    } else if (P == 8) {
        for (; i + 2 < nx; i += 2)
            vst1q_u64(reinterpret_cast<uint64_t *>(o + 8 * i),
                      vld2q_u64(reinterpret_cast<const uint64_t *>(row + 16 * i)).val[0]);
    }
#endif
    constexpr int W = P <= 1 ? 1 : P <= 2 ? 2 : P <= 4 ? 4 : P <= 8 ? 8 : 16;
    if (W != P)
        for (; i + 1 < nx; ++i) {
            unsigned char v[W];
            std::memcpy(v, row + 2 * P * i, W);
            std::memcpy(o + P * i, v, W);
        }
    for (; i < nx; ++i) std::memcpy(o + P * i, row + 2 * P * i, P);
}

struct NNRow {
    const uint8_t *row;  // source row at the piece's first column offset 0
    const ptrdiff_t *off;
    int nx;
    ptrdiff_t step;  // destination bytes between pixels
    bool rising, halves;
    // Periodic columns of 1- and 2-byte pixels: every eight destination
    // bytes come from one 16-byte window through the same byte shuffle,
    // the windows `period` source bytes apart; `blocks` of them are safe
    // to load (none passes the last sampled byte).
    int blocks = 0;
    ptrdiff_t period = 0;
    alignas(16) int8_t shuffle[16] = {};
    // 4-byte pixels: blocks of eight destination pixels, the first four
    // from a 32-byte window at off[8b], the others from one at off[8b + 4],
    // through the word permutations perm[0] and perm[1].
    int32_t perm[2][8] = {};
    // Any dense columns of 1-, 2-, 3- and 6-byte pixels whose every eight
    // destination bytes lie within 16 source bytes: block b of eight bytes
    // comes from the window at win[b] through the byte shuffle mask[b]
    // (its first eight indices used). `tableBlocks` of them, a multiple of
    // four, are safe to load.
    int tableBlocks = 0;
    const int32_t *win = nullptr;
    const uint8_t (*mask)[16] = nullptr;
    // The call writes more than the caches would keep: aligned vector
    // stores of the table and permutation paths bypass them.
    bool stream = false;
};

// The blocks of a row with a shuffle table, four a step (32 destination
// bytes); returns the destination bytes done.
int tableBytes(const NNRow &r, uint8_t *o) {
    int b = 0;
#if defined(__AVX2__)
    const uint8_t *row = r.row;
    const bool stream = r.stream && reinterpret_cast<uintptr_t>(o) % 32 == 0;
    for (; b < r.tableBlocks; b += 4) {
        const int32_t *w = r.win + b;
        const __m256i x = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + w[0]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + w[1])), 1);
        const __m256i y = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + w[2]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + w[3])), 1);
        const __m256i *m = reinterpret_cast<const __m256i *>(r.mask[b]);
        const __m256i u = _mm256_shuffle_epi8(x, _mm256_load_si256(m));
        const __m256i v = _mm256_shuffle_epi8(y, _mm256_load_si256(m + 1));
        // Low halves of the lanes: blocks b, b + 2 | b + 1, b + 3.
        const __m256i t = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(u, v), 0xD8);
        if (stream) _mm256_stream_si256(reinterpret_cast<__m256i *>(o + 8 * b), t);
        else _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 8 * b), t);
    }
#elif defined(__ARM_NEON) && defined(__aarch64__)
    const uint8_t *row = r.row;
    for (; b < r.tableBlocks; b += 2) {
        const uint8x16_t m = vld1q_u8(r.mask[b]), n = vld1q_u8(r.mask[b + 1]);
        const uint8x8_t u = vqtbl1_u8(vld1q_u8(row + r.win[b]), vget_low_u8(m));
        const uint8x8_t v = vqtbl1_u8(vld1q_u8(row + r.win[b + 1]), vget_low_u8(n));
        vst1q_u8(o + 8 * b, vcombine_u8(u, v));
    }
#else
    (void)r, (void)o;
#endif
    return 8 * b;
}

// The eight-byte blocks of a periodic row, two a step; returns the pixels
// done.
template <int P>
int shufflePixels(const NNRow &r, uint8_t *o) {
    int b = 0;
#if defined(__AVX2__)
    const __m256i m =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r.shuffle)));
    const uint8_t *base = r.row + r.off[0];
    for (; b + 2 <= r.blocks; b += 2) {
        const uint8_t *p = base + b * r.period;
        const __m256i x = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + r.period)), 1);
        const __m256i v = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, m), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8 * b), _mm256_castsi256_si128(v));
    }
#else
    (void)r, (void)o;
#endif
    return b * (8 / P);
}

// The 32-byte blocks of a periodic row of 4-byte pixels; returns the
// pixels done.
int permutePixels(const NNRow &r, uint8_t *o) {
    int b = 0;
#if defined(__AVX2__)
    const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r.perm[0]));
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r.perm[1]));
    const uint8_t *a = r.row + r.off[0], *c = r.row + r.off[4];
    const bool stream = r.stream && reinterpret_cast<uintptr_t>(o) % 32 == 0;
    for (; b < r.blocks; ++b) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + b * r.period));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + b * r.period));
        const __m256i v = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, pa),
                                             _mm256_permutevar8x32_epi32(y, pb), 0xF0);
        if (stream) _mm256_stream_si256(reinterpret_cast<__m256i *>(o + 32 * b), v);
        else _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32 * b), v);
    }
#else
    (void)r, (void)o;
#endif
    return 8 * b;
}

template <int P>
void nnRow(const NNRow &r, uint8_t *o) {
    if (r.halves) {
        halvePixels<P>(r.row + r.off[0], r.nx, o);
        return;
    }
    if (r.tableBlocks > 0) {
        // The pixel the table's bytes end in is written again whole.
        const int i = tableBytes(r, o) / P;
        gatherPixels<P>(r.row, r.off, i, r.nx, r.step, r.rising, o);
        return;
    }
    const int i = r.blocks <= 0 ? 0
                  : P <= 2      ? shufflePixels<P>(r, o)
                  : P == 4      ? permutePixels(r, o)
                                : 0;
    gatherPixels<P>(r.row, r.off, i, r.nx, r.step, r.rising, o);
}

// Sets up the shuffle of a row whose columns repeat every eight bytes of
// output within 16-byte source windows (dense 1- and 2-byte pixels).
void periodicColumns(NNRow *r, int P) {
#if defined(__AVX2__)
    if (P == 4) {
        // Eight pixels a block, each half within 32 bytes of its start.
        if (r->step != 4 || !r->rising || r->nx < 16) return;
        const ptrdiff_t *off = r->off;
        const ptrdiff_t S = off[8] - off[0];
        for (int i = 0; i + 8 < r->nx; ++i)
            if (off[i + 8] - off[i] != S || off[i] % 4 != 0) return;
        if (off[3] - off[0] + 4 > 32 || off[7] - off[4] + 4 > 32) return;
        for (int q = 0; q < 8; ++q) {
            r->perm[0][q] = static_cast<int32_t>((off[q < 4 ? q : 0] - off[0]) / 4);
            r->perm[1][q] = static_cast<int32_t>((off[q < 4 ? 4 : q] - off[4]) / 4);
        }
        // Block b loads 32 bytes from off[0] + b S and from off[4] + b S,
        // neither passing the last sampled byte.
        const ptrdiff_t last = off[r->nx - 1] + 3;
        int blocks = 0;
        while (blocks < r->nx / 8 && off[0] + blocks * S + 31 <= last &&
               off[4] + blocks * S + 31 <= last)
            ++blocks;
        r->period = S;
        r->blocks = blocks;
        return;
    }
    const int K = 8 / P;  // pixels a block
    if ((P != 1 && P != 2) || r->step != P || !r->rising || r->nx < 2 * K) return;
    const ptrdiff_t *off = r->off;
    const ptrdiff_t S = off[K] - off[0];
    for (int i = 0; i + K < r->nx; ++i)
        if (off[i + K] - off[i] != S) return;
    if (off[K - 1] - off[0] + P > 16) return;
    for (int q = 0; q < 8; ++q) r->shuffle[q] = static_cast<int8_t>(off[q / P] - off[0] + q % P);
    for (int q = 8; q < 16; ++q) r->shuffle[q] = -128;
    // Block b loads bytes off[0] + b S .. + 15, which must not pass the
    // last sampled byte.
    const ptrdiff_t last = off[r->nx - 1] + P - 1;
    int blocks = 0;
    while (blocks < r->nx / K && off[0] + blocks * S + 15 <= last) ++blocks;
    r->period = S;
    r->blocks = blocks;
#else
    (void)r, (void)P;
#endif
}

void nnRowAny(const NNRow &r, int P, uint8_t *o) {
    switch (P) {
    case 1: nnRow<1>(r, o); return;
    case 2: nnRow<2>(r, o); return;
    case 3: nnRow<3>(r, o); return;
    case 4: nnRow<4>(r, o); return;
    case 6: nnRow<6>(r, o); return;
    case 8: nnRow<8>(r, o); return;
    case 12: nnRow<12>(r, o); return;
    case 16: nnRow<16>(r, o); return;
    default:
        // A half-size row holds only its first offset.
        for (int i = 0; i < r.nx; ++i)
            std::memcpy(o + i * r.step, r.row + (r.halves ? r.off[0] + i * 2 * P : r.off[i]),
                        static_cast<size_t>(P));
    }
}

// Tags of this instruction set's plans (DecimPlan::tag).
const char kNNPlanTag = 0, kSuperPlanTag = 0;

// The columns of a nearest-neighbour piece: source offsets and the row's
// vector path, which depend on the columns and the two images' layouts only.
struct NNPlan final : DecimPlan {
    NNPlan() : DecimPlan(&kNNPlanTag) {}
    // The job it was formed for.
    const DecimTap *tx = nullptr;
    int nx = 0, nCh = 0, xStep = 0, xFrom = 0, x0 = 0;
    ptrdiff_t srcPix = 0, srcChan = 0, dstPix = 0, dstChan = 0;
    int P = 0, groups = 0;
    OwnBlock offs, table;
    ptrdiff_t first[1] = {};
    NNRow row{};

    bool covers(const DecimJob &j) const {
        return j.tx == tx && j.nx == nx && j.nCh == nCh && j.xStep == xStep && j.xFrom == xFrom &&
               j.src.x0 == x0 && j.src.pixStep == srcPix && j.src.chanStep == srcChan &&
               j.dst.pixStep == dstPix && j.dst.chanStep == dstChan;
    }
};

// Sets up the shuffle table of p's row (NNRow::tableBlocks) for pixels of
// P bytes; false when the row takes none (the table not had, or columns
// that spread further than the windows reach).
bool shuffleTable(NNPlan *p, int P) {
#if defined(__AVX2__) || (defined(__ARM_NEON) && defined(__aarch64__))
#  if defined(__AVX2__)
    constexpr int kStep = 4;  // blocks a vector step
#  else
    constexpr int kStep = 2;
#  endif
    NNRow &r = p->row;
    if ((P != 1 && P != 2 && P != 3 && P != 6) || r.step != P) return false;
    const ptrdiff_t *off = r.off;
    // Every window must end at or before the last sampled byte; offsets
    // that do not fit 32 bits take the other paths.
    ptrdiff_t first = off[0], last = off[0];
    for (int i = 1; i < r.nx; ++i) {
        first = off[i] < first ? off[i] : first;
        last = off[i] > last ? off[i] : last;
    }
    last += P - 1;
    if (first < 0 || static_cast<int32_t>(last) != last) return false;
    const int64_t bytes = static_cast<int64_t>(r.nx) * P;
    int n = 0;  // leading blocks whose window is safe and holds them
    auto window = [&](int b, ptrdiff_t *lo) {
        ptrdiff_t a = PTRDIFF_MAX, z = PTRDIFF_MIN;
        for (int q = 8 * b; q < 8 * b + 8; ++q) {
            const ptrdiff_t v = off[q / P] + q % P;
            a = v < a ? v : a;
            z = v > z ? v : z;
        }
        *lo = a;
        return z - a < 16 && a + 15 <= last;
    };
    for (ptrdiff_t lo; n < bytes / 8 && window(n, &lo);) ++n;
    n -= n % kStep;
    if (n <= 0) return false;
    // Windows, then the masks, 32-byte aligned.
    const int64_t winBytes = (static_cast<int64_t>(n) * 4 + 31) / 32 * 32;
    const int64_t size = winBytes + static_cast<int64_t>(n) * 16 + 32;
    if (size > INT_MAX) return false;
    p->table.reset(ownMalloc(static_cast<int>(size)));
    if (!p->table) return false;
    uint8_t *base = p->table.as<uint8_t>();
    base += (32 - reinterpret_cast<uintptr_t>(base) % 32) % 32;
    int32_t *win = reinterpret_cast<int32_t *>(base);
    uint8_t(*mask)[16] = reinterpret_cast<uint8_t(*)[16]>(base + winBytes);
    for (int b = 0; b < n; ++b) {
        ptrdiff_t lo;
        window(b, &lo);
        win[b] = static_cast<int32_t>(lo);
        for (int k = 0; k < 8; ++k) {
            const int q = 8 * b + k;
            mask[b][k] = static_cast<uint8_t>(off[q / P] + q % P - lo);
        }
        for (int k = 8; k < 16; ++k) mask[b][k] = 0x80;
    }
    r.win = win;
    r.mask = mask;
    r.tableBlocks = n;
    return true;
#else
    (void)p, (void)P;
    return false;
#endif
}

// Forms the plan of job j; false when its offsets were not had.
template <class T>
bool formNN(NNPlan *p, const DecimJob &j) {
    const DecimSource &s = j.src;
    const DecimTarget &d = j.dst;
    p->tx = j.tx;
    p->nx = j.nx;
    p->nCh = j.nCh;
    p->xStep = j.xStep;
    p->xFrom = j.xFrom;
    p->x0 = s.x0;
    p->srcPix = s.pixStep;
    p->srcChan = s.chanStep;
    p->dstPix = d.pixStep;
    p->dstChan = d.chanStep;
    // A pixel of all channels when both images hold them side by side,
    // else one element of each plane.
    const bool grouped = j.nCh == 1 || (s.chanStep == 1 && d.chanStep == 1);
    const int P = static_cast<int>(sizeof(T)) * (grouped ? j.nCh : 1);
    p->P = P;
    p->groups = grouped ? 1 : j.nCh;
    const ptrdiff_t pix = s.pixStep * static_cast<ptrdiff_t>(sizeof(T));
    // Dense half-size rows read only the first column's offset.
    const bool dense = d.pixStep * static_cast<ptrdiff_t>(sizeof(T)) == P && pix == P;
    if (!(dense && j.xStep == 2)) {
        p->offs.reset(ownMalloc(static_cast<int>(j.nx * sizeof(ptrdiff_t))));
        if (!p->offs) return false;
    }
    ptrdiff_t *off = p->offs ? p->offs.as<ptrdiff_t>() : p->first;
    bool rising = true, halves = true;
    if (j.xStep > 0) {
        // Columns a whole step apart: a rising line, of which the half-size
        // row reads only the start.
        const ptrdiff_t o0 = (static_cast<ptrdiff_t>(j.xStep) * j.xFrom - s.x0) * pix;
        const ptrdiff_t d = j.xStep * pix;
        halves = d == 2 * P;
        const int n = halves ? 1 : j.nx;
        for (int i = 0; i < n; ++i) off[i] = o0 + i * d;
    } else {
        for (int i = 0; i < j.nx; ++i) {
            off[i] = (j.tx[i].idx[0] - s.x0) * pix;
            if (i > 0) {
                rising = rising && off[i] > off[i - 1];
                halves = halves && off[i] - off[i - 1] == 2 * P;
            }
        }
    }
    NNRow &r = p->row;
    r.row = nullptr;
    r.off = off;
    r.nx = j.nx;
    r.step = d.pixStep * static_cast<ptrdiff_t>(sizeof(T));
    r.rising = rising;
    r.halves = halves && d.pixStep * static_cast<ptrdiff_t>(sizeof(T)) == P && pix == P;
    if (!r.halves && halves && j.xStep > 0)
        for (int i = 1; i < j.nx; ++i) off[i] = off[0] + i * 2 * P;
    // The periodic shuffles load less than the table where they apply.
    if (!r.halves) {
        periodicColumns(&r, P);
        if (r.blocks <= 0) shuffleTable(p, P);
    }
    r.stream = static_cast<int64_t>(j.nx) * j.ny * P * p->groups >= ownDecimateStreamBytes();
    return true;
}

template <class T>
int fastNN(const DecimJob &j) {
    const DecimSource &s = j.src;
    const DecimTarget &d = j.dst;
    if (j.nx <= 0 || j.ny <= 0) return 1;
    if (static_cast<int64_t>(j.nx) * 8 > INT_MAX) return kDecimDeclined;
    const NNPlan *shared = j.plan != nullptr && j.plan->tag == &kNNPlanTag
                               ? static_cast<const NNPlan *>(j.plan)
                               : nullptr;
    NNPlan own;
    if (shared == nullptr || !shared->covers(j)) {
        if (!formNN<T>(&own, j)) return kDecimDeclined;
        shared = &own;
    }
    const NNPlan &p = *shared;
    NNRow r = p.row;
    const int P = p.P, groups = p.groups;
    const uint8_t *src = s.data;
    uint8_t *dst = d.data;
    const ptrdiff_t es = sizeof(T);
    // Plane after plane, each read as one stream.
    for (int k = 0; k < groups; ++k)
        for (int m = 0; m < j.ny; ++m) {
            const int r0 = j.yStep > 0 ? j.yStep * (j.yFrom + m) : j.ty[m].idx[0];
            r.row = src + (r0 - s.y0) * s.lineStep * es + k * s.chanStep * es;
            nnRowAny(r, P, dst + m * d.lineStep * es + k * d.chanStep * es);
        }
#if defined(__AVX2__)
    // Streamed bytes are in memory before the caller (or the band's
    // waiter) reads them.
    if (r.stream) _mm_sfence();
#endif
    return 1;
}

// The plan of a whole nearest-neighbour call.
template <class T>
DecimPlan *planNN(const DecimJob &whole) {
    if (whole.nx <= 0 || static_cast<int64_t>(whole.nx) * 8 > INT_MAX) return nullptr;
    NNPlan *p = new (std::nothrow) NNPlan;
    if (p != nullptr && !formNN<T>(p, whole)) {
        delete p;
        p = nullptr;
    }
    return p;
}

// Source columns [lo, hi] read by the piece.
template <class F>
void columnSpan(const DecimJob &j, int *lo, int *hi, F cellRange) {
    *lo = INT_MAX;
    *hi = INT_MIN;
    for (int i = 0; i < j.nx; ++i) {
        int a, b;
        if (!cellRange(i, &a, &b)) continue;
        *lo = a < *lo ? a : *lo;
        *hi = b > *hi ? b : *hi;
    }
    if (*lo > *hi) *lo = *hi = j.src.x0;
}

// Vertical blend of one destination row into v (columns lo.. of nb, nCh
// channels innermost): v = sum of w_r * s(c, r), integer weights.
template <class T, class V>
void blendRows(const DecimJob &j, V *v, int lo, int nb, const int *rows, const int *w, int n) {
    const DecimSource &s = j.src;
    const T *src = reinterpret_cast<const T *>(s.data);
    const int64_t count = static_cast<int64_t>(nb) * j.nCh;
    if (n == 0)
        for (int64_t e = 0; e < count; ++e) v[e] = 0;
    for (int q = 0; q < n; ++q) {
        const T *row = src + (rows[q] - s.y0) * s.lineStep + (lo - s.x0) * s.pixStep;
        const V wq = static_cast<V>(w[q]);
        if (s.chanStep == 1 && s.pixStep == j.nCh) {
            if (q == 0)
                for (int64_t e = 0; e < count; ++e) v[e] = static_cast<V>(row[e] * wq);
            else
                for (int64_t e = 0; e < count; ++e) v[e] = static_cast<V>(v[e] + row[e] * wq);
        } else {
            for (int c = 0; c < nb; ++c)
                for (int k = 0; k < j.nCh; ++k) {
                    V &x = v[c * j.nCh + k];
                    x = static_cast<V>((q == 0 ? 0 : x) + row[k * s.chanStep + c * s.pixStep] * wq);
                }
        }
    }
}

// Horizontal pass: out(sum of w * v[off + k]) per destination element,
// the cell's terms listed in tab as (offset, weight) pairs from start[i].
// When no cell has more than four terms, pad holds exactly K pairs a cell
// (missing terms with weight 0, which leaves the integer sums unchanged).
struct Columns {
    int nx;
    const int *start, *tab;
    int K;
    const int *pad;
};

int padColumns(int nx, const int *start, const int *tab, int *pad) {
    int K = 1;
    for (int i = 0; i < nx; ++i) {
        const int n = (start[i + 1] - start[i]) / 2;
        K = n > K ? n : K;
    }
    if (K > 4) return 0;
    for (int i = 0; i < nx; ++i) {
        const int n = (start[i + 1] - start[i]) / 2;
        for (int e = 0; e < K; ++e) {
            pad[2 * (i * K + e)] = n > 0 ? tab[start[i] + 2 * (e < n ? e : 0)] : 0;
            pad[2 * (i * K + e) + 1] = e < n ? tab[start[i] + 2 * e + 1] : 0;
        }
    }
    return K;
}

template <int K, class T, class V, class Out>
void blendPixels3(int nx, const V *v, const int *pad, T *o, ptrdiff_t pix, Out out) {
    for (int i = 0; i < nx; ++i, pad += 2 * K, o += pix) {
        uint32_t s0 = 0, s1 = 0, s2 = 0;
        for (int e = 0; e < K; ++e) {
            const V *p = v + pad[2 * e];
            const uint32_t w = static_cast<uint32_t>(pad[2 * e + 1]);
            s0 += p[0] * w;
            s1 += p[1] * w;
            s2 += p[2] * w;
        }
        o[0] = out(s0);
        o[1] = out(s1);
        o[2] = out(s2);
    }
}

template <int K, class T, class V, class Out>
void blendElements(int nx, const V *v, const int *pad, T *o, ptrdiff_t pix, Out out) {
    for (int i = 0; i < nx; ++i, pad += 2 * K, o += pix) {
        uint32_t s = 0;
        for (int e = 0; e < K; ++e) s += v[pad[2 * e]] * static_cast<uint32_t>(pad[2 * e + 1]);
        o[0] = out(s);
    }
}

template <class T, class V, class Out>
void blendColumns(const DecimJob &j, const Columns &c, const V *v, T *o, Out out) {
    const ptrdiff_t pix = j.dst.pixStep, chan = j.dst.chanStep;
    const int nCh = j.nCh;
    if (c.K != 0 && nCh == 3 && chan == 1) {
        switch (c.K) {
        case 1: blendPixels3<1>(c.nx, v, c.pad, o, pix, out); return;
        case 2: blendPixels3<2>(c.nx, v, c.pad, o, pix, out); return;
        case 3: blendPixels3<3>(c.nx, v, c.pad, o, pix, out); return;
        default: blendPixels3<4>(c.nx, v, c.pad, o, pix, out); return;
        }
    }
    if (c.K != 0) {
        for (int k = 0; k < nCh; ++k) {
            switch (c.K) {
            case 1: blendElements<1>(c.nx, v + k, c.pad, o + k * chan, pix, out); break;
            case 2: blendElements<2>(c.nx, v + k, c.pad, o + k * chan, pix, out); break;
            case 3: blendElements<3>(c.nx, v + k, c.pad, o + k * chan, pix, out); break;
            default: blendElements<4>(c.nx, v + k, c.pad, o + k * chan, pix, out); break;
            }
        }
        return;
    }
    for (int i = 0; i < c.nx; ++i) {
        const int a = c.start[i], b = c.start[i + 1];
        for (int k = 0; k < nCh; ++k) {
            uint32_t sum = 0;
            for (int e = a; e < b; e += 2)
                sum += v[c.tab[e] + k] * static_cast<uint32_t>(c.tab[e + 1]);
            o[k * chan + i * pix] = out(sum);
        }
    }
}

#ifdef DECIM_FAST_PATTERN
// Shuffle path for packed 8-bit pixels: when the columns' terms repeat
// every P pixels (P x nCh = 8 or fewer 16-bit lanes) with a source window of
// at most 16 bytes, one load and one shuffle per term gather the terms of
// P pixels, widened to 16 bits. The integer sums are the table path's (the
// bound below keeps them within 16 bits), the output (I + r) >> s.
struct Pattern {
    int P = 0, D = 0, base0 = 0, K = 0, nCh = 0;
    __m128i mask[2], w[2];
};

bool buildPattern(Pattern *pt, const Columns &c, int nCh) {
    if (c.K == 0 || c.K > 2 || nCh > 4) return false;
    const int P = 8 / nCh, K = c.K;
    if (c.nx < 2 * P) return false;
    auto off = [&](int i, int e) { return c.pad[2 * (i * K + e)]; };
    auto wt = [&](int i, int e) { return c.pad[2 * (i * K + e) + 1]; };
    const int D = off(P, 0) - off(0, 0);
    for (int i = P; i < c.nx; ++i)
        for (int e = 0; e < K; ++e)
            if (off(i, e) != off(i - P, e) + D || wt(i, e) != wt(i - P, e)) return false;
    int lo = INT_MAX, hi = INT_MIN;
    for (int i = 0; i < P; ++i)
        for (int e = 0; e < K; ++e) {
            lo = off(i, e) < lo ? off(i, e) : lo;
            hi = off(i, e) + nCh - 1 > hi ? off(i, e) + nCh - 1 : hi;
        }
    if (hi - lo >= 16) return false;
    alignas(16) int8_t m[2][16];
    alignas(16) int16_t w[2][8];
    for (int e = 0; e < 2; ++e)
        for (int l = 0; l < 8; ++l) {
            const int i = l / nCh, k = l % nCh;
            const bool used = e < K && i < P;
            m[e][2 * l] = static_cast<int8_t>(used ? off(i, e) + k - lo : -128);
            m[e][2 * l + 1] = -128;
            w[e][l] = static_cast<int16_t>(used ? wt(i, e) : 0);
        }
    for (int e = 0; e < 2; ++e) {
        pt->mask[e] = _mm_load_si128(reinterpret_cast<const __m128i *>(m[e]));
        pt->w[e] = _mm_load_si128(reinterpret_cast<const __m128i *>(w[e]));
    }
    pt->P = P;
    pt->D = D;
    pt->base0 = lo;
    pt->K = K;
    pt->nCh = nCh;
    return true;
}

// Pixels [0, done) of a destination row from nRows source rows (each at the
// piece's first source column, srcElems bytes valid) with weights wy. Two
// chunks a step, one per 128-bit lane; each stores eight bytes, the bytes
// past its pixels being rewritten by the next chunk or the caller's tail.
// The output of a sum I is (I + r) >> s, or ((I + r) * mul >> 16) >> s
// when mul is not 0.
template <int K, bool unitX>
int patternChunks(const Pattern &pt, const uint8_t *const *rows, const int *wy, int nRows,
                  int srcElems, int nx, uint8_t *o, int r, int s, int mul, uint16_t *sums) {
    const int step = pt.P * pt.nCh;
    const __m256i m0 = _mm256_broadcastsi128_si256(pt.mask[0]);
    const __m256i m1 = _mm256_broadcastsi128_si256(pt.mask[1]);
    const __m256i w0 = _mm256_broadcastsi128_si256(pt.w[0]);
    const __m256i w1 = _mm256_broadcastsi128_si256(pt.w[1]);
    const __m256i round = _mm256_set1_epi16(static_cast<int16_t>(r));
    const __m128i shift = _mm_cvtsi32_si128(s);
    const __m256i scale = _mm256_set1_epi16(static_cast<int16_t>(mul));
    bool unitY = true;
    for (int q = 0; q < nRows; ++q) unitY = unitY && wy[q] == 1;
    // The horizontal sum of two chunks of one row from p, one per lane.
    auto term = [&](const uint8_t *p) {
        const __m256i x = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + pt.D)), 1);
        __m256i t = _mm256_shuffle_epi8(x, m0);
        if (!unitX) t = _mm256_mullo_epi16(t, w0);
        if (K == 2) {
            __m256i u = _mm256_shuffle_epi8(x, m1);
            if (!unitX) u = _mm256_mullo_epi16(u, w1);
            t = _mm256_add_epi16(t, u);
        }
        return t;
    };
    int c = 0;
    if (sums == nullptr && nRows == 2) {
        // Two rows, four chunks a step: one 32-byte store when the chunks
        // fill eight bytes, else four in order.
        const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>(wy[0]));
        const __m256i wb = _mm256_set1_epi16(static_cast<int16_t>(wy[1]));
        const uint8_t *ra = rows[0], *rb = rows[1];
        auto sum = [&](int base) {
            __m256i a = term(ra + base), b = term(rb + base);
            if (!unitY) {
                a = _mm256_mullo_epi16(a, wa);
                b = _mm256_mullo_epi16(b, wb);
            }
            __m256i acc = _mm256_add_epi16(_mm256_add_epi16(a, b), round);
            if (mul != 0) acc = _mm256_mulhi_epu16(acc, scale);
            return _mm256_srl_epi16(acc, shift);
        };
        for (;; c += 4) {
            const int base = pt.base0 + c * pt.D;
            if (base + 3 * pt.D + 16 > srcElems || (c + 3) * step + 8 > nx * pt.nCh) break;
            const __m256i v = _mm256_packus_epi16(sum(base), sum(base + 2 * pt.D));
            if (step == 8) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + c * step),
                                    _mm256_permute4x64_epi64(v, 0xD8));
            } else {
                const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o + c * step), lo);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o + (c + 1) * step), hi);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o + (c + 2) * step),
                                 _mm_unpackhi_epi64(lo, lo));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o + (c + 3) * step),
                                 _mm_unpackhi_epi64(hi, hi));
            }
        }
    }
    for (;; c += 2) {
        const int base = pt.base0 + c * pt.D;
        if (base + pt.D + 16 > srcElems || (c + 1) * step + 8 > nx * pt.nCh) break;
        __m256i acc = _mm256_setzero_si256();
        for (int q = 0; q < nRows; ++q) {
            __m256i t = term(rows[q] + base);
            if (!unitY) t = _mm256_mullo_epi16(t, _mm256_set1_epi16(static_cast<int16_t>(wy[q])));
            acc = _mm256_add_epi16(acc, t);
        }
        if (sums != nullptr) {
            // The sums themselves, eight lanes a chunk (the last two of a
            // 3-channel chunk are rewritten by the next one).
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + c * step),
                             _mm256_castsi256_si128(acc));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + (c + 1) * step),
                             _mm256_extracti128_si256(acc, 1));
            continue;
        }
        acc = _mm256_add_epi16(acc, round);
        if (mul != 0) acc = _mm256_mulhi_epu16(acc, scale);
        acc = _mm256_srl_epi16(acc, shift);
        const __m256i b = _mm256_packus_epi16(acc, acc);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + c * step), _mm256_castsi256_si128(b));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + (c + 1) * step),
                         _mm256_extracti128_si256(b, 1));
    }
    return c * pt.P;
}

int patternRow(const Pattern &pt, const uint8_t *const *rows, const int *wy, int nRows,
               int srcElems, int nx, uint8_t *o, int r, int s, uint16_t *sums = nullptr,
               int mul = 0) {
    alignas(16) int16_t w[2][8];
    _mm_store_si128(reinterpret_cast<__m128i *>(w[0]), pt.w[0]);
    _mm_store_si128(reinterpret_cast<__m128i *>(w[1]), pt.w[1]);
    bool unit = true;
    for (int l = 0; l < pt.P * pt.nCh; ++l)
        unit = unit && w[0][l] == 1 && (pt.K == 1 || w[1][l] == 1);
    if (pt.K == 1)
        return unit
                   ? patternChunks<1, true>(pt, rows, wy, nRows, srcElems, nx, o, r, s, mul, sums)
                   : patternChunks<1, false>(pt, rows, wy, nRows, srcElems, nx, o, r, s, mul, sums);
    return unit ? patternChunks<2, true>(pt, rows, wy, nRows, srcElems, nx, o, r, s, mul, sums)
                : patternChunks<2, false>(pt, rows, wy, nRows, srcElems, nx, o, r, s, mul, sums);
}

// Pixels [from, nx) of a destination row straight from nRows packed 8-bit
// source rows, with the same integer sums as the shuffle path.
template <class Out>
void directPixels(const Columns &c, int from, const uint8_t *const *rows, const int *wy, int nRows,
                  int nCh, uint8_t *o, Out out) {
    for (int i = from; i < c.nx; ++i)
        for (int k = 0; k < nCh; ++k) {
            uint32_t I = 0;
            for (int q = 0; q < nRows; ++q) {
                uint32_t t = 0;
                for (int e = 0; e < c.K; ++e)
                    t += rows[q][c.pad[2 * (i * c.K + e)] + k] *
                         static_cast<uint32_t>(c.pad[2 * (i * c.K + e) + 1]);
                I += t * static_cast<uint32_t>(wy[q]);
            }
            o[i * nCh + k] = out(I);
        }
}

// A multiplier M <= 65535, an offset B and a shift s with
// ((I + B) * M >> 16) >> s == lut[I] for every sum I in [0, top] (I + B
// within 16 bits), so that the shuffle path divides in its lanes; false
// when the near candidates of lut[I] ~ I c + 1/2 (c = per unit sum) fail.
bool magicDivisor(const uint8_t *lut, int64_t top, double c, int *B, int *M, int *s) {
    if (!(c > 0) || top > 65535) return false;
    for (int sh = 15; sh >= 0; --sh) {
        const double m = std::ceil(c * static_cast<double>(int64_t(1) << (16 + sh)));
        if (m > 65535) continue;
        const int b0 = static_cast<int>(std::floor(0.5 / c));
        for (int mi = static_cast<int>(m); mi >= static_cast<int>(m) - 1 && mi > 0; --mi)
            for (int b = b0 - 1; b <= b0 + 1; ++b) {
                if (b < 0 || top + b > 65535) continue;
                bool ok = true;
                for (int64_t I = 0; I <= top && ok; ++I)
                    ok = ((((I + b) * mi) >> 16) >> sh) == lut[I];
                if (ok) {
                    *B = b;
                    *M = mi;
                    *s = sh;
                    return true;
                }
            }
        return false;
    }
    return false;
}

void lookUp(const uint16_t *__restrict sums, const uint8_t *__restrict lut, uint8_t *__restrict o,
            int n) {
    for (int e = 0; e < n; ++e) o[e] = lut[sums[e]];
}

bool packedPixels(const DecimJob &j) {
    return j.src.chanStep == 1 && j.src.pixStep == j.nCh && j.dst.chanStep == 1 &&
           j.dst.pixStep == j.nCh;
}
#endif

// A planar job as one job per plane: every channel is computed on its own,
// so the bytes are those of the whole job, and each plane takes the gray
// paths. A plane that declines (a buffer not obtained) leaves the whole job
// to the reference, which writes the planes done so far with the same bytes.
template <class F>
int perPlane(const DecimJob &j, int elementSize, F run) {
    DecimJob p = j;
    p.nCh = 1;
    p.src.chanStep = p.dst.chanStep = 1;  // one channel: no step to take
    int rc = 1;
    for (int k = 0; k < j.nCh && rc == 1; ++k) {
        p.src.data = j.src.data + k * j.src.chanStep * elementSize;
        p.dst.data = j.dst.data + k * j.dst.chanStep * elementSize;
        rc = run(p);
    }
    return rc;
}

inline bool planarJob(const DecimJob &j) {
    return j.nCh > 1 && (j.src.chanStep != 1 || j.dst.chanStep != 1);
}

template <class T>
int fastLinear(const DecimJob &j) {
    // Declining is decided before anything is written: by the weights,
    // which every plane shares.
    if (planarJob(j)) {
        int q = 0;
        for (int i = 0; i < j.nx && q >= 0; ++i) q = dyadicBits(j.tx[i].t, q);
        for (int m = 0; m < j.ny && q >= 0; ++m) q = dyadicBits(j.ty[m].t, q);
        if (q < 0) return kDecimDeclined;
        return perPlane(j, sizeof(T), [](const DecimJob &p) { return fastLinear<T>(p); });
    }
    int q = 0;
    for (int i = 0; i < j.nx && q >= 0; ++i) q = dyadicBits(j.tx[i].t, q);
    for (int m = 0; m < j.ny && q >= 0; ++m) q = dyadicBits(j.ty[m].t, q);
    if (q < 0 || j.nx <= 0 || j.ny <= 0) return kDecimDeclined;
    const int Q = 1 << q;
    int lo, hi;
    columnSpan(j, &lo, &hi, [&](int i, int *a, int *b) {
        *a = j.tx[i].idx[0];
        *b = j.tx[i].idx[1];
        return true;
    });
    const int nb = hi - lo + 1;
    // v <= max * Q (16 bits for 8-bit data); the horizontal sum <= max * Q^2 < 2^32.
    OwnBlock vb(words(static_cast<int64_t>(nb) * j.nCh));
    OwnBlock tb(words(13 * static_cast<int64_t>(j.nx) + 1));
    if (!vb || !tb) return kDecimDeclined;
    int *start = tb.as<int>(), *tab = start + j.nx + 1;
    int e = 0;
    for (int i = 0; i < j.nx; ++i) {
        const DecimTap &t = j.tx[i];
        const int a = static_cast<int>(t.t * Q);
        start[i] = e;
        tab[e++] = (t.idx[0] - lo) * j.nCh;
        tab[e++] = Q - a;
        if (a != 0) {
            tab[e++] = (t.idx[1] - lo) * j.nCh;
            tab[e++] = a;
        }
    }
    start[j.nx] = e;
    int *pad = tab + 4 * j.nx;
    const Columns cols{j.nx, start, tab, padColumns(j.nx, start, tab, pad), pad};
    T *dst = reinterpret_cast<T *>(j.dst.data);
    const int shift = 2 * q;
    auto out = [shift](uint32_t I) { return static_cast<T>(I >> shift); };
#ifdef DECIM_FAST_PATTERN
    // 16-bit lanes hold 255 * Q^2 for Q <= 16.
    Pattern pt;
    const bool shuffled =
        sizeof(T) == 1 && q <= 4 && packedPixels(j) && buildPattern(&pt, cols, j.nCh);
#endif
    for (int m = 0; m < j.ny; ++m) {
        const DecimTap &ty = j.ty[m];
        const int b = static_cast<int>(ty.t * Q);
        const int rows[2] = {ty.idx[0], ty.idx[1]};
        const int w[2] = {Q - b, b};
        T *o = dst + m * j.dst.lineStep;
#ifdef DECIM_FAST_PATTERN
        if (shuffled) {
            const uint8_t *src = reinterpret_cast<const uint8_t *>(j.src.data);
            const uint8_t *rp[2];
            for (int r = 0; r < 2; ++r)
                rp[r] =
                    src + (rows[r] - j.src.y0) * j.src.lineStep + (lo - j.src.x0) * j.src.pixStep;
            uint8_t *ob = reinterpret_cast<uint8_t *>(o);
            const int n = b == 0 ? 1 : 2;
            const int done = patternRow(pt, rp, w, n, nb * j.nCh, j.nx, ob, 0, shift);
            directPixels(cols, done, rp, w, n, j.nCh, ob,
                         [shift](uint32_t I) { return static_cast<uint8_t>(I >> shift); });
            continue;
        }
#endif
        if (sizeof(T) == 1) {
            uint16_t *v = vb.as<uint16_t>();
            blendRows<T, uint16_t>(j, v, lo, nb, rows, w, b == 0 ? 1 : 2);
            blendColumns<T, uint16_t>(j, cols, v, o, out);
        } else {
            uint32_t *v = vb.as<uint32_t>();
            blendRows<T, uint32_t>(j, v, lo, nb, rows, w, b == 0 ? 1 : 2);
            blendColumns<T, uint32_t>(j, cols, v, o, out);
        }
    }
    return 1;
}

// ---- super-sampling by exactly one half ---------------------------------------
//
// Every destination cell folds two consecutive source cells on each axis
// with unit weights and norm 1/4. Integer depths: the reference's float sum
// is the exact integer sum S of the four elements and its rounded quarter
// is (S + 2) >> 2. Float: the reference's operations in its order (each
// cell's first op sets s * 1 or adds s to 0, which differ on -0) and the
// quarter of the float sum, exact before the one rounding to float.

// True when every cell of the axis folds the two source cells base + 2i and
// base + 2i + 1 with unit weights; firstKind0 / restKind0 tell whether the
// first cell, or any later one, opens with a kind-0 op (times 1).
bool pairAxis(const DecimCell *cells, const DecimOp *ops, int n, int *base, bool *firstKind0,
              bool *restKind0) {
    *firstKind0 = *restKind0 = false;
    for (int i = 0; i < n; ++i) {
        const DecimCell &c = cells[i];
        if (c.count != 2) return false;
        const DecimOp &a = ops[c.first], &b = ops[c.first + 1];
        if (i == 0) *base = a.src;
        if (a.src != *base + 2 * i || b.src != a.src + 1 || b.kind != 1) return false;
        if (a.kind == 0) {
            if (a.w != 1.0f) return false;
            (i == 0 ? *firstKind0 : *restKind0) = true;
        } else if (a.kind != 1) {
            return false;
        }
    }
    return n > 0;
}

// (S + 2) >> 2 of 16-bit sums, packed to bytes.
#if defined(__SSE2__)
inline __m128i quarter8(__m128i s0, __m128i s1) {
    const __m128i two = _mm_set1_epi16(2);
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(s0, two), 2),
                            _mm_srli_epi16(_mm_add_epi16(s1, two), 2));
}

// Sums of the byte pairs of a 16-byte load of each row: gray.
inline __m128i pairs8(const uint8_t *a, const uint8_t *b) {
    const __m128i lo = _mm_set1_epi16(0x00FF);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    return _mm_add_epi16(_mm_add_epi16(_mm_and_si128(x, lo), _mm_srli_epi16(x, 8)),
                         _mm_add_epi16(_mm_and_si128(y, lo), _mm_srli_epi16(y, 8)));
}

// Sums of the pixel pairs of a 16-byte load of each row: four channels.
inline __m128i quads8(const uint8_t *a, const uint8_t *b) {
    const __m128i z = _mm_setzero_si128();
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    const __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(y, z));
    const __m128i s1 = _mm_add_epi16(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(y, z));
    return _mm_add_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1));
}
#endif

// Vector steps of the 8-bit half-size box; returns the pixels done. Loads
// stay within the two source pixels of each destination pixel.
template <int C>
int halfRow8(const uint8_t *a, const uint8_t *b, int nx, uint8_t *o) {
    int i = 0;
#if defined(__AVX2__)
    // (S + 2) >> 2 of a sum S <= 1020 as one rounding multiply by 2^13.
    const __m256i quarter = _mm256_set1_epi16(1 << 13);
    if (C == 1) {
        const __m256i ones = _mm256_set1_epi8(1);
        auto sums = [&](int at) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + at));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + at));
            const __m256i v =
                _mm256_add_epi16(_mm256_maddubs_epi16(x, ones), _mm256_maddubs_epi16(y, ones));
            return _mm256_mulhrs_epi16(v, quarter);
        };
        for (; i + 64 <= nx; i += 64) {
            _mm_prefetch(reinterpret_cast<const char *>(a + 2 * i) + 2048, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(b + 2 * i) + 2048, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(a + 2 * i) + 2112, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(b + 2 * i) + 2112, _MM_HINT_T0);
            const __m256i v = _mm256_packus_epi16(sums(2 * i), sums(2 * i + 32));
            const __m256i w = _mm256_packus_epi16(sums(2 * i + 64), sums(2 * i + 96));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i),
                                _mm256_permute4x64_epi64(v, 0xD8));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i + 32),
                                _mm256_permute4x64_epi64(w, 0xD8));
        }
        for (; i + 32 <= nx; i += 32) {
            const __m256i v = _mm256_packus_epi16(sums(2 * i), sums(2 * i + 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i),
                                _mm256_permute4x64_epi64(v, 0xD8));
        }
        if (i < nx && nx >= 32) {
            // The last 32 pixels again, every byte read being sampled.
            const int e = nx - 32;
            const __m256i v = _mm256_packus_epi16(sums(2 * e), sums(2 * e + 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + e),
                                _mm256_permute4x64_epi64(v, 0xD8));
            return nx;
        }
    }
    if (C == 3) {
        // Two destination pixels (12 source bytes) a 128-bit lane: the
        // first and second pixel of each pair picked into 16-bit lanes.
        // Each lane stores eight bytes, the last two rewritten by the next
        // store; loads stay within the pixels sampled.
        const __m256i e =
            _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 6, -1, 7, -1, 8, -1, -1, -1, -1, -1, 0, -1, 1, -1,
                             2, -1, 6, -1, 7, -1, 8, -1, -1, -1, -1, -1);
        const __m256i od =
            _mm256_setr_epi8(3, -1, 4, -1, 5, -1, 9, -1, 10, -1, 11, -1, -1, -1, -1, -1, 3, -1, 4,
                             -1, 5, -1, 9, -1, 10, -1, 11, -1, -1, -1, -1, -1);
        const __m256i two = _mm256_set1_epi16(2);
        auto rows2 = [](const uint8_t *p) {
            return _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)), 1);
        };
        for (; 24 * (i / 4) + 28 <= 6 * nx; i += 4) {
            const __m256i x = rows2(a + 6 * i), y = rows2(b + 6 * i);
            const __m256i v = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_shuffle_epi8(x, e), _mm256_shuffle_epi8(x, od)),
                _mm256_add_epi16(_mm256_shuffle_epi8(y, e), _mm256_shuffle_epi8(y, od)));
            const __m256i q = _mm256_srli_epi16(_mm256_add_epi16(v, two), 2);
            const __m256i pk = _mm256_packus_epi16(q, q);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 3 * i), _mm256_castsi256_si128(pk));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 3 * i + 6),
                             _mm256_extracti128_si256(pk, 1));
        }
    }
    if (C == 4) {
        // The same channel of two neighbouring pixels side by side, then
        // summed in pairs.
        const __m256i ones = _mm256_set1_epi8(1);
        const __m256i pairs =
            _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6,
                             3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
        auto sums = [&](int at) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + at));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + at));
            const __m256i v =
                _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(x, pairs), ones),
                                 _mm256_maddubs_epi16(_mm256_shuffle_epi8(y, pairs), ones));
            return _mm256_mulhrs_epi16(v, quarter);
        };
        for (; i + 8 <= nx; i += 8) {
            _mm_prefetch(reinterpret_cast<const char *>(a + 8 * i) + 2048, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(b + 8 * i) + 2048, _MM_HINT_T0);
            const __m256i v = _mm256_packus_epi16(sums(8 * i), sums(8 * i + 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 4 * i),
                                _mm256_permute4x64_epi64(v, 0xD8));
        }
        if (i < nx && nx >= 8) {
            const int e = nx - 8;
            const __m256i v = _mm256_packus_epi16(sums(8 * e), sums(8 * e + 32));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 4 * e),
                                _mm256_permute4x64_epi64(v, 0xD8));
            return nx;
        }
    }
#endif
#if defined(__SSE2__)
    if (C == 1)
        for (; i + 16 <= nx; i += 16)
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(o + i),
                quarter8(pairs8(a + 2 * i, b + 2 * i), pairs8(a + 2 * i + 16, b + 2 * i + 16)));
    if (C == 4)
        for (; i + 4 <= nx; i += 4)
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(o + 4 * i),
                quarter8(quads8(a + 8 * i, b + 8 * i), quads8(a + 8 * i + 16, b + 8 * i + 16)));
#elif defined(__ARM_NEON)
    // Pairwise widening sums of each row, then (S + 2) >> 2 as a rounding
    // narrowing shift (at most 1022 >> 2, no saturation).
    if (C == 1)
        for (; i + 16 <= nx; i += 16) {
            const uint16x8_t lo =
                vaddq_u16(vpaddlq_u8(vld1q_u8(a + 2 * i)), vpaddlq_u8(vld1q_u8(b + 2 * i)));
            const uint16x8_t hi = vaddq_u16(vpaddlq_u8(vld1q_u8(a + 2 * i + 16)),
                                            vpaddlq_u8(vld1q_u8(b + 2 * i + 16)));
            vst1q_u8(o + i, vcombine_u8(vrshrn_n_u16(lo, 2), vrshrn_n_u16(hi, 2)));
        }
    if (C == 4)
        for (; i + 4 <= nx; i += 4) {
            // Even and odd pixels of eight, as 32-bit words.
            const uint32x4x2_t x = vld2q_u32(reinterpret_cast<const uint32_t *>(a + 8 * i));
            const uint32x4x2_t y = vld2q_u32(reinterpret_cast<const uint32_t *>(b + 8 * i));
            const uint8x16_t x0 = vreinterpretq_u8_u32(x.val[0]),
                             x1 = vreinterpretq_u8_u32(x.val[1]);
            const uint8x16_t y0 = vreinterpretq_u8_u32(y.val[0]),
                             y1 = vreinterpretq_u8_u32(y.val[1]);
            const uint16x8_t lo = vaddq_u16(vaddl_u8(vget_low_u8(x0), vget_low_u8(x1)),
                                            vaddl_u8(vget_low_u8(y0), vget_low_u8(y1)));
            const uint16x8_t hi = vaddq_u16(vaddl_high_u8(x0, x1), vaddl_high_u8(y0, y1));
            vst1q_u8(o + 4 * i, vcombine_u8(vrshrn_n_u16(lo, 2), vrshrn_n_u16(hi, 2)));
        }
#else
    (void)a, (void)b, (void)nx, (void)o;
#endif
    return i;
}

// Vector steps of the 16-bit half-size box: the sums of four elements in
// 32-bit lanes, (S + 2) >> 2 packed back to 16 bits; returns the pixels
// done. Loads stay within the two source pixels of each destination pixel.
template <int C>
int halfRow16(const uint16_t *a, const uint16_t *b, int nx, uint16_t *o) {
    int i = 0;
#if defined(__AVX2__)
    const __m256i two = _mm256_set1_epi32(2);
    auto load = [](const uint16_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    };
    if (C == 1) {
        const __m256i lo = _mm256_set1_epi32(0xFFFF);
        // Sixteen elements of each row: the sums of their neighbour pairs.
        auto sums = [&](int at) {
            const __m256i x = load(a + at), y = load(b + at);
            const __m256i v = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_and_si256(x, lo), _mm256_srli_epi32(x, 16)),
                _mm256_add_epi32(_mm256_and_si256(y, lo), _mm256_srli_epi32(y, 16)));
            return _mm256_srli_epi32(_mm256_add_epi32(v, two), 2);
        };
        for (; i + 16 <= nx; i += 16) {
            const __m256i v = _mm256_packus_epi32(sums(2 * i), sums(2 * i + 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i),
                                _mm256_permute4x64_epi64(v, 0xD8));
        }
    }
    if (C == 4) {
        // Four pixels of each row: the low and high halves of each 128-bit
        // lane are neighbours, so their widened sum is a destination pixel.
        const __m256i z = _mm256_setzero_si256();
        auto sums = [&](int at) {
            const __m256i x = load(a + at), y = load(b + at);
            const __m256i v = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_unpacklo_epi16(x, z), _mm256_unpackhi_epi16(x, z)),
                _mm256_add_epi32(_mm256_unpacklo_epi16(y, z), _mm256_unpackhi_epi16(y, z)));
            return _mm256_srli_epi32(_mm256_add_epi32(v, two), 2);
        };
        for (; i + 4 <= nx; i += 4) {
            const __m256i v = _mm256_packus_epi32(sums(8 * i), sums(8 * i + 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 4 * i),
                                _mm256_permute4x64_epi64(v, 0xD8));
        }
    }
    if (C == 3) {
        // One destination pixel (12 source bytes) a 128-bit lane, its two
        // source pixels picked into 32-bit lanes; each lane stores eight
        // bytes, the last two rewritten by the next store.
        const __m256i e =
            _mm256_setr_epi8(0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, 0, 1, -1, -1,
                             2, 3, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1);
        const __m256i od =
            _mm256_setr_epi8(6, 7, -1, -1, 8, 9, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, 6, 7, -1,
                             -1, 8, 9, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1);
        auto pair = [](const uint16_t *p) {
            return _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 6)), 1);
        };
        auto sums = [&](int at) {
            const __m256i x = pair(a + at), y = pair(b + at);
            const __m256i v = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_shuffle_epi8(x, e), _mm256_shuffle_epi8(x, od)),
                _mm256_add_epi32(_mm256_shuffle_epi8(y, e), _mm256_shuffle_epi8(y, od)));
            return _mm256_srli_epi32(_mm256_add_epi32(v, two), 2);
        };
        for (; 12 * i + 52 <= 12 * nx; i += 4) {
            // Lanes: pixels i, i + 2 | i + 1, i + 3.
            const __m256i v = _mm256_packus_epi32(sums(6 * i), sums(6 * i + 12));
            const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 3 * i), lo);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 3 * i + 3), hi);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 3 * i + 6),
                             _mm_unpackhi_epi64(lo, lo));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 3 * i + 9),
                             _mm_unpackhi_epi64(hi, hi));
        }
    }
#endif
#if defined(__SSE2__)
    {
        // The same sums on 128-bit lanes; without an unsigned 32-bit pack,
        // the results are moved by -32768 into the signed one and back.
        const __m128i two4 = _mm_set1_epi32(2), bias = _mm_set1_epi32(32768);
        const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        auto load = [](const uint16_t *p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        };
        auto pack = [&](__m128i s0, __m128i s1) {
            s0 = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(s0, two4), 2), bias);
            s1 = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(s1, two4), 2), bias);
            return _mm_xor_si128(_mm_packs_epi32(s0, s1), flip);
        };
        if (C == 1) {
            const __m128i lo = _mm_set1_epi32(0xFFFF);
            auto sums = [&](int at) {
                const __m128i x = load(a + at), y = load(b + at);
                return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(x, lo), _mm_srli_epi32(x, 16)),
                                     _mm_add_epi32(_mm_and_si128(y, lo), _mm_srli_epi32(y, 16)));
            };
            for (; i + 8 <= nx; i += 8)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i),
                                 pack(sums(2 * i), sums(2 * i + 8)));
        }
        if (C == 4) {
            const __m128i z = _mm_setzero_si128();
            auto sums = [&](int at) {
                const __m128i x = load(a + at), y = load(b + at);
                return _mm_add_epi32(
                    _mm_add_epi32(_mm_unpacklo_epi16(x, z), _mm_unpackhi_epi16(x, z)),
                    _mm_add_epi32(_mm_unpacklo_epi16(y, z), _mm_unpackhi_epi16(y, z)));
            };
            for (; i + 2 <= nx; i += 2)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 4 * i),
                                 pack(sums(8 * i), sums(8 * i + 8)));
        }
    }
#endif
#if !defined(__AVX2__) && !defined(__SSE2__)
    (void)a, (void)b, (void)nx, (void)o;
#endif
    return i;
}

template <class T, int C>
void halfRowInt(const T *__restrict a, const T *__restrict b, int nx, T *__restrict o) {
    int i = 0;
    if constexpr (sizeof(T) == 1) i = halfRow8<C>(a, b, nx, o);
    if constexpr (sizeof(T) == 2) i = halfRow16<C>(a, b, nx, o);
    for (; i < nx; ++i)
        for (int k = 0; k < C; ++k) {
            const uint32_t s = static_cast<uint32_t>(a[2 * C * i + k]) + a[2 * C * i + C + k] +
                               b[2 * C * i + k] + b[2 * C * i + C + k];
            o[C * i + k] = static_cast<T>((s + 2) >> 2);
        }
}

#if defined(__AVX2__)
// Vector steps of the float half-size box for gray and four-channel rows
// from pixel i on; returns where they stopped. The vertical folds are
// element-wise, then neighbouring pixels are paired.
template <int C>
int halfRowFloatVector(const float *a, const float *b, int i, int nx, bool yK0, float *o) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f),
                 quarter = _mm256_set1_ps(0.25f);
    auto fold = [&](const float *p, const float *q) {
        const __m256 x = _mm256_loadu_ps(p), y = _mm256_loadu_ps(q);
        return _mm256_add_ps(yK0 ? _mm256_mul_ps(x, one) : _mm256_add_ps(zero, x), y);
    };
    if (C == 1) {
        for (; i + 8 <= nx; i += 8) {
            const __m256 v0 = fold(a + 2 * i, b + 2 * i), v1 = fold(a + 2 * i + 8, b + 2 * i + 8);
            // Even and odd elements of the sixteen, in pixel order.
            const __m256 ev = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m256 od = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m256 r = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(zero, ev), od), quarter);
            _mm256_storeu_ps(o + i,
                             _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), 0xD8)));
        }
    } else if (C == 4) {
        for (; i + 2 <= nx; i += 2) {
            _mm_prefetch(reinterpret_cast<const char *>(a + 8 * i) + 2048, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(b + 8 * i) + 2048, _MM_HINT_T0);
            const __m256 v0 = fold(a + 8 * i, b + 8 * i), v1 = fold(a + 8 * i + 8, b + 8 * i + 8);
            const __m256 first = _mm256_permute2f128_ps(v0, v1, 0x20),
                         second = _mm256_permute2f128_ps(v0, v1, 0x31);
            _mm256_storeu_ps(
                o + 4 * i,
                _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(zero, first), second), quarter));
        }
    }
    return i;
}
#endif

// yK0: the row's first op is kind 0 (times 1), else kind 1 (onto 0).
template <int C>
void halfRowFloat(const float *__restrict a, const float *__restrict b, int nx, bool yK0, bool xK0,
                  float *__restrict o) {
    auto first = [](float v, bool k0) { return k0 ? v * 1.0f : 0.0f + v; };
    int i = 0;
    if (nx > 0 && xK0) {
        for (int k = 0; k < C; ++k) {
            const float v0 = first(a[k], yK0) + b[k], v1 = first(a[C + k], yK0) + b[C + k];
            o[k] = (v0 * 1.0f + v1) * 0.25f;
        }
        i = 1;
    }
#if defined(__AVX2__)
    if (C == 1 || C == 4) i = halfRowFloatVector<C>(a, b, i, nx, yK0, o);
#endif
    if (yK0) {
        for (; i < nx; ++i)
            for (int k = 0; k < C; ++k) {
                const float v0 = a[2 * C * i + k] * 1.0f + b[2 * C * i + k];
                const float v1 = a[2 * C * i + C + k] * 1.0f + b[2 * C * i + C + k];
                o[C * i + k] = ((0.0f + v0) + v1) * 0.25f;
            }
    } else {
        for (; i < nx; ++i)
            for (int k = 0; k < C; ++k) {
                const float v0 = (0.0f + a[2 * C * i + k]) + b[2 * C * i + k];
                const float v1 = (0.0f + a[2 * C * i + C + k]) + b[2 * C * i + C + k];
                o[C * i + k] = ((0.0f + v0) + v1) * 0.25f;
            }
    }
}

template <class T, int C>
void halfRow(const T *a, const T *b, int nx, bool yK0, bool xK0, T *o) {
    if constexpr (std::is_same<T, float>::value) halfRowFloat<C>(a, b, nx, yK0, xK0, o);
    else halfRowInt<T, C>(a, b, nx, o);
}

// 1 when the piece is a half-size reduction this path fills.
template <class T>
bool superHalf(const DecimJob &j) {
    if (j.norm != 0.25 || j.nx <= 0 || j.ny <= 0) return false;
    int bx = 0, by = 0;
    bool xK0, xRest, yK0, yRest;
    if (j.xStep == 2) {
        // The schedule's own statement (DecimJob::xStep) for the columns.
        bx = 2 * j.xFrom;
        xK0 = j.xFrom == 0;
    } else if (!j.cx || !pairAxis(j.cx, j.ox, j.nx, &bx, &xK0, &xRest) || xRest) {
        return false;
    }
    if (j.yStep != 2 && (!j.cy || !pairAxis(j.cy, j.oy, j.ny, &by, &yK0, &yRest))) return false;
    const DecimSource &s = j.src;
    const DecimTarget &d = j.dst;
    const bool grouped = j.nCh == 1 || (s.chanStep == 1 && d.chanStep == 1);
    const int C = grouped ? j.nCh : 1, groups = grouped ? 1 : j.nCh;
    if (s.pixStep != C || d.pixStep != C || C > 4) return false;

    const T *src = reinterpret_cast<const T *>(s.data);
    T *dst = reinterpret_cast<T *>(d.data);
    // Plane after plane, each read as one stream.
    for (int g = 0; g < groups; ++g)
        for (int m = 0; m < j.ny; ++m) {
            int r0;
            bool rowK0;
            if (j.yStep == 2) {
                r0 = 2 * (j.yFrom + m);
                rowK0 = j.yFrom + m == 0;
            } else {
                const DecimOp &first = j.oy[j.cy[m].first];
                r0 = first.src;
                rowK0 = first.kind == 0;
            }
            const T *a = src + (r0 - s.y0) * s.lineStep + (bx - s.x0) * s.pixStep + g * s.chanStep;
            const T *b = a + s.lineStep;
            T *o = dst + m * d.lineStep + g * d.chanStep;
            switch (C) {
            case 1: halfRow<T, 1>(a, b, j.nx, rowK0, xK0, o); break;
            case 2: halfRow<T, 2>(a, b, j.nx, rowK0, xK0, o); break;
            case 3: halfRow<T, 3>(a, b, j.nx, rowK0, xK0, o); break;
            default: halfRow<T, 4>(a, b, j.nx, rowK0, xK0, o); break;
            }
        }
    return true;
}

// Integer weights of an axis's super-sampling ops; -1 when not dyadic.
int superBits(const DecimCell *cells, const DecimOp *ops, int n, int q) {
    for (int i = 0; i < n && q >= 0; ++i)
        for (int k = 0; k < cells[i].count && q >= 0; ++k) {
            const DecimOp &op = ops[cells[i].first + k];
            if (op.kind != 1) q = dyadicBits(op.w, q);
        }
    return q;
}

int weightOf(const DecimOp &op, int Q) {
    return op.kind == 1 ? Q : static_cast<int>(static_cast<double>(op.w) * Q);
}

// Super-sampling in single precision, the reference's operations on each
// element in the reference's order, with the vertical pass running along
// whole rows (vectorisable) and the horizontal pass from per-column tables.
template <class T>
struct FloatOut;
template <>
struct FloatOut<uint8_t> {
    static uint8_t put(float a, double norm) {
        return static_cast<uint8_t>(ownDecimateSuperRound(a * norm, 255));
    }
};
template <>
struct FloatOut<uint16_t> {
    static uint16_t put(float a, double norm) {
        return static_cast<uint16_t>(ownDecimateSuperRound(a * norm, 65535));
    }
};
template <>
struct FloatOut<float> {
    static float put(float a, double norm) { return static_cast<float>(a * norm); }
};

template <class T>
void foldRow(float *__restrict b, const T *__restrict row, int64_t count, const DecimOp &op) {
    const float w = op.w;
    if (op.kind == 0)
        for (int64_t e = 0; e < count; ++e) b[e] = static_cast<float>(row[e]) * w;
    else if (op.kind == 1)
        for (int64_t e = 0; e < count; ++e) b[e] = b[e] + static_cast<float>(row[e]);
    else
        for (int64_t e = 0; e < count; ++e) b[e] = b[e] + static_cast<float>(row[e]) * w;
}

inline float applyOp(float acc, float v, int kind, float w) {
    return kind == 0 ? v * w : kind == 1 ? acc + v : acc + v * w;
}

// What a super-sampling piece forms from its tables before it reads a
// pixel: on the integer path the weights' units, the bounds of the sums,
// the horizontal terms, the output table and the shuffle pattern; on the
// float path the horizontal terms in single precision. It is formed from
// the piece's columns and from bounds over its rows, so the plan of a whole
// call serves every band with those columns whose rows keep within the
// bounds, with the sums and outputs of the whole call.
struct SuperPlan final : DecimPlan {
    SuperPlan() : DecimPlan(&kSuperPlanTag) {}
    // The job it was formed for.
    const DecimCell *cx = nullptr;
    const DecimOp *ox = nullptr;
    int nx = 0, nCh = 0;
    ptrdiff_t srcPix = 0, srcChan = 0, dstPix = 0, dstChan = 0;
    double norm = 0;
    bool floating = false;
    // Source columns [lo, lo + nb) read; destination columns written.
    int lo = 0, nb = 1, written = 0;
    // Integer path: weights in units of 1 / 2^qx and 1 / 2^qy; sy the
    // largest weight sum of a row, maxRows its most ops.
    int qx = 0, qy = 0;
    int64_t sx = 0, sy = 0;
    int maxRows = 1;
    bool lut8 = false, narrow = false;
    double unit = 0;  // 1 / (Qx Qy)
    OwnBlock lut, terms;
    Columns cols{};
#ifdef DECIM_FAST_PATTERN
    Pattern pt;
    int sh = 0;
    int64_t rnd = 0;
    bool closed = false, shuffled = false, magic = false;
    int mB = 0, mM = 0, mS = 0;
#endif
    // Float path: terms [start[i], start[i + 1]) of column i.
    const int *start = nullptr, *off = nullptr, *kind = nullptr;
    const float *wt = nullptr;

    bool covers(const DecimJob &j) const {
        if (j.cx != cx || j.ox != ox || j.nx != nx || j.nCh != nCh || j.src.pixStep != srcPix ||
            j.src.chanStep != srcChan || j.dst.pixStep != dstPix || j.dst.chanStep != dstChan ||
            j.norm != norm)
            return false;
        if (floating) return true;
        const int q = superBits(j.cy, j.oy, j.ny, 0);
        if (q < 0 || q > qy) return false;
        for (int m = 0; m < j.ny; ++m) {
            int64_t t = 0;
            for (int k = 0; k < j.cy[m].count; ++k) t += weightOf(j.oy[j.cy[m].first + k], 1 << qy);
            if (t > sy || j.cy[m].count > maxRows) return false;
        }
        return true;
    }
};

// The call's plan when it serves the job.
const SuperPlan *superPlanOf(const DecimJob &j) {
    if (j.plan == nullptr || j.plan->tag != &kSuperPlanTag) return nullptr;
    const SuperPlan *p = static_cast<const SuperPlan *>(j.plan);
    return p->covers(j) ? p : nullptr;
}

void planJob(SuperPlan *p, const DecimJob &j) {
    p->cx = j.cx;
    p->ox = j.ox;
    p->nx = j.nx;
    p->nCh = j.nCh;
    p->srcPix = j.src.pixStep;
    p->srcChan = j.src.chanStep;
    p->dstPix = j.dst.pixStep;
    p->dstChan = j.dst.chanStep;
    p->norm = j.norm;
}

// The float path's plan of job j; false when its terms were not had.
bool formFloat(SuperPlan *p, const DecimJob &j) {
    planJob(p, j);
    p->floating = true;
    int lo = INT_MAX, hi = INT_MIN;
    int nx = 0;
    while (nx < j.nx && j.cx[nx].count >= 0) ++nx;
    int64_t terms = 0;
    for (int i = 0; i < nx; ++i) {
        terms += j.cx[i].count;
        for (int q = 0; q < j.cx[i].count; ++q) {
            const int c = j.ox[j.cx[i].first + q].src;
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
        }
    }
    if (lo > hi) lo = hi = 0;
    p->lo = lo;
    p->nb = hi - lo + 1;
    p->written = nx;
    p->terms.reset(words(3 * terms + nx + 1));
    if (!p->terms) return false;
    int *start = p->terms.as<int>(), *off = start + nx + 1;
    int *kind = off + terms;
    float *wt = reinterpret_cast<float *>(kind + terms);
    int e = 0;
    for (int i = 0; i < nx; ++i) {
        start[i] = e;
        for (int q = 0; q < j.cx[i].count; ++q, ++e) {
            const DecimOp &op = j.ox[j.cx[i].first + q];
            off[e] = (op.src - lo) * j.nCh;
            kind[e] = op.kind;
            wt[e] = op.w;
        }
    }
    start[nx] = e;
    p->start = start;
    p->off = off;
    p->kind = kind;
    p->wt = wt;
    return true;
}

// The rows of a piece on the float path.
template <class T>
int floatRows(const DecimJob &j, const SuperPlan &p, int line) {
    const int lo = p.lo, nb = p.nb, nx = p.written;
    const int64_t count = static_cast<int64_t>(nb) * j.nCh;
    DecimSuperBuffer bb(j, count * 4, line);
    if (!bb) return 0;
    const int *start = p.start, *off = p.off, *kind = p.kind;
    const float *wt = p.wt;
    float *b = bb.as<float>();
    const T *src = reinterpret_cast<const T *>(j.src.data);
    T *dst = reinterpret_cast<T *>(j.dst.data);
    const DecimSource &s = j.src;
    const ptrdiff_t pix = j.dst.pixStep, chan = j.dst.chanStep, line2 = j.dst.lineStep;
    const bool packed = s.chanStep == 1 && s.pixStep == j.nCh;
    const double norm = j.norm;
    for (int m = 0; m < j.ny; ++m) {
        for (int64_t q = 0; q < count; ++q) b[q] = 0.0f;
        const DecimCell &cy = j.cy[m];
        for (int q = 0; q < cy.count; ++q) {
            const DecimOp &op = j.oy[cy.first + q];
            const T *row = src + (op.src - s.y0) * s.lineStep + (lo - s.x0) * s.pixStep;
            if (packed) {
                foldRow(b, row, count, op);
            } else {
                for (int c = 0; c < nb; ++c)
                    for (int k = 0; k < j.nCh; ++k) {
                        float &x = b[c * j.nCh + k];
                        x = applyOp(x, static_cast<float>(row[k * s.chanStep + c * s.pixStep]),
                                    op.kind, op.w);
                    }
            }
        }
        T *o = dst + m * line2;
        for (int i = 0; i < nx; ++i)
            for (int k = 0; k < j.nCh; ++k) {
                float acc = 0.0f;
                for (int t = start[i]; t < start[i + 1]; ++t)
                    acc = applyOp(acc, b[off[t] + k], kind[t], wt[t]);
                o[k * chan + i * pix] = FloatOut<T>::put(acc, norm);
            }
    }
    return 1;
}

template <class T>
int floatSuper(const DecimJob &j, int line) {
    if (j.nx <= 0 || j.ny <= 0 || j.nCh <= 0) return 1;
    if (superHalf<T>(j)) return 1;
    if (!ownDecimHasCells(j)) return kDecimNeedsTables;
    const SuperPlan *p = superPlanOf(j);
    SuperPlan own;
    if (p == nullptr || !p->floating) {
        if (!formFloat(&own, j)) return kDecimDeclined;  // the reference then does the work
        p = &own;
    }
    return floatRows<T>(j, *p, line);
}

// The output of an integer sum I: a = I / (Qx Qy) is the reference's float
// sum, converted as the reference does.
template <class T>
T superOut(uint32_t I, double unit, double norm) {
    const double a = static_cast<double>(I) * unit;
    return static_cast<T>(ownDecimateSuperRound(a * norm, sizeof(T) == 1 ? 255 : 65535));
}

// The plan of job j (integer path when every weight is a short binary
// fraction and the sums stay exact floats, else the float path); false
// when a table was not had.
template <class T>
bool formSuper(SuperPlan *p, const DecimJob &j) {
    const int qx = superBits(j.cx, j.ox, j.nx, 0), qy = superBits(j.cy, j.oy, j.ny, 0);
    if (qx < 0 || qy < 0) return formFloat(p, j);
    const int Qx = 1 << qx, Qy = 1 << qy;
    // Largest weight sums of a cell, in units of 1/Q.
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < j.nx; ++i) {
        int64_t t = 0;
        for (int k = 0; k < j.cx[i].count; ++k) t += weightOf(j.ox[j.cx[i].first + k], Qx);
        sx = t > sx ? t : sx;
    }
    for (int m = 0; m < j.ny; ++m) {
        int64_t t = 0;
        for (int k = 0; k < j.cy[m].count; ++k) t += weightOf(j.oy[j.cy[m].first + k], Qy);
        sy = t > sy ? t : sy;
    }
    const int64_t maxVal = sizeof(T) == 1 ? 255 : 65535;
    // Every partial sum of the reference stays an exact float.
    if (maxVal * sy >= (1 << 24) || maxVal * sy * sx >= (1 << 24)) return formFloat(p, j);
    planJob(p, j);
    p->qx = qx;
    p->qy = qy;
    p->sx = sx;
    p->sy = sy;
    int lo, hi;
    columnSpan(j, &lo, &hi, [&](int i, int *a, int *b) {
        const DecimCell &c = j.cx[i];
        if (c.count <= 0) return false;
        *a = *b = j.ox[c.first].src;
        for (int k = 1; k < c.count; ++k) {
            const int s = j.ox[c.first + k].src;
            *a = s < *a ? s : *a;
            *b = s > *b ? s : *b;
        }
        return true;
    });
    p->lo = lo;
    p->nb = hi - lo + 1;
    int maxRows = 1;
    for (int m = 0; m < j.ny; ++m) maxRows = j.cy[m].count > maxRows ? j.cy[m].count : maxRows;
    p->maxRows = maxRows;
    const int64_t lutSize = maxVal * sx * sy + 1;
    p->lut8 = sizeof(T) == 1 && lutSize <= 65536;
    if (p->lut8) {
        p->lut.reset(ownMalloc(static_cast<int>(lutSize)));
        if (!p->lut) return false;
    }
    p->unit = 1.0 / static_cast<double>(Qx * Qy);
    uint8_t *lut = p->lut.as<uint8_t>();
    if (p->lut8)
        for (int64_t I = 0; I < lutSize; ++I)
            lut[I] = static_cast<uint8_t>(superOut<T>(static_cast<uint32_t>(I), p->unit, j.norm));
    // Horizontal terms per destination column. Columns the run does not
    // write form the tail of the run, so the piece writes its first nx.
    int nx = 0;
    while (nx < j.nx && j.cx[nx].count >= 0) ++nx;
    p->written = nx;
    int64_t terms = 0;
    for (int i = 0; i < nx; ++i) terms += j.cx[i].count;
    p->terms.reset(words(terms * 2 + 9 * static_cast<int64_t>(nx) + 1));
    if (!p->terms) return false;
    int *start = p->terms.as<int>(), *tab = start + nx + 1;
    int e = 0;
    for (int i = 0; i < nx; ++i) {
        const DecimCell &c = j.cx[i];
        start[i] = e;
        for (int k = 0; k < c.count; ++k) {
            tab[e++] = (j.ox[c.first + k].src - lo) * j.nCh;
            tab[e++] = weightOf(j.ox[c.first + k], Qx);
        }
    }
    start[nx] = e;
    int *pad = tab + terms * 2;
    p->cols = Columns{nx, start, tab, padColumns(nx, start, tab, pad), pad};
    p->narrow = maxVal * sy <= 65535;
#ifdef DECIM_FAST_PATTERN
    // With norm a power of two, out(I) = (I + r) >> s exactly; the shuffle
    // path needs the sums within 16 bits and results that fit a byte.
    int e2 = 0;
    const double mant = std::frexp(j.norm, &e2);
    p->sh = qx + qy - (e2 - 1);
    p->rnd = p->sh > 0 ? int64_t(1) << (p->sh - 1) : 0;
    const int64_t top = maxVal * sx * sy;
    p->closed = mant == 0.5 && p->sh >= 0 && p->sh < 16 && top + p->rnd <= 65535 &&
                ((top + p->rnd) >> p->sh) <= 255;
    // Otherwise the lanes divide by the table's multiplier, or the 16-bit
    // sums go through the table.
    p->shuffled = sizeof(T) == 1 && (p->closed || (p->lut8 && top <= 65535)) && packedPixels(j) &&
                  buildPattern(&p->pt, p->cols, j.nCh);
    p->magic = p->shuffled && !p->closed &&
               magicDivisor(lut, top, p->unit * j.norm, &p->mB, &p->mM, &p->mS);
#endif
    return true;
}

template <class T>
int fastSuper(const DecimJob &j, int line) {
    if (j.nx <= 0 || j.ny <= 0 || j.nCh <= 0) return 1;
    if (superHalf<T>(j)) return 1;
    if (!ownDecimHasCells(j)) return kDecimNeedsTables;
    if (planarJob(j))
        return perPlane(j, sizeof(T), [line](const DecimJob &p) { return fastSuper<T>(p, line); });
    const SuperPlan *plan = superPlanOf(j);
    SuperPlan own;
    if (plan == nullptr) {
        if (!formSuper<T>(&own, j)) return kDecimDeclined;  // the reference then does the work
        plan = &own;
    }
    const SuperPlan &p = *plan;
    if (p.floating) return floatRows<T>(j, p, line);
    const int lo = p.lo, nb = p.nb, maxRows = p.maxRows, Qy = 1 << p.qy;
    DecimSuperBuffer vb(j, static_cast<int64_t>(nb) * j.nCh * 4, line);
    if (!vb) return 0;
    OwnBlock rb(words(2 * static_cast<int64_t>(maxRows)));
    if (!rb) return kDecimDeclined;
    int *rows = rb.as<int>(), *w = rows + maxRows;
    const double unit = p.unit, norm = j.norm;
    auto out = [unit, norm](uint32_t I) { return superOut<T>(I, unit, norm); };
    const uint8_t *lut = p.lut.as<uint8_t>();
    const Columns &cols = p.cols;
    T *dst = reinterpret_cast<T *>(j.dst.data);
#ifdef DECIM_FAST_PATTERN
    const bool shuffled = p.shuffled, closed = p.closed, magic = p.magic;
    const int nx = p.written;
    OwnBlock sumb(shuffled && !closed && !magic
                      ? words((static_cast<int64_t>(nx) * j.nCh + 8 + 1) / 2)
                      : nullptr);
    OwnBlock rpb(shuffled ? words(2 * static_cast<int64_t>(maxRows)) : nullptr);
#endif
    for (int m = 0; m < j.ny; ++m) {
        const DecimCell &cy = j.cy[m];
        int n = 0;
        for (int k = 0; k < cy.count; ++k) {
            rows[n] = j.oy[cy.first + k].src;
            w[n++] = weightOf(j.oy[cy.first + k], Qy);
        }
        T *o = dst + m * j.dst.lineStep;
#ifdef DECIM_FAST_PATTERN
        if (shuffled && rpb && (closed || magic || sumb)) {
            const uint8_t *src = reinterpret_cast<const uint8_t *>(j.src.data);
            const uint8_t **rp = rpb.as<const uint8_t *>();
            for (int r = 0; r < n; ++r)
                rp[r] =
                    src + (rows[r] - j.src.y0) * j.src.lineStep + (lo - j.src.x0) * j.src.pixStep;
            uint8_t *ob = reinterpret_cast<uint8_t *>(o);
            uint16_t *sums = closed || magic ? nullptr : sumb.as<uint16_t>();
            const int done =
                magic ? patternRow(p.pt, rp, w, n, nb * j.nCh, nx, ob, p.mB, p.mS, nullptr, p.mM)
                      : patternRow(p.pt, rp, w, n, nb * j.nCh, nx, ob, static_cast<int>(p.rnd),
                                   p.sh, sums);
            if (sums != nullptr) lookUp(sums, lut, ob, done * j.nCh);
            directPixels(cols, done, rp, w, n, j.nCh, ob, [lut, &out](uint32_t I) {
                return static_cast<uint8_t>(lut != nullptr ? lut[I] : out(I));
            });
            continue;
        }
#endif
        if (p.narrow) {
            uint16_t *v = vb.as<uint16_t>();
            blendRows<T, uint16_t>(j, v, lo, nb, rows, w, n);
            if (p.lut8)
                blendColumns<T, uint16_t>(j, cols, v, o,
                                          [lut](uint32_t I) { return static_cast<T>(lut[I]); });
            else blendColumns<T, uint16_t>(j, cols, v, o, out);
        } else {
            uint32_t *v = vb.as<uint32_t>();
            blendRows<T, uint32_t>(j, v, lo, nb, rows, w, n);
            if (p.lut8)
                blendColumns<T, uint32_t>(j, cols, v, o,
                                          [lut](uint32_t I) { return static_cast<T>(lut[I]); });
            else blendColumns<T, uint32_t>(j, cols, v, o, out);
        }
    }
    return 1;
}

// The plan of a whole super-sampling call: of one plane for planes (each
// plane's job has the same tables).
template <class T, bool Float>
DecimPlan *planSuper(const DecimJob &whole) {
    if (whole.nx <= 0 || whole.ny <= 0 || whole.nCh <= 0 || !ownDecimHasCells(whole))
        return nullptr;
    DecimJob j = whole;
    if (!Float && planarJob(whole)) {
        j.nCh = 1;
        j.src.chanStep = j.dst.chanStep = 1;
    }
    SuperPlan *p = new (std::nothrow) SuperPlan;
    if (p != nullptr && !(Float ? formFloat(p, j) : formSuper<T>(p, j))) {
        delete p;
        p = nullptr;
    }
    return p;
}

// ---- separable linear and cubic ------------------------------------------------
//
// The reference forms, for every destination element, the horizontal value
// of each source row it reads (linear: s0 (1 - fx) + s1 fx; cubic: the cubic
// of four columns at fx) and then the vertical one from those. A horizontal
// value depends only on the source row and the destination column, so it
// is computed once per source row here, in double with the reference's
// expressions in its order, kept in a ring of four rows, and combined down
// the column with the reference's vertical expression: the same doubles,
// the same conversion. Elements the reference copies are copied.

template <class T>
struct SepOut;
template <>
struct SepOut<uint8_t> {
    static uint8_t linear(double v) { return static_cast<uint8_t>(static_cast<int>(v)); }
    static uint8_t cubic(double v) {
        const int i = static_cast<int>(v);
        return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
    }
};
template <>
struct SepOut<uint16_t> {
    static uint16_t linear(double v) { return static_cast<uint16_t>(static_cast<int>(v)); }
    static uint16_t cubic(double v) {
        const int i = static_cast<int>(v);
        return static_cast<uint16_t>(i < 0 ? 0 : (i > 65535 ? 65535 : i));
    }
};
template <>
struct SepOut<float> {
    static float linear(double v) { return static_cast<float>(v); }
    static float cubic(double v) { return static_cast<float>(v); }
};

const double kSepC6 = static_cast<double>(1.0f / 6.0f);

// The reference's cubic, with t * t and t * t * t formed by the caller.
inline double sepCubic(double pm, double p0, double p1, double p2, double t, double t2, double t3) {
    const double c1 = -2 * pm - 3 * p0 + 6 * p1 - p2;
    const double c2 = 3 * pm - 6 * p0 + 3 * p1;
    const double c3 = -pm + 3 * p0 - 3 * p1 + p2;
    return kSepC6 * (6 * p0 + ((c1 * t + c2 * t2) + c3 * t3));
}

// Per destination column: element offsets of the taps and the weights.
struct SepColumns {
    const ptrdiff_t *off[4];
    const double *t, *t2, *t3, *u;  // u = 1 - t (linear)
    const int *copy;
    // Gray columns whose taps start four neighbours (one load), and
    // columns whose taps' next pixels are read by the piece anyway (a
    // four-element load of a three-channel tap stays inside the source).
    const int *adjacent, *roomy;
    // Linear gray rows: the groups of four columns from winFrom to winTo
    // (multiples of four) take both taps from the eight elements at their
    // first column's first tap, at the same places win[tap][column].
    int winFrom = 0, winTo = 0;
    int32_t win[2][8] = {};
};

#if defined(__AVX2__)
// The groups of four gray columns whose linear taps repeat one pattern
// within eight elements of the group's first tap, none a copy, and whose
// eight-element loads stay at or before element topOff.
void windowGroups(SepColumns *c, int nx, ptrdiff_t topOff) {
    int g = 0;
    auto copies = [&](int i) {
        return c->copy[i] | c->copy[i + 1] | c->copy[i + 2] | c->copy[i + 3];
    };
    while (g + 4 <= nx && copies(g)) g += 4;
    if (g + 4 > nx) return;
    for (int w = 0; w < 2; ++w)
        for (int q = 0; q < 4; ++q) {
            const ptrdiff_t d = c->off[w][g + q] - c->off[0][g];
            if (d < 0 || d > 7) return;
            c->win[w][q] = static_cast<int32_t>(d);
        }
    int e = g;
    for (; e + 4 <= nx && !copies(e) && c->off[0][e] + 7 <= topOff; e += 4) {
        bool same = true;
        for (int w = 0; w < 2 && same; ++w)
            for (int q = 0; q < 4 && same; ++q)
                same = c->off[w][e + q] - c->off[0][e] == c->win[w][q];
        if (!same) break;
    }
    c->winFrom = g;
    c->winTo = e;
}
#endif

// The horizontal values of destination column i (C channels).
template <class T, int C, bool Cubic>
inline void sepColumn(const T *__restrict row, const SepColumns &c, int i, double *__restrict h) {
    const T *p0 = row + c.off[0][i];
    if (c.copy[i]) {
        for (int k = 0; k < C; ++k) h[C * i + k] = static_cast<double>(p0[k]);
    } else if (Cubic) {
        const T *p1 = row + c.off[1][i], *p2 = row + c.off[2][i], *p3 = row + c.off[3][i];
        for (int k = 0; k < C; ++k)
            h[C * i + k] = sepCubic(static_cast<double>(p0[k]), static_cast<double>(p1[k]),
                                    static_cast<double>(p2[k]), static_cast<double>(p3[k]), c.t[i],
                                    c.t2[i], c.t3[i]);
    } else {
        const T *p1 = row + c.off[1][i];
        for (int k = 0; k < C; ++k)
            h[C * i + k] =
                static_cast<double>(p0[k]) * c.u[i] + static_cast<double>(p1[k]) * c.t[i];
    }
}

#if defined(__AVX2__)
// The reference's cubic on four lanes, operation for operation (no fused
// multiply-add, the same association).
inline __m256d sepCubic4(__m256d pm, __m256d p0, __m256d p1, __m256d p2, __m256d t, __m256d t2,
                         __m256d t3) {
    const __m256d k2 = _mm256_set1_pd(2), k3 = _mm256_set1_pd(3), k6 = _mm256_set1_pd(6);
    const __m256d m2 = _mm256_set1_pd(-2);
    const __m256d p03 = _mm256_mul_pd(k3, p0), p13 = _mm256_mul_pd(k3, p1);
    const __m256d c1 = _mm256_sub_pd(
        _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(m2, pm), p03), _mm256_mul_pd(k6, p1)), p2);
    const __m256d c2 =
        _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(k3, pm), _mm256_mul_pd(k6, p0)), p13);
    const __m256d neg = _mm256_xor_pd(pm, _mm256_set1_pd(-0.0));
    const __m256d c3 = _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(neg, p03), p13), p2);
    const __m256d poly = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c1, t), _mm256_mul_pd(c2, t2)),
                                       _mm256_mul_pd(c3, t3));
    (void)k2;
    return _mm256_mul_pd(_mm256_set1_pd(kSepC6), _mm256_add_pd(_mm256_mul_pd(k6, p0), poly));
}

// Four elements of T at p as doubles.
inline __m256d load4(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}
inline __m256d load4(const uint16_t *p) {
    return _mm256_cvtepi32_pd(
        _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}
inline __m256d load4(const float *p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// Elements p[idx[0..3]] of the eight at p as doubles.
inline __m256d window4(const uint8_t *p, __m256i idx) {
    const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, idx)));
}
inline __m256d window4(const uint16_t *p, __m256i idx) {
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, idx)));
}
inline __m256d window4(const float *p, __m256i idx) {
    return _mm256_cvtps_pd(
        _mm256_castps256_ps128(_mm256_permutevar8x32_ps(_mm256_loadu_ps(p), idx)));
}

// The source a kilobyte ahead of a horizontal pass, which reads each row
// once and is bound by memory.
inline void ahead(const void *p) { _mm_prefetch(static_cast<const char *>(p) + 1024, _MM_HINT_T0); }

// Horizontal values of four destination columns of a gray row (or of four
// pixels' four channels), lanes built from the columns' taps.
template <class T, bool Cubic>
int sepRowVector(const T *row, const SepColumns &c, int nx, int C, double *h) {
    int i = 0;
    if (C == 4) {
        for (; i < nx; ++i) {
            if (c.copy[i]) {
                sepColumn<T, 4, Cubic>(row, c, i, h);
                continue;
            }
            ahead(row + c.off[0][i]);
            const __m256d t = _mm256_set1_pd(c.t[i]);
            __m256d v;
            if (Cubic)
                v = sepCubic4(load4(row + c.off[0][i]), load4(row + c.off[1][i]),
                              load4(row + c.off[2][i]), load4(row + c.off[3][i]), t,
                              _mm256_set1_pd(c.t2[i]), _mm256_set1_pd(c.t3[i]));
            else
                v = _mm256_add_pd(_mm256_mul_pd(load4(row + c.off[0][i]), _mm256_set1_pd(c.u[i])),
                                  _mm256_mul_pd(load4(row + c.off[1][i]), t));
            _mm256_storeu_pd(h + 4 * i, v);
        }
    } else if (C == 3) {
        // Three lanes a column; the fourth lands on the next column's first
        // value, which is written after it (so the last column is left to
        // the caller).
        for (; i + 1 < nx; ++i) {
            if (c.copy[i]) {
                sepColumn<T, 3, Cubic>(row, c, i, h);
                continue;
            }
            const bool roomy = c.roomy[i] != 0;
            ahead(row + c.off[0][i]);
            auto tap = [&](int w) {
                const T *p = row + c.off[w][i];
                if (roomy) return load4(p);
                return _mm256_setr_pd(static_cast<double>(p[0]), static_cast<double>(p[1]),
                                      static_cast<double>(p[2]), 0.0);
            };
            const __m256d t = _mm256_set1_pd(c.t[i]);
            __m256d v;
            if (Cubic)
                v = sepCubic4(tap(0), tap(1), tap(2), tap(3), t, _mm256_set1_pd(c.t2[i]),
                              _mm256_set1_pd(c.t3[i]));
            else
                v = _mm256_add_pd(_mm256_mul_pd(tap(0), _mm256_set1_pd(c.u[i])),
                                  _mm256_mul_pd(tap(1), t));
            _mm256_storeu_pd(h + 3 * i, v);
        }
    } else if (C == 1) {
        if (!Cubic && c.winTo > c.winFrom) {
            const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.win[0]));
            const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.win[1]));
            for (; i + 4 <= nx; i += 4) {
                if (i < c.winFrom || i >= c.winTo) {
                    for (int q = 0; q < 4; ++q) sepColumn<T, 1, Cubic>(row, c, i + q, h);
                    continue;
                }
                const T *p = row + c.off[0][i];
                ahead(p);
                const __m256d v =
                    _mm256_add_pd(_mm256_mul_pd(window4(p, w0), _mm256_loadu_pd(c.u + i)),
                                  _mm256_mul_pd(window4(p, w1), _mm256_loadu_pd(c.t + i)));
                _mm256_storeu_pd(h + i, v);
            }
            return i;
        }
        for (; i + 4 <= nx; i += 4) {
            if (c.copy[i] | c.copy[i + 1] | c.copy[i + 2] | c.copy[i + 3]) {
                for (int q = 0; q < 4; ++q) sepColumn<T, 1, Cubic>(row, c, i + q, h);
                continue;
            }
            if (c.adjacent[i] & c.adjacent[i + 1] & c.adjacent[i + 2] & c.adjacent[i + 3]) {
                // Each column's window in one load, transposed into taps.
                const __m256d r0 = load4(row + c.off[0][i]), r1 = load4(row + c.off[0][i + 1]);
                const __m256d r2 = load4(row + c.off[0][i + 2]), r3 = load4(row + c.off[0][i + 3]);
                const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
                const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
                const __m256d q0 = _mm256_permute2f128_pd(t0, t2, 0x20),
                              q1 = _mm256_permute2f128_pd(t1, t3, 0x20);
                const __m256d t = _mm256_loadu_pd(c.t + i);
                __m256d v;
                if (Cubic)
                    v = sepCubic4(q0, q1, _mm256_permute2f128_pd(t0, t2, 0x31),
                                  _mm256_permute2f128_pd(t1, t3, 0x31), t,
                                  _mm256_loadu_pd(c.t2 + i), _mm256_loadu_pd(c.t3 + i));
                else
                    v = _mm256_add_pd(_mm256_mul_pd(q0, _mm256_loadu_pd(c.u + i)),
                                      _mm256_mul_pd(q1, t));
                _mm256_storeu_pd(h + i, v);
                continue;
            }
            auto tap = [&](int w) {
                return _mm256_setr_pd(static_cast<double>(row[c.off[w][i]]),
                                      static_cast<double>(row[c.off[w][i + 1]]),
                                      static_cast<double>(row[c.off[w][i + 2]]),
                                      static_cast<double>(row[c.off[w][i + 3]]));
            };
            const __m256d t = _mm256_loadu_pd(c.t + i);
            __m256d v;
            if (Cubic)
                v = sepCubic4(tap(0), tap(1), tap(2), tap(3), t, _mm256_loadu_pd(c.t2 + i),
                              _mm256_loadu_pd(c.t3 + i));
            else
                v = _mm256_add_pd(_mm256_mul_pd(tap(0), _mm256_loadu_pd(c.u + i)),
                                  _mm256_mul_pd(tap(1), t));
            _mm256_storeu_pd(h + i, v);
        }
    }
    return i;
}
#endif

template <class T, int C, bool Cubic>
void sepRow(const T *__restrict row, const SepColumns &c, int nx, double *__restrict h) {
    int i = 0;
#if defined(__AVX2__)
    if (C != 2) i = sepRowVector<T, Cubic>(row, c, nx, C, h);
#endif
    for (; i < nx; ++i) sepColumn<T, C, Cubic>(row, c, i, h);
}

template <class T, bool Cubic>
void sepRowAny(int C, const T *row, const SepColumns &c, int nx, double *h) {
    switch (C) {
    case 1: sepRow<T, 1, Cubic>(row, c, nx, h); return;
    case 2: sepRow<T, 2, Cubic>(row, c, nx, h); return;
    case 3: sepRow<T, 3, Cubic>(row, c, nx, h); return;
    default: sepRow<T, 4, Cubic>(row, c, nx, h); return;
    }
}

#if defined(__AVX2__)
inline void store4(uint8_t *o, __m256d v) {
    const __m128i i = _mm256_cvttpd_epi32(v);
    const int32_t b =
        _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128()));
    std::memcpy(o, &b, 4);
}
inline void store4(uint16_t *o, __m256d v) {
    const __m128i i = _mm256_cvttpd_epi32(v);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi32(i, i));
}
inline void store4(float *o, __m256d v) { _mm_storeu_ps(o, _mm256_cvtpd_ps(v)); }
#endif

template <class T, bool Cubic>
void sepCombine(const double *const *h, int n, const DecimTap &ty, T *__restrict o) {
    int e0 = 0;
#if defined(__AVX2__)
    // Linear results of 8/16-bit data lie within the range, so the
    // saturating packs give the truncation; cubic ones are limited by them.
    {
        const __m256d t = _mm256_set1_pd(ty.t);
        if (Cubic) {
            const __m256d t2 = _mm256_set1_pd(ty.t * ty.t), t3 = _mm256_set1_pd(ty.t * ty.t * ty.t);
            for (; e0 + 4 <= n; e0 += 4)
                store4(o + e0, sepCubic4(_mm256_loadu_pd(h[0] + e0), _mm256_loadu_pd(h[1] + e0),
                                         _mm256_loadu_pd(h[2] + e0), _mm256_loadu_pd(h[3] + e0), t,
                                         t2, t3));
        } else {
            const __m256d u = _mm256_set1_pd(1 - ty.t);
            for (; e0 + 4 <= n; e0 += 4)
                store4(o + e0, _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(h[0] + e0), u),
                                             _mm256_mul_pd(_mm256_loadu_pd(h[1] + e0), t)));
        }
    }
#endif
    if (e0 >= n) return;
    const double *hh[4] = {h[0] + e0, h[1] + e0, Cubic ? h[2] + e0 : nullptr,
                           Cubic ? h[3] + e0 : nullptr};
    o += e0;
    n -= e0;
    h = hh;
    if (Cubic) {
        const double t = ty.t, t2 = t * t, t3 = t * t * t;
        const double *__restrict a = h[0], *__restrict b = h[1], *__restrict c = h[2],
                                 *__restrict d = h[3];
        for (int e = 0; e < n; ++e)
            o[e] = SepOut<T>::cubic(sepCubic(a[e], b[e], c[e], d[e], t, t2, t3));
    } else {
        const double t = ty.t, u = 1 - t;
        const double *__restrict a = h[0], *__restrict b = h[1];
        for (int e = 0; e < n; ++e) o[e] = SepOut<T>::linear(a[e] * u + b[e] * t);
    }
}

template <class T, bool Cubic>
int sepKernel(const DecimJob &j) {
    if (j.nx <= 0 || j.ny <= 0 || j.nCh <= 0) return 1;
    const DecimSource &s = j.src;
    const DecimTarget &d = j.dst;
    const bool grouped = j.nCh == 1 || (s.chanStep == 1 && d.chanStep == 1);
    const int C = grouped ? j.nCh : 1, groups = grouped ? 1 : j.nCh;
    if (C > 4 || d.pixStep != C) return kDecimDeclined;
    const int64_t n = static_cast<int64_t>(j.nx) * C;
    // Four rings of n doubles, one of n outputs, and the column tables.
    OwnBlock rb(words(8 * n));
    OwnBlock cb(words(static_cast<int64_t>(j.nx) * (2 * 4 + 2 * 4 + 3)));
    if (!rb || !cb) return kDecimDeclined;
    double *ring[4];
    for (int q = 0; q < 4; ++q) ring[q] = rb.as<double>() + q * n;
    double *t = cb.as<double>(), *t2 = t + j.nx, *t3 = t2 + j.nx, *u = t3 + j.nx;
    ptrdiff_t *offs = reinterpret_cast<ptrdiff_t *>(u + j.nx);
    int *copy = reinterpret_cast<int *>(offs + 4 * static_cast<int64_t>(j.nx));
    int *adjacent = copy + j.nx, *roomy = adjacent + j.nx;
    SepColumns cols{};
    for (int w = 0; w < 4; ++w) cols.off[w] = offs + w * static_cast<int64_t>(j.nx);
    int top = INT_MIN;
    for (int i = 0; i < j.nx; ++i)
        for (int w = 0; w < 4; ++w) top = j.tx[i].idx[w] > top ? j.tx[i].idx[w] : top;
    for (int i = 0; i < j.nx; ++i) {
        const int *x = j.tx[i].idx;
        // Cubic: the four taps are neighbours. Linear: the two are, and the
        // two elements after them are read by the piece as well.
        adjacent[i] = s.pixStep == 1 && x[1] == x[0] + 1 &&
                      (Cubic ? x[2] == x[0] + 2 && x[3] == x[0] + 3 : x[0] + 3 <= top);
        roomy[i] = x[0] < top && x[1] < top && x[2] < top && x[3] < top;
    }
    cols.adjacent = adjacent;
    cols.roomy = roomy;
    for (int i = 0; i < j.nx; ++i) {
        const DecimTap &tx = j.tx[i];
        for (int w = 0; w < 4; ++w)
            offs[w * static_cast<int64_t>(j.nx) + i] = (tx.idx[w] - s.x0) * s.pixStep;
        t[i] = tx.t;
        t2[i] = tx.t * tx.t;
        t3[i] = tx.t * tx.t * tx.t;
        u[i] = 1 - tx.t;
        copy[i] = tx.copy;
    }
    cols.t = t;
    cols.t2 = t2;
    cols.t3 = t3;
    cols.u = u;
    cols.copy = copy;
#if defined(__AVX2__)
    if (!Cubic && C == 1 && s.pixStep == 1)
        windowGroups(&cols, j.nx, static_cast<ptrdiff_t>(top - s.x0) * s.pixStep);
#endif
    const T *src = reinterpret_cast<const T *>(s.data);
    T *dst = reinterpret_cast<T *>(d.data);
    const int taps = Cubic ? 4 : 2;
    for (int g = 0; g < groups; ++g) {
        const T *plane = src + g * s.chanStep;
        T *out = dst + g * d.chanStep;
        int held[4];
        bool valid[4] = {false, false, false, false};
        for (int m = 0; m < j.ny; ++m) {
            const DecimTap &ty = j.ty[m];
            const int need = ty.copy ? 1 : taps;
            const double *h[4];
            for (int w = 0; w < need; ++w) {
                const int r = ty.idx[w], q = r & 3;
                if (!valid[q] || held[q] != r) {
                    sepRowAny<T, Cubic>(C, plane + (r - s.y0) * s.lineStep, cols, j.nx, ring[q]);
                    held[q] = r;
                    valid[q] = true;
                }
                h[w] = ring[q];
            }
            T *o = out + m * d.lineStep;
            if (ty.copy) {
                const T *row = plane + (ty.idx[0] - s.y0) * s.lineStep;
                for (int i = 0; i < j.nx; ++i)
                    for (int k = 0; k < C; ++k)
                        o[C * i + k] = copy[i] ? row[offs[i] + k]
                                               : (Cubic ? SepOut<T>::cubic(h[0][C * i + k])
                                                        : SepOut<T>::linear(h[0][C * i + k]));
            } else {
                sepCombine<T, Cubic>(h, static_cast<int>(n), ty, o);
            }
        }
    }
    return 1;
}

}  // namespace

int DECIM_FAST(NN_8u)(const DecimJob &j) { return fastNN<uint8_t>(j); }
int DECIM_FAST(NN_16u)(const DecimJob &j) { return fastNN<uint16_t>(j); }
int DECIM_FAST(NN_32f)(const DecimJob &j) { return fastNN<uint32_t>(j); }
// Weights that are no short binary fractions go to the separable engine.
// Both engines read the tables of both axes.
int DECIM_FAST(Linear_8u)(const DecimJob &j) {
    if (!ownDecimHasTaps(j)) return kDecimNeedsTables;
    const int rc = fastLinear<uint8_t>(j);
    return rc == kDecimDeclined ? sepKernel<uint8_t, false>(j) : rc;
}
int DECIM_FAST(Linear_16u)(const DecimJob &j) {
    if (!ownDecimHasTaps(j)) return kDecimNeedsTables;
    const int rc = fastLinear<uint16_t>(j);
    return rc == kDecimDeclined ? sepKernel<uint16_t, false>(j) : rc;
}
int DECIM_FAST(Linear_32f)(const DecimJob &j) {
    return ownDecimHasTaps(j) ? sepKernel<float, false>(j) : kDecimNeedsTables;
}
int DECIM_FAST(Cubic_8u)(const DecimJob &j) {
    return ownDecimHasTaps(j) ? sepKernel<uint8_t, true>(j) : kDecimNeedsTables;
}
int DECIM_FAST(Cubic_16u)(const DecimJob &j) {
    return ownDecimHasTaps(j) ? sepKernel<uint16_t, true>(j) : kDecimNeedsTables;
}
int DECIM_FAST(Cubic_32f)(const DecimJob &j) {
    return ownDecimHasTaps(j) ? sepKernel<float, true>(j) : kDecimNeedsTables;
}
int DECIM_FAST(Super_8u)(const DecimJob &j) { return fastSuper<uint8_t>(j, 1705); }
int DECIM_FAST(Super_32f)(const DecimJob &j) { return floatSuper<float>(j, 2168); }
int DECIM_FAST(Super_16u)(const DecimJob &j) { return fastSuper<uint16_t>(j, 1854); }
DecimPlan *DECIM_FAST(PlanNN_8u)(const DecimJob &j) { return planNN<uint8_t>(j); }
DecimPlan *DECIM_FAST(PlanNN_16u)(const DecimJob &j) { return planNN<uint16_t>(j); }
DecimPlan *DECIM_FAST(PlanNN_32f)(const DecimJob &j) { return planNN<uint32_t>(j); }
DecimPlan *DECIM_FAST(PlanSuper_8u)(const DecimJob &j) { return planSuper<uint8_t, false>(j); }
DecimPlan *DECIM_FAST(PlanSuper_16u)(const DecimJob &j) { return planSuper<uint16_t, false>(j); }
DecimPlan *DECIM_FAST(PlanSuper_32f)(const DecimJob &j) { return planSuper<float, true>(j); }
