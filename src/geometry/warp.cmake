list(APPEND ZEL_SOURCES
  geometry/quad.cpp
  geometry/quad_blend.cpp
  geometry/quad_spans.cpp
  geometry/warp.cpp
  geometry/warp_kernels.cpp
  geometry/warp_row.cpp
)
list(APPEND ZEL_SSE2_SOURCES
  geometry/warp_row_sse2.cpp
)
list(APPEND ZEL_AVX2_SOURCES
  geometry/warp_kernels_avx2.cpp
  geometry/warp_row_avx2.cpp
)
