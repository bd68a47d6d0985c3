/* Calls the DLL through its import library with __stdcall declarations. */
#include <stdio.h>

#include "zel.h"

static int ZEL_CALL mine(ZelStatus s, const char *f, const char *c, const char *n, int l) {
    (void)s;
    (void)f;
    (void)c;
    (void)n;
    (void)l;
    return 0;
}

int main(void) {
    int passed = 0, failed = 0;
    /* The call hands back the handler it replaces, so the first swap must yield a built-in one,
       neither null nor mine. */
    ZelErrorCallBack def = zelRedirectError(mine);
    if (def != NULL && def != mine) passed++;
    else failed++;
    /* Getting mine back proves the first call installed it. */
    if (zelRedirectError(def) == mine) passed++;
    else failed++;
    printf("ok %d passed, %d failed\n", passed, failed);
    return failed != 0;
}
