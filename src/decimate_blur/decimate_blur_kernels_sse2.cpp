// Faster 8u and 16u kernels of the decimation with blur, bit-identical to
// the plain ones: integer box sums are exact however they are formed, so the
// column sums of all channels of a pixel-order row are kept side by side
// (one pass over the source, updates vectorised across the row) and box
// sums are added up where they are sampled. The single-precision stages are
// the plain kernels' expressions, in the same order, on the same values.
// Used when xMask x yMask x the largest element value fits 31 bits.
#include <cstring>

#include "decimate_blur/decimate_blur.h"
#include "decimate_blur/decimate_blur_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

template <class Elem> struct Walk {
    const DecimateBlurState &st;
    int P;       // channels side by side in a source row (1 for planes)
    int chans;   // channels taken from each pixel
    int c0;      // first of them within the pixel
    const char *src;    // first element read of this pass
    int64_t srcStep;    // bytes between rows
    int32_t *cs;

    const char *row(int j) const { return src + j * srcStep; }
    // Element k of a row (rows and elements need not be aligned).
    static int32_t at(const char *row, int k) {
        Elem v;
        std::memcpy(&v, row + int64_t(k) * sizeof(Elem), sizeof v);
        return v;
    }

    void init() {
        const int lo = st.firstCol * P, hi = st.lastCol * P, len = st.sumLen * P;
        for (int k = 0; k < lo && k < len; ++k) cs[k] = 0;
        for (int k = hi; k < len; ++k) cs[k] = 0;
        for (int k = lo; k < hi; ++k) cs[k] = 0;
        for (int j = 0; j < st.initRows; ++j) {
            const char *s = row(j);
            for (int k = lo; k < hi; ++k) cs[k] += at(s, k - lo);
        }
    }

    void move(int r) {
        const bool enter = r < st.shrinkFrom;
        const bool leave = r >= st.growRows && r < st.shrinkFrom + st.yMask;
        const int lo = st.firstCol * P, hi = st.lastCol * P;
        if (enter && leave) {
            const char *in = row(st.initRows + r), *out = row(r - st.growRows);
            int k = lo;
#if defined(__SSE2__)
            if (sizeof(Elem) == 1) {
                const __m128i zero = _mm_setzero_si128();
                for (; k + 16 <= hi; k += 16) {
                    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + (k - lo)));
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + (k - lo)));
                    const __m128i dl = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
                    const __m128i dh = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
                    const __m128i sl = _mm_srai_epi16(dl, 15), sh = _mm_srai_epi16(dh, 15);
                    __m128i *p = reinterpret_cast<__m128i *>(cs + k);
                    _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), _mm_unpacklo_epi16(dl, sl)));
                    _mm_storeu_si128(p + 1, _mm_add_epi32(_mm_loadu_si128(p + 1), _mm_unpackhi_epi16(dl, sl)));
                    _mm_storeu_si128(p + 2, _mm_add_epi32(_mm_loadu_si128(p + 2), _mm_unpacklo_epi16(dh, sh)));
                    _mm_storeu_si128(p + 3, _mm_add_epi32(_mm_loadu_si128(p + 3), _mm_unpackhi_epi16(dh, sh)));
                }
                for (; k + 8 <= hi; k += 8) {
                    const __m128i a = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + (k - lo))), zero);
                    const __m128i b = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(out + (k - lo))), zero);
                    const __m128i d = _mm_sub_epi16(a, b);  // -255..255
                    const __m128i sign = _mm_srai_epi16(d, 15);
                    __m128i *p = reinterpret_cast<__m128i *>(cs + k);
                    _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), _mm_unpacklo_epi16(d, sign)));
                    _mm_storeu_si128(p + 1, _mm_add_epi32(_mm_loadu_si128(p + 1),
                                                          _mm_unpackhi_epi16(d, sign)));
                }
            }
