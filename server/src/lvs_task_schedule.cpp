/*
 * Runs tasks in the background, at most kMaxRunning listed as running at a time, and announces
 * their progress. addTask queues a task and doNextTask moves waiting ones into free slots, oldest
 * first; when a run ends, onFinished frees the slot and calls doNextTask again. Being in
 * mRunningTasks decides whether a finished task is still reported, so removal only has to take it
 * off that list. LVSTaskScheduleNotice repeats the signals as notifications, from which the two
 * userInfo functions read the task and response.
 */
#include "server/lvs_task_schedule.h"

#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <algorithm>

namespace lv::server {

// Gives a null pointer when the key is missing or holds another type.
LVSTaskPtr taskFromUserInfo(const QVariantMap& userInfo)
{
    return userInfo.value(QLatin1String(kTaskKey)).value<LVSTaskPtr>();
}

LVSTaskResponsePtr responseFromUserInfo(const QVariantMap& userInfo)
{
    return userInfo.value(QLatin1String(kTaskResponseKey)).value<LVSTaskResponsePtr>();
}

LVSTaskSchedule::LVSTaskSchedule(QObject* parent) : QObject(parent) {}

LVSTaskScheduleNotice::LVSTaskScheduleNotice(LVSTaskSchedule* schedule, NotificationCenter* center, QObject* parent)
    : QObject(parent)
{
    auto report = [schedule, center](const char* name, const LVSTaskPtr& task, const LVSTaskResponsePtr& response) {
        QVariantMap info;
        info.insert(QLatin1String(kTaskKey), QVariant::fromValue(task));
        // Started and removed notices carry no response key, so responseFromUserInfo gives null
        // for them.
        if (response) info.insert(QLatin1String(kTaskResponseKey), QVariant::fromValue(response));
        center->post(QLatin1String(name), schedule, info);
    };
    connect(schedule, &LVSTaskSchedule::taskStarted, this,
            [report](const LVSTaskPtr& t) { report(kTaskStartedNotification, t, nullptr); });
    connect(schedule, &LVSTaskSchedule::taskCompleted, this,
            [report](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) { report(kTaskCompletedNotification, t, r); });
    connect(schedule, &LVSTaskSchedule::taskRemoved, this,
            [report](const LVSTaskPtr& t) { report(kTaskRemovedNotification, t, nullptr); });
}

void LVSTaskSchedule::addTask(const LVSTaskPtr& task)
{
    if (!task) return;
    mQueueTasks.push_back(task);
    doNextTask();
}

void LVSTaskSchedule::doNextTask()
{
    const int running = int(mRunningTasks.size());
    if (running >= kMaxRunning || mQueueTasks.empty()) return;
    const int n = std::min<int>(int(mQueueTasks.size()), kMaxRunning - running);
    // Both lists are brought up to date before the first signal. An observer that adds a task
    // re-enters doNextTask, which then cannot start these tasks twice or overfill the slots.
    std::vector<LVSTaskPtr> starting(mQueueTasks.begin(), mQueueTasks.begin() + n);
    mQueueTasks.erase(mQueueTasks.begin(), mQueueTasks.begin() + n);
    mRunningTasks.insert(mRunningTasks.end(), starting.begin(), starting.end());

    for (const LVSTaskPtr& task : starting) {
        emit taskStarted(task);
        runInBackground(
            this, [task] { return task->run(); },
            [this, task](const LVSTaskResponsePtr& response) { onFinished(task, response); });
    }
}

void LVSTaskSchedule::onFinished(const LVSTaskPtr& task, const LVSTaskResponsePtr& response)
{
    auto it = std::find(mRunningTasks.begin(), mRunningTasks.end(), task);
    if (it != mRunningTasks.end()) {
        mRunningTasks.erase(it);
        emit taskCompleted(task, response);
    }
    // A task removed while it ran ends here without a notice; its slot is refilled either way.
    doNextTask();
}

// Looks among the waiting tasks first, then the running ones; an unknown id does nothing.
void LVSTaskSchedule::removeTask(int32_t taskId)
{
    auto byId = [taskId](const LVSTaskPtr& t) { return t->tid() == taskId; };
    auto q = std::find_if(mQueueTasks.begin(), mQueueTasks.end(), byId);
    if (q != mQueueTasks.end()) {
        // The copy keeps the task alive for the signal after its list entry is erased.
        LVSTaskPtr task = *q;
        mQueueTasks.erase(q);
        emit taskRemoved(task);
        return;
    }
    auto r = std::find_if(mRunningTasks.begin(), mRunningTasks.end(), byId);
    if (r != mRunningTasks.end()) {
        LVSTaskPtr task = *r;
        // A task that cannot be cancelled runs on; onFinished later drops its response.
        if (task->canCancel()) task->cancel();
        mRunningTasks.erase(std::find(mRunningTasks.begin(), mRunningTasks.end(), task));
        emit taskRemoved(task);
    }
}

void LVSTaskSchedule::removeTasks(const QVariantList& taskIds)
{
    for (const QVariant& id : taskIds) removeTask(id.toInt());
}

void LVSTaskSchedule::removeAllTask()
{
    // Take the lists first: an observer may add tasks while being told.
    std::vector<LVSTaskPtr> running;
    std::vector<LVSTaskPtr> waiting;
    running.swap(mRunningTasks);
    waiting.swap(mQueueTasks);
    for (const LVSTaskPtr& task : running) {
        if (task->canCancel()) task->cancel();
        emit taskRemoved(task);
    }
    for (const LVSTaskPtr& task : waiting) emit taskRemoved(task);
}

}  // namespace lv::server
