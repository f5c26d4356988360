// A frontal test face: the 95 outline points of python3-skimage's
// astronaut.png placed by hand, hand-drawn polygons of its eyes and lips, and
// a synthetic face drawn from the same layout at any position and scale.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "qsvl_types.h"
#include "rgb_util.h"

namespace face {

// 0-18 contour (9 chin), 19-28 and 29-38 brows, 39-50 and 51-62 eyes,
// 63-74 nose, 75-86 outer lips, 87-94 inner lips.
inline const QPOINT kAstronaut95[95] = {
    {181, 80},  {181, 87},  {181, 94},  {181, 101}, {183, 113}, {186, 125}, {190, 137}, {196, 149}, {205, 162},
    {222, 177}, {240, 163}, {251, 151}, {258, 139}, {264, 127}, {268, 115}, {270, 103}, {270, 96},  {270, 89},
    {270, 82},  {191, 90},  {194, 88},  {199, 87},  {204, 88},  {209, 89},  {214, 91},  {209, 92},  {204, 91},
    {199, 91},  {194, 92},  {237, 93},  {242, 91},  {247, 90},  {252, 91},  {256, 92},  {260, 94},  {256, 95},
    {251, 94},  {246, 94},  {241, 95},  {193, 100}, {196, 98},  {199, 97},  {203, 97},  {207, 98},  {210, 99},
    {212, 101}, {209, 103}, {206, 104}, {203, 105}, {199, 104}, {196, 102}, {234, 103}, {237, 101}, {241, 100},
    {246, 99},  {251, 100}, {255, 101}, {259, 103}, {255, 105}, {251, 106}, {246, 107}, {241, 106}, {237, 105},
    {223, 102}, {223, 110}, {223, 118}, {214, 124}, {218, 128}, {223, 129}, {225, 128}, {228, 128}, {232, 124},
    {216, 120}, {230, 120}, {223, 125}, {203, 140}, {208, 138}, {214, 137}, {223, 138}, {232, 137}, {238, 138},
    {244, 141}, {239, 147}, {232, 151}, {223, 153}, {214, 151}, {207, 146}, {206, 141}, {214, 142}, {223, 142},
    {232, 142}, {241, 141}, {232, 147}, {223, 148}, {214, 147}};

// Drawn by hand on the photo, independent of the points above.
inline const std::vector<testimg::FP> kEye1 = {{192.5, 100}, {196, 98},  {202, 97},  {208, 98.5},
                                               {212, 101.5}, {207, 104}, {202, 105}, {196, 103}};
// Vertex order matters here as in the other eye: entry 0 is the left corner and entry 4 the right
// one, and Draw takes the eye's width from those two to size the iris.
inline const std::vector<testimg::FP> kEye2 = {{234, 103}, {240, 100}, {246, 99},  {253, 100},
                                               {259, 103}, {253, 106}, {246, 107}, {239, 105.5}};
inline const std::vector<testimg::FP> kLips = {{203, 140},   {210, 138},   {216, 137.5}, {223, 138.5},
                                               {230, 137.5}, {237, 138},   {244, 141},   {240, 147},
                                               {233, 151.5}, {223, 153.5}, {213, 151.5}, {206, 146.5}};
// Not the bounding box of the contour: points 0 and 18, at y 80 and 82, lie above its top edge of
// 86.
inline const QRECT kAstronautFace = {180, 86, 270, 178};

// Everything is in pixels of one image; pts are whole pixels, while the polygons keep their
// fractions.
struct Face {
    QPOINT pts[95];
    std::vector<testimg::FP> eye1, eye2, lips;
    QRECT box;
};

// Scales about (cx, cy), which itself lands on (ox, oy). With centre (225, 125), s = 2 and target
// (400, 300), the point (181, 80) goes to (312, 210).
inline testimg::FP Map(double x, double y, double cx, double cy, double s, int ox, int oy)
{
    return {ox + (x - cx) * s, oy + (y - cy) * s};
}

// The astronaut layout moved to (ox, oy) and scaled by s.
inline Face Scaled(int ox, int oy, double s)
{
    Face f;
    // The fixed point of the scaling; Astronaut passes the same pair as its target to get an
    // unmoved face.
    const double cx = 225, cy = 125;
    for (int i = 0; i < 95; ++i) {
        auto p = Map(kAstronaut95[i].x, kAstronaut95[i].y, cx, cy, s, ox, oy);
        f.pts[i] = QPOINT{(int)std::lround(p.x), (int)std::lround(p.y)};
    }
    for (auto& p : kEye1) f.eye1.push_back(Map(p.x, p.y, cx, cy, s, ox, oy));
    for (auto& p : kEye2) f.eye2.push_back(Map(p.x, p.y, cx, cy, s, ox, oy));
    for (auto& p : kLips) f.lips.push_back(Map(p.x, p.y, cx, cy, s, ox, oy));
    auto a = Map(kAstronautFace.left, kAstronautFace.top, cx, cy, s, ox, oy);
    auto b = Map(kAstronautFace.right, kAstronautFace.bottom, cx, cy, s, ox, oy);
    // The casts truncate where the points are rounded: with s = 0.5 and ox = 100 the right edge
    // 270 maps to 122.5 and becomes 122, while a contour point at x 270 becomes 123.
    f.box = QRECT{(int)a.x, (int)a.y, (int)b.x, (int)b.y};
    return f;
}

inline Face Astronaut()
{
    Face f = Scaled(225, 125, 1.0);
    for (int i = 0; i < 95; ++i) f.pts[i] = kAstronaut95[i];
    return f;
}

// Synthetic portrait: background, hair, neck, skin-coloured face, eyes with
// irises, brows and red lips with a dark opening.
inline testimg::Rgb Draw(const Face& f, int w, int h)
{
    testimg::Rgb im;
    im.w = w;
    im.h = h;
    im.px.resize((size_t)w * h * 3);
    std::vector<testimg::FP> contour;
    for (int i = 0; i <= 18; ++i) contour.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    // The contour ends at the temples, so the crown is estimated 45% of the temple-to-chin height
    // above point 0. For Astronaut: 80 - 97 * 0.45 = 36.35.
    const double top = f.pts[0].y - (f.pts[9].y - f.pts[0].y) * 0.45;
    const double mx = (f.pts[0].x + f.pts[18].x) / 2.0, rx = (f.pts[18].x - f.pts[0].x) / 2.0;
    // Added right, top, left, so that the outline runs on from point 18 and closes at point 0
    // without crossing itself.
    contour.push_back({mx + rx * 0.7, top + (f.pts[0].y - top) * 0.3});
    contour.push_back({mx, top});
    contour.push_back({mx - rx * 0.7, top + (f.pts[0].y - top) * 0.3});
    std::vector<testimg::FP> nose = {}, lipsIn;
    for (int i = 87; i <= 94; ++i) lipsIn.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    // Each pixel is painted in layers from back to front, a later match overwriting an earlier
    // one, so the order of the tests below decides what hides what.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = im.at(x, y);
            int r = 70 + (x * 40) / w, g = 110, b = 150 + (y * 40) / h;  // blue-grey backdrop
            // The neck starts at jaw point 7, above the chin; the face, painted later, covers the
            // overlap.
            const double nx = std::fabs(x - mx), neckTop = f.pts[7].y;
            if (y > neckTop && nx < rx * 0.55) {
                r = 212;
                g = 160;
                b = 134;
            }  // neck, a little shaded
            if (y > f.pts[9].y + rx * 0.5) {
                r = 40;
                g = 45;
                b = 60;
            }  // clothes
            // An ellipse wider than the face, so hair shows at both sides; it is cut off at the
            // height of contour point 4.
            const double hx = (x - mx) / (rx * 1.25), hy = (y - (top + (f.pts[3].y - top) * 0.45)) / (rx * 1.15);
            if (hx * hx + hy * hy < 1 && y < f.pts[4].y) {
                r = 95;
                g = 60;
                b = 35;
            }                                                                                // hair
            // The height limit leaves the upper part of the outline as hair and so makes the
            // hairline, at y of about 60.4 for Astronaut.
            if (testimg::InPolygon(contour, x, y) && y > top + (f.pts[0].y - top) * 0.55) {  // face
                r = 225;
                g = 172;
                b = 145;
            }
            if (testimg::InPolygon(f.eye1, x, y) || testimg::InPolygon(f.eye2, x, y)) {
                r = 235;
                g = 235;
                b = 230;
                // Being inside the eye test, the iris is clipped by the lids. Its centre is the
                // mean of the polygon's vertices.
                for (auto* e : {&f.eye1, &f.eye2}) {
                    double ex = 0, ey = 0;
                    for (auto& q : *e) {
                        ex += q.x;
                        ey += q.y;
                    }
                    ex /= e->size();
                    ey /= e->size();
                    // 22% of the corner-to-corner width: 19.5 * 0.22 = 4.29 pixels for the first
                    // eye at scale 1.
                    double rr = (e->at(4).x - e->at(0).x) * 0.22;
                    if ((x - ex) * (x - ex) + (y - ey) * (y - ey) < rr * rr) {
                        r = 70;
                        g = 45;
                        b = 30;
                    }
                }
            }
            if (testimg::InPolygon(f.lips, x, y)) {
                r = 190;
                g = 75;
                b = 85;
            }
            // Must follow the lips, whose polygon also covers the mouth opening.
            if (testimg::InPolygon(lipsIn, x, y)) {
                r = 60;
                g = 20;
                b = 25;
            }
            // No clamping is needed: the colours are constants below 256 and the backdrop
            // gradients add at most 39.
            p[0] = (uint8_t)r;
            p[1] = (uint8_t)g;
            p[2] = (uint8_t)b;
        }
    // brows: thick strokes through the upper and lower brow edges
    for (int b0 : {19, 29})
        for (int k = 0; k < 4; ++k)
            for (double t = 0; t <= 1; t += 0.02) {
                const QPOINT& a = f.pts[b0 + k + 1 > b0 + 4 ? b0 + 4 : b0 + k];
                // The four segments follow the upper edge only, points 19 to 23 and 29 to 33; the
                // lower edge serves just for the thickness.
                const QPOINT& c = f.pts[b0 + k + 1];
                // Steps of 0.02 leave no column gaps while a segment spans fewer than about 50
                // pixels; at scale 1 they span 3 to 5.
                double x = a.x + (c.x - a.x) * t, y = a.y + (c.y - a.y) * t;
                // One thickness for the whole brow, measured near its middle: 91 - 87 + 1 = 5 for
                // the first, which the inclusive loop below paints as 6 rows downwards.
                double thick = (f.pts[b0 + 7].y - f.pts[b0 + 2].y) + 1.0;
                for (int dy = 0; dy <= (int)thick; ++dy) {
                    int xx = (int)x, yy = (int)y + dy;
                    // These positions come from the face, not from the pixel loop, so a face
                    // reaching past the border has to be cut here.
                    if (xx >= 0 && yy >= 0 && xx < w && yy < h) {
                        uint8_t* p = im.at(xx, yy);
                        p[0] = 80;
                        p[1] = 50;
                        p[2] = 30;
                    }
                }
            }
    return im;
}

}  // namespace face
