/* A client that knows zel only through its installed package. */
#include <stdio.h>
#include <zel.h>

static int ZEL_CALL quiet(ZelStatus status, const char *func, const char *context,
                          const char *file, int line) {
    (void)func; (void)context; (void)file; (void)line;
    return (int)status;
}

int main(void) {
    ZelErrorCallBack previous = zelRedirectError(quiet);
    if (previous == NULL || zelRedirectError(previous) != quiet) return 1;
    printf("zel consumer ok\n");
    return 0;
}
