// The band runner and its pool. A call posts "helper" tickets for its job;
// a helper (a worker, or the caller itself) claims bands one at a time until
// none is left. The job lives on the caller's stack: when the caller has no
// band left to claim it withdraws the tickets no worker has taken yet, then
// waits until every band has ended and every helper that started has let go
// of the job. So a caller never waits on a queue, and a band that splits work
// of its own cannot starve the pool into a deadlock.
//
// Elsewhere than Windows the workers are threads of our own, started at first
// use and ended at process exit once the queue has drained; an idle worker
// spins a little before it sleeps.
//
// Spinning pays on a quiet machine only: where every core is wanted, a
// spinning thread keeps the core that a descheduled helper needs to finish
// its band. So the machine counts as busy for a while when a spinner was held
// off its core; while it is busy nobody spins.
//
// On Windows the helpers run on the system's thread pool with this module
// held loaded while they run, so unloading the DLL neither waits on a thread
// under the loader lock nor unmaps code that a helper still executes.
#include "frame/pool.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>

#include "frame/error.h"
#include "frame/thread_count.h"

// The SSE control word carries a rounding mode of its own, which not every
// runtime's environment calls save and restore: it is carried explicitly.
#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#  include <xmmintrin.h>
#  define ZEL_POOL_SSE_CONTROL 1
#endif

#if defined(_WIN32)
#  if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#    undef _WIN32_WINNT
#    define _WIN32_WINNT 0x0600
#  endif
#  include <windows.h>
#else
#  include <vector>
#  if defined(__linux__)
#    include <linux/futex.h>
#    include <sys/syscall.h>
#    include <unistd.h>
#  endif
#endif
#include <thread>

namespace {

constexpr int kMinBandRows = 8;

// An idle worker looks for new tickets this long before it sleeps, and a
// caller whose bands are all claimed waits for the helpers to end, twice its
// longest band but within these bounds, before it sleeps: calls that follow
// each other closely then find the workers awake instead of paying a wake-up
// each.
constexpr std::chrono::microseconds kWorkerSpin{200};
constexpr std::chrono::microseconds kCallerSpinMin{50};
constexpr std::chrono::microseconds kCallerSpin{2000};

// A worker woken for a call that is still getting its bands' scratch and
// tables ready waits this long at most for its tickets (kWorkerSpin on a
// busy machine).
constexpr std::chrono::microseconds kAnnouncedSpin{2000};

// The machine counts as busy for kBusyHold after a spinner saw kHeldOff
// pass between two looks at the clock: a quiet machine does not do that, a
// descheduled thread waits for a time slice of a millisecond or more.
constexpr std::chrono::microseconds kHeldOff{100};
constexpr std::chrono::milliseconds kBusyHold{20};

using Clock = std::chrono::steady_clock;

int64_t nanosOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
constexpr int64_t nanosOf(std::chrono::nanoseconds d) { return d.count(); }

// The end of the busy time, in steady-clock nanoseconds.
std::atomic<int64_t> gBusyUntil{INT64_MIN};

bool machineBusy(int64_t now) { return now < gBusyUntil.load(std::memory_order_relaxed); }
void noteBusy(int64_t now) {
    gBusyUntil.store(now + nanosOf(kBusyHold), std::memory_order_relaxed);
}

std::atomic<int64_t> gMinWork{kOwnBandMinWork};
std::atomic<int> gBandRows{0};
std::atomic<int> gWorkers{0};

inline void relax() {
#if defined(ZEL_POOL_SSE_CONTROL)
    _mm_pause();
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
    __asm__ __volatile__("yield");
#endif
}

// Spins until done() holds or `budget` has passed; true when it holds. It
// never yields: on a busy machine a yielding thread comes back late, and
// measured calls ran slower with it. A spinner held off its core gives up
// and marks the machine busy.
template <class Done>
bool spinUntil(std::chrono::nanoseconds budget, Done done) {
    auto last = Clock::now();
    const auto deadline = last + budget;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            relax();
        }
        const auto now = Clock::now();
        if (now - last >= kHeldOff) {
            noteBusy(nanosOf(now));
            return done();
        }
        if (now >= deadline) return done();
        last = now;
    }
}

