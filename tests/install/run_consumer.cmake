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

# The examples, built against the same installed package, run for real; the
# installed tool makes the picture that one of them reads.
if(EXAMPLES)
  set(ex ${STAGE}/examples)
  execute_process(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -S ${SOURCE_DIR}/examples -B ${ex}
      -DCMAKE_PREFIX_PATH=${STAGE}/prefix
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${CFLAGS}"
      "-DCMAKE_CXX_FLAGS=${CFLAGS}"
    RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "examples configure failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${ex} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "examples build failed: ${rc}")
  endif()
  # The installed tool finds the installed library through its run path
  # alone.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
      ${STAGE}/prefix/bin/zel demo ${STAGE}/rpath-demo
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "installed zel does not start without LD_LIBRARY_PATH (${rc}): ${out} ${err}")
  endif()
  set(ENV{LD_LIBRARY_PATH} ${STAGE}/prefix/lib)
  # One command line per entry, arguments separated by "|".
  set(runs
    "${STAGE}/prefix/bin/zel|demo|${ex}/demo"
    "${ex}/resize_png|${ex}/demo/card.png|${ex}/card-150.png|3|2"
    "${ex}/blur_with_mask|${ex}/blurred.ppm"
    "${ex}/warp_quad|${ex}/warped.pgm"
    "${ex}/tiles")
  foreach(line ${runs})
    string(REPLACE "|" ";" run "${line}")
    execute_process(COMMAND ${run} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc)
      message(FATAL_ERROR "${run} failed (${rc}): ${out} ${err}")
    endif()
    message(STATUS "${out}")
  endforeach()

  # The pkg-config route, with the system compiler.
  find_program(PKG_CONFIG pkg-config)
  if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} ${STAGE}/prefix/lib/pkgconfig)
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zel OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR "pkg-config zel failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    execute_process(COMMAND ${CC} ${CFLAGS} ${SOURCE_DIR}/examples/tiles.c ${flags} -o ${ex}/tiles-pc
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(rc)
      message(FATAL_ERROR "pkg-config build failed: ${err}")
    endif()
    execute_process(COMMAND ${ex}/tiles-pc RESULT_VARIABLE rc OUTPUT_VARIABLE out)
    if(rc)
      message(FATAL_ERROR "tiles built with pkg-config failed: ${out}")
    endif()
  endif()
endif()
