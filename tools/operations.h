// One operation of the library applied to a loaded picture, as the options
// describe it.
#ifndef ZEL_TOOLS_OPERATIONS_H
#define ZEL_TOOLS_OPERATIONS_H

#include <string>

#include "options.h"
#include "picture.h"

namespace zeltool {

// Runs on the calling thread, whose error context must be fresh: the library
// keeps a thread's first failure for the rest of the thread's life. The
// mask, when given, has been loaded already.
// milliseconds, when given, receives the time of the library call alone.
bool runOperation(const Options &opts, const Picture &input, const Picture *mask, Picture *output,
                  std::string *error, double *milliseconds = nullptr);

// The library call the options name, on prepared headers (region and
// channel of interest, borders, mask already set); failures are reported
// to the calling thread's error callback.
void callLibrary(const Options &opts, ZelImage *src, ZelImage *dst, int regionW, int regionH, int outW,
                 int outH);

// The output size the options ask for, given the processed source size.
void outputSize(const Options &opts, int srcW, int srcH, int *w, int *h);

}  // namespace zeltool

#endif
