list(APPEND ZEL_SOURCES
  copy/bitwise_kernels.cpp
  copy/bitwise_ops.cpp
  copy/bitwise_runs.cpp
  copy/copy.cpp
  copy/copy_rows.cpp
  copy/copy_table.cpp
  copy/pixel_bands.cpp
  copy/mask_combine.cpp
  copy/set.cpp
)
list(APPEND ZEL_SSE2_SOURCES copy/bit_rows_sse2.cpp)
list(APPEND ZEL_AVX2_SOURCES copy/bit_rows_avx2.cpp)
list(APPEND ZEL_NEON_SOURCES copy/bit_rows_neon.cpp)
