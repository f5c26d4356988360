#pragma once
// An image that fits the view and zooms between 1x and `maximumScale` (wheel,
// double click toggles), keeping the point under the cursor in place; drag
// pans a zoomed image. The offset is clamped so the image always covers the
// view where it is larger than the view.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

namespace lv::kit {

class ZoomImageView : public QWidget {
    Q_OBJECT
public:
    explicit ZoomImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    QImage image() const { return image_; }

    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    double maximumScale = 3.0;
    // Drawn around the image (transparent: the parent shows through).
    QColor background = Qt::black;
    // Zooms to `scale` keeping `anchor` (view coordinates) in place.
    void zoomTo(double scale, QPointF anchor);
    // The rectangle the image is drawn in, in view coordinates.
    QRectF imageRect() const;

signals:
    void scaleChanged(double scale);

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRectF fitRect() const;
    void clampOffset();
    QImage image_;
    double scale_ = 1.0;
    QPointF offset_;
    QPointF last_;
};

}  // namespace lv::kit
