// Super-sampling (area-average) decimation kernels.
//
// 8/16/32-bit: a vertical pass folds the source rows of each destination
// row into a single-precision row of source columns, a horizontal pass folds
// its columns into destination pixels; both follow the schedules of
// ownDecimateSuperAxis, so every sum is formed in the same order whatever
// piece of the run a call fills. Results are a * norm (norm = 1 / area),
// rounded to nearest for 8/16-bit and kept unrounded for float. 1-bit: the
// weighted count of set bits under each footprint, thresholded at one half.
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>

#include "frame/error.h"
#include "frame/memory.h"
#include "decimate/decim.h"

namespace {

// Allocations still to refuse (tests); read on every call, so atomic.
std::atomic<int> gFailAllocs{0};

template <class T>
struct SuperOut;
template <>
struct SuperOut<uint8_t> {
    static constexpr int kLine = 1705;
    static uint8_t put(float a, double norm) {
        return static_cast<uint8_t>(ownDecimateSuperRound(a * norm, 255));
    }
};
template <>
struct SuperOut<uint16_t> {
    static constexpr int kLine = 1854;
    static uint16_t put(float a, double norm) {
        return static_cast<uint16_t>(ownDecimateSuperRound(a * norm, 65535));
    }
};
template <>
struct SuperOut<float> {
    static constexpr int kLine = 2168;
    static float put(float a, double norm) { return static_cast<float>(a * norm); }
};

inline float apply(float acc, float s, const DecimOp &op) {
    switch (op.kind) {
    case 0: return s * op.w;
    case 1: return acc + s;
    default: return acc + s * op.w;
    }
}

template <class T>
int superKernel(const DecimJob &j) {
    if (j.nx <= 0 || j.ny <= 0 || j.nCh <= 0) return 1;
    // Source columns the piece's destination columns read.
    int lo = INT_MAX, hi = INT_MIN;
    for (int i = 0; i < j.nx; ++i)
        for (int q = 0; q < j.cx[i].count; ++q) {
            const int c = j.ox[j.cx[i].first + q].src;
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
        }
    if (lo > hi) lo = hi = 0;
    const int64_t cells = static_cast<int64_t>(hi - lo + 1) * j.nCh;
    DecimSuperBuffer block(j, cells * 4, SuperOut<T>::kLine);
    if (!block) return 0;
    float *col = block.as<float>();
    const int nb = hi - lo + 1;
    const T *s = reinterpret_cast<const T *>(j.src.data);
    T *d = reinterpret_cast<T *>(j.dst.data);
    const DecimSource &src = j.src;
    // Column buffer layout follows the source: channels innermost for pixel
    // order, one run of columns per channel for planes.
    const bool planar = src.pixStep == 1 && j.nCh > 1;
    const ptrdiff_t bPix = planar ? 1 : j.nCh, bChan = planar ? nb : 1;
    for (int m = 0; m < j.ny; ++m) {
        for (int64_t q = 0; q < cells; ++q) col[q] = 0.0f;
        const DecimCell &cy = j.cy[m];
        for (int q = 0; q < cy.count; ++q) {
            const DecimOp &op = j.oy[cy.first + q];
            const T *row = s + (op.src - src.y0) * src.lineStep;
            for (int k = 0; k < j.nCh; ++k)
                for (int c = 0; c < nb; ++c) {
                    float &b = col[c * bPix + k * bChan];
                    b = apply(
                        b,
                        static_cast<float>(row[k * src.chanStep + (lo + c - src.x0) * src.pixStep]),
                        op);
                }
        }
        for (int i = 0; i < j.nx; ++i) {
            const DecimCell &cx = j.cx[i];
            if (cx.count < 0) continue;
            for (int k = 0; k < j.nCh; ++k) {
                float acc = 0.0f;
                for (int q = 0; q < cx.count; ++q) {
                    const DecimOp &op = j.ox[cx.first + q];
                    acc = apply(acc, col[(op.src - lo) * bPix + k * bChan], op);
                }
                d[k * j.dst.chanStep + m * j.dst.lineStep + i * j.dst.pixStep] =
                    SuperOut<T>::put(acc, j.norm);
            }
        }
    }
    return 1;
}

}  // namespace

void ownDecimateFailAllocForTest(int count) { gFailAllocs = count; }

void *ownDecimateSuperBuffer(int64_t bytes, int line) {
    void *p = nullptr;
    int pending = gFailAllocs.load(std::memory_order_relaxed);
    while (pending > 0 && !gFailAllocs.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending <= 0 && bytes > 0 && bytes <= INT_MAX) p = ownMalloc(static_cast<int>(bytes));
    if (p == nullptr)
        ownReportError(ZEL_STS_NO_MEMORY, "zelDecimate",
                       "Can't create temporary buffer for interpolate = ZEL_INTER_SUPER",
                       "owndecim", line);
    return p;
}

int ownDecimateSuper_8u(const DecimJob &j) { return superKernel<uint8_t>(j); }
int ownDecimateSuper_16u(const DecimJob &j) { return superKernel<uint16_t>(j); }
int ownDecimateSuper_32f(const DecimJob &j) { return superKernel<float>(j); }

int ownDecimateSuper_1u(const DecimJob &j) {
    const float eps = 1e-4f;
    const ptrdiff_t srcLine = j.src.lineStep / 8, dstLine = j.dst.lineStep / 8;
    auto bit = [&](int r, int c) {
        const unsigned char *row = j.src.data + (r - j.src.y0) * srcLine;
        const int b = j.src.bit + (c - j.src.x0);
        return (row[b >> 3] >> (7 - (b & 7))) & 1;
    };
    for (int m = 0; m < j.ny; ++m) {
        const DecimSpan &sy = j.spy[m];
        const int yi = sy.i0, yni = sy.i1;
        const double wTop = sy.wa, wBottom = sy.wb;
        unsigned char *d = j.dst.data + m * dstLine;
        for (int i = 0; i < j.nx; ++i) {
            const DecimSpan &sx = j.spx[i];
            const int xi = sx.i0, xni = sx.i1;
            const double wLeft = sx.wa, wRight = sx.wb;
            int whole = 0;
            for (int r = yi + 1; r < yni; ++r)
                for (int c = xi + 1; c < xni; ++c) whole += bit(r, c);
            double s = whole;
            if (wTop > eps) {
                s += wTop * wLeft * bit(yi, xi);
                for (int c = xi + 1; c < xni; ++c) s += wTop * bit(yi, c);
                if (wRight > eps) s += wTop * wRight * bit(yi, xni);
            }
            if (wBottom > eps) {
                s += wLeft * wBottom * bit(yni, xi);
                for (int c = xi + 1; c < xni; ++c) s += wBottom * bit(yni, c);
                if (wRight > eps) s += wRight * wBottom * bit(yni, xni);
            }
            if (wLeft > eps)
                for (int r = yi + 1; r < yni; ++r) s += wLeft * bit(r, xi);
            if (wRight > eps)
                for (int r = yi + 1; r < yni; ++r) s += wRight * bit(r, xni);
            const int v = static_cast<int>(std::trunc(s * j.norm1u + 0.5));
            const int db = j.dst.bit + i;
            const unsigned char mask = static_cast<unsigned char>(0x80u >> (db & 7));
            d[db >> 3] =
                static_cast<unsigned char>(v >= 1 ? (d[db >> 3] | mask) : (d[db >> 3] & ~mask));
        }
    }
    return 1;
}
