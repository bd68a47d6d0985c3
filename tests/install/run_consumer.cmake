cmake_minimum_required(VERSION 3.25)
# Installs the built library into STAGE, then configures, builds and runs the
# consumer project against the installed CMake package and zel.pc.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}/prefix
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f include/zel.h)
  if(NOT EXISTS ${STAGE}/prefix/${f})
    message(FATAL_ERROR "missing ${f} in the installed tree")
  endif()
endforeach()
file(GLOB_RECURSE pc ${STAGE}/prefix/*/zel.pc)
if(NOT pc)
  message(FATAL_ERROR "zel.pc not installed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR}
    -S ${SOURCE_DIR}/tests/install/consumer -B ${STAGE}/build
    -DCMAKE_PREFIX_PATH=${STAGE}/prefix
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${CFLAGS}"
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${STAGE}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer build failed: ${rc}")
endif()
execute_process(COMMAND ${STAGE}/build/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc)
  message(FATAL_ERROR "consumer failed: ${rc} ${out}")
endif()
message(STATUS "consumer: ${out}")
