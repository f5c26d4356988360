#include "platform/image.h"
#include "platform/keyed_archive.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <algorithm>
#include <limits>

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

qint64 areaOf(QSize s)
{
    return s.isValid() ? qint64(s.width()) * s.height() : 0;
}

// The reader's allocation limit (MiB) for holding `pixels` in 32-bit
// pixels, with room for the reader's own buffers.
int allocationLimitFor(qint64 pixels)
{
    return int(std::min<qint64>((pixels * 4 >> 20) + 16, std::numeric_limits<int>::max()));
}

// The power-of-two reduction (1..8) a reader that scales itself applies
// when decoding `from` for `to`.
int reductionFor(QSize from, QSize to)
{
    const int f = std::min(from.width() / std::max(1, to.width()), from.height() / std::max(1, to.height()));
    return f >= 8 ? 8 : f >= 4 ? 4 : f >= 2 ? 2 : 1;
}

// Cuts a clip to multiples of 8 where it can, so a reader that reduces
// while it decodes keeps its reduction for the clip.
QRect alignedForReduction(QRect clip, QSize stored)
{
    auto align = [](int at, int len, int total, int& outAt, int& outLen) {
        if (len < 8) {
            outAt = at;
            outLen = len;
            return;
        }
        outLen = len - len % 8;
        outAt = std::clamp(at - at % 8, 0, total - outLen);
    };
    int x, w, y, h;
    align(clip.x(), clip.width(), stored.width(), x, w);
    align(clip.y(), clip.height(), stored.height(), y, h);
    return QRect(x, y, w, h);
}

// How much larger than the size shown a picture scaled whole to cover it
// may be before its centre is cut first instead (an aspect up to 4:1 for a
// square).
constexpr qint64 kCoverSlack = 4;

PictureReadPlan finishPlan(PictureReadPlan plan, QSize stored, bool readerScales)
{
    qint64 decoded = areaOf(stored);  // a reader that cannot reduce holds it whole
    if (readerScales) {
        const QSize part = plan.clip.isValid() ? plan.clip.size() : stored;
        if (decoded > kMaxReducedPicturePixels) return {};
        const int r = reductionFor(part, plan.scaled);
        decoded = areaOf(part) / (qint64(r) * r);
    }
    if (decoded > kMaxPicturePixels) return {};
    // the parts cut are no larger than either
    plan.peakPixels = std::max(decoded, areaOf(plan.scaled));
    plan.refused = false;
    return plan;
}

Image readFrom(QImageReader& reader)
{
    reader.setAutoTransform(false);
    QImage img = readPicture(reader);
    if (img.isNull()) return {};
    return Image(img, codeFromTransformation(reader.transformation()));
}
}  // namespace

bool reducesWhileDecoding(QImageReader& reader)
{
    const QByteArray format = reader.format().toLower();
    return format == "jpeg" || format == "jpg";
}

PictureReadPlan planPictureFill(QSize stored, QSize shown, bool quarterTurn, bool readerScales)
{
    if (stored.isEmpty() || shown.isEmpty()) return {};
    const QSize target = quarterTurn ? shown.transposed() : shown;
    PictureReadPlan plan;
    // A picture of about the aspect shown is scaled whole to cover the size
    // shown and its centre cut from that (readers that scale while they
    // read, row by row, never hold more than the scaled picture).
    const QSize cover = stored.scaled(target, Qt::KeepAspectRatioByExpanding).expandedTo(target);
    if (areaOf(cover) <= kCoverSlack * areaOf(target)) {
        plan.scaled = cover;
        plan.scaledClip = QRect((cover.width() - target.width()) / 2, (cover.height() - target.height()) / 2,
                                target.width(), target.height());
        return finishPlan(plan, stored, readerScales);
    }
    // An extreme aspect (a strip) would grow to millions of pixels that way:
    // the centre part with the aspect shown is cut first and only that scaled.
    qint64 w = stored.width(), h = stored.height();
    if (w * target.height() > h * target.width())
        w = std::max<qint64>(1, (h * target.width() + target.height() / 2) / target.height());
    else
        h = std::max<qint64>(1, (w * target.height() + target.width() / 2) / target.width());
    QRect clip((stored.width() - int(w)) / 2, (stored.height() - int(h)) / 2, int(w), int(h));
    if (readerScales) clip = alignedForReduction(clip, stored);
    plan.clip = clip;
    plan.scaled = target;
    return finishPlan(plan, stored, readerScales);
}

PictureReadPlan planPictureFit(QSize stored, QSize box, bool readerScales)
{
    if (stored.isEmpty() || box.isEmpty()) return {};
    PictureReadPlan plan;
    plan.scaled = stored;
    if (stored.width() > box.width() || stored.height() > box.height())
        plan.scaled = stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return finishPlan(plan, stored, readerScales);
}

QImage readPicture(QImageReader& reader, const PictureReadPlan& plan)
{
    if (plan.refused) return {};
    const QSize stored = reader.size();
    if (plan.clip.isValid() && plan.clip != QRect(QPoint(0, 0), stored)) reader.setClipRect(plan.clip);
    const QSize part = plan.clip.isValid() ? plan.clip.size() : stored;
    if (plan.scaled.isValid() && plan.scaled != part) reader.setScaledSize(plan.scaled);
    if (plan.scaledClip.isValid()) reader.setScaledClipRect(plan.scaledClip);
    reader.setAllocationLimit(allocationLimitFor(plan.peakPixels));
    QImage img = reader.read();
    if (img.isNull()) return {};
    // A reader that reduced by itself may be a pixel off the size asked for.
    QSize want = plan.scaledClip.isValid() ? plan.scaledClip.size() : plan.scaled.isValid() ? plan.scaled : part;
    if (reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90)) want.transpose();
    if (img.size() != want) img = img.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}

QImage readPicture(QImageReader& reader, qint64 maxPixels)
{
    const QSize stored = reader.size();
    if (stored.isValid() && (stored.isEmpty() || areaOf(stored) > maxPixels)) return {};
    // A reader that cannot tell its size before decoding is held to the
    // same number of 32-bit pixels by its allocation limit.
    reader.setAllocationLimit(allocationLimitFor(stored.isValid() ? areaOf(stored) : maxPixels));
    return reader.read();
}

QImage pictureFromData(const QByteArray& bytes, qint64 maxPixels)
{
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    QImageReader r(&b);
    return readPicture(r, maxPixels);
}

QImage pictureFromFile(const QString& path, qint64 maxPixels)
{
    QImageReader r(path);
    return readPicture(r, maxPixels);
}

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
