// Portable stand-in for the thread-local slot: a thread_local holder whose
// destructor releases the thread's context when the thread ends.
#include "platform.h"

#include <cstdio>
#include <cstdlib>

#include "error.h"

namespace {

// The pointer and the late context are trivially destructible, so they stay
// usable for the whole life of the thread. The holder's destructor releases
// the heap context and leaves the slot on a copy of it: other thread-local
// objects destroyed after it may still report or redirect, and then find
// the same status and callback instead of freed memory.
thread_local ZelErrorContext *tlsContext = nullptr;
thread_local ZelErrorContext tlsLateContext;

struct ContextRelease {
    ~ContextRelease() {
        if (tlsContext == nullptr || tlsContext == &tlsLateContext) return;
        tlsLateContext = *tlsContext;
        ownPlatformFreeContext(tlsContext);
        tlsContext = &tlsLateContext;
    }
};

thread_local ContextRelease tlsRelease;

}  // namespace

ZelErrorContext *ownPlatformGetContext() { return tlsContext; }

void ownPlatformSetContext(ZelErrorContext *ctx) {
    static_cast<void>(&tlsRelease);  // registers the release at thread end
    tlsContext = ctx;
}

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
