/*
 * Builds the overlays a reading screen puts over its content (retry view, bottom bar, popups,
 * picture viewer, like mark) and routes taps on content parts to a makeup try-on or the viewer.
 * The constructor completes the services first, because the later methods read the manager, router
 * and savers from s_. Overlays are children of the screen or of a table's viewport, and those that
 * may go early are held through QPointer. Callbacks handed to other objects check such a pointer
 * before they touch the screen.
 */
#include "ReadingScreen.h"

#include "DetailRows.h"
#include "ReadingTable.h"

#include "base/LinkRules.h"
#include "common/AppContext.h"
#include "delegate/ScreenRouter.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "social/LVReportView.h"
#include "social/LargeImageView.h"
#include "social/SortTypeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>

namespace lv::community {

void setNavSortText(QPushButton* button, const QString& text)
{
    if (!button) return;
    button->setText(text + QStringLiteral(" ▾"));
    // The text gets 16 points of padding but never less than 80 in total: a text 100 wide gives
    // 116, which on a bar 320 wide starts at x = 102. Without a parent the bar counts as wide as
    // the button, so x is 0.
    const int w = std::max(80, QFontMetrics(paint::font(13)).horizontalAdvance(button->text()) + 16);
    const int barWidth = button->parentWidget() ? button->parentWidget()->width() : w;
    button->setGeometry((barWidth - w) / 2, 10, w, 24);
}

QPushButton* makeNavSortButton(kit::NavigationController* nav)
{
    auto* button = new QPushButton(nav->bar());
    button->setStyleSheet(QStringLiteral(
        "QPushButton{color:#333333;font-size:13px;border:1px solid #d490c3;border-radius:3px;background:white;}"));
    return button;
}

server::UIImageCache* memoryImageCache(const ReadingServices& services)
{
    return services.community.context ? services.community.context->memoryImageCache() : nullptr;
}

// The base class is built before s_, so it reads services.community while that is still whole;
// only then is services moved into the member. Past this point the body must use s_, not services.
ReadingScreen::ReadingScreen(ReadingServices services, QWidget* parent)
    : SocialBaseViewController(services.community, parent), s_(std::move(services))
{
    // Sign-in on demand goes through this screen's sheet.
    QPointer<ReadingScreen> self(this);
    // Replaces whatever signIn came with the services. The pointer is checked because copies of
    // env can hold this function longer than the screen lives.
    s_.env.signIn = [self](std::function<void(bool)> done) {
        if (self) self->loginWithCompletionBlock(std::move(done));
    };
    // The env may come without its own manager or analytics; the community's are used then. This
    // has to happen before setPageViews() below reads analytics.
    if (!s_.env.manager) s_.env.manager = s_.community.manager;
    if (!s_.env.analytics) s_.env.analytics = s_.community.analytics;
    setPageViews(s_.env.analytics);
    setLinkOpener(s_.community.opener);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, paint::color("f7f7f5"));
    setPalette(pal);
}

void ReadingScreen::showRetryView(std::function<void()> retry)
{
    // A view that is already up is only brought to the front and keeps the retry action it was
    // made with; the new one is dropped. To change the action, call hideRetryView() first.
    if (retry_) {
        retry_->raise();
        return;
    }
    retry_ = new QPushButton(this);
    retry_->setFlat(true);
    retry_->setStyleSheet(QStringLiteral("QPushButton{background:#f7f7f5;border:none;}"));
    retry_->setGeometry(0, 44, width(), height() - 44);
    auto* icon = new QLabel(retry_);
    icon->setPixmap(kit::image(QStringLiteral("icon_social_network_error")).scaled(127, 64, Qt::KeepAspectRatio));
    auto* failed = new QLabel(kit::tr(QStringLiteral("加载失败")), retry_);
    failed->setStyleSheet(QStringLiteral("color:#808080;font-size:14px;background:transparent;"));
    failed->adjustSize();
    auto* again = new QLabel(kit::tr(QStringLiteral("点击重试")), retry_);
    again->setAlignment(Qt::AlignCenter);
    again->setStyleSheet(QStringLiteral("color:#666666;font-size:16px;background:#e6e6e6;border-radius:3px;"));
    // The height of icon, text and button together, without the text's own height: 72 to the text,
    // 20 (37 - 17) from the text to the button and 35 for the button make 127. With a text 17 high
    // and a view 424 high, block is 144, top is 140, and the button runs from 249 to 284, leaving
    // 140 below as well.
    const int block = failed->height() + 127;
    const int top = (retry_->height() - block) / 2;
    const int cx = retry_->width() / 2;
    icon->setGeometry(cx - 63, top, 127, 64);
    failed->move(cx - failed->width() / 2, top + 72);
    again->setGeometry(cx - 50, top + 72 + failed->height() + 37 - 17, 100, 35);
    connect(retry_, &QPushButton::clicked, this, [retry] {
        if (retry) retry();
    });
    retry_->show();
    retry_->raise();
}

