// The thread-local slot on Windows: one TLS index allocated when the DLL is
// loaded, a LocalAlloc'd context per thread, created on thread attach (or on
// first use by threads that predate the load) and freed on thread detach.
#include "platform.h"

#include <windows.h>

#include "error.h"

namespace {

volatile LONG gSlot = static_cast<LONG>(TLS_OUT_OF_INDEXES);

// The slot is normally allocated by DllMain. Programs that link the objects
// directly (the unit tests) never get the DLL notifications, so the slot is
// then allocated on first use; their contexts are not freed at thread end.
DWORD slot() {
    LONG s = gSlot;
    if (s != static_cast<LONG>(TLS_OUT_OF_INDEXES)) return static_cast<DWORD>(s);
    DWORD fresh = TlsAlloc();
    if (fresh == TLS_OUT_OF_INDEXES)
        ownPlatformFatalExit("Problem to allocate memory for TLS ZEL context.");
    LONG prev = InterlockedCompareExchange(&gSlot, static_cast<LONG>(fresh),
                                           static_cast<LONG>(TLS_OUT_OF_INDEXES));
    if (prev != static_cast<LONG>(TLS_OUT_OF_INDEXES)) {
        TlsFree(fresh);
        return static_cast<DWORD>(prev);
    }
    return fresh;
}

bool haveSlot() { return gSlot != static_cast<LONG>(TLS_OUT_OF_INDEXES); }

bool attachThread() {
    ZelErrorContext *ctx = ownPlatformAllocContext();
    if (ctx == nullptr) return false;
    ownInitErrorContext(ctx);
    TlsSetValue(slot(), ctx);
    return true;
}

void freeThreadContext() {
    if (!haveSlot()) return;
    ownPlatformFreeContext(static_cast<ZelErrorContext *>(TlsGetValue(slot())));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        DWORD fresh = TlsAlloc();
        if (fresh == TLS_OUT_OF_INDEXES) return FALSE;
        gSlot = static_cast<LONG>(fresh);
        return attachThread() ? TRUE : FALSE;
    }
    case DLL_THREAD_ATTACH: return attachThread() ? TRUE : FALSE;
    case DLL_THREAD_DETACH: freeThreadContext(); return TRUE;
    case DLL_PROCESS_DETACH:
        if (haveSlot()) {
            freeThreadContext();
            TlsFree(slot());
            gSlot = static_cast<LONG>(TLS_OUT_OF_INDEXES);
        }
        return TRUE;
    default: return TRUE;
    }
}

ZelErrorContext *ownPlatformGetContext() {
    return static_cast<ZelErrorContext *>(TlsGetValue(slot()));
}

void ownPlatformSetContext(ZelErrorContext *ctx) { TlsSetValue(slot(), ctx); }

ZelErrorContext *ownPlatformAllocContext() {
    return static_cast<ZelErrorContext *>(LocalAlloc(LPTR, sizeof(ZelErrorContext)));
}

void ownPlatformFreeContext(ZelErrorContext *ctx) {
    if (ctx != nullptr) LocalFree(ctx);
}

void ownPlatformFatalExit(const char *message) {
    FatalAppExitA(0, message);
    ExitProcess(1);
}
