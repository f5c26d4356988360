#pragma once
// A list over QListView with the two gestures the feed screens use:
// pulling the list down past its top by `pullThreshold` points asks for a
// refresh, and scrolling to within `loadMoreMargin` of the end asks for more.
// Each request is signalled once until the screen ends it. The header over
// the list's top and the footer under its last row say what the gesture does
// and why loading more stopped, in the user's language.
#include <QListView>

class QLabel;

namespace lv::kit {

class ListView : public QListView {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);

    int pullThreshold = 46;
    int loadMoreMargin = 100;
    // A list without pages never asks for more and shows no footer.
    bool loadMoreSupported = true;

    // Why loading more stopped; the footer says it.
    enum LoadMoreStop { MoreToCome = 0, Cancelled = 1, NoMore = 2, NetworkError = 3 };

    bool isRefreshing() const { return refreshing_; }
    bool isLoadingMore() const { return loadingMore_; }
    void endRefreshing();
    void endLoadingMore();
    // A load the screen started itself: for the first page the header stays
    // at rest (unless a pull's refresh runs); for a later page the footer
    // says it is loading.
    void startLoading(bool nextPage);
    void stopLoadingMore(int reason);
    // The header's texts: what releasing now does (or that a refresh runs),
    // and when the list was last refreshed (empty before the first refresh).
    QString headerText() const;
    QString timeText() const { return timeText_; }
    // The footer's text ("" before the first load-more) and whether it shows
    // (only while the end of the list is in view).
    QString footerText() const;
    bool isFooterShown() const;
    // The pull distance the last drag reached (points).
    int pullDistance() const { return pull_; }

    // The gesture steps, also driven by tests: a drag that moved the list
    // `dy` points down while at its top, then the release.
    void dragBy(int dy);
    void release();

signals:
    void refreshRequested();
    void loadMoreRequested();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void checkLoadMore();
    void updateFooter();
    bool refreshing_ = false, loadingMore_ = false;
    int stopReason_ = -1;  // none until the first load-more
    QString timeText_;
    QLabel* footer_ = nullptr;
    int pull_ = 0;
    int pressY_ = -1;
};

}  // namespace lv::kit
