// One operation of the library applied to a loaded picture, as the options
// describe it.
#ifndef ZEL_TOOLS_OPERATIONS_H
#define ZEL_TOOLS_OPERATIONS_H

#include <string>

#include "options.h"
#include "picture.h"

namespace zeltool {

// Runs on the calling thread (its library status is reset before and after
// the call). The mask, when given, has been loaded already.
// milliseconds, when given, receives the time of the library call alone.
bool runOperation(const Options &opts, const Picture &input, const Picture *mask, Picture *output,
                  std::string *error, double *milliseconds = nullptr);

// The processed region and the output size of a run, with the checks that
// refuse what the library would refuse in its own terms; maskW is -1
// without a mask. False with a message naming the command.
struct OperationPlan {
    int regionW = 0, regionH = 0, outW = 0, outH = 0;
};
bool planOperation(const Options &opts, int inW, int inH, int channels, int maskW, int maskH,
                   OperationPlan *plan, std::string *error);

// The library call the options name, on prepared headers (region and
// channel of interest, borders, mask set); failures go to the calling
// thread's error callback.
void callLibrary(const Options &opts, ZelImage *src, ZelImage *dst, const OperationPlan &plan);

// The output size the options ask for, given the processed source size:
// sizes from a factor or an aspect ratio are rounded to the nearest pixel.
// False with a message when it does not fit an int.
bool outputSize(const Options &opts, int srcW, int srcH, int *w, int *h, std::string *error);

}  // namespace zeltool

#endif
