// The Netpbm family: PBM (P4, read only), PGM (P5), PPM (P6) and PAM (P7),
// 8- or 16-bit samples.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image_formats.h"

namespace zeltool {
namespace {

// Samples are stretched from 0..maxval to the full 8- or 16-bit range (the
// range every written file declares); values above maxval stop there.
bool readRows(FILE *f, long long w, long long h, int channels, long long maxval, bool bitmap,
              Picture *out, std::string *error) {
    // maxval divides in the table below, so zero has to be refused here; the upper limit keeps a
    // sample within two bytes.
    if (maxval <= 0 || maxval > 65535) return *error = "bad maximum value in Netpbm file", false;
    const int bps = maxval > 255 ? 2 : 1;
    // The header's sizes are judged as 64-bit values, before they are cast to int and memory is
    // taken.
    if (!sizeAcceptable(w, h, channels, bps == 2 ? ZEL_DEPTH_16U : ZEL_DEPTH_8U, error))
        return false;
    if (!out->create(static_cast<int>(w), static_cast<int>(h), channels,
                     bps == 2 ? ZEL_DEPTH_16U : ZEL_DEPTH_8U, false, false, modelFor(channels),
                     error))
        return false;
    const size_t samples = static_cast<size_t>(w) * channels;
    // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = bitmap ? static_cast<size_t>((w + 7) / 8) : samples * bps;
    const long long full = bps == 2 ? 65535 : 255;
    // One table from file values to samples (64K entries for 16-bit files).
    std::vector<uint16_t> stretch(static_cast<size_t>(bps == 2 ? 65536 : 256));
    // Adding maxval / 2 rounds to the nearest value. With maxval 100, a sample of 50 gives (50 *
    // 255 + 50) / 100 = 128, and 200 is first cut to 100 and gives 255. The table covers every
    // value one or two bytes can hold, so the lookups need no range check.
    for (long long v = 0; v < static_cast<long long>(stretch.size()); ++v)
        stretch[static_cast<size_t>(v)] =
            static_cast<uint16_t>((std::min(v, maxval) * full + maxval / 2) / maxval);
    std::vector<unsigned char> row(rowBytes);
    for (long long y = 0; y < h; ++y) {
        // A short read drops the rows decoded so far, so the caller is not left with a partly
        // filled picture.
        if (std::fread(row.data(), 1, rowBytes, f) != rowBytes) {
            *out = Picture();
            return *error = "truncated Netpbm file", false;
        }
        uint8_t *dst = out->sample(0, static_cast<int>(y), 0);
        if (bitmap) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 7 - 2 =
            // 5.
            for (long long x = 0; x < w; ++x)
                dst[x] = ((row[static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1)
                             ? 0
                             : 255;  // 1 is black
        } else if (bps == 2) {
            for (size_t i = 0; i < samples; ++i) {
                // The file stores the high byte first: 0x12 0x34 looks up entry 0x1234. The memcpy
                // then stores the result in the machine's own byte order without needing an
                // aligned address.
                uint16_t v = stretch[static_cast<size_t>(row[2 * i] << 8 | row[2 * i + 1])];
                std::memcpy(dst + 2 * i, &v, 2);
            }
        } else {
            for (size_t i = 0; i < samples; ++i) dst[i] = static_cast<uint8_t>(stretch[row[i]]);
        }
    }
    return true;
}

}  // namespace

// P4 to P6 give their fields in a fixed order, P7 by name. The sizes and maxval are only parsed
// here; readRows checks their ranges.
bool readNetpbmHeader(FILE *f, NetpbmHeader *h, std::string *error) {
    HeaderWords t(f);
    std::string magic;
    t.word(&magic);
    if (magic == "P4" || magic == "P5" || magic == "P6") {
        if (!t.number(&h->width) || !t.number(&h->height) ||
            (magic != "P4" && !t.number(&h->maxval)))
            return *error = "bad Netpbm header", false;
        h->bitmap = magic == "P4";
        // P4 has no maximum value in its header; 255 passes the check in readRows and selects
        // 8-bit samples.
        if (h->bitmap) h->maxval = 255;
        h->channels = magic == "P6" ? 3 : 1;
        return true;
    }
    if (magic == "P7") {
        // Every one of WIDTH, HEIGHT, DEPTH and MAXVAL once, each a plain
        // number; TUPLTYPE may come any number of times.
        bool seen[4] = {false, false, false, false};
        // fields, names and seen share one index, so their order must stay the same.
        long long *fields[4] = {&h->width, &h->height, &h->channels, &h->maxval};
        static const char *names[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
        std::string key, skip;
        for (;;) {
            if (!t.word(&key)) return *error = "bad PAM header: no ENDHDR", false;
            if (key == "ENDHDR") break;
            if (key == "TUPLTYPE") {
                // The value may hold several words, so the rest of the line is skipped whole.
                t.line(&skip);
                continue;
            }
            int k = 0;
            while (k < 4 && key != names[k]) ++k;
            // The name comes from the file and may be long, so the message quotes at most 20
            // characters.
            if (k == 4) return *error = "bad PAM header: unknown field " + key.substr(0, 20), false;
            // A repeated field is refused before its number is read, so it cannot overwrite the
            // first value.
            if (seen[k] || !t.number(fields[k]))
                return *error = std::string("bad PAM header: bad ") + names[k], false;
            seen[k] = true;
        }
        for (int k = 0; k < 4; ++k)
            if (!seen[k]) return *error = std::string("bad PAM header: no ") + names[k], false;
        // The limit also means the cast to int in loadNetpbm loses nothing.
        if (h->channels < 1 || h->channels > 4)
            return *error = "bad PAM header: DEPTH must be 1 to 4", false;
        return true;
    }
    return *error = "not a Netpbm file", false;
}

bool loadNetpbm(FILE *f, Picture *out, std::string *error) {
    NetpbmHeader h;
    if (!readNetpbmHeader(f, &h, error)) return false;
    return readRows(f, h.width, h.height, static_cast<int>(h.channels), h.maxval, h.bitmap, out,
                    error);
}

// Writes the header, then one row at a time. 16-bit pictures, signed or not, give 16-bit samples
// and other depths 8-bit ones. PAM takes 1 to 4 channels, while the other formats take 1 or 3,
// which picks P5 or P6.
bool saveNetpbm(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error) {
    int channels = p.channels();
    int bits = (p.depth() == ZEL_DEPTH_16U || p.depth() == ZEL_DEPTH_16S) ? 16 : 8;
    if (settings.format == "pam") {
        // This also keeps the index into types within its four entries.
        if (channels > 4) return *error = "PAM holds at most 4 channels", false;
        static const char *types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
                     p.width(), p.height(), channels, bits == 16 ? 65535 : 255,
                     types[channels - 1]);
    } else {
        if (channels != 1 && channels != 3)
            return *error = "PGM/PPM hold 1 or 3 channels (use .pam)", false;
        std::fprintf(f, "%s\n%d %d\n%d\n", channels == 3 ? "P6" : "P5", p.width(), p.height(),
                     bits == 16 ? 65535 : 255);
    }
    const size_t samples = static_cast<size_t>(p.width()) * channels;
    // The size of row is the byte count of a file row in each branch below, also when the
    // picture's own memory is written instead.
    std::vector<unsigned char> row(samples * (bits / 8));
    for (int y = 0; y < p.height(); ++y) {
        const unsigned char *out = row.data();
        if (!p.planar() && p.depth() == ZEL_DEPTH_8U) {
            out = p.sample(0, y, 0);  // the file's own layout
        } else if (!p.planar() && p.depth() == ZEL_DEPTH_16U) {
            const uint8_t *s = p.sample(0, y, 0);
            for (size_t i = 0; i < samples; ++i) {
                uint16_t v;
                std::memcpy(&v, s + 2 * i, 2);
                // Shifting puts the high byte first on a machine of either byte order: 0x1234 is
                // written as 0x12 0x34.
                row[2 * i] = static_cast<unsigned char>(v >> 8);
                row[2 * i + 1] = static_cast<unsigned char>(v);
            }
        } else {
            // Planar pictures and the remaining depths go sample by sample through
            // sampleAsUnsigned, which interleaves the channels; i runs on over the whole row, by
            // two for 16-bit samples.
            size_t i = 0;
            for (int x = 0; x < p.width(); ++x)
                for (int c = 0; c < channels; ++c) {
                    unsigned v = sampleAsUnsigned(p, x, y, c, bits);
                    if (bits == 16) row[i++] = static_cast<unsigned char>(v >> 8);
                    row[i++] = static_cast<unsigned char>(v);
                }
        }
        if (std::fwrite(out, 1, row.size(), f) != row.size()) return *error = "write failed", false;
    }
    return true;
}

}  // namespace zeltool
