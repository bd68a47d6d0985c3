list(APPEND ZEL_SOURCES
  zoom/resize.cpp
  zoom/zoom.cpp
  zoom/zoom_cubic.cpp
  zoom/zoom_engine.cpp
  zoom/zoom_interp.cpp
  zoom/zoom_kernels.cpp
  zoom/zoom_masked.cpp
  zoom/zoom_table.cpp
  zoom/zoom_tiled.cpp
)
list(APPEND ZEL_SSE2_SOURCES
  zoom/zoom_deep_sse2.cpp
  zoom/zoom_kernels_sse2.cpp
)
list(APPEND ZEL_AVX2_SOURCES
  zoom/zoom_deep_avx2.cpp
  zoom/zoom_kernels_avx2.cpp
  zoom/zoom_linear_avx2.cpp
)
list(APPEND ZEL_NEON_SOURCES
  zoom/zoom_deep_neon.cpp
  zoom/zoom_neon.cpp
)
