// Quick beautify filters: the exponential, the bilateral tables and their
// radii, the bilateral soften against a plain double-precision reference
// (one table, and skin / other tables through the skin-colour mask), its
// look against the full-size filters on a photo and on synthetic skin, the
// brightening curve, the Gaussian blend, and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "qmem.h"
#include "retouch/internal/qlb_internal.h"
#include "test_photos.h"

namespace {

struct Img {
    int w, h;
    std::vector<uint8_t> px;
    QLB_IMAGE q{};
    Img(int w_, int h_, uint8_t fill = 0) : w(w_), h(h_), px((size_t)w_ * h_ * 3, fill) { Bind(); }
    void Bind() { q = QLB_IMAGE{QLB_FORMAT_RGB24, w, h, {w * 3, 0, 0}, {px.data(), nullptr, nullptr}}; }
    uint8_t* at(int x, int y) { return &px[((size_t)y * w + x) * 3]; }
};

Img Noise(int w, int h, uint32_t seed, int lo = 0, int hi = 255)
{
    Img im(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (auto& v : im.px) v = (uint8_t)d(rng);
    return im;
}

TEST(QuickExp, FollowsTheExponentialAndItsLimits)
{
    for (double x : {-87.5, -20.0, -3.7, -1.0, -0.25, 0.0, 0.5, 1.0, 2.3, 40.0})
        EXPECT_NEAR(QLB_Exp(x) / std::exp(x), 1.0, 1e-9) << x;
    EXPECT_EQ(QLB_Exp(89), 1.7014117331926443e38);
    EXPECT_EQ(QLB_Exp(-89), 0.0);
    EXPECT_EQ(QLB_Exp(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(QuickTable, RadiusFollowsTheLargerSigma)
{
    struct Case {
        double s, r;
        int radius;
    };
    for (const Case& c : {Case{2, 2, 3}, Case{1, 1, 1}, Case{3, 3, 4}, Case{2, 2.1, 3}, Case{0.6, 0.5, 0}}) {
        int32_t r = -1, *t = nullptr;
        ASSERT_EQ(QLB_MakeLineTable(&r, &t, c.s, c.r), QLB_OK);
        EXPECT_EQ(r, c.radius);
        EXPECT_EQ(t[r * 256 + 0], 32768);  // centre, no difference
        EXPECT_EQ(t[r * 256 + 10], (int32_t)(32768.0 * QLB_Exp(-10 / (2 * c.r * c.r))));
        // differences weighing below 1/1024 of the centre's weigh nothing
        const int cut = (int)std::ceil(2 * c.r * c.r * std::log(1024.0));
        if (cut > 0 && cut < 256) {
            EXPECT_EQ(t[r * 256 + cut], 0) << c.r;
            EXPECT_GT(t[r * 256 + cut - 1], 0) << c.r;
        }
        if (r > 0) {  // one pixel off the centre, either side
            const int32_t off = (int32_t)(32768.0 * QLB_Exp(-1 / (2 * c.s * c.s)) * QLB_Exp(-10 / (2 * c.r * c.r)));
            EXPECT_EQ(t[(r - 1) * 256 + 10], off);
            EXPECT_EQ(t[(r + 1) * 256 + 10], off);
        }
        QMem_Free(nullptr, t);
    }
    int32_t r, *t;
    EXPECT_EQ(QLB_MakeLineTable(&r, &t, 0.0, 1.0), QLB_ERR_ARG);
    EXPECT_EQ(QLB_MakeLineTable(&r, &t, 1.0, std::nan("")), QLB_ERR_ARG);
    EXPECT_EQ(QLB_MakeLineTable(&r, &t, 1e6, 1.0), QLB_ERR_NOMEM);
    EXPECT_EQ(t, nullptr);
}

bool IsSkin(const uint8_t* c)
{
    const int R = c[0], G = c[1], B = c[2];
    if (((9798 * R + 19235 * G + 3736 * B) >> 15) <= 79) return false;
    const double cb = (16351 * B - 10846 * G - 5538 * R + 4194304) >> 15;
    const double cr = (16351 * R - 13697 * G - 2664 * B + 4194304) >> 15;
    const double xx = -0.8187345992773816 * (cb - 109.38) + 0.5741721483545726 * (cr - 152.02);
    const double yy = 0.5741721483545726 * (109.38 - cb) - 0.8187345992773816 * (cr - 152.02);
    return (xx - 1.6) * (xx - 1.6) * 0.0015512242960195118 + (yy - 2.41) * (yy - 2.41) * 0.005080245010056345 < 1.0;
}

// Line tables as the soften builds them, for radius r: 32768 * spatial *
// range truncated to integers, differences weighing below 1/1024 nothing.
// `square`: the whole (2r + 1)^2 window, one block per offset.
std::vector<std::vector<int64_t>> Table(double ss, double sr, int r, bool square = false)
{
    std::vector<std::vector<int64_t>> t;
    for (int a = -r; a <= r; ++a)
        for (int b = square ? -r : 0; b <= (square ? r : 0); ++b) {
            std::vector<int64_t> blk(256);
            for (int k = 0; k < 256; ++k) {
                double range = QLB_Exp(-k / (2 * sr * sr));
                if (!square && range < 1.0 / 1024) range = 0;  // too little to weigh
                blk[k] = (int64_t)(32768.0 * QLB_Exp(-(double)(a * a + b * b) / (2 * ss * ss)) * range);
            }
            t.push_back(blk);
        }
    return t;
}

int RadiusOf(double ss, double sr)
{
    return (int)(1.5 * std::max(ss, sr));
}

// The bilateral filter computed plainly over `src` with the tables of radius
// r1 (skin, by the colour of each pixel of src) and r2 (other), sums in
// double: a pass along each row (rounded to the nearest byte) and then one
// down each column of that result; or (`square`) the whole square window in
// one pass, truncated.
Img Bilateral(Img& src, const double p[4], int r1, int r2, double spatialScale, bool square = false)
{
    const auto t1 = Table(p[1] * spatialScale, p[0], r1, square), t2 = Table(p[3] * spatialScale, p[2], r2, square);
    const bool one = p[0] == p[2] && p[1] == p[3];
    auto pass = [&](Img& in, bool alongRows, bool round) {
        Img out(src.w, src.h);
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                const bool skin = one || IsSkin(src.at(x, y));
                const auto& t = skin ? t1 : t2;
                const int r = skin ? r1 : r2, D = 2 * r + 1;
                const int ry = square || !alongRows ? r : 0, rx = square || alongRows ? r : 0;
                const uint8_t* c = in.at(x, y);
                for (int ch = 0; ch < 3; ++ch) {
                    double num = 0, den = 0;
                    for (int dy = -ry; dy <= ry; ++dy)
                        for (int dx = -rx; dx <= rx; ++dx) {
                            const int xx = x + dx, yy = y + dy;
                            if (xx < 0 || yy < 0 || xx >= src.w || yy >= src.h) continue;
                            const int v = in.at(xx, yy)[ch];
                            const int blk = square ? (dy + r) * D + dx + r : dx + dy + r;
                            const double wgt = (double)t[blk][std::abs(c[ch] - v)];
                            num += wgt * v;
                            den += wgt;
                        }
                    out.at(x, y)[ch] = (uint8_t)std::min(255.0, std::floor((num + (round ? 0.5 * den : 0.0)) / den));
                }
            }
        return out;
    };
    if (square) return pass(src, true, false);
    Img rows = pass(src, true, true);
    return pass(rows, false, false);
}

// The filter the soften replaced, and the square window before that: the
// line passes (or the square window) at full size.
Img FullSizeSoften(Img& src, const double p[4], bool square = false)
{
    return Bilateral(src, p, RadiusOf(p[1], p[0]), RadiusOf(p[3], p[2]), 1.0, square);
}

// The soften computed plainly, as the filter defines it: 2 x 2 blocks
// averaged (rounded, the last row and column repeated), the line passes over
// that at half the spatial sigma and half the radius (rounded up), then each
// source pixel the rounded weighted mean of itself (the share it keeps in
// the full-size line passes over an even area) and its four nearest
// half-size pixels (bilinear weights 9, 3, 3, 1 times 2048 times the range
// weight exp(-d / sigmaR^2), truncated).
Img ReferenceSoften(Img& src, const double p[4])
{
    const int w = src.w, h = src.h, lw = (w + 1) / 2, lh = (h + 1) / 2;
    Img half(lw, lh);
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
                half.at(x, y)[ch] = (uint8_t)((src.at(2 * x, 2 * y)[ch] + src.at(x1, 2 * y)[ch] +
                                               src.at(2 * x, y1)[ch] + src.at(x1, y1)[ch] + 2) >>
                                              2);
            }
    const int f1 = RadiusOf(p[1], p[0]), f2 = RadiusOf(p[3], p[2]);
    Img soft = Bilateral(half, p, (f1 + 1) / 2, (f2 + 1) / 2, 0.5);
    struct Up {
        int64_t range[256];
        int64_t centre;
        bool still;
    };
    auto up = [](double ss, double sr, int r) {
        Up u{};
        u.still = r == 0 || (int)(32768.0 * QLB_Exp(-1 / (2 * ss * ss))) == 0;
        for (int k = 0; k < 256; ++k) {
            const double range = QLB_Exp(-k / (sr * sr));
            u.range[k] = u.still || range < 1.0 / 1024 ? 0 : (int64_t)(2048.0 * range);
        }
        double sum = 0;
        for (int k = -r; k <= r; ++k) sum += QLB_Exp(-(double)(k * k) / (2 * ss * ss));
        const double share = 1 / (sum * sum);
        u.centre =
            u.still ? 1 : std::clamp((int64_t)(32768.0 * share / (1 - share) + 0.5), (int64_t)1, (int64_t)1 << 20);
        return u;
    };
    const Up u1 = up(p[1], p[0], f1), u2 = up(p[3], p[2], f2);
    const bool one = p[0] == p[2] && p[1] == p[3];
    Img out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Up& u = one || IsSkin(src.at(x, y)) ? u1 : u2;
            const int ya = y / 2, yb = std::clamp(y % 2 ? ya + 1 : ya - 1, 0, lh - 1);
            const int xa = x / 2, xb = std::clamp(x % 2 ? xa + 1 : xa - 1, 0, lw - 1);
            const int taps[4][3] = {{xa, ya, 9}, {xb, ya, 3}, {xa, yb, 3}, {xb, yb, 1}};
            for (int ch = 0; ch < 3; ++ch) {
                const int c = src.at(x, y)[ch];
                int64_t num = u.centre * c, den = u.centre;
                for (const auto& t : taps) {
                    const int v = soft.at(t[0], t[1])[ch];
                    const int64_t wgt = t[2] * u.range[std::abs(c - v)];
                    num += wgt * v;
                    den += wgt;
                }
                out.at(x, y)[ch] = (uint8_t)((2 * num + den) / (2 * den));
            }
        }
    return out;
}

TEST(QuickSoften, MatchesThePlainFilterForEachPresetAndEqualSigmas)
{
    // Skin-coloured and other noise side by side; odd sizes.
    Img src = Noise(75, 19, 7, 60, 200);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w / 2; ++x) {
            uint8_t* p = src.at(x, y);
            p[0] = (uint8_t)(200 + (p[0] % 30));
            p[1] = (uint8_t)(150 + (p[1] % 20));
            p[2] = (uint8_t)(120 + (p[2] % 20));
        }
    const double presets[][4] = {{2, 2, 1, 1}, {3, 3, 1.5, 1.5}, {3, 3, 2, 2}, {2, 2, 2, 2}, {0.5, 0.5, 0.5, 0.5}};
    for (const auto& p : presets) {
        Img dst(src.w, src.h);
        ASSERT_EQ(QLB_SkinSoften(&src.q, &dst.q, p), QLB_OK);
        Img ref = ReferenceSoften(src, p);
        EXPECT_EQ(dst.px, ref.px) << p[0] << " " << p[2];
        if (p[0] < 2.0 / 3 && p[1] < 2.0 / 3) {
            EXPECT_EQ(dst.px, src.px);  // radius 0: the pixel itself
        }
    }
}

TEST(QuickSoften, MatchesThePlainFilterOnPatchesOfSkinAndOtherPixels)
{
    // Skin-coloured squares of odd sizes scattered over noise, so that runs
    // of 32 pixels hold only skin, only other pixels, or both; a padded
    // pitch on both sides; even and odd sizes.
    for (const auto& [w, h] : {std::pair{83, 41}, std::pair{130, 36}}) {
        Img src = Noise(w, h, 11, 0, 255);
        std::mt19937 rng(5);
        for (int k = 0; k < 40; ++k) {
            const int x0 = (int)(rng() % w), y0 = (int)(rng() % h), s = 1 + (int)(rng() % 9);
            for (int y = y0; y < std::min(h, y0 + s); ++y)
                for (int x = x0; x < std::min(w, x0 + s); ++x) {
                    uint8_t* p = src.at(x, y);
                    p[0] = (uint8_t)(200 + (p[0] % 30));
                    p[1] = (uint8_t)(150 + (p[1] % 20));
                    p[2] = (uint8_t)(120 + (p[2] % 20));
                }
        }
        const int pitch = w * 3 + 7;
        std::vector<uint8_t> a((size_t)pitch * h), b((size_t)pitch * h, 0);
        for (int y = 0; y < h; ++y) std::copy(src.at(0, y), src.at(0, y) + 3 * w, &a[(size_t)y * pitch]);
        QLB_IMAGE qa{QLB_FORMAT_RGB24, w, h, {pitch, 0, 0}, {a.data(), nullptr, nullptr}};
        QLB_IMAGE qb{QLB_FORMAT_RGB24, w, h, {pitch, 0, 0}, {b.data(), nullptr, nullptr}};
        const double presets[][4] = {{3, 3, 2, 2}, {2, 2, 3, 3}, {3, 3, 1.5, 1.5}, {4, 4, 4, 4}, {5, 5, 1, 1}};
        for (const auto& p : presets) {
            ASSERT_EQ(QLB_SkinSoften(&qa, &qb, p), QLB_OK);
            Img ref = ReferenceSoften(src, p);
            int diff = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 3 * w; ++x) diff += b[(size_t)y * pitch + x] != ref.px[(size_t)y * 3 * w + x];
            EXPECT_EQ(diff, 0) << w << "x" << h << " preset " << p[0] << " " << p[2];
        }
    }
}

