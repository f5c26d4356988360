/*
 * Checks the order of task events, the limit of ten running tasks and the effect of removal, all
 * without a network. GateRequest blocks its worker until the test opens its gate or cancels it, so
 * the test decides when a task ends. The fixture keeps the gates in order of creation and writes
 * the schedule's signals into one event list. Started and removed events are expected as soon as
 * the call returns, while completions have to be waited for.
 */
#include "server/lvs_task_schedule.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "support/qt_test_util.h"

#include <QSignalSpy>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace lv;
using namespace lv::server;

namespace {

// A request that blocks its worker until the test releases it.
class GateRequest : public LVSTaskRequest {
public:
    explicit GateRequest(bool withResponse = true) : withResponse_(withResponse) {}
    LVSTaskResponsePtr run() override
    {
        // Set before blocking, so a test can tell that a worker is inside run() while the gate is
        // still closed.
        ran = true;
        std::unique_lock<std::mutex> lk(m_);
        // The condition covers false wake-ups and also a gate opened before the worker got here:
        // the flag stays set, so the wait returns at once.
        cv_.wait(lk, [this] { return open_ || cancelled; });
        // A cancelled run returns normally as well, so it is up to the schedule not to announce a
        // completion for a removed task.
        if (!withResponse_) return nullptr;
        return std::make_shared<LVSTaskResponse>();
    }
    bool canCancel() const override { return true; }
    bool cancel() override
    {
        // The lock is needed although the flag is atomic. Without it the flag could change between
        // the worker's check and its sleep, the wake-up would be lost and the worker would stay
        // blocked.
        std::lock_guard<std::mutex> lk(m_);
        cancelled = true;
        cv_.notify_all();
        return true;
    }
    // A gate stays open for good, so opening it twice does no harm; tests and TearDown rely on
    // that.
    void open()
    {
        std::lock_guard<std::mutex> lk(m_);
        open_ = true;
        cv_.notify_all();
    }
    std::atomic<bool> ran{false};
    std::atomic<bool> cancelled{false};

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    bool withResponse_;
};

// One recorded signal. The response flag has a meaning for completions and is plainly false for
// started and removed.
struct Event {
    QString name;
    int32_t tid;
    bool hasResponse;
};

class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        schedule = std::make_unique<LVSTaskSchedule>();
        // The names the notice posts, recorded from the typed signals.
        QObject::connect(schedule.get(), &LVSTaskSchedule::taskStarted, &receiver, [this](const LVSTaskPtr& t) {
            events.push_back({kTaskStartedNotification, t->tid(), false});
        });
        // With the receiver as context object the handler runs on the receiver's thread, which is
        // the test's own. The event list therefore needs no lock.
        QObject::connect(schedule.get(), &LVSTaskSchedule::taskCompleted, &receiver,
                         [this](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) {
                             events.push_back({kTaskCompletedNotification, t->tid(), r != nullptr});
                         });
        QObject::connect(schedule.get(), &LVSTaskSchedule::taskRemoved, &receiver, [this](const LVSTaskPtr& t) {
            events.push_back({kTaskRemovedNotification, t->tid(), false});
        });
    }
    void TearDown() override
    {
        // All gates open before the wait. Otherwise blocked workers would hold their places, and
        // the waiting tasks behind them could not start and finish.
        for (auto& g : gates) g->open();
        test::waitUntil([&] { return schedule->runningTasks().empty() && schedule->queuedTasks().empty(); }, 5);
    }
    LVSTaskPtr makeTask(bool withResponse = true)
    {
        auto g = std::make_shared<GateRequest>(withResponse);
        // The gate of the n-th task made is gates[n], counted from zero, whether or not the task
        // is ever queued. Tests index gates and tasks side by side.
        gates.push_back(g);
        return std::make_shared<LVSTask>(g);
    }
    int count(const char* name, int32_t tid) const
    {
        int c = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& e : events) c += (e.name == QLatin1String(name) && e.tid == tid);
        return c;
    }
    bool waitFor(const char* name, int32_t tid)
    {
        return test::waitUntil([&] { return count(name, tid) > 0; }, 5);
    }

    QObject receiver;
    std::unique_ptr<LVSTaskSchedule> schedule;
    std::vector<std::shared_ptr<GateRequest>> gates;
    std::vector<Event> events;
};

}  // namespace

