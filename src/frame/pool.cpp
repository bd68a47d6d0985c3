// The band runner and its pool. A call posts "helper" tickets for its job;
// a helper (a worker, or the caller itself) claims bands one at a time until
// none is left. The job lives on the caller's stack: when the caller has no
// band left to claim it withdraws the tickets no worker has taken yet, then
// waits until every band has ended and every helper that started has let go
// of the job. So a caller never waits on a queue, and a band that splits work
// of its own cannot starve the pool into a deadlock.
//
// Elsewhere than Windows the workers are threads of our own, started at first
// use and ended at process exit once the queue has drained. On Windows the
// helpers run on the system's thread pool with this module held loaded while
// they run, so unloading the DLL neither waits on a thread under the loader
// lock nor unmaps code that a helper still executes.
#include "frame/pool.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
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
#  include <deque>
#  include <thread>
#  include <vector>
#endif

namespace {

constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 8;

std::atomic<int64_t> gMinWork{kOwnBandMinWork};
std::atomic<int> gBandRows{0};
std::atomic<int> gWorkers{0};

struct Job {
    OwnSlotBandFunction band = nullptr;
    void *context = nullptr;
    int rows = 0, bands = 0, bandRows = 0;
    std::fenv_t env;
#ifdef ZEL_POOL_SSE_CONTROL
    unsigned sseControl = 0;
#endif

    std::mutex m;
    std::condition_variable done;
    int next = 0;      // the next band to claim
    int finished = 0;  // bands ended
    int helpers = 0;   // posted helpers that have not let go
    int slots = 1;     // slots handed out: the caller's is 0
    bool failed = false;

    void bandRange(int i, int *y0, int *y1) const {
        if (bandRows > 0) {
            *y0 = static_cast<int>(std::min<int64_t>(int64_t{i} * bandRows, rows));
            *y1 = static_cast<int>(std::min<int64_t>(int64_t{i + 1} * bandRows, rows));
        } else {
            *y0 = static_cast<int>(int64_t{rows} * i / bands);
            *y1 = static_cast<int>(int64_t{rows} * (i + 1) / bands);
        }
    }

    bool run(int slot, int i) {
        int y0, y1;
        bandRange(i, &y0, &y1);
        const bool wasQuiet = ownSetReportsQuiet(true);
        const bool ok = band(context, slot, y0, y1);
        ownSetReportsQuiet(wasQuiet);
        return ok;
    }

    // The caller's first band, claimed before any helper is posted.
    void runFirst() {
        const bool ok = run(0, 0);
        std::lock_guard<std::mutex> lock(m);
        if (!ok) failed = true;
        ++finished;
    }

    // Claims and runs bands until none is left.
    void work(bool foreign) {
        std::fenv_t own;
#ifdef ZEL_POOL_SSE_CONTROL
        unsigned ownSse = 0;
#endif
        if (foreign) {
            std::fegetenv(&own);
            std::fesetenv(&env);
#ifdef ZEL_POOL_SSE_CONTROL
            ownSse = _mm_getcsr();
            _mm_setcsr(sseControl);
#endif
        }
        std::unique_lock<std::mutex> lock(m);
        const int slot = foreign ? slots++ : 0;
        while (next < bands) {
            const int i = next++;
            lock.unlock();
            const bool ok = run(slot, i);
            lock.lock();
            if (!ok) failed = true;
            ++finished;
        }
        if (foreign) {
            std::fesetenv(&own);
#ifdef ZEL_POOL_SSE_CONTROL
            _mm_setcsr(ownSse);
#endif
            // The last touch of the job: the caller may return once the lock
            // is released.
            if (--helpers == 0 && finished == bands) done.notify_all();
        }
    }

    void wait() {
        std::unique_lock<std::mutex> lock(m);
        while (finished < bands || helpers > 0) done.wait(lock);
    }
};

void runHelper(void *job) { static_cast<Job *>(job)->work(true); }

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
    std::lock_guard<std::mutex> lock(job->m);
    job->helpers = 0;
}

#else

constexpr int kMaxWorkers = 255;

// Never destroyed: workers may still wait on its lock while static objects
// are torn down; the exit hook below ends them first.
struct Pool {
    std::mutex m;
    std::condition_variable wake;
    std::deque<Job *> tickets;
    std::vector<std::thread> workers;
    bool stopping = false;

