/*
 * Fills an RgbImage with three bytes a pixel and no padding between rows, and draws crosses using
 * that same layout. The file name's ending, matched in lower case, sends a picture to libjpeg;
 * other names go to the shared PNG reader.
 */
#include "image_io.h"

void drawCross(RgbImage* img, int x, int y, uint8_t r, uint8_t g, uint8_t b, int size)
{
    for (int d = -size; d <= size; ++d) {
        const int pts[2][2] = {{x + d, y}, {x, y + d}};
        for (const auto& p : pts) {
            // Clips pixel by pixel, so a cross near or past an edge keeps the part of its arms
            // that lies inside.
            if (p[0] < 0 || p[1] < 0 || p[0] >= img->w || p[1] >= img->h) continue;
            uint8_t* px = &img->px[((size_t)p[1] * img->w + p[0]) * 3];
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
    // Must follow the header read, which sets the default, and precede the start; the buffer's
    // three bytes a pixel rely on it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->w = (int)cinfo.output_width;
    out->h = (int)cinfo.output_height;
    out->px.resize((size_t)out->w * out->h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out->px[(size_t)cinfo.output_scanline * out->w * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    return true;
}

bool readImage(const std::string& path, RgbImage* out)
{
    // The length test keeps both substr starts from wrapping below zero.
    if (path.size() > 4 && (path.substr(path.size() - 4) == ".jpg" || path.substr(path.size() - 5) == ".jpeg"))
        return readJpeg(path, out);
    return enginetest::ReadPng(path, *out);
}
