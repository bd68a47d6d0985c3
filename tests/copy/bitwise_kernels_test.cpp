// The byte and bit runs and the bitwise kernels against element-by-element
// references, over random offsets, widths, ROIs, channel selections and
// masks. Every destination is compared whole, so a write outside the
// processed rectangle shows; sources of the run tests are sized to the last
// byte they may read, so the sanitizer build catches a read past a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "copy/bit_access.h"
#include "copy/bitwise.h"
#include "cpu_levels.h"
#include "images.h"

namespace {

// Draws random operands from fixed seeds, works out the expected destination one bit, byte or
// element at a time, runs the library routine and compares whole buffers. The first half drives
// the byte and bit runs through raw pointers and offsets; the second half drives the image
// kernels, picked by depth and masking, through image headers with regions, selected channels and
// alpha. Expected buffers in the random tests start as copies of the destination, so whatever the
// routine must leave alone is checked along with what it must write.
enum class Op { And, Or, Xor, Copy };

// Bit 0 is the highest bit of byte 0. Position 10 is in byte 1, shifted down by 7 - 2 = 5, which
// matches the mask 0x80 >> 2 = 0x20 in refSetBit.
int refBit(const std::vector<unsigned char> &v, int64_t pos) {
    return (v[pos >> 3] >> (7 - (pos & 7))) & 1;
}
void refSetBit(std::vector<unsigned char> &v, int64_t pos, int b) {
    const unsigned char m = static_cast<unsigned char>(0x80u >> (pos & 7));
    v[pos >> 3] = static_cast<unsigned char>(b ? (v[pos >> 3] | m) : (v[pos >> 3] & ~m));
}
// Xor ignores b and applies the lowest pattern bit to each bit of the run, whatever the rest of
// the pattern holds.
int applyBit(Op op, int a, int b, uint32_t pattern) {
    switch (op) {
    case Op::And: return a & b;
    case Op::Or: return a | b;
    case Op::Xor: return a ^ static_cast<int>(pattern & 1);
    default: return a;
    }
}

// A heap block of exactly n bytes, so that the sanitizer sees any read past it.
struct Exact {
    // An empty input still gets one byte, so the pointer is valid, and skips the copy because
    // data() may be null.
    explicit Exact(const std::vector<unsigned char> &v) : p(new char[v.size() ? v.size() : 1]) {
        if (!v.empty()) std::memcpy(p.get(), v.data(), v.size());
    }
    std::unique_ptr<char[]> p;
};

std::vector<unsigned char> randomBytes(std::mt19937 &g, size_t n) {
    std::vector<unsigned char> v(n);
    for (auto &b : v) b = static_cast<unsigned char>(g() >> 24);
    return v;
}

// At every level (plain rows and the vector middles), widths long enough
// for the vector middles.
class BitRunLevels : public CpuLevelTest<> {};

TEST_P(BitRunLevels, EveryOpMatchesBitByBitReference) {
    {
        AtCpuLevel pin(level());
        std::mt19937 g(11);
        for (int iter = 0; iter < 1500; ++iter) {
            const Op op = static_cast<Op>(iter % 4);
            // Copies under a mask go through the masked AND and OR instead.
            const bool masked = (iter / 4) % 2 == 1 && op != Op::Copy;
            // Every third width may reach 1199, the others stay below 200. As 3 and 4 share no
            // factor, each operation gets long runs. A width of 0 must change nothing.
            const int W = static_cast<int>(g() % (iter % 3 == 0 ? 1200 : 200));
            const int aOff = g() % 16, bOff = g() % 16, mOff = g() % 16, dOff = g() % 16;
            const uint32_t pattern = g();
            // One row; sources end at the byte holding their last bit.
            auto need = [&](int off) { return static_cast<size_t>((off + W + 7) / 8); };
            const auto va = randomBytes(g, need(aOff)), vb = randomBytes(g, need(bOff));
            const auto vm = randomBytes(g, need(mOff));
            // The two extra bytes show a write past the last destination byte; offsets up to 15
            // also leave untouched bits before the run.
            auto vd = randomBytes(g, need(dOff) + 2);
            auto expect = vd;
            for (int x = 0; x < W; ++x) {
                if (masked && !refBit(vm, mOff + x)) continue;
                refSetBit(expect, dOff + x,
                          applyBit(op, refBit(va, aOff + x), refBit(vb, bOff + x), pattern));
            }
            Exact a(va), b(vb), m(vm);
            const char *pa = a.p.get(), *pb = b.p.get(), *pm = m.p.get();
            char *d = reinterpret_cast<char *>(vd.data());
            switch (op) {
            case Op::And:
                // There is a single row, so the row steps at the end can be 0: nothing ever
                // advances to a second row.
                if (masked)
                    bits::andBitsMasked(pa, pb, pm, d, aOff, bOff, mOff, dOff, W, 1, 0, 0, 0, 0);
                else ownAndBits(pa, pb, d, aOff, bOff, dOff, W, 1, 0, 0, 0);
                break;
            case Op::Or:
                if (masked)
                    bits::orBitsMasked(pa, pb, pm, d, aOff, bOff, mOff, dOff, W, 1, 0, 0, 0, 0);
                else ownOrBits(pa, pb, d, aOff, bOff, dOff, W, 1, 0, 0, 0);
                break;
            case Op::Xor:
                if (masked)
                    bits::xorBitsMasked(pa, pm, d, aOff, mOff, dOff, W, 1, 0, 0, 0, pattern);
                else ownXorBits(pa, d, aOff, dOff, W, 1, 0, 0, pattern);
                break;
            case Op::Copy: ownCopyBits(pa, d, aOff, dOff, W, 1, 0, 0); break;
            }
            ASSERT_EQ(vd, expect) << "op " << int(op) << " W " << W << " offsets " << aOff << ' '
                                  << bOff << ' ' << dOff << " masked " << masked;
        }
    }
}

ZEL_INSTANTIATE_ALL_CPU_LEVELS(BitRunLevels);

TEST(BitRuns, AndKeepsBitsAroundTheRun) {
    // Offsets 3, 5, 6 and 13 bits: destination bits 6 ... 18 change only.
    std::vector<unsigned char> a{0xFF, 0xFF, 0xFF}, b{0xFF, 0xFF, 0xFF};
    std::vector<unsigned char> d{0xAA, 0x55, 0xAA};
    // The three offsets differ within the byte, so source bits must be shifted into place:
    // destination bit 6 takes bit 3 of a and bit 5 of b. The destination bytes at both ends are
    // partly kept.
    ownAndBits(reinterpret_cast<char *>(a.data()), reinterpret_cast<char *>(b.data()),
               reinterpret_cast<char *>(d.data()), 3, 5, 6, 13, 1, 3, 3, 3);
    EXPECT_EQ(d[0], 0xAB);  // bits 0..5 kept (101010), 6..7 set
    EXPECT_EQ(d[1], 0xFF);
    EXPECT_EQ(d[2], 0xEA);  // bits 16..18 set, 19..23 kept (01010)
}

TEST(ByteRuns, MatchReferenceAtEveryAlignment) {
    std::mt19937 g(5);
    for (int iter = 0; iter < 2000; ++iter) {
        const int n = static_cast<int>(g() % 120), off = g() % 8, opi = g() % 3;
        const int esize = 1 << (g() % 3);
        uint32_t value = g();
        // The run takes a 32-bit pattern, so smaller elements are repeated to fill it: the 16-bit
        // value 0x1234 times 0x10001 is 0x12341234.
        const uint32_t pattern = esize == 1   ? (value & 0xFF) * 0x01010101u
                                 : esize == 2 ? (value & 0xFFFF) * 0x10001u
                                              : value;
        // Sources of exactly n bytes: the sanitizer build sees any read past the run.
        auto va = randomBytes(g, n), vb = randomBytes(g, n), vd = randomBytes(g, n + 16);
        auto expect = vd;
        for (int i = 0; i < n; ++i) {
            // The pattern starts with its lowest byte at the start of the run, not at an aligned
            // address. For 0x12341234, bytes 0 and 1 get 0x34 and 0x12 whatever off is.
            const unsigned char pb = static_cast<unsigned char>(pattern >> (8 * (i % 4)));
            expect[off + i] = static_cast<unsigned char>(opi == 0   ? va[i] & vb[i]
                                                         : opi == 1 ? va[i] | vb[i]
                                                                    : va[i] ^ pb);
        }
        Exact ea(va), eb(vb);
        const char *a = ea.p.get(), *b = eb.p.get();
        char *d = reinterpret_cast<char *>(vd.data()) + off;
        if (opi == 0) ownAndBytes(a, b, d, n);
        else if (opi == 1) ownOrBytes(a, b, d, n);
        else ownXorBytes(a, d, n, pattern);
        ASSERT_EQ(vd, expect) << "n " << n << " off " << off << " op " << opi;
    }
}

TEST(ByteRuns, XorOf16BitElementsStartingOffAlignment) {
    // Runs starting on any element boundary: every element XOR 0x1234.
    for (int start = 0; start < 8; ++start) {
        std::vector<uint16_t> v(64), out(64, 0);
        for (int i = 0; i < 64; ++i) v[i] = static_cast<uint16_t>(i * 977);
        // The length is in bytes, two per element. Starts 0 to 7 move the run by 0 to 14 bytes,
        // and the pattern must stay in step with the elements at each of them.
        ownXorBytes(reinterpret_cast<char *>(v.data() + start),
                    reinterpret_cast<char *>(out.data() + start), 2 * (64 - start), 0x12341234u);
        for (int i = start; i < 64; ++i) ASSERT_EQ(out[i], v[i] ^ 0x1234) << start << ' ' << i;
    }
}

TEST(MaskExpand, TableExpandsBitsToBytes) {
    EXPECT_EQ(kMaskExpand[0x00], 0u);
    EXPECT_EQ(kMaskExpand[0xFF], ~uint64_t(0));
    unsigned char bytes[8];
    // Copied to bytes to check the order in memory: 0xA1 is 10100001, and its highest bit must
    // land in the first byte, not in the highest byte of the integer.
    std::memcpy(bytes, &kMaskExpand[0xA1], 8);
    const unsigned char want[8] = {0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(bytes, want, 8), 0);
}

// ---- kernels ------------------------------------------------------------------

uint32_t rawGet(const TestImage &im, int x, int y, int c) {
    if (im.depth() == ZEL_DEPTH_1U) return static_cast<uint32_t>(im.bit(x, y));
    // Elements are treated as raw bits without sign extension. The unused upper bytes stay 0, and
    // the element lands in the low bytes on a little-endian machine.
    uint32_t v = 0;
    std::memcpy(&v, im.address(x, y, c), static_cast<size_t>(im.bytesPerElement()));
    return v;
}
void rawSet(TestImage &im, int x, int y, int c, uint32_t v) {
    if (im.depth() == ZEL_DEPTH_1U) return im.setBit(x, y, static_cast<int>(v & 1));
    std::memcpy(im.address(x, y, c), &v, static_cast<size_t>(im.bytesPerElement()));
}

struct Selection {
    int nCh, first, x, y, w, h;
};
// Processed channels and the clipped region of an image.
Selection select(const TestImage &im) {
    const ZelImage *h = im.header();
    Selection s{};
    // coi counts from 1 and 0 means no selection: coi 2 gives one channel with first = 1.
    if (h->roi && h->roi->coi > 0) {
        s.nCh = 1;
        s.first = h->roi->coi - 1;
    } else {
        // Alpha is left out of the count, and first stays 0, so this works for an alpha channel
        // that comes last, as the generated images have it.
        s.nCh = h->alphaChannel ? h->nChannels - 1 : h->nChannels;
    }
    if (h->roi) {
        s.x = h->roi->xOffset;
        s.y = h->roi->yOffset;
        // A region may start past the edge: x = 4 in an image 3 wide leaves -1, which the outer
        // max turns into an empty width.
        s.w = std::max(0, std::min(h->roi->width, h->width - s.x));
        s.h = std::max(0, std::min(h->roi->height, h->height - s.y));
    } else {
        s.w = h->width;
        s.h = h->height;
    }
    return s;
}

struct KernelCase {
    TestImage a, b, d;
    bool masked;
    TestImage mask;
};

TestImage randomImage(std::mt19937 &g, int depth, int nChannels, int alpha, int order, int W, int H,
                      int coi, bool roi) {
    ImageShape s;
    s.depth = depth;
    s.nChannels = nChannels;
    s.alphaChannel = alpha;
    s.dataOrder = order;
    s.width = W + static_cast<int>(g() % 4);
    s.height = H + static_cast<int>(g() % 3);
    s.rowAlign = 4 << (g() % 4);
    if (g() % 3 == 0)
        s.widthStep =
            static_cast<int>(testWidthStep(s.width, depth, nChannels, order, s.rowAlign)) +
            4 * static_cast<int>(g() % 3);
    TestImage im = TestImage::make(s);
    im.randomize(g());
    if (roi || coi > 0) {
        // Offsets and sizes are not fitted to the image, so regions may stick out on the right or
        // bottom or start outside it; clipping is part of what is tested.
        const int x = static_cast<int>(g() % 5), y = static_cast<int>(g() % 3);
        im.setRoi(coi, x, y, static_cast<int>(1 + g() % (s.width + 2)),
                  static_cast<int>(1 + g() % (s.height + 1)));
    }
    return im;
}

void expectKernelMatches(Op op, std::mt19937 &g, int depth) {
    const int order = depth == ZEL_DEPTH_1U ? ZEL_ORDER_PIXEL : static_cast<int>(g() % 2);
    const int W = 1 + static_cast<int>(g() % 40), H = 1 + static_cast<int>(g() % 4);
    const bool useCoi = depth != ZEL_DEPTH_1U && g() % 3 == 0;
    // The images must agree on the number of processed channels. With a selected channel that is
    // 1, even though each image then draws its own total of 1 to 4.
    const int nCh = depth == ZEL_DEPTH_1U || useCoi ? 1 : 1 + static_cast<int>(g() % 3);
    auto make = [&]() {
        if (depth == ZEL_DEPTH_1U) return randomImage(g, depth, 1, 0, order, W, H, 0, g() % 2);
        if (useCoi) {
            const int n = 1 + static_cast<int>(g() % 4);
            return randomImage(g, depth, n, 0, order, W, H, 1 + static_cast<int>(g() % n), true);
        }
        // The added last channel is alpha, so nCh channels are still processed and images with and
        // without alpha can be mixed in one case.
        if (g() % 3 == 0) return randomImage(g, depth, nCh + 1, nCh + 1, order, W, H, 0, g() % 2);
        return randomImage(g, depth, nCh, 0, order, W, H, 0, g() % 2);
    };
    TestImage a = make(), b = make(), d = make();
    const bool masked = g() % 2 == 0;
    TestImage mask = randomImage(g, ZEL_DEPTH_1U, 1, 0, 0, W, H, 0, g() % 2);
    const uint32_t value = g();
    const int bitsPer = depth & ~ZEL_DEPTH_SIGN;
    const uint32_t pattern = bitsPer == 1    ? ((value & 1) ? ~0u : 0u)
                             : bitsPer == 8  ? (value & 0xFF) * 0x01010101u
                             : bitsPer == 16 ? (value & 0xFFFF) * 0x10001u
                                             : value;
    // A separately drawn b would still shrink the common region and set the noCoi and alpha flags
    // below, although it is not an operand.
    if (op == Op::Xor) b = a.clone();  // the one-source kernel reads a only

    const Selection sa = select(a), sb = select(b), sd = select(d), sm = select(mask);
    const ZelImage *images[3] = {a.header(), b.header(), d.header()};
    int noCoi = 1, alpha = 0;
    for (const ZelImage *im : images) {
        if (im->roi && im->roi->coi > 0) noCoi = 0;
        if (im->alphaChannel) alpha = 1;
    }
    // Reference.
    TestImage expect = d.clone();
    // With equal layouts and no mask, And and Or are expected to run over the complete buffers,
    // row padding included. The choice here uses the library's own ownSameLayout;
    // WholeBufferOnlyWithoutCoveringRois checks both outcomes against fixed bytes.
    const bool whole =
        !masked && op != Op::Xor && ownSameLayout(a.header(), b.header(), d.header(), alpha);
    if (whole) {
        for (int i = 0; i < d->dataSize; ++i) {
            const unsigned char x = a.data()[i], y = b.data()[i];
            expect.data()[i] = static_cast<unsigned char>(op == Op::And ? x & y : x | y);
        }
    } else {
        // Each region keeps its own origin; only the size is shared, as the smallest width and
        // height of those taking part.
        int w = std::min({sa.w, sb.w, sd.w}), h = std::min({sa.h, sb.h, sd.h});
        if (masked) w = std::min(w, sm.w), h = std::min(h, sm.h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (masked && !mask.bit(sm.x + x, sm.y + y)) continue;
                for (int c = 0; c < sd.nCh; ++c) {
                    const uint32_t va = rawGet(a, sa.x + x, sa.y + y, sa.first + c);
                    const uint32_t vb = rawGet(b, sb.x + x, sb.y + y, sb.first + c);
                    const uint32_t r = op == Op::And  ? va & vb
                                       : op == Op::Or ? va | vb
                                                      : va ^ pattern;
                    // Only the element's own low bytes, or bit 0 for 1U, are stored, so the upper
                    // part of the XOR pattern drops out for small elements.
                    rawSet(expect, sd.x + x, sd.y + y, sd.first + c, r);
                }
            }
    }
    const ZelImage *m = masked ? mask.header() : nullptr;
    if (op == Op::Xor) {
        ownPickXorSKernel(depth, masked)(a.header(), d.header(), m, static_cast<int>(pattern),
                                         sa.first, sd.first, sa.nCh, noCoi, alpha);
    } else {
        BitwiseKernel k =
            op == Op::And ? ownPickAndKernel(depth, masked) : ownPickOrKernel(depth, masked);
        k(a.header(), b.header(), d.header(), m, sa.first, sb.first, sd.first, sa.nCh, noCoi,
          alpha);
    }
    ASSERT_EQ(d.bytes(), expect.bytes())
        << "depth " << depth << " op " << int(op) << " masked " << masked << " order " << order
        << " nCh " << sa.nCh << " noCoi " << noCoi << " alpha " << alpha << " whole " << whole;
    ASSERT_TRUE(d.guardsIntact());
}

TEST(BitwiseKernels, MatchElementReferenceOverRandomRegions) {
    std::mt19937 g(2024);
    for (int depth :
         {ZEL_DEPTH_1U, ZEL_DEPTH_8U, ZEL_DEPTH_8S, ZEL_DEPTH_16U, ZEL_DEPTH_16S, ZEL_DEPTH_32S})
        for (Op op : {Op::And, Op::Or, Op::Xor})
            for (int i = 0; i < 150; ++i) {
                SCOPED_TRACE(i);
                expectKernelMatches(op, g, depth);
                // A failed ASSERT returns only from expectKernelMatches, so without this check the
                // loops would carry on with the remaining cases.
                if (testing::Test::HasFatalFailure()) return;
            }
}

TEST(BitwiseKernels, WholeBufferOnlyWithoutCoveringRois) {
    // Equal 8U 2-channel images: the whole buffers, row padding included.
    ImageShape s;
    s.width = 5;
    s.height = 3;
    s.nChannels = 2;
    s.widthStep = 16;
    TestImage a = TestImage::make(s), b = TestImage::make(s), d = TestImage::make(s);
    a.fill(0xF0);
    b.fill(0x3C);
    // Rows have 10 pixel bytes and 6 of padding. Setting the padding as well makes 0xF0 & 0x3C =
    // 0x30 the expected value for the whole buffer.
    std::memset(a.data(), 0xF0, a->dataSize);
    std::memset(b.data(), 0x3C, b->dataSize);
    std::memset(d.data(), 0, d->dataSize);
    ownAnd_8u(a.header(), b.header(), d.header(), nullptr, 0, 0, 0, 2, 1, 0);
    for (int i = 0; i < d->dataSize; ++i) ASSERT_EQ(d.data()[i], 0x30) << i;

    // The same with ROIs of coi 0 covering them: row by row, padding kept.
    for (TestImage *im : {&a, &b, &d}) im->setRoi(0, 0, 0, 5, 3);
    std::memset(d.data(), 0, d->dataSize);
    ownAnd_8u(a.header(), b.header(), d.header(), nullptr, 0, 0, 0, 2, 1, 0);
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(d.data()[16 * y + i], i < 10 ? 0x30 : 0) << y << ' ' << i;
}

TEST(BitwiseKernels, MaskedNarrowerMaskLimitsWidth) {
    TestImage a = TestImage::make(12, 2), b = TestImage::make(12, 2), d = TestImage::make(12, 2);
    a.fill(0xFF);
    b.fill(0x0F);
    d.fill(0);
    TestImage mask = TestImage::make(10, 2, ZEL_DEPTH_1U);
    // This also sets the bits after column 9 in each mask row, so the limit of 10 columns has to
    // come from the mask's width and not from zero bits.
    std::memset(mask.data(), 0xFF, mask->dataSize);
    ownAndMasked_8u(a.header(), b.header(), d.header(), mask.header(), 0, 0, 0, 1, 1, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(d.at<uint8_t>(x, y), x < 10 ? 0x0F : 0) << x;
}

TEST(RegionHelpers, ClipRectAndOriginFollowTheRoi) {
    TestImage im = TestImage::make(20, 10, ZEL_DEPTH_16U, 3, ZEL_ORDER_PLANE);
    im.setRoi(2, 5, 3, 100, 4);
    ClipRect r{};
    ownClipRect(im.header(), &r);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, 3);
    EXPECT_EQ(r.width, 15);
    EXPECT_EQ(r.height, 4);
    int w, h, bo;
    char *p = ownRegionOrigin(im.header(), &w, &h, 1, &bo);
    // coi 2 is plane 1, which starts after 10 rows of widthStep bytes. Three more rows reach y =
    // 3, and x = 5 adds 10 bytes because 16U elements take two each.
    EXPECT_EQ(p, im->imageData + im->widthStep * 10 + 3 * im->widthStep + 10);
    EXPECT_EQ(w, 15);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(bo, 5);

    im.setRoi(0, 25, 0, 4, 4);  // starts past the right edge
    ownClipRect(im.header(), &r);
    // ownClipRect returns 20 - 25 = -5 as it is, while ownRegionOrigin reports 0, so users of the
    // rectangle must treat a negative width as empty.
    EXPECT_EQ(r.width, -5);
    ownRegionOrigin(im.header(), &w, &h, 0, &bo);
    EXPECT_EQ(w, 0);
}

}  // namespace
