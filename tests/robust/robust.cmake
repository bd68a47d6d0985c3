zel_add_test(zel_robust_tests
  ${CMAKE_CURRENT_LIST_DIR}/findings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/earlier_failure_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tile_protocol_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simd_levels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alloc_failure_test.cpp)

# The call set's checksum list, compared across compilers in CI.
add_executable(zel_checksums ${CMAKE_CURRENT_LIST_DIR}/checksums_main.cpp)
target_link_libraries(zel_checksums PRIVATE zel_core)
target_include_directories(zel_checksums PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
