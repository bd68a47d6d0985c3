/*
 * Turns the command line into a filled Options, or into a single message saying why it is refused,
 * and supplies the help texts. parseOptions finds the command first, then walks the arguments,
 * handing each value to the small parsers above it, which report success as a bool. Once the
 * arguments are read, it checks the options against each other and against the command, because
 * they may come in any order. The tables of commands, option lists and texts are constant and
 * shared by the parser and the help functions. Limits that depend on the picture are left alone
 * here, as no image is open yet.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tiff_file.h"

namespace zeltool {
namespace {

// Reads a whole string as a decimal integer between -2^30 and 2^30. The output is written only on
// success, so a caller's default survives a refusal.
bool toInt(const std::string &s, int *v) {
    if (s.empty()) return false;
    // strtol reports overflow through errno and does not clear it on success, so a stale value
    // would refuse a good number.
    errno = 0;
    char *end = nullptr;
    long x = std::strtol(s.c_str(), &end, 10);
    // The test on *end refuses trailing text such as "12px", and also strings without digits,
    // where end stays at the start.
    if (errno || *end || x < -(1L << 30) || x > (1L << 30)) return false;
    *v = static_cast<int>(x);
    return true;
}

// Unlike toInt, this stores the number before judging it, so the output may change even when the
// result is false.
bool toDouble(const std::string &s, double *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    // strtod accepts "inf" and "nan" and turns an overflow such as 1e999 into infinity; isfinite
    // refuses all of these.
    return *end == 0 && std::isfinite(*v);
}

// Cuts at every separator and keeps empty parts: "640x" gives "640" and "", and an empty string
// gives one empty part. The result therefore has at least one element, which border and the
// --scale branch rely on when they read the first without a check.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        // With no separator left, p is npos and the count is huge; substr clamps it to the end of
        // the string.
        parts.push_back(s.substr(start, p - start));
        if (p == std::string::npos) return parts;
        start = p + 1;
    }
}

// A size in bytes: a number with an optional K, M or G (powers of 1024).
bool byteSize(const std::string &s, long long *v) {
    // The number is capped at 2^50 bytes after scaling, and the output is written only on success.
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(s.c_str(), &end, 10);
    // Zero and negative sizes are refused here, so the shift below works on a positive number.
    if (errno || n <= 0 || end == s.c_str()) return false;
    int shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10, ++end;
    else if (*end == 'M' || *end == 'm') shift = 20, ++end;
    else if (*end == 'G' || *end == 'g') shift = 30, ++end;
    // The limit is compared before shifting, so the shift cannot overflow: with G the shift is 30
    // and n may reach 2^20. "2G" passes and becomes 2147483648, while "2GB" is refused for the
    // letter left over.
    if (*end || n > (1LL << (50 - shift))) return false;
    *v = n << shift;
    return true;
}

// Needs exactly n parts, each a valid integer. They are stored one by one, so a failure on a later
// part leaves the earlier ones written; callers must not use the output after false.
bool intList(const std::string &s, char sep, int n, int *out) {
    std::vector<std::string> parts = split(s, sep);
    if (static_cast<int>(parts.size()) != n) return false;
    for (int i = 0; i < n; ++i)
        if (!toInt(parts[i], &out[i])) return false;
    return true;
}

// The counterpart of intList for doubles, always separated by commas, with the same partial writes
// on failure.
bool doubleList(const std::string &s, int n, double *out) {
    std::vector<std::string> parts = split(s, ',');
    if (static_cast<int>(parts.size()) != n) return false;
    for (int i = 0; i < n; ++i)
        if (!toDouble(parts[i], &out[i])) return false;
    return true;
}

// Euclid's algorithm. For 50 and 100 the pair goes to (100, 50), then (50, 0), and 50 is returned.
// ratio calls it only with positive numbers, so the result is at least 1 and can be divided by.
long long gcd(long long a, long long b) {
    while (b) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// A positive decimal number with at most 6 digits after the point, as an
// exact fraction ("0.5" is 5/10).
bool decimal(const std::string &s, long long *num, long long *den) {
    // The digits before and after the point are handled as one run. "0.5" gives "0" and "5", read
    // together as 05, so the numerator is 5 and the one digit after the point makes the
    // denominator 10. Either side may be empty, but not both: ".5" and "5." pass, "." does not.
    size_t dot = s.find('.');
    std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    // Nine digits before the point and six after keep the numerator below 10^15 and the
    // denominator at 10^6 or less, far inside long long even after ratio multiplies by 100.
    if ((whole.empty() && frac.empty()) || whole.size() > 9 || frac.size() > 6) return false;
    // Only digits pass, so signs, spaces, exponents and a second point are refused.
    for (char c : whole + frac)
        if (c < '0' || c > '9') return false;
    *num = 0;
    *den = 1;
    for (char c : whole + frac) *num = *num * 10 + (c - '0');
    for (size_t i = 0; i < frac.size(); ++i) *den *= 10;
    return true;
}

// P/Q, a decimal (0.5) or a percentage (50%), reduced to lowest terms; both
// terms stay within the library's int arguments.
bool ratio(const std::string &s, Ratio *r) {
    // Works on integers throughout, so a factor such as 1/3 stays exact. "12.5%" is read as
    // 125/10, becomes 125/1000, and is reduced by 125 to 1/8.
    long long n, d;
    // The percent sign is looked for first, so a mixture such as "1/2%" ends in decimal, which
    // refuses the slash.
    if (!s.empty() && s.back() == '%') {
        if (!decimal(s.substr(0, s.size() - 1), &n, &d)) return false;
        d *= 100;
    } else if (s.find('/') != std::string::npos) {
        std::vector<std::string> parts = split(s, '/');
        int a, b;
        if (parts.size() != 2 || !toInt(parts[0], &a) || !toInt(parts[1], &b)) return false;
        n = a, d = b;
    } else if (!decimal(s, &n, &d)) {
        return false;
    }
    // toInt lets zero and negative terms through in the P/Q form; both must be positive here,
    // which also refuses "-1/-2" and a zero denominator.
    if (n <= 0 || d <= 0) return false;
    long long g = gcd(n, d);
    n /= g, d /= g;
    // The limit applies after the reduction, so a long decimal passes when its lowest terms are
    // small enough.
    if (n > (1LL << 30) || d > (1LL << 30)) return false;
    r->num = n;
    r->den = d;
    return true;
}

// Several names may share a code. Names are compared exactly, in lower case, and an unknown one
// leaves the output as it was.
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

// Reads MODE or MODE:VALUE. The mode stored is the name's position in the list below (0 constant,
// 1 replicate, 2 reflect, 3 wrap), so reordering the names changes the numbers. "constant:128"
// gives mode 0 and value 128; without a value it is 0. The outputs may be written even when the
// result is false.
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

// Several spellings may lead to one command. commandName returns the first match, so the spelling
// wanted in messages has to stay ahead of its aliases, as "help" does.
const struct {
    const char *name;
    Command command;
} kCommands[] = {{"copy", Command::Copy},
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

// Matches exactly, case included, and leaves the output alone when the name is unknown.
bool commandByName(const std::string &s, Command *c) {
    for (const auto &n : kCommands)
        if (s == n.name) return *c = n.command, true;
    return false;
}

// Options every file command takes.
const char *const kGeneral[] = {"--output",    "--planar",  "--tiles",    "--threads",
                                "--quiet",     "--verbose", "--format",   "--quality",
                                "--png-level", "--memory",  "--compress", "--tiff-tiles"};

// The options each command uses beyond those; any other is refused, since
// the command would ignore it.
const char *const *optionsOf(Command c) {
    // Each list must end in nullptr, which is where takes stops. The entries are the canonical
    // names parseOptions records, so "--border" stands for the four single-side options too. The
    // arrays are static because pointers to them are returned.
    static const char *const copy[] = {"--roi", "--coi", "--mask", nullptr};
    static const char *const blur[] = {"--roi",    "--coi",    "--mask", "--border",
                                       "--window", "--anchor", nullptr};
    static const char *const decimate[] = {"--roi",   "--coi",    "--size",
                                           "--scale", "--interp", nullptr};
    static const char *const resize[] = {"--roi",   "--coi",    "--mask", "--size",
                                         "--scale", "--interp", nullptr};
    static const char *const decimateBlur[] = {"--roi",    "--coi",    "--size", "--scale",
                                               "--interp", "--window", nullptr};
    static const char *const warp[] = {"--roi",  "--coi",     "--size",  "--interp", "--matrix",
                                       "--quad", "--inverse", "--blend", nullptr};
    static const char *const none[] = {nullptr};
    switch (c) {
    case Command::Copy: return copy;
    case Command::Blur: return blur;
    case Command::Decimate: return decimate;
    case Command::Resize: return resize;
    case Command::DecimateBlur: return decimateBlur;
    case Command::Warp: return warp;
    default: return none;
    }
}

// Expects a canonical option name; a short form such as "-o" would not be found.
bool takes(Command c, const std::string &option) {
    for (const char *g : kGeneral)
        if (option == g) return true;
    for (const char *const *o = optionsOf(c); *o; ++o)
        if (option == *o) return true;
    return false;
}

// Written by hand and separate from the parser, so a new general option must be added here, to
// kGeneral and to parseOptions.
const char *kOptionsHelp =
    "options for every command:\n"
    "  -o, --output PATH     output file; with several inputs an existing folder or a name\n"
    "                        ending in /; - writes to standard output\n"
    "  --format EXT          file format of - (input is told by its content) or to override\n"
    "                        the output's extension: png, jpg, pgm, ppm, pam, pfm, tif\n"
    "  --planar              process the image in planar order\n"
    "  --tiles WxH           run through the tiled interface (multiples of 8; larger than\n"
    "                        the image is the image)\n"
    "  --quality N           JPEG quality, 1 to 100 (default 92)\n"
    "  --png-level N         PNG compression, 0 (none) to 9 (smallest; default 2)\n"
    "  --memory SIZE         memory budget (K, M or G; default a quarter of physical\n"
    "                        memory): larger images are streamed through tiles; the\n"
    "                        files of a batch processed at once share it\n"
    "  --compress NAME       TIFF output: none, lzw, deflate or jpeg (default none)\n"
    "  --tiff-tiles WxH      TIFF output in tiles (multiples of 16) instead of strips\n"
    "  --threads N           threads in all: files at once, each image split over\n"
    "                        its share (default: all cores)\n"
    "  -q, --quiet           no progress or summary\n"
    "  --verbose             the library's own reports in full\n"
    "  --version             the version\n";

// usageText puts two spaces before the summary and a newline after it, so the summary carries no
// newline itself, while the details end with their own.
struct CommandText {
    Command command;
    const char *summary;  // one line in the list
    const char *details;  // zel help COMMAND
};

// The order here is the order of the list in usageText. Help has no entry, and commandHelp turns
// it away before the lookup; any other command in kCommands needs one, because commandHelp uses
// the result without a null test.
const CommandText kTexts[] = {
    {Command::Copy, "copy           copy the region (and channel) of interest, through a mask",
     "usage: zel copy INPUT... -o OUTPUT [--roi X,Y,W,H] [--coi N] [--mask FILE]\n"
     "  --roi X,Y,W,H         region of interest, inside the image (default: the whole image)\n"
     "  --coi N               channel of interest, 1-based (default 0: every channel)\n"
     "  --mask FILE           destination write mask: pixels that are non-zero in FILE are\n"
     "                        written, the others stay black (held as bits, at most a\n"
     "                        quarter of --memory)\n"},
    {Command::Blur, "blur           box blur: --window CxR [--anchor X,Y]",
     "usage: zel blur INPUT... -o OUTPUT [--window CxR] [--anchor X,Y] [--border MODE[:V]]\n"
     "  --window CxR          columns x rows of the box (default 3x3), at least 1x1\n"
     "  --anchor X,Y          the pixel of the box the result lands on (default: its centre)\n"
     "  --border MODE[:V]     what the box sees outside the image, every side: replicate\n"
     "                        (default), reflect, wrap, or constant with the value V (default 0)\n"
     "  --border-top|-bottom|-left|-right MODE[:V]   one side\n"
     "  --roi, --coi, --mask  as for copy: outside the region the output keeps the input\n"},
    {Command::Decimate,
     "decimate       reduce: --size WxH | --scale F, --interp nn|linear|cubic|super",
     "usage: zel decimate INPUT... -o OUTPUT (--size WxH | --scale F[xF]) [--interp I]\n"
     "  --scale F[xF]         factor of the output: P/Q, a decimal (0.5) or a percentage (50%);\n"
     "                        one for both sides or WIDTHxHEIGHT factors; at most 1 (reduces "
     "only)\n"
     "  --size WxH            output size; Wx or xH keeps the aspect ratio\n"
     "                        (sizes from a factor or an aspect are rounded to the nearest pixel)\n"
     "  --interp I            nn, linear (default), cubic or super (super-sampling)\n"
     "  --roi, --coi          the region and channel reduced\n"
     "Sampling: output pixel i reads source position i x Q / P, so a reduction by a whole\n"
     "number (1/2, 1/3) lands on source pixels and linear and cubic give nearest's result;\n"
     "results are truncated, not rounded. See docs/guide.md, \"Sampling conventions\".\n"},
    {Command::Resize, "resize         enlarge or reduce: as decimate",
     "usage: zel resize INPUT... -o OUTPUT (--size WxH | --scale F[xF]) [--interp I] [--mask "
     "FILE]\n"
     "  --scale F[xF]         factor of the output: P/Q, a decimal (0.5) or a percentage (50%);\n"
     "                        one for both sides or WIDTHxHEIGHT factors\n"
     "  --size WxH            output size; Wx or xH keeps the aspect ratio\n"
     "                        (sizes from a factor or an aspect are rounded to the nearest pixel)\n"
     "  --interp I            nn, linear (default), cubic, or super (super-sampling, reduces "
     "only)\n"
     "  --roi, --coi, --mask  as for copy\n"
     "Sampling: the first and last pixels of the source map to the first and last of the\n"
     "output (corner to corner, where many programs map pixel centres), and results are\n"
     "truncated, not rounded. See docs/guide.md, \"Sampling conventions\".\n"},
    {Command::DecimateBlur, "decimate-blur  box blur then reduce: as decimate, plus --window CxR",
     "usage: zel decimate-blur INPUT... -o OUTPUT (--size WxH | --scale F[xF]) [--window CxR]\n"
     "  --window CxR          the box blurred over before sampling (default 3x3)\n"
     "  --scale, --size       as for decimate (reduces only)\n"
     "  --interp I            nn, linear (default) or cubic\n"},
    {Command::Warp, "warp           perspective warp: --matrix a,...,i | --quad x0,y0,...,x3,y3",
     "usage: zel warp INPUT... -o OUTPUT (--matrix a,b,c,d,e,f,g,h,i | --quad x0,y0,...,x3,y3)\n"
     "  --matrix ...          3x3 matrix from source to output positions, row by row\n"
     "  --quad ...            the output corners of the source's top-left, top-right,\n"
     "                        bottom-right and bottom-left corners\n"
     "  --inverse             the matrix or quadrangle maps output to source instead\n"
     "  --blend               blend the edges of the warped picture\n"
     "  --interp I            nn, linear (default) or cubic\n"
     "  --size WxH            output size (default: the input's)\n"},
    {Command::Yuv2Rgb, "yuv2rgb        read the three channels as Y, U, V and write RGB",
     "usage: zel yuv2rgb INPUT... -o OUTPUT\n"
     "  the input has three channels, read as Y, U, V; whole images only (no --roi, --coi)\n"},
    {Command::Info, "info           describe image files", "usage: zel info FILE...\n"},
    {Command::Demo, "demo [DIR]     run everything on a built-in test card, with an HTML gallery",
     "usage: zel demo [DIR]     (default DIR: zel-demo)\n"},
};

// Gives nullptr for a command without an entry in kTexts.
const CommandText *textOf(Command c) {
    for (const CommandText &t : kTexts)
        if (t.command == c) return &t;
    return nullptr;
}

}  // namespace

// Gives the table's first spelling, so a message shows "help" even when "-h" was typed.
const char *commandName(Command c) {
    for (const auto &n : kCommands)
        if (n.command == c) return n.name;
    return "?";
}

// The two parts are joined as adjacent literals, so ZEL_TOOL_VERSION must be defined as a string
// literal.
const char *versionText() { return "zel " ZEL_TOOL_VERSION; }

// Built from the summaries in kTexts, so a command added there appears without a change here.
std::string usageText() {
    std::string s = "usage: zel COMMAND [OPTIONS] INPUT... -o OUTPUT\n\ncommands:\n";
    for (const CommandText &t : kTexts) s += std::string("  ") + t.summary + "\n";
    s += "\n";
    s += kOptionsHelp;
    s += "\n'zel help COMMAND' for the options of one command and their defaults.\n"
         "files: .png (8/16-bit), .jpg, .pgm/.ppm/.pam (8/16-bit), .pfm (32-bit float, 0 to 1),\n"
         ".tif (1-bit, 8/16-bit, 32-bit float; strips or tiles);\n"
         "inputs are told by their content, and - is standard input\n";
    return s;
}

// An empty result means there is no such help text, and parseOptions uses it to refuse "zel help
// NAME". Help itself gives an empty result as well. The general options are left out for info and
// demo.
std::string commandHelp(const std::string &name) {
    Command c;
    if (!commandByName(name, &c) || c == Command::Help) return "";
    const CommandText *t = textOf(c);
    std::string s = t->details;
    if (c != Command::Info && c != Command::Demo) s += std::string("\n") + kOptionsHelp;
    return s;
}

// Stops at the first problem and returns false with its message; the Options may then be partly
// filled and should not be used. The command must be the first argument, ahead of any option.
bool parseOptions(int argc, char **argv, Options *o, std::string *error) {
    if (argc < 2) return *error = "no command", false;
    if (!commandByName(argv[1], &o->command)) {
        *error = std::string("unknown command '") + argv[1] + "'";
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves the loop past it through the
        // captured i. This is how "-o -" works, and how "--roi -1,0,5,5" reaches the region's own
        // message.
        auto value = [&](std::string *v) {
            if (i + 1 >= argc) {
                *error = "option " + a + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        // Returns false so that a branch can report and leave in one statement.
        auto bad = [&](const std::string &v, const char *why = nullptr) {
            *error = "bad value '" + v + "' for " + a;
            if (why) *error += std::string(": ") + why;
            return false;
        };
        std::string v;
        // A lone "-" is an input, meaning standard input, and so is a name such as "-5.png" with a
        // digit after the dash. The cast matters because isdigit is undefined for negative char
        // values.
        bool option =
            a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
        if (!option) {
            o->inputs.push_back(a);
            continue;
        }
        // The recorded name is the one the option lists use, while messages keep the spelling
        // typed. A mistyped "--border-x" is also recorded as "--border", but the chain below still
        // refuses it as unknown.
        std::string canonical = a == "-o" ? "--output" : a == "-q" ? "--quiet" : a;
        if (a.rfind("--border-", 0) == 0) canonical = "--border";
        o->given.push_back(canonical);
        if (a == "-o" || a == "--output") {
            if (!value(&o->output)) return false;
        } else if (a == "--mask") {
            if (!value(&o->maskFile)) return false;
        } else if (a == "--roi") {
            if (!value(&v)) return false;
            if (!intList(v, ',', 4, o->roi)) return bad(v, "give X,Y,WIDTH,HEIGHT");
            // Only limits that hold for any image are tested; whether the region fits needs the
            // picture's size.
            if (o->roi[0] < 0 || o->roi[1] < 0)
                return bad(v, "the region starts outside the image");
            if (o->roi[2] < 1 || o->roi[3] < 1) return bad(v, "the region is at least 1 x 1");
            o->haveRoi = true;
        } else if (a == "--coi") {
            if (!value(&v)) return false;
            // Channels count from 1 and 0 selects them all. The upper limit depends on the input,
            // so it is not tested here.
            if (!toInt(v, &o->coi) || o->coi < 0)
                return bad(v, "give a channel from 1, or 0 for all");
        } else if (a == "--planar") {
            o->planar = true;
        } else if (a == "--tiles") {
            if (!value(&v)) return false;
            int t[2];
            // Zero is a multiple of 8 as far as % can tell, so the sign tests are needed besides
            // the remainders.
            if (!intList(v, 'x', 2, t) || t[0] <= 0 || t[1] <= 0 || t[0] % 8 || t[1] % 8)
                return bad(v, "tile sizes are positive multiples of 8");
            o->tileWidth = t[0];
            o->tileHeight = t[1];
        } else if (a == "--border") {
            if (!value(&v)) return false;
            int m, val;
            if (!border(v, &m, &val)) return bad(v, "constant[:V], replicate, reflect or wrap");
            // Overwrites all four sides, so order matters: "--border wrap --border-top constant:9"
            // keeps 9 at the top, while the reverse order loses it.
            for (int s = 0; s < 4; ++s) o->borderMode[s] = m, o->borderValue[s] = val;
        } else if (a == "--border-top" || a == "--border-bottom" || a == "--border-left" ||
                   a == "--border-right") {
            if (!value(&v)) return false;
            // The sides are indexed top 0, bottom 1, left 2, right 3 in both border arrays.
            int side = a == "--border-top"      ? 0
                       : a == "--border-bottom" ? 1
                       : a == "--border-left"   ? 2
                                                : 3;
            if (!border(v, &o->borderMode[side], &o->borderValue[side]))
                return bad(v, "constant[:V], replicate, reflect or wrap");
        } else if (a == "--window") {
            if (!value(&v)) return false;
            int w[2];
            if (!intList(v, 'x', 2, w)) return bad(v, "give COLUMNSxROWS");
            if (w[0] < 1 || w[1] < 1) return bad(v, "the window is at least 1x1");
            o->windowW = w[0];
            o->windowH = w[1];
        } else if (a == "--anchor") {
            if (!value(&v)) return false;
            int p[2];
            if (!intList(v, ',', 2, p)) return bad(v, "give X,Y");
            // Compared with the window only after the loop, since --window may still follow.
            o->anchorX = p[0];
            o->anchorY = p[1];
            o->haveAnchor = true;
        } else if (a == "--size") {
            if (!value(&v)) return false;
            std::vector<std::string> wh = split(v, 'x');
            // A side left at 0 means it was not given: "640x" stores 640 and 0. A typed 0 is
            // refused below, so the two cannot be confused.
            int s[2] = {0, 0};
            // A plain "640" has one part and a lone "x" has two empty ones; both are refused.
            bool ok = wh.size() == 2 && !(wh[0].empty() && wh[1].empty());
            for (int k = 0; ok && k < 2; ++k)
                ok = wh[k].empty() || (toInt(wh[k], &s[k]) && s[k] > 0);
            if (!ok) return bad(v, "give WIDTHxHEIGHT, WIDTHx or xHEIGHT");
            o->outW = s[0];
            o->outH = s[1];
            o->haveSize = true;
        } else if (a == "--scale") {
            if (!value(&v)) return false;
            // One factor serves both sides, so "50%" gives 1/2 and 1/2, while "1/2x3/4" sets width
            // and height separately.
            std::vector<std::string> xy = split(v, 'x');
            if (xy.size() > 2 || !ratio(xy[0], &o->scaleX) ||
                !ratio(xy.size() == 2 ? xy[1] : xy[0], &o->scaleY))
                return bad(v, "give P/Q, a decimal or a percentage, positive");
            o->haveScale = true;
        } else if (a == "--interp") {
            if (!value(&v)) return false;
            if (!interpolationByName(v, &o->interpolation))
                return bad(v, "nn, linear, cubic or super");
        } else if (a == "--matrix") {
            if (!value(&v)) return false;
            if (!doubleList(v, 9, o->matrix)) return bad(v, "nine numbers separated by commas");
            o->haveMatrix = true;
        } else if (a == "--quad") {
            if (!value(&v)) return false;
            if (!doubleList(v, 8, o->quad)) return bad(v, "eight numbers separated by commas");
            o->haveQuad = true;
        } else if (a == "--inverse") {
            o->inverse = true;
        } else if (a == "--blend") {
            o->blend = true;
        } else if (a == "--memory") {
            if (!value(&v)) return false;
            if (!byteSize(v, &o->memory)) return bad(v, "a size in bytes, with K, M or G");
        } else if (a == "--compress") {
            if (!value(&v)) return false;
            // The name is checked while parsing, so a wrong one is reported before any picture is
            // read.
            if (!tiffCompressionKnown(v)) return bad(v, "none, lzw, deflate or jpeg");
            o->compression = v;
        } else if (a == "--tiff-tiles") {
            if (!value(&v)) return false;
            int t[2];
            if (!intList(v, 'x', 2, t) || t[0] <= 0 || t[1] <= 0 || t[0] % 16 || t[1] % 16)
                return bad(v, "WxH, multiples of 16");
            o->tiffTileWidth = t[0];
            o->tiffTileHeight = t[1];
        } else if (a == "--threads") {
            if (!value(&v)) return false;
            if (!toInt(v, &o->threads) || o->threads < 1) return bad(v, "at least 1");
        } else if (a == "-q" || a == "--quiet") {
            o->quiet = true;
        } else if (a == "--verbose") {
            o->verbose = true;
        } else if (a == "--format") {
            if (!value(&v)) return false;
            o->format = v;
            // Lower-cased so that "PNG" and "png" are the same; whether the format exists is not
            // checked here.
            for (char &c : o->format)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (a == "--quality") {
            if (!value(&v)) return false;
            if (!toInt(v, &o->jpegQuality) || o->jpegQuality < 1 || o->jpegQuality > 100)
                return bad(v, "1 to 100");
        } else if (a == "--png-level") {
            if (!value(&v)) return false;
            if (!toInt(v, &o->pngLevel) || o->pngLevel < 0 || o->pngLevel > 9)
                return bad(v, "0 to 9");
        } else if (a == "--version") {
            *error = "--version takes no command";
            return false;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    // True for the commands that turn input pictures into an output. For the others, options still
    // have to parse, but are not held against a list.
    bool files =
        o->command != Command::Info && o->command != Command::Demo && o->command != Command::Help;
    if (files) {
        // Runs after the loop, so an unknown option or a bad value is reported before one the
        // command does not use. With copy, "--window 3x3" parses and is then refused here.
        for (const std::string &g : o->given)
            if (!takes(o->command, g))
                return *error = std::string(commandName(o->command)) + " does not use " + g, false;
    }
    if (o->haveMatrix && o->haveQuad) return *error = "give --matrix or --quad, not both", false;
    if (o->haveScale && o->haveSize) return *error = "give --size or --scale, not both", false;
    if (o->command == Command::Warp && !o->haveMatrix && !o->haveQuad)
        return *error = "warp needs --matrix or --quad", false;
    bool sized = o->command == Command::Decimate || o->command == Command::Resize ||
                 o->command == Command::DecimateBlur;
    if (sized && !o->haveScale && !o->haveSize)
        return *error = std::string(commandName(o->command)) + " needs --size or --scale", false;
    // A missing side is not worked out from the aspect ratio for warp, so "--size 640x" is
    // refused.
    if (o->command == Command::Warp && o->haveSize && (o->outW == 0 || o->outH == 0))
        return *error = "warp needs both sides of --size", false;
    // Positions in the window count from 0, so a 5x3 window takes anchors from 0,0 to 4,2.
    if (o->haveAnchor) {
        if (o->anchorX < 0 || o->anchorY < 0 || o->anchorX >= o->windowW ||
            o->anchorY >= o->windowH)
            return *error = "the anchor " + std::to_string(o->anchorX) + "," +
                            std::to_string(o->anchorY) + " is outside the " +
                            std::to_string(o->windowW) + "x" + std::to_string(o->windowH) +
                            " window",
                   false;
    } else {
        // Integer division gives the centre of an odd side (3 gives 1) and the pixel just after
        // the middle of an even one (4 gives 2). It must follow the loop, when the window is
        // final.
        o->anchorX = o->windowW / 2;
        o->anchorY = o->windowH / 2;
    }
    // Super-sampling, decimation and decimation with blur only reduce.
    bool reduces = o->command == Command::Decimate || o->command == Command::DecimateBlur ||
                   (o->command == Command::Resize && o->interpolation == ZEL_INTER_SUPER);
    // Both terms are positive, so comparing them tells whether the factor exceeds 1 without
    // dividing: 3/2 is refused, 1/1 passes. A --size cannot be judged here, because the source
    // size is unknown.
    if (reduces && o->haveScale && (o->scaleX.num > o->scaleX.den || o->scaleY.num > o->scaleY.den))
        return *error = std::string(o->command == Command::Resize ? "super-sampling"
                                                                  : commandName(o->command)) +
                        " only reduces: give a factor of at most 1",
               false;
    if (o->command == Command::DecimateBlur && o->interpolation == ZEL_INTER_SUPER)
        return *error = "decimate-blur samples with nn, linear or cubic, not super", false;
    if (o->command == Command::Warp && o->interpolation == ZEL_INTER_SUPER)
        return *error = "warp samples with nn, linear or cubic, not super", false;
    // Missing files are reported last, after any conflict between the options.
    if (files && o->inputs.empty()) return *error = "no input file", false;
    if (files && o->output.empty()) return *error = "no output given (-o)", false;
    if (o->command == Command::Demo && o->inputs.size() > 1)
        return *error = "demo takes one folder", false;
    if (o->command == Command::Help && o->inputs.size() > 1)
        return *error = "help takes one command", false;
    // Looks the text up only to learn whether it exists, so a bad name fails as a parsing error.
    if (o->command == Command::Help && o->inputs.size() == 1 && commandHelp(o->inputs[0]).empty())
        return *error = "no command '" + o->inputs[0] + "'", false;
    return true;
}

}  // namespace zeltool