struct Job {
    OwnSlotBandFunction band = nullptr;
    void *context = nullptr;
    int rows = 0, bands = 0, bandRows = 0;
    std::fenv_t env;
#ifdef ZEL_POOL_SSE_CONTROL
    unsigned sseControl = 0;
#endif

    // Claimed by every helper: apart from the lock below.
    alignas(64) std::atomic<int> next{0};  // the next band to claim
    std::atomic<int> slots{1};             // slots handed out: the caller's is 0
    std::atomic<bool> failed{false};

    // Posted helpers that have not let go. The one that brings the count to
    // 0 closes the job under the lock; the caller returns once it is closed.
    alignas(64) std::atomic<int> helpers{0};
    std::atomic<bool> closed{false};
    std::mutex m;
    std::condition_variable done;
    bool sleeping = false;  // the caller waits on `done`

    void bandRange(int i, int *y0, int *y1) const {
        if (bandRows > 0) {
            *y0 = static_cast<int>(std::min<int64_t>(int64_t{i} * bandRows, rows));
            *y1 = static_cast<int>(std::min<int64_t>(int64_t{i + 1} * bandRows, rows));
        } else {
            *y0 = static_cast<int>(int64_t{rows} * i / bands);
            *y1 = static_cast<int>(int64_t{rows} * (i + 1) / bands);
        }
    }

    void run(int slot, int i) {
        int y0, y1;
        bandRange(i, &y0, &y1);
        const bool wasQuiet = ownSetReportsQuiet(true);
        const bool ok = band(context, slot, y0, y1);
        ownSetReportsQuiet(wasQuiet);
        if (!ok) failed.store(true, std::memory_order_relaxed);
    }

    // A helper: claims and runs bands with the caller's floating-point
    // environment until none is left, then lets go of the job.
    void work() {
        std::fenv_t own;
        std::fegetenv(&own);
        std::fesetenv(&env);
#ifdef ZEL_POOL_SSE_CONTROL
        const unsigned ownSse = _mm_getcsr();
        _mm_setcsr(sseControl);
#endif
        const int slot = slots.fetch_add(1, std::memory_order_relaxed);
        for (;;) {
            const int i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= bands) break;
            run(slot, i);
        }
        std::fesetenv(&own);
#ifdef ZEL_POOL_SSE_CONTROL
        _mm_setcsr(ownSse);
#endif
        // The last touch of the job: the caller may return once the lock is
        // released.
        leave(1);
    }

    // n posted helpers let go of the job: a helper's last touch of it, the
    // caller returning as soon as the count is 0 and the lock released.
    void leave(int n) {
        if (helpers.fetch_sub(n, std::memory_order_acq_rel) != n) return;
        std::lock_guard<std::mutex> lock(m);
        closed.store(true, std::memory_order_release);
        if (sleeping) done.notify_one();
    }

    // Once every band is claimed, the caller's own bands having ended at
    // `claimed`, the longest of them taking `longest` (nanoseconds): waits
    // until every helper has let go, so every band has ended.
    void wait(int64_t claimed, int64_t longest) {
        if (!machineBusy(claimed)) {
            const int64_t spin =
                std::min(nanosOf(kCallerSpin), std::max(nanosOf(kCallerSpinMin), 2 * longest));
            spinUntil(std::chrono::nanoseconds(spin),
                      [this] { return closed.load(std::memory_order_acquire); });
        }
        {
            std::unique_lock<std::mutex> lock(m);
            while (!closed.load(std::memory_order_acquire)) {
                sleeping = true;
                done.wait(lock);
            }
        }
    }
};

void runHelper(void *job) { static_cast<Job *>(job)->work(); }

#if defined(_WIN32)

// The module whose code the helpers run: the DLL, or the program that holds
// the objects directly.
const char kModuleAnchor = 0;

HMODULE thisModule() {
    static HMODULE module = [] {
        HMODULE m = nullptr;
        GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&kModuleAnchor), &m);
        return m;
    }();
    return module;
}

// The system's pool has its own idea of idle threads: every helper asked
// for is posted.
int awakeWorkers() { return INT_MAX / 4; }

// Its threads are started as the work is submitted.
int announce(int) { return 0; }
void unannounce(int) {}

// One work object per call; its callbacks are the job's helpers.
struct Posting {
    PTP_WORK work = nullptr;
};

