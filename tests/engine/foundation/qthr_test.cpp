#include "qthr.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void* bump(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->fetch_add(1);
    return nullptr;
}

// No id was left behind: a full queue of tasks still goes in, and each runs.
void ExpectAFullQueueGoesIn(QTHR_POOL* p)
{
    std::atomic<int> n{0};
    std::vector<int32_t> ids;
    for (int i = 0; i < QTHR_MAX_TASKS; ++i) ids.push_back(QThr_Submit(p, bump, &n));
    for (int32_t id : ids) EXPECT_EQ(QThr_Wait(p, id), QTHR_OK);
    EXPECT_EQ(n.load(), QTHR_MAX_TASKS);
}

// A gate that holds tasks until opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};
    std::atomic<int> ran{0};
    void release()
    {
        std::lock_guard<std::mutex> lk(m);
        open = true;
        cv.notify_all();
    }
    static void* hold(void* arg)
    {
        auto* g = static_cast<Gate*>(arg);
        g->entered.fetch_add(1);
        std::unique_lock<std::mutex> lk(g->m);
        g->cv.wait(lk, [g] { return g->open; });
        g->ran.fetch_add(1);
        return nullptr;
    }
    void waitEntered(int n)
    {
        while (entered.load() < n) std::this_thread::yield();
    }
};

