/*
 * Shows one course as a table whose rows are painted directly instead of being built from widgets.
 * The view model supplies the course and reports changes, which reload the table; the layout turns
 * a section and row into the kind of content due there. Painting a row also records the named
 * areas that react to taps, and tapRow looks a tap up in them before it falls back to the row
 * itself. Painting and tapping must therefore agree on row kinds, offsets and coordinates.
 */
#include "CourseDetailViewController.h"

#include "feed/CourseListViewController.h"

#include "kit/Assets.h"
#include "ui/LVFollowButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace lv::community {

using namespace lv::server;

CourseDetailViewController::CourseDetailViewController(ReadingServices services, QString courseId, QWidget* parent)
    : ReadingScreen(std::move(services), parent), layout_(measure_)
{
    setTitle(kit::tr(QStringLiteral("话题详情")));
    setBackBarButtonItem();
    vm_ = new CourseDetailViewModel(this->reading().env, std::move(courseId), this);
    images_ = new RowImages(this->reading().env.manager, this);
    table_ = new ReadingTable(this, this);
    followButton_ = new ui::LVFollowButton(QRect(0, 0, 71, 25), this);
    // One button serves as a stamp: its picture is rendered into the header row, and the widget
    // itself is never shown.
    followButton_->hide();  // drawn into the author's row
    favoriteIcon_ = addBottomBar(
        kit::tr(QStringLiteral("评论")), [this] { vm_->writeComment(); }, [this] { vm_->share(); },
        [this] { vm_->favorite(); });
    wireDetailScreen(this, vm_, table_, images_, favoriteIcon_, &hits_);
    for (auto sig : {&CourseDetailViewModel::reloadTable}) connect(vm_, sig, table_, &ReadingTable::reload);
    // Insertions, deletions and single row changes all end in a full reload; whatever positions
    // these signals carry are ignored.
    connect(vm_, &CourseDetailViewModel::insertRows, table_, [this] { table_->reload(); });
    connect(vm_, &CourseDetailViewModel::deleteRows, table_, [this] { table_->reload(); });
    connect(vm_, &CourseDetailViewModel::reloadRows, table_, [this] { table_->reload(); });
    connect(vm_, &CourseDetailViewModel::scrollToRow, table_, [this](int s, int r) { table_->scrollTo(s, r, false); });
    connect(vm_, &CourseDetailViewModel::retryViewChanged, this, [this](bool on) {
        if (on)
            showRetryView([this] { vm_->retry(); });
        else
            hideRetryView();
    });
    connect(vm_, &CourseDetailViewModel::openCourse, this, [this](LVSCoursePtr c) { navigationWithCourse(c); });
    wireDetailRequests(this, vm_);
    // Comes last so that whatever loading emits finds its connections in place.
    vm_->load();
}

void wireDetailRequests(ReadingScreen* screen, QObject* vm)
{
    // A view model of another type is left unconnected. The screen is the context object, so the
    // connection ends when either side is destroyed.
    if (auto* c = qobject_cast<CourseDetailViewModel*>(vm)) {
        QObject::connect(c, &CourseDetailViewModel::openComposer, screen,
                         [screen](int mode, int32_t sid, const QString& cid, LVSCommentPtr atComment, bool makeup) {
                             screen->openScreen(composerRequest(mode, sid, cid, atComment, makeup));
                         });
    }
}

void CourseDetailViewController::resizeEvent(QResizeEvent* e)
{
    ReadingScreen::resizeEvent(e);
    // Leaves 44 points free at the top and 44 at the bottom: at a height of 480 the table covers
    // 44 to 436.
    table_->setGeometry(0, 44, width(), height() - 88);
}

