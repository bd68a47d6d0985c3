list(APPEND ZEL_SOURCES
  filter/dext.cpp
  filter/dext_kernels.cpp
  filter/dext_walk.cpp
)