void ReadingScreen::hideRetryView()
{
    // Deleted later, not at once, because a retry action may call this from inside the button's
    // own click. The pointer is cleared right away, so retryViewShown() is false and a new view
    // can be made before the old one is gone.
    if (retry_) retry_->deleteLater();
    retry_ = nullptr;
}

void ReadingScreen::resizeEvent(QResizeEvent* e)
{
    shell::BaseViewController::resizeEvent(e);
    if (retry_) retry_->setGeometry(0, 44, width(), height() - 44);
    // The bar is found by the name addBottomBar() gives it, as the screen keeps no pointer to it;
    // a screen without a bar finds none. Only direct children are searched, so a bar inside a
    // nested screen is left alone.
    if (auto* bar = findChild<QWidget*>(QStringLiteral("bottomBar"), Qt::FindDirectChildrenOnly))
        bar->setGeometry(0, height() - 44, width(), 44);
}

void setFavoriteIcon(QLabel* label, const QString& name)
{
    if (!label) return;
    const QPixmap pm = kit::image(name);
    if (pm.isNull()) {
        // With no picture to show, the name alone tells the state: one ending in "_push" draws the
        // filled star, any other the hollow one.
        const bool on = name.endsWith(QLatin1String("_push"));
        label->setText(on ? QStringLiteral("★") : QStringLiteral("☆"));
        label->setStyleSheet(on ? QStringLiteral("color:#d490c3;font-size:22px;")
                                : QStringLiteral("color:#999999;font-size:22px;"));
    } else {
        label->setPixmap(pm.scaled(24, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void ReadingScreen::openScreen(const shell::ScreenRequest& request)
{
    // Tabs of the entrance live inside it: the stack is the one of the screen holding them.
    auto* nav = kit::NavigationController::of(this);
    // Outside a navigation controller, or without a router, the request is dropped silently.
    if (s_.community.router && nav) s_.community.router->open(nav, request);
}

SharePage sharePageOf(const server::LVSCourseDetail& course)
{
    return {course.title, course.description, course.thumbnailUrl, course.shareUrl};
}

void ReadingScreen::openShareSheet(const server::LVSCourseDetailPtr& course)
{
    if (!course) return;
    if (!s_.makeShareSheet) {
        shell::ScreenRequest r(QStringLiteral("ShareActivity"));
        r.title = course->title;
        r.url = QUrl(course->shareUrl);
        r.contentId = course->cid;
        openScreen(r);
        return;
    }
    // The old sheet goes before the new one is made, so at most one stays. shareView_ is a
    // QPointer and reads null if the sheet was already deleted by someone else.
    if (shareView_) shareView_->deleteLater();
    QPointer<ReadingScreen> self(this);
    shareView_ = s_.makeShareSheet(this, sharePageOf(*course), [self](bool shown) {
        if (!self) return;
        if (shown)
            self->startWaiting();
        else
            self->stopWaiting();
    });
}

void ReadingScreen::networkAlert()
{
    showNetworkAlert();
}

QLabel* ReadingScreen::addBottomBar(const QString& commentTitle, std::function<void()> comment,
                                    std::function<void()> share, std::function<void()> favorite)
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Qt::white);
    bar->setPalette(pal);
    bar->setGeometry(0, height() - 44, 320, 44);
    auto* lineTop = new QWidget(bar);
    lineTop->setStyleSheet(QStringLiteral("background:#dedede;"));
    lineTop->setGeometry(0, 0, 320, 1);
    // Without a comment button (the web course), share and favourite share the bar half and half.
    const bool halves = commentTitle.isEmpty();
    // The button is made even without a title, only hidden, so `comment` may be empty in that
    // case: a hidden button is never clicked. The share and favourite functions are called
    // unchecked and must be set.
    auto* c = new QPushButton(commentTitle, bar);
    c->setVisible(!halves);
    c->setGeometry(12, 6, 174, 32);
    c->setStyleSheet(
        QStringLiteral("QPushButton{background:#d490c3;color:white;font-size:16px;border:none;border-radius:3px;}"));
    connect(c, &QPushButton::clicked, this, [comment] { comment(); });
    auto* sh = new QPushButton(bar);
    sh->setObjectName(QStringLiteral("shareButton"));
    // The x positions and widths fill a bar of 320: either two halves of 160, or the comment
    // button up to 186, share from 192 to 256 and favourite from 256 to 320. The icon offsets
    // centre in these widths, for example 68 + 24 / 2 = 80 in a half.
    sh->setGeometry(halves ? 0 : 192, 0, halves ? 160 : 64, 44);
    sh->setFlat(true);
    auto* shIcon = new QLabel(sh);
    shIcon->setGeometry(halves ? 68 : 20, 8, 24, 28);
    shIcon->setAlignment(Qt::AlignCenter);
    const QPixmap shp = kit::image(QStringLiteral("icon_share"));
    if (shp.isNull())
        shIcon->setText(QStringLiteral("⇪")), shIcon->setStyleSheet(QStringLiteral("color:#999999;font-size:20px;"));
    else
        shIcon->setPixmap(shp.scaled(24, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    connect(sh, &QPushButton::clicked, this, [share] { share(); });
    auto* fav = new QPushButton(bar);
    fav->setGeometry(halves ? 160 : 256, 0, halves ? 160 : 64, 44);
    fav->setFlat(true);
    auto* favIcon = new QLabel(fav);
    favIcon->setObjectName(QStringLiteral("favoriteIcon"));
    favIcon->setGeometry(halves ? 66 : 17, 8, 28, 28);
    favIcon->setAlignment(Qt::AlignCenter);
    connect(fav, &QPushButton::clicked, this, [favorite] { favorite(); });
    bar->raise();
    // The caller keeps this label to switch the icon with setFavoriteIcon(); it has no picture
    // until then.
    return favIcon;
}

}  // namespace lv::community

namespace lv::community {

void ReadingScreen::openReportPopup(const QString& cid, int32_t sectionId, const QString& commentId)
{
    auto* report = new LVReportView(s_.env.manager, this);
    report->cid = cid;
    report->sectionId = sectionId;
    report->commentId = commentId;
    QPointer<ReadingScreen> self(this);
    report->completedBlock = [self](const QString& text) {
        // An empty text shows no toast.
        if (self && !text.isEmpty()) self->showToast(kit::tr(text));
    };
    report->show();
}

void ReadingScreen::openSortPopup(bool sections, int current, std::function<void(int)> chosen)
{
    auto* sort = new SortTypeView(sections ? kSectionSortList : kArticleSortList, this);
    sort->selectedSortType = [chosen](int32_t v) {
        if (chosen) chosen(v);
    };
    sort->show(current);
}

void ReadingScreen::openPicture(const QPixmap& shown, const QRect& rect, const QString& url)
{
    if (shown.isNull()) return;  // a picture that has not arrived opens nothing
    auto* viewer = new LargeImageView(s_.env.manager, this);
    QPointer<LargeImageView> guard(viewer);
    // Deleted later because the viewer itself calls this block and is still running; the guard
    // covers a viewer that has gone by then.
    viewer->completedBlock = [guard] {
        if (guard) guard->deleteLater();
    };
    viewer->setSaver(s_.community.savePicture);
    viewer->showImage(shown.toImage(), rect, url);
}

namespace {

// "jia1" / "jian1", or the same mark drawn when the picture is missing.
QPixmap likeMark(bool liked)
{
    const QPixmap named = kit::image(liked ? QStringLiteral("jia1") : QStringLiteral("jian1"));
    if (!named.isNull()) return named;
    const qreal dpr = 2;
    // Drawn at 28 x 20 pixels but declared with a ratio of 2, so it still measures 14 x 10 points
    // and stays sharp on dense screens.
    QPixmap pm(QSize(14, 10) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = paint::font(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(paint::color("e0457b"));
    p.drawText(QRectF(0, 0, 14, 10), Qt::AlignCenter, liked ? QStringLiteral("+1") : QStringLiteral("-1"));
    return pm;
}

}  // namespace

void ReadingScreen::animateLike(ReadingTable* table, int section, int row, const QRectF& button, bool liked)
{
    if (!table || button.isEmpty()) return;
    const QRect rowRect = table->rowRect(section, row);
    // A row the table doesn't hold gives an empty rectangle, and no mark is shown.
    if (rowRect.isEmpty()) return;
    const QPointF centre = rowRect.topLeft() + button.center();
    // A child of the viewport, since rowRect() answers in viewport coordinates. It must ignore the
    // mouse, or it would catch taps meant for the row under it.
    auto* mark = new QLabel(table->viewport());
    mark->setObjectName(QStringLiteral("likeMark"));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setPixmap(likeMark(liked));
    mark->resize(14, 10);
    // The 14 x 10 mark centred at (x + 7, y) of the button's centre (x, y).
    const auto at = [](QPointF c) { return QPoint(int(c.x()), int(c.y() - 5)); };
    // For a button centred at (200, 300), low is (200, 295) and high is (200, 270). A like moves
    // from low to high, an unlike from high to low.
    const QPoint low = at(centre), high = at(centre - QPointF(0, 25));
    mark->move(liked ? low : high);
    mark->show();
    // The animation belongs to the mark, so deleting the mark, alone or with its table, ends the
    // animation too.
    auto* move = new QPropertyAnimation(mark, "pos", mark);
    move->setDuration(500);
    move->setStartValue(liked ? low : high);
    move->setEndValue(liked ? high : low);
    connect(move, &QPropertyAnimation::finished, mark, [mark] {
        mark->hide();
        mark->deleteLater();
    });
    move->start();
}

void ReadingScreen::tapContentPart(ReadingTable* table, const RowImages* images, int section, int row,
                                   const server::LVSContentPartPtr& part, double offset, QPointF pos,
                                   MakeupTryOn* tryOn)
{
    if (!part) return;
    const double width = table->viewport()->width();
    // The try-on button is asked first because it lies on a card that also counts as a picture; a
    // tap it takes must not open the viewer as well.
    if (tapTryOn(part, width, offset, pos, tryOn)) return;
    const auto pic = partPicture(*part, width, offset, devicePixelRatioF());
    if (!pic) return;
    const QRect rowRect = table->rowRect(section, row);
    // The frame is relative to the row and the row to the viewport, so both are added before
    // mapping to the screen, which is what openPicture() expects. The table has to be inside this
    // screen for mapTo() to work.
    const QPoint origin = table->viewport()->mapTo(this, rowRect.topLeft() + pic->frame.topLeft().toPoint());
    // A picture not loaded yet comes back null and openPicture() then does nothing, though get()
    // may have started its fetch. The address is passed only when a larger version exists;
    // otherwise the viewer gets an empty one.
    openPicture(images ? images->get(pic->url) : QPixmap(), QRect(origin, pic->frame.size().toSize()),
                pic->larger ? pic->url : QString());
}

void ReadingScreen::attachMakeupTryOn(MakeupTryOn* tryOn, QWidget* repaint)
{
    tryOn_ = tryOn;
    if (!tryOn) return;
    // Without this service the ports stay as they were, so by default available() is false and
    // taps on a card start nothing.
    if (s_.makeupTryOn) tryOn->setPorts(s_.makeupTryOn(this));
    // While a card fetches its makeup, the screen takes no touches.
    connect(tryOn, &MakeupTryOn::touchesBlocked, this,
            [this](bool blocked) { setAttribute(Qt::WA_TransparentForMouseEvents, blocked); });
    // The widget is the receiver, so the connection ends by itself when the widget is destroyed.
    if (repaint) connect(tryOn, &MakeupTryOn::cardChanged, repaint, qOverload<>(&QWidget::update));
}

void ReadingScreen::viewWillDisappear(bool animated)
{
    // tryOn_ is a QPointer, so a try-on object destroyed before the screen leaves is simply
    // skipped.
    if (tryOn_) tryOn_->closeAddMakeupBar();
    SocialBaseViewController::viewWillDisappear(animated);
}

}  // namespace lv::community
