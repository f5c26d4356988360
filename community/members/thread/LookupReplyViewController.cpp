/*
 * Shows one message as a table of title, content and reply rows, and turns taps on them into
 * navigation, a compose screen or a picture viewer. The first appearance builds the table and
 * picture loader and then asks the model for the section; the model's signals drive the waiting
 * indicator, the table reload and the retry overlay. The table calls back for row counts, heights,
 * painting and taps. Heights come from the model while positions are set here, and both use the
 * same text measure and screen width, so a spacing changed in one place has to be changed in the
 * other.
 */
#include "thread/LookupReplyViewController.h"

#include "compose/SocialSendToViewController.h"
#include "services/MemberPictures.h"

#include "DetailRows.h"

#include "common/AppContext.h"
#include "common/StringHelper.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "platform/reachability.h"

#include <QPainter>

namespace lv::members {

namespace paint = community::paint;
using community::FontSpec;
using community::TextMeasure;

namespace {
QString threadText(const char* fixed)
{
    return kit::tr(QString::fromUtf8(fixed));
}

constexpr int kWrap = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

// The reply picture of a comment, centred in its button.
void paintReplyIcon(QPainter& p, const QRectF& button)
{
    // The 20 by 15 icon is centred by taking half its size from the button's centre. The fallback
    // glyph gets 4 points more on each side, a 28 by 23 box, so that the character has room.
    const QRectF icon(button.center().x() - 10, button.center().y() - 7.5, 20, 15);
    const QPixmap pic = kit::image(QStringLiteral("icon_comment"));
    if (!pic.isNull())
        p.drawPixmap(icon, pic, QRectF(pic.rect()));
    else
        paint::text(p, icon.adjusted(-4, -4, 4, 4), QStringLiteral("✎"), 14, "999999", Qt::AlignCenter);
}
}  // namespace

LookupReplyViewController::LookupReplyViewController(community::CommunityServices services,
                                                     server::LVSMyMessagePtr message, QWidget* parent)
    : SocialBaseViewController(services, parent),
      model_(new LookupReplyViewModel(services.manager, std::move(message), this))
{
    setTitle(threadText("查看评论"));
    setBackBarButtonItem();
    connect(model_, &LookupReplyViewModel::loadingChanged, this, [this](bool on) {
        if (on)
            startSoicalWaiting();
        else
            stopSoicalWaiting();
    });
    // The rows change once the section is there, so the whole table is reloaded. A retry overlay
    // left from an earlier failure goes away first.
    connect(model_, &LookupReplyViewModel::sectionLoaded, this, [this] {
        if (noData_) noData_->deleteLater();
        if (table_) table_->reload();
    });
    connect(model_, &LookupReplyViewModel::sectionFailed, this, [this](const server::LVError&) {
        // One overlay serves repeated failures: an existing one is only brought to the front. The
        // QPointer turns null when the overlay is destroyed, so a later failure builds a new one.
        if (noData_) {
            noData_->raise();
            return;
        }
        auto* retry = nodataWithNetworkError(this, [this] {
            // A retry needs a network.
            auto* ctx = this->services().context;
            // Status code 0 is treated as having no network: a toast is shown and the overlay
            // stays for another try. Without a context or reachability object the check is skipped
            // and the retry goes ahead.
            if (ctx && ctx->reachability() && ctx->reachability()->statusCode() == 0) {
                showToast(kit::tr(QStringLiteral("IPMMessage2")));
                return;
            }
            // Deletion is deferred because this callback belongs to the overlay being removed,
            // which may still be running it.
            if (noData_) noData_->deleteLater();
            model_->reloadSection();
        });
        retry->setStyleSheet(retry->styleSheet() + QStringLiteral("background:#f7f7f5;"));
        retry->show();
        retry->raise();
        noData_ = retry;
    });
}

LookupReplyViewController::~LookupReplyViewController()
{
    if (largeView_) largeView_->deleteLater();
}

void LookupReplyViewController::loadViewIfNeeded()
{
    // Runs its body once, although it is called on each appearance. A second pass would create
    // another table and another request.
    if (loaded_) return;
    loaded_ = true;
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("lv--members--LookupReplyViewController{background:#f2f0ed;}"));
    images_ = new community::RowImages(services().manager, this);
    table_ = new community::ReadingTable(this, this);
    // Before the first layout the widget may have no size, so the kit's screen size stands in.
    // resizeEvent replaces this geometry later.
    table_->setGeometry(0, kit::kNavigationHeight, width() > 0 ? width() : kit::kScreenWidth,
                        (height() > 0 ? height() : kit::kScreenHeight) - kit::kNavigationHeight);
    // A picture that arrives late only needs a repaint, not a reload: row heights come from the
    // sizes stated in the section's parts, not from the loaded pixmap.
    connect(images_, &community::RowImages::arrived, table_->viewport(), qOverload<>(&QWidget::update));
    table_->reload();
    table_->show();
    // Requested after the table is shown, so the title and the comment can be read while the
    // section is still loading.
    model_->reloadSection();
}

