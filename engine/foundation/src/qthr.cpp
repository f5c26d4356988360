#include "qthr.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

// Ids are unique across every pool of the process.
std::atomic<uint32_t> g_nextTaskId{0};

struct Task {
    QTHR_FUNC func;
    void* arg;
    int32_t id;
};

enum TrackState : int32_t { kFree = 0, kPending = 1, kDone = 2 };

struct Tracked {
    int32_t id;
    int32_t state;
};

struct Worker {
    int32_t index;
    QTHR_POOL* pool;
};

}  // namespace

struct QTHR_POOL {
    pthread_mutex_t lock;     // guards everything below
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

void* workerMain(void* arg)
{
    QTHR_POOL* p = static_cast<Worker*>(arg)->pool;
    pthread_mutex_lock(&p->lock);
    for (;;) {
        while (p->taskCount == 0 && !p->stopping) pthread_cond_wait(&p->taskCond, &p->lock);
        if (p->stopping) break;  // queued tasks are not run once shutdown has begun
        Task t = p->tasks[p->taskHead];
        p->taskHead = (p->taskHead + 1) % QTHR_MAX_TASKS;
        p->taskCount -= 1;
        const bool more = p->taskCount > 0;
        pthread_mutex_unlock(&p->lock);
        // Tasks queued together wake one worker; each worker that takes one
        // wakes the next while more are queued (see submitMany).
        if (more) pthread_cond_signal(&p->taskCond);

        t.func(t.arg);

        pthread_mutex_lock(&p->lock);
        if (Tracked* tr = findTracked(p, t.id)) tr->state = kDone;
        pthread_cond_broadcast(&p->doneCond);
    }
    pthread_mutex_unlock(&p->lock);
    return nullptr;
}

// Stops and joins the first `started` workers and frees everything.
void teardown(QTHR_POOL* p, uint32_t started)
{
    pthread_mutex_lock(&p->lock);
    p->stopping = 1;
    // Discarded tasks never finish: forget them so that waiters return.
    for (uint32_t k = 0; k < p->taskCount; ++k)
        if (Tracked* tr = findTracked(p, p->tasks[(p->taskHead + k) % QTHR_MAX_TASKS].id)) tr->state = kFree;
    p->taskCount = 0;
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

// Queues up to n tasks of the same function and argument under one taking
// of the lock and wakes one worker: ids of those queued in ids[], their
// number returned (fewer where the queue is full or the pool is stopping).
// Each wake of a sleeping worker is a system call the queuing thread makes
// before it can start its own share, so the woken worker wakes the next as
// it takes a task while more are queued: where the queuing thread finishes
// the job before the first worker comes, it takes the rest back and no
// other worker is woken for nothing.
int32_t submitMany(QTHR_POOL* p, QTHR_FUNC func, void* arg, int32_t n, int32_t* ids)
{
    int32_t queued = 0;
    pthread_mutex_lock(&p->lock);
    while (queued < n && !p->stopping && p->taskCount < QTHR_MAX_TASKS) {
        Tracked* tr = freeTracked(p);
        if (!tr) break;
        const int32_t id = static_cast<int32_t>(g_nextTaskId.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu);
        tr->id = id;
        tr->state = kPending;
        p->tasks[(p->taskHead + p->taskCount) % QTHR_MAX_TASKS] = {func, arg, id};
        p->taskCount += 1;
        ids[queued++] = id;
    }
    pthread_mutex_unlock(&p->lock);
    if (queued > 0) pthread_cond_signal(&p->taskCond);
    return queued;
}

// Takes back every task of ids[] no worker has taken yet and waits for the
// others, under one taking of the lock (QThr_Withdraw, else QThr_Wait, for
// each). The last queued are the likeliest not to have started.
void withdrawOrWait(QTHR_POOL* p, const int32_t* ids, int32_t n)
{
    pthread_mutex_lock(&p->lock);
    for (int32_t k = n - 1; k >= 0; --k) {
        Tracked* tr = findTracked(p, ids[k]);
        if (!tr) continue;
        bool withdrawn = false;
        for (uint32_t q = 0; q < p->taskCount && tr->state == kPending; ++q) {
            if (p->tasks[(p->taskHead + q) % QTHR_MAX_TASKS].id != ids[k]) continue;
            for (uint32_t m = q; m + 1 < p->taskCount; ++m)  // keep the order of the tasks behind it
                p->tasks[(p->taskHead + m) % QTHR_MAX_TASKS] = p->tasks[(p->taskHead + m + 1) % QTHR_MAX_TASKS];
            p->taskCount -= 1;
            withdrawn = true;
            break;
        }
        if (!withdrawn)
            while ((tr = findTracked(p, ids[k])) != nullptr && tr->state == kPending)
                pthread_cond_wait(&p->doneCond, &p->lock);
        if (tr) tr->state = kFree;
    }
    pthread_mutex_unlock(&p->lock);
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
    auto* p = static_cast<QTHR_POOL*>(QMem_Alloc(mem, sizeof(QTHR_POOL)));
    if (!p) return nullptr;
    QMem_Set(p, 0, sizeof(QTHR_POOL));
    p->mem = mem;

    uint32_t count = n == 0 ? QThr_ProcessorCount() : std::min(n, processorCount(_SC_NPROCESSORS_CONF));
    count = std::min<uint32_t>(count, QTHR_MAX_WORKERS);
    p->workerCount = count;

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
    const int32_t id = static_cast<int32_t>(g_nextTaskId.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu);
    tr->id = id;
    tr->state = kPending;
    p->tasks[(p->taskHead + p->taskCount) % QTHR_MAX_TASKS] = {func, arg, id};
    p->taskCount += 1;
    pthread_mutex_unlock(&p->lock);
    pthread_cond_signal(&p->taskCond);
    return id;
}

int32_t QThr_Wait(QTHR_POOL* p, int32_t id)
{
    if (!p) return QTHR_ERR_NO_POOL;
    pthread_mutex_lock(&p->lock);
    Tracked* tr;
    while ((tr = findTracked(p, id)) != nullptr && tr->state == kPending) pthread_cond_wait(&p->doneCond, &p->lock);
    int32_t result = QTHR_ERR_UNKNOWN_TASK;
    if (tr) {  // finished: each id is consumed by exactly one wait
        tr->state = kFree;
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
    if (tr && tr->state == kDone) {
        result = QTHR_ERR_STARTED;
    } else if (tr) {
        // Still queued, or taken by a worker: workers take tasks under the
        // lock, so what the queue holds now no worker can start.
        result = QTHR_ERR_STARTED;
        for (uint32_t k = 0; k < p->taskCount; ++k) {
            if (p->tasks[(p->taskHead + k) % QTHR_MAX_TASKS].id != id) continue;
            for (uint32_t m = k; m + 1 < p->taskCount; ++m)  // keep the order of the tasks behind it
                p->tasks[(p->taskHead + m) % QTHR_MAX_TASKS] = p->tasks[(p->taskHead + m + 1) % QTHR_MAX_TASKS];
            p->taskCount -= 1;
            tr->state = kFree;
            result = QTHR_OK;
            break;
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
    int32_t ids[QTHR_MAX_WORKERS];
    const int32_t want = std::min<int32_t>(count - 1, pool ? (int32_t)QThr_WorkerCount(pool) : 0);
    // The caller runs what no worker takes.
    const int32_t runners = want > 0 ? submitMany(pool, runBands, &job, std::min(want, QTHR_MAX_WORKERS), ids) : 0;
    runBands(&job);
    // No band is left: a task still queued would only find that out once a
    // loaded machine gets round to it, so it is taken back; a task a worker
    // took may still be reading the job and is waited for.
    if (runners > 0) withdrawOrWait(pool, ids, runners);
}

}  // extern "C"
