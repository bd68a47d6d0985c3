// Layout guarantees callers rely on.
#include "zel.h"

#include <cstddef>

// Stops the build if int, the 32-bit size of ZelImage or the offset of headerSize or roi changes.
static_assert(sizeof(int) == 4, "zel needs 32-bit int");
static_assert(sizeof(void *) != 4 || sizeof(ZelImage) == 112,
              "the image header is 112 bytes on 32-bit targets");
static_assert(offsetof(ZelImage, headerSize) == 0 && offsetof(ZelImage, roi) == 48,
              "image header fields in their documented order");
