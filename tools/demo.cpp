// zel demo: a test card of our own, every operation run over it with the
// same command lines a user would type, and an HTML gallery of the results.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "jobs.h"
#include "options.h"
#include "picture.h"

namespace zeltool {
namespace {

// All three pictures share this size, so the mask and the YUV card match the card pixel for pixel.
// The region limits in makeCard (96, 288, 384 and so on) are plain numbers: a new size means
// laying the card out again.
constexpr int kW = 640, kH = 480;
constexpr double kPi = 3.14159265358979323846;

// Sets the first three samples of one pixel of an 8-bit picture. The casts keep the low 8 bits, so
// callers must bring values into 0..255 first.
void put(const Picture &p, int x, int y, int r, int g, int b) {
    *p.sample(x, y, 0) = static_cast<uint8_t>(r);
    *p.sample(x, y, 1) = static_cast<uint8_t>(g);
    *p.sample(x, y, 2) = static_cast<uint8_t>(b);
}

// Colour bars on top, a zone plate on the left, fine lines on the right,
// gradients at the bottom.
bool makeCard(Picture *card, std::string *error) {
    if (!card->create(kW, kH, 3, ZEL_DEPTH_8U, false, false, "RGB", error)) return false;
    static const int bars[7][3] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                                   {192, 0, 192},   {192, 0, 0},   {0, 0, 192}};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (y < 96) {
                // Seven bars do not divide 640 columns evenly: 91 * 7 / 640 is 0 and 92 * 7 / 640
                // is 1, so the first bar has 92 columns. The last column gives 639 * 7 / 640 = 6,
                // the last valid index.
                const int *c = bars[x * 7 / kW];
                put(*card, x, y, c[0], c[1], c[2]);
            } else if (y < 384 && x < 288) {
                // Rings about (144, 240), the middle of this 288 x 288 region. The phase grows
                // with the square of the distance r, so the rings get finer outwards, at r / 640
                // cycles per pixel: about 4.4 pixels to a ring at r = 144. Even the corners stay
                // below half a cycle per pixel.
                double dx = x - 144, dy = y - 240;
                double v = 127.5 + 127.5 * std::cos(kPi * (dx * dx + dy * dy) / 640.0);
                int g = static_cast<int>(v);
                put(*card, x, y, g, g, g);
            } else if (y < 384) {
                int lx = x - 288, ly = y - 96;
                int g;
                // The shift sets the line width: one pixel in the left half, two in the right.
                // There lx = 178 and 179 both shift to 89, which is odd and gives white, and 180
                // and 181 shift to 90, which gives black.
                if (ly < 96) g = ((lx >> (lx < 176 ? 0 : 1)) & 1) ? 255 : 0;  // vertical lines
                else if (ly < 192)
                    g = ((ly >> (lx < 176 ? 0 : 1)) & 1) ? 255 : 16;  // horizontal lines
                else g = ((lx + ly) % 12 < 2) ? 255 : 40;             // diagonals
                put(*card, x, y, g, g, g);
            } else {
                // Dividing by kW - 1 makes the ramp reach both ends: 0 at x = 0 and 639 * 255 /
                // 639 = 255 in the last column. Dividing by kW would stop at 254.
                int t = x * 255 / (kW - 1);
                // One grey strip of 32 rows, then four of 16. In the last, blue is a sawtooth that
                // starts again every 64 columns: x = 63 gives 252 and x = 64 gives 0.
                if (y < 416) put(*card, x, y, t, t, t);
                else if (y < 432) put(*card, x, y, t, 0, 0);
                else if (y < 448) put(*card, x, y, 0, t, 0);
                else if (y < 464) put(*card, x, y, 0, 0, t);
                else put(*card, x, y, t, 255 - t, (x * 4) & 255);
            }
        }
    return true;
}

// The card as Y, U, V with U and V centred on 127.
bool makeYuvCard(const Picture &card, Picture *yuv, std::string *error) {
    if (!yuv->create(kW, kH, 3, ZEL_DEPTH_8U, false, false, "YUV", error)) return false;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            double r = *card.sample(x, y, 0), g = *card.sample(x, y, 1), b = *card.sample(x, y, 2);
            // The weights add up to 1, so a grey pixel keeps its value as Y, with U and V at 127.
            // The blue bar (0, 0, 192) gives Y = 21.9, U = 127 + 0.492 * 170.1 = 210.7 and V = 127
            // - 0.877 * 21.9 = 107.8, stored as 22, 211 and 108.
            double Y = 0.299 * r + 0.587 * g + 0.114 * b;
            double U = 127 + 0.492 * (b - Y), V = 127 + 0.877 * (r - Y);
            // Saturation is needed because put would wrap: pure red (255, 0, 0), the end of the
            // red ramp, has V = 127 + 0.877 * 178.8 = 283.8, which becomes 255.
            auto c = [](double v) {
                return static_cast<int>(std::fmin(255, std::fmax(0, std::lround(v))));
            };
            put(*yuv, x, y, c(Y), c(U), c(V));
        }
    return true;
}

