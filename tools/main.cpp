// zel: the library's operations on image files.
#include <cstdio>
#include <string>

#include "jobs.h"
#include "options.h"

int main(int argc, char **argv) {
    zeltool::Options opts;
    std::string error;
    if (!zeltool::parseOptions(argc, argv, &opts, &error)) {
        std::fprintf(stderr, "zel: %s\n\n%s", error.c_str(), zeltool::usageText());
        return 2;
    }
    switch (opts.command) {
    case zeltool::Command::Help: std::fputs(zeltool::usageText(), stdout); return 0;
    case zeltool::Command::Info: return zeltool::runInfo(opts);
    case zeltool::Command::Demo: return zeltool::runDemo(opts.inputs.empty() ? "" : opts.inputs[0]);
    default: return zeltool::runBatch(opts);
    }
}
