#pragma once
// The schedule of community tasks: waiting tasks in arrival order, at most 10
// running, each on a worker thread of the background pool; start, completion
// and removal signalled on the schedule's (main) thread. LVSTaskScheduleNotice
// posts them by name for code that observes notifications.
#include "server/lvs_task.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <vector>

namespace lv {
class NotificationCenter;
}

namespace lv::server {

inline constexpr const char* kTaskStartedNotification = "TaskScheduleTask.Started";
inline constexpr const char* kTaskCompletedNotification = "TaskScheduleTask.Completed";
inline constexpr const char* kTaskRemovedNotification = "TaskScheduleTask.Removed";

// User-information keys of the task notifications.
inline constexpr const char* kTaskKey = "task";
inline constexpr const char* kTaskResponseKey = "tr";

// Reads the task / response out of a notification's user information.
LVSTaskPtr taskFromUserInfo(const QVariantMap& userInfo);
LVSTaskResponsePtr responseFromUserInfo(const QVariantMap& userInfo);

class LVSTaskSchedule : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 10;

    explicit LVSTaskSchedule(QObject* parent = nullptr);

    // All of these are called on the schedule's thread. A task still running
    // when the schedule is destroyed ends unheard.
    void addTask(const LVSTaskPtr& task);
    void removeTask(int32_t taskId);
    void removeTasks(const QVariantList& taskIds);
    void removeAllTask();
    void doNextTask();
    void onFinished(const LVSTaskPtr& task, const LVSTaskResponsePtr& response);

    const std::vector<LVSTaskPtr>& queuedTasks() const { return mQueueTasks; }
    const std::vector<LVSTaskPtr>& runningTasks() const { return mRunningTasks; }

signals:
    void taskStarted(lv::server::LVSTaskPtr task);
    // `response` is null when the request produced none.
    void taskCompleted(lv::server::LVSTaskPtr task, lv::server::LVSTaskResponsePtr response);
    void taskRemoved(lv::server::LVSTaskPtr task);

private:
    std::vector<LVSTaskPtr> mQueueTasks;    // waiting, oldest first
    std::vector<LVSTaskPtr> mRunningTasks;  // running, in start order
};

// Posts the schedule's signals by name on a notification center (which must
// outlive it): "TaskScheduleTask.Started" / ".Completed" / ".Removed", object
// the schedule, user info {"task": task, "tr": response when there is one}.
class LVSTaskScheduleNotice : public QObject {
    Q_OBJECT
public:
    LVSTaskScheduleNotice(LVSTaskSchedule* schedule, NotificationCenter* center, QObject* parent = nullptr);
};

}  // namespace lv::server
