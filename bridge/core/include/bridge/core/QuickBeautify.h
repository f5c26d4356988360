#pragma once
// The one-tap whole-image beautify filters (no face needed) over caller
// pixels of 24 bits a pixel in the byte order R, G, B.
#include <cstdint>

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
// Brightening of `src` into `dst` (same size); false when refused.
bool quickBrighten(const RgbPixels& src, const RgbPixels& dst, int32_t strength);

}  // namespace lv::bridge
