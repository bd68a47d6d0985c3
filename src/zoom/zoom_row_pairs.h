// The row cache of the linear zoom kernels, which the reference and every
// vector twin share: each destination row j reads the filtered source rows
// rowOff[j] and rowOff[j] + srcStride from the buffers a.buf[0] and
// a.buf[1], and a row one step below the previous one filters only its
// second row, the buffers swapped.
//
// The twins are built with their own instruction-set flags, one file each.
// Should one of them and another file hold an inline copy of the same
// function with external linkage, the linker keeps one of the two, and an
// AVX2 copy could then run in an SSE2 or reference caller. So everything
// here is a template in an anonymous namespace: every file that includes it
// instantiates its own copy, built with its own flags, and no copy leaves
// that file.
#ifndef ZEL_ZOOM_ZOOM_ROW_PAIRS_H
#define ZEL_ZOOM_ZOOM_ROW_PAIRS_H

#include <cstddef>

#include "zoom/zoom.h"

namespace {

// src and dst: the plane's first elements. fillTwo(row0, row1, b0, b1)
// filters two source rows into the two buffers, fill(row, b) one; then
// column(b0, b1, j, n, d) forms destination rows j ... j + n - 1 (d: row j)
// from the pair, n the run of up to kMaxRows rows that read the same source
// rows.
template <int kMaxRows, class Src, class Buf, class FillTwo, class Fill, class Column>
void linearRowPairs(const ZoomKernelArgs &a, const Src *src, Src *dst, FillTwo fillTwo, Fill fill,
                    Column column) {
    Buf *b0 = static_cast<Buf *>(a.buf[0]);
    Buf *b1 = static_cast<Buf *>(a.buf[1]);
    int prev = 0;
    for (int j = 0; j < a.height;) {
        const int off = a.rowOff[j];
        if (j == 0 || (off != prev && off != prev + a.srcStride)) {
            fillTwo(src + off, src + off + a.srcStride, b0, b1);
        } else if (off == prev + a.srcStride) {
            Buf *t = b0;
            b0 = b1;
            b1 = t;
            fill(src + off + a.srcStride, b1);
        }
        prev = off;
        int n = 1;
        while (n < kMaxRows && j + n < a.height && a.rowOff[j + n] == off) ++n;
        column(b0, b1, j, n, dst + static_cast<std::ptrdiff_t>(j) * a.dstStride);
        j += n;
    }
}

// The same with one filter for both rows of a fresh pair.
template <int kMaxRows, class Src, class Buf, class Fill, class Column>
void linearRowPairs(const ZoomKernelArgs &a, const Src *src, Src *dst, Fill fill, Column column) {
    linearRowPairs<kMaxRows, Src, Buf>(
        a, src, dst,
        [&fill](const Src *r0, const Src *r1, Buf *h0, Buf *h1) {
            fill(r0, h0);
            fill(r1, h1);
        },
        fill, column);
}

}  // namespace

#endif
