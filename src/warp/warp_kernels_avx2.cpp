// AVX2 sampling of one row segment for 8u pixel-order images whose pixels
// are C = 1, 3 or 4 channels, all processed (and, plane by plane, for
// planar ones): eight pixels per step. Nearest neighbour gathers a 32-bit
// word per pixel (C bytes used); 3- and 4-channel linear and cubic load
// each tap row of a pixel into its own 128-bit lane (8 and 16 bytes);
// one-channel linear and cubic gather a tap row's 2 or 4 bytes as one word.
// The arithmetic is the reference's: 14-bit weights rounded to nearest even
// from single-precision products, the cubic window from a double-precision
// sum, 16-bit multiply-adds that are exact for these ranges, row sums of 16
// bits. Groups outside the vector path's preconditions (weights outside
// 0..16384, taps the reference would clamp into the block, loads reaching
// past the block's last byte), blocks whose offsets do not fit 32 bits and
// the last n mod 8 pixels go to the plain sampler; clipped groups straddling the rectangle store
// their inside pixels only.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "warp/warp.h"
#include "warp/warp_axis_avx2.h"
#include "warp/warp_table.h"

using namespace warp_avx2;

namespace {

struct View {
    const char *src;
    int x0, y0, x1, y1, line;
    int limitOff;  // largest offset a 4-byte gather may start at
    int maxX, maxY, limX, limY;
    AxisConsts ax, ay;
    __m256i limitOffV, limitOff8V;
};

// Stores the low C bytes of each of eight 32-bit lanes, packed.
template <int C>
inline void storePixels(char *d, __m256i v) {
    if (C == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), v);
    } else if (C == 3) {
        const __m256i sh = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i p = _mm256_shuffle_epi8(v, sh);
        const __m128i lo = _mm256_castsi256_si128(p), hi = _mm256_extracti128_si256(p, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), lo);
        const int32_t l2 = _mm_extract_epi32(lo, 2), h2 = _mm_extract_epi32(hi, 2);
        std::memcpy(d + 8, &l2, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 12), hi);
        std::memcpy(d + 20, &h2, 4);
    } else {
        const __m256i sh =
            _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                             12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i p = _mm256_shuffle_epi8(v, sh);
        const int32_t lo = _mm256_extract_epi32(p, 0), hi = _mm256_extract_epi32(p, 4);
        std::memcpy(d, &lo, 4);
        std::memcpy(d + 4, &hi, 4);
    }
}

inline bool anyAbove(__m256i off, __m256i limit) {
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(off, limit)) != 0;
}

inline __m256i gather(const char *base, __m256i off) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int *>(base), off, 1);
}

// Warms the cache for the next destination row: where a map steps across
// source rows along a destination row, each row needs source lines the row
// before did not touch, in an order the hardware prefetchers miss. One hint
// per group, `rows` source rows below the group's first pixel; a hint never
// faults, so it may point past the block.
inline void prefetchBelow(const View &s, __m256i off, int rows) {
    _mm_prefetch(s.src + _mm256_cvtsi256_si32(off) + static_cast<intptr_t>(rows) * s.line,
                 _MM_HINT_T0);
}

template <int C>
bool nearest8(const View &s, __m256 x, __m256 y, char *d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ix = clampEpi32(
        clampEpi32(_mm256_cvtps_epi32(pullNear(x, s.ax)), zero, s.ax.maxI), s.ax.lo, s.ax.hi);
    const __m256i iy = clampEpi32(
        clampEpi32(_mm256_cvtps_epi32(pullNear(y, s.ay)), zero, s.ay.maxI), s.ay.lo, s.ay.hi);
    const __m256i off = _mm256_add_epi32(scaled(ix, s.ax), scaled(iy, s.ay));
    if (anyAbove(off, s.limitOffV)) return false;
    prefetchBelow(s, off, 2);
    storePixels<C>(d, gather(s.src, off));
    return true;
}

