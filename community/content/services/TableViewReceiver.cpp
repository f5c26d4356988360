/*
 * Runs the loads of one table and passes its calls on. start and more keep the id their hook
 * answers in mTaskId, and a removal or completion event counts only when it carries that id. When
 * a load ends, its flag is cleared before any report of it. pause drops the task but keeps the
 * flag, which is how resume knows which load to ask for again.
 */
#include "content/services/TableViewReceiver.h"

namespace lv::community {

TableViewReceiver::TableViewReceiver(server::LVSManager* manager, const QString& author, QObject* viewController,
                                     QObject* parent)
    : LumviResourceReceiver(manager, author, parent), viewController_(viewController)
{
}

TableViewReceiver::~TableViewReceiver()
{
    // Nobody hears the reports of a source that goes; its task goes with it.
    delegate_.set(nullptr);
    stateDelegate_.set(nullptr);
    table_.set(nullptr);
    if (mTaskId > 0) dropBoundTask();
}

void TableViewReceiver::setCount(int n)
{
    if (n == count_) return;
    count_ = n;
    emit countChanged(n);
}

void TableViewReceiver::dropBoundTask()
{
    // The id is cleared first because taskRemoved arrives inside removeTask. With the old id in
    // place OnTaskRemoved would clear the load flags and report a failure, and pause would lose
    // what resume needs.
    const int32_t kept = mTaskId;
    mTaskId = -1;
    if (manager()) manager()->removeTask(kept);
}

bool TableViewReceiver::start()
{
    // While the counter is above 0, stop drops the task and runs onStop but leaves isLoading_ and
    // isLoadingMore_ alone, so the code below can still tell which load was replaced.
    mLoadingRerence += 1;
    stop();
    mLoadingRerence -= 1;
    mTaskId = onLoad();
    if (mTaskId > 0) {
        // A first page replaced by another first page reports nothing new. When a next page is
        // replaced, say task 7 by task 8, the reports are 4 for the page that ended and then 0 for
        // the new load.
        const bool reportStart = !isLoading_;
        isLoading_ = true;
        if (isLoadingMore_) {
            isLoadingMore_ = false;
            onStateDelegate(kReceiverMoreFailed);
        }
        if (reportStart) onStateDelegate(kReceiverLoadStarted);
        return true;
    }
    // Nothing queued: a load this start replaced has ended.
    if (isLoading_) {
        isLoading_ = false;
        isFirstLoading_ = false;
        onStateDelegate(kReceiverLoadFailed);
    } else if (isLoadingMore_) {
        isLoadingMore_ = false;
        onStateDelegate(kReceiverMoreFailed);
    }
    return false;
}

void TableViewReceiver::stop()
{
    if (mTaskId > 0) dropBoundTask();
    mPaused = false;
    mTaskPaused = false;
    mContentOffset = {};
    onStop();
    if (mLoadingRerence >= 1) return;  // a start replaces the load
    // A paused load has no task but still has its flag, so stopping it reports a failure too; an
    // idle source reports nothing.
    if (isLoading_) {
        isLoading_ = false;
        isFirstLoading_ = false;
        onStateDelegate(kReceiverLoadFailed);
    } else if (isLoadingMore_) {
        isLoadingMore_ = false;
        onStateDelegate(kReceiverMoreFailed);
    }
}

bool TableViewReceiver::more()
{
    // Any bound task, a first page included, counts as work under way: nothing is queued and the
    // answer is true.
    if (mTaskId > 0) return true;
    mTaskId = onLoadMore();
    if (mTaskId > 0) {
        if (!isLoadingMore_) {
            isLoadingMore_ = true;
            onStateDelegate(kReceiverLoadStarted);
        }
        return true;
    }
    // Nothing queued: a next page resumed from a pause has ended.
    if (isLoadingMore_) {
        isLoadingMore_ = false;
        onStateDelegate(kReceiverMoreFailed);
    }
    return false;
}

void TableViewReceiver::pause()
{
    if (mPaused) return;
    mPaused = true;
    // Only the task goes. The load flags stay set and no failure is reported, so for the state
    // delegate the load is still running.
    if (mTaskId > 0) {
        mTaskPaused = true;
        dropBoundTask();
    }
    mContentOffset = contentOffset().value_or(QPointF());
}

void TableViewReceiver::resume()
{
    if (!mPaused) return;
    mPaused = false;
    if (mTaskPaused) {
        mTaskPaused = false;
        if (isLoading_)
            start();
        else if (isLoadingMore_)
            more();
    }
    reloadData();
    setContentOffset(mContentOffset, false);
}

void TableViewReceiver::onStateDelegate(int32_t state)
{
    if (ReceiverDelegate* d = stateDelegate()) d->receiverStatechanged(state);
}

void TableViewReceiver::OnTaskRemoved(const server::LVSTaskPtr& task)
{
    // The signal is the manager's, not this source's, so the id decides whether the task is the
    // bound one. The check for ids below 1 keeps a task numbered -1 from matching a source with
    // nothing bound.
    if (!task || task->tid() != mTaskId || mTaskId < 1) return;
    mTaskId = -1;
    onLoadCancelled(task->request());
    if (isLoading_) {
        isLoading_ = false;
        isFirstLoading_ = false;
        onStateDelegate(kReceiverLoadFailed);
    } else if (isLoadingMore_) {
        isLoadingMore_ = false;
        onStateDelegate(kReceiverMoreFailed);
    }
}

void TableViewReceiver::OnTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response)
{
    if (!task || task->tid() != mTaskId || mTaskId < 1) return;
    mTaskId = -1;
    // A task that ended without any response counts as failed, never as a success.
    static const server::LVError kNoResponse{
        QLatin1String(server::kTaskResponseErrorDomain), server::kTaskErrorNoData, {}};
    lastError_ = response ? response->error : std::optional<server::LVError>(kNoResponse);
    // A null response has already put kNoResponse into lastError_, so it is not dereferenced here.
    // With count_ at 0 and a totalNumber of 37, countChanged(37) goes out before onLoadCompleted
    // sees the page; a failed load keeps the old count.
    if (!lastError_ && count_ != response->totalNumber) setCount(response->totalNumber);
    onLoadCompleted(response, task->request());
    const bool failed = lastError_.has_value();
    if (isLoading_) {
        // Cleared before the report, so if a delegate calls start from inside it, the flag set by
        // that start is left in place.
        isLoading_ = false;
        isFirstLoading_ = false;
        onStateDelegate(failed ? kReceiverLoadFailed : kReceiverLoadFinished);
    } else if (isLoadingMore_) {
        isLoadingMore_ = false;
        onStateDelegate(failed ? kReceiverMoreFailed : kReceiverMoreFinished);
    }
}

