list(APPEND ZEL_SOURCES
  warp/quad.cpp
  warp/quad_blend.cpp
  warp/quad_spans.cpp
  warp/warp.cpp
  warp/warp_kernels.cpp
  warp/warp_row.cpp
  warp/warp_table.cpp
)
list(APPEND ZEL_SSE2_SOURCES
  warp/warp_row_sse2.cpp
)
list(APPEND ZEL_AVX2_SOURCES
  warp/warp_float_avx2.cpp
  warp/warp_kernels_avx2.cpp
  warp/warp_row_avx2.cpp
)

list(APPEND ZEL_NEON_SOURCES
  warp/warp_row_neon.cpp
)
