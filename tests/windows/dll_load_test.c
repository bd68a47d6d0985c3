/* Loads zel.dll at run time from a thread that already existed, unloads it
   and loads it again; and calls it through the import library. Prints
   "ok N passed, 0 failed" when every check holds. */
#include <stdio.h>
#include <windows.h>

#include "zel.h"

typedef ZelErrorCallBack(ZEL_CALL *RedirectFn)(ZelErrorCallBack);

static int passed, failed;
static RedirectFn redirect;
static HANDLE go, done;

static void check(int ok, const char *what) {
    if (ok) passed++;
    else { failed++; printf("FAILED: %s\n", what); }
}

static int ZEL_CALL mine(ZelStatus s, const char *f, const char *c, const char *n, int l) {
    (void)s; (void)f; (void)c; (void)n; (void)l;
    return 0;
}

/* Started before the DLL is loaded: its context is created on first use. */
static DWORD WINAPI older_thread(LPVOID arg) {
    (void)arg;
    WaitForSingleObject(go, INFINITE);
    ZelErrorCallBack first = redirect(mine);
    check(first != NULL && first != mine, "older thread starts with the default callback");
    check(redirect(NULL) == mine, "older thread gets its own callback back");
    SetEvent(done);
    return 0;
}

static void load_and_use(int round) {
    HMODULE dll = LoadLibraryA("zel.dll");
    check(dll != NULL, "LoadLibrary(zel.dll)");
    if (!dll) return;
    redirect = (RedirectFn)(void *)GetProcAddress(dll, "zelRedirectError");
    check(redirect != NULL, "undecorated export zelRedirectError");
    check(GetProcAddress(dll, "zelRedirectError@4") == NULL, "no decorated export");
    if (redirect) {
        ZelErrorCallBack def = redirect(mine);
        check(def != NULL && def != mine, "main thread starts with the default callback");
        check(redirect(def) == mine, "main thread gets its own callback back");
        if (round == 0) {
            SetEvent(go);
            WaitForSingleObject(done, INFINITE);
        }
    }
    check(FreeLibrary(dll) != 0, "FreeLibrary");
}

int main(void) {
    go = CreateEventA(NULL, TRUE, FALSE, NULL);
    done = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE t = CreateThread(NULL, 0, older_thread, NULL, 0, NULL);
    load_and_use(0);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    load_and_use(1);
    printf("ok %d passed, %d failed\n", passed, failed);
    return failed != 0;
}
