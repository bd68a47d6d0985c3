list(APPEND ZEL_SOURCES
  decimate_blur/decimate_blur.cpp
  decimate_blur/decimate_blur_kernels.cpp
  decimate_blur/decimate_blur_table.cpp
  decimate_blur/decimate_blur_walk.cpp
)
list(APPEND ZEL_SSE2_SOURCES decimate_blur/decimate_blur_kernels_sse2.cpp)
list(APPEND ZEL_AVX2_SOURCES decimate_blur/decimate_blur_kernels_avx2.cpp)
list(APPEND ZEL_NEON_SOURCES decimate_blur/decimate_blur_kernels_neon.cpp)
# The sampling grid is formed in round-to-nearest whatever the caller's mode.
list(APPEND ZEL_ROUNDING_SOURCES
  decimate_blur/decimate_blur.cpp
  decimate_blur/decimate_blur_walk.cpp
)
