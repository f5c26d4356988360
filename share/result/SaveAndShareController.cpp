/*
 * Builds the result page for a picture and connects it to its model and an optional promotion. The
 * build functions stack status, next steps, banner and share area from top to bottom, handing on
 * the y where the next block starts. Taps go to the model or the promotion, and their signals come
 * back to change the status, buttons, HUD, alerts and web popup. The popup sits on the navigation
 * controller or the window, outside this widget, so this class has to hide, show and delete it
 * itself. Without a promotion there is neither banner nor popup.
 */
#include "result/SaveAndShareController.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "kit/ViewHelpers.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

namespace lv::share {

namespace {

constexpr int kStatusTag = 171717;

// `colour` is hex digits without the "#". The label lets mouse events through, so a caption laid
// over a button does not swallow its clicks.
QLabel* label(QWidget* parent, const QString& text, int pixelSize, const char* colour, Qt::Alignment align)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: #%1; background: transparent;").arg(QLatin1String(colour)));
    l->setAlignment(align);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A round picture button; without artwork it draws a coloured disc with the
// caption's first letter, so every button stays recognisable.
class PictureButton : public QAbstractButton {
public:
    PictureButton(QString image, QColor fallback, QString glyph, QWidget* parent)
        : QAbstractButton(parent), image_(std::move(image)), fallback_(fallback), glyph_(std::move(glyph))
    {
        setCursor(Qt::PointingHandCursor);
    }
    // Insets shrink the drawn picture, while the whole button stays clickable; a large bottom
    // inset leaves room for a caption.
    void setInsets(QMargins m) { insets_ = m; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = rect().marginsRemoved(insets_);
        const QPixmap pm = kit::image(image_);
        if (!isEnabled()) p.setOpacity(0.4);
        if (!pm.isNull()) {
            // the picture fitted into the button, centred
            const QSize fit = pm.size().scaled(r.size(), Qt::KeepAspectRatio);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // QRect::center() rounds down for even widths, hence the + 1: in a share button the
            // area is x 10 to 49, its centre 29, and a 40-wide picture starts at 29 - 20 + 1 = 10,
            // exactly on the area's edge.
            p.drawPixmap(QRect(r.center().x() - fit.width() / 2 + 1, r.top(), fit.width(), fit.height()), pm);
        } else {
            // The disc takes the shorter side, so it stays round in a wide area such as the step
            // buttons' 56 x 37.
            const int side = qMin(r.width(), r.height());
            const QRect disc(r.center().x() - side / 2 + 1, r.top(), side, side);
            p.setPen(Qt::NoPen);
            p.setBrush(isDown() ? fallback_.darker(120) : fallback_);
            p.drawEllipse(disc);
            p.setPen(Qt::white);
            QFont f = font();
            f.setPixelSize(side / 2);
            f.setBold(true);
            p.setFont(f);
            p.drawText(disc, Qt::AlignCenter, glyph_);
        }
    }

private:
    QString image_;
    QColor fallback_;
    QString glyph_;
    QMargins insets_;
};

// The white rounded community button.
class CardButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, isDown() ? QColor("#eeeeee") : Qt::white);
    }
};

// Indexed by position in shareRows() without a bounds check, so it must have at least as many
// entries as that table.
const char* const kShareColours[] = {"#3cb034", "#58b947", "#1a9de0", "#f3b92c", "#e6162d", "#2a7fd6"};

}  // namespace

