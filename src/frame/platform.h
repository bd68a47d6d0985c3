// The few services the frame needs from the platform: a per-thread slot for
// the error context that is released when its thread ends, and the fatal
// exit taken when that context cannot be allocated.
#ifndef ZEL_FRAME_PLATFORM_H
#define ZEL_FRAME_PLATFORM_H

struct ZelErrorContext;

// The calling thread's context slot, or null when the thread has none yet.
ZelErrorContext *ownPlatformGetContext();
// Stores ctx for the calling thread; it is freed with ownPlatformFreeContext
// when the thread ends.
void ownPlatformSetContext(ZelErrorContext *ctx);
// A zero-filled context, or null when memory is short.
ZelErrorContext *ownPlatformAllocContext();
void ownPlatformFreeContext(ZelErrorContext *ctx);

// Prints message to standard error and ends the process with a failure code.
[[noreturn]] void ownPlatformFatalExit(const char *message);

#endif
