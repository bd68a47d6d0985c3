// Blurs only inside a round mask, with the C++ layer; writes a PPM.
//   usage: blur_with_mask OUT.ppm
#include <cstdio>
#include <zel.hpp>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.ppm\n", argv[0]);
        return 2;
    }
    const int w = 320, h = 240;
    zel::Image src(w, h, 3, zel::Depth::U8), dst(w, h, 3, zel::Depth::U8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = src.row<uint8_t>(y) + 3 * x;
            bool check = ((x / 8) + (y / 8)) % 2 == 0;
            p[0] = check ? 240 : 20;
            p[1] = static_cast<uint8_t>(x * 255 / w);
            p[2] = static_cast<uint8_t>(y * 255 / h);
        }

    // Bit x of a mask row is bit 7 - x % 8 of byte x / 8; 1 lets a pixel be written.
    zel::Image mask(w, h, 1, zel::Depth::U1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int dx = x - w / 2, dy = y - h / 2;
            if (dx * dx + dy * dy < 90 * 90)
                mask.row<uint8_t>(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
        }

    try {
        zel::copy(src, dst);  // outside the mask the picture stays sharp
        src.setBorder(zel::Border::Replicate);
        dst.setMask(mask);
        zel::blur(src, dst, 15, 15);
    } catch (const zel::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; ++y) std::fwrite(dst.row<uint8_t>(y), 1, 3 * w, f);
    std::fclose(f);
    std::printf("%s: blurred inside a circle of radius 90\n", argv[1]);
    return 0;
}
