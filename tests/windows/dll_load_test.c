/* Loads zel.dll at run time from a thread that already existed, unloads it
   and loads it again, each time after a blur split over the DLL's pool of
   threads (the unload must not hang and the bytes must be the one-thread
   ones); and calls it through the import library. Prints
   "ok N passed, 0 failed" when every check holds. */
#include <stdio.h>
#include <windows.h>

#include "zel.h"

typedef ZelErrorCallBack(ZEL_CALL *RedirectFn)(ZelErrorCallBack);
typedef int(ZEL_CALL *ThreadsFn)(int);
typedef ZelImage *(ZEL_CALL *HeaderFn)(int, int, int, const char *, const char *, int, int, int,
                                       int, int, ZelROI *, ZelImage *, void *, ZelTileInfo *);
typedef void(ZEL_CALL *DeallocateFn)(ZelImage *);
typedef void(ZEL_CALL *BlurFn)(ZelImage *, ZelImage *, int, int, int, int);

static int passed, failed;
static RedirectFn redirect;
static HANDLE go, done;

static void check(int ok, const char *what) {
    if (ok) passed++;
    else {
        failed++;
        printf("FAILED: %s\n", what);
    }
}

static int ZEL_CALL mine(ZelStatus s, const char *f, const char *c, const char *n, int l) {
    (void)s;
    (void)f;
    (void)c;
    (void)n;
    (void)l;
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

/* A 640 x 480 blur, large enough to be split, at the given thread count;
   returns a checksum of the result, 0 when a function is missing. */
static unsigned blur_with_threads(HMODULE dll, int threads) {
    ThreadsFn setThreads = (ThreadsFn)(void *)GetProcAddress(dll, "zelSetNumThreads");
    HeaderFn header = (HeaderFn)(void *)GetProcAddress(dll, "zelCreateImageHeader");
    DeallocateFn release = (DeallocateFn)(void *)GetProcAddress(dll, "zelDeallocateHeader");
    BlurFn blur = (BlurFn)(void *)GetProcAddress(dll, "zelBlur");
    if (!setThreads || !header || !release || !blur) return 0;
    setThreads(threads);
    ZelImage *src =
        header(1, 0, ZEL_DEPTH_8U, "GRAY", "GRAY", 0, 0, 4, 640, 480, NULL, NULL, NULL, NULL);
    ZelImage *dst =
        header(1, 0, ZEL_DEPTH_8U, "GRAY", "GRAY", 0, 0, 4, 640, 480, NULL, NULL, NULL, NULL);
    if (!src || !dst) return 0;
    static char a[640 * 480], b[640 * 480];
    unsigned h = 2166136261u;
    for (int i = 0; i < 640 * 480; ++i) a[i] = (char)((i * 2654435761u) >> 24);
    src->imageData = a;
    dst->imageData = b;
    blur(src, dst, 7, 5, 3, 2);
    for (int i = 0; i < 640 * 480; ++i) h = (h ^ (unsigned char)b[i]) * 16777619u;
    src->imageData = dst->imageData = NULL;
    release(src);
    release(dst);
    setThreads(1);
    return h;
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
    const unsigned one = blur_with_threads(dll, 1);
    check(one != 0, "blur on one thread");
    check(blur_with_threads(dll, 8) == one, "blur on eight threads gives the same bytes");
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
