#pragma once
// The task-bound table source: the model and scroll delegate of one table,
// bound to at most one server task at a time. A concrete source supplies the
// requests (onLoad for the first page, onLoadMore for the next), its rows and
// what to do with a page that arrived; this class owns the task binding, the
// load flags, the state reports to its ReceiverDelegate, pausing and resuming
// with the scroll position, and the routing of table calls and scroll
// callbacks (to `delegate` when it takes them, else to the table).
//
// States: idle; loading (one task bound, isLoading for a first page or
// isLoadingMore for a next page); paused (a dropped task is remembered and
// asked again by resume). Reports: 0 a load started, 1 / 2 a first page
// finished / failed, was removed or stopped, 3 / 4 the same for a next page.
//
// A start that replaces a running load does not report the replaced load's
// end; when it binds no task at all, the replaced load ends with its failure
// report, so no load ever counts as running without a bound task (a start or
// more that queues nothing leaves the flags clear and reports nothing).
// Main thread only.
#include "content/services/LumviResourceReceiver.h"
#include "content/services/ReceiverProtocols.h"

#include <QPointer>

#include <optional>

namespace lv::community {

// A weakly held interface: cleared when the object behind it (a QObject) is
// destroyed; an interface that is no QObject is trusted to be unset by its owner.
template <class T> class WeakInterface {
public:
    WeakInterface() = default;
    void set(T* p)
    {
        ptr_ = p;
        guard_ = dynamic_cast<QObject*>(p);
        guarded_ = guard_ != nullptr;
    }
    T* get() const { return guarded_ && !guard_ ? nullptr : ptr_; }

private:
    T* ptr_ = nullptr;
    QPointer<QObject> guard_;
    bool guarded_ = false;
};

class TableViewReceiver : public LumviResourceReceiver, public ZNTableViewDelegate {
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
public:
    // viewController: the owning screen (any QObject; held weakly).
    TableViewReceiver(server::LVSManager* manager, const QString& author, QObject* viewController = nullptr,
                      QObject* parent = nullptr);
    ~TableViewReceiver() override;

    bool start() override;
    void stop() override;
    bool canMore() override { return mTaskId < 1; }
    bool more() override;
    void pause() override;
    void resume() override;

    int count() const { return count_; }
    void setCount(int n);
    QObject* viewController() const { return viewController_; }
    ZNTableViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(ZNTableViewDelegate* d) { delegate_.set(d); }
    ReceiverDelegate* stateDelegate() const { return stateDelegate_.get(); }
    void setStateDelegate(ReceiverDelegate* d) { stateDelegate_.set(d); }
    // The table this source feeds (the screen's adapter; weak like the others).
    void setTableView(ZNTableView* table) { table_.set(table); }
    ZNTableView* tableView() const { return table_.get(); }

    bool isFirstLoading() const { return isFirstLoading_; }
    bool isLoading() const { return isLoading_; }
    bool isLoadingMore() const { return isLoadingMore_; }
    virtual bool hasMoreItems() const { return false; }
    virtual bool loadMoreSupported() const { return false; }
    const std::optional<server::LVError>& lastError() const { return lastError_; }

    // Inspection (tests, screens).
    int32_t boundTaskId() const { return mTaskId; }
    int32_t loadingReference() const { return mLoadingRerence; }
    bool isPaused() const { return mPaused; }

    // Table calls: to the delegate when it takes them, else to the table,
    // else nowhere.
    bool reloadData() override;
    bool insertSections(const QList<int>& s, int a) override;
    bool deleteSections(const QList<int>& s, int a) override;
    bool reloadSections(const QList<int>& s, int a) override;
    bool insertRowsAtIndexPaths(const QList<IndexPath>& r, int a) override;
    bool deleteRowsAtIndexPaths(const QList<IndexPath>& r, int a) override;
    bool reloadRowsAtIndexPaths(const QList<IndexPath>& r, int a) override;
    // The delegate's offset when it answers, else the table's, else (0, 0).
    std::optional<QPointF> contentOffset() override;
    bool setContentOffset(QPointF offset, bool animated) override;

    // Scroll callbacks of the table, passed to the delegate (never the table).
    void scrollViewDidScroll(ZNScrollView* v) override;
    void scrollViewDidZoom(ZNScrollView* v) override;
    void scrollViewWillBeginDragging(ZNScrollView* v) override;
    void scrollViewWillEndDragging(ZNScrollView* v, QPointF velocity, QPointF* target) override;
    void scrollViewDidEndDragging(ZNScrollView* v, bool decelerate) override;
    void scrollViewWillBeginDecelerating(ZNScrollView* v) override;
    void scrollViewDidEndDecelerating(ZNScrollView* v) override;
    void scrollViewDidEndScrollingAnimation(ZNScrollView* v) override;
    void scrollViewWillBeginZooming(ZNScrollView* v) override;
    void scrollViewDidEndZooming(ZNScrollView* v, double scale) override;
    // The delegate's answer, or true.
    std::optional<bool> scrollViewShouldScrollToTop(ZNScrollView* v) override;
    void scrollViewDidScrollToTop(ZNScrollView* v) override;

signals:
    void countChanged(int count);

protected:
    // Hooks of the concrete sources: queue a request through the manager and
    // answer its task id (below 1: nothing queued).
    virtual int32_t onLoad() { return -1; }
    virtual int32_t onLoadMore() { return -1; }
    virtual void onStop() {}
    // Before the flags change: isLoading / isLoadingMore still tell which load ended.
    virtual void onLoadCompleted(const server::LVSTaskResponsePtr& response, const server::LVSTaskRequestPtr& request)
    {
        Q_UNUSED(response);
        Q_UNUSED(request);
    }
    virtual void onLoadCancelled(const server::LVSTaskRequestPtr& request) { Q_UNUSED(request); }
    // Every state report; an override may filter.
    virtual void onStateDelegate(int32_t state);

    void OnTaskRemoved(const server::LVSTaskPtr& task) override;
    void OnTaskCompleted(const server::LVSTaskPtr& task, const server::LVSTaskResponsePtr& response) override;

private:
    // Forgets the bound task, then asks the manager to remove it (its removal
    // notice, posted inside, then matches nothing).
    void dropBoundTask();

    int32_t mTaskId = -1;
    // Depth of start calls under way: a stop inside a start does not report.
    int32_t mLoadingRerence = 0;
    bool mPaused = false;
    bool mTaskPaused = false;
    QPointF mContentOffset;
    int count_ = 0;
    QPointer<QObject> viewController_;
    WeakInterface<ZNTableViewDelegate> delegate_;
    WeakInterface<ReceiverDelegate> stateDelegate_;
    WeakInterface<ZNTableView> table_;
    bool isFirstLoading_ = true;
    bool isLoading_ = false;
    bool isLoadingMore_ = false;
    std::optional<server::LVError> lastError_;
};

}  // namespace lv::community
