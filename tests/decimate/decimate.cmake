zel_add_test(zel_decimate_tests
  ${CMAKE_CURRENT_LIST_DIR}/decim_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decim_super_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decim_tiled_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decim_variants_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decim_engines_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decim_literal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decim_odd_inputs_test.cpp)
