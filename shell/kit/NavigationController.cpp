/*
 * Manages a stack of pages, a layer of modal pages above it, and one bar showing the top stack
 * page's item. Operations first rearrange stack_ or modals_, then usually call transition, which
 * sends the appearance calls, slides a page and finally deletes the discarded ones. The controller
 * is itself a page: its own appearance calls are passed on to whichever page is visible. List
 * entries can become null, so code goes through the filtering accessors or checks each entry.
 */
#include "kit/NavigationController.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

namespace lv::kit {

// ---- bar -------------------------------------------------------------------

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent)
{
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    QFont f = title_->font();
    f.setPixelSize(19);
    f.setBold(true);
    title_->setFont(f);
    title_->setStyleSheet("color: #333333; background: transparent;");
}

void NavigationBar::setBackgroundImage(const QString& name)
{
    background_ = name;
    update();
}

// Builds one button from its description. A fontSize of 0 means the default: 15 for plain text, 14
// on a filled background.
static QWidget* makeBarButton(const BarButton& b, QWidget* parent)
{
    auto* btn = new QPushButton(parent);
    btn->setFixedSize(b.size);
    btn->setFlat(true);
    btn->setCursor(Qt::PointingHandCursor);
    const QString color = b.textColor.isValid() ? b.textColor.name() : QStringLiteral("#333333");
    QString css = QString("QPushButton { border: none; background: transparent; color: %1; font-size: %2px; }")
                      .arg(color)
                      .arg(b.fontSize ? b.fontSize : 15);
    if (b.background.isValid())
        css = QString("QPushButton { border: none; border-radius: %1px; background: %2; color: %3;"
                      " font-size: %4px; }")
                  .arg(b.radius)
                  .arg(b.background.name())
                  .arg(b.textColor.isValid() ? b.textColor.name() : QStringLiteral("white"))
                  .arg(b.fontSize ? b.fontSize : 14);
    btn->setStyleSheet(css);
    int imageWidth = 0;
    if (!b.image.isEmpty()) {
        QPixmap pm = image(b.image);
        btn->setIcon(pm);
        // The picture is limited to the button in each dimension: 60 x 30 in a 40 x 40 button
        // gives an icon size of 40 x 30.
        btn->setIconSize(pm.isNull() ? QSize(24, 24) : pm.size().boundedTo(b.size));
        imageWidth = btn->iconSize().width();
    }
    if (b.wrap) {
        // The text in (up to) two lines to the right of the picture.
        auto* label = new QLabel(b.title, btn);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        // Lets clicks on the text reach the button beneath it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(QString("color: %1; font-size: %2px; background: transparent;")
                                 .arg(color)
                                 .arg(b.fontSize ? b.fontSize : 15));
        btn->setStyleSheet(css + " QPushButton { text-align: left; }");
        // With a button 80 wide and a picture 24 wide, the text starts at 26 and gets 54; a
        // picture filling the button leaves it 0.
        label->setGeometry(imageWidth + 2, 0, qMax(0, b.size.width() - imageWidth - 2), b.size.height());
    } else {
        btn->setText(b.title);
    }
    // The action is copied, so the click doesn't depend on the BarButton still existing.
    if (b.action) QObject::connect(btn, &QPushButton::clicked, btn, [a = b.action] { a(); });
    // A child added to a parent already on screen stays hidden until it is shown.
    btn->show();
    return btn;
}

void NavigationBar::showItem(const NavigationItem& item)
{
    // The full title is kept because the label holds only the elided text, which has to be worked
    // out again at each new width.
    titleText_ = item.title;
    qDeleteAll(left_);
    qDeleteAll(right_);
    left_.clear();
    right_.clear();
    for (const auto& b : item.left) left_.append(makeBarButton(b, this));
    for (const auto& b : item.right) right_.append(makeBarButton(b, this));
    layoutButtons();
}

void NavigationBar::layoutButtons()
{
    // Fixed spacers of the phone's bar: 5 points on the left, 10 on the right.
    int x = 5;
    for (QWidget* w : left_) {
        w->move(x, (height() - w->height()) / 2);
        x += w->width();
    }
    int r = width() - 10;
    // Goes inwards from the edge, so the first right item is the outermost.
    for (QWidget* w : right_) {
        r -= w->width();
        w->move(r, (height() - w->height()) / 2);
    }
    // The title is centred between the buttons, elided when it does not fit.
    const int side = qMax(x, width() - r) + 4;
    // The wider side is reserved on both sides to keep the title centred in the bar. At width 320
    // with a 44-point button left and a 60-point one right, x is 49 and r is 250, so side is 74
    // and the title gets 172.
    title_->setGeometry(side, (height() - 30) / 2, qMax(0, width() - 2 * side), 30);
    title_->setText(title_->fontMetrics().elidedText(titleText_, Qt::ElideRight, title_->width()));
}

