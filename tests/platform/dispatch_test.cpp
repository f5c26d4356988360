#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace lv;

namespace {
struct ClockGuard {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000.0);
    ClockGuard() { Clock::setCurrent(clock); drainMainQueue(); }
    ~ClockGuard() { Clock::setCurrent(nullptr); drainMainQueue(); }
};
}

TEST(Dispatch, MainQueueRunsInOrderWhenDrained) {
    drainMainQueue();
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) DispatchQueue::main()->async([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(drainMainQueue(), 5);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Dispatch, RunOnTheDispatchRunsAtOnceOnItsOwnQueue) {
    bool ran = false;
    runOnTheDispatch(DispatchQueue::main(), [&] { ran = true; });
    EXPECT_TRUE(ran);  // the test runs on the main thread

    auto serial = DispatchQueue::createSerial("t");
    std::atomic<int> inner{0};
    serial->sync([&] {
        runOnTheDispatch(serial, [&] { inner = 1; });
        EXPECT_EQ(inner.load(), 1);  // ran before returning
        bool later = false;
        runOnTheDispatch(DispatchQueue::main(), [&later] { later = true; });
        EXPECT_FALSE(later);
    });
    drainMainQueue();
}

TEST(Dispatch, SerialQueueRunsOneAtATimeInOrder) {
    auto q = DispatchQueue::createSerial("serial");
    std::vector<int> seen;
    std::atomic<int> running{0}, maxRunning{0};
    for (int i = 0; i < 200; ++i)
        q->async([&, i] {
            int r = ++running;
            maxRunning = std::max(maxRunning.load(), r);
            seen.push_back(i);
            --running;
        });
    q->sync([] {});
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(maxRunning.load(), 1);
    // sync from a block already on the queue runs inline instead of deadlocking
    int v = 0;
    q->sync([&] { q->sync([&] { v = 7; }); });
    EXPECT_EQ(v, 7);
}

TEST(Dispatch, GlobalQueueRunsConcurrentlyAndKnowsItself) {
    auto g = DispatchQueue::global();
    std::atomic<int> done{0};
    std::atomic<bool> sawCurrent{true};
    for (int i = 0; i < 8; ++i)
        g->async([&] {
            if (!DispatchQueue::global()->isCurrent() || isMainThread()) sawCurrent = false;
            DispatchQueue::main()->async([&] { ++done; });
        });
    EXPECT_TRUE(runMainQueueUntil([&] { return done == 8; }));
    EXPECT_TRUE(sawCurrent.load());
    EXPECT_FALSE(g->isCurrent());
}

TEST(Dispatch, MainSyncFromWorkerWaitsForMainDrain) {
    std::atomic<bool> finished{false};
    int value = 0;
    std::thread t([&] {
        DispatchQueue::main()->sync([&] { value = 42; EXPECT_TRUE(isMainThread()); });
        finished = true;
    });
    EXPECT_TRUE(runMainQueueUntil([&] { return finished.load(); }));
    t.join();
    EXPECT_EQ(value, 42);
}

TEST(Dispatch, DelayedCallsFollowTheInjectedClockAndCanBeCancelled) {
    ClockGuard g;
    std::vector<std::string> fired;
    DispatchQueue::main()->after(2.0, [&] { fired.push_back("two"); });
    DelayedCall c = DispatchQueue::main()->after(1.0, [&] { fired.push_back("one"); });
    DispatchQueue::main()->after(0.5, [&] { fired.push_back("half"); });
    g.clock->advance(0.4);
    drainMainQueue();
    EXPECT_TRUE(fired.empty());
    c.cancel();
    g.clock->advance(1.7);  // t = 2.1: "half" and "two" are due, "one" was cancelled
    drainMainQueue();
    EXPECT_EQ(fired, (std::vector<std::string>{"half", "two"}));
    EXPECT_DOUBLE_EQ(Clock::nowSeconds(), 1002.1);
}

TEST(Dispatch, DelayedCallOnSystemClockFires) {
    std::atomic<bool> fired{false};
    DispatchQueue::global()->after(0.01, [&] { fired = true; });
    EXPECT_TRUE(runMainQueueUntil([&] { return fired.load(); }));
}

TEST(Dispatch, OnceRunsOnceAcrossThreads) {
    static OnceFlag flag;
    std::atomic<int> count{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i) ts.emplace_back([&] { dispatchOnce(flag, [&] { ++count; }); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(count.load(), 1);
}

// ---- context-bound calls ----------------------------------------------------

#include "support/qt_test_util.h"

#include <QObject>

TEST(ContextDispatch, PostRunsInOrderOnTheContextThreadAndNotAfterItDied) {
    QObject alive;
    auto* doomed = new QObject;
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) post(&alive, [&order, i] { order.push_back(i); });
    bool ranOnDead = false;
    post(doomed, [&] { ranOnDead = true; });
    EXPECT_TRUE(order.empty());  // later, never inside post()
    delete doomed;
    lv::test::processPostedEvents();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(ranOnDead);
    post(nullptr, [&] { ranOnDead = true; });  // no context: nothing runs
    lv::test::processPostedEvents();
    EXPECT_FALSE(ranOnDead);
}

TEST(ContextDispatch, RunOnTheDispatchRunsAtOnceOnlyOnTheContextThread) {
    QObject context;
    bool now = false;
    runOnTheDispatch(&context, [&] { now = true; });
    EXPECT_TRUE(now);
    std::atomic<bool> fromWorker{false};
    std::atomic<bool> ranInline{false};
    std::thread t([&] {
        runOnTheDispatch(&context, [&] { fromWorker = true; });
        ranInline = fromWorker.load();
    });
    t.join();
    EXPECT_FALSE(ranInline.load());
    EXPECT_TRUE(lv::test::waitUntil([&] { return fromWorker.load(); }));
}

TEST(ContextDispatch, DelayedCallOfADeadContextOrCancelledHandleNeverRuns) {
    auto* doomed = new QObject;
    QObject alive;
    std::atomic<int> fired{0};
    bool deadRan = false, cancelledRan = false;
    after(0.01, doomed, [&] { deadRan = true; });
    DelayedCall c = after(0.01, &alive, [&] { cancelledRan = true; });
    after(0.02, &alive, [&] { ++fired; });
    delete doomed;
    c.cancel();
    EXPECT_TRUE(lv::test::waitUntil([&] { return fired.load() == 1; }));
    EXPECT_FALSE(deadRan);
    EXPECT_FALSE(cancelledRan);
}

TEST(ContextDispatch, DelayedCallsOnAManualClockFireInDueOrderWhenAdvanced) {
    ManualClock clock(1000.0);
    QObject context;
    auto* doomed = new QObject;
    std::vector<std::string> fired;
    after(2.0, &context, [&] { fired.push_back("two"); }, &clock);
    DelayedCall one = after(1.0, &context, [&] { fired.push_back("one"); }, &clock);
    after(0.5, &context, [&] { fired.push_back("half"); }, &clock);
    after(0.5, doomed, [&] { fired.push_back("dead"); }, &clock);
    delete doomed;
    clock.advance(0.4);
    EXPECT_TRUE(fired.empty());
    one.cancel();
    clock.advance(1.7);  // "half" and "two" are due; "one" was cancelled, "dead" lost its context
    EXPECT_EQ(fired, (std::vector<std::string>{"half", "two"}));
    EXPECT_EQ(clock.pendingCalls(), 0);
    EXPECT_DOUBLE_EQ(clock.now(), 1002.1);
}

TEST(ContextDispatch, BackgroundWorkHandsItsResultToALiveContextOnly) {
    QObject context;
    int result = 0;
    bool onMain = false;
    runInBackground(&context, [] { return isMainThread() ? -1 : 42; }, [&](int r) {
        result = r;
        onMain = isMainThread();
    });
    EXPECT_TRUE(lv::test::waitUntil([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onMain);

    auto* doomed = new QObject;
    std::atomic<bool> started{false}, release{false}, finished{false};
    bool doneRan = false;
    runInBackground(doomed, [&] {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
    }, [&] { doneRan = true; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete doomed;
    release = true;
    EXPECT_TRUE(lv::test::waitUntil([&] { return finished.load(); }));
    lv::test::processPostedEvents();
    EXPECT_FALSE(doneRan);
}

TEST(ContextDispatch, SerialQueueKeepsOrderRunsOneAtATimeAndReportsToAContext) {
    SerialQueue q("serial");
    std::vector<int> seen;
    std::atomic<int> running{0}, maxRunning{0};
    for (int i = 0; i < 200; ++i)
        q.async([&, i] {
            int r = ++running;
            maxRunning = std::max(maxRunning.load(), r);
            seen.push_back(i);
            --running;
        });
    q.sync([] {});
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(maxRunning.load(), 1);
    int v = 0;
    q.sync([&] { q.sync([&] { v = 7; }); EXPECT_TRUE(q.isCurrent()); });
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(q.isCurrent());
    EXPECT_THROW(q.sync([] { throw std::runtime_error("x"); }), std::runtime_error);

    QObject context;
    bool done = false;
    q.async(&context, [&] { seen.push_back(200); }, [&] { done = isMainThread(); });
    EXPECT_TRUE(lv::test::waitUntil([&] { return done; }));
    EXPECT_EQ(seen.back(), 200);
}

TEST(ContextDispatch, OnceRunsOnceAcrossThreads) {
    static OnceFlag flag;
    std::atomic<int> count{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i) ts.emplace_back([&] { once(flag, [&] { ++count; }); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(count.load(), 1);
}