TEST(QThrPool, WorkerCountFollowsProcessorsAndCap)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    const uint32_t online = static_cast<uint32_t>(CPU_COUNT(&mask));  // the processors we may run on
    EXPECT_EQ(QThr_ProcessorCount(), online);
    const uint32_t conf = static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_CONF));
    struct Case {
        uint32_t n, expected;
    } cases[] = {
        {0, std::min(online, 16u)},  {1, 1}, {3, std::min(3u, std::min(conf, 16u))}, {40, std::min(conf, 16u)},
        {1000, std::min(conf, 16u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        QTHR_POOL* p = QThr_Create(nullptr, c.n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(QThr_WorkerCount(p), c.expected);
        EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
    }
}

TEST(QThrPool, NullPoolIsRefused)
{
    int dummy;
    EXPECT_EQ(QThr_Submit(nullptr, bump, &dummy), QTHR_ERR_NO_POOL);
    EXPECT_EQ(QThr_Wait(nullptr, 0), QTHR_ERR_NO_POOL);
    EXPECT_EQ(QThr_Destroy(nullptr), QTHR_ERR_NO_POOL);
}

TEST(QThrPool, IdsGrowAcrossPoolsAndAreWaitedInAnyOrder)
{
    std::vector<uint8_t> buffer(1 << 16);
    QMEM_HANDLE mem = QMem_CreatePool(buffer.data(), static_cast<int32_t>(buffer.size()));
    std::atomic<int> count{0};
    QTHR_POOL* a = QThr_Create(mem, 2);
    ASSERT_NE(a, nullptr);
    int32_t i1 = QThr_Submit(a, bump, &count);
    int32_t i2 = QThr_Submit(a, bump, &count);
    int32_t i3 = QThr_Submit(a, bump, &count);
    EXPECT_EQ(i2, i1 + 1);
    EXPECT_EQ(i3, i2 + 1);
    EXPECT_EQ(QThr_Wait(a, i3), QTHR_OK);
    EXPECT_EQ(QThr_Wait(a, i1), QTHR_OK);
    EXPECT_EQ(QThr_Wait(a, i2), QTHR_OK);
    EXPECT_EQ(count.load(), 3);
    EXPECT_EQ(QThr_Destroy(a), QTHR_OK);

    QTHR_POOL* b = QThr_Create(nullptr, 1);
    int32_t i4 = QThr_Submit(b, bump, &count);
    EXPECT_GT(i4, i3);
    EXPECT_EQ(QThr_Wait(b, i4), QTHR_OK);
    EXPECT_EQ(QThr_Destroy(b), QTHR_OK);
}

TEST(QThrPool, WaitingOnAnUnknownOrConsumedIdReturnsAnError)
{
    std::atomic<int> count{0};
    QTHR_POOL* p = QThr_Create(nullptr, 2);
    int32_t id = QThr_Submit(p, bump, &count);
    ASSERT_GE(id, 0);
    EXPECT_EQ(QThr_Wait(p, id), QTHR_OK);
    EXPECT_EQ(QThr_Wait(p, id), QTHR_ERR_UNKNOWN_TASK);         // already waited for
    EXPECT_EQ(QThr_Wait(p, id + 1000), QTHR_ERR_UNKNOWN_TASK);  // never queued
    EXPECT_EQ(QThr_Wait(p, -7), QTHR_ERR_UNKNOWN_TASK);
    EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
}

TEST(QThrPool, QueueFullThenRoomAfterAWorkerTakesATask)
{
    Gate gate;
    QTHR_POOL* p = QThr_Create(nullptr, 1);
    ASSERT_EQ(QThr_WorkerCount(p), 1u);
    std::vector<int32_t> ids;
    ids.push_back(QThr_Submit(p, Gate::hold, &gate));
    gate.waitEntered(1);  // the worker holds the first task; the queue is empty
    for (int i = 0; i < QTHR_MAX_TASKS; ++i) {
        int32_t id = QThr_Submit(p, Gate::hold, &gate);
        ASSERT_GE(id, 0);
        ids.push_back(id);
    }
    EXPECT_EQ(QThr_Submit(p, Gate::hold, &gate), QTHR_ERR_QUEUE_FULL);
    gate.release();
    gate.waitEntered(2);  // a second task was taken from the queue
    int32_t more = QThr_Submit(p, Gate::hold, &gate);
    EXPECT_GE(more, 0);
    ids.push_back(more);
    for (int32_t id : ids) EXPECT_EQ(QThr_Wait(p, id), QTHR_OK);
    EXPECT_EQ(gate.ran.load(), QTHR_MAX_TASKS + 2);
    EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
}

// Many more finished tasks than the queue holds, none waited for until the
// end: no completion may be lost, and every wait returns.
TEST(QThrPool, CompletionsAreNeverLost)
{
    std::atomic<int> count{0};
    QTHR_POOL* p = QThr_Create(nullptr, 4);
    std::vector<int32_t> ids;
    for (int i = 0; i < QTHR_MAX_TRACKED; ++i) {
        int32_t id;
        while ((id = QThr_Submit(p, bump, &count)) == QTHR_ERR_QUEUE_FULL)
            std::this_thread::yield();  // queue of 32 momentarily full
        ASSERT_GE(id, 0);
        ids.push_back(id);
    }
    while (count.load() < QTHR_MAX_TRACKED) std::this_thread::yield();
    // Every tracked id is finished and unwaited: a further task is refused, not lost.
    EXPECT_EQ(QThr_Submit(p, bump, &count), QTHR_ERR_QUEUE_FULL);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) EXPECT_EQ(QThr_Wait(p, *it), QTHR_OK);
    EXPECT_GE(QThr_Submit(p, bump, &count), 0);
    EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
}

TEST(QThrPool, DestroyDiscardsQueuedTasksAndRefusesASecondDestroy)
{
    Gate gate;
    QTHR_POOL* p = QThr_Create(nullptr, 1);
    int32_t running = QThr_Submit(p, Gate::hold, &gate);
    gate.waitEntered(1);
    int32_t queued = QThr_Submit(p, Gate::hold, &gate);
    ASSERT_GE(queued, 0);

    std::atomic<int32_t> waitQueued{1};
    std::thread waiter([&] { waitQueued = QThr_Wait(p, queued); });
    std::atomic<int32_t> destroyed{1};
    std::thread destroyer([&] { destroyed = QThr_Destroy(p); });
    // The destroyer is joining the busy worker; a second destroy is refused
    // and the waiter of the discarded task is released with an error.
    waiter.join();
    EXPECT_EQ(waitQueued.load(), QTHR_ERR_UNKNOWN_TASK);
    EXPECT_EQ(QThr_Destroy(p), QTHR_ERR_STOPPING);
    gate.release();
    destroyer.join();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(gate.ran.load(), 1);  // the queued task never ran
    (void)running;
}

// Banded jobs: every band runs exactly once, with a pool, without one, and
// with more bands than the queue holds; the call returns after the last.
TEST(QThrPool, RunBandsRunsEveryBandOnceAndWaitsForAll)
{
    struct Job {
        std::atomic<int> runs[40];
    };
    auto count = [](void* arg, int32_t band) { static_cast<Job*>(arg)->runs[band].fetch_add(1); };
    QTHR_POOL* p = QThr_Create(nullptr, 3);
    ASSERT_NE(p, nullptr);
    for (QTHR_POOL* pool : {p, (QTHR_POOL*)nullptr})
        for (int32_t bands : {0, 1, 4, 40}) {
            Job job{};
            QThr_RunBands(pool, bands, count, &job);
            for (int32_t k = 0; k < 40; ++k)
                EXPECT_EQ(job.runs[k].load(), k < bands ? 1 : 0) << bands << " bands, band " << k;
        }
    // The pool keeps no ids behind: a full queue's worth of tasks still goes in.
    std::atomic<int> n{0};
    std::vector<int32_t> ids;
    for (int i = 0; i < QTHR_MAX_TASKS; ++i) ids.push_back(QThr_Submit(p, bump, &n));
    for (int32_t id : ids) EXPECT_EQ(QThr_Wait(p, id), 0);
    EXPECT_EQ(n.load(), QTHR_MAX_TASKS);
    EXPECT_EQ(QThr_Destroy(p), 0);
}

// A task no worker has taken is taken back and never runs; one a worker took
// is reported as started and is still waited for; the tasks behind a
// withdrawn one keep their order.
TEST(QThrPool, WithdrawTakesBackOnlyTasksNoWorkerTook)
{
    Gate gate;
    QTHR_POOL* p = QThr_Create(nullptr, 1);
    ASSERT_NE(p, nullptr);
    const int32_t running = QThr_Submit(p, Gate::hold, &gate);
    gate.waitEntered(1);  // the only worker is held: what follows stays queued
    struct Order {
        std::mutex m;
        std::vector<int> seen;
    } order;
    struct Step {
        Order* order;
        int tag;
    } steps[3] = {{&order, 0}, {&order, 1}, {&order, 2}};
    auto record = [](void* arg) -> void* {
        auto* s = static_cast<Step*>(arg);
        std::lock_guard<std::mutex> lk(s->order->m);
        s->order->seen.push_back(s->tag);
        return nullptr;
    };
    int32_t queued[3];
    for (int k = 0; k < 3; ++k) ASSERT_GE(queued[k] = QThr_Submit(p, record, &steps[k]), 0);

    EXPECT_EQ(QThr_Withdraw(p, queued[1]), QTHR_OK);
    EXPECT_EQ(QThr_Withdraw(p, queued[1]), QTHR_ERR_UNKNOWN_TASK);  // its id is forgotten
    EXPECT_EQ(QThr_Wait(p, queued[1]), QTHR_ERR_UNKNOWN_TASK);
    EXPECT_EQ(QThr_Withdraw(p, running), QTHR_ERR_STARTED);
    EXPECT_EQ(QThr_Withdraw(p, queued[0] + 1000), QTHR_ERR_UNKNOWN_TASK);
    EXPECT_EQ(QThr_Withdraw(nullptr, queued[0]), QTHR_ERR_NO_POOL);

    gate.release();
    EXPECT_EQ(QThr_Wait(p, running), QTHR_OK);
    EXPECT_EQ(QThr_Wait(p, queued[2]), QTHR_OK);               // the worker runs the queue in order
    EXPECT_EQ(QThr_Withdraw(p, queued[0]), QTHR_ERR_STARTED);  // finished, not yet waited for
    EXPECT_EQ(QThr_Wait(p, queued[0]), QTHR_OK);
    EXPECT_EQ(order.seen, (std::vector<int>{0, 2}));
    EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
}

// Withdrawing races the workers taking the same task, at moments swept from
// at once to well after the worker woke: every task either runs once and is
// waited for, or never runs; no id is left behind. Goes on until both
// outcomes were seen many times.
TEST(QThrPool, WithdrawAgainstRacingWorkers)
{
    std::atomic<int> count{0};
    QTHR_POOL* p = QThr_Create(nullptr, 2);
    ASSERT_NE(p, nullptr);
    int started = 0, withdrawn = 0, rep = 0;
    volatile int spin = 0;
    for (; rep < 4000 || ((started < 100 || withdrawn < 100) && rep < 400000); ++rep) {
        const int32_t id = QThr_Submit(p, bump, &count);
        ASSERT_GE(id, 0) << "rep " << rep;  // refused only if ids were left behind
        for (int k = 0; k < (rep % 64) * 2000; ++k) spin = spin + 1;
        const int32_t r = QThr_Withdraw(p, id);
        if (r == QTHR_OK) {
            withdrawn += 1;
            EXPECT_EQ(QThr_Wait(p, id), QTHR_ERR_UNKNOWN_TASK);
        } else {
            ASSERT_EQ(r, QTHR_ERR_STARTED);
            started += 1;
            EXPECT_EQ(QThr_Wait(p, id), QTHR_OK);
        }
    }
    EXPECT_EQ(count.load(), started);  // withdrawn tasks never ran
    EXPECT_EQ(started + withdrawn, rep);
    EXPECT_GT(started, 0);
    EXPECT_GT(withdrawn, 0);
    EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
}

// Banded jobs back to back on a pool whose workers race the caller for the
// bands and for their own tasks: every band runs exactly once each time.
TEST(QThrPool, RunBandsRepeatedRunsEveryBandOnce)
{
    struct Job {
        std::atomic<int> runs[8];
    };
    auto count = [](void* arg, int32_t band) { static_cast<Job*>(arg)->runs[band].fetch_add(1); };
    QTHR_POOL* p = QThr_Create(nullptr, 3);
    ASSERT_NE(p, nullptr);
    for (int rep = 0; rep < 2000; ++rep) {
        Job job{};
        QThr_RunBands(p, 8, count, &job);
        for (int32_t k = 0; k < 8; ++k) ASSERT_EQ(job.runs[k].load(), 1) << "rep " << rep << ", band " << k;
    }
    EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
}

// Bands that run bands of their own on the same pool (a job whose bands run
// banded kernels on the workers that come free): every inner band runs
// exactly once, and no runner waits forever for a task that no worker is
// left to take.
TEST(QThrPool, RunBandsInsideBandsRunsEveryBandOnce)
{
    struct Inner {
        std::atomic<int> runs[3][5];
    };
    struct Outer {
        QTHR_POOL* pool;
        Inner* inner;
    };
    for (uint32_t workers : {1u, 2u, 3u, 4u}) {
        QTHR_POOL* p = QThr_Create(nullptr, workers);
        ASSERT_NE(p, nullptr);
        for (int rep = 0; rep < 300; ++rep) {
            Inner inner{};
            Outer outer{p, &inner};
            QThr_RunBands(
                p, 3,
                [](void* arg, int32_t band) {
                    auto* o = static_cast<Outer*>(arg);
                    struct Job {
                        std::atomic<int>* runs;
                    } job{o->inner->runs[band]};
                    QThr_RunBands(
                        o->pool, 5, [](void* a, int32_t k) { static_cast<Job*>(a)->runs[k].fetch_add(1); }, &job);
                },
                &outer);
            for (int32_t b = 0; b < 3; ++b)
                for (int32_t k = 0; k < 5; ++k)
                    ASSERT_EQ(inner.runs[b][k].load(), 1)
                        << workers << " workers, rep " << rep << ", " << b << "/" << k;
        }
        EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
    }
}

// A job with a band for every runner, whose bands each wait until every
// band has started: every worker the job was queued for is woken and takes
// a band (queued tasks wake one worker, which wakes the next as it takes
// one), on pools of one to four workers and again and again.
TEST(QThrPool, RunBandsWakesEveryWorkerItQueuesFor)
{
    struct Job {
        int32_t bands;
        std::atomic<int> started{0};
        std::atomic<int> runs[5];
        std::atomic<bool> stuck{false};
    };
    for (uint32_t workers : {1u, 2u, 3u, 4u}) {
        QTHR_POOL* p = QThr_Create(nullptr, workers);
        ASSERT_NE(p, nullptr);
        for (int rep = 0; rep < 200; ++rep) {
            Job job{};
            job.bands = (int32_t)workers + 1;
            QThr_RunBands(
                p, job.bands,
                [](void* arg, int32_t band) {
                    auto* j = static_cast<Job*>(arg);
                    j->runs[band].fetch_add(1);
                    j->started.fetch_add(1);
                    // The deadline only turns a worker never woken into a failure.
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (j->started.load() < j->bands)
                        if (std::chrono::steady_clock::now() > deadline) {
                            j->stuck = true;
                            return;
                        } else {
                            std::this_thread::yield();
                        }
                },
                &job);
            ASSERT_FALSE(job.stuck.load()) << workers << " workers, rep " << rep << ": a worker was never woken";
            for (int32_t k = 0; k < job.bands; ++k)
                ASSERT_EQ(job.runs[k].load(), 1) << workers << " workers, rep " << rep << ", band " << k;
        }
        EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
    }
}

// The pool's only worker is held by another task: the caller runs every band
// itself and returns without waiting for that worker.
TEST(QThrPool, RunBandsDoesNotWaitForABusyWorker)
{
    Gate gate;
    QTHR_POOL* p = QThr_Create(nullptr, 1);
    ASSERT_NE(p, nullptr);
    const int32_t busy = QThr_Submit(p, Gate::hold, &gate);
    gate.waitEntered(1);

    struct Job {
        std::thread::id caller;
        std::atomic<int> runs[6];
        std::atomic<int> elsewhere{0};
    } job{};
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        job.caller = std::this_thread::get_id();
        QThr_RunBands(
            p, 6,
            [](void* arg, int32_t band) {
                auto* j = static_cast<Job*>(arg);
                j->runs[band].fetch_add(1);
                if (std::this_thread::get_id() != j->caller) j->elsewhere.fetch_add(1);
            },
            &job);
        returned = true;
    });
    // Returns while the worker is still held (the deadline only turns a hang
    // into a failure).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!returned.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(returned.load()) << "RunBands waited for the busy worker";
    EXPECT_EQ(gate.ran.load(), 0);
    gate.release();
    caller.join();
    for (int k = 0; k < 6; ++k) EXPECT_EQ(job.runs[k].load(), 1) << "band " << k;
    EXPECT_EQ(job.elsewhere.load(), 0);
    EXPECT_EQ(QThr_Wait(p, busy), QTHR_OK);
    // The withdrawn task left no id behind: a full queue still goes in.
    ExpectAFullQueueGoesIn(p);
    EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
}

