// The hair engine's data that ships with no photo: the colour-name table,
// the template head outline, a synthetic hairstyle model (hair image, mask,
// contour, anchors, chain bounds, parameter file) and colour-template
// blobs. Header-only, shared by the generator tool and the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace hairdata {

struct Pt {
    int32_t x, y;
};

constexpr double kPi = 3.14159265358979323846;

// 1 + name index (0 black, 1 blue, 2 brown, 3 grey, 4 green, 5 orange,
// 6 pink, 7 purple, 8 red, 9 white, 10 yellow) for every 5-bit colour,
// indexed (B >> 3) * 1024 + (G >> 3) * 32 + (R >> 3).
inline int ColourName(double r, double g, double b)
{
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double v = mx / 255.0, s = mx > 0 ? (mx - mn) / mx : 0.0;
    double h = 0;
    if (mx > mn) {
        if (mx == r)
            h = 60 * std::fmod((g - b) / (mx - mn), 6.0);
        else if (mx == g)
            h = 60 * ((b - r) / (mx - mn) + 2);
        else
            h = 60 * ((r - g) / (mx - mn) + 4);
    }
    if (h < 0) h += 360;
    if (v < 0.22) return 0;  // black
    if (s < 0.16) return v > 0.82 ? 9 : (v < 0.32 ? 0 : 3);
    if (h < 15 || h >= 340) return (v < 0.55 || s > 0.55) ? (v < 0.45 ? 2 : 8) : 6;
    if (h < 45) return (v < 0.62 || s < 0.45) ? 2 : 5;  // brown / orange
    if (h < 70) return (v < 0.5) ? 2 : 10;              // yellow (dark: brown)
    if (h < 165) return 4;
    if (h < 255) return 1;
    if (h < 290) return 7;
    return 6;
}

inline std::vector<uint8_t> ColourNameTable()
{
    std::vector<uint8_t> t(32768);
    for (int b = 0; b < 32; ++b)
        for (int g = 0; g < 32; ++g)
            for (int r = 0; r < 32; ++r)
                t[b * 1024 + g * 32 + r] = (uint8_t)(1 + ColourName(r * 8 + 4, g * 8 + 4, b * 8 + 4));
    return t;
}

// The template head: 528 points of the hairline arc over the forehead, then
// 2825 points of the head's outer outline in order of increasing x, in the
// coordinates of the template anchors.
inline std::vector<Pt> TemplateOutline()
{
    std::vector<Pt> p;
    for (int i = 0; i < 528; ++i) {
        const double t = kPi - kPi * i / 527.0;
        p.push_back({(int32_t)std::lround(514 + 304 * std::cos(t)), (int32_t)std::lround(570 - 323 * std::sin(t))});
    }
    for (int i = 0; i < 2825; ++i) {
        const double t = kPi - kPi * i / 2824.0;
        p.push_back({(int32_t)std::lround(455 + 415 * std::cos(t)), (int32_t)std::lround(1010 - 962 * std::sin(t))});
    }
    return p;
}

inline const Pt kAnchors[8] = {{297, 935}, {210, 566}, {532, 247}, {818, 573},
                               {742, 937}, {213, 245}, {531, 48},  {819, 242}};

// A hairstyle model in the template's coordinates: a ring of hair around
// the face. The contour runs along the inner hairline (chain 1, right to
// left), the outer outline (chain 2, bottom-left over the top to
// bottom-right) and back along the bottom (fixed tail).
struct Model {
    int w = 1000, h = 1100;
    std::vector<uint8_t> rgba;  // R, G, B, A
    std::vector<uint8_t> mask;
    std::vector<Pt> contour, anchors;
    int32_t a = 0, b = 0;
};

