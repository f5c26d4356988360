/*
 * Holds the popup's state and sends the vote. A positive taskId_ means a vote is in flight:
 * submit() sets it and connects to the manager's two task signals, and onTaskEnd() or close()
 * resets it and disconnects them.
 */
#include "LVSScoreViewModel.h"

#include "platform/reachability.h"
#include "server/lvs_manager.h"

#include <algorithm>

namespace lv::makeup {

using lv::server::LVSManager;
using lv::server::LVSTaskPtr;
using lv::server::LVSTaskResponsePtr;

LVSScoreViewModel::LVSScoreViewModel(LVSManager* manager, lv::Reachability* reachability, QObject* parent)
    : QObject(parent), manager_(manager), reachability_(reachability)
{
}

LVSScoreViewModel::~LVSScoreViewModel()
{
    // A vote still in flight goes with the popup.
    if (taskId_ > 0) {
        // Disconnecting first keeps a removal signal from reaching onTaskEnd() during destruction.
        stopObserving();
        if (manager_) manager_->removeTask(taskId_);
    }
}

void LVSScoreViewModel::startWithTemplate(std::shared_ptr<LVSMakeupTemplate> makeup)
{
    makeup_ = std::move(makeup);
    // While open, the chosen rating and a vote in flight are left as they are.
    if (open_) return;
    open_ = true;
    rating_ = kStars;
    submitTitle_ = submitText();
    emit openChanged(true);
    emit changed();
}

void LVSScoreViewModel::setRating(int stars)
{
    rating_ = std::clamp(stars, 0, kStars);
    emit changed();
}

void LVSScoreViewModel::submit()
{
    if (!open_ || taskId_ > 0) return;
    if (reachability_ && !reachability_->isReachable()) {
        emit alertRequested(QStringLiteral("IPMMessage1"));
        return;
    }
    // No makeup or no id: the facade refuses the vote, and nothing changes.
    if (!manager_ || !makeup_) return;
    const auto result = manager_->voteMakeup(makeup_->mid, rating_);
    if (!result || result->taskId <= 0) return;
    submitTitle_ = sendingText();
    taskId_ = result->taskId;
    // The manager's signals are not tied to one task, so onTaskEnd() compares ids and ignores the
    // others.
    completed_ = connect(manager_.data(), &LVSManager::taskCompleted, this,
                         [this](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) { onTaskEnd(t, true, r); });
    removed_ = connect(manager_.data(), &LVSManager::taskRemoved, this,
                       [this](const LVSTaskPtr& t) { onTaskEnd(t, false, nullptr); });
    emit changed();
}

void LVSScoreViewModel::onTaskEnd(const LVSTaskPtr& task, bool completed, const LVSTaskResponsePtr& r)
{
    if (!task || taskId_ <= 0 || task->tid() != taskId_) return;
    // Cleared before close() is called below, which would otherwise take the finished task for one
    // in flight and remove it.
    taskId_ = -1;
    stopObserving();
    if (!completed) return;  // removed: no message, the title stays
    // A missing response counts as failure; error -211 counts as success.
    const bool ok = r && (!r->error || r->error->is(lv::server::kBrisoltRequestErrorDomain, -211));
    if (ok) {
        close();
        if (completion_) completion_(true);
        return;
    }
    submitTitle_ = submitText();
    emit changed();
    emit alertRequested(failureText());
}

void LVSScoreViewModel::close()
{
    if (taskId_ > 0) {
        stopObserving();
        // The id is copied because taskId_ is reset before the manager is called.
        const int32_t id = taskId_;
        taskId_ = -1;
        if (manager_) manager_->removeTask(id);
    }
    if (!open_) return;
    open_ = false;
    emit openChanged(false);
    emit changed();
}

void LVSScoreViewModel::stopObserving()
{
    disconnect(completed_);
    disconnect(removed_);
}

}  // namespace lv::makeup
