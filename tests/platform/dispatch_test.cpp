/*
 * Exercises the dispatch helpers with real threads and Qt's event loop: calls bound to a QObject
 * context, delayed calls, a serial queue, background work, a once flag and banded loops. The
 * context tests queue work, keep or delete the context, then pump events on the main thread and
 * check flags that the lambdas captured by reference. Those captures are locals, so work that uses
 * them has to be finished, dropped or joined before its test returns. Flags that a worker sets for
 * the main thread to poll are atomic.
 */
#include "platform/dispatch.h"
#include "platform/thread_pool.h"

#include "support/qt_test_util.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace lv;

// ---- context-bound calls ----------------------------------------------------

TEST(ContextDispatch, PostRunsInOrderOnTheContextThreadAndNotAfterItDied)
{
    QObject alive;
    auto* doomed = new QObject;
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) post(&alive, [&order, i] { order.push_back(i); });
    bool ranOnDead = false;
    post(doomed, [&] { ranOnDead = true; });
    EXPECT_TRUE(order.empty());  // later, never inside post()
    // The deletion falls between posting and pumping, so the call is already queued when its
    // context dies and has to be dropped at delivery.
    delete doomed;
    lv::test::processPostedEvents();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(ranOnDead);
    post(nullptr, [&] { ranOnDead = true; });  // no context: nothing runs
    lv::test::processPostedEvents();
    EXPECT_FALSE(ranOnDead);
}

TEST(ContextDispatch, RunOnTheDispatchRunsAtOnceOnlyOnTheContextThread)
{
    QObject context;
    bool now = false;
    // The context belongs to the thread that created it, which is this one, so the call has to run
    // before runOnTheDispatch returns.
    runOnTheDispatch(&context, [&] { now = true; });
    EXPECT_TRUE(now);
    std::atomic<bool> fromWorker{false};
    std::atomic<bool> ranInline{false};
    std::thread t([&] {
        runOnTheDispatch(&context, [&] { fromWorker = true; });
        // Read right after the call, while the main thread pumps no events. A queued call can't
        // have run yet, so a true value here could only come from running inline on the worker.
        ranInline = fromWorker.load();
    });
    t.join();
    EXPECT_FALSE(ranInline.load());
    EXPECT_TRUE(lv::test::waitUntil([&] { return fromWorker.load(); }));
}

TEST(ContextDispatch, DelayedCallOfADeadContextOrCancelledHandleNeverRuns)
{
    auto* doomed = new QObject;
    QObject alive;
    std::atomic<int> fired{0};
    bool deadRan = false, cancelledRan = false;
    after(0.01, doomed, [&] { deadRan = true; });
    DelayedCall c = after(0.01, &alive, [&] { cancelledRan = true; });
    // This call is due after the two that must stay silent, so once it has fired their time has
    // passed as well.
    after(0.02, &alive, [&] { ++fired; });
    delete doomed;
    c.cancel();
    EXPECT_TRUE(lv::test::waitUntil([&] { return fired.load() == 1; }));
    EXPECT_FALSE(deadRan);
    EXPECT_FALSE(cancelledRan);
}

TEST(ContextDispatch, DelayedCallsOnAManualClockFireInDueOrderWhenAdvanced)
{
    ManualClock clock(1000.0);
    QObject context;
    auto* doomed = new QObject;
    std::vector<std::string> fired;
    // Scheduled out of order on purpose. From 1000.0 the calls are due at 1002.0, 1001.0, 1000.5
    // and 1000.5, so a queue that fired in order of scheduling would give "two" first.
    after(
        2.0, &context, [&] { fired.push_back("two"); }, &clock);
    DelayedCall one = after(
        1.0, &context, [&] { fired.push_back("one"); }, &clock);
    after(
        0.5, &context, [&] { fired.push_back("half"); }, &clock);
    after(
        0.5, doomed, [&] { fired.push_back("dead"); }, &clock);
    delete doomed;
    // Takes the clock to 1000.4, just short of the earliest due time of 1000.5.
    clock.advance(0.4);
    EXPECT_TRUE(fired.empty());
    one.cancel();
    clock.advance(1.7);  // "half" and "two" are due; "one" was cancelled, "dead" lost its context
    EXPECT_EQ(fired, (std::vector<std::string>{"half", "two"}));
    // The cancelled call and the one without a context must not linger in the count either.
    EXPECT_EQ(clock.pendingCalls(), 0);
    EXPECT_DOUBLE_EQ(clock.now(), 1002.1);
}