TEST(QuickSoften, LooksLikeTheFullSizeFiltersOnAPhoto)
{
    // The soften against the full-size line passes it replaced and the
    // square window before them, on the astronaut's face and suit for every
    // preset: a mean difference under a level and a half, and few values
    // more than 4 levels apart (fine hair and the eyes' rims, where the
    // half-size result mixes what the full-size window kept apart).
    const enginetest::RgbImage photo = enginetest::LoadSkimagePhoto("astronaut.png");
    if (photo.empty()) GTEST_SKIP() << "astronaut.png missing";
    Img src(240, 240);
    for (int y = 0; y < src.h; ++y) std::copy(photo.at(140, 40 + y), photo.at(140, 40 + y) + 3 * src.w, src.at(0, y));
    const double presets[][4] = {{2, 2, 1, 1}, {3, 3, 1.5, 1.5}, {3, 3, 2, 2}};
    for (const auto& p : presets) {
        Img dst(src.w, src.h);
        ASSERT_EQ(QLB_SkinSoften(&src.q, &dst.q, p), QLB_OK);
        for (bool square : {false, true}) {
            const Img full = FullSizeSoften(src, p, square);
            double sum = 0;
            size_t far = 0;
            for (size_t i = 0; i < dst.px.size(); ++i) {
                const int d = std::abs(dst.px[i] - full.px[i]);
                sum += d;
                far += d > 4;
            }
            EXPECT_LT(sum / dst.px.size(), 1.5) << p[0];
            EXPECT_LT((double)far / dst.px.size(), 0.08) << p[0];
            std::printf("preset %g/%g against the %s: mean %.3f, over 4 levels %.2f %%\n", p[0], p[2],
                        square ? "square window" : "line passes", sum / dst.px.size(), 100.0 * far / dst.px.size());
        }
    }
}

