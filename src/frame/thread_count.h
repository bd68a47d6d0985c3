// The number of threads one call may use (set by zelSetNumThreads, or by the
// ZEL_THREADS environment variable before the first call; 1 by default).
#ifndef ZEL_FRAME_THREAD_COUNT_H
#define ZEL_FRAME_THREAD_COUNT_H

// The count in force, at least 1.
int ownThreadCount();

// One thread per core, at least 1.
int ownCoreCount();

#endif
