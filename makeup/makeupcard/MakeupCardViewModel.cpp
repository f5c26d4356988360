/*
 * Fetches a makeup template's data for a card and hands it to the completion once the card is
 * tapped. relayout starts a fetch ahead of time; a tap uses data already there, or shows loading
 * until onTaskEnd finishes the tap. taskId_ ties the two together: it is positive while a fetch is
 * pending, and signals for other tasks are ignored.
 */
#include "MakeupCardViewModel.h"
#include "kit/Assets.h"

#include "platform/reachability.h"
#include "server/lvs_manager.h"

namespace lv::makeup {

using lv::server::LVSManager;
using lv::server::LVSTaskPtr;
using lv::server::LVSTaskResponsePtr;

namespace {
// No result, no item list and an empty list all count as no data.
std::optional<QByteArray> lastItem(const std::optional<lv::server::LVSResult>& r)
{
    if (!r || !r->items || r->items->isEmpty()) return std::nullopt;
    return r->items->last().toByteArray();
}
}  // namespace

MakeupCardViewModel::MakeupCardViewModel(LVSManager* manager, lv::Reachability* reachability, MakeupPartPtr part,
                                         Completion completion, QObject* parent)
    : QObject(parent), manager_(manager), reachability_(reachability), part_(std::move(part)),
      completion_(std::move(completion))
{
    if (manager_) {
        connect(manager_.data(), &LVSManager::taskCompleted, this,
                [this](const LVSTaskPtr& t, const LVSTaskResponsePtr& r) { onTaskEnd(t, true, r); });
        connect(manager_.data(), &LVSManager::taskRemoved, this,
                [this](const LVSTaskPtr& t) { onTaskEnd(t, false, nullptr); });
    }
}

MakeupCardViewModel::~MakeupCardViewModel()
{
    // Nothing of the removal comes back into a card being destroyed.
    if (manager_) disconnect(manager_.data(), nullptr, this, nullptr);
    if (taskId_ > 0 && manager_) manager_->removeTask(taskId_);
}

// Score 3.5 gives three full stars, a half one, since 3.5 is above 3.3 but not 3.7, and an empty
// one.
std::array<StarKind, 5> MakeupCardViewModel::starKinds(double score)
{
    std::array<StarKind, 5> out{};
    for (int i = 0; i < 5; ++i)
        out[i] = score > i + 0.7 ? StarKind::Full : score > i + 0.3 ? StarKind::Half : StarKind::Empty;
    return out;
}

QString MakeupCardViewModel::actorsText() const
{
    return lv::kit::tr(QStringLiteral("makeup_card_actors")).arg(part_ ? part_->actors : 0);
}

// Returns the state before the call, whether or not it changed; onTaskEnd uses this to learn if a
// tap was waiting.
bool MakeupCardViewModel::loadingChanged(bool loading)
{
    if (loading == loading_) return loading;
    loading_ = loading;
    emit loadingStateChanged(loading);
    return !loading;
}

void MakeupCardViewModel::dropFetch()
{
    if (taskId_ <= 0) return;
    loadingChanged(false);
    const int32_t id = taskId_;
    // Cleared before removeTask, so a taskRemoved signal sent during that call no longer matches
    // in onTaskEnd.
    taskId_ = -1;
    if (manager_) manager_->removeTask(id);
}

void MakeupCardViewModel::relayout()
{
    dropFetch();
    if (!completion_) {
        data_.reset();
        return;
    }
    fetchMakeupTemplate();
}

void MakeupCardViewModel::fetchMakeupTemplate()
{
    if (!manager_ || !part_) {
        data_.reset();
        return;
    }
    const auto r = manager_->getImageSource(part_->makeupUrl, true, 0);
    data_ = lastItem(r);
    if (r && r->taskId > 0) taskId_ = r->taskId;
}

void MakeupCardViewModel::onTaskEnd(const LVSTaskPtr& task, bool completed, const LVSTaskResponsePtr& r)
{
    if (!task || taskId_ <= 0 || task->tid() != taskId_) return;
    const bool waiting = loadingChanged(false);
    taskId_ = -1;
    if (!completed) return;  // removed or cancelled: no alert
    data_.reset();
    if (r && !r->error && manager_ && part_) data_ = lastItem(manager_->getImageSource(part_->makeupUrl, false, 0));
    // Passing false completes the waiting tap without starting another fetch, so a failure ends in
    // the alert instead of a retry.
    if (waiting) makeupClicked(false);
}

void MakeupCardViewModel::makeupClicked(bool tap)
{
    if (!completion_) return;
    if (!data_) {
        if (taskId_ < 1 && tap) {
            loadingChanged(false);
            if (reachability_ && !reachability_->isReachable()) {
                emit alertRequested(QStringLiteral("IPMMessage1"));
                return;
            }
            fetchMakeupTemplate();
        }
        // Still pending: onTaskEnd takes over from here.
        if (taskId_ > 0 && !data_) {
            loadingChanged(true);
            return;
        }
        if (!data_) {
            loadingChanged(false);
            emit alertRequested(lv::kit::tr(QStringLiteral("makeup_card_load_failed")));
            return;
        }
    }
    if (manager_ && part_) manager_->traceLogMakeupTrial(part_->mid);
    loadingChanged(false);
    // Comes last, after loading has ended, so nothing here touches the card once the completion
    // has run.
    completion_(part_, *data_);
}

}  // namespace lv::makeup
