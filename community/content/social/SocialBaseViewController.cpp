/*
 * Gives community screens a shared way to go back, wait, report and route. A swipe or Alt+Left
 * looks up the screen that stands in the navigation stack and leaves that one, even from a nested
 * child. Courses, banners and other content are turned into a ContentRoute, which openRoute()
 * carries out through the services handed to the constructor. The waiting view, the toasts and the
 * retry button are child widgets of this screen; the first two are tracked by guarded pointers,
 * which turn null when the widget is deleted.
 */
#include "social/SocialBaseViewController.h"

#include "delegate/ScreenRouter.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace lv::community {

namespace {
QString fixed(const char* utf8)
{
    return kit::tr(QString::fromUtf8(utf8));
}
}  // namespace

// The community waiting animation: "loading01" and "loading02" in turn, every
// 0.1 s (drawn dots when the pictures are missing).
class WaitingView : public QWidget {
public:
    explicit WaitingView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&timer_, &QTimer::timeout, this, [this] {
            frame_ = 1 - frame_;
            update();
        });
    }
    void start() { timer_.start(100); }
    void stop() { timer_.stop(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPixmap pic = kit::image(frame_ ? "loading02" : "loading01");
        if (!pic.isNull()) {
            p.drawPixmap(rect(), pic);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawRoundedRect(rect(), 10, 10);
        for (int i = 0; i < 3; ++i) {
            QColor c = kit::colorWith("d490c3");
            // Frame 0 lights the first dot and frame 1 the third, since (2 + 1) % 3 is 0; the
            // middle one stays dim.
            c.setAlphaF((i + frame_) % 3 == 0 ? 1.0 : 0.45);
            p.setBrush(c);
            p.drawEllipse(QPointF(18 + i * 14.5, 32.5), 5, 5);
        }
    }

private:
    QTimer timer_;
    int frame_ = 0;
};

// The retry view: the network picture, "加载失败" and the "点击重试" box, one
// block centred in the button.
class RetryButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Replaces the push button's own painting, so pressed and focus looks are not drawn.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f14 = font();
        f14.setPixelSize(14);
        QFont f16 = font();
        f16.setPixelSize(16);
        const QString failed = fixed("加载失败");
        const QFontMetrics fm(f14);
        const int labelH = fm.height();
        // Besides the label's height the block takes 126.5, rounded up: 72 for the picture and its
        // gap, 37 to the middle of the box and 17.5 for the box's lower half. A change to one of
        // them belongs here too.
        const int blockH = labelH + 127;
        const double top = (height() - blockH) / 2.0;
        const double cx = width() / 2.0;
        const QRectF icon(cx - 63.5, top, 127, 64);
        const QPixmap pic = kit::image("icon_social_network_error");
        if (!pic.isNull())
            p.drawPixmap(icon.toRect(), pic);
        else {
            // a cloud with a cross
            p.setPen(QPen(kit::colorWith("c8c8c8"), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(cx - 30, top + 14, 36, 36));
            p.drawEllipse(QRectF(cx - 8, top + 6, 40, 44));
            p.drawLine(QPointF(cx - 12, top + 56), QPointF(cx + 24, top + 56));
            p.drawLine(QPointF(cx - 2, top + 24), QPointF(cx + 14, top + 40));
            p.drawLine(QPointF(cx + 14, top + 24), QPointF(cx - 2, top + 40));
        }
        p.setFont(f14);
        p.setPen(kit::colorWith("808080"));
        p.drawText(QRectF(0, top + 72, width(), labelH), Qt::AlignHCenter | Qt::AlignTop, failed);
        const QRectF box(cx - 50, top + 72 + labelH + 37 - 17.5, 100, 35);
        p.setPen(Qt::NoPen);
        p.setBrush(kit::colorWith("e6e6e6"));
        p.drawRoundedRect(box, 3, 3);
        p.setFont(f16);
        p.setPen(kit::colorWith("666666"));
        p.drawText(box, Qt::AlignCenter, fixed("点击重试"));
    }
};

SocialBaseViewController::SocialBaseViewController(CommunityServices services, QWidget* parent)
    : shell::BaseViewController(parent), services_(std::move(services))
{
    // services_ is read here because the argument has been moved from.
    setPageViews(services_.analytics);
    setLinkOpener(services_.opener);
}

