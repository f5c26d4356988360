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
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

class QImageReader;

namespace lv {

// Pictures from outside (the pictures folder, downloads, caches) are
// decoded whole only up to this many pixels: a 48 MP photo passes, a tiny
// file whose header declares 10,000 x 10,000 does not.
inline constexpr qint64 kMaxPicturePixels = 50'000'000;
// Readers that decode a reduced size themselves (JPEG) take stored
// pictures up to this many pixels, since they never hold them whole.
inline constexpr qint64 kMaxReducedPicturePixels = 100'000'000;

// Whether the reader decodes a reduced size itself, never holding the
// stored picture whole (JPEG). Other readers that accept a scaled size
// (PNG) decode the whole picture first and scale it after.
bool reducesWhileDecoding(QImageReader& reader);

// How a picture is read for the size shown: the part of the stored picture
// to decode (`clip`, stored coordinates), the size to decode it at
// (`scaled`, stored orientation), the part of that kept (`scaledClip`) and the largest picture held on the way
// (`peakPixels`: the decoded one, the part cut or the scaled one). `refused` when the picture is unreadable or over the
// caps.
struct PictureReadPlan {
    QRect clip;
    QSize scaled;
    QRect scaledClip;  // the part kept of the scaled picture, when valid
    qint64 peakPixels = 0;
    bool refused = true;
};
// Fills `shown` (upright; aspect fill, centre cut): a picture of about that
// aspect is scaled to cover it and its centre cut; one of an extreme aspect
// has its centre part cut before anything is scaled, so a 15,000 x 1 strip
// never grows to millions of pixels on the way. `quarterTurn`: the stored
// picture is turned a quarter to stand upright; `readerScales`: the reader
// decodes a reduced size itself.
PictureReadPlan planPictureFill(QSize stored, QSize shown, bool quarterTurn, bool readerScales);
// Fits the stored picture within `box` (stored orientation), never enlarged.
PictureReadPlan planPictureFit(QSize stored, QSize box, bool readerScales);
// Reads the picture `reader` is opened on by `plan` (the whole picture when
// the plan has no clip or size), holding at most its peak in memory; null
// when refused or unreadable.
QImage readPicture(QImageReader& reader, const PictureReadPlan& plan);
// Reads a picture from outside whole, refusing one over `maxPixels`.
QImage readPicture(QImageReader& reader, qint64 maxPixels = kMaxPicturePixels);
QImage pictureFromData(const QByteArray& bytes, qint64 maxPixels = kMaxPicturePixels);
QImage pictureFromFile(const QString& path, qint64 maxPixels = kMaxPicturePixels);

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

    // Decodes a file or bytes, keeping the EXIF orientation as the code;
    // null for a picture over kMaxPicturePixels.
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
