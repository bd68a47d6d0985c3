// Portable stand-in for the thread-local slot: a thread_local holder whose
// destructor releases the thread's context when the thread ends.
#include "platform.h"

#include <cstdio>
#include <cstdlib>

#include "error.h"

namespace {

struct ContextSlot {
    ZelErrorContext *ctx = nullptr;
    ~ContextSlot() { ownPlatformFreeContext(ctx); }
};

thread_local ContextSlot tlsSlot;

}  // namespace

ZelErrorContext *ownPlatformGetContext() { return tlsSlot.ctx; }

void ownPlatformSetContext(ZelErrorContext *ctx) { tlsSlot.ctx = ctx; }

ZelErrorContext *ownPlatformAllocContext() {
    return static_cast<ZelErrorContext *>(std::calloc(1, sizeof(ZelErrorContext)));
}

void ownPlatformFreeContext(ZelErrorContext *ctx) { std::free(ctx); }

void ownPlatformFatalExit(const char *message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}
