zel_add_test(zel_decimate_blur_tests
  ${CMAKE_CURRENT_LIST_DIR}/decimate_blur_test.cpp)
