list(APPEND ZEL_SOURCES
  filter/dext.cpp
  filter/dext_kernels.cpp
  filter/dext_walk.cpp
)
list(APPEND ZEL_SSE2_SOURCES filter/dext_kernels_sse2.cpp)
