#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tiff_file.h"
#include "zel.h"

namespace zeltool {
namespace {

bool toInt(const std::string &s, int *v) {
    if (s.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long x = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || x < -(1L << 30) || x > (1L << 30)) return false;
    *v = static_cast<int>(x);
    return true;
}

bool toDouble(const std::string &s, double *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return *end == 0 && std::isfinite(*v);
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p - start));
        if (p == std::string::npos) return parts;
        start = p + 1;
    }
}

bool intList(const std::string &s, char sep, int n, int *out) {
    std::vector<std::string> parts = split(s, sep);
    if (static_cast<int>(parts.size()) != n) return false;
    for (int i = 0; i < n; ++i)
        if (!toInt(parts[i], &out[i])) return false;
    return true;
}

bool doubleList(const std::string &s, int n, double *out) {
    std::vector<std::string> parts = split(s, ',');
    if (static_cast<int>(parts.size()) != n) return false;
    for (int i = 0; i < n; ++i)
        if (!toDouble(parts[i], &out[i])) return false;
    return true;
}

bool ratio(const std::string &s, Ratio *r) {
    std::vector<std::string> parts = split(s, '/');
    if (parts.size() == 1) parts.push_back("1");
    return parts.size() == 2 && toInt(parts[0], &r->num) && toInt(parts[1], &r->den) &&
           r->num > 0 && r->den > 0;
}

// A size in bytes: a number with an optional K, M or G (powers of 1024).
bool byteSize(const std::string &s, long long *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(s.c_str(), &end, 10);
    if (errno || n <= 0 || end == s.c_str()) return false;
    int shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10, ++end;
    else if (*end == 'M' || *end == 'm') shift = 20, ++end;
    else if (*end == 'G' || *end == 'g') shift = 30, ++end;
    if (*end || n > (1LL << (50 - shift))) return false;
    *v = n << shift;
    return true;
}

bool interpolationByName(const std::string &s, int *v) {
    static const struct {
        const char *name;
        int code;
    } names[] = {{"nn", ZEL_INTER_NN},         {"nearest", ZEL_INTER_NN},
                 {"linear", ZEL_INTER_LINEAR}, {"bilinear", ZEL_INTER_LINEAR},
                 {"cubic", ZEL_INTER_CUBIC},   {"bicubic", ZEL_INTER_CUBIC},
                 {"super", ZEL_INTER_SUPER},   {"area", ZEL_INTER_SUPER}};
    for (const auto &n : names)
        if (s == n.name) return *v = n.code, true;
    return false;
}

bool border(const std::string &s, int *mode, int *value) {
    std::vector<std::string> parts = split(s, ':');
    static const char *modes[] = {"constant", "replicate", "reflect", "wrap"};
    *value = 0;
    for (int m = 0; m < 4; ++m)
        if (parts[0] == modes[m]) {
            *mode = m;
            return parts.size() == 1 || (parts.size() == 2 && toInt(parts[1], value));
        }
    return false;
}

bool commandByName(const std::string &s, Command *c) {
    static const struct {
        const char *name;
        Command command;
    } names[] = {{"copy", Command::Copy},
                 {"blur", Command::Blur},
                 {"decimate", Command::Decimate},
                 {"resize", Command::Resize},
                 {"decimate-blur", Command::DecimateBlur},
                 {"warp", Command::Warp},
                 {"yuv2rgb", Command::Yuv2Rgb},
                 {"info", Command::Info},
                 {"demo", Command::Demo},
                 {"help", Command::Help},
                 {"--help", Command::Help},
                 {"-h", Command::Help}};
    for (const auto &n : names)
        if (s == n.name) return *c = n.command, true;
    return false;
}

}  // namespace

const char *usageText() {
    return "usage: zel COMMAND [OPTIONS] INPUT... [-o OUTPUT]\n"
           "\n"
           "commands:\n"
           "  copy           copy the region (and channel) of interest, through a mask\n"
           "  blur           box blur: --window CxR [--anchor X,Y]\n"
           "  decimate       reduce: --size WxH | --scale P/Q[xP/Q], --interp nn|linear|cubic|super\n"
           "  resize         enlarge or reduce: as decimate\n"
           "  decimate-blur  box blur then reduce: as decimate, plus --window CxR\n"
           "  warp           perspective warp: --matrix a,b,c,d,e,f,g,h,i | --quad x0,y0,...,x3,y3\n"
           "                 [--inverse] [--blend] [--interp nn|linear|cubic] [--size WxH]\n"
           "  yuv2rgb        read the three channels as Y, U, V and write RGB\n"
           "  info           describe image files\n"
           "  demo [DIR]     run everything on a built-in test card, with an HTML gallery\n"
           "\n"
           "options:\n"
           "  -o, --output PATH     output file; a folder when several inputs are given\n"
           "  --roi X,Y,W,H         region of interest\n"
           "  --coi N               channel of interest (1-based; 0 all)\n"
           "  --mask FILE           destination write mask (non-zero pixels are written)\n"
           "  --planar              process the image in planar order\n"
           "  --tiles WxH           run through the tiled interface (multiples of 8)\n"
           "  --border MODE[:V]     border rule for every side: constant, replicate, reflect, wrap\n"
           "  --border-top|-bottom|-left|-right MODE[:V]\n"
           "  --memory SIZE         memory budget (K, M or G; default a quarter of physical\n"
           "                        memory): larger images are streamed through tiles\n"
           "  --compress NAME       TIFF output: none, lzw, deflate or jpeg\n"
           "  --tiff-tiles WxH      TIFF output in tiles (multiples of 16) instead of strips\n"
           "  --threads N           files processed at once (default: all cores)\n"
           "  -q, --quiet           no progress or summary\n"
           "\n"
           "files: .png (8/16-bit), .jpg, .pgm/.ppm/.pam (8/16-bit), .pfm (32-bit float),\n"
           "       .tif (1-bit, 8/16-bit, 32-bit float; strips or tiles)\n";
}

