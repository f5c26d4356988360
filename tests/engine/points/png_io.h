// PNG reading and writing for the feature-point tests (libpng simplified API).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // R, G, B
};

bool readPng(const std::string& path, RgbImage* out);
bool writePng(const std::string& path, const RgbImage& img);
bool readJpeg(const std::string& path, RgbImage* out);
// PNG or JPEG by the file name's extension.
bool readImage(const std::string& path, RgbImage* out);
// Marks a point with a small cross.
void drawCross(RgbImage* img, int x, int y, uint8_t r, uint8_t g, uint8_t b, int size = 3);
