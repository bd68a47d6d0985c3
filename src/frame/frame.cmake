list(APPEND ZEL_SOURCES
  frame/cpu.cpp
  frame/error_context.cpp
  frame/memory.cpp
  frame/platform_portable.cpp
  frame/status_text.cpp
)
