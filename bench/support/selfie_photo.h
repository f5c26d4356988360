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

// A close-up: the astronaut's face scaled to `face` pixels wide, cut to w x h
// around it (a 12-megapixel phone close-up for w, h = 4000, 3000 and a face
// of 1,500).
inline SelfiePhoto MakeCloseUp(int w, int h, int face)
{
    SelfiePhoto p;
    testimg::Rgb src;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), src)) return p;
    face::Face f = face::Astronaut();
    const double s = (double)face / (f.box.right - f.box.left);
    const double cx = (f.box.left + f.box.right) / 2.0, cy = (f.box.top + f.box.bottom) / 2.0;
    // source window around the face, then scaled up (the canvas grey where it runs out)
    cv::Mat in(src.h, src.w, CV_8UC3, src.px.data());
    cv::Mat affine = (cv::Mat_<double>(2, 3) << s, 0, w / 2.0 - s * cx, 0, s, h / 2.0 - s * cy);
    cv::Mat big;
    cv::warpAffine(in, big, affine, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(150, 150, 150));
    testimg::Rgb canvas;
    canvas.w = w;
    canvas.h = h;
    canvas.px.assign(big.data, big.data + (size_t)w * h * 3);
    p.w = w;
    p.h = h;
    p.yuyv = testimg::ToYuyv(canvas);
    cv::cvtColor(big, p.bgr, cv::COLOR_RGB2BGR);
    auto map = [&](double x, double y) {
        return QPOINT{(int)(s * x + w / 2.0 - s * cx), (int)(s * y + h / 2.0 - s * cy)};
    };
    for (auto& q : f.pts) q = map(q.x, q.y);
    const QPOINT a = map(f.box.left, f.box.top), b = map(f.box.right, f.box.bottom);
    f.box = QRECT{a.x, a.y, b.x, b.y};
    p.f = f;
    return p;
}

}  // namespace lvbench
