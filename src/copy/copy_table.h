// The copy kernel table: the vector middles of the bit rows (copy, and,
// or, xor and their masked forms on 1-bit images).
//
// Adding a vector twin: write it in bit_rows_<isa>.cpp (listed in
// copy.cmake with the ISA's sources), declare it below, and set the slot in
// fillCopy (copy_table.cpp) under the level that has the ISA. The slot is
// null at the reference level, where the rows run word by word.
//
// Vector middles of the bit rows: n destination bytes, each
// (s[i] << sh) | (s[i + 1] >> (8 - sh)) of every source (a byte-wise shift,
// bits most significant first), combined by the operation and, when masked,
// blended through the mask bits the same way. They do whole vectors only,
// and only while a vector's last source byte plus one lies inside the n
// bytes, so no byte past those holding needed bits is read; they return how
// many bytes they did and the caller finishes the row.
#ifndef ZEL_COPY_COPY_TABLE_H
#define ZEL_COPY_COPY_TABLE_H

#include <cstdint>

#include "frame/cpu.h"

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
int ownBitBytes_neon(int op, bool masked, const unsigned char *a, int sha, const unsigned char *b,
                     int shb, const unsigned char *m, int shm, unsigned char *d, int n,
                     unsigned xorBits);

struct CopyKernels {
    BitBytesFn bitBytes;  // null: the plain rows
};

const CopyKernels &ownCopyKernelsAt(int level);
static inline const CopyKernels &ownCopyKernels() { return ownCopyKernelsAt(ownCpuLevel()); }

#endif
