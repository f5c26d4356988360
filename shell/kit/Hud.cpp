#include "kit/Hud.h"

#include "kit/Metrics.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace lv::kit {

Hud::Hud(QWidget* host, const QString& message, Mode mode, int yOffset, QSize minSize)
    : QWidget(host), message_(message), mode_(mode), yOffset_(yOffset), minSize_(minSize) {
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

void Hud::setMessage(const QString& message) {
    message_ = message;
    relayout();
    update();
}

void Hud::relayout() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
}

void Hud::hideAfter(int ms) {
    QTimer::singleShot(duration(ms), this, [this] {
        hide();
        deleteLater();
    });
}

void Hud::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    const int margin = 5;
    QRect text = p.fontMetrics().boundingRect(QRect(0, 0, width() - 40, 200),
                                              Qt::AlignCenter | Qt::TextWordWrap, message_);
    if (mode_ == Mode::Indicator) {
        // A small gray spinner without a box.
        const QPointF c(width() / 2.0, height() / 2.0 + yOffset_);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 12; ++i) {
            p.save();
            p.translate(c);
            p.rotate(angle_ + i * 30);
            p.setBrush(QColor(0x80, 0x80, 0x80, 40 + i * 18));
            p.drawRoundedRect(QRectF(-1.2, -10, 2.4, 5.5), 1.2, 1.2);
            p.restore();
        }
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
        QPointF c(box.center().x(), box.top() + 2 * margin + 14);
        for (int i = 0; i < 12; ++i) {
            p.save();
            p.translate(c);
            p.rotate(angle_ + i * 30);
            p.setBrush(QColor(255, 255, 255, 40 + i * 18));
            p.drawRoundedRect(QRectF(-1.5, -13, 3, 7), 1.5, 1.5);
            p.restore();
        }
    }
    p.setPen(Qt::white);
    p.drawText(QRect(box.left() + margin, box.top() + spinner + margin, w - 2 * margin,
                     h - spinner - 2 * margin),
               Qt::AlignCenter | Qt::TextWordWrap, message_);
}

Toast::Toast(QWidget* host, const QString& message) : QWidget(host), message_(message) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (host) setGeometry(host->rect());
}

Toast* Toast::show(QWidget* host, const QString& message, double seconds) {
    auto* t = new Toast(host, message);
    t->QWidget::show();
    t->raise();
    // A message's reading time, not an animation: it stays when animations are off.
    QTimer::singleShot(int(seconds * 1000), t, [t] { t->deleteLater(); });
    return t;
}

void Toast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    QRect text = p.fontMetrics().boundingRect(QRect(0, 0, width() - 60, 200),
                                              Qt::AlignCenter | Qt::TextWordWrap, message_);
    QRect box = text.adjusted(-12, -8, 12, 8);
    box.moveCenter(QPoint(width() / 2, height() * 3 / 4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 190));
    p.drawRoundedRect(box, 6, 6);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, message_);
}

TipDisplay::TipDisplay(QWidget* host, const QString& text, const QRect& anchor)
    : QWidget(host), text_(text), anchor_(anchor) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (host) {
        setGeometry(host->rect());
        host->window()->installEventFilter(this);
        qApp->installEventFilter(this);
    }
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    QRect t = QFontMetrics(f).boundingRect(QRect(0, 0, 200, 200), Qt::TextWordWrap, text_);
    bubble_ = t.adjusted(-10, -7, 10, 7);
    bubble_.moveTo(qBound(5, anchor_.center().x() - bubble_.width() / 2, qMax(5, width() - bubble_.width() - 5)),
                   anchor_.bottom() + 10);
    show();
    raise();
}

bool TipDisplay::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::TouchBegin) {
        // Close, and let the press go on to the widget that was under it.
        qApp->removeEventFilter(this);
        hide();
        emit closed();
        deleteLater();
    }
    return false;
}

void TipDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(bubble_, 6, 6);
    QPolygonF arrow;
    const qreal cx = qBound<qreal>(bubble_.left() + 10, anchor_.center().x(), bubble_.right() - 10);
    arrow << QPointF(cx - 7, bubble_.top()) << QPointF(cx, bubble_.top() - 8) << QPointF(cx + 7, bubble_.top());
    path.addPolygon(arrow);
    path.setFillRule(Qt::WindingFill);
    p.fillPath(path, colorWith("d490c3"));
    p.setPen(Qt::white);
    p.drawText(bubble_, Qt::AlignCenter | Qt::TextWordWrap, text_);
}

} // namespace lv::kit