TEST(QuickSoften, SmoothsNoisySkinAndKeepsItsEdges)
{
    // Skin with noise of +-8 levels beside a darker skin tone (a step of 70
    // levels down the middle) and a dark line of one pixel across it, like a
    // lash or a crease: the noise on the flat skin falls to under half (a
    // sixth at the strongest presets), the step stays where it was at nearly
    // its full height, and the line keeps most of its depth.
    const int w = 96, h = 64;
    Img src(w, h);
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> noise(-8, 8);
    const int light[3] = {220, 170, 140}, dark[3] = {150, 100, 75};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int* c = x < w / 2 ? light : dark;
            const int n = noise(rng);
            for (int ch = 0; ch < 3; ++ch) src.at(x, y)[ch] = (uint8_t)(c[ch] + n - (y == 20 && x < w / 2 ? 60 : 0));
        }
    auto spread = [](Img& im, int x0, int x1, int y0, int y1) {
        double s = 0, s2 = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double v = im.at(x, y)[0];
                s += v;
                s2 += v * v;
                ++n;
            }
        return std::sqrt(s2 / n - (s / n) * (s / n));
    };
    auto column = [](Img& im, int x, int y0, int y1) {
        double s = 0;
        for (int y = y0; y < y1; ++y) s += im.at(x, y)[0];
        return s / (y1 - y0);
    };
    for (const auto& p : {std::array<double, 4>{3, 3, 2, 2}, std::array<double, 4>{3, 3, 1.5, 1.5},
                          std::array<double, 4>{2, 2, 1, 1}}) {
        Img dst(w, h);
        ASSERT_EQ(QLB_SkinSoften(&src.q, &dst.q, p.data()), QLB_OK);
        const double before = spread(src, 8, 40, 30, 60), after = spread(dst, 8, 40, 30, 60);
        EXPECT_LT(after, 0.5 * before) << p[0];
        // the step: the columns either side keep their means within 3 levels
        for (int x : {w / 2 - 2, w / 2 - 1, w / 2, w / 2 + 1})
            EXPECT_NEAR(column(dst, x, 30, 60), column(src, x, 30, 60), 3.0) << p[0] << " column " << x;
        // the line: at least three quarters of its depth below the skin beside
        // it (the full-size line passes kept 84 %, this 80 %)
        double depthBefore = 0, depthAfter = 0;
        for (int x = 8; x < 40; ++x) {
            depthBefore += (src.at(x, 17)[0] + src.at(x, 23)[0]) / 2.0 - src.at(x, 20)[0];
            depthAfter += (dst.at(x, 17)[0] + dst.at(x, 23)[0]) / 2.0 - dst.at(x, 20)[0];
        }
        EXPECT_GT(depthAfter, 0.75 * depthBefore) << p[0];
    }
}