VOID CALLBACK windowsWork(PTP_CALLBACK_INSTANCE, PVOID job, PTP_WORK) { runHelper(job); }

// Posts n helpers; returns how many were posted.
int post(Job *job, int n, Posting *posting) {
    TP_CALLBACK_ENVIRON env;
    InitializeThreadpoolEnvironment(&env);
    if (HMODULE m = thisModule()) SetThreadpoolCallbackLibrary(&env, m);
    posting->work = CreateThreadpoolWork(windowsWork, job, &env);
    DestroyThreadpoolEnvironment(&env);
    if (!posting->work) return 0;
    for (int i = 0; i < n; ++i) SubmitThreadpoolWork(posting->work);
    if (n > gWorkers.load(std::memory_order_relaxed)) gWorkers.store(n, std::memory_order_relaxed);
    return n;
}

// Cancels the helpers not yet started and waits for the others to return.
void withdraw(Job *job, Posting *posting) {
    if (!posting->work) return;
    WaitForThreadpoolWorkCallbacks(posting->work, TRUE);
    CloseThreadpoolWork(posting->work);
    const int left = job->helpers.load(std::memory_order_acquire);
    if (left > 0) job->leave(left);
}

#else

constexpr int kMaxWorkers = 255;

// Posted jobs. A slot's state packs a generation (bits 17 up), whether a job
// holds it (bit 16) and its tickets not yet taken (bits 0-15): a worker
// takes a ticket by one exchange on the state, which fails when the slot has
// been withdrawn or reused since the worker read the job it holds.
constexpr int kPostSlots = 64;
constexpr uint64_t kHeld = uint64_t{1} << 16;
constexpr uint64_t kGeneration = uint64_t{1} << 17;
constexpr uint64_t kTickets = kHeld - 1;

struct alignas(64) PostSlot {
    std::atomic<uint64_t> state{0};
    std::atomic<Job *> job{nullptr};
};

