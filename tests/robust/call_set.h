// A fixed set of calls over every operation, some failing on purpose, each
// building its own images from fixed seeds. A call's result is a checksum of
// the destination (whole buffers, padding included) together with
// the reports it made and the status it left recorded, so that runs on other
// threads, at other SIMD levels or from other compilers can be compared.
#ifndef ZEL_TESTS_ROBUST_CALL_SET_H
#define ZEL_TESTS_ROBUST_CALL_SET_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/error.h"
#include "images.h"
#include "report_capture.h"
#include "zel.h"

namespace callset {

// Defines library calls as closures and runs them so that two runs can be compared. run() empties
// the report sink and resets the recorded status, then invokes the closure, which makes its images
// with image() and mask(), calls the library and folds the destination into a checksum. The status
// and reports are gathered afterwards into a Result. Both live outside the Call, so the order of
// clearing, running and reading matters. runAll() does this for a whole list under one
// ReportCapture, giving results in list order, to be matched by index with operator== and printed
// with summary().
struct Result {
    uint64_t checksum = 0;
    std::vector<Report> reports;
    ZelStatus status = 0;

    bool operator==(const Result &o) const {
        // The report counts are compared first, so the loop below never indexes past the end of
        // o.reports.
        if (checksum != o.checksum || status != o.status || reports.size() != o.reports.size())
            return false;
        for (size_t i = 0; i < reports.size(); ++i) {
            const Report &a = reports[i], &b = o.reports[i];
            // File and line count too: a report raised from another place makes the results
            // unequal even when the checksums agree. Reports must also come in the same order. A
            // field added to Report is ignored until it is compared here.
            if (a.status != b.status || a.function != b.function || a.context != b.context ||
                a.file != b.file || a.line != b.line)
                return false;
        }
        return true;
    }
    bool operator!=(const Result &o) const { return !(*this == o); }

