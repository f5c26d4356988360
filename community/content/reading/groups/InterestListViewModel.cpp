/*
 * Pages through one group's articles by asynchronous manager tasks. reload() starts a request and
 * keeps its id in task_; onTask() waits for the notice with that id, updates items_ and the paging
 * flags, and then emits the signals that end the refresh or the load-more. task_ is above 0 only
 * while a request is pending, and reload() starts no second one meanwhile. A change of sort or a
 * finished new article goes back through reload(false) to a first page.
 */
#include "InterestListViewModel.h"

namespace lv::community {

using namespace lv::server;

QString InterestListViewModel::sortText(int sort)
{
    switch (sort) {
    case 2:
        return QStringLiteral("只看精华");
    case 0:
        return QStringLiteral("最新话题");
    default:
        return QStringLiteral("最新回复");
    }
}

InterestListViewModel::InterestListViewModel(CommunityEnv env, LVSArticleGroupPtr group, QObject* parent)
    : QObject(parent), env_(std::move(env)), group_(std::move(group))
{
    observeTasks(env_.manager, this, [this](const TaskNotice& n) { onTask(n); });
}

InterestListViewModel::~InterestListViewModel()
{
    // task_ is cleared before removeTask(), so a Removed notice sent from inside that call no
    // longer matches in onTask().
    if (task_ > 0 && env_.manager) {
        const int32_t id = task_;
        task_ = -1;
        env_.manager->removeTask(id);
    }
}

void InterestListViewModel::reload(bool more)
{
    if (firstLoad_) emit waitingChanged(true);
    // The cursor of the next page is the cid of the last item held. It stays a null string for a
    // first page, also when `more` is asked of an empty list, and onTask() tells the two cases
    // apart by that null.
    const QString previous = more && !items_.empty() && items_.back() ? items_.back()->cid : QString();
    if (task_ >= 1 || !env_.manager || !group_) return;
    const auto r = env_.manager->articlesWithGroupType(group_->type, sort_, previous, kPageSize);
    if (r && r->result == 0 && r->taskId > 0) {
        task_ = r->taskId;
        lastTime_ = env_.now();
        emit startLoading(!previous.isEmpty());
    }
}

void InterestListViewModel::stopFirstLoad()
{
    if (firstLoad_) {
        firstLoad_ = false;
        emit waitingChanged(false);
    }
}

void InterestListViewModel::onTask(const TaskNotice& n)
{
    // Notices of other screens' tasks arrive here too, hence the id check. task_ is reset before
    // any signal goes out, so a slot may call reload() at once.
    if (n.kind == TaskNotice::Starting || task_ < 1 || n.tid() != task_) return;
    task_ = -1;
    const auto req = n.request<LVSListArticleRequest>();
    const bool first = !req || req->previousId.isNull();
    if (n.kind == TaskNotice::Removed) {
        if (first) {
            stopFirstLoad();
            emit refreshEnded(false);
        } else {
            emit loadMoreStopped(1);
        }
        return;
    }
    // Placed before the failure check so that failed first pages are timed as well.
    if (first && group_ && group_->type == 202)
        sendTimingEvent(env_, QStringLiteral("monitor_getlist_"), timingLabel(n.response, env_.now() - lastTime_, 10));
    if (responseFailed(n.response)) {
        emit toast(QStringLiteral("网络很不给力噢，再刷新下试试！"));
        if (first) {
            stopFirstLoad();
            emit refreshEnded(false);
        } else {
            emit loadMoreStopped(3);
        }
        return;
    }
    const auto page = models<LVSCourse>(n.response);
    const int asked = req ? req->requiredCount() : kPageSize;
    if (!page.empty()) {
        if (first) {
            // A full page is taken as a sign of more: with 10 asked, 10 received keep load-more on
            // and 7 turn it off.
            loadMoreSupported_ = canLoadMore_ = int(page.size()) >= asked;
            items_ = page;
            emit reloadTable();
            if (needScroll_) emit scrollToTop();
            needScroll_ = false;
        } else {
            canLoadMore_ = int(page.size()) >= asked;
            // Taken before the insert, as it is the first new row: 10 items held and 10 received
            // give rowsInserted(10, 10).
            const int before = int(items_.size());
            items_.insert(items_.end(), page.begin(), page.end());
            emit rowsInserted(before, int(page.size()));
        }
    } else {
        if (first) loadMoreSupported_ = false;
        canLoadMore_ = false;
    }
    if (first) {
        stopFirstLoad();
        emit refreshEnded(true);
        if (!loadMoreSupported_) emit loadMoreStopped(0);
    } else {
        // Reasons sent by this class: 0 more may follow, 1 the task was removed, 2 the end is
        // reached, 3 the request failed.
        emit loadMoreStopped(canLoadMore_ ? 0 : 2);
    }
}

void InterestListViewModel::selectedSortType(int code)
{
    if (code == sort_ || code == 3 || code < 0 || code > 3) return;
    sort_ = code;
    emit sortTextChanged(sortText(code));
    // A page of the former sort still on its way would fill the list under
    // the new title: it is given up and the new sort's first page asked for.
    if (task_ >= 1 && env_.manager) {
        const int32_t id = task_;
        task_ = -1;
        env_.manager->removeTask(id);
    }
    reload(false);
}

void InterestListViewModel::write()
{
    if (!group_) return;
    emit openComposer(group_->type, group_->type == 203);
}

void InterestListViewModel::completeNewArticle()
{
    if (sort_ != 0) {
        sort_ = 0;
        emit sortTextChanged(sortText(0));
    }
    // Stays set until a first page with articles arrives; onTask() then scrolls up and clears it.
    needScroll_ = true;
    reload(false);
}

void InterestListViewModel::selectRow(int row)
{
    if (row >= 0 && row < int(items_.size()) && items_[size_t(row)]) emit openCourse(items_[size_t(row)]);
}

}  // namespace lv::community
