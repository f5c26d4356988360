/*
 * Shows the home screen and passes input on to HomeViewModel, whose signals come back to move,
 * show or hide the widgets. The constructor builds the widgets, then connects the signals, and
 * calls load() last, because load() emits signals at once that need both. The two pages lie side
 * by side in one widget twice the screen's width, and that widget's x position is the only record
 * of the scroll offset; the page number belongs to the model. Drags and animated scrolls report
 * their end to the model, which then sets the arrows.
 */
#include "home/HomeViewController.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "platform/image.h"
#include "welcome/ApplicationIntroduceView.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>

namespace lv::shell {
namespace {

// Two dots; the current one white.
class PageDots : public QWidget {
public:
    PageDots(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    int current = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 2; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(i == current ? QColor(255, 255, 255) : QColor(255, 255, 255, 110));
            // The centres lie 8 to each side of the middle: in the 40 wide control, at x = 12 and
            // x = 28.
            p.drawEllipse(QPointF(width() / 2.0 - 8 + 16 * i, height() / 2.0), 3.5, 3.5);
        }
    }
};

kit::ImageButton* imageButton(QWidget* parent, const QString& name)
{
    return new kit::ImageButton(name, parent);
}

}  // namespace

// The new-template tip: its picture, and the star that sweeps across it,
// shown only inside the tip's round shape.
class TipView : public QWidget {
public:
    explicit TipView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        tip_ = kit::image("home_makeup_tip");
        star_ = kit::image("star_flash");
    }
    void setStarY(int y)
    {
        starY_ = y;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawn before the clip is set, so that the ellipse cuts the star and not the tip itself.
        p.drawPixmap(rect(), tip_);
        QPainterPath clip;
        clip.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.setClipPath(clip);
        p.drawPixmap(QRect(0, starY_, width(), height()), star_);
    }

private:
    QPixmap tip_, star_;
    // The star is drawn as large as the tip, which is 24 high. At 24 it lies just below the tip
    // and at -24 just above it, so a sweep begins and ends with no star in sight.
    int starY_ = 24;
};

HomeViewController::HomeViewController(HomeViewModel* model, QWidget* parent)
    : BaseViewController(parent), model_(model)
{
    // The controller takes ownership here, so the model must not be null and must not be deleted
    // by the caller as well.
    model->setParent(this);
    resize(kit::kScreenWidth, kit::kScreenHeight);
    build();
    auto* m = model_.data();
    connect(m, &HomeViewModel::arrowsChanged, this, &HomeViewController::refreshArrows);
    connect(m, &HomeViewModel::messageRequested, this, [this](const QString& title, const QString& message) {
        auto* a = new kit::AlertView(title, message, kit::tr("OK"), {}, this);
        a->showIn(this);
    });
    connect(m, &HomeViewModel::pageChanged, this, [this](int p) {
        static_cast<PageDots*>(pageControl_)->current = p;
        pageControl_->update();
    });
    connect(m, &HomeViewModel::scrollToPage, this,
            [this](int p, bool animated) { setContentOffset(p * width(), animated); });
    connect(m, &HomeViewModel::feedbackBadgeChanged, this, [this](const QString& t) {
        badge_->setText(t);
        badge_->setVisible(!t.isEmpty());
    });
    connect(m, &HomeViewModel::newVersionChanged, this, [this](bool v) { newVersion_->setVisible(v); });
    connect(m, &HomeViewModel::makeupTipChanged, this, [this](bool v) { tip_->setVisible(v); });
    connect(m, &HomeViewModel::touchesChanged, this,
            [this](bool on) { setAttribute(Qt::WA_TransparentForMouseEvents, !on); });
    connect(m, &HomeViewModel::backgroundChanged, this, [this] { update(); });
    connect(m, &HomeViewModel::tileImagesChanged, this, &HomeViewController::refreshTiles);
    connect(m, &HomeViewModel::showSecondPage, this, [this] { setContentOffset(width(), false); });
    connect(m, &HomeViewModel::runLaunchAnimation, this, [this] {
        setContentOffset(0, true, kit::duration(300), 1000);
        // No animation object means the pages have already jumped to page 1. The end is reported
        // right here, as the model keeps touches off until it hears of it.
        if (!scrollAnim_) {
            model_->launchAnimationFinished();
            return;
        }
        connect(scrollAnim_, &QPropertyAnimation::finished, model_, &HomeViewModel::launchAnimationFinished);
        // An animation stopped midway emits no finished signal, but it is deleted, so destroyed
        // reports the end in that case. After a full run both signals arrive, and the model
        // ignores the second.
        connect(scrollAnim_, &QObject::destroyed, model_, &HomeViewModel::launchAnimationFinished);
    });
    connect(m, &HomeViewModel::startTipSweep, this, [this] {
        if (tipAnim_) tipAnim_->stop();  // a sweep cut short does not loop
        tip_->setStarY(24);
        if (!kit::animationsEnabled()) return;  // tests and screenshots: no loop
        auto* a = new QVariantAnimation(this);
        a->setDuration(600);
        a->setStartValue(24);
        a->setEndValue(-24);
        connect(a, &QVariantAnimation::valueChanged, tip_, [this](const QVariant& v) { tip_->setStarY(v.toInt()); });
        // The model decides whether to go on: it asks for the next sweep through startTipSweep
        // while there are new templates to announce. With the wait of 1000 ms and the sweep of 600
        // ms, a round takes about 1.6 s.
        connect(a, &QVariantAnimation::finished, model_, [this, a] {
            // stop() has no effect on a sweep that is still waiting for its timer. When such a
            // replaced sweep ends later, this test keeps it from starting a second loop beside the
            // current one.
            if (tipAnim_ == a) model_->tipSweepFinished(true);
        });
        tipAnim_ = a;
        // The animation is the timer's context object, so the start is dropped if the animation is
        // deleted during the wait.
        QTimer::singleShot(1000, a, [a] { a->start(QAbstractAnimation::DeleteWhenStopped); });
    });
    connect(m, &HomeViewModel::showIntroduction, this, [this] {
        intro_ = new ApplicationIntroduceView(window() ? window() : this);
        connect(intro_, &ApplicationIntroduceView::finished, model_, &HomeViewModel::introductionFinished);
        intro_->show();
        intro_->raise();
    });
    connect(m, &HomeViewModel::hideIntroduction, this, [this] {
        // This runs inside the introduction's own finished signal, by way of
        // introductionFinished(). Deleting it directly would destroy the sender while it is still
        // emitting.
        if (intro_) intro_->deleteLater();
    });
    model_->load();
}

