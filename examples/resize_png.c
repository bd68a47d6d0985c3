/* Resizes an 8-bit PNG by a ratio with cubic interpolation.
   usage: resize_png IN.png OUT.png NUM DEN      e.g. 3 2 for 150 % */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zel.h>

/* Reads a PNG into a zel image, resizes it by NUM/DEN and writes the result as a PNG. Pixel
   buffers belong to this program: make() pairs a header with a zeroed buffer and release() frees
   both, while libpng reads and writes those buffers directly using the header's stride. report()
   is installed before the first zel call, so it prints library errors and skips the backtrace
   entries. */
static int ZEL_CALL report(ZelStatus status, const char *function, const char *context,
                           const char *file, int line) {
    if (status != ZEL_STS_BACKTRACE)
        fprintf(stderr, "%s failed: status %d, %s (%s:%d)\n", function, status, context, file,
                line);
    return 0;
}

/* A header over pixels we allocate; rows aligned to 8 bytes. */
static ZelImage *make(int width, int height, int channels) {
    ZelImage *img = zelCreateImageHeader(channels, channels == 4 ? 4 : 0, ZEL_DEPTH_8U,
                                         channels < 3 ? "GRAY" : "RGB",
                                         channels < 3 ? "GRAY" : "RGB", ZEL_ORDER_PIXEL,
                                         ZEL_ORIGIN_TOP, 8, width, height, NULL, NULL, NULL, NULL);
    /* If the allocation fails the header is still returned with null pixels, so callers must check
       both. */
    if (img) img->imageData = calloc(1, (size_t)img->dataSize);
    return img;
}

static void release(ZelImage *img) {
    if (!img) return;
    free(img->imageData);
    /* Cleared before the header goes, so that it never carries a dangling pointer into the
       library. */
    img->imageData = NULL;
    zelDeallocateHeader(img);
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s IN.png OUT.png NUM DEN\n", argv[0]);
        return 2;
    }
    int num = atoi(argv[3]), den = atoi(argv[4]);
    zelRedirectError(report);

    png_image in;
    memset(&in, 0, sizeof in);
    in.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&in, argv[1])) {
        fprintf(stderr, "%s: %s\n", argv[1], in.message);
        return 1;
    }
    /* Set after the header is read and before the pixels are, so libpng converts palette, grey or
       alpha input to the three bytes per pixel that the image holds. */
    in.format = PNG_FORMAT_RGB;
    ZelImage *src = make((int)in.width, (int)in.height, 3);
    /* Rejecting a zero DEN here protects the divisions below. */
    if (!src || !src->imageData || num <= 0 || den <= 0) return 1;
    if (!png_image_finish_read(&in, NULL, src->imageData, src->widthStep, NULL)) {
        fprintf(stderr, "%s: %s\n", argv[1], in.message);
        return 1;
    }

    /* The product is formed in 64 bits and the division truncates: width 101 at 3/2 gives 151. A
       size that comes out as 0 is raised to 1 below. */
    int w = (int)((long long)src->width * num / den), h = (int)((long long)src->height * num / den);
    ZelImage *dst = make(w > 0 ? w : 1, h > 0 ? h : 1, 3);
    if (!dst || !dst->imageData) return 1;
    /* Cubic is used for ratios of 1 and above, such as 3/2; a reduction such as 1/2 uses
       ZEL_INTER_SUPER. */
    zelResize(src, dst, num, den, num, den, num >= den ? ZEL_INTER_CUBIC : ZEL_INTER_SUPER);

    png_image out;
    memset(&out, 0, sizeof out);
    out.version = PNG_IMAGE_VERSION;
    out.width = (png_uint_32)dst->width;
    out.height = (png_uint_32)dst->height;
    out.format = PNG_FORMAT_RGB;
    /* The result is kept rather than acted on at once, so both images are released before it
       becomes the exit status. */
    int ok = png_image_write_to_file(&out, argv[2], 0, dst->imageData, dst->widthStep, NULL);
    printf("%s: %d x %d -> %d x %d\n", argv[2], src->width, src->height, dst->width, dst->height);
    release(src);
    release(dst);
    return ok ? 0 : 1;
}
