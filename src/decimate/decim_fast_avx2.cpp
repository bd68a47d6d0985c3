// Table-driven decimation kernels built for AVX2.
#define DECIM_FAST(name) ownDecimate##name##_avx2
#define DECIM_FAST_PATTERN 1
#include "decimate/decim_table.h"
#include "decimate/decim_fast_impl.h"