// Linear taps of one axis: first index, whether the group qualifies, 14-bit weight.
struct Axis2 {
    __m256i i0, i1, f;
};
// All lanes set where the group leaves the vector path (weight outside
// 0 .. 16384).
inline __m256i linearAxis(__m256 v, const AxisConsts &c, Axis2 *a) {
    v = pullLinear(v, c);
    __m256i i = _mm256_cvttps_epi32(v);
    i = _mm256_min_epi32(i, c.limM1);
    const __m256 frac = _mm256_sub_ps(v, _mm256_cvtepi32_ps(i));
    a->f = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_set1_ps(16384.0f), frac));
    // Taps the plain sampler would clamp into the block leave the path too,
    // so here i0 = i and i1 = i + 1.
    a->i0 = i;
    a->i1 = _mm256_add_epi32(i, _mm256_set1_epi32(1));
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi32(c.lo, i), _mm256_cmpgt_epi32(a->i1, c.hi));
    return _mm256_or_si256(outside,
                           _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), a->f),
                                           _mm256_cmpgt_epi32(a->f, _mm256_set1_epi32(16384))));
}

// v's 32-bit element k of each 128-bit lane, broadcast over that lane.
inline __m256i laneBroadcast(__m256i v, int k) {
    switch (k) {
    case 0: return _mm256_shuffle_epi32(v, 0x00);
    case 1: return _mm256_shuffle_epi32(v, 0x55);
    case 2: return _mm256_shuffle_epi32(v, 0xAA);
    default: return _mm256_shuffle_epi32(v, 0xFF);
    }
}

// 3- and 4-channel linear with both columns of a tap row in one 8-byte
// load: per pixel one 128-bit lane [row y: p00 p10 | row y + 1: p01 p11],
// two pixels per register, the weights of a pixel broadcast over its lane.
template <int C>
inline void linearLanes(const char *base, __m256i o0, __m256i o1, __m256i fx, __m256i fy, char *d) {
    alignas(32) int r0[8], r1[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(r0), o0);
    _mm256_store_si256(reinterpret_cast<__m256i *>(r1), o1);
    const __m256i one = _mm256_set1_epi32(16384);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(one, fx), _mm256_slli_epi32(fx, 16));
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(one, fy), _mm256_slli_epi32(fy, 16));
    // Words (p00, p10) / (p01, p11) per channel, zero-extended; 3 channels:
    // channels 0..2 of row y and 0 of row y + 1, then 1..2 of row y + 1.
    // Then (h0, h1) pairs from the packed row results.
    const __m256i s1 =
        C == 3 ? _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, 8, -1, 11, -1, 0, -1, 3,
                                  -1, 1, -1, 4, -1, 2, -1, 5, -1, 8, -1, 11, -1)
               : _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4,
                                  -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i s2 =
        C == 3 ? _mm256_setr_epi8(9, -1, 12, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9,
                                  -1, 12, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1)
               : _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8,
                                  -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i s3 = C == 3
                           ? _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,
                                              0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1)
                           : _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                              0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i round = _mm256_set1_epi32(33);
    __m256i res[4];
    for (int k = 0; k < 4; ++k) {
        const int p = k, q = k + 4;  // lane 0 pixel k, lane 1 pixel k + 4
        __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + r0[p]));
        a = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(a), reinterpret_cast<const double *>(base + r1[p])));
        __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + r0[q]));
        b = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(b), reinterpret_cast<const double *>(base + r1[q])));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        const __m256i wxk = laneBroadcast(wx, k), wyk = laneBroadcast(wy, k);
        const __m256i h1 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, s1), wxk), 8);
        const __m256i h2 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, s2), wxk), 8);
        const __m256i hp = _mm256_shuffle_epi8(_mm256_packs_epi32(h1, h2), s3);  // 0 .. 16320
        res[k] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hp, wyk), round), 20);
    }
    // The packs leave pixels 0 .. 3 in lane 0 and 4 .. 7 in lane 1.
    storePixels<C>(d, _mm256_packus_epi16(_mm256_packs_epi32(res[0], res[1]),
                                          _mm256_packs_epi32(res[2], res[3])));
}

