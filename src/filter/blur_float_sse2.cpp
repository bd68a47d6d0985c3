// The float box sum of 2- and 4-channel pixels, built for SSE2.
#define BLUR_FLOAT(name) ownBlur##name##_sse2
#include "filter/blur_float_impl.h"
