#pragma once
// What a list source talks to besides its server tasks: the table it feeds
// (ZNScrollView / ZNTableView, implemented by the screen's table adapter and
// by fakes in tests), the object that takes its table updates and scroll
// callbacks instead of the table (ZNTableViewDelegate: the screen, or an
// outer source), and the one that hears its loading states (ReceiverDelegate).
// Optional calls answer "not handled" (false / nullopt) by default.
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <optional>

namespace lv::community {

// ReceiverState codes.
enum ReceiverState : int32_t {
    kReceiverLoadStarted = 0,   // a first-page or next-page load started
    kReceiverLoadFinished = 1,  // first page finished without error
    kReceiverLoadFailed = 2,    // first page failed, was removed or stopped
    kReceiverMoreFinished = 3,  // next page finished without error
    kReceiverMoreFailed = 4,    // next page failed, was removed or stopped
};

// Row animations of the table calls.
enum RowAnimation : int32_t { kRowAnimationFade = 0, kRowAnimationMiddle = 6 };

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

// A scrolling view as the sources and the refresh header see it (points).
class ZNScrollView {
public:
    virtual ~ZNScrollView() = default;
    virtual QPointF contentOffset() const = 0;
    virtual void setContentOffset(QPointF offset, bool animated) = 0;
    virtual QSizeF contentSize() const { return {}; }
    virtual QSizeF boundsSize() const { return {}; }
    virtual bool isDragging() const { return false; }
    virtual void setContentInset(QMarginsF inset, double seconds) { (void)inset, (void)seconds; }
};

// The table a source feeds; the Qt views follow the source's model signals
// themselves, so these calls only add what a table does beyond that.
class ZNTableView : public ZNScrollView {
public:
    virtual void reloadData() {}
    virtual void insertRows(const QList<IndexPath>& rows, int animation) { (void)rows, (void)animation; }
    virtual void deleteRows(const QList<IndexPath>& rows, int animation) { (void)rows, (void)animation; }
    virtual void reloadRows(const QList<IndexPath>& rows, int animation) { (void)rows, (void)animation; }
    virtual void insertSections(const QList<int>& sections, int animation) { (void)sections, (void)animation; }
    virtual void deleteSections(const QList<int>& sections, int animation) { (void)sections, (void)animation; }
    virtual void reloadSections(const QList<int>& sections, int animation) { (void)sections, (void)animation; }
};

class ReceiverDelegate {
public:
    virtual ~ReceiverDelegate() = default;
    virtual void receiverStatechanged(int32_t state) = 0;
};

// Takes a source's table calls and scroll callbacks; a call answered false
// (the default) goes to the source's table instead.
class ZNTableViewDelegate {
public:
    virtual ~ZNTableViewDelegate() = default;
    // ZNScrollViewDelegate
    virtual std::optional<QPointF> contentOffset() { return std::nullopt; }
    virtual bool setContentOffset(QPointF offset, bool animated) { return (void)offset, (void)animated, false; }
    // table updates
    virtual bool reloadData() { return false; }
    virtual bool insertSections(const QList<int>& s, int a) { return (void)s, (void)a, false; }
    virtual bool deleteSections(const QList<int>& s, int a) { return (void)s, (void)a, false; }
    virtual bool reloadSections(const QList<int>& s, int a) { return (void)s, (void)a, false; }
    virtual bool insertRowsAtIndexPaths(const QList<IndexPath>& r, int a) { return (void)r, (void)a, false; }
    virtual bool deleteRowsAtIndexPaths(const QList<IndexPath>& r, int a) { return (void)r, (void)a, false; }
    virtual bool reloadRowsAtIndexPaths(const QList<IndexPath>& r, int a) { return (void)r, (void)a, false; }
    // scroll callbacks, passed on by a source acting as the table's delegate
    virtual void scrollViewDidScroll(ZNScrollView* v) { (void)v; }
    virtual void scrollViewDidZoom(ZNScrollView* v) { (void)v; }
    virtual void scrollViewWillBeginDragging(ZNScrollView* v) { (void)v; }
    virtual void scrollViewWillEndDragging(ZNScrollView* v, QPointF velocity, QPointF* targetOffset)
    {
        (void)v, (void)velocity, (void)targetOffset;
    }
    virtual void scrollViewDidEndDragging(ZNScrollView* v, bool decelerate) { (void)v, (void)decelerate; }
    virtual void scrollViewWillBeginDecelerating(ZNScrollView* v) { (void)v; }
    virtual void scrollViewDidEndDecelerating(ZNScrollView* v) { (void)v; }
    virtual void scrollViewDidEndScrollingAnimation(ZNScrollView* v) { (void)v; }
    virtual void scrollViewWillBeginZooming(ZNScrollView* v) { (void)v; }
    virtual void scrollViewDidEndZooming(ZNScrollView* v, double scale) { (void)v, (void)scale; }
    virtual std::optional<bool> scrollViewShouldScrollToTop(ZNScrollView* v) { return (void)v, std::nullopt; }
    virtual void scrollViewDidScrollToTop(ZNScrollView* v) { (void)v; }
};

}  // namespace lv::community
