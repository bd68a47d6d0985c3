// AVX2 pixel-order YUV rows (three or four elements a source pixel) to
// packed RGB or BGR. 8U and 16U take eight pixels a register in 32-bit
// lanes (lane 0 pixels 0-3, lane 1 pixels 4-7); 32F eight three-element
// pixels (four four-element ones) a step, widened to double and computed
// in the generic kernel's expressions and order. The generic kernel's
// products do not all fit 16 bits or 32 bits, so two are split at a power
// of two:
//   37222 v - 31 u = 2^15 v + (4454 v - 31 u)
//   66883 u - 53 v = 2^16 u + (1347 u - 53 v)
// and, the shift being a floor, (2^15 k + e) >> 15 == k + (e >> 15) for any
// integer k. The remaining products are exact in 32 bits for both depths;
// 8U takes them from vpmaddwd on (u, v) pairs. The clamps are the packs with
// unsigned saturation (packusdw to 0..65535; packuswb to 0..255 after the
// 8U offsets, within -261..263, are packed to 16 bits and Y added). Rows
// shorter than a step, and the tail, go to the compiler-vectorised loops of
// this level.
#include "color/color_table.h"

#if defined(__AVX2__)
#  include <immintrin.h>

namespace {

// 16 bytes from p into both 128-bit lanes: lo at p, hi at q.
inline __m256i load2(const void *lo, const void *hi) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(lo))),
        _mm_loadu_si128(static_cast<const __m128i *>(hi)), 1);
}

inline __m256i bothLanes(const int8_t (&t)[16]) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t));
    return _mm256_broadcastsi128_si256(m);
}

// ---- 8U --------------------------------------------------------------------

// Sixteen pixels a step in two registers of eight (four a lane: A holds
// pixels 0-3 and 4-7, B pixels 8-11 and 12-15). After the packs each lane
// holds its pixels' first colour, G and the third colour of both registers'
// lanes, so one in-lane shuffle a lane gathers its 12 output bytes; the
// shuffles place them so that two dword blends assemble the 48 bytes:
//   A lane 0 (X): bytes 0-11 of the lane's output
//   A lane 1 (Z): its bytes 4-11 at 0-7, bytes 0-3 at 12-15
//   B lane 0 (W): its bytes 8-11 at 0-3, bytes 0-7 at 8-15
//   B lane 1 (V): its bytes 0-11 at 4-15
// out 0-31 = [X 0-11, Z 12-15 | Z 0-7, W 8-15], out 32-47 = [W 0-3, V 4-15].
struct Masks8 {
    __m256i y, uv, outA, outB;
    explicit Masks8(int s) {
        int8_t ty[16], tuv[16];
        for (int p = 0; p < 4; ++p) {
            // Y of the lane's four pixels as 16-bit words, twice.
            ty[2 * p] = ty[2 * p + 8] = int8_t(s * p);
            ty[2 * p + 1] = ty[2 * p + 9] = -1;
            tuv[4 * p] = int8_t(s * p + 1);
            tuv[4 * p + 2] = int8_t(s * p + 2);
            tuv[4 * p + 1] = tuv[4 * p + 3] = -1;
        }
        y = bothLanes(ty);
        uv = bothLanes(tuv);
        // Byte j of a lane's 12 output bytes: colour j % 3 of pixel j / 3,
        // which the packs left at byte 4 * colour + pixel, the third colour
        // of register B in the lane's last four bytes.
        auto from = [](int j, bool b) {
            const int c = j % 3, p = j / 3;
            return int8_t(c == 2 && b ? 12 + p : 4 * c + p);
        };
        alignas(32) int8_t ta[32], tb[32];
        for (int i = 0; i < 32; ++i) ta[i] = tb[i] = -1;
        for (int j = 0; j < 12; ++j) {
            ta[j] = from(j, false);                              // X
            ta[16 + (j < 4 ? 12 + j : j - 4)] = from(j, false);  // Z
            tb[j < 8 ? 8 + j : j - 8] = from(j, true);           // W
            tb[16 + 4 + j] = from(j, true);                      // V
        }
        outA = _mm256_load_si256(reinterpret_cast<const __m256i *>(ta));
        outB = _mm256_load_si256(reinterpret_cast<const __m256i *>(tb));
    }
};

// What R, G and B add to Y for eight pixels, as 32-bit lanes: v + e_r,
// e_g and 2u + e_b (e the shifted products), within -261..263.
struct Offsets8 {
    __m256i r, g, b;
};