// ---- routing ----

#define LV_ROUTE(call, tableCall)                                                                                      \
    if (ZNTableViewDelegate* d = delegate(); d && d != this && d->call) return true;                                   \
    if (ZNTableView* t = tableView()) {                                                                                \
        t->tableCall;                                                                                                  \
        return true;                                                                                                   \
    }                                                                                                                  \
    return false;

// LV_ROUTE asks the delegate first, and true ends the search; otherwise the table gets the call,
// and without a table the answer is false. A source is itself a ZNTableViewDelegate, so without
// the d != this test one set as its own delegate would call itself without end.
bool TableViewReceiver::reloadData()
{
    LV_ROUTE(reloadData(), reloadData())
}
bool TableViewReceiver::insertSections(const QList<int>& s, int a)
{
    LV_ROUTE(insertSections(s, a), insertSections(s, a))
}
bool TableViewReceiver::deleteSections(const QList<int>& s, int a)
{
    LV_ROUTE(deleteSections(s, a), deleteSections(s, a))
}
bool TableViewReceiver::reloadSections(const QList<int>& s, int a)
{
    LV_ROUTE(reloadSections(s, a), reloadSections(s, a))
}
bool TableViewReceiver::insertRowsAtIndexPaths(const QList<IndexPath>& r, int a)
{
    LV_ROUTE(insertRowsAtIndexPaths(r, a), insertRows(r, a))
}
bool TableViewReceiver::deleteRowsAtIndexPaths(const QList<IndexPath>& r, int a)
{
    LV_ROUTE(deleteRowsAtIndexPaths(r, a), deleteRows(r, a))
}
bool TableViewReceiver::reloadRowsAtIndexPaths(const QList<IndexPath>& r,
                                               int a){LV_ROUTE(reloadRowsAtIndexPaths(r, a), reloadRows(r, a))}
