// Reference cubic zoom kernels: the polynomial through four samples at
// offsets -1, 0, 1, 2 evaluated at the fraction u (Newton form, weights and
// differences in single precision, the sum in double). Horizontal results
// are kept as floats; 8/16-bit results are the tolerant floor of the
// vertical sum limited to the depth's range, 32-bit results the sum as float.
#include <algorithm>
#include <cstring>

#include "zoom/zoom.h"

namespace {

struct Cubic8 {
    using Src = uint8_t;
    static Src out(double v) {
        return static_cast<Src>(std::min(255, std::max(0, ownFloorEps(v))));
    }
};
struct Cubic16 {
    using Src = uint16_t;
    static Src out(double v) {
        return static_cast<Src>(std::min(65535, std::max(0, ownFloorEps(v))));
    }
};
struct Cubic32 {
    using Src = float;
    static Src out(double v) { return static_cast<float>(v); }
};

template <class Ops>
void cubicRow(const ZoomKernelArgs &a, const typename Ops::Src *row, float *buf, int nCh,
              int pixStep) {
    for (int i = 0; i < a.width; ++i) {
        const CubicWeights w = ownCubicWeights(a.xF[i]);
        const typename Ops::Src *s = row + a.colIdx[i];
        for (int k = 0; k < nCh; ++k)
            buf[i * nCh + k] = static_cast<float>(ownCubicValue(
                static_cast<float>(s[k - pixStep]), static_cast<float>(s[k]),
                static_cast<float>(s[k + pixStep]), static_cast<float>(s[k + 2 * pixStep]), w));
    }
}

template <class Ops>
void cubicPlane(const ZoomKernelArgs &a, const typename Ops::Src *src, typename Ops::Src *dst,
                int nCh, int srcPixStep, int dstPixStep) {
    float *b[4] = {static_cast<float *>(a.buf[0]), static_cast<float *>(a.buf[1]),
                   static_cast<float *>(a.buf[2]), static_cast<float *>(a.buf[3])};
    const int stride = a.srcStride;
    int prev = 0;
    for (int j = 0; j < a.height; ++j) {
        const int off = a.rowOff[j];
        // Rows already filtered for the previous destination row move into
        // place; only the missing ones are filtered.
        for (int r = ownZoomCubicAdvance(b, nullptr, j, off, &prev, stride); r < 4; ++r)
            cubicRow<Ops>(a, src + off + (r - 1) * stride, b[r], nCh, srcPixStep);
        const CubicWeights w = ownCubicWeights(a.yF[j]);
        typename Ops::Src *drow = dst + static_cast<std::ptrdiff_t>(j) * a.dstStride;
        for (int i = 0; i < a.width; ++i) {
            if (!ownZoomMaskBit(a, i, j)) continue;
            typename Ops::Src *d = drow + static_cast<std::ptrdiff_t>(i) * dstPixStep;
            for (int k = 0; k < nCh; ++k) {
                const int e = i * nCh + k;
                d[k] = Ops::out(ownCubicValue(b[0][e], b[1][e], b[2][e], b[3][e], w));
            }
        }
    }
}

template <class Ops, bool kPlanar>
void cubic(const ZoomKernelArgs &a) {
    using Src = typename Ops::Src;
    ownZoomLayout<Src>(a, kPlanar, [&a](const Src *src, Src *dst, int nCh, int sp, int dp) {
        cubicPlane<Ops>(a, src, dst, nCh, sp, dp);
    });
}

}  // namespace

void ownZoomCubic_8u_Px(const ZoomKernelArgs &a) { cubic<Cubic8, false>(a); }
void ownZoomCubic_8u_Pl(const ZoomKernelArgs &a) { cubic<Cubic8, true>(a); }
void ownZoomCubic_16u_Px(const ZoomKernelArgs &a) { cubic<Cubic16, false>(a); }
void ownZoomCubic_16u_Pl(const ZoomKernelArgs &a) { cubic<Cubic16, true>(a); }
void ownZoomCubic_32f_Px(const ZoomKernelArgs &a) { cubic<Cubic32, false>(a); }
void ownZoomCubic_32f_Pl(const ZoomKernelArgs &a) { cubic<Cubic32, true>(a); }
