#pragma once
// A list over QListView with the two gestures the feed screens use:
// pulling the list down past its top by `pullThreshold` points asks for a
// refresh, and scrolling to within `loadMoreMargin` of the end asks for more.
// Each request is signalled once until the screen ends it.
#include <QListView>

namespace lv::kit {

class ListView : public QListView {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);

    int pullThreshold = 60;
    int loadMoreMargin = 40;

    bool isRefreshing() const { return refreshing_; }
    bool isLoadingMore() const { return loadingMore_; }
    void endRefreshing();
    void endLoadingMore();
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

private:
    void checkLoadMore();
    bool refreshing_ = false, loadingMore_ = false;
    int pull_ = 0;
    int pressY_ = -1;
};

}  // namespace lv::kit
