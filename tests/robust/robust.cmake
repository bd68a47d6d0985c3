zel_add_test(zel_robust_tests
  ${CMAKE_CURRENT_LIST_DIR}/findings_test.cpp)
