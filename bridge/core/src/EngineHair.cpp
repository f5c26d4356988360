// The engine object's hair calls: the hair context and its two work buffers
// stay from one set-up to the next, since redraws and drags continue on them.
#include <algorithm>
#include <cstring>

#include "bridge/core/EngineBellixa.h"

namespace lv::bridge {

// Teardown runs from the inside out: the context was created in hairPool_, and both pools lie in
// the memory of the two buffers, so the buffers go last. Every pointer is nulled, so a second call
// does nothing.
void CEngineBellixa::ReleaseBuffers()
{
    if (hair_) QHair_Release(&hair_);
    hair_ = nullptr;
    if (hairPool_) QMem_ReleasePool(hairPool_);
    if (hairWorkPool_) QMem_ReleasePool(hairWorkPool_);
    hairPool_ = hairWorkPool_ = nullptr;
    delete hairBuffer_;
    delete hairWorkBuffer_;
    hairBuffer_ = hairWorkBuffer_ = nullptr;
    hairCount_ = 0;
}

void CEngineBellixa::ReleaseHairObjects()
{
    hairFlag_ = 0;
    if (work1_) QHair_FreeWorkObject(work1_);
    work1_ = nullptr;
    delete work2_;
    work2_ = nullptr;
}

// Returns 1 on success and 0 on failure. Earlier hair state is dropped first, even when the
// arguments are then refused. A failure part way leaves what was already allocated in the members,
// where the next ReleaseBuffers frees it.
int32_t CEngineBellixa::SetUpHair(const QSVL_OFFSCREEN& input, QSVL_OFFSCREEN& output, const FACEPARAMETER& face,
                                  HAIRPARAMETER* hair)
{
    ReleaseBuffers();
    ReleaseHairObjects();
    if (!hair || !input.ppu8Plane[0] || !output.ppu8Plane[0]) return 0;
    const int32_t c = hair->model.contourCount;
    // The contour count later sizes the copies to and from hairContour_ and hairPoints, so it is
    // bounded before any work is done.
    if (c < 3 || c > QHAIR_MAX_POINTS || hair->model.anchorCount < 0 || hair->model.anchorCount > QHAIR_MAX_POINTS ||
        hair->model.boundEntries < 1 || hair->model.boundEntries > QHAIR_MAX_POINTS)
        return 0;
    hairBuffer_ = new (std::nothrow) CATCenterMemBuffer(kHairPoolBytes);
    hairWorkBuffer_ = new (std::nothrow) CATCenterMemBuffer(kHairWorkPoolBytes);
    if (!hairBuffer_ || !hairWorkBuffer_ || !hairBuffer_->Data() || !hairWorkBuffer_->Data()) return 0;
    hairPool_ = QMem_CreatePool(hairBuffer_->Data(), hairBuffer_->Size());
    if (!hairPool_ || QHair_Create(hairPool_, &hair_, input.i32Width, input.i32Height) != QHAIR_OK) {
        // Nulled so that ReleaseBuffers won't try to release a context that was not created; the
        // pool and buffers stay for it to free.
        hair_ = nullptr;
        return 0;
    }
    QRECT rect = face.rect;
    int32_t code = face.orientation;
    QPOINT outline[kOutlinePoints];
    std::memcpy(outline, face.points.Outline(), sizeof(outline));
    QHAIR_FACES faces{&rect, &code, 1, outline, kOutlinePoints};

    hairWorkPool_ = QMem_CreatePool(hairWorkBuffer_->Data(), hairWorkBuffer_->Size());
    if (!hairWorkPool_) return 0;
    // Keeps the points as the caller passed them, before the contour found below may overwrite
    // them.
    std::memcpy(hairPoints_, hair->hairPoints, sizeof(hairPoints_));

    QHAIR_MODEL model{};
    model.faces = &faces;
    model.colourTemplates = hair->colourData;
    model.colourTemplatesLength = hair->colourDataLength;
    model.spanA = hair->model.spanA;
    model.spanB = hair->model.spanB;
    model.contourCount = c;
    // Two bounds per entry: boundEntries of 4 gives a boundCount of 8.
    model.boundCount = 2 * hair->model.boundEntries;
    model.chainBounds = hair->model.bounds;
    model.contour = hair->model.contour;
    model.anchorCount = hair->model.anchorCount;
    model.anchors = hair->model.anchors;
    QHAIR_ANCHORS anchors{};
    QPOINT centre{};
    QSVL_OFFSCREEN photo = input;
    if (QHair_Segment(hair_, hairWorkPool_, &photo, &hair->hairPicture, &hair->hairMask, &model, &anchors, hairContour_,
                      &centre) != QHAIR_OK)
        return 0;
    if (QHair_Recolor(hair_, int32_t(hair->colourKey)) != QHAIR_OK) return 0;
    // Points supplied by the caller replace the contour that segmentation has just written.
    if (hair->pointsGiven) std::memcpy(hairContour_, hair->hairPoints, sizeof(QPOINT) * size_t(c));
    // Skipped when both images share a plane. The input's pitch sizes the copy, so the output
    // plane must have the same row layout.
    if (&output != &input && output.ppu8Plane[0] != input.ppu8Plane[0])
        std::memcpy(output.ppu8Plane[0], input.ppu8Plane[0], size_t(input.i32Height) * size_t(input.pi32Pitch[0]));
    if (QHair_AdjustFull(hair_, &output, nullptr, hairContour_) != QHAIR_OK) return 0;
    if (!hair->pointsGiven) std::memcpy(hair->hairPoints, hairContour_, sizeof(QPOINT) * size_t(c));
    // A later set-up with the same parameter block therefore starts from these points instead of
    // the segmented contour.
    hair->pointsGiven = 1;
    hairCount_ = c;
    return 1;
}

int32_t CEngineBellixa::RedoHair(QSVL_OFFSCREEN& image, const QPOINT* points, int32_t count)
{
    // The count must equal that of the last completed set-up.
    if (!hair_ || !points || count != hairCount_) return 0;
    std::memcpy(hairContour_, points, sizeof(QPOINT) * size_t(count));
    return QHair_AdjustFull(hair_, &image, nullptr, hairContour_) == QHAIR_OK ? 1 : 0;
}

int32_t CEngineBellixa::AdjustHair(QSVL_OFFSCREEN& image, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                   QPOINT* outPoints, int32_t* count, int32_t startFlag)
{
    if (!hair_) return 0;
    // A drag without movement becomes one pixel to the right: (50,60) goes to (51,60).
    if (dx == 0 && dy == 0) dx = 1;
    const QPOINT from{x, y}, to{x + dx, y + dy};
    if (QHair_AdjustFromTo(hair_, &image, &from, &to, hairContour_, 0, startFlag ? 1 : 2) != QHAIR_OK) return 0;
    if (count) {
        // count carries the caller's capacity in and the number of points out: with 40 contour
        // points, 100 becomes 40 and -5 becomes 0. If count is null, outPoints is not written.
        const int32_t n = std::clamp(*count, 0, hairCount_);
        if (outPoints) std::memcpy(outPoints, hairContour_, sizeof(QPOINT) * size_t(n));
        *count = n;
    }
    return 1;
}

}  // namespace lv::bridge
