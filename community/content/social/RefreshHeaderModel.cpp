/*
 * Turns a table's scroll events and its owner's loading calls into the state of a pull-to-refresh
 * header and a load-more footer. Scrolling moves that state and may ask the delegate for more
 * rows, releasing the table may ask it for a reload, and the owner reports the end through
 * refreshLastUpdatedState() or stopLoadingMore(). Both paths meet in updateScrollView(), which
 * makes room in the table for what is shown. Views follow through changed().
 */
#include "social/RefreshHeaderModel.h"

#include "common/StringHelper.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QDateTime>
#include <QWidget>

namespace lv::community {

namespace {
QString text(const char* utf8)
{
    return kit::tr(QString::fromUtf8(utf8));
}
}  // namespace

RefreshHeaderModel::RefreshHeaderModel(QObject* parent) : QObject(parent)
{
    footerText_ = stopText(kLoadMoreNoMore);
}

QString RefreshHeaderModel::stopText(int reason)
{
    switch (reason) {
    case kLoadMoreNoMore:
        return text("没有更多内容，见底啦！");
    case kLoadMoreNetworkError:
        return text("网络连接出错了, 上拉继续刷新！");
    default:
        return text("上拉刷新列表");
    }
}

QString RefreshHeaderModel::tipText() const
{
    switch (loadState_) {
    case 1:
        return text("松开立即刷新");
    case 2:
        return text("正在加载中...");
    default:
        return text("下拉可以刷新");
    }
}

void RefreshHeaderModel::setLoadState(int state)
{
    loadState_ = state;
    emit changed();
}

bool RefreshHeaderModel::supportRefresh()
{
    // No delegate, or a delegate that does not answer, counts as yes; an explicit false turns
    // pulling off.
    return !delegate_ || delegate_->canRefresh(this).value_or(true);
}

void RefreshHeaderModel::updateScrollView(ZNScrollView* table)
{
    if (!table) return;
    // While loading, the top inset of 46 holds the header's strip open, which the table would
    // otherwise cover again. The bottom inset leaves room to scroll the footer into view.
    table->setContentInset(
        QMarginsF(0, loadState_ == 2 ? kPullThreshold : 0, 0, footerShown_ ? footerSize().height() : 0),
        kit::duration(200) / 1000.0);
}

void RefreshHeaderModel::placeFooter(ZNScrollView* table)
{
    // (the end resting exactly at the bottom edge counts: a table that does
    // not bounce stops there)
    const bool endInView =
        table && table->contentSize().height() <= table->contentOffset().y() + table->boundsSize().height();
    if (endInView) {
        const QSizeF footer = footerSize();
        // The frame is relative to the visible area: with a content height of 500 and an offset of
        // 100 the footer starts at 500 - 100 - 8 = 392. It has to be placed again when the table
        // scrolls.
        footerFrame_ =
            QRectF((size_.width() - footer.width()) / 2, table->contentSize().height() - table->contentOffset().y() - 8,
                   footer.width(), footer.height());
        footerShown_ = true;
    } else {
        footerShown_ = false;
    }
    updateScrollView(table);
    emit changed();
}

QSizeF RefreshHeaderModel::footerSize() const
{
    if (currentFooter_) return currentFooter_->size();
    return QSizeF(size_.width(), kFooterHeight);
}

void RefreshHeaderModel::useFooter(QWidget* footer)
{
    // Staying with the same footer, also from built-in to built-in, keeps it shown.
    if (footer == currentFooter_) return;
    // the newly chosen footer starts hidden until it is placed
    currentFooter_ = footer;
    footerShown_ = false;
}

void RefreshHeaderModel::beginDragupView()
{
    loadingMore_ = true;
    useFooter(delegate_ ? delegate_->beginDragupView(this) : nullptr);
    // Spinner and text belong to the built-in footer, so a delegate's view leaves them as they
    // were.
    if (currentFooter_) return;
    footerSpinning_ = true;
    footerText_ = text("正在加载中...");
}

void RefreshHeaderModel::endDragupView(int reason)
{
    loadingMore_ = false;
    useFooter(delegate_ ? delegate_->endDragupView(this, reason) : nullptr);
    if (currentFooter_) return;
    footerSpinning_ = false;
    footerText_ = stopText(reason);
}

void RefreshHeaderModel::updateBottomBar(ZNScrollView* table)
{
    const auto supported = delegate_ ? delegate_->loadMoreSupported(this) : std::nullopt;
    if (supported.has_value() && !*supported) return;
    // With 1000 points of content in a 400 point table, loading starts once the offset passes 500.
    if (table->contentOffset().y() + table->boundsSize().height() > table->contentSize().height() - kLoadMoreDistance) {
        const auto can = delegate_ ? delegate_->canLoadMore(this) : std::nullopt;
        if (can.has_value() && !*can) {
            // A page still loading keeps its footer until the owner stops it
            // (it is no "end of the list").
            if (!loadingMore_) endDragupView(kLoadMoreNoMore);
        } else {
            // The loading phase starts before the delegate is asked, so a delegate that stops it
            // at once is not overwritten by a late start. Further scroll events in range ask
            // again, so canLoadMore() is where a repeat is held back.
            beginDragupView();
            if (delegate_) delegate_->refreshTableViewData(this, false);
        }
    }
    placeFooter(table);
}

void RefreshHeaderModel::refreshScrollViewDidScroll(ZNScrollView* table)
{
    if (!table) return;
    const double y = table->contentOffset().y();
    if (supportRefresh()) {
        if (table->isDragging() && loadState_ != 2) {
            // A pull of exactly 46 keeps the previous state here, though a release at that point
            // does reload.
            if (y > -kPullThreshold && y < 0)
                loadState_ = 0;
            else if (y < -kPullThreshold)
                loadState_ = 1;
        }
        topShown_ = y <= 0;
    }
    updateBottomBar(table);
    emit changed();
}

void RefreshHeaderModel::refreshScrollViewWillBeginDragging(ZNScrollView* table)
{
    Q_UNUSED(table);
    if (loadState_ != 2) setLoadState(0);
}

void RefreshHeaderModel::refreshScrollViewDidEndDragging(ZNScrollView* table, bool decelerate)
{
    Q_UNUSED(decelerate);
    if (!table) return;
    if (supportRefresh() && table->contentOffset().y() <= -kPullThreshold && loadState_ != 2 && delegate_) {
        // State and inset are set before the call, so a delegate that finishes within it can reset
        // both.
        setLoadState(2);
        updateScrollView(table);
        delegate_->refreshTableViewData(this, true);
    }
    const auto supported = delegate_ ? delegate_->loadMoreSupported(this) : std::nullopt;
    if (supported.has_value() && !*supported) {
        footerShown_ = false;
        updateScrollView(table);
        emit changed();
    } else if (footerShown_ || loadingMore_) {
        placeFooter(table);
    }
}

void RefreshHeaderModel::startLoading(ZNScrollView* table)
{
    if (loadState_ != 2) loadState_ = 0;
    topShown_ = !table || table->contentOffset().y() <= 0;
    updateScrollView(table);
    emit changed();
}

void RefreshHeaderModel::refreshLastUpdatedState(ZNScrollView* table, bool needRefreshTime)
{
    if (needRefreshTime)
        timeText_ = text("上次刷新时间: %1")
                        .arg(kit::tr(StringHelper::convertToRefreshDateString(QDateTime::currentDateTime())));
    loadState_ = 0;
    // the rows changed under a shown footer: it follows them
    if (footerShown_ && table) {
        // placeFooter() already sets the insets and emits changed(), hence the return.
        placeFooter(table);
        return;
    }
    updateScrollView(table);
    emit changed();
}

void RefreshHeaderModel::startLoadingMore(ZNScrollView* table)
{
    beginDragupView();
    if (table)
        placeFooter(table);
    else {
        footerShown_ = false;
        emit changed();
    }
}

void RefreshHeaderModel::stopLoadingMore(ZNScrollView* table, int reason)
{
    endDragupView(reason);
    const auto supported = delegate_ ? delegate_->loadMoreSupported(this) : std::nullopt;
    // Without a table there is nothing to place the footer against, so it is hidden.
    if (!table || (supported.has_value() && !*supported)) {
        footerShown_ = false;
        updateScrollView(table);
        emit changed();
        return;
    }
    placeFooter(table);
}

}  // namespace lv::community
