// The call grid: every operation over every depth, channel layout,
// interpolation and border rule it takes, each in one of four settings
// (plain images, a destination mask, regions of interest with a channel of
// interest, tiled images). Depths or layouts an operation refuses stay in:
// their reports are part of the result. Images are small so that the whole
// grid runs in seconds, under an emulator too.
#ifndef ZEL_TESTS_ROBUST_CALL_GRID_H
#define ZEL_TESTS_ROBUST_CALL_GRID_H

#include <string>
#include <vector>

#include "call_set.h"

namespace callset {

namespace grid_detail {

// Turns small tables of depths, layouts, interpolations, borders and settings into a flat list of
// named calls to be run later. build() walks the tables in a fixed order, asks takes() which
// combinations are accepted, and has the add functions push one or two Call entries, each with its
// own copy of the parameters and a seed. No image exists until a call runs: its lambda then makes
// the images, mostly through source() and target(), calls the library and returns the
// destination's checksum. grid() builds the list once and everyCall() puts it after the
// hand-written one. Seeds are dealt in walking order, so that order shapes the results.
struct Depth {
    const char *name;
    int depth;
};
// A depth added in the middle shifts the seeds of the calls built after it, so their images and
// checksums change too. The same holds for the layouts and interpolations.
constexpr Depth kDepths[] = {{"1u", ZEL_DEPTH_1U},   {"8u", ZEL_DEPTH_8U},   {"8s", ZEL_DEPTH_8S},
                             {"16u", ZEL_DEPTH_16U}, {"16s", ZEL_DEPTH_16S}, {"32s", ZEL_DEPTH_32S},
                             {"32f", ZEL_DEPTH_32F}};

struct Layout {
    const char *name;
    int channels;
    int order;
};
constexpr Layout kLayouts[] = {{"c1", 1, ZEL_ORDER_PIXEL},
                               {"c3", 3, ZEL_ORDER_PIXEL},
                               {"c4", 4, ZEL_ORDER_PIXEL},
                               {"p3", 3, ZEL_ORDER_PLANE}};

struct Interp {
    const char *name;
    int value;
};
// Keep the rows in the order of the constants' values: addWarp() looks up a name with interp & 3,
// while build() takes the first three rows by index and the fourth as super-sampling.
constexpr Interp kInterps[] = {{"nn", ZEL_INTER_NN},
                               {"linear", ZEL_INTER_LINEAR},
                               {"cubic", ZEL_INTER_CUBIC},
                               {"super", ZEL_INTER_SUPER}};

// Indexed by the border number 0 to 3, which also goes unchanged to zelSetBorderMode(), so the
// names must follow the library's numbering.
constexpr const char *kBorderNames[] = {"constant", "replicate", "reflect", "wrap"};

enum Setting { kPlain, kMasked, kRegion, kTiled };
// Indexed by Setting, so a new setting needs its name at the same position.
constexpr const char *kSettingNames[] = {"plain", "masked", "roi", "tiled"};

struct Shape {
    Depth d;
    Layout l;
};

// The source in a setting: a region (channel of interest 2 when there are
// channels to choose) or tiles of 16 x 8.
inline TestImage source(const Shape &s, int w, int h, Setting set, uint32_t seed) {
    TestImage plain = image(w, h, s.d.depth, s.l.channels, s.l.order, seed);
    if (set == kTiled) return TestImage::tiledFrom(plain, 16, 8);
    // For a 37 x 23 source this is a 32 x 20 region at (2, 1), which leaves a margin on all four
    // sides.
    if (set == kRegion) plain.setRoi(s.l.channels > 1 ? 2 : 0, 2, 1, w - 5, h - 3);
    // Plain and masked calls both end here, since the mask belongs to the destination alone.
    return plain;
}

// The destination in a setting: a mask, a region, or tiles of 16 x 16.
inline TestImage target(const Shape &s, int w, int h, Setting set, uint32_t seed) {
    TestImage plain = image(w, h, s.d.depth, s.l.channels, s.l.order, seed);
    if (set == kTiled) return TestImage::tiledFrom(plain, 16, 16);
    // The mask has a seed of its own, apart from the pixels'. Callers pass their seed + 2 to this
    // function, so one call uses seed, seed + 2 and seed + 3.
    if (set == kMasked) plain.setMask(mask(w, h, seed + 1));
    // For a 35 x 25 destination the region is 32 x 21 at (1, 2), so neither its offset nor its
    // height matches the source region in addCopy(). The random pixels around it must survive; a
    // stray write there changes the checksum.
    if (set == kRegion) plain.setRoi(s.l.channels > 1 ? 2 : 0, 1, 2, w - 3, h - 4);
    return plain;
}

// A non-empty rest brings its own leading space. A blur is called, for example, "grid blur 8u c3
// replicate 4x5 roi".
inline std::string name(const char *op, const Shape &s, const std::string &rest, Setting set) {
    return std::string("grid ") + op + " " + s.d.name + " " + s.l.name + rest + " " +
           kSettingNames[set];
}

inline void addCopy(std::vector<Call> &out, const Shape &s, Setting set, uint32_t seed) {
    out.push_back({name("copy", s, "", set), [=] {
                       TestImage src = source(s, 37, 23, set, seed);
                       TestImage dst = target(s, 35, 25, set, seed + 2);
                       zelCopy(src.header(), dst.header());
                       return checksum(kBasis, dst);
                   }});
}

inline void addBlur(std::vector<Call> &out, const Shape &s, int border, Setting set,
                    uint32_t seed) {
    // Two windows: odd with a centred anchor, even with an anchor off centre.
    static const int kWindows[][4] = {{3, 3, 1, 1}, {4, 5, 0, 3}};
    for (const auto &w : kWindows) {
        const std::string rest = " " + std::string(kBorderNames[border]) + " " +
                                 std::to_string(w[0]) + "x" + std::to_string(w[1]);
        // The [=] capture copies the four window numbers, not the reference w, and copies s as
        // well, so the call stays valid after the loop and the caller's tables are gone. Both
        // windows share one seed and so blur the same images.
        out.push_back({name("blur", s, rest, set), [=] {
                           TestImage src = source(s, 33, 19, set, seed);
                           // The border rule is kept in the source header, so it has to be set
                           // before the blur reads it.
                           zelSetBorderMode(src.header(), border, ZEL_SIDE_ALL, 77);
                           TestImage dst = target(s, 33, 19, set, seed + 2);
                           zelBlur(src.header(), dst.header(), w[0], w[1], w[2], w[3]);
                           return checksum(kBasis, dst);
                       }});
    }
}

inline void addDecimate(std::vector<Call> &out, const Shape &s, const Interp &in, Setting set,
                        uint32_t seed) {
    // The ratios are spelled out in the name, so a change to the arguments of zelDecimate() below
    // must be made here too.
    out.push_back({name("decimate", s, std::string(" ") + in.name + " 3/5 2/3", set), [=] {
                       TestImage src = source(s, 50, 36, set, seed);
                       // 50 x 36 scaled by 3/5 and 2/3 is 30 x 24, one column and one row short of
                       // this destination. With regions, 45 x 33 becomes 27 x 22 against a 28 x 21
                       // region, so there the height is cut by the destination instead.
                       TestImage dst = target(s, 31, 25, set, seed + 2);
                       zelDecimate(src.header(), dst.header(), 3, 5, 2, 3, in.value);
                       return checksum(kBasis, dst);
                   }});
}

inline void addResize(std::vector<Call> &out, const Shape &s, const Interp &in, Setting set,
                      uint32_t seed) {
    // Enlarging 7/4 across, 5/3 down; reducing 2/3 both ways.
    static const int kRatios[][4] = {{7, 4, 5, 3}, {2, 3, 2, 3}};
    for (const auto &r : kRatios) {
        const std::string rest = std::string(" ") + in.name + " " + std::to_string(r[0]) + "/" +
                                 std::to_string(r[1]) + " " + std::to_string(r[2]) + "/" +
                                 std::to_string(r[3]);
        out.push_back({name("resize", s, rest, set), [=] {
                           TestImage src = source(s, 23, 17, set, seed);
                           // Enlarging gives 23 * 7/4 = 40.25 by 17 * 5/3 = 28.33, just under 41 x
                           // 29. Reducing gives about 15 x 11, and the checksum still covers the
                           // rest of the destination, which should keep its random content.
                           TestImage dst = target(s, 41, 29, set, seed + 2);
                           zelResize(src.header(), dst.header(), r[0], r[1], r[2], r[3], in.value);
                           return checksum(kBasis, dst);
                       }});
    }
}

inline void addDecimateBlur(std::vector<Call> &out, const Shape &s, const Interp &in, int border,
                            Setting set, uint32_t seed) {
    const std::string rest =
        std::string(" ") + in.name + " " + kBorderNames[border] + " 1/2 2/3 3x5";
    out.push_back({name("decimate blur", s, rest, set), [=] {
                       TestImage src = source(s, 42, 30, set, seed);
                       zelSetBorderMode(src.header(), border, ZEL_SIDE_ALL, 200);
                       // 42 x 30 at 1/2 and 2/3 is 21 x 20, again one less each way than the
                       // destination.
                       TestImage dst = target(s, 22, 21, set, seed + 2);
                       zelDecimateBlur(src.header(), dst.header(), 1, 2, 2, 3, in.value, 3, 5);
                       return checksum(kBasis, dst);
                   }});
}

inline void addWarp(std::vector<Call> &out, const Shape &s, int interp, bool byMatrix, Setting set,
                    uint32_t seed) {
    const char *how = byMatrix ? " matrix inverse" : " quad forward";
    // The low two bits of interp select the interpolation and ZEL_EDGE_BLEND is a separate bit,
    // which is why build() can simply add the two.
    const std::string rest = std::string(" ") + kInterps[interp & 3].name +
                             (interp & ZEL_EDGE_BLEND ? " blend" : "") + how;
    out.push_back(
        {name("warp", s, rest, set), [=] {
             TestImage src = source(s, 36, 28, set, seed);
             TestImage dst = target(s, 34, 30, set, seed + 2);
             if (byMatrix) {
                 // The bottom row makes this a true perspective and not an affine map: at (10, 10)
                 // the divisor is 0.012 + 0.007 + 1 = 1.019.
                 const double m[3][3] = {
                     {0.9, 0.12, 1.5}, {-0.07, 1.05, 0.75}, {0.0012, 0.0007, 1.0}};
                 zelWarpPerspective(src.header(), dst.header(), m, 1, interp);
             } else {
                 // The corners fit inside both the 36 x 28 source and the 34 x 30 destination.
                 const double q[4][2] = {{2.5, 1.25}, {31.0, 3.5}, {29.5, 27.0}, {0.75, 24.5}};
                 zelWarpPerspectiveQ(src.header(), dst.header(), q, 0, interp);
             }
             return checksum(kBasis, dst);
         }});
}

inline void addYuv(std::vector<Call> &out, const Depth &d, int srcOrder, int dstOrder, bool bgr,
                   bool tiled, uint32_t seed) {
    const std::string n = std::string("grid yuv ") + d.name + (srcOrder ? " planar" : " pixel") +
                          " to" + (dstOrder ? " planar " : " pixel ") + (bgr ? "BGR" : "RGB") +
                          (tiled ? " tiled" : " plain");
    out.push_back({n, [=] {
                       TestImage src = image(29, 11, d.depth, 3, srcOrder, seed);
                       // These fields hold four characters padded with a space; copying exactly 4
                       // leaves out the literal's terminating null.
                       std::memcpy(src->colorModel, "YUV ", 4);
                       std::memcpy(src->channelSeq, "YUV ", 4);
                       TestImage plain = image(29, 11, d.depth, 3, dstOrder, seed + 1);
                       std::memcpy(plain->channelSeq, bgr ? "BGR " : "RGB ", 4);
                       // The move hands the plain image over without a copy when no tiles are
                       // wanted; plain must not be used after this.
                       TestImage dst =
                           tiled ? TestImage::tiledFrom(plain, 16, 8) : std::move(plain);
                       // The tiled image has a header of its own, so the channel sequence is
                       // written there as well.
                       if (tiled) std::memcpy(dst->channelSeq, bgr ? "BGR " : "RGB ", 4);
                       zelYUV2RGB(src.header(), dst.header());
                       return checksum(kBasis, dst);
                   }});
}

enum Op { kCopyOp, kBlurOp, kOtherOp };

// Whether an operation takes the depth in the layout: 1-bit images have one
// channel and are not blurred; signed depths are copied and blurred only.
// Combinations refused keep one call each, for the report.
inline bool takes(Op op, const Depth &d, const Layout &l) {
    // For 1u in c1 this accepts copy and the other operations but not blur; in c3, c4 and p3 it
    // refuses all three kinds.
    if (d.depth == ZEL_DEPTH_1U) return op != kBlurOp && l.channels == 1;
    if (d.depth & ZEL_DEPTH_SIGN) return op != kOtherOp;
    return true;
}

inline std::vector<Call> build() {
    std::vector<Call> out;
    uint32_t seed = 1000;
    // The step of 4 keeps calls from sharing random sequences, as a call uses at most seed to seed
    // + 3. A skipped combination draws no seed.
    auto next = [&seed] { return seed += 4; };
    const Setting settings[] = {kPlain, kMasked, kRegion, kTiled};
    for (const Depth &d : kDepths)
        for (const Layout &l : kLayouts) {
            const Shape s{d, l};
            const bool copies = takes(kCopyOp, d, l), blurs = takes(kBlurOp, d, l),
                       others = takes(kOtherOp, d, l);
            // A combination that takes everything gives 21 calls per setting: 1 copy, 8 blurs, 4
            // decimates and 8 resizes. A refused one is kept in the plain setting only, where blur
            // and resize still push both their windows or ratios.
            for (Setting set : settings) {
                if (copies || set == kPlain) addCopy(out, s, set, next());
                for (int border = 0; border < 4; ++border)
                    if (blurs || (set == kPlain && border == 0))
                        addBlur(out, s, border, set, next());
                for (const Interp &in : kInterps)
                    if (others || (set == kPlain && in.value == 0))
                        addDecimate(out, s, in, set, next());
                for (const Interp &in : kInterps)
                    if (others || (set == kPlain && in.value == 0))
                        addResize(out, s, in, set, next());
            }
            // Interpolation by border rule, the setting turning with them;
            // super-sampling is refused here (once).
            for (int i = 0; i < 3; ++i)
                for (int border = 0; border < 4; ++border)
                    if (others || i + border == 0)
                        addDecimateBlur(out, s, kInterps[i], border, settings[(i + border) % 4],
                                        next());
            if (others) addDecimateBlur(out, s, kInterps[3], 0, kPlain, next());
            // Counts the warps added, not the loop passes, so a refused combination adds just the
            // first. Each interpolation takes four turns and so meets all four settings; a quad
            // without blending is always plain, a matrix with blending always tiled.
            int turn = 0;
            for (int interp : {ZEL_INTER_NN, ZEL_INTER_LINEAR, ZEL_INTER_CUBIC})
                for (int blend : {0, ZEL_EDGE_BLEND})
                    for (bool byMatrix : {false, true})
                        if (others || turn == 0)
                            addWarp(out, s, interp + blend, byMatrix, settings[turn++ % 4], next());
        }
    // The conversion takes 8u, 16u, 32s and 32f.
    for (const Depth &d : kDepths) {
        // A converting depth gives 16 calls. A refused one gives the single call whose orders and
        // flags are all 0: pixel to pixel, RGB, plain.
        const bool converts =
            d.depth != ZEL_DEPTH_1U && d.depth != ZEL_DEPTH_8S && d.depth != ZEL_DEPTH_16S;
        for (int srcOrder : {ZEL_ORDER_PIXEL, ZEL_ORDER_PLANE})
            for (int dstOrder : {ZEL_ORDER_PIXEL, ZEL_ORDER_PLANE})
                for (bool bgr : {false, true})
                    for (bool tiled : {false, true})
                        if (converts || (srcOrder + dstOrder + bgr + tiled == 0))
                            addYuv(out, d, srcOrder, dstOrder, bgr, tiled, next());
    }
    return out;
}

}  // namespace grid_detail

// Built on first use and kept for the whole run, so references to its calls stay valid. Building
// runs no library operation.
inline const std::vector<Call> &grid() {
    static const std::vector<Call> all = grid_detail::build();
    return all;
}

// The hand-written set followed by the grid.
inline const std::vector<Call> &everyCall() {
    static const std::vector<Call> all = [] {
        // Copies the hand-written calls first, so their positions are the same as in calls().
        std::vector<Call> v = calls();
        v.insert(v.end(), grid().begin(), grid().end());
        return v;
    }();
    return all;
}

}  // namespace callset

#endif
