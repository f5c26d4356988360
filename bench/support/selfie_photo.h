// Selfies of any size for the engine benchmarks: python3-skimage's astronaut
// scaled to the canvas height and centred on a grey canvas, as packed
// Y0 Cb Y1 Cr and as BGR (for OpenCV peers), with her hand-placed 95-point
// outline and face box moved along. Empty (w = 0) when the photo is missing.
#pragma once

#include <algorithm>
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

// A close-up: the astronaut's face scaled to `faceWidth` pixels across (the
// outline's width) and centred on a w x h frame that the zoomed photo fills.
inline SelfiePhoto MakeCloseUp(int w, int h, int faceWidth)
{
    SelfiePhoto p;
    testimg::Rgb src;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), src)) return p;
    const face::Face a = face::Astronaut();
    int x0 = a.pts[0].x, x1 = x0, y0 = a.pts[0].y, y1 = y0;
    for (const QPOINT& q : a.pts) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    const double s = (double)faceWidth / (x1 - x0);
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    // The source rectangle that fills the frame, zoomed by s.
    const double sx = cx - w / (2 * s), sy = cy - h / (2 * s);
    const cv::Mat m = (cv::Mat_<double>(2, 3) << s, 0, -sx * s, 0, s, -sy * s);
    cv::Mat in(src.h, src.w, CV_8UC3, src.px.data()), rgb;
    cv::warpAffine(in, rgb, m, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    testimg::Rgb canvas;
    canvas.w = w;
    canvas.h = h;
    canvas.px.assign(rgb.data, rgb.data + (size_t)w * h * 3);
    p.w = w;
    p.h = h;
    p.yuyv = testimg::ToYuyv(canvas);
    cv::cvtColor(rgb, p.bgr, cv::COLOR_RGB2BGR);
    p.f = a;
    auto move = [&](int x, int y) { return QPOINT{(int)((x - sx) * s), (int)((y - sy) * s)}; };
    for (auto& q : p.f.pts) q = move(q.x, q.y);
    const QPOINT tl = move(a.box.left, a.box.top), br = move(a.box.right, a.box.bottom);
    p.f.box = QRECT{std::max(0, tl.x), std::max(0, tl.y), std::min(w, br.x), std::min(h, br.y)};
    return p;
}

}  // namespace lvbench
