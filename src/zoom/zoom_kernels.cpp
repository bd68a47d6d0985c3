// Reference nearest-neighbour and linear zoom kernels.
//
// Linear 8-bit:  h = (s0 w0 + s1 w1) >> 8            (0..16320, 6 fraction bits)
//                v = (h0 (16384 - wy) + h1 wy) >> 20  limited to 0..255
// Linear 16-bit: h = ((s0 >> 1) w0 + (s1 >> 1) w1) >> 14   (0..32767)
//                v = (h0 (16384 - wy) + h1 wy) >> 13       (0..65534)
// Linear 32-bit: h = s0 + (s1 - s0) xF in float, v = (1 - yF) h0 + yF h1 in
// double, rounded to float. Every intermediate fits a signed 32-bit integer.
#include <algorithm>
#include <cstring>

#include "zoom/zoom.h"
#include "zoom/zoom_row_pairs.h"

namespace {

// Copies one source pixel to each destination pixel whose mask bit is set; the others keep their
// old value. Offsets and steps are added to typed pointers, so they count elements of T, not
// bytes. With nCh 3 and dstPixStep 4 the fourth destination channel stays untouched.
template <class T>
void nnPlane(const ZoomKernelArgs &a, const T *src, T *dst, int nCh) {
    for (int j = 0; j < a.height; ++j) {
        const T *srow = src + a.rowOff[j];
        T *drow = dst + static_cast<std::ptrdiff_t>(j) * a.dstStride;
        for (int i = 0; i < a.width; ++i) {
            if (!ownZoomMaskBit(a, i, j)) continue;
            const T *s = srow + a.colIdx[i];
            T *d = drow + static_cast<std::ptrdiff_t>(i) * a.dstPixStep;
            for (int k = 0; k < nCh; ++k) d[k] = s[k];
        }
    }
}

template <class T, bool kPlanar>
void nn(const ZoomKernelArgs &a) {
    // The two pixel steps go unnamed: a copy needs no neighbouring source pixel, and nnPlane takes
    // the destination step from a.
    ownZoomLayout<T>(a, kPlanar, [&a](const T *src, T *dst, int nCh, int, int) {
        nnPlane<T>(a, src, dst, nCh);
    });
}

inline int16_t sat16(int v) { return static_cast<int16_t>(std::min(32767, std::max(-32768, v))); }

struct Linear8 {
    using Src = uint8_t;
    using Buf = int16_t;
    static Buf h(int s0, int s1, const ZoomKernelArgs &a, int i) {
        // The shift by 8 leaves 6 of the 14 weight bits as fraction. Samples 100 and 101 with
        // weights 8192 and 8192 give 1646592 >> 8 = 6432, which is 100.5 * 64.
        return sat16((s0 * a.xW[2 * i] + s1 * a.xW[2 * i + 1]) >> 8);
    }
    static Src v(int h0, int h1, const ZoomKernelArgs &a, int j) {
        const int wy = a.yW[j];
        // The shift removes the 14 weight bits and the 6 fraction bits left by h, and truncates:
        // two rows of 6432 give 100, not 101.
        const int t = (h0 * (kZoomOne - wy) + h1 * wy) >> 20;
        return static_cast<Src>(std::min(255, std::max(0, t)));
    }
};

struct Linear16 {
    using Src = uint16_t;
    using Buf = int16_t;
    static Buf h(int s0, int s1, const ZoomKernelArgs &a, int i) {
        // Halving the samples first lets the result fit the signed 16-bit buffer: 65535 becomes
        // 32767. The lowest bit of each sample is lost here.
        return sat16(((s0 >> 1) * a.xW[2 * i] + (s1 >> 1) * a.xW[2 * i + 1]) >> 14);
    }
    static Src v(int h0, int h1, const ZoomKernelArgs &a, int j) {
        const int wy = a.yW[j];
        // Shifting by 13 instead of 14 doubles the result, undoing the halving in h: two rows of
        // 32767 give 65534. No clamp is needed while the weights stay within 0..16384.
        return static_cast<Src>((h0 * (kZoomOne - wy) + h1 * wy) >> 13);
    }
};

struct Linear32 {
    using Src = float;
    using Buf = float;
    static Buf h(float s0, float s1, const ZoomKernelArgs &a, int i) {
        return s0 + (s1 - s0) * a.xF[i];
    }
    static Src v(float h0, float h1, const ZoomKernelArgs &a, int j) {
        const double f = a.yF[j];
        // The blend stays in double and is rounded once, at the cast; doing it in float would
        // change results.
        return static_cast<float>((1.0 - f) * h0 + f * h1);
    }
};

// Filters one source row horizontally into buf (width x nCh values).
template <class Ops>
void linearRow(const ZoomKernelArgs &a, const typename Ops::Src *row, typename Ops::Buf *buf,
               int nCh, int pixStep) {
    for (int i = 0; i < a.width; ++i) {
        const typename Ops::Src *s = row + a.colIdx[i];
        // The buffer is packed by nCh while the source advances by pixStep, so with nCh 3 and a
        // step of 4, s[0] is blended with s[4], the same channel of the next pixel.
        for (int k = 0; k < nCh; ++k) buf[i * nCh + k] = Ops::h(s[k], s[k + pixStep], a, i);
    }
}

template <class Ops>
void linearPlane(const ZoomKernelArgs &a, const typename Ops::Src *src, typename Ops::Src *dst,
                 int nCh, int srcPixStep, int dstPixStep) {
    using Src = typename Ops::Src;
    using Buf = typename Ops::Buf;
    // One destination row is formed per call, so the row count passed to the second lambda is
    // ignored.
    linearRowPairs<1, Src, Buf>(
        a, src, dst,
        [&](const Src *row, Buf *out) { linearRow<Ops>(a, row, out, nCh, srcPixStep); },
        [&](const Buf *b0, const Buf *b1, int j, int, Src *drow) {
            for (int i = 0; i < a.width; ++i) {
                // The mask is applied only here, not in linearRow, because a buffered row can
                // serve several destination rows with different masks.
                if (!ownZoomMaskBit(a, i, j)) continue;
                Src *d = drow + static_cast<std::ptrdiff_t>(i) * dstPixStep;
                for (int k = 0; k < nCh; ++k) d[k] = Ops::v(b0[i * nCh + k], b1[i * nCh + k], a, j);
            }
        });
}

template <class Ops, bool kPlanar>
void linear(const ZoomKernelArgs &a) {
    using Src = typename Ops::Src;
    ownZoomLayout<Src>(a, kPlanar, [&a](const Src *src, Src *dst, int nCh, int sp, int dp) {
        linearPlane<Ops>(a, src, dst, nCh, sp, dp);
    });
}

}  // namespace

