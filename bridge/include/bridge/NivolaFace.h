#pragma once
// One face as the object layer and the screens see it: a box and a 95-point
// outline normalised to the image (0..1 of its width and height, origin top
// left), an in-plane orientation in 30-degree steps (0..11) and two flags.
// Each property is read and written on its own under the face's lock.
#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

using PointList = QList<QPointF>;

class NivolaFace {
public:
    static constexpr int kOutlinePoints = 95;
    static constexpr int kDisplayPoints = 24;
    // Display point k is outline point kDisplayMap[k]; 19 and 22 stand for the
    // pairs (21, 26) and (32, 37).
    static const std::array<int, kDisplayPoints> kDisplayMap;

    NivolaFace() = default;
    NivolaFace(const NivolaFace& other);
    NivolaFace& operator=(const NivolaFace& other);

    QRectF faceRect() const;
    void setFaceRect(const QRectF& r);
    // nullopt: no outline fitted.
    std::optional<PointList> faceFeatureArray() const;
    void setFaceFeatureArray(const std::optional<PointList>& points);
    int32_t faceOrientation() const;
    void setFaceOrientation(int32_t o);
    bool outlineInacculate() const;
    void setOutlineInacculate(bool v);
    bool notComplete() const;
    void setNotComplete(bool v);
    // True when the outline holds all 95 points.
    bool hasFullOutline() const;

    // Archive form: {"faceFeatureArray", "faceOrientation", "faceRect"}; the
    // flags are not kept. Reading keeps an outline only when it has 95 points
    // and an orientation only within 0..11.
    QVariant encode() const;
    static std::shared_ptr<NivolaFace> decode(const QVariant& archived);
    // JSON form (indented) with all five members.
    QByteArray jsonData() const;
    void updateFromData(const QByteArray& json);
    QString description() const;

    static int32_t orientation(int32_t orientation, int32_t turn);  // turn 1 half, 2 and 3 quarter turns
    void rotate(int32_t turn);
    int32_t shouldRotateToPortraitUp() const;
    QRectF outerFaceRect() const;
    // 24 points in the size's units; empty without a full outline.
    PointList displayPointsinSize(const QSizeF& size) const;
    // Moves the matching outline points; false (nothing changed) without a full
    // outline, with fewer than 24 points or an empty size.
    bool setDisplayPoints(const PointList& points, const QSizeF& size);

    // Text forms {{x, y}, {w, h}} and {x, y}; readers accept blanks and exponents.
    static QString rectText(const QRectF& r);
    static QString pointText(const QPointF& p);
    static std::optional<QRectF> rectFromText(const QString& t);
    static std::optional<QPointF> pointFromText(const QString& t);

private:
    mutable std::mutex lock_;
    QRectF rect_;
    std::optional<PointList> outline_;
    int32_t orientation_ = 0;
    bool inaccurate_ = false;
    bool notComplete_ = false;
};

using NivolaFacePtr = std::shared_ptr<NivolaFace>;
