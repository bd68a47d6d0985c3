// Region helpers and the AND / OR / XOR-with-constant kernels. One body per
// depth class serves all three operations: the operator is a parameter, and
// the one-source XOR reads its source in the place of the second source.
#include <algorithm>
#include <cstring>

#include "copy/bit_access.h"
#include "copy/bitwise.h"
#include "image/image.h"

// Cuts only the right and bottom edges; a negative ROI origin passes through as it is. For an
// image 100 wide, a ROI at x = 90 of width 20 gives 10, and one at x = 120 gives -20, so callers
// must test for sizes of 0 or less.
void ownClipRect(const ZelImage *image, ClipRect *rect) {
    if (ownHasRoi(image)) {
        rect->x = ownRoiX(image);
        rect->y = ownRoiY(image);
        // In 64 bits: offsets and sizes are any 32-bit values here.
        const int64_t w = std::min<int64_t>(ownRoiWidth(image), int64_t(image->width) - rect->x);
        const int64_t h = std::min<int64_t>(ownRoiHeight(image), int64_t(image->height) - rect->y);
        // The subtraction can fall below the int range, so it is clamped before narrowing. The
        // upper side needs no clamp, because the minimum never exceeds the ROI's own size.
        rect->width = static_cast<int>(std::max<int64_t>(w, INT32_MIN));
        rect->height = static_cast<int>(std::max<int64_t>(h, INT32_MIN));
    } else {
        rect->x = 0;
        rect->y = 0;
        rect->width = image->width;
        rect->height = image->height;
    }
}

// Unlike ownClipRect, this raises negative sizes to 0. Without a ROI it returns imageData whatever
// the channel is, so a first channel takes effect only together with a ROI.
char *ownRegionOrigin(const ZelImage *image, int *width, int *height, int channel, int *bitOffset) {
    if (!ownHasRoi(image)) {
        *width = image->width;
        *height = image->height;
        *bitOffset = 0;
        return image->imageData;
    }
    const int x = ownRoiX(image), y = ownRoiY(image);
    const int64_t w = std::min<int64_t>(ownRoiWidth(image), int64_t(image->width) - x);
    const int64_t h = std::min<int64_t>(ownRoiHeight(image), int64_t(image->height) - y);
    *width = static_cast<int>(std::max<int64_t>(0, w));
    *height = static_cast<int>(std::max<int64_t>(0, h));
    *bitOffset = x % 8;
    // With the sign flag removed, the depth is the number of bits per element, so signed and
    // unsigned depths share the address arithmetic below.
    const int64_t bits = image->depth & ~ZEL_DEPTH_SIGN;
    // Widened to 64 bits before multiplying, as y * widthStep can pass the int range on large
    // images.
    const int64_t row = int64_t(y) * image->widthStep;
    // Planes follow each other at widthStep * height bytes. For 1-bit data, x = 13 adds 13 / 8 = 1
    // byte, and the remaining 5 bits are what bitOffset reports.
    if (image->dataOrder == ZEL_ORDER_PLANE)
        return image->imageData + int64_t(channel) * image->widthStep * image->height + row +
               int64_t(x) * bits / 8;
    // Interleaved elements are counted before scaling to bytes: x = 10, channel 2 of a 3-channel
    // 16-bit image is element 32, so 64 bytes into the row.
    return image->imageData + row + (int64_t(x) * image->nChannels + channel) * bits / 8;
}

namespace {
// A ROI larger than the image also counts as covering it, since clipping would cut it back to the
// same rectangle.
bool roiCovers(const ZelImage *im) {
    if (!ownHasRoi(im)) return true;
    return ownRoiX(im) == 0 && ownRoiY(im) == 0 && ownRoiWidth(im) >= im->width &&
           ownRoiHeight(im) >= im->height && ownRoiCoi(im) > 0 && im->nChannels == 1;
}
// Depth, channel count and data order are not compared, so the images handed in must already agree
// on them.
bool sameAs(const ZelImage *a, const ZelImage *b) {
    // widthStep too: equal sizes with different strides put rows at
    // different offsets, and the whole-buffer run would mix them.
    return a->dataSize == b->dataSize && a->height == b->height && a->width == b->width &&
           a->rowAlign == b->rowAlign && a->widthStep == b->widthStep;
}
}  // namespace