inline Offsets8 offsets8(__m256i pix, const Masks8 &m) {
    const __m256i uv = _mm256_sub_epi16(_mm256_shuffle_epi8(pix, m.uv), _mm256_set1_epi16(127));
    // Pairs (low: u factor, high: v factor).
    const __m256i kr = _mm256_set1_epi32(int(uint32_t(4454) << 16 | uint16_t(-31)));
    const __m256i kg = _mm256_set1_epi32(int(uint32_t(uint16_t(-18949)) << 16 | uint16_t(-12974)));
    const __m256i kb = _mm256_set1_epi32(int(uint32_t(uint16_t(-53)) << 16 | 1347u));
    const __m256i v = _mm256_srai_epi32(uv, 16);
    const __m256i u2 = _mm256_madd_epi16(uv, _mm256_set1_epi32(2));
    Offsets8 o;
    o.r = _mm256_add_epi32(v, _mm256_srai_epi32(_mm256_madd_epi16(uv, kr), 15));
    o.g = _mm256_srai_epi32(_mm256_madd_epi16(uv, kg), 15);
    o.b = _mm256_add_epi32(u2, _mm256_srai_epi32(_mm256_madd_epi16(uv, kb), 15));
    return o;
}

template <int S, bool Bgr>
int rows8u(const uint8_t *s, uint8_t *d, int width) {
    static const Masks8 m(S);
    int x = 0;
    // Three-channel loads read 4 bytes past the sixteenth pixel, hence the
    // two spare pixels. Every load of a step comes before its stores, and
    // the stores stay within the step's 48 bytes, so a destination over its
    // own source converts in place.
    for (; x + (S == 3 ? 18 : 16) <= width; x += 16, s += 16 * S, d += 48) {
        const __m256i pixA = load2(s, s + 4 * S), pixB = load2(s + 8 * S, s + 12 * S);
        const Offsets8 a = offsets8(pixA, m), b = offsets8(pixB, m);
        // Y as 16-bit lanes beside the packed offsets: [Y of A twice] and
        // [Y of A, Y of B] a lane.
        const __m256i yA = _mm256_shuffle_epi8(pixA, m.y), yB = _mm256_shuffle_epi8(pixB, m.y);
        const __m256i yAB = _mm256_blend_epi32(yA, yB, 0xCC);
        const __m256i c2 =
            _mm256_add_epi16(_mm256_packs_epi32(Bgr ? a.r : a.b, Bgr ? b.r : b.b), yAB);
        const __m256i pa =
            _mm256_packus_epi16(_mm256_add_epi16(_mm256_packs_epi32(Bgr ? a.b : a.r, a.g), yA), c2);
        const __m256i pb =
            _mm256_packus_epi16(_mm256_add_epi16(_mm256_packs_epi32(Bgr ? b.b : b.r, b.g), yB), c2);
        const __m256i oa = _mm256_shuffle_epi8(pa, m.outA), ob = _mm256_shuffle_epi8(pb, m.outB);
        const __m256i o01 = _mm256_blend_epi32(oa, _mm256_permute2x128_si256(oa, ob, 0x21), 0xC8);
        const __m128i o2 =
            _mm_blend_epi32(_mm256_castsi256_si128(ob), _mm256_extracti128_si256(ob, 1), 0xE);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), o01);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32), o2);
    }
    return x;
}

// ---- 16U -------------------------------------------------------------------

// Two pixels of each 16-byte load: element e of pixels 0 and 1 into dwords
// (first ? 0, 1 : 2, 3), zero elsewhere.
inline __m256i pick16(int s, int e, bool first) {
    int8_t t[16];
    for (int j = 0; j < 16; ++j) t[j] = -1;
    for (int p = 0; p < 2; ++p) {
        const int at = 4 * (first ? p : p + 2);
        t[at] = int8_t(2 * (s * p + e));
        t[at + 1] = int8_t(2 * (s * p + e) + 1);
    }
    return bothLanes(t);
}

