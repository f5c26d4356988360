/*
 * Copies pixels between lv::Image and packed premultiplied RGBA buffers, whose rows are exactly
 * width * 4 bytes.
 */
#include "bridge/BitmapHelpers.h"

#include <cstring>

namespace lv::bridge {

namespace {
constexpr int64_t kMaxPixels = int64_t(1) << 28;
}

RgbaBitmap bitmapFromImage(const lv::Image& image)
{
    RgbaBitmap out;
    if (image.isNull()) return out;
    const QImage up = image.uprightPixels().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The product is taken in 64 bits so that two large sides cannot wrap before they meet the
    // limit.
    if (up.isNull() || int64_t(up.width()) * up.height() > kMaxPixels) return out;
    out.width = up.width();
    out.height = up.height();
    const size_t row = size_t(out.width) * 4;
    out.bytes.resize(row * size_t(out.height));
    for (int y = 0; y < out.height; ++y) std::memcpy(out.bytes.data() + row * size_t(y), up.constScanLine(y), row);
    return out;
}

lv::Image imageWithBits(std::vector<uint8_t>&& rgba, QSize size)
{
    std::vector<uint8_t> bits = std::move(rgba);  // taken over in every case
    // A 2 x 3 picture needs 24 bytes; a longer buffer is accepted and its tail ignored, a shorter
    // one gives a null image.
    if (size.width() < 1 || size.height() < 1 || bits.size() < size_t(size.width()) * size_t(size.height()) * 4)
        return {};
    QImage img(size, QImage::Format_RGBA8888_Premultiplied);
    if (img.isNull()) return {};
    const size_t row = size_t(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y) std::memcpy(img.scanLine(y), bits.data() + row * size_t(y), row);
    return lv::Image(std::move(img));
}

}  // namespace lv::bridge
