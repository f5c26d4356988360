#pragma once
// Live face tracking for the camera: the tracker with its own 3 MiB memory
// pool, made on the first frame at that frame's size and made again when the
// frame size changes. One frame of 32-bit BGRA pixels in, face rectangles out.
// Not thread-safe: one caller at a time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::bridge {

struct TrackedFace {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CFaceTracker {
public:
    CFaceTracker();
    ~CFaceTracker();
    CFaceTracker(const CFaceTracker&) = delete;
    CFaceTracker& operator=(const CFaceTracker&) = delete;

    // Tracks one frame (bytes B, G, R, unused; `pitch` bytes a row). The faces
    // in frame pixels; none when the tracker could not be made or refused the
    // frame.
    std::vector<TrackedFace> track(const uint8_t* bgra, int32_t width, int32_t height, int32_t pitch);
    bool hasEngine() const { return engine_ != nullptr; }

private:
    void release();
    std::vector<unsigned char> pool_;
    void* memHandle_ = nullptr;
    void* engine_ = nullptr;  // the tracker (QFT_ENGINE*)
    void* rects_ = nullptr;   // the tracker's rectangle array (QRECT*)
    int32_t width_ = 0, height_ = 0;
    bool needsEngine_ = true;
};

}  // namespace lv::bridge
