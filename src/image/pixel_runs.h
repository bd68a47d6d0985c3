// Runs of pixels inside one row: whole pixels of `unit` bytes, or single
// bits when unit is 0 (bit i of a row is bit 7 - i % 8 of byte i / 8).
// Indices count pixels (or bits) from the row pointer.
#ifndef ZEL_IMAGE_PIXEL_RUNS_H
#define ZEL_IMAGE_PIXEL_RUNS_H

#include <cstdint>

// Copies n pixels: source pixels srcIndex, srcIndex + step, ... (step +1,
// -1, or 0 to repeat one pixel) into dst pixels dstIndex ... dstIndex + n - 1.
// Source and destination must not overlap.
void ownCopyRun(const char *src, int64_t srcIndex, int step, char *dst, int64_t dstIndex, int64_t n,
                int unit);

// Writes the pixel `pattern` (unit bytes; for bits, pattern[0] & 1) into
// dst pixels dstIndex ... dstIndex + n - 1.
void ownFillRun(char *dst, int64_t dstIndex, int64_t n, const unsigned char *pattern, int unit);

#endif
