// Real photos with the 95 points of the shipped outline fit, for the makeup
// suites that paint on them: the photo cut to an even size (the packed
// layouts need one) and the outline fitted inside a face box.
#pragma once

#include <cstdio>
#include <vector>

#include "image_io.h"
#include "keypoint_groups.h"
#include "qfp.h"
#include "render_harness.h"

namespace photopoints {

// The photo cut to an even width and height.
inline testimg::Rgb EvenCopy(const enginetest::RgbImage& im)
{
    testimg::Rgb even;
    even.w = im.w & ~1;
    even.h = im.h & ~1;
    even.px.resize((size_t)even.w * even.h * 3);
    for (int y = 0; y < even.h; ++y)
        for (int x = 0; x < even.w; ++x)
            for (int c = 0; c < 3; ++c) even.at(x, y)[c] = im.at(x, y)[c];
    return even;
}

// The 95 outline points the shipped model fits inside `box`; false when the
// model is missing or the fit fails.
inline bool FitOutline(const testimg::Rgb& photo, const QRECT& box, QPOINT pts[95])
{
    std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE);
    FILE* f = std::fopen(LUMVI_MODELS_DIR "/outline.dat", "rb");
    if (!f) return false;
    const bool read = std::fread(model.data(), 1, model.size(), f) == model.size();
    std::fclose(f);
    if (!read) return false;
    render::Pool pool(24 << 20);
    const std::vector<uint8_t> bgr = enginetest::ToBgr(photo);
    const keypoints::Located loc =
        keypoints::LocateBoth(pool.h, bgr.data(), photo.w, photo.h, (size_t)photo.w * 3, box, &model);
    if (loc.outlineResult != QFACE_OK) return false;
    for (int i = 0; i < 95; ++i) pts[i] = loc.outline[i];
    return true;
}

}  // namespace photopoints