    void loop() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !tickets.empty(); });
            if (tickets.empty()) return;  // stopping, and the queue has drained
            Job *job = tickets.front();
            tickets.pop_front();
            lock.unlock();
            runHelper(job);
            lock.lock();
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
            workers.swap(p->workers);
        }
        p->wake.notify_all();
        for (std::thread &t : workers) t.join();
    }
} gExitHook;

struct Posting {};

int post(Job *job, int n, Posting *) {
    Pool *p = pool();
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->m);
    if (p->stopping) return 0;
    const int want = std::min(n, kMaxWorkers);
    while (static_cast<int>(p->workers.size()) < want) {
        try {
            p->workers.emplace_back([p] { p->loop(); });
        } catch (...) {
            break;  // no more threads: fewer helpers
        }
    }
    gWorkers.store(static_cast<int>(p->workers.size()), std::memory_order_relaxed);
    const int posted = std::min(n, static_cast<int>(p->workers.size()));
    for (int i = 0; i < posted; ++i) p->tickets.push_back(job);
    if (posted == 1) p->wake.notify_one();
    else if (posted > 1) p->wake.notify_all();
    return posted;
}

// Takes back the job's tickets still queued.
void withdraw(Job *job, Posting *) {
    Pool *p = pool();
    int removed = 0;
    {
        std::lock_guard<std::mutex> lock(p->m);
        auto end = std::remove(p->tickets.begin(), p->tickets.end(), job);
        removed = static_cast<int>(p->tickets.end() - end);
        p->tickets.erase(end, p->tickets.end());
    }
    std::lock_guard<std::mutex> lock(job->m);
    job->helpers -= removed;
}

#endif

}  // namespace

bool ownRunSlotBandsOf(int rows, int64_t work, OwnBandPrepare prepare, OwnSlotBandFunction band,
                       void *context) {
    if (rows <= 0) return true;
    const int threads = ownThreadCount();
    const int forcedRows = gBandRows.load(std::memory_order_relaxed);
    if (threads <= 1 || rows == 1 || work < gMinWork.load(std::memory_order_relaxed))
        return band(context, -1, 0, rows);

    Job job;
    job.band = band;
    job.context = context;
    job.rows = rows;
    if (forcedRows > 0) {
        job.bandRows = forcedRows;
        job.bands = static_cast<int>((int64_t{rows} + forcedRows - 1) / forcedRows);
    } else {
        // A few bands per thread, of at least kMinBandRows rows: a thread that
        // the system holds back leaves smaller pieces for the others to take.
        job.bands = std::max(std::min(rows, threads),
                             std::min(rows / kMinBandRows, threads * kBandsPerThread));
    }
    if (job.bands <= 1) return band(context, -1, 0, rows);

    const int helpers = std::min(threads, job.bands) - 1;
    if (prepare) {
        int maxRows = 0;
        for (int i = 0; i < job.bands; ++i) {
            int y0, y1;
            job.bandRange(i, &y0, &y1);
            maxRows = std::max(maxRows, y1 - y0);
        }
        if (!prepare(context, helpers + 1, maxRows)) return false;
    }
    std::fegetenv(&job.env);
#ifdef ZEL_POOL_SSE_CONTROL
    job.sseControl = _mm_getcsr();
#endif
    {
        // The first band is the caller's, so every call runs a band on the
        // caller's thread.
        std::lock_guard<std::mutex> lock(job.m);
        job.helpers = helpers;
        job.next = 1;
    }
    Posting posting;
    const int posted = post(&job, helpers, &posting);
    if (posted < helpers) {
        std::lock_guard<std::mutex> lock(job.m);
        job.helpers -= helpers - posted;
    }
    job.runFirst();
    job.work(false);
    if (posted > 0) withdraw(&job, &posting);
    job.wait();
    return !job.failed;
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
    return ownRunSlotBandsOf(rows, work, nullptr, runUnslotted, &u);
}

int64_t ownSetBandMinWorkForTest(int64_t minWork) { return gMinWork.exchange(minWork); }

void ownSetBandRowsForTest(int rows) { gBandRows.store(rows > 0 ? rows : 0); }

int ownPoolWorkersForTest() { return gWorkers.load(std::memory_order_relaxed); }
