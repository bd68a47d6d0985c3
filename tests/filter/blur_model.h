// An independent model of the box blur for tests: the window sum of every
// output taken directly from the source (border rules applied per pixel),
// then the output rule of the depth.
#ifndef ZEL_TESTS_FILTER_BLUR_MODEL_H
#define ZEL_TESTS_FILTER_BLUR_MODEL_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "images.h"

// Coordinate i outside 0..n-1 mapped by a border mode (constant excluded).
inline int borderIndex(int mode, int i, int n) {
    if (i >= 0 && i < n) return i;
    switch (mode & 3) {
    case ZEL_BORDER_REPLICATE: return i < 0 ? 0 : n - 1;
    case ZEL_BORDER_REFLECT: {
        const int f = i < 0 ? -i - 1 : i - n;
        const int q = f / n, r = f % n;
        return ((i < 0 && q % 2 == 0) || (i >= n && q % 2 == 1)) ? r : n - 1 - r;
    }
    default: return ((i % n) + n) % n;
    }
}

inline double borderConstant(int depth, int v) {
    switch (depth) {
    case ZEL_DEPTH_1U: return v & 1;
    case ZEL_DEPTH_8U: return v & 0xFF;
    case ZEL_DEPTH_8S: return static_cast<int8_t>(v & 0xFF);
    case ZEL_DEPTH_16U: return v & 0xFFFF;
    case ZEL_DEPTH_16S: return static_cast<int16_t>(v & 0xFFFF);
    case ZEL_DEPTH_32F: return static_cast<float>(v);
    default: return v;
    }
}

// Source element (x, y, c) with the image's border rules outside it.
inline double borderedValue(const TestImage &img, int x, int y, int c) {
    const ZelImage *h = img.header();
    const int w = img.width(), ht = img.height();
    if (y < 0 || y >= ht) {
        const int side = y < 0 ? 0 : 1;
        const int mode = h->borderModes[side] & 3;
        if (mode == ZEL_BORDER_CONSTANT) return borderConstant(h->depth, h->borderValues[side]);
        return img.value(borderIndex(mode, x, w), borderIndex(mode, y, ht), c);
    }
    if (x < 0 || x >= w) {
        const int side = x < 0 ? 2 : 3;
        const int mode = h->borderModes[side] & 3;
        if (mode == ZEL_BORDER_CONSTANT) return borderConstant(h->depth, h->borderValues[side]);
        return img.value(borderIndex(mode, x, w), y, c);
    }
    return img.value(x, y, c);
}

// A float rounded toward zero from a double.
inline float towardZero(double v) {
    float f = static_cast<float>(v);
    if (std::fabs(static_cast<double>(f)) > std::fabs(v)) f = std::nextafter(f, 0.0f);
    return f;
}

struct BlurRegion {
    int x, y, w, h, first, last;  // channels 0-based
};

inline BlurRegion modelRegion(const TestImage &img) {
    const ZelImage *h = img.header();
    BlurRegion r;
    const ZelROI *roi = h->roi;
    r.x = roi ? roi->xOffset : 0;
    r.y = roi ? roi->yOffset : 0;
    r.w = roi ? std::min(roi->width, h->width - r.x) : h->width;
    r.h = roi ? std::min(roi->height, h->height - r.y) : h->height;
    if (roi && roi->coi > 0) {
        r.first = r.last = roi->coi - 1;
    } else {
        r.first = 0;
        r.last = h->nChannels - 1 - (h->alphaChannel ? 1 : 0);
    }
    return r;
}

inline bool modelMaskBit(const TestImage &img, int x, int y) {
    const ZelImage *m = img.header()->maskImage;
    if (!m) return true;
    TestImage &mask = const_cast<TestImage &>(img).mask();
    const int mx = m->roi ? m->roi->xOffset : 0, my = m->roi ? m->roi->yOffset : 0;
    return mask.bit(mx + x, my + y) != 0;
}

// Applies the blur of src into expected (a clone of the destination before
// the call). Sums must be exact in double; float data integral and small.
inline void modelBlur(const TestImage &src, TestImage &expected, int nCols, int nRows, int ax,
                      int ay) {
    const BlurRegion s = modelRegion(src), d = modelRegion(expected);
    int w = std::min(s.w, d.w), h = std::min(s.h, d.h);
    for (const TestImage *img : {&src, static_cast<const TestImage *>(&expected)}) {
        const ZelImage *m = img->header()->maskImage;
        if (!m) continue;
        const int mw = m->roi ? std::min(m->roi->width, m->width - m->roi->xOffset) : m->width;
        const int mh = m->roi ? std::min(m->roi->height, m->height - m->roi->yOffset) : m->height;
        w = std::min(w, mw);
        h = std::min(h, mh);
    }
    const float weight = static_cast<float>(1.0 / (static_cast<double>(nCols) * nRows));
    const int depth = src.depth();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!modelMaskBit(src, x, y) || !modelMaskBit(expected, x, y)) continue;
            for (int k = 0; k <= s.last - s.first; ++k) {
                double sum = 0;
                for (int i = 0; i < nRows; ++i)
                    for (int j = 0; j < nCols; ++j)
                        sum += borderedValue(src, s.x + x - ax + j, s.y + y - ay + i, s.first + k);
                const double p = sum * static_cast<double>(weight);
                double v;
                if (depth == ZEL_DEPTH_1U) v = p >= 0.5 ? 1 : 0;
                else if (depth == ZEL_DEPTH_32F) v = towardZero(p);
                else v = std::trunc(p);
                expected.setValue(d.x + x, d.y + y, d.first + k, v);
            }
        }
}

#endif