// Short jobs back to back from two callers on one pool, so that each job's
// tasks are mostly taken by workers still looking after the last job's, and
// the two callers' tasks meet in the queue: every band of every job runs
// exactly once, and every call returns.
TEST(QThrPool, ShortJobsFromTwoCallersRunEveryBandOnce)
{
    struct Job {
        std::atomic<int> runs[9];
    };
    auto count = [](void* arg, int32_t band) { static_cast<Job*>(arg)->runs[band].fetch_add(1); };
    for (uint32_t workers : {1u, 2u, 3u, 5u}) {
        QTHR_POOL* p = QThr_Create(nullptr, workers);
        ASSERT_NE(p, nullptr);
        std::atomic<int> wrong{0};
        auto caller = [&](int32_t bands) {
            for (int rep = 0; rep < 1500; ++rep) {
                Job job{};
                QThr_RunBands(p, bands, count, &job);
                for (int32_t k = 0; k < 9; ++k)
                    if (job.runs[k].load() != (k < bands ? 1 : 0)) wrong.fetch_add(1);
            }
        };
        std::thread a(caller, 9), b(caller, 4);
        a.join();
        b.join();
        EXPECT_EQ(wrong.load(), 0) << workers << " workers";
        // No id was left behind by either caller.
        ExpectAFullQueueGoesIn(p);
        EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
    }
}

