// Plain kernels of the decimation with blur; the definition of every result.
//
// Column sums: integer counts (64-bit, so no mask size can overflow them)
// for 1u/8u/16u, single-precision floats for 32f, each update rounded: the
// leaving row is subtracted before the entering one is added, so that a box
// one row high holds its row exactly.
// Box sums are slid along a row from index 0: S(i + 1) = S(i) + cs[i + xMask]
// - cs[i] (64-bit integers, or doubles for 32f).
#include <cstring>

#include "decimate_blur/decimate_blur.h"

namespace {

// Copying through memcpy lets elements be read at any byte address, since base pointers and row
// steps are plain byte offsets that need not suit the alignment of T.
template <class T>
T load(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void store(char *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Per depth: source element, column sum and box sum types.
struct Depth8u {
    using Elem = uint8_t;
    using Col = int64_t;
    using Box = int64_t;
};
struct Depth16u {
    using Elem = uint16_t;
    using Col = int64_t;
    using Box = int64_t;
};
struct Depth32f {
    using Elem = float;
    using Col = float;
    using Box = double;
};

// The source of one channel as the walk sees it: element (row j, column i)
// counted from the first row and column read.
template <class D>
struct Source {
    // Both steps are in bytes. at() checks no bounds, so callers pass only rows and columns that
    // lie in the image.
    const char *base;
    int64_t rowStep, pixStep;
    typename D::Col at(int j, int i) const {
        return typename D::Col(load<typename D::Elem>(base + j * rowStep + i * pixStep));
    }
};

struct BitSource {
    const char *base;
    int64_t rowStep;
    // bit0 is the position of the first pixel counted from the top bit of base. With bit0 = 3,
    // column 7 is bit 10: byte 1, shifted right by 7 - 2 = 5.
    int bit0;
    int64_t at(int j, int i) const {
        const int b = bit0 + i;
        return (static_cast<unsigned char>(base[j * rowStep + b / 8]) >> (7 - b % 8)) & 1;
    }
};

// Column sums at walk step 0, and their move from step r to r + 1: the
// leaving row (box top) is subtracted once the box top has entered the image
// and while it is still inside, the entering row (box bottom) added while it
// lies in the image.
template <class Col, class Src>
void initSums(const DecimateBlurState &st, const Src &s, Col *cs) {
    // Indices outside firstCol .. lastCol - 1 have no source column. They are zeroed here and
    // moveSums never touches them, so they add nothing to any box that reaches over the edge.
    for (int i = 0; i < st.firstCol && i < st.sumLen; ++i) cs[i] = Col(0);
    for (int i = st.lastCol; i < st.sumLen; ++i) cs[i] = Col(0);
    for (int i = st.firstCol; i < st.lastCol; ++i) {
        Col sum = Col(0);
        // Source columns count from the first one read, hence i - firstCol. With initRows = 0 the
        // sums simply start at zero.
        for (int j = 0; j < st.initRows; ++j) sum = sum + s.at(j, i - st.firstCol);
        cs[i] = sum;
    }
}

template <class Col, class Src>
void moveSums(const DecimateBlurState &st, const Src &s, Col *cs, int r) {
    const bool enter = r < st.shrinkFrom;
    // Example with yMask = 3, five rows and a first box starting one row above the image: initRows
    // = 2, growRows = 1, shrinkFrom = 3. Step 0 only adds row 2, steps 1 and 2 drop rows 0 and 1
    // while adding 3 and 4, and steps 3 to 5 only drop rows 2 to 4.
    const bool leave = r >= st.growRows && r < st.shrinkFrom + st.yMask;
    const int in = st.initRows + r, out = r - st.growRows;
    if (enter && leave) {
        for (int i = st.firstCol; i < st.lastCol; ++i) {
            // The order matters for floats. In a box one row high going from 1e8 to 1, adding
            // first would round 1e8 + 1 back to 1e8 and leave 0, while subtracting first leaves
            // exactly 1.
            Col v = cs[i] - s.at(out, i - st.firstCol);
            cs[i] = v + s.at(in, i - st.firstCol);
        }
    } else if (enter) {
        for (int i = st.firstCol; i < st.lastCol; ++i) cs[i] = cs[i] + s.at(in, i - st.firstCol);
    } else if (leave) {
        for (int i = st.firstCol; i < st.lastCol; ++i) cs[i] = cs[i] - s.at(out, i - st.firstCol);
    }
}

// Box sums along one row, slid forward from index 0 on demand.
template <class Box, class Col>
struct Slider {
    const Col *cs;
    int xMask, at = 0;
    Box sum;
    Slider(const Col *c, int m) : cs(c), xMask(m), sum(Box(0)) {
        for (int i = 0; i < m; ++i) sum = sum + Box(c[i]);
    }
    // Moves forward only: an index below the current one returns the current sum unchanged, so
    // callers ask in non-decreasing order and start a new Slider for each pass. Reaching index
    // reads cs up to index + xMask - 1. With cs = {1, 2, 3, 4} and xMask = 2 the sum starts at 3,
    // then to(1) gives 3 + 3 - 1 = 5.
    Box to(int index) {
        while (at < index) {
            sum = sum + Box(cs[at + xMask]);
            sum = sum - Box(cs[at]);
            ++at;
        }
        return sum;
    }
};

// Walks the rows of one channel; step(r, Y) handles walk step r and returns
// the next destination row to produce.
template <class Col, class Src, class Step>
void walkRows(const DecimateBlurState &st, const Src &s, Col *cs, Step step) {
    // The sums are rebuilt from scratch on each call, which lets all channels share one scratch
    // array.
    initSums(st, s, cs);
    int Y = 0;
    for (int r = 0;; ++r) {
        Y = step(r, Y);
        // Leaving before moveSums means no source row beyond the last one needed is read. This is
        // the only exit, so step has to bring Y up to dstRows at some point.
        if (Y >= st.dstRows) break;
        moveSums(st, s, cs, r);
    }
}

// Channel and plane offsets are counted in elements and scaled by the element size, whereas
// srcStep is already in bytes. For interleaved 16u with srcPix = 3, channel 1 starts 2 bytes in
// and its pixels are 6 bytes apart.
template <class D>
Source<D> channelSource(const DecimateBlurState &st, int n) {
    const int es = sizeof(typename D::Elem);
    const int64_t ch = st.srcChan + n;
    const int64_t off = st.planar ? ch * st.srcPlane : ch;
    return {st.src + off * es, st.srcStep, int64_t(st.srcPix) * es};
}

template <class D>
char *channelTarget(const DecimateBlurState &st, int n) {
    const int es = sizeof(typename D::Elem);
    const int64_t ch = st.dstChan + n;
    const int64_t off = st.planar ? ch * st.dstPlane : ch;
    return st.dst + off * es;
}

// Conversions (truncation toward zero; the clamps of nearest neighbour and
// linear never act on values the arithmetic can produce).
template <class T>
T convertTrunc(float v);
// The cast comes before the clamp, so v has to fit in an int. 254.99 becomes 254.
template <>
uint8_t convertTrunc<uint8_t>(float v) {
    const int i = static_cast<int>(v);
    return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}
template <>
uint16_t convertTrunc<uint16_t>(float v) {
    const int i = static_cast<int>(v);
    return uint16_t(i < 0 ? 0 : i > 65535 ? 65535 : i);
}
template <class T>
T convertCubic(float v);
template <>
uint8_t convertCubic<uint8_t>(float v) {
    return convertTrunc<uint8_t>(v);
}
// Clamped as a float before the cast, so an overshoot too large for an int still ends at 65535.
template <>
uint16_t convertCubic<uint16_t>(float v) {
    const float c = v < 0.0f ? 0.0f : v > 65535.0f ? 65535.0f : v;
    return uint16_t(static_cast<int>(c));
}
template <>
float convertCubic<float>(float v) {
    return v;
}

// ---- nearest neighbour ---------------------------------------------------

template <class D>
void nearest(const DecimateBlurState &st, const int *cols, const int *rows, void *sums) {
    using Col = typename D::Col;
    using Box = typename D::Box;
    using Elem = typename D::Elem;
    Col *cs = static_cast<Col *>(sums);
    const int64_t dpix = int64_t(st.dstPix) * sizeof(Elem);
    for (int n = 0; n < st.nCh; ++n) {
        const Source<D> s = channelSource<D>(st, n);
        char *d0 = channelTarget<D>(st, n);
        walkRows(st, s, cs, [&](int r, int Y) {
            // One step may produce several rows when entries of rows repeat. The entries must not
            // decrease, because the sums of an earlier step are gone once the walk has moved on.
            while (Y < st.dstRows && rows[Y] <= r) {
                Slider<Box, Col> sl(cs, st.xMask);
                char *d = d0 + int64_t(Y) * st.dstStep;
                for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                    const Box S = sl.to(cols[X]);
                    // 32f multiplies in double and rounds once; integer depths multiply in single
                    // precision and truncate, so a sum of 7 with weight 0.25 gives 1.75 and stores
                    // 1. convertTrunc has no float version, which is why the branch is resolved at
                    // compile time.
                    if constexpr (sizeof(Elem) == 4)
                        store<float>(d, float(double(S) * double(st.weight)));
                    else store<Elem>(d, convertTrunc<Elem>(float(S) * st.weight));
                }
                ++Y;
            }
            return Y;
        });
    }
}

// ---- linear -----------------------------------------------------------------

template <class D>
void linear(const DecimateBlurState &st, const int *cols, const int *rows, void *sums,
            const float *colFrac, const float *rowFrac, float *const *rowBufs) {
    using Col = typename D::Col;
    using Box = typename D::Box;
    using Elem = typename D::Elem;
    // Element size stands for the depth here: any 4-byte element type would be handled as float.
    constexpr bool isFloat = sizeof(Elem) == 4;
    Col *cs = static_cast<Col *>(sums);
    const int64_t dpix = int64_t(st.dstPix) * sizeof(Elem);
    for (int n = 0; n < st.nCh; ++n) {
        const Source<D> s = channelSource<D>(st, n);
        char *d0 = channelTarget<D>(st, n);
        walkRows(st, s, cs, [&](int r, int Y) {
            // Steps that no pending row needs skip the horizontal pass; only their column sums are
            // moved on.
            if (Y >= st.dstRows || r < rows[Y]) return Y;
            // Horizontal pass of step r into buffer r mod 2.
            float *h = rowBufs[r & 1];
            Slider<Box, Col> sl(cs, st.xMask);
            for (int X = 0; X < st.dstCols; ++X) {
                // a must be fetched before b, as the slider cannot go back. For the same reason
                // cols has to grow by at least 1 per destination column, or a would be the sum of
                // a later index.
                const Box a = sl.to(cols[X]);
                const Box b = sl.to(cols[X] + 1);
                if constexpr (isFloat) {
                    h[X] = float(a + double(colFrac[X]) * (b - a));
                } else {
                    // Integer sums are rounded to float before they are interpolated, while the
                    // 32f branch interpolates in double and rounds only the result.
                    const float fa = float(a), fb = float(b);
                    h[X] = fa + colFrac[X] * (fb - fa);
                }
            }
            // A row is finished one step after its upper line. With rows = {2, 3}, step 2 fills
            // buffer 0, step 3 fills buffer 1 and writes row 0, and step 4 refills buffer 0 and
            // writes row 1 from buffers 1 and 0. The test is for equality, so rows must start at 0
            // or above and never decrease; a row whose step has passed would never be written and
            // the walk would not end.
            while (Y < st.dstRows && r == rows[Y] + 1) {
                const float *h0 = rowBufs[rows[Y] & 1], *h1 = rowBufs[r & 1];
                const float fy = rowFrac[Y];
                char *d = d0 + int64_t(Y) * st.dstStep;
                for (int X = 0; X < st.dstCols; ++X, d += dpix) {
                    if constexpr (isFloat) {
                        const double v =
                            double(st.weight) *
                            (double(h0[X]) + double(fy) * (double(h1[X]) - double(h0[X])));
                        store<float>(d, float(v));
                    } else {
                        // The weight is applied once, after both interpolations: h0 = 8, h1 = 12,
                        // fy = 0.5 and weight 0.25 give 2.5, stored as 2.
                        store<Elem>(d,
                                    convertTrunc<Elem>(st.weight * (h0[X] + fy * (h1[X] - h0[X]))));
                    }
                }
                ++Y;
            }
            return Y;
        });
    }
}

// ---- cubic ------------------------------------------------------------------

template <class D>
void cubic(const DecimateBlurState &st, const int *cols, const int *rows, void *sums,
           const float *colFrac, const float *rowFrac, float *const *rowBufs) {
    using Col = typename D::Col;
    using Box = typename D::Box;
    using Elem = typename D::Elem;
    constexpr bool isFloat = sizeof(Elem) == 4;
    Col *cs = static_cast<Col *>(sums);
    // rowBufs[4] holds the row's box sums as floats, indices cols[0] .. cols[last] + 3.
    float *boxes = rowBufs[4];
    const int64_t dpix = int64_t(st.dstPix) * sizeof(Elem);
    // The group size is passed to ownDecimateBlurCutRow below and so helps decide which columns
    // use which formula: 4 for interleaved 16u with a pixel of 3 or 4 elements, 8 otherwise.
    const int group =
        !isFloat && sizeof(Elem) == 2 && !st.planar && (st.dstPix == 3 || st.dstPix == 4) ? 4 : 8;
    for (int n = 0; n < st.nCh; ++n) {
        const Source<D> s = channelSource<D>(st, n);
        char *d0 = channelTarget<D>(st, n);
        walkRows(st, s, cs, [&](int r, int Y) {
            if (Y >= st.dstRows || r < rows[Y]) return Y;
            // Four buffers form a ring, so step r overwrites step r - 4. No pending row still
            // needs that one, since rows never decrease and a row is written as soon as its fourth
            // line is ready.
            float *h = rowBufs[r & 3];
            // Without this test an empty row would read cols[-1].
            if (st.dstCols > 0) {
                const int first = cols[0], last = cols[st.dstCols - 1] + 3;
                Slider<Box, Col> sl(cs, st.xMask);
                // The box sums are stored first because the four-sum windows of neighbouring
                // columns may overlap and the slider cannot step back. For cols = {0, 3, 6} this
                // fills 10 entries, indices 0 to 9.
                for (int i = first; i <= last; ++i) boxes[i - first] = float(sl.to(i));
                for (int X = 0; X < st.dstCols; ++X) {
                    const float *b = boxes + (cols[X] - first);
                    h[X] = ownDecimateBlurCubicValue(b[0], b[1], b[2], b[3], colFrac[X]);
                }
            }
            // The fourth line has just been computed. For rows[Y] = 6 this is step 9, and the
            // lines of steps 6 to 9 sit in buffers 2, 3, 0 and 1.
            while (Y < st.dstRows && r == rows[Y] + 3) {
                const int r0 = rows[Y];
                const float *h0 = rowBufs[r0 & 3], *h1 = rowBufs[(r0 + 1) & 3];
                const float *h2 = rowBufs[(r0 + 2) & 3], *h3 = rowBufs[(r0 + 3) & 3];
                const float fy = rowFrac[Y];
                float wk[4];
                ownDecimateBlurCubicRowWeights(st.weight, fy, wk);
                char *d = d0 + int64_t(Y) * st.dstStep;
                int head, bodyEnd;
                if (isFloat) {
                    head = 0;
                    // For 32f the body is the whole groups of 8 counted from column 0: of 21
                    // columns, 0 to 15 are body and 16 to 20 are tail.
                    bodyEnd = st.dstCols / 8 * 8;
                } else {
                    ownDecimateBlurCutRow(d, dpix, st.dstCols, group, &head, &bodyEnd);
                }
                for (int X = 0; X < st.dstCols; ++X) {
                    float v;
                    // Body columns interpolate first and multiply by the weight last; the others
                    // use row weights that already include it. The two orders can round
                    // differently, so moving the cut can change stored values.
                    if (X >= head && X < bodyEnd)
                        v = st.weight * ownDecimateBlurCubicValue(h0[X], h1[X], h2[X], h3[X], fy);
                    else v = h0[X] * wk[0] + h1[X] * wk[1] + h2[X] * wk[2] + h3[X] * wk[3];
                    store<Elem>(d + X * dpix, convertCubic<Elem>(v));
                }
                ++Y;
            }
            return Y;
        });
    }
}

}  // namespace

// For the integer depths s must have room for sumLen 64-bit integers.
void ownDecimateBlurNN_8u(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    nearest<Depth8u>(st, c, r, s);
}
void ownDecimateBlurNN_16u(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    nearest<Depth16u>(st, c, r, s);
}
// Here the scratch array holds sumLen floats instead.
void ownDecimateBlurNN_32f(const DecimateBlurState &st, const int *c, const int *r, void *s) {
    nearest<Depth32f>(st, c, r, s);
}

// Handles a single channel, with pixels placed by the bit offsets srcBit and dstBit.
void ownDecimateBlurNN_1u(const DecimateBlurState &st, const int *cols, const int *rows,
                          void *sums) {
    int64_t *cs = static_cast<int64_t *>(sums);
    const BitSource s{st.src, st.srcStep, st.srcBit};
    walkRows(st, s, cs, [&](int r, int Y) {
        while (Y < st.dstRows && rows[Y] <= r) {
            Slider<int64_t, int64_t> sl(cs, st.xMask);
            unsigned char *d = reinterpret_cast<unsigned char *>(st.dst + int64_t(Y) * st.dstStep);
            for (int X = 0; X < st.dstCols; ++X) {
                const int64_t S = sl.to(cols[X]);
                const int b = st.dstBit + X;
                // Bits are numbered from the top of each byte: dstBit = 6 and X = 3 give bit 9,
                // which is byte 1 with mask 0x40.
                const unsigned char m = static_cast<unsigned char>(0x80u >> (b % 8));
                // Ties go to 1. In a 2 x 2 box with weight 0.25, two set pixels reach 0.5 and set
                // the bit, one pixel gives 0.25 and clears it. Only the masked bit changes, so
                // neighbouring bits outside the destination keep their values.
                if (double(S) * double(st.weight) >= 0.5)
                    d[b / 8] = static_cast<unsigned char>(d[b / 8] | m);
                else d[b / 8] = static_cast<unsigned char>(d[b / 8] & ~m);
            }
            ++Y;
        }
        return Y;
    });
}

// Defines one exported function per depth. Linear uses b[0] and b[1], each dstCols floats long;
// cubic uses b[0] to b[3] the same way plus b[4], which needs cols[last] - cols[0] + 4 floats.
#define ZEL_DEXT_INTERP(name, impl, D)                                                         \
  void name(const DecimateBlurState &st, const int *c, const int *r, void *s, const float *fx, \
            const float *fy, float *const *b) {                                                \
    impl<D>(st, c, r, s, fx, fy, b);                                                           \
  }
ZEL_DEXT_INTERP(ownDecimateBlurLinear_8u, linear, Depth8u)
ZEL_DEXT_INTERP(ownDecimateBlurLinear_16u, linear, Depth16u)
ZEL_DEXT_INTERP(ownDecimateBlurLinear_32f, linear, Depth32f)
ZEL_DEXT_INTERP(ownDecimateBlurCubic_8u, cubic, Depth8u)
ZEL_DEXT_INTERP(ownDecimateBlurCubic_16u, cubic, Depth16u)
ZEL_DEXT_INTERP(ownDecimateBlurCubic_32f, cubic, Depth32f)
#undef ZEL_DEXT_INTERP
