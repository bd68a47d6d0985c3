list(APPEND ZEL_SOURCES
  image/bordered_block.cpp
  image/pixel_runs.cpp
  image/tiles.cpp
)
