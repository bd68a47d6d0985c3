// Table-driven decimation kernels built for NEON.
#define DECIM_FAST(name) ownDecimate##name##_neon
#include "decimate/decim_table.h"
#include "decimate/decim_fast_impl.h"
