/*
 * Draws a two-state button in two layers and keeps its own on/off state instead of the checked
 * state of QAbstractButton. The mouse handlers track the pressed look, which picks the background
 * picture, while on_ picks the foreground. The on and off picture setters ask for a repaint only
 * if their picture is the one showing.
 */
#include "settings/ZNImageSwitch.h"

#include <QMouseEvent>
#include <QPainter>

namespace lv::camera {

ZNImageSwitch::ZNImageSwitch(QWidget* parent) : QAbstractButton(parent)
{
    stateDict_.reserve(4);
    // Connected first, so handlers that an owner connects to clicked later already see the flipped
    // isOn().
    connect(this, &QAbstractButton::clicked, this, [this] { setOn(!on_); });
}

void ZNImageSwitch::setOn(bool on, bool)
{
    on_ = on;
    update();
}

void ZNImageSwitch::setOnImage(const QPixmap& image)
{
    onImage_ = image;
    if (on_) update();
}

void ZNImageSwitch::setOffImage(const QPixmap& image)
{
    offImage_ = image;
    if (!on_) update();
}

void ZNImageSwitch::setImage(const QPixmap& image, State state)
{
    stateDict_.insert(state, image);
    if (state == Normal) update();
}

void ZNImageSwitch::setPressedLook(bool on)
{
    if (pressedLook_ == on) return;
    pressedLook_ = on;
    update();
}

void ZNImageSwitch::mousePressEvent(QMouseEvent* e)
{
    QAbstractButton::mousePressEvent(e);
    // The base class goes down only for the left button, so other buttons leave the look alone.
    if (isDown()) setPressedLook(true);
}

void ZNImageSwitch::mouseMoveEvent(QMouseEvent* e)
{
    QAbstractButton::mouseMoveEvent(e);
    setPressedLook(rect().contains(e->position().toPoint()) && e->buttons());
}

void ZNImageSwitch::mouseReleaseEvent(QMouseEvent* e)
{
    // Cleared first, because the base class emits clicked from its release handler.
    setPressedLook(false);
    QAbstractButton::mouseReleaseEvent(e);
}

void ZNImageSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A state without a stored picture gives a null pixmap, and the drawn fallback takes over.
    const QPixmap back = stateDict_.value(pressedLook_ ? Highlighted : Normal);
    if (!back.isNull())
        p.drawPixmap(rect(), back);
    else if (pressedLook_) {
        p.setBrush(QColor(255, 255, 255, 60));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(rect(), 6, 6);
    }
    const QPixmap fore = on_ ? onImage_ : offImage_;
    if (!fore.isNull()) {
        p.drawPixmap(rect(), fore);
        return;
    }
    // Without artwork: a round lamp, lit when on, with the switch's glyph text.
    const QRectF lamp(width() / 2.0 - 22, 8, 44, 44);
    p.setPen(QPen(on_ ? QColor("#d490c3") : QColor("#cccccc"), 2));
    p.setBrush(on_ ? QColor("#d490c3") : Qt::transparent);
    p.drawEllipse(lamp);
    p.setPen(on_ ? Qt::white : QColor("#cccccc"));
    QFont f = font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(lamp, Qt::AlignCenter, text());
}

}  // namespace lv::camera