#  if defined(__linux__)
// Sleeping workers wait on one word, without a lock to take when they wake.
void sleepOn(std::atomic<int> *word, int seen) {
    syscall(SYS_futex, reinterpret_cast<int *>(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr,
            0);
}
void wakeSome(std::atomic<int> *word, int n) {
    syscall(SYS_futex, reinterpret_cast<int *>(word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}
#  else
// The same with a lock and a condition.
std::mutex gSleepLock;
std::condition_variable gSleep;
void sleepOn(std::atomic<int> *word, int seen) {
    std::unique_lock<std::mutex> lock(gSleepLock);
    while (word->load(std::memory_order_relaxed) == seen) gSleep.wait(lock);
}
void wakeSome(std::atomic<int> *, int n) {
    { std::lock_guard<std::mutex> lock(gSleepLock); }
    if (n == 1) gSleep.notify_one();
    else gSleep.notify_all();
}
#  endif

// Never destroyed: workers may still touch it while static objects are torn
// down; the exit hook below ends them first. Taking a ticket, posting and
// withdrawing take no lock: a lock that fifteen threads reach at once puts
// most of them to sleep in the system, each wake-up costing more than a
// small band.
struct Pool {
    PostSlot slots[kPostSlots];
    alignas(64) std::atomic<int> queued{0};  // tickets posted, not yet taken or withdrawn
    std::atomic<int> sleepers{0};            // workers asleep or falling asleep
    // Helpers of calls that are getting ready to post (their bands' scratch
    // and shared tables are being made on the caller's thread), and how many
    // of them are still to be woken.
    std::atomic<int> announced{0};
    std::atomic<int> toWake{0};
    std::atomic<bool> ending{false};

    // Bumped to wake the sleepers.
    alignas(64) std::atomic<int> epoch{0};

    // Starting and ending workers.
    std::mutex m;
    std::vector<std::thread> workers;
    bool stopping = false;

    // Takes a ticket of any posted job; null when there is none.
    Job *take() {
        for (PostSlot &slot : slots) {
            uint64_t st = slot.state.load(std::memory_order_acquire);
            while ((st & kHeld) && (st & kTickets) > 0) {
                Job *job = slot.job.load(std::memory_order_relaxed);
                if (slot.state.compare_exchange_weak(st, st - 1, std::memory_order_acq_rel,
                                                     std::memory_order_acquire)) {
                    queued.fetch_sub(1, std::memory_order_relaxed);
                    return job;
                }
            }
        }
        return nullptr;
    }

    // Wakes up to `most` sleepers for the tickets waiting. A caller wakes
    // one and the first worker that takes a ticket wakes the others: waking
    // many costs the waker more than a small band when they land on its
    // core, which the caller should not pay.
    void wakeForTickets(int most) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const int n = std::min({most, queued.load(std::memory_order_relaxed),
                                sleepers.load(std::memory_order_relaxed)});
        if (n <= 0) return;
        epoch.fetch_add(1, std::memory_order_relaxed);
        wakeSome(&epoch, n);
    }

    // Takes up to `most` of the helpers still to be woken; returns how many.
    int claimWakes(int most) {
        int left = toWake.load(std::memory_order_relaxed);
        for (;;) {
            const int n = std::min(most, left);
            if (n <= 0) return 0;
            if (toWake.compare_exchange_weak(left, left - n, std::memory_order_relaxed)) return n;
        }
    }

    // Wakes up to `most` sleepers for the helpers announced and not yet
    // woken: a caller wakes one, and that worker the others, as for tickets.
    void wakeForAnnounced(int most) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const int n = claimWakes(std::min(most, sleepers.load(std::memory_order_relaxed)));
        if (n <= 0) return;
        epoch.fetch_add(1, std::memory_order_relaxed);
        wakeSome(&epoch, n);
    }

    void loop() {
        for (;;) {
            if (Job *job = take()) {
                wakeForTickets(INT_MAX);
                runHelper(job);
                continue;
            }
            // A call is about to post: waits for its tickets, on a busy
            // machine too, since the wait stands for a sleep and a wake-up
            // that would follow within it (but not for long there). When the
            // call fails before posting (or others take its tickets) the
            // worker goes on as below.
            if (announced.load(std::memory_order_relaxed) > 0 &&
                !ending.load(std::memory_order_relaxed)) {
                wakeForAnnounced(INT_MAX);
                const bool busy = machineBusy(nanosOf(Clock::now()));
                spinUntil(busy ? kWorkerSpin : kAnnouncedSpin, [this] {
                    return queued.load(std::memory_order_relaxed) > 0 ||
                           announced.load(std::memory_order_relaxed) <= 0 ||
                           ending.load(std::memory_order_relaxed);
                });
                if (queued.load(std::memory_order_relaxed) > 0) continue;
            }
            // Looks for the next ticket for a while before sleeping, on a
            // quiet machine.
            if (!machineBusy(nanosOf(Clock::now())) &&
                spinUntil(kWorkerSpin,
                          [this] {
                              return queued.load(std::memory_order_relaxed) > 0 ||
                                     ending.load(std::memory_order_relaxed);
                          }) &&
                !ending.load(std::memory_order_relaxed))
                continue;
            if (ending.load(std::memory_order_acquire)) {
                while (Job *job = take()) runHelper(job);
                return;  // the queue has drained
            }
            const int seen = epoch.load(std::memory_order_relaxed);
            sleepers.fetch_add(1, std::memory_order_relaxed);
            // Paired with the fence of a post: either it sees this sleeper
            // or this sees its tickets.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (queued.load(std::memory_order_relaxed) <= 0 &&
                !ending.load(std::memory_order_relaxed)) {
                sleepOn(&epoch, seen);
            }
            sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
    }
};

std::atomic<Pool *> gPool{nullptr};
std::mutex gPoolStart;

Pool *pool() {
    Pool *p = gPool.load(std::memory_order_acquire);
    if (p) return p;
    std::lock_guard<std::mutex> lock(gPoolStart);
    p = gPool.load(std::memory_order_relaxed);
    if (!p) {
        p = new (std::nothrow) Pool;
        gPool.store(p, std::memory_order_release);
    }
    return p;
}

// Ends the workers at process exit (or when the shared library is unloaded):
// each finishes the tickets still queued, then returns.
struct ExitHook {
    ~ExitHook() {
        Pool *p = gPool.load(std::memory_order_acquire);
        if (!p) return;
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(p->m);
            p->stopping = true;
            p->ending.store(true, std::memory_order_seq_cst);
            workers.swap(p->workers);
        }
        p->epoch.fetch_add(1, std::memory_order_seq_cst);
        wakeSome(&p->epoch, INT_MAX);
        for (std::thread &t : workers) t.join();
    }
} gExitHook;

