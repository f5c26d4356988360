#include "kit/ListView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace lv::kit {

ListView::ListView(QWidget* parent) : QListView(parent)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkLoadMore(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkLoadMore(); });
}

void ListView::checkLoadMore()
{
    if (loadingMore_ || !model() || model()->rowCount() == 0) return;
    QScrollBar* sb = verticalScrollBar();
    if (sb->maximum() > 0 && sb->maximum() - sb->value() <= loadMoreMargin) {
        loadingMore_ = true;
        emit loadMoreRequested();
    }
}

void ListView::endRefreshing()
{
    refreshing_ = false;
    viewport()->update();
}

void ListView::endLoadingMore()
{
    loadingMore_ = false;
}

void ListView::dragBy(int dy)
{
    if (verticalScrollBar()->value() > 0) {
        pull_ = 0;
        return;
    }
    pull_ = qMax(0, dy);
    viewport()->update();
}

void ListView::release()
{
    if (pull_ >= pullThreshold && !refreshing_) {
        refreshing_ = true;
        emit refreshRequested();
    }
    pull_ = 0;
    viewport()->update();
}

void ListView::mousePressEvent(QMouseEvent* e)
{
    pressY_ = int(e->position().y());
    QListView::mousePressEvent(e);
}

void ListView::mouseMoveEvent(QMouseEvent* e)
{
    if (pressY_ >= 0) dragBy(int(e->position().y()) - pressY_);
    QListView::mouseMoveEvent(e);
}

void ListView::mouseReleaseEvent(QMouseEvent* e)
{
    if (pressY_ >= 0) release();
    pressY_ = -1;
    QListView::mouseReleaseEvent(e);
}

void ListView::paintEvent(QPaintEvent* e)
{
    QListView::paintEvent(e);
    if (pull_ <= 0 && !refreshing_) return;
    QPainter p(viewport());
    p.setPen(QColor(0x99, 0x99, 0x99));
    const QString text = refreshing_              ? tr("Loading...")
                         : pull_ >= pullThreshold ? tr("Release to refresh")
                                                  : tr("Pull to refresh");
    p.drawText(QRect(0, 0, viewport()->width(), 30), Qt::AlignCenter, text);
}

}  // namespace lv::kit
