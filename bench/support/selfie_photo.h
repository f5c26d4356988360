// A selfie of any size for the engine benchmarks: python3-skimage's astronaut
// scaled to the canvas height and centred on a grey canvas, as packed
// Y0 Cb Y1 Cr and as BGR (for OpenCV peers), with her hand-placed 95-point
// outline and face box moved along. Empty (w = 0) when the photo is missing.
#pragma once

#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "face_fixture.h"
#include "rgb_util.h"

namespace lvbench {

struct SelfiePhoto {
    int w = 0, h = 0;
    std::vector<uint8_t> yuyv;
    cv::Mat bgr;
    face::Face f;
};

inline SelfiePhoto MakeSelfie(int w, int h)
{
    SelfiePhoto p;
    testimg::Rgb src;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), src)) return p;
    const int side = h;
    cv::Mat in(src.h, src.w, CV_8UC3, src.px.data()), big;
    cv::resize(in, big, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
    testimg::Rgb canvas;
    canvas.w = w;
    canvas.h = h;
    canvas.px.assign((size_t)w * h * 3, 150);
    const int ox = (w - side) / 2;
    for (int y = 0; y < side; ++y) std::memcpy(canvas.at(ox, y), big.ptr(y), (size_t)side * 3);
    p.w = w;
    p.h = h;
    p.yuyv = testimg::ToYuyv(canvas);
    cv::cvtColor(cv::Mat(h, w, CV_8UC3, canvas.px.data()), p.bgr, cv::COLOR_RGB2BGR);
    const double s = (double)side / src.w;
    p.f = face::Astronaut();
    for (auto& q : p.f.pts) q = QPOINT{(int)(q.x * s) + ox, (int)(q.y * s)};
    p.f.box = QRECT{(int)(p.f.box.left * s) + ox, (int)(p.f.box.top * s), (int)(p.f.box.right * s) + ox,
                    (int)(p.f.box.bottom * s)};
    return p;
}

}  // namespace lvbench