// Creation order sets the stacking: a child made later lies above its earlier siblings, so the
// viewport with the pages comes first and the arrows, dots and buttons lie over it. Positions are
// left to layoutViews(), which needs all of these widgets to exist.
void HomeViewController::build()
{
    setBackground({});
    viewport_ = new QWidget(this);
    pages_ = new QWidget(viewport_);
    for (int t = 0; t < HomeViewModel::TileCount; ++t) {
        tiles_[t] = imageButton(pages_, HomeViewModel::tileImage(HomeViewModel::Tile(t)));
        auto tile = HomeViewModel::Tile(t);
        connect(tiles_[t], &kit::ImageButton::clicked, model_, [this, tile] { model_->tileClicked(tile); });
    }
    // As a child of the makeup tile the tip scrolls with the pages, and since it is transparent
    // for the mouse, a click on it reaches the tile.
    tip_ = new TipView(tiles_[HomeViewModel::Makeup]);
    tip_->setGeometry(15, 10, 24, 24);
    tip_->hide();

    arrowRight_ = imageButton(this, "home_arrow_right");
    arrowLeft_ = imageButton(this, "home_arrow_left");
    connect(arrowRight_, &kit::ImageButton::clicked, model_, &HomeViewModel::changeCurrentPage);
    // Both arrows call the same slot: with two pages, changing the page means going to the other
    // one.
    connect(arrowLeft_, &kit::ImageButton::clicked, model_, &HomeViewModel::changeCurrentPage);
    pageControl_ = new PageDots(this);

    feedback_ = imageButton(this, "home_feedback");
    connect(feedback_, &kit::ImageButton::clicked, model_, &HomeViewModel::feedbackClicked);
    badge_ = new QLabel(this);
    badge_->setObjectName("feedbackNumber");
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setStyleSheet("background: #ff3e3e; color: white; border-radius: 9px; font-size: 13px;");
    // The signal announces later changes only, so the present value is read once here.
    badge_->setText(model_->feedbackBadge());
    badge_->setVisible(!model_->feedbackBadge().isEmpty());
    settings_ = imageButton(this, "home_setting");
    connect(settings_, &kit::ImageButton::clicked, model_, &HomeViewModel::settingClicked);
    newVersion_ = new QLabel(this);
    newVersion_->setScaledContents(true);
    newVersion_->setPixmap(kit::image("setting_new"));
    newVersion_->hide();
    viewport_->installEventFilter(this);
    for (auto* t : tiles_) t->installEventFilter(this);
    layoutViews();
    refreshArrows();
}

