// Faster 8u and 16u kernels of the decimation with blur, bit-identical to
// the plain ones: integer box sums are exact however they are formed, so the
// column sums of all channels of a pixel-order row are kept side by side
// (one pass over the source, updates vectorised across the row) and box
// sums are added up where they are sampled. The single-precision stages are
// the plain kernels' expressions, in the same order, on the same values.
// Used when xMask x yMask x the largest element value fits 31 bits.
#include <cstring>

#include "filter/dext.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Slides an xMask by yMask window down the source and writes weighted box sums as nearest, linear
// or cubic samples. Walk keeps one sum per column and channel: init() fills them for window
// position 0, move(r) carries them from position r to r + 1, and box() adds xMask neighbouring
// columns. run() does this once per plane, or once in all for pixel-order data, and writes a
// destination row as soon as the window positions it needs have been reached. The walk never goes
// back up, so the entries of rows must not decrease.
template <class Elem> struct Walk {
    const DecimateBlurState &st;
    int P;       // channels side by side in a source row (1 for planes)
    int chans;   // channels taken from each pixel
    int c0;      // first of them within the pixel
    const Elem *src;  // first element read of this pass
    int64_t srcStride;  // elements between rows
    // Column sums, st.sumLen * P of them, in memory the caller owns. They are laid out like a
    // source row but shifted: source element k - st.firstCol * P feeds cs[k], so with P = 3 and
    // firstCol = 2 the first element read goes to cs[6].
    int32_t *cs;

    const Elem *row(int j) const { return src + j * srcStride; }

    // Columns outside firstCol..lastCol - 1 are zeroed here and left alone by move(), so a box
    // that reaches over them adds nothing for them. The buffer is reused between planes, which is
    // why it has to be cleared each time.
    void init() {
        const int lo = st.firstCol * P, hi = st.lastCol * P, len = st.sumLen * P;
        for (int k = 0; k < lo && k < len; ++k) cs[k] = 0;
        for (int k = hi; k < len; ++k) cs[k] = 0;
        for (int k = lo; k < hi; ++k) cs[k] = 0;
        for (int j = 0; j < st.initRows; ++j) {
            const Elem *s = row(j);
            for (int k = lo; k < hi; ++k) cs[k] += s[k - lo];
        }
    }

    // A row enters at the bottom and another leaves at the top, each only while its range of r
    // lasts. With yMask = 3, initRows = 2, growRows = 1 and a large shrinkFrom, move(0) only adds
    // row 2, giving three rows, and move(1) adds row 3 and takes out row 0.
    void move(int r) {
        const bool enter = r < st.shrinkFrom;
        const bool leave = r >= st.growRows && r < st.shrinkFrom + st.yMask;
        const int lo = st.firstCol * P, hi = st.lastCol * P;
        if (enter && leave) {
            const Elem *in = row(st.initRows + r), *out = row(r - st.growRows);
            int k = lo;
#if defined(__SSE2__)
            // For 16-bit elements the loop is skipped and k stays at lo, so the scalar loop below
            // handles the whole row. For bytes it takes what is left after the last full group of
            // eight, so no load reads beyond hi.
            if (sizeof(Elem) == 1) {
                const __m128i zero = _mm_setzero_si128();
                for (; k + 8 <= hi; k += 8) {
                    const __m128i a = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + (k - lo))), zero);
                    const __m128i b = _mm_unpacklo_epi8(
                        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(out + (k - lo))), zero);
                    const __m128i d = _mm_sub_epi16(a, b);  // -255..255
                    // The sign word becomes the upper half of each 32-bit lane. For 10 - 250 the
                    // difference is 0xFF10 and the sign 0xFFFF, which unpack to 0xFFFFFF10, that
                    // is -240; unpacking with zero would add 65296 instead.
                    const __m128i sign = _mm_srai_epi16(d, 15);
                    __m128i *p = reinterpret_cast<__m128i *>(cs + k);
                    _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), _mm_unpacklo_epi16(d, sign)));
                    _mm_storeu_si128(p + 1, _mm_add_epi32(_mm_loadu_si128(p + 1),
                                                          _mm_unpackhi_epi16(d, sign)));
                }
            }
