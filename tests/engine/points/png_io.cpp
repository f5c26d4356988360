/*
 * Moves pictures between files and a tightly packed RGB buffer, three bytes a pixel with rows from
 * the top. Reading picks a decoder by the name's ending, and either decoder sets the size and
 * resizes the buffer to fit. Drawing changes that buffer in place, and writing hands it to libpng
 * as it is.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>

bool readPng(const std::string& path, RgbImage* out)
{
    png_image img;
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // Set after the header read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
    // which depends on it.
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
            // Clips each pixel by itself, so a cross near an edge is drawn in part.
            if (p[0] < 0 || p[1] < 0 || p[0] >= img->width || p[1] >= img->height) continue;
            // In a picture 10 wide, (4, 2) starts at byte (2 * 10 + 4) * 3 = 72.
            uint8_t* px = &img->rgb[((size_t)p[1] * img->width + p[0]) * 3];
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
    }
}

#include <jpeglib.h>

#include <cstdio>

bool readJpeg(const std::string& path, RgbImage* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Must come between the header read, which sets a default, and the start of decompression,
    // which fixes the output size.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->width = (int)cinfo.output_width;
    out->height = (int)cinfo.output_height;
    out->rgb.resize((size_t)out->width * out->height * 3);
    // jpeg_read_scanlines advances output_scanline, which ends the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out->rgb[(size_t)cinfo.output_scanline * out->width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return true;
}

bool readImage(const std::string& path, RgbImage* out)
{
    // The length check keeps size() - 5 from wrapping below zero.
    if (path.size() > 4 && (path.substr(path.size() - 4) == ".jpg" || path.substr(path.size() - 5) == ".jpeg"))
        return readJpeg(path, out);
    return readPng(path, out);
}
