// Two drawn eyes of known iris centre and radius (white, iris with a radial
// texture and a limbal ring, pupil, almond lids, upper lid line), with noise and
// blur, and the 16-point outline whose eye boxes frame them.
#pragma once

#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <tuple>

#include "qsvl_types.h"
#include "rgb_util.h"

namespace eyes {

struct EyeSpec {
    int dist;          // distance between the eye centres
    double rFrac;      // iris radius as a share of dist
    int gazeX, gazeY;  // iris centre offset from the eye centre
    double open;       // lid opening as a share of the iris diameter (1: whole iris visible)
    int colour;        // 0 brown, 1 blue, 2 green
    double noise;      // sigma of the added noise
    int blur;          // box blur radius
};

struct Truth {
    double x, y, r;
};

struct EyeImage {
    testimg::Rgb rgb;
    Truth iris[2];
    QPOINT outline16[16];
};

inline const int kIrisColours[3][3] = {{95, 62, 40}, {70, 105, 150}, {80, 120, 80}};

inline EyeImage DrawEyesAnew(const EyeSpec& s, unsigned seed)
{
    EyeImage out;
    const int W = s.dist * 3, H = (s.dist * 3 / 2) & ~1;
    out.rgb.w = W;
    out.rgb.h = H;
    out.rgb.px.assign((size_t)W * H * 3, 0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    const double r = s.rFrac * s.dist, a = 0.23 * s.dist, b = r * s.open;
    const double cy = H / 2.0;
    for (int i = 0; i < 2; ++i) {
        const double ex = W / 2.0 + (i == 0 ? -s.dist / 2.0 : s.dist / 2.0);
        out.iris[i] = Truth{ex + s.gazeX, cy + s.gazeY, r};
        // eye box corners from the lid opening
        out.outline16[i * 4] = QPOINT{(int)std::lround(ex - a), (int)std::lround(cy - b)};
        out.outline16[i * 4 + 1] = QPOINT{(int)std::lround(ex), (int)std::lround(cy - b)};
        out.outline16[i * 4 + 2] = QPOINT{(int)std::lround(ex), (int)std::lround(cy + b)};
        out.outline16[i * 4 + 3] = QPOINT{(int)std::lround(ex + a), (int)std::lround(cy + b)};
    }
    const int mouthY = (int)(cy + s.dist * 0.6);
    out.outline16[8] = QPOINT{W / 2 - s.dist / 4, mouthY};
    out.outline16[9] = QPOINT{W / 2, mouthY - 5};
    out.outline16[10] = QPOINT{W / 2 + s.dist / 4, mouthY};
    out.outline16[11] = QPOINT{W / 2, mouthY + 5};
    out.outline16[12] = QPOINT{W / 2 - s.dist / 2, mouthY - 10};
    out.outline16[13] = QPOINT{W / 2 + s.dist / 2, mouthY - 10};
    out.outline16[14] = QPOINT{W / 2, (int)(cy + s.dist * 0.3)};
    out.outline16[15] = QPOINT{W / 2, (int)(cy - s.dist * 0.3)};
    const int* ic = kIrisColours[s.colour];
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double R = 205, G = 160, B = 135;  // skin
            for (int i = 0; i < 2; ++i) {
                const double ex = W / 2.0 + (i == 0 ? -s.dist / 2.0 : s.dist / 2.0);
                const double u = (x - ex) / a, v = (y - cy) / (b + 0.5);
                // almond opening: lids as two arcs meeting at the corners
                const double lid = (1 - u * u);
                if (std::fabs(u) < 1 && std::fabs(v) < lid) {
                    R = 235;
                    G = 230;
                    B = 225;  // white of the eye
                    const double dx = x - out.iris[i].x, dy = y - out.iris[i].y, d = std::sqrt(dx * dx + dy * dy);
                    if (d < r) {
                        const double t = 0.8 + 0.2 * std::sin(std::atan2(dy, dx) * 9);  // radial texture
                        R = ic[0] * t;
                        G = ic[1] * t;
                        B = ic[2] * t;
                        if (d > r - 1) {
                            R *= 0.6;
                            G *= 0.6;
                            B *= 0.6;
                        }  // limbal ring
                        if (d < 0.38 * r) {
                            R = G = B = 15;
                        }
                    }
                } else if (std::fabs(u) < 1.05 && std::fabs(v) < lid + 0.25 && v < 0) {
                    R = 70;
                    G = 45;
                    B = 40;  // upper lid line
                }
            }
            uint8_t* p = out.rgb.at(x, y);
            p[0] = (uint8_t)testimg::Clamp((int)std::lround(R + s.noise * n(rng)));
            p[1] = (uint8_t)testimg::Clamp((int)std::lround(G + s.noise * n(rng)));
            p[2] = (uint8_t)testimg::Clamp((int)std::lround(B + s.noise * n(rng)));
        }
    if (s.blur > 0) {
        testimg::Rgb src = out.rgb;
        const int k = s.blur;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0, cnt = 0;
                    for (int j = -k; j <= k; ++j)
                        for (int i = -k; i <= k; ++i)
                            if (x + i >= 0 && y + j >= 0 && x + i < W && y + j < H) {
                                sum += src.at(x + i, y + j)[c];
                                ++cnt;
                            }
                    out.rgb.at(x, y)[c] = (uint8_t)(sum / cnt);
                }
    }
    return out;
}

// The eyes of `s` and `seed` (DrawEyesAnew). A sweep renders the same eyes
// many times (one thread and every worker count, every pool size): each pair
// is drawn once, its noise drawn point by point being most of a render's time,
// and every call gets a copy of its own.
inline EyeImage DrawEyes(const EyeSpec& s, unsigned seed)
{
    using Key = std::tuple<int, double, int, int, double, int, double, int, unsigned>;
    static std::mutex lock;
    static std::map<Key, EyeImage> drawn;
    const Key key{s.dist, s.rFrac, s.gazeX, s.gazeY, s.open, s.colour, s.noise, s.blur, seed};
    std::lock_guard<std::mutex> hold(lock);
    auto it = drawn.find(key);
    if (it == drawn.end()) it = drawn.emplace(key, DrawEyesAnew(s, seed)).first;
    return it->second;
}

}  // namespace eyes
