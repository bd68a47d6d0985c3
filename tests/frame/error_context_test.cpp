#include <gtest/gtest.h>

#include <thread>

#include "frame/error.h"
#include "report_capture.h"

namespace {

TEST(ErrorContext, TraceReportsReachCallbackWithoutChangingStatus) {
    ReportCapture cap;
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

int ZEL_CALL first(ZelStatus, const char *, const char *, const char *, int) { return 1; }
int ZEL_CALL second(ZelStatus, const char *, const char *, const char *, int) { return 2; }

TEST(ErrorContext, RedirectReturnsPreviousAndNullRestoresDefault) {
    ZelErrorCallBack original = zelRedirectError(first);
    EXPECT_EQ(original, &ownDefaultErrorHandler);
    EXPECT_EQ(zelRedirectError(second), &first);
    EXPECT_EQ(ownReportError(ZEL_STS_BAD_ARGUMENT, "", "", "", 0), 2);
    EXPECT_EQ(zelRedirectError(nullptr), &second);
    EXPECT_EQ(zelRedirectError(original), &ownDefaultErrorHandler);
}

TEST(ErrorContextDeathTest, DefaultCallbackExitsWithOne) {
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
    t.join();
    EXPECT_EQ(threadStatusAtStart, ZEL_STS_OK);
    EXPECT_EQ(seenInThread, &ownDefaultErrorHandler);
    EXPECT_EQ(threadResult, 2);
    EXPECT_EQ(ownGetStatus(), ZEL_STS_BAD_DEPTH);
    EXPECT_EQ(zelRedirectError(original), &first);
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
        thread_local RestoresCallbackAtThreadEnd restorer;
        restorer.armed = true;
        zelRedirectError(first);
    }).join();
}

}  // namespace