// Tasks queued one at a time right after a job, while its workers still look
// for the next task, each held until all have started: every task is taken
// by a worker of its own (a task left to a looking worker that took another
// task is not stranded while others sleep), again and again.
TEST(QThrPool, TasksQueuedWhileWorkersLookAreAllTaken)
{
    for (uint32_t workers : {2u, 3u, 4u}) {
        QTHR_POOL* p = QThr_Create(nullptr, workers);
        ASSERT_NE(p, nullptr);
        for (int rep = 0; rep < 200; ++rep) {
            struct Job {
                std::atomic<int> runs[8];
            } job{};
            QThr_RunBands(
                p, 8, [](void* arg, int32_t band) { static_cast<Job*>(arg)->runs[band].fetch_add(1); }, &job);
            Gate gate;
            std::vector<int32_t> ids;
            for (uint32_t k = 0; k < workers; ++k) ids.push_back(QThr_Submit(p, Gate::hold, &gate));
            // The deadline only turns a task stranded behind a held one into a failure.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (gate.entered.load() < (int)workers && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            const bool allTaken = gate.entered.load() == (int)workers;
            gate.release();
            ASSERT_TRUE(allTaken) << workers << " workers, rep " << rep << ": a task was left queued";
            for (int32_t id : ids) ASSERT_EQ(QThr_Wait(p, id), QTHR_OK) << workers << " workers, rep " << rep;
            ASSERT_EQ(gate.ran.load(), (int)workers);
        }
        EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
    }
}