void HomeViewController::layoutViews()
{
    const int w = width(), h = height();
    viewport_->setGeometry(rect());
    // The offset is kept in pixels, so a new layout at the same width does not disturb the scroll
    // position.
    const int offset = contentOffset();
    pages_->setGeometry(-offset, 0, 2 * w, h);
    for (int t = 0; t < HomeViewModel::TileCount; ++t) {
        tiles_[t]->setGeometry(HomeViewModel::tileRect(HomeViewModel::Tile(t), w, h));
    }
    arrowRight_->setGeometry(HomeViewModel::arrowRect(true, w, h));
    arrowLeft_->setGeometry(HomeViewModel::arrowRect(false, w, h));
    arrowRight_->setImageInsets(QMargins(14, 0, 7, 0));
    arrowLeft_->setImageInsets(QMargins(7, 0, 14, 0));
    const QPoint c = HomeViewModel::pageControlCenter(w, h);
    pageControl_->setGeometry(c.x() - 20, c.y() - 10, 40, 20);
    feedback_->setGeometry(HomeViewModel::feedbackButtonRect(w, h));
    settings_->setGeometry(HomeViewModel::settingsButtonRect(w, h));
    feedback_->setImageInsets(QMargins(5, 5, 2, 2));
    settings_->setImageInsets(QMargins(5, 5, 2, 2));
    // The badge and the mark sit over their buttons' top-right corners.
    badge_->setGeometry(feedback_->x() + 29, feedback_->y() + 3, 18, 18);
    newVersion_->setGeometry(settings_->x() + 20, settings_->y() + 3, 33, 18);
    badge_->raise();
    newVersion_->raise();
    if (intro_) intro_->raise();  // the first-start introduction stays over everything
}

void HomeViewController::refreshArrows()
{
    arrowLeft_->setVisible(model_->leftArrowVisible());
    arrowRight_->setVisible(model_->rightArrowVisible());
}

void HomeViewController::refreshTiles()
{
    // A downloaded icon is both the normal and the pressed picture.
    auto show = [](kit::ImageButton* tile, const QString& image) {
        // The model hands over either the absolute path of a downloaded file or the name of a
        // built-in image, and this test tells the two apart.
        if (QFileInfo(image).isAbsolute()) {
            const QPixmap icon = QPixmap::fromImage(lv::pictureFromFile(image));
            // A file that cannot be read as a picture leaves the tile with the one it has.
            if (!icon.isNull()) tile->setPixmaps(icon, icon);
        } else {
            tile->setImageName(image);
        }
    };
    show(tiles_[HomeViewModel::Module], model_->functionTileImage());
    show(tiles_[HomeViewModel::Favourite], model_->favouriteTileImage());
}

int HomeViewController::contentOffset() const
{
    return pages_ ? -pages_->x() : 0;
}

// Scrolls so that x is at the left edge: x = width() puts pages_ at -width() and shows page 2. The
// model's page number is not changed here, so callers have to keep the two in step.
void HomeViewController::setContentOffset(int x, bool animated, int delayMs, int ms)
{
    // A running scroll is deleted by this without emitting finished, so the model does not take
    // the interrupted scroll for a completed one.
    if (scrollAnim_) scrollAnim_->stop();
    const QPoint target(-x, 0);
    if (!animated || kit::duration(ms) == 0) {
        pages_->move(target);
        // Even without motion the model must hear of the end, as that is when it sets the arrows.
        // The event loop delivers the call after the caller has returned, in the same order as a
        // real animation.
        if (animated) QTimer::singleShot(0, model_, [m = model_] { m->didEndScrollingAnimation(); });
        return;
    }
    auto* a = new QPropertyAnimation(pages_, "pos", this);
    a->setDuration(kit::duration(ms));
    a->setEasingCurve(QEasingCurve::InOutQuad);
    a->setEndValue(target);
    scrollAnim_ = a;
    connect(a, &QPropertyAnimation::finished, model_, &HomeViewModel::didEndScrollingAnimation);
    QTimer::singleShot(delayMs, a, [a] {
        // Read after the delay and not when the animation is made, so that the scroll begins
        // wherever the pages are by then.
        a->setStartValue(a->targetObject()->property("pos"));
        a->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void HomeViewController::resizeEvent(QResizeEvent*)
{
    const int page = model_ ? model_->page() : 0;
    layoutViews();
    // The offset in pixels no longer fits a new width. On page 2, going from 320 to 375 wide,
    // layoutViews() leaves the pages at -320 and this line moves them to -375.
    pages_->move(-page * width(), 0);
    // An introduction parented to another window is placed in that window's coordinates, where
    // this screen's rect() would be wrong.
    if (intro_ && intro_->parentWidget() == this) intro_->setGeometry(rect());
}

void HomeViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QString name = model_->backgroundImage(height());
    QPixmap bg = QFileInfo(name).isAbsolute() ? QPixmap(name) : kit::image(name);
    // Takes the place of a background that could not be loaded; the plain colour below is the last
    // resort.
    if (bg.isNull()) bg = kit::image(height() == 568 ? "home_background.jpg" : "home_background960.jpg");
    if (!bg.isNull()) {
        // Aspect fill.
        QSize s = bg.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // What sticks out is cut evenly on both sides. A 320 x 640 picture on a 320 x 480 screen
        // keeps its size and starts at y = -80, losing 80 rows at the top and 80 at the bottom.
        p.drawPixmap(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), bg);
    } else {
        p.fillRect(rect(), kit::colorWith("f4d6e8"));
    }
    if (!painted_) {
        painted_ = true;
        // Sent through the event loop, so that listeners do not run in the middle of painting.
        QTimer::singleShot(0, this, [this] { emit firstPaint(); });
    }
}

void HomeViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController(); nav && nav->topViewController() == this) nav->setBarHidden(true);
    model_->willAppear();
}

void HomeViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    model_->didAppear();
}

void HomeViewController::viewWillDisappear(bool animated)
{
    model_->willDisappear();
    // The bar was hidden for this screen in viewWillAppear; the next screen gets it back.
    if (auto* nav = navigationController()) nav->setBarHidden(false);
    BaseViewController::viewWillDisappear(animated);
}

// Dragging the pages sideways (also when the press starts on a tile).
bool HomeViewController::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove ||
        e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        auto* w = static_cast<QWidget*>(o);
        // Positions arrive relative to the tile, which itself moves with the pages during a drag.
        // Mapped to this widget, which stays put, they give the true distance from the press.
        const QPoint local = w->mapTo(this, me->position().toPoint());
        QMouseEvent copy(me->type(), local, me->globalPosition(), me->button(), me->buttons(), me->modifiers());
        if (e->type() == QEvent::MouseButtonPress) mousePressEvent(&copy);
        if (e->type() == QEvent::MouseMove) mouseMoveEvent(&copy);
        if (e->type() == QEvent::MouseButtonRelease) {
            // Saved first, because mouseReleaseEvent() clears dragging_.
            const bool wasDragging = dragging_;
            mouseReleaseEvent(&copy);
            if (wasDragging && qobject_cast<QAbstractButton*>(w)) {
                // The button will not see this release, so its pressed look has to be undone by
                // hand.
                static_cast<QAbstractButton*>(w)->setDown(false);
                return true;  // a drag is no tap
            }
        }
    }
    // Presses, moves and plain taps go on to the tile, which needs them to emit clicked.
    return false;
}

void HomeViewController::mousePressEvent(QMouseEvent* e)
{
    pressX_ = int(e->position().x());
    pressOffset_ = contentOffset();
    dragging_ = false;
}

void HomeViewController::mouseMoveEvent(QMouseEvent* e)
{
    if (pressX_ < 0) return;
    const int dx = int(e->position().x()) - pressX_;
    // Under 8 pixels the movement still counts as a tap. Once a drag has begun, going back below 8
    // does not end it.
    if (!dragging_ && std::abs(dx) < 8) return;
    if (!dragging_) model_->didScroll();
    dragging_ = true;
    // Dragging left from page 1 by 100 gives dx = -100 and offset 100, so the pages move to -100.
    // The clamp stops them at the outer edges of both pages.
    pages_->move(-std::clamp(pressOffset_ - dx, 0, width()), 0);
}

void HomeViewController::mouseReleaseEvent(QMouseEvent*)
{
    // A release on a blank spot can come twice, from the event filter and then passed up from the
    // child; the second finds pressX_ at -1 and does nothing.
    if (pressX_ < 0) return;
    pressX_ = -1;
    if (!dragging_) return;
    dragging_ = false;
    const int page = HomeViewModel::pageForOffset(contentOffset(), width());
    // The pages snap before the model is told, so the model works out its page from the final
    // offset.
    setContentOffset(page * width(), false);
    model_->didEndDecelerating(contentOffset(), width());
}

}  // namespace lv::shell
