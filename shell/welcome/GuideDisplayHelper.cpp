/*
 * Draws an overlay that dims its parent around one rectangle and shows a picture in that
 * rectangle. show() covers a window and showIn() covers a host view; the constructor computes the
 * dim rectangles and either fades the overlay in or dissolves from a dim view found in the host.
 * Mouse input ends the guide through remove(), which fades out, or through endChained(), which
 * leaves a DimView behind. Both emit completed() and then delete the overlay later. A following
 * chained guide has to be made from that signal, since the DimView lasts only until the event loop
 * turns.
 */
#include "welcome/GuideDisplayHelper.h"

#include "kit/Metrics.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVariantAnimation>

namespace lv::shell {

// The top and bottom strips take the full width, the side strips only the guide's height, so no
// two overlap and darken twice. In a 320x568 area the guide (10, 20, 100x50) gives (0,0,320x20),
// (0,20,10x50), (0,70,320x498) and (110,20,210x50). A strip without extent is skipped, so a guide
// filling the area gives an empty list.
QVector<QRect> GuideDisplayHelper::dimRects(const QRect& r, const QSize& s)
{
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height(), W = s.width(), H = s.height();
    QVector<QRect> out;
    if (y > 0) out.append(QRect(0, 0, W, y));
    if (x > 0) out.append(QRect(0, y, x, h));
    if (y + h < H) out.append(QRect(0, y + h, W, H - (y + h)));
    if (x + w < W) out.append(QRect(x + w, y, W - (x + w), h));
    return out;
}

GuideDisplayHelper* GuideDisplayHelper::show(QWidget* host, const QRect& guide, const QImage& image, double alpha)
{
    QWidget* win = host ? host->window() : nullptr;
    if (!win || image.isNull()) return nullptr;
    auto* g = new GuideDisplayHelper(win, guide, image, alpha);
    // The static show() of this class hides QWidget::show(), hence the qualified call.
    g->QWidget::show();
    g->raise();
    return g;
}

GuideDisplayHelper* GuideDisplayHelper::showIn(QWidget* host, const QRect& guide, const QImage& image, double alpha)
{
    if (!host || image.isNull()) return nullptr;
    // The host is both parent and super view; the latter is what makes a tap end in endChained().
    auto* g = new GuideDisplayHelper(host, guide, image, alpha, host);
    g->QWidget::show();
    g->raise();
    return g;
}

namespace {

// The dim colour over a whole host, left between two chained guides.
class DimView : public QWidget {
public:
    DimView(QWidget* host, QColor dim) : QWidget(host), dim_(dim)
    {
        // The constructor of the next guide finds this view by its name.
        setObjectName(GuideDisplayHelper::kDimViewName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(host->rect());
        // The next guide of a chain comes from the last one's completion; with
        // none by the time the event loop turns, the screen must not stay dim.
        QTimer::singleShot(0, this, [this] {
            // Deletion is deferred, so the name is cleared first: a guide made in between must not
            // take this view for a live one.
            setObjectName({});
            hide();
            deleteLater();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), dim_); }

private:
    QColor dim_;
};

// From the dim colour to the guide's picture in one rectangle.
class CrossDissolve : public QWidget {
public:
    CrossDissolve(QWidget* host, const QRect& r, QColor dim, const QImage& image)
        : QWidget(host), dim_(dim), image_(image)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(r);
    }
    // Runs from 0, only the dim colour, to 1, only the picture.
    void setProgress(double t)
    {
        t_ = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(1.0 - t_);
        p.fillRect(rect(), dim_);
        p.setOpacity(t_);
        p.drawImage(rect(), image_);
    }

private:
    QColor dim_;
    QImage image_;
    double t_ = 0;
};

}  // namespace

GuideDisplayHelper::GuideDisplayHelper(QWidget* window, const QRect& guide, const QImage& image, double alpha,
                                       QWidget* superView)
    : QWidget(window), guide_(guide), image_(image), alpha_(alpha), superView_(superView),
      passRect_(superView ? guide : QRect())
{
    setGeometry(window ? window->rect() : QRect(0, 0, kit::kScreenWidth, kit::kScreenHeight));
    dims_ = dimRects(guide_, size());
    // The effect starts at opacity 0, which the animation takes as its start value since none is
    // set. It is removed at the end, so later paints go straight to the screen. With a zero
    // duration the overlay simply appears opaque.
    auto fadeIn = [this] {
        if (kit::duration(400) == 0) return;
        auto* fx = new QGraphicsOpacityEffect(this);
        fx->setOpacity(0);
        setGraphicsEffect(fx);
        auto* a = new QPropertyAnimation(fx, "opacity", this);
        a->setDuration(kit::duration(400));
        a->setEndValue(1.0);
        connect(a, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
        a->start(QAbstractAnimation::DeleteWhenStopped);
    };
    QWidget* kept = superView ? superView->findChild<QWidget*>(kDimViewName, Qt::FindDirectChildrenOnly) : nullptr;
    if (!kept) {
        fadeIn();
        imageShown_ = true;
        return;
    }
    // The previous guide's dim view goes; the dim rectangle dissolves into the picture.
    delete kept;
    const QColor dim(0, 0, 0, int(alpha_ * 255));
    // The dissolve is a sibling below the guide, which showIn() raises afterwards. It shows
    // through because the guide leaves its rectangle unpainted while imageShown_ is false.
    auto* dissolve = new CrossDissolve(superView, passRect_, dim, image_);
    dissolve->show();
    dissolve->raise();
    // Hands the picture over from the dissolve to paintEvent().
    auto finish = [this, dissolve] {
        dissolve->deleteLater();
        imageShown_ = true;
        update();
    };
    if (kit::duration(400) == 0) {
        finish();
        return;
    }
    auto* a = new QVariantAnimation(this);
    a->setDuration(kit::duration(400));
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    connect(a, &QVariantAnimation::valueChanged, dissolve,
            [dissolve](const QVariant& v) { dissolve->setProgress(v.toDouble()); });
    connect(a, &QVariantAnimation::finished, this, finish);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void GuideDisplayHelper::endChained()
{
    // The host stays dim for the next guide; this one goes at once.
    if (removing_) return;
    removing_ = true;
    if (superView_) {
        // The dim view must exist before completed() goes out, because a guide shown from that
        // signal looks for it in its constructor.
        auto* dim = new DimView(superView_, QColor(0, 0, 0, int(alpha_ * 255)));
        dim->show();
        dim->raise();
    }
    hide();
    emit completed();
    deleteLater();
}

void GuideDisplayHelper::remove()
{
    // A second tap, or a move after the press, stops here, which keeps completed() to one
    // emission.
    if (removing_) return;
    removing_ = true;
    auto done = [this] {
        hide();
        emit completed();
        deleteLater();
    };
    if (kit::duration(400) == 0) {
        done();
        return;
    }
    auto* fx = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fx);
    auto* a = new QPropertyAnimation(fx, "opacity", this);
    a->setDuration(kit::duration(400));
    a->setStartValue(1.0);
    a->setEndValue(0.0);
    a->setEasingCurve(QEasingCurve::OutCubic);
    connect(a, &QPropertyAnimation::finished, this, done);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

// The default alpha of 0.8 gives int(0.8 * 255) = 204.
void GuideDisplayHelper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor dim(0, 0, 0, int(alpha_ * 255));
    for (const QRect& r : dims_) p.fillRect(r, dim);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (imageShown_) p.drawImage(guide_, image_);
}

void GuideDisplayHelper::mousePressEvent(QMouseEvent* e)
{
    press_ = e->position().toPoint();
    // The initial rectangle is empty and contains no point, so without setPassThroughRect() a
    // press counts as a tap.
    if (passThrough_.contains(press_)) {
        // End, and hand the press to what lies below.
        remove();  // a chained guide ends this way too: the press is not its tap
        // childAt() skips widgets transparent for the mouse; without this it would find the
        // overlay, still visible during its fade.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QWidget* below = parentWidget() ? parentWidget()->childAt(mapToParent(press_)) : nullptr;
        if (below && below != this) {
            // The position is mapped into the receiver's own coordinates; the global one stays.
            QMouseEvent copy(e->type(), below->mapFrom(this, press_), e->globalPosition(), e->button(), e->buttons(),
                             e->modifiers());
            QApplication::sendEvent(below, &copy);
        }
        return;
    }
    // a tap
    if (superView_)
        endChained();
    else
        remove();
}

void GuideDisplayHelper::mouseMoveEvent(QMouseEvent*)
{
    // a drag
    if (superView_)
        endChained();
    else
        remove();
}

}  // namespace lv::shell