void LookupReplyViewController::resizeEvent(QResizeEvent* e)
{
    SocialBaseViewController::resizeEvent(e);
    // A resize can come before the table exists. Once it does, a new width wraps text and scales
    // pictures differently, so the row heights have to be asked for again.
    if (table_) {
        table_->setGeometry(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight);
        table_->reload();
    }
}

double LookupReplyViewController::screenWidth() const
{
    // The viewport's width comes first because it is the width the rows really have; the widget
    // and then the kit's screen width serve until the viewport has one.
    return table_ && table_->viewport()->width() > 0 ? table_->viewport()->width()
                                                     : (width() > 0 ? width() : kit::kScreenWidth);
}

QString LookupReplyViewController::linkText() const
{
    return threadText("查看原文 >");
}

QRectF LookupReplyViewController::linkRect(double width) const
{
    // The title starts at 20 and the link 10 below its end, hence t + 30. With a width of 320, a
    // title 22 high and a link 70 wide, the link starts at x = 320 - 12 - 70 = 238 and y = 52.
    // Painting and tapping both use this rectangle.
    const double t = model_->titleHeight(measure_, width);
    const double w = measure_.width(linkText(), {12}, TextMeasure::kUnbounded);
    const double k = measure_.height(linkText(), {12}, TextMeasure::kUnbounded, 1, 720);
    return {width - 12 - w, t + 30, w, k};
}

double LookupReplyViewController::rowHeight(int section, int row) const
{
    return model_->rowHeight(section, row, measure_, screenWidth(), linkText());
}

// ---- painting ----

void LookupReplyViewController::paintRow(QPainter& p, const QRectF& rect, int section, int row) const
{
    // Painting works in row coordinates, with 0,0 at the row's top left, which lets tapRow test
    // the same rectangles.
    switch (section) {
    case LookupReplyViewModel::kTitleSection:
        paintTitle(p, rect);
        return;
    case LookupReplyViewModel::kReplySection:
        paintReply(p, rect);
        return;
    default:
        break;
    }
    // The order matters: a comment standing alone has no part rows, and part() is null for the
    // comment row, which then falls through to the last test.
    if (model_->commentAlone())
        paintCommentAlone(p, rect);
    else if (model_->part(row))
        paintPart(p, rect, row);
    else if (model_->isCommentRow(row))
        paintComment(p, rect);
}

void LookupReplyViewController::paintTitle(QPainter& p, const QRectF& rect) const
{
    const double c = rect.width();
    const double t = model_->titleHeight(measure_, c);
    const QRectF link = linkRect(c);
    // The white area ends 10 below the link, while the model's row height allows 15. The separator
    // is drawn in that gap and the screen's background shows through the rest.
    p.fillRect(QRectF(0, 0, c, t + 30 + link.height() + 10), Qt::white);
    paint::text(p, QRectF(12, 20, c - 24, t), model_->message()->title, 18, "333333", kWrap);
    paint::text(p, link, linkText(), 12, "324974", Qt::AlignLeft | Qt::AlignTop);
    paint::line(p, QRectF(0, t + 30 + link.height() + 10, c, 0.5), "dedede");
}