template <int C>
bool linear8(const View &s, __m256 x, __m256 y, char *d) {
    Axis2 ax, ay;
    __m256i bad = _mm256_or_si256(linearAxis(x, s.ax, &ax), linearAxis(y, s.ay, &ay));
    const __m256i bx0 = scaled(ax.i0, s.ax), by0 = scaled(ay.i0, s.ay);
    const __m256i o00 = _mm256_add_epi32(bx0, by0);
    if (C >= 3) {
        // Both columns of a row in one 8-byte load (3 C bytes used), ending
        // at most 8 bytes past the row's offset; the second row is next.
        const __m256i o01 = _mm256_add_epi32(o00, _mm256_set1_epi32(s.line));
        bad = _mm256_or_si256(bad, _mm256_cmpgt_epi32(_mm256_max_epi32(o00, o01), s.limitOff8V));
        if (_mm256_movemask_epi8(bad) != 0) return false;
        prefetchBelow(s, o01, 2);
        linearLanes<C>(s.src, o00, o01, ax.f, ay.f, d);
        return true;
    }
    // One channel: a 32-bit gather at a row's offset holds both columns.
    if (_mm256_movemask_epi8(bad) != 0) return false;
    const __m256i o01 = _mm256_add_epi32(o00, _mm256_set1_epi32(s.line));
    if (anyAbove(_mm256_max_epi32(o00, o01), s.limitOffV)) return false;
    prefetchBelow(s, o01, 2);
    const __m256i pairs =
        _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1, 4,
                         -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const __m256i p0 = _mm256_shuffle_epi8(gather(s.src, o00), pairs);
    const __m256i p1 = _mm256_shuffle_epi8(gather(s.src, o01), pairs);
    const __m256i one = _mm256_set1_epi32(16384);
    // (16384 - f, f) pairs for the 16-bit multiply-adds.
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(one, ax.f), _mm256_slli_epi32(ax.f, 16));
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(one, ay.f), _mm256_slli_epi32(ay.f, 16));
    const __m256i h0 = _mm256_srai_epi32(_mm256_madd_epi16(p0, wx), 8);  // 0 .. 16320
    const __m256i h1 = _mm256_srai_epi32(_mm256_madd_epi16(p1, wx), 8);
    const __m256i hp = _mm256_or_si256(h0, _mm256_slli_epi32(h1, 16));
    const __m256i r =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hp, wy), _mm256_set1_epi32(33)), 20);
    storePixels<C>(d, r);
    return true;
}

// Cubic window of one axis: start s and the table index round(512 t).
struct Axis4 {
    __m256i s, dIndex;
};
inline __m256i cubicStart(__m256 v, const AxisConsts &c) {
    const __m256d eps = _mm256_set1_pd(1e-7), half = _mm256_set1_pd(0.5);
    const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
    const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    const __m128i klo = _mm256_cvtpd_epi32(_mm256_sub_pd(_mm256_add_pd(lo, eps), half));
    const __m128i khi = _mm256_cvtpd_epi32(_mm256_sub_pd(_mm256_add_pd(hi, eps), half));
    const __m256i k = _mm256_inserti128_si256(_mm256_castsi128_si256(klo), khi, 1);
    const __m256i s =
        _mm256_max_epi32(_mm256_sub_epi32(k, _mm256_set1_epi32(1)), _mm256_setzero_si256());
    return _mm256_min_epi32(s, c.maxM3);
}
inline bool cubicAxis(__m256 v, const AxisConsts &c, Axis4 *a) {
    v = pullNear(v, c);
    a->s = cubicStart(v, c);
    // v - s is exact in single precision, and so is 512 (v - s).
    const __m256 t = _mm256_sub_ps(v, _mm256_cvtepi32_ps(a->s));
    a->dIndex = clampEpi32(_mm256_cvtps_epi32(_mm256_mul_ps(_mm256_set1_ps(512.0f), t)),
                           _mm256_setzero_si256(), _mm256_set1_epi32(1536));
    const __m256i bad =
        _mm256_or_si256(_mm256_cmpgt_epi32(c.lo, a->s),
                        _mm256_cmpgt_epi32(_mm256_add_epi32(a->s, _mm256_set1_epi32(3)), c.hi));
    return _mm256_movemask_epi8(bad) == 0;
}

inline __m256i swapHalves(__m256i v) {
    return _mm256_or_si256(_mm256_srli_epi32(v, 16), _mm256_slli_epi32(v, 16));
}

