#pragma once
// A platform image: pixels, an orientation code and a scale.
//
// Orientation codes: 0 up, 1 down, 2 left, 3 right, 4 up mirrored,
// 5 down mirrored, 6 left mirrored, 7 right mirrored (the EXIF
// orientations 1, 3, 8, 6, 2, 4, 5, 7). `pixels` are stored as decoded,
// not turned; size() is in points and already reflects the orientation.
#include "platform/keyed_archive.h"
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace lv {

enum ImageOrientation : int {
    ImageOrientationUp = 0,
    ImageOrientationDown = 1,
    ImageOrientationLeft = 2,
    ImageOrientationRight = 3,
    ImageOrientationUpMirrored = 4,
    ImageOrientationDownMirrored = 5,
    ImageOrientationLeftMirrored = 6,
    ImageOrientationRightMirrored = 7,
};

class Image {
public:
    Image() = default;
    explicit Image(QImage pixels, int orientation = ImageOrientationUp, double scale = 1.0)
        : pixels_(std::move(pixels)), orientation_(orientation), scale_(scale > 0 ? scale : 1.0)
    {
    }

    // Decodes a file or bytes, keeping the EXIF orientation as the code.
    static Image fromFile(const QString& path);
    static Image fromData(const QByteArray& bytes);
    // The stored pixel size of an image file, read from its header without
    // decoding the pixels; invalid when the file is no readable image.
    static QSize pixelSizeOfFile(const QString& path);

    bool isNull() const { return pixels_.isNull(); }
    const QImage& pixels() const { return pixels_; }  // the raw pixel image
    int orientation() const { return orientation_; }
    double scale() const { return scale_; }
    QSizeF size() const;  // points, orientation applied
    // The pixels turned upright (orientation applied).
    QImage uprightPixels() const;

    // JPEG of the upright pixels; quality 0..1. Empty on failure.
    QByteArray jpegData(double quality = 0.9) const;
    QByteArray pngData() const;
    // Atomic; a private file unless `access` says otherwise.
    bool writeJpeg(const QString& path, double quality = 0.9, FileAccess access = FileAccess::OwnerOnly) const;

    // Maps EXIF orientation 1..8 to the code (anything else: up) and back.
    static int orientationFromExif(int exif);
    static int exifFromOrientation(int code);

private:
    QImage pixels_;
    int orientation_ = ImageOrientationUp;
    double scale_ = 1.0;
};

}  // namespace lv