void LookupReplyViewController::paintCommentAlone(QPainter& p, const QRectF& rect) const
{
    const double c = rect.width();
    p.fillRect(rect, Qt::white);
    paint::line(p, QRectF(0, 0, c, 0.5), "dedede");
    const auto& comment = model_->message()->comment;
    // Without a comment the row still exists, so its white ground and top line are drawn before
    // leaving.
    if (!comment) return;
    const auto& author = comment->author;
    const QString nick = author ? author->nick : QString();
    paintHeadPicture(&p, QRect(12, 15, 29, 29), images_->get(author ? author->iconUrl : QString()), nick, 3);
    // The date goes 2 points below the nick, so the nick's height is measured first. The comment
    // text starts at 59, clear of the head picture, which ends at 15 + 29 = 44.
    const double nh = measure_.height(nick, {12}, c - 46 - 50, 1, 720);
    paint::text(p, QRectF(46, 15, c - 46 - 50, nh), nick, 12, "324974", Qt::AlignLeft | Qt::AlignTop);
    paint::text(p, QRectF(46, 15 + nh + 2, c - 46 - 50, 14),
                kit::trNumbered(StringHelper::convertToCommentDateString(comment->addedDate)), 10, "b2b2b2",
                Qt::AlignLeft | Qt::AlignTop);
    paintReplyIcon(p, commentAloneReplyRect(c));
    paint::text(p, QRectF(22, 59, screenWidth() - 34, rect.height() - 59), comment->content, 13, "000000", kWrap);
}

void LookupReplyViewController::paintPart(QPainter& p, const QRectF& rect, int row) const
{
    const double c = rect.width();
    const auto part = model_->part(row);
    p.fillRect(rect, Qt::white);
    const double top = model_->partTop(row);
    server::LVSFontInfo font;
    font.fontSize = 16;
    font.color = paint::color("4c4c4c");
    // `top` moves the part's content down within its row. It is the model's partTop, the value
    // also counted in the row's height, so the two stay in step.
    community::paintContentPart(p, QRectF(0, 0, c, rect.height()), *part, font, top, images_);
    if (row == 0) {
        paint::line(p, QRectF(0, 0, c, 0.5), "dedede");
        const auto& section = model_->section();
        // Only the first part of a member topic carries the author line. Its head picture spans 10
        // to 39, inside the 49 points that partTop keeps free above the content.
        if (model_->message()->contentType == 201 && section) {
            const auto& author = section->author;
            const QString nick = author ? author->nick : QString();
            paintHeadPicture(&p, QRect(12, 10, 29, 29), images_->get(author ? author->iconUrl : QString()), nick, 0);
            const QString floor = kit::trNumbered(LookupReplyViewModel::floorText(model_->message()->sectionId));
            // The floor label is measured first and the nick gets what is left. For a row 320 wide
            // and a label of 26, the nick runs from 46 to 274 and the label starts at 282, a gap
            // of 8.
            const double fw = measure_.width(floor, {13}, c);
            paint::text(p, QRectF(c - 12 - fw, 10, fw, 18), floor, 13, "b9ae80", Qt::AlignRight | Qt::AlignTop);
            const double nh = measure_.height(nick, {12}, c - 46 - fw - 20, 1, 720);
            paint::text(p, QRectF(46, 10, c - 46 - fw - 20, nh), nick, 12, "324974", Qt::AlignLeft | Qt::AlignTop);
            paint::text(p, QRectF(46, 10 + nh + 2, c - 46 - fw - 20, 14),
                        kit::trNumbered(StringHelper::convertToCommentDateString(section->addedDate)), 10, "b2b2b2",
                        Qt::AlignLeft | Qt::AlignTop);
        }
    }
}

void LookupReplyViewController::paintComment(QPainter& p, const QRectF& rect) const
{
    const double c = rect.width();
    const auto& comment = model_->message()->comment;
    paint::line(p, QRectF(0, 0, c, 0.5), "dedede");
    if (!comment) return;
    const QString nick = comment->author ? comment->author->nick : QString();
    // The nick starts at 8 and the text at n + 16, which leaves 8 between them. The model adds 8
    // more below the text. No ground is filled, so this row shows the screen's background.
    const double n = measure_.height(nick, {12}, screenWidth() - 57, 1, 720);
    paint::text(p, QRectF(27, 8, screenWidth() - 57, n), nick, 12, "324974", Qt::AlignLeft | Qt::AlignTop);
    paintReplyIcon(p, commentReplyRect(c));
    paint::text(p, QRectF(27, n + 16, screenWidth() - 39, rect.height() - n - 16), comment->content, 12, "808080",
                kWrap);
}

void LookupReplyViewController::paintReply(QPainter& p, const QRectF& rect) const
{
    // The row keeps its height when the message can't be answered; it is just left empty.
    if (!model_->canReply()) return;
    const QRectF b = replyButtonRect(rect.width());
    p.setPen(Qt::NoPen);
    p.setBrush(paint::color("d490c3"));
    p.drawRoundedRect(b, 3, 3);
    paint::text(p, b, threadText("快速回复"), 14, "ffffff", Qt::AlignCenter);
}

// ---- taps ----