TEST_F(ScheduleTest, TaskIdsGrowByOneAlsoForUnqueuedTasks)
{
    // Peeking does not use up the id: if it answers 5, the three tasks get 5, 6 and 7. Ids are
    // given on creation, so the unqueued one takes its number too.
    const int32_t first = LVSTask::peekNextTaskId();
    auto a = makeTask();
    auto b = makeTask();  // never queued
    auto c = makeTask();
    EXPECT_EQ(a->tid(), first);
    EXPECT_EQ(b->tid(), first + 1);
    EXPECT_EQ(c->tid(), first + 2);
    EXPECT_GE(first, 1);
}

TEST_F(ScheduleTest, TwelveTasksTenRunEleventhStartsAfterFirstCompletion)
{
    std::vector<LVSTaskPtr> tasks;
    for (int i = 0; i < 12; ++i) {
        tasks.push_back(makeTask());
        schedule->addTask(tasks.back());
    }
    // Started is posted synchronously inside addTask, in order, for the first ten.
    ASSERT_EQ(events.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(events[i].name, kTaskStartedNotification);
        EXPECT_EQ(events[i].tid, tasks[i]->tid());
    }
    EXPECT_EQ(schedule->queuedTasks().size(), 2u);
    gates[0]->open();
    ASSERT_TRUE(waitFor(kTaskCompletedNotification, tasks[0]->tid()));
    // As soon as the completion is seen, the next start must be in the list as well: ten starts,
    // one completion and one more start make twelve.
    ASSERT_EQ(events.size(), 12u);
    EXPECT_EQ(events[10].name, kTaskCompletedNotification);
    EXPECT_TRUE(events[10].hasResponse);
    EXPECT_EQ(events[11].name, kTaskStartedNotification);
    EXPECT_EQ(events[11].tid, tasks[10]->tid());
    // One finished task frees one place, so the twelfth task is still waiting.
    EXPECT_FALSE(gates[11]->ran);
    for (auto& g : gates) g->open();
    for (auto& t : tasks) ASSERT_TRUE(waitFor(kTaskCompletedNotification, t->tid()));
    for (auto& t : tasks) {
        EXPECT_EQ(count(kTaskStartedNotification, t->tid()), 1);
        // The sum is 1 when a task ended exactly once, either completed or removed.
        EXPECT_EQ(count(kTaskCompletedNotification, t->tid()) + count(kTaskRemovedNotification, t->tid()), 1);
    }
}

TEST_F(ScheduleTest, RemovingRunningAndWaitingTasks)
{
    std::vector<LVSTaskPtr> tasks;
    for (int i = 0; i < 11; ++i) {
        tasks.push_back(makeTask());
        schedule->addTask(tasks.back());
    }
    // The waiting task goes first on purpose: removing a running one earlier would free a place
    // and start it.
    schedule->removeTask(tasks[10]->tid());  // waiting: removed, never runs
    EXPECT_EQ(count(kTaskRemovedNotification, tasks[10]->tid()), 1);
    schedule->removeTask(tasks[0]->tid());  // running: cancelled and removed at once
    EXPECT_EQ(count(kTaskRemovedNotification, tasks[0]->tid()), 1);
    EXPECT_TRUE(gates[0]->cancelled);
    schedule->removeTask(999999);  // unknown: nothing
    // The unknown id stands between two known ones, to show that it does not stop the rest of the
    // list.
    schedule->removeTasks({tasks[1]->tid(), 424242, tasks[2]->tid()});
    EXPECT_EQ(count(kTaskRemovedNotification, tasks[1]->tid()), 1);
    EXPECT_EQ(count(kTaskRemovedNotification, tasks[2]->tid()), 1);
    // Ten were running and three were removed. The queue is empty, so nothing fills the places and
    // seven remain.
    EXPECT_EQ(schedule->runningTasks().size(), 7u);

    for (int i = 3; i < 10; ++i) gates[i]->open();
    for (int i = 3; i < 10; ++i) ASSERT_TRUE(waitFor(kTaskCompletedNotification, tasks[i]->tid()));
    // Leaves time for a late completion of the cancelled tasks to arrive, so that the zero below
    // means something.
    test::waitUntil([&] { return false; }, 0.1);
    EXPECT_EQ(count(kTaskCompletedNotification, tasks[0]->tid()), 0);
    EXPECT_FALSE(gates[10]->ran);
    EXPECT_EQ(count(kTaskStartedNotification, tasks[10]->tid()), 0);
}