TEST(QuickSoften, WideWindowsOnBrightFlatAreasDoNotOverflow)
{
    // Radius 12: 625 neighbours of weight up to 32768 on 255 overflow 32-bit sums.
    Img src(30, 30, 255), dst(30, 30);
    const double p[4] = {8, 8, 8, 8};
    ASSERT_EQ(QLB_SkinSoften(&src.q, &dst.q, p), QLB_OK);
    EXPECT_EQ(dst.px, src.px);
}

TEST(QuickSoften, DarkPixelsAreNeverSkin)
{
    Img src(4, 1), mask(4, 1);
    const uint8_t colours[4][3] = {{224, 172, 140}, {70, 50, 40}, {40, 90, 200}, {255, 255, 255}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) src.at(i, 0)[c] = colours[i][c];
    QLB_IMAGE m{QLB_FORMAT_MASK8, 4, 1, {4, 0, 0}, {mask.px.data(), nullptr, nullptr}};
    ASSERT_EQ(QLB_SkinColorMask(&src.q, &m), QLB_OK);
    EXPECT_EQ(mask.px[0], 255);  // light skin
    EXPECT_EQ(mask.px[1], 0);    // skin hue but luma below 80
    EXPECT_EQ(mask.px[2], 0);    // blue
    EXPECT_EQ(mask.px[3], 0);    // white
}

