list(APPEND ZEL_SOURCES
  geometry/decim.cpp
  geometry/decim_kernels.cpp
  geometry/decim_pick.cpp
  geometry/decim_source.cpp
  geometry/decim_super.cpp
  geometry/decim_tables.cpp
)