namespace {
// The screen a widget belongs to in its navigation stack (or modal layer).
QWidget* stackScreen(QWidget* w)
{
    while (w) {
        auto* vc = qobject_cast<kit::ViewController*>(w);
        auto* nav = kit::NavigationController::of(w);
        // A screen nested in a container is a view controller too, but stands in neither list, so
        // the walk goes on to its container.
        if (vc && nav && (nav->viewControllers().contains(vc) || nav->presentedViewControllers().contains(vc)))
            return w;
        // Outside a stack the topmost parent is the answer; null comes back only for a null
        // widget.
        if (!w->parentWidget()) return w;
        w = w->parentWidget();
    }
    return nullptr;
}
}  // namespace

SocialBaseViewController* SocialBaseViewController::topSocialViewController()
{
    auto* top = qobject_cast<SocialBaseViewController*>(stackScreen(this));
    // The stack's screen may be of another class; then this screen stands in for it.
    return top ? top : this;
}

void SocialBaseViewController::swipeBack()
{
    if (auto* base = qobject_cast<shell::BaseViewController*>(stackScreen(this)))
        base->backAction();
    else
        backAction();
}

void SocialBaseViewController::mousePressEvent(QMouseEvent* e)
{
    pressAt_ = e->position().toPoint();
    shell::BaseViewController::mousePressEvent(e);
}

void SocialBaseViewController::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint d = e->position().toPoint() - pressAt_;
    // A rightward swipe: mostly sideways, at least 60 points.
    if (pressAt_.x() >= 0 && d.x() >= 60 && std::abs(d.y()) < d.x() / 2) {
        // A move of 80 to the right may drift up to 39 up or down, since 80 / 2 = 40 is excluded.
        // The start is cleared first, so a further release without a press does not go back twice.
        // The base class does not get this release.
        pressAt_ = {-1, -1};
        swipeBack();
        return;
    }
    pressAt_ = {-1, -1};
    shell::BaseViewController::mouseReleaseEvent(e);
}

void SocialBaseViewController::keyPressEvent(QKeyEvent* e)
{
    // The keyboard's swipe: Alt+Left.
    if (e->key() == Qt::Key_Left && (e->modifiers() & Qt::AltModifier)) {
        swipeBack();
        return;
    }
    shell::BaseViewController::keyPressEvent(e);
}

void SocialBaseViewController::startSoicalWaiting()
{
    // A second start keeps the running view and brings it back to the front.
    if (waiting_) {
        waiting_->raise();
        return;
    }
    auto* waiting = new WaitingView(this);
    waiting_ = waiting;
    const double cy = (kit::kScreenHeight - kit::kNavigationHeight) / 2.0;
    waiting->setGeometry(QRectF(kit::kScreenWidth / 2.0 - 32.5, cy - 32.5, 65, 65).toRect());
    waiting->show();
    waiting->raise();
    waiting->start();
}

void SocialBaseViewController::stopSoicalWaiting()
{
    if (!waiting_) return;
    // The cast holds because startSoicalWaiting() is the one place that sets waiting_ to a view,
    // and it makes a WaitingView.
    static_cast<WaitingView*>(waiting_.data())->stop();
    waiting_->hide();
    waiting_->deleteLater();
    // deleteLater() frees the view later, so the pointer is cleared now; a start straight
    // afterwards then makes a new view instead of raising the hidden one.
    waiting_ = nullptr;
}

