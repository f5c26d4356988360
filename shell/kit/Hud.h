#pragma once
// Overlays shown over a screen: the progress HUD (spinner and message) and
// the tip display (a short text that goes by itself or at the next touch).
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace lv::kit {

class Hud : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Spinner, Text, Indicator };  // Indicator: a bare gray spinner
    // Minimum 200 x 30 points, radius 5, margin 5, font 14 as the screens use it.
    explicit Hud(QWidget* host, const QString& message = {}, Mode mode = Mode::Spinner, int yOffset = 0,
                 QSize minSize = QSize(200, 30));
    void setMessage(const QString& message);
    QString message() const { return message_; }
    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    // The box's distance below the centre of the view it covers.
    void setYOffset(int yOffset);
    int yOffset() const { return yOffset_; }
    void setMinSize(QSize minSize);
    QSize minSize() const { return minSize_; }
    // Covers `host` from now on (nothing when it already does).
    void moveInto(QWidget* host);
    // Hides after `ms` (or at once), then deletes itself.
    void hideAfter(int ms);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void relayout();
    void drawSpinner(QPainter& p, QPointF c, QColor color, double radius, double spoke) const;
    QString message_;
    Mode mode_;
    int yOffset_;
    QSize minSize_;
    QTimer spin_;
    int angle_ = 0;
};

// The tip display: a text-only box (radius 5, margin 5, font 14, at least
// 30 x 30) centred over a view, gone after `delay` seconds. It never takes a
// touch: a press anywhere in the window hides it and still reaches the
// widget below. The screens' toasts are tip displays of 2 s.
class TipDisplay : public QWidget {
    Q_OBJECT
public:
    // Over `cover` when given, else over `view`; nullptr when both are null.
    static TipDisplay* show(QWidget* view, const QString& title, double delay, QWidget* cover = nullptr);
    QString text() const { return text_; }
    // Hides at once (nothing when already hidden).
    void hideHudByCover();
    // The box: `margin` around the text (5 unless set), at least `minSize`
    // (30 x 30 unless set), `yOffset` below the centre.
    void setLayout(int margin, int yOffset, QSize minSize);
    // The box in the display's coordinates.
    QRect boxRect() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TipDisplay(QWidget* host, const QString& text);
    QString text_;
    bool closed_ = false;
    int margin_ = 5;
    int yOffset_ = 0;
    QSize minSize_{30, 30};
};

// The waiting image: "common_loading" (35 x 35) turning once every 0.8 s
// while it is shown.
class WaitingView : public QWidget {
    Q_OBJECT
public:
    explicit WaitingView(QWidget* host);
    // The angle now, in degrees.
    int angle() const { return angle_; }
    bool isSpinning() const { return spin_.isActive(); }
    void stop() { spin_.stop(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer spin_;
    int angle_ = 0;
};

}  // namespace lv::kit