struct Masks16 {
    __m256i lo[3], hi[3], out0rg, out0b, out1rg, out1b;
    explicit Masks16(int s) {
        for (int e = 0; e < 3; ++e) {
            lo[e] = pick16(s, e, true);
            hi[e] = pick16(s, e, false);
        }
        // Packed lanes: rg = c0 of pixels 0-3, G of 0-3; bb = c2 of 0-3
        // twice. Output element j (of 12) is colour j % 3 of pixel j / 3;
        // elements 0-7 come from out0, 8-11 from out1.
        int8_t rg0[16], b0[16], rg1[16], b1[16];
        for (int j = 0; j < 16; ++j) rg0[j] = b0[j] = rg1[j] = b1[j] = -1;
        for (int j = 0; j < 12; ++j) {
            const int c = j % 3, p = j / 3;
            int8_t *rg = j < 8 ? rg0 : rg1, *bb = j < 8 ? b0 : b1;
            const int at = 2 * (j < 8 ? j : j - 8);
            int8_t *t = c == 2 ? bb : rg;
            const int from = c == 2 ? p : 4 * c + p;
            t[at] = int8_t(2 * from);
            t[at + 1] = int8_t(2 * from + 1);
        }
        out0rg = bothLanes(rg0);
        out0b = bothLanes(b0);
        out1rg = bothLanes(rg1);
        out1b = bothLanes(b1);
    }
};

template <int S, bool Bgr>
int rows16u(const uint16_t *s, uint16_t *d, int width) {
    static const Masks16 m(S);
    const __m256i bias = _mm256_set1_epi32(32767);
    int x = 0;
    // Eight pixels a step; three-channel loads read 4 bytes past the eighth
    // pixel, hence the spare pixel.
    for (; x + 9 <= width; x += 8, s += 8 * S, d += 24) {
        const __m256i first = load2(s, s + 4 * S), second = load2(s + 2 * S, s + 6 * S);
        __m256i e[3];
        for (int k = 0; k < 3; ++k)
            e[k] = _mm256_or_si256(_mm256_shuffle_epi8(first, m.lo[k]),
                                   _mm256_shuffle_epi8(second, m.hi[k]));
        const __m256i y = e[0];
        const __m256i u = _mm256_sub_epi32(e[1], bias), v = _mm256_sub_epi32(e[2], bias);
        const __m256i r = _mm256_add_epi32(
            _mm256_add_epi32(y, v),
            _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(4454)),
                                               _mm256_mullo_epi32(u, _mm256_set1_epi32(31))),
                              15));
        const __m256i g = _mm256_add_epi32(
            y, _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(-12974)),
                                                  _mm256_mullo_epi32(v, _mm256_set1_epi32(18949))),
                                 15));
        const __m256i b = _mm256_add_epi32(
            _mm256_add_epi32(y, _mm256_add_epi32(u, u)),
            _mm256_srai_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(u, _mm256_set1_epi32(1347)),
                                               _mm256_mullo_epi32(v, _mm256_set1_epi32(53))),
                              15));
        const __m256i c0 = Bgr ? b : r, c2 = Bgr ? r : b;
        const __m256i rg = _mm256_packus_epi32(c0, g), bb = _mm256_packus_epi32(c2, c2);
        const __m256i o0 =
            _mm256_or_si256(_mm256_shuffle_epi8(rg, m.out0rg), _mm256_shuffle_epi8(bb, m.out0b));
        const __m256i o1 =
            _mm256_or_si256(_mm256_shuffle_epi8(rg, m.out1rg), _mm256_shuffle_epi8(bb, m.out1b));
        // Lane k of o0 holds elements 0-7 of pixels 4k..4k+3, of o1 8-11.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm256_castsi256_si128(o0));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 8), _mm256_castsi256_si128(o1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 12), _mm256_extracti128_si256(o0, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 20), _mm256_extracti128_si256(o1, 1));
    }
    return x;
}

// ---- 32F -------------------------------------------------------------------

// Colour vectors of four pixels.
struct Yuv4 {
    __m128 y, u, v;
};

