// The shipped outline model and photos packed as the engine takes them, for
// the feature-point tests that fit photos.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image_io.h"
#include "qfp.h"
#include "yuyv_pack.h"

namespace pointstest {

// The shipped outline model, as the program reads it.
inline bool ReadShippedModel(std::vector<uint8_t>* model)
{
    model->assign(QFP_OUTLINE_MODEL_SIZE, 0);
    FILE* f = fopen(POINTS_MODELS "/outline.dat", "rb");
    if (!f) return false;
    const bool whole = fread(model->data(), 1, model->size(), f) == model->size();
    fclose(f);
    return whole;
}

// A photo packed as the engine takes it (YUYV, even width); not copied, its
// image points into its own bytes.
struct PackedPhoto {
    std::vector<uint8_t> yuyv;
    QSVL_OFFSCREEN off{};
    explicit PackedPhoto(const RgbImage& im)
    {
        std::vector<uint8_t> bgr = enginetest::ToBgr(im);
        yuyv = enginetest::PackYuyv(bgr.data(), im.w, im.h, (size_t)im.w * 3, true);
        off.u32PixelArrayFormat = QSVL_PAF_YUYV;
        off.i32Width = im.w & ~1;
        off.i32Height = im.h;
        off.ppu8Plane[0] = yuyv.data();
        off.pi32Pitch[0] = im.w * 2;
    }
    PackedPhoto(const PackedPhoto&) = delete;
    PackedPhoto& operator=(const PackedPhoto&) = delete;
};

}  // namespace pointstest
