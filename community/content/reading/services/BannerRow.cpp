/*
 * Floats a carousel widget over one row of a scrolling table, as a child of the table's viewport.
 * update() creates or drops the widget, and place() fits it to the row's current rectangle or
 * hides it. Scrolling, viewport paints and resizes, and update() itself all lead to place(), so
 * the position is recomputed each time and never stored.
 */
#include "BannerRow.h"

#include "ReadingTable.h"

#include "social/SocialBannerCell.h"

#include <QEvent>
#include <QScrollBar>
#include <QTimer>

namespace lv::community {

BannerRow::BannerRow(ReadingTable* table, server::LVSManager* manager, server::UIImageCache* cache, int section,
                     int row)
    : QObject(table), table_(table), manager_(manager), cache_(cache), section_(section), row_(row)
{
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, &BannerRow::place);
    viewport_ = table_->viewport();
    table_->viewport()->installEventFilter(this);
}

void BannerRow::update(const std::vector<server::LVSBannerItemPtr>& banners, bool rebuild)
{
    if (rebuild || banners.empty()) {
        // deleteLater() waits for the event loop, so update() may be called from the carousel's
        // own tap callback. cell_ is cleared at once, which lets the block below build the next
        // one.
        if (cell_) cell_->deleteLater();
        cell_ = nullptr;
    }
    if (!cell_ && !banners.empty()) {
        cell_ = new SocialBannerCell(QList<server::LVSBannerItemPtr>(banners.begin(), banners.end()), manager_, cache_,
                                     table_->viewport());
        cell_->setItemHeight(kHeight);
        // `selected` is read at the time of the tap, so it may be set or replaced after the
        // carousel was made.
        cell_->setItemSelected([this](int index) {
            if (selected) selected(index);
        });
    }
    place();
    // The rows are laid out again after a reload; follow them.
    QTimer::singleShot(0, this, &BannerRow::place);
}

void BannerRow::place()
{
    if (!cell_) return;
    const QRect rect = table_->rowRect(section_, row_);
    const bool headerShown = table_->pullDistance() > 0 || table_->isRefreshing();
    if (rect.isEmpty() || headerShown || rect.bottom() < 0) {
        cell_->hide();
        return;
    }
    cell_->setGeometry(rect.x(), rect.y(), rect.width(), kHeight);
    cell_->show();
}

int BannerRow::currentIndex() const
{
    return cell_ ? cell_->currentIndex() : 0;
}

// The move is queued instead of made inside the paint or resize, and the event still goes on to
// the viewport.
bool BannerRow::eventFilter(QObject* watched, QEvent* event)
{
    // The pull header is painted by the viewport: place the carousel before each paint.
    if (watched == viewport_ && (event->type() == QEvent::Paint || event->type() == QEvent::Resize))
        QTimer::singleShot(0, this, &BannerRow::place);
    return QObject::eventFilter(watched, event);
}

}  // namespace lv::community
