/*
 * Checks the text ownStatusMessage gives for picked status codes, with and without a table entry,
 * then sweeps 0 down to -31 to see that each code there except ZEL_STS_ERROR has a text of its
 * own.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/error.h"

namespace {

struct TextCase {
    ZelStatus status;
    const char *text;
};

TEST(StatusText, TableEntries) {
    // Texts are compared in full, so a change of wording in the table must be made here too.
    // Subtracting ZEL_STS_MASK_BIAS from ZEL_STS_BAD_ALIGN gives the same text with "Mask. " in
    // front.
    const TextCase cases[] = {
        {ZEL_STS_OK, "No Error"},
        {ZEL_STS_ERROR, "Unknown error or status code"},
        {ZEL_STS_NULL_HEADER, "Null pointer to an image header"},
        {ZEL_STS_MASK_TILED, "Mask image is taled"},
        {ZEL_STS_BAD_FILTER_OFFSET, "Incorrect filter ofset value"},
        {ZEL_STS_BAD_CHANNELS_1U - ZEL_STS_MASK_BIAS, "Unknown error or status code"},
        {-125, "Mask. Incorrect size of ROI in the image header"},
        {-126, "Unknown error or status code"},
        {-32, "Unknown error or status code"},
        {1, "Unknown error or status code"},
        {ZEL_STS_BAD_ALIGN, "Incorrect data alignment value in the image header"},
        {ZEL_STS_BAD_ALIGN - ZEL_STS_MASK_BIAS,
         "Mask. Incorrect data alignment value in the image header"},
        {12345, "Unknown error or status code"},
        {-109, "Unknown error or status code"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(std::string(ownStatusMessage(c.status)), c.text) << c.status;
}

TEST(StatusText, EveryCodeHasText) {
    for (ZelStatus s = 0; s >= -31; --s) {
        // The text of ZEL_STS_ERROR is itself the fallback text, so the comparison below would
        // fail for it.
        if (s == ZEL_STS_ERROR) continue;
        EXPECT_STRNE(ownStatusMessage(s), "Unknown error or status code") << s;
    }
}

}  // namespace