// Workers neither asleep nor falling asleep.
int awakeWorkers() {
    Pool *p = gPool.load(std::memory_order_acquire);
    if (!p) return 0;
    return std::max(
        0, gWorkers.load(std::memory_order_relaxed) - p->sleepers.load(std::memory_order_relaxed));
}

// A call that will post n helpers once its preparation is done wakes
// sleeping workers now, so that they are awake by then; returns what to
// pass to unannounce once it has posted or failed.
int announce(int n) {
    Pool *p = gPool.load(std::memory_order_acquire);
    if (!p || n <= 0 || p->sleepers.load(std::memory_order_relaxed) <= 0) return 0;
    p->announced.fetch_add(n, std::memory_order_relaxed);
    p->toWake.fetch_add(n, std::memory_order_relaxed);
    p->wakeForAnnounced(1);
    return n;
}
void unannounce(int n) {
    if (n <= 0) return;
    Pool *p = gPool.load(std::memory_order_relaxed);
    p->claimWakes(n);
    p->announced.fetch_sub(n, std::memory_order_relaxed);
}

// The slot a call's job holds, and the state it holds it with.
struct Posting {
    PostSlot *slot = nullptr;
    uint64_t held = 0;
};

int post(Job *job, int n, Posting *posting) {
    Pool *p = pool();
    if (!p) return 0;
    const int want = std::min(n, kMaxWorkers);
    int workers = gWorkers.load(std::memory_order_acquire);
    if (workers < want) {
        std::lock_guard<std::mutex> lock(p->m);
        if (p->stopping) return 0;
        while (static_cast<int>(p->workers.size()) < want) {
            try {
                p->workers.emplace_back([p] { p->loop(); });
            } catch (...) {
                break;  // no more threads: fewer helpers
            }
        }
        workers = static_cast<int>(p->workers.size());
        gWorkers.store(workers, std::memory_order_release);
    }
    if (p->ending.load(std::memory_order_relaxed)) return 0;
    const int posted = std::min(n, workers);
    if (posted <= 0) return 0;
    for (PostSlot &slot : p->slots) {
        uint64_t st = slot.state.load(std::memory_order_relaxed);
        if (st & kHeld) continue;
        const uint64_t held = (st & ~kTickets) + kGeneration + kHeld;
        if (!slot.state.compare_exchange_strong(st, held, std::memory_order_acq_rel)) continue;
        slot.job.store(job, std::memory_order_relaxed);
        slot.state.store(held + static_cast<uint64_t>(posted), std::memory_order_release);
        p->queued.fetch_add(posted, std::memory_order_relaxed);
        posting->slot = &slot;
        posting->held = held;
        p->wakeForTickets(1);
        return posted;
    }
    return 0;  // every slot is held: the caller runs its bands alone
}

// Takes back the job's tickets not yet taken.
void withdraw(Job *job, Posting *posting) {
    if (!posting->slot) return;
    const uint64_t st = posting->slot->state.exchange((posting->held & ~kHeld) + kGeneration,
                                                      std::memory_order_acq_rel);
    const int removed = static_cast<int>(st & kTickets);
    if (removed > 0) {
        pool()->queued.fetch_sub(removed, std::memory_order_relaxed);
        job->leave(removed);
    }
}

#endif

// The bands of a split call of `rows` rows, about perThread per thread:
// their count, and their height when the test hook sets it (else 0: even
// bands).
void cutOf(int rows, int threads, int perThread, int forcedRows, int *bands, int *bandRows) {
    if (forcedRows > 0) {
        *bandRows = forcedRows;
        *bands = static_cast<int>((int64_t{rows} + forcedRows - 1) / forcedRows);
    } else {
        // A few bands per thread, of at least kMinBandRows rows: a thread that
        // the system holds back leaves smaller pieces for the others to take.
        *bandRows = 0;
        *bands =
            std::max(std::min(rows, threads),
                     std::min(rows / kMinBandRows, threads * std::min(std::max(1, perThread), 64)));
    }
}

}  // namespace