// 3- and 4-channel cubic with the four taps of a row in one 16-byte load
// (4 C bytes used): per pixel and row one 128-bit lane, two pixels per
// register.
template <int C>
inline void cubicLanes(const char *src, __m256i base, int line, __m256i w01, __m256i w23,
                       __m256i q01, __m256i q23, char *d) {
    alignas(32) int o[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(o), base);
    // 3 channels: words (p0, p1) of channels 0..2 and (p2, p3) of channel 0,
    // then (p2, p3) of channels 1 and 2. 4 channels: (p0, p1), then (p2, p3)
    // of channels 0..3. Then (h_r, h_r+1) pairs from two packed rows.
    const __m256i t1 =
        C == 3 ? _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, 6, -1, 9, -1, 0, -1, 3,
                                  -1, 1, -1, 4, -1, 2, -1, 5, -1, 6, -1, 9, -1)
               : _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4,
                                  -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i t2 =
        C == 3 ? _mm256_setr_epi8(7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7,
                                  -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1)
               : _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8,
                                  -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i t3 =
        C == 3 ? _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, -1, -1, -1, -1, 0, 1, 8,
                                  9, 2, 3, 10, 11, 4, 5, 12, 13, -1, -1, -1, -1)
               : _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9,
                                  2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i round = _mm256_set1_epi32(524288);
    __m256i res[4];
    for (int k = 0; k < 4; ++k) {
        const int p = k, q = k + 4;  // lane 0 pixel k, lane 1 pixel k + 4
        const __m256i w23k = laneBroadcast(w23, k), w01k = laneBroadcast(w01, k);
        const __m256i wA = C == 3 ? _mm256_blend_epi32(w01k, w23k, 0x88) : w01k;
        __m256i h[4];
        for (int r = 0; r < 4; ++r) {
            const __m128i a =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + o[p] + r * line));
            const __m128i b =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + o[q] + r * line));
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
            const __m256i A = _mm256_madd_epi16(_mm256_shuffle_epi8(v, t1), wA);
            const __m256i B = _mm256_madd_epi16(_mm256_shuffle_epi8(v, t2), w23k);
            // Slot c: (p0, p1) sum of channel c + (p2, p3) sum of channel c.
            const __m256i B2 = C == 3 ? _mm256_alignr_epi8(B, A, 12) : B;
            h[r] = _mm256_srai_epi32(_mm256_add_epi32(A, B2), 8);
        }
        // Row sums fit 16 signed bits, so the saturating packs keep them.
        const __m256i h01 = _mm256_shuffle_epi8(_mm256_packs_epi32(h[0], h[1]), t3);
        const __m256i h23 = _mm256_shuffle_epi8(_mm256_packs_epi32(h[2], h[3]), t3);
        const __m256i acc = _mm256_add_epi32(_mm256_madd_epi16(h01, laneBroadcast(q01, k)),
                                             _mm256_madd_epi16(h23, laneBroadcast(q23, k)));
        res[k] = _mm256_srai_epi32(_mm256_add_epi32(acc, round), 20);
    }
    // Saturating packs clamp to 0 .. 255 and leave pixels 0 .. 3 in lane 0,
    // 4 .. 7 in lane 1.
    storePixels<C>(d, _mm256_packus_epi16(_mm256_packs_epi32(res[0], res[1]),
                                          _mm256_packs_epi32(res[2], res[3])));
}

template <int C>
bool cubic8(const View &s, const short (*table)[2], __m256 x, __m256 y, char *d) {
    Axis4 ax, ay;
    if (!cubicAxis(x, s.ax, &ax) || !cubicAxis(y, s.ay, &ay)) return false;
    const __m256i base = _mm256_add_epi32(scaled(ax.s, s.ax), scaled(ay.s, s.ay));
    if (anyAbove(_mm256_add_epi32(base, _mm256_set1_epi32(3 * C + 3 * s.line)), s.limitOffV))
        return false;
    const int *tw = reinterpret_cast<const int *>(table);
    const __m256i last = _mm256_set1_epi32(1536);
    const __m256i w01 = _mm256_i32gather_epi32(tw, ax.dIndex, 4);  // w0 | w1 << 16
    const __m256i w23 =
        swapHalves(_mm256_i32gather_epi32(tw, _mm256_sub_epi32(last, ax.dIndex), 4));
    const __m256i q01 = _mm256_i32gather_epi32(tw, ay.dIndex, 4);
    const __m256i q23 =
        swapHalves(_mm256_i32gather_epi32(tw, _mm256_sub_epi32(last, ay.dIndex), 4));
    if (C >= 3) {
        // 16-byte loads, ending at most 16 bytes past a row's offset.
        if (anyAbove(_mm256_add_epi32(base, _mm256_set1_epi32(3 * s.line + 12)), s.limitOffV))
            return false;
        prefetchBelow(s, base, 5);
        cubicLanes<C>(s.src, base, s.line, w01, w23, q01, q23, d);
        return true;
    }
    // One channel: a 32-bit gather at a row's offset holds its four taps.
    const __m256i lo = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0,
                                        -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const __m256i hi = _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1,
                                        2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
    __m256i h[4];
    for (int r = 0; r < 4; ++r) {
        const __m256i g = gather(s.src, _mm256_add_epi32(base, _mm256_set1_epi32(r * s.line)));
        h[r] =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(g, lo), w01),
                                               _mm256_madd_epi16(_mm256_shuffle_epi8(g, hi), w23)),
                              8);
    }
    // The row sums fit 16 signed bits.
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i h01 = _mm256_or_si256(_mm256_and_si256(h[0], low16), _mm256_slli_epi32(h[1], 16));
    const __m256i h23 = _mm256_or_si256(_mm256_and_si256(h[2], low16), _mm256_slli_epi32(h[3], 16));
    __m256i r = _mm256_add_epi32(_mm256_madd_epi16(h01, q01), _mm256_madd_epi16(h23, q23));
    r = _mm256_srai_epi32(_mm256_add_epi32(r, _mm256_set1_epi32(524288)), 20);
    storePixels<C>(d, clampEpi32(r, _mm256_setzero_si256(), _mm256_set1_epi32(255)));
    return true;
}

