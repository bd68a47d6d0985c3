// Command-line options of the zel tool.
#ifndef ZEL_TOOLS_OPTIONS_H
#define ZEL_TOOLS_OPTIONS_H

#include <string>
#include <vector>

#include "zel.h"

namespace zeltool {

enum class Command { Copy, Blur, Decimate, Resize, DecimateBlur, Warp, Yuv2Rgb, Info, Demo, Help };

struct Ratio {
    long long num = 1, den = 1;
};

struct Options {
    Command command = Command::Help;
    std::vector<std::string> inputs;
    std::string output;    // file, or folder with several inputs
    std::string maskFile;  // destination write mask
    bool haveRoi = false;
    int roi[4] = {0, 0, 0, 0};  // x, y, width, height
    int coi = 0;
    bool planar = false;
    int tileWidth = 0, tileHeight = 0;  // 0: untiled
    // Top, bottom, left, right. The tool's default is replicate, so that a
    // blur near the edges does not fade into black.
    int borderMode[4] = {ZEL_BORDER_REPLICATE, ZEL_BORDER_REPLICATE, ZEL_BORDER_REPLICATE,
                         ZEL_BORDER_REPLICATE};
    int borderValue[4] = {0, 0, 0, 0};
    // blur, decimate-blur
    int windowW = 3, windowH = 3;
    bool haveAnchor = false;
    int anchorX = 1, anchorY = 1;
    // decimate, resize, decimate-blur, warp
    bool haveSize = false;
    int outW = 0, outH = 0;  // explicit output size; 0 on one side keeps the aspect
    bool haveScale = false;
    Ratio scaleX, scaleY;
    int interpolation = 1;
    // warp
    bool haveMatrix = false, haveQuad = false;
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double quad[8] = {0};
    bool inverse = false, blend = false;
    // large images: memory budget in bytes (0: a quarter of physical
    // memory), past which images are streamed through the tiled interface
    long long memory = 0;
    // TIFF output
    std::string compression = "none";
    int tiffTileWidth = 0, tiffTileHeight = 0;  // 0: strips
    // general
    int threads = 0;  // 0: all cores
    bool quiet = false;
    bool verbose = false;  // the library's own reports in full
    std::string format;    // file format by extension name, for "-" and to override one
    int jpegQuality = 92;
    int pngLevel = 2;  // zlib level of written PNG files
    // Every option named on the command line, as typed, for the checks
    // that refuse options the command would ignore.
    std::vector<std::string> given;
};

// Fills opts from argv; false with a one-line message for anything it
// cannot use.
bool parseOptions(int argc, char **argv, Options *opts, std::string *error);

// The whole help, or that of one command (by name; empty for an unknown one).
std::string usageText();
std::string commandHelp(const std::string &command);
// The command's name as typed, for messages ("resize").
const char *commandName(Command c);
// "zel 0.1.0".
const char *versionText();

}  // namespace zeltool

#endif
