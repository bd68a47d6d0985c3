// Super-sampling against a direct transcription of the two-pass area
// average: single-precision column and row buffers walked once, boundaries
// within eps of a pixel's end counting as on it, the source read limited to
// the image. The library's ordered schedules must give the same bytes,
// untiled and at every CPU level.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cpu_levels.h"
#include "decim_fixture.h"

namespace {

// One channel of an untiled run: src(c, r) from the ROI origin, nCols
// columns and rows available up to the image edge; out(i, j, a) stores.
template <class Src, class Out>
void literalSuper(int W, int H, float xScale, float yScale, int colLimit, int rowLimit, Src src,
                  Out out) {
    const float eps = 1e-4f;
    const double x0 = 0.0, y0 = 0.0;
    const int cx = static_cast<int>(x0), ry = static_cast<int>(y0);
    // One column more than W + 1 footprints span, so the last footprint can close: W = 3 at 4/3
    // gives int(5.33) + 1 = 6. The limit is the image edge, not the ROI, because a boundary
    // rounded just past the ROI still takes a sliver of the next column.
    int nCols = static_cast<int>(static_cast<double>(W + 1) * static_cast<double>(xScale)) + 1;
    while (cx + nCols > colLimit) --nCols;
    // Rows are counted in single precision, columns above in double; the two roundings are kept
    // apart on purpose of matching bytes.
    int end = ry + static_cast<int>(static_cast<float>(H + 1) * yScale) + 1;
    while (end > rowLimit) --end;
    // B must start at zero: a footprint that begins exactly on a row's end is only added to, never
    // assigned. Rows the source does not reach stay zero and are still stored by the horizontal
    // pass.
    std::vector<float> B(static_cast<size_t>(nCols) * H, 0.0f), A(H);
    const int yBase = static_cast<int>(eps + y0), xBase = static_cast<int>(eps + x0);
    // Vertical pass.
    {
        float w = static_cast<float>(1 - (y0 - yBase));
        double yb = y0;
        float rEnd = static_cast<float>(yBase);
        int d = 0;
        for (int r = ry; r < end; ++r) {
            float *P = &B[static_cast<size_t>(d) * nCols];
            rEnd = 1 + rEnd;
            // The boundary falls inside this row, so the row is split. At yScale 1.5 the first
            // boundary is 1.5: row 1 gives 0.5 to footprint 0 and 0.5 to footprint 1. The first
            // row closes nothing and only opens footprint 0.
            if (eps + yb <= rEnd) {
                if (r != ry) {
                    const float f = static_cast<float>(yb - std::trunc(yb));
                    for (int k = 0; k < nCols; ++k) P[k] += static_cast<float>(src(cx + k, r)) * f;
                    // Leave before P moves on, since row H lies outside B.
                    if (++d == H) break;
                    w = 1 - f;
                    P = &B[static_cast<size_t>(d) * nCols];
                }
                yb += yScale;
                for (int k = 0; k < nCols; ++k) P[k] = static_cast<float>(src(cx + k, r)) * w;
            } else {
                for (int k = 0; k < nCols; ++k) P[k] += static_cast<float>(src(cx + k, r));
                // The boundary is on this row's end: the row counts whole and nothing carries
                // over. At 5/3 the third boundary sums to about 4.9999999 and closes here; at 4/3
                // it sums to about 4.0000001, so the next row is split with a weight near 1.2e-7.
                if (yb <= rEnd) {
                    yb += yScale;
                    if (++d == H) break;
                }
            }
        }
    }
    // Horizontal pass.
    float w = static_cast<float>(1 - (x0 - xBase));
    double xb = x0;
    float cEnd = static_cast<float>(xBase);
    int i = 0;
    for (int k = 0; k < nCols && i < W; ++k) {
        cEnd = 1 + cEnd;
        if (eps + xb <= cEnd) {
            if (k != 0) {
                const float f = static_cast<float>(xb - std::trunc(xb));
                for (int j = 0; j < H; ++j) A[j] += B[static_cast<size_t>(j) * nCols + k] * f;
                for (int j = 0; j < H; ++j) out(i, j, A[j]);
                if (++i == W) break;
                w = 1 - f;
            }
            xb += xScale;
            for (int j = 0; j < H; ++j) A[j] = B[static_cast<size_t>(j) * nCols + k] * w;
        } else {
            for (int j = 0; j < H; ++j) A[j] += B[static_cast<size_t>(j) * nCols + k];
            if (xb <= cEnd) {
                for (int j = 0; j < H; ++j) out(i, j, A[j]);
                if (++i == W) break;
                // A serves every output column in turn, so it is cleared by hand where B simply
                // moves to a fresh row.
                for (int j = 0; j < H; ++j) A[j] = 0;
                xb += xScale;
            }
        }
    }
    // The source ran out with a column still open. With 4 columns at 4/3 the third boundary lies
    // just past 4, so column 2 is stored only here. Any later columns stay unwritten.
    if (i < W && H > 0)
        for (int j = 0; j < H; ++j) out(i, j, A[j]);
}

class DecimLiteralLevels : public CpuLevelTest<DecimTest> {};

TEST_P(DecimLiteralLevels, SuperMatchesTheTwoPassTranscription) {
    const Ratio ratios[] = {{3, 4, 5, 8},  {7, 9, 3, 5}, {1, 2, 2, 3},  {5, 8, 1, 3},
                            {4, 7, 9, 13}, {1, 1, 3, 4}, {2, 5, 7, 10}, {11, 12, 1, 2}};
    // The fixed seed gives each level the same images; adding or reordering picks changes every
    // case after it.
    std::mt19937 gen(31);
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    int seed = 0;
    for (const Ratio &r : ratios)
        for (int depth : {ZEL_DEPTH_8U, ZEL_DEPTH_16U, ZEL_DEPTH_32F}) {
            const int w = 8 + pick(60), h = 8 + pick(40), ch = 1 + pick(3);
            TestImage src = TestImage::make(w, h, depth, ch).randomize(++seed);
            // ROIs reaching the image edge or stopping short of it.
            const int sx = pick(5), sy = pick(5);
            const int rw = pick(2) ? w - sx : w - sx - pick(4),
                      rh = pick(2) ? h - sy : h - sy - pick(4);
            src.setRoi(0, sx, sy, rw, rh);
            const int W = rw * r.xDst / r.xSrc, H = rh * r.yDst / r.ySrc;
            // Small regions can round down to nothing, as 1 column at 3/4 does.
            if (W < 1 || H < 1) continue;
            TestImage dst = TestImage::make(W, H, depth, ch).randomize(++seed);
            // The copy shares the random start, so pixels the transcription leaves alone must also
            // be left alone by the library.
            TestImage want = dst.clone();
            const float xScale = static_cast<float>(static_cast<double>(r.xSrc) / r.xDst);
            const float yScale = static_cast<float>(static_cast<double>(r.ySrc) / r.yDst);
            // The passes keep raw weighted sums; the division by the footprint's area comes once,
            // at the end. For 3/4 by 5/8 that is 1 / (1.6 * 1.3333), about 0.469.
            const double norm = 1.0 / (static_cast<double>(yScale) * static_cast<double>(xScale));
            for (int c = 0; c < ch; ++c)
                literalSuper(
                    W, H, xScale, yScale, w - sx, h - sy,
                    [&](int x, int y) { return src.value(sx + x, sy + y, c); },
                    [&](int i, int j, float a) {
                        // Float means are only narrowed; integer means round half up, so 2.5
                        // becomes 3.
                        if (depth == ZEL_DEPTH_32F)
                            want.setValue(i, j, c, static_cast<float>(a * norm));
                        else
                            want.setValue(i, j, c,
                                          static_cast<int>(std::trunc(a * norm + 0.5)) &
                                              (depth == ZEL_DEPTH_8U ? 0xFF : 0xFFFF));
                    });
            atLevel([&] { ASSERT_EQ(decimate(src, dst, r, ZEL_INTER_SUPER), 1); });
            ASSERT_EQ(firstDifference(want, dst), "")
                << "ratio " << r.xDst << "/" << r.xSrc << " " << r.yDst << "/" << r.ySrc
                << " depth " << depth << " " << w << "x" << h << " roi " << sx << "," << sy << " "
                << rw << "x" << rh;
        }
}

ZEL_INSTANTIATE_ALL_CPU_LEVELS(DecimLiteralLevels);

}  // namespace
