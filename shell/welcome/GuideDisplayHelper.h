#pragma once
// The coach mark: a picture in one rectangle of the window with everything
// else dimmed. A tap or a drag anywhere on it fades it out (0.4 s) and calls
// `completed` exactly once; presses inside `passThroughRect` end it too and
// go on to the widget below.
#include <QImage>
#include <QPointer>
#include <QVector>
#include <QWidget>

namespace lv::shell {

class GuideDisplayHelper : public QWidget {
    Q_OBJECT
public:
    // The dim rectangles around `guide` in a `size` screen (at most four).
    static QVector<QRect> dimRects(const QRect& guide, const QSize& size);

    // Shows over the window of `host`; nullptr when there is no host window
    // or no image (nothing is shown then).
    static GuideDisplayHelper* show(QWidget* host, const QRect& guide, const QImage& image, double alpha = 0.8);

    GuideDisplayHelper(QWidget* window, const QRect& guide, const QImage& image, double alpha);
    void setPassThroughRect(const QRect& r) { passThrough_ = r; }
    // Starts the fade-out; the completion comes once, however often this runs.
    void remove();
    int dimViewCount() const { return dims_.size(); }

signals:
    void completed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    QRect guide_;
    QImage image_;
    double alpha_;
    QVector<QRect> dims_;
    QRect passThrough_{-1, -1, 0, 0};
    bool removing_ = false;
    QPoint press_;
};

}  // namespace lv::shell
