// The header checks shared by header creation and pixel allocation.
#ifndef ZEL_IMAGE_HEADER_CHECKS_H
#define ZEL_IMAGE_HEADER_CHECKS_H

#include "zel.h"

struct HeaderFields {
    int nChannels, alphaChannel, depth;
    bool haveColorModel;  // colorModel and channelSeq given
    int dataOrder, origin, rowAlign, width, height;
    const ZelImage *maskImage;
};

enum HeaderCheckSkips : unsigned {
    kCheckAll = 0,
    kSkipBitChannels = 1,  // depth is 32F already: the 1-bit channel rule cannot apply
    kSkipDepth = 2,        // the same for the depth rule
};

// 0, or the status of the first failing check (the mask's failures as the
// mask's own status minus 100). widthStep and dataSize of the layout must
// fit an int. Reports nothing; ownCheckImage of the mask records its status.
ZelStatus ownCheckHeaderFields(const HeaderFields &f, unsigned skips);

#endif