void LookupReplyViewController::tapRow(int section, int row, QPointF pos)
{
    const double c = screenWidth();
    switch (section) {
    case LookupReplyViewModel::kTitleSection:
        // The link's button is 10 points larger on every side.
        if (linkRect(c).adjusted(-10, -10, 10, 10).contains(pos)) lookupCourseClicked();
        return;
    case LookupReplyViewModel::kReplySection:
        if (replyButtonRect(c).contains(pos)) commentClicked();
        return;
    default:
        break;
    }
    // Follows the same order as paintRow, so a tap is judged against what was drawn in that row.
    if (model_->commentAlone()) {
        if (commentAloneReplyRect(c).contains(pos)) commentClicked();
        return;
    }
    // A tap on a part row ends here, whether or not it holds a picture that can be opened.
    if (model_->part(row)) {
        openPicture(row);
        return;
    }
    if (model_->isCommentRow(row) && commentReplyRect(c).contains(pos)) commentClicked();
}

void LookupReplyViewController::openPicture(int row)
{
    const auto part = model_->part(row);
    // One viewer at a time: further taps are ignored until the current viewer is finished and
    // largeView_ is null again.
    if (!part || largeView_) return;
    // Uses the same width and top offset as painting, so the frame matches the picture on screen.
    // Parts without a picture give no frame.
    const auto frame = community::partPicture(*part, screenWidth(), model_->partTop(row), devicePixelRatioF());
    if (!frame) return;
    const QPixmap shown = images_->get(frame->url);
    if (shown.isNull()) return;  // nothing on show yet
    const QRect rowRect = table_->rowRect(LookupReplyViewModel::kContentSection, row);
    // The frame is relative to its row and the row to the viewport. Adding them and mapping to
    // this screen gives the starting point: a row at 200 with its picture at 49 starts at 249 in
    // the viewport, plus the viewport's own offset.
    const QPoint origin = table_->viewport()->mapTo(this, rowRect.topLeft() + frame->frame.topLeft().toPoint());
    auto* viewer = new community::LargeImageView(services().manager, this);
    viewer->setSaver(services().savePicture);
    QPointer<LookupReplyViewController> self(this);
    // Clearing largeView_ here lets the next tap open a viewer again. Deletion is deferred because
    // the viewer itself is calling this block, and `self` covers a screen that has already gone.
    viewer->completedBlock = [self] {
        if (self && self->largeView_) {
            self->largeView_->deleteLater();
            self->largeView_ = nullptr;
        }
    };
    largeView_ = viewer;
    viewer->showImage(shown.toImage(), QRect(origin, frame->frame.size().toSize()),
                      frame->larger ? frame->url : QString());
}

void LookupReplyViewController::lookupCourseClicked()
{
    const auto& m = *model_->message();
    switch (model_->original()) {
    case LookupReplyViewModel::Original::Nothing:
        return;
    case LookupReplyViewModel::Original::TopicDetail:
        // The course type is fixed at 201 here because a message of type 2 leads to its topic
        // whatever its contentType says.
        navigationWithCourseType(201, m.cid, {}, {});
        return;
    case LookupReplyViewModel::Original::WebCourse:
    case LookupReplyViewModel::Original::CourseDetail:
        navigationWithCourseType(m.contentType, m.cid, m.url, {});
        return;
    }
}

void LookupReplyViewController::commentClicked()
{
    // Checked again here because the tap test looks only at the button's area, which is there even
    // when no button was painted.
    if (!model_->canReply()) return;
    auto* nav = kit::NavigationController::of(this);
    if (!nav) return;
    auto* compose = new SocialSendToViewController(services(), SocialSendToViewModel::CommentMode);
    compose->model()->cid = model_->message()->cid;
    compose->model()->sid = model_->message()->sectionId;
    // The target is null for a message of type 2 or a comment without an id. The compose screen
    // then has just the course and section ids to go by.
    compose->model()->atComment = model_->replyTarget();
    nav->push(compose, true);
}

void LookupReplyViewController::viewWillAppear(bool animated)
{
    // The table has to exist before the base class carries on with the appearance.
    loadViewIfNeeded();
    SocialBaseViewController::viewWillAppear(animated);
}

void LookupReplyViewController::viewWillDisappear(bool animated)
{
    if (largeView_) {
        largeView_->hideWindow();
        largeView_->deleteLater();
        largeView_ = nullptr;
    }
    SocialBaseViewController::viewWillDisappear(animated);
}

}  // namespace lv::members
