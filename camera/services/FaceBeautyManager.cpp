#include "services/FaceBeautyManager.h"

#include "bridge/core/QuickBeautify.h"

#include <cstring>

namespace lv::photo {
namespace {

// The filters' pixels over a QImage of format RGB888 (bytes R, G, B).
lv::bridge::RgbPixels pixelsOf(QImage& image)
{
    return {image.bits(), image.width(), image.height(), int32_t(image.bytesPerLine())};
}

}  // namespace

FaceBeautyManager::FaceBeautyManager() : softener_(std::make_unique<lv::bridge::QuickSoftener>()) {}

FaceBeautyManager::~FaceBeautyManager() = default;

QuickBeautyStrength FaceBeautyManager::strengthForLevel(int level)
{
    switch (level) {
    case 0:
        return {{2.0, 2.0, 1.0, 1.0}, 25};
    case 1:
        return {{3.0, 3.0, 1.5, 1.5}, 40};
    case 2:
        return {{3.0, 3.0, 2.0, 2.0}, 55};
    default:
        return {{0, 0, 0, 0}, 0};
    }
}

lv::Image FaceBeautyManager::funcforFaceBeauty(const lv::Image& photo, int level) const
{
    if (photo.isNull()) return {};
    const QuickBeautyStrength k = strengthForLevel(level);
    // The raw pixels keep their orientation code, so a photo that is not
    // upright comes back turned the same way.
    QImage source = photo.pixels().convertToFormat(QImage::Format_RGB888);
    QImage soft(source.size(), QImage::Format_RGB888);
    if (source.isNull() || soft.isNull()) return {};
    const lv::bridge::RgbPixels src = pixelsOf(source), tmp = pixelsOf(soft);
    if (!softener_->soften(src, tmp, k.soften)) {
        // No kernel for zero parameters: go on with the unsoftened pixels.
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(soft.scanLine(y), source.constScanLine(y), size_t(source.width()) * 3);
    }
    if (!lv::bridge::quickBrighten(tmp, src, k.brighten)) return {};
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    if (out.isNull()) return {};
    return lv::Image(out, photo.orientation(), photo.scale());
}

}  // namespace lv::photo
