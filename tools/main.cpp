// zel: the library's operations on image files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "jobs.h"
#include "options.h"
#include "picture.h"

namespace {

// Returns the exit status: 2 for a bad command line, 0 after printing help or the version,
// otherwise whatever the command returns.
int run(int argc, char **argv) {
    using namespace zeltool;
    // Comes first, before a command can start writing output.
    removeTemporariesOnSignal();
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: zel COMMAND [OPTIONS] INPUT... -o OUTPUT; 'zel help' lists the commands\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "version") == 0) {
        std::printf("%s\n", versionText());
        return 0;
    }
    Options opts;
    std::string error;
    if (!parseOptions(argc, argv, &opts, &error)) {
        // One line: what is wrong, and where to read more.
        std::string hint = "zel help";
        // A first argument that has help text of its own sharpens the hint: a bad option after
        // "blur" points to 'zel help blur'. One starting with a dash is an option, not a command.
        if (opts.command != Command::Help && std::strncmp(argv[1], "-", 1) != 0 &&
            !commandHelp(argv[1]).empty())
            hint += std::string(" ") + argv[1];
        std::fprintf(stderr, "zel: %s (see '%s')\n", error.c_str(), hint.c_str());
        return 2;
    }
    switch (opts.command) {
    case Command::Help:
        std::fputs((opts.inputs.empty() ? usageText() : commandHelp(opts.inputs[0])).c_str(),
                   stdout);
        return 0;
    case Command::Info: return runInfo(opts);
    case Command::Demo: return runDemo(opts.inputs.empty() ? "" : opts.inputs[0]);
    default: return runBatch(opts);
    }
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "zel: out of memory\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zel: %s\n", e.what());
    }
    return 1;
}
