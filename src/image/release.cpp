// Releasing a header and the companions chosen by flags.
#include <cstdlib>

#include "frame/memory.h"
#include "image/image.h"

void ownReleaseImage(ZelImage *image, int flags) {
    if (image == nullptr) return;
    if (flags & kReleaseRoi) {
        ownFree(image->roi);
        image->roi = nullptr;
    }
    if (flags & kReleaseMask) {
        // The mask goes with its header, pixels, ROI and tile descriptor.
        ownReleaseImage(image->maskImage,
                        kReleaseHeader | kReleaseData | kReleaseRoi | kReleaseTileInfo);
        image->maskImage = nullptr;
    }
    if (flags & kReleaseTileInfo) {
        ownFree(image->tileInfo);
        image->tileInfo = nullptr;
    }
    if (flags & kReleaseData) {
        std::free(image->allocatedData);
        image->allocatedData = nullptr;
        image->imageData = nullptr;
    }
    if (flags & kReleaseHeader) ownFree(image);
}