void ownZoomNN_1u(const ZoomKernelArgs &a) {
    const auto *src = reinterpret_cast<const unsigned char *>(a.src);
    auto *dst = reinterpret_cast<unsigned char *>(a.dst);
    for (int j = 0; j < a.height; ++j) {
        const unsigned char *srow = src + a.rowOff[j];
        unsigned char *drow = dst + static_cast<std::ptrdiff_t>(j) * a.dstStride;
        for (int i = 0; i < a.width; ++i) {
            if (!ownZoomMaskBit(a, i, j)) continue;
            // Here colIdx counts bits, the highest bit of a byte being the leftmost pixel: index
            // 10 is byte 1, shifted right by 5.
            const int sb = a.colIdx[i];
            const int bit = (srow[sb >> 3] >> (7 - (sb & 7))) & 1;
            const int db = a.dstBit + i;
            const unsigned char m = static_cast<unsigned char>(0x80u >> (db & 7));
            // Only the bit under m changes, so neighbouring pixels in the same byte survive,
            // including those outside the rectangle or masked out.
            drow[db >> 3] =
                static_cast<unsigned char>(bit ? (drow[db >> 3] | m) : (drow[db >> 3] & ~m));
        }
    }
}

void ownZoomNN_8u_Px(const ZoomKernelArgs &a) { nn<uint8_t, false>(a); }
void ownZoomNN_8u_Pl(const ZoomKernelArgs &a) { nn<uint8_t, true>(a); }
void ownZoomNN_16u_Px(const ZoomKernelArgs &a) { nn<uint16_t, false>(a); }
void ownZoomNN_16u_Pl(const ZoomKernelArgs &a) { nn<uint16_t, true>(a); }
// Floats are copied as 32-bit integers, so every bit pattern, NaNs included, arrives unchanged.
void ownZoomNN_32f_Px(const ZoomKernelArgs &a) { nn<uint32_t, false>(a); }
void ownZoomNN_32f_Pl(const ZoomKernelArgs &a) { nn<uint32_t, true>(a); }

// The 8-bit AVX2 twins decline masked rectangles and destinations with spare channels, and these
// functions then run instead, so a change to the arithmetic here must be matched there.
void ownZoomLinear_8u_Px(const ZoomKernelArgs &a) { linear<Linear8, false>(a); }
void ownZoomLinear_8u_Pl(const ZoomKernelArgs &a) { linear<Linear8, true>(a); }
void ownZoomLinear_16u_Px(const ZoomKernelArgs &a) { linear<Linear16, false>(a); }
void ownZoomLinear_16u_Pl(const ZoomKernelArgs &a) { linear<Linear16, true>(a); }
void ownZoomLinear_32f_Px(const ZoomKernelArgs &a) { linear<Linear32, false>(a); }
void ownZoomLinear_32f_Pl(const ZoomKernelArgs &a) { linear<Linear32, true>(a); }
