list(APPEND ZEL_SOURCES
  frame/abi_checks.cpp
  frame/cpu.cpp
  frame/error_context.cpp
  frame/memory.cpp
  frame/status_text.cpp
  frame/pool.cpp
  frame/thread_count.cpp
)
# The Windows DLL keeps its contexts in a TLS slot managed by DllMain; every
# other build uses the portable thread_local slot.
if(WIN32 AND BUILD_SHARED_LIBS)
  list(APPEND ZEL_SOURCES frame/platform_windows.cpp)
else()
  list(APPEND ZEL_SOURCES frame/platform_portable.cpp)
endif()
