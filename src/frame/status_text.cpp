// Texts of the status codes. Image codes -10..-25 share their texts with the
// mask codes 100 below them; the image text is the mask text without its
// "Mask. " prefix.
#include "error.h"

namespace {

// Fallback for codes without a text, among them -116, whose image code -16 has no mask form.
const char kUnknown[] = "Unknown error or status code";

// Indexed by -status - 9 for the image codes -9..-25.
const char *const kMaskTexts[] = {
    "Mask. Null pointer to an image header",
    "Mask. Incorrect image size",
    "Mask. Incorrect offset of ROI of the image",
    "Mask. Image must be tiled or must have nonzero data pointer",
    "Mask. Incorrect widthStep of the image",
    "Mask. Incorrect Color model or channel sequence of the image",
    "Mask. Incorrect number of channels in the image",
    "Number of channels for 1U depth image must be one",
    "Mask. Incorrect depth value in the image header",
    "Mask. Incorrect alpha channel number in the image header",
    "Mask. Incorrect data order value in the image header",
    "Mask. Incorrect data origin value in the image header",
    "Mask. Incorrect data alignment value in the image header",
    "Null pointer to callback function",
    "Incorrect size of the tile",
    "Mask. Incorrect COI of the image",
    "Mask. Incorrect size of ROI in the image header",
};

// Image codes whose mask form has no text of its own.
bool hasMaskCode(int imageCode) {
    // The entries for -16, -22 and -23 carry no "Mask. " prefix in kMaskTexts, so this list and
    // the table must change together. -9 does carry it, but -109 lies outside the mask range that
    // ownStatusMessage accepts.
    return imageCode != -9 && imageCode != -16 && imageCode != -22 && imageCode != -23;
}

// Stops at the first differing character, so a text shorter than the prefix is not read past its
// terminator.
bool hasMaskPrefix(const char *text) {
    return text[0] == 'M' && text[1] == 'a' && text[2] == 's' && text[3] == 'k' && text[4] == '.' &&
           text[5] == ' ';
}

}  // namespace

// Every path returns static text, never null, so the caller must not free or alter it. Named codes
// are matched before the two numeric ranges.
const char *ownStatusMessage(ZelStatus status) {
    switch (status) {
    case ZEL_STS_OK: return "No Error";
    case ZEL_STS_BACKTRACE: return "Backtrace";
    case ZEL_STS_INTERNAL: return "Internal error (bad state)";
    case ZEL_STS_NO_MEMORY: return "Insufficient memory";
    case ZEL_STS_BAD_ARGUMENT: return "Bad argument";
    case ZEL_STS_UNSUPPORTED: return "Unsupported function";
    case ZEL_STS_NO_CONVERGENCE: return "Iteration convergence failed";
    case ZEL_STS_AUTOTRACE: return "Autotrace call";
    case ZEL_STS_MASK_TILED: return "Mask image is taled";
    case ZEL_STS_NULL_POINTER: return "Null pointer";
    case ZEL_STS_BAD_VECTOR_LENGTH: return "Incorrect vector length";
    case ZEL_STS_BAD_FILTER: return "Incorrect filter structure content";
    case ZEL_STS_BAD_KERNEL: return "Incorrect transform kernel content";
    case ZEL_STS_BAD_FILTER_OFFSET: return "Incorrect filter ofset value";
    default: break;
    }
    if (status <= -9 && status >= -25) {
        // The range test keeps the index within the 17 entries: -9 gives 0 and -25 gives 16. For
        // -13 the index is 4, and skipping six characters leaves "Incorrect widthStep of the
        // image".
        const char *text = kMaskTexts[-status - 9];
        return hasMaskPrefix(text) ? text + 6 : text;
    }
    // Adding the bias turns a mask code back into its image code: -113 becomes -13, index 4, and
    // the text keeps its prefix.
    if (status <= -110 && status >= -125 && hasMaskCode(status + ZEL_STS_MASK_BIAS))
        return kMaskTexts[-(status + ZEL_STS_MASK_BIAS) - 9];
    return kUnknown;
}
