/*
 * Builds the settings drawer: a scrolling column of panels, a fixed bottom bar with three buttons,
 * and a veil to the left that closes it. The view model holds the content, the panel positions and
 * the badges. Clicks go straight to the model, and its signals come back to applyPanel,
 * applySocial and the badge handlers, which update the widgets. The constructor first builds and
 * connects everything and only then asks the model to fill it.
 */
#include "setting/SettingViewController.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace lv::settings {
namespace {

using VM = SettingViewModel;

// A bottom-bar button: its picture over a one-line caption.
kit::ImageButton* barButton(const char* key, int tag, int x, QWidget* parent)
{
    // One key serves as picture name, object name and text key of the caption, so renaming it
    // touches all three.
    auto* b = new kit::ImageButton(QString::fromLatin1(key), parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setProperty("tag", tag);
    b->setGeometry(x, 0, 87, VM::kBarHeight);
    b->setImageInsets(QMargins(27, 8, 27, 24));
    auto* caption = new QLabel(kit::tr(key), b);
    caption->setObjectName(QStringLiteral("caption"));
    // 12 points under the picture, its line tall enough for the letters' feet
    caption->setGeometry(0, 39, 87, 17);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet("color:#4c4c4c;font-size:12px;background:transparent;");
    // The caption covers part of the button; without this a press on the text would land on the
    // label instead of going to the button.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    return b;
}

}  // namespace

SettingViewController::SettingViewController(SettingViewModel* model, QWidget* parent)
    : BaseViewController(parent), model_(model)
{
    // The controller becomes the model's owner and destroys it with itself, so the model must not
    // be null or be deleted elsewhere as well.
    model_->setParent(this);
    setObjectName("SettingViewController");
    setBackground(QString());
    resize(kit::kScreenWidth, kit::kScreenHeight);
    const int h = height();

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("settingScroll");
    // The panels scroll; the veil beside them stays (it closes the drawer).
    scroll_->setGeometry(VM::kPanelX, 0, VM::kPanelWidth, h - VM::kBarHeight);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet("QScrollArea{background:#f2f2f2;}");
    content_ = new QWidget;
    content_->setObjectName("settingContent");
    content_->setAttribute(Qt::WA_StyledBackground);
    // The name selector keeps this background on the content widget alone; a bare rule would be
    // inherited by the panels and their labels.
    content_->setStyleSheet("#settingContent{background:#f2f2f2;}");
    content_->resize(VM::kPanelWidth, model_->contentHeight());
    // The scroll area takes ownership of the content here. It does not resize it, so the content's
    // size is set by hand, here and again in applySocial.
    scroll_->setWidget(content_);

    module_ = new kit::ImageButton(QStringLiteral("setting_banner.jpg"), content_);
    module_->setObjectName("settingModule");
    // The model gives rectangles in the controller's coordinates, while the panels sit inside the
    // column, which starts at kPanelX. Taking kPanelX off turns a left edge at kPanelX into 0.
    module_->setGeometry(model_->panelRect(VM::Module).translated(-VM::kPanelX, 0));
    connect(module_, &QAbstractButton::clicked, model_, &VM::moduleClicked);
    // This panel and the recommendation panel get no position here, since theirs is set in
    // applySocial, which the constructor calls below.
    favourite_ = new LVMoudleButton(content_);
    favourite_->setObjectName("settingFavourite");
    connect(favourite_, &QAbstractButton::clicked, model_, &VM::favouriteClicked);
    recommend_ = new LVMoudleButton(content_);
    recommend_->setObjectName("settingRecommend");
    connect(recommend_, &QAbstractButton::clicked, model_, &VM::recommendClicked);

    // Created after the scroll area, so the shadow and the bar are stacked above the scrolling
    // panels.
    auto* shadow = new QLabel(this);
    shadow->setGeometry(VM::kPanelX, h - 63, VM::kPanelWidth, 5);
    shadow->setPixmap(kit::image("setting_shadow"));
    shadow->setScaledContents(true);
    auto* bar = new QWidget(this);
    bar->setObjectName("settingBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet("#settingBar{background:white;}");
    bar->setGeometry(VM::kPanelX, h - VM::kBarHeight, VM::kPanelWidth, VM::kBarHeight);
    struct Item {
        const char* key;
        int tag;
    } items[] = {{"setting_feedback", VM::kFeedbackTag},
                 {"setting_system", VM::kSystemTag},
                 {"setting_about_tamsu", VM::kAboutTag}};
    kit::ImageButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
        // Buttons 87 wide at steps of 88 start at 0, 88 and 176. That leaves one free pixel column
        // at 87 and at 175, which the separators below fill.
        buttons[i] = barButton(items[i].key, items[i].tag, 88 * i, bar);
        // The tag is copied into the handler, because the item table is gone once the constructor
        // returns.
        connect(buttons[i], &QAbstractButton::clicked, model_,
                [m = model_, tag = items[i].tag] { m->settingDetail(tag); });
    }
    for (int x : {87, 175}) {
        auto* sep = new QLabel(bar);
        sep->setGeometry(x, 0, 1, VM::kBarHeight);
        sep->setStyleSheet("background:#e5e5e5;");
    }
    feedbackNumber_ = new QPushButton(buttons[0]);
    feedbackNumber_->setObjectName("feedbackNumber");
    feedbackNumber_->setGeometry(55, 5, 18, 18);
    // A radius of 9 on an 18 by 18 button makes the badge a circle.
    feedbackNumber_->setStyleSheet(
        "QPushButton{background:#ff3e3e;color:white;border-radius:9px;font-size:12px;padding-left:0px;}");
    // The badge is itself a push button and would swallow the press; this lets it through to the
    // feedback button underneath.
    feedbackNumber_->setAttribute(Qt::WA_TransparentForMouseEvents);
    versionNew_ = new QLabel(buttons[2]);
    versionNew_->setObjectName("versionNew");
    versionNew_->setGeometry(55, 5, 18, 18);
    versionNew_->setPixmap(kit::image("setting_versionnew"));
    versionNew_->setScaledContents(true);

    connect(model_, &VM::panelChanged, this, &SettingViewController::applyPanel);
    connect(model_, &VM::socialChanged, this, &SettingViewController::applySocial);
    // An empty text means there is nothing to count, and hides the badge instead of showing a
    // blank circle.
    connect(model_, &VM::feedbackBadgeChanged, this, [this](const QString& t) {
        feedbackNumber_->setText(t);
        feedbackNumber_->setVisible(!t.isEmpty());
    });
    connect(model_, &VM::aboutBadgeChanged, versionNew_, &QWidget::setVisible);
    connect(model_, &VM::pushViewController, this, [this] { hideHud(); });

    // Comes after the connections, so changes the model signals during the calls below reach the
    // widgets. This call also places the favourite and recommendation panels, even when the social
    // panel is not shown.
    applySocial(model_->socialShown());
    model_->resetModule();
    model_->resetFavourite();
    model_->resetRecommend();
    model_->refreshFeedbackNumber();
    versionNew_->setVisible(model_->aboutBadge());
}

LVMoudleButton* SettingViewController::panelButton(SettingViewModel::Panel p) const
{
    switch (p) {
    case VM::Favourite:
        return favourite_;
    case VM::Recommend:
        return recommend_;
    case VM::Social:
        return social_;
    case VM::Module:
        // The module panel is a plain image button without title or description, so it has no
        // entry here; applyPanel handles it before asking.
        break;
    }
    return nullptr;
}

void SettingViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    // The social panel is looked at again on each appearance; a change the model signals arrives
    // through applySocial.
    model_->resetSocail();
}