// Four three-element pixels a = (y0 u0 v0 y1), b = (u1 v1 y2 u2),
// c = (v2 y3 u3 v3): each colour sits in four distinct lanes of a, b, c, so
// two blends gather it and one in-lane shuffle puts it in pixel order.
inline Yuv4 split3(__m128 a, __m128 b, __m128 c) {
    Yuv4 o;
    o.y = _mm_shuffle_ps(_mm_blend_ps(_mm_blend_ps(a, b, 0x4), c, 0x2),
                         _mm_blend_ps(_mm_blend_ps(a, b, 0x4), c, 0x2), _MM_SHUFFLE(1, 2, 3, 0));
    const __m128 tu = _mm_blend_ps(_mm_blend_ps(b, a, 0x2), c, 0x4);
    o.u = _mm_shuffle_ps(tu, tu, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 tv = _mm_blend_ps(_mm_blend_ps(c, b, 0x2), a, 0x4);
    o.v = _mm_shuffle_ps(tv, tv, _MM_SHUFFLE(3, 0, 1, 2));
    return o;
}

// The inverse: c0, c1, c2 of four pixels to 12 consecutive floats.
inline void store3(float *d, __m128 c0, __m128 c1, __m128 c2) {
    const __m128 p0 = _mm_shuffle_ps(c0, c0, _MM_SHUFFLE(1, 2, 3, 0));  // c0: 0 3 2 1
    const __m128 p1 = _mm_shuffle_ps(c1, c1, _MM_SHUFFLE(2, 3, 0, 1));  // c1: 1 0 3 2
    const __m128 p2 = _mm_shuffle_ps(c2, c2, _MM_SHUFFLE(3, 0, 1, 2));  // c2: 2 1 0 3
    _mm_storeu_ps(d, _mm_blend_ps(_mm_blend_ps(p0, p1, 0x2), p2, 0x4));
    _mm_storeu_ps(d + 4, _mm_blend_ps(_mm_blend_ps(p1, p2, 0x2), p0, 0x4));
    _mm_storeu_ps(d + 8, _mm_blend_ps(_mm_blend_ps(p2, p0, 0x2), p1, 0x4));
}

// Four pixels from s to d.
template <int S, bool Bgr>
inline void pixels32f(const float *s, float *d) {
    Yuv4 p;
    if (S == 3) {
        p = split3(_mm_loadu_ps(s), _mm_loadu_ps(s + 4), _mm_loadu_ps(s + 8));
    } else {
        const __m128 a = _mm_loadu_ps(s), b = _mm_loadu_ps(s + 4), c = _mm_loadu_ps(s + 8),
                     e = _mm_loadu_ps(s + 12);
        const __m128 ab0 = _mm_unpacklo_ps(a, b), ce0 = _mm_unpacklo_ps(c, e);  // y y u u
        const __m128 ab1 = _mm_unpackhi_ps(a, b), ce1 = _mm_unpackhi_ps(c, e);  // v v . .
        p.y = _mm_movelh_ps(ab0, ce0);
        p.u = _mm_movehl_ps(ce0, ab0);
        p.v = _mm_movelh_ps(ab1, ce1);
    }
    const __m256d y = _mm256_cvtps_pd(p.y), u = _mm256_cvtps_pd(p.u), v = _mm256_cvtps_pd(p.v);
    const __m128 r =
        _mm256_cvtpd_ps(_mm256_add_pd(y, _mm256_mul_pd(_mm256_set1_pd(1.135920183), v)));
    const __m128 g = _mm256_cvtpd_ps(
        _mm256_sub_pd(_mm256_sub_pd(y, _mm256_mul_pd(_mm256_set1_pd(0.3959190767), u)),
                      _mm256_mul_pd(_mm256_set1_pd(0.5782887929), v)));
    const __m128 b =
        _mm256_cvtpd_ps(_mm256_add_pd(y, _mm256_mul_pd(_mm256_set1_pd(2.041101518), u)));
    Bgr ? store3(d, b, g, r) : store3(d, r, g, b);
}

// Eight three-element pixels from three registers a, b, c (elements 0-7,
// 8-15, 16-23). Two blends gather each colour: Y in the order 0 3 6 1 4 7 2
// 5, U and V in the same order turned by one and two lanes, which one
// permute undoes; the results go back the same way.
struct Order3 {
    __m256i turn1, turn2, back1, back2;
    Order3()
        : turn1(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0)),
          turn2(_mm256_setr_epi32(2, 3, 4, 5, 6, 7, 0, 1)),
          back1(_mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6)),
          back2(_mm256_setr_epi32(6, 7, 0, 1, 2, 3, 4, 5)) {}
};

inline __m256d lowHalf(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
inline __m256d highHalf(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }
inline __m256 join(__m256d lo, __m256d hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi),
                                1);
}

