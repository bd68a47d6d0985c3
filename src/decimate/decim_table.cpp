// The decimation kernel table of every CPU level.
#include "decimate/decim_table.h"

#include <climits>
#include <cstdint>

#include "decimate/decim_run.h"
#include "frame/error.h"

// Picks and runs the decimation kernel for a depth, type and CPU level. ownDecimKernelsAt holds
// one table per level, and ownDecimEntry reads the current level's entry from it. ownRunDecim
// offers the job to the entry's twin and runs the reference on the same job when the twin
// declines. Jobs may arrive without tables for axes of a whole step; withTables then builds them
// for that piece alone, in the job's scratch or on the heap. A twin has to ask for them, while the
// reference gets them before it starts.
DecimPlan::~DecimPlan() = default;

namespace {

// The result is the row of DecimKernels::k, so it must agree with the row order in fillDecim. A
// depth not named here lands in row 3, the 32f kernels.
int depthIndex(int depth) {
    switch (depth) {
    case ZEL_DEPTH_1U: return 0;
    case ZEL_DEPTH_8U: return 1;
    case ZEL_DEPTH_16U: return 2;
    default: return 3;
    }
}

// Row 0 gets no twin, so 1-bit jobs go to the reference. Linear and cubic get a twin but no plan.
#define ZEL_DECIM_TWINS(t, isa)                                \
  do {                                                         \
    t.k[1][kDecimNN].twin = ownDecimateNN_8u_##isa;            \
    t.k[2][kDecimNN].twin = ownDecimateNN_16u_##isa;           \
    t.k[3][kDecimNN].twin = ownDecimateNN_32f_##isa;           \
    t.k[1][kDecimLinear].twin = ownDecimateLinear_8u_##isa;    \
    t.k[2][kDecimLinear].twin = ownDecimateLinear_16u_##isa;   \
    t.k[3][kDecimLinear].twin = ownDecimateLinear_32f_##isa;   \
    t.k[1][kDecimCubic].twin = ownDecimateCubic_8u_##isa;      \
    t.k[2][kDecimCubic].twin = ownDecimateCubic_16u_##isa;     \
    t.k[3][kDecimCubic].twin = ownDecimateCubic_32f_##isa;     \
    t.k[1][kDecimSuper].twin = ownDecimateSuper_8u_##isa;      \
    t.k[2][kDecimSuper].twin = ownDecimateSuper_16u_##isa;     \
    t.k[3][kDecimSuper].twin = ownDecimateSuper_32f_##isa;     \
    t.k[1][kDecimNN].plan = ownDecimatePlanNN_8u_##isa;        \
    t.k[2][kDecimNN].plan = ownDecimatePlanNN_16u_##isa;       \
    t.k[3][kDecimNN].plan = ownDecimatePlanNN_32f_##isa;       \
    t.k[1][kDecimSuper].plan = ownDecimatePlanSuper_8u_##isa;  \
    t.k[2][kDecimSuper].plan = ownDecimatePlanSuper_16u_##isa; \
    t.k[3][kDecimSuper].plan = ownDecimatePlanSuper_32f_##isa; \
  } while (0)

void fillDecim(DecimKernels &t, int level) {
    // Rows follow depthIndex, columns the values of kDecimNN, kDecimLinear, kDecimCubic and
    // kDecimSuper. For 1-bit the linear and cubic columns hold the NN kernel too, matching the tap
    // tables ownDecimateBuildTables makes for that depth.
    const DecimKernel refs[kDecimDepths][kDecimTypes] = {
        {ownDecimateNN_1u, ownDecimateNN_1u, ownDecimateNN_1u, ownDecimateSuper_1u},
        {ownDecimateNN_8u, ownDecimateLinear_8u, ownDecimateCubic_8u, ownDecimateSuper_8u},
        {ownDecimateNN_16u, ownDecimateLinear_16u, ownDecimateCubic_16u, ownDecimateSuper_16u},
        {ownDecimateNN_32f, ownDecimateLinear_32f, ownDecimateCubic_32f, ownDecimateSuper_32f},
    };
    for (int d = 0; d < kDecimDepths; ++d)
        for (int k = 0; k < kDecimTypes; ++k) t.k[d][k].reference = refs[d][k];
#if ZEL_ARCH_X86
    // SSE2 is matched exactly and AVX2 as a minimum, so exactly one set applies at either level
    // and higher levels keep the AVX2 one.
    if (level == kCpuLevelSse2) ZEL_DECIM_TWINS(t, sse2);
    if (level >= kCpuLevelAvx2) ZEL_DECIM_TWINS(t, avx2);
#elif ZEL_ARCH_NEON
    if (level >= kCpuLevelNeon) ZEL_DECIM_TWINS(t, neon);
#else
    (void)level;
#endif
}

#undef ZEL_DECIM_TWINS

}  // namespace

const DecimKernels &ownDecimKernelsAt(int level) {
    // Built on the first call; C++ initialises a local static once even when several threads
    // arrive together.
    static const OwnLevelTables<DecimKernels> tables(fillDecim);
    return tables[level];
}

DecimEntry ownDecimEntry(int depth, int type) {
    return ownDecimKernelsAt(ownCpuLevel()).k[depthIndex(depth)][type];
}

