list(APPEND ZEL_SOURCES
  geometry/resize.cpp
  geometry/zoom.cpp
  geometry/zoom_cubic.cpp
  geometry/zoom_dispatch.cpp
  geometry/zoom_engine.cpp
  geometry/zoom_kernels.cpp
  geometry/zoom_tiled.cpp
)
list(APPEND ZEL_AVX2_SOURCES
  geometry/zoom_kernels_avx2.cpp
  geometry/zoom_linear_avx2.cpp
)