SaveAndShareController::SaveAndShareController(SaveAndShareViewModel* model, QWidget* parent,
                                               SaveAndSharePromotion* promotion, lv::WebViewFactory webViews)
    : shell::BaseViewController(parent), model_(model), promotion_(promotion), webViews_(std::move(webViews))
{
    // As a child of this controller the model is deleted along with it; the promotion below is
    // adopted in the same way.
    model_->setParent(this);
    if (promotion_) {
        promotion_->setParent(this);
        connect(promotion_, &SaveAndSharePromotion::popupOpened, this, &SaveAndShareController::openPopup);
        connect(promotion_, &SaveAndSharePromotion::popupClosed, this, &SaveAndShareController::closePopup);
        connect(promotion_, &SaveAndSharePromotion::loadRequested, this, [this](const SaveAndSharePromotion::Load& l) {
            // The browser exists only while the popup is open, so openPopup must have run before a
            // load is requested; without a browser the request is dropped.
            if (!webBrowser_) return;
            if (l.post)
                webBrowser_->post(l.url, l.body, l.headers);
            else
                webBrowser_->load(l.url);
        });
        // Title and button come as string-table keys and are translated here; the message is shown
        // as it arrives.
        connect(promotion_, &SaveAndSharePromotion::alertRequested, this,
                [this](const QString& title, const QString& message, const QString& button) {
                    (new kit::AlertView(kit::tr(title), message, kit::tr(button), {}, this))->showIn(this);
                });
        connect(promotion_, &SaveAndSharePromotion::uploadPanel, this, &SaveAndShareController::showUploadPanel);
        connect(promotion_, &SaveAndSharePromotion::downloadProgress, this, [this](bool on) {
            // The web page ignores the mouse during a download, so it cannot be tapped under the
            // HUD.
            if (webBrowser_) webBrowser_->widget()->setAttribute(Qt::WA_TransparentForMouseEvents, on);
            if (on)
                showHud(kit::tr("upload_loading"));
            else
                hideHud();
        });
        // A successful share of the screen's own buttons: the popup's follow-up or the rating prompt.
        connect(model_, &SaveAndShareViewModel::shareSucceeded, promotion_, &SaveAndSharePromotion::onshareSuccessful);
    }
    setTitle(kit::tr(QStringLiteral("share_title")));
    // Comes after the promotion's connections and before the model's, whose slots use the widgets
    // created here.
    buildPage();
    updateBar();
    connect(model_, &SaveAndShareViewModel::statusChanged, this, &SaveAndShareController::updateStatus);
    connect(model_, &SaveAndShareViewModel::viewsEnabledChanged, this, [this](bool on) {
        // The step buttons and the bar follow the model's flag; the share buttons are not switched
        // here.
        for (QAbstractButton* b : steps_) b->setEnabled(on);
        updateBar();
    });
    // The share services answer in their own words; the string table gives them in the user's language.
    connect(model_, &SaveAndShareViewModel::toastRequested, this, [this](const QString& t) { showToast(kit::tr(t)); });
    connect(model_, &SaveAndShareViewModel::sharingChanged, this, [this](bool on) {
        if (on)
            showHud(kit::tr(QStringLiteral("shareapi_loading")));
        else
            hideHud();
    });
    connect(model_, &SaveAndShareViewModel::alertRequested, this,
            [this](const QString& title, const QString& message, const QString& button) {
                auto* a = new kit::AlertView(title, message, button, {}, this);
                a->showIn(this);
            });
    connect(model_, &SaveAndShareViewModel::homeConfirmationRequested, this, [this] {
        auto* a = new kit::AlertView(kit::tr("NoSaveGoHomeWarning"), {}, kit::tr("OK"), {kit::tr("Cancel")}, this);
        // Index 0 goes home; any other answer just leaves the page as it is.
        connect(a, &kit::AlertView::clicked, this, [this](int i) {
            if (i == 0) model_->backToHomePage();
        });
        a->showIn(this);
    });
    // Runs once the widgets exist and the signals are connected, so a status change made in it
    // reaches updateStatus. The call after it fills the line even if no signal came.
    model_->viewDidLoad();
    updateStatus();
}

void SaveAndShareController::updateBar()
{
    const bool on = model_->viewsEnabled();
    // The bar's callbacks hold a guarded pointer, so a button that outlives the model does
    // nothing.
    QPointer<SaveAndShareViewModel> m(model_);
    // While the views are disabled the button keeps its place with an empty icon name. The
    // callback asks the model again when tapped, so it does not depend on the bar having been
    // rebuilt in time.
    setLeftButtons({kit::BarButton{{}, on ? "album_back_icon" : "", {44, 44}, {}, 0, [m] {
                                       if (m && m->viewsEnabled()) m->backAction();
                                   }}});
    setRightButtons({kit::BarButton{{}, on ? "home_icon" : "", {44, 44}, {}, 0, [m] {
                                        if (m && m->viewsEnabled()) m->backToHomePage();
                                    }}});
}

