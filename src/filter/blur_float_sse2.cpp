// The float box sum of 32F and 32S images (blur_float_impl.h), built for SSE2.
#define BLUR_FLOAT(name) ownBlur##name##_sse2
#include "filter/blur_float_impl.h"
