list(APPEND ZEL_SOURCES
  geometry/decim.cpp
  geometry/decim_kernels.cpp
  geometry/decim_pick.cpp
  geometry/decim_source.cpp
  geometry/decim_super.cpp
  geometry/decim_tables.cpp
)
list(APPEND ZEL_SSE2_SOURCES geometry/decim_fast_sse2.cpp)
list(APPEND ZEL_AVX2_SOURCES geometry/decim_fast_avx2.cpp)