int ownPlannedBandStarts(int rows, int *starts, int most) {
    if (rows <= 0 || most <= 0) return 0;
    Job job;
    job.rows = rows;
    cutOf(rows, std::max(1, ownThreadCount()), kOwnBandsPerThread,
          gBandRows.load(std::memory_order_relaxed), &job.bands, &job.bandRows);
    const int n = std::max(1, std::min(job.bands, most));
    for (int i = 0; i < n; ++i) {
        int y1;
        job.bandRange(i, &starts[i], &y1);
    }
    return n;
}

bool ownRunSlotBandsOf(int rows, int64_t work, int perThread, OwnBandPrepare prepare,
                       OwnSlotBandFunction band, void *context) {
    if (rows <= 0) return true;
    const int threads = ownThreadCount();
    const int forcedRows = gBandRows.load(std::memory_order_relaxed);
    const int64_t minWork = gMinWork.load(std::memory_order_relaxed);
    if (threads <= 1 || rows == 1 || work < minWork) return band(context, -1, 0, rows);

    Job job;
    job.band = band;
    job.context = context;
    job.rows = rows;
    cutOf(rows, threads, perThread, forcedRows, &job.bands, &job.bandRows);
    if (job.bands <= 1) return band(context, -1, 0, rows);

    int helpers = std::min(threads, job.bands) - 1;
    // Smaller work takes the workers that are awake, and from an eighth of
    // kOwnBandWakeFactor one more: waking a worker can cost the caller its
    // core for longer than such a call takes, while calls that follow each
    // other closely wake the pool up in a few steps.
    if (work / kOwnBandWakeFactor < minWork) {
        const int awake = awakeWorkers();
        const bool oneMore = work / (kOwnBandWakeFactor / 8) >= minWork;
        helpers = std::min(helpers, oneMore ? 2 * awake + 1 : awake);
        if (helpers <= 0) return band(context, -1, 0, rows);
    }
    // Sleeping workers wake while the caller prepares, and then find their
    // tickets posted; they go back to sleep when the preparation fails.
    int announced = 0;
    if (prepare) {
        announced = announce(helpers - awakeWorkers());
        int maxRows = 0;
        for (int i = 0; i < job.bands; ++i) {
            int y0, y1;
            job.bandRange(i, &y0, &y1);
            maxRows = std::max(maxRows, y1 - y0);
        }
        if (!prepare(context, helpers + 1, maxRows)) {
            unannounce(announced);
            return false;
        }
    }
    std::fegetenv(&job.env);
#ifdef ZEL_POOL_SSE_CONTROL
    job.sseControl = _mm_getcsr();
#endif
    // The first band is the caller's, so every call runs a band on the
    // caller's thread.
    job.helpers.store(helpers, std::memory_order_relaxed);
    job.next.store(1, std::memory_order_relaxed);
    Posting posting;
    const int posted = post(&job, helpers, &posting);
    unannounce(announced);
    if (posted < helpers) job.leave(helpers - posted);
    int64_t t = nanosOf(Clock::now()), longest = 0;
    for (int i = 0; i < job.bands; i = job.next.fetch_add(1, std::memory_order_relaxed)) {
        job.run(0, i);
        const int64_t end = nanosOf(Clock::now());
        longest = std::max(longest, end - t);
        t = end;
    }
    if (posted > 0) withdraw(&job, &posting);
    job.wait(t, longest);
    return !job.failed.load(std::memory_order_relaxed);
}

namespace {

struct Unslotted {
    OwnBandFunction band;
    void *context;
};

bool runUnslotted(void *c, int, int y0, int y1) {
    const Unslotted *u = static_cast<const Unslotted *>(c);
    return u->band(u->context, y0, y1);
}

}  // namespace

bool ownRunBandsOf(int rows, int64_t work, OwnBandFunction band, void *context) {
    Unslotted u{band, context};
    return ownRunSlotBandsOf(rows, work, kOwnBandsPerThread, nullptr, runUnslotted, &u);
}

int64_t ownSetBandMinWorkForTest(int64_t minWork) { return gMinWork.exchange(minWork); }

void ownSetBandRowsForTest(int rows) { gBandRows.store(rows > 0 ? rows : 0); }

void ownSetPoolBusyForTest(bool busy) {
    gBusyUntil.store(busy ? INT64_MAX : INT64_MIN, std::memory_order_relaxed);
}

int ownPoolWorkersForTest() { return gWorkers.load(std::memory_order_relaxed); }
