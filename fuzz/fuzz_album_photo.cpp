// Photos of the pictures folder as the album reads them: any bytes as a
// photo file, read as a grid thumbnail (aspect fill) and decoded to fit the
// large view, each under the pixel caps. A thumbnail is exactly the size
// asked for; a fitted photo fits its box; the plans never hold more than the
// caps allow, and the reads run under the allocation limits they set.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include "app_fuzz_support.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "platform/image.h"
#include "platform/photo_library.h"

using lvfuzz::check;

namespace {

std::vector<std::string> seeds()
{
    lvfuzz::appHome();
    std::vector<std::string> out;
    auto add = [&](const QImage& img, const char* fmt) {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        if (img.save(&buf, fmt)) out.push_back(bytes.toStdString());
    };
    QImage photo(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) photo.setPixel(x, y, qRgb(x * 6, y * 8, 128));
    for (const char* fmt : {"JPEG", "PNG", "BMP"}) add(photo, fmt);
    QImage strip(3000, 1, QImage::Format_RGB32);  // an extreme aspect
    strip.fill(Qt::green);
    add(strip, "PNG");
    add(strip, "JPEG");
    QImage mono(64, 64, QImage::Format_Mono);
    mono.fill(1);
    add(mono, "PNG");
    // A 35-byte GIF of 65535 x 1.
    out.push_back(
        QByteArray::fromHex("474946383961ffff0100800000000000ffffff2c00000000ffff01000002024401003b").toStdString());
    return out;
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = lvfuzz::appHome() + "/photo.jpg";
    if (size > (1u << 20)) return 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QSize thumbSize(158, 158), box(1136, 1136);
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize stored = reader.size();
        const bool scales = lv::reducesWhileDecoding(reader);
        const bool quarter = reader.transformation() & QImageIOHandler::TransformationRotate90;
        for (const lv::PictureReadPlan& plan :
             {lv::planPictureFill(stored, thumbSize, quarter, scales), lv::planPictureFit(stored, box, scales)}) {
            if (plan.refused) continue;
            check(plan.peakPixels <= lv::kMaxPicturePixels);
            check(QRect(QPoint(0, 0), stored).contains(plan.clip) || !plan.clip.isValid());
            check(qint64(plan.scaled.width()) * plan.scaled.height() <= qint64(box.width()) * box.height());
        }
    }
    const QImage thumb = lv::PhotoLibraryManager::thumbnail(path, thumbSize);
    check(thumb.isNull() || thumb.size() == thumbSize);
    const lv::Image fitted = lv::PhotoLibraryManager::decodeFitted(path, box);
    if (!fitted.isNull()) {
        const QSize s = fitted.pixels().size();
        check(qMax(s.width(), s.height()) <= box.width());
        (void)fitted.uprightPixels();
    }
    return 0;
}
