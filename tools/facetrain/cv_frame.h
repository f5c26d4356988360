// A photo read by OpenCV as the detector's input: cut to even width and
// height (the packed formats pair columns), wrapped as a BGR offscreen.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "qsvl_types.h"

// The even-sized copy; keep it alive while the offscreen is used.
inline cv::Mat EvenFrame(const cv::Mat& img)
{
    return img(cv::Rect(0, 0, img.cols & ~1, img.rows & ~1)).clone();
}

inline QSVL_OFFSCREEN BgrOffscreen(cv::Mat& even)
{
    QSVL_OFFSCREEN off{};
    off.u32PixelArrayFormat = QSVL_PAF_BGR24;
    off.i32Width = even.cols;
    off.i32Height = even.rows;
    off.ppu8Plane[0] = even.data;
    off.pi32Pitch[0] = (int32_t)even.step;
    return off;
}
