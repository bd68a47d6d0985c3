list(APPEND ZEL_SOURCES
  decimate_blur/decimate_blur.cpp
  decimate_blur/decimate_blur_kernels.cpp
  decimate_blur/decimate_blur_table.cpp
  decimate_blur/decimate_blur_walk.cpp
)
list(APPEND ZEL_SSE2_SOURCES decimate_blur/decimate_blur_kernels_sse2.cpp)
list(APPEND ZEL_NEON_SOURCES decimate_blur/decimate_blur_kernels_neon.cpp)
