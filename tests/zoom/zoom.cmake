zel_add_test(zel_zoom_tests
  ${CMAKE_CURRENT_LIST_DIR}/zoom_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_tiled_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_simd_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_odd_inputs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_alloc_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_axis_test.cpp)
