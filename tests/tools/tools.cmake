if(TARGET zel_tool)
  find_package(JPEG REQUIRED)
  zel_add_test(zel_cli_tests ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_checks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli_files_test.cpp)
  target_compile_definitions(zel_cli_tests PRIVATE ZEL_TOOL_PATH="$<TARGET_FILE:zel_tool>"
    ZEL_TOOL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(zel_cli_tests PRIVATE JPEG::JPEG)
  add_dependencies(zel_cli_tests zel_tool)
endif()
if(TARGET zel_tool)
  find_package(TIFF REQUIRED)
  zel_add_test(zel_stream_tests ${CMAKE_CURRENT_LIST_DIR}/stream_test.cpp)
  target_link_libraries(zel_stream_tests PRIVATE TIFF::TIFF)
  target_compile_definitions(zel_stream_tests PRIVATE ZEL_TOOL_PATH="$<TARGET_FILE:zel_tool>")
  add_dependencies(zel_stream_tests zel_tool)
endif()

# The manual page names every command and option that `zel help` lists.
if(TARGET zel_tool)
  add_test(NAME tools.man_page
    COMMAND ${CMAKE_COMMAND} -DZEL=$<TARGET_FILE:zel_tool> -DMAN=${PROJECT_SOURCE_DIR}/docs/zel.1
      -P ${PROJECT_SOURCE_DIR}/docs/check_man_page.cmake)
endif()
