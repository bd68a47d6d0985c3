// Per-thread error context and status reporting.
//
// Every failure goes through ownReportError, which records the status for
// the calling thread (backtrace and autotrace reports excepted) and hands the
// five report values to the thread's installed callback.
#ifndef ZEL_FRAME_ERROR_H
#define ZEL_FRAME_ERROR_H

#include "zel.h"

struct ZelErrorContext {
    ZelStatus status;
    ZelErrorCallBack callBack;
    int quiet;  // reports dropped (see ownSetReportsQuiet)
};

// A fresh context: status 0, the default callback.
void ownInitErrorContext(ZelErrorContext *ctx);

// The calling thread's context, created on first use.
ZelErrorContext *ownGetErrorContext();

ZelStatus ownGetStatus();
void ownSetStatus(ZelStatus status);

int ownReportError(ZelStatus status, const char *functionName, const char *context,
                   const char *fileName, int line);

// While set on a thread, ownReportError there records and calls nothing:
// bands of a split call run so, and the caller reports their failure once.
// Returns the previous setting.
bool ownSetReportsQuiet(bool quiet);

int ZEL_CALL ownDefaultErrorHandler(ZelStatus status, const char *functionName, const char *context,
                                    const char *fileName, int line);

// Text of a status code; mask codes (image code - 100) get a "Mask. " prefix.
const char *ownStatusMessage(ZelStatus status);

#endif
