// Captures the library's error reports for the calling thread, so that a test
// can check the exact status, function, context and line a call reported.
#ifndef ZEL_TESTS_REPORT_CAPTURE_H
#define ZEL_TESTS_REPORT_CAPTURE_H

#include <string>
#include <vector>

#include "zel.h"

struct Report {
    ZelStatus status;
    std::string function, context, file;
    int line;
};

// Installs a recording callback for the lifetime of the object and restores
// the previous one afterwards.
class ReportCapture {
public:
    ReportCapture() {
        reports().clear();
        previous_ = zelRedirectError(&record);
    }
    ~ReportCapture() { zelRedirectError(previous_); }
    ReportCapture(const ReportCapture &) = delete;
    ReportCapture &operator=(const ReportCapture &) = delete;

    const std::vector<Report> &all() const { return reports(); }
    bool empty() const { return reports().empty(); }
    const Report &last() const { return reports().back(); }
    void clear() { reports().clear(); }

private:
    static std::vector<Report> &reports() {
        thread_local std::vector<Report> r;
        return r;
    }
    static int ZEL_CALL record(ZelStatus status, const char *function, const char *context,
                               const char *file, int line) {
        reports().push_back(
            {status, function ? function : "", context ? context : "", file ? file : "", line});
        return 0;
    }
    ZelErrorCallBack previous_;
};

#endif
