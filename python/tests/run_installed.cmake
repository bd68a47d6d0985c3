cmake_minimum_required(VERSION 3.25)
# Installs the build into STAGE and imports zel from the installed
# site-packages alone, so that the package files and the run path from the
# module to the library are checked as installed.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f __init__.py __init__.pyi py.typed)
  if(NOT EXISTS ${STAGE}/${SITE}/zel/${f})
    message(FATAL_ERROR "missing ${SITE}/zel/${f} in the installed tree")
  endif()
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH PYTHONPATH=${STAGE}/${SITE} PYTHONNOUSERSITE=1
    ${PYTHON} -c [=[
import os, sys, numpy as np, zel
here = os.path.realpath(zel.__file__)
assert here.startswith(os.path.realpath(sys.argv[1])), here
assert zel.resize(np.full((4, 4), 7, np.uint8), (8, 8)).min() == 7
print("installed module:", here)
]=] ${STAGE}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the installed module does not import: ${rc}")
endif()
