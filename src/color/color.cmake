list(APPEND ZEL_SOURCES
  color/color_table.cpp
  color/yuv_kernels.cpp
  color/yuv_to_rgb.cpp
)
list(APPEND ZEL_SSE2_SOURCES color/yuv_kernels_sse2.cpp)
list(APPEND ZEL_AVX2_SOURCES color/yuv_kernels_avx2.cpp color/yuv_pixel_avx2.cpp)
list(APPEND ZEL_NEON_SOURCES color/yuv_kernels_neon.cpp)
