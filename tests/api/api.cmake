zel_add_test(zel_api_tests ${CMAKE_CURRENT_LIST_DIR}/wrapper_test.cpp)
