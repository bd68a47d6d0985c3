zel_add_test(zel_dext_tests
  ${CMAKE_CURRENT_LIST_DIR}/dext_test.cpp)