void CourseDetailViewController::paintRow(QPainter& p, const QRectF& rect, int section, int row) const
{
    // Rows may be asked for before a course has arrived; nothing is painted then.
    const auto* c = vm_->course().get();
    if (!c) return;
    const CourseRowRef ref = CourseDetailLayout::rowAt(c, section, row);
    switch (ref.kind) {
    case CourseRow::Header:
        hits_.insert({section, row}, paintHeader(p, rect, *c));
        break;
    case CourseRow::Spacer:
        paintSpacer(p, rect);
        break;
    case CourseRow::ContentPart: {
        const auto& s = *c->sections[size_t(ref.section)];
        // The first part of a section starts 10 points lower. tapRow passes the same offset to
        // tapContentPart, so a change here must be made there too.
        paintPartRow(p, rect, (*s.contentPartList)[size_t(ref.index)], c->font, ref.index == 0 ? 10 : 0, images_,
                     vm_->makeupTryOn());
        break;
    }
    case CourseRow::Bar:
        hits_.insert({section, row}, paintBar(p, rect, *c->sections[size_t(ref.section)], true));
        break;
    case CourseRow::SectionComment: {
        const auto& s = *c->sections[size_t(ref.section)];
        const auto& cm = (*s.commentList)[size_t(ref.index)];
        // A null entry keeps its row but draws nothing.
        if (!cm) break;
        // Empty ids are ruled out first, otherwise two authors without an id would count as the
        // same person.
        const bool byAuthor =
            cm->author && c->author && !cm->author->aid.isEmpty() && cm->author->aid == c->author->aid;
        // The body gets the row height less 5 points, and 17 less again for the first comment: a
        // 60 point row leaves 38 for index 0 and 55 for the others.
        const double bodyH = rowHeight(section, row) - 5 - (ref.index == 0 ? 17 : 0);
        paintSectionComment(p, rect, *cm, ref.index, layout_.commentBody(*c, *cm), byAuthor, bodyH);
        break;
    }
    case CourseRow::SectionClosing: {
        const auto& s = *c->sections[size_t(ref.section)];
        // True while fewer comments are loaded than the section counts, for example 3 of 8.
        paintClosing(p, rect, commentCount(s) < s.comments);
        break;
    }
    case CourseRow::RelatedTitle:
        paintTitleBar(p, rect, kit::tr(QStringLiteral("RelativeCourseTitle")));
        break;
    case CourseRow::RelatedCourse:
        paintRelatedCourse(p, rect, *c, ref.index);
        break;
    case CourseRow::LatestTitle:
        paintTitleBar(p, rect, kit::tr(QStringLiteral("LastCommentsTitle")));
        break;
    case CourseRow::LatestComment: {
        // Filled before the null check, so a missing comment still leaves a white row.
        p.fillRect(rect, Qt::white);
        const auto& cm = c->lastComments[size_t(ref.index)];
        if (cm) hits_.insert({section, row}, paintLatestComment(p, rect, *cm, ref.index));
        break;
    }
    case CourseRow::LatestClosing:
        // Only the sofa gives a tap area, named "reply" so that a tap on it takes the same path as
        // a comment's reply.
        if (auto sofa = paintLatestClosing(p, rect, *c))
            hits_.insert({section, row}, {{QStringLiteral("reply"), *sofa}});
        break;
    case CourseRow::None:
        break;
    }
}