void SaveAndShareController::backAction()
{
    // Same guard as the bar button, for a back action that arrives by another route.
    if (model_->viewsEnabled()) model_->backAction();
}

void SaveAndShareController::buildPage()
{
    const int w = kit::kScreenWidth;
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("background: transparent;");
    scroll_->setGeometry(0, kit::kNavigationHeight, w, kit::kScreenHeight - kit::kNavigationHeight);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    page_ = new QWidget;
    page_->setStyleSheet("background: transparent;");

    status_ = label(page_, {}, 16, "333333", Qt::AlignCenter);
    status_->setObjectName(QString::number(kStatusTag));
    status_->setGeometry(0, 22, w, 20);
    okIcon_ = new QLabel(page_);
    okIcon_->hide();
    // With steps and no banner the share area starts at 165 + 45 = 210; without steps at 90 + 45 =
    // 135. A banner adds 100 to either.
    const int y = buildPromotionBanner(buildSteps()) + 45;
    buildShareBox(y);
    // The share area is 286 high, so 20 remain free below it.
    page_->resize(w, y + 306);
    scroll_->setWidget(page_);
    // The buttons were created after the model's state was set, so that state is applied once
    // here; later changes come through viewsEnabledChanged.
    for (QAbstractButton* b : steps_) b->setEnabled(model_->viewsEnabled());
}

// The next steps (makeup, beautify), two pictures in a white box under the
// status; returns where what follows starts.
int SaveAndShareController::buildSteps()
{
    const QVector<SaveAndShareViewModel::StepButton> steps = model_->stepButtons();
    // Without steps no box is built and the next block moves up from 165 to 90.
    if (steps.isEmpty()) return 90;
    auto* box = new QWidget(page_);
    box->setGeometry(20, 60, 280, 75);
    box->setStyleSheet("background: white; border-radius: 10px;");
    auto* divider = new QWidget(box);
    divider->setGeometry(140, 5, 1, 65);
    divider->setStyleSheet("background: #e5e5e5; border-radius: 0;");
    // The box has two halves of 140, so steps beyond the second are not shown.
    for (int i = 0; i < steps.size() && i < 2; ++i) {
        const auto step = steps[i];
        auto* b =
            new PictureButton(step.image, QColor(i == 0 ? "#f08db0" : "#8fb8e8"), kit::tr(step.caption).left(1), box);
        // The picture centred in each half of the box, the caption under it
        // across the half, so captions in any language fit.
        b->setGeometry(i * 140 + 5, 7, 130, 63);
        // Of the 130 x 63 button this leaves 56 x 37 for the picture; the caption starts at 42,
        // below it.
        b->setInsets(QMargins(37, 0, 37, 26));
        b->setStyleSheet("background: transparent;");
        b->setAccessibleName(kit::tr(step.caption));
        auto* caption = label(b, kit::tr(step.caption), 13, "4d4d4d", Qt::AlignCenter);
        caption->setGeometry(0, 42, 130, 20);
        // Copies the step's value, because `step` is gone by the time of a click.
        connect(b, &QAbstractButton::clicked, this, [this, s = step.step] { model_->stepClicked(s); });
        steps_.append(b);
    }
    return 165;
}