TEST(QuickSoften, RejectsBadImages)
{
    Img src = Noise(8, 8, 1), small(7, 8), dst(8, 8);
    const double p[4] = {2, 2, 1, 1};
    EXPECT_EQ(QLB_SkinSoften(nullptr, &dst.q, p), QLB_ERR_ARG);
    EXPECT_EQ(QLB_SkinSoften(&src.q, &dst.q, nullptr), QLB_ERR_ARG);
    EXPECT_EQ(QLB_SkinSoften(&src.q, &small.q, p), QLB_ERR_SIZE);
    EXPECT_EQ(QLB_SkinSoften(&src.q, &src.q, p), QLB_ERR_SIZE);  // dst must not overlap src
    QLB_IMAGE shifted = src.q;
    shifted.ppu8Plane[0] += 3;
    EXPECT_EQ(QLB_SkinSoften(&src.q, &shifted, p), QLB_ERR_SIZE);
    QLB_IMAGE tight = dst.q;
    tight.pi32Pitch[0] = 8 * 3 - 1;
    EXPECT_EQ(QLB_SkinSoften(&src.q, &tight, p), QLB_ERR_SIZE);
    const double bad[4] = {-1, 2, 1, 1};
    EXPECT_EQ(QLB_SkinSoften(&src.q, &dst.q, bad), QLB_ERR_ARG);
}