// Destroying a pool right after a job, while its workers still look for a
// task, or with tasks queued behind busy ones: the workers stop and are
// joined, queued tasks never run, and their waiters are released.
TEST(QThrPool, DestroyWhileWorkersLookForTasks)
{
    for (uint32_t workers : {1u, 2u, 4u}) {
        for (int rep = 0; rep < 40; ++rep) {
            QTHR_POOL* p = QThr_Create(nullptr, workers);
            ASSERT_NE(p, nullptr);
            struct Job {
                std::atomic<int> runs[6];
            } job{};
            QThr_RunBands(
                p, 6, [](void* arg, int32_t band) { static_cast<Job*>(arg)->runs[band].fetch_add(1); }, &job);
            for (int k = 0; k < 6; ++k) ASSERT_EQ(job.runs[k].load(), 1);
            if (rep % 2 == 0) {
                ASSERT_EQ(QThr_Destroy(p), QTHR_OK);
                continue;
            }
            // Every worker busy, one more task queued behind them.
            Gate gate;
            for (uint32_t k = 0; k < workers; ++k) ASSERT_GE(QThr_Submit(p, Gate::hold, &gate), 0);
            gate.waitEntered((int)workers);
            const int32_t queued = QThr_Submit(p, Gate::hold, &gate);
            ASSERT_GE(queued, 0);
            std::atomic<int32_t> waited{1};
            std::thread waiter([&] { waited = QThr_Wait(p, queued); });
            std::thread destroyer([&] { EXPECT_EQ(QThr_Destroy(p), QTHR_OK); });
            waiter.join();
            EXPECT_EQ(waited.load(), QTHR_ERR_UNKNOWN_TASK);
            gate.release();
            destroyer.join();
            EXPECT_EQ(gate.ran.load(), (int)workers);  // the queued task never ran
        }
    }
}