#endif
            for (; k < hi; ++k) cs[k] += at(in, k - lo) - at(out, k - lo);
        } else if (enter) {
            const char *in = row(st.initRows + r);
            for (int k = lo; k < hi; ++k) cs[k] += at(in, k - lo);
        } else if (leave) {
            const char *out = row(r - st.growRows);
            for (int k = lo; k < hi; ++k) cs[k] -= at(out, k - lo);
        }
    }

    // Box sum of channel n at column-sum index i.
    int32_t box(int i, int n) const {
        const int32_t *p = cs + i * P + c0 + n;
        int32_t s = 0;
        for (int k = 0; k < st.xMask; ++k, p += P) s += *p;
        return s;
    }
};

template <class Elem> Elem truncTo(float v) {
    const int i = static_cast<int>(v);
    const int maxV = sizeof(Elem) == 1 ? 255 : 65535;
    return Elem(i < 0 ? 0 : i > maxV ? maxV : i);
}

template <class Elem> Elem cubicTo(float v) {
    if (sizeof(Elem) == 1) return truncTo<Elem>(v);
    const float c = v < 0.0f ? 0.0f : v > 65535.0f ? 65535.0f : v;
    return Elem(static_cast<int>(c));
}


#if defined(__SSE2__)
// Pixel-order 8u rows whose P (3 or 4) channels are all processed: the box
// sums of one pixel's channels sit in the low P lanes of a vector (the other
// lane holds a neighbour's sum and is never used). Reads up to 3 entries past
// the last column sum used: the buffer has 2 x xMask + 8 spare entries per
// channel. Every float operation is the plain kernel's, lane by lane;
// cvtepi32_ps rounds like the scalar int-to-float conversion and cvttps_epi32
// truncates like the cast; packs/packus clamp exactly to 0..255.
inline __m128i loadSums(const int32_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline __m128i boxVec(const int32_t *cs, int i, int P, int xm) {
    const int32_t *p = cs + i * P;
    __m128i s = loadSums(p);
    for (int k = 1; k < xm; ++k) s = _mm_add_epi32(s, loadSums(p + k * P));
    return s;
}

inline uint32_t packBytes(__m128 v) {
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128i w = _mm_packs_epi32(i, i);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

uint8_t truncByte(float v) {
    const int i = static_cast<int>(v);
    return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

// Converts n flat values to bytes at d (contiguous), 16 at a time.
void storeFlat8u(const float *v, int n, uint8_t *d) {
    int e = 0;
    for (; e + 16 <= n; e += 16) {
        const __m128i a = _mm_packs_epi32(_mm_cvttps_epi32(_mm_loadu_ps(v + e)),
                                          _mm_cvttps_epi32(_mm_loadu_ps(v + e + 4)));
        const __m128i b = _mm_packs_epi32(_mm_cvttps_epi32(_mm_loadu_ps(v + e + 8)),
                                          _mm_cvttps_epi32(_mm_loadu_ps(v + e + 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + e), _mm_packus_epi16(a, b));
    }
    for (; e < n; ++e) d[e] = truncByte(v[e]);
}

// Values of one destination row, flat (X * P + n), to the destination.
void storeRow8u(const float *v, int cols, int P, uint8_t *d, int dstPix) {
    if (dstPix == P) return storeFlat8u(v, cols * P, d);
    for (int X = 0; X < cols; ++X)
        for (int n = 0; n < P; ++n) d[X * dstPix + n] = truncByte(v[X * P + n]);
}

// Each pixel's bytes are stored as one 4-byte word, P bytes apart when the
// destination pixels are P bytes wide (the spare byte is overwritten by the
// next pixel; the last pixel is stored byte by byte).
void nearestRow8u(const int32_t *cs, const int *cols, int dstCols, int P, int xm, float w,
                  uint8_t *d, int dstPix) {
    const __m128 wv = _mm_set1_ps(w);
    for (int X = 0; X < dstCols; ++X) {
        const uint32_t b = packBytes(_mm_mul_ps(_mm_cvtepi32_ps(boxVec(cs, cols[X], P, xm)), wv));
        uint8_t *px = d + int64_t(X) * dstPix;
        if (dstPix == P && X + 1 < dstCols) {
            std::memcpy(px, &b, 4);
        } else {
            for (int n = 0; n < P; ++n) px[n] = uint8_t(b >> (8 * n));
        }
    }
}

void linearHorz8u(const int32_t *cs, const int *cols, const float *fx, int dstCols, int P,
                  int xm, float *h) {
    for (int X = 0; X < dstCols; ++X) {
        const int i = cols[X];
        const __m128i a = boxVec(cs, i, P, xm);
        const __m128i b =
            _mm_sub_epi32(_mm_add_epi32(a, loadSums(cs + (i + xm) * P)), loadSums(cs + i * P));
        const __m128 fa = _mm_cvtepi32_ps(a), fb = _mm_cvtepi32_ps(b);
        _mm_storeu_ps(h + X * P, _mm_add_ps(fa, _mm_mul_ps(_mm_set1_ps(fx[X]), _mm_sub_ps(fb, fa))));
    }
}

void linearVert8u(const float *h0, const float *h1, int n, float fy, float w, float *out) {
    const __m128 fv = _mm_set1_ps(fy), wv = _mm_set1_ps(w);
    int e = 0;
    for (; e + 4 <= n; e += 4) {
        const __m128 a = _mm_loadu_ps(h0 + e), b = _mm_loadu_ps(h1 + e);
        _mm_storeu_ps(out + e, _mm_mul_ps(wv, _mm_add_ps(a, _mm_mul_ps(fv, _mm_sub_ps(b, a)))));
    }
    for (; e < n; ++e) out[e] = w * (h0[e] + fy * (h1[e] - h0[e]));
}

struct CubicCoeffs {
    float A, B, C;
    explicit CubicCoeffs(float t) {
        const float tt = t * t - t;
        C = 0.25f * tt;
        B = 0.5f * 0.3333333432674408f * (t - 0.5f) * tt;
        A = t - 3.0f * B;
    }
};

inline __m128 cubicVec(__m128 a, __m128 b, __m128 c, __m128 d, const CubicCoeffs &k) {
    const __m128 A = _mm_set1_ps(k.A), B = _mm_set1_ps(k.B), C = _mm_set1_ps(k.C);
    __m128 r = _mm_add_ps(b, _mm_mul_ps(_mm_sub_ps(c, b), A));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(d, a), B));
    const __m128 e = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(d, c), b), a);
    return _mm_add_ps(r, _mm_mul_ps(e, C));
}

