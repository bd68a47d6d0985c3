// Running the tool's work: one file through one operation on the calling
// thread (whose library status is reset around it), and many files at once.
#ifndef ZEL_TOOLS_JOBS_H
#define ZEL_TOOLS_JOBS_H

#include <string>
#include <vector>

#include "options.h"

namespace zeltool {

struct JobResult {
    bool ok = false;
    std::string message;      // the error, when not ok
    double milliseconds = 0;  // the library call alone
};

// Opens output, loads input (and the mask), runs the operation and writes
// output; "-" names the standard streams.
JobResult runFileJob(const Options &opts, const std::string &input, const std::string &output);

// Every input into opts.output (a folder when there are several), up to
// opts.threads at a time, with a progress bar on a terminal. Returns the
// process exit status.
int runBatch(const Options &opts);

int runInfo(const Options &opts);
int runDemo(const std::string &folder);

// Creates a folder (one level) unless it exists.
bool makeFolder(const std::string &path);

// Splits a command line written as one string (no quoting) into words.
std::vector<std::string> splitWords(const std::string &line);

}  // namespace zeltool

#endif
