// Faster 8u and 16u decimation-with-blur kernels built for NEON.
#define DBLUR_FAST(name) ownDecimateBlur##name##_neon
#include "decimate_blur/decimate_blur_fast_impl.h"
