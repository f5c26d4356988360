#pragma once
// The schedule of community tasks: waiting tasks in arrival order, at most 10
// running, each on a worker thread of the global default queue; start,
// completion and removal announced on the main thread.
#include "server/lvs_task.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <vector>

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

class LVSTaskSchedule : public std::enable_shared_from_this<LVSTaskSchedule> {
public:
    static constexpr int kMaxRunning = 10;

    static std::shared_ptr<LVSTaskSchedule> create();

    // All of these are called on the main thread.
    void addTask(const LVSTaskPtr& task);
    void removeTask(int32_t taskId);
    void removeTasks(const QVariantList& taskIds);
    void removeAllTask();
    void doNextTask();
    void onFinished(const LVSTaskPtr& task, const LVSTaskResponsePtr& response);
    void reportTaskEvent(const QString& name, const LVSTaskPtr& task, const LVSTaskResponsePtr& response = nullptr);

    const std::vector<LVSTaskPtr>& queuedTasks() const { return mQueueTasks; }
    const std::vector<LVSTaskPtr>& runningTasks() const { return mRunningTasks; }

private:
    LVSTaskSchedule() = default;
    std::vector<LVSTaskPtr> mQueueTasks;    // waiting, oldest first
    std::vector<LVSTaskPtr> mRunningTasks;  // running, in start order
};

} // namespace lv::server
