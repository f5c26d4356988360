#pragma once
// The small sample face of face-point adjusting: a sample photo ("mm.jpg" of
// the main bundle) with its own 24 key points ("mm.dat": 24 pairs of
// little-endian unsigned 32-bit integers in a 640 x 640 space) as dots. While
// the user holds a point of the photo, the same point is marked in red and
// the sample zooms (3x) onto the part of the face it belongs to. Plain view:
// no input handling.
#include <QImage>
#include <QPointF>
#include <QTransform>
#include <QWidget>

#include <array>

class QVariantAnimation;

namespace lv::makeup {

class FacePointSampleView : public QWidget {
    Q_OBJECT
public:
    // Reads the sample from the main bundle.
    explicit FacePointSampleView(const QSizeF& size, QWidget* parent = nullptr);
    // With a given photo and point file bytes (tests, other bundles).
    FacePointSampleView(const QSizeF& size, const QImage& photo, const QByteArray& points, QWidget* parent = nullptr);

    // The 24 points of a point file in a 640 x 640 space: at most 192 bytes
    // are read; points the bytes do not reach are (0, 0).
    static std::array<QPointF, 24> readPoints(const QByteArray& bytes);

    // Status 0 marks `index` and zooms onto its part, 1 unmarks it and zooms
    // back out; other statuses keep the dot and the zoom target. Any index is
    // accepted: -1 and 24 or more mark no dot and zoom onto the middle.
    void selectSamplePointWith(int index, int status);
    // The transform the next zoom goes to (about the view's middle).
    QTransform trans() const { return trans_; }
    void setTrans(const QTransform& t) { trans_ = t; }
    // The sample's points in the view's own coordinates (truncated to whole numbers).
    QPointF samplePoint(int i) const { return points_[size_t(i)]; }
    // Dot i's frame (centred on its point until the first marking; then
    // 1.8 wide with its top-left corner on the point).
    QRectF dotFrame(int i) const;
    bool dotMarked(int i) const { return marked_[size_t(i)]; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void build(const QImage& photo, const QByteArray& points);
    QPointF dotCentre(int i) const { return dotFrame(i).center(); }

    QImage photo_;
    QSizeF size_;
    std::array<QPointF, 24> points_{};
    std::array<bool, 24> marked_{};
    double dotSize_ = 1.8;
    bool dotsReset_ = false;
    QTransform trans_;
    QTransform shown_;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace lv::makeup