// The promotion's banner at `y` while it has one; returns where what
// follows starts.
int SaveAndShareController::buildPromotionBanner(int y)
{
    if (promotion_ && promotion_->bannerVisible()) {
        auto* banner = new QPushButton(page_);
        banner->setGeometry(20, y, 280, 120);
        banner->setFlat(true);
        banner->setStyleSheet("QPushButton { border: none; background: transparent; }");
        banner->setIconSize(QSize(280, 120));
        // The banner takes no clicks until bannerChanged has brought its picture and the promotion
        // calls it touchable.
        banner->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        promotionButton_ = banner;
        connect(banner, &QAbstractButton::clicked, promotion_, &SaveAndSharePromotion::promotionButtonClicked);
        // The banner is the connection's context object, so the connection ends when the banner is
        // destroyed.
        connect(promotion_, &SaveAndSharePromotion::bannerChanged, banner, [this, banner] {
            banner->setIcon(QIcon(QPixmap::fromImage(promotion_->bannerImage())));
            banner->setAttribute(Qt::WA_TransparentForMouseEvents, !promotion_->bannerTouchable());
        });
        // Called after the connection, so a banner that is ready at once is not missed.
        promotion_->loadBanner();
        // The step is less than the banner's 120 because buildPage adds 45 more: a banner at 165
        // ends at 285 and the share area starts at 310.
        y += 100;
    }
    return y;
}

// The share area at `y`: its title between two lines, the community's card
// and the share buttons, three a row.
void SaveAndShareController::buildShareBox(int y)
{
    const int w = kit::kScreenWidth;
    auto* share = new QWidget(page_);
    share->setGeometry(0, y, w, 286);
    auto* title = label(share, kit::tr("share_tip"), 13, "4d4d4d", Qt::AlignCenter);
    title->setGeometry(0, 0, w, 14);
    for (int x : {20, w - 60}) {
        auto* line = new QWidget(share);
        line->setGeometry(x, 6, 40, 1);
        line->setStyleSheet("background: #cccccc;");
    }
    community_ = new CardButton(share);
    community_->setGeometry((w - 240) / 2, 29, 240, 58);
    community_->setAccessibleName(kit::tr("share_showbar_title"));
    {
        auto* pic = new PictureButton("icon_02", QColor("#f08db0"), QStringLiteral("♥"), community_);
        // Serves as a plain icon here; clicks fall through to the card beneath.
        pic->setAttribute(Qt::WA_TransparentForMouseEvents);
        pic->setGeometry(12, 6, 45, 45);
        auto* t = label(community_, kit::tr("share_showbar_title"), 13, "4c4c4c", Qt::AlignLeft | Qt::AlignBottom);
        // The text runs from 69 to 211, where the arrow's column begins, which makes it 142 wide.
        t->setGeometry(69, 9, 240 - 29 - 69, 18);
        auto* sub = label(community_, kit::tr("share_showbar_subtitle"), 11, "808080", Qt::AlignLeft | Qt::AlignTop);
        sub->setGeometry(69, 32, 240 - 29 - 69, 16);
        auto* arrow = label(community_, QStringLiteral("›"), 20, "b0b0b0", Qt::AlignCenter);
        arrow->setGeometry(240 - 29, 21, 12, 16);
    }
    connect(community_, &QAbstractButton::clicked, model_, &SaveAndShareViewModel::shareToShowbar);
    buildShareButtons(share);
}

void SaveAndShareController::buildShareButtons(QWidget* share)
{
    const QVector<SaveAndShareViewModel::ShareRow> rows = SaveAndShareViewModel::shareRows();
    for (int i = 0; i < rows.size(); ++i) {
        const QString caption = kit::tr(rows[i].caption);
        auto* b = new PictureButton(rows[i].image, QColor(kShareColours[i]), caption.left(1), share);
        // Three columns 90 apart and rows 70 apart: i = 4 is column 1, row 1, at (130, 169).
        b->setGeometry(40 + 90 * (i % 3), 99 + 70 * (i / 3), 60, 60);
        b->setInsets(QMargins(10, 3, 10, 17));
        b->setAccessibleName(caption);
        // The same number goes to shareButtonClicked, and shareButton() subtracts the 10000 again
        // to find the button.
        b->setProperty("tag", 10000 + i);
        auto* c = label(b, caption, 12, "333333", Qt::AlignCenter);
        // At 80 wide the caption is broader than its 60-wide button and would be clipped inside
        // it, so it moves to the share area. setParent resets the position, so the geometry has to
        // be set afterwards.
        c->setParent(share);
        c->setGeometry(b->x() - 10, b->y() + 48, 80, 14);
        connect(b, &QAbstractButton::clicked, this, [this, i] { model_->shareButtonClicked(10000 + i); });
        shares_.append(b);
    }
}

