#include "qthr.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Ids are unique across every pool of the process.
std::atomic<uint32_t> g_nextTaskId{0};

struct Task {
    QTHR_FUNC func;
    void* arg;
    int32_t id;
};

// Queued: in the queue, where it may still be withdrawn. Taken: a worker
// runs it. Every change of state is made under the pool's lock, but for the
// owner of a banded job's tasks, who looks for their end without it and
// frees them once done (those ids are known to no one else).
enum TrackState : int32_t { kFree = 0, kQueued = 1, kTaken = 2, kDone = 3 };

struct Tracked {
    int32_t id;
    std::atomic<int32_t> state;
};

struct Worker {
    int32_t index;
    QTHR_POOL* pool;
};

}  // namespace

struct QTHR_POOL {
    pthread_mutex_t lock;     // guards everything below but the atomics
    pthread_cond_t taskCond;  // a task was queued, or shutdown began
    pthread_cond_t doneCond;  // a task finished, or was discarded
    Task tasks[QTHR_MAX_TASKS];
    int32_t taskHead;
    uint32_t taskCount;
    Tracked tracked[QTHR_MAX_TRACKED];
    int32_t stopping;
    pthread_t* threads;
    uint32_t workerCount;
    Worker* workers[QTHR_MAX_WORKERS];
    QMEM_HANDLE mem;
    int32_t sleeping;               // workers asleep on taskCond
    std::atomic<uint32_t> queued;   // taskCount, for workers looking without the lock
    std::atomic<int32_t> halt;      // stopping, likewise
    std::atomic<int32_t> spinning;  // workers looking for a task without the lock
    bool yieldInSpin;               // more runners than processors: a spinning runner lets others run
};

