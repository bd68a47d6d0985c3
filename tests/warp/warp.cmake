zel_add_test(zel_warp_tests
  ${CMAKE_CURRENT_LIST_DIR}/quad_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/warp_kernels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/warp_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/warp_odd_inputs_test.cpp)