void NavigationBar::resizeEvent(QResizeEvent*)
{
    layoutButtons();
}

void NavigationBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPixmap bg = background_.isEmpty() ? QPixmap() : image(background_);
    // Without a usable picture the bar is a slightly translucent white.
    if (!bg.isNull())
        p.drawPixmap(rect(), bg);
    else
        p.fillRect(rect(), QColor(255, 255, 255, 235));
    p.setPen(colorWith("ebebeb"));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

// ---- controller ------------------------------------------------------------

NavigationController::NavigationController(ViewController* root, QWidget* parent) : ViewController(parent)
{
    bar_ = new NavigationBar(this);
    bar_->setBackgroundImage("titleBar_bg");
    // The root gets no appearance call here; that comes when the controller itself appears.
    if (root) {
        adopt(root);
        stack_.append(root);
        root->show();
        refreshBar();
    }
}

NavigationController::~NavigationController() = default;

NavigationController* NavigationController::of(QWidget* w)
{
    // Starts at `w` itself, so a page can be passed directly; pages without a controller are
    // passed over and the walk goes on upwards.
    for (; w; w = w->parentWidget())
        if (auto* vc = qobject_cast<ViewController*>(w); vc && vc->navigationController())
            return vc->navigationController();
    return nullptr;
}

QVector<ViewController*> NavigationController::viewControllers() const
{
    QVector<ViewController*> out;
    for (const auto& p : stack_)
        if (p) out.append(p);
    return out;
}

ViewController* NavigationController::topViewController() const
{
    for (int i = stack_.size() - 1; i >= 0; --i)
        if (stack_[i]) return stack_[i];
    return nullptr;
}

QVector<ViewController*> NavigationController::presentedViewControllers() const
{
    QVector<ViewController*> out;
    for (const auto& p : modals_)
        if (p) out.append(p);
    return out;
}

ViewController* NavigationController::visibleViewController() const
{
    auto m = presentedViewControllers();
    return m.isEmpty() ? topViewController() : m.last();
}

bool NavigationController::contains(ViewController* vc) const
{
    return viewControllers().contains(vc) || presentedViewControllers().contains(vc);
}

// Takes over a page's parent, owner and size. setParent hides the widget, so the caller must show
// it or leave it hidden on purpose.
void NavigationController::adopt(ViewController* vc)
{
    vc->setParent(this);
    vc->nav_ = this;
    vc->setGeometry(rect());
    connect(vc, &ViewController::navigationItemChanged, this, [this, vc] {
        // Changes on a covered page are ignored; its item is read when it becomes the top page.
        if (vc == topViewController()) refreshBar();
    });
}

// Restores the stacking order as well as the contents: the bar above the stack's pages, then the
// modals above the bar, in order of presentation. Anything that raises a page has to call this
// afterwards.
void NavigationController::refreshBar()
{
    if (auto* top = topViewController()) bar_->showItem(top->navigationItem());
    bar_->setGeometry(0, 0, width(), kNavigationHeight);
    bar_->setVisible(!barHidden_);
    bar_->raise();
    for (const auto& m : modals_)
        if (m) m->raise();
}

void NavigationController::setBarHidden(bool hidden)
{
    barHidden_ = hidden;
    refreshBar();
}

void NavigationController::layoutPages()
{
    for (const auto& p : stack_)
        if (p) p->setGeometry(rect());
    for (const auto& p : modals_)
        if (p) p->setGeometry(rect());
    refreshBar();
}

void NavigationController::resizeEvent(QResizeEvent*)
{
    layoutPages();
}

void NavigationController::showEvent(QShowEvent*)
{
    if (shown_) return;
    shown_ = true;
    // A controller without a parent widget starts its own appearance calls, on the first show
    // only. One inside another widget leaves them to its container.
    if (!isAppeared() && !parentWidget()) {
        viewWillAppear(false);
        viewDidAppear(false);
    }
}

namespace {
bool active(const NavigationController* nav)
{
    return nav->isAppeared();
}

// The four helpers skip null pages and pages already in the wanted state, so callers needn't
// check. For both halves of a pair to run, isAppeared must not change before the Did call.
void willAppear(ViewController* vc, bool a)
{
    if (vc && !vc->isAppeared()) vc->viewWillAppear(a);
}
void didAppear(ViewController* vc, bool a)
{
    if (vc && !vc->isAppeared()) vc->viewDidAppear(a);
}
void willDisappear(ViewController* vc, bool a)
{
    if (vc && vc->isAppeared()) vc->viewWillDisappear(a);
}
void didDisappear(ViewController* vc, bool a)
{
    if (vc && vc->isAppeared()) vc->viewDidDisappear(a);
}
}  // namespace

