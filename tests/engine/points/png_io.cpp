#include "png_io.h"

#include <png.h>

#include <cstring>

bool readPng(const std::string& path, RgbImage* out)
{
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    out->width = (int)img.width;
    out->height = (int)img.height;
    out->rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const RgbImage& in)
{
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)in.width;
    img.height = (png_uint_32)in.height;
    img.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&img, path.c_str(), 0, in.rgb.data(), 0, nullptr) != 0;
}

void drawCross(RgbImage* img, int x, int y, uint8_t r, uint8_t g, uint8_t b, int size)
{
    for (int d = -size; d <= size; ++d) {
        const int pts[2][2] = {{x + d, y}, {x, y + d}};
        for (const auto& p : pts) {
            if (p[0] < 0 || p[1] < 0 || p[0] >= img->width || p[1] >= img->height) continue;
            uint8_t* px = &img->rgb[((size_t)p[1] * img->width + p[0]) * 3];
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
    }
}