bool makeMask(Picture *mask, std::string *error) {
    if (!mask->create(kW, kH, 3, ZEL_DEPTH_8U, false, false, "RGB", error)) return false;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // With the half added the disc is symmetric: columns 319 and 320 lie at -0.5 and +0.5
            // from the middle.
            double dx = x + 0.5 - kW / 2.0, dy = y + 0.5 - kH / 2.0;  // pixel centres
            int v = dx * dx + dy * dy < 180.0 * 180.0 ? 255 : 0;
            put(*mask, x, y, v, v, v);
        }
    return true;
}

struct Entry {
    const char *title;
    const char *line;  // the arguments after "zel"
};

// Each line must hold -o followed by the output's name, which runDemo looks up by that word. Words
// are split at white space, so no argument may contain a blank. The entries read just the pictures
// runDemo saves beforehand, not each other's results, so they can be reordered freely.
const Entry kEntries[] = {
    {"Copy through a round mask", "copy card.png -o copy-mask.png --mask mask.png"},
    {"Copy of a region", "copy card.png -o copy-roi.png --roi 80,60,480,360"},
    {"Copy of the green channel only", "copy card.png -o copy-coi2.png --coi 2"},
    {"Box blur 3 x 3", "blur card.png -o blur-3x3.png --window 3x3"},
    {"Box blur 9 x 9", "blur card.png -o blur-9x9.png --window 9x9"},
    {"Box blur 31 x 3, reflected borders",
     "blur card.png -o blur-31x3.png --window 31x3 --border reflect"},
    {"Box blur 9 x 9 through tiles of 64 x 64",
     "blur card.png -o blur-9x9-tiled.png --window 9x9 --tiles 64x64"},
    {"Decimate to 3/5, nearest", "decimate card.png -o decimate-nn.png --scale 3/5 --interp nn"},
    {"Decimate to 3/5, linear",
     "decimate card.png -o decimate-linear.png --scale 3/5 --interp linear"},
    {"Decimate to 3/5, cubic",
     "decimate card.png -o decimate-cubic.png --scale 3/5 --interp cubic"},
    {"Decimate to 1/2, super-sampling",
     "decimate card.png -o decimate-super.png --scale 1/2 --interp super"},
    {"Decimate to 2/3, super-sampling, planar",
     "decimate card.png -o decimate-super-planar.png --scale 2/3 --interp super --planar"},
    {"Resize to 3/2, nearest", "resize card.png -o resize-nn.png --scale 3/2 --interp nn"},
    {"Resize to 3/2, linear", "resize card.png -o resize-linear.png --scale 3/2 --interp linear"},
    {"Resize to 3/2, cubic", "resize card.png -o resize-cubic.png --scale 3/2 --interp cubic"},
    {"Resize to 3/2, cubic, through tiles of 128 x 64",
     "resize card.png -o resize-cubic-tiled.png --scale 3/2 --interp cubic --tiles 128x64"},
    {"Resize to 5/8, super-sampling",
     "resize card.png -o resize-super.png --scale 5/8 --interp super"},
    {"Blur 5 x 5 then decimate to 1/2",
     "decimate-blur card.png -o decimate-blur.png --scale 1/2 --interp linear --window 5x5"},
    {"Warp onto a quadrangle, nearest",
     "warp card.png -o warp-nn.png --quad 60,40,600,10,560,470,20,420 --interp nn"},
    {"Warp onto a quadrangle, linear",
     "warp card.png -o warp-linear.png --quad 60,40,600,10,560,470,20,420 --interp linear"},
    {"Warp onto a quadrangle, cubic, blended edges",
     "warp card.png -o warp-cubic-blend.png --quad 60,40,600,10,560,470,20,420 --interp cubic "
     "--blend"},
    {"Warp a quadrangle of the source onto the whole image",
     "warp card.png -o warp-inverse.png --quad 100,100,500,60,600,400,40,460 --inverse --interp "
     "linear"},
    {"Warp by a matrix",
     "warp card.png -o warp-matrix.png --matrix 0.9,0.15,20,-0.1,0.95,40,0.0002,0.0001,1 --interp "
     "linear"},
    {"YUV to RGB", "yuv2rgb card-yuv.ppm -o yuv2rgb.png"},
};

std::string html(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

}  // namespace