// Chooses between two layouts: on success a tick and the text are centred together as one group,
// otherwise the text alone is centred over the full width.
void SaveAndShareController::updateStatus()
{
    const QString text = kit::tr(model_->statusKey());
    const int w = kit::kScreenWidth;
    if (model_->statusIsSuccess()) {
        QFont f = status_->font();
        f.setPixelSize(15);
        status_->setFont(f);
        const int tw = QFontMetrics(f).horizontalAdvance(text) + 2;
        // The 35 is the 25-wide icon plus a gap of 10. On a 320-wide screen with tw = 100, x is
        // 92: the icon ends at 117 and the text runs from 127 to 227.
        const int x = (w - tw - 35) / 2;
        QPixmap ok = kit::image("share_save_ok");
        if (ok.isNull()) {
            // Drawn at twice the shown size and scaled down with smoothing below, like the
            // artwork.
            ok = QPixmap(50, 50);
            ok.fill(Qt::transparent);
            QPainter p(&ok);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor("#5cc26f"));
            p.drawEllipse(0, 0, 50, 50);
            p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygon({QPoint(13, 26), QPoint(22, 35), QPoint(38, 16)}));
        }
        okIcon_->setPixmap(ok.scaled(25, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        okIcon_->setGeometry(x, 18, 25, 25);
        okIcon_->show();
        status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        status_->setGeometry(x + 35, 22, tw, 20);
    } else {
        okIcon_->hide();
        status_->setAlignment(Qt::AlignCenter);
        status_->setGeometry(0, 22, w, 20);
    }
    status_->setText(text);
}

QString SaveAndShareController::statusText() const
{
    return status_->text();
}

QAbstractButton* SaveAndShareController::shareButton(int tag) const
{
    // value() gives null for a tag below 10000 or past the last button.
    return shares_.value(tag - 10000, nullptr);
}

QAbstractButton* SaveAndShareController::stepButton(int index) const
{
    return steps_.value(index, nullptr);
}

SaveAndShareController::~SaveAndShareController()
{
    // The promotion is told first, while this object can still handle its signals. The backdrop
    // belongs to the host and would outlive this controller, so one that is still there is deleted
    // directly; deleting null does nothing.
    if (promotion_) promotion_->closePromotion();
    delete promotionView_.data();
}

void SaveAndShareController::openPopup(bool animated)
{
    Q_UNUSED(animated);
    // On the navigation controller the backdrop can cover the bar as well; without one it falls
    // back to the window.
    QWidget* host = navigationController() ? static_cast<QWidget*>(navigationController()) : window();
    // No popup can open without a host or a web view factory, and webBrowser_ stays as it was.
    if (!host || !webViews_) return;
    auto* backdrop = new QWidget(host);
    backdrop->setAttribute(Qt::WA_StyledBackground);
    // An alpha of 204 out of 255 is 80 percent black.
    backdrop->setStyleSheet("background: rgba(0, 0, 0, 204);");
    backdrop->setGeometry(host->rect());
    // On a 568-high host the 468-high page leaves 50 above and below.
    const int h = kit::kScreenHeight == 568 ? 468 : 380;
    lv::WebView* web = webViews_(backdrop);
    QWidget* page = web->widget();
    page->setParent(backdrop);
    page->setGeometry((backdrop->width() - 280) / 2, (backdrop->height() - h) / 2, 280, h);
    page->setStyleSheet("background: white;");
    QPointer<SaveAndShareController> self(this);
    // The promotion decides on every navigation, given the target and the current address. The web
    // view hangs on the host, so the controller is held by a guarded pointer; once it is gone,
    // loads are refused.
    web->setNavigationFilter([self, web](const QUrl& url) {
        return self && self->promotion_ ? self->promotion_->shouldStartLoad(url, web->url()) : false;
    });
    auto* spinner = new QLabel(QStringLiteral("…"), page);
    spinner->setAlignment(Qt::AlignCenter);
    spinner->setStyleSheet("color: #999999; background: transparent; font-size: 24px;");
    spinner->setGeometry(0, h / 2 - 20, 280, 40);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(web, &lv::WebView::loadStarted, spinner, &QWidget::show);
    connect(web, &lv::WebView::loadFinished, spinner, &QWidget::hide);
    auto* close = new PictureButton("share_promotion_off", QColor("#666666"), QStringLiteral("×"), backdrop);
    close->setObjectName("promotionClose");
    // Centres the 34-wide button on the page's top right corner. With the page at (20, 50),
    // right() is 299, so the button starts at (283, 33) and its centre is (300, 50). As a child of
    // the backdrop it is not clipped by the page.
    close->setGeometry(page->geometry().right() - 16, page->y() - 17, 34, 34);
    // The tap goes to the promotion instead of removing the backdrop here; closePopup follows from
    // its popupClosed signal.
    connect(close, &QAbstractButton::clicked, promotion_, &SaveAndSharePromotion::closePromotion);
    promotionView_ = backdrop;
    webBrowser_ = web;
    backdrop->show();
    backdrop->raise();
}

