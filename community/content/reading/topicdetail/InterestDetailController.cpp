/*
 * Shows a topic as a table whose rows it paints and handles itself. User actions go to the view
 * model, whose signals come back as table reloads, retry views, sort labels or composer requests.
 * Painting and tapping share two things: TopicDetailLayout::rowAt, which tells what a row is, and
 * hits_, where painting stores the tappable areas that tapRow later looks up. The sort button is
 * made when the screen appears and dropped when it disappears.
 */
#include "InterestDetailController.h"

#include "ReadingPaging.h"
#include "coursedetail/CourseDetailViewController.h"
#include "feed/CourseListViewController.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"

#include <QMenu>
#include <QPainter>

namespace lv::community {

using namespace lv::server;

InterestDetailController::InterestDetailController(ReadingServices services, QString courseId, QWidget* parent)
    : ReadingScreen(std::move(services), parent), layout_(measure_)
{
    setBackBarButtonItem();
    vm_ = new InterestDetailViewModel(this->reading().env, std::move(courseId), this);
    images_ = new RowImages(this->reading().env.manager, this);
    table_ = new ReadingTable(this, this);
    noContent_ = new QLabel(kit::tr(QStringLiteral("暂时没有可看的内容～")), this);
    noContent_->setAlignment(Qt::AlignCenter);
    noContent_->setStyleSheet(QStringLiteral("color:#999999;background:transparent;"));
    noContent_->hide();
    favoriteIcon_ = addBottomBar(
        kit::tr(QStringLiteral("回复话题")), [this] { vm_->writeSection(); }, [this] { vm_->share(); },
        [this] { vm_->favorite(); });
    wireDetailScreen(this, vm_, table_, images_, favoriteIcon_, &hits_);
    // Row and section changes also rebuild the whole table, so the arguments of the finer signals
    // are not used. The empty notice is brought up to date at the same time.
    const auto reload = [this] {
        table_->reload();
        noContent_->setVisible(vm_->showsNoContent());
    };
    connect(vm_, &InterestDetailViewModel::reloadTable, this, reload);
    connect(vm_, &InterestDetailViewModel::insertRows, this, reload);
    connect(vm_, &InterestDetailViewModel::reloadRows, this, reload);
    connect(vm_, &InterestDetailViewModel::reloadSection, this, reload);
    connect(vm_, &InterestDetailViewModel::scrollToTop, table_, [this](int s) { table_->scrollTo(s, 0, true); });
    connect(vm_, &InterestDetailViewModel::noDataViewChanged, this, [this](bool on) {
        if (on)
            showRetryView([this] { vm_->retry(); });
        else
            hideRetryView();
    });
    followPaging(vm_, table_);
    connect(vm_, &InterestDetailViewModel::sortTextChanged, this,
            [this](const QString& t) { setNavSortText(titleButton_, kit::tr(t)); });
    connect(vm_, &InterestDetailViewModel::openComposer, this,
            [this](int mode, int32_t sid, const QString& cid, LVSCommentPtr atComment, bool makeup) {
                shell::ScreenRequest r = composerRequest(mode, sid, cid, atComment, makeup);
                // The topic shows what was posted: a new floor under the
                // newest replies, a comment at the top of its floor.
                QPointer<InterestDetailViewModel> vm(vm_);
                // The composer may finish after this screen is gone, so the callback holds a
                // guarded pointer. Mode 2 adds a floor and ignores the result; in other modes a
                // result without a comment changes nothing.
                r.completed = [vm, mode, sid](const QVariant& result) {
                    if (!vm) return;
                    if (mode == 2)
                        vm->addSection();
                    else if (const auto comment = result.value<LVSCommentPtr>())
                        vm->appComment(sid, comment);
                };
                openScreen(r);
            });
    // Comes last, so that signals sent during loading already find their handlers.
    vm_->load();
}

InterestDetailController::~InterestDetailController()
{
    // Covers a screen destroyed without disappearing first; the guarded pointer is null if the
    // button is already gone.
    if (titleButton_) titleButton_->deleteLater();
}

void InterestDetailController::viewWillAppear(bool animated)
{
    ReadingScreen::viewWillAppear(animated);
    auto* nav = navigationController();
    if (!nav || titleButton_) return;
    titleButton_ = makeNavSortButton(nav);
    connect(titleButton_, &QPushButton::clicked, this, &InterestDetailController::showSortType);
    setNavSortText(titleButton_, kit::tr(InterestDetailViewModel::sortText(vm_->sortType())));
    titleButton_->show();
}

void InterestDetailController::viewWillDisappear(bool animated)
{
    if (titleButton_) titleButton_->deleteLater();
    // deleteLater leaves the button alive for now, so the pointer is cleared by hand; otherwise a
    // prompt viewWillAppear would keep the button that is about to go.
    titleButton_ = nullptr;
    ReadingScreen::viewWillDisappear(animated);
}

void InterestDetailController::showSortType()
{
    QPointer<InterestDetailController> self(this);
    openSortPopup(true, vm_->sortType(), [self](int v) {
        if (self) self->vm_->selectedSortType(v);
    });
}

void InterestDetailController::resizeEvent(QResizeEvent* e)
{
    ReadingScreen::resizeEvent(e);
    // Leaves 44 free at the top and at the bottom: a height of 568 gives a table of 480, from 44
    // to 524.
    table_->setGeometry(0, 44, width(), height() - 88);
    noContent_->setGeometry(0, height() / 2 - 10, width(), 20);
}

// Offsets are counted from the row's top left corner, so the painter's origin has to be there.
// rowAt yields floor rows only for floors that are not null, which is why the cases dereference
// them without a check. Painting also records the tappable areas, so a row has none until it has
// been painted.
void InterestDetailController::paintRow(QPainter& p, const QRectF& rect, int section, int row) const
{
    const auto* t = vm_->topic().get();
    if (!t) return;
    const TopicRowRef ref = TopicDetailLayout::rowAt(t, section, row);
    const double W = rect.width();
    switch (ref.kind) {
    case TopicRow::Title:
        p.fillRect(rect, Qt::white);
        p.setFont(paint::font(18));
        p.setPen(paint::color("333333"));
        p.drawText(QRectF(12, 20, W - 24, rect.height() - 40), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   t->title);
        paint::line(p, QRectF(0, rect.height() - 0.5, W, 0.5), "d9d9d9");
        break;
    case TopicRow::Spacer:
        paintSpacer(p, rect);
        break;
    case TopicRow::FloorHeader: {
        p.fillRect(rect, Qt::white);
        const auto& s = *t->sections[size_t(ref.floor)];
        paint::picture(p, QRectF(12, 10, 29, 29), s.author ? images_->get(s.author->iconUrl) : QPixmap(),
                       QStringLiteral("author_normal"), 3);
        paint::text(p, QRectF(46, 12, 200, 15), s.author ? s.author->nick : QString(), 12, "324974",
                    Qt::AlignLeft | Qt::AlignVCenter);
        paint::text(p, QRectF(46, 29, 200, 12), commentDateText(s.addedDate, QDateTime::currentSecsSinceEpoch()), 10,
                    "b2b2b2", Qt::AlignLeft | Qt::AlignVCenter);
        // The pattern is translated before the number goes in, so one entry serves all the higher
        // floors; the first three have fixed labels.
        paint::text(p, QRectF(W - 112, 10, 100, 16),
                    s.sid > 2 ? kit::tr(QStringLiteral("%1楼")).arg(s.sid) : kit::tr(floorLabel(s.sid)), 13, "b9ae80",
                    Qt::AlignRight | Qt::AlignTop);
        hits_.insert({section, row}, {{QStringLiteral("author"), QRectF(5, 5, W - 100, 46)}});
        break;
    }
    case TopicRow::ContentPart: {
        const auto& s = *t->sections[size_t(ref.floor)];
        paintPartRow(p, rect, (*s.contentPartList)[size_t(ref.index)], t->font, ref.index == 0 ? 10 : 0, images_,
                     vm_->makeupTryOn());
        break;
    }
    case TopicRow::Bar: {
        const auto& s = *t->sections[size_t(ref.floor)];
        hits_.insert({section, row}, paintBar(p, rect, s, s.sid != 0));
        break;
    }
    case TopicRow::Comment: {
        const auto& s = *t->sections[size_t(ref.floor)];
        const auto& cm = (*s.commentList)[size_t(ref.index)];
        if (!cm) break;
        // Must agree with the test in commentBody, which reserves 34 more for the topic's author.
        const bool byOwner = cm->author && t->author && !cm->author->aid.isEmpty() && cm->author->aid == t->author->aid;
        // Takes off the gaps that rowHeight added, leaving the text height: a first comment with
        // 28 of text has a row of 50, and 50 - 5 - 17 = 28.
        paintSectionComment(p, rect, *cm, ref.index, layout_.commentBody(*t, *cm), byOwner,
                            rowHeight(section, row) - 5 - (ref.index == 0 ? 17 : 0));
        break;
    }
    case TopicRow::Foot: {
        const auto& s = *t->sections[size_t(ref.floor)];
        // Same condition as in rowHeight, so what is painted goes with the height chosen there.
        paintClosing(p, rect, commentCount(s) < s.comments);
        break;
    }
    case TopicRow::Foundation:
        // The row has no height while more floors may come. Otherwise 5 of gap and 53 of white
        // fill its 58.
        if (vm_->canLoadMore()) break;
        paint::line(p, QRectF(0, 0, W, 0.5), "d9d9d9");
        p.fillRect(QRectF(0, 5, W, 53), Qt::white);
        paint::line(p, QRectF(0, 5, W, 0.5), "d9d9d9");
        paint::line(p, QRectF(0, 57.5, W, 0.5), "d9d9d9");
        paint::text(p, QRectF(0, 23, W, 16), kit::tr(QStringLiteral("这里是地基，快来盖楼吧！")), 14, "999999",
                    Qt::AlignCenter);
        break;
    case TopicRow::None:
        break;
    }
}

// Tries the areas stored by painting first, and the first one that contains the point ends the
// search. Other taps on a content part go to that part, and the rest select the row.
void InterestDetailController::tapRow(int section, int row, QPointF pos)
{
    // A copy, because the handlers called in the loop may lead to a change of hits_ while the
    // iterator is still read.
    const HitAreas hits = hits_.value({section, row});
    const auto ref = TopicDetailLayout::rowAt(vm_->topic().get(), section, row);
    for (auto it = hits.begin(); it != hits.end(); ++it) {
        if (!it.value().contains(pos)) continue;
        if (it.key() == QLatin1String("like")) vm_->like(ref.floor);
        if (it.key() == QLatin1String("reply")) vm_->commentReply(section, row);
        if (it.key() == QLatin1String("author")) vm_->userPage(ref.floor);
        return;
    }
    if (ref.kind == TopicRow::ContentPart) {
        const auto& s = *vm_->topic()->sections[size_t(ref.floor)];
        tapContentPart(table_, images_, section, row, (*s.contentPartList)[size_t(ref.index)], ref.index == 0 ? 10 : 0,
                       pos, vm_->makeupTryOn());
        return;
    }
    vm_->selectRow(section, row);
}

}  // namespace lv::community
