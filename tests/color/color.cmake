zel_add_test(zel_color_tests
  ${CMAKE_CURRENT_LIST_DIR}/yuv_kernels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/yuv_pixel_rows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/yuv_to_rgb_test.cpp)