template <bool Bgr>
inline void pixels32f8(const float *s, float *d, const Order3 &o) {
    const __m256 a = _mm256_loadu_ps(s), b = _mm256_loadu_ps(s + 8), c = _mm256_loadu_ps(s + 16);
    const __m256 y = _mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24);
    const __m256 u =
        _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x24), c, 0x49), o.turn1);
    const __m256 v =
        _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x49), c, 0x92), o.turn2);
    // R, G, B of four pixels in double, the generic kernel's expressions.
    struct Rgb4d {
        __m256d r, g, b;
    };
    auto convert = [](__m256d yd, __m256d ud, __m256d vd) {
        Rgb4d q;
        q.r = _mm256_add_pd(yd, _mm256_mul_pd(_mm256_set1_pd(1.135920183), vd));
        q.g = _mm256_sub_pd(_mm256_sub_pd(yd, _mm256_mul_pd(_mm256_set1_pd(0.3959190767), ud)),
                            _mm256_mul_pd(_mm256_set1_pd(0.5782887929), vd));
        q.b = _mm256_add_pd(yd, _mm256_mul_pd(_mm256_set1_pd(2.041101518), ud));
        return q;
    };
    const Rgb4d lo = convert(lowHalf(y), lowHalf(u), lowHalf(v));
    const Rgb4d hi = convert(highHalf(y), highHalf(u), highHalf(v));
    const __m256 out[3] = {join(lo.r, hi.r), join(lo.g, hi.g), join(lo.b, hi.b)};
    const __m256 c0 = Bgr ? out[2] : out[0];
    const __m256 c1 = _mm256_permutevar8x32_ps(out[1], o.back1);
    const __m256 c2 = _mm256_permutevar8x32_ps(Bgr ? out[0] : out[2], o.back2);
    _mm256_storeu_ps(d, _mm256_blend_ps(_mm256_blend_ps(c0, c1, 0x92), c2, 0x24));
    _mm256_storeu_ps(d + 8, _mm256_blend_ps(_mm256_blend_ps(c0, c1, 0x24), c2, 0x49));
    _mm256_storeu_ps(d + 16, _mm256_blend_ps(_mm256_blend_ps(c0, c1, 0x49), c2, 0x92));
}

template <int S, bool Bgr>
int rows32f(const float *s, float *d, int width) {
    int x = 0;
    if (S == 3) {
        static const Order3 o;
        for (; x + 8 <= width; x += 8, s += 24, d += 24) pixels32f8<Bgr>(s, d, o);
    } else {
        for (; x + 8 <= width; x += 8, s += 8 * S, d += 24) {
            pixels32f<S, Bgr>(s, d);
            pixels32f<S, Bgr>(s + 4 * S, d + 12);
        }
    }
    for (; x + 4 <= width; x += 4, s += 4 * S, d += 12) pixels32f<S, Bgr>(s, d);
    return x;
}

template <class T, int (*R3)(const T *, T *, int), int (*R4)(const T *, T *, int)>
int run(const void *src, int channels, void *dst, int width) {
    const auto *s = static_cast<const T *>(src);
    auto *d = static_cast<T *>(dst);
    return channels == 3 ? R3(s, d, width) : R4(s, d, width);
}

}  // namespace

void ownYuvPixelRow_8u_avx2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const int done =
        bgr ? run<uint8_t, rows8u<3, true>, rows8u<4, true>>(src, srcChannels, dst, width)
            : run<uint8_t, rows8u<3, false>, rows8u<4, false>>(src, srcChannels, dst, width);
    if (done < width)
        ownYuvPixelLoop_8u_avx2(static_cast<const uint8_t *>(src) + int64_t(done) * srcChannels,
                                srcChannels, static_cast<uint8_t *>(dst) + int64_t(done) * 3,
                                width - done, bgr);
}

void ownYuvPixelRow_16u_avx2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const int done =
        bgr ? run<uint16_t, rows16u<3, true>, rows16u<4, true>>(src, srcChannels, dst, width)
            : run<uint16_t, rows16u<3, false>, rows16u<4, false>>(src, srcChannels, dst, width);
    if (done < width)
        ownYuvPixelLoop_16u_avx2(static_cast<const uint16_t *>(src) + int64_t(done) * srcChannels,
                                 srcChannels, static_cast<uint16_t *>(dst) + int64_t(done) * 3,
                                 width - done, bgr);
}

void ownYuvPixelRow_32f_avx2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    const int done =
        bgr ? run<float, rows32f<3, true>, rows32f<4, true>>(src, srcChannels, dst, width)
            : run<float, rows32f<3, false>, rows32f<4, false>>(src, srcChannels, dst, width);
    if (done < width)
        ownYuvPixelLoop_32f_avx2(static_cast<const float *>(src) + int64_t(done) * srcChannels,
                                 srcChannels, static_cast<float *>(dst) + int64_t(done) * 3,
                                 width - done, bgr);
}

#else

void ownYuvPixelRow_8u_avx2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    ownYuvPixelLoop_8u_avx2(src, srcChannels, dst, width, bgr);
}

void ownYuvPixelRow_16u_avx2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    ownYuvPixelLoop_16u_avx2(src, srcChannels, dst, width, bgr);
}

void ownYuvPixelRow_32f_avx2(const void *src, int srcChannels, void *dst, int width, int bgr) {
    ownYuvPixelLoop_32f_avx2(src, srcChannels, dst, width, bgr);
}

#endif
