// Byte-shuffle gathers and per-element tables shared by the AVX2 zoom
// kernels. Include only from files built with -mavx2: everything here has
// internal linkage, so no copy built with AVX2 reaches other callers.
#ifndef ZEL_GEOMETRY_ZOOM_GATHER_AVX2_H
#define ZEL_GEOMETRY_ZOOM_GATHER_AVX2_H

#include <immintrin.h>

#include <cstdint>

#include "frame/memory.h"
#include "zoom/zoom.h"

namespace {

inline int minInt(int a, int b) { return a < b ? a : b; }
inline int maxInt(int a, int b) { return a > b ? a : b; }

// The tables of ShuffleGroups as plain values. Vector stores may alias
// anything, so a kernel that reads the tables through a reference reloads
// them after each store; a copy held in the kernel's locals stays in
// registers.
struct GroupTables {
    int count, leadSingle, leadDouble;
    const int *base;
    const unsigned char *lo, *hi, *ok;

    // The 16 gathered bytes of a group that one load serves.
    __m128i gather1(const unsigned char *row, int g) const {
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + base[g])),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + 16 * g)));
    }

    // The 16 gathered bytes of a group that two loads serve.
    __m128i gather2(const unsigned char *row, int g) const {
        const unsigned char *s = row + base[g];
        return _mm_or_si128(
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + 16 * g))),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi + 16 * g))));
    }

    // The 16 gathered bytes of group g from row.
    __m128i gather(const unsigned char *row, int g) const {
        return ok[g] == 2 ? gather1(row, g) : gather2(row, g);
    }
};

// Shuffle groups over the nE output elements of a row: element e reads the
// source bytes idx[e] + tap[t] for t < taps. Group g covers elements
// g * per ... g * per + per - 1 and fills 16 output bytes.
struct ShuffleGroups {
    void *block = nullptr;
    int count = 0;
    int leadSingle = 0;  // leading groups that one 16-byte load serves
    int leadDouble = 0;  // leading groups that two 16-byte loads serve
    int *base = nullptr;
    unsigned char *lo = nullptr;  // shuffle of the first 16 bytes
    unsigned char *hi = nullptr;  // shuffle of the next 16 bytes
    unsigned char *ok = nullptr;

    ~ShuffleGroups() { ownFree(block); }

    // Each tap reads unit consecutive bytes (per x taps x unit <= 16); with
    // tapMajor the output holds tap 0 of every element, then tap 1, ...
    bool build(const int *idx, int nE, int per, const int *tap, int taps, int rowElems,
               bool tapMajor = false, int unit = 1) {
        count = nE / per;
        const int64_t bytes = static_cast<int64_t>(count) * (4 + 16 + 16 + 1) + 64;
        if (count == 0) return true;
        if (bytes > 0x7fffffff) return false;
        block = ownMalloc(static_cast<int>(bytes));
        if (!block) return false;
        unsigned char *p = static_cast<unsigned char *>(block);
        lo = p;
        hi = p + 16 * static_cast<int64_t>(count);
        base = reinterpret_cast<int *>(p + 32 * static_cast<int64_t>(count));
        ok = p + 36 * static_cast<int64_t>(count);
        for (int g = 0; g < count; ++g) {
            const int *e = idx + g * per;
            int mn = e[0] + tap[0], mx = mn;
            for (int k = 0; k < per; ++k)
                for (int t = 0; t < taps; ++t)
                    mn = minInt(mn, e[k] + tap[t]), mx = maxInt(mx, e[k] + tap[t] + unit - 1);
            // 2: one 16-byte load suffices; 1: two loads; 0: scalar. Near
            // the row's end the loads start early enough to stay in it.
            ok[g] = mn < 0 || mx >= rowElems         ? 0
                    : mx - mn < 16 && rowElems >= 16 ? 2
                    : mx - mn < 32 && rowElems >= 32 ? 1
                                                     : 0;
            if (ok[g]) mn = minInt(mn, rowElems - (ok[g] == 2 ? 16 : 32));
            base[g] = mn;
            unsigned char *l = lo + 16 * g, *h = hi + 16 * g;
            for (int k = 0; k < per; ++k)
                for (int t = 0; t < taps; ++t)
                    for (int b = 0; b < unit; ++b) {
                        const int off = e[k] + tap[t] + b - mn;
                        const int pos = (tapMajor ? t * per + k : k * taps + t) * unit + b;
                        l[pos] = static_cast<unsigned char>(ok[g] && off < 16 ? off : 0x80);
                        h[pos] = static_cast<unsigned char>(ok[g] && off >= 16 ? off - 16 : 0x80);
                    }
        }
        while (leadSingle < count && ok[leadSingle] == 2) ++leadSingle;
        while (leadDouble < count && ok[leadDouble] != 0 && base[leadDouble] + 32 <= rowElems)
            ++leadDouble;
        return true;
    }

    GroupTables tables() const { return {count, leadSingle, leadDouble, base, lo, hi, ok}; }

    __m128i gather1(const unsigned char *row, int g) const { return tables().gather1(row, g); }
    __m128i gather2(const unsigned char *row, int g) const { return tables().gather2(row, g); }
    __m128i gather(const unsigned char *row, int g) const { return tables().gather(row, g); }
};

// The pointers of ElementTables as plain values (see GroupTables).
struct ElementView {
    const int *idx;
    const int16_t *w;
};

// Per-element source offsets (colIdx + channel) and, for linear, the
// per-element (w0, w1) pairs.
struct ElementTables {
    void *block = nullptr;
    int *idx = nullptr;
    int16_t *w = nullptr;
    ~ElementTables() { ownFree(block); }
    ElementView view() const { return {idx, w}; }
    bool build(const ZoomKernelArgs &a, bool weights) {
        const int64_t nE = static_cast<int64_t>(a.width) * a.nCh;
        const int64_t bytes = nE * (weights ? 8 : 4) + 64;
        if (bytes > 0x7fffffff) return false;
        block = ownMalloc(static_cast<int>(bytes));
        if (!block) return false;
        idx = static_cast<int *>(block);
        w = reinterpret_cast<int16_t *>(idx + nE);
        for (int i = 0, e = 0; i < a.width; ++i)
            for (int k = 0; k < a.nCh; ++k, ++e) {
                idx[e] = a.colIdx[i] + k;
                if (weights) {
                    w[2 * e] = a.xW[2 * i];
                    w[2 * e + 1] = a.xW[2 * i + 1];
                }
            }
        return true;
    }
};

inline int16_t sat16(int v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

}  // namespace

#endif
