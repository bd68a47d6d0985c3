// Command-line options of the zel tool.
#ifndef ZEL_TOOLS_OPTIONS_H
#define ZEL_TOOLS_OPTIONS_H

#include <string>
#include <vector>

namespace zeltool {

enum class Command { Copy, Blur, Decimate, Resize, DecimateBlur, Warp, Yuv2Rgb, Info, Demo, Help };

struct Ratio {
    int num = 1, den = 1;
};

struct Options {
    Command command = Command::Help;
    std::vector<std::string> inputs;
    std::string output;      // file, or folder with several inputs
    std::string maskFile;    // destination write mask
    bool haveRoi = false;
    int roi[4] = {0, 0, 0, 0};  // x, y, width, height
    int coi = 0;
    bool planar = false;
    int tileWidth = 0, tileHeight = 0;  // 0: untiled
    int borderMode[4] = {0, 0, 0, 0};   // top, bottom, left, right
    int borderValue[4] = {0, 0, 0, 0};
    // blur, decimate-blur
    int windowW = 3, windowH = 3;
    bool haveAnchor = false;
    int anchorX = 1, anchorY = 1;
    // decimate, resize, decimate-blur, warp
    int outW = 0, outH = 0;  // explicit output size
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
};

// Fills opts from argv; false with a message for anything it cannot use.
bool parseOptions(int argc, char **argv, Options *opts, std::string *error);
const char *usageText();

}  // namespace zeltool

#endif
