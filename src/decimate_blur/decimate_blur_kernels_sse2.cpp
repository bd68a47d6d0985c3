// Faster 8u and 16u decimation-with-blur kernels built for SSE2.
#define DBLUR_FAST(name) ownDecimateBlur##name##_sse2
#include "decimate_blur/decimate_blur_fast_impl.h"