TEST(QuickBrighten, CurveValuesAndStrengthChecks)
{
    Img src(256, 1), dst(256, 1);
    for (int v = 0; v < 256; ++v) src.at(v, 0)[0] = src.at(v, 0)[1] = src.at(v, 0)[2] = (uint8_t)v;
    ASSERT_EQ(QLB_Brighten(&src.q, &dst.q, 100), QLB_OK);
    EXPECT_EQ(dst.at(0, 0)[0], 0);
    EXPECT_EQ(dst.at(128, 0)[1], 191);
    ASSERT_EQ(QLB_Brighten(&src.q, &dst.q, 0), QLB_OK);
    EXPECT_EQ(dst.at(255, 0)[2], 254);  // weights sum to 255, shifted by 8
    for (int v = 0; v < 256; ++v) EXPECT_EQ(dst.at(v, 0)[0], (255 * v) >> 8);
    EXPECT_EQ(QLB_Brighten(&src.q, &dst.q, 101), QLB_ERR_ARG);
    EXPECT_EQ(QLB_Brighten(&src.q, &dst.q, -1), QLB_ERR_ARG);
    Img copy = src;
    copy.Bind();
    ASSERT_EQ(QLB_Brighten(&copy.q, &copy.q, 40), QLB_OK);  // in place
    ASSERT_EQ(QLB_Brighten(&src.q, &dst.q, 40), QLB_OK);
    EXPECT_EQ(copy.px, dst.px);
    Img empty(0, 0);
    EXPECT_EQ(QLB_Brighten(&empty.q, &dst.q, 40), QLB_OK);
}

TEST(QuickBlend, AlphaEndsSigmaAndChecks)
{
    Img src = Noise(20, 16, 3), dst(20, 16);
    QLB_BLENDPARAM bp = {1.5, 0};
    ASSERT_EQ(QLB_GaussianBlend(&src.q, &dst.q, &bp), QLB_OK);
    for (size_t i = 0; i < src.px.size(); ++i) ASSERT_EQ(dst.px[i], (255 * src.px[i]) >> 8);
    Img flat(20, 16, 200);
    bp.i32Alpha = 255;
    ASSERT_EQ(QLB_GaussianBlend(&flat.q, &dst.q, &bp), QLB_OK);
    for (uint8_t v : dst.px) ASSERT_EQ(v, (200 * 255) >> 8);
    bp.i32Alpha = 256;
    EXPECT_EQ(QLB_GaussianBlend(&src.q, &dst.q, &bp), QLB_ERR_ARG);
    bp.i32Alpha = 128;
    for (double s : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        bp.dSigma = s;
        EXPECT_EQ(QLB_GaussianBlend(&src.q, &dst.q, &bp), QLB_ERR_ARG) << s;
    }
    bp.dSigma = 1e12;  // wider than the image: every pixel's taps stop at the edges
    EXPECT_EQ(QLB_GaussianBlend(&src.q, &dst.q, &bp), QLB_OK);
}

}  // namespace
