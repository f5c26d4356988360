/*
 * Draws and drives two screens: the list of interest groups under a banner, and the article list
 * of one group. Each screen is the row source of its own table, so the table asks it for counts,
 * heights, painting and taps, while the data stays in a view model. Taps go to the view model,
 * which answers with signals that the screen turns into navigation. Both constructors connect
 * these signals first and start loading last. The article list also keeps a sort button on the
 * navigation controller while it is in view.
 */
#include "InterestGroupController.h"

#include "BannerRow.h"
#include "ReadingPaging.h"
#include "feed/CourseListViewController.h"
#include "groups/InterestListViewModel.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "social/CourseCells.h"

#include <QMenu>
#include <QPainter>

namespace lv::community {

using namespace lv::server;

namespace {

// The group's icon picture (a resource named by the group), or its first
// letter on the group's colour when the picture is missing.
void paintGroupIcon(QPainter& p, const QRectF& rect, const LVSArticleGroup& g)
{
    const QPixmap icon = kit::image(g.icon);
    if (!icon.isNull()) {
        p.drawPixmap(rect, icon, QRectF(icon.rect()));
        return;
    }
    static const char* colors[] = {"f3a6c8", "9ec516", "d490c3", "7cb5ec", "f5a623"};
    p.setPen(Qt::NoPen);
    // Types 201 to 205 map to the five colours, so 203 takes index 2. Lower types take the first
    // colour and higher ones the last, so the index stays inside the array.
    p.setBrush(paint::color(colors[std::clamp(g.type - 201, 0, 4)]));
    p.drawRoundedRect(rect, 8, 8);
    paint::text(p, rect, g.title.left(1), 22, "ffffff", Qt::AlignCenter, true);
}

}  // namespace

InterestGroupController::InterestGroupController(ReadingServices services, QWidget* parent)
    : ReadingScreen(std::move(services), parent)
{
    // The services argument has been moved into the base class by now, so it is read back through
    // reading().
    vm_ = new InterestGroupViewModel(this->reading().env, this);
    images_ = new RowImages(this->reading().env.manager, this);
    table_ = new ReadingTable(this, this);
    // Rows ask for their pictures while being painted, so an arrival just needs a repaint of the
    // viewport, not a reload.
    connect(images_, &RowImages::arrived, table_->viewport(), qOverload<>(&QWidget::update));
    banner_ = new BannerRow(table_, this->reading().env.manager, memoryImageCache(this->reading()), 0, 0);
    // Going through the view model, as tapRow does, gives both ways of tapping a banner the same
    // event and the same openBanner signal.
    banner_->selected = [this](int index) { vm_->bannerSelected(index); };
    connect(vm_, &InterestGroupViewModel::bannerChanged, table_, [this] {
        table_->reload();
        // takeBannerRebuild clears the flag as it reads it, so this should remain its one reader
        // on this screen; a second call would get false.
        banner_->update(vm_->banners(), vm_->takeBannerRebuild());
    });
    connect(vm_, &InterestGroupViewModel::refreshEnded, table_, [this](bool) {
        table_->endRefreshing();
        banner_->place();
    });
    connect(table_, &kit::ListView::refreshRequested, vm_, [this] { vm_->refresh(true); });
    // The groups come whole from a table, so there are no further pages to ask for.
    table_->loadMoreSupported = false;
    connect(vm_, &InterestGroupViewModel::openBanner, this, [this](LVSBannerItemPtr b) {
        if (b) navigationWithBannerItem(*b);
    });
    connect(vm_, &InterestGroupViewModel::openGroup, this, [this](LVSArticleGroupPtr g) {
        shell::ScreenRequest r(QStringLiteral("InterestListController"));
        r.type = g ? g->type : 0;
        openScreen(r);
    });
    vm_->load();
    // load() fills the sections without emitting a signal, so the table is reloaded here.
    // bannerChanged follows later, and only if the server sends banners.
    table_->reload();
}

void InterestGroupController::resizeEvent(QResizeEvent* e)
{
    ReadingScreen::resizeEvent(e);
    table_->setGeometry(0, 44, width(), height() - 44);
}

int InterestGroupController::rowCount(int section) const
{
    // A footer adds one row to the groups: a section of 2 groups with another section after it has
    // 3 rows, and row 2 is the footer. The last section has no footer, so its 3 groups make 3
    // rows.
    return vm_->rowCount(section) + (vm_->footerHeight(section) > 0 ? 1 : 0);
}

double InterestGroupController::rowHeight(int section, int row) const
{
    return isFooter(section, row) ? vm_->footerHeight(section) : vm_->rowHeight(section);
}

void InterestGroupController::paintRow(QPainter& p, const QRectF& rect, int section, int row) const
{
    const double W = rect.width();
    // Footers must be handled first: a footer's row number equals the number of groups, so it
    // would index past the end of the groups vector below.
    if (isFooter(section, row)) {
        paint::line(p, QRectF(0, 10, 4, 14), "d490c3");
        paint::text(p, QRectF(11, 10, W - 60, 14), vm_->footerTitle(section), 13, "4e4e4e",
                    Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    if (section == 0) {
        // The same 125 that the view model's rowHeight gives section 0.
        const QRectF area(0, 0, W, 125);
        if (vm_->banners().empty()) {
            QLinearGradient g(area.topLeft(), area.bottomRight());
            g.setColorAt(0, paint::color("cde8f6"));
            g.setColorAt(1, paint::color("d490c3"));
            p.fillRect(area, g);
            paint::text(p, area, kit::tr(QStringLiteral("兴趣小组")), 22, "ffffff", Qt::AlignCenter, true);
        } else {
            // Under the pull header the carousel steps aside: the banner in view is painted.
            const int i = std::clamp(banner_->currentIndex(), 0, int(vm_->banners().size()) - 1);
            // The clamp keeps the index valid when the carousel's position and the current list
            // disagree: position 4 with 3 banners paints banner 2.
            paint::picture(p, area, images_->get(vm_->banners()[size_t(i)]->thumbnailUrl),
                           QStringLiteral("pic_normal"));
        }
        return;
    }
    const auto& g = vm_->sections()[size_t(section)].groups[size_t(row)];
    // The white band fills 5 to 70 of the 70 high row, leaving a 5 gap above each group; the two
    // hairlines mark its edges.
    p.fillRect(QRectF(0, 5, W, 65), Qt::white);
    paint::line(p, QRectF(0, 5, W, 0.5), "d9d9d9");
    paint::line(p, QRectF(0, 69.5, W, 0.5), "d9d9d9");
    paintGroupIcon(p, QRectF(12, 11, 53, 53), *g);
    // The text runs from 73 to W - 35, which keeps it clear of the arrow that starts at W - 26.
    paint::text(p, QRectF(73, 17, W - 108, 18), g->title, 16, "333333", Qt::AlignLeft | Qt::AlignVCenter);
    paint::text(p, QRectF(73, 39, W - 108, 28), g->description, 11, "808080", Qt::TextWordWrap | Qt::AlignLeft);
    paint::text(p, QRectF(W - 26, 29, 9, 16), QStringLiteral("›"), 16, "b2b2b2", Qt::AlignCenter);
}

void InterestGroupController::tapRow(int section, int row, QPointF)
{
    if (isFooter(section, row)) return;
    if (section == 0)
        vm_->bannerSelected(banner_->currentIndex());
    else
        vm_->selectRow(section, row);
}

// ---- article list ----

InterestListController::InterestListController(ReadingServices services, LVSArticleGroupPtr group, QWidget* parent)
    : ReadingScreen(std::move(services), parent)
{
    setBackBarButtonItem();
    vm_ = new InterestListViewModel(this->reading().env, std::move(group), this);
    table_ = new ReadingTable(this, this);
    setRightButtons({kit::BarButton{QStringLiteral("✎"), {}, {30, 20}, {}, 0, [this] { vm_->write(); }}});
    connect(vm_, &InterestListViewModel::reloadTable, table_, &ReadingTable::reload);
    connect(vm_, &InterestListViewModel::startLoading, table_, &ReadingTable::startLoading);
    // New rows are shown by a full reload; the row range in the signal is not used.
    connect(vm_, &InterestListViewModel::rowsInserted, table_, &ReadingTable::reload);
    connect(vm_, &InterestListViewModel::scrollToTop, table_, [this] { table_->scrollTo(0, 0, true); });
    connect(vm_, &InterestListViewModel::waitingChanged, this,
            [this](bool on) { on ? startWaiting() : stopWaiting(); });
    connect(vm_, &InterestListViewModel::toast, this, [this](const QString& t) { showToast(kit::tr(t)); });
    followRefresh(this, vm_, table_, [this] { return vm_->items().empty(); });
    followPaging(vm_, table_);
    connect(vm_, &InterestListViewModel::sortTextChanged, this,
            [this](const QString& t) { setNavSortText(titleButton_, kit::tr(t)); });
    connect(vm_, &InterestListViewModel::openCourse, this, [this](LVSCoursePtr c) { navigationWithCourse(c); });
    connect(vm_, &InterestListViewModel::openComposer, this, [this](int groupType, bool makeup) {
        shell::ScreenRequest r(QStringLiteral("SocialSendToViewController"));
        r.type = 1;
        r.flags = groupType;
        r.makeupSupported = makeup;
        // The composer may finish after this list is gone, so the callback holds a guarded pointer
        // instead of the view model itself.
        r.finished = [list = QPointer<InterestListViewModel>(vm_)] {
            if (list) list->completeNewArticle();
        };
        openScreen(r);
    });
    // Comes last so that the signals of this first load find their slots connected.
    vm_->reload(false);
}

InterestListController::~InterestListController()
{
    // The button is made on the navigation controller and not on this screen, so it has to be
    // removed here if the screen goes without disappearing first. The guarded pointer is null if
    // the button has already been destroyed.
    if (titleButton_) titleButton_->deleteLater();
}

void InterestListController::viewWillAppear(bool animated)
{
    ReadingScreen::viewWillAppear(animated);
    auto* nav = navigationController();
    // Appearing again with the button still in place must not add a second one.
    if (!nav || titleButton_) return;
    titleButton_ = makeNavSortButton(nav);
    connect(titleButton_, &QPushButton::clicked, this, [this] {
        // The popup's answer can come after the screen has closed, so it is ignored then.
        QPointer<InterestListController> self(this);
        openSortPopup(false, vm_->sort(), [self](int v) {
            if (self) self->vm_->selectedSortType(v);
        });
    });
    // The button is new each time, so it takes its text from the current sort; sortTextChanged
    // reports later changes only.
    setNavSortText(titleButton_, kit::tr(InterestListViewModel::sortText(vm_->sort())));
    titleButton_->show();
}

void InterestListController::viewWillDisappear(bool animated)
{
    if (titleButton_) titleButton_->deleteLater();
    // deleteLater leaves the object alive until the event loop runs. Without this reset, an
    // appearance before then would take the old button for a live one and make no replacement.
    titleButton_ = nullptr;
    ReadingScreen::viewWillDisappear(animated);
}

void InterestListController::resizeEvent(QResizeEvent* e)
{
    ReadingScreen::resizeEvent(e);
    table_->setGeometry(0, 44, width(), height() - 44);
}

void InterestListController::paintRow(QPainter& p, const QRectF& rect, int, int row) const
{
    const double W = rect.width();
    if (row == 0) {
        const auto& g = vm_->group();
        p.fillRect(QRectF(0, 0, W, 70), Qt::white);
        // Without a group the header is still painted, as a blank white band with its bottom line.
        if (g) {
            paintGroupIcon(p, QRectF(10, 6, 53, 53), *g);
            paint::text(p, QRectF(72, 10, W - 92, 16), g->title, 16, "333333", Qt::AlignLeft | Qt::AlignVCenter);
            paint::text(p, QRectF(72, 31, W - 92, 28), g->detail, 12, "808080", Qt::TextWordWrap | Qt::AlignLeft);
        }
        paint::line(p, QRectF(0, 69, W, 1), "d9d9d9");
        return;
    }
    // The header takes row 0, so row 1 shows items()[0]; tapRow makes the same shift.
    const auto& c = vm_->items()[size_t(row - 1)];
    if (c) paintPlainCourseCell(&p, rect.topLeft(), rect.width(), *c, vm_->useReplyDate());
}

void InterestListController::tapRow(int, int row, QPointF)
{
    if (row > 0) vm_->selectRow(row - 1);
}

}  // namespace lv::community