TEST(ContextDispatch, BackgroundWorkHandsItsResultToALiveContextOnly)
{
    QObject context;
    int result = 0;
    bool onMain = false;
    // The work returns -1 if it finds itself on the main thread, which would end the wait but fail
    // the comparison with 42. The result can be a plain int because the second lambda runs on the
    // main thread.
    runInBackground(
        &context, [] { return isMainThread() ? -1 : 42; },
        [&](int r) {
            result = r;
            onMain = isMainThread();
        });
    EXPECT_TRUE(lv::test::waitUntil([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onMain);

    auto* doomed = new QObject;
    // These flags fix the order: the work is known to be running before its context is deleted,
    // and it can't end until after the deletion.
    std::atomic<bool> started{false}, release{false}, finished{false};
    bool doneRan = false;
    runInBackground(
        doomed,
        [&] {
            started = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
        },
        [&] { doneRan = true; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete doomed;
    release = true;
    // Losing the context doesn't stop work that has begun; it still runs to its end, and just the
    // completion call is dropped.
    EXPECT_TRUE(lv::test::waitUntil([&] { return finished.load(); }));
    lv::test::processPostedEvents();
    EXPECT_FALSE(doneRan);
}

TEST(ContextDispatch, GuardedPostsFromWorkersRaceSafelyWithTheObjectsDeletion)
{
    // Workers keep posting to objects that the main thread deletes meanwhile:
    // calls reach live objects on the main thread, never deleted ones.
    std::atomic<int> calls{0};
    bool offMain = false;
    for (int round = 0; round < 40; ++round) {
        auto* target = new QObject;
        // A QPointer turns null when its object is destroyed, so copies held by the worker and by
        // queued calls can tell that the target is gone.
        QPointer<QObject> guard(target);
        // Taken while the target still exists, because the worker may not ask the object for its
        // thread once it can be deleted.
        QThread* home = target->thread();
        std::atomic<bool> stop{false}, posted{false};
        std::atomic<bool> done{false};
        runInBackground([&, guard, home] {
            while (!stop) {
                postGuarded(home, guard, [&, guard] {
                    // A delivered call has to find itself on the main thread with the guard still
                    // set; failing either marks the run as bad.
                    if (!isMainThread() || !guard) offMain = true;
                    ++calls;
                });
                posted = true;
            }
            done = true;
        });
        while (!posted) std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Pumped once while the target lives, so that some calls get through and the count at the
        // end can be above zero.
        lv::test::processPostedEvents();
        delete target;
        // Set after the deletion, so the worker can go on posting against a dead target. The wait
        // for done that follows is needed because the worker uses this round's locals by
        // reference.
        stop = true;
        while (!done) std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Calls left over from before the deletion come up here and have to be dropped.
        lv::test::processPostedEvents();
    }
    EXPECT_GT(calls.load(), 0);
    EXPECT_FALSE(offMain);
}

TEST(ContextDispatch, SerialQueueKeepsOrderRunsOneAtATimeAndReportsToAContext)
{
    SerialQueue q("serial");
    std::vector<int> seen;
    std::atomic<int> running{0}, maxRunning{0};
    for (int i = 0; i < 200; ++i)
        q.async([&, i] {
            // A second call running at the same time would see 2 here. The plain vector below has
            // no lock and relies on the queue running one call at a time.
            int r = ++running;
            maxRunning = std::max(maxRunning.load(), r);
            seen.push_back(i);
            --running;
        });
    // An empty sync call queues behind the 200 async ones, so its return means they have all run
    // and the vector may be read here.
    q.sync([] {});
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(maxRunning.load(), 1);
    int v = 0;
    q.sync([&] {
        // A sync call made from the queue itself has to run directly; waiting for its own turn
        // would never end.
        q.sync([&] { v = 7; });
        EXPECT_TRUE(q.isCurrent());
    });
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(q.isCurrent());
    // An exception thrown on the queue reaches the caller of sync.
    EXPECT_THROW(q.sync([] { throw std::runtime_error("x"); }), std::runtime_error);

    QObject context;
    bool done = false;
    // The first lambda runs on the queue and the second on the context's thread afterwards, so
    // once done is set the value 200 is in place.
    q.async(
        &context, [&] { seen.push_back(200); }, [&] { done = isMainThread(); });
    EXPECT_TRUE(lv::test::waitUntil([&] { return done; }));
    EXPECT_EQ(seen.back(), 200);
}

TEST(ContextDispatch, BackgroundWorkRunsConcurrentlyOffTheMainThread)
{
    QObject context;
    std::atomic<int> inside{0}, most{0}, offMain{0};
    int done = 0;
    for (int i = 0; i < 4; ++i)
        runInBackground(
            &context,
            [&] {
                // The loop below keeps the first work item inside until another has joined it, so
                // the peak of 2 doesn't depend on how long the items take.
                const int n = ++inside;
                most = std::max(most.load(), n);
                if (!isMainThread()) ++offMain;
                while (most < 2 && inside < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                --inside;
            },
            [&] { ++done; }, i % 2 ? QueuePriority::Background : QueuePriority::High);
    EXPECT_TRUE(lv::test::waitUntil([&] { return done == 4; }));
    EXPECT_EQ(offMain.load(), 4);
    EXPECT_GE(most.load(), 2);
}

TEST(ContextDispatch, OnceRunsOnceAcrossThreads)
{
    // One flag shared by eight threads; whichever comes first runs the lambda and the others must
    // skip it.
    static OnceFlag flag;
    std::atomic<int> count{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i) ts.emplace_back([&] { once(flag, [&] { ++count; }); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(count.load(), 1);
}

// Every band runs once whatever the helper count, and the call returns only
// when all have run.
TEST(ContextDispatch, RunBandsRunsEveryBandOnce)
{
    struct Case {
        int count, helpers;
    };
    // Besides ordinary counts, the cases cover no helpers at all, more helpers than bands (40 for
    // 16) and no bands, where the call just has to return.
    for (const Case c : {Case{1, 3}, Case{5, 0}, Case{5, 1}, Case{16, 3}, Case{16, 40}, Case{0, 3}}) {
        // Sized once and never grown, because atomics can't be copied or moved. With a count of 0
        // the vector still gets one element.
        std::vector<std::atomic<int>> runs(size_t(std::max(c.count, 1)));
        runBands(c.count, c.helpers, [&](int k) { ++runs[size_t(k)]; });
        for (int k = 0; k < c.count; ++k)
            EXPECT_EQ(runs[size_t(k)].load(), 1) << "band " << k << " of " << c.count << ", helpers " << c.helpers;
    }
}

// Helpers that cannot start (their pool's one thread is held) never hold up
// the caller: it runs every band itself; the helpers that start afterwards
// find nothing left to do.
TEST(ContextDispatch, RunBandsNeverWaitsForAHelperThatHasNotStarted)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    // A shared future can be copied into the lambda, which a promise or a plain future can't.
    std::shared_future<void> held = release.get_future().share();
    std::atomic<bool> holding{false};
    startOn(&pool, [held, &holding] {
        holding = true;
        held.wait();
    });
    // The pool's thread has to be taken before runBands is called, or a helper could get it and
    // run bands elsewhere.
    ASSERT_TRUE(lv::test::waitUntil([&] { return holding.load(); }));

    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> runs(8);
    std::atomic<int> elsewhere{0};
    runBands(
        8, 3,
        [&](int k) {
            ++runs[size_t(k)];
            if (std::this_thread::get_id() != caller) ++elsewhere;
        },
        &pool);
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(elsewhere.load(), 0);

    // Has to come before waitForDone, which would otherwise wait for ever on the held thread. The
    // late helpers then run, and the counts must stay at 1.
    release.set_value();
    pool.waitForDone();
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}
