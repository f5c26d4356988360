#pragma once
// The one-tap whole-image beautify filters (no face needed) over caller
// pixels of 24 bits a pixel in the byte order R, G, B.
#include <cstdint>
#include <mutex>

struct QLB_ENGINE;

namespace lv::bridge {

struct RgbPixels {
    uint8_t* bits = nullptr;
    int32_t width = 0, height = 0, pitch = 0;  // pitch: bytes a row
};

// Skin smoothing of `src` into `dst` (same size) with the filter's four
// strengths, its rows cut into `threads` bands run at once (0: one a
// processor, at most 4; 1: on the caller's thread only; the same result for
// every count); false when the filter refused (zero strengths have no kernel).
bool quickSkinSoften(const RgbPixels& src, const RgbPixels& dst, const double strengths[4], int32_t threads = 0);
// The same skin smoothing on worker threads kept from construction to
// destruction, so that repeated softens start no threads; calls from several
// threads take turns. The same bytes as quickSkinSoften.
class QuickSoftener {
public:
    explicit QuickSoftener(int32_t threads = 0);
    ~QuickSoftener();
    QuickSoftener(const QuickSoftener&) = delete;
    QuickSoftener& operator=(const QuickSoftener&) = delete;
    // False when the filter refused, as quickSkinSoften.
    bool soften(const RgbPixels& src, const RgbPixels& dst, const double strengths[4]);

private:
    std::mutex lock_;
    QLB_ENGINE* engine_ = nullptr;  // null: each call softens on its own threads
    int32_t threads_;
};

// Brightening of `src` into `dst` (same size); false when refused.
bool quickBrighten(const RgbPixels& src, const RgbPixels& dst, int32_t strength);

}  // namespace lv::bridge