namespace {

Tracked* findTracked(QTHR_POOL* p, int32_t id)
{
    for (Tracked& t : p->tracked)
        if (t.state != kFree && t.id == id) return &t;
    return nullptr;
}

Tracked* freeTracked(QTHR_POOL* p)
{
    for (Tracked& t : p->tracked)
        if (t.state == kFree) return &t;
    return nullptr;
}

// How long a worker that finished a task looks for the next before it
// sleeps, and how long the caller of a banded job looks for its workers'
// end before it sleeps. A render runs a few hundred banded jobs back to
// back, most of them a fraction of a millisecond apart: a worker still
// looking takes the next job's task at once, where a sleeping one is woken
// by a system call and starts only once the scheduler runs it. Bounded, so
// an idle pool sleeps.
constexpr int64_t kWorkerSpinNs = 60000;
constexpr int64_t kCallerSpinNs = 100000;

int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Calls done() until it holds or `until` has passed: whether it held. Where
// the pool has more runners than processors it gives way to other threads
// as it goes, so that the runner it waits for gets its processor.
template <class Done> bool spinUntil(const QTHR_POOL* p, int64_t until, Done&& done)
{
    for (uint32_t k = 1;; ++k) {
        if (done()) return true;
        cpuRelax();
        if ((k & 15) == 0) {
            if (nowNs() >= until) return done();
            if (p->yieldInSpin) sched_yield();
        }
    }
}

void* workerMain(void* arg)
{
    QTHR_POOL* p = static_cast<Worker*>(arg)->pool;
    int64_t lookUntil = 0;  // after a task: look for the next until then before sleeping
    pthread_mutex_lock(&p->lock);
    for (;;) {
        while (p->taskCount == 0 && !p->stopping) {
            if (lookUntil > 0) {
                // Counted under the lock: a thread that queues after this
                // sees the count and need not wake anyone.
                p->spinning.fetch_add(1);
                pthread_mutex_unlock(&p->lock);
                spinUntil(p, lookUntil, [p] {
                    return p->queued.load(std::memory_order_relaxed) > 0 || p->halt.load(std::memory_order_relaxed);
                });
                // No longer counted before the queue is read again under the
                // lock: a thread that queued and saw this worker counted
                // finds its task taken, or by this worker below.
                p->spinning.fetch_sub(1);
                pthread_mutex_lock(&p->lock);
                if (p->taskCount == 0 && nowNs() >= lookUntil) lookUntil = 0;
                continue;
            }
            p->sleeping += 1;
            pthread_cond_wait(&p->taskCond, &p->lock);
            p->sleeping -= 1;
        }
        if (p->stopping) break;  // queued tasks are not run once shutdown has begun
        Task t = p->tasks[p->taskHead];
        p->taskHead = (p->taskHead + 1) % QTHR_MAX_TASKS;
        p->taskCount -= 1;
        p->queued.store(p->taskCount, std::memory_order_relaxed);
        if (Tracked* tr = findTracked(p, t.id)) tr->state.store(kTaken, std::memory_order_relaxed);
        // Where the thread that queued left a task to a worker that was
        // looking, and that worker took another, a sleeper is woken for it.
        const bool more = p->taskCount > 0 && p->sleeping > 0 && p->spinning.load() == 0;
        pthread_mutex_unlock(&p->lock);
        if (more) pthread_cond_signal(&p->taskCond);

        t.func(t.arg);

        pthread_mutex_lock(&p->lock);
        if (Tracked* tr = findTracked(p, t.id)) tr->state.store(kDone, std::memory_order_release);
        pthread_cond_broadcast(&p->doneCond);
        lookUntil = nowNs() + kWorkerSpinNs;
    }
    pthread_mutex_unlock(&p->lock);
    return nullptr;
}

// After `queued` tasks were queued (the lock released), with `sleepers`
// workers asleep then: wakes as many as the workers still looking for a task
// cannot take, all at once.
void wakeFor(QTHR_POOL* p, int32_t queued, int32_t sleepers)
{
    const int32_t need = queued - p->spinning.load();
    if (need <= 0 || sleepers <= 0) return;
    if (need == 1)
        pthread_cond_signal(&p->taskCond);
    else
        pthread_cond_broadcast(&p->taskCond);
}

// Stops and joins the first `started` workers and frees everything.
void teardown(QTHR_POOL* p, uint32_t started)
{
    pthread_mutex_lock(&p->lock);
    p->stopping = 1;
    p->halt.store(1);
    // Discarded tasks never finish: forget them so that waiters return.
    for (uint32_t k = 0; k < p->taskCount; ++k)
        if (Tracked* tr = findTracked(p, p->tasks[(p->taskHead + k) % QTHR_MAX_TASKS].id)) tr->state.store(kFree);
    p->taskCount = 0;
    p->queued.store(0);
    pthread_cond_broadcast(&p->taskCond);
    pthread_cond_broadcast(&p->doneCond);
    pthread_mutex_unlock(&p->lock);

    for (uint32_t i = 0; i < started; ++i) pthread_join(p->threads[i], nullptr);

    QMEM_HANDLE mem = p->mem;
    QMem_Free(mem, p->threads);
    for (Worker*& w : p->workers) {
        QMem_Free(mem, w);
        w = nullptr;
    }
    pthread_cond_destroy(&p->doneCond);
    pthread_cond_destroy(&p->taskCond);
    pthread_mutex_destroy(&p->lock);
    QMem_Free(mem, p);
}

uint32_t processorCount(int name)
{
    long n = sysconf(name);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

// Queues a task (the lock held, room checked): its id.
int32_t enqueue(QTHR_POOL* p, Tracked* tr, QTHR_FUNC func, void* arg)
{
    const int32_t id = static_cast<int32_t>(g_nextTaskId.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu);
    tr->id = id;
    tr->state.store(kQueued, std::memory_order_relaxed);
    p->tasks[(p->taskHead + p->taskCount) % QTHR_MAX_TASKS] = {func, arg, id};
    p->taskCount += 1;
    p->queued.store(p->taskCount, std::memory_order_relaxed);
    return id;
}

// Takes a queued task out of the queue (the lock held): whether it was there.
bool unqueue(QTHR_POOL* p, int32_t id)
{
    for (uint32_t k = 0; k < p->taskCount; ++k) {
        if (p->tasks[(p->taskHead + k) % QTHR_MAX_TASKS].id != id) continue;
        for (uint32_t m = k; m + 1 < p->taskCount; ++m)  // keep the order of the tasks behind it
            p->tasks[(p->taskHead + m) % QTHR_MAX_TASKS] = p->tasks[(p->taskHead + m + 1) % QTHR_MAX_TASKS];
        p->taskCount -= 1;
        p->queued.store(p->taskCount, std::memory_order_relaxed);
        return true;
    }
    return false;
}

// Queues up to n tasks of the same function and argument under one taking
// of the lock: their tracking slots in slots[], their number returned (fewer
// where the queue is full or the pool is stopping). Workers still looking
// for a task take them without a wake; the sleepers needed beyond those are
// woken all at once.
int32_t submitMany(QTHR_POOL* p, QTHR_FUNC func, void* arg, int32_t n, Tracked** slots)
{
    int32_t queued = 0;
    pthread_mutex_lock(&p->lock);
    while (queued < n && !p->stopping && p->taskCount < QTHR_MAX_TASKS) {
        Tracked* tr = freeTracked(p);
        if (!tr) break;
        enqueue(p, tr, func, arg);
        slots[queued++] = tr;
    }
    const int32_t sleepers = p->sleeping;
    pthread_mutex_unlock(&p->lock);
    if (queued > 0) wakeFor(p, queued, sleepers);
    return queued;
}

// Ends the tasks of a banded job once no band is left: takes back those no
// worker has taken yet and waits for the others, looking for their end for
// a short while before it sleeps (the last bands of a job end within
// microseconds of the caller's own). The slots are freed: their ids were
// known to no one else. The last queued are the likeliest not to have
// started.
void endBandTasks(QTHR_POOL* p, Tracked* const* slots, int32_t n)
{
    bool queued = false;
    for (int32_t k = 0; k < n; ++k) queued |= slots[k]->state.load(std::memory_order_relaxed) == kQueued;
    bool left[QTHR_MAX_WORKERS];
    for (int32_t k = 0; k < n; ++k) left[k] = true;
    if (queued) {
        pthread_mutex_lock(&p->lock);
        for (int32_t k = n - 1; k >= 0; --k)
            if (slots[k]->state.load(std::memory_order_relaxed) == kQueued && unqueue(p, slots[k]->id)) {
                slots[k]->state.store(kFree, std::memory_order_relaxed);
                left[k] = false;
            }
        pthread_mutex_unlock(&p->lock);
    }
    auto allDone = [&] {
        for (int32_t k = 0; k < n; ++k)
            if (left[k] && slots[k]->state.load(std::memory_order_acquire) != kDone) return false;
        return true;
    };
    if (!spinUntil(p, nowNs() + kCallerSpinNs, allDone)) {
        pthread_mutex_lock(&p->lock);
        while (!allDone()) pthread_cond_wait(&p->doneCond, &p->lock);
        pthread_mutex_unlock(&p->lock);
    }
    for (int32_t k = 0; k < n; ++k)
        if (left[k]) slots[k]->state.store(kFree, std::memory_order_release);
}

}  // namespace

extern "C" {

uint32_t QThr_ProcessorCount(void)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<uint32_t>(n);
    }
    return processorCount(_SC_NPROCESSORS_ONLN);
}

