#pragma once
// Platform images to 32-bit RGBA byte buffers (R, G, B, A, premultiplied,
// rows of width x 4 bytes) and back.
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image.h"

namespace lv::bridge {

struct RgbaBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;  // height x width x 4
    bool empty() const { return bytes.empty(); }
};

// The image drawn upright into a premultiplied RGBA buffer; empty for a null
// image or one above 2^28 pixels.
RgbaBitmap bitmapFromImage(const lv::Image& image);
// An image of the buffer's pixels (taken over); null when the buffer is too
// small for the size.
lv::Image imageWithBits(std::vector<uint8_t>&& rgba, QSize size);

}  // namespace lv::bridge
