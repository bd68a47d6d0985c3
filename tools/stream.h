// Images larger than memory: the source and the destination are served to
// the library as tiled images read from and written to files, with at most
// a memory budget of tiles held at a time. The result has the same bytes as
// the run on pictures loaded whole.
#ifndef ZEL_TOOLS_STREAM_H
#define ZEL_TOOLS_STREAM_H

#include <string>

#include "options.h"

namespace zeltool {

// The budget the options give, or a quarter of physical memory.
long long streamBudget(const Options &opts);

// Whether input goes through the streamed run: always with --tiles, and
// when the source or the destination is larger than the budget. false with
// a message when the input cannot be read.
bool wantsStreaming(const Options &opts, const std::string &input, bool *stream,
                    std::string *error);

// Runs one file through the operation, streamed; output appears only when
// everything succeeded. milliseconds receives the time of the library call.
bool runStreamed(const Options &opts, const std::string &input, const std::string &output,
                 std::string *error, double *milliseconds);

}  // namespace zeltool

#endif
