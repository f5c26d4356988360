// Images and faces of the reshape tests: packed Y0 Cb Y1 Cr pictures made
// from RGB drawings, the astronaut outline scaled onto them, and small
// measuring helpers (dark components, extents).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "face_fixture.h"
#include "qfr_reshape.h"
#include "rgb_util.h"

namespace rtest {

struct Yuyv {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    QFR_IMAGE Image() { return QFR_IMAGE{w, h, 3, w * 2, px.data()}; }
    int Luma(int x, int y) const { return px[(size_t)y * w * 2 + (size_t)x * 2]; }
};

inline Yuyv ToYuyv(testimg::Rgb& im)
{
    Yuyv y;
    y.w = im.w;
    y.h = im.h;
    y.px = testimg::ToYuyv(im);
    return y;
}

inline testimg::Rgb Plain(int w, int h, int v)
{
    testimg::Rgb im;
    im.w = w;
    im.h = h;
    im.px.assign((size_t)w * h * 3, (uint8_t)v);
    return im;
}

// Black lines `thick` pixels wide every `step` pixels on white.
inline testimg::Rgb Grid(int w, int h, int step, int thick)
{
    testimg::Rgb im = Plain(w, h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x % step < thick || y % step < thick) {
                uint8_t* p = im.at(x, y);
                p[0] = p[1] = p[2] = 0;
            }
    return im;
}

// The astronaut outline centred at (cx, cy), scale s (its eye corners are
// 3 degrees off level).
inline face::Face FaceAt(int cx, int cy, double s)
{
    return face::Scaled(cx, cy, s);
}

// The same with the outer eye corners on one row: roll 0.
inline face::Face UprightAt(int cx, int cy, double s)
{
    face::Face f = face::Scaled(cx, cy, s);
    f.pts[57].y = f.pts[39].y;
    return f;
}

struct Faces {
    std::vector<QRECT> rects;
    std::vector<QPOINT> pts;
    QFR_FACES f{};
    explicit Faces(const std::vector<face::Face>& list)
    {
        for (const auto& fc : list) {
            rects.push_back(fc.box);
            pts.insert(pts.end(), fc.pts, fc.pts + 95);
        }
        f = QFR_FACES{rects.data(), 0, (int32_t)list.size(), pts.data(), (int32_t)pts.size()};
    }
};

// Number of 8-connected components of pixels with luma below `t`.
inline int DarkComponents(const Yuyv& im, int t)
{
    std::vector<int> lab((size_t)im.w * im.h, 0);
    int n = 0;
    std::vector<int> stack;
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
            if (im.Luma(x, y) >= t || lab[(size_t)y * im.w + x]) continue;
            ++n;
            stack.assign(1, y * im.w + x);
            lab[(size_t)y * im.w + x] = n;
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int px = i % im.w, py = i / im.w;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int qx = px + dx, qy = py + dy;
                        if (qx < 0 || qy < 0 || qx >= im.w || qy >= im.h) continue;
                        const size_t j = (size_t)qy * im.w + qx;
                        if (lab[j] || im.Luma(qx, qy) >= t) continue;
                        lab[j] = n;
                        stack.push_back((int)j);
                    }
            }
        }
    return n;
}

// Box and centroid of the dark pixels inside a window.
struct Blob {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    double cx = 0, cy = 0;
    int count = 0;
};
inline Blob DarkBlob(const Yuyv& im, int t, int wx0, int wy0, int wx1, int wy1)
{
    Blob b;
    for (int y = wy0; y < wy1; ++y)
        for (int x = wx0; x < wx1; ++x)
            if (im.Luma(x, y) < t) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
                b.cx += x;
                b.cy += y;
                ++b.count;
            }
    if (b.count) {
        b.cx /= b.count;
        b.cy /= b.count;
    }
    return b;
}

}  // namespace rtest
