// zelWarpPerspective and zelWarpPerspectiveQ: any pair of headers, a matrix
// or quadrangle (near the images, degenerate, or any doubles), direction and
// interpolation with or without edge blending.
#include "fuzz_images.h"

namespace {

// A quadrangle about the rectangle w x h: corners moved a little or a lot,
// collapsed, crossed, or arbitrary.
void pickQuad(FuzzedDataProvider &in, int w, int h, double quad[4][2]) {
    // A header may carry a zero, negative or huge size, so anything outside 1 to 4095 counts as
    // 16. A width of 1 makes the left and right corners coincide.
    const double cw = w > 0 && w < 4096 ? w : 16, ch = h > 0 && h < 4096 ? h : 16;
    const double corners[4][2] = {{0, 0}, {cw - 1, 0}, {cw - 1, ch - 1}, {0, ch - 1}};
    const int kind = in.ConsumeIntegralInRange<int>(0, 7);
    for (int k = 0; k < 4; ++k) {
        if (kind <= 3) {
            // The draw minus 0.5 moves a corner by at most half of spread: with cw 16, kind 2
            // gives up to 4 pixels and kind 3 up to 32, vertically too.
            const double spread = kind == 0 ? 0.0 : kind == 1 ? 2.0 : kind == 2 ? cw / 2 : 4 * cw;
            quad[k][0] = corners[k][0] + spread * (in.ConsumeProbability<double>() - 0.5);
            quad[k][1] = corners[k][1] + spread * (in.ConsumeProbability<double>() - 0.5);
        } else if (kind == 4) {
            // Only the first pass draws; later passes copy vertex 0, so all four vertices become
            // one point.
            quad[k][0] = quad[0][0] = k == 0 ? fuzz::pickDouble(in, -10, cw + 10) : quad[0][0];
            quad[k][1] = quad[0][1] = k == 0 ? fuzz::pickDouble(in, -10, ch + 10) : quad[0][1];
        } else if (kind == 5) {
            // For k = 2 the index is 4 % 4 + 1 = 1. Edges 0 to 1 and 2 to 3 then follow the
            // rectangle's diagonals.
            quad[k][0] = corners[(k * 2) % 4 + (k >= 2)][0];  // 0, 2, 1, 3: crossed edges
            quad[k][1] = corners[(k * 2) % 4 + (k >= 2)][1];
        } else {
            quad[k][0] = fuzz::pickDouble(in, -cw, 2 * cw);
            quad[k][1] = fuzz::pickDouble(in, -ch, 2 * ch);
        }
    }
}

void pickMatrix(FuzzedDataProvider &in, double m[3][3]) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double identity = r == c ? 1.0 : 0.0;
            // Kind 0 stays near identity. The bottom row moves by at most 0.005 because the
            // coordinates multiply it to form the divisor: at x = 100 that is already 0.5.
            if (kind == 0)
                m[r][c] =
                    identity + (in.ConsumeProbability<double>() - 0.5) * (r == 2 ? 0.01 : 0.5);
            else if (kind == 1)
                m[r][c] = c == 2 && r < 2 ? 20 * (in.ConsumeProbability<double>() - 0.5)
                                          : identity * (0.25 + 3 * in.ConsumeProbability<double>());
            else if (kind == 2) m[r][c] = fuzz::pickDouble(in, -2, 2);
            else m[r][c] = 0.0;
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool matrix = in.ConsumeBool();
    const int warpFlag = in.ConsumeIntegralInRange<int>(0, 15) == 0
                             ? fuzz::pickInt(in, -1, 2)
                             : in.ConsumeIntegralInRange<int>(0, 1);
    int interpolate = fuzz::pickInterpolation(in, 3);
    // The bounds keep the sum at 31 or less, so extreme codes cannot overflow; cubic, 2, becomes
    // 18.
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0 && interpolate >= 0 && interpolate < 16)
        interpolate += ZEL_EDGE_BLEND;
    double coeffs[3][3], quad[4][2];
    pickMatrix(in, coeffs);
    fuzz::ImagePair p(in);
    // The quadrangle stands for the source's corners with warpFlag 0, otherwise the destination's,
    // so its size comes from that image, or from the source when there is no destination.
    const fuzz::Format &f = warpFlag == 0 || !p.dst ? p.src->format() : p.dst->format();
    pickQuad(in, f.width, f.height, quad);
    if (fuzz::FuzzImage::describing()) {
        std::fprintf(stderr, "args %s warpFlag %d interpolate %d\n", matrix ? "matrix" : "quad",
                     warpFlag, interpolate);
        // Seventeen significant digits let each double be read back exactly.
        for (int k = 0; k < 4; ++k)
            std::fprintf(stderr, "  quad %.17g %.17g\n", quad[k][0], quad[k][1]);
        for (int r = 0; r < 3; ++r)
            std::fprintf(stderr, "  m %.17g %.17g %.17g\n", coeffs[r][0], coeffs[r][1],
                         coeffs[r][2]);
    }
    {
        fuzz::CallScope scope;
        if (matrix) zelWarpPerspective(p.srcHeader, p.dstHeader, coeffs, warpFlag, interpolate);
        else zelWarpPerspectiveQ(p.srcHeader, p.dstHeader, quad, warpFlag, interpolate);
    }
    fuzz::checkTilesReleased(p.src.get());
    fuzz::checkTilesReleased(p.dst.get());
    return 0;
}