void SaveAndShareController::closePopup()
{
    // The filter goes first, so a navigation during teardown no longer asks the promotion.
    if (webBrowser_) webBrowser_->setNavigationFilter({});
    if (promotionView_) {
        promotionView_->hide();
        // Closing can start from a click on the backdrop's own close button, so deletion waits for
        // the event loop. The pointers are cleared right away, and later load requests find no
        // browser.
        promotionView_->deleteLater();
    }
    promotionView_ = nullptr;
    webBrowser_ = nullptr;
}

void SaveAndShareController::showUploadPanel(bool shown)
{
    if (!shown) {
        if (uploadingView_) uploadingView_->deleteLater();
        uploadingView_ = nullptr;
        if (webBrowser_) webBrowser_->widget()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        return;
    }
    // Over an open popup the panel belongs to the backdrop and so disappears with it.
    QWidget* host = promotionView_ ? promotionView_.data() : window();
    auto* panel = new QWidget(host);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet("background: rgba(0, 0, 0, 204); border-radius: 10px;");
    panel->setGeometry((host->width() - 100) / 2, (host->height() - 100) / 2, 100, 100);
    auto* cancel = new PictureButton("share_btn_cancel_upload", QColor("#999999"), QStringLiteral("×"), panel);
    cancel->setGeometry(80, 8, 12, 12);
    connect(cancel, &QAbstractButton::clicked, promotion_, &SaveAndSharePromotion::cancelUpload);
    auto* text = label(panel, kit::tr("upload_loading"), 16, "ffffff", Qt::AlignCenter);
    text->setGeometry(0, 60, 100, 20);
    panel->show();
    panel->raise();
    uploadingView_ = panel;
    // Stops taps on the web page during the upload, leaving the panel's cancel button usable;
    // hiding the panel reverses this.
    if (webBrowser_) webBrowser_->widget()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void SaveAndShareController::viewWillAppear(bool animated)
{
    // The popup is not a child of this page, so it does not return with it and has to be shown
    // again.
    if (promotionView_) promotionView_->show();
    shell::BaseViewController::viewWillAppear(animated);
    // Back and home live in the bar (a screen before may have hidden it).
    if (kit::NavigationController* nav = navigationController()) nav->setBarHidden(false);
    model_->viewWillAppear();
}

void SaveAndShareController::viewWillDisappear(bool animated)
{
    // Left visible, the popup would cover the next screen. It is hidden, not closed, so its page
    // is still there on return.
    if (promotionView_) promotionView_->hide();
    model_->viewWillDisappear();
    shell::BaseViewController::viewWillDisappear(animated);
}

}  // namespace lv::share
