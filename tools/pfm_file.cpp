// PFM files: 32-bit float gray (Pf) or RGB (PF), rows stored bottom first,
// the byte order given by the sign of the scale.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image_formats.h"

namespace zeltool {

bool loadPfm(FILE *f, Picture *out, std::string *error) {
    HeaderWords t(f);
    std::string magic, scaleWord;
    long long w = 0, h = 0;
    t.word(&magic);
    if (magic != "PF" && magic != "Pf") return *error = "not a PFM file", false;
    if (!t.number(&w) || !t.number(&h) || !t.word(&scaleWord))
        return *error = "bad PFM header", false;
    // The sign of the scale gives the byte order; zero or not a number
    // gives none.
    char *scaleEnd = nullptr;
    double scale = std::strtod(scaleWord.c_str(), &scaleEnd);
    if (*scaleEnd != 0 || !std::isfinite(scale) || scale == 0)
        return *error = "bad PFM header", false;
    int channels = magic == "PF" ? 3 : 1;
    if (!sizeAcceptable(w, h, channels, ZEL_DEPTH_32F, error)) return false;
    if (!out->create(static_cast<int>(w), static_cast<int>(h), channels, ZEL_DEPTH_32F, false,
                     false, modelFor(channels), error))
        return false;
    const bool little = scale < 0;
    const size_t samples = static_cast<size_t>(w) * channels;
    std::vector<unsigned char> row(samples * 4);
    for (long long y = h - 1; y >= 0; --y) {  // bottom row first
        if (std::fread(row.data(), 1, row.size(), f) != row.size()) {
            *out = Picture();
            return *error = "truncated PFM file", false;
        }
        uint8_t *dst = out->sample(0, static_cast<int>(y), 0);
        for (size_t i = 0; i < samples; ++i) {
            unsigned char b[4];
            for (int k = 0; k < 4; ++k) b[k] = little ? row[4 * i + k] : row[4 * i + 3 - k];
            std::memcpy(dst + 4 * i, b, 4);  // little-endian host
        }
    }
    return true;
}

// Floats are written as they are; 8- and 16-bit samples on the 0..1 scale
// other programs read PFM files by (255 and 65535 are 1).
bool savePfm(FILE *f, const Picture &p, const WriteSettings &, std::string *error) {
    int channels = p.channels();
    if (channels != 1 && channels != 3) return *error = "PFM holds 1 or 3 channels", false;
    std::fprintf(f, "%s\n%d %d\n-1.0\n", channels == 3 ? "PF" : "Pf", p.width(), p.height());
    std::vector<float> row(static_cast<size_t>(p.width()) * channels);
    const int depth = p.depth();
    for (int y = p.height() - 1; y >= 0; --y) {
        for (int x = 0; x < p.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                float v;
                if (depth == ZEL_DEPTH_32F) {
                    std::memcpy(&v, p.sample(x, y, c), 4);
                } else if (depth == ZEL_DEPTH_8U) {
                    v = static_cast<float>(*p.sample(x, y, c) / 255.0);
                } else if (depth == ZEL_DEPTH_1U) {
                    v = p.bit(x, y) ? 1.0f : 0.0f;
                } else {
                    v = static_cast<float>(sampleAsUnsigned(p, x, y, c, 16) / 65535.0);
                }
                row[static_cast<size_t>(x) * channels + c] = v;  // little-endian host
            }
        if (std::fwrite(row.data(), 4, row.size(), f) != row.size())
            return *error = "write failed", false;
    }
    return true;
}

}  // namespace zeltool