// Comparing b and c with a alone is enough, because equality carries over between them. A nonzero
// alpha rules the whole run out, since that run would combine every channel.
bool ownSameLayout(const ZelImage *a, const ZelImage *b, const ZelImage *c, int alpha) {
    if (alpha) return false;
    if (!sameAs(a, b) || (c && !sameAs(a, c))) return false;
    return roiCovers(a) && roiCovers(b) && (!c || roiCovers(c));
}

namespace {

using bits::bitAt;

// memcpy keeps the access valid at any byte address: neither imageData nor widthStep has to be a
// multiple of the element size.
template <class T>
inline T ld(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void st(char *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Operation object handed to the kernels. operator() combines single elements or a 64-bit word of
// eight bytes, run() takes a stretch of bytes, and the two bits functions take whole 1-bit
// rectangles. AndK, OrK and XorK must offer the same members, as the kernel templates call them by
// name.
struct AndK {
    template <class T>
    T operator()(T a, T b) const {
        // Narrow operands are promoted to int by the operator, so the result is cast back to T.
        return static_cast<T>(a & b);
    }
    void run(const char *a, const char *b, char *d, int n) const { ownAndBytes(a, b, d, n); }
    void bitsPlain(const char *a, const char *b, char *d, int ao, int bo, int dOff, int W, int H,
                   int as, int bs, int ds) const {
        ownAndBits(a, b, d, ao, bo, dOff, W, H, as, bs, ds);
    }
    void bitsMasked(const char *a, const char *b, const char *m, char *d, int ao, int bo, int mo,
                    int dOff, int W, int H, int as, int bs, int ms, int ds) const {
        bits::andBitsMasked(a, b, m, d, ao, bo, mo, dOff, W, H, as, bs, ms, ds);
    }
};
struct OrK {
    template <class T>
    T operator()(T a, T b) const {
        return static_cast<T>(a | b);
    }
    void run(const char *a, const char *b, char *d, int n) const { ownOrBytes(a, b, d, n); }
    void bitsPlain(const char *a, const char *b, char *d, int ao, int bo, int dOff, int W, int H,
                   int as, int bs, int ds) const {
        ownOrBits(a, b, d, ao, bo, dOff, W, H, as, bs, ds);
    }
    void bitsMasked(const char *a, const char *b, const char *m, char *d, int ao, int bo, int mo,
                    int dOff, int W, int H, int as, int bs, int ms, int ds) const {
        bits::orBitsMasked(a, b, m, d, ao, bo, mo, dOff, W, H, as, bs, ms, ds);
    }
};
// The second source is the first one again and is not used.
struct XorK {
    // Should repeat the element's value over all 32 bits, such as 0x5A5A5A5A for the byte 0x5A.
    // maskedRow8 applies it to 64-bit words and then to single bytes, and the two agree only if
    // every byte is the same.
    uint32_t pattern;
    // A 64-bit word holds the 32-bit pattern twice.
    template <class T>
    T operator()(T a, T) const {
        // Narrowing keeps the low bits: pattern 0x12341234 acts as 0x1234 on a 16-bit element and
        // as 0x1234123412341234 on a 64-bit word.
        return static_cast<T>(a ^ static_cast<T>(uint64_t(pattern) * 0x100000001ull));
    }
    void run(const char *a, const char *, char *d, int n) const { ownXorBytes(a, d, n, pattern); }
    void bitsPlain(const char *a, const char *, char *d, int ao, int, int dOff, int W, int H,
                   int as, int, int ds) const {
        ownXorBits(a, d, ao, dOff, W, H, as, ds, pattern);
    }
    void bitsMasked(const char *a, const char *, const char *m, char *d, int ao, int, int mo,
                    int dOff, int W, int H, int as, int, int ms, int ds) const {
        bits::xorBitsMasked(a, m, d, ao, mo, dOff, W, H, as, ms, ds, pattern);
    }
};

// One image's clipped region as the kernels walk it. The steps are 64-bit so that products such as
// c * plane do not overflow int.
struct Region {
    char *p;
    int w, h, bitOffset;
    int64_t step, plane, pix;  // bytes between rows, planes and pixels
};

// T supplies the element size for pix: a 16-bit image of 3 interleaved channels steps 6 bytes per
// pixel, a planar one 2. The 1-bit kernels pass uint8_t and use only the address, size and bit
// offset.
template <class T>
Region region(const ZelImage *im, int channel) {
    Region r;
    r.p = ownRegionOrigin(im, &r.w, &r.h, channel, &r.bitOffset);
    r.step = im->widthStep;
    r.plane = int64_t(im->widthStep) * im->height;
    r.pix =
        im->dataOrder == ZEL_ORDER_PLANE ? int64_t(sizeof(T)) : int64_t(sizeof(T)) * im->nChannels;
    return r;
}

// Eight 8-bit elements per mask byte where the row's elements are adjacent.
template <class Op>
void maskedRow8(const Op &op, const char *a, const char *b, char *d, const char *m, int mOff,
                int W) {
    const unsigned char *pm = reinterpret_cast<const unsigned char *>(m);
    int x = 0;
    // Whole groups of eight only: W = 20 handles 0 ... 15 here and leaves 16 ... 19 to the
    // single-element loop, so nothing past the row is read or written.
    for (; x + 8 <= W; x += 8) {
        // The mask may start at any bit, so the eight bits can straddle two mask bytes; fetch8
        // joins them with the first pixel's bit on top.
        const unsigned k = bits::fetch8(pm, int64_t(mOff) + x, 8);
        // Nothing is selected in this group, so the destination is neither read nor written.
        if (k == 0) continue;
        const unsigned char *pa = reinterpret_cast<const unsigned char *>(a + x);
        const unsigned char *pb = reinterpret_cast<const unsigned char *>(b + x);
        unsigned char *pd = reinterpret_cast<unsigned char *>(d + x);
        const uint64_t r = op(bits::load64(pa), bits::load64(pb));
        const uint64_t e = kMaskExpand[k];
        // All eight bytes are stored, with unselected ones rewritten to their old value. k = 0xA0
        // selects bytes 0 and 2, and the other six come back from the destination.
        bits::store64(pd, (r & e) | (bits::load64(pd) & ~e));
    }
    for (; x < W; ++x)
        if (bitAt(m, int64_t(mOff) + x))
            st<uint8_t>(d + x, op(ld<uint8_t>(a + x), ld<uint8_t>(b + x)));
}

// Covers the unmasked element depths. It tries one run over the whole buffer, then one run per
// row, and goes pixel by pixel only where unprocessed channels lie between the processed ones.
// WholeBuffer is false for XOR, so there each row is a run of its own and the pattern starts
// afresh with it.
template <class T, bool WholeBuffer, class Op>
int elementKernel(const Op &op, const ZelImage *ia, const ZelImage *ib, const ZelImage *id, int fa,
                  int fb, int fd, int nCh, int noCoi, int alpha) {
    // This path ignores the first channels and nCh and also combines the padding at the row ends.
    if (WholeBuffer && ownSameLayout(ia, ib, id, alpha)) {
        op.run(ia->imageData, ib->imageData, id->imageData, ia->dataSize);
        return 1;
    }
    Region a = region<T>(ia, fa), b = region<T>(ib, fb), d = region<T>(id, fd);
    const int W = std::min({a.w, b.w, d.w}), H = std::min({a.h, b.h, d.h});
    // An empty intersection or no channels is not an error: the destination stays untouched and
    // the result is 1 as usual.
    if (W <= 0 || H <= 0 || nCh <= 0) return 1;
    const int E = sizeof(T);
    // The data order is read from the first source alone and applied to all three images, so they
    // must share it.
    if (ia->dataOrder == ZEL_ORDER_PLANE) {
        for (int c = 0; c < nCh; ++c)
            for (int y = 0; y < H; ++y)
                op.run(a.p + c * a.plane + y * a.step, b.p + c * b.plane + y * b.step,
                       d.p + c * d.plane + y * d.step, W * E);
        return 1;
    }
    // With a channel of interest, one element per pixel is processed; region() has already placed
    // each pointer on its channel.
    const int k = noCoi ? nCh : 1;
    for (int y = 0; y < H; ++y) {
        const char *pa = a.p + y * a.step, *pb = b.p + y * b.step;
        char *pd = d.p + y * d.step;
        // Without gaps between the processed elements a row is a single run: 10 pixels of 3 16-bit
        // channels are 60 bytes. This relies on nCh being the full channel count.
        if (noCoi && !alpha) {
            op.run(pa, pb, pd, W * nCh * E);
            continue;
        }
        // Each image advances by its own pixel size, so channels beyond the k processed ones are
        // stepped over and keep their values.
        for (int x = 0; x < W; ++x, pa += a.pix, pb += b.pix, pd += d.pix)
            for (int c = 0; c < k; ++c) st<T>(pd + c * E, op(ld<T>(pa + c * E), ld<T>(pb + c * E)));
    }
    return 1;
}

// The masked counterpart, without a whole-buffer path. It has no noCoi or alpha argument, so nCh
// alone says how many elements per pixel are written and must be 1 for a single channel of
// interest.
template <class T, class Op>
int maskedKernel(const Op &op, const ZelImage *ia, const ZelImage *ib, const ZelImage *id,
                 const ZelImage *im, int fa, int fb, int fd, int nCh) {
    Region a = region<T>(ia, fa), b = region<T>(ib, fb), d = region<T>(id, fd);
    Region m = region<uint8_t>(im, 0);
    const int W = std::min({a.w, b.w, d.w, m.w}), H = std::min({a.h, b.h, d.h, m.h});
    if (W <= 0 || H <= 0 || nCh <= 0) return 1;
    const int E = sizeof(T);
    const bool planar = ia->dataOrder == ZEL_ORDER_PLANE;
    // nCh == 1 does not prove adjacency: one channel of a 3-channel 8-bit image has pix 3, and an
    // eight-byte word would mix in the other channels.
    const bool adjacent = planar || (nCh == 1 && a.pix == E && b.pix == E && d.pix == E);
    const int planes = planar ? nCh : 1, k = planar ? 1 : nCh;
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < H; ++y) {
            const char *pa = a.p + c * a.plane + y * a.step, *pb = b.p + c * b.plane + y * b.step;
            char *pd = d.p + c * d.plane + y * d.step;
            // The mask row depends on y only, so the same mask governs every plane.
            const char *pm = m.p + y * m.step;
            if (E == 1 && adjacent) {
                maskedRow8(op, pa, pb, pd, pm, m.bitOffset, W);
                continue;
            }
            // One mask bit decides for all k elements of a pixel. The bit position is taken from
            // x, while the data pointers move on even when the pixel is skipped.
            for (int x = 0; x < W; ++x, pa += a.pix, pb += b.pix, pd += d.pix)
                if (bitAt(pm, int64_t(m.bitOffset) + x))
                    for (int j = 0; j < k; ++j)
                        st<T>(pd + j * E, op(ld<T>(pa + j * E), ld<T>(pb + j * E)));
        }
    return 1;
}

// The 1-bit kernel. Widths count pixels, which are bits here, and each image may start at a
// different bit of its first byte, so the offsets go along with the addresses.
template <bool WholeBuffer, class Op>
int bitKernel(const Op &op, const ZelImage *ia, const ZelImage *ib, const ZelImage *id, int alpha) {
    if (WholeBuffer && ownSameLayout(ia, ib, id, alpha)) {
        op.run(ia->imageData, ib->imageData, id->imageData, ia->dataSize);
        return 1;
    }
    Region a = region<uint8_t>(ia, 0), b = region<uint8_t>(ib, 0), d = region<uint8_t>(id, 0);
    const int W = std::min({a.w, b.w, d.w}), H = std::min({a.h, b.h, d.h});
    if (W <= 0 || H <= 0) return 1;
    op.bitsPlain(a.p, b.p, d.p, a.bitOffset, b.bitOffset, d.bitOffset, W, H, ia->widthStep,
                 ib->widthStep, id->widthStep);
    return 1;
}

// The mask limits the rectangle just as the other images do, so pixels beyond its region are left
// alone.
template <class Op>
int bitMaskedKernel(const Op &op, const ZelImage *ia, const ZelImage *ib, const ZelImage *id,
                    const ZelImage *im) {
    Region a = region<uint8_t>(ia, 0), b = region<uint8_t>(ib, 0), d = region<uint8_t>(id, 0);
    Region m = region<uint8_t>(im, 0);
    const int W = std::min({a.w, b.w, d.w, m.w}), H = std::min({a.h, b.h, d.h, m.h});
    if (W <= 0 || H <= 0) return 1;
    // The mask comes before the destination among the addresses, offsets and steps alike. The
    // offsets and steps are plain ints, so a swapped pair would still compile.
    op.bitsMasked(a.p, b.p, m.p, d.p, a.bitOffset, b.bitOffset, m.bitOffset, d.bitOffset, W, H,
                  ia->widthStep, ib->widthStep, im->widthStep, id->widthStep);
    return 1;
}

}  // namespace

// Generates one operation's kernels with the signature of BitwiseKernel, leaving unneeded
// parameters unnamed. Signed depths run on unsigned types of the same width, as bitwise results do
// not depend on the sign.
#define ZEL_DEFINE_BITWISE(name, Op)                                                             \
  int own##name##_1u(const ZelImage *a, const ZelImage *b, const ZelImage *d, const ZelImage *,  \
                     int, int, int, int, int, int alpha) {                                       \
    return bitKernel<true>(Op(), a, b, d, alpha);                                                \
  }                                                                                              \
  int own##name##_8u(const ZelImage *a, const ZelImage *b, const ZelImage *d, const ZelImage *,  \
                     int fa, int fb, int fd, int n, int noCoi, int alpha) {                      \
    return elementKernel<uint8_t, true>(Op(), a, b, d, fa, fb, fd, n, noCoi, alpha);             \
  }                                                                                              \
  int own##name##_16u(const ZelImage *a, const ZelImage *b, const ZelImage *d, const ZelImage *, \
                      int fa, int fb, int fd, int n, int noCoi, int alpha) {                     \
    return elementKernel<uint16_t, true>(Op(), a, b, d, fa, fb, fd, n, noCoi, alpha);            \
  }                                                                                              \
  int own##name##_32s(const ZelImage *a, const ZelImage *b, const ZelImage *d, const ZelImage *, \
                      int fa, int fb, int fd, int n, int noCoi, int alpha) {                     \
    return elementKernel<uint32_t, true>(Op(), a, b, d, fa, fb, fd, n, noCoi, alpha);            \
  }                                                                                              \
  int own##name##Masked_1u(const ZelImage *a, const ZelImage *b, const ZelImage *d,              \
                           const ZelImage *m, int, int, int, int, int, int) {                    \
    return bitMaskedKernel(Op(), a, b, d, m);                                                    \
  }                                                                                              \
  int own##name##Masked_8u(const ZelImage *a, const ZelImage *b, const ZelImage *d,              \
                           const ZelImage *m, int fa, int fb, int fd, int n, int, int) {         \
    return maskedKernel<uint8_t>(Op(), a, b, d, m, fa, fb, fd, n);                               \
  }                                                                                              \
  int own##name##Masked_16u(const ZelImage *a, const ZelImage *b, const ZelImage *d,             \
                            const ZelImage *m, int fa, int fb, int fd, int n, int, int) {        \
    return maskedKernel<uint16_t>(Op(), a, b, d, m, fa, fb, fd, n);                              \
  }                                                                                              \
  int own##name##Masked_32s(const ZelImage *a, const ZelImage *b, const ZelImage *d,             \
                            const ZelImage *m, int fa, int fb, int fd, int n, int, int) {        \
    return maskedKernel<uint32_t>(Op(), a, b, d, m, fa, fb, fd, n);                              \
  }

