#pragma once
// Whole-image quick beautify: softens the skin-coloured areas and brightens
// the picture in one of three strengths, without any face data. Runs
// synchronously on the caller's thread; the soften's worker threads are kept
// for the manager's life, and calls from several threads take turns on them.
#include "platform/image.h"

#include <memory>

namespace lv::bridge {
class QuickSoftener;
}

namespace lv::photo {

struct QuickBeautyStrength {
    double soften[4];  // skin range and spatial sigma, then those of the other pixels
    int brighten;      // 0..100
};

class FaceBeautyManager {
public:
    FaceBeautyManager();
    ~FaceBeautyManager();
    // Level 0 weak, 1 middle, 2 strong; any other level has zero parameters.
    static QuickBeautyStrength strengthForLevel(int level);
    // A new image of the photo's size, scale and orientation, or a null image
    // for a null photo or when memory runs out. A level without soften
    // parameters leaves the pixels as they were.
    lv::Image funcforFaceBeauty(const lv::Image& photo, int level) const;

private:
    std::unique_ptr<lv::bridge::QuickSoftener> softener_;
};

}  // namespace lv::photo
