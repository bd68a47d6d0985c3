/* A client that knows zel only through its installed package. */
#include <stdio.h>
#include <zel.h>

static int ZEL_CALL quiet(ZelStatus status, const char *func, const char *context, const char *file,
                          int line) {
    (void)func;
    (void)context;
    (void)file;
    (void)line;
    return (int)status;
}

int main(void) {
    ZelErrorCallBack previous = zelRedirectError(quiet);
    if (previous == NULL || zelRedirectError(previous) != quiet) return 1;

    /* An 8-bit RGB header, 5 x 2, rows aligned to 4 bytes: 15 bytes round up to 16. */
    ZelImage *image = zelCreateImageHeader(3, 0, ZEL_DEPTH_8U, "RGB", "BGR", ZEL_ORDER_PIXEL,
                                           ZEL_ORIGIN_TOP, 4, 5, 2, NULL, NULL, NULL, NULL);
    if (image == NULL || image->widthStep != 16 || image->dataSize != 32) return 2;
    zelDeallocateHeader(image);

    /* A refused header reaches the callback and yields null. */
    zelRedirectError(quiet);
    if (zelCreateImageHeader(3, 2, ZEL_DEPTH_8U, "RGB", "BGR", 0, 0, 4, 5, 2, NULL, NULL, NULL,
                             NULL) != NULL)
        return 3;
    zelRedirectError(previous);
    printf("zel consumer ok\n");
    return 0;
}