QTHR_POOL* QThr_Create(QMEM_HANDLE mem, uint32_t n)
{
    void* raw = QMem_Alloc(mem, sizeof(QTHR_POOL));
    if (!raw) return nullptr;
    auto* p = new (raw) QTHR_POOL();  // every field zero
    p->mem = mem;

    uint32_t count = n == 0 ? QThr_ProcessorCount() : std::min(n, processorCount(_SC_NPROCESSORS_CONF));
    count = std::min<uint32_t>(count, QTHR_MAX_WORKERS);
    p->workerCount = count;
    p->yieldInSpin = count + 1 > QThr_ProcessorCount();

    pthread_mutex_init(&p->lock, nullptr);
    pthread_cond_init(&p->taskCond, nullptr);
    pthread_cond_init(&p->doneCond, nullptr);

    p->threads = static_cast<pthread_t*>(QMem_Alloc(mem, static_cast<int32_t>(sizeof(pthread_t) * count)));
    if (!p->threads) {
        teardown(p, 0);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto* w = static_cast<Worker*>(QMem_Alloc(mem, sizeof(Worker)));
        if (!w) {
            teardown(p, i);
            return nullptr;
        }
        w->index = static_cast<int32_t>(i);
        w->pool = p;
        p->workers[i] = w;
        if (pthread_create(&p->threads[i], nullptr, workerMain, w) != 0) {
            teardown(p, i);
            return nullptr;
        }
    }
    return p;
}

uint32_t QThr_WorkerCount(const QTHR_POOL* pool)
{
    return pool ? pool->workerCount : 0;
}