void NavigationController::viewWillAppear(bool a)
{
    ViewController::viewWillAppear(a);
    // Covers the page that was set up or pushed before the controller was on screen.
    willAppear(visibleViewController(), a);
}
void NavigationController::viewDidAppear(bool a)
{
    ViewController::viewDidAppear(a);
    didAppear(visibleViewController(), a);
}
void NavigationController::viewWillDisappear(bool a)
{
    // The inner page goes first when disappearing, the reverse of the order when appearing.
    willDisappear(visibleViewController(), a);
    ViewController::viewWillDisappear(a);
}
void NavigationController::viewDidDisappear(bool a)
{
    didDisappear(visibleViewController(), a);
    ViewController::viewDidDisappear(a);
}

// Moves from `from` to `to`: direction 1 push (slide in from the right),
// -1 pop (slide out to the right), 2 present (from below), -2 dismiss.
void NavigationController::transition(ViewController* from, ViewController* to, int direction, bool animated,
                                      QVector<ViewController*> discard)
{
    // Pages get appearance calls only while the controller itself has appeared. The value is kept
    // for finish, so the Will and Did calls of one transition match.
    const bool live = active(this);
    // Happens when setStack keeps the same top page; without this, finish would hide the page that
    // should stay.
    if (from == to) from = nullptr;
    if (live) {
        willDisappear(from, animated);
        willAppear(to, animated);
    }
    if (to) {
        to->setGeometry(rect());
        to->show();
        to->raise();
    }
    // Needed after to->raise(), which has just put the page above the bar and any modals.
    refreshBar();
    // Must follow refreshBar: the leaving page has to lie above the page and bar it uncovers for
    // its slide to be seen.
    if (direction < 0 && from) from->raise();
    auto finish = [this, from, to, discard, animated, live, direction]() {
        // Only a push hides the page left behind; a presented page leaves the one below it
        // showing.
        if (from && direction > 0 && direction != 2) from->hide();
        if (direction < 0 && from) from->hide();
        if (live) {
            didDisappear(from, animated);
            didAppear(to, animated);
        }
        for (ViewController* d : discard) {
            if (!d) continue;
            d->hide();
            // Deferred, so a page may close itself from one of its own handlers.
            d->deleteLater();
        }
        refreshBar();
    };
    const int ms = animated ? duration(direction == 2 || direction == -2 ? 350 : 300) : 0;
    QWidget* moving = direction > 0 ? static_cast<QWidget*>(to) : static_cast<QWidget*>(from);
    // With animations off, or no page to slide, everything including the Did calls is done before
    // transition returns. Otherwise finish runs when the slide ends.
    if (ms <= 0 || !moving) {
        finish();
        return;
    }
    QPoint off = (direction == 2 || direction == -2) ? QPoint(0, height()) : QPoint(width(), 0);
    auto* anim = new QPropertyAnimation(moving, "pos", this);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // In a 320-wide window a push slides the new page from x = 320 to 0, and a pop slides the old
    // one from 0 to 320.
    anim->setStartValue(direction > 0 ? off : QPoint(0, 0));
    anim->setEndValue(direction > 0 ? QPoint(0, 0) : off);
    connect(anim, &QPropertyAnimation::finished, this, finish);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void NavigationController::push(ViewController* vc, bool animated)
{
    // A page already in the stack or the modal layer is left where it is.
    if (!vc || contains(vc)) return;
    ViewController* from = topViewController();
    adopt(vc);
    stack_.append(vc);
    // Under a modal no appearance calls are sent: the old top page isn't the visible one, and the
    // new page gets its calls when dismiss makes it visible.
    const bool underModal = !presentedViewControllers().isEmpty();
    if (underModal) {
        // Goes into the stack below the modal layer; appears when it is dismissed.
        vc->hide();
        if (from) from->hide();
        refreshBar();
    } else {
        transition(from, vc, 1, animated, {});
    }
    emit stackChanged();
}

// The returned page is already removed and due for deletion, at once or after the slide, so
// callers must not keep the pointer.
ViewController* NavigationController::pop(bool animated)
{
    auto list = viewControllers();
    if (list.size() < 2) return nullptr;
    ViewController* top = list.last();
    popTo(list[list.size() - 2], animated);
    return top;
}

bool NavigationController::popTo(ViewController* vc, bool animated)
{
    auto list = viewControllers();
    int idx = list.indexOf(vc);
    if (idx < 0) return false;
    // Already on top counts as success, but nothing changes and stackChanged isn't sent.
    if (idx == list.size() - 1) return true;
    // For [A, B, C] and target A, B and C are discarded, but only C, the old top, slides out.
    QVector<ViewController*> discard = list.mid(idx + 1);
    ViewController* from = list.last();
    stack_.clear();
    for (int i = 0; i <= idx; ++i) stack_.append(list[i]);
    // Done before transition, so the pages' disappearance calls run with nav_ already null.
    for (ViewController* d : discard) d->nav_ = nullptr;
    // The stack isn't in view under a modal, so pages go without a slide or appearance calls;
    // dismissing shows the new top.
    if (!presentedViewControllers().isEmpty()) {
        for (ViewController* d : discard) {
            d->hide();
            d->deleteLater();
        }
    } else {
        transition(from, vc, -1, animated, discard);
    }
    emit stackChanged();
    return true;
}

void NavigationController::popToRoot(bool animated)
{
    auto list = viewControllers();
    if (!list.isEmpty()) popTo(list.first(), animated);
}

// Replaces the whole stack, keeping pages present in both and deleting the rest. Nulls are
// dropped, and an empty list changes nothing.
void NavigationController::setStack(QVector<ViewController*> stack, bool animated)
{
    stack.removeAll(nullptr);
    if (stack.isEmpty()) return;
    auto old = viewControllers();
    ViewController* from = old.isEmpty() ? nullptr : old.last();
    QVector<ViewController*> discard;
    for (ViewController* o : old)
        if (!stack.contains(o)) discard.append(o);
    stack_.clear();
    for (ViewController* vc : stack) {
        // Pages already here aren't adopted again, which would connect their item signal twice.
        if (vc->nav_ != this) adopt(vc);
        stack_.append(vc);
        if (vc != stack.last()) vc->hide();
    }
    for (ViewController* d : discard) d->nav_ = nullptr;
    // The new top decides the direction. [A, B] to [A, C] slides C in like a push; [A, B, C] to
    // [A, B] slides C out like a pop.
    const bool forward = !old.contains(stack.last());
    transition(from, stack.last(), forward ? 1 : -1, animated, discard);
    emit stackChanged();
}

ViewController* NavigationController::viewControllerFromClass(const QMetaObject* cls) const
{
    if (!cls) return nullptr;
    // Searches from the bottom and accepts subclasses, so with several matches backTo returns to
    // the lowest one.
    for (ViewController* vc : viewControllers())
        if (vc->metaObject()->inherits(cls)) return vc;
    return nullptr;
}

bool NavigationController::backTo(const QMetaObject* cls, bool animated)
{
    ViewController* vc = viewControllerFromClass(cls);
    return vc && popTo(vc, animated);
}

bool NavigationController::present(ViewController* vc, bool animated)
{
    if (!vc || contains(vc)) return false;
    // Read before `vc` joins modals_, as afterwards `vc` itself would be the visible page.
    ViewController* from = visibleViewController();
    adopt(vc);
    vc->presenting_ = from;
    if (!qobject_cast<NavigationController*>(vc)) vc->nav_ = this;
    modals_.append(vc);
    transition(from, vc, 2, animated, {});
    emit modalChanged();
    return true;
}

bool NavigationController::dismiss(bool animated)
{
    auto m = presentedViewControllers();
    return !m.isEmpty() && dismiss(m.last(), animated);
}

bool NavigationController::dismiss(ViewController* vc, bool animated)
{
    auto m = presentedViewControllers();
    int idx = m.indexOf(vc);
    if (idx < 0) return false;
    // Closes the page and everything presented after it. With modals [A, B, C], dismissing B
    // discards B and C; C slides out and A is what it uncovers.
    QVector<ViewController*> discard = m.mid(idx);
    ViewController* from = m.last();
    modals_.clear();
    for (int i = 0; i < idx; ++i) modals_.append(m[i]);
    // Asked after modals_ is cut down, so it gives the modal left on top, or the top stack page
    // when none is left.
    ViewController* to = visibleViewController();
    for (ViewController* d : discard) d->nav_ = nullptr;
    transition(from, to, -2, animated, discard);
    emit modalChanged();
    return true;
}

void NavigationController::dismissAll(bool animated)
{
    auto m = presentedViewControllers();
    // Dismissing the first modal takes all later ones with it, in one transition.
    if (!m.isEmpty()) dismiss(m.first(), animated);
}

}  // namespace lv::kit