// The reach past a block's last pixel that every offset the vector path
// forms stays within: its loads end in the block, and the offsets it
// compares with the block's end before loading lie at most this far past.
constexpr int kOffsetReach = 64;

template <int C>
void sampleRow(const WarpKernelArgs &a, const float *xs, const float *ys, int n, char *d,
               int clipped) {
    if (!ownWarpBlockFits(a, C, kOffsetReach)) {
        ownWarpSampleRow_8u_Px(a, xs, ys, n, d, clipped);
        return;
    }
    View s;
    s.src = a.srcStart;
    s.x0 = a.srcX0;
    s.y0 = a.srcY0;
    s.x1 = a.srcX1;
    s.y1 = a.srcY1;
    s.line = a.srcLineStep;
    s.limitOff = (a.srcY1 - a.srcY0) * a.srcLineStep + (a.srcX1 - a.srcX0 + 1) * C - 4;
    s.maxX = a.srcMaxX;
    s.maxY = a.srcMaxY;
    s.limX = clipped ? a.rect.right : a.srcMaxX;
    s.limY = clipped ? a.rect.bottom : a.srcMaxY;
    s.ax = axisConsts(s.maxX, s.limX, s.x0, s.x1, C);
    s.ay = axisConsts(s.maxY, s.limY, s.y0, s.y1, s.line);
    s.limitOffV = _mm256_set1_epi32(s.limitOff);
    s.limitOff8V = _mm256_set1_epi32(s.limitOff - 4);
    if (a.interp == ZEL_INTER_LINEAR && (s.limX == 0 || s.limY == 0)) {
        ownWarpSampleRow_8u_Px(a, xs, ys, n, d, clipped);
        return;
    }
    const short(*table)[2] = ownWarpCubicTable();
    float bounds[4];
    ownWarpRectBounds(a.rect, bounds);
    const __m256 rl = _mm256_set1_ps(bounds[0]);
    const __m256 rr = _mm256_set1_ps(bounds[1]);
    const __m256 rt = _mm256_set1_ps(bounds[2]);
    const __m256 rb = _mm256_set1_ps(bounds[3]);
    int j = 0;
    auto run = [&](__m256 x, __m256 y, char *out) {
        if (a.interp == ZEL_INTER_NN) return nearest8<C>(s, x, y, out);
        if (a.interp == ZEL_INTER_LINEAR) return linear8<C>(s, x, y, out);
        return cubic8<C>(s, table, x, y, out);
    };
    for (; j + 8 <= n; j += 8) {
        __m256 x = _mm256_loadu_ps(xs + j), y = _mm256_loadu_ps(ys + j);
        char *dj = d + j * C;
        if (clipped) {
            // The bounds are the floats nearest inside the rectangle, so
            // these compares equal the reference's double ones.
            const __m256 in = _mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(x, rl, _CMP_GE_OQ), _mm256_cmp_ps(x, rr, _CMP_LE_OQ)),
                _mm256_and_ps(_mm256_cmp_ps(y, rt, _CMP_GE_OQ), _mm256_cmp_ps(y, rb, _CMP_LE_OQ)));
            const int m = _mm256_movemask_ps(in);
            if (m == 0) continue;
            if (m != 0xFF) {
                // Pixels outside are sampled at the rectangle's corner
                // instead, and only the inside ones are stored.
                x = _mm256_blendv_ps(rl, x, in);
                y = _mm256_blendv_ps(rt, y, in);
                alignas(32) char tmp[32];
                if (!run(x, y, tmp)) {
                    ownWarpSampleRow_8u_Px(a, xs + j, ys + j, 8, dj, clipped);
                    continue;
                }
                for (int l = 0; l < 8; ++l)
                    if (m & (1 << l)) std::memcpy(dj + l * C, tmp + l * C, C);
                continue;
            }
        }
        if (!run(x, y, dj)) ownWarpSampleRow_8u_Px(a, xs + j, ys + j, 8, dj, clipped);
    }
    if (j < n) ownWarpSampleRow_8u_Px(a, xs + j, ys + j, n - j, d + j * C, clipped);
}

}  // namespace

