// Bands of destination rows run on a pool of worker threads shared by every
// caller thread. A call cuts its rows [0, rows) into bands and runs each band
// exactly once, on the caller's thread or on a worker; bands write disjoint
// rows, so the bytes do not depend on how many threads took part or on the
// band heights. The caller's thread works on its own bands too and returns
// when every band has ended, so a call never waits for a busy pool, and a
// band that itself splits work cannot deadlock.
//
// A band runs on a worker with the caller's floating-point environment
// (rounding mode, and on x86 the SSE control word), the worker's own being
// restored afterwards. A band of a split call never reports (its reports are
// dropped): it returns false on failure (an allocation), and the caller
// reports once after all bands have ended. A call that runs as one band runs
// as the unsplit operation does, reports included.
#ifndef ZEL_FRAME_POOL_H
#define ZEL_FRAME_POOL_H

#include <atomic>
#include <cstdint>
#include <type_traits>

// A band: rows [y0, y1) of the call's rows. True on success.
using OwnBandFunction = bool (*)(void *context, int y0, int y1);

// Runs rows [0, rows) in bands; `work` is an estimate of the whole call's
// cost in element operations (four or so per destination element of a
// blur or an interpolation, a quarter per byte of a copy), which keeps
// small calls on the caller's thread; a negative estimate keeps the call in
// one band. True when every band succeeded. Nothing runs when rows <= 0.
bool ownRunBandsOf(int rows, int64_t work, OwnBandFunction band, void *context);

// The same with any callable f(y0, y1) returning bool.
template <class F>
bool ownRunBands(int rows, int64_t work, F &&f) {
    using Fn = typename std::remove_reference<F>::type;
    return ownRunBandsOf(
        rows, work, [](void *c, int y0, int y1) -> bool { return (*static_cast<Fn *>(c))(y0, y1); },
        const_cast<void *>(static_cast<const void *>(&f)));
}

// The same where a band writes only once every band's scratch is had, as a
// one-thread run allocates before it writes: a split call first asks
// prepare(context, slots, maxRows), on the caller's thread, to get scratch
// for `slots` bands running at once, each of at most maxRows rows; when it
// fails nothing runs and the call returns false. Each band then gets the
// slot of the thread running it, in [0, slots), whose scratch is its own
// while it runs. A call that runs as one band skips prepare and gets slot -1.
// Rows are cut into about perThread bands per thread (of at least 8 rows):
// kOwnBandsPerThread, or more where a band costs little to start and a
// finer cut leaves less of the last bands' time to one thread.
constexpr int kOwnBandsPerThread = 4;
using OwnBandPrepare = bool (*)(void *context, int slots, int maxRows);
using OwnSlotBandFunction = bool (*)(void *context, int slot, int y0, int y1);
bool ownRunSlotBandsOf(int rows, int64_t work, int perThread, OwnBandPrepare prepare,
                       OwnSlotBandFunction band, void *context);

// The same with callables prepare(slots, maxRows) and f(slot, y0, y1).
template <class P, class F>
bool ownRunSlotBandsSplit(int rows, int64_t work, int perThread, P &&prepare, F &&f) {
    using Pn = typename std::remove_reference<P>::type;
    using Fn = typename std::remove_reference<F>::type;
    struct Both {
        Pn *p;
        Fn *f;
    } both{&prepare, &f};
    return ownRunSlotBandsOf(
        rows, work, perThread,
        [](void *c, int slots, int maxRows) -> bool {
            return (*static_cast<Both *>(c)->p)(slots, maxRows);
        },
        [](void *c, int slot, int y0, int y1) -> bool {
            return (*static_cast<Both *>(c)->f)(slot, y0, y1);
        },
        &both);
}

// The same in the usual cut.
template <class P, class F>
bool ownRunSlotBands(int rows, int64_t work, P &&prepare, F &&f) {
    return ownRunSlotBandsSplit(rows, work, kOwnBandsPerThread, prepare, f);
}

// The first rows of the bands a split call of `rows` rows in the usual cut
// would run, were it made now: at most `most` of them, increasing, the first 0; returns
// their count. A later call may cut otherwise (the thread count may change
// in between), so what relies on them must hold for any cut.
int ownPlannedBandStarts(int rows, int *starts, int most);

// Work below this estimate stays on the caller's thread: about 12 us of box
// blur or resizing on one core, where bands start to pay off when the
// workers are awake (on a quiet machine they spin a little after each call
// before sleeping).
// Work below kOwnBandWakeFactor times as much takes only the workers that
// are awake (from an eighth of that, one more): waking sleeping workers
// costs a few hundred microseconds on a busy machine.
constexpr int64_t kOwnBandMinWork = 1 << 17;
constexpr int64_t kOwnBandWakeFactor = 64;

// Test hooks, for every thread. Work from `minWork` up is split (returns the
// previous value; the default is kOwnBandMinWork). With rows > 0, bands are
// that many rows (the last may be shorter) whatever the thread count; 0
// restores the usual split into a few bands per thread.
int64_t ownSetBandMinWorkForTest(int64_t minWork);
void ownSetBandRowsForTest(int rows);

// With true, the machine counts as busy, so that no worker or caller spins,
// until called with false (which also ends a busy time the pool saw).
void ownSetPoolBusyForTest(bool busy);

// Workers the pool has started so far (it grows to the largest count asked
// for, less the caller's thread, and never shrinks).
int ownPoolWorkersForTest();

#endif
