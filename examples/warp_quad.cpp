// Warps a checkerboard onto a quadrangle with linear interpolation and
// blended edges; writes a PGM.
//   usage: warp_quad OUT.pgm
#include <cstdio>
#include <zel.hpp>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.pgm\n", argv[0]);
        return 2;
    }
    zel::Image src(256, 256, 1, zel::Depth::U8), dst(400, 300, 1, zel::Depth::U8);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) src.row<uint8_t>(y)[x] = ((x / 32 + y / 32) % 2) ? 230 : 30;

    // The source rectangle's corners land on these points of the destination,
    // in the order top-left, top-right, bottom-right, bottom-left.
    const double quad[4][2] = {{60, 30}, {350, 60}, {380, 280}, {20, 250}};
    try {
        zel::warpPerspective(src, dst, quad, zel::Warp::SourceToQuad, zel::Interpolation::Linear,
                             /*blendEdges=*/true);
    } catch (const zel::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fprintf(f, "P5\n%d %d\n255\n", dst.width(), dst.height());
    for (int y = 0; y < dst.height(); ++y) std::fwrite(dst.row<uint8_t>(y), 1, dst.width(), f);
    std::fclose(f);
    std::printf("%s: checkerboard warped onto a quadrangle\n", argv[1]);
    return 0;
}