int runDemo(const std::string &folderArg) {
    std::string folder = folderArg.empty() ? "zel-demo" : folderArg;
    std::string error;
    {
        // This scope frees the three pictures before the operations start; each operation reads
        // its input back from the files, as it would for a user.
        Picture card, yuv, mask;
        if (!makeCard(&card, &error) || !makeYuvCard(card, &yuv, &error) ||
            !makeMask(&mask, &error)) {
            std::fprintf(stderr, "zel demo: %s\n", error.c_str());
            return 1;
        }
        if (!makeFolder(folder)) {
            std::fprintf(stderr, "zel demo: cannot create %s\n", folder.c_str());
            return 1;
        }
        if (!savePicture(folder + "/card.png", card, &error) ||
            !savePicture(folder + "/card-yuv.ppm", yuv, &error) ||
            !savePicture(folder + "/mask.png", mask, &error)) {
            std::fprintf(stderr, "zel demo: %s\n", error.c_str());
            return 1;
        }
    }
    // Pictures are shown at their own size, never scaled by the browser (a
    // scaled enlargement looks no bigger and shows moiré): one larger than
    // a cell scrolls inside it.
    std::ofstream page(folder + "/index.html");
    // A view is 642 x 482 because the card is 640 x 480 with a border of one pixel on each side: a
    // result of the card's size fits without scroll bars.
    page
        << "<!doctype html>\n<meta charset=\"utf-8\">\n<title>zel demo</title>\n"
           "<style>body{font-family:sans-serif;background:#222;color:#eee;margin:2em}"
           ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(660px,1fr));gap:1.5em}"
           "figure{margin:0}.view{max-width:642px;max-height:482px;overflow:auto;display:inline-"
           "block}"
           "img{display:block;border:1px solid #555}"
           "code{color:#9cf}.fail{color:#f77}</style>\n"
           "<h1>zel demo</h1>\n<p>Every picture below was made from the test card by the command "
           "under it (run in this folder), and is shown at its own size: the enlargements scroll. "
           "Times are for the library call alone.</p>\n"
           "<p>Decimation is shown at 3/5: at 1/2 (or any 1/n) every output pixel lands on a "
           "source "
           "pixel, so linear and cubic give exactly nearest's bytes.</p>\n"
           "<div class=\"grid\">\n"
           "<figure><div class=\"view\"><img src=\"card.png\"></div><figcaption>The test "
           "card</figcaption></figure>\n";
    int failures = 0;
    for (const Entry &e : kEntries) {
        std::vector<std::string> words = splitWords(e.line);
        std::vector<std::string> paths;
        std::vector<char *> argv{const_cast<char *>("zel")};
        // A word counts as a file when it has a dot but neither comma nor slash: card.png does,
        // while 0.9,0.15,20 is a list and 3/5 a ratio. With the default folder, card.png becomes
        // zel-demo/card.png.
        for (std::string &w : words) {
            // Files are named relative to the demo folder.
            bool file = w.find('.') != std::string::npos && w.find(',') == std::string::npos &&
                        w.find('/') == std::string::npos;
            paths.push_back(file ? folder + "/" + w : w);
        }
        // The pointers are taken in a second pass, once paths has its final size: a later
        // push_back could move the strings and leave argv dangling.
        for (std::string &p : paths) argv.push_back(&p[0]);
        Options o;
        JobResult r;
        if (!parseOptions(static_cast<int>(argv.size()), argv.data(), &o, &r.message)) {
            r.ok = false;
        } else {
            r = runFileJob(o, o.inputs[0], o.output);
        }
        // Looked up in words, not paths: index.html lies in the same folder as the images, so its
        // links need the bare name.
        std::string out =
            words[std::find(words.begin(), words.end(), std::string("-o")) - words.begin() + 1];
        page << "<figure>";
        if (r.ok) {
            page << "<div class=\"view\"><img src=\"" << out << "\"></div>";
            std::printf("  %-44s %8.2f ms  %s\n", out.c_str(), r.milliseconds, e.title);
        } else {
            ++failures;
            page << "<p class=\"fail\">failed: " << html(r.message) << "</p>";
            std::fprintf(stderr, "zel demo: %s: %s\n", out.c_str(), r.message.c_str());
        }
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.2f ms", r.milliseconds);
        page << "<figcaption>" << html(e.title) << "<br><code>zel " << html(e.line) << "</code><br>"
             << ms << "</figcaption></figure>\n";
    }
    page << "</div>\n</html>\n";
    page.close();
    std::printf("zel demo: %zu operations, %d failed; open %s/index.html\n",
                sizeof kEntries / sizeof kEntries[0], failures, folder.c_str());
    return failures ? 1 : 0;
}

}  // namespace zeltool