int32_t QThr_Submit(QTHR_POOL* p, QTHR_FUNC func, void* arg)
{
    if (!p) return QTHR_ERR_NO_POOL;
    if (!func) return QTHR_ERR_UNKNOWN_TASK;
    pthread_mutex_lock(&p->lock);
    if (p->stopping) {
        pthread_mutex_unlock(&p->lock);
        return QTHR_ERR_STOPPING;
    }
    Tracked* tr = p->taskCount < QTHR_MAX_TASKS ? freeTracked(p) : nullptr;
    if (!tr) {
        pthread_mutex_unlock(&p->lock);
        return QTHR_ERR_QUEUE_FULL;
    }
    const int32_t id = enqueue(p, tr, func, arg);
    const int32_t sleepers = p->sleeping;
    pthread_mutex_unlock(&p->lock);
    wakeFor(p, 1, sleepers);
    return id;
}

int32_t QThr_Wait(QTHR_POOL* p, int32_t id)
{
    if (!p) return QTHR_ERR_NO_POOL;
    pthread_mutex_lock(&p->lock);
    Tracked* tr;
    while ((tr = findTracked(p, id)) != nullptr && tr->state.load(std::memory_order_relaxed) != kDone)
        pthread_cond_wait(&p->doneCond, &p->lock);
    int32_t result = QTHR_ERR_UNKNOWN_TASK;
    if (tr) {  // finished: each id is consumed by exactly one wait
        tr->state.store(kFree, std::memory_order_relaxed);
        result = 0;
    }
    pthread_mutex_unlock(&p->lock);
    return result;
}

int32_t QThr_Withdraw(QTHR_POOL* p, int32_t id)
{
    if (!p) return QTHR_ERR_NO_POOL;
    pthread_mutex_lock(&p->lock);
    Tracked* tr = findTracked(p, id);
    int32_t result = QTHR_ERR_UNKNOWN_TASK;
    if (tr && tr->state.load(std::memory_order_relaxed) != kQueued) {
        result = QTHR_ERR_STARTED;
    } else if (tr) {
        // Workers take tasks under the lock, so what the queue holds now no
        // worker can start.
        result = QTHR_ERR_STARTED;
        if (unqueue(p, id)) {
            tr->state.store(kFree, std::memory_order_relaxed);
            result = QTHR_OK;
        }
    }
    pthread_mutex_unlock(&p->lock);
    return result;
}

int32_t QThr_Destroy(QTHR_POOL* p)
{
    if (!p) return QTHR_ERR_NO_POOL;
    pthread_mutex_lock(&p->lock);
    if (p->stopping) {
        pthread_mutex_unlock(&p->lock);
        return QTHR_ERR_STOPPING;
    }
    p->stopping = 1;
    p->halt.store(1);
    pthread_mutex_unlock(&p->lock);
    teardown(p, p->workerCount);
    return QTHR_OK;
}

namespace {

// The bands of one job: every runner (the caller and the workers that took
// one) takes the next band not yet taken until none is left, so a runner
// held up by other load leaves its share to the others.
struct BandJob {
    QTHR_BANDFUNC fn;
    void* arg;
    int32_t count;
    std::atomic<int32_t> next;
};

void* runBands(void* arg)
{
    BandJob* j = static_cast<BandJob*>(arg);
    for (int32_t k; (k = j->next.fetch_add(1, std::memory_order_relaxed)) < j->count;) j->fn(j->arg, k);
    return nullptr;
}

}  // namespace

void QThr_RunBands(QTHR_POOL* pool, int32_t count, QTHR_BANDFUNC fn, void* arg)
{
    if (!fn || count <= 0) return;
    BandJob job{fn, arg, count, {0}};
    Tracked* slots[QTHR_MAX_WORKERS];
    const int32_t want = std::min<int32_t>(count - 1, pool ? (int32_t)QThr_WorkerCount(pool) : 0);
    // The caller runs what no worker takes.
    const int32_t runners = want > 0 ? submitMany(pool, runBands, &job, std::min(want, QTHR_MAX_WORKERS), slots) : 0;
    runBands(&job);
    // No band is left: a task still queued would only find that out once a
    // loaded machine gets round to it, so it is taken back; a task a worker
    // took may still be reading the job and is waited for.
    if (runners > 0) endBandTasks(pool, slots, runners);
}

}  // extern "C"
