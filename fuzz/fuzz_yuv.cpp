// zelYUV2RGB: a (usually) YUV source and an RGB or BGR destination.
#include "fuzz_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::Naming yuv{"YUV", "YUV"};
    fuzz::Naming rgb{"RGB", in.ConsumeBool() ? "RGB" : "BGR"};
    fuzz::ImagePair p(in, yuv, rgb, 32);
    {
        fuzz::CallScope scope;
        zelYUV2RGB(p.srcHeader, p.dstHeader);
    }
    fuzz::checkTilesReleased(p.src.get());
    fuzz::checkTilesReleased(p.dst.get());
    return 0;
}