void SettingViewController::applyPanel(int panel)
{
    const auto p = VM::Panel(panel);
    const VM::PanelContent c = model_->panel(p);
    if (p == VM::Module) {
        // An empty path or an unreadable file both end in a null pixmap, and the panel's own
        // picture is used.
        const QPixmap icon = c.iconFile.isEmpty() ? QPixmap() : QPixmap(c.iconFile);
        if (icon.isNull())
            module_->setImageName(c.image);
        else
            module_->setPixmaps(icon, icon);
        return;
    }
    // The social panel is null until it is first shown, so a change to it before then is skipped
    // here. Nothing is lost, because applySocial fills the panel right after creating it.
    if (LVMoudleButton* b = panelButton(p)) {
        b->setIconFile(c.iconFile, c.image);
        b->setMoudleTitle(c.title, c.description);
    }
}

void SettingViewController::applySocial(bool shown)
{
    // The panel is made the first time it is needed and afterwards only shown or hidden, so its
    // click is connected once.
    if (shown && !social_) {
        social_ = new LVMoudleButton(content_);
        social_->setObjectName("settingSocial");
        connect(social_, &QAbstractButton::clicked, model_, &VM::socialSchoolClicked);
        applyPanel(VM::Social);
    }
    if (social_) {
        social_->setGeometry(model_->panelRect(VM::Social).translated(-VM::kPanelX, 0));
        // Also needed for a new panel: a child added to a parent that is already visible stays
        // hidden until it is shown.
        social_->setVisible(shown);
    }
    // Both rectangles are read again on each call, because the model's layout may shift when the
    // social panel comes or goes. The content height below follows for the same reason, as it sets
    // how far the column scrolls.
    favourite_->setGeometry(model_->panelRect(VM::Favourite).translated(-VM::kPanelX, 0));
    recommend_->setGeometry(model_->panelRect(VM::Recommend).translated(-VM::kPanelX, 0));
    content_->resize(VM::kPanelWidth, model_->contentHeight());
}

void SettingViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // An alpha of 178 out of 255 makes the white veil about 70 percent opaque.
    p.fillRect(rect(), QColor(255, 255, 255, 178));
    // The panels' column: the screen below does not show between the panels.
    p.fillRect(QRect(VM::kPanelX, 0, VM::kPanelWidth, height()), kit::colorWith("f2f2f2"));
    // A hint that the veil closes the drawer.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit::colorWith("999999"), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arrow is centred in the strip left of the panels. Its points run from (-4, -9) through
    // (5, 0) to (-4, 9) around that centre, so it points right, towards the panels.
    const QPointF c(VM::kPanelX / 2.0, height() / 2.0);
    p.drawPolyline(QVector<QPointF>{c + QPointF(-4, -9), c + QPointF(5, 0), c + QPointF(-4, 9)});
}

void SettingViewController::mousePressEvent(QMouseEvent* e)
{
    // The veil beside the panels closes the drawer.
    if (e->position().x() < VM::kPanelX) {
        // Presses at or right of kPanelX that no child widget took go to the base class and leave
        // the drawer open.
        backAction();
        return;
    }
    BaseViewController::mousePressEvent(e);
}

}  // namespace lv::settings
