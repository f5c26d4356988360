#include "social/PopupWindow.h"

#include <QMouseEvent>
#include <QPainter>

namespace lv::community {

PopupWindow::PopupWindow(QWidget* host) : QWidget(host ? host->window() : nullptr)
{
    if (parentWidget()) setGeometry(parentWidget()->rect());
    hide();
}

void PopupWindow::setFade(double f)
{
    fade_ = f;
    update();
}

void PopupWindow::animate(double to, int ms, std::function<void(double)> step, std::function<void()> done)
{
    animation_.stop();
    disconnect(&animation_, nullptr, this, nullptr);
    const double from = fade_;
    if (ms <= 0) {
        setFade(to);
        if (step) step(1.0);
        if (done) done();
        return;
    }
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(ms);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this, from, to, step](const QVariant& v) {
        const double t = v.toDouble();
        setFade(from + (to - from) * t);
        if (step) step(t);
    });
    connect(&animation_, &QVariantAnimation::finished, this, [done] {
        if (done) done();
    });
    animation_.start();
}

void PopupWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * backdropAlpha_ * fade_)));
}

void PopupWindow::mousePressEvent(QMouseEvent* e)
{
    if (!contentRect().contains(e->position().toPoint())) handleTapGesture();
}

}  // namespace lv::community
