zel_add_test(zel_blur_tests
  ${CMAKE_CURRENT_LIST_DIR}/blur_test.cpp)
