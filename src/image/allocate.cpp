// Pixels for a header: an aligned runtime block, optionally filled.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/error.h"
#include "frame/memory.h"
#include "image/header_checks.h"
#include "image/image.h"

namespace {

// Lets both entry points share the checks below while each reports its own function name and line
// numbers.
struct AllocSite {
    const char *function;
    int lineNull, lineData, lineTiled, lineDepth, lineFields, lineMemory;
};

constexpr AllocSite kInteger{"zelAllocateImage", 270, 271, 272, 273, 283, 315};
constexpr AllocSite kFloat{"zelAllocateImageFP", 337, 338, 339, 340, 350, 384};

// The result is constantly false, so a check can report and fail in one return statement.
bool badArgument(const AllocSite &site, const char *context, int line) {
    ownReportError(ZEL_STS_BAD_ARGUMENT, site.function, context, "zelalloc", line);
    return false;
}

// The preconditions and header checks; true when the header may get pixels.
bool checkForAllocation(const ZelImage *image, const AllocSite &site, bool fp) {
    // This test must come first, because the later ones read through the pointer.
    if (image == nullptr) return badArgument(site, "( image == ((void *)0) )", site.lineNull);
    // A header that already has pixels is refused, so its pointer to them is never overwritten.
    if (image->imageData != nullptr)
        return badArgument(site, "( image->imageData != ((void *)0) )", site.lineData);
    if (image->tileInfo != nullptr)
        return badArgument(site, "( image->tileInfo != ((void *)0) )", site.lineTiled);
    // The two depth tests split the work: 32F is accepted only by the float entry point, which
    // keeps the type of the fill value in step with the pixels.
    if (!fp && image->depth == ZEL_DEPTH_32F)
        return badArgument(site, "( image->depth == 32 )", site.lineDepth);
    if (fp && image->depth != ZEL_DEPTH_32F)
        return badArgument(site, "( image->depth != 32 )", site.lineDepth);

    const HeaderFields fields{image->nChannels, image->alphaChannel, image->depth,    true,
                              image->dataOrder, image->origin,       image->rowAlign, image->width,
                              image->height,    image->maskImage};
    const ZelStatus s =
        ownCheckHeaderFields(fields, fp ? kSkipBitChannels | kSkipDepth : kCheckAll);
    // Only a negative status is a failure; zero and positive ones pass.
    if (s < 0) {
        ownReportError(s, site.function, "Incorrect data-ins", "zelalloc", site.lineFields);
        return false;
    }
    return true;
}

// Recomputes the layout and gives the header a block aligned to rowAlign.
bool allocatePixels(ZelImage *image, const AllocSite &site) {
    // Step and size stay 64-bit until the header fields are written, and they replace whatever
    // widthStep and dataSize held.
    const int64_t step = ownWidthStep64(image->width, image->depth, image->nChannels,
                                        image->dataOrder, image->rowAlign);
    const int64_t size = ownDataSize64(step, image->height, image->nChannels, image->dataOrder);
    const std::size_t align = static_cast<std::size_t>(image->rowAlign);
    // The extra align - 1 bytes leave room to move the start up to a boundary: size 100 with align
    // 16 requests 115 bytes.
    char *block = static_cast<char *>(ownRuntimeMalloc(align + static_cast<std::size_t>(size) - 1));
    if (block == nullptr) {
        ownReportError(ZEL_STS_NO_MEMORY, site.function, "for allocate image data", "zelalloc",
                       site.lineMemory);
        return false;
    }
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(block);
    // The header is changed only once the block exists, so a failed allocation leaves it as it
    // was.
    image->widthStep = static_cast<int>(step);
    image->dataSize = static_cast<int>(size);
    // Keeps the address the allocator returned, since imageData may point further into the block
    // and cannot be used to free it.
    image->allocatedData = block;
    // Rounds up to a multiple of align, which must be a power of two for the mask to work: 0x1009
    // with align 16 becomes 0x1010.
    image->imageData = reinterpret_cast<char *>((p + align - 1) & ~(std::uintptr_t)(align - 1));
    return true;
}

// Runs over dataSize rather than row by row, so row padding gets the pattern as well.
void fillWords(ZelImage *image, uint32_t word) {
    char *p = image->imageData;
    const int words = image->dataSize / 4;
    for (int i = 0; i < words; ++i) std::memcpy(p + 4 * static_cast<std::size_t>(i), &word, 4);
}

// Repeats the low bits of the value across a word: -2 at 8 bits gives 0xFEFEFEFE, and at 1 bit
// only the lowest bit counts.
uint32_t integerPattern(int depth, int fillValue) {
    const uint32_t v = static_cast<uint32_t>(fillValue);
    switch (depth) {
    case ZEL_DEPTH_1U: return (v & 1u) ? 0xFFFFFFFFu : 0u;
    case ZEL_DEPTH_8U:
    case ZEL_DEPTH_8S: return (v & 0xFFu) * 0x01010101u;
    case ZEL_DEPTH_16U:
    case ZEL_DEPTH_16S: return (v & 0xFFFFu) * 0x00010001u;
    default: return v;
    }
}

}  // namespace

void zelAllocateImage(ZelImage *image, int doFill, int fillValue) {
    if (!checkForAllocation(image, kInteger, false)) return;
    if (!allocatePixels(image, kInteger)) return;
    if (doFill) fillWords(image, integerPattern(image->depth, fillValue));
}

void zelAllocateImageFP(ZelImage *image, int doFill, float fillValue) {
    if (!checkForAllocation(image, kFloat, true)) return;
    if (!allocatePixels(image, kFloat)) return;
    if (doFill) {
        uint32_t word;
        // Copies the bits without converting the number, so 1.0f is stored as 0x3F800000.
        std::memcpy(&word, &fillValue, 4);
        fillWords(image, word);
    }
}
