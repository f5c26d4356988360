#pragma once
// The pull-to-refresh header and load-more footer of the community's tables,
// as state without widgets: the header view (LVRefreshTableHeaderView) draws
// it, tests drive it with a fake table. The owner feeds the table's scroll
// events and its loading starts and ends; the delegate is asked for a reload
// (pulled down past 46 points and released) or for more (the end of the
// content within 100 points).
#include "content/services/ReceiverProtocols.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <optional>

class QWidget;

namespace lv::community {

class RefreshHeaderModel;

class LVRefreshTableViewDelegate {
public:
    virtual ~LVRefreshTableViewDelegate() = default;
    // true: reload from the first page; false: the next page.
    virtual void refreshTableViewData(RefreshHeaderModel* header, bool clearOld) = 0;
    // Optional questions: nullopt means "not answered".
    virtual std::optional<bool> canRefresh(RefreshHeaderModel*) { return std::nullopt; }
    virtual std::optional<bool> canLoadMore(RefreshHeaderModel*) { return std::nullopt; }
    virtual std::optional<bool> loadMoreSupported(RefreshHeaderModel*) { return std::nullopt; }
    // Footer views of the delegate's own for the loading phase and for the
    // stopped phase (with its reason); null means the built-in footer. The
    // delegate keeps owning them; the header only shows and places them.
    virtual QWidget* beginDragupView(RefreshHeaderModel*) { return nullptr; }
    virtual QWidget* endDragupView(RefreshHeaderModel*, int reason)
    {
        Q_UNUSED(reason);
        return nullptr;
    }
};

// Load-more stop reasons.
enum LoadMoreStop : int32_t {
    kLoadMoreMayGoOn = 0,
    kLoadMoreCancelled = 1,
    kLoadMoreNoMore = 2,
    kLoadMoreNetworkError = 3,
};

class RefreshHeaderModel : public QObject {
    Q_OBJECT
public:
    static constexpr double kPullThreshold = 46;
    static constexpr double kLoadMoreDistance = 100;
    static constexpr double kFooterHeight = 27;
    static constexpr double kTopHeight = 30;

    explicit RefreshHeaderModel(QObject* parent = nullptr);

    void setDelegate(LVRefreshTableViewDelegate* d) { delegate_ = d; }
    // The header's size (130 x table height - 16); the footer is as wide.
    void setSize(QSizeF size) { size_ = size; }
    QSizeF size() const { return size_; }

    // 0 pull to refresh, 1 release to refresh, 2 loading.
    int loadState() const { return loadState_; }
    void setLoadState(int state);
    QString tipText() const;
    QString timeText() const { return timeText_; }
    bool topShown() const { return topShown_; }
    bool footerShown() const { return footerShown_; }
    bool footerSpinning() const { return footerSpinning_; }
    QString footerText() const { return footerText_; }
    QRectF footerFrame() const { return footerFrame_; }
    // The footer view a delegate supplied that is now in use (null: the
    // built-in footer), and the size of the footer in use.
    QWidget* currentFooter() const { return currentFooter_; }
    QSizeF footerSize() const;
    static QString stopText(int reason);

    // Scroll feed.
    void refreshScrollViewWillBeginDragging(ZNScrollView* table);
    void refreshScrollViewDidScroll(ZNScrollView* table);
    void refreshScrollViewDidEndDragging(ZNScrollView* table, bool decelerate);
    // Loading feed.
    void startLoading(ZNScrollView* table);
    void refreshLastUpdatedState(ZNScrollView* table, bool needRefreshTime);
    void startLoadingMore(ZNScrollView* table);
    void stopLoadingMore(ZNScrollView* table, int reason);

signals:
    void changed();

private:
    bool supportRefresh();
    void updateBottomBar(ZNScrollView* table);
    void updateScrollView(ZNScrollView* table);
    void placeFooter(ZNScrollView* table);
    void beginDragupView();
    void endDragupView(int reason);
    void useFooter(QWidget* footer);

    LVRefreshTableViewDelegate* delegate_ = nullptr;
    QSizeF size_{130, 100};
    int loadState_ = 0;
    QString timeText_;
    bool topShown_ = false;
    bool footerShown_ = false;
    bool footerSpinning_ = false;
    bool loadingMore_ = false;  // between the loading and the stopped phase
    QPointer<QWidget> currentFooter_;
    QString footerText_;
    QRectF footerFrame_;
};

}  // namespace lv::community
