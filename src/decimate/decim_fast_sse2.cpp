// Table-driven decimation kernels built for SSE2.
#define DECIM_FAST(name) ownDecimate##name##_sse2
#include "decimate/decim_table.h"
#include "decimate/decim_fast_impl.h"
