/*
 * Turns mouse drags into scrolling and, at the top, into a pull that opens a gap above the rows. A
 * press starts the drag, moves feed dragBy and the release ends it. The gap is a viewport margin,
 * the larger of the pull and the top inset. Scroll bar moves and pull changes both end in
 * didScroll, so the delegate hears of either.
 */
#include "social/CommunityTableView.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace lv::community {

CommunityTableView::CommunityTableView(QWidget* parent) : QListView(parent)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(false);
    // transparent: the refresh header behind shows through
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
}

QPointF CommunityTableView::contentOffset() const
{
    // Negative while a gap is open: with the bar at 0, a pull of 60 and a top inset of 50 this
    // gives -60.
    return {0, verticalScrollBar()->value() - std::max(pull_, inset_.top())};
}

void CommunityTableView::setContentOffset(QPointF offset, bool animated)
{
    Q_UNUSED(animated);
    verticalScrollBar()->setValue(int(std::max(0.0, offset.y())));
}

QSizeF CommunityTableView::contentSize() const
{
    // rows that changed are laid out first
    const_cast<CommunityTableView*>(this)->executeDelayedItemsLayout();
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (rows == 0) return {double(width()), 0};
    const QRect last = visualRect(model()->index(rows - 1, 0, rootIndex()));
    // visualRect is relative to the viewport, so the scrolled distance is added back;
    // QRect::bottom() lies one short of the edge, hence the 1.
    return {double(width()), double(last.bottom() + 1 + verticalScrollBar()->value())};
}

void CommunityTableView::setContentInset(QMarginsF inset, double seconds)
{
    Q_UNUSED(seconds);
    inset_ = inset;
    applyMargins();
}

void CommunityTableView::applyMargins()
{
    setViewportMargins(0, int(std::max(pull_, inset_.top())), 0, int(inset_.bottom()));
}

void CommunityTableView::didScroll()
{
    if (scrollDelegate_) scrollDelegate_->scrollViewDidScroll(this);
}

void CommunityTableView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    didScroll();
}

void CommunityTableView::beginDrag()
{
    dragging_ = true;
    if (scrollDelegate_) scrollDelegate_->scrollViewWillBeginDragging(this);
}

void CommunityTableView::dragBy(double dy)
{
    QScrollBar* bar = verticalScrollBar();
    // At the top an upward drag closes an open pull before it scrolls rows: from a pull of 30, a
    // dy of -10 leaves 20.
    if (bar->value() == 0 && (dy > 0 || pull_ > 0)) {
        pull_ = std::clamp(pull_ + dy, 0.0, 200.0);
        applyMargins();
        didScroll();
    } else {
        bar->setValue(bar->value() - int(dy));
    }
}

void CommunityTableView::endDrag()
{
    dragging_ = false;
    // Told before the pull is cleared, so the delegate still reads the pulled offset, and an inset
    // it sets now remains when the pull goes.
    if (scrollDelegate_) scrollDelegate_->scrollViewDidEndDragging(this, false);
    if (pull_ > 0) {
        pull_ = 0;
        applyMargins();
        didScroll();
    }
}

void CommunityTableView::mousePressEvent(QMouseEvent* e)
{
    pressY_ = lastY_ = e->position().y();
    moved_ = false;
    beginDrag();
    QListView::mousePressEvent(e);
}

void CommunityTableView::mouseMoveEvent(QMouseEvent* e)
{
    const double y = e->position().y();
    // Less than 6 pixels still counts as a tap; lastY_ stays at the press, so the first step
    // carries the whole travel.
    if (!moved_ && std::abs(y - pressY_) < 6) return;
    moved_ = true;
    dragBy(y - lastY_);
    lastY_ = y;
}

void CommunityTableView::mouseReleaseEvent(QMouseEvent* e)
{
    endDrag();
    // a tap picks the row; a drag does not
    if (!moved_) QListView::mouseReleaseEvent(e);
}

}  // namespace lv::community
