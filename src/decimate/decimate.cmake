list(APPEND ZEL_SOURCES
  decimate/decim.cpp
  decimate/decim_kernels.cpp
  decimate/decim_table.cpp
  decimate/decim_source.cpp
  decimate/decim_super.cpp
  decimate/decim_tables.cpp
)
list(APPEND ZEL_SSE2_SOURCES decimate/decim_fast_sse2.cpp)
list(APPEND ZEL_AVX2_SOURCES decimate/decim_fast_avx2.cpp)
list(APPEND ZEL_NEON_SOURCES decimate/decim_fast_neon.cpp)