// Op is default-constructed inside the macro, which suits AndK and OrK. XorK must carry its
// pattern, so its kernels are written out below.
ZEL_DEFINE_BITWISE(And, AndK)
ZEL_DEFINE_BITWISE(Or, OrK)
#undef ZEL_DEFINE_BITWISE

int ownXorS_1u(const ZelImage *s, const ZelImage *d, const ZelImage *, int p, int, int, int, int,
               int alpha) {
    // The source also fills the second source's slot, which leaves the common rectangle unchanged.
    return bitKernel<false>(XorK{uint32_t(p)}, s, s, d, alpha);
}
int ownXorS_8u(const ZelImage *s, const ZelImage *d, const ZelImage *, int p, int fs, int fd, int n,
               int noCoi, int alpha) {
    // fs is passed twice to match the repeated source; the value loaded through the second one is
    // ignored by XorK.
    return elementKernel<uint8_t, false>(XorK{uint32_t(p)}, s, s, d, fs, fs, fd, n, noCoi, alpha);
}
int ownXorS_16u(const ZelImage *s, const ZelImage *d, const ZelImage *, int p, int fs, int fd,
                int n, int noCoi, int alpha) {
    return elementKernel<uint16_t, false>(XorK{uint32_t(p)}, s, s, d, fs, fs, fd, n, noCoi, alpha);
}
int ownXorS_32s(const ZelImage *s, const ZelImage *d, const ZelImage *, int p, int fs, int fd,
                int n, int noCoi, int alpha) {
    return elementKernel<uint32_t, false>(XorK{uint32_t(p)}, s, s, d, fs, fs, fd, n, noCoi, alpha);
}
int ownXorSMasked_1u(const ZelImage *s, const ZelImage *d, const ZelImage *m, int p, int, int, int,
                     int, int) {
    // Only the lowest bit of the pattern counts for 1-bit data, so an even p turns this into a
    // masked copy.
    return bitMaskedKernel(XorK{uint32_t(p)}, s, s, d, m);
}
int ownXorSMasked_8u(const ZelImage *s, const ZelImage *d, const ZelImage *m, int p, int fs, int fd,
                     int n, int, int) {
    return maskedKernel<uint8_t>(XorK{uint32_t(p)}, s, s, d, m, fs, fs, fd, n);
}
int ownXorSMasked_16u(const ZelImage *s, const ZelImage *d, const ZelImage *m, int p, int fs,
                      int fd, int n, int, int) {
    return maskedKernel<uint16_t>(XorK{uint32_t(p)}, s, s, d, m, fs, fs, fd, n);
}
int ownXorSMasked_32s(const ZelImage *s, const ZelImage *d, const ZelImage *m, int p, int fs,
                      int fd, int n, int, int) {
    return maskedKernel<uint32_t>(XorK{uint32_t(p)}, s, s, d, m, fs, fs, fd, n);
}