    // One line: checksum, status and the reports as status@line.
    std::string summary() const {
        char buf[64];
        // The cast is needed because uint64_t is not unsigned long long on all platforms. The text
        // takes at most 16 + 8 + 11 characters and the null, 36 in all, so 64 is enough. A
        // checksum of 31 with status 0 prints as "000000000000001f status 0".
        std::snprintf(buf, sizeof buf, "%016llx status %d",
                      static_cast<unsigned long long>(checksum), status);
        std::string s = buf;
        // Each report adds its status, function and line, such as " -5@zelBlur:120". The file and
        // context are left out, so two unequal results can print the same line.
        for (const Report &r : reports)
            s += " " + std::to_string(r.status) + "@" + r.function + ":" + std::to_string(r.line);
        return s;
    }
};

inline uint64_t fnv(uint64_t h, const unsigned char *p, size_t n) {
    // The xor comes before the multiplication, as in FNV-1a, and the product wraps modulo 2^64 by
    // unsigned arithmetic. A zero h would stay zero over any run of zero bytes, so start from a
    // nonzero value. With n = 0, h comes back unchanged, and a result can be passed in again to
    // chain buffers.
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Every byte of a plain image's buffer (row padding included); for a tiled
// image every element inside the image (the guard pattern that test tiles
// hold past the image edge depends on where each tile was allocated).
inline uint64_t checksum(uint64_t h, TestImage &im) {
    if (!im.tiled()) {
        // Padding is included, so a write past the end of a row changes the checksum even though
        // no pixel does.
        const std::vector<unsigned char> b = im.bytes();
        return fnv(h, b.data(), b.size());
    }
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            for (int c = 0; c < im.channels(); ++c) {
                // Every depth used here, up to 32 bits, fits a double exactly, so no difference
                // between elements is lost. Hashing 8 bytes per element, where a plain image
                // hashes its raw bytes, means that a tiled and a plain image with equal pixels
                // give different checksums: compare a call only with itself.
                const double v = im.value(x, y, c);
                h = fnv(h, reinterpret_cast<const unsigned char *>(&v), sizeof v);
            }
    return h;
}

// A call can be run again and again: its closure holds no images, only parameters at most, and
// builds fresh images each time. Go through the free function run() to get the status and reports
// as well.
struct Call {
    std::string name;
    // Runs the operation and returns the checksum of what it wrote.
    std::function<uint64_t()> run;
};

inline TestImage image(int w, int h, int depth, int nCh, int order, uint32_t seed) {
    TestImage im = TestImage::make(w, h, depth, nCh, order);
    // Destinations are filled as well as sources, so pixels an operation must leave alone have
    // known content and a wrong write shows up.
    im.randomize(seed);
    return im;
}

// Random bits give a mix of pixels to write and pixels to keep.
inline TestImage mask(int w, int h, uint32_t seed) {
    return image(w, h, ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL, seed);
}

// The starting value for the checksums in both lists. Changing it changes them all, so results
// stored earlier would no longer match.
constexpr uint64_t kBasis = 1469598103934665603ull;

// The closures capture nothing, and the list is built once and then only read. Each entry has its
// seeds written in, so an entry may be added or moved without changing the images of the others,
// unlike in the grid.
inline const std::vector<Call> &calls() {
    static const std::vector<Call> all = {
        {"copy 8u c3 masked",
         [] {
             // A row holds 37 * 3 = 111 bytes of pixels, so any even row alignment leaves padding
             // for the checksum to watch.
             TestImage src = image(37, 23, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 1);
             TestImage dst = image(37, 23, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 2);
             dst.setMask(mask(37, 23, 3));
             zelCopy(src.header(), dst.header());
             return checksum(kBasis, dst);
         }},
        {"copy 16s tiled source, roi",
         [] {
             TestImage plain = image(45, 30, ZEL_DEPTH_16S, 1, ZEL_ORDER_PIXEL, 4);
             TestImage src = TestImage::tiledFrom(plain, 16, 8);
             // The region covers columns 3 to 32 and rows 2 to 21, so it starts and ends inside
             // tiles and crosses three tile columns and three tile rows.
             src.setRoi(0, 3, 2, 30, 20);
             // Larger than the 30 x 20 region, so the pixels beyond the copied area should stay as
             // they were.
             TestImage dst = image(40, 25, ZEL_DEPTH_16S, 1, ZEL_ORDER_PIXEL, 5);
             zelCopy(src.header(), dst.header());
             return checksum(kBasis, dst);
         }},
        {"blur 16s 3x3 replicate",
         [] {
             TestImage src = image(33, 19, ZEL_DEPTH_16S, 1, ZEL_ORDER_PIXEL, 6);
             zelSetBorderMode(src.header(), ZEL_BORDER_REPLICATE, ZEL_SIDE_ALL, 0);
             TestImage dst = image(33, 19, ZEL_DEPTH_16S, 1, ZEL_ORDER_PIXEL, 7);
             zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
             return checksum(kBasis, dst);
         }},
        {"blur 8u c4 5x3 tiled in place",
         [] {
             TestImage plain = image(40, 27, ZEL_DEPTH_8U, 4, ZEL_ORDER_PIXEL, 8);
             TestImage im = TestImage::tiledFrom(plain, 16, 8);
             zelSetBorderMode(im.header(), ZEL_BORDER_REFLECT, ZEL_SIDE_ALL, 0);
             // Source and destination are the same header, so pixels the window still needs must
             // not be lost when results are written, across tile edges too.
             zelBlur(im.header(), im.header(), 5, 3, 2, 1);
             return checksum(kBasis, im);
         }},
        {"blur 32f 4x4 planar",
         [] {
             TestImage src = image(29, 21, ZEL_DEPTH_32F, 3, ZEL_ORDER_PLANE, 9);
             TestImage dst = image(29, 21, ZEL_DEPTH_32F, 3, ZEL_ORDER_PLANE, 10);
             // A 4 x 4 window has no centre; the anchor sits in its first column and last row, so
             // it reaches 3 columns to one side and 3 rows to the other. No border rule is set,
             // which leaves the one the image was made with.
             zelBlur(src.header(), dst.header(), 4, 4, 0, 3);
             return checksum(kBasis, dst);
         }},
        {"decimate 8u c3 linear 3/5 2/3",
         [] {
             TestImage src = image(50, 36, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 11);
             // Exactly the scaled size: 50 * 3/5 = 30 and 36 * 2/3 = 24. The grid uses
             // destinations one larger.
             TestImage dst = image(30, 24, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 12);
             zelDecimate(src.header(), dst.header(), 3, 5, 2, 3, ZEL_INTER_LINEAR);
             return checksum(kBasis, dst);
         }},
        {"decimate 32f super 5/8",
         [] {
             TestImage src = image(64, 40, ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 13);
             TestImage dst = image(40, 25, ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 14);
             zelDecimate(src.header(), dst.header(), 5, 8, 5, 8, ZEL_INTER_SUPER);
             return checksum(kBasis, dst);
         }},
        {"decimate 16u cubic tiled destination",
         [] {
             TestImage src = image(48, 48, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 15);
             TestImage plain = image(36, 36, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 16);
             // 36 is 2 * 16 + 4, so the last tile column and row are only 4 pixels inside the
             // image. The checksum reads just those.
             TestImage dst = TestImage::tiledFrom(plain, 16, 16);
             zelDecimate(src.header(), dst.header(), 3, 4, 3, 4, ZEL_INTER_CUBIC);
             return checksum(kBasis, dst);
         }},
        {"resize 8u c3 linear 7/4 5/3",
         [] {
             TestImage src = image(23, 17, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 17);
             // The scaled size is 40.25 x 28.33, and the destination has the whole pixels of it,
             // 40 x 28.
             TestImage dst = image(40, 28, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 18);
             zelResize(src.header(), dst.header(), 7, 4, 5, 3, ZEL_INTER_LINEAR);
             return checksum(kBasis, dst);
         }},
        {"resize 16u cubic 3/2 masked",
         [] {
             TestImage src = image(20, 20, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 19);
             TestImage dst = image(30, 30, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 20);
             dst.setMask(mask(30, 30, 21));
             zelResize(src.header(), dst.header(), 3, 2, 3, 2, ZEL_INTER_CUBIC);
             return checksum(kBasis, dst);
         }},
        {"resize 32f nn 5/2 planar",
         [] {
             TestImage src = image(13, 11, ZEL_DEPTH_32F, 3, ZEL_ORDER_PLANE, 22);
             // 13 * 5/2 = 32.5 and 11 * 5/2 = 27.5, rounded down as well.
             TestImage dst = image(32, 27, ZEL_DEPTH_32F, 3, ZEL_ORDER_PLANE, 23);
             zelResize(src.header(), dst.header(), 5, 2, 5, 2, ZEL_INTER_NN);
             return checksum(kBasis, dst);
         }},
        {"resize 8u super 2/3",
         [] {
             TestImage src = image(45, 30, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 24);
             // Super-sampling is used in this list for reductions only; the grid also asks for it
             // when enlarging.
             TestImage dst = image(30, 20, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 25);
             zelResize(src.header(), dst.header(), 2, 3, 2, 3, ZEL_INTER_SUPER);
             return checksum(kBasis, dst);
         }},
        {"decimate blur 8u c3 1/2 3x3",
         [] {
             TestImage src = image(42, 30, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 26);
             TestImage dst = image(21, 15, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 27);
             zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_LINEAR, 3, 3);
             return checksum(kBasis, dst);
         }},
        {"decimate blur 32f 2/3 cubic 5x5",
         [] {
             TestImage src = image(36, 27, ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 28);
             TestImage dst = image(24, 18, ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 29);
             zelDecimateBlur(src.header(), dst.header(), 2, 3, 2, 3, ZEL_INTER_CUBIC, 5, 5);
             return checksum(kBasis, dst);
         }},
        {"warp quad 8u c3 linear",
         [] {
             TestImage src = image(40, 30, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 30);
             TestImage dst = image(40, 30, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 31);
             // Opposite corners add up to (36, 29.25) and (38, 29.5). For a parallelogram the sums
             // would be equal, so this quad needs a real perspective and not just an affine map.
             const double quad[4][2] = {{2.5, 1.25}, {37.0, 4.0}, {33.5, 28.0}, {1.0, 25.5}};
             zelWarpPerspectiveQ(src.header(), dst.header(), quad, 0, ZEL_INTER_LINEAR);
             return checksum(kBasis, dst);
         }},
        {"warp matrix 32f cubic inverse",
         [] {
             TestImage src = image(32, 32, ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 32);
             TestImage dst = image(28, 26, ZEL_DEPTH_32F, 1, ZEL_ORDER_PIXEL, 33);
             // The small terms in the bottom row make the divisor vary over the image, from 1 at
             // the origin to 1.015 at (10, 10).
             const double m[3][3] = {{0.9, 0.1, 1.5}, {-0.05, 1.1, 0.75}, {0.001, 0.0005, 1.0}};
             zelWarpPerspective(src.header(), dst.header(), m, 1, ZEL_INTER_CUBIC);
             return checksum(kBasis, dst);
         }},
        {"warp quad 16u nn edge blend",
         [] {
             TestImage src = image(30, 30, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 34);
             TestImage dst = image(30, 30, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 35);
             const double quad[4][2] = {{4.0, 3.0}, {26.5, 1.0}, {28.0, 27.0}, {2.0, 24.0}};
             zelWarpPerspectiveQ(src.header(), dst.header(), quad, 0,
                                 ZEL_INTER_NN + ZEL_EDGE_BLEND);
             return checksum(kBasis, dst);
         }},
        {"yuv 8u planar to pixel",
         [] {
             TestImage src = image(35, 9, ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE, 36);
             // Both fields are marked as YUV before the conversion; four characters are copied,
             // without a terminating null.
             std::memcpy(src->colorModel, "YUV ", 4);
             std::memcpy(src->channelSeq, "YUV ", 4);
             TestImage dst = image(35, 9, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 37);
             // Asks for blue first. The 32f call below leaves the sequence the image was made
             // with, so the two cover different channel orders if that default is not BGR.
             std::memcpy(dst->channelSeq, "BGR ", 4);
             zelYUV2RGB(src.header(), dst.header());
             return checksum(kBasis, dst);
         }},
        {"yuv 32f pixel",
         [] {
             TestImage src = image(17, 13, ZEL_DEPTH_32F, 3, ZEL_ORDER_PIXEL, 38);
             std::memcpy(src->colorModel, "YUV ", 4);
             std::memcpy(src->channelSeq, "YUV ", 4);
             TestImage dst = image(17, 13, ZEL_DEPTH_32F, 3, ZEL_ORDER_PIXEL, 39);
             zelYUV2RGB(src.header(), dst.header());
             return checksum(kBasis, dst);
         }},
        {"copy 8u both masked",
         [] {
             TestImage src = image(30, 20, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 50);
             // The masks are deliberately not the size of their images: 28 x 20 on a 30 x 20
             // source, and 30 x 18 on a 30 x 22 destination. The area that both images and both
             // masks cover is 28 x 18.
             src.setMask(mask(28, 20, 51));
             TestImage dst = image(30, 22, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 52);
             dst.setMask(mask(30, 18, 53));
             zelCopy(src.header(), dst.header());
             return checksum(kBasis, dst);
         }},
        {"blur 8u tiled source, masked destination",
         [] {
             TestImage plain = image(41, 26, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 54);
             TestImage src = TestImage::tiledFrom(plain, 16, 8);
             // Wrapping takes pixels beyond one edge from the opposite one, so a window at the
             // left edge needs the last tile column, which has only 41 - 32 = 9 columns inside the
             // image.
             zelSetBorderMode(src.header(), ZEL_BORDER_WRAP, ZEL_SIDE_ALL, 0);
             TestImage dst = image(41, 26, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 55);
             dst.setMask(mask(41, 26, 56));
             zelBlur(src.header(), dst.header(), 3, 5, 1, 2);
             return checksum(kBasis, dst);
         }},
        {"resize 8u linear source mask, tiled destination",
         [] {
             TestImage src = image(20, 15, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 57);
             // The mask is on the source here, at source size, while the destination has none.
             src.setMask(mask(20, 15, 58));
             TestImage plain = image(40, 30, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 59);
             TestImage dst = TestImage::tiledFrom(plain, 16, 16);
             zelResize(src.header(), dst.header(), 2, 1, 2, 1, ZEL_INTER_LINEAR);
             return checksum(kBasis, dst);
         }},
        {"decimate 8u nn tiled source, roi",
         [] {
             TestImage plain = image(50, 40, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 60);
             TestImage src = TestImage::tiledFrom(plain, 16, 8);
             // Half of the 40 x 30 region is 20 x 15, the destination's size. The region starts at
             // (5, 3), inside the first tile.
             src.setRoi(0, 5, 3, 40, 30);
             TestImage dst = image(20, 15, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 61);
             zelDecimate(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_NN);
             return checksum(kBasis, dst);
         }},
        {"decimate blur 16u tiled source",
         [] {
             TestImage plain = image(48, 32, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 62);
             TestImage src = TestImage::tiledFrom(plain, 16, 16);
             TestImage dst = image(24, 16, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 63);
             zelDecimateBlur(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_LINEAR, 3, 3);
             return checksum(kBasis, dst);
         }},
        {"warp quad 8u tiled source inverse",
         [] {
             TestImage plain = image(40, 32, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 64);
             TestImage src = TestImage::tiledFrom(plain, 16, 16);
             TestImage dst = image(30, 24, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 65);
             // The corners reach x = 36 and y = 30, inside the 40 x 32 source but beyond the 30 x
             // 24 destination. This is the quad call in this list that passes 1 for the direction;
             // the others pass 0.
             const double quad[4][2] = {{3.0, 2.0}, {36.0, 5.0}, {34.0, 30.0}, {1.5, 27.0}};
             zelWarpPerspectiveQ(src.header(), dst.header(), quad, 1, ZEL_INTER_LINEAR);
             return checksum(kBasis, dst);
         }},
        {"yuv 16u tiled destination",
         [] {
             TestImage src = image(30, 20, ZEL_DEPTH_16U, 3, ZEL_ORDER_PIXEL, 66);
             std::memcpy(src->colorModel, "YUV ", 4);
             std::memcpy(src->channelSeq, "YUV ", 4);
             // Larger than the 30 x 20 source, so a strip of 6 columns and 4 rows has no source
             // pixels.
             TestImage plain = image(36, 24, ZEL_DEPTH_16U, 3, ZEL_ORDER_PIXEL, 67);
             TestImage dst = TestImage::tiledFrom(plain, 16, 8);
             zelYUV2RGB(src.header(), dst.header());
             return checksum(kBasis, dst);
         }},
        {"resize 8u super tiled source and destination",
         [] {
             TestImage plain = image(48, 36, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 68);
             TestImage src = TestImage::tiledFrom(plain, 16, 8);
             // The same tile size on both sides at a ratio of 1/2: one full destination tile
             // corresponds to 2 x 2 source tiles.
             TestImage dst =
                 TestImage::tiledFrom(image(24, 18, ZEL_DEPTH_8U, 3, ZEL_ORDER_PIXEL, 69), 16, 8);
             zelResize(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_SUPER);
             return checksum(kBasis, dst);
         }},
        // Failing on purpose.
        {"blur depths differ",
         [] {
             // The destination is still checksummed after a failure, so a refused call that had
             // already written something would be noticed.
             TestImage src = image(16, 16, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 40);
             TestImage dst = image(16, 16, ZEL_DEPTH_16U, 1, ZEL_ORDER_PIXEL, 41);
             zelBlur(src.header(), dst.header(), 3, 3, 1, 1);
             return checksum(kBasis, dst);
         }},
        {"resize invalid alignment",
         [] {
             TestImage src = image(16, 16, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 42);
             // Changed after the image was made, so the buffer is laid out properly and only the
             // header is invalid.
             src->rowAlign = 3;
             TestImage dst = image(24, 24, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 43);
             zelResize(src.header(), dst.header(), 3, 2, 3, 2, ZEL_INTER_LINEAR);
             return checksum(kBasis, dst);
         }},
        {"decimate failing source tile",
         [] {
             TestImage plain = image(48, 32, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 44);
             TestImage src = TestImage::tiledFrom(plain, 16, 16);
             // One of the 3 x 2 source tiles is made to fail while the others work, so whatever
             // the operation wrote before or around the failure is part of the checksum.
             src.tiles().fail(1, 1);
             TestImage dst = image(24, 16, ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL, 45);
             zelDecimate(src.header(), dst.header(), 1, 2, 1, 2, ZEL_INTER_NN);
             return checksum(kBasis, dst);
         }},
        {"header refused",
         [] {
             ZelImage *h = zelCreateImageHeader(3, 0, 12, "RGB", "BGR", 0, 0, 4, 8, 8, nullptr,
                                                nullptr, nullptr, nullptr);
             // There is no destination to hash here. kBasis stands for the expected refusal and 0
             // for a header that was created after all; the reports tell the rest.
             return h == nullptr ? kBasis : 0;
         }},
    };
    return all;
}

// Runs one call from a clean status. The reports reach `sink` (anything
// with clear() and all(), such as a ReportCapture) through the callback the
// caller installed.
template <class Sink>
Result run(const Call &c, Sink &sink) {
    // The sink may be shared by a whole list, so without this a result would also hold the reports
    // of the calls before it.
    sink.clear();
    // A failing call leaves its status recorded, and the next result would show it if it were not
    // reset here.
    ownSetStatus(ZEL_STS_OK);
    Result r;
    r.checksum = c.run();
    // Read only after the closure has returned, so the status and reports also take in anything
    // raised while its images were made, hashed or destroyed.
    r.status = ownGetStatus();
    r.reports = sink.all();
    return r;
}

// A list of calls on the calling thread with a capturing callback; the
// hand-written set by default.
inline std::vector<Result> runAll(const std::vector<Call> &list = calls()) {
    std::vector<Result> out;
    // Must live as long as the loop, since reports reach it through the callback. One capture is
    // enough, because run() clears it before each call and copies the reports out afterwards.
    ReportCapture capture;
    for (const Call &c : list) out.push_back(run(c, capture));
    return out;
}

}  // namespace callset

#endif
