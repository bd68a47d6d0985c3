list(APPEND ZEL_SOURCES
  filter/blur.cpp
  filter/blur_fast.cpp
  filter/blur_kernels.cpp
  filter/blur_table.cpp
)
list(APPEND ZEL_SSE2_SOURCES
  filter/blur_bits_sse2.cpp
  filter/blur_fast_32f_sse2.cpp
  filter/blur_float_sse2.cpp
  filter/blur_rows_8u_sse2.cpp
)
list(APPEND ZEL_AVX2_SOURCES
  filter/blur_bits_avx2.cpp
  filter/blur_float_avx2.cpp
  filter/blur_rows_8u_avx2.cpp
  filter/blur_rows_wide_avx2.cpp
)
list(APPEND ZEL_NEON_SOURCES
  filter/blur_rows_8u_neon.cpp
)
# The kernels run with rounding toward zero.
list(APPEND ZEL_ROUNDING_SOURCES
  filter/blur_fast.cpp
  filter/blur_fast_32f_sse2.cpp
  filter/blur_float_avx2.cpp
  filter/blur_float_sse2.cpp
  filter/blur_kernels.cpp
  filter/blur_rows_8u_sse2.cpp
  filter/blur_rows_8u_avx2.cpp
  filter/blur_rows_wide_avx2.cpp
  filter/blur_rows_8u_neon.cpp
)