void ownWarpSampleRow_8u_C1_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped) {
    sampleRow<1>(a, xs, ys, n, d, clipped);
}
void ownWarpSampleRow_8u_C3_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped) {
    sampleRow<3>(a, xs, ys, n, d, clipped);
}
void ownWarpSampleRow_8u_C4_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped) {
    sampleRow<4>(a, xs, ys, n, d, clipped);
}

// 8u planar: each plane is a one-channel image of the same layout, sampled
// one after another with the one-channel sampler.
void ownWarpSampleRow_8u_Pl_avx2(const WarpKernelArgs &a, const float *xs, const float *ys, int n,
                                 char *d, int clipped) {
    WarpKernelArgs plane = a;
    plane.srcChan = plane.dstChan = plane.channelCount = 1;
    for (int c = 0; c < a.channelCount; ++c) {
        plane.srcStart = a.srcStart + static_cast<intptr_t>(c) * a.srcChan;
        sampleRow<1>(plane, xs, ys, n, d + static_cast<intptr_t>(c) * a.dstChan, clipped);
    }
}

// Nearest-neighbour source offsets (bytes from srcStart) of n positions for
// any depth and layout, pixStep bytes between source pixels; -1 for pixels
// the clipped family skips. offsets may be the xs array itself.
void ownWarpNearestOffsets_avx2(const WarpKernelArgs &a, int pixStep, const float *xs,
                                const float *ys, int n, int clipped, int *offsets) {
    const AxisConsts cx = axisConsts(a.srcMaxX, a.srcMaxX, a.srcX0, a.srcX1, pixStep);
    const AxisConsts cy = axisConsts(a.srcMaxY, a.srcMaxY, a.srcY0, a.srcY1, a.srcLineStep);
    float bounds[4];
    ownWarpRectBounds(a.rect, bounds);
    const __m256 rl = _mm256_set1_ps(bounds[0]);
    const __m256 rr = _mm256_set1_ps(bounds[1]);
    const __m256 rt = _mm256_set1_ps(bounds[2]);
    const __m256 rb = _mm256_set1_ps(bounds[3]);
    const __m256i zero = _mm256_setzero_si256();
    auto group = [&](__m256 x, __m256 y) {
        const __m256i ix = clampEpi32(
            clampEpi32(_mm256_cvtps_epi32(pullNear(x, cx)), zero, cx.maxI), cx.lo, cx.hi);
        const __m256i iy = clampEpi32(
            clampEpi32(_mm256_cvtps_epi32(pullNear(y, cy)), zero, cy.maxI), cy.lo, cy.hi);
        __m256i off = _mm256_add_epi32(scaled(ix, cx), scaled(iy, cy));
        if (clipped) {
            const __m256 in = _mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(x, rl, _CMP_GE_OQ), _mm256_cmp_ps(x, rr, _CMP_LE_OQ)),
                _mm256_and_ps(_mm256_cmp_ps(y, rt, _CMP_GE_OQ), _mm256_cmp_ps(y, rb, _CMP_LE_OQ)));
            off = _mm256_or_si256(
                off, _mm256_andnot_si256(_mm256_castps_si256(in), _mm256_set1_epi32(-1)));
        }
        return off;
    };
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i off = group(_mm256_loadu_ps(xs + j), _mm256_loadu_ps(ys + j));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(offsets + j), off);
    }
    if (j < n) {
        alignas(32) float tx[8] = {0, 0, 0, 0, 0, 0, 0, 0}, ty[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        alignas(32) int to[8];
        for (int k = 0; j + k < n; ++k) {
            tx[k] = xs[j + k];
            ty[k] = ys[j + k];
        }
        _mm256_store_si256(reinterpret_cast<__m256i *>(to),
                           group(_mm256_load_ps(tx), _mm256_load_ps(ty)));
        for (int k = 0; j + k < n; ++k) offsets[j + k] = to[k];
    }
}
