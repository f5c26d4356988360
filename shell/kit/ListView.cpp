/*
 * Turns scroll bar and mouse events into refresh and load-more requests, and draws the texts that
 * go with them. Scrolling runs checkLoadMore and updateFooter; a drag runs dragBy, and the release
 * decides whether to ask for a refresh. refreshing_ and loadingMore_ hold back further requests,
 * so the screen must answer with endRefreshing, or with endLoadingMore or stopLoadingMore, before
 * the same request can come again.
 */
#include "kit/ListView.h"

#include "kit/Assets.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace lv::kit {

namespace {
constexpr int kFooterHeight = 27;
}

ListView::ListView(QWidget* parent) : QListView(parent)
{
    // Makes scroll bar values pixels rather than rows, which loadMoreMargin is compared with.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    footer_ = new QLabel(this);
    footer_->setAlignment(Qt::AlignCenter);
    footer_->setStyleSheet(QStringLiteral("QLabel{color:#808080;background:transparent;font-size:13px;}"));
    footer_->hide();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        checkLoadMore();
        updateFooter();
    });
    // Added rows or a resize can bring the end near without moving the scroll value, so range
    // changes are checked too.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        checkLoadMore();
        updateFooter();
    });
}

QString ListView::headerText() const
{
    if (refreshing_) return kit::tr(QStringLiteral("正在加载中..."));
    if (pull_ >= pullThreshold) return kit::tr(QStringLiteral("松开立即刷新"));
    return kit::tr(QStringLiteral("下拉可以刷新"));
}

QString ListView::footerText() const
{
    if (loadingMore_) return kit::tr(QStringLiteral("正在加载中..."));
    switch (stopReason_) {
    case -1:
        return {};
    case NoMore:
        return kit::tr(QStringLiteral("没有更多内容，见底啦！"));
    case NetworkError:
        return kit::tr(QStringLiteral("网络连接出错了, 上拉继续刷新！"));
    default:
        return kit::tr(QStringLiteral("上拉刷新列表"));
    }
}

bool ListView::isFooterShown() const
{
    // isHidden rather than isVisible: the answer then doesn't depend on the list itself being on
    // screen.
    return !footer_->isHidden();
}

// The footer has a strip of its own under the rows from the first load-more
// on, so showing it never moves the rows; its text shows while the end of the
// list is in view.
void ListView::updateFooter()
{
    if (!loadingMore_ && stopReason_ < 0) return;
    // New margins resize the viewport, which can lead back here through resizeEvent; the
    // comparison stops that from repeating.
    if (viewportMargins().bottom() != kFooterHeight) setViewportMargins(0, 0, 0, kFooterHeight);
    footer_->setGeometry(0, height() - kFooterHeight, width(), kFooterHeight);
    footer_->setText(footerText());
    const QScrollBar* sb = verticalScrollBar();
    footer_->setVisible(sb->value() >= sb->maximum());
}

void ListView::resizeEvent(QResizeEvent* e)
{
    QListView::resizeEvent(e);
    updateFooter();
}

void ListView::checkLoadMore()
{
    if (!loadMoreSupported || loadingMore_ || !model() || model()->rowCount() == 0) return;
    QScrollBar* sb = verticalScrollBar();
    // A list that fits its view has maximum 0 and doesn't ask. With maximum 900 and margin 100,
    // the request goes out from value 800 on.
    if (sb->maximum() > 0 && sb->maximum() - sb->value() <= loadMoreMargin) {
        // Set before the signal, so rows added inside the handler can't trigger a second request.
        loadingMore_ = true;
        updateFooter();
        emit loadMoreRequested();
    }
}

void ListView::startLoading(bool nextPage)
{
    if (nextPage) {
        loadingMore_ = true;
        updateFooter();
        return;
    }
    pull_ = 0;
    viewport()->update();
}

void ListView::endRefreshing()
{
    // Also hides the header, as release has already put pull_ back to 0.
    refreshing_ = false;
    timeText_ = kit::tr(QStringLiteral("上次刷新时间: %1")).arg(kit::tr(QStringLiteral("刚刚")));
    viewport()->update();
}

void ListView::endLoadingMore()
{
    stopLoadingMore(MoreToCome);
}

void ListView::stopLoadingMore(int reason)
{
    loadingMore_ = false;
    stopReason_ = reason;
    updateFooter();
}

void ListView::dragBy(int dy)
{
    if (verticalScrollBar()->value() > 0) {
        pull_ = 0;
        return;
    }
    // An upward drag has a negative dy and counts as no pull.
    pull_ = qMax(0, dy);
    viewport()->update();
}

void ListView::release()
{
    // A pull of 46 is enough, 45 is not. The flag is set before the signal, so a handler may call
    // endRefreshing at once.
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
    // The header is painted over the rows, after them; nothing is moved to make room for it.
    if (pull_ <= 0 && !refreshing_) return;
    QPainter p(viewport());
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(QColor(0x80, 0x80, 0x80));
    if (refreshing_ || timeText_.isEmpty()) {
        p.drawText(QRect(0, 0, viewport()->width(), 30), Qt::AlignCenter, headerText());
        return;
    }
    p.drawText(QRect(0, 0, viewport()->width(), 16), Qt::AlignHCenter | Qt::AlignBottom, headerText());
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(QColor(0xb2, 0xb2, 0xb2));
    p.drawText(QRect(0, 17, viewport()->width(), 12), Qt::AlignHCenter | Qt::AlignTop, timeText_);
}

}  // namespace lv::kit
