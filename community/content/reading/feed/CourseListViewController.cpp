/*
 * Shows the course feed as one table whose row 0 is the banner and whose row n is course n - 1.
 * The view model owns courses and banners; its signals reload the table, refresh the banner
 * carousel and open pages, while painting reads the lists straight from it. Pictures come from
 * images_, and a late arrival repaints the table's viewport.
 */
#include "CourseListViewController.h"

#include "BannerRow.h"
#include "ReadingPaging.h"

#include "social/CourseCells.h"

#include "common/StringHelper.h"
#include "kit/Assets.h"

#include <QPainter>

namespace lv::community {

using namespace lv::server;

QString commentDateText(const std::optional<QDateTime>& date, double now)
{
    // A comment without a date gets an empty text; fractions of a second in now are cut off.
    if (!date) return {};
    return kit::trNumbered(StringHelper::convertToCommentDateString(date, QDateTime::fromSecsSinceEpoch(qint64(now))));
}

void paintCourseCard(QPainter& p, const QRectF& rect, const LVSCourse& c, const RowImages* images)
{
    Q_UNUSED(rect);  // the painter stands at the row's top left
    // Without an image store the cell receives empty images, so images may be null.
    paintCourseCell(&p, QPointF(0, 0), c,
                    [images](const QString& url) { return images ? images->get(url).toImage() : QImage(); });
}

CourseListViewController::CourseListViewController(ReadingServices services, QWidget* parent)
    : ReadingScreen(std::move(services), parent)
{
    // Read through reading() because services was moved into the base class and can no longer be
    // used here.
    vm_ = new CourseListViewModel(this->reading().env, this->reading().cacheFolder, this);
    images_ = new RowImages(this->reading().env.manager, this);
    table_ = new ReadingTable(this, this);
    table_->setGeometry(0, 44, 320, 524);
    connect(images_, &RowImages::arrived, table_->viewport(), qOverload<>(&QWidget::update));
    banner_ = new BannerRow(table_, this->reading().env.manager, memoryImageCache(this->reading()), 0, 0);
    banner_->selected = [this](int index) { vm_->bannerSelected(index); };
    // The banners are handed over together with takeBannerRebuild, after the table has reloaded
    // its rows.
    connect(vm_, &CourseListViewModel::reloadTable, table_, [this] {
        table_->reload();
        banner_->update(vm_->banners(), vm_->takeBannerRebuild());
    });
    // Inserted rows cause a full reload, not a row by row insertion.
    connect(vm_, &CourseListViewModel::rowsInserted, table_, &ReadingTable::reload);
    connect(vm_, &CourseListViewModel::startLoading, table_, &ReadingTable::startLoading);
    connect(vm_, &CourseListViewModel::waitingChanged, this, [this](bool on) { on ? startWaiting() : stopWaiting(); });
    connect(vm_, &CourseListViewModel::toast, this, [this](const QString& t) { showToast(kit::tr(t)); });
    connect(vm_, &CourseListViewModel::newItemsToast, this, &CourseListViewController::showRefreshNewData);
    followRefresh(
        this, vm_, table_, [this] { return vm_->courses().empty(); }, [this] { banner_->place(); });
    followPaging(vm_, table_);
    connect(vm_, &CourseListViewModel::openCourse, this, [this](LVSCoursePtr c) { navigationWithCourse(c); });
    connect(vm_, &CourseListViewModel::openBanner, this, [this](LVSBannerItemPtr b) {
        if (b) navigationWithBannerItem(*b);
    });
    // Comes last, so signals sent while loading starts already find their receivers connected.
    vm_->load();
}

void CourseListViewController::resizeEvent(QResizeEvent* e)
{
    ReadingScreen::resizeEvent(e);
    // Keeps the 44 units above the table free, as the constructor does, and gives the table the
    // remaining height.
    table_->setGeometry(0, 44, width(), height() - 44);
}

void CourseListViewController::viewWillAppear(bool animated)
{
    ReadingScreen::viewWillAppear(animated);
}

void CourseListViewController::paintBanner(QPainter& p, const QRectF& rect) const
{
    const QRectF area(0, 0, rect.width(), 125);
    const auto& banners = vm_->banners();
    // With no banners a picture or a drawn gradient fills the area. The return below also protects
    // std::clamp, whose upper bound would be -1 for an empty list.
    if (banners.empty()) {
        const QPixmap top = kit::image(QStringLiteral("banner_top"));
        if (!top.isNull()) {
            paint::picture(p, area, top, {});
        } else {
            QLinearGradient g(area.topLeft(), area.bottomRight());
            g.setColorAt(0, paint::color("f3c6e3"));
            g.setColorAt(1, paint::color("d490c3"));
            p.fillRect(area, g);
            paint::text(p, area, kit::tr(QStringLiteral("澜朵美妆学院")), 22, "ffffff", Qt::AlignCenter, true);
        }
        return;
    }
    // Under the pull header the carousel steps aside: the banner in view is painted.
    const int i = std::clamp(banner_->currentIndex(), 0, int(banners.size()) - 1);
    paint::picture(p, area, images_->get(banners[size_t(i)]->thumbnailUrl), QStringLiteral("pic_normal"));
    if (banners.size() > 1) {
        // Dots stand 12 units apart around the middle. With 3 banners in a width of 320, w is 36
        // and the centres lie at 148, 160 and 172.
        const double w = banners.size() * 12.0;
        for (size_t k = 0; k < banners.size(); ++k) {
            p.setPen(Qt::NoPen);
            p.setBrush(paint::color(int(k) == i ? "333333" : "e0e0e0"));
            p.drawEllipse(QPointF(rect.width() / 2 - w / 2 + 6 + 12 * k, 115), 3, 3);
        }
    }
}

void CourseListViewController::paintRow(QPainter& p, const QRectF& rect, int, int row) const
{
    if (row == 0) {
        paintBanner(p, rect);
        return;
    }
    // Row 1 is course 0. A row past the end of the list, or a null course, is left unpainted.
    if (row - 1 < int(vm_->courses().size()) && vm_->courses()[size_t(row - 1)])
        paintCourseCard(p, rect, *vm_->courses()[size_t(row - 1)], images_);
}

void CourseListViewController::tapRow(int, int row, QPointF)
{
    if (row == 0) {
        vm_->bannerSelected(banner_->currentIndex());
        return;
    }
    // Passes the table row as it is, with the banner row still counted, so the view model has to
    // do the shift by one.
    vm_->selectRow(row);
}

}  // namespace lv::community
