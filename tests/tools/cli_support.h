// Running the built zel binary from the tool's tests.
#ifndef ZEL_TESTS_TOOLS_CLI_SUPPORT_H
#define ZEL_TESTS_TOOLS_CLI_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace zeltest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#  else
constexpr bool kUnderAddressSanitizer = false;
#  endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// A fixture with a fresh scratch folder per test, named after the test and
// removed when it passed (a folder that cannot be removed is a failure).
class ScratchTest : public ::testing::Test {
protected:
    explicit ScratchTest(const char *prefix) : prefix_(prefix) {}
    void SetUp() override {
        dir_ = ::testing::TempDir() + prefix_ + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(system(("rm -rf " + dir_ + " && mkdir -p " + dir_).c_str()), 0);
    }
    void TearDown() override {
        if (!HasFailure() && system(("rm -rf " + dir_).c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    std::string dir_;

private:
    const char *prefix_;
};

struct ToolRun {
    int status;          // exit status; -1 when ended by a signal
    std::string output;  // stderr, and stdout unless the line redirects it
};

// Runs a shell line in which every "zel" word at the start of a command is
// the tool under test: "zel copy - -o - --format ppm < a.pam > b.ppm".
inline ToolRun shell(const std::string &line) {
    std::string cmd =
        "zel() { " + std::string(ZEL_TOOL_PATH) + " \"$@\"; }; { " + line + "; } 2>&1";
    ToolRun r{-1, ""};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// zel with these arguments.
inline ToolRun zel(const std::string &args) { return shell("zel " + args); }

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string &path) { return std::ifstream(path).good(); }

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Exit status and peak memory of one run of the tool ("exec" so that the
// measured process is the tool itself).
struct Measured {
    int status;
    long peakKb;
};

inline Measured measure(const std::string &args) {
    Measured m{-1, 0};
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string line = std::string("exec ") + ZEL_TOOL_PATH + " " + args;
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m.peakKb = usage.ru_maxrss;
    }
    return m;
}

}  // namespace zeltest

#endif
