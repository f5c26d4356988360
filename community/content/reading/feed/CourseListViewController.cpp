#include "CourseListViewController.h"

#include "kit/Assets.h"

#include <QPainter>
#include <QTimer>

namespace lv::community {

using namespace lv::server;

QString commentDateText(const std::optional<QDateTime>& date, double now)
{
    if (!date) return {};
    const double d = now - date->toSecsSinceEpoch();
    if (d < 60) return kit::tr(QStringLiteral("刚刚"));
    if (d < 3600) return kit::tr(QStringLiteral("%1分钟前")).arg(int(d / 60));
    if (d < 86400) return kit::tr(QStringLiteral("%1小时前")).arg(int(d / 3600));
    if (d < 2 * 86400) return kit::tr(QStringLiteral("昨天"));
    if (d < 30 * 86400) return kit::tr(QStringLiteral("%1天前")).arg(int(d / 86400));
    if (d < 365 * 86400) return kit::tr(QStringLiteral("%1个月前")).arg(int(d / (30 * 86400)));
    return kit::tr(QStringLiteral("一年前"));
}

void paintCourseCard(QPainter& p, const QRectF& rect, const LVSCourse& c, const RowImages* images)
{
    Q_UNUSED(rect);
    const int type = c.displayType;
    if (type < 0 || type > 2) return;
    const QRectF card = type == 1 ? QRectF(10, 3, 300, 254) : QRectF(10, 3, 300, 100);
    p.setPen(paint::color("d9d9d9"));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    p.save();
    p.translate(card.topLeft());
    const QPixmap thumb = images ? images->get(c.thumbnailUrl) : QPixmap();
    const QPixmap icon = images && c.author ? images->get(c.author->iconUrl) : QPixmap();
    const double now = QDateTime::currentSecsSinceEpoch();
    QString title = c.title;
    const int flags2 = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    if (type == 0 || type == 1) {
        const QRectF th = type == 0 ? QRectF(180, 5, 115, 90) : QRectF(5, 5, 290, 162);
        paint::picture(p, th, thumb, QStringLiteral("pic_normal"));
        if (c.likes > 0) {
            p.setFont(paint::font(12));
            const QString n = QString::number(c.likes);
            const double w = std::min(100.0, double(p.fontMetrics().horizontalAdvance(n)));
            const QRectF pill(th.x() + th.width() - w - 33, th.y() + 5, w + 28, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 128));
            p.drawRoundedRect(pill, 10, 10);
            paint::text(p, QRectF(pill.x() + 6, pill.y() + 2, 14, 16), QStringLiteral("♥"), 11, "ffffff",
                        Qt::AlignCenter);
            paint::text(p, QRectF(pill.x() + 22, pill.y() + 2, w + 4, 16), n, 12, "ffffff", Qt::AlignLeft);
        }
        const double y = type == 0 ? 65 : 219;
        paint::picture(p, QRectF(10, y, 29, 29), icon, QStringLiteral("author_normal"), 3);
        paint::text(p, QRectF(43, y + 2, 120, 14), c.author ? c.author->nick : QString(), 12, "324974",
                    Qt::AlignLeft | Qt::AlignVCenter);
        paint::text(p, QRectF(43, y + 17, 120, 12), commentDateText(c.publishedDate, now), 10, "b2b2b2",
                    Qt::AlignLeft | Qt::AlignVCenter);
        const QRectF titleRect = type == 0 ? QRectF(8, 15, 162, 40) : QRectF(10, 182, 280, 34);
        if (c.isHot) {
            const QRectF tag(type == 0 ? 10 : 10, type == 0 ? 13 : 180, 18, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(paint::color("f0603c"));
            p.drawRoundedRect(tag, 3, 3);
            paint::text(p, tag, kit::tr(QStringLiteral("热")), 11, "ffffff", Qt::AlignCenter);
            title = QStringLiteral("      ") + title;
        }
        p.setFont(paint::font(14, true));
        const QString elided = p.fontMetrics().elidedText(title, Qt::ElideRight, int(titleRect.width() * 2 - 20));
        paint::text(p, titleRect, elided, 14, "4d4d4d", flags2, true);
    } else {
        paint::picture(p, QRectF(10, 15, 70, 70), thumb, QStringLiteral("pic_normal"));
        p.setFont(paint::font(14, true));
        const QString t = p.fontMetrics().elidedText(c.title, Qt::ElideRight, 110);
        const double tw = p.fontMetrics().horizontalAdvance(t);
        paint::text(p, QRectF(90, 24, 110, 16), t, 14, "4d4d4d", Qt::AlignLeft | Qt::AlignVCenter, true);
        paint::image(p, QRectF(tw + 100, 25, 31, 14), QStringLiteral("tuiguang"), "d490c3");
        paint::text(p, QRectF(90, 50, 150, 32), c.description, 13, "808080", flags2);
        paint::line(p, QRectF(247, 10, 0.5, 80), "f2f0ed");
        paint::image(p, QRectF(247, 15, 50, 70), QStringLiteral("download"), "");
    }
    p.restore();
}

void paintPlainCourseCard(QPainter& p, const QRectF& rect, const LVSCourse& c, bool useReplyDate)
{
    const QRectF card(10, 5, rect.width() - 20, 69);
    p.setPen(paint::color("d9d9d9"));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
    p.save();
    p.translate(card.topLeft());
    double x = 10;
    const auto tag = [&](const QString& text, const QString& hex) {
        p.setFont(paint::font(11));
        const QRectF r(x, 12, std::max(18.0, p.fontMetrics().horizontalAdvance(text) + 6.0), 18);
        p.setPen(Qt::NoPen);
        p.setBrush(paint::color(hex));
        p.drawRoundedRect(r, 3, 3);
        paint::text(p, r, text, 11, "ffffff", Qt::AlignCenter);
        x += r.width() + 4;
    };
    if (c.isTop) {
        paint::text(p, QRectF(0, 0, 32, 14), kit::tr(QStringLiteral("置顶")), 9, "d490c3", Qt::AlignCenter);
    } else {
        if (c.isEssence) tag(kit::tr(QStringLiteral("精")), "d490c3");
        if (c.isHot) tag(kit::tr(QStringLiteral("热")), "f0603c");
    }
    if (c.haveimg) tag(kit::tr(QStringLiteral("图")), "7cb5ec");
    p.setFont(paint::font(15));
    const double tw = card.width() - x - 32 + 20;
    paint::text(p, QRectF(x, 14, tw, 18), p.fontMetrics().elidedText(c.title, Qt::ElideRight, int(tw)), 15, "4c4c4c",
                Qt::AlignLeft | Qt::AlignVCenter);
    p.setFont(paint::font(12));
    const QString nick = c.author ? p.fontMetrics().elidedText(c.author->nick, Qt::ElideRight, 100) : QString();
    const double nw = p.fontMetrics().horizontalAdvance(nick);
    paint::text(p, QRectF(10, 44, 100, 14), nick, 12, "324974", Qt::AlignLeft | Qt::AlignVCenter);
    if (c.author && c.author->level == 1)
        paint::image(p, QRectF(nw + 14, 44, 14, 14), QStringLiteral("v_xiao"), "f5a623");
    const QString likes = c.likes > 9999 ? QStringLiteral("9999+") : QString::number(c.likes);
    p.setFont(paint::font(11));
    const double lw = p.fontMetrics().horizontalAdvance(likes);
    const double lx = card.width() - lw - 10;
    paint::text(p, QRectF(lx, 44, lw + 1, 14), likes, 11, "d490c3", Qt::AlignLeft | Qt::AlignVCenter);
    paint::text(p, QRectF(lx - 16, 45, 12, 12), QStringLiteral("♥"), 10, "d490c3", Qt::AlignCenter);
    const QString date =
        commentDateText(useReplyDate ? c.replyDate : c.publishedDate, double(QDateTime::currentSecsSinceEpoch()));
    const double dw = p.fontMetrics().horizontalAdvance(date);
    paint::text(p, QRectF(lx - 16 - 8 - dw - 10, 44, dw + 10, 14), date, 11, "b2b2b2",
                Qt::AlignRight | Qt::AlignVCenter);
    p.restore();
}

CourseListViewController::CourseListViewController(ReadingServices services, QWidget* parent)
    : ReadingScreen(std::move(services), parent)
{
    vm_ = new CourseListViewModel(this->reading().env, this->reading().cacheFolder, this);
    images_ = new RowImages(this->reading().env.manager, this);
    table_ = new ReadingTable(this, this);
    table_->setGeometry(0, 44, 320, 524);
    connect(images_, &RowImages::arrived, table_->viewport(), qOverload<>(&QWidget::update));
    connect(vm_, &CourseListViewModel::reloadTable, table_, &ReadingTable::reload);
    connect(vm_, &CourseListViewModel::rowsInserted, table_, &ReadingTable::reload);
    connect(vm_, &CourseListViewModel::waitingChanged, this, [this](bool on) { on ? startWaiting() : stopWaiting(); });
    connect(vm_, &CourseListViewModel::toast, this, [this](const QString& t) { showToast(kit::tr(t)); });
    connect(vm_, &CourseListViewModel::newItemsToast, this,
            [this](int n) { showToast(kit::tr(QStringLiteral("为你更新了%1条精彩推荐")).arg(n)); });
    connect(vm_, &CourseListViewModel::refreshEnded, table_, [this](bool) { table_->endRefreshing(); });
    connect(vm_, &CourseListViewModel::loadMoreStopped, table_, [this](int) { table_->endLoadingMore(); });
    connect(vm_, &CourseListViewModel::openCourse, this, [this](LVSCoursePtr c) { navigationWithCourse(c); });
    connect(vm_, &CourseListViewModel::openBanner, this, [this](LVSBannerItemPtr b) {
        if (b) navigationWithBannerItem(*b);
    });
    connect(table_, &kit::ListView::refreshRequested, vm_, [this] { vm_->refresh(true); });
    connect(table_, &kit::ListView::loadMoreRequested, vm_, [this] {
        if (vm_->canLoadMore())
            vm_->refresh(false);
        else
            table_->endLoadingMore();
    });
    auto* timer = new QTimer(this);
    timer->setInterval(5000);
    connect(timer, &QTimer::timeout, this, [this] {
        if (vm_->banners().size() >= 2) {
            bannerPage_ = (bannerPage_ + 1) % int(vm_->banners().size());
            table_->viewport()->update();
        }
    });
    timer->start();
    vm_->load();
}

void CourseListViewController::resizeEvent(QResizeEvent* e)
{
    ReadingScreen::resizeEvent(e);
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
    const int i = std::clamp(bannerPage_, 0, int(banners.size()) - 1);
    paint::picture(p, area, images_->get(banners[size_t(i)]->thumbnailUrl), QStringLiteral("pic_normal"));
    if (banners.size() > 1) {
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
    if (row - 1 < int(vm_->courses().size()) && vm_->courses()[size_t(row - 1)])
        paintCourseCard(p, rect, *vm_->courses()[size_t(row - 1)], images_);
}

void CourseListViewController::tapRow(int, int row, QPointF)
{
    if (row == 0) {
        vm_->bannerSelected(bannerPage_);
        return;
    }
    vm_->selectRow(row);
}

}  // namespace lv::community