bool parseOptions(int argc, char **argv, Options *o, std::string *error) {
    if (argc < 2) {
        o->command = Command::Help;
        return true;
    }
    if (!commandByName(argv[1], &o->command)) {
        *error = std::string("unknown command '") + argv[1] + "'";
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string *v) {
            if (i + 1 >= argc) {
                *error = "option " + a + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        auto bad = [&](const std::string &v) {
            *error = "bad value '" + v + "' for " + a;
            return false;
        };
        std::string v;
        if (a.size() > 1 && a[0] == '-' && !(a.size() > 1 && std::isdigit(static_cast<unsigned char>(a[1])))) {
            if (a == "-o" || a == "--output") {
                if (!value(&o->output)) return false;
            } else if (a == "--mask") {
                if (!value(&o->maskFile)) return false;
            } else if (a == "--roi") {
                if (!value(&v)) return false;
                if (!intList(v, ',', 4, o->roi)) return bad(v);
                o->haveRoi = true;
            } else if (a == "--coi") {
                if (!value(&v)) return false;
                if (!toInt(v, &o->coi)) return bad(v);
            } else if (a == "--planar") {
                o->planar = true;
            } else if (a == "--tiles") {
                if (!value(&v)) return false;
                int t[2];
                if (!intList(v, 'x', 2, t) || t[0] <= 0 || t[1] <= 0 || t[0] % 8 || t[1] % 8)
                    return bad(v);
                o->tileWidth = t[0];
                o->tileHeight = t[1];
            } else if (a == "--border") {
                if (!value(&v)) return false;
                int m, val;
                if (!border(v, &m, &val)) return bad(v);
                for (int s = 0; s < 4; ++s) o->borderMode[s] = m, o->borderValue[s] = val;
            } else if (a == "--border-top" || a == "--border-bottom" || a == "--border-left" ||
                       a == "--border-right") {
                if (!value(&v)) return false;
                int side = a == "--border-top" ? 0 : a == "--border-bottom" ? 1 : a == "--border-left" ? 2 : 3;
                if (!border(v, &o->borderMode[side], &o->borderValue[side])) return bad(v);
            } else if (a == "--window") {
                if (!value(&v)) return false;
                int w[2];
                if (!intList(v, 'x', 2, w)) return bad(v);
                o->windowW = w[0];
                o->windowH = w[1];
            } else if (a == "--anchor") {
                if (!value(&v)) return false;
                int p[2];
                if (!intList(v, ',', 2, p)) return bad(v);
                o->anchorX = p[0];
                o->anchorY = p[1];
                o->haveAnchor = true;
            } else if (a == "--size") {
                if (!value(&v)) return false;
                int s[2];
                if (!intList(v, 'x', 2, s) || s[0] <= 0 || s[1] <= 0) return bad(v);
                o->outW = s[0];
                o->outH = s[1];
            } else if (a == "--scale") {
                if (!value(&v)) return false;
                std::vector<std::string> xy = split(v, 'x');
                if (xy.size() > 2 || !ratio(xy[0], &o->scaleX) ||
                    !ratio(xy.size() == 2 ? xy[1] : xy[0], &o->scaleY))
                    return bad(v);
                o->haveScale = true;
            } else if (a == "--interp") {
                if (!value(&v)) return false;
                if (!interpolationByName(v, &o->interpolation)) return bad(v);
            } else if (a == "--matrix") {
                if (!value(&v)) return false;
                if (!doubleList(v, 9, o->matrix)) return bad(v);
                o->haveMatrix = true;
            } else if (a == "--quad") {
                if (!value(&v)) return false;
                if (!doubleList(v, 8, o->quad)) return bad(v);
                o->haveQuad = true;
            } else if (a == "--inverse") {
                o->inverse = true;
            } else if (a == "--blend") {
                o->blend = true;
            } else if (a == "--memory") {
                if (!value(&v)) return false;
                if (!byteSize(v, &o->memory)) return bad(v);
            } else if (a == "--compress") {
                if (!value(&v)) return false;
                if (!tiffCompressionKnown(v)) return bad(v);
                o->compression = v;
            } else if (a == "--tiff-tiles") {
                if (!value(&v)) return false;
                int t[2];
                if (!intList(v, 'x', 2, t) || t[0] <= 0 || t[1] <= 0 || t[0] % 16 || t[1] % 16)
                    return bad(v);
                o->tiffTileWidth = t[0];
                o->tiffTileHeight = t[1];
            } else if (a == "--threads") {
                if (!value(&v)) return false;
                if (!toInt(v, &o->threads) || o->threads < 1) return bad(v);
            } else if (a == "-q" || a == "--quiet") {
                o->quiet = true;
            } else {
                *error = "unknown option " + a;
                return false;
            }
        } else {
            o->inputs.push_back(a);
        }
    }
    if (o->haveMatrix && o->haveQuad) return *error = "give --matrix or --quad, not both", false;
    if (o->haveScale && o->outW) return *error = "give --size or --scale, not both", false;
    if (!o->haveAnchor) {
        o->anchorX = o->windowW / 2;
        o->anchorY = o->windowH / 2;
    }
    bool needsOutput = o->command != Command::Info && o->command != Command::Demo &&
                       o->command != Command::Help;
    if (needsOutput && o->inputs.empty()) return *error = "no input file", false;
    if (needsOutput && o->output.empty()) return *error = "no output given (-o)", false;
    if (o->command == Command::Demo && o->inputs.size() > 1) return *error = "demo takes one folder", false;
    return true;
}

}  // namespace zeltool
