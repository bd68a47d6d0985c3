// The 1-bit box blur, built for AVX2.
#define BLUR_BITS ownBlurBits_avx2
#include "filter/blur_bits_impl.h"
