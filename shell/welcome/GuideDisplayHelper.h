#pragma once
// The coach mark: a picture in one rectangle of the window with everything
// else dimmed. A tap or a drag anywhere on it fades it out (0.4 s) and calls
// `completed` exactly once; presses inside `passThroughRect` end it too and
// go on to the widget below.
//
// Chained guides live in a host view: a tap ends such a guide at once and
// leaves a full dim view in the host (kDimViewName), so the screen stays dim
// until the next guide (shown from the completion), which takes that dim view
// away and cross-dissolves from the dimmed rectangle to its picture (0.4 s).
// Without a next guide the dim view goes as the event loop turns.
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

    // A chained guide in `host` (covering it); nullptr without a host or an image.
    static GuideDisplayHelper* showIn(QWidget* host, const QRect& guide, const QImage& image, double alpha = 0.8);
    // The name of the dim view a chained guide leaves in its host.
    static inline const char* kDimViewName = "guideDimView";

    GuideDisplayHelper(QWidget* window, const QRect& guide, const QImage& image, double alpha,
                       QWidget* superView = nullptr);
    void setPassThroughRect(const QRect& r) { passThrough_ = r; }
    QWidget* superView() const { return superView_; }
    // The rectangle the cross-dissolve starts from (the guide's with a host view).
    QRect passRect() const { return passRect_; }
    // The picture is shown in the overlay (after the cross-dissolve, if any).
    bool isImageShown() const { return imageShown_; }
    // Starts the fade-out; the completion comes once, however often this runs.
    void remove();

signals:
    void completed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    void endChained();
    QRect guide_;
    QImage image_;
    double alpha_;
    QPointer<QWidget> superView_;
    QRect passRect_;
    bool imageShown_ = false;
    QVector<QRect> dims_;
    QRect passThrough_{-1, -1, 0, 0};
    bool removing_ = false;
    QPoint press_;
};

}  // namespace lv::shell