#endif
            for (; k < hi; ++k) cs[k] += int32_t(in[k - lo]) - int32_t(out[k - lo]);
        } else if (enter) {
            const Elem *in = row(st.initRows + r);
            for (int k = lo; k < hi; ++k) cs[k] += in[k - lo];
        } else if (leave) {
            const Elem *out = row(r - st.growRows);
            for (int k = lo; k < hi; ++k) cs[k] -= out[k - lo];
        }
    }

    // Box sum of channel n at column-sum index i.
    int32_t box(int i, int n) const {
        // Steps by P, so the sum stays within one channel; the last entry read belongs to column i
        // + xMask - 1.
        const int32_t *p = cs + i * P + c0 + n;
        int32_t s = 0;
        for (int k = 0; k < st.xMask; ++k, p += P) s += *p;
        return s;
    }
};

// The cast drops the fraction before the clamp: 254.9 gives 254, -0.7 gives 0 and 300.2 gives 255
// for bytes. v must lie within the range of int, as the conversion is undefined outside it.
template <class Elem> Elem truncTo(float v) {
    const int i = static_cast<int>(v);
    const int maxV = sizeof(Elem) == 1 ? 255 : 65535;
    return Elem(i < 0 ? 0 : i > maxV ? maxV : i);
}

// The 16-bit case clamps while still in float, so a large overshoot of the cubic is cut to 65535
// before the conversion to int.
template <class Elem> Elem cubicTo(float v) {
    if (sizeof(Elem) == 1) return truncTo<Elem>(v);
    const float c = v < 0.0f ? 0.0f : v > 65535.0f ? 65535.0f : v;
    return Elem(static_cast<int>(c));
}

// Weights of the cubic through four equally spaced samples, for a point t of the way from the
// second to the third, each scaled by w. With w = 1, t = 0 gives 0, 1, 0, 0 and t = 0.5 gives
// -0.0625, 0.5625, 0.5625, -0.0625.
void cubicRowWeights(float w, float t, float out[4]) {
    static const float c3[4] = {-1.0f / 6.0f, 0.5f, -0.5f, 1.0f / 6.0f};
    static const float c2[4] = {0.5f, -1.0f, 0.5f, 0.0f};
    static const float c1[4] = {-1.0f / 3.0f, -0.5f, 1.0f, -1.0f / 6.0f};
    static const float c0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float t2 = t * t, t3 = t2 * t;
    for (int k = 0; k < 4; ++k) out[k] = w * (c3[k] * t3 + c2[k] * t2 + c1[k] * t + c0[k]);
}

// The same cut of a destination row as the plain cubic kernel.
void cutRow(const char *row, int64_t pixBytes, int cols, int group, int *head, int *bodyEnd) {
    // Skips pixels until the address is a multiple of 8, then takes whole groups. With one-byte
    // pixels, 40 columns, group 8 and an address 3 past a multiple of 8, the head is 5, the body
    // 32 and bodyEnd 37. If no pixel is aligned, h reaches cols and the body is empty.
    int h = 0;
    while (h < cols && (reinterpret_cast<uintptr_t>(row + h * pixBytes) & 7) != 0) ++h;
    const int body = (cols - h) / group * group;
    if (body <= 15) {
        *head = cols;
        *bodyEnd = cols;
    } else {
        *head = h;
        *bodyEnd = h + body;
    }
}