// The state letter of each of this process's threads but the calling one.
std::vector<char> otherThreadStates()
{
    std::vector<char> states;
    const pid_t self = (pid_t)syscall(SYS_gettid);
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return states;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || atoi(e->d_name) == self) continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", e->d_name);
        FILE* f = std::fopen(path, "r");
        if (!f) continue;
        char line[512] = {};
        const size_t got = std::fread(line, 1, sizeof line - 1, f);
        std::fclose(f);
        const char* close = std::strrchr(line, ')');  // the name may hold spaces
        if (got > 0 && close && close[1] == ' ') states.push_back(close[2]);
    }
    closedir(dir);
    return states;
}

// Workers look for a next task only for a short while after one: a pool
// left idle after jobs ends with every worker asleep (a worker that kept
// looking would keep its processor and never be seen asleep).
TEST(QThrPool, IdleWorkersEndAsleep)
{
    QTHR_POOL* p = QThr_Create(nullptr, 3);
    ASSERT_NE(p, nullptr);
    for (int rep = 0; rep < 50; ++rep) {
        struct Job {
            std::atomic<int> runs[8];
        } job{};
        QThr_RunBands(
            p, 8, [](void* arg, int32_t band) { static_cast<Job*>(arg)->runs[band].fetch_add(1); }, &job);
    }
    // The deadline only turns a worker that never sleeps into a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool asleep = false;
    while (!asleep && std::chrono::steady_clock::now() < deadline) {
        const std::vector<char> states = otherThreadStates();
        asleep = states.size() >= 3 && std::all_of(states.begin(), states.end(), [](char c) { return c == 'S'; });
        if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(asleep) << "the idle workers did not go to sleep";
    EXPECT_EQ(QThr_Destroy(p), QTHR_OK);
}

}  // namespace
