// Plain YUV to RGB kernels; the definition of every result.
//
// 8U:  u = U - 127, v = V - 127; R = Y + ((37222 v - 31 u) >> 15),
//      G = Y + ((-12974 u - 18949 v) >> 15), B = Y + ((66883 u - 53 v) >> 15),
//      clamped to 0..255 (arithmetic shifts). 16U the same around 32767 in
//      64-bit products, clamped to 0..65535. 32S and 32F use the unbiased
//      double-precision formulas, 32S clamped to the int range and truncated.
// Planar 8U row: u' = 16 (U - 128), v' = 16 (V - 128), c x a = (c * a) >> 16;
//      R = (2Y + 9338 x v') >> 1, G = ((2Y - 3227 x u') - 4759 x v') >> 1,
//      B = (2Y + 16645 x u') >> 1, every addition saturated to int16, each
//      result clamped to 0..255.
#include "color/yuv.h"

#include <cstring>

namespace {

template <class T>
T load(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void store(char *p, T v) {
    std::memcpy(p, &v, sizeof v);
}

template <class T>
void put(const RgbTarget &dst, char *pix, int c, T v) {
    if (dst.chanOffset[c] >= 0) store<T>(pix + dst.chanOffset[c], v);
}

int64_t clampI64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Walks the rectangle and hands (Y, U, V) to op, which writes the pixel.
template <class T, class Op>
void walk(const YuvSource &src, const RgbTarget &dst, int width, int height, Op op) {
    for (int y = 0; y < height; ++y) {
        const char *s = src.data + y * src.rowStep;
        char *d = dst.data + y * dst.rowStep;
        for (int x = 0; x < width; ++x, s += src.pixStep, d += dst.pixStep)
            op(load<T>(s + src.chanOffset[0]), load<T>(s + src.chanOffset[1]),
               load<T>(s + src.chanOffset[2]), d);
    }
}

template <class T>
void fixedPoint(const YuvSource &src, const RgbTarget &dst, int width, int height, int64_t bias,
                int64_t maxValue) {
    walk<T>(src, dst, width, height, [&](T Y, T U, T V, char *d) {
        const int64_t u = int64_t(U) - bias, v = int64_t(V) - bias;
        const int64_t r = int64_t(Y) + ((37222 * v - 31 * u) >> 15);
        const int64_t g = int64_t(Y) + ((-12974 * u - 18949 * v) >> 15);
        const int64_t b = int64_t(Y) + ((66883 * u - 53 * v) >> 15);
        put<T>(dst, d, 0, T(clampI64(r, 0, maxValue)));
        put<T>(dst, d, 1, T(clampI64(g, 0, maxValue)));
        put<T>(dst, d, 2, T(clampI64(b, 0, maxValue)));
    });
}

int32_t clampTo32s(double v) {
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);  // truncation toward zero
}

int sat16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
// Upper 16 bits of the signed 32-bit product.
int mulHigh(int c, int a) { return (c * a) >> 16; }
uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void ownYuvToRgb_8u(const YuvSource &src, const RgbTarget &dst, int width, int height) {
    fixedPoint<uint8_t>(src, dst, width, height, 127, 255);
}

void ownYuvToRgb_16u(const YuvSource &src, const RgbTarget &dst, int width, int height) {
    fixedPoint<uint16_t>(src, dst, width, height, 32767, 65535);
}

void ownYuvToRgb_32s(const YuvSource &src, const RgbTarget &dst, int width, int height) {
    walk<int32_t>(src, dst, width, height, [&](int32_t Y, int32_t U, int32_t V, char *d) {
        const double y = Y, u = U, v = V;
        put<int32_t>(dst, d, 0, clampTo32s(y + 1.135920183 * v));
        put<int32_t>(dst, d, 1, clampTo32s(y - 0.3959190767 * u - 0.5782887929 * v));
        put<int32_t>(dst, d, 2, clampTo32s(y + 2.041101518 * u));
    });
}

void ownYuvToRgb_32f(const YuvSource &src, const RgbTarget &dst, int width, int height) {
    walk<float>(src, dst, width, height, [&](float Y, float U, float V, char *d) {
        const double y = Y, u = U, v = V;
        put<float>(dst, d, 0, float(y + 1.135920183 * v));
        put<float>(dst, d, 1, float(y - 0.3959190767 * u - 0.5782887929 * v));
        put<float>(dst, d, 2, float(y + 2.041101518 * u));
    });
}

void ownYuvToRgbRow_8u_P3C3(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *dst,
                            int width, int bgr) {
    const int first = bgr ? 2 : 0;
    for (int x = 0; x < width; ++x, dst += 3) {
        const int y2 = 2 * y[x];
        const int uq = 16 * (u[x] - 128), vq = 16 * (v[x] - 128);  // -2048..2032
        const int r = sat16(y2 + mulHigh(9338, vq)) >> 1;
        const int g = sat16(sat16(y2 - mulHigh(3227, uq)) - mulHigh(4759, vq)) >> 1;
        const int b = sat16(y2 + mulHigh(16645, uq)) >> 1;
        dst[first] = clampByte(r);
        dst[1] = clampByte(g);
        dst[2 - first] = clampByte(b);
    }
}
