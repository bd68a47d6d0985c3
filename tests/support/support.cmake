zel_add_test(zel_support_tests
  ${CMAKE_CURRENT_LIST_DIR}/images_test.cpp)
