/*
 * Finds face rectangles in BGRA frames with the QFT engine, whose memory comes from a fixed pool
 * the object owns. track() builds the engine on demand for one frame size; frames of that size
 * reuse it and its rectangle array, and another size releases both and builds anew. Unusable input
 * or an engine failure gives an empty list.
 */
#include "bridge/core/FaceTracker.h"

#include "qft.h"
#include "qmem.h"

namespace lv::bridge {
namespace {
constexpr int kPoolBytes = 0x300000;
}  // namespace

CFaceTracker::CFaceTracker() : pool_(kPoolBytes)
{
    memHandle_ = QMem_CreatePool(pool_.data(), kPoolBytes);
}

CFaceTracker::~CFaceTracker()
{
    // The engine is uninitialised through the pool's handle, so it must go before the pool is
    // released.
    release();
    if (memHandle_) QMem_ReleasePool(static_cast<QMEM_HANDLE>(memHandle_));
}

void CFaceTracker::release()
{
    if (engine_ || rects_) {
        auto* engine = static_cast<QFT_ENGINE*>(engine_);
        auto* rects = static_cast<QRECT*>(rects_);
        QFT_Uninit(static_cast<QMEM_HANDLE>(memHandle_), &engine, &rects);
        rects_ = nullptr;
        engine_ = nullptr;
    }
}

std::vector<TrackedFace> CFaceTracker::track(const uint8_t* bgra, int32_t width, int32_t height, int32_t pitch)
{
    std::vector<TrackedFace> faces;
    if (!memHandle_ || !bgra || width <= 0 || height <= 0) return faces;
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = QSVL_PAF_BGRA32;
    img.i32Width = width;
    img.i32Height = height;
    img.ppu8Plane[0] = const_cast<uint8_t*>(bgra);
    img.pi32Pitch[0] = pitch;
    // A frame of another size needs a tracker of its own (the old one would
    // refuse every frame).
    if (!needsEngine_ && (width_ != width || height_ != height)) {
        release();
        needsEngine_ = true;
    }
    QFT_FACERES res{};
    res.rcFace = static_cast<QRECT*>(rects_);
    if (needsEngine_) {
        // Cleared before the attempt, so a failed init is not repeated on each frame: track()
        // finds no faces until the size changes.
        needsEngine_ = false;
        width_ = width;
        height_ = height;
        QFT_ENGINE* engine = nullptr;
        if (QFT_Init(static_cast<QMEM_HANDLE>(memHandle_), &img, &res, &engine, 8, 4, 8) == 0 && engine) {
            QFT_SetOrderMode(engine, 1);
            QFT_SetDetectInterval(engine, 1);
            QFT_SetSmoothLevel(engine, 1);
        }
        engine_ = engine;
        // Stored even when no engine came back, so release() can still hand back an array that was
        // set.
        rects_ = res.rcFace;
    }
    if (!engine_) return faces;
    if (QFT_Process(static_cast<QMEM_HANDLE>(memHandle_), static_cast<QFT_ENGINE*>(engine_), &img, &res, 1, nullptr,
                    nullptr, nullptr, nullptr) != 0)
        return faces;
    faces.reserve(std::size_t(res.nFace));
    for (int i = 0; i < res.nFace; ++i) {
        const QRECT& r = res.rcFace[i];
        faces.push_back({r.left, r.top, r.right, r.bottom});
    }
    return faces;
}

}  // namespace lv::bridge
