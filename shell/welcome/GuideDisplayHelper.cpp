#include "welcome/GuideDisplayHelper.h"

#include "kit/Metrics.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

namespace lv::shell {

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
    g->QWidget::show();
    g->raise();
    return g;
}

GuideDisplayHelper::GuideDisplayHelper(QWidget* window, const QRect& guide, const QImage& image, double alpha)
    : QWidget(window), guide_(guide), image_(image), alpha_(alpha)
{
    setGeometry(window ? window->rect() : QRect(0, 0, kit::kScreenWidth, kit::kScreenHeight));
    dims_ = dimRects(guide_, size());
    if (kit::duration(400) > 0) {
        auto* fx = new QGraphicsOpacityEffect(this);
        fx->setOpacity(0);
        setGraphicsEffect(fx);
        auto* a = new QPropertyAnimation(fx, "opacity", this);
        a->setDuration(kit::duration(400));
        a->setEndValue(1.0);
        connect(a, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
        a->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void GuideDisplayHelper::remove()
{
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

void GuideDisplayHelper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor dim(0, 0, 0, int(alpha_ * 255));
    for (const QRect& r : dims_) p.fillRect(r, dim);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(guide_, image_);
}

void GuideDisplayHelper::mousePressEvent(QMouseEvent* e)
{
    press_ = e->position().toPoint();
    if (passThrough_.contains(press_)) {
        // End, and hand the press to what lies below.
        remove();
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QWidget* below = parentWidget() ? parentWidget()->childAt(mapToParent(press_)) : nullptr;
        if (below && below != this) {
            QMouseEvent copy(e->type(), below->mapFrom(this, press_), e->globalPosition(), e->button(), e->buttons(),
                             e->modifiers());
            QApplication::sendEvent(below, &copy);
        }
        return;
    }
    remove();  // a tap
}

void GuideDisplayHelper::mouseMoveEvent(QMouseEvent*)
{
    remove();
}  // a drag

}  // namespace lv::shell