TEST_F(ScheduleTest, RunWithoutResponseCompletesWithTaskOnly)
{
    auto t = makeTask(false);
    schedule->addTask(t);
    schedule->addTask(nullptr);  // ignored
    gates[0]->open();
    ASSERT_TRUE(waitFor(kTaskCompletedNotification, t->tid()));
    EXPECT_FALSE(events.back().hasResponse);
}

TEST_F(ScheduleTest, RemoveAllCancelsRunningThenDropsWaiting)
{
    std::vector<LVSTaskPtr> tasks;
    for (int i = 0; i < 12; ++i) {
        tasks.push_back(makeTask());
        schedule->addTask(tasks.back());
    }
    // Drops the ten started events, so the list afterwards holds just what removeAllTask causes.
    events.clear();
    schedule->removeAllTask();
    ASSERT_EQ(events.size(), 12u);
    // Events must follow the order of adding: the ten running tasks, then the two waiting. A
    // waiting task started in a freed place would add an event and break the count of twelve.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(events[i].name, kTaskRemovedNotification);
        EXPECT_EQ(events[i].tid, tasks[i]->tid());
    }
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(gates[i]->cancelled);
    EXPECT_TRUE(schedule->runningTasks().empty());
    EXPECT_TRUE(schedule->queuedTasks().empty());
    test::waitUntil([&] { return false; }, 0.1);
    for (auto& t : tasks) EXPECT_EQ(count(kTaskCompletedNotification, t->tid()), 0);
}

TEST_F(ScheduleTest, SignalsCarryTheTaskAndTheNoticePostsThemByName)
{
    NotificationCenter center;
    LVSTaskScheduleNotice notice(schedule.get(), &center);
    std::vector<std::pair<QString, int32_t>> posted;
    // Registered without a name, this observer gets all three kinds of notice, so their relative
    // order can be compared as one list.
    center.addObserver(QString(), schedule.get(), [&](const Notification& n) {
        posted.push_back({n.name, taskFromUserInfo(n.userInfo)->tid()});
        if (n.name == QLatin1String(kTaskCompletedNotification)) {
            EXPECT_NE(responseFromUserInfo(n.userInfo), nullptr);
        }
    });
    QSignalSpy started(schedule.get(), &LVSTaskSchedule::taskStarted);
    QSignalSpy completed(schedule.get(), &LVSTaskSchedule::taskCompleted);
    QSignalSpy removed(schedule.get(), &LVSTaskSchedule::taskRemoved);
    auto a = makeTask();
    auto b = makeTask();
    schedule->addTask(a);
    schedule->addTask(b);
    ASSERT_EQ(started.count(), 2);
    // First emission, first argument. Comparing the pointers proves that the signal carries the
    // very task that was added.
    EXPECT_EQ(started.at(0).at(0).value<LVSTaskPtr>(), a);
    schedule->removeTask(b->tid());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<LVSTaskPtr>(), b);
    gates[0]->open();
    ASSERT_TRUE(completed.wait(5000));
    EXPECT_EQ(completed.at(0).at(0).value<LVSTaskPtr>(), a);
    EXPECT_NE(completed.at(0).at(1).value<LVSTaskResponsePtr>(), nullptr);
    // The removal of b comes before the completion of a, because a's gate is opened after b has
    // been removed.
    const std::vector<std::pair<QString, int32_t>> expected{{kTaskStartedNotification, a->tid()},
                                                            {kTaskStartedNotification, b->tid()},
                                                            {kTaskRemovedNotification, b->tid()},
                                                            {kTaskCompletedNotification, a->tid()}};
    EXPECT_EQ(posted, expected);
}

TEST_F(ScheduleTest, ATaskEndingAfterItsScheduleIsGoneIsNotHeard)
{
    auto t = makeTask();
    bool heard = false;
    QObject::connect(schedule.get(), &LVSTaskSchedule::taskCompleted, &receiver, [&] { heard = true; });
    schedule->addTask(t);
    // The worker has to be inside run() before the schedule is destroyed; otherwise the test would
    // not cover a task that outlives it.
    ASSERT_TRUE(test::waitUntil([&] { return gates[0]->ran.load(); }));
    schedule.reset();
    gates[0]->open();
    test::waitUntil([] { return false; }, 0.2);
    EXPECT_FALSE(heard);
    // TearDown calls the schedule without a null check, so an empty one takes the place of the
    // destroyed one.
    schedule = std::make_unique<LVSTaskSchedule>();
}
