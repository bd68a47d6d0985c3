// Reading and writing image files: the format of a file read is found from
// its first bytes, that of a file written from its extension.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#  include <fcntl.h>
#  include <io.h>
#else
#  include <unistd.h>
#endif

#include "image_formats.h"
#include "picture.h"
#include "tiff_file.h"

namespace zeltool {
namespace {

// The part after the last dot, in lower case: Photo.JPG gives jpg. A dot before the last slash
// belongs to a folder, so a.b/card gives an empty string, as does a name without a dot.
std::string lowerExtension(const std::string &path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct Reader {
    const char *name;
    bool (*matches)(const unsigned char *head, size_t n);
    bool (*load)(FILE *f, Picture *out, std::string *error);
};

// The first match wins, and the signatures exclude each other. Netpbm takes P4 to P7 only, so
// files that begin with P1 to P3 are reported as unsupported.
const Reader kReaders[] = {
    {"PNG",
     [](const unsigned char *s, size_t n) {
         static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
         return n >= 8 && std::memcmp(s, sig, 8) == 0;
     },
     loadPng},
    {"JPEG",
     [](const unsigned char *s, size_t n) {
         return n >= 3 && s[0] == 0xFF && s[1] == 0xD8 && s[2] == 0xFF;
     },
     loadJpeg},
    {"PFM",
     [](const unsigned char *s, size_t n) {
         return n >= 2 && s[0] == 'P' && (s[1] == 'F' || s[1] == 'f');
     },
     loadPfm},
    {"Netpbm",
     [](const unsigned char *s, size_t n) {
         return n >= 2 && s[0] == 'P' && s[1] >= '4' && s[1] <= '7';
     },
     loadNetpbm},
    {"TIFF", isTiffSignature, loadTiff},
};

struct Writer {
    const char *extensions;  // space-separated
    bool (*save)(FILE *f, const Picture &p, const WriteSettings &settings, std::string *error);
};

const Writer kWriters[] = {
    {"png", savePng}, {"jpg jpeg", saveJpeg}, {"pgm ppm pnm pam", saveNetpbm},
    {"pfm", savePfm}, {"tif tiff", saveTiff},
};

// The blanks around both strings make whole words match: pg is not found inside jpg. ext must be
// in lower case; an empty one gives null.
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

void setBinary(FILE *f) {
#ifdef _WIN32
    // Text mode on Windows would change line-end bytes and so damage image data.
    _setmode(_fileno(f), _O_BINARY);
#else
    (void)f;
#endif
}

// A stream over bytes held in memory.
FILE *memoryFile(std::vector<unsigned char> &bytes) {
#ifdef _WIN32
    FILE *f = std::tmpfile();
    if (f && (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
              std::fseek(f, 0, SEEK_SET))) {
        std::fclose(f);
        return nullptr;
    }
    return f;
#else
    // The stream reads the vector's own buffer, so the vector must outlive it; none stands in for
    // the null pointer an empty vector may have.
    static unsigned char none = 0;
    return fmemopen(bytes.empty() ? &none : bytes.data(), bytes.size(), "rb");
#endif
}

// Temporary files being written, removed by the signal handler when the
// run is interrupted. Fixed storage: the handler may not allocate.
constexpr int kTemporarySlots = 256;
constexpr size_t kTemporaryName = 4096;
char gTemporaries[kTemporarySlots][kTemporaryName];
// A slot goes from 0 to 1 to 2 and back to 0. The handler looks at slots in state 2 alone, so it
// does not see a name that is half copied.
std::atomic<int> gTemporaryState[kTemporarySlots];  // 0 free, 1 being filled, 2 a file

// Returns -1 when the name does not fit or no slot is free. OutputFile::open carries on then: the
// file is written as usual, but a signal will not remove it.
int registerTemporary(const std::string &path) {
    if (path.size() >= kTemporaryName) return -1;
    for (int i = 0; i < kTemporarySlots; ++i) {
        // Set anew on each turn, because a failed exchange overwrites it with the state it found.
        int expected = 0;
        if (gTemporaryState[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(gTemporaries[i], path.c_str(), path.size() + 1);
            gTemporaryState[i].store(2);
            return i;
        }
    }
    return -1;
}

void releaseTemporary(int slot) {
    if (slot >= 0) gTemporaryState[slot].store(0);
}

extern "C" void onSignal(int sig) {
    for (int i = 0; i < kTemporarySlots; ++i)
        if (gTemporaryState[i].load() == 2) {
#ifdef _WIN32
            _unlink(gTemporaries[i]);
#else
            unlink(gTemporaries[i]);
#endif
        }
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so the parent sees an interrupted run and not a normal exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

int registerPartFile(const std::string &path) { return registerTemporary(path); }
void releasePartFile(int slot) { releaseTemporary(slot); }

// Skips white space and comments, then collects one word. A # opens a comment only where a word
// could start; inside a word it is an ordinary byte. The result is false when no word is left or
// when the word goes on past 72 bytes.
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
    // At most 12 digits fit easily in a long long, so atoll cannot overflow. A sign is refused as
    // a non-digit.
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

bool sizeAcceptable(long long w, long long h, int channels, int depth, std::string *error) {
    return imageSizeFits(w, h, channels, depth, false, error);
}

const char *modelFor(int channels) { return channels <= 2 ? "GRAY" : "RGB"; }

unsigned sampleAsUnsigned(const Picture &p, int x, int y, int c, int outBits) {
    const unsigned hi = outBits == 16 ? 65535u : 255u;
    if (p.depth() == ZEL_DEPTH_1U) return p.bit(x, y) ? hi : 0u;
    const uint8_t *s = p.sample(x, y, c);
    switch (p.depth()) {
    case ZEL_DEPTH_8U: return outBits == 16 ? *s * 257u : *s;
    case ZEL_DEPTH_16U: {
        uint16_t v;
        std::memcpy(&v, s, 2);
        // Adding 32767, half the divisor, rounds to the nearest value: 128 gives 65407 / 65535 = 0
        // and 129 gives 65662 / 65535 = 1.
        return outBits == 16 ? v : (v * 255u + 32767u) / 65535u;
    }
    case ZEL_DEPTH_32F: {
        float f;
        std::memcpy(&f, s, 4);
        double v = std::nearbyint(static_cast<double>(f) * hi);
        // The test !(v > 0) also catches NaN, which becomes 0 and does not reach the cast;
        // infinity becomes hi. At 8 bits 0.5 gives 127.5, which nearbyint takes to the even 128 in
        // the default rounding mode.
        return !(v > 0) ? 0u : v >= hi ? hi : static_cast<unsigned>(v);
    }
    default: break;
    }
    double v;
    switch (p.depth()) {
    case ZEL_DEPTH_8S: v = *reinterpret_cast<const int8_t *>(s); break;
    case ZEL_DEPTH_16S: v = *reinterpret_cast<const int16_t *>(s); break;
    default: v = *reinterpret_cast<const int32_t *>(s); break;
    }
    // These depths are clamped, not scaled: -5 gives 0, 100 stays 100 for either output size, and
    // 300 gives 255 at 8 bits.
    return !(v > 0) ? 0u : static_cast<unsigned>(std::min(v, static_cast<double>(hi)));
}

bool readPicture(FILE *f, Picture *out, std::string *error) {
    unsigned char head[8] = {0};
    size_t n = std::fread(head, 1, sizeof head, f);
    if (n == 0 && std::ferror(f))
        return *error = std::string("cannot read: ") + std::strerror(errno), false;
    // The loaders expect the file from its start; rewind also clears the end-of-file mark that a
    // file shorter than head leaves.
    std::rewind(f);
    const Reader *reader = nullptr;
    for (const Reader &r : kReaders)
        if (r.matches(head, n)) {
            reader = &r;
            break;
        }
    bool ok = reader ? reader->load(f, out, error)
                     : (*error = n == 0 ? "empty file" : "unsupported file format", false);
    if (!ok) *out = Picture();
    return ok;
}

bool loadPicture(const std::string &path, Picture *out, std::string *error) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    std::vector<unsigned char> input;
    FILE *f = nullptr;
    if (standardInput) {
        // Read whole, so that the format can be told from the first bytes.
        setBinary(stdin);
        std::vector<unsigned char> chunk(1 << 16);
        for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0;)
            input.insert(input.end(), chunk.begin(),
                         chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (std::ferror(stdin))
            return *error = "cannot read standard input: " + std::string(std::strerror(errno)),
                   false;
        f = memoryFile(input);
        if (!f)
            return *error = "cannot read standard input: " + std::string(std::strerror(errno)),
                   false;
    } else {
        f = std::fopen(path.c_str(), "rb");
        if (!f) return *error = "cannot open " + path + ": " + std::strerror(errno), false;
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    }
    // Closes f on both returns below. It is declared after input, so the stream goes before the
    // bytes it reads from.
    File file{f};
    if (!readPicture(f, out, error)) {
        *error = name + ": " + *error;
        return false;
    }
    return true;
}

void maskRows(const PixelBand &rows, const Picture &mask, int y0) {
    if (rows.depth == ZEL_DEPTH_1U) {  // bits already
        for (int r = 0; r < rows.rows; ++r) {
            uint8_t *d = reinterpret_cast<uint8_t *>(mask.header()->imageData) +
                         static_cast<size_t>(y0 + r) * mask.header()->widthStep;
            std::memcpy(d, rows.at(0, r, 0), rows.rowBytes(rows.width));
        }
        return;
    }
    int bps = rows.bytesPerSample();
    for (int r = 0; r < rows.rows; ++r)
        for (int x = 0; x < rows.width; ++x) {
            bool on = false;
            for (int c = 0; c < rows.channels && !on; ++c) {
                const uint8_t *s = rows.at(x, r, c);
                // Testing bytes needs no case for each depth: a sample counts as soon as one of
                // its bytes is non-zero.
                for (int b = 0; b < bps; ++b) on = on || s[b] != 0;
            }
            mask.setBit(x, y0 + r, on);
        }
}

bool maskFromPicture(const Picture &p, Picture *out, std::string *error) {
    if (!out->create(p.width(), p.height(), 1, ZEL_DEPTH_1U, false, false, "GRAY", error))
        return false;
    maskRows(bandOf(p), *out, 0);
    return true;
}

bool writePicture(FILE *f, const Picture &picture, const WriteSettings &settings,
                  std::string *error) {
    const Writer *writer = writerFor(settings.format);
    if (!writer) return *error = "unknown output format ." + settings.format, false;
    return writer->save(f, picture, settings, error);
}

bool writableFormat(const std::string &path, const WriteSettings &settings, std::string *error) {
    // An explicit format wins over the path's extension. Standard output has no extension, hence
    // its own message below.
    std::string ext = settings.format.empty() ? lowerExtension(path) : settings.format;
    if (writerFor(ext)) return true;
    if (path == "-" && ext.empty())
        *error = "writing to standard output needs --format (png, jpg, pgm, ppm, pam, pfm, tif)";
    else if (ext.empty())
        *error =
            path +
            ": no extension to tell the format by (png, jpg, pgm, ppm, pam, pfm, tif; or --format)";
    else *error = path + ": unknown output format ." + ext + " (png, jpg, pgm, ppm, pam, pfm, tif)";
    return false;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string &path, const WriteSettings &settings, std::string *error) {
    close();
    if (!writableFormat(path, settings, error)) return false;
    path_ = path;
    settings_ = settings;
    if (settings_.format.empty()) settings_.format = lowerExtension(path);
    if (path == "-") {
        setBinary(stdout);
        file_ = stdout;
        return true;
    }
    // Written beside the target under another name, so that a file already at path stays untouched
    // while the new one is being written. write renames it at the end.
    temp_ = path + ".part";
    // Registered before the file exists: a signal right after fopen already finds its name.
    slot_ = registerTemporary(temp_);
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        releaseTemporary(slot_);
        temp_.clear();
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool OutputFile::write(const Picture &picture, std::string *error) {
    // Cleared so that a value left by an earlier call is not taken as the reason; if none is set,
    // EIO is reported.
    errno = 0;
    bool ok = writePicture(file_, picture, settings_, error);
    int saved = errno;
    bool ioFailed = std::ferror(file_) != 0;
    // Buffered bytes may meet a full disk only when they are flushed, so success is not settled
    // before fflush and fclose.
    if (ok && std::fflush(file_) != 0) ok = false, ioFailed = true, saved = errno;
    if (file_ != stdout) {
        FILE *f = file_;
        // Cleared before fclose, so that close() does not close the stream a second time.
        file_ = nullptr;
        if (std::fclose(f) != 0 && ok) ok = false, ioFailed = true, saved = errno;
    }
    // Renamed after closing and only when all went well, so a half-written file does not appear
    // under the final name.
    if (ok && !temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0)
        ok = false, ioFailed = true, saved = errno;
    const std::string name = path_ == "-" ? "standard output" : path_;
    if (!ok) {
        // The system's reason when the file system refused, the format's
        // otherwise.
        if (ioFailed) *error = "cannot write " + name + ": " + std::strerror(saved ? saved : EIO);
        else *error = name + ": " + *error;
        close();
        return false;
    }
    if (!temp_.empty()) {
        releaseTemporary(slot_);
        temp_.clear();
    }
    close();
    return true;
}

// May be called at any time, also twice. A .part file still named in temp_ belongs to an
// unfinished output and is deleted; stdout is left open. The slot is released after the removal,
// so a signal in between still finds the name.
void OutputFile::close() {
    if (file_ && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        releaseTemporary(slot_);
        temp_.clear();
    }
}

bool savePicture(const std::string &path, const Picture &picture, std::string *error,
                 const WriteSettings &settings) {
    OutputFile out;
    return out.open(path, settings, error) && out.write(picture, error);
}

void removeTemporariesOnSignal() {
#ifndef _WIN32
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
#else
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#endif
}

}  // namespace zeltool
