#include "platform/image.h"
#include "platform/keyed_archive.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

namespace lv {

namespace {
int codeFromTransformation(QImageIOHandler::Transformations t)
{
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror:
        return ImageOrientationUpMirrored;
    case QImageIOHandler::TransformationRotate180:
        return ImageOrientationDown;
    case QImageIOHandler::TransformationFlip:
        return ImageOrientationDownMirrored;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return ImageOrientationLeftMirrored;
    case QImageIOHandler::TransformationRotate90:
        return ImageOrientationRight;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return ImageOrientationRightMirrored;
    case QImageIOHandler::TransformationRotate270:
        return ImageOrientationLeft;
    default:
        return ImageOrientationUp;
    }
}

Image readFrom(QImageReader& reader)
{
    reader.setAutoTransform(false);
    QImage img = reader.read();
    if (img.isNull()) return {};
    return Image(img, codeFromTransformation(reader.transformation()));
}
}  // namespace

Image Image::fromFile(const QString& path)
{
    QImageReader r(path);
    return readFrom(r);
}

QSize Image::pixelSizeOfFile(const QString& path)
{
    QImageReader r(path);
    r.setAutoTransform(false);
    return r.canRead() ? r.size() : QSize();
}

Image Image::fromData(const QByteArray& bytes)
{
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    QImageReader r(&b);
    return readFrom(r);
}

QSizeF Image::size() const
{
    QSizeF s(pixels_.width() / scale_, pixels_.height() / scale_);
    switch (orientation_) {
    case ImageOrientationLeft:
    case ImageOrientationRight:
    case ImageOrientationLeftMirrored:
    case ImageOrientationRightMirrored:
        return s.transposed();
    default:
        return s;
    }
}

QImage Image::uprightPixels() const
{
    if (pixels_.isNull()) return {};
    QTransform t;
    switch (orientation_) {
    case ImageOrientationDown:
        return pixels_.transformed(QTransform().rotate(180));
    case ImageOrientationLeft:
        return pixels_.transformed(QTransform().rotate(270));
    case ImageOrientationRight:
        return pixels_.transformed(QTransform().rotate(90));
    case ImageOrientationUpMirrored:
        return pixels_.mirrored(true, false);
    case ImageOrientationDownMirrored:
        return pixels_.mirrored(false, true);
    case ImageOrientationLeftMirrored:  // EXIF 5: transpose
        return pixels_.mirrored(false, true).transformed(QTransform().rotate(90));
    case ImageOrientationRightMirrored:  // EXIF 7: transverse
        return pixels_.mirrored(true, false).transformed(QTransform().rotate(90));
    default:
        return pixels_;
    }
}

QByteArray Image::jpegData(double quality) const
{
    QImage up = uprightPixels();
    if (up.isNull()) return {};
    if (up.hasAlphaChannel()) up = up.convertToFormat(QImage::Format_RGB32);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, "jpeg");
    w.setQuality(qBound(0, int(quality * 100 + 0.5), 100));
    if (!w.write(up)) return {};
    return out;
}

QByteArray Image::pngData() const
{
    QImage up = uprightPixels();
    if (up.isNull()) return {};
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    if (!up.save(&b, "PNG")) return {};
    return out;
}

bool Image::writeJpeg(const QString& path, double quality, FileAccess access) const
{
    QByteArray data = jpegData(quality);
    return !data.isEmpty() && writeFileAtomically(path, data, access);
}

int Image::orientationFromExif(int exif)
{
    static const int map[9] = {0, 0, 4, 1, 5, 6, 3, 7, 2};
    return exif >= 1 && exif <= 8 ? map[exif] : 0;
}

int Image::exifFromOrientation(int code)
{
    static const int map[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    return code >= 0 && code <= 7 ? map[code] : 1;
}

}  // namespace lv