namespace {

// Bytes of a table of n entries of T, kept 32-byte aligned in scratch.
template <class T>
int64_t tableBytes(int64_t n) {
    // An empty table counts as one entry. Five entries of 12 bytes take 60 bytes, rounded up to
    // 64.
    return ((n > 0 ? n : 1) * static_cast<int64_t>(sizeof(T)) + 31) / 32 * 32;
}

// What is left of the job's table scratch.
struct Carve {
    char *p;
    int64_t left;
};

// A block of n entries of T, from the scratch when it has room; null
// (reported) when not obtained.
template <class T>
T *pieceTable(OwnBlock &b, int64_t n, Carve &carve) {
    const int64_t bytes = (n > 0 ? n : 1) * static_cast<int64_t>(sizeof(T));
    // The rounded size is what is compared and taken, so each block starts a multiple of 32 bytes
    // from the scratch start.
    if (carve.p != nullptr && tableBytes<T>(n) <= carve.left) {
        T *t = reinterpret_cast<T *>(carve.p);
        carve.p += tableBytes<T>(n);
        carve.left -= tableBytes<T>(n);
        return t;
    }
    // A size over INT_MAX skips the allocation and leaves b empty, which ends in the same report
    // as a failed one.
    if (bytes <= INT_MAX) b.reset(ownMalloc(static_cast<int>(bytes)));
    if (!b) ownReportError(ZEL_STS_NO_MEMORY, "zelDecimate", "Allocation failure", "zeldecim", 380);
    return b.as<T>();
}

// The job with the piece's own tables of its stepped axes, in the job's
// table scratch where it has room, else in b; false (reported) when they
// were not obtained.
bool withTables(const DecimJob &job, DecimJob *full, OwnBlock (&b)[4]) {
    *full = job;
    Carve carve{static_cast<char *>(job.scratch.tables), job.scratch.tableBytes};
    if (job.type == kDecimSuper) {
        // Cells index into the ops array, so if either is missing both are built as a pair.
        if (!job.cx || !job.ox) {
            DecimCell *cells = pieceTable<DecimCell>(b[0], job.nx, carve);
            DecimOp *ops = pieceTable<DecimOp>(b[1], int64_t{job.nx} * job.xStep, carve);
            if (!cells || !ops) return false;
            // Starting at xFrom makes entry 0 describe the run's column xFrom, as when jobFor
            // offsets a table of the whole run by x0.
            ownDecimateStepCells(cells, ops, job.nx, job.xStep, job.xFrom);
            full->cx = cells;
            full->ox = ops;
        }
        if (!job.cy || !job.oy) {
            DecimCell *cells = pieceTable<DecimCell>(b[2], job.ny, carve);
            DecimOp *ops = pieceTable<DecimOp>(b[3], int64_t{job.ny} * job.yStep, carve);
            if (!cells || !ops) return false;
            ownDecimateStepCells(cells, ops, job.ny, job.yStep, job.yFrom);
            full->cy = cells;
            full->oy = ops;
        }
        return true;
    }
    if (!job.tx) {
        DecimTap *taps = pieceTable<DecimTap>(b[0], job.nx, carve);
        if (!taps) return false;
        ownDecimateStepTaps(taps, job.nx, job.xStep, job.xFrom);
        full->tx = taps;
    }
    if (!job.ty) {
        DecimTap *taps = pieceTable<DecimTap>(b[1], job.ny, carve);
        if (!taps) return false;
        ownDecimateStepTaps(taps, job.ny, job.yStep, job.yFrom);
        full->ty = taps;
    }
    return true;
}

bool complete(const DecimJob &job) {
    return job.type == kDecimSuper ? ownDecimHasCells(job) : ownDecimHasTaps(job);
}

}  // namespace

// Adds up the same rounded blocks withTables carves, for both axes even if one already has its
// table, so scratch of this size is enough for either case. Returns -1 when the sum exceeds
// INT_MAX, on which DecimBandScratch::reserve refuses.
int64_t ownDecimPieceTableBytes(int type, int nx, int ny, int xStep, int yStep) {
    const int64_t bytes =
        type == kDecimSuper
            ? tableBytes<DecimCell>(nx) + tableBytes<DecimOp>(int64_t{nx} * xStep) +
                  tableBytes<DecimCell>(ny) + tableBytes<DecimOp>(int64_t{ny} * yStep)
            : tableBytes<DecimTap>(nx) + tableBytes<DecimTap>(ny);
    return bytes <= INT_MAX ? bytes : -1;
}

int ownRunDecimTwin(const DecimEntry &e, const DecimJob &job) {
    if (!e.twin) return kDecimDeclined;
    const int rc = e.twin(job);
    // A twin that asks for tables although the job has them all would gain nothing from a second
    // call, so that counts as declining.
    if (rc != kDecimNeedsTables || complete(job))
        return rc == kDecimNeedsTables ? kDecimDeclined : rc;
    DecimJob full;
    OwnBlock b[4];
    // Zero means failure, not declining: the error is already reported and ownRunDecim does not go
    // on to the reference.
    if (!withTables(job, &full, b)) return 0;
    const int again = e.twin(full);
    return again == kDecimNeedsTables ? kDecimDeclined : again;
}

int ownRunDecimReference(const DecimEntry &e, const DecimJob &job) {
    // The reference kernels index the tables directly and cannot work from a step, so they never
    // see an incomplete job.
    if (complete(job)) return e.reference(job);
    DecimJob full;
    OwnBlock b[4];
    if (!withTables(job, &full, b)) return 0;
    return e.reference(full);
}

int ownRunDecim(const DecimEntry &e, const DecimJob &job) {
    const int rc = ownRunDecimTwin(e, job);
    // The reference gets the original job, so tables built for the twin are not carried over and
    // are made again if needed.
    return rc == kDecimDeclined ? ownRunDecimReference(e, job) : rc;
}