namespace {
// The plain kernels come first, then the masked ones, each group ordered 1, 8, 16, 32 bits. All
// share the type K, so an argument out of order would compile and run the wrong element width.
template <class K>
K pick(int depth, bool masked, K k1, K k8, K k16, K k32, K m1, K m8, K m16, K m32) {
    switch (depth) {
    case ZEL_DEPTH_1U: return masked ? m1 : k1;
    case ZEL_DEPTH_8U:
    case ZEL_DEPTH_8S: return masked ? m8 : k8;
    case ZEL_DEPTH_16U:
    case ZEL_DEPTH_16S: return masked ? m16 : k16;
    case ZEL_DEPTH_32S: return masked ? m32 : k32;
    // Callers must test for null before calling the result.
    default: return nullptr;
    }
}
}  // namespace

// The type argument is spelled out so that all eight names convert to the one pointer type.
BitwiseKernel ownPickAndKernel(int depth, bool masked) {
    return pick<BitwiseKernel>(depth, masked, ownAnd_1u, ownAnd_8u, ownAnd_16u, ownAnd_32s,
                               ownAndMasked_1u, ownAndMasked_8u, ownAndMasked_16u,
                               ownAndMasked_32s);
}
BitwiseKernel ownPickOrKernel(int depth, bool masked) {
    return pick<BitwiseKernel>(depth, masked, ownOr_1u, ownOr_8u, ownOr_16u, ownOr_32s,
                               ownOrMasked_1u, ownOrMasked_8u, ownOrMasked_16u, ownOrMasked_32s);
}
// Returns a different pointer type from the AND and OR pickers: an XOR kernel takes one source and
// the pattern in place of a second image.
XorSKernel ownPickXorSKernel(int depth, bool masked) {
    return pick<XorSKernel>(depth, masked, ownXorS_1u, ownXorS_8u, ownXorS_16u, ownXorS_32s,
                            ownXorSMasked_1u, ownXorSMasked_8u, ownXorSMasked_16u,
                            ownXorSMasked_32s);
}
