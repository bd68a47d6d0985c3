// The one-channel rows and the columns of zoom_deep_body.h for instruction
// sets without eight-lane vectors (SSE2, NEON): the body's generic pieces
// from the first column on. Include only after the body, from those files;
// like the body, it has internal linkage, so each file keeps its own copy
// built for its instruction set.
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

}  // namespace

#endif
