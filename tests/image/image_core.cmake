zel_add_test(zel_image_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/header_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/allocate_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regions_test.cpp)
