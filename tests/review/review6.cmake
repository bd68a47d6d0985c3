zel_add_test(zel_review6_tests
  ${CMAKE_CURRENT_LIST_DIR}/warp_odd_inputs_test.cpp)