void SocialBaseViewController::showRefreshNewData(int n)
{
    auto* label = new QLabel(this);
    // A newer toast takes over the pointer while an older label runs out its own animation.
    toast_ = label;
    label->setText(fixed("为你更新了%1条精彩推荐").arg(n));
    label->setAlignment(Qt::AlignCenter);
    QColor bg = kit::colorWith("cf6fb7");
    bg.setAlphaF(0.8);
    label->setStyleSheet(QStringLiteral("QLabel{background:rgba(%1,%2,%3,%4);color:white;border-radius:3px;"
                                        "font-size:15px;}")
                             .arg(bg.red())
                             .arg(bg.green())
                             .arg(bg.blue())
                             .arg(bg.alphaF()));
    label->setGeometry(9, 5, 302, 30);
    label->show();
    label->raise();
    // No start value is given, so the slide begins at the position set above.
    auto* down = new QPropertyAnimation(label, "pos", label);
    down->setDuration(kit::duration(300));
    down->setEndValue(QPoint(9, 49));
    down->start(QAbstractAnimation::DeleteWhenStopped);
    // The 3 s are counted from the end of the slide down. With the label as context the timer does
    // nothing if the screen, and the label with it, is gone.
    QTimer::singleShot(kit::duration(300) + 3000, label, [label] {
        auto* up = new QPropertyAnimation(label, "pos", label);
        up->setDuration(kit::duration(300));
        up->setEasingCurve(QEasingCurve::Linear);
        up->setEndValue(QPoint(9, 5));
        // The label is deleted after sliding back, which also clears toast_ if it still points
        // there.
        QObject::connect(up, &QPropertyAnimation::finished, label, &QObject::deleteLater);
        up->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QString SocialBaseViewController::lastRefreshToastText() const
{
    return toast_ ? toast_->text() : QString();
}

void SocialBaseViewController::loginWithCompletionBlock(std::function<void(bool)> completed)
{
    if (!services_.makeLogin) return;
    // The block is handed over to makeLogin; without a makeLogin it is not run at all.
    kit::ViewController* login = services_.makeLogin(std::move(completed));
    if (!login) return;
    auto* stack = new kit::NavigationController(login);
    // A stack that could not be presented is still owned here and has to be deleted.
    if (auto* nav = kit::NavigationController::of(this); nav && nav->present(stack)) return;
    delete stack;
}

RoutingRules SocialBaseViewController::rules() const
{
    return {services_.canOpenUrl, shell::storeHost()};
}

void SocialBaseViewController::openRoute(const ContentRoute& route)
{
    // A service that is not set turns its kind of route into no action.
    switch (route.kind) {
    case ContentRoute::Kind::None:
        return;
    case ContentRoute::Kind::Screen:
        if (services_.router) services_.router->open(kit::NavigationController::of(this), route.request);
        return;
    case ContentRoute::Kind::System:
        if (services_.opener) services_.opener->openSystem(route.url);
        return;
    case ContentRoute::Kind::StoreOpener:
        if (services_.opener) services_.opener->openStore(route.url);
        return;
    }
}

void SocialBaseViewController::navigationWithCourse(const server::LVSCoursePtr& course)
{
    openRoute(routeCourse(course, rules()));
}

void SocialBaseViewController::navigationWithBannerItem(const server::LVSBannerItem& item)
{
    openRoute(routeBanner(item, rules()));
}

void SocialBaseViewController::navigationWithCourseType(int32_t type, const QString& id, const QString& url,
                                                        const QString& scheme)
{
    openRoute(routeContent(type, id, url, scheme, rules()));
}

kit::AlertView* SocialBaseViewController::processError(const std::optional<server::LVError>& error,
                                                       const QString& defaultMsg)
{
    // The fixed texts are recognised by comparing with their untranslated form, so the comparison
    // has to come before translating. The contact is joined on after translating, as it is no part
    // of the text that is looked up.
    auto text = errorAlertText(error, defaultMsg, services_.banContact);
    // No text means no alert, so callers must expect null.
    if (!text) return nullptr;
    // the fixed texts in the user's language (the caller's message is its own)
    if (*text == QString::fromUtf8(kNetworkHintText))
        text = fixed(kNetworkHintText);
    else if (*text == QString::fromUtf8(kBanText) + services_.banContact)
        text = fixed(kBanText) + services_.banContact;
    auto* alert = new kit::AlertView(*text, QString(), kit::tr("OK"), {});
    alert->showIn(this, services_.alerts);
    return alert;
}

QPushButton* SocialBaseViewController::nodataWithNetworkError(QObject* target, std::function<void()> action)
{
    return nodataWithNetworkError(
        target, std::move(action),
        QRect(0, kit::kNavigationHeight, kit::kScreenWidth, kit::kScreenHeight - kit::kNavigationHeight));
}

QPushButton* SocialBaseViewController::nodataWithNetworkError(QObject* target, std::function<void()> action,
                                                              QRect frame)
{
    auto* button = new RetryButton(this);
    button->setFlat(true);
    button->setGeometry(frame);
    // The connection ends with `target`, so the action does not run after its owner is gone;
    // without a target this screen takes that part.
    if (action) connect(button, &QPushButton::clicked, target ? target : this, [action] { action(); });
    button->hide();
    return button;
}

}  // namespace lv::community
