// The governing mask of up to three 1-bit masks: bit (x, y), counted from
// each mask's region origin, is the AND of the masks' bits over their
// common size.
#include <initializer_list>

#include "copy/bitwise.h"
#include "copy/copy.h"
#include "image/image.h"

ZelImage *ownCombineMasks(ZelImage *maskA, ZelImage *maskB, ZelImage *maskC, int *code) {
    ZelImage *given[3];
    int n = 0;
    for (ZelImage *m : {maskA, maskB, maskC})
        if (m) given[n++] = m;
    *code = 0;
    if (n == 0) return nullptr;
    if (n == 1) return given[0];

    char *origin[3];
    int w[3], h[3], off[3];
    int W = 0, H = 0;
    for (int i = 0; i < n; ++i) {
        origin[i] = ownRegionOrigin(given[i], &w[i], &h[i], 0, &off[i]);
        W = i == 0 || w[i] < W ? w[i] : W;
        H = i == 0 || h[i] < H ? h[i] : H;
    }
    if (W <= 0 || H <= 0) {
        *code = 3;
        return nullptr;
    }
    const char seq[4] = {'G', 0, 0, 0};
    ZelImage *out =
        zelCreateImageHeader(1, 0, ZEL_DEPTH_1U, "GRAY", seq, ZEL_ORDER_PLANE, given[0]->origin, 8,
                             W, H, nullptr, nullptr, nullptr, nullptr);
    if (out) zelAllocateImage(out, 0, 0);
    if (!out || !out->imageData) {
        ownReleaseImage(out, kReleaseHeader);
        *code = 2;
        return nullptr;
    }
    ownCopyBits(origin[0], out->imageData, off[0], 0, W, H, given[0]->widthStep, out->widthStep);
    for (int i = 1; i < n; ++i)
        ownAndBits(out->imageData, origin[i], out->imageData, 0, off[i], 0, W, H, out->widthStep,
                   given[i]->widthStep, out->widthStep);
    *code = 1;
    return out;
}
