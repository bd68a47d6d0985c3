// Per-thread error contexts, reporting and redirection.
#include "error.h"

#include <cstdlib>

#include "platform.h"

// Keeps a status, a callback and a quiet flag for each thread and routes error reports through
// them. ownGetErrorContext() creates the context on first use, and the functions that read or
// change these fields go through it, so one thread's settings do not affect another's.
void ownInitErrorContext(ZelErrorContext *ctx) {
    ctx->status = ZEL_STS_OK;
    ctx->callBack = ownDefaultErrorHandler;
    ctx->quiet = 0;
}

ZelErrorContext *ownGetErrorContext() {
    ZelErrorContext *ctx = ownPlatformGetContext();
    if (ctx == nullptr) {
        ctx = ownPlatformAllocContext();
        if (ctx == nullptr) ownPlatformFatalExit("Problem to allocate memory for TLS ZEL context.");
        // Filled in before it is handed to the platform slot, so a later lookup finds a usable
        // callback.
        ownInitErrorContext(ctx);
        ownPlatformSetContext(ctx);
    }
    return ctx;
}

ZelStatus ownGetStatus() { return ownGetErrorContext()->status; }

void ownSetStatus(ZelStatus status) { ownGetErrorContext()->status = status; }

bool ownSetReportsQuiet(bool quiet) {
    ZelErrorContext *ctx = ownGetErrorContext();
    const bool previous = ctx->quiet != 0;
    ctx->quiet = quiet ? 1 : 0;
    return previous;
}

int ownReportError(ZelStatus status, const char *functionName, const char *context,
                   const char *fileName, int line) {
    ZelErrorContext *ctx = ownGetErrorContext();
    if (ctx->quiet) return status;
    // The two trace codes reach the callback but leave the stored status as it was. ZEL_STS_OK
    // clears it and returns 0 without a callback.
    if (status != ZEL_STS_BACKTRACE && status != ZEL_STS_AUTOTRACE) {
        ctx->status = status;
        if (status == ZEL_STS_OK) return 0;
    }
    return ctx->callBack(status, functionName, context, fileName, line);
}

int ZEL_CALL ownDefaultErrorHandler(ZelStatus, const char *, const char *, const char *, int) {
    // Ends the process, so under the default callback a reported error does not return to its
    // caller.
    std::exit(1);
}

extern "C" ZEL_API ZelErrorCallBack ZEL_CALL zelRedirectError(ZelErrorCallBack callBack) {
    ZelErrorContext *ctx = ownGetErrorContext();
    ZelErrorCallBack previous = ctx->callBack;
    // Null brings back the default handler, so the stored pointer can be called unchecked.
    ctx->callBack = callBack != nullptr ? callBack : ownDefaultErrorHandler;
    return previous;
}

extern "C" ZEL_API ZelStatus ZEL_CALL zelGetStatus(void) { return ownGetStatus(); }

extern "C" ZEL_API void ZEL_CALL zelResetStatus(void) { ownSetStatus(ZEL_STS_OK); }
