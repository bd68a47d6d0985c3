zel_add_test(zel_image_tiles_tests
  ${CMAKE_CURRENT_LIST_DIR}/tiles_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_walk_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bordered_block_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_odd_inputs_test.cpp)