inline bool Inside(const std::vector<Pt>& poly, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

inline Model HairModel()
{
    Model m;
    for (int i = 0; i < 20; ++i) {
        const double t = (-25 + 230.0 * i / 19) * kPi / 180;
        m.contour.push_back(
            {(int32_t)std::lround(514 + 260 * std::cos(t)), (int32_t)std::lround(640 - 420 * std::sin(t))});
    }
    m.a = 19;
    for (int i = 0; i < 25; ++i) {
        const double t = (230 - 280.0 * i / 24) * kPi / 180;
        m.contour.push_back(
            {(int32_t)std::lround(514 + 400 * std::cos(t)), (int32_t)std::lround(620 - 580 * std::sin(t))});
    }
    m.b = 44;
    const Pt e = m.contour[44], s = m.contour[0];
    for (int i = 1; i <= 5; ++i) m.contour.push_back({e.x + (s.x - e.x) * i / 6, e.y + (s.y - e.y) * i / 6});
    m.anchors.assign(kAnchors, kAnchors + 8);
    m.rgba.assign((size_t)m.w * m.h * 4, 0);
    m.mask.assign((size_t)m.w * m.h, 0);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            uint8_t* p = &m.rgba[((size_t)y * m.w + x) * 4];
            const bool hair = Inside(m.contour, x + 0.5, y + 0.5);
            // Brown strands: a base colour with fine vertical streaks.
            const double streak = 0.5 + 0.5 * std::sin(x * 0.35 + 3 * std::sin(y * 0.02)) * std::cos(x * 0.05);
            p[0] = (uint8_t)(hair ? 95 + 40 * streak : 200);
            p[1] = (uint8_t)(hair ? 62 + 26 * streak : 200);
            p[2] = (uint8_t)(hair ? 38 + 14 * streak : 200);
            p[3] = 255;
            m.mask[(size_t)y * m.w + x] = hair ? 255 : 0;
        }
    return m;
}

inline void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    for (int k = 0; k < 4; ++k) out.push_back((uint8_t)((uint32_t)v >> (8 * k)));
}

// The hair parameter file of a model: C, span A, span B, A, I, contour,
// anchors, chain-bound entries (entry 0 = {a, b}, entry 1 = {b + 1, C - 1}).
inline std::vector<uint8_t> ParameterFile(const Model& m)
{
    std::vector<uint8_t> out;
    PutI32(out, (int32_t)m.contour.size());
    PutI32(out, m.w);
    PutI32(out, m.h);
    PutI32(out, (int32_t)m.anchors.size());
    PutI32(out, 2);
    for (const Pt& p : m.contour) {
        PutI32(out, p.x);
        PutI32(out, p.y);
    }
    for (const Pt& p : m.anchors) {
        PutI32(out, p.x);
        PutI32(out, p.y);
    }
    PutI32(out, m.a);
    PutI32(out, m.b);
    PutI32(out, m.b + 1);
    PutI32(out, (int32_t)m.contour.size() - 1);
    return out;
}

// The nine hair colours of the colour chooser (engine colours, red in the
// low byte).
inline const int32_t kHairKeys[9] = {0x080D0C, 0x375A7D, 0xABC4CD, 0xA8C8E5, 0x99BCDE,
                                     0x0000FF, 0x262F71, 0x2F3F49, 0x2A2AA5};

inline void AppendCdf(std::vector<uint8_t>& out, double mean, double sd)
{
    double pdf[256], sum = 0;
    for (int i = 0; i < 256; ++i) sum += pdf[i] = std::exp(-0.5 * ((i - mean) / sd) * ((i - mean) / sd));
    float c = 0;
    for (int i = 0; i < 256; ++i) {
        c += (float)(pdf[i] / sum);
        const float v = i == 255 ? 1.0f : std::min(c, 1.0f);
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
}

// Colour templates: per key a hue (0..179) and histograms centred on the
// key colour's saturation and value.
inline std::vector<uint8_t> TemplateBlob(const int32_t* keys, int n)
{
    std::vector<uint8_t> out;
    PutI32(out, n);
    for (int i = 0; i < n; ++i) PutI32(out, keys[i]);
    std::vector<double> S(n), V(n);
    for (int i = 0; i < n; ++i) {
        const double r = keys[i] & 255, g = (keys[i] >> 8) & 255, b = (keys[i] >> 16) & 255;
        const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
        double h = 0;
        if (mx > mn) {
            if (mx == r)
                h = 60 * std::fmod((g - b) / (mx - mn), 6.0);
            else if (mx == g)
                h = 60 * ((b - r) / (mx - mn) + 2);
            else
                h = 60 * ((r - g) / (mx - mn) + 4);
        }
        if (h < 0) h += 360;
        PutI32(out, (int32_t)(h / 2) % 180);
        S[i] = mx > 0 ? 255 * (mx - mn) / mx : 0;
        V[i] = mx;
    }
    for (int i = 0; i < n; ++i) {
        AppendCdf(out, 90, 40);  // hue (carried)
        AppendCdf(out, S[i], 22);
        AppendCdf(out, std::max(V[i], 25.0), 24);
    }
    return out;
}

}  // namespace hairdata
