#pragma once
// The zoomable photo of the beautify and face-detection screens: shows an
// image fitted to the view (enlarged when smaller), keeps the user's zoom and
// offset across displays after the first, zooms to a face rectangle, and
// reports every press, move and release (in its own coordinates) through
// signals. Wheel zooms, dragging scrolls while scrolling is on.
#include "adjust/AdjustGeometry.h"

#include <QImage>
#include <QWidget>

#include <algorithm>

namespace lv::photo {

class ImageScrollViewForAdjust : public QWidget {
    Q_OBJECT
public:
    explicit ImageScrollViewForAdjust(QWidget* parent = nullptr);

    void displayImage(const QImage& image);
    void displayImage(const QImage& image, const QRectF& faceRect);
    void setFaceRect(const QRectF& r) { faceRect_ = r; }
    // The makeup page's face zoom (0: none), which raises the upper limit of
    // the face-based zoom limits to three times its ratio to the fitting zoom.
    void setZoomToRectScale(double zoom) { zoomToRectScale_ = zoom; }
    double zoomToRectScale() const { return zoomToRectScale_; }
    QRectF getOutrect() const { return photo::getOutrect(faceRect_, size(), image_.size()); }
    void ZoomView();
    void updateImage(const QImage& image);
    void setViewMode(bool scrolling);
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool scrollEnabled() const { return scrollEnabled_; }
    bool firstTimeDisplayImage = true;

    QImage image() const { return image_; }
    double zoomScale() const { return zoom_; }
    double minimumZoomScale() const { return minZoom_; }
    double maximumZoomScale() const { return maxZoom_; }
    void setZoomScale(double zoom);
    // A new upper zoom limit (not below the lower one) until the next setViewMode.
    void setMaximumZoomScale(double zoom) { maxZoom_ = std::max(zoom, minZoom_); }
    QPointF contentOffset() const { return offset_; }
    void setContentOffset(QPointF offset);
    QSizeF imageFrameSize() const { return frame_; }
    // Image-view coordinates (the unzoomed frame) to and from this view's.
    QPointF mapFromImageView(QPointF p) const;
    QPointF mapToImageView(QPointF p) const;
    // The shown image turned by `radians` about its centre (the upright turn
    // before the makeup page opens); 0 shows it plainly.
    void setImageRotation(double radians);

signals:
    void imageTouchesBegan(QPointF pos, int tapCount);
    void imageTouchesMoved(QPointF pos);
    void imageTouchesEnded(QPointF pos);
    // A touch that began here ended elsewhere: the view was hidden, its window
    // lost the focus or the pointer was taken away while the button was down.
    void imageTouchesCancelled();
    void myLayoutChanged();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QRectF contentRect() const;  // where the zoomed frame is drawn, in view coordinates
    void clampOffset();
    QImage image_;
    QSizeF frame_;
    QRectF faceRect_;
    double zoom_ = 1, minZoom_ = 1, maxZoom_ = 3, rotation_ = 0, zoomToRectScale_ = 0;
    QPointF offset_, last_;
    bool scrollEnabled_ = true, dragging_ = false;
};

}  // namespace lv::photo
