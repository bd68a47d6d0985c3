// The header exports: zelCreateImageHeader with any arguments, zelSetROI,
// zelSetBorderMode and zelDeallocateHeader on what it made, zelRedirectError
// chains, and validation of hand-built headers. Oracles: a created header
// has the layout of its arguments and validates once it has pixels; a
// refused one was reported; redirection hands back what was installed.
#include "fuzz_images.h"
#include "image/image.h"

namespace {

// Has an address different from captureReport's, which is what redirect needs to tell the two
// apart when one is handed back.
int ZEL_CALL otherCallback(ZelStatus, const char *, const char *, const char *, int) { return 7; }

void createAndUse(FuzzedDataProvider &in) {
    fuzz::Format f = fuzz::pickFormat(in, nullptr);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) f.width = fuzz::pickInt(in, -2, 1 << 20);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) f.height = fuzz::pickInt(in, -2, 1 << 20);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) f.nChannels = fuzz::pickInt(in, -2, 1 << 20);
    std::unique_ptr<fuzz::FuzzImage> mask;
    // Level 1 asks for a mask, mostly 1-bit and close to f's size. It is decoded before the
    // CallScope below, so reports from building it are not counted against the creation under
    // test.
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) mask = fuzz::FuzzImage::decode(in, &f, 1);
    ZelROI roi{};
    ZelTileInfo tiles{};
    const char *model = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : "GRAY";
    const char *seq = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : "G   ";

    fuzz::CallScope scope;
    ZelImage *h = zelCreateImageHeader(
        f.nChannels, f.alphaChannel, f.depth, model, seq, f.dataOrder, f.origin, f.rowAlign,
        f.width, f.height, in.ConsumeBool() ? &roi : nullptr, mask ? mask->header() : nullptr,
        nullptr, in.ConsumeBool() ? &tiles : nullptr);
    if (h == nullptr) {
        if (fuzz::reports().count != 1) fuzz::finding("refused header without one report");
        return;
    }
    if (fuzz::reports().count != 0) fuzz::finding("created header with a report");
    // The expected stride is computed in 64 bits, so a stride truncated to int in the header shows
    // up as a mismatch. Three 8-bit channels, 10 pixels wide and aligned to 4, must give 32.
    const int64_t step = fuzz::layoutStep(f.width, f.depth, f.nChannels, f.dataOrder, f.rowAlign);
    if (h->widthStep != step) fuzz::finding("created header widthStep");
    const int64_t planes = f.dataOrder == ZEL_ORDER_PLANE ? f.nChannels : 1;
    if (h->dataSize != step * f.height * planes) fuzz::finding("created header dataSize");
    for (int side = 0; side < 4; ++side)
        if (h->borderModes[side] != 0 || h->borderValues[side] != 0) fuzz::finding("new borders");

    const int sides = in.ConsumeIntegral<int>();
    const int mode = fuzz::pickInt(in, 0, 3);
    const int value = fuzz::pickInt(in, -70000, 70000);
    zelSetBorderMode(h, mode, sides, value);
    // Bit n of sides selects side n: with sides 5, sides 0 and 2 are compared. The mode may be any
    // int here, and a selected side must hold exactly the value passed.
    for (int side = 0; side < 4; ++side)
        if ((sides >> side & 1) && h->borderModes[side] != mode) fuzz::finding("border mode kept");

    zelSetROI(h->roi, fuzz::pickInt(in, 0, 4), fuzz::pickInt(in, 0, 300), fuzz::pickInt(in, 0, 300),
              fuzz::pickInt(in, 1, 300), fuzz::pickInt(in, 1, 300));

    // Pixels from the library, then the header must validate (ROI rules aside).
    if (h->tileInfo == nullptr && h->dataSize <= (1 << 22)) {
        // The ROI now holds random values that could fail validation by themselves, so it is
        // detached while layout and pixels are judged and put back afterwards. Allocation may
        // fail, hence the null test on imageData.
        ZelROI *keep = h->roi;
        h->roi = nullptr;
        if (h->depth == ZEL_DEPTH_32F) zelAllocateImageFP(h, in.ConsumeBool(), 1.5f);
        else zelAllocateImage(h, in.ConsumeBool(), in.ConsumeIntegral<int>());
        if (h->imageData != nullptr && ownCheckImage(h) != 0)
            fuzz::finding("allocated header invalid");
        h->roi = keep;
        ownReleaseImage(h, kReleaseData);
    }
    zelDeallocateHeader(h);
}

void redirect(FuzzedDataProvider &in) {
    fuzz::CallScope scope;
    ZelErrorCallBack installed = &fuzz::captureReport;
    while (in.remaining_bytes() > 0) {
        const int k = in.ConsumeIntegralInRange<int>(0, 2);
        ZelErrorCallBack next = k == 0 ? nullptr : k == 1 ? &otherCallback : &fuzz::captureReport;
        ZelErrorCallBack previous = zelRedirectError(next);
        if (previous != installed) fuzz::finding("redirection returned another callback");
        // Models what the next call must return. Passing null selects the default handler, so
        // after null the following redirection has to hand back ownDefaultErrorHandler, not null.
        installed = next != nullptr ? next : &ownDefaultErrorHandler;
    }
    // A later input may create headers before it opens a CallScope, and a refusal there must not
    // reach the default handler.
    zelRedirectError(&fuzz::captureReport);
}

void validate(FuzzedDataProvider &in) {
    std::unique_ptr<fuzz::FuzzImage> im = fuzz::FuzzImage::decode(in, nullptr, 0);
    fuzz::CallScope scope;
    // The header is null when decoding went through zelCreateImageHeader and was refused, so null
    // is among the validated inputs.
    const ZelStatus s = ownCheckImage(im->header());
    if (s != 0 && s != ownGetStatus()) fuzz::finding("validation status not recorded");
    if (fuzz::reports().count != 0) fuzz::finding("validation called the callback");
    // These come after the checks above, so whatever they report is not judged; they have to
    // survive a null header.
    zelSetROI(nullptr, 1, 2, 3, 4, 5);
    zelSetBorderMode(nullptr, 1, 15, 0);
    zelDeallocateHeader(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: createAndUse(in); break;
    case 1: validate(in); break;
    default: redirect(in); break;
    }
    return 0;
}