void cubicHorz8u(const int32_t *cs, const int *cols, const float *fx, int dstCols, int P, int xm,
                 float *boxes, float *h) {
    const int first = cols[0], last = cols[dstCols - 1] + 3;
    __m128i s = boxVec(cs, first, P, xm);
    for (int i = first;; ++i) {
        _mm_storeu_ps(boxes + (i - first) * P, _mm_cvtepi32_ps(s));
        if (i == last) break;
        s = _mm_sub_epi32(_mm_add_epi32(s, loadSums(cs + (i + xm) * P)), loadSums(cs + i * P));
    }
    for (int X = 0; X < dstCols; ++X) {
        const float *b = boxes + (cols[X] - first) * P;
        const CubicCoeffs k(fx[X]);
        _mm_storeu_ps(h + X * P, cubicVec(_mm_loadu_ps(b), _mm_loadu_ps(b + P),
                                          _mm_loadu_ps(b + 2 * P), _mm_loadu_ps(b + 3 * P), k));
    }
}

void cubicVert8u(const float *h0, const float *h1, const float *h2, const float *h3, int n,
                 float fy, float w, float *out) {
    const CubicCoeffs k(fy);
    const __m128 wv = _mm_set1_ps(w);
    int e = 0;
    for (; e + 4 <= n; e += 4)
        _mm_storeu_ps(out + e, _mm_mul_ps(wv, cubicVec(_mm_loadu_ps(h0 + e), _mm_loadu_ps(h1 + e),
                                                       _mm_loadu_ps(h2 + e), _mm_loadu_ps(h3 + e),
                                                       k)));
    for (; e < n; ++e) out[e] = w * ownDecimateBlurCubicValue(h0[e], h1[e], h2[e], h3[e], fy);
}

