list(APPEND ZEL_SOURCES
  copy/bitwise_kernels.cpp
  copy/bitwise_ops.cpp
  copy/bitwise_runs.cpp
  copy/mask_combine.cpp
)
