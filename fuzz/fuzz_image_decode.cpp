// Image decoding of downloaded and stored pictures: the bytes decoded with
// their EXIF orientation, turned upright and encoded again.
#include <QBuffer>
#include <QImage>

#include "app_fuzz_support.h"
#include "fuzz_support.h"
#include "platform/image.h"

namespace {

std::vector<std::string> seeds()
{
    lvfuzz::appHome();
    QImage img(12, 9, QImage::Format_RGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) img.setPixel(x, y, qRgb(x * 20, y * 25, 128));
    std::vector<std::string> out;
    for (const char* fmt : {"PNG", "JPEG", "BMP", "GIF"}) {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        if (img.save(&buf, fmt)) out.push_back(bytes.toStdString());
    }
    return out;
}

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lvfuzz::appHome();
    if (size > (1u << 20)) return 0;
    const lv::Image img = lv::Image::fromData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (img.isNull()) return 0;
    // keep the work bounded: huge declared sizes are the decoder's concern
    if (qint64(img.pixels().width()) * img.pixels().height() > 4000000) return 0;
    (void)img.size();
    (void)img.uprightPixels();
    return 0;
}
