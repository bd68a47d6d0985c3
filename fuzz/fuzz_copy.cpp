// zelCopy: any pair of headers, the same header twice included.
#include "fuzz_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::ImagePair p(in, fuzz::Naming(), fuzz::Naming(), 12);
    {
        fuzz::CallScope scope;
        zelCopy(p.srcHeader, p.dstHeader);
    }
    fuzz::checkTilesReleased(p.src.get());
    fuzz::checkTilesReleased(p.dst.get());
    return 0;
}
