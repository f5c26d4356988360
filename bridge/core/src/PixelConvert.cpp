#include "bridge/core/PixelConvert.h"

#include <cstring>

namespace lv::bridge {
namespace {

inline uint8_t clampByte(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : uint8_t(v));
}

// Clamp to a byte by table: indexes -384 .. 639 cover every sum the pair
// conversion forms (Y 0..255 plus a chroma term within -227..226).
struct ClampTable {
    uint8_t v[1024];
    ClampTable()
    {
        for (int i = 0; i < 1024; ++i) v[i] = clampByte(i - 384);
    }
    uint8_t operator()(int32_t x) const { return v[x + 384]; }
};
const ClampTable kClamp;

inline void pairToYuyv(const uint8_t* p, uint8_t* o)
{
    const int32_t r0 = p[0], g0 = p[1], b0 = p[2], r1 = p[4], g1 = p[5], b1 = p[6];
    o[0] = uint8_t((19595 * r0 + 38470 * g0 + 7471 * b0) >> 16);
    o[2] = uint8_t((19595 * r1 + 38470 * g1 + 7471 * b1) >> 16);
    const int32_t cb =
        ((((32768 * b1 - 11059 * r1 - 21709 * g1) >> 16) + ((32768 * b0 - 11059 * r0 - 21709 * g0) >> 16)) >> 1) + 128;
    const int32_t cr =
        ((((32768 * r1 - 27439 * g1 - 5329 * b1) >> 16) + ((32768 * r0 - 27439 * g0 - 5329 * b0) >> 16)) >> 1) + 128;
    o[1] = clampByte(cb);
    o[3] = clampByte(cr);
}

// Reads the four source bytes first, so the target may overlap them.
inline void pairToRgba(const uint8_t* s, uint8_t* o)
{
    const int32_t y0 = s[0], u = s[1] - 128, y1 = s[2], v = s[3] - 128;
    const int32_t r = (91881 * v) >> 16, g = (46802 * v + 22554 * u) >> 16, b = (116130 * u) >> 16;
    const uint8_t px[8] = {kClamp(y0 + r), kClamp(y0 - g), kClamp(y0 + b), 255,
                           kClamp(y1 + r), kClamp(y1 - g), kClamp(y1 + b), 255};
    std::memcpy(o, px, 8);
}

}  // namespace

void RGBAToYUYV(const uint8_t* rgba, uint8_t* yuyv, int32_t width, int32_t height, int32_t rgbaPitch)
{
    if (!rgba || !yuyv || width < 2 || height < 1) return;
    const int32_t pairs = width / 2;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rgba + int64_t(y) * rgbaPitch;
        uint8_t* o = yuyv + int64_t(y) * pairs * 4;
        for (int32_t i = 0; i < pairs; ++i) pairToYuyv(s + 8 * i, o + 4 * i);
    }
}

void YUYVToRGBA(const uint8_t* yuyv, uint8_t* rgba, int32_t width, int32_t height, int32_t yuyvPitch, int32_t rgbaPitch)
{
    if (!yuyv || !rgba || width < 2 || height < 1) return;
    const int32_t pairs = width / 2;
    if (yuyv != rgba) {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = yuyv + int64_t(y) * yuyvPitch;
            uint8_t* o = rgba + int64_t(y) * rgbaPitch;
            for (int32_t i = 0; i < pairs; ++i) pairToRgba(s + 4 * i, o + 8 * i);
        }
        return;
    }
    // In place: every target row but row 0 starts at or after the end of its
    // source row, so rows go bottom-up left to right, then row 0 right to left.
    for (int32_t y = height - 1; y >= 1; --y) {
        const uint8_t* s = yuyv + int64_t(y) * yuyvPitch;
        uint8_t* o = rgba + int64_t(y) * rgbaPitch;
        for (int32_t i = 0; i < pairs; ++i) pairToRgba(s + 4 * i, o + 8 * i);
    }
    for (int32_t i = pairs - 1; i >= 0; --i) pairToRgba(yuyv + 4 * i, rgba + 8 * i);
}

void RGBAToMask(const uint8_t* rgba, uint8_t* mask, int32_t width, int32_t height, int32_t rgbaPitch)
{
    if (!rgba || !mask || width < 1 || height < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rgba + int64_t(y) * rgbaPitch;
        uint8_t* o = mask + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) o[x] = s[4 * x + 2];
    }
}

}  // namespace lv::bridge
