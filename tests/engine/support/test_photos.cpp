/*
 * Reads and writes 8-bit RGB pictures through libpng's simplified API and swaps their channel
 * order. A sample photo's name is first resolved to a path that opens, then decoded. Failure at
 * either step comes back as an empty image, so callers check empty() and get no reason.
 */
#include "test_photos.h"

#include <png.h>

#include <cstdio>

namespace enginetest {

bool ReadPng(const std::string& path, RgbImage& out)
{
    out = RgbImage{};
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    // Each side may be at most 32768, checked before the header's numbers size a buffer. The read
    // has begun, so its state is freed by hand.
    if (img.width == 0 || img.height == 0 || img.width > 1u << 15 || img.height > 1u << 15) {
        png_image_free(&img);
        return false;
    }
    // Decoded into a local buffer, so a failed read leaves `out` empty.
    std::vector<uint8_t> px(size_t(img.width) * img.height * 3);
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    out.w = int(img.width);
    out.h = int(img.height);
    out.px = std::move(px);
    return true;
}

bool WritePng(const std::string& path, const RgbImage& im)
{
    if (im.empty() || im.px.size() < size_t(im.w) * im.h * 3) return false;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(im.w);
    img.height = png_uint_32(im.h);
    img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path.c_str(), 0, im.px.data(), 0, nullptr) != 0;
}

std::vector<uint8_t> ToBgr(const RgbImage& im)
{
    std::vector<uint8_t> out(im.px.size());
    // Stops before an incomplete last pixel, whose bytes stay 0.
    for (size_t i = 0; i + 2 < im.px.size(); i += 3) {
        out[i] = im.px[i + 2];
        out[i + 1] = im.px[i + 1];
        out[i + 2] = im.px[i];
    }
    return out;
}

std::string SkimageDataPath(const char* name)
{
    std::string path = std::string("/usr/lib/python3/dist-packages/skimage/data/") + name;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    return {};
}

RgbImage LoadSkimagePhoto(const char* name)
{
    RgbImage im;
    const std::string path = SkimageDataPath(name);
    if (!path.empty()) ReadPng(path, im);
    return im;
}

}  // namespace enginetest