#undef LV_ROUTE

std::optional<QPointF> TableViewReceiver::contentOffset()
{
    if (ZNTableViewDelegate* d = delegate(); d && d != this)
        if (auto p = d->contentOffset()) return p;
    if (ZNTableView* t = tableView()) return t->contentOffset();
    return QPointF();
}

bool TableViewReceiver::setContentOffset(QPointF offset, bool animated)
{
    if (ZNTableViewDelegate* d = delegate(); d && d != this && d->setContentOffset(offset, animated)) return true;
    if (ZNTableView* t = tableView()) {
        t->setContentOffset(offset, animated);
        return true;
    }
    return false;
}

#define LV_PASS(call)                                                                                                  \
    if (ZNTableViewDelegate* d = delegate(); d && d != this) d->call;

void TableViewReceiver::scrollViewDidScroll(ZNScrollView* v)
{
    LV_PASS(scrollViewDidScroll(v))
}
void TableViewReceiver::scrollViewDidZoom(ZNScrollView* v)
{
    LV_PASS(scrollViewDidZoom(v))
}
void TableViewReceiver::scrollViewWillBeginDragging(ZNScrollView* v)
{
    LV_PASS(scrollViewWillBeginDragging(v))
}
// The target pointer is passed through as it came, so what a delegate writes there reaches the
// caller.
void TableViewReceiver::scrollViewWillEndDragging(ZNScrollView* v, QPointF velocity, QPointF* target)
{
    LV_PASS(scrollViewWillEndDragging(v, velocity, target))
}
void TableViewReceiver::scrollViewDidEndDragging(ZNScrollView* v, bool decelerate)
{
    LV_PASS(scrollViewDidEndDragging(v, decelerate))
}
void TableViewReceiver::scrollViewWillBeginDecelerating(ZNScrollView* v)
{
    LV_PASS(scrollViewWillBeginDecelerating(v))
}
void TableViewReceiver::scrollViewDidEndDecelerating(ZNScrollView* v)
{
    LV_PASS(scrollViewDidEndDecelerating(v))
}
void TableViewReceiver::scrollViewDidEndScrollingAnimation(ZNScrollView* v)
{
    LV_PASS(scrollViewDidEndScrollingAnimation(v))
}
void TableViewReceiver::scrollViewWillBeginZooming(ZNScrollView* v)
{
    LV_PASS(scrollViewWillBeginZooming(v))
}
void TableViewReceiver::scrollViewDidEndZooming(ZNScrollView* v, double scale)
{
    LV_PASS(scrollViewDidEndZooming(v, scale))
}
void TableViewReceiver::scrollViewDidScrollToTop(ZNScrollView* v){LV_PASS(scrollViewDidScrollToTop(v))}
#undef LV_PASS

std::optional<bool> TableViewReceiver::scrollViewShouldScrollToTop(ZNScrollView* v)
{
    // The inner test asks whether there is an answer, not whether it is true, so a delegate's
    // false is returned as false.
    if (ZNTableViewDelegate* d = delegate(); d && d != this)
        if (auto a = d->scrollViewShouldScrollToTop(v)) return a;
    return true;
}

}  // namespace lv::community
