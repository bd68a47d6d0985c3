/*
 * Collects the errors the library reports through its callback and turns them into one message. A
 * recorder's constructor empties this thread's list and installs record, which appends each
 * report; once the library call is done, failed, first and describe read the list along with the
 * thread's library status, and the destructor puts the earlier callback back. The list belongs to
 * the thread and not to the recorder, so a recorder must be created, queried and destroyed on the
 * thread that makes the call, and a second one started there empties the first one's list.
 */
#include "library_errors.h"

#include <new>
#include <vector>

namespace zeltool {
namespace {

thread_local std::vector<LibraryReport> tReports;
thread_local bool tOutOfMemory = false;  // a report could not be kept

int ZEL_CALL record(ZelStatus status, const char *function, const char *context, const char *file,
                    int line) {
    // Called from inside the library: no exception may leave.
    try {
        // The pointers may be null, which becomes an empty string. The texts are copied, so a
        // report does not depend on the caller's buffers.
        tReports.push_back(
            {status, function ? function : "", context ? context : "", file ? file : "", line});
    } catch (const std::bad_alloc &) {
        // The report is lost, but the flag still makes failed() true and lets describe() name the
        // cause.
        tOutOfMemory = true;
    }
    return 0;
}

bool isTrace(int status) { return status == ZEL_STS_BACKTRACE || status == ZEL_STS_AUTOTRACE; }

}  // namespace

// The thread's recorded status is cleared on both sides, so that a failing
// file does not stop the later ones of a batch thread.
ReportRecorder::ReportRecorder() {
    tReports.clear();
    // Old state goes before the callback is installed, so what is recorded afterwards belongs to
    // this recorder.
    tOutOfMemory = false;
    zelResetStatus();
    previous_ = zelRedirectError(record);
}

ReportRecorder::~ReportRecorder() {
    zelRedirectError(previous_);
    // This wipes the status that failed() and describe() read, so take the message while the
    // recorder is alive.
    zelResetStatus();
}

bool ReportRecorder::failed() const {
    // Either sign is enough without a stored report: a report that could not be kept, or a
    // negative status left on the thread.
    if (tOutOfMemory || zelGetStatus() < 0) return true;
    for (const LibraryReport &r : tReports)
        if (!isTrace(r.status)) return true;
    return false;
}

// The reference points into the thread's list, so a further report or a new recorder can
// invalidate it. With no failure recorded it is a shared empty report.
const LibraryReport &ReportRecorder::first() const {
    for (const LibraryReport &r : tReports)
        if (!isTrace(r.status)) return r;
    static const LibraryReport none;
    return none;
}

std::string ReportRecorder::describe(bool verbose) const {
    const LibraryReport &r = first();
    // An empty function name means there is no usable report, so the text comes from the flag or
    // the thread's status.
    if (r.function.empty()) {
        int status = zelGetStatus();
        return tOutOfMemory ? std::string("out of memory")
                            : std::string("the library failed: ") + statusName(status);
    }
    if (!verbose)
        return r.function + " refused the call: " + statusName(r.status) +
               " (--verbose for its report)";
    std::string s =
        r.function + ": " + statusName(r.status) + " (status " + std::to_string(r.status);
    if (!r.context.empty()) s += ", \"" + r.context + "\"";
    s += ", " + r.file + ":" + std::to_string(r.line) + ")";
    return s;
}

const char *statusName(int status) {
    // Tested before the switch, so -100 and everything below it share this text.
    if (status <= -100) return "mask image is invalid";
    switch (status) {
    case ZEL_STS_OK: return "no error";
    case ZEL_STS_ERROR: return "tile could not be had";
    case ZEL_STS_INTERNAL: return "internal error";
    case ZEL_STS_NO_MEMORY: return "out of memory";
    case ZEL_STS_BAD_ARGUMENT: return "bad argument";
    case ZEL_STS_UNSUPPORTED: return "unsupported";
    case ZEL_STS_NULL_HEADER: return "null image header";
    case ZEL_STS_BAD_IMAGE_SIZE: return "bad image size";
    case ZEL_STS_BAD_ROI_OFFSET: return "bad ROI offset";
    case ZEL_STS_NO_DATA: return "image has no data";
    case ZEL_STS_BAD_WIDTH_STEP: return "bad row stride";
    case ZEL_STS_BAD_COLOR_MODEL: return "bad colour model";
    case ZEL_STS_BAD_CHANNELS: return "bad channel count";
    case ZEL_STS_BAD_CHANNELS_1U: return "1-bit images have one channel";
    case ZEL_STS_BAD_DEPTH: return "bad depth";
    case ZEL_STS_BAD_ALPHA: return "bad alpha channel";
    case ZEL_STS_BAD_ORDER: return "bad data order";
    case ZEL_STS_BAD_ORIGIN: return "bad origin";
    case ZEL_STS_BAD_ALIGN: return "bad row alignment";
    case ZEL_STS_NULL_CALLBACK: return "null tile callback";
    case ZEL_STS_BAD_TILE_SIZE: return "bad tile size";
    case ZEL_STS_BAD_COI: return "bad channel of interest";
    case ZEL_STS_BAD_ROI_SIZE: return "bad ROI size";
    case ZEL_STS_MASK_TILED: return "mask image is tiled";
    case ZEL_STS_NULL_POINTER: return "null pointer";
    default: return "failed";
    }
}

}  // namespace zeltool
