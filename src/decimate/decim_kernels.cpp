// Reference kernels for nearest-neighbour, linear and cubic decimation.
//
// Values are computed in double precision from the tables' fractions and
// converted by depth: 8/16-bit linear results truncate, cubic results
// truncate and then saturate, 32-bit results round to float. The cubic
// through p-1, p0, p1, p2 at t is c6 * (6 p0 + ((C1 t + C2 t^2) + C3 t^3))
// with c6 the single-precision value nearest to 1/6.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "decimate/decim.h"

namespace {

// Fills a destination piece from source samples picked by the per-column and per-row taps of a
// DecimJob. The exported wrappers bind a depth to nnKernel, linearKernel or cubicKernel, which
// read and write through Planes and turn double results into samples through Conv. The 1-bit
// kernel works on packed bits directly instead. The kernels keep no state between calls; the one
// shared variable is the atomic streaming threshold at the end.
template <class T>
struct Conv;
template <>
struct Conv<uint8_t> {
    // No clamp is needed while the fraction stays within 0 to 1, since the blend then lies between
    // its samples: 10 and 13 at 0.5 give 11.5, stored as 11.
    static uint8_t linear(double v) { return static_cast<uint8_t>(static_cast<int>(v)); }
    // The cubic can leave the sample range, so the clamp must come before the narrowing cast,
    // which would wrap. Samples 0, 255, 255, 0 at t = 0.5 give about 286.9, stored as 255.
    static uint8_t cubic(double v) {
        const int i = static_cast<int>(v);
        return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
    }
};
template <>
struct Conv<uint16_t> {
    static uint16_t linear(double v) { return static_cast<uint16_t>(static_cast<int>(v)); }
    static uint16_t cubic(double v) {
        const int i = static_cast<int>(v);
        return static_cast<uint16_t>(i < 0 ? 0 : (i > 65535 ? 65535 : i));
    }
};
template <>
struct Conv<float> {
    static float linear(double v) { return static_cast<float>(v); }
    static float cubic(double v) { return static_cast<float>(v); }
};

// Element (column c, row r, channel k) of the job's source and destination.
template <class T>
struct Planes {
    // Keeps references into the job, so the job must outlive this object.
    explicit Planes(const DecimJob &j)
        : s(reinterpret_cast<const T *>(j.src.data)),
          d(reinterpret_cast<T *>(j.dst.data)),
          src(j.src),
          dst(j.dst) {}
    double at(int c, int r, int k) const { return static_cast<double>(raw(c, r, k)); }
    // Tap indices are in the coordinates of src.x0 and src.y0, which are subtracted here; the
    // steps count elements of T, not bytes.
    const T &raw(int c, int r, int k) const {
        return s[k * src.chanStep + (r - src.y0) * src.lineStep + (c - src.x0) * src.pixStep];
    }
    // Takes positions relative to the piece, so no origin is subtracted.
    T &out(int i, int j, int k) const {
        return d[k * dst.chanStep + j * dst.lineStep + i * dst.pixStep];
    }
    const T *s;
    T *d;
    const DecimSource &src;
    const DecimTarget &dst;
};

// Copies bytes rather than converting through double, which leaves float bit patterns unchanged.
template <class T>
int nnKernel(const DecimJob &j) {
    const Planes<T> p(j);
    for (int m = 0; m < j.ny; ++m) {
        const int r = j.ty[m].idx[0];
        for (int i = 0; i < j.nx; ++i) {
            const int c = j.tx[i].idx[0];
            for (int k = 0; k < j.nCh; ++k)
                std::memcpy(&p.out(i, m, k), &p.raw(c, r, k), sizeof(T));
        }
    }
    return 1;
}

template <class T>
int linearKernel(const DecimJob &j) {
    const Planes<T> p(j);
    for (int k = 0; k < j.nCh; ++k)
        for (int m = 0; m < j.ny; ++m) {
            const DecimTap &ty = j.ty[m];
            const double fy = ty.t;
            for (int i = 0; i < j.nx; ++i) {
                const DecimTap &tx = j.tx[i];
                const double fx = tx.t;
                // A tap with copy set has its sample in idx[0], and its other indices and fraction
                // are not read. With both set, the sample skips arithmetic altogether.
                if (tx.copy && ty.copy) {
                    p.out(i, m, k) = p.raw(tx.idx[0], ty.idx[0], k);
                } else if (ty.copy) {
                    const int r = ty.idx[0];
                    const double v = (1 - fx) * p.at(tx.idx[0], r, k) + fx * p.at(tx.idx[1], r, k);
                    p.out(i, m, k) = Conv<T>::linear(v);
                } else if (tx.copy) {
                    const int c = tx.idx[0];
                    const double v = (1 - fy) * p.at(c, ty.idx[0], k) + fy * p.at(c, ty.idx[1], k);
                    p.out(i, m, k) = Conv<T>::linear(v);
                } else {
                    // Blends along x in both rows, then along y, converting just once at the end.
                    // Rows 10, 20 and 30, 40 with fx = 0.5 and fy = 0.25 give 15 and 35, then 20.
                    const int c0 = tx.idx[0], c1 = tx.idx[1], r0 = ty.idx[0], r1 = ty.idx[1];
                    const double row0 = p.at(c0, r0, k) * (1 - fx) + p.at(c1, r0, k) * fx;
                    const double row1 = p.at(c0, r1, k) * (1 - fx) + p.at(c1, r1, k) * fx;
                    p.out(i, m, k) = Conv<T>::linear(row0 * (1 - fy) + row1 * fy);
                }
            }
        }
    return 1;
}

// The float value lies slightly above 1/6, so a flat area survives truncation: four samples of 100
// give 600 * kC6, just over 100, stored as 100.
const double kC6 = static_cast<double>(1.0f / 6.0f);

// The grouping of the terms fixes the rounding, and reordering them could change output bytes that
// the table-driven variants have to match.
double cubic(double pm, double p0, double p1, double p2, double t) {
    const double c1 = -2 * pm - 3 * p0 + 6 * p1 - p2;
    const double c2 = 3 * pm - 6 * p0 + 3 * p1;
    const double c3 = -pm + 3 * p0 - 3 * p1 + p2;
    return kC6 * (6 * p0 + ((c1 * t + c2 * (t * t)) + c3 * (t * t * t)));
}

template <class T>
int cubicKernel(const DecimJob &j) {
    const Planes<T> p(j);
    for (int k = 0; k < j.nCh; ++k)
        for (int m = 0; m < j.ny; ++m) {
            const DecimTap &ty = j.ty[m];
            for (int i = 0; i < j.nx; ++i) {
                const DecimTap &tx = j.tx[i];
                // Without copy, idx[0] is the sample before the interval and idx[1] the one at t =
                // 0; with copy, idx[0] is the sample itself.
                const int *cx = tx.idx, *ry = ty.idx;
                if (tx.copy && ty.copy) {
                    p.out(i, m, k) = p.raw(cx[0], ry[0], k);
                } else if (ty.copy) {
                    const int r = ry[0];
                    const double v = cubic(p.at(cx[0], r, k), p.at(cx[1], r, k), p.at(cx[2], r, k),
                                           p.at(cx[3], r, k), tx.t);
                    p.out(i, m, k) = Conv<T>::cubic(v);
                } else if (tx.copy) {
                    const int c = cx[0];
                    const double v = cubic(p.at(c, ry[0], k), p.at(c, ry[1], k), p.at(c, ry[2], k),
                                           p.at(c, ry[3], k), ty.t);
                    p.out(i, m, k) = Conv<T>::cubic(v);
                } else {
                    // The four row results stay unclamped doubles, so overshoot along x still
                    // counts in the pass along y; saturation happens once, on the final value.
                    double rows[4];
                    for (int w = 0; w < 4; ++w)
                        rows[w] = cubic(p.at(cx[0], ry[w], k), p.at(cx[1], ry[w], k),
                                        p.at(cx[2], ry[w], k), p.at(cx[3], ry[w], k), tx.t);
                    p.out(i, m, k) =
                        Conv<T>::cubic(cubic(rows[0], rows[1], rows[2], rows[3], ty.t));
                }
            }
        }
    return 1;
}

}  // namespace

