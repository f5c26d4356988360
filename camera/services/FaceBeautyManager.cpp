#include "services/FaceBeautyManager.h"

#include "qlb_quick.h"

#include <cstring>

namespace lv::photo {
namespace {

// The filters' record over a QImage of format RGB888 (bytes R, G, B).
QLB_IMAGE record(QImage& image)
{
    QLB_IMAGE r{};
    r.u32Format = QLB_FORMAT_RGB24;
    r.i32Width = image.width();
    r.i32Height = image.height();
    r.pi32Pitch[0] = int32_t(image.bytesPerLine());
    r.ppu8Plane[0] = image.bits();
    return r;
}

}  // namespace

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
    QLB_IMAGE src = record(source), tmp = record(soft);
    if (QLB_SkinSoften(&src, &tmp, k.soften) != QLB_OK) {
        // No kernel for zero parameters: go on with the unsoftened pixels.
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(soft.scanLine(y), source.constScanLine(y), size_t(source.width()) * 3);
    }
    if (QLB_Brighten(&tmp, &src, k.brighten) != QLB_OK) return {};
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    if (out.isNull()) return {};
    return lv::Image(out, photo.orientation(), photo.scale());
}

}  // namespace lv::photo