// The title, the author with the publishing date, and the follow button for another member's course.
HitAreas CourseDetailViewController::paintHeader(QPainter& p, const QRectF& rect, const LVSCourseDetail& c) const
{
    // Apart from the background, everything is placed from 0, so the painter's origin has to be
    // the row's top-left corner. The returned areas use the same coordinates, and tapRow compares
    // them with the tap position.
    const double W = rect.width();
    p.fillRect(rect, Qt::white);
    // All that follows hangs below the wrapped title: with a height of 44 the rule lies at 79 and
    // the portrait at 90 to 119.
    const double h = layout_.headerTitleHeight(c.title);
    p.setFont(paint::font(18));
    p.setPen(paint::color("333333"));
    p.drawText(QRectF(12, 20, W - 24, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, c.title);
    paint::line(p, QRectF(12, h + 35, 296, 1), "f2f2f2");
    paint::picture(p, QRectF(12, h + 46, 29, 29), c.author ? images_->get(c.author->iconUrl) : QPixmap(),
                   QStringLiteral("author_normal"), 3);
    paint::text(p, QRectF(46, h + 48, 200, 14), c.author ? c.author->nick : QString(), 12, "324974",
                Qt::AlignLeft | Qt::AlignVCenter);
    paint::text(p, QRectF(46, h + 64, 200, 12), commentDateText(c.publishedDate, QDateTime::currentSecsSinceEpoch()),
                10, "b2b2b2", Qt::AlignLeft | Qt::AlignVCenter);
    const bool own = c.author && isCurrentUser(reading().env.manager, c.author->aid);
    HitAreas hits;
    // Larger than the portrait: it starts at the rule and also covers the name and date.
    hits.insert(QStringLiteral("author"), QRectF(12, h + 35, 200, 52));
    // There is no follow button on the member's own course or on one without an author.
    if (!own && c.author) {
        // The follow button itself, drawn into the row; taps come through the row.
        const QRectF follow(W - 83, h + 46 + 14.5 - 13, 71, 25);
        // Set at each painting, as the button keeps the state of the last one.
        followButton_->setState(c.author->followed);
        // The flags leave out the window background, so the row's white stays behind the button.
        followButton_->render(&p, follow.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
        hits.insert(QStringLiteral("follow"), follow);
    }
    return hits;
}

// A related course: a promotion, or a title beside its thumbnail; other types draw nothing.
void CourseDetailViewController::paintRelatedCourse(QPainter& p, const QRectF& rect, const LVSCourseDetail& c,
                                                    int index) const
{
    const double W = rect.width();
    p.fillRect(rect, Qt::white);
    const auto& rc = c.relativeCourseList[size_t(index)];
    if (!rc) return;
    if (rc->displayType == 2) {
        paintPromotion(p, W, *rc);
    } else if (rc->displayType == 0 || rc->displayType == 1) {
        paint::picture(p, QRectF(W - 104, 8, 80, 60), images_->get(rc->thumbnailUrl), QStringLiteral("pic_normal"));
        paint::text(p, QRectF(12, 20, W - 114, 40), rc->title, 14, "666666",
                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop);
    } else {
        // Leaves before the divider as well, so the row stays plain white.
        return;
    }
    // No divider under the last course: of three, only indices 0 and 1 get one.
    if (index + 1 < int(c.relativeCourseList.size())) paint::line(p, QRectF(12, 75.5, W - 24, 0.5), "dedede");
}

// A promotion: picture, bold title with its badge, description, download.
void CourseDetailViewController::paintPromotion(QPainter& p, double W, const LVSCourse& rc) const
{
    paint::picture(p, QRectF(18, 13, 50, 50), images_->get(rc.thumbnailUrl), QStringLiteral("pic_normal"));
    p.setFont(paint::font(14, true));
    const QString title = p.fontMetrics().elidedText(rc.title, Qt::ElideRight, 110);
    // The real width of the shortened title is needed to put the badge right behind it.
    const double tw = std::min(110.0, double(p.fontMetrics().horizontalAdvance(title)));
    const double th = std::min(16.0, double(p.fontMetrics().height()));
    paint::text(p, QRectF(78, 13, tw + 1, th), title, 14, "666666", Qt::AlignLeft | Qt::AlignVCenter, true);
    // A title 80 wide puts the badge at 163; the widest, 110, puts it at 193, ending at 224.
    const QRectF badge(78 + tw + 5, 13, 31, 14);
    const QPixmap tag = kit::image(QStringLiteral("tuiguang"));
    if (tag.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(paint::color("d490c3"));
        p.drawRoundedRect(badge, 2, 2);
        paint::text(p, badge, kit::tr(QStringLiteral("推广")), 10, "ffffff", Qt::AlignCenter);
    } else {
        p.drawPixmap(badge, tag, QRectF(tag.rect()));
    }
    p.setFont(paint::font(12));
    const QFontMetricsF fm(p.font());
    const QRectF desc(78, 13 + th + 7, 150, std::min(32.0, 2 * fm.height()));
    // Elided as one line of 288 points for two lines of 150; the 12 points less allow for space
    // that word wrap leaves at the end of the first line.
    const QString d = fm.elidedText(rc.description, Qt::ElideRight, 2 * 150 - 12);
    paint::text(p, desc, d, 12, "808080", Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop);
    // The row records no area for this picture, so a tap on it selects the row like any other
    // spot.
    const QRectF download(W - 74, 3, 50, 70);
    const QPixmap dl = kit::image(QStringLiteral("download"));
    if (dl.isNull())
        paint::text(p, download, QStringLiteral("⤓"), 22, "d490c3", Qt::AlignCenter);
    else
        p.drawPixmap(download, dl, QRectF(dl.rect()));
    // Stands on the left edge of the download picture and separates it from the text.
    paint::line(p, QRectF(W - 74, 7, 0.5, 56), "f2f0ed");
}

// One of the course's latest comments: its author and date, delete for the member's own, reply for others'.
HitAreas CourseDetailViewController::paintLatestComment(QPainter& p, const QRectF& rect, const LVSComment& cm,
                                                        int index) const
{
    const double W = rect.width();
    // The divider belongs to the top of a row, so the first comment has none.
    if (index > 0) paint::line(p, QRectF(12, 0, W - 24, 0.5), "dedede");
    paint::picture(p, QRectF(12, 15, 29, 29), cm.author ? images_->get(cm.author->iconUrl) : QPixmap(),
                   QStringLiteral("author_normal"), 3);
    paint::text(p, QRectF(46, 15, 200, 14), cm.author ? cm.author->nick : QString(), 12, "324974",
                Qt::AlignLeft | Qt::AlignVCenter);
    paint::text(p, QRectF(46, 31, 200, 12), commentDateText(cm.addedDate, QDateTime::currentSecsSinceEpoch()), 10,
                "b2b2b2", Qt::AlignLeft | Qt::AlignVCenter);
    HitAreas hits;
    hits.insert(QStringLiteral("author"), QRectF(12, 15, 150, 29));
    // A comment offers either delete or reply, never both; one without an author counts as someone
    // else's.
    if (cm.author && isCurrentUser(reading().env.manager, cm.author->aid)) {
        const QString del = kit::tr(QStringLiteral("Delete"));
        paint::text(p, QRectF(W - 72, 15, 60, 16), QStringLiteral("✕ ") + del, 13, "999999",
                    Qt::AlignRight | Qt::AlignVCenter);
        // Reaches beyond the drawn text, from W - 80 to W - 10, which makes it easier to hit.
        hits.insert(QStringLiteral("delete"), QRectF(W - 80, 10, 70, 26));
    } else {
        paint::text(p, QRectF(W - 41, 7, 40, 32), QStringLiteral("✎"), 15, "999999", Qt::AlignCenter);
        hits.insert(QStringLiteral("reply"), QRectF(W - 41, 7, 40, 32));
    }
    // The text gets what remains below 59 points, so the row height must include them: a 100 point
    // row leaves 41.
    paint::text(p, QRectF(22, 59, W - 34, rect.height() - 59), cm.content, 13, "808080",
                Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop);
    return hits;
}

// Below the latest comments: the sofa while there are none (its place is returned), else "more comments".
std::optional<QRectF> CourseDetailViewController::paintLatestClosing(QPainter& p, const QRectF& rect,
                                                                     const LVSCourseDetail& c) const
{
    const double W = rect.width();
    p.fillRect(rect, Qt::white);
    // The comments loaded so far, while c.comments is the course's total.
    const int m = int(c.lastComments.size());
    if (m == 0) {
        const QRectF sofa(50, 15, 220, 92);
        const QPixmap pm = kit::image(QStringLiteral("sofa"));
        if (pm.isNull()) {
            p.setPen(paint::color("e6e6e6"));
            p.setBrush(paint::color("f7f7f5"));
            p.drawRoundedRect(sofa, 8, 8);
            paint::text(p, sofa, kit::tr(QStringLiteral("还没有评论，快来抢沙发吧")), 14, "999999", Qt::AlignCenter);
        } else {
            p.drawPixmap(sofa, pm, QRectF(pm.rect()));
        }
        // The same rectangle that was painted is returned, so the tap area covers the whole sofa.
        return sofa;
    }
    // Needs a total above 5 and some not loaded yet: 5 of 12 shows the line, while 5 of 5 and 4 of
    // 5 do not.
    if (c.comments > 5 && m < c.comments) {
        paint::line(p, QRectF(12, 0, W - 24, 0.5), "dedede");
        paint::text(p, QRectF(0, 10, W, 16), kit::tr(QStringLiteral("MoreComments")) + kit::tr(QStringLiteral(" ›")),
                    12, "324974", Qt::AlignHCenter | Qt::AlignTop);
    }
    return std::nullopt;
}

void CourseDetailViewController::tapRow(int section, int row, QPointF pos)
{
    // Works on a copy, because the actions below may lead to repainting, which writes to hits_. A
    // row without recorded areas yields an empty set and goes on to the row handling.
    const HitAreas hits = hits_.value({section, row});
    for (auto it = hits.begin(); it != hits.end(); ++it) {
        if (!it.value().contains(pos)) continue;
        const QString& what = it.key();
        // Only "like" needs the resolved section of the course; the other actions get the table's
        // own section and row.
        const auto ref = CourseDetailLayout::rowAt(vm_->course().get(), section, row);
        if (what == QLatin1String("like")) vm_->like(ref.section);
        if (what == QLatin1String("reply")) vm_->commentReply(section, row);
        if (what == QLatin1String("follow")) vm_->follow();
        if (what == QLatin1String("author")) vm_->userPage(section, row);
        if (what == QLatin1String("delete")) vm_->deleteComment(section, row);
        // One tap triggers one area; the row's own action is skipped.
        return;
    }
    const auto ref = CourseDetailLayout::rowAt(vm_->course().get(), section, row);
    if (ref.kind == CourseRow::ContentPart) {
        const auto& s = *vm_->course()->sections[size_t(ref.section)];
        // Offset and try-on state are the ones used in painting, so the tap is measured against
        // the part as it was drawn.
        tapContentPart(table_, images_, section, row, (*s.contentPartList)[size_t(ref.index)], ref.index == 0 ? 10 : 0,
                       pos, vm_->makeupTryOn());
        return;
    }
    // Taps outside the named areas, on rows other than content parts, are left to the view model.
    vm_->selectRow(section, row);
}

}  // namespace lv::community
