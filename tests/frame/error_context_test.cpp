/*
 * Follows a reported status through the error module: ownReportError records it for the calling
 * thread, except for trace reports, and hands anything but OK to the callback set with
 * zelRedirectError, returning that callback's result. Both the status and the callback belong to
 * one thread, and a recorded failure makes later library calls on that thread do nothing until it
 * is cleared. Tests therefore set the status they start from.
 */
#include <gtest/gtest.h>

#include <thread>

#include "frame/error.h"
#include "report_capture.h"

namespace {

TEST(ErrorContext, TraceReportsReachCallbackWithoutChangingStatus) {
    ReportCapture cap;
    // A failure is stored first, so a trace report that overwrote it, even with OK, would show in
    // the last check.
    ownSetStatus(ZEL_STS_BAD_DEPTH);
    for (ZelStatus s : {ZEL_STS_BACKTRACE, ZEL_STS_AUTOTRACE}) {
        cap.clear();
        ownReportError(s, "fn", "ctx", "file.cpp", 12);
        ASSERT_EQ(cap.all().size(), 1u);
        EXPECT_EQ(cap.last().status, s);
        EXPECT_EQ(cap.last().function, "fn");
        EXPECT_EQ(cap.last().context, "ctx");
        EXPECT_EQ(cap.last().file, "file.cpp");
        EXPECT_EQ(cap.last().line, 12);
        EXPECT_EQ(ownGetStatus(), ZEL_STS_BAD_DEPTH);
    }
}

TEST(ErrorContext, OkIsRecordedWithoutCall) {
    ReportCapture cap;
    // OK must replace this earlier failure; without it, a report that recorded nothing could pass.
    ownSetStatus(ZEL_STS_NO_MEMORY);
    EXPECT_EQ(ownReportError(ZEL_STS_OK, "fn", "", "f", 1), 0);
    EXPECT_TRUE(cap.empty());
    EXPECT_EQ(ownGetStatus(), ZEL_STS_OK);
}

TEST(ErrorContext, FailureIsRecordedAndPassedOn) {
    ReportCapture cap;
    ownReportError(ZEL_STS_NULL_POINTER, "zelCopy", "", "f", 7);
    EXPECT_EQ(ownGetStatus(), ZEL_STS_NULL_POINTER);
    ASSERT_EQ(cap.all().size(), 1u);
    EXPECT_EQ(cap.last().status, ZEL_STS_NULL_POINTER);
}

// The return values 1 and 2 tell which callback ran, since ownReportError passes them back.
int ZEL_CALL first(ZelStatus, const char *, const char *, const char *, int) { return 1; }
int ZEL_CALL second(ZelStatus, const char *, const char *, const char *, int) { return 2; }

TEST(ErrorContext, RedirectReturnsPreviousAndNullRestoresDefault) {
    // Each call returns what the call before installed. Null installs ownDefaultErrorHandler,
    // which the last redirect therefore gets back.
    ZelErrorCallBack original = zelRedirectError(first);
    EXPECT_EQ(original, &ownDefaultErrorHandler);
    EXPECT_EQ(zelRedirectError(second), &first);
    EXPECT_EQ(ownReportError(ZEL_STS_BAD_ARGUMENT, "", "", "", 0), 2);
    EXPECT_EQ(zelRedirectError(nullptr), &second);
    EXPECT_EQ(zelRedirectError(original), &ownDefaultErrorHandler);
}

TEST(ErrorContextDeathTest, DefaultCallbackExitsWithOne) {
    // The statement runs in a child process, so neither the exit nor the redirect reaches the
    // other tests.
    EXPECT_EXIT(
        {
            zelRedirectError(nullptr);
            ownReportError(ZEL_STS_BAD_ARGUMENT, "fn", "", "f", 1);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(ErrorContext, ThreadsKeepSeparateStatusAndCallback) {
    ZelErrorCallBack original = zelRedirectError(first);
    ownSetStatus(ZEL_STS_BAD_DEPTH);
    ZelErrorCallBack seenInThread = nullptr;
    ZelStatus threadStatusAtStart = 1;
    int threadResult = 0;
    std::thread t([&] {
        threadStatusAtStart = ownGetStatus();
        seenInThread = zelRedirectError(second);
        ownSetStatus(ZEL_STS_NO_MEMORY);
        threadResult = ownReportError(ZEL_STS_BAD_ARGUMENT, "", "", "", 0);
    });
    // The lambda writes the locals by reference without a lock; they may be read only after the
    // join.
    t.join();
    EXPECT_EQ(threadStatusAtStart, ZEL_STS_OK);
    EXPECT_EQ(seenInThread, &ownDefaultErrorHandler);
    EXPECT_EQ(threadResult, 2);
    EXPECT_EQ(ownGetStatus(), ZEL_STS_BAD_DEPTH);
    EXPECT_EQ(zelRedirectError(original), &first);
}

// The status reset extension: a failed operation leaves the thread doing
// nothing until the status is cleared; after zelResetStatus it runs again.
TEST(ErrorContext, ResetStatusLetsTheThreadWorkAgain) {
    zelResetStatus();
    // Must be in place before the failing copy, because the default callback would end the
    // process.
    ReportCapture cap;
    unsigned char src[16] = {5}, dst[16] = {0};
    ZelImage *s = zelCreateImageHeader(1, 0, ZEL_DEPTH_8U, "GRAY", "GRAY", 0, 0, 4, 4, 4, nullptr,
                                       nullptr, nullptr, nullptr);
    ZelImage *d = zelCreateImageHeader(1, 0, ZEL_DEPTH_8U, "GRAY", "GRAY", 0, 0, 4, 4, 4, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_TRUE(s && d);
    // The pixels stay in the stack arrays, so only the headers are released at the end.
    s->imageData = reinterpret_cast<char *>(src);
    d->imageData = reinterpret_cast<char *>(dst);
    EXPECT_EQ(zelGetStatus(), ZEL_STS_OK);
    zelCopy(nullptr, d);
    ZelStatus failed = zelGetStatus();
    EXPECT_LT(failed, 0);
    zelCopy(s, d);
    EXPECT_EQ(dst[0], 0) << "a thread with a recorded failure does nothing";
    EXPECT_EQ(zelGetStatus(), failed);
    zelResetStatus();
    EXPECT_EQ(zelGetStatus(), ZEL_STS_OK);
    zelCopy(s, d);
    EXPECT_EQ(dst[0], 5);
    zelDeallocateHeader(s);
    zelDeallocateHeader(d);
}

// A thread-local object made before the thread's first library call is
// destroyed after the thread's context: restoring a callback from its
// destructor must not write into the context already released.
struct RestoresCallbackAtThreadEnd {
    bool armed = false;
    ~RestoresCallbackAtThreadEnd() {
        if (armed) zelRedirectError(nullptr);
    }
};

TEST(ErrorContext, LibraryCallsAfterTheContextWasReleasedAreSafe) {
    std::thread([] {
        // Thread-locals are destroyed in reverse order of construction, so this declaration has to
        // come before the first library call.
        thread_local RestoresCallbackAtThreadEnd restorer;
        restorer.armed = true;
        zelRedirectError(first);
    }).join();
}

}  // namespace