template <class Elem, int Interp>
void run(const DecimateBlurState &st, const int *cols, const int *rows, void *sums,
         const float *colFrac, const float *rowFrac, float *const *bufs) {
    const bool planar = st.planar != 0;
    const int passes = planar ? st.nCh : 1;
    const int chans = planar ? 1 : st.nCh;
    const int64_t es = sizeof(Elem);
    const int64_t dpix = int64_t(st.dstPix) * es;
    for (int p = 0; p < passes; ++p) {
        // srcStep counts bytes and is turned into elements here, while srcPlane already counts
        // elements. For planes the channel is chosen by the source pointer, so P is 1 and c0 is 0.
        Walk<Elem> wk{st, planar ? 1 : st.srcPix, chans, planar ? 0 : st.srcChan,
                      reinterpret_cast<const Elem *>(st.src) +
                          (planar ? int64_t(st.srcChan + p) * st.srcPlane : 0),
                      st.srcStep / es, static_cast<int32_t *>(sums)};
        char *d0 = st.dst + (planar ? int64_t(st.dstChan + p) * st.dstPlane : st.dstChan) * es;
        wk.init();
        int Y = 0;
        for (int r = 0; Y < st.dstRows; ++r) {
            if (Interp == ZEL_INTER_NN) {
                // Several destination rows can share one window position, so all that are due are
                // written before the window moves.
                while (Y < st.dstRows && rows[Y] <= r) {
                    for (int n = 0; n < chans; ++n) {
                        char *d = d0 + int64_t(Y) * st.dstStep + n * es;
                        for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                            const Elem v = truncTo<Elem>(float(wk.box(cols[X], n)) * st.weight);
                            // Copied bytewise because d is a plain char pointer that need not be
                            // aligned for Elem.
                            std::memcpy(d, &v, sizeof v);
                        }
                    }
                    ++Y;
                }
            } else if (r >= rows[Y]) {
                // One number serves twice: as the mask of the ring of row buffers (2 or 4) and as
                // the distance from rows[Y] to the last position that row needs.
                const int ring = Interp == ZEL_INTER_LINEAR ? 1 : 3;
                float *h = bufs[r & ring];
                if (Interp == ZEL_INTER_LINEAR) {
                    for (int X = 0; X < st.dstCols; ++X)
                        for (int n = 0; n < chans; ++n) {
                            const int32_t a = wk.box(cols[X], n);
                            // The box one column to the right, had by adding the column that
                            // enters and taking off the one that leaves. For column sums 4, 7, 9,
                            // 2 and xMask = 3, a is 20 and b is 20 + 2 - 4 = 18.
                            const int32_t b = a + wk.cs[(cols[X] + st.xMask) * wk.P + wk.c0 + n] -
                                              wk.cs[cols[X] * wk.P + wk.c0 + n];
                            // Each sum is rounded to float before the subtraction. Subtracting as
                            // integers first could change the result once sums exceed 2^24.
                            const float fa = float(a), fb = float(b);
                            h[X * chans + n] = fa + colFrac[X] * (fb - fa);
                        }
                } else if (st.dstCols > 0) {
                    float *boxes = bufs[4];
                    // The cubic reads boxes cols[X] to cols[X] + 3, so cols must not decrease and
                    // bufs[4] must hold last - first + 1 boxes per channel: cols from 2 to 10 need
                    // boxes 2 to 13, twelve in all.
                    const int first = cols[0], last = cols[st.dstCols - 1] + 3;
                    for (int n = 0; n < chans; ++n) {
                        int32_t s = wk.box(first, n);
                        const int32_t *cs = wk.cs + wk.c0 + n;
                        for (int i = first;; ++i) {
                            boxes[(i - first) * chans + n] = float(s);
                            // Leaves before the slide, so no column sum beyond the last box is
                            // read.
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
                // Destination rows with equal rows[Y] are all written from the same ring contents.
                // The test is an equality on a rising r, hence the need for ordered rows.
                while (Y < st.dstRows && r == rows[Y] + ring) {
                    const float fy = rowFrac[Y];
                    char *drow = d0 + int64_t(Y) * st.dstStep;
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
                        cubicRowWeights(st.weight, fy, wt);
                        const int group =
                            sizeof(Elem) == 2 && !planar && (st.dstPix == 3 || st.dstPix == 4) ? 4
                                                                                               : 8;
                        for (int n = 0; n < chans; ++n) {
                            char *d = drow + n * es;
                            int head, bodyEnd;
                            cutRow(d, dpix, st.dstCols, group, &head, &bodyEnd);
                            for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                                const int e = X * chans + n;
                                float v;
                                // The two forms are equal in exact arithmetic but round
                                // differently, and truncation can turn that into a whole step in
                                // the output. Body pixels interpolate and then scale; the others
                                // use wt, which already contains st.weight.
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
            // Stops before move(), as no further window position is needed after the last
            // destination row.
            if (Y >= st.dstRows) break;
            wk.move(r);
        }
    }
}

}  // namespace

// Other depths get maxV = 0 and are refused. The product is formed in 64 bits; for 16U the mask
// area may be at most 32768, so 181 x 181 (32761) fits and 182 x 182 (33124) does not.
bool ownDecimateBlurFastFits(const DecimateBlurState &st, int depth) {
    const int64_t maxV = depth == ZEL_DEPTH_8U ? 255 : depth == ZEL_DEPTH_16U ? 65535 : 0;
    return maxV > 0 && maxV * st.xMask * st.yMask <= INT32_MAX;
}

void ownDecimateBlurNN_8u_sse2(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    // The null arguments are never read, since the nearest branch uses neither fractions nor row
    // buffers.
    run<uint8_t, ZEL_INTER_NN>(st, c, r, s, nullptr, nullptr, nullptr);
}
void ownDecimateBlurNN_16u_sse2(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    run<uint16_t, ZEL_INTER_NN>(st, c, r, s, nullptr, nullptr, nullptr);
}
// The linear kernels use b[0] and b[1] as row buffers, the cubic ones b[0] to b[3] plus b[4] for
// the boxes of the current row.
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
