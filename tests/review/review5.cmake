zel_add_test(zel_review5_tests
  ${CMAKE_CURRENT_LIST_DIR}/decim_odd_test.cpp)
