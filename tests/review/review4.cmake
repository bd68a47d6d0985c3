zel_add_test(zel_review4_tests
  ${CMAKE_CURRENT_LIST_DIR}/review4_zoom_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/review4_alloc_test.cpp)
