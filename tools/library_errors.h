// The library reports failures through a per-thread callback; the tool
// records them so that each command can print one clear line and fail.
#ifndef ZEL_TOOLS_LIBRARY_ERRORS_H
#define ZEL_TOOLS_LIBRARY_ERRORS_H

#include <string>

#include "zel.h"

namespace zeltool {

struct LibraryReport {
    int status = 0;
    std::string function, context, file;
    int line = 0;
};

// Installs a recording callback on the calling thread for its lifetime and
// clears the thread's library status when it starts and ends.
class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    ReportRecorder(const ReportRecorder &) = delete;
    ReportRecorder &operator=(const ReportRecorder &) = delete;

    // True when a failure (not a trace report) was reported.
    bool failed() const;
    // The first failure, which names the root cause.
    const LibraryReport &first() const;
    // "zelResize refused the call: bad ROI size"; verbose gives the
    // library's report in full: "zelResize: bad ROI size (status -25,
    // "<condition>", file:line)".
    std::string describe(bool verbose = true) const;

private:
    ZelErrorCallBack previous_;
};

// A short description of a status code, for messages.
const char *statusName(int status);

}  // namespace zeltool

#endif
