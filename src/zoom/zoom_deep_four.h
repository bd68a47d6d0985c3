// The one-channel rows and the columns of zoom_deep_body.h for instruction
// sets without eight-lane vectors (SSE2, NEON): the body's generic pieces
// from the first column on; and the reference's 16-bit horizontal sample
// for the scalar columns of their own 16-bit linear rows. Include only after
// the body, from those files; like the body, it has internal linkage, so
// each file keeps its own copy built for its instruction set.
#ifndef ZEL_ZOOM_ZOOM_DEEP_FOUR_H
#define ZEL_ZOOM_ZOOM_DEEP_FOUR_H

namespace {

template <class T>
void cubicRowOne(const ZoomKernelArgs &k, const CubicTable &t, const T *row, float *out) {
    cubicRowOneFrom(k, t, row, out, 0);
}
void linearRowOne32(const ZoomKernelArgs &k, const Windows &, const float *row, float *out) {
    linearRowOne32From(k, row, out, 0);
}
template <int kN, bool kStream, class T>
void cubicColumnsWide(float *const b[4], const RowCubic *rw, int nE, T *const *dst) {
    cubicColumnsFrom<kN, kStream>(b, rw, nE, dst, 0);
}

// ((s0 >> 1) w0 + (s1 >> 1) w1) >> 14, saturated to int16.
inline int16_t linearScalar16(const uint16_t *s, int pix, const int16_t *w) {
    const int v = ((s[0] >> 1) * w[0] + (s[pix] >> 1) * w[1]) >> 14;
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

}  // namespace

#endif
