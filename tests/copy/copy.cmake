zel_add_test(zel_copy_tests
  ${CMAKE_CURRENT_LIST_DIR}/bitwise_kernels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitwise_ops_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copy_test.cpp)
