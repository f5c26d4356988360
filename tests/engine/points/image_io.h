// Photo reading for the feature-point tests: JPEG besides the shared PNG
// reading, and crosses marking points on overlay pictures.
#pragma once
#include <cstdint>
#include <string>

#include "test_photos.h"

using enginetest::RgbImage;

bool readJpeg(const std::string& path, RgbImage* out);
// PNG or JPEG by the file name's extension.
bool readImage(const std::string& path, RgbImage* out);
// Marks a point with a small cross.
void drawCross(RgbImage* img, int x, int y, uint8_t r, uint8_t g, uint8_t b, int size = 3);
