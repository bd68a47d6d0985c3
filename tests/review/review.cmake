zel_add_test(zel_review_tests
  ${CMAKE_CURRENT_LIST_DIR}/odd_inputs_test.cpp)
