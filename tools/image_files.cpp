// Reading and writing image files: the format of a file read is found from
// its first bytes, that of a file written from its extension.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "image_formats.h"
#include "picture.h"
#include "tiff_file.h"

namespace zeltool {
namespace {

// Largest image the tool accepts from a file: keeps a corrupt header from
// asking for gigabytes.
constexpr long long kMaxSamples = 1LL << 28;

std::string lowerExtension(const std::string &path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Reader {
    const char *name;
    bool (*matches)(const unsigned char *head, size_t n);
    bool (*load)(FILE *f, Picture *out, std::string *error);
};

const Reader kReaders[] = {
    {"PNG", [](const unsigned char *s, size_t n) {
         static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
         return n >= 8 && std::memcmp(s, sig, 8) == 0;
     }, loadPng},
    {"JPEG", [](const unsigned char *s, size_t n) { return n >= 3 && s[0] == 0xFF && s[1] == 0xD8 && s[2] == 0xFF; },
     loadJpeg},
    {"PFM", [](const unsigned char *s, size_t n) { return n >= 2 && s[0] == 'P' && (s[1] == 'F' || s[1] == 'f'); },
     loadPfm},
    {"Netpbm", [](const unsigned char *s, size_t n) { return n >= 2 && s[0] == 'P' && s[1] >= '4' && s[1] <= '7'; },
     loadNetpbm},
    {"TIFF", isTiffSignature, loadTiff},
};

struct Writer {
    const char *extensions;  // space-separated
    bool (*save)(FILE *f, const Picture &p, const std::string &ext, std::string *error);
};

const Writer kWriters[] = {
    {"png", savePng},
    {"jpg jpeg", saveJpeg},
    {"pgm ppm pnm pam", saveNetpbm},
    {"pfm", savePfm},
    {"tif tiff", saveTiff},
};

const Writer *writerFor(const std::string &ext) {
    for (const Writer &w : kWriters) {
        std::string list = std::string(" ") + w.extensions + " ";
        if (!ext.empty() && list.find(" " + ext + " ") != std::string::npos) return &w;
    }
    return nullptr;
}

struct File {
    FILE *f;
    ~File() {
        if (f) std::fclose(f);
    }
};

}  // namespace

bool HeaderWords::word(std::string *w) {
    w->clear();
    int c = std::getc(f_);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::getc(f_);
        } else if (c != EOF && isSpace(c)) {
            c = std::getc(f_);
        } else {
            break;
        }
    }
    // Header words are short; a longer one is not a header.
    while (c != EOF && !isSpace(c) && w->size() < 72) {
        w->push_back(static_cast<char>(c));
        c = std::getc(f_);
    }
    return !w->empty() && (c == EOF || isSpace(c));
}

bool HeaderWords::number(long long *v) {
    std::string w;
    if (!word(&w) || w.size() > 12) return false;
    for (char c : w)
        if (c < '0' || c > '9') return false;
    *v = std::atoll(w.c_str());
    return true;
}

void HeaderWords::line(std::string *l) {
    l->clear();
    for (int c; (c = std::getc(f_)) != EOF && c != '\n';) l->push_back(static_cast<char>(c));
}

bool sizeAcceptable(long long w, long long h, long long channels, std::string *error) {
    if (w <= 0 || h <= 0 || channels <= 0 || w > (1 << 24) || h > (1 << 24) ||
        w * h * channels > kMaxSamples) {
        *error = "unsupported image size " + std::to_string(w) + " x " + std::to_string(h);
        return false;
    }
    return true;
}

const char *modelFor(int channels) { return channels <= 2 ? "GRAY" : "RGB"; }

// Samples of any depth as 8- or 16-bit values for files that hold only
// those: integers saturate, floats are taken on a 0..255 scale.
unsigned sampleAsUnsigned(const Picture &p, int x, int y, int c, int outBits) {
    if (p.depth() == ZEL_DEPTH_1U) return p.bit(x, y) ? (outBits == 16 ? 65535u : 255u) : 0u;
    const uint8_t *s = p.sample(x, y, c);
    double v;
    switch (p.depth()) {
    case ZEL_DEPTH_8U: v = *s; break;
    case ZEL_DEPTH_8S: v = *reinterpret_cast<const int8_t *>(s); break;
    case ZEL_DEPTH_16U: v = *reinterpret_cast<const uint16_t *>(s); break;
    case ZEL_DEPTH_16S: v = *reinterpret_cast<const int16_t *>(s); break;
    case ZEL_DEPTH_32S: v = *reinterpret_cast<const int32_t *>(s); break;
    default: v = std::nearbyint(*reinterpret_cast<const float *>(s)); break;
    }
    double hi = outBits == 16 ? 65535.0 : 255.0;
    if (!(v > 0)) return 0;
    return static_cast<unsigned>(std::min(v, hi));
}

bool loadPicture(const std::string &path, Picture *out, std::string *error) {
    File file{std::fopen(path.c_str(), "rb")};
    if (!file.f) return *error = "cannot open " + path, false;
    unsigned char head[8] = {0};
    size_t n = std::fread(head, 1, sizeof head, file.f);
    std::rewind(file.f);
    const Reader *reader = nullptr;
    for (const Reader &r : kReaders)
        if (r.matches(head, n)) {
            reader = &r;
            break;
        }
    bool ok = reader ? reader->load(file.f, out, error) : (*error = "unsupported file format", false);
    if (!ok) {
        *out = Picture();
        *error = path + ": " + *error;
    }
    return ok;
}

bool loadMask(const std::string &path, Picture *out, std::string *error) {
    Picture p;
    if (!loadPicture(path, &p, error)) return false;
    if (!out->create(p.width(), p.height(), 1, ZEL_DEPTH_1U, false, false, "GRAY", error))
        return false;
    int bps = p.bytesPerSample();
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            bool on = false;
            for (int c = 0; c < p.channels() && !on; ++c) {
                const uint8_t *s = p.sample(x, y, c);
                for (int b = 0; b < bps; ++b) on = on || s[b] != 0;
            }
            out->setBit(x, y, on);
        }
    return true;
}

bool savePicture(const std::string &path, const Picture &picture, std::string *error) {
    std::string ext = lowerExtension(path);
    const Writer *writer = writerFor(ext);
    if (!writer) {
        *error = path + ": unknown output format ." + ext + " (png, jpg, pgm, ppm, pam, pfm, tif)";
        return false;
    }
    std::string tmp = path + ".part";
    bool ok;
    {
        File file{std::fopen(tmp.c_str(), "wb")};
        if (!file.f) return *error = "cannot write " + path, false;
        ok = writer->save(file.f, picture, ext, error);
        if (ok && std::fflush(file.f) != 0) ok = (*error = "write failed", false);
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = (*error = "cannot rename into " + path, false);
    if (!ok) {
        std::remove(tmp.c_str());
        *error = path + ": " + *error;
    }
    return ok;
}

}  // namespace zeltool
