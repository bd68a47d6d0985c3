// The float box sum of 2- and 4-channel pixels, built for AVX2.
#define BLUR_FLOAT(name) ownBlur##name##_avx2
#include "filter/blur_float_impl.h"
