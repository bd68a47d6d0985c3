// The row pass of the warp kernels: source positions of one destination row
// in lanes of four. Lane l of the first group holds d0 + d1 l (a, b alike);
// each later group adds 4 d1 to the previous group, so a position depends on
// its column only through that fixed sequence of single-precision sums. The
// quotients are exact single-precision divisions (no approximate
// reciprocal), so every machine gives the same bits.
#include "warp/warp.h"

void ownPerspectiveRowFrom(float *buffer, int skip, int n, float d0, float d1, float a0, float a1,
                           float b0, float b1) {
    if (n < 1) return;
    float D[4], A[4], B[4];
    for (int l = 0; l < 4; ++l) {
        const float fl = static_cast<float>(l);
        D[l] = d0 + d1 * fl;
        A[l] = a0 + a1 * fl;
        B[l] = b0 + b1 * fl;
    }
    const float d4 = 4.0f * d1, a4 = 4.0f * a1, b4 = 4.0f * b1;
    for (int g = skip / 4; g > 0; --g) {
        for (int l = 0; l < 4; ++l) {
            D[l] += d4;
            A[l] += a4;
            B[l] += b4;
        }
    }
    float *xs = buffer, *ys = buffer + n;
    int lane = skip % 4;
    for (int j = 0; j < n;) {
        for (; lane < 4 && j < n; ++lane, ++j) {
            xs[j] = A[lane] / D[lane];
            ys[j] = B[lane] / D[lane];
        }
        lane = 0;
        for (int l = 0; l < 4; ++l) {
            D[l] += d4;
            A[l] += a4;
            B[l] += b4;
        }
    }
}
