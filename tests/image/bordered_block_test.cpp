/*
 * Tests the functions that copy a rectangle of an image, extended past its edges by a border rule
 * for each side, into a row-aligned block. The main test draws images, rules and rectangles at
 * random and compares the library with a slow model: modelSource finds the pixel or the constant
 * side for one position, modelConstant converts the constant, and modelBlock packs the result into
 * rows and planes. fetch brings a library block into the same Block form, so steps and bytes
 * compare directly. The other tests use small images with expected pixels worked out by hand,
 * count tile requests, or provoke failures.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "frame/memory.h"
#include "image/image.h"
#include "images.h"
#include "tile_log.h"

namespace {

// Indexes into borderModes and borderValues, so the order must match the header's.
enum { kTop, kBottom, kLeft, kRight };

// Coordinate i folded into 0 ... n - 1 by a non-constant mode.
int64_t fold(int mode, int64_t i, int64_t n) {
    // Positions inside the image are kept whatever the mode.
    if (i >= 0 && i < n) return i;
    switch (mode) {
    case ZEL_BORDER_REPLICATE: return i < 0 ? 0 : n - 1;
    case ZEL_BORDER_REFLECT: {  // period 2n, edge repeated
        // The remainder in C++ takes the sign of i, so 2n is added and the remainder taken again
        // to land in 0 ... 2n - 1. The second half of the period runs backwards. With n = 5, i = 5
        // gives m = 5 and then 4; i = -1 gives m = 9 and then 0.
        const int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    // Wrap, with the same correction for negative i: for n = 6, i = -1 gives -1 + 6 = 5.
    default: return ((i % n) + n) % n;
    }
}

// The pixel of block position (X, Y) in image coordinates, pixel by pixel:
// true with (sx, sy) set for an image pixel, false with the side set for a
// constant.
bool modelSource(const ZelImage &im, int64_t X, int64_t Y, int64_t *sx, int64_t *sy, int *side) {
    const int64_t W = im.width, H = im.height;
    // Uses the two low bits of the stored mode, so 7 acts as 3. The random test sets higher bits
    // to check that the library ignores them as well.
    auto mode = [&](int s) { return im.borderModes[s] & 3; };
    // Rows above or below the image are settled first, so the corners belong to the top or bottom
    // side. Its mode then folds X too, and the left and right rules are not looked at. Swapping
    // the two tests would change each corner whose sides have different rules.
    if (Y < 0 || Y >= H) {
        const int s = Y < 0 ? kTop : kBottom;
        if (mode(s) == ZEL_BORDER_CONSTANT) {
            *side = s;
            return false;
        }
        *sy = fold(mode(s), Y, H);
        *sx = mode(s) == ZEL_BORDER_REPLICATE ? std::min(std::max<int64_t>(X, 0), W - 1)
                                              : fold(mode(s), X, W);
        return true;
    }
    *sy = Y;
    // Reached only for rows inside the image, so the left and right rules cover just the areas
    // directly beside it.
    if (X < 0 || X >= W) {
        const int s = X < 0 ? kLeft : kRight;
        if (mode(s) == ZEL_BORDER_CONSTANT) {
            *side = s;
            return false;
        }
        *sx = fold(mode(s), X, W);
        return true;
    }
    *sx = X;
    return true;
}

// One channel value of a side's constant.
void modelConstant(const ZelImage &im, int side, unsigned char *out) {
    // Takes the stored value as it is and narrows it by dropping high bits: -300 in an 8-bit image
    // becomes 212.
    const int v = im.borderValues[side];
    switch (im.depth) {
    // Comparing with 0 rather than 1 matters for negative odd values, since -3 % 2 is -1.
    case ZEL_DEPTH_1U: out[0] = v % 2 != 0; break;
    case ZEL_DEPTH_8U:
    case ZEL_DEPTH_8S: out[0] = static_cast<unsigned char>(v); break;
    case ZEL_DEPTH_16U:
    case ZEL_DEPTH_16S: {
        // Signed and unsigned 16-bit images share this case, because the two stored bytes are the
        // same for both.
        const uint16_t u = static_cast<uint16_t>(v);
        std::memcpy(out, &u, 2);
        break;
    }
    case ZEL_DEPTH_32S: std::memcpy(out, &v, 4); break;
    default: {
        // A float image gets the integer converted to float, not its bit pattern.
        const float f = static_cast<float>(v);
        std::memcpy(out, &f, 4);
    }
    }
}

// A block as compared by the tests, whether built by the model or copied from the library. Empty
// bytes stand for a failed request.
struct Block {
    int step = 0;
    std::vector<unsigned char> bytes;  // planes x h rows of step bytes
};

// Bytes of one pixel in one plane (0 for bits) and the planes of an image.
int unitOf(const TestImage &im) {
    // Elements of a planar pixel lie in different planes, so its unit is one element; an
    // interleaved pixel is copied whole. Three 16-bit channels give 2 bytes planar and 6
    // interleaved.
    return im.planar() ? im.bytesPerElement() : im.bytesPerElement() * im.channels();
}
int planesOf(const TestImage &im) { return im.planar() ? im.channels() : 1; }

// Builds the expected block for any rectangle, one pixel at a time, from the border rules in the
// header of the plain image. It needs pixels in memory, since it reads them through bit() and
// address().
Block modelBlock(const TestImage &plain, int x, int y, int w, int h) {
    const ZelImage &im = *plain.header();
    const int unit = unitOf(plain), planes = planesOf(plain);
    const int elem = plain.bytesPerElement();
    // Bits are rounded up to whole bytes: 20 pixels take 3 bytes. A unit of 0 marks a 1-bit image
    // here and below.
    const int64_t rowBytes = unit == 0 ? (w + 7) / 8 : int64_t{w} * unit;
    Block b;
    // Rounds the row up to a multiple of rowAlign: 42 bytes with a rowAlign of 32 become 64.
    b.step = static_cast<int>((rowBytes + im.rowAlign - 1) / im.rowAlign * im.rowAlign);
    // Starts from zeros because row padding and unused bits of the last byte are compared as well,
    // and because bits are put in with OR below.
    b.bytes.assign(static_cast<size_t>(int64_t{b.step} * h * planes), 0);
    for (int p = 0; p < planes; ++p)
        for (int j = 0; j < h; ++j) {
            // Planes follow one another, h rows apart, so row j of plane p is row p * h + j of the
            // block.
            unsigned char *row = b.bytes.data() + (int64_t{p} * h + j) * b.step;
            for (int i = 0; i < w; ++i) {
                int64_t sx = 0, sy = 0;
                int side = 0;
                // Room for one unit. The largest in kFormats is four 32-bit channels, 16 bytes.
                unsigned char px[64];
                if (modelSource(im, int64_t{x} + i, int64_t{y} + j, &sx, &sy, &side)) {
                    if (unit == 0)
                        px[0] = static_cast<unsigned char>(
                            plain.bit(static_cast<int>(sx), static_cast<int>(sy)));
                    else
                        std::memcpy(px,
                                    plain.address(static_cast<int>(sx), static_cast<int>(sy), p),
                                    static_cast<size_t>(unit));
                } else {
                    // Writes one element, which the loop below repeats for the other channels of
                    // an interleaved pixel. The test for elem > 0 comes first because a 1-bit
                    // image has elem 0, which would otherwise be a divisor.
                    modelConstant(im, side, px);
                    for (int c = 1; elem > 0 && c < unit / elem; ++c)
                        std::memcpy(px + c * elem, px, static_cast<size_t>(elem));
                }
                // The leftmost pixel goes into the highest bit of a byte: i = 10 lands in byte 1,
                // at bit 7 - 2 = 5.
                if (unit == 0)
                    row[i >> 3] =
                        static_cast<unsigned char>(row[i >> 3] | (px[0] << (7 - (i & 7))));
                else std::memcpy(row + int64_t{i} * unit, px, static_cast<size_t>(unit));
            }
        }
    return b;
}

// The library's block, copied out and released; empty bytes when null.
Block fetch(const ZelImage *image, int x, int y, int w, int h, int planes) {
    Block b;
    // The block belongs to the caller, who frees it with ownFree. Its size is not returned, so the
    // number of planes is passed in to work it out from the step.
    char *data = ownGetBorderedBlock(image, x, y, w, h, &b.step);
    if (data == nullptr) return b;
    const size_t size = static_cast<size_t>(int64_t{b.step} * h * planes);
    b.bytes.assign(data, data + size);
    // The slack after the last plane is there and clear.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(data[size + k], 0);
    ownFree(data);
    return b;
}

struct Format {
    int depth, nChannels, order;
};

// Takes in the seven depths, with both pixel orders among the multi-channel formats. The 1-bit
// format has one channel because a header with more is refused.
const Format kFormats[] = {
    {ZEL_DEPTH_1U, 1, ZEL_ORDER_PIXEL},  {ZEL_DEPTH_8U, 1, ZEL_ORDER_PIXEL},
    {ZEL_DEPTH_8U, 3, ZEL_ORDER_PLANE},  {ZEL_DEPTH_8S, 2, ZEL_ORDER_PIXEL},
    {ZEL_DEPTH_16U, 3, ZEL_ORDER_PIXEL}, {ZEL_DEPTH_16S, 2, ZEL_ORDER_PLANE},
    {ZEL_DEPTH_32S, 1, ZEL_ORDER_PIXEL}, {ZEL_DEPTH_32S, 3, ZEL_ORDER_PLANE},
    {ZEL_DEPTH_32F, 4, ZEL_ORDER_PIXEL}, {ZEL_DEPTH_32F, 2, ZEL_ORDER_PLANE},
};

// Random images, border rules, rectangles and tile sizes: the block of a
// plain image and of the same image in tiles both equal the pixel-by-pixel
// model, and every delivered tile is released.
TEST(BorderedBlock, MatchesPixelModelPlainAndTiled) {
    // A fixed seed, so that a failure comes back on the next run. Adding or removing a draw shifts
    // the cases that follow it.
    std::mt19937 rng(2024);
    const int aligns[] = {4, 8, 16, 32};
    for (const Format &f : kFormats) {
        for (int round = 0; round < 60; ++round) {
            ImageShape shape;
            // Mostly small images, so that blocks reach several periods past
            // the edges; every tenth one large enough for long runs and many
            // tiles.
            const int span = round % 10 == 0 ? 150 : 20;
            shape.width = 1 + static_cast<int>(rng() % span);
            shape.height = 1 + static_cast<int>(rng() % span);
            shape.depth = f.depth;
            shape.nChannels = f.nChannels;
            shape.dataOrder = f.order;
            // Drawn apart from the format, so the padding at the end of the rows varies between
            // rounds of one format.
            shape.rowAlign = aligns[rng() % 4];
            const int W = shape.width, H = shape.height;
            TestImage plain = TestImage::make(shape).randomize(rng());
            int modes[4], values[4];
            for (int s = 0; s < 4; ++s) {
                // High bits of a stored mode are ignored.
                modes[s] = static_cast<int>(rng() % 4) + (rng() % 5 == 0 ? 4 : 0);
                // Runs from -300 to 299, past both ends of the 8-bit ranges. The values go
                // straight into the header because zelSetBorderMode would clamp them, and the
                // narrowing would then go untested.
                values[s] = static_cast<int>(rng() % 600) - 300;
                plain->borderModes[s] = modes[s];
                plain->borderValues[s] = values[s];
            }
            // Tile width and height are each 8, 16 or 24, so images of the small span often end in
            // a partly used tile or fit into one.
            TestImage tiled = TestImage::tiledFrom(plain, 8 * (1 + static_cast<int>(rng() % 3)),
                                                   8 * (1 + static_cast<int>(rng() % 3)));
            // The two headers need the same rules, since both blocks are compared with the one
            // model built from plain.
            std::memcpy(tiled->borderModes, plain->borderModes, sizeof modes);
            std::memcpy(tiled->borderValues, plain->borderValues, sizeof values);
            for (int k = 0; k < 6; ++k) {
                // Starts between 2W + 4 before the image and 2W + 3 after its first column. With a
                // width of up to 3W + 6 a block can miss the image, cut one edge or span it with
                // several periods on both sides. For W = 10, x runs from -24 to 23 and w from 1 to
                // 36.
                int x = static_cast<int>(rng() % (4 * W + 8)) - 2 * W - 4;
                int y = static_cast<int>(rng() % (4 * H + 8)) - 2 * H - 4;
                if (k == 5) {  // many periods away
                    // Moves by up to 50 whole image widths either way, which tests the folding of
                    // far coordinates.
                    x += W * (static_cast<int>(rng() % 101) - 50);
                    y += H * (static_cast<int>(rng() % 101) - 50);
                }
                const int w = 1 + static_cast<int>(rng() % (3 * W + 6));
                const int h = 1 + static_cast<int>(rng() % (3 * H + 6));
                const Block want = modelBlock(plain, x, y, w, h);
                const Block got = fetch(plain.header(), x, y, w, h, planesOf(plain));
                const Block gotTiled = fetch(tiled.header(), x, y, w, h, planesOf(plain));
                const auto where = ::testing::Message()
                                   << "depth " << f.depth << " order " << f.order << " image " << W
                                   << "x" << H << " modes " << modes[0] << modes[1] << modes[2]
                                   << modes[3] << " block (" << x << "," << y << ") " << w << "x"
                                   << h;
                // The step comes first, since bytes laid out with different steps would differ for
                // that reason alone.
                ASSERT_EQ(got.step, want.step) << where;
                ASSERT_EQ(got.bytes, want.bytes) << where;
                ASSERT_EQ(gotTiled.step, want.step) << where;
                ASSERT_EQ(gotTiled.bytes, want.bytes) << where << " tiled";
                ASSERT_TRUE(tilesBalanced(tiled.tiles())) << where;
                // Filled into a buffer of the size given for its columns, the
                // block of the image in memory is the same and allocates
                // nothing; a buffer a byte short is refused.
                const int bytes = ownBorderedBlockBytes(plain.header(), x, w, h);
                ASSERT_GT(bytes, 0) << where;
                OwnBlock buffer(ownMalloc(bytes));
                ASSERT_TRUE(buffer);
                Block filled;
                // Placed after the buffer's own ownMalloc, so that the count read below covers the
                // fill alone.
                ownSetAllocFailureForTest(0);
                ASSERT_TRUE(ownFillBorderedBlock(plain.header(), x, y, w, h, buffer.as<char>(),
                                                 bytes, &filled.step))
                    << where;
                EXPECT_EQ(ownAllocCountForTest(), 0) << where;
                // Takes as many bytes as the model has, whatever further room the buffer size
                // includes.
                filled.bytes.assign(buffer.as<char>(), buffer.as<char>() + want.bytes.size());
                ASSERT_EQ(filled.step, want.step) << where;
                ASSERT_EQ(filled.bytes, want.bytes) << where << " filled";
                EXPECT_FALSE(ownFillBorderedBlock(plain.header(), x, y, w, h, buffer.as<char>(),
                                                  bytes - 1, &filled.step))
                    << where;
            }
        }
    }
}

// An 8-bit image whose pixel (x, y) holds 16 y + x.
struct CodedImage {
    // W and H stay below 16, so no two pixels share a code. The highest is 16 * 4 + 5 = 69, which
    // keeps the constants 77 and 200 apart from them.
    static constexpr int W = 6, H = 5;
    TestImage image = TestImage::make(W, H);
    CodedImage() {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) image.at<uint8_t>(x, y) = static_cast<uint8_t>(code(x, y));
    }
    static int code(int x, int y) { return 16 * y + x; }
    // Block pixel (i, j) of the request.
    std::vector<std::vector<int>> block(int x, int y, int w, int h) {
        const Block b = fetch(image.header(), x, y, w, h, 1);
        std::vector<std::vector<int>> rows(static_cast<size_t>(h), std::vector<int>(w));
        // A failed request leaves the rows at zero, so the tests can index the result without
        // checking for null.
        for (int j = 0; j < h && !b.bytes.empty(); ++j)
            for (int i = 0; i < w; ++i) rows[j][i] = b.bytes[static_cast<size_t>(j * b.step + i)];
        return rows;
    }
    // Sets one side and leaves the others. In a new header they have mode 0 and value 0.
    void rule(int side, int mode, int value = 0) {
        image->borderModes[side] = mode;
        image->borderValues[side] = value;
    }
};

TEST(BorderedBlock, BlockInsideTheImageHoldsItsPixels) {
    CodedImage im;
    const auto b = im.block(1, 2, 4, 3);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b[j][i], CodedImage::code(1 + i, 2 + j));
}

TEST(BorderedBlock, TopReplicateWithLeftConstant) {
    CodedImage im;
    im.rule(kTop, ZEL_BORDER_REPLICATE);
    im.rule(kLeft, ZEL_BORDER_CONSTANT, 200);
    // Covers image columns and rows -2 ... 1. The first two rows lie above the image, so their
    // left part is a corner and follows the top rule.
    const auto b = im.block(-2, -2, 4, 4);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) EXPECT_EQ(b[j][i], CodedImage::code(0, 0));
    // These are image rows 0 and 1. Here the left rule holds, and its constant fills the two
    // columns before pixel (0, j - 2).
    for (int j = 2; j < 4; ++j) {
        EXPECT_EQ(b[j][0], 200);
        EXPECT_EQ(b[j][1], 200);
        EXPECT_EQ(b[j][2], CodedImage::code(0, j - 2));
    }
}

TEST(BorderedBlock, ReflectRepeatsTheEdge) {
    CodedImage im;
    const int W = CodedImage::W, H = CodedImage::H;
    im.rule(kBottom, ZEL_BORDER_REFLECT);
    const auto below = im.block(1, H, 1, H + 1);  // image rows H ... 2H
    // Image row 5 mirrors to row 4, row 9 to row 0, and row 10 starts the next period at row 0
    // again. Row 0 therefore shows up twice running, in block rows H - 1 and H.
    EXPECT_EQ(below[0][0], CodedImage::code(1, H - 1));
    EXPECT_EQ(below[1][0], CodedImage::code(1, H - 2));
    EXPECT_EQ(below[H - 1][0], CodedImage::code(1, 0));
    EXPECT_EQ(below[H][0], CodedImage::code(1, 0));
    im.rule(kLeft, ZEL_BORDER_REFLECT);
    // Columns -3, -2 and -1 mirror to 2, 1 and 0, followed by the real column 0.
    const auto left = im.block(-3, 0, W + 3, 1);
    EXPECT_EQ(left[0][0], CodedImage::code(2, 0));
    EXPECT_EQ(left[0][1], CodedImage::code(1, 0));
    EXPECT_EQ(left[0][2], CodedImage::code(0, 0));
    EXPECT_EQ(left[0][3], CodedImage::code(0, 0));
}

TEST(BorderedBlock, WrapIsPeriodic) {
    CodedImage im;
    const int W = CodedImage::W, H = CodedImage::H;
    im.rule(kRight, ZEL_BORDER_WRAP);
    // The block starts beyond the right edge and does not touch the image: column 8 wraps to 8 - 6
    // = 2.
    EXPECT_EQ(im.block(W + 2, 1, 3, 1)[0][0], CodedImage::code(2, 1));
    im.rule(kBottom, ZEL_BORDER_WRAP);
    EXPECT_EQ(im.block(3, H, 1, 1)[0][0], CodedImage::code(3, 0));
    im.rule(kLeft, ZEL_BORDER_WRAP);
    EXPECT_EQ(im.block(-1, 0, 1, 1)[0][0], CodedImage::code(W - 1, 0));
}

TEST(BorderedBlock, ConstantAndReplicateCorners) {
    CodedImage im;
    const int W = CodedImage::W, H = CodedImage::H;
    // The block below lies wholly under the image and starts left of it, so it shows that the
    // bottom constant fills the corner area too.
    im.rule(kBottom, ZEL_BORDER_CONSTANT, 77);
    for (const auto &row : im.block(-4, H + 3, 9, 2))
        for (int v : row) EXPECT_EQ(v, 77);
    for (int s = 0; s < 4; ++s) im.rule(s, ZEL_BORDER_REPLICATE);
    // Two pixels wider than the image on each side. Image column W is therefore block column W +
    // 2, and the last two rows and columns form the lower right corner.
    const auto b = im.block(-2, -2, W + 4, H + 4);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(b[j][i], CodedImage::code(0, 0));
            EXPECT_EQ(b[H + 2 + j][W + 2 + i], CodedImage::code(W - 1, H - 1));
        }
}

TEST(BorderedBlock, BitImageConstantUsesTheLowestBit) {
    TestImage mask = TestImage::make(9, 3, ZEL_DEPTH_1U).randomize(7);
    for (const int value : {2, 3}) {
        for (int s = 0; s < 4; ++s) mask->borderValues[s] = value;
        // Row -1 lies above the image, so the top constant fills the row whatever x is. The modes
        // keep their default, constant. The odd value 3 gives ones and 2 gives zeros; the last 4
        // of the 20 bits sit in the high half of the third byte, hence 0xF0, and the fourth byte
        // is padding.
        const Block b = fetch(mask.header(), -5, -1, 20, 1, 1);
        ASSERT_FALSE(b.bytes.empty());
        // 20 bits, all outside; the rest of the row stays clear.
        EXPECT_EQ(b.bytes[0], value == 3 ? 0xFF : 0);
        EXPECT_EQ(b.bytes[1], value == 3 ? 0xFF : 0);
        EXPECT_EQ(b.bytes[2], value == 3 ? 0xF0 : 0);
        EXPECT_EQ(b.bytes[3], 0);
    }
}

TEST(BorderedBlock, FailedTileGivesNullAndReleasesEveryDeliveredTile) {
    std::mt19937 rng(5);
    for (int round = 0; round < 30; ++round) {
        TestImage tiled = TestImage::tiledFrom(
            TestImage::make(40, 30, ZEL_DEPTH_16U, 2, round % 2 ? ZEL_ORDER_PLANE : ZEL_ORDER_PIXEL)
                .randomize(rng()),
            8, 8);
        // Neither mode is the constant one, so the areas outside the image are made from its
        // pixels as well.
        const int modes[4] = {2, 3, 2, 3};
        std::memcpy(tiled->borderModes, modes, sizeof modes);
        // The 40 by 30 image has five columns and four rows of 8 by 8 tiles, the last row partly
        // used, so the draw can pick any of the 20.
        tiled.tiles().fail(static_cast<int>(rng() % 5), static_cast<int>(rng() % 4));
        int step = 0;
        // Every tile is needed by this block.
        char *block = ownGetBorderedBlock(tiled.header(), -45, -35, 130, 100, &step);
        EXPECT_EQ(block, nullptr);
        // Does nothing when the test passes; it frees the block if one came back against
        // expectation.
        ownFree(block);
        EXPECT_TRUE(tilesBalanced(tiled.tiles()));
        // Without this a run that was given no tiles would count as balanced too.
        EXPECT_GT(tiled.tiles().releases(), 0);
    }
}

TEST(BorderedBlock, EachTileIsRequestedOncePerBandInside) {
    TestImage tiled =
        TestImage::makeTiled(TestImage::make(64, 64, ZEL_DEPTH_8U, 3).shape(), 16, 16);
    int step = 0;
    char *block = ownGetBorderedBlock(tiled.header(), 5, 7, 40, 30, &step);
    ASSERT_NE(block, nullptr);
    ownFree(block);
    // Columns 5 ... 44 touch tile columns 0 to 2 and rows 7 ... 36 touch tile rows 0 to 2. Nine
    // requests mean that a tile is fetched once and not again for each pixel row.
    EXPECT_EQ(tiled.tiles().requests(ZEL_TILE_READ), 3 * 3);
    EXPECT_TRUE(tilesBalanced(tiled.tiles()));
}

TEST(BorderedBlock, RefusesBadLayoutsAndSizesThatCannotBeHad) {
    TestImage plain = TestImage::make(8, 8);
    int step = 0;
    struct Bad {
        int order, depth, rowAlign, w, h;
    };
    // Three bad header fields, then sizes: 2^16 by 2^16 bytes is 2^32, a row of INT_MAX bytes
    // rounds up to 2^31, and a width of 0 is empty. The last three have a good header, so the
    // refusal comes from the size alone.
    const Bad cases[] = {
        {2, ZEL_DEPTH_8U, 4, 4, 4},
        {ZEL_ORDER_PIXEL, 12, 4, 4, 4},
        {ZEL_ORDER_PIXEL, ZEL_DEPTH_8U, 12, 4, 4},
        {ZEL_ORDER_PIXEL, ZEL_DEPTH_8U, 4, 1 << 16, 1 << 16},
        {ZEL_ORDER_PIXEL, ZEL_DEPTH_8U, 4, INT_MAX, 1},
        {ZEL_ORDER_PIXEL, ZEL_DEPTH_8U, 4, 0, 4},
    };
    for (const Bad &c : cases) {
        // A copy of the header, so the changes of one case do not reach the next or the image
        // itself, which still owns the pixels.
        ZelImage h = *plain.header();
        h.dataOrder = c.order;
        h.depth = c.depth;
        h.rowAlign = c.rowAlign;
        EXPECT_EQ(ownGetBorderedBlock(&h, -3, -3, c.w, c.h, &step), nullptr);
    }
}

}  // namespace
