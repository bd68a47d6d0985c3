// Vector middles of the bit rows: n destination bytes, each
// (s[i] << sh) | (s[i + 1] >> (8 - sh)) of every source (a byte-wise shift,
// bits most significant first), combined by the operation and, when masked,
// blended through the mask bits the same way. They do whole vectors only,
// and only while a vector's last source byte plus one lies inside the n
// bytes, so no byte past those holding needed bits is read; they return how
// many bytes they did and the caller finishes the row.
#ifndef ZEL_COPY_BIT_ROWS_SIMD_H
#define ZEL_COPY_BIT_ROWS_SIMD_H

#include <cstdint>

enum : int { kBitAnd = 0, kBitOr = 1, kBitXor = 2, kBitCopy = 3 };

typedef int (*BitBytesFn)(int op, bool masked, const unsigned char *a, int sha,
                          const unsigned char *b, int shb, const unsigned char *m, int shm,
                          unsigned char *d, int n, unsigned xorBits);

int ownBitBytes_sse2(int op, bool masked, const unsigned char *a, int sha, const unsigned char *b,
                     int shb, const unsigned char *m, int shm, unsigned char *d, int n,
                     unsigned xorBits);
int ownBitBytes_avx2(int op, bool masked, const unsigned char *a, int sha, const unsigned char *b,
                     int shb, const unsigned char *m, int shm, unsigned char *d, int n,
                     unsigned xorBits);

// The best variant the CPU allows, or null for the plain rows.
BitBytesFn ownPickBitBytes();

#endif
