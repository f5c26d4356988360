#pragma once
// Converters between 32-bit RGBA (bytes R G B A) and packed YUV 4:2:2
// (bytes Y0 Cb Y1 Cr), BT.601 full range in 16.16 fixed point, and the
// one-channel mask extraction. Single passes, no allocation.
#include <cstdint>

namespace lv::bridge {

// YUYV rows are written back to back, 2 * (width & ~1) bytes each; an odd last
// pixel of a row is dropped, alpha ignored.
void RGBAToYUYV(const uint8_t* rgba, uint8_t* yuyv, int32_t width, int32_t height, int32_t rgbaPitch);

// Alpha 255. May run in place (yuyv == rgba) when the buffer holds
// height * rgbaPitch bytes and rgbaPitch >= 2 * yuyvPitch.
void YUYVToRGBA(const uint8_t* yuyv, uint8_t* rgba, int32_t width, int32_t height, int32_t yuyvPitch,
                int32_t rgbaPitch);

// The two conversions with the kernels chosen, for tests and benchmarks (the
// output bytes are the same whatever the choice; kernels this CPU lacks are
// left out). kPixelStream: stores that bypass the caches on every RGBA row
// whose target allows them; kPixelStreamLarge: only for RGBA targets much
// larger than the caches (what the plain functions do).
enum PixelKernels : uint32_t {
    kPixelPlain = 0,
    kPixelAvx2 = 1,
    kPixelAvx512 = 2,
    kPixelStream = 4,
    kPixelStreamLarge = 8,
    kPixelBest = kPixelAvx2 | kPixelAvx512 | kPixelStreamLarge,
};
void RGBAToYUYVWith(const uint8_t* rgba, uint8_t* yuyv, int32_t width, int32_t height, int32_t rgbaPitch,
                    uint32_t kernels);
void YUYVToRGBAWith(const uint8_t* yuyv, uint8_t* rgba, int32_t width, int32_t height, int32_t yuyvPitch,
                    int32_t rgbaPitch, uint32_t kernels);

// Mask rows back to back, width bytes each: the third byte (blue) of each pixel.
void RGBAToMask(const uint8_t* rgba, uint8_t* mask, int32_t width, int32_t height, int32_t rgbaPitch);

}  // namespace lv::bridge
