#pragma once
// The community's table: a transparent list over the refresh header behind
// it, which can be pulled down past its top and keeps the insets the header
// asks for. It is the ZNTableView of its list source and passes its scroll
// callbacks to its scroll delegate (the source, which passes them to the
// screen). Mouse: drag to scroll or pull, the wheel scrolls, a click picks a row.
#include "content/services/ReceiverProtocols.h"

#include <QListView>

namespace lv::community {

class CommunityTableView : public QListView, public ZNTableView {
    Q_OBJECT
public:
    explicit CommunityTableView(QWidget* parent = nullptr);

    void setScrollDelegate(ZNTableViewDelegate* d) { scrollDelegate_ = d; }

    QPointF contentOffset() const override;
    void setContentOffset(QPointF offset, bool animated) override;
    QSizeF contentSize() const override;
    QSizeF boundsSize() const override { return QSizeF(size()); }
    bool isDragging() const override { return dragging_; }
    void setContentInset(QMarginsF inset, double seconds) override;
    QMarginsF contentInset() const { return inset_; }

    // The gesture steps, also driven by tests and the screenshot tool.
    void beginDrag();
    void dragBy(double dy);
    void endDrag();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void applyMargins();
    void didScroll();

    ZNTableViewDelegate* scrollDelegate_ = nullptr;
    QMarginsF inset_;
    double pull_ = 0;
    bool dragging_ = false;
    double pressY_ = 0, lastY_ = 0;
    bool moved_ = false;
};

}  // namespace lv::community
