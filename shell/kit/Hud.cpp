#include "kit/Hud.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace lv::kit {

Hud::Hud(QWidget* host, const QString& message, Mode mode, int yOffset, QSize minSize)
    : QWidget(host), message_(message), mode_(mode), yOffset_(yOffset), minSize_(minSize)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
    if (mode_ != Mode::Text) spin_.start(66);
    relayout();
    show();
    raise();
}

void Hud::setMessage(const QString& message)
{
    message_ = message;
    relayout();
    update();
}

void Hud::setMode(Mode mode)
{
    if (mode == mode_) return;
    mode_ = mode;
    if (mode_ == Mode::Text)
        spin_.stop();
    else if (!spin_.isActive())
        spin_.start(66);
    update();
}

void Hud::setYOffset(int yOffset)
{
    yOffset_ = yOffset;
    update();
}

void Hud::setMinSize(QSize minSize)
{
    minSize_ = minSize;
    update();
}

void Hud::moveInto(QWidget* host)
{
    if (!host || host == parentWidget()) return;
    setParent(host);
    relayout();
    show();
    raise();
}

void Hud::relayout()
{
    if (parentWidget()) setGeometry(parentWidget()->rect());
}

void Hud::hideAfter(int ms)
{
    QTimer::singleShot(duration(ms), this, [this] {
        hide();
        deleteLater();
    });
}

// Twelve spokes around `c`, fading behind the current angle.
void Hud::drawSpinner(QPainter& p, QPointF c, QColor color, double radius, double spoke) const
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        p.save();
        p.translate(c);
        p.rotate(angle_ + i * 30);
        color.setAlpha(40 + i * 18);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(-spoke / 2, -radius, spoke, radius * 0.55), spoke / 2, spoke / 2);
        p.restore();
    }
}

void Hud::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    const int margin = 5;
    QRect text =
        p.fontMetrics().boundingRect(QRect(0, 0, width() - 40, 200), Qt::AlignCenter | Qt::TextWordWrap, message_);
    if (mode_ == Mode::Indicator) {
        // A small gray spinner without a box.
        drawSpinner(p, QPointF(width() / 2.0, height() / 2.0 + yOffset_), QColor(0x80, 0x80, 0x80), 10, 2.4);
        return;
    }
    int spinner = mode_ == Mode::Spinner ? 37 : 0;
    int w = qMax(minSize_.width(), text.width() + 4 * margin);
    int h = qMax(minSize_.height(), text.height() + spinner + 4 * margin);
    QRect box((width() - w) / 2, (height() - h) / 2 + yOffset_, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x22, 0x22, 240));
    p.drawRoundedRect(box, 5, 5);
    if (spinner) {
        drawSpinner(p, QPointF(box.center().x(), box.top() + 2 * margin + 14), Qt::white, 13, 3);
    }
    p.setPen(Qt::white);
    p.drawText(QRect(box.left() + margin, box.top() + spinner + margin, w - 2 * margin, h - spinner - 2 * margin),
               Qt::AlignCenter | Qt::TextWordWrap, message_);
}

TipDisplay::TipDisplay(QWidget* host, const QString& text) : QWidget(host), text_(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (host) setGeometry(host->rect());
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    qApp->installEventFilter(this);
}

TipDisplay* TipDisplay::show(QWidget* view, const QString& title, double delay, QWidget* cover)
{
    QWidget* host = cover ? cover : view;
    if (!host) return nullptr;
    auto* t = new TipDisplay(host, title);
    t->QWidget::show();
    t->raise();
    // A message's reading time, not an animation: it stays when animations are off.
    QTimer::singleShot(int(delay * 1000), t, &TipDisplay::hideHudByCover);
    return t;
}

void TipDisplay::hideHudByCover()
{
    if (closed_) return;
    closed_ = true;
    qApp->removeEventFilter(this);
    hide();
    emit closed();
    deleteLater();
}

bool TipDisplay::eventFilter(QObject*, QEvent* e)
{
    // Any press closes the tip; the press goes on to its target.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::TouchBegin) hideHudByCover();
    return false;
}

void TipDisplay::setLayout(int margin, int yOffset, QSize minSize)
{
    margin_ = margin;
    yOffset_ = yOffset;
    minSize_ = minSize;
    update();
}

QRect TipDisplay::boxRect() const
{
    const int margin = margin_;
    QRect text = QFontMetrics(font()).boundingRect(QRect(0, 0, qMax(0, width() - 60), 400),
                                                   Qt::AlignCenter | Qt::TextWordWrap, text_);
    QRect box = text.adjusted(-2 * margin, -2 * margin, 2 * margin, 2 * margin);
    box.setSize(box.size().expandedTo(minSize_).boundedTo(size()));
    box.moveCenter(rect().center() + QPoint(0, yOffset_));
    return box;
}

void TipDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box = boxRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x22, 0x22, 235));
    p.drawRoundedRect(box, 5, 5);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text_);
}

WaitingView::WaitingView(QWidget* host) : QWidget(host)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(35, 35);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 18) % 360;  // 360 degrees in 0.8 s
        update();
    });
    spin_.start(40);
}

void WaitingView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QPixmap pm = image("common_loading");
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle_);
    const QRectF r(-width() / 2.0, -height() / 2.0, width(), height());
    if (!pm.isNull()) {
        p.drawPixmap(r, pm, pm.rect());
        return;
    }
    // Without the picture: an open ring in the application's colour.
    p.setPen(QPen(colorWith("cc84ba"), 3));
    p.drawArc(r.adjusted(4, 4, -4, -4), 0, 270 * 16);
}

}  // namespace lv::kit
