#pragma once
// Overlays shown over a screen: the progress HUD (spinner and message), the
// toast (a message that fades after 2 s) and the tip display (a bubble that
// any touch on the screen dismisses, the touch still reaching the widget
// below).
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace lv::kit {

class Hud : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Spinner, Text, Indicator };  // Indicator: a bare gray spinner
    // Minimum 200 x 30 points, radius 5, margin 5, font 14 as the screens use it.
    explicit Hud(QWidget* host, const QString& message = {}, Mode mode = Mode::Spinner,
                 int yOffset = 0, QSize minSize = QSize(200, 30));
    void setMessage(const QString& message);
    QString message() const { return message_; }
    // Hides after `ms` (or at once), then deletes itself.
    void hideAfter(int ms);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void relayout();
    QString message_;
    Mode mode_;
    int yOffset_;
    QSize minSize_;
    QTimer spin_;
    int angle_ = 0;
};

// A short message in a dark rounded box; gone after `seconds`.
class Toast : public QWidget {
    Q_OBJECT
public:
    static Toast* show(QWidget* host, const QString& message, double seconds = 2.0);
    QString message() const { return message_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Toast(QWidget* host, const QString& message);
    QString message_;
};

// A bubble with text pointing at an anchor rectangle. It closes on the first
// press anywhere in the host's window; the press still goes to its target.
class TipDisplay : public QWidget {
    Q_OBJECT
public:
    TipDisplay(QWidget* host, const QString& text, const QRect& anchor);
    QString text() const { return text_; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QString text_;
    QRect anchor_;
    QRect bubble_;
};

} // namespace lv::kit