// One-channel rows (planes, or pixel order with one channel): box sums of a
// run of consecutive indices, 4 at a time, into B (B[i - from] for from <= i
// <= to). Reads up to xMask + 3 entries past `to`; B lies in the second half
// of the column-sum buffer (see ownDecimateBlurScratch).
void boxRun1(const int32_t *cs, int from, int to, int xm, int32_t *B) {
    int i = from;
    for (; i + 7 <= to; i += 8) {
        __m128i s0 = loadSums(cs + i), s1 = loadSums(cs + i + 4);
        for (int k = 1; k < xm; ++k) {
            s0 = _mm_add_epi32(s0, loadSums(cs + i + k));
            s1 = _mm_add_epi32(s1, loadSums(cs + i + 4 + k));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(B + (i - from)), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(B + (i - from) + 4), s1);
    }
    for (; i + 3 <= to; i += 4) {
        __m128i s = loadSums(cs + i);
        for (int k = 1; k < xm; ++k) s = _mm_add_epi32(s, loadSums(cs + i + k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(B + (i - from)), s);
    }
    for (; i <= to; ++i) {
        int32_t s = 0;
        for (int k = 0; k < xm; ++k) s += cs[i + k];
        B[i - from] = s;
    }
}
#endif

template <class Elem, int Interp>
void run(const DecimateBlurState &st, const int *cols, const int *rows, void *sums,
         const float *colFrac, const float *rowFrac, float *const *bufs) {
    const bool planar = st.planar != 0;
    const int passes = planar ? st.nCh : 1;
    const int chans = planar ? 1 : st.nCh;
    const int64_t es = sizeof(Elem);
    const int64_t dpix = int64_t(st.dstPix) * es;
    // Pixel-order 8u with every channel of the pixel processed: the vector stages.
    const bool vec = sizeof(Elem) == 1 && !planar && st.srcChan == 0 && st.nCh == st.srcPix &&
                     (st.srcPix == 3 || st.srcPix == 4);
    // 8u rows of one channel: box sums of consecutive indices in vectors.
    const bool vec1 = sizeof(Elem) == 1 && (planar || st.srcPix == 1);
    int32_t *B = static_cast<int32_t *>(sums) + ownDecimateBlurScratch(st);
    for (int p = 0; p < passes; ++p) {
        Walk<Elem> wk{st, planar ? 1 : st.srcPix, chans, planar ? 0 : st.srcChan,
                      st.src + (planar ? int64_t(st.srcChan + p) * st.srcPlane * es : 0),
                      st.srcStep, static_cast<int32_t *>(sums)};
        char *d0 = st.dst + (planar ? int64_t(st.dstChan + p) * st.dstPlane : st.dstChan) * es;
        wk.init();
        int Y = 0;
        for (int r = 0; Y < st.dstRows; ++r) {
            if (Interp == ZEL_INTER_NN) {
                while (Y < st.dstRows && rows[Y] <= r) {
#if defined(__SSE2__)
                    if (vec) {
                        nearestRow8u(wk.cs, cols, st.dstCols, wk.P, st.xMask, st.weight,
                                     reinterpret_cast<uint8_t *>(d0 + int64_t(Y) * st.dstStep),
                                     st.dstPix);
                        ++Y;
                        continue;
                    }
                    if (vec1 && st.dstCols > 0) {
                        const int from = cols[0];
                        boxRun1(wk.cs, from, cols[st.dstCols - 1], st.xMask, B);
                        uint8_t *d = reinterpret_cast<uint8_t *>(d0 + int64_t(Y) * st.dstStep);
                        for (int X = 0; X < st.dstCols; ++X)
                            d[X * dpix] = truncByte(float(B[cols[X] - from]) * st.weight);
                        ++Y;
                        continue;
                    }
#endif
                    for (int n = 0; n < chans; ++n) {
                        char *d = d0 + int64_t(Y) * st.dstStep + n * es;
                        for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                            const Elem v = truncTo<Elem>(float(wk.box(cols[X], n)) * st.weight);
                            std::memcpy(d, &v, sizeof v);
                        }
                    }
                    ++Y;
                }
            } else if (r >= rows[Y]) {
                const int ring = Interp == ZEL_INTER_LINEAR ? 1 : 3;
                float *h = bufs[r & ring];
#if defined(__SSE2__)
                if (vec && Interp == ZEL_INTER_LINEAR) {
                    linearHorz8u(wk.cs, cols, colFrac, st.dstCols, wk.P, st.xMask, h);
                } else if (vec && st.dstCols > 0) {
                    cubicHorz8u(wk.cs, cols, colFrac, st.dstCols, wk.P, st.xMask, bufs[4], h);
                } else if (vec1 && st.dstCols > 0) {
                    const int from = cols[0];
                    const int to = cols[st.dstCols - 1] + (Interp == ZEL_INTER_LINEAR ? 1 : 3);
                    boxRun1(wk.cs, from, to, st.xMask, B);
                    int X = 0;
                    if (Interp == ZEL_INTER_LINEAR)
                        for (; X + 4 <= st.dstCols; X += 4) {
                            const int *c = cols + X;
                            const __m128i a = _mm_set_epi32(B[c[3] - from], B[c[2] - from],
                                                            B[c[1] - from], B[c[0] - from]);
                            const __m128i b = _mm_set_epi32(B[c[3] + 1 - from], B[c[2] + 1 - from],
                                                            B[c[1] + 1 - from], B[c[0] + 1 - from]);
                            const __m128 fa = _mm_cvtepi32_ps(a), fb = _mm_cvtepi32_ps(b);
                            _mm_storeu_ps(h + X, _mm_add_ps(fa, _mm_mul_ps(_mm_loadu_ps(colFrac + X),
                                                                           _mm_sub_ps(fb, fa))));
                        }
                    for (; X < st.dstCols; ++X) {
                        const int32_t *b = B + (cols[X] - from);
                        if (Interp == ZEL_INTER_LINEAR) {
                            const float fa = float(b[0]), fb = float(b[1]);
                            h[X] = fa + colFrac[X] * (fb - fa);
                        } else {
                            h[X] = ownDecimateBlurCubicValue(float(b[0]), float(b[1]), float(b[2]),
                                                             float(b[3]), colFrac[X]);
                        }
                    }
                } else
#endif
                if (Interp == ZEL_INTER_LINEAR) {
                    for (int X = 0; X < st.dstCols; ++X)
                        for (int n = 0; n < chans; ++n) {
                            const int32_t a = wk.box(cols[X], n);
                            const int32_t b = a + wk.cs[(cols[X] + st.xMask) * wk.P + wk.c0 + n] -
                                              wk.cs[cols[X] * wk.P + wk.c0 + n];
                            const float fa = float(a), fb = float(b);
                            h[X * chans + n] = fa + colFrac[X] * (fb - fa);
                        }
                } else if (st.dstCols > 0) {
                    float *boxes = bufs[4];
                    const int first = cols[0], last = cols[st.dstCols - 1] + 3;
                    for (int n = 0; n < chans; ++n) {
                        int32_t s = wk.box(first, n);
                        const int32_t *cs = wk.cs + wk.c0 + n;
                        for (int i = first;; ++i) {
                            boxes[(i - first) * chans + n] = float(s);
                            if (i == last) break;
                            s += cs[(i + st.xMask) * wk.P] - cs[i * wk.P];
                        }
                    }
                    for (int X = 0; X < st.dstCols; ++X) {
                        const float *b = boxes + (cols[X] - first) * chans;
                        for (int n = 0; n < chans; ++n)
                            h[X * chans + n] = ownDecimateBlurCubicValue(
                                b[n], b[chans + n], b[2 * chans + n], b[3 * chans + n], colFrac[X]);
                    }
                }
                while (Y < st.dstRows && r == rows[Y] + ring) {
                    const float fy = rowFrac[Y];
                    char *drow = d0 + int64_t(Y) * st.dstStep;
#if defined(__SSE2__)
                    if (vec || vec1) {
                        const int r0 = rows[Y], n = st.dstCols * chans;
                        float *out = bufs[Interp == ZEL_INTER_LINEAR ? 2 : 4];
                        if (Interp == ZEL_INTER_LINEAR) {
                            linearVert8u(bufs[r0 & 1], bufs[r & 1], n, fy, st.weight, out);
                        } else {
                            const float *h0 = bufs[r0 & 3], *h1 = bufs[(r0 + 1) & 3];
                            const float *h2 = bufs[(r0 + 2) & 3], *h3 = bufs[(r0 + 3) & 3];
                            cubicVert8u(h0, h1, h2, h3, n, fy, st.weight, out);
                            // Single pixels of each channel's row: the dot-product form.
                            float wt[4];
                            ownDecimateBlurCubicRowWeights(st.weight, fy, wt);
                            for (int c = 0; c < chans; ++c) {
                                int head, bodyEnd;
                                ownDecimateBlurCutRow(drow + c, dpix, st.dstCols, 8, &head, &bodyEnd);
                                for (int X = 0; X < st.dstCols; ++X) {
                                    if (X == head) X = bodyEnd;
                                    if (X >= st.dstCols) break;
                                    const int e = X * chans + c;
                                    out[e] = h0[e] * wt[0] + h1[e] * wt[1] + h2[e] * wt[2] +
                                             h3[e] * wt[3];
                                }
                            }
                        }
                        storeRow8u(out, st.dstCols, chans, reinterpret_cast<uint8_t *>(drow),
                                   st.dstPix);
                        ++Y;
                        continue;
                    }
#endif
                    if (Interp == ZEL_INTER_LINEAR) {
                        const float *h0 = bufs[rows[Y] & 1], *h1 = bufs[r & 1];
                        for (int n = 0; n < chans; ++n) {
                            char *d = drow + n * es;
                            for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                                const int e = X * chans + n;
                                const Elem v =
                                    truncTo<Elem>(st.weight * (h0[e] + fy * (h1[e] - h0[e])));
                                std::memcpy(d, &v, sizeof v);
                            }
                        }
                    } else {
                        const int r0 = rows[Y];
                        const float *h0 = bufs[r0 & 3], *h1 = bufs[(r0 + 1) & 3];
                        const float *h2 = bufs[(r0 + 2) & 3], *h3 = bufs[(r0 + 3) & 3];
                        float wt[4];
                        ownDecimateBlurCubicRowWeights(st.weight, fy, wt);
                        const int group =
                            sizeof(Elem) == 2 && !planar && (st.dstPix == 3 || st.dstPix == 4) ? 4
                                                                                               : 8;
                        for (int n = 0; n < chans; ++n) {
                            char *d = drow + n * es;
                            int head, bodyEnd;
                            ownDecimateBlurCutRow(d, dpix, st.dstCols, group, &head, &bodyEnd);
                            for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                                const int e = X * chans + n;
                                float v;
                                if (X >= head && X < bodyEnd)
                                    v = st.weight * ownDecimateBlurCubicValue(h0[e], h1[e], h2[e],
                                                                              h3[e], fy);
                                else
                                    v = h0[e] * wt[0] + h1[e] * wt[1] + h2[e] * wt[2] + h3[e] * wt[3];
                                const Elem out = cubicTo<Elem>(v);
                                std::memcpy(d, &out, sizeof out);
                            }
                        }
                    }
                    ++Y;
                }
            }
            if (Y >= st.dstRows) break;
            wk.move(r);
        }
    }
}

}  // namespace

void ownDecimateBlurNN_8u_sse2(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    run<uint8_t, ZEL_INTER_NN>(st, c, r, s, nullptr, nullptr, nullptr);
}
void ownDecimateBlurNN_16u_sse2(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    run<uint16_t, ZEL_INTER_NN>(st, c, r, s, nullptr, nullptr, nullptr);
}
#define ZEL_DEXT_FAST(name, E, I)                                                                \
    void name(const DecimateBlurState &st, const int *c, const int *r, void *s, const float *fx, \
              const float *fy, float *const *b) {                                                \
        run<E, I>(st, c, r, s, fx, fy, b);                                                       \
    }
ZEL_DEXT_FAST(ownDecimateBlurLinear_8u_sse2, uint8_t, ZEL_INTER_LINEAR)
ZEL_DEXT_FAST(ownDecimateBlurLinear_16u_sse2, uint16_t, ZEL_INTER_LINEAR)
ZEL_DEXT_FAST(ownDecimateBlurCubic_8u_sse2, uint8_t, ZEL_INTER_CUBIC)
ZEL_DEXT_FAST(ownDecimateBlurCubic_16u_sse2, uint16_t, ZEL_INTER_CUBIC)
#undef ZEL_DEXT_FAST
