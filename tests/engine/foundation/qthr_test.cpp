#include "qthr.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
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

}  // namespace
