list(APPEND ZEL_SOURCES
  image/allocate.cpp
  image/border_mode.cpp
  image/header.cpp
  image/regions.cpp
  image/release.cpp
  image/temp_image.cpp
  image/validate.cpp
)
