// The 1-bit box blur, built for SSE2.
#define BLUR_BITS ownBlurBits_sse2
#include "filter/blur_bits_impl.h"
