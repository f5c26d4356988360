#pragma once
// A community popup: "a window of its own" laid over the whole program
// window, created hidden, with a black backdrop at alpha 0.2 (times the
// popup's fade) that closes it on a tap outside its content.
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace lv::community {

class PopupWindow : public QWidget {
    Q_OBJECT
public:
    // host: any widget of the window the popup covers.
    explicit PopupWindow(QWidget* host);

    // 0 (clear) .. 1 (the backdrop at its full 0.2).
    double fade() const { return fade_; }
    void setFade(double f);
    // Animates the fade (and `step` with the progress 0..1), then runs `done`.
    void animate(double to, int ms, std::function<void(double)> step = {}, std::function<void()> done = {});

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    // A tap on the backdrop (outside the content).
    virtual void handleTapGesture() = 0;
    // The content area, which takes its own taps.
    virtual QRect contentRect() const = 0;

private:
    double fade_ = 1;
    double backdropAlpha_ = 0.2;
    QVariantAnimation animation_;
};

}  // namespace lv::community
