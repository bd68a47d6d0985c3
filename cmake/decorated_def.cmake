# Rewrites the linker's export list ("name = name@N @k") into the decorated
# form ("name@N") that dlltool -k needs for a __stdcall import library.
file(STRINGS ${IN} lines)
set(out "LIBRARY zel.dll\nEXPORTS\n")
foreach(line ${lines})
  if(line MATCHES "^[ \t]*([A-Za-z0-9_]+) = ([A-Za-z0-9_]+@[0-9]+)")
    string(APPEND out "    ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE ${OUT} "${out}")