int ownDecimateNN_1u(const DecimJob &j) {
    // Line steps are in bits here, unlike the element steps of the other depths, and must be whole
    // bytes for the division to be exact.
    const ptrdiff_t srcLine = j.src.lineStep / 8, dstLine = j.dst.lineStep / 8;
    for (int m = 0; m < j.ny; ++m) {
        const unsigned char *s = j.src.data + (j.ty[m].idx[0] - j.src.y0) * srcLine;
        unsigned char *d = j.dst.data + m * dstLine;
        for (int i = 0; i < j.nx; ++i) {
            // Bits are numbered from the high end of each byte: a start bit of 3 plus column
            // offset 7 gives 10, which is byte 1, shift 5.
            const int sb = j.src.bit + (j.tx[i].idx[0] - j.src.x0);
            const int db = j.dst.bit + i;
            const int v = (s[sb >> 3] >> (7 - (sb & 7))) & 1;
            const unsigned char mask = static_cast<unsigned char>(0x80u >> (db & 7));
            // Rewrites a single bit, preserving neighbours in the byte that may lie outside the
            // piece.
            d[db >> 3] = static_cast<unsigned char>(v ? (d[db >> 3] | mask) : (d[db >> 3] & ~mask));
        }
    }
    return 1;
}

int ownDecimateNN_8u(const DecimJob &j) { return nnKernel<uint8_t>(j); }
int ownDecimateNN_16u(const DecimJob &j) { return nnKernel<uint16_t>(j); }
int ownDecimateNN_32f(const DecimJob &j) { return nnKernel<float>(j); }
int ownDecimateLinear_8u(const DecimJob &j) { return linearKernel<uint8_t>(j); }
int ownDecimateLinear_16u(const DecimJob &j) { return linearKernel<uint16_t>(j); }
int ownDecimateLinear_32f(const DecimJob &j) { return linearKernel<float>(j); }
int ownDecimateCubic_8u(const DecimJob &j) { return cubicKernel<uint8_t>(j); }
int ownDecimateCubic_16u(const DecimJob &j) { return cubicKernel<uint16_t>(j); }
int ownDecimateCubic_32f(const DecimJob &j) { return cubicKernel<float>(j); }

namespace {
// Zero means no override is set.
std::atomic<int64_t> gStreamBytes{0};
constexpr int64_t kStreamBytes = int64_t{4} << 20;
}  // namespace

// Relaxed order is enough because the value stands alone and publishes no other data.
int64_t ownDecimateStreamBytes() {
    const int64_t b = gStreamBytes.load(std::memory_order_relaxed);
    return b > 0 ? b : kStreamBytes;
}

// Passing zero or a negative count brings back the default of 4 MiB.
void ownDecimateSetStreamBytesForTest(int64_t bytes) {
    gStreamBytes.store(bytes, std::memory_order_relaxed);
}
