// Makeup renderers on a photo: where each one draws on the astronaut's face,
// level 0 and out-of-range levels, layouts, faces at the image edge and
// turned faces, bad models and input, and pool use around every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "makeup/internal/qfm_render.h"
#include "render_harness.h"

namespace {

using render::Change;
using render::Engine;
using render::Frame;
using render::Photo;
using render::Pool;
using render::Renderer;

const Photo& Astronaut()
{
    static const Photo p;
    return p;
}

// A plain red lipstick as the application renders it (no adaptive lip mask).
const Renderer& AppLipstick()
{
    static const Renderer r = {"lipstick",
                               [](QFM_ENGINE* e, int l) {
                                   QFM_EnableAdaptiveLipMask(e, 0);
                                   QFM_SetLipStickColor(e, 0x5032C8);
                                   QFM_SetLipStickIntensity(e, l);
                               },
                               QFM_LipStick};
    return r;
}

// A deep red lipstick alone (no gloss) through the adaptive lip mask.
const Renderer& RedLipstick()
{
    static const Renderer r = {"lipstick",
                               [](QFM_ENGINE* e, int l) {
                                   QFM_SetLipStickColor(e, 0x3A22D0);
                                   QFM_SetLipStickIntensity(e, l);
                               },
                               QFM_LipStick};
    return r;
}

// Runs one renderer at one level on a copy of `base`; returns the result.
Frame Render(const Renderer& r, const Frame& base, const QPOINT* pts, int level, int32_t* rc, int64_t* leaked = nullptr)
{
    Frame f(base);
    Pool pool;
    {
        Engine en(pool.h, f, pts, 95);
        en.Warm();
        r.set(en.e, level);
        const int64_t before = pool.InUse();
        *rc = r.run(en.e, &f.img);
        if (leaked) *leaked = pool.InUse() - before;
    }
    EXPECT_EQ(pool.InUse(), 0) << r.name;
    return f;
}

double Distance(const std::vector<testimg::FP>& poly, double x, double y)
{
    double best = 1e9;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double ax = poly[j].x, ay = poly[j].y, bx = poly[i].x, by = poly[i].y;
        const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
    }
    return best;
}

struct Coverage {
    int pixels = 0, changed = 0;
};

// Pixels where `inside` holds, and how many of them changed by more than `threshold`.
Coverage Cover(const std::vector<int>& d, int w, int h, int threshold,
               const std::function<bool(double, double)>& inside)
{
    Coverage c;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x + 0.5, y + 0.5)) {
                ++c.pixels;
                c.changed += d[(size_t)y * w + x] > threshold;
            }
    return c;
}

// Inside the polygon, at least `inset` pixels from its edge.
std::function<bool(double, double)> Within(const std::vector<testimg::FP>& poly, double inset = 0)
{
    return [&poly, inset](double x, double y) {
        return testimg::InPolygon(poly, x, y) && (inset <= 0 || Distance(poly, x, y) > inset);
    };
}

std::vector<testimg::FP> Polygon(const QPOINT* pts, int from, int to)
{
    std::vector<testimg::FP> p;
    for (int i = from; i <= to; ++i) p.push_back({(double)pts[i].x, (double)pts[i].y});
    return p;
}

// ---- level 0, levels, layouts, pool --------------------------------------------------------

struct LevelCase {
    int level;
    bool draws;
};

TEST(MakeupRenderers, LevelsAndLayouts)
{
    const Photo& ph = Astronaut();
    const LevelCase levels[] = {{0, false}, {-20, false}, {INT32_MIN, false}, {1, true},
                                {50, true}, {100, true},  {250, true},        {INT32_MAX, true}};
    for (uint32_t code : {0x23u, 0x423u, 0x223u}) {
        const Frame base(ph.rgb, code);
        for (const Renderer& r : render::Renderers()) {
            Frame at100;
            for (const LevelCase& c : levels) {
                int32_t rc = -1;
                int64_t leaked = -1;
                const Frame out = Render(r, base, ph.f.pts, c.level, &rc, &leaked);
                const std::string what =
                    std::string(r.name) + " layout " + std::to_string(code) + " level " + std::to_string(c.level);
                EXPECT_EQ(rc, 0) << what;
                EXPECT_EQ(leaked, 0) << what;
                if (!c.draws) {
                    EXPECT_TRUE(out == base) << what << ": level 0 must leave the image bit-identical";
                    continue;
                }
                if (c.level >= 50) {
                    EXPECT_FALSE(out == base) << what << " drew nothing";
                }
                if (c.level == 100) at100 = Frame(out);
                // an out-of-range level acts as 100 (the brow's colour weight is Q8 and capped at 256)
                if (c.level > 100 && std::string(r.name) != "eyebrow") {
                    EXPECT_TRUE(out == at100) << what << " differs from level 100";
                }
            }
        }
    }
}

// ---- where each renderer draws on the astronaut ------------------------------------------

TEST(MakeupRenderers, LipstickColoursTheLips)
{
    const Photo& ph = Astronaut();
    const Frame base(ph.rgb, 0x23);
    int32_t rc;
    const Frame out = Render(RedLipstick(), base, ph.f.pts, 100, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    int inside = 0, insideChanged = 0, changed = 0, far = 0;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            const int v = d[(size_t)y * base.w + x];
            const bool in = testimg::InPolygon(ph.f.lips, x + 0.5, y + 0.5);
            inside += in;
            insideChanged += in && v >= 6;
            if (v > 0) {
                ++changed;
                if (!in && Distance(ph.f.lips, x + 0.5, y + 0.5) > 4) ++far;
            }
        }
    std::printf("lipstick: %d of %d lip pixels coloured, %d of %d changed pixels over 4 px outside\n", insideChanged,
                inside, far, changed);
    // the open mouth (teeth) inside the drawn polygon is left alone by the adaptive mask
    EXPECT_GT(insideChanged, inside * 55 / 100) << insideChanged << " of " << inside;
    EXPECT_LE(far, changed * 3 / 100) << far << " of " << changed << " changed pixels lie over 4 px from the lips";
}

// ---- the lipstick's edge on a small mouth ---------------------------------------------------

namespace {

// A shut mouth drawn with smooth (antialiased) edges on plain skin: corners
// at cx -+ half, the upper lip's top `up` above the seam at its middle and
// the lower lip's bottom `down` below it, both parabolas.
struct DrawnMouth {
    double cx, cy, half, up, down;
    double Top(double x) const { return cy - up * (1 - Sq((x - cx) / half)); }
    double Bottom(double x) const { return cy + down * (1 - Sq((x - cx) / half)); }
    static double Sq(double v) { return v * v; }
};

testimg::Rgb DrawMouth(const DrawnMouth& m, int w, int h)
{
    testimg::Rgb im;
    im.w = w;
    im.h = h;
    im.px.resize((size_t)w * h * 3);
    const double skin[3] = {225, 172, 145}, lip[3] = {196, 104, 106}, seam[3] = {140, 70, 72};
    constexpr int kSub = 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double c[3] = {0, 0, 0};
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    const double px = x + (sx + 0.5) / kSub, py = y + (sy + 0.5) / kSub;
                    const bool in = std::fabs(px - m.cx) < m.half && py > m.Top(px) && py < m.Bottom(px);
                    const double* s = !in ? skin : std::fabs(py - m.cy) < 0.6 ? seam : lip;
                    for (int k = 0; k < 3; ++k) c[k] += s[k];
                }
            for (int k = 0; k < 3; ++k) im.at(x, y)[k] = (uint8_t)std::lround(c[k] / (kSub * kSub));
        }
    return im;
}

// Where, in rows, the values v of column x (w a row) pass half-way from their
// value at row `from` to their value at row `to`, going down (linear between
// the two rows about the passing); -1 when they never do.
double Crossing(const std::vector<int>& v, int w, int x, int from, int to)
{
    const double a0 = v[(size_t)from * w + x], half = (a0 + v[(size_t)to * w + x]) / 2;
    for (int y = from + 1; y <= to; ++y) {
        const double a = v[(size_t)(y - 1) * w + x] - half, b = v[(size_t)y * w + x] - half;
        if (a * b <= 0 && a != b) return y - 1 + a / (a - b);
    }
    return -1;
}

// The largest distance of the points (i, t[i]) from their least-squares parabola.
double OffParabola(const std::vector<double>& t)
{
    // normal equations of t = a + b i + c i^2
    double S[5] = {}, T[3] = {};
    for (size_t i = 0; i < t.size(); ++i) {
        double p = 1;
        for (int k = 0; k < 5; ++k, p *= (double)i) {
            S[k] += p;
            if (k < 3) T[k] += p * t[i];
        }
    }
    double A[3][4] = {{S[0], S[1], S[2], T[0]}, {S[1], S[2], S[3], T[1]}, {S[2], S[3], S[4], T[2]}};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (r != c) {
                const double f = A[r][c] / A[c][c];
                for (int k = 0; k < 4; ++k) A[r][k] -= f * A[c][k];
            }
    double worst = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const double fit = A[0][3] / A[0][0] + A[1][3] / A[1][1] * i + A[2][3] / A[2][2] * i * i;
        worst = std::max(worst, std::fabs(t[i] - fit));
    }
    return worst;
}

}  // namespace

// The lipstick's upper edge on small mouths (a 90-pixel face's and a
// 60-pixel face's) drawn with smooth edges: where the colour's change
// crosses half its strength, column by column (luma) and pair by pair
// (chroma, which each pair of the packed layout shares), follows the lip's
// curve without steps.
TEST(MakeupRenderers, LipstickEdgeOnASmallMouthHasNoSteps)
{
    struct Case {
        double scale;         // of the astronaut's 90-pixel face
        double luma, chroma;  // the most a crossing may lie off a smooth curve, in rows
    };
    // measured: 0.06 and 0.06 rows at 1.0, 0.11 and 0.08 at 0.7; with whole
    // pixels of the outline, the colour's rim cut at them and each 2 x 2
    // block's chroma shared, 0.13 and 0.41, 0.17 and 0.39
    const Case cases[] = {{1.0, 0.12, 0.2}, {0.7, 0.14, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        const DrawnMouth m = {80.3, 60.4, 20.5 * c.scale, 7.5 * c.scale, 8.5 * c.scale};
        const int w = 160, h = 120;
        face::Face f =
            face::Scaled((int)std::lround(m.cx + 1.5 * c.scale), (int)std::lround(m.cy - 20.5 * c.scale), c.scale);
        // outer: corners 0 and 6, the top 1..5 left to right, the bottom 7..11
        // right to left; inner: corners 12 and 16, top 13..15, bottom 17..19, on the seam
        QPOINT* p = f.pts + 75;
        // (a point names the pixel whose middle lies nearest)
        auto at = [&](double x, double y) { return QPOINT{(int)std::lround(x - 0.5), (int)std::lround(y - 0.5)}; };
        p[0] = at(m.cx - m.half, m.cy), p[6] = at(m.cx + m.half, m.cy);
        for (int k = 1; k <= 5; ++k) {
            const double x = m.cx - m.half + 2 * m.half * k / 6;
            p[k] = at(x, m.Top(x));
            p[12 - k] = at(x, m.Bottom(x));
        }
        p[12] = at(m.cx - m.half * 0.92, m.cy), p[16] = at(m.cx + m.half * 0.92, m.cy);
        for (int k = 1; k <= 3; ++k) p[12 + k] = p[20 - k] = at(m.cx - m.half + 2 * m.half * k / 4, m.cy);
        const Frame base(DrawMouth(m, w, h), 0x23);
        int32_t rc;
        const Frame out = Render(RedLipstick(), base, f.pts, 100, &rc);
        ASSERT_EQ(rc, 0);
        if (std::getenv("LUMVI_LIP_DUMP")) {  // the drawn and the painted mouth, for people to look at
            const std::string stem = std::string(LUMVI_TEST_OUTPUT) + "/small_mouth_" + std::to_string(c.scale);
            enginetest::WritePng(stem + "_before.png", base.ToRgb());
            enginetest::WritePng(stem + "_after.png", out.ToRgb());
        }
        // the painted picture's luma and red chroma
        std::vector<int> Y((size_t)w * h), Cr((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int cb;
                out.At(x, y, Y[(size_t)y * w + x], cb, Cr[(size_t)y * w + x]);
            }
        // the middle 60 % of the mouth, where the edge runs at a shallow slope
        double worst[2] = {0, 0};
        for (int kind = 0; kind < 2; ++kind) {
            const std::vector<int>& v = kind == 0 ? Y : Cr;
            const int step = kind == 0 ? 1 : 2;
            std::vector<double> t;
            std::string row;
            for (int x = ((int)(m.cx - 0.6 * m.half) + 1) & ~1; x < m.cx + 0.6 * m.half; x += step) {
                // from the skin well above the lip to the upper lip's middle
                const int from = (int)m.Top(x + 0.5) - 5, mid = (int)std::lround((m.Top(x + 0.5) + m.cy) / 2 - 0.5);
                ASSERT_GT(std::abs(v[(size_t)mid * w + x] - v[(size_t)from * w + x]), 8) << "column " << x;
                t.push_back(Crossing(v, w, x, from, mid));
                ASSERT_GE(t.back(), 0) << "column " << x;
                char s[16];
                std::snprintf(s, sizeof s, " %.2f", t.back() + 0.5 - m.Top(x + 0.5));
                row += s;
            }
            worst[kind] = OffParabola(t);
            std::printf("scale %.1f %s edge against the drawn one:%s\n", c.scale, kind == 0 ? "luma" : "chroma",
                        row.c_str());
        }
        std::printf(
            "scale %.1f: the edge's crossings lie at most %.2f (luma) and %.2f (chroma) rows off a smooth curve\n",
            c.scale, worst[0], worst[1]);
        EXPECT_LE(worst[0], c.luma);
        EXPECT_LE(worst[1], c.chroma);
    }
}

// Changed pixels must lie inside `region` (at most `slack` of them outside).
void ExpectWithin(const std::vector<int>& d, int w, int h, const std::function<bool(int, int)>& region,
                  const std::string& what, double slack = 0.0)
{
    int changed = 0, outside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (d[(size_t)y * w + x] > 0) {
                ++changed;
                outside += !region(x, y);
            }
    EXPECT_GT(changed, 20) << what;
    std::printf("%s: %d of %d changed pixels outside the region\n", what.c_str(), outside, changed);
    EXPECT_LE(outside, changed * slack + 0.5) << what << ": " << outside << " of " << changed << " outside";
}

struct Box {
    double l, t, r, b;
    bool In(int x, int y) const { return x >= l && x < r && y >= t && y < b; }
};

Box Around(const QPOINT* p, int from, int to)
{
    Box b = {1e9, 1e9, -1e9, -1e9};
    for (int i = from; i <= to; ++i) {
        b.l = std::min<double>(b.l, p[i].x);
        b.t = std::min<double>(b.t, p[i].y);
        b.r = std::max<double>(b.r, p[i].x + 1);
        b.b = std::max<double>(b.b, p[i].y + 1);
    }
    return b;
}

// The tattoo lies on the lips; over the open mouth (the astronaut's teeth)
// it fades away.
TEST(MakeupRenderers, TattooLeavesTheOpenMouth)
{
    const Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs the photo's open mouth";
    const Frame base(ph.rgb, 0x23);
    int32_t rc;
    const Frame out = Render(render::ByName("lip tattoo"), base, ph.f.pts, 100, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    const std::vector<testimg::FP> opening = Polygon(ph.f.pts, 87, 94);
    const Coverage in = Cover(d, base.w, base.h, 12, Within(opening, 2));
    const Coverage lips = Cover(d, base.w, base.h, 12, [&](double x, double y) {
        return testimg::InPolygon(ph.f.lips, x, y) && !testimg::InPolygon(opening, x, y);
    });
    std::printf("tattoo: %d of %d opening pixels changed, %d of %d lip pixels\n", in.changed, in.pixels, lips.changed,
                lips.pixels);
    EXPECT_LE(in.changed, in.pixels / 10);
    EXPECT_GT(lips.changed, lips.pixels / 2);
}

TEST(MakeupRenderers, EyeFeaturesStayAroundTheEyes)
{
    const Photo& ph = Astronaut();
    const Frame base(ph.rgb, 0x23);
    // the eye's neighbourhood: half an eye width to the sides and below, one above (the lid's shadow)
    Box eyes[2] = {Around(ph.f.pts, 39, 50), Around(ph.f.pts, 51, 62)};
    for (Box& b : eyes) {
        const double w = b.r - b.l;
        b = {b.l - 0.5 * w, b.t - 1.0 * w, b.r + 0.5 * w, b.b + 0.5 * w};
    }
    for (const char* name : {"eye line", "eyelash", "eye shadow"}) {
        int32_t rc;
        const Frame out = Render(render::ByName(name), base, ph.f.pts, 100, &rc);
        ASSERT_EQ(rc, 0) << name;
        const std::vector<int> d = Change(base, out);
        ExpectWithin(
            d, base.w, base.h, [&](int x, int y) { return eyes[0].In(x, y) || eyes[1].In(x, y); }, name);
        // both eyes are drawn
        for (const Box& b : eyes) {
            int n = 0;
            for (int y = (int)b.t; y < (int)b.b; ++y)
                for (int x = (int)b.l; x < (int)b.r; ++x) n += d[(size_t)y * base.w + x] > 4;
            EXPECT_GT(n, 10) << name;
        }
    }
    // the shadow lies above the eye, never on the eyeball
    int32_t rc;
    const Frame out = Render(render::ByName("eye shadow"), base, ph.f.pts, 100, &rc);
    const std::vector<int> d = Change(base, out);
    for (const auto* poly : {&ph.f.eye1, &ph.f.eye2}) {
        const Coverage c = Cover(d, base.w, base.h, 8, Within(*poly, 2));
        EXPECT_LE(c.changed, c.pixels / 10) << c.changed << " of " << c.pixels;
    }
}

TEST(MakeupRenderers, BrowsCoverTheBrowStrip)
{
    const Photo& ph = Astronaut();
    const Frame base(ph.rgb, 0x23);
    int32_t rc;
    const Frame out = Render(render::ByName("eyebrow"), base, ph.f.pts, 100, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    for (int b0 : {19, 29}) {
        const std::vector<testimg::FP> strip = Polygon(ph.f.pts, b0, b0 + 9);
        const Coverage c = Cover(d, base.w, base.h, 2, Within(strip));
        std::printf("brow %d: %d of %d strip pixels changed\n", b0, c.changed, c.pixels);
        EXPECT_GT(c.changed, c.pixels / 2) << "brow " << b0;
    }
    Box brows = Around(ph.f.pts, 19, 38);
    const double w = (brows.r - brows.l) / 2;
    brows = {brows.l - 0.25 * w, brows.t - 0.5 * w, brows.r + 0.25 * w, brows.b + 0.5 * w};
    ExpectWithin(
        d, base.w, base.h, [&](int x, int y) { return brows.In(x, y); }, "eyebrow");
}

TEST(MakeupRenderers, BlushStaysOnTheCheeks)
{
    const Photo& ph = Astronaut();
    const Frame base(ph.rgb, 0x23);
    int32_t rc;
    const Frame out = Render(render::ByName("blush"), base, ph.f.pts, 100, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    const QPOINT* P = ph.f.pts;
    // each cheek: from the face's contour to the nose's side, from the outer
    // eye corner's height (the blush may sweep toward the temple) to the
    // mouth corner; never on the eyes
    const Box cheeks[2] = {{(double)P[3].x - 2, (double)P[39].y - 3, (double)P[66].x + 2, (double)P[75].y + 4},
                           {(double)P[70].x - 2, (double)P[57].y - 3, (double)P[15].x + 3, (double)P[81].y + 4}};
    auto onEye = [&](int x, int y) {
        return testimg::InPolygon(ph.f.eye1, x + 0.5, y + 0.5) || testimg::InPolygon(ph.f.eye2, x + 0.5, y + 0.5);
    };
    ExpectWithin(
        d, base.w, base.h, [&](int x, int y) { return (cheeks[0].In(x, y) || cheeks[1].In(x, y)) && !onEye(x, y); },
        "blush", 0.03);
    int eyeChanged = 0;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) eyeChanged += onEye(x, y) && d[(size_t)y * base.w + x] > 4;
    EXPECT_EQ(eyeChanged, 0);
    for (const Box& b : cheeks) {
        int n = 0;
        for (int y = (int)b.t; y < (int)b.b; ++y)
            for (int x = (int)b.l; x < (int)b.r; ++x) n += d[(size_t)y * base.w + x] > 4;
        EXPECT_GT(n, 30);
    }
}

// ---- faces at the image edge and turned faces --------------------------------------------

TEST(MakeupRenderers, FacesAtTheEdgeAndTurned)
{
    struct Case {
        const char* name;
        int ox, oy;
        double scale, turn;  // turn in degrees about the face centre
    };
    const Case cases[] = {{"left edge", 10, 120, 1.6, 0},     {"bottom right corner", 235, 235, 1.6, 0},
                          {"top edge", 128, 8, 1.6, 0},       {"turned 25", 128, 128, 1.4, 25},
                          {"turned -40", 128, 128, 1.4, -40}, {"upside down", 128, 128, 1.4, 180},
                          {"tiny", 128, 128, 0.08, 0}};
    for (const Case& c : cases) {
        face::Face f = face::Scaled(c.ox, c.oy, c.scale);
        const double a = c.turn * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
        for (QPOINT& p : f.pts) {
            const double dx = p.x - c.ox, dy = p.y - c.oy;
            p = QPOINT{(int)std::lround(c.ox + dx * cs - dy * sn), (int)std::lround(c.oy + dx * sn + dy * cs)};
        }
        const testimg::Rgb rgb = face::Draw(f, 256, 256);
        const Frame base(rgb, 0x23);
        for (const Renderer& r : render::Renderers()) {
            int32_t rc;
            int64_t leaked;
            Render(r, base, f.pts, 100, &rc, &leaked);
            // a face whose points span no triangle reports its points; everything else draws
            EXPECT_TRUE(rc == 0 || rc == QFM_ERR_POINTCOUNT) << c.name << " " << r.name << " " << rc;
            EXPECT_EQ(leaked, 0) << c.name << " " << r.name;
        }
    }
}

// ---- bad models and bad input --------------------------------------------------------------

TEST(MakeupRenderers, BadInputAndModels)
{
    const Photo& ph = Astronaut();
    Frame f(ph.rgb, 0x23);
    Pool pool;
    Engine en(pool.h, f, ph.f.pts, 95);
    QFM_ENGINE* e = en.e;
    // null engine or image
    for (const Renderer& r : render::Renderers()) {
        EXPECT_EQ(r.run(nullptr, &f.img), QFM_ERR_NULL) << r.name;
        r.set(e, 50);
        EXPECT_EQ(r.run(e, nullptr), QFM_ERR_NULL) << r.name;
        Engine::AllOff(e);
    }
    // multi-value setters: fewer than one value, and more than the four slots hold
    const int32_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(QFM_SetBlushMultiColor(e, six, 0), QFM_ERR_VALUECOUNT);
    EXPECT_EQ(QFM_SetEyeShadowMultiIntensity(e, six, -1), QFM_ERR_VALUECOUNT);
    EXPECT_EQ(QFM_SetBlushMultiIntensity(e, six, 6), 0);
    int32_t cols[4], n;
    EXPECT_EQ(QFM_SetBlushMultiColor(e, six, 6), 0);
    QFM_GetColors(e, QFM_KIND_BLUSH, cols, &n);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(cols[3], 4);
    EXPECT_EQ(QFM_SetEyeShadowMultiColor(e, six, 9), 0);
    QFM_GetColors(e, QFM_KIND_SHADOW, cols, &n);
    EXPECT_EQ(n, 4);
    Engine::AllOff(e);
    QFM_SetBlushMultiColor(e, six, 1);

    // model setters refuse records that do not fit their use
    QFM_MODEL lash;
    QFM_GetModel(e, QFM_KIND_LASH_UP, &lash);
    QFM_MODEL m = lash;
    m.u32Format = 0x11;
    m.i32AnchorCount = 2;
    EXPECT_EQ(QFM_SetUpperEyeLashModel(e, &m), QFM_ERR_POINTCOUNT);
    m = lash;
    m.u32Format = 0x11;
    m.pi32Pitch[0] = m.i32Width - 2;
    EXPECT_EQ(QFM_SetUpperEyeLineModel(e, &m), QFM_ERR_MODEL_PLANE);
    m.pi32Pitch[0] = lash.pi32Pitch[0];
    m.ppu8Plane[0] = nullptr;
    EXPECT_EQ(QFM_SetEyeBrowModel(e, &m), QFM_ERR_MODEL_PLANE);
    QFM_MODEL glitter;
    QFM_GetModel(e, QFM_KIND_GLITTER, &glitter);
    EXPECT_EQ(glitter.i32AnchorCount, 2);
    // the tattoo model needs lip points and three bytes a pixel
    QFM_MODEL tattoo;
    QFM_GetModel(e, QFM_KIND_TATTOO, &tattoo);
    EXPECT_EQ(tattoo.u32Format, (uint32_t)QFM_FMT_MODEL24);

    // missing models: an empty slot of the drawn feature
    struct Missing {
        const char* renderer;
        int kind;
    };
    for (const Missing& c : {Missing{"eye line", QFM_KIND_LINE_UP}, Missing{"eyelash", QFM_KIND_LASH_LOW},
                             Missing{"eyebrow", QFM_KIND_BROW}, Missing{"eye shadow", QFM_KIND_SPARKLE},
                             Missing{"blush", QFM_KIND_BLUSH}}) {
        Engine en2(pool.h, f, ph.f.pts, 95);
        QFM_MODEL empty{};
        ASSERT_EQ(QFM_SetModel(en2.e, c.kind, &empty), 0);
        const Renderer& r = render::ByName(c.renderer);
        r.set(en2.e, 60);
        EXPECT_EQ(r.run(en2.e, &f.img), QFM_ERR_NO_MODEL) << c.renderer;
    }
    {
        Engine en2(pool.h, f, ph.f.pts, 95);
        QFM_SetLipTattoosIntensity(en2.e, 40);
        QFM_MODEL empty{};
        QFM_SetModel(en2.e, QFM_KIND_TATTOO, &empty);
        EXPECT_EQ(QFM_LipTattoos(en2.e, &f.img), QFM_ERR_NO_MODEL);
        QFM_SetLipTattoosIntensity(en2.e, 0);  // intensity 0 never looks at the model
        EXPECT_EQ(QFM_LipTattoos(en2.e, &f.img), 0);
    }
    // an 8-bit model where the tattoo needs colour, set straight into the slot
    {
        Engine en2(pool.h, f, ph.f.pts, 95);
        QFM_MODEL shape;
        QFM_GetModel(en2.e, QFM_KIND_LIPSHAPE, &shape);
        shape.u32Format = 0x11;
        ASSERT_EQ(QFM_SetModel(en2.e, QFM_KIND_TATTOO, &shape), 0);
        QFM_SetLipTattoosIntensity(en2.e, 40);
        EXPECT_EQ(QFM_LipTattoos(en2.e, &f.img), QFM_ERR_MODEL_PLANE);
    }
    // points the features need
    const QPOINT* P = ph.f.pts;
    const QPOINT p16[16] = {P[39], P[19], P[24], P[45], P[51], P[29], P[34], P[57],
                            P[75], P[78], P[81], P[84], P[3],  P[15], P[9],  P[69]};
    {
        Engine en2(pool.h, f, p16, 16);
        render::ByName("eyebrow").set(en2.e, 50);
        EXPECT_EQ(QFM_Eyebrow(en2.e, &f.img), QFM_ERR_NOPOINTS);
        render::ByName("eyelash").set(en2.e, 50);
        EXPECT_EQ(QFM_EyeLash(en2.e, &f.img), QFM_ERR_NOPOINTS);
        render::ByName("eye shadow").set(en2.e, 50);
        EXPECT_EQ(QFM_EyeShadow(en2.e, &f.img), QFM_ERR_NOPOINTS);
    }
    {
        QPOINT p26[26];
        for (int i = 0; i < 26; ++i) p26[i] = P[39 + (i % 24)];
        Engine en2(pool.h, f, p26, 26);
        QFM_SetBlushIntensity(en2.e, 50);
        EXPECT_EQ(QFM_Blush(en2.e, &f.img), QFM_ERR_NOPOINTS);  // 26 points give no cheeks
        QFM_SetLipStickIntensity(en2.e, 50);
        EXPECT_EQ(QFM_LipStick(en2.e, &f.img), QFM_ERR_NOPOINTS);
        QFM_MODEL t;
        QFM_GetModel(en2.e, QFM_KIND_TATTOO, &t);
        EXPECT_EQ(QFM_SetLipTattoosModel(en2.e, &t), QFM_ERR_NOPOINTS);
    }
    // lower switch on with a missing lower model: the upper line is drawn, then -1506
    {
        Frame g(ph.rgb, 0x23);
        Engine en2(pool.h, g, ph.f.pts, 95);
        QFM_MODEL empty{};
        QFM_SetModel(en2.e, QFM_KIND_LINE_LOW, &empty);
        render::ByName("eye line").set(en2.e, 80);
        EXPECT_EQ(QFM_EyeLine(en2.e, &g.img), QFM_ERR_NO_MODEL);
        EXPECT_FALSE(g == Frame(ph.rgb, 0x23));
    }
    // an image layout no drawing step takes: nothing changes
    {
        Frame g(ph.rgb, 0x23);
        QSVL_OFFSCREEN odd = g.img;
        odd.u32PixelArrayFormat = 0x501;
        Engine en2(pool.h, g, ph.f.pts, 95);
        render::ByName("blush").set(en2.e, 80);
        QFM_Blush(en2.e, &odd);
        EXPECT_TRUE(g == Frame(ph.rgb, 0x23));
    }
}

// A 24-bit blush model goes to the colour-image path (it has no separate planes).
TEST(MakeupRenderers, ColourBlushModel)
{
    const Photo& ph = Astronaut();
    const Frame base(ph.rgb, 0x23);
    std::vector<uint8_t> px(96 * 3 * 80, 255);
    for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 76; ++x) {
            uint8_t* p = &px[(size_t)y * 96 * 3 + 3 * x];
            p[0] = 180;  // blue
            p[1] = 120;  // green
            p[2] = 250;  // red
        }
    QPOINT anchors[3] = {{6, 12}, {32, 10}, {54, 76}};
    QFM_MODEL m{};
    m.u32Format = 0x33;
    m.i32Width = 96;
    m.i32Height = 80;
    m.ppu8Plane[0] = px.data();
    m.pi32Pitch[0] = 96 * 3;
    m.pAnchors = anchors;
    m.i32AnchorCount = 3;
    const Renderer colour = {"blush",
                             [&](QFM_ENGINE* e, int l) {
                                 ASSERT_EQ(QFM_SetBlushModel(e, &m), 0);
                                 QFM_SetBlushIntensity(e, l);
                             },
                             QFM_Blush};
    int32_t rc;
    int64_t leaked;
    const Frame out = Render(colour, base, ph.f.pts, 100, &rc, &leaked);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(leaked, 0);
    EXPECT_FALSE(out == base);
    // a model whose plane count differs from the colour count (two planes, one colour)
    std::vector<uint8_t> planes(2 * 64 * 64, 90);
    QFM_MODEL two{};
    two.u32Format = 0x12;
    two.i32Width = two.i32Height = 64;
    two.ppu8Plane[0] = planes.data();
    two.ppu8Plane[1] = planes.data() + 64 * 64;
    two.pi32Pitch[0] = two.pi32Pitch[1] = 64;
    two.pAnchors = anchors;
    two.i32AnchorCount = 3;
    Frame f(base);
    Pool pool;
    Engine en(pool.h, f, ph.f.pts, 95);
    QPOINT inside[3] = {{4, 8}, {22, 7}, {36, 60}};
    two.pAnchors = inside;
    ASSERT_EQ(QFM_SetBlushModel(en.e, &two), 0);
    QFM_SetBlushIntensity(en.e, 60);
    EXPECT_EQ(QFM_Blush(en.e, &f.img), QFM_ERR_VALUECOUNT);
    const int32_t colours[2] = {0x2020E0, 0xE02020};
    QFM_SetBlushMultiColor(en.e, colours, 2);
    QFM_SetBlushMultiIntensity(en.e, std::vector<int32_t>{60, 60}.data(), 2);
    EXPECT_EQ(QFM_Blush(en.e, &f.img), 0);
}

// ---- weights and the lip shape ------------------------------------------------------------------

TEST(MakeupRenderers, WeightTables)
{
    struct Row {
        int level, blush, linear, shadow, sparkle, tattoo;
    };
    // out-of-range levels are clamped before the formulas (no overflow, no negative weight)
    const Row rows[] = {{0, 0, 0, 0, 0, 0},
                        {1, 1, 2, 2, 1, 2},
                        {50, 64, 128, 108, 89, 102},
                        {51, 67, 130, 110, 91, 104},
                        {100, 256, 256, 217, 179, 204},
                        {-7, 0, 0, 0, 0, 0},
                        {400, 256, 256, 217, 179, 204},
                        {2147483647, 256, 256, 217, 179, 204}};
    for (const Row& r : rows) {
        EXPECT_EQ(qfm::BlushWeight(r.level), r.blush) << r.level;
        EXPECT_EQ(qfm::LinearWeight(r.level), r.linear) << r.level;
        EXPECT_EQ(qfm::ShadowWeight(r.level), r.shadow) << r.level;
        EXPECT_EQ(qfm::SparkleWeight(r.level), r.sparkle) << r.level;
        EXPECT_EQ(qfm::TattooWeight(r.level), r.tattoo) << r.level;
    }
    EXPECT_EQ(qfm::Apex(QPOINT{0, 0}, QPOINT{10, 0}).y, -5);  // above a left-to-right line
}

TEST(MakeupRenderers, LipShapeByMode)
{
    const Photo& ph = Astronaut();
    Frame f(ph.rgb, 0x23);
    Pool pool;
    Engine en(pool.h, f, ph.f.pts, 95);
    const QPOINT* P = ph.f.pts;
    QPOINT S[6];
    // mode 2 (the 95-point outline): L0..L5 as they are
    ASSERT_EQ(QFM_BuildLipShape(en.e, S), 0);
    EXPECT_EQ(S[4].y, P[89].y);
    EXPECT_EQ(S[5].y, P[93].y);
    // mode 1: S4 and S5 meet at the middle of L1 and L3
    QPOINT four[4] = {P[75], P[78], P[81], P[84]};
    QFM_POINTLIST a = {four, 4}, none = {nullptr, 0};
    ASSERT_EQ(QFM_SetLipKeyPts(en.e, &a, &none, 1), 0);
    ASSERT_EQ(QFM_BuildLipShape(en.e, S), 0);
    EXPECT_EQ(S[4].x, S[5].x);
    EXPECT_EQ(S[4].y, (P[78].y + P[84].y) / 2);
    QFM_SetLipStickIntensity(en.e, 70);
    EXPECT_EQ(QFM_LipStick(en.e, &f.img), 0);
    // mode 3: corners and tops from the contours, S3 the lowest outer curve point
    QPOINT outer[7] = {P[75], P[77], P[78], P[79], P[81], P[83], P[85]};
    QPOINT inner[7] = {P[87], P[88], P[89], P[90], P[91], P[92], P[94]};
    QFM_POINTLIST o = {outer, 7}, in = {inner, 7};
    ASSERT_EQ(QFM_SetLipKeyPts(en.e, &o, &in, 3), 0);
    ASSERT_EQ(QFM_BuildLipShape(en.e, S), 0);
    EXPECT_EQ(S[0].x, P[75].x);
    EXPECT_EQ(S[2].x, P[81].x);
    EXPECT_GE(S[3].y, P[83].y - 1);  // at least as low as the contour's lower points
    EXPECT_GT(S[5].y, S[4].y - 6);
    QFM_SetLipGlossIntensity(en.e, 60);
    EXPECT_EQ(QFM_LipStick(en.e, &f.img), 0);
    // smooth alone builds the mask and the shape and draws nothing
    Frame g(ph.rgb, 0x23);
    Engine en2(pool.h, g, ph.f.pts, 95);
    QFM_SetLipSmoothIntensity(en2.e, 50);
    EXPECT_EQ(QFM_LipStick(en2.e, &g.img), 0);
    EXPECT_TRUE(g == Frame(ph.rgb, 0x23));
}

// Coincident or collinear eye and brow points span no triangle: the
// placement is refused, nothing is allocated for it.
TEST(MakeupRenderers, DegeneratePoints)
{
    const Photo& ph = Astronaut();
    const Frame base(ph.rgb, 0x23);
    QPOINT pts[95];
    for (int i = 0; i < 95; ++i) pts[i] = ph.f.pts[i];
    for (int i = 19; i <= 62; ++i) pts[i] = QPOINT{200, 100};  // brows and eyes in one point
    for (const char* name : {"eye line", "eyelash", "eye shadow", "eyebrow"}) {
        int32_t rc;
        int64_t leaked;
        const Frame out = Render(render::ByName(name), base, pts, 100, &rc, &leaked);
        EXPECT_TRUE(rc == 0 || rc == QFM_ERR_POINTCOUNT || rc == QFM_ERR_NOMEM) << name << " " << rc;
        EXPECT_NE(rc, QFM_ERR_NOMEM) << name;
        EXPECT_EQ(leaked, 0) << name;
    }
}

// Models that are present but have nothing to draw, or need another model.
TEST(MakeupRenderers, ModelEdgeCases)
{
    const Photo& ph = Astronaut();
    Pool pool;
    {  // an all-white lash model draws nothing
        Frame f(ph.rgb, 0x23);
        Engine en(pool.h, f, ph.f.pts, 95);
        std::vector<uint8_t> white(64 * 32, 255);
        QPOINT a[3] = {{4, 20}, {32, 8}, {60, 20}};
        QFM_MODEL m{};
        m.u32Format = 0x11;
        m.i32Width = 64;
        m.i32Height = 32;
        m.ppu8Plane[0] = white.data();
        m.pi32Pitch[0] = 64;
        m.pAnchors = a;
        m.i32AnchorCount = 3;
        ASSERT_EQ(QFM_SetUpperEyeLashModel(en.e, &m), 0);
        QFM_SetEyeLashIntensity(en.e, 100);
        EXPECT_EQ(QFM_EyeLash(en.e, &f.img), 0);
        EXPECT_TRUE(f == Frame(ph.rgb, 0x23));
    }
    {  // a two-anchor shadow is completed from the eye-region model, or refused without it
        Frame f(ph.rgb, 0x23);
        Engine en(pool.h, f, ph.f.pts, 95);
        QFM_MODEL sh;
        QFM_GetModel(en.e, QFM_KIND_SHADOW, &sh);
        QPOINT corners[2] = {sh.pAnchors[0], sh.pAnchors[2]};
        sh.u32Format = 0x11;
        sh.pAnchors = corners;
        sh.i32AnchorCount = 2;
        ASSERT_EQ(QFM_SetEyeShadowModel(en.e, &sh), 0);
        QFM_SetEyeShadowIntensity(en.e, 80);
        EXPECT_EQ(QFM_EyeShadow(en.e, &f.img), 0);
        EXPECT_FALSE(f == Frame(ph.rgb, 0x23));
        QFM_MODEL empty{};
        QFM_SetModel(en.e, QFM_KIND_EYEREGION, &empty);
        EXPECT_EQ(QFM_EyeShadow(en.e, &f.img), QFM_ERR_NO_EYEMODEL);
        sh.i32AnchorCount = 3;
        EXPECT_EQ(QFM_SetEyeShadowModel(en.e, &sh), QFM_ERR_POINTCOUNT);
    }
    {  // without a gloss model the gloss is skipped and the colour still drawn
        Frame f(ph.rgb, 0x23);
        Engine en(pool.h, f, ph.f.pts, 95);
        QFM_MODEL empty{};
        QFM_SetModel(en.e, QFM_KIND_GLOSS, &empty);
        QFM_SetLipGlossIntensity(en.e, 80);
        QFM_SetLipStickIntensity(en.e, 80);
        EXPECT_EQ(QFM_LipStick(en.e, &f.img), 0);
        EXPECT_FALSE(f == Frame(ph.rgb, 0x23));
    }
    EXPECT_EQ(pool.InUse(), 0);
}

// The eyebrow's two levels: the reshaping level alone thins the brow without
// colour, the colour weight alone colours without reshaping.
TEST(MakeupRenderers, BrowReshapeAndColourApart)
{
    const Photo& ph = Astronaut();
    const Frame base(ph.rgb, 0x23);
    struct Case {
        int reshape, colour;
    };
    std::vector<Frame> outs;
    for (const Case& c : {Case{0, 40}, Case{50, 0}, Case{50, 40}}) {
        const Renderer r = {"eyebrow",
                            [c](QFM_ENGINE* e, int) {
                                QFM_SetEyeBrowColor(e, 0x000000);
                                QFM_SetEyebrowIntensity(e, c.reshape);
                                QFM_SetEyebrowThickness(e, c.colour);
                            },
                            QFM_Eyebrow};
        int32_t rc;
        outs.push_back(Render(r, base, ph.f.pts, 0, &rc));
        EXPECT_EQ(rc, 0);
        EXPECT_FALSE(outs.back() == base) << c.reshape << " " << c.colour;
    }
    // colour alone only darkens (multiply), reshaping alone only brightens
    int darker = 0, brighter = 0;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            int y0, u0, v0, y1, u1, v1, y2, u2, v2;
            base.At(x, y, y0, u0, v0);
            outs[0].At(x, y, y1, u1, v1);
            outs[1].At(x, y, y2, u2, v2);
            darker += y1 > y0;
            brighter += y2 < y0;
        }
    EXPECT_EQ(darker, 0);
    EXPECT_EQ(brighter, 0);
    EXPECT_FALSE(outs[2] == outs[0]);
    EXPECT_FALSE(outs[2] == outs[1]);
}

// On a real brow the thinning keeps the brow under the drawn one: inside the
// outline of the first brow (points 19..28) few pixels get lighter, and the
// forehead above it is not dragged into streaks.
TEST(MakeupRenderers, BrowThinningKeepsTheRealBrow)
{
    const Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs the photo";
    const Frame base(ph.rgb, 0x23);
    const Renderer r = {"eyebrow",
                        [](QFM_ENGINE* e, int) {
                            QFM_SetEyebrowIntensity(e, 60);
                            QFM_SetEyebrowThickness(e, 0);
                        },
                        QFM_Eyebrow};
    int32_t rc;
    const Frame out = Render(r, base, ph.f.pts, 0, &rc);
    ASSERT_EQ(rc, 0);
    const QPOINT* P = ph.f.pts;
    std::vector<testimg::FP> brow, above;
    for (int i = 19; i <= 28; ++i) brow.push_back({(double)P[i].x, (double)P[i].y});
    // a band as tall as the brow, above its upper edge (points 19..24) by two pixels
    const int tall = std::max(4, (P[26].y + P[27].y - P[21].y - P[22].y) / 2);
    for (int i = 19; i <= 24; ++i) above.push_back({(double)P[i].x, (double)P[i].y - 2});
    for (int i = 24; i >= 19; --i) above.push_back({(double)P[i].x, (double)P[i].y - 2 - tall});
    int inBrow = 0, lighter = 0, worstAbove = 0;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            int y0, u0, v0, y1, u1, v1;
            base.At(x, y, y0, u0, v0);
            out.At(x, y, y1, u1, v1);
            if (testimg::InPolygon(brow, x, y)) {
                ++inBrow;
                lighter += y1 - y0 > 12;
            } else if (testimg::InPolygon(above, x, y)) {
                worstAbove = std::max(worstAbove, std::abs(y1 - y0));
            }
        }
    ASSERT_GT(inBrow, 50);
    std::printf("brow %d lighter %d worst above %d\n", inBrow, lighter, worstAbove);
    EXPECT_LT(lighter * 100, inBrow * 10);
    EXPECT_LE(worstAbove, 8);
}

// A drawn face whose brows sit high over the eyes, with, in the band between
// each brow and its eye that the thinning reaches, either a glasses frame (a
// dark bar across the brow's whole width, lens highlights under it) or
// stray hairs (short dark dashes): the eyebrow at 100 leaves the frame and
// the lens as they were (no pixel of them lighter or darker by more than 6
// levels) and still lightens most of the stray hairs. The thinning took the
// frame for stray hair and pulled the lens over it: the bar under a brow
// broke up.
TEST(MakeupRenderers, BrowThinningLeavesAGlassesFrameUnderTheBrowAlone)
{
    const double s = 4.0;
    for (const bool frame : {true, false}) {
        face::Face f = face::Scaled(400, 380, s);
        for (int i = 19; i <= 38; ++i) f.pts[i].y -= (int)(10 * s);
        testimg::Rgb pic = face::Draw(f, 800, 760);
        // unscaled rows (the astronaut's layout) to image rows
        auto row = [&](double y) { return (int)std::lround(380 + (y - 125) * s); };
        std::vector<std::pair<int, int>> marked;  // the frame's or the hairs' pixels
        std::vector<std::pair<int, int>> lens;    // the lens highlights
        for (int b0 : {19, 29}) {
            const int x0 = f.pts[b0].x < f.pts[b0 + 5].x ? f.pts[b0].x : f.pts[b0 + 5].x;
            const int x1 = f.pts[b0].x < f.pts[b0 + 5].x ? f.pts[b0 + 5].x : f.pts[b0].x;
            const int w = x1 - x0;
            for (int x = x0 - w / 5; x <= x1 + w / 5; ++x) {
                if (frame) {
                    for (int y = row(86); y < row(87); ++y) {
                        uint8_t* p = pic.at(x, y);
                        p[0] = 25, p[1] = 22, p[2] = 24;
                        marked.push_back({x, y});
                    }
                    if (x > x0 + w / 4 && x < x1 - w / 4)
                        for (int y = row(88); y < row(88.5); ++y) {
                            uint8_t* p = pic.at(x, y);
                            p[0] = 250, p[1] = 250, p[2] = 250;
                            lens.push_back({x, y});
                        }
                } else if ((x - x0) % 10 < 3) {  // dashes three pixels wide, seven apart
                    for (int y = row(86); y < row(87); ++y) {
                        uint8_t* p = pic.at(x, y);
                        p[0] = 60, p[1] = 40, p[2] = 30;
                        marked.push_back({x, y});
                    }
                }
            }
        }
        const Frame base(pic, 0x23);
        int32_t rc;
        const Frame out = Render(render::ByName("eyebrow"), base, f.pts, 100, &rc);
        ASSERT_EQ(rc, 0);
        auto change = [&](const std::pair<int, int>& q) {
            int y0, u0, v0, y1, u1, v1;
            base.At(q.first, q.second, y0, u0, v0);
            out.At(q.first, q.second, y1, u1, v1);
            return std::max({std::abs(y1 - y0), std::abs(u1 - u0), std::abs(v1 - v0)});
        };
        int moved = 0, lighter = 0, worst = 0;
        for (const auto& q : marked) {
            const int c = change(q);
            moved += c > 6;
            worst = std::max(worst, c);
            int y0, u0, v0, y1, u1, v1;
            base.At(q.first, q.second, y0, u0, v0);
            out.At(q.first, q.second, y1, u1, v1);
            lighter += y1 - y0 > 12;
        }
        int lensMoved = 0;
        for (const auto& q : lens) lensMoved += change(q) > 6;
        std::printf("%s: %d of %d pixels changed by more than 6 levels (at most %d), %d lighter by more than 12; "
                    "lens %d of %zu\n",
                    frame ? "frame" : "stray hairs", moved, (int)marked.size(), worst, lighter, lensMoved, lens.size());
        if (frame) {
            EXPECT_EQ(moved, 0) << "the frame";
            EXPECT_EQ(lensMoved, 0) << "the lens";
        } else {
            EXPECT_GT(lighter * 2, (int)marked.size()) << "stray hairs left";
        }
    }
}

// The 16-point outline gives cheek points: blush draws without eye points.
TEST(MakeupRenderers, BlushFromSixteenPoints)
{
    const Photo& ph = Astronaut();
    Frame f(ph.rgb, 0x23);
    const QPOINT* P = ph.f.pts;
    const QPOINT p16[16] = {P[39], P[19], P[24], P[45], P[51], P[29], P[34], P[57],
                            P[75], P[78], P[81], P[84], P[3],  P[15], P[9],  P[69]};
    Pool pool;
    {
        Engine en(pool.h, f, p16, 16);
        QFM_SetBlushIntensity(en.e, 70);
        EXPECT_EQ(QFM_Blush(en.e, &f.img), 0);
    }
    EXPECT_FALSE(f == Frame(ph.rgb, 0x23));
    EXPECT_EQ(pool.InUse(), 0);
}

// Random faces and random (valid) models on a small image: whatever the
// geometry, nothing is read or written outside the buffers (ASan in the
// sanitize build), every call ends with a code and the pool returns to its start.
TEST(MakeupRenderers, RandomGeometry)
{
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % (uint32_t)n);
    };
    const face::Face f0 = face::Scaled(64, 64, 0.6);
    const testimg::Rgb rgb = face::Draw(f0, 128, 96);
    std::vector<uint8_t> planes(4 * 40 * 30), colour(40 * 30 * 3);
    for (auto& v : planes) v = (uint8_t)rnd(256);
    for (auto& v : colour) v = (uint8_t)rnd(256);
    for (int round = 0; round < 40; ++round) {
        QPOINT pts[95];
        for (int i = 0; i < 95; ++i) {
            // the face, jittered, or points anywhere around the image
            pts[i] = round % 3 == 0 ? QPOINT{rnd(200) - 40, rnd(180) - 40}
                                    : QPOINT{f0.pts[i].x + rnd(9) - 4, f0.pts[i].y + rnd(9) - 4};
        }
        Frame f(rgb, round % 2 ? 0x23u : 0x223u);
        Pool pool(4 << 20);
        {
            Engine en(pool.h, f, pts, 95);
            QPOINT anchors[6];
            for (QPOINT& a : anchors) a = QPOINT{rnd(40), rnd(30)};
            QFM_MODEL m{};
            m.i32Width = 40;
            m.i32Height = 30;
            m.pAnchors = anchors;
            const int kind = rnd(6);
            if (kind == 0) {  // blush of 1..3 planes, or colour
                const int n = 1 + rnd(3);
                m.u32Format = 0x10 + n;
                for (int i = 0; i < n; ++i) {
                    m.ppu8Plane[i] = planes.data() + i * 1200;
                    m.pi32Pitch[i] = 40;
                }
                if (rnd(2)) {
                    m.u32Format = 0x33;
                    m.ppu8Plane[0] = colour.data();
                    m.pi32Pitch[0] = 120;
                    for (int i = 1; i < 4; ++i) m.ppu8Plane[i] = nullptr;
                }
                m.i32AnchorCount = 3;
                QFM_SetBlushModel(en.e, &m);
                const int32_t cols[3] = {0x2020E0, 0x20E020, 0xE02020};
                QFM_SetBlushMultiColor(en.e, cols, m.u32Format == 0x33 ? 1 : n);
            } else {
                m.u32Format = 0x11;
                m.ppu8Plane[0] = planes.data();
                m.pi32Pitch[0] = 40;
                m.i32AnchorCount = 3;
                if (kind == 1) QFM_SetUpperEyeLashModel(en.e, &m);
                if (kind == 2) QFM_SetUpperEyeLineModel(en.e, &m);
                if (kind == 3) QFM_SetEyeBrowModel(en.e, &m);
                if (kind == 4) {
                    m.i32AnchorCount = 4;
                    QFM_SetEyeShadowModel(en.e, &m);
                }
                if (kind == 5) {
                    m.u32Format = 0x33;
                    m.ppu8Plane[0] = colour.data();
                    m.pi32Pitch[0] = 120;
                    m.i32AnchorCount = 6;
                    QFM_SetLipTattoosModel(en.e, &m);
                }
            }
            for (const Renderer& r : render::Renderers()) {
                Engine::AllOff(en.e);
                if (std::string(r.name) == "lip tattoo") {
                    QFM_SetLipTattoosIntensity(en.e, 30 + rnd(70));  // keeps the random model when set
                } else {
                    r.set(en.e, 1 + rnd(100));
                }
                const int32_t rc = r.run(en.e, &f.img);
                EXPECT_LE(rc, 0) << r.name;
            }
        }
        EXPECT_EQ(pool.InUse(), 0) << round;
    }
}

}  // namespace

namespace {

// The astronaut three times as large (a 270-pixel face, where the drawing of
// the models shows): the photo scaled bilinearly, its hand-placed points and
// polygons with it.
struct BigFace {
    testimg::Rgb rgb;
    QPOINT pts[95];
    std::vector<testimg::FP> lips, opening, upper[2], lower[2];
    double eyeWidth[2];
};

const BigFace& BigAstronaut()
{
    static const BigFace b = [] {
        const Photo& ph = Astronaut();
        BigFace f;
        const int k = 3;
        f.rgb.w = ph.rgb.w * k;
        f.rgb.h = ph.rgb.h * k;
        f.rgb.px.resize((size_t)f.rgb.w * f.rgb.h * 3);
        for (int y = 0; y < f.rgb.h; ++y)
            for (int x = 0; x < f.rgb.w; ++x) {
                const double sx = std::min((x + 0.5) / k - 0.5, ph.rgb.w - 1.001);
                const double sy = std::min((y + 0.5) / k - 0.5, ph.rgb.h - 1.001);
                const int x0 = std::max(0, (int)sx), y0 = std::max(0, (int)sy);
                const double fx = std::max(0.0, sx - x0), fy = std::max(0.0, sy - y0);
                for (int c = 0; c < 3; ++c) {
                    const double v = (1 - fy) * ((1 - fx) * ph.rgb.at(x0, y0)[c] + fx * ph.rgb.at(x0 + 1, y0)[c]) +
                                     fy * ((1 - fx) * ph.rgb.at(x0, y0 + 1)[c] + fx * ph.rgb.at(x0 + 1, y0 + 1)[c]);
                    f.rgb.at(x, y)[c] = (uint8_t)std::lround(v);
                }
            }
        for (int i = 0; i < 95; ++i) f.pts[i] = QPOINT{ph.f.pts[i].x * k + 1, ph.f.pts[i].y * k + 1};
        for (const auto& p : ph.f.lips) f.lips.push_back({p.x * k + 1, p.y * k + 1});
        for (int i = 87; i <= 94; ++i) f.opening.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
        for (int e = 0; e < 2; ++e) {
            const int b0 = e == 0 ? 39 : 51;
            for (int i = 0; i <= 6; ++i) f.upper[e].push_back({(double)f.pts[b0 + i].x, (double)f.pts[b0 + i].y});
            for (int i = 6; i <= 12; ++i) {
                const QPOINT& p = f.pts[i == 12 ? b0 : b0 + i];
                f.lower[e].push_back({(double)p.x, (double)p.y});
            }
            f.eyeWidth[e] = std::hypot(f.pts[b0 + 6].x - f.pts[b0].x, f.pts[b0 + 6].y - f.pts[b0].y);
        }
        return f;
    }();
    return b;
}

// Distance to an open polyline.
double PolylineDistance(const std::vector<testimg::FP>& line, double x, double y)
{
    double best = 1e9;
    for (size_t i = 1; i < line.size(); ++i) {
        const std::vector<testimg::FP> seg = {line[i - 1], line[i]};
        best = std::min(best, Distance(seg, x, y));
    }
    return best;
}

}  // namespace

// Lipstick on a large face: at least 90 % of the lips (outside the mouth
// opening) take the colour, and under 5 % of the changed pixels lie outside
// the lips (2 pixels of soft edge allowed).
TEST(MakeupRenderers, LipstickCoversTheLipsOfALargeFace)
{
    const BigFace& b = BigAstronaut();
    // the lips painted a lip tone with some shading (a swatch that shows the
    // colour's share plainly)
    testimg::Rgb swatch = b.rgb;
    for (int y = 0; y < swatch.h; ++y)
        for (int x = 0; x < swatch.w; ++x)
            if (testimg::InPolygon(b.lips, x + 0.5, y + 0.5) && !testimg::InPolygon(b.opening, x + 0.5, y + 0.5)) {
                const int s = (int)std::lround(12 * std::sin(x * 0.21) * std::cos(y * 0.17));
                uint8_t* p = swatch.at(x, y);
                p[0] = (uint8_t)(170 + s);
                p[1] = (uint8_t)(90 + s);
                p[2] = (uint8_t)(100 + s);
            }
    const Frame base(swatch, 0x23);
    const Renderer& lip = AppLipstick();
    int32_t rc;
    const Frame out = Render(lip, base, b.pts, 70, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    int lips = 0, coloured = 0, changed = 0, outside = 0;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const bool inLips = testimg::InPolygon(b.lips, px, py);
            const bool lipPixel = inLips && !testimg::InPolygon(b.opening, px, py);
            const int v = d[(size_t)y * base.w + x];
            lips += lipPixel;
            coloured += lipPixel && v >= 6;
            if (v >= 6) {
                ++changed;
                if (!inLips && Distance(b.lips, px, py) > 2) ++outside;
            }
        }
    EXPECT_GE(coloured, lips * 90 / 100) << coloured << " of " << lips << " lip pixels coloured";
    // At 70 the colour is 70 % of the way: the lips' chroma moves by about
    // that share towards the colour's (an adaptive boost and a pair's chroma
    // blended twice made it nearly opaque), and the lips keep their shading.
    const uint32_t c = QFM_ColorToYCbCr(0x5032C8);
    const int crc = c & 0xFF;
    double moved = 0, room = 0, sd0 = 0, sd1 = 0, m0 = 0, m1 = 0;
    int n = 0;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            if (!testimg::InPolygon(b.lips, px, py) || testimg::InPolygon(b.opening, px, py) ||
                Distance(b.lips, px, py) < 4)
                continue;
            int y0, u0, v0, y1, u1, v1;
            base.At(x, y, y0, u0, v0);
            out.At(x, y, y1, u1, v1);
            moved += v1 - v0;
            room += crc - v0;
            m0 += y0, m1 += y1, sd0 += y0 * y0, sd1 += y1 * y1;
            ++n;
        }
    ASSERT_GT(n, 100);
    const double share = moved / room;
    EXPECT_GT(share, 0.5);  // 0.63 with the lip mask's soft edge
    EXPECT_LT(share, 0.68) << "the colour's share of the chroma";
    m0 /= n, m1 /= n;
    const double s0 = std::sqrt(sd0 / n - m0 * m0), s1 = std::sqrt(sd1 / n - m1 * m1);
    EXPECT_GT(s1, 0.8 * s0) << "luma spread of the lips before " << s0 << ", after " << s1;
    EXPECT_LT(outside, changed * 5 / 100) << outside << " of " << changed << " changed pixels outside the lips";
}

// Eye line and lashes on a large face: their pixels lie in a band along the
// upper lash line (nearer the upper lid than the lower, within 0.3 of the
// eye's width of it); only when the lower parts are asked for do pixels
// follow the lower lid too.
TEST(MakeupRenderers, LinerAndLashesFollowTheLashLine)
{
    const BigFace& b = BigAstronaut();
    const Frame base(b.rgb, 0x23);
    for (const char* name : {"eye line", "eyelash"})
        for (int lower : {0, 1}) {
            const Renderer r = {name,
                                [name, lower](QFM_ENGINE* e, int l) {
                                    render::ByName(name).set(e, l);
                                    QFM_EnableLowerEyeLine(e, lower);
                                    QFM_EnableLowerEyeLash(e, lower);
                                },
                                render::ByName(name).run};
            int32_t rc;
            const Frame out = Render(r, base, b.pts, 100, &rc);
            ASSERT_EQ(rc, 0) << name;
            const std::vector<int> d = Change(base, out);
            int changed = 0, astray = 0, belowLid = 0;
            for (int y = 0; y < base.h; ++y)
                for (int x = 0; x < base.w; ++x) {
                    if (d[(size_t)y * base.w + x] < 12) continue;
                    ++changed;
                    const double px = x + 0.5, py = y + 0.5;
                    bool ok = false;
                    for (int e = 0; e < 2 && !ok; ++e) {
                        const double dU = PolylineDistance(b.upper[e], px, py);
                        const double dL = PolylineDistance(b.lower[e], px, py);
                        const double W = b.eyeWidth[e];
                        if (dU <= 0.3 * W && dU <= dL + 1) ok = true;
                        if (dL < dU - 1 && dL <= 0.2 * W) {
                            if (lower)
                                ok = true;
                            else
                                ++belowLid;
                        }
                    }
                    astray += !ok;
                }
            EXPECT_GT(changed, 50) << name;
            // Past the outer corner only a wing rising outwards is drawn (a line
            // running on flat past the corner crossed the wing in an X).
            int flat = 0;
            for (int e = 0; e < 2; ++e) {
                const QPOINT o = b.pts[e == 0 ? 39 : 57], in = b.pts[e == 0 ? 45 : 51];
                const double L = std::hypot(o.x - in.x, o.y - in.y), ux = (o.x - in.x) / L, uy = (o.y - in.y) / L;
                // unit normal pointing down (of the two normals (-uy, ux) and (uy, -ux), the one with y > 0)
                const double nx = ux > 0 ? -uy : uy, ny = ux > 0 ? ux : -ux;
                for (int y = 0; y < base.h; ++y)
                    for (int x = 0; x < base.w; ++x) {
                        if (d[(size_t)y * base.w + x] < 12) continue;
                        const double dx = x + 0.5 - o.x, dy = y + 0.5 - o.y;
                        const double along = dx * ux + dy * uy, up = -(dx * nx + dy * ny);
                        if (along > 2 && along < 0.3 * L && up < 0.5 * along - 1) ++flat;
                    }
            }
            EXPECT_LE(flat, 3) << name << " lower " << lower << ": " << flat << " pixels past the outer corner";
            EXPECT_LE(astray, changed * 3 / 100) << name << " lower " << lower << ": " << astray << " of " << changed;
            if (!lower) {
                EXPECT_EQ(belowLid, 0) << name;
            }
        }
}

// The shadow's lower edge on a large eye fades in over the lash line (a
// twentieth of the eye's width) instead of starting at full strength on the
// upper lid: on a drawn face of one flat skin tone, where the tint's change
// follows its mask alone, the shadow within a pixel over the lid is under
// seven tenths as strong as a tenth of an eye's width above it (it was as
// strong: a hard slab edge with a step where the lid bends up at the
// corner), and nothing lands inside the opening.
TEST(MakeupRenderers, EyeShadowFadesInOverTheLashLine)
{
    const BigFace& b = BigAstronaut();
    testimg::Rgb flat = b.rgb;
    for (size_t i = 0; i < flat.px.size(); i += 3) flat.px[i] = 210, flat.px[i + 1] = 170, flat.px[i + 2] = 150;
    const Frame base(flat, 0x23);
    int32_t rc;
    const Frame out = Render(render::ByName("eye shadow"), base, b.pts, 100, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    for (int e = 0; e < 2; ++e) {
        std::vector<testimg::FP> opening = b.upper[e];
        opening.insert(opening.end(), b.lower[e].begin() + 1, b.lower[e].end() - 1);
        const QPOINT c0 = b.pts[e == 0 ? 39 : 51], c1 = b.pts[e == 0 ? 45 : 57];
        const double W = b.eyeWidth[e], ux = (c1.x - c0.x) / W, uy = (c1.y - c0.y) / W;
        double lid = 0, above = 0;
        int nLid = 0, nAbove = 0, inside = 0;
        for (int y = 0; y < base.h; ++y)
            for (int x = 0; x < base.w; ++x) {
                const double px = x + 0.5, py = y + 0.5, along = ((px - c0.x) * ux + (py - c0.y) * uy) / W;
                const int v = d[(size_t)y * base.w + x];
                if (testimg::InPolygon(opening, px, py)) {
                    inside += Distance(opening, px, py) > 1 && v > 4;
                    continue;
                }
                // over the middle of the lid, away from the corners
                if (along < 0.2 || along > 0.8) continue;
                const double dU = PolylineDistance(b.upper[e], px, py);
                if (dU >= PolylineDistance(b.lower[e], px, py)) continue;
                if (dU < 1.0) lid += v, ++nLid;
                if (dU > 0.1 * W && dU < 0.15 * W) above += v, ++nAbove;
            }
        ASSERT_GT(nLid, 10) << e;
        ASSERT_GT(nAbove, 10) << e;
        lid /= nLid;
        above /= nAbove;
        std::printf("eye %d: change %.1f within a pixel over the lid, %.1f a tenth of the width above\n", e, lid,
                    above);
        EXPECT_GT(above, 12) << e;
        EXPECT_LT(lid, 0.7 * above) << e;
        EXPECT_EQ(inside, 0) << e;
    }
}

// The eye shadow fades out at the eye's outer end rather than stopping in a
// straight edge across the lid: on a drawn face of one flat skin tone, in a
// band that follows the upper lid (a twentieth to a fifth of the
// eye's width over it, round the outer corner), the change along the corner
// line falls from four fifths of its strongest to a fifth over at least an
// eighth of the eye's width (the art's own end did it in 0.075, a cut at
// the corner in 0.025, the fade in 0.15-0.175), and nothing is coloured a
// fifth of the width past the outer corner (towards the temple).
TEST(MakeupRenderers, EyeShadowFadesOutAtTheOuterEnd)
{
    const BigFace& b = BigAstronaut();
    testimg::Rgb flat = b.rgb;
    for (size_t i = 0; i < flat.px.size(); i += 3) flat.px[i] = 210, flat.px[i + 1] = 170, flat.px[i + 2] = 150;
    const Frame base(flat, 0x23);
    int32_t rc;
    const Frame out = Render(render::ByName("eye shadow"), base, b.pts, 100, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    const QPOINT mid0 = b.pts[42], mid1 = b.pts[54];
    for (int e = 0; e < 2; ++e) {
        // the outer corner: the one further from the other eye
        QPOINT c0 = b.pts[e == 0 ? 39 : 51], c1 = b.pts[e == 0 ? 45 : 57];
        const QPOINT other = e == 0 ? mid1 : mid0;
        if (std::hypot(c0.x - other.x, c0.y - other.y) < std::hypot(c1.x - other.x, c1.y - other.y)) std::swap(c0, c1);
        const double W = b.eyeWidth[e], ux = (c0.x - c1.x) / W, uy = (c0.y - c1.y) / W;
        // up: away from the lower lid's middle
        const testimg::FP low = b.lower[e][3];
        double nx = -uy, ny = ux;
        if ((low.x - c0.x) * nx + (low.y - c0.y) * ny > 0) nx = -nx, ny = -ny;
        const int bins = 40;  // from half the width inside the outer corner to half past it
        std::vector<double> sum(bins, 0.0);
        std::vector<int> n(bins, 0);
        int past = 0;
        for (int y = 0; y < base.h; ++y)
            for (int x = 0; x < base.w; ++x) {
                const double px = x + 0.5 - c0.x, py = y + 0.5 - c0.y;
                const double s = (px * ux + py * uy) / W, h = (px * nx + py * ny) / W;
                const int v = d[(size_t)y * base.w + x];
                if (s > 0.2 && h > -0.1 && h < 0.6) past += v > 4;
                if (s < -0.5 || s >= 0.5 || h < 0) continue;
                const double dU = PolylineDistance(b.upper[e], x + 0.5, y + 0.5) / W;
                if (dU < 0.05 || dU > 0.2 || dU > PolylineDistance(b.lower[e], x + 0.5, y + 0.5) / W) continue;
                const int k = (int)((s + 0.5) * bins);
                sum[k] += v, ++n[k];
            }
        double top = 0;
        for (int k = 0; k < bins; ++k)
            if (n[k] > 0) top = std::max(top, sum[k] / n[k]);
        ASSERT_GT(top, 20) << e;
        // outwards: the last bin at four fifths of the strongest, then the first at a fifth
        int k80 = -1, k20 = -1;
        for (int k = 0; k < bins; ++k)
            if (n[k] > 0 && sum[k] / n[k] >= 0.8 * top) k80 = k;
        for (int k = k80 + 1; k < bins && k20 < 0; ++k)
            if (n[k] == 0 || sum[k] / n[k] <= 0.2 * top) k20 = k;
        ASSERT_GE(k80, 0) << e;
        ASSERT_GE(k20, 0) << e;
        const double fade = (k20 - k80) / (double)bins;
        std::printf("eye %d: strongest change %.1f, falls from 80 %% to 20 %% over %.3f of the width\n", e, top, fade);
        EXPECT_GE(fade, 0.125) << e;
        EXPECT_EQ(past, 0) << e;
    }
}

// A closed mouth: the lipstick covers the whole mouth, the line between the
// lips included (the opening the inner lip points outline is lip there, not
// teeth); with the mouth open the opening stays clear (but for the rim
// where the drawn lips and the lip model differ). A shut mouth whose lower lip
// is paler and less red than the skin around it (as some lips are): that lip
// is coloured, not taken for teeth (the rim that follows the lips' colour
// leaves about a tenth of it).
TEST(MakeupRenderers, LipstickClosesOverAShutMouth)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb shut = face::Draw(f, 640, 640);
    const testimg::Rgb open = shut;
    std::vector<testimg::FP> opening, lowerLip;
    for (int i = 87; i <= 94; ++i) opening.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    // the lower lip: from corner 75 along the outer lower points (86 .. 82) to corner 81, back along the
    // inner lower ones (91, 92 .. 94, 87)
    for (int i : {75, 86, 85, 84, 83, 82, 81, 91, 92, 93, 94, 87})
        lowerLip.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    const uint8_t* lip = open.at((f.pts[78].x + f.pts[89].x) / 2, (f.pts[78].y + f.pts[89].y) / 2);
    for (int y = 0; y < shut.h; ++y)
        for (int x = 0; x < shut.w; ++x)
            if (testimg::InPolygon(opening, x + 0.5, y + 0.5)) std::memcpy(shut.at(x, y), lip, 3);
    testimg::Rgb pale = shut;
    const uint8_t paleLip[3] = {220, 184, 175};
    for (int y = 0; y < pale.h; ++y)
        for (int x = 0; x < pale.w; ++x)
            if (testimg::InPolygon(lowerLip, x + 0.5, y + 0.5)) std::memcpy(pale.at(x, y), paleLip, 3);
    const Renderer& r = AppLipstick();
    for (const testimg::Rgb* pic : {(const testimg::Rgb*)&shut, &open, (const testimg::Rgb*)&pale}) {
        const Frame base(*pic, 0x23);
        int32_t rc;
        const Frame out = Render(r, base, f.pts, 70, &rc);
        ASSERT_EQ(rc, 0);
        const std::vector<int> d = Change(base, out);
        if (pic == &pale) {
            const Coverage c = Cover(d, base.w, base.h, 5, [&](double x, double y) {
                return testimg::InPolygon(lowerLip, x, y) && Distance(lowerLip, x, y) > 2;
            });
            ASSERT_GT(c.pixels, 100);
            EXPECT_GE(c.changed, c.pixels * 80 / 100) << "pale lower lip: " << c.changed << " of " << c.pixels;
            continue;
        }
        const Coverage c = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            return testimg::InPolygon(opening, x, y) && Distance(opening, x, y) > 2;
        });
        ASSERT_GT(c.pixels, 50);
        if (pic == &shut)
            EXPECT_GE(c.changed, c.pixels * 90 / 100) << "shut mouth: " << c.changed << " of " << c.pixels;
        else
            EXPECT_LE(c.changed, c.pixels * 25 / 100) << "open mouth: " << c.changed << " of " << c.pixels;
    }
}

// An open smile: with the 95 points the lipstick and the lip tattoo follow
// the lips alone -- teeth in the opening between the inner lip points stay
// unpainted (but for the soft edge), while the lips around them are coloured;
// with or without the colour-adapted lip mask. Also when the fitted inner
// lower points lie on the teeth (moved up halfway or all the way to the upper
// ones, as fits of open smiles do): the outline then holds teeth, and they
// stay unpainted all the same. (The tattoo, faded by the six-point lip mask,
// was printed onto the teeth.)
TEST(MakeupRenderers, LipstickLeavesTheTeethOfAnOpenMouth)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb pic = face::Draw(f, 640, 640);
    std::vector<testimg::FP> outer, opening;
    for (int i = 75; i <= 86; ++i) outer.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    for (int i = 87; i <= 94; ++i) opening.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    const uint8_t teeth[3] = {236, 232, 218};
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x)
            if (testimg::InPolygon(opening, x + 0.5, y + 0.5)) std::memcpy(pic.at(x, y), teeth, 3);
    const Frame base(pic, 0x23);
    // the inner lower points (92, 93, 94) and the upper ones above them (90, 89, 88)
    const int lower[3] = {92, 93, 94}, upper[3] = {90, 89, 88};
    const struct {
        bool tattoo;
        int adaptive;
        double share;       // of the way from the true inner lower points to the upper ones
        int maxPercent;     // of the teeth pixels painted
        int minLipPercent;  // of the lip pixels changed (the tattoo's pattern leaves some alone)
    } cases[] = {{false, 0, 0.0, 1, 90}, {false, 1, 0.0, 1, 90}, {false, 0, 0.5, 5, 90}, {false, 0, 1.0, 5, 90},
                 {true, 0, 0.0, 1, 50},  {true, 1, 0.0, 1, 50},  {true, 0, 0.5, 5, 50},  {true, 0, 1.0, 5, 50}};
    for (const auto& c : cases) {
        const Renderer tattoo = render::ByName("lip tattoo");
        const Renderer r = c.tattoo ? Renderer{"lip tattoo",
                                               [&c, &tattoo](QFM_ENGINE* e, int l) {
                                                   QFM_EnableAdaptiveLipMask(e, c.adaptive);
                                                   tattoo.set(e, l);
                                               },
                                               QFM_LipTattoos}
                                    : Renderer{"lipstick",
                                               [&c](QFM_ENGINE* e, int l) {
                                                   QFM_EnableAdaptiveLipMask(e, c.adaptive);
                                                   QFM_SetLipStickColor(e, 0x5032C8);
                                                   QFM_SetLipStickIntensity(e, l);
                                               },
                                               QFM_LipStick};
        std::vector<QPOINT> fitted(f.pts, f.pts + 95);
        for (int k = 0; k < 3; ++k)
            fitted[lower[k]].y =
                (int)std::lround(f.pts[lower[k]].y + c.share * (f.pts[upper[k]].y + 1 - f.pts[lower[k]].y));
        int32_t rc;
        const Frame out = Render(r, base, fitted.data(), 70, &rc);
        ASSERT_EQ(rc, 0);
        const std::vector<int> d = Change(base, out);
        const std::string name =
            std::string(r.name) + ", adaptive " + std::to_string(c.adaptive) + ", share " + std::to_string(c.share);
        const Coverage t = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            return testimg::InPolygon(opening, x, y) && Distance(opening, x, y) > 2;
        });
        ASSERT_GT(t.pixels, 50);
        EXPECT_LE(t.changed, t.pixels * c.maxPercent / 100)
            << name << ": " << t.changed << " of " << t.pixels << " teeth pixels painted";
        const Coverage l = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            return testimg::InPolygon(outer, x, y) && !testimg::InPolygon(opening, x, y) && Distance(outer, x, y) > 2 &&
                   Distance(opening, x, y) > 2;
        });
        ASSERT_GT(l.pixels, 100);
        EXPECT_GE(l.changed, l.pixels * c.minLipPercent / 100)
            << name << ": " << l.changed << " of " << l.pixels << " lip pixels coloured";
    }
}

// An open mouth whose fitted inner points lie together (the lower ones fitted
// up under the upper teeth's foot, or the upper ones down on the lower lip):
// the opening reads as a slit and the mouth is coloured whole, but its dark
// inside (the shade and the tongue in it) stays unpainted, the lips around it
// coloured. (Coloured whole, franck_02045's tongue was painted pink.)
TEST(MakeupRenderers, LipstickLeavesTheDarkInsideOfAnOpenMouth)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    const testimg::Rgb pic = face::Draw(f, 640, 640);
    const std::vector<testimg::FP> outer = Polygon(f.pts, 75, 86), opening = Polygon(f.pts, 87, 94);
    const Frame base(pic, 0x23);
    const int lower[3] = {92, 93, 94}, upper[3] = {90, 89, 88};
    for (const bool lowerUp : {true, false}) {
        std::vector<QPOINT> fitted(f.pts, f.pts + 95);
        for (int k = 0; k < 3; ++k) {
            if (lowerUp)
                fitted[lower[k]].y = f.pts[upper[k]].y + 1;
            else
                fitted[upper[k]].y = f.pts[lower[k]].y - 1;
        }
        int32_t rc;
        const Frame out = Render(AppLipstick(), base, fitted.data(), 70, &rc);
        ASSERT_EQ(rc, 0);
        const std::vector<int> d = Change(base, out);
        const char* name = lowerUp ? "lower inner points up" : "upper inner points down";
        const Coverage in = Cover(d, base.w, base.h, 5, Within(opening, 2));
        ASSERT_GT(in.pixels, 50);
        EXPECT_LE(in.changed, in.pixels * 10 / 100)
            << name << ": " << in.changed << " of " << in.pixels << " pixels of the mouth's inside painted";
        const Coverage l = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            return testimg::InPolygon(outer, x, y) && !testimg::InPolygon(opening, x, y) && Distance(outer, x, y) > 2 &&
                   Distance(opening, x, y) > 2;
        });
        ASSERT_GT(l.pixels, 100);
        EXPECT_GE(l.changed, l.pixels * 90 / 100) << name << ": " << l.changed << " of " << l.pixels << " lip pixels";
    }
}

// A mouth corner point fitted past the lips' end, on a shaded crease running
// on from the corner (redder than the skin, far less red than the lips): the
// colour ends with the lips instead of running out along the crease to the
// point in a tail (jesper_2's right corner), on either side of the mouth.
TEST(MakeupRenderers, LipstickEndsAtTheLipsCornerUnderAPointOnACrease)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    for (const int corner : {75, 81}) {
        testimg::Rgb pic = face::Draw(f, 640, 640);
        const int out = corner == 81 ? 1 : -1, cx = f.pts[corner].x, cy = f.pts[corner].y;
        const uint8_t crease[3] = {200, 130, 110};
        for (int k = 0; k <= 24; ++k)
            for (int dy = -1; dy <= 1; ++dy) std::memcpy(pic.at(cx + out * k, cy + dy), crease, 3);
        std::vector<QPOINT> fitted(f.pts, f.pts + 95);
        fitted[corner].x += out * 12;
        const Frame base(pic, 0x23);
        int32_t rc;
        const Frame after = Render(AppLipstick(), base, fitted.data(), 70, &rc);
        ASSERT_EQ(rc, 0);
        const std::vector<int> d = Change(base, after);
        const Coverage tail = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            const double t = (x - cx) * out;
            return t > 3 && t < 12 && std::fabs(y - cy) < 4;
        });
        ASSERT_GT(tail.pixels, 20);
        EXPECT_LE(tail.changed, tail.pixels / 10)
            << "corner " << corner << ": " << tail.changed << " of " << tail.pixels << " crease pixels painted";
        const std::vector<testimg::FP> lips = Polygon(f.pts, 75, 86), opening = Polygon(f.pts, 87, 94);
        const Coverage lip = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            const double t = (x - cx) * out;
            return t > -18 && t < -4 && testimg::InPolygon(lips, x, y) && Distance(lips, x, y) > 2 &&
                   !testimg::InPolygon(opening, x, y) && Distance(opening, x, y) > 2;
        });
        ASSERT_GT(lip.pixels, 20);
        EXPECT_GE(lip.changed, lip.pixels * 90 / 100)
            << "corner " << corner << ": " << lip.changed << " of " << lip.pixels << " lip pixels by it coloured";
    }
}

// Dark lips on a dim, ruddy face whose outer upper points were fitted on the
// upper lip's lower part: the upper lip's top rows above them are coloured
// too. (Redness in the dark counted in proportion to the light under a luma
// of 80, such lips read no redder than the skin and the outline found no
// edge above the points: a child's upper lip in a dim photo, faceapi_sample5,
// was left bare for 3 to 5 px.)
TEST(MakeupRenderers, LipstickCoversTheTopOfADarkUpperLipOnADimFace)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb pic = face::Draw(f, 640, 640);
    const struct {
        uint8_t from[3], to[3];
    } recolour[] = {{{225, 172, 145}, {100, 55, 35}}, {{190, 75, 85}, {60, 20, 22}}, {{60, 20, 25}, {20, 8, 8}}};
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x)
            for (const auto& c : recolour)
                if (std::memcmp(pic.at(x, y), c.from, 3) == 0) {
                    std::memcpy(pic.at(x, y), c.to, 3);
                    break;
                }
    std::vector<QPOINT> fitted(f.pts, f.pts + 95);
    for (int i = 76; i <= 80; ++i) fitted[i].y += 4;
    const Frame base(pic, 0x23);
    int32_t rc;
    const Frame out = Render(AppLipstick(), base, fitted.data(), 70, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    // the drawn upper lip's rows above the fitted outline (through points 75 .. 81), between 76 and 80
    auto fittedTop = [&](double x) {
        for (int i = 75; i < 81; ++i)
            if (x >= fitted[i].x && x <= fitted[i + 1].x)
                return fitted[i].y +
                       (fitted[i + 1].y - fitted[i].y) * (x - fitted[i].x) / (fitted[i + 1].x - fitted[i].x);
        return -1.0;
    };
    const Coverage top = Cover(d, base.w, base.h, 3, [&](double x, double y) {
        return x > f.pts[76].x && x < f.pts[80].x && testimg::InPolygon(f.lips, x, y) && Distance(f.lips, x, y) > 1 &&
               y < fittedTop(x);
    });
    ASSERT_GT(top.pixels, 30);
    EXPECT_GE(top.changed, top.pixels * 80 / 100) << top.changed << " of " << top.pixels << " top rows coloured";
}

// The eye line drawn on face f with upper lid points 40..44 at the shares
// `at` of the way from corner 39 to corner 45 and heights lid(t); returns the
// number of columns between t0 and t1 whose line's lower edge is more than
// `slack` px from want(t) (a failure is added for each).
int EyeLineColumnsOffLid(face::Face f, const double at[5], const std::function<double(double)>& lid,
                         const std::function<double(double)>& want, double t0, double t1, double slack)
{
    const QPOINT c0 = f.pts[39], c1 = f.pts[45];
    const double W = c1.x - c0.x;
    for (int i = 1; i <= 5; ++i)
        f.pts[39 + i] = QPOINT{(int)std::lround(c0.x + W * at[i - 1]), (int)std::lround(lid(at[i - 1]))};
    const testimg::Rgb pic = face::Draw(f, 1000, 1000);
    const Frame base(pic, 0x23);
    const Renderer r = render::UpperEyeLine();
    int32_t rc;
    const Frame out = Render(r, base, f.pts, 100, &rc);
    EXPECT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    int columns = 0, off = 0;
    for (double t = t0; t <= t1 + 1e-9; t += (t1 - t0) / 28) {
        const int x = (int)std::lround(c0.x + W * t);
        int edge = -1;
        for (int y = base.h - 1; y >= 0 && edge < 0; --y)
            if (d[(size_t)y * base.w + x] >= 24 && std::abs(y - want(t)) < 0.5 * std::abs(W)) edge = y;
        if (edge < 0) {
            ADD_FAILURE() << "no line at column " << x;
            ++off;
            continue;
        }
        ++columns;
        if (std::abs(edge + 0.5 - want(t)) > slack) {
            ++off;
            ADD_FAILURE() << "column " << x << ": line's lower edge at " << edge << ", wanted at " << want(t);
        }
    }
    return off;
}

// A squinting eye whose upper lid peaks near the outer corner and falls
// steeply to the inner one: the eye line's lower edge lies on the lid points
// all along (three anchors alone left it floating above the inner half),
// within 2.5 rows of this drawn lid's straight fall (the lid's curve runs
// flat over its peak, a point, and lies up to 2.3 rows over that fall
// beside it).
TEST(MakeupRenderers, EyeLineSitsOnASquintingLid)
{
    const face::Face f = face::Scaled(400, 300, 6.0);
    const QPOINT c0 = f.pts[39], c1 = f.pts[45];
    const double H = 0.16 * std::abs(c1.x - c0.x);
    auto lidY = [&](double t) {  // 0 at corner 39, 1 at corner 45
        const double chord = c0.y + (c1.y - c0.y) * t;
        const double bump = t < 0.4 ? std::sqrt(t / 0.4) : (1.0 - t) / 0.6;
        return chord - H * bump;
    };
    const double at[5] = {0.12, 0.25, 0.4, 0.62, 0.82};  // the peak at the lid point the anchors use
    EXPECT_EQ(EyeLineColumnsOffLid(f, at, lidY, lidY, 0.15, 0.85, 2.5), 0);
}

// A squint whose outer lid point was left low, at the corners' height, under
// a steep rise to the next: a lid is an arch, so the line rises straight from
// the corner to the second lid point instead of following an S.
TEST(MakeupRenderers, EyeLineArchesOverALowOuterLidPoint)
{
    const face::Face f = face::Scaled(400, 300, 6.0);
    const QPOINT c0 = f.pts[39], c1 = f.pts[45];
    const double H = 0.2 * std::abs(c1.x - c0.x);
    const double at[5] = {0.15, 0.3, 0.5, 0.7, 0.85};
    auto chord = [&](double t) { return c0.y + (c1.y - c0.y) * t; };
    auto arch = [&](double t) { return chord(t) - H * (1 - std::pow(2 * t - 1, 2)); };
    auto lid = [&](double t) { return t < 0.2 ? chord(t) : arch(t); };  // point 40 on the chord
    // the arch from corner 39 to point 41, straight (the S passes 8 px below it)
    auto want = [&](double t) {
        const double y41 = std::lround(arch(0.3));
        return t < 0.3 ? c0.y + (y41 - c0.y) * t / 0.3 : arch(t);
    };
    EXPECT_EQ(EyeLineColumnsOffLid(f, at, lid, want, 0.18, 0.28, 3.0), 0);
}

// Upper lids whose points bend at the middle one (a tent peaking there, and
// a steep rise from the inner corner easing off to a gentle one): the eye
// line's lower edge bends smoothly through it. Its row in each column (to a
// fraction, where the change crosses half the column's strongest) changes
// its slope by at most `most` rows over the three columns on each side of
// the middle point's column (the second difference over steps of three
// columns, within six columns of it) on a 190-px eye. Joined by straight
// lines, the lid points left a corner there the moves onto the lid kept
// (smoothed, they would have moved the line onto the eye): 1.85 rows on the
// tent and 1.1 on the easing rise, where the curve bends by 1.0 and 0.5.
TEST(MakeupRenderers, EyeLineBendsSmoothlyThroughTheMiddleLidPoint)
{
    const struct {
        const char* what;
        double rise[5];  // points 40..44 over the corners' line, in the eye's widths
        double most;
    } cases[] = {{"tent", {0.05, 0.1, 0.15, 0.1, 0.05}, 1.3}, {"easing rise", {0.1, 0.19, 0.27, 0.29, 0.31}, 0.8}};
    for (const auto& c : cases) {
        face::Face f = face::Scaled(450, 450, 10.0);
        const QPOINT c0 = f.pts[39], c1 = f.pts[45];
        const double W = c1.x - c0.x;
        for (int i = 1; i <= 5; ++i) {
            const double t = i / 6.0;
            f.pts[39 + i] =
                QPOINT{(int)std::lround(c0.x + W * t), (int)std::lround(c0.y + (c1.y - c0.y) * t - W * c.rise[i - 1])};
        }
        // plain skin around the eye: only the line changes it
        testimg::Rgb pic = face::Draw(f, 1000, 1000);
        for (int y = f.pts[42].y - (int)(0.4 * W); y <= f.pts[42].y + (int)(0.4 * W); ++y)
            for (int x = c0.x - (int)(0.3 * W); x <= c1.x + (int)(0.3 * W); ++x) {
                uint8_t* px = pic.at(x, y);
                px[0] = 225, px[1] = 172, px[2] = 145;
            }
        const Frame base(pic, 0x23);
        const Renderer r = render::UpperEyeLine();
        int32_t rc;
        const Frame out = Render(r, base, f.pts, 100, &rc);
        ASSERT_EQ(rc, 0);
        const std::vector<int> d = Change(base, out);
        const int mid = f.pts[42].x;
        auto edge = [&](int x) {
            const int near = f.pts[42].y, reach = (int)(0.3 * W);
            int strongest = 0;
            for (int y = near - reach; y <= near + reach; ++y)
                strongest = std::max(strongest, d[(size_t)y * base.w + x]);
            const int half = strongest / 2;
            for (int y = near + reach; y > near - reach; --y) {
                const int v = d[(size_t)y * base.w + x], over = d[(size_t)(y - 1) * base.w + x];
                if (strongest >= 24 && v < half && over >= half) return y - (double)(half - v) / (over - v);
            }
            return -1.0;
        };
        double worst = 0;
        int worstX = mid;
        for (int x = mid - 6; x <= mid + 6; ++x) {
            const double a = edge(x - 3), b = edge(x), e = edge(x + 3);
            ASSERT_TRUE(a >= 0 && b >= 0 && e >= 0) << c.what << ": no line by column " << x;
            if (std::abs(a - 2 * b + e) > worst) worst = std::abs(a - 2 * b + e), worstX = x;
        }
        std::printf("%s over a %.0f-px eye: the line's lower edge bends by %.2f rows at column %d (the point's %d)\n",
                    c.what, W, worst, worstX, mid);
        EXPECT_LE(worst, c.most) << c.what << ": column " << worstX;
    }
}

namespace {

// An open eye on the drawn face at `scale`: a lash line four rows deep along
// the top of the opening over the white (of the colour `lash`, dark lashes
// when none is given), the lid skin over it painted by
// `lid(t, y, top)` (t across the eye from corner 39, top the lash line's top
// row there; false: plain skin), and the five upper lid points `lidRows` under
// the lash line's top. The upper liner alone is drawn at 100; `change` holds
// how much each pixel changed.
struct LashLineEye {
    face::Face f;
    QPOINT c0{}, c1{};
    double W = 0;
    int w = 0;  // the frame's width
    std::vector<int> change;
    double Chord(double t) const { return c0.y + (c1.y - c0.y) * t; }
    double Lash(double t) const { return Chord(t) - 0.12 * W * 4 * t * (1 - t); }  // the lash line's top
    double Low(double t) const { return Chord(t) + 0.16 * W * 4 * t * (1 - t); }
    int At(int x, int y) const { return change[(size_t)y * w + x]; }
};

LashLineEye UpperLineOverALashLine(double scale, int lidRows,
                                   const std::function<bool(double t, int y, double top, int rgb[3])>& lid,
                                   const int lash[3] = nullptr)
{
    static const int kDarkLashes[3] = {40, 30, 25};
    if (!lash) lash = kDarkLashes;
    LashLineEye e;
    e.f = face::Scaled(400, 300, scale);
    e.c0 = e.f.pts[39], e.c1 = e.f.pts[45];
    e.W = e.c1.x - e.c0.x;
    testimg::Rgb pic = face::Draw(e.f, 1000, 1000);
    for (int x = e.c0.x - (int)(0.3 * e.W); x <= e.c1.x + (int)(0.3 * e.W); ++x)
        for (int y = (int)(e.Chord(0.5) - 0.5 * e.W); y <= (int)(e.Chord(0.5) + 0.5 * e.W); ++y) {
            const double t = (x - e.c0.x) / e.W, top = e.Lash(t);
            int c[3] = {225, 172, 145};  // skin
            if (t > 0.02 && t < 0.98) {
                if (y >= top && y < top + 4)
                    c[0] = lash[0], c[1] = lash[1], c[2] = lash[2];  // lashes
                else if (y >= top + 4 && y < e.Low(t))
                    c[0] = 235, c[1] = 235, c[2] = 230;  // white
                else
                    lid(t, y, top, c);
            }
            uint8_t* px = pic.at(x, y);
            px[0] = (uint8_t)c[0], px[1] = (uint8_t)c[1], px[2] = (uint8_t)c[2];
        }
    for (int k = 1; k <= 5; ++k) {
        const double t = k / 6.0;
        const int x = (int)std::lround(e.c0.x + e.W * t);
        e.f.pts[39 + k] = QPOINT{x, (int)std::floor(e.Lash(t)) + lidRows};
        e.f.pts[51 - k] = QPOINT{x, (int)std::lround(e.Low(t))};
    }
    const Frame base(pic, 0x23);
    const Renderer r = {"eye line",
                        [](QFM_ENGINE* eng, int l) {
                            QFM_SetEyeLineIntensity(eng, l);
                            QFM_EnableLowerEyeLine(eng, 0);
                        },
                        QFM_EyeLine};
    int32_t rc;
    const Frame out = Render(r, base, e.f.pts, 100, &rc);
    EXPECT_EQ(rc, 0);
    e.w = base.w;
    e.change = Change(base, out);
    return e;
}

}  // namespace

// An eye narrowed under a fold: a dark lash line along the top of the
// opening, a fainter crease in the lid skin a twelfth of the eye's width above
// it, and the upper lid points on the skin a pixel or two over the lash line.
// The liner's lower edge stays on the lash line all along; it went up onto the
// crease, the first dark edge above the points, and followed it.
TEST(MakeupRenderers, EyeLineStaysOnTheLashLineUnderACrease)
{
    const face::Face f0 = face::Scaled(400, 300, 6.0);
    const int crease = (int)std::lround((f0.pts[45].x - f0.pts[39].x) / 12.0);
    const LashLineEye e = UpperLineOverALashLine(6.0, -2, [&](double t, int y, double top, int c[3]) {
        if (y < top - crease - 2 || y >= top - crease || t <= 0.08 || t >= 0.92) return false;
        c[0] = 150, c[1] = 112, c[2] = 95;  // the fold
        return true;
    });
    for (double t = 0.2; t <= 0.8 + 1e-9; t += 0.6 / 24) {
        const int x = (int)std::lround(e.c0.x + e.W * t), top = (int)std::floor(e.Lash(t));
        int edge = -1;  // the lowest changed row over the lash line
        for (int y = top - 1; y > top - e.W / 4 && edge < 0; --y)
            if (e.At(x, y) >= 24) edge = y;
        EXPECT_GE(edge, top - 4) << "column " << x << ": the line's lower edge at " << edge << ", the lash line at "
                                 << top << ", the crease at " << top - crease;
    }
}

// The same eye under a crease a twelfth of the eye's width over a soft lash
// line (a blurred photo, a smiling eye's lashes hanging over the slit): the
// line is darker than the crease, but not under half the skin's luma; the
// lid points on the skin two pixels over it. From a fifth to four fifths of
// the way across, the liner reaches the lash line (its lowest row, changed
// by 24 levels and more, at most three rows over the line's top: 2 on an eye
// 114 px wide, 3 on one of 57 px where the stroke is thin). The points
// went up onto the crease, the first dark edge above them, and the liner
// with them: an S into the wing where the crease left the lash line by the
// outer corner of the 12-megapixel close-up (11 and 7 rows over the line).
TEST(MakeupRenderers, EyeLineStaysOnASoftLashLineUnderACrease)
{
    static const int kSoftLashes[3] = {135, 95, 80};
    for (const double scale : {6.0, 3.0}) {
        const face::Face f0 = face::Scaled(400, 300, scale);
        const int crease = (int)std::lround((f0.pts[45].x - f0.pts[39].x) / 12.0);
        const LashLineEye e = UpperLineOverALashLine(
            scale, -2,
            [&](double t, int y, double top, int c[3]) {
                if (y < top - crease - 2 || y >= top - crease || t <= 0.08 || t >= 0.92) return false;
                c[0] = 150, c[1] = 112, c[2] = 95;  // the fold
                return true;
            },
            kSoftLashes);
        int worst = -100;
        for (double t = 0.2; t <= 0.8 + 1e-9; t += 0.6 / 24) {
            const int x = (int)std::lround(e.c0.x + e.W * t), top = (int)std::floor(e.Lash(t));
            int lowest = -1;  // the liner's lowest row down to the lash line's last
            for (int y = top - crease - 8; y < top + 4; ++y)
                if (e.At(x, y) >= 24) lowest = y;
            worst = std::max(worst, top - lowest);
            EXPECT_GE(lowest, top - 3) << "scale " << scale << ", column " << x << ": the liner's lowest row " << lowest
                                       << ", the lash line from " << top << ", the crease at " << top - crease;
        }
        std::printf("eye %.0f px wide: the liner's lowest row at most %d rows over the soft lash line's top\n", e.W,
                    worst);
    }
}

// An open eye wearing long, dense lashes (false ones): over a lash line four
// rows deep, strands two pixels wide a pixel apart, as dark as the line,
// stand an eighth of the eye's width up the lid; the lid points on the line's
// last row. From a fifth to four fifths of the way across, the liner keeps to
// the lash line: in the gaps between the lashes it changes no pixel more
// than three rows over the line's top (24 levels and more; the stroke is up
// to five rows thick there). In the three
// columns' sum the fringe read as one dark band with the line, the line's
// foot was taken a twentieth of the width under the lashes' tips, and the
// liner went up onto the lashes (kim1_crop; 85 and 28 such pixels on eyes
// 114 and 57 px wide).
TEST(MakeupRenderers, EyeLineStaysOnTheLashLineUnderLongDenseLashes)
{
    for (const double scale : {6.0, 3.0}) {
        const face::Face f0 = face::Scaled(400, 300, scale);
        const double W0 = f0.pts[45].x - f0.pts[39].x;
        const int reach = (int)std::lround(W0 / 8);
        auto gap = [&](int x) { return x % 3 == 2; };
        const LashLineEye e = UpperLineOverALashLine(scale, 3, [&](double t, int y, double top, int c[3]) {
            const int x = (int)std::lround(f0.pts[39].x + W0 * t);
            if (y < top - reach || y >= top || t <= 0.05 || t >= 0.95 || gap(x)) return false;
            c[0] = 40, c[1] = 30, c[2] = 25;  // a lash
            return true;
        });
        int over = 0, columns = 0;
        for (int x = e.c0.x + (int)std::ceil(0.2 * e.W); x <= e.c0.x + (int)(0.8 * e.W); ++x) {
            if (!gap(x)) continue;
            const int top = (int)std::ceil(e.Lash((x - e.c0.x) / e.W));
            int n = 0;  // changed pixels of the gap more than three rows over the lash line
            for (int y = top - reach - 8; y < top - 3; ++y) n += e.At(x, y) >= 24;
            ++columns;
            over += n;
            EXPECT_EQ(n, 0) << "scale " << scale << ", column " << x << ": " << n
                            << " pixels of liner between the lashes, more than three rows over the lash line at "
                            << top;
        }
        std::printf("eye %.0f px wide: %d liner pixels between the lashes over the lash line in %d gaps\n", e.W, over,
                    columns);
    }
}

// An open eye whose lid over the outer third (from corner 39) is shaded
// from the lash line up to a crease a sixth of the eye's width over it,
// darker than half-way from the skin to the lashes: the shade and the lash
// line read as one dark band. The lid points lie on the lash line's last row.
// From an eighth of the width inside the corner to a quarter, the liner's
// lower edge (the lowest row over the lash line changed by 24 levels and
// more: the liner changes the dark lashes less) lies on the lash line, at
// most two rows over it. The foot of such a band was taken a twentieth of the
// width under its top, and the liner went up there, over the shade, the lash
// line under it bare (the close-up's outer fifth 11-14 px over its lid
// points): 10 and 6 rows over the lash line on eyes 114 and 57 px wide
// before, 2 and 1 after.
TEST(MakeupRenderers, EyeLineStaysOnTheLashLineUnderAShadedLid)
{
    for (const double scale : {6.0, 3.0}) {
        const face::Face f0 = face::Scaled(400, 300, scale);
        const int shade = (int)std::lround((f0.pts[45].x - f0.pts[39].x) / 6.0);
        const LashLineEye e = UpperLineOverALashLine(scale, 3, [&](double t, int y, double top, int c[3]) {
            if (y < top - shade || y >= top || t >= 0.33) return false;
            c[0] = 120, c[1] = 85, c[2] = 70;  // the shaded lid
            return true;
        });
        const double W = e.W;
        int columns = 0, worst = -100;
        for (int x = e.c0.x + (int)std::ceil(W / 8); x <= e.c0.x + (int)(W / 4); ++x) {
            const int top = (int)std::floor(e.Lash((x - e.c0.x) / W));
            int edge = -1;  // the lowest changed row down to the white
            for (int y = top - shade - 4; y < top + 4; ++y)
                if (e.At(x, y) >= 24) edge = y;
            if (edge < 0) continue;
            ++columns;
            worst = std::max(worst, top - edge);
            EXPECT_GE(edge, top - 2) << "scale " << scale << ", column " << x << ": the line's lower edge at " << edge
                                     << ", the lash line from " << top << " to " << top + 3;
        }
        std::printf("eye %.0f px wide: the liner's lower edge at most %d rows over the lash line's top\n", W, worst);
        EXPECT_GE(columns, (int)(W / 16)) << "scale " << scale;
    }
}

// An open eye whose upper lid climbs steeply from the inner corner (corner
// 45): a dark lash line over the white, and the lid point next to that
// corner fitted on the lid's skin six pixels over the lash line (the other
// points on the line's foot). Between that point and the corner, where the
// liner is a hairline, it lies on the lash line: its rows (12 levels of
// change and more) reach the line and none lies more than three rows over
// its top. It started on the skin above the line, where the point was.
TEST(MakeupRenderers, EyeLineMeetsTheLashLineWhereTheLidClimbsFromTheInnerCorner)
{
    face::Face f = face::Scaled(400, 300, 6.0);
    const QPOINT c0 = f.pts[39], c1 = f.pts[45];
    const double W = c1.x - c0.x;
    auto chord = [&](double t) { return c0.y + (c1.y - c0.y) * t; };
    // the lash line's top: an arch, climbing at the inner end over a fifth of the width
    auto lash = [&](double t) {
        const double rise = std::min(1.0, (1 - t) / 0.2), arch = std::sqrt(std::max(0.0, 4 * t * (1 - t)));
        return chord(t) - 0.3 * W * std::min(rise, arch + 0.5);
    };
    auto low = [&](double t) { return chord(t) + 0.12 * W * 4 * t * (1 - t); };
    testimg::Rgb pic = face::Draw(f, 1000, 1000);
    for (int x = c0.x - (int)(0.3 * W); x <= c1.x + (int)(0.3 * W); ++x)
        for (int y = (int)(chord(0.5) - 0.6 * W); y <= (int)(chord(0.5) + 0.4 * W); ++y) {
            const double t = (x - c0.x) / W, top = lash(t);
            int r = 225, g = 172, b = 145;  // skin
            if (t > 0.01 && t < 0.99) {
                if (y >= top && y < top + 4)
                    r = 40, g = 30, b = 25;  // lash line
                else if (y >= top + 4 && y < low(t))
                    r = 235, g = 235, b = 230;  // white
            }
            uint8_t* p = pic.at(x, y);
            p[0] = (uint8_t)r, p[1] = (uint8_t)g, p[2] = (uint8_t)b;
        }
    for (int k = 1; k <= 5; ++k) {
        const double t = k / 6.0;
        const int x = (int)std::lround(c0.x + W * t), top = (int)std::floor(lash(t));
        f.pts[39 + k] = QPOINT{x, k == 5 ? top - 6 : top + 3};
        f.pts[51 - k] = QPOINT{x, (int)std::lround(low(t))};
    }
    const Frame base(pic, 0x23);
    const Renderer r = render::UpperEyeLine();
    int32_t rc;
    const Frame out = Render(r, base, f.pts, 100, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    int columns = 0;
    for (double t = 5 / 6.0; t <= 0.875 + 1e-9; t += 0.01) {
        const int x = (int)std::lround(c0.x + W * t), top = (int)std::floor(lash(t));
        int high = -1, low = -1;  // the liner's highest and lowest rows in the column
        for (int y = top - (int)(W / 4); y < top + 8; ++y)
            if (d[(size_t)y * base.w + x] >= 12) {
                if (high < 0) high = y;
                low = y;
            }
        if (high < 0) continue;
        ++columns;
        EXPECT_GE(high, top - 3) << "column " << x << ": the line from row " << high << " to " << low
                                 << ", the lash line's top at " << top;
        EXPECT_GE(low, top) << "column " << x << ": the line from row " << high << " to " << low
                            << ", the lash line's top at " << top;
    }
    EXPECT_GE(columns, 3);
}

namespace {

// An open eye on flat skin whose lash line (lashRows thick) arches `arch` of
// the eye's width over the corners' line and falls into the outer corner
// (corner 39) over the last tenth of the width, the white under it down to a
// lower lid `low` of the width under the line at the middle; the lid points
// on the line's foot and on the lower lid; the other eye is its mirror image
// (pixels and points) across the nose, and the face is scaled by `scale`.
// Holds what the upper liner alone (or `drawn`, at 100) changed in each pixel
// of the rows drawn.
struct EyeOverAFallingCorner {
    QPOINT c0{}, c1{};  // the outer and inner corner
    int mirror = 0;     // the other eye's pixel and point x is mirror - x
    double W = 0;       // the eye's width
    double arch = 0, fallWidth = 0.1;
    int lashRows = 0;
    int y0 = 0, y1 = 0, w = 0;
    std::vector<int> d;
    double Chord(double t) const { return c0.y + (c1.y - c0.y) * t; }
    // the lash line's top row at t (0 at the outer corner, 1 at the inner)
    double Lash(double t) const
    {
        const double fall = std::min(1.0, t / fallWidth), a = std::sqrt(std::max(0.0, 4 * t * (1 - t)));
        return Chord(t) - arch * W * std::min(fall, a + 0.5);
    }
    int At(int x, int y) const { return d[(size_t)y * w + x]; }
    // the liner's highest row (12 levels of change and more) in column x, -1 where none
    int Top(int x) const
    {
        for (int y = y0; y <= y1; ++y)
            if (At(x, y) >= 12) return y;
        return -1;
    }
};

EyeOverAFallingCorner EyeLineOverAFallingCorner(double arch, double low, int lashRows, double scale = 6.0,
                                                const Renderer* drawn = nullptr, double fallWidth = 0.1)
{
    EyeOverAFallingCorner e;
    e.fallWidth = fallWidth;
    face::Face f = face::Scaled(400, 300, scale);
    e.c0 = f.pts[39], e.c1 = f.pts[45];
    e.mirror = f.pts[45].x + f.pts[51].x;
    const double W = e.W = e.c1.x - e.c0.x;
    e.arch = arch;
    e.lashRows = lashRows;
    auto lash = [&](double t) { return e.Lash(t); };
    auto lower = [&](double t) { return e.Chord(t) + low * W * 4 * t * (1 - t); };
    testimg::Rgb pic = face::Draw(f, 1000, 1000);
    e.y0 = (int)(e.Chord(0.5) - 0.6 * W), e.y1 = (int)(e.Chord(0.5) + 0.4 * W);
    for (int x = e.c0.x - (int)(0.3 * W); x <= e.c1.x + (int)(0.3 * W); ++x)
        for (int y = e.y0; y <= e.y1; ++y) {
            const double t = (x - e.c0.x) / W, top = lash(t);
            int r = 225, g = 172, b = 145;  // skin
            if (t > 0.01 && t < 0.99) {
                if (y >= top && y < top + lashRows)
                    r = 40, g = 30, b = 25;  // lash line
                else if (y >= top + lashRows && y < lower(t))
                    r = 235, g = 235, b = 230;  // white
            }
            uint8_t* p = pic.at(x, y);
            p[0] = (uint8_t)r, p[1] = (uint8_t)g, p[2] = (uint8_t)b;
        }
    for (int k = 1; k <= 5; ++k) {
        const double t = k / 6.0;
        const int x = (int)std::lround(e.c0.x + W * t);
        f.pts[39 + k] = QPOINT{x, (int)std::floor(lash(t)) + lashRows};
        f.pts[51 - k] = QPOINT{x, (int)std::lround(lower(t))};
    }
    for (int x = e.c0.x - (int)(0.3 * W); x <= e.c1.x + (int)(0.3 * W); ++x)
        for (int y = e.y0; y <= e.y1; ++y) std::memcpy(pic.at(e.mirror - x, y), pic.at(x, y), 3);
    for (int j = 0; j <= 6; ++j) f.pts[51 + j] = QPOINT{e.mirror - f.pts[45 - j].x, f.pts[45 - j].y};
    for (int j = 0; j <= 4; ++j) f.pts[58 + j] = QPOINT{e.mirror - f.pts[50 - j].x, f.pts[50 - j].y};
    const Frame base(pic, 0x23);
    const Renderer r = {"eye line",
                        [](QFM_ENGINE* eng, int l) {
                            QFM_SetEyeLineIntensity(eng, l);
                            QFM_EnableLowerEyeLine(eng, 0);
                        },
                        QFM_EyeLine};
    int32_t rc;
    const Frame out = Render(drawn ? *drawn : r, base, f.pts, 100, &rc);
    EXPECT_EQ(rc, 0);
    e.w = base.w;
    e.d = Change(base, out);
    return e;
}

}  // namespace

// An open eye whose lash line falls steeply into the outer corner (corner
// 39): over the last tenth of the width it drops from the arch to the
// corner, the lid points on its foot. The liner placed on the corners keeps
// its own gentler curve there and is moved up onto the foot only in part
// (the move fades out next to the corner); it is a stroke all the way into
// the corner: in every column of the last tenth next to the corner it is at
// least half as thick as in the eye's middle, and the flick past the corner
// is still there. It was cut under the foot as if fully moved: a one-row
// hairline tail to the corner. (The eye is 152 px wide: the stroke is as
// thick for the eye's width as in the art, 2 rows in the middle of a 114-px
// eye, too few to halve; it was 3 there while this eye's opening, wider than
// the art's, thickened it.)
TEST(MakeupRenderers, EyeLineStaysAStrokeWhereTheLashLineFallsIntoTheOuterCorner)
{
    const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.3, 0.12, 4, 8.0);
    const double W = e.W;
    // the liner's rows (12 levels of change and more) in column x
    auto thickness = [&](int x) {
        int n = 0;
        for (int y = e.y0; y <= e.y1; ++y) n += e.At(x, y) >= 12;
        return n;
    };
    const int middle = thickness((int)std::lround(e.c0.x + W * 0.5));
    ASSERT_GE(middle, 3);
    for (int x = e.c0.x + 1; x <= e.c0.x + (int)(0.1 * W); ++x)
        EXPECT_GE(2 * thickness(x), middle) << "column " << x << " (the corner at " << e.c0.x << "): " << thickness(x)
                                            << " rows of liner against " << middle << " in the middle";
    int flick = 0;  // liner pixels past the outer corner
    for (int x = e.c0.x - (int)(0.3 * W); x < e.c0.x; ++x) flick += thickness(x);
    EXPECT_GT(flick, 0);
}

// Eyes of the same width (152 px), one narrowed by a smile (the lash line's
// top a tenth of the width over the corners' line at the middle, the lower
// lid 0.07 under it: still open enough for the full liner) and one open (0.25
// and 0.12): the upper liner is drawn as thick on both. From a quarter to
// three quarters of the way across each eye (both eyes of each face) the
// liner's rows (12 levels of change and more) per column, averaged, are
// within a quarter of each other, and the narrowed eye's stroke reaches its
// lash line in every column (its lowest row at most a row over the line's
// top). Placed on the lid's middle point, the stroke's thickness went with
// the eye's opening: 2.0 rows on the narrowed eye against 5.1 on the open
// one, a hairline (now 4.7 and 4.8).
TEST(MakeupRenderers, EyeLineIsAsThickOnANarrowedEyeAsOnAnOpenOne)
{
    const struct {
        const char* name;
        double arch, low;
    } eyes[] = {{"narrowed", 0.1, 0.07}, {"open", 0.25, 0.12}};
    double rows[2][2] = {};
    for (int i = 0; i < 2; ++i) {
        const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(eyes[i].arch, eyes[i].low, 3, 8.0);
        for (int eye = 0; eye < 2; ++eye) {
            int n = 0, columns = 0;
            for (double t = 0.25; t <= 0.75 + 1e-9; t += 0.01) {
                const int x1 = (int)std::lround(e.c0.x + e.W * t), x = eye == 0 ? x1 : e.mirror - x1;
                int lowest = -1;
                for (int y = e.y0; y <= e.y1; ++y)
                    if (e.At(x, y) >= 12) ++n, lowest = y;
                ++columns;
                if (i == 0) {
                    EXPECT_LE(std::floor(e.Lash(t)) - lowest, 1.0)
                        << eyes[i].name << " eye " << eye << ", column " << x << ": the liner's lowest row " << lowest
                        << ", the lash line's top " << std::floor(e.Lash(t));
                }
            }
            rows[i][eye] = (double)n / columns;
        }
        std::printf("%s eye %.0f px wide: the upper liner %.2f and %.2f rows thick across the middle half\n",
                    eyes[i].name, e.W, rows[i][0], rows[i][1]);
    }
    for (int eye = 0; eye < 2; ++eye) {
        ASSERT_GT(rows[1][eye], 2.0) << "eye " << eye;
        EXPECT_LE(std::abs(rows[0][eye] - rows[1][eye]), 0.25 * rows[1][eye])
            << "eye " << eye << ": narrowed " << rows[0][eye] << " rows, open " << rows[1][eye];
    }
}

// A squinting eye (the lid's middle a tenth of the width over the corners'
// line, half as high as in the liner's art) whose lash line falls
// steeply into the outer corner (corner 39). The wing past that corner rises
// from the corners' line at the art's own angle: every liner pixel past the
// corner lies above the line through the two corners, and the wing's top
// reaches a twentieth of the eye's width over it. Placed on the lid's middle,
// the wing was squashed flat and cut as running on flat past the corner: a
// low hook at the stroke's foot.
TEST(MakeupRenderers, EyeLineWingRisesPastTheOuterCornerOfASquintingEye)
{
    const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.1, 0.06, 3);
    const double W = e.W;
    int wing = 0, below = 0;
    double top = 0;  // the wing's highest pixel over the corners' line
    for (int x = e.c0.x - (int)(0.3 * W); x < e.c0.x; ++x)
        for (int y = e.y0; y <= e.y1; ++y) {
            if (e.At(x, y) < 12) continue;
            const double over = e.Chord((x + 0.5 - e.c0.x) / W) - (y + 0.5);
            ++wing;
            below += over < 0;
            top = std::max(top, over);
        }
    ASSERT_GT(wing, 0) << "no wing past the outer corner";
    EXPECT_EQ(below, 0) << below << " of the wing's " << wing << " pixels under the corners' line";
    EXPECT_GE(top, 0.05 * W) << "the wing's top " << top << " px over the corners' line (eye " << W << " px wide)";
}

// The same eye as above: past the steep fall into the outer corner the
// stroke runs on into the wing. From the lid an eighth of the width inside
// the corner to the wing's end, the liner's upper edge lies nowhere more than
// half the stroke's thickness there and a row under the line from the lid to
// the wing's end. It followed the lash line down into the corner and the wing
// rose from there: a V 10 px deep. (The bound was a pixel and a half while
// the stroke was lifted whole onto that line; its bottom now comes down
// toward the lid by the corner and its top sags with it up to half the
// stroke's thickness: 4.3 px here, the stroke 8 rows thick.)
TEST(MakeupRenderers, EyeLineRunsOnIntoTheWingWhereTheLashLineFallsIntoTheOuterCorner)
{
    const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.3, 0.12, 4);
    const int lid = e.c0.x + (int)std::lround(e.W / 8);
    int end = -1;  // the wing's outermost column
    for (int x = e.c0.x - (int)(0.3 * e.W); x < e.c0.x && end < 0; ++x)
        if (e.Top(x) >= 0) end = x;
    ASSERT_GE(end, 0) << "no wing past the outer corner";
    ASSERT_GE(e.Top(lid), 0);
    int thick = 0;  // the stroke's rows at the lid
    for (int y = e.y0; y <= e.y1; ++y) thick += e.At(lid, y) >= 12;
    double deepest = 0;
    for (int x = end + 1; x < lid; ++x) {
        if (e.Top(x) < 0) continue;
        const double line = e.Top(end) + (double)(e.Top(lid) - e.Top(end)) * (x - end) / (lid - end);
        deepest = std::max(deepest, e.Top(x) - line);
        EXPECT_LE(e.Top(x), line + 0.5 * thick + 1)
            << "column " << x << ": the liner's top at row " << e.Top(x)
            << ", the line from the lid to the wing's end at " << line << ", the stroke " << thick << " rows thick";
    }
    std::printf("the liner's upper edge at most %.1f px under the line from the lid to the wing's end (the stroke %d "
                "rows thick)\n",
                deepest, thick);
}

// Drawn eyes whose lash line droops gently into the outer corner (over the
// last quarter to third of the width, to the corners' line from a tenth to a
// fifth of the width over it), on eyes 114 and 76 px wide: by the corner the
// liner's bottom lies on the lid (within a row of the line from the corner to
// the next lid point, where the opening is cut), from the lid an eighth of
// the width inside the corner to the corner it is nowhere thinner than three
// quarters of its thickness there, and its top sags no more than half that
// thickness and a row under the line from there to the wing's end (no V into
// the corner). The stroke was placed on the corners there and lifted whole
// onto the run into the wing: it floated up to 2.2 rows over the lid by the
// corner, its drooping lash line bare under it, and the wing rose from its
// raised end.
TEST(MakeupRenderers, EyeLineKeepsItsThicknessOnTheLashLineIntoTheWing)
{
    const struct {
        double arch, low;
        int lashRows;
        double scale, fall;
    } eyes[] = {{0.1, 0.06, 3, 6.0, 0.25}, {0.15, 0.08, 3, 6.0, 0.3}, {0.2, 0.1, 3, 4.0, 0.35}};
    for (const auto& c : eyes) {
        const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(c.arch, c.low, c.lashRows, c.scale, nullptr, c.fall);
        const std::string name = "arch " + std::to_string(c.arch) + ", eye " + std::to_string((int)e.W) + " px";
        // the lid from the corner to the next lid point (as the drawing placed it)
        const QPOINT next = {(int)std::lround(e.c0.x + e.W / 6), (int)std::floor(e.Lash(1 / 6.0)) + c.lashRows};
        auto lidRow = [&](int x) {
            return e.c0.y + (double)(next.y - e.c0.y) * (x + 0.5 - e.c0.x) / (next.x - e.c0.x);
        };
        // the liner's rows (12 levels of change and more) in column x, and its lowest
        auto rows = [&](int x, int* lowest) {
            int n = 0;
            *lowest = -1;
            for (int y = e.y0; y <= e.y1; ++y)
                if (e.At(x, y) >= 12) ++n, *lowest = y;
            return n;
        };
        const int lid = e.c0.x + (int)std::lround(e.W / 8);
        int end = -1;  // the wing's outermost column
        for (int x = e.c0.x - (int)(0.3 * e.W); x < e.c0.x && end < 0; ++x)
            if (e.Top(x) >= 0) end = x;
        ASSERT_GE(end, 0) << name << ": no wing past the outer corner";
        int lowest = -1;
        const int thick = rows(lid, &lowest);
        ASSERT_GE(thick, 2) << name;
        double over = 0, sag = 0;
        for (int x = e.c0.x + 1; x < lid; ++x) {
            const int n = rows(x, &lowest);
            const double line = e.Top(end) + (double)(e.Top(lid) - e.Top(end)) * (x - end) / (lid - end);
            EXPECT_GE(n * 4, thick * 3) << name << ", column " << x << ": " << n << " rows of liner against " << thick
                                        << " an eighth of the width inside the corner";
            EXPECT_LE(e.Top(x) - line, 0.5 * thick + 1)
                << name << ", column " << x << ": the liner's top at row " << e.Top(x)
                << ", the line from the lid to the wing's end at " << line;
            sag = std::max(sag, e.Top(x) - line);
            if (x > e.c0.x + 2) continue;
            over = std::max(over, lidRow(x) - (lowest + 1));
            EXPECT_LE(lidRow(x) - (lowest + 1), 1.0)
                << name << ", column " << x << ": the liner's bottom at row " << lowest << ", the lid at " << lidRow(x);
        }
        std::printf("%s: by the corner the liner's bottom %.1f rows over the lid, its top at most %.1f rows under "
                    "the run into the wing\n",
                    name.c_str(), over, sag);
    }
}

// Drawn eyes whose lash line falls into the outer corner, steeply or gently:
// the wing placed by the corners and the stroke placed on the lid meet at
// the corner as one liner. From the wing's end to an eighth of the width
// inside the corner, every column's liner is one run of rows (no seam where
// the one ends and the other starts) and its lower edge steps by at most
// two rows from column to column (no notch where the wing's root stands out
// under the stroke).
TEST(MakeupRenderers, EyeLineWingJoinsTheStrokeWithoutANotch)
{
    const struct {
        double arch, low;
        int lashRows;
    } eyes[] = {{0.3, 0.12, 4}, {0.1, 0.06, 3}, {0.2, 0.1, 2}};
    for (const auto& c : eyes) {
        const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(c.arch, c.low, c.lashRows);
        const std::string name = "arch " + std::to_string(c.arch) + ", lash rows " + std::to_string(c.lashRows);
        const int lid = e.c0.x + (int)std::lround(e.W / 8);
        int end = -1;  // the wing's outermost column
        for (int x = e.c0.x - (int)(0.3 * e.W); x < e.c0.x && end < 0; ++x)
            if (e.Top(x) >= 0) end = x;
        ASSERT_GE(end, 0) << name << ": no wing past the outer corner";
        int runs = 0, step = 0, last = -1;
        for (int x = end; x <= lid; ++x) {
            int n = 0, bottom = -1;
            for (int y = e.y0; y <= e.y1; ++y)
                if (e.At(x, y) >= 12) {
                    n += y == 0 || e.At(x, y - 1) < 12;
                    bottom = y;
                }
            runs += n > 1;
            if (bottom >= 0 && last >= 0) step = std::max(step, std::abs(bottom - last));
            last = bottom;
        }
        std::printf("%s: %d columns of more than one run, the lower edge's largest step %d rows\n", name.c_str(), runs,
                    step);
        EXPECT_EQ(runs, 0) << name;
        EXPECT_LE(step, 2) << name;
    }
}

// The same drawn eye and its mirror image, on faces whose eyes are 57, 43 and
// 29 px wide (the art is averaged down before it is placed): the second eye's
// liner is the first's mirrored, its wing from the outer corner out as heavy as
// the first's (the change it makes, summed over its pixels) within a fifth.
// The averaged art was placed up to a block off its anchors and lost what
// lay past its last whole block, both at its right end, where the mirrored
// art has its wing: the second eye's wing lost a third of its ink (old 2179
// against 1462 and 1189 against 713). At 29 px the second eye's mask ended
// on an odd column, the wing's root, which the colour (laid on pairs of
// columns) never reached: 240 against 392, the wing gone.
TEST(MakeupRenderers, EyeLineWingIsAsHeavyOnBothEyes)
{
    for (const double scale : {3.0, 2.25, 1.5}) {
        const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.2, 0.1, 2, scale);
        const int outer2 = e.mirror - e.c0.x;
        long wing1 = 0, wing2 = 0;
        for (int k = 0; k <= (int)(0.3 * e.W); ++k)
            for (int y = e.y0; y <= e.y1; ++y) wing1 += e.At(e.c0.x - k, y), wing2 += e.At(outer2 + k, y);
        std::printf("eyes %.0f px wide: the wings past the outer corners change %ld and %ld levels in all\n", e.W,
                    wing1, wing2);
        ASSERT_GT(wing1, 0) << "scale " << scale;
        EXPECT_LE(std::abs(wing1 - wing2) * 5, std::max(wing1, wing2)) << "scale " << scale;
    }
}

// The drawn eye and its mirror image on faces whose eyes are 57, 43 and 29 px
// wide (the art is averaged down before it is placed): between the corners
// the second eye's upper liner is the first's mirrored, pixel for pixel: the
// change it makes differs from the first's mirrored by at most an eighth of
// the first's (summed over the eye). The stroke was placed with the anchors
// divided by the averaging's block size, up to a pixel off the first's
// mirrored: differences 1573 of 6263, 822 of 3314 and 167 of 1031 before,
// 348 of 6558, 351 of 3427 and 58 of 880 after.
TEST(MakeupRenderers, EyeLineIsTheSameOnTheMirroredEye)
{
    for (const double scale : {3.0, 2.25, 1.5}) {
        const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.2, 0.1, 2, scale);
        long sum = 0, off = 0;
        for (int x = e.c0.x + 1; x <= e.c1.x + 2; ++x)
            for (int y = e.y0; y <= e.y1; ++y) {
                const int a = e.At(x, y), b = e.At(e.mirror - x, y);
                sum += a, off += std::abs(a - b);
            }
        std::printf("eyes %.0f px wide: the liner changes %ld levels, the mirrored eye's differs by %ld\n", e.W, sum,
                    off);
        ASSERT_GT(sum, 0) << "scale " << scale;
        EXPECT_LE(off * 8, sum) << "scale " << scale;
    }
}

// The drawn eye and its mirror image with lashes, upper and lower, on faces
// whose eyes are 57, 43 and 29 px wide (the art is averaged down before it is
// placed): the second eye's lashes at its outer end (from a third of the width
// past the outer corner to a tenth inside it for the upper lashes, over the
// corners' line, and to a quarter for the lower, under it; the lower lashes
// start further in) are as heavy as the first's (the change they make,
// summed over their pixels) within a tenth. The averaged art was
// placed up to a block off its anchors and lost what lay past its last whole
// block, both at its right end, the mirrored art's outer end: the second
// eye's lashes there were lighter by up to a third (upper 1511 against 1213,
// 790 against 685 and 344 against 213; lower 437 against 383 and 181
// against 162).
TEST(MakeupRenderers, EyeLashesAreAsHeavyAtBothEyesOuterEnds)
{
    const Renderer r = {"eyelash",
                        [](QFM_ENGINE* eng, int l) {
                            QFM_SetEyeLashIntensity(eng, l);
                            QFM_EnableLowerEyeLash(eng, 1);
                        },
                        QFM_EyeLash};
    for (const double scale : {3.0, 2.25, 1.5}) {
        const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.2, 0.1, 2, scale, &r);
        for (const bool lower : {false, true}) {
            long end1 = 0, end2 = 0;
            const int inside = (int)((lower ? 0.25 : 0.1) * e.W);
            for (int x = e.c0.x - (int)(0.3 * e.W); x < e.c0.x + inside; ++x)
                for (int y = e.y0; y <= e.y1; ++y)
                    if ((y >= e.Chord((x - e.c0.x) / e.W)) == lower) end1 += e.At(x, y), end2 += e.At(e.mirror - x, y);
            std::printf("eyes %.0f px wide: the %s lashes at the outer ends change %ld and %ld levels in all\n", e.W,
                        lower ? "lower" : "upper", end1, end2);
            ASSERT_GT(end1, 0) << "scale " << scale;
            EXPECT_LE(std::abs(end1 - end2) * 10, std::max(end1, end2))
                << "scale " << scale << (lower ? ", lower lashes" : ", upper lashes");
        }
    }
}

// The drawn eye and its mirror image with upper lashes, on faces whose eyes
// are 57, 43, 29 and 24 px wide: past the outer corner the second eye's
// lashes reach as far as the first's (the outermost column they change by 8
// levels or more, counted from the corner, is the same) and, column by column
// from the corner out, change as much within a fifth and 4 levels. The
// colour is laid on whole pairs of columns inside the mask: where the
// mirrored eye's mask ended on an odd column its outermost lashes were never
// drawn (43 px: the third and fourth column past the corner, 23 and 4 levels
// against none; 24 px: the first and second, 35 and 5 against none). The cut
// past the corner read each column half a pixel right of its centre, where
// the points lie: a pixel further out on the mirrored eye, whose corner
// column it cut harder (29 px: 109 levels against 115). The same for the
// lower liner, which stops at the corner, under the corners' line from a
// tenth of the width inside the corner: its mask was not grown to even bounds
// and the mirrored eye's lost its outermost column (29 px: 11 levels against
// none, 24 px: 12 against none, the column before the corner).
TEST(MakeupRenderers, EyeLashesReachAsFarPastBothOuterCorners)
{
    const Renderer lashes = {"eyelash", [](QFM_ENGINE* eng, int l) { QFM_SetEyeLashIntensity(eng, l); }, QFM_EyeLash};
    const Renderer liners = {"eye line",
                             [](QFM_ENGINE* eng, int l) {
                                 QFM_SetEyeLineIntensity(eng, l);
                                 QFM_EnableLowerEyeLine(eng, 1);
                             },
                             QFM_EyeLine};
    // the lower liner: only the rows under the corners' line, from a tenth of
    // the width inside the corner
    for (const Renderer* drawn : {&lashes, &liners})
        for (const double scale : {3.0, 2.25, 1.5, 1.25}) {
            const bool lower = drawn == &liners;
            const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.2, 0.1, 2, scale, drawn);
            const int outer2 = e.mirror - e.c0.x, first = lower ? -(int)(0.1 * e.W) : 0;
            int far1 = first - 1, far2 = first - 1;
            for (int k = first; k <= (int)(0.3 * e.W); ++k) {
                long col1 = 0, col2 = 0;
                for (int y = e.y0; y <= e.y1; ++y) {
                    if (lower && y <= e.Chord(-k / e.W)) continue;
                    const int a = e.At(e.c0.x - k, y), b = e.At(outer2 + k, y);
                    col1 += a, col2 += b;
                    if (a >= 8) far1 = k;
                    if (b >= 8) far2 = k;
                }
                if (col1 + col2 > 0)
                    std::printf("%s, eyes %.0f px wide, %d columns past the outer corners: %ld and %ld levels\n",
                                drawn->name, e.W, k, col1, col2);
                EXPECT_LE(std::abs(col1 - col2) * 5, std::max(col1, col2) + 20)
                    << drawn->name << ", scale " << scale << ", column " << k;
            }
            ASSERT_GE(far1, lower ? -2 : 1) << drawn->name << ", scale " << scale;
            EXPECT_EQ(far1, far2) << drawn->name << ", scale " << scale;
        }
}

// The drawn eye and its mirror image on faces whose eyes are 57 and 43 px
// wide: over the middle of the eye (the second and third quarter of the width
// from the outer corner, over the corners' line) the second eye's upper liner
// and upper lashes are as heavy as the first's (the change made, summed over
// its pixels) within a fifth. A lid point just under the line between its
// neighbours was lifted onto that line's row rounded toward its left end: a
// row up on the first eye and not on the second, whose stroke sat a row lower
// (old liner 892 against 484 and 1094 against 441, lashes 1821 against 1388).
TEST(MakeupRenderers, EyeLineAndLashesAreAsHeavyAlongBothEyes)
{
    const Renderer lashes = {"eyelash", [](QFM_ENGINE* eng, int l) { QFM_SetEyeLashIntensity(eng, l); }, QFM_EyeLash};
    for (const Renderer* drawn : {(const Renderer*)nullptr, &lashes})
        for (const double scale : {3.0, 2.25}) {
            const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.2, 0.1, 2, scale, drawn);
            for (int q = 1; q <= 2; ++q) {
                long eye1 = 0, eye2 = 0;
                for (int x = e.c0.x + (int)std::lround(q * e.W / 4); x < e.c0.x + (int)std::lround((q + 1) * e.W / 4);
                     ++x)
                    for (int y = e.y0; y <= e.y1; ++y)
                        if (y < e.Chord((x - e.c0.x) / e.W)) eye1 += e.At(x, y), eye2 += e.At(e.mirror - x, y);
                std::printf("%s, eyes %.0f px wide, quarter %d from the outer corner: %ld and %ld levels in all\n",
                            drawn ? "lashes" : "liner", e.W, q + 1, eye1, eye2);
                EXPECT_LE(std::abs(eye1 - eye2) * 5, std::max(eye1, eye2))
                    << (drawn ? "lashes" : "liner") << ", scale " << scale << ", quarter " << q + 1;
            }
        }
}

// Where a painted eye's column is: t = 0..1 between the corners 39 and 45,
// u the upper lash line's top and l the lower lid's top in that column, mid
// the corners' line at the eye's middle, W the eye's width.
struct EyeColumn {
    double t, u, l, mid, W;
};

// An eye painted on a scaled face, the upper lash line's top arching `upper`
// of the eye's width over the corners' line and the lower lid's top `lower`
// under it at the middle; paint(column, y, rgb) gives every pixel within
// `reach` of the width round the eye. The lid points lie on the two tops
// (lower lid point `dropPoint`, 1..5 from the outer corner, `dropRows` under it).
// The face is scaled by `scale` (6: eyes 114 px wide). Drawn with the eye
// line at 100 and the lower liner on: the change per pixel (`d`, `w` a row),
// the first eye's outer corner `c0`, its width `W` and the lower lid's top.
struct PaintedLowerLiner {
    std::vector<int> d;
    int w = 0;
    QPOINT c0{}, c1{};
    double W = 0, lower = 0;
    double Low(double t) const { return c0.y + (c1.y - c0.y) * t + lower * W * 4 * t * (1 - t); }
};

template <typename Paint>
PaintedLowerLiner PaintLowerLiner(double upper, double lower, double reach, Paint paint, double scale,
                                  int dropPoint = 0, int dropRows = 0)
{
    face::Face f = face::Scaled(400, 300, scale);
    const QPOINT c0 = f.pts[39], c1 = f.pts[45];
    const double W = c1.x - c0.x;
    auto chord = [&](double t) { return c0.y + (c1.y - c0.y) * t; };
    auto top = [&](double t) { return chord(t) - upper * W * 4 * t * (1 - t); };
    auto low = [&](double t) { return chord(t) + lower * W * 4 * t * (1 - t); };
    testimg::Rgb pic = face::Draw(f, 1000, 1000);
    for (int x = c0.x - (int)(0.3 * W); x <= c1.x + (int)(0.3 * W); ++x)
        for (int y = (int)(chord(0.5) - reach * W); y <= (int)(chord(0.5) + reach * W); ++y) {
            const double t = (x - c0.x) / W;
            int rgb[3];
            paint(EyeColumn{t, top(t), low(t), chord(0.5), W}, y, rgb);
            uint8_t* p = pic.at(x, y);
            p[0] = (uint8_t)rgb[0], p[1] = (uint8_t)rgb[1], p[2] = (uint8_t)rgb[2];
        }
    for (int k = 1; k <= 5; ++k) {
        const double t = k / 6.0;
        const int x = (int)std::lround(c0.x + W * t);
        f.pts[39 + k] = QPOINT{x, (int)std::floor(top(t))};
        f.pts[51 - k] = QPOINT{x, (int)std::ceil(low(t)) + (k == dropPoint ? dropRows : 0)};
    }
    const Frame base(pic, 0x23);
    const Renderer r = {"eye line",
                        [](QFM_ENGINE* e, int l) {
                            QFM_SetEyeLineIntensity(e, l);
                            QFM_EnableLowerEyeLine(e, 1);
                        },
                        QFM_EyeLine};
    int32_t rc;
    const Frame out = Render(r, base, f.pts, 100, &rc);
    EXPECT_EQ(rc, 0);
    PaintedLowerLiner p;
    if (rc == 0) p.d = Change(base, out);
    p.w = base.w, p.c0 = c0, p.c1 = c1, p.W = W, p.lower = lower;
    return p;
}

// The painted eye's lower liner (PaintLowerLiner): in at least ten columns
// of the middle 70 % the liner's upper edge (the highest row changed by 24
// levels and more, looking down from the lower lid's top to depth + 8 rows
// under it, depth = `depthShare` of the width) lies within 5 rows of that
// top, not on what lies depth rows under it (named what); where `topShare`
// is given, the liner changes the lid's top row (where the lid points lie),
// summed over those columns, by at least that share of what it changes the
// row under it.
template <typename Paint>
void ExpectLowerLinerOnTheLashLine(double upper, double lower, double reach, double depthShare, const char* what,
                                   Paint paint, double scale = 6.0, double topShare = 0.0)
{
    const PaintedLowerLiner p = PaintLowerLiner(upper, lower, reach, paint, scale);
    ASSERT_FALSE(p.d.empty());
    const int depth = (int)std::lround(p.W * depthShare);
    int columns = 0;
    long onTop = 0, under = 0;
    for (double t = 0.15; t <= 0.85 + 1e-9; t += 0.7 / 28) {
        const int x = (int)std::lround(p.c0.x + p.W * t), l = (int)std::ceil(p.Low(t));
        int edge = -1;  // the highest changed row under the lash line's top
        for (int y = l; y < l + depth + 8 && edge < 0; ++y)
            if (p.d[(size_t)y * p.w + x] >= 24) edge = y;
        if (edge < 0) continue;  // the art is drawn on the outer part of the lid
        ++columns;
        onTop += p.d[(size_t)l * p.w + x], under += p.d[(size_t)(l + 1) * p.w + x];
        EXPECT_LE(edge, l + 5) << "column " << x << ": the lower liner's upper edge at " << edge
                               << ", the lash line at " << l << ", " << what << " at " << l + depth;
    }
    EXPECT_GE(columns, 10);
    if (topShare > 0) {
        std::printf("%s: the liner changes the lid's top row by %ld levels, the row under it by %ld\n", what, onTop,
                    under);
        EXPECT_GE((double)onTop, topShare * (double)under);
    }
}

// A narrowed eye over a fold: a dark slit of lashes and iris that shows no
// white, the lower lid points fitted on the dark lower lash line, pale lid
// skin under it and, an eighth of the eye's width lower, a fold in redder
// skin. The lower liner's upper edge stays on the lash line's foot; the rim
// fits, reading the skin's colour beyond the fold, took the fold for the
// lid's rim and laid the liner on it.
TEST(MakeupRenderers, LowerEyeLineStaysOnTheLashLineOverAFold)
{
    ExpectLowerLinerOnTheLashLine(0.12, 0.1, 0.5, 1.0 / 8, "the fold", [](const EyeColumn& c, int y, int* rgb) {
        const int fold = (int)std::lround(c.W * 1.0 / 8);
        rgb[0] = 200, rgb[1] = 130, rgb[2] = 110;  // skin, beyond the fold
        if (c.t > 0.02 && c.t < 0.98) {
            if (y >= c.u && y < c.u + 4)
                rgb[0] = 40, rgb[1] = 30, rgb[2] = 25;  // upper lashes
            else if (y >= c.u + 4 && y < c.l)
                rgb[0] = 95, rgb[1] = 75, rgb[2] = 68;  // the slit
            else if (y >= c.l && y < c.l + 3)
                rgb[0] = 70, rgb[1] = 55, rgb[2] = 50;  // lower lash line
            else if (y >= c.l + 3 && y < c.l + fold)
                rgb[0] = 205, rgb[1] = 170, rgb[2] = 155;  // pale lid skin
            else if (y >= c.l + fold && y < c.l + fold + 3)
                rgb[0] = 150, rgb[1] = 90, rgb[2] = 80;  // the fold
        } else if (y < c.mid - 0.1 * c.W) {
            rgb[0] = 205, rgb[1] = 170, rgb[2] = 155;
        }
    });
}

// An open eye that shows its white, its lower lid pale under the dark rim
// (a light shadow worn there, pale lid skin) for a seventh of the eye's
// width, warm skin below. The lower lid points lie on the rim. The lower
// liner's upper edge stays on the rim; the rim fits, reading the skin's
// colour under the pale band, moved the points down over it and the liner
// hung under the eye.
TEST(MakeupRenderers, LowerEyeLineStaysOnTheRimOverAPaleLid)
{
    ExpectLowerLinerOnTheLashLine(0.16, 0.14, 0.6, 1.0 / 7, "the skin", [](const EyeColumn& c, int y, int* rgb) {
        const int pale = (int)std::lround(c.W * 1.0 / 7);
        rgb[0] = 215, rgb[1] = 150, rgb[2] = 125;  // skin
        if (c.t > 0.02 && c.t < 0.98) {
            if (y >= c.u && y < c.u + 4)
                rgb[0] = 35, rgb[1] = 28, rgb[2] = 25;  // upper lashes
            else if (y >= c.u + 4 && y < c.l && std::abs(c.t - 0.5) < 0.17)
                rgb[0] = 90, rgb[1] = 70, rgb[2] = 50;  // iris
            else if (y >= c.u + 4 && y < c.l)
                rgb[0] = 235, rgb[1] = 232, rgb[2] = 228;  // white
            else if (y >= c.l && y < c.l + 3)
                rgb[0] = 60, rgb[1] = 45, rgb[2] = 45;  // the rim
            else if (y >= c.l + 3 && y < c.l + pale)
                rgb[0] = 175, rgb[1] = 150, rgb[2] = 140;  // pale lid
        } else if (y < c.mid - 0.2 * c.W) {
            rgb[0] = 175, rgb[1] = 150, rgb[2] = 140;
        }
    });
}

// An open eye looking aside over a soft rim: the lower lid points on the
// white's dark rim two rows high, under it the lid's skin growing evenly lighter and redder down to
// the skin's full colour an eighth of the eye's width lower (as on a face lit
// from the front, no row 24 levels lighter than the one over it). The lower
// liner's upper edge stays on the rim; the redness fit, made for points on
// the eye, took the rim for the eye and went on past it down the lid to
// where it is half as red as the skin, and the liner hung under the eye.
TEST(MakeupRenderers, LowerEyeLineStaysOnASoftRim)
{
    ExpectLowerLinerOnTheLashLine(0.16, 0.14, 0.6, 1.0 / 8, "the skin", [](const EyeColumn& c, int y, int* rgb) {
        const int pale = (int)std::lround(c.W * 1.0 / 8);
        rgb[0] = 215, rgb[1] = 150, rgb[2] = 125;  // skin
        if (c.t > 0.02 && c.t < 0.98) {
            if (y >= c.u && y < c.u + 4) {
                rgb[0] = 35, rgb[1] = 28, rgb[2] = 25;  // upper lashes
            } else if (y >= c.u + 4 && y < c.l && std::abs(c.t - 0.42) < 0.06) {
                rgb[0] = 70, rgb[1] = 85, rgb[2] = 110;  // a grey-blue iris, between two lid points
            } else if (y >= c.u + 4 && y < c.l) {
                rgb[0] = 200, rgb[1] = 195, rgb[2] = 190;  // white
            } else if (y >= c.l && y < c.l + 2) {
                rgb[0] = 140, rgb[1] = 105, rgb[2] = 95;  // the rim
            } else if (y >= c.l + 2 && y < c.l + 2 + pale) {
                const double s = (y - c.l - 2) / pale;  // the lid, from the rim's colour to the skin's
                rgb[0] = (int)std::lround(140 + 75 * s), rgb[1] = (int)std::lround(105 + 45 * s),
                rgb[2] = (int)std::lround(95 + 30 * s);
            }
        }
    });
}

// An open eye looking down, its iris over the lower rim in the middle third:
// under the iris no white, only the rim's wet band (a little darker and warmer
// than the dull white) and under it the lash line, a soft dip (nearer the
// white's colour than the skin's), and the lid growing evenly lighter and
// redder down to the skin an eighth of the eye's width lower. The lower lid
// points lie on the lash line. The lower liner's upper edge stays on the lash
// line under the iris too; the rim fits took the lash line for the eye and
// the lid for the rim, and nothing held the point there (no white over it),
// so the liner hung under the iris as a V.
TEST(MakeupRenderers, LowerEyeLineStaysOnTheRimUnderTheIris)
{
    ExpectLowerLinerOnTheLashLine(0.16, 0.14, 0.6, 1.0 / 8, "the skin", [](const EyeColumn& c, int y, int* rgb) {
        const int pale = (int)std::lround(c.W / 8), band = (int)std::lround(c.W / 30);
        auto set = [rgb](int r, int g, int b) { rgb[0] = r, rgb[1] = g, rgb[2] = b; };
        set(217, 160, 143);  // skin
        if (c.t <= 0.02 || c.t >= 0.98) return;
        if (y >= c.u && y < c.u + 4) {
            set(35, 28, 25);  // upper lashes
        } else if (y >= c.u + 4 && y < c.l - band && std::abs(c.t - 0.5) < 0.17) {
            set(70, 85, 110);  // iris
        } else if (y >= c.u + 4 && y < c.l - band) {
            set(201, 186, 179);  // a dull white
        } else if (y >= c.l - band && y < c.l) {
            set(188, 163, 158);  // the rim's wet band
        } else if (y >= c.l && y < c.l + 2) {
            set(169, 136, 131);  // the lash line
        } else if (y >= c.l + 2 && y < c.l + 2 + pale) {
            const double s = (y - c.l - 2) / pale;  // the lid, from the lash line's colour to the skin's
            set((int)std::lround(169 + 48 * s), (int)std::lround(136 + 24 * s), (int)std::lround(131 + 12 * s));
        }
    });
}

// An open eye on plain skin for the lower liner tests: two rows of upper
// lashes, a brown iris in the middle third, the white beside it.
void PaintOpenEye(const EyeColumn& c, int y, int* rgb)
{
    auto set = [rgb](int r, int g, int b) { rgb[0] = r, rgb[1] = g, rgb[2] = b; };
    set(215, 150, 125);  // skin
    if (c.t <= 0.02 || c.t >= 0.98) return;
    if (y >= c.u && y < c.u + 2)
        set(35, 28, 25);  // upper lashes
    else if (y >= c.u + 2 && y < c.l && std::abs(c.t - 0.5) < 0.17)
        set(90, 70, 50);  // iris
    else if (y >= c.u + 2 && y < c.l)
        set(225, 220, 215);  // white
}

// A small open eye (46 px wide: a face a few hundred pixels across), its
// white over the lid's skin with no dark rim between: the lower lid points
// lie on the skin's first row, the lid's edge, and the lower liner, placed
// with its upper edge on them, is two rows thin. The liner keeps its row on
// the lid's edge; the eye's opening was cut through the points' centres and
// took half of that row (old: 126 levels over the columns against 706 in the
// row under it, then 235 against 710; the bound of a fifth lies over the
// halved sixth). On the lid's curve rather than the straight lines between
// its points the liner lies up to a fifth of a row lower between them: 110
// against 471.
TEST(MakeupRenderers, LowerEyeLineKeepsItsRowOnTheLidOfASmallEye)
{
    ExpectLowerLinerOnTheLashLine(0.16, 0.14, 0.6, 1.0 / 8, "the skin", PaintOpenEye, 2.4, 0.2);
}

// Small open eyes (46 px wide) whose lower lids lie a twentieth and a
// seventh of the width under the corners' line: the shallow eye's lower
// liner is as heavy as the deep one's (the change it makes over the middle
// 70 % of the eye, from two rows over the lower lid's top to a sixth of the
// width under it, within a fifth; its strongest change there within a
// quarter). Placed with its height tied to the lid's depth, the shallow eye's
// stroke was squashed into a faint hairline.
TEST(MakeupRenderers, LowerEyeLineIsAsHeavyOnAShallowEyeAsOnADeepOne)
{
    const auto paint = PaintOpenEye;
    long ink[2], peak[2];
    const double depths[2] = {0.05, 1.0 / 7};
    for (int i = 0; i < 2; ++i) {
        const PaintedLowerLiner p = PaintLowerLiner(0.2, depths[i], 0.6, paint, 2.4);
        ASSERT_FALSE(p.d.empty());
        ink[i] = 0, peak[i] = 0;
        for (int x = (int)std::lround(p.c0.x + 0.15 * p.W); x <= (int)std::lround(p.c0.x + 0.85 * p.W); ++x) {
            const int l = (int)std::ceil(p.Low((x - p.c0.x) / p.W));
            for (int y = l - 2; y <= l + (int)(p.W / 6); ++y) {
                const int v = p.d[(size_t)y * p.w + x];
                ink[i] += v, peak[i] = std::max<long>(peak[i], v);
            }
        }
        std::printf(
            "lower lid %.2f of a %.0f-px eye under the corners: the lower liner changes %ld levels, at most %ld\n",
            depths[i], p.W, ink[i], peak[i]);
    }
    ASSERT_GT(ink[1], 0);
    EXPECT_LE(std::abs(ink[0] - ink[1]) * 5, ink[1]);
    EXPECT_LE(std::abs(peak[0] - peak[1]) * 4, peak[1]);
}

// Small and large open eyes whose lower lid is a smooth arch, one lower lid
// point under the iris given some rows down the lid's skin (as the rim fits
// leave one on a mottled lower iris): the lower liner stays a smooth curve on
// the lid. Its upper edge (the highest row changed by 24 levels and more,
// looking down from three rows over the lid's top) lies at most 2 rows under
// the lid's top (4 on the 114-px eye, where the lid's curve runs flat
// through the point left low) in every column of the middle 70 % where it
// shows. Laid on the points' arch, it bent down to the low point as a V: 5
// rows under the lid on the 46-px eyes (a point 6 and 4 rows low), 12 on the
// large one.
TEST(MakeupRenderers, LowerEyeLineStaysASmoothCurveOverALowLidPoint)
{
    const auto paint = PaintOpenEye;
    const struct {
        double scale;
        int point, rows, most;
    } cases[] = {{2.4, 3, 6, 2}, {2.4, 2, 4, 2}, {6.0, 3, 12, 4}};
    for (const auto& c : cases) {
        const PaintedLowerLiner p = PaintLowerLiner(0.2, 1.0 / 7, 0.6, paint, c.scale, c.point, c.rows);
        ASSERT_FALSE(p.d.empty());
        int columns = 0, worst = -99, worstX = 0;
        for (int x = (int)std::lround(p.c0.x + 0.15 * p.W); x <= (int)std::lround(p.c0.x + 0.85 * p.W); ++x) {
            const int l = (int)std::ceil(p.Low((x - p.c0.x) / p.W));
            int edge = -1;
            for (int y = l - 3; y <= l + c.rows + 4 && edge < 0; ++y)
                if (p.d[(size_t)y * p.w + x] >= 24) edge = y;
            if (edge < 0) continue;
            ++columns;
            if (edge - l > worst) worst = edge - l, worstX = x;
        }
        std::printf("%.0f-px eye, lower point %d given %d rows low: the liner's edge at most %d rows under the lid "
                    "(column %d), %d columns\n",
                    p.W, c.point, c.rows, worst, worstX, columns);
        EXPECT_GE(columns, (int)(p.W / 4)) << "scale " << c.scale << ", point " << c.point;
        EXPECT_LE(worst, c.most) << "scale " << c.scale << ", point " << c.point << ": column " << worstX;
    }
}

// An open mouth (dark red between the inner lip points) over a glossy lower lip:
// a broad pale highlight with red creases across it, from the inner lower
// points two thirds of the way down to the outer ones. The highlight is lip
// and takes the colour (the inner outline, fitted onto the colour edge, took
// the highlight's lower edge for the opening's and left the band bare).
TEST(MakeupRenderers, LipstickCoversAGlossyLowerLip)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb pic = face::Draw(f, 640, 640);
    const QPOINT* P = f.pts;
    auto part = [](const QPOINT& a, const QPOINT& b) {
        return testimg::FP{(a.x + 2.0 * b.x) / 3, (a.y + 2.0 * b.y) / 3};
    };
    const std::vector<testimg::FP> gloss = {{(double)P[94].x, (double)P[94].y},
                                            {(double)P[93].x, (double)P[93].y},
                                            {(double)P[92].x, (double)P[92].y},
                                            part(P[92], P[83]),
                                            part(P[93], P[84]),
                                            part(P[94], P[85])};
    const std::vector<testimg::FP> opening = Polygon(P, 87, 94);
    const uint8_t lip[3] = {190, 75, 85}, shine[3] = {250, 165, 145}, inside[3] = {120, 30, 30};
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            if (testimg::InPolygon(opening, x + 0.5, y + 0.5)) std::memcpy(pic.at(x, y), inside, 3);
            if (testimg::InPolygon(gloss, x + 0.5, y + 0.5)) std::memcpy(pic.at(x, y), x % 4 == 0 ? lip : shine, 3);
        }
    const Renderer& r = AppLipstick();
    const Frame base(pic, 0x23);
    int32_t rc;
    const Frame out = Render(r, base, f.pts, 70, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    const Coverage c = Cover(d, base.w, base.h, 5, Within(gloss, 2));
    ASSERT_GT(c.pixels, 100);
    EXPECT_GE(c.changed, c.pixels * 90 / 100) << "glossy lower lip: " << c.changed << " of " << c.pixels;
}

// An open smile under a thin upper lip whose fitted outer points lie a few
// pixels above it, on skin as red as the lip, with paler skin beyond: the
// upper lip's lines, their lips' side mostly teeth, show no lip to go by and
// move the outline no further out (the edge between the red skin and the
// paler one was taken for the lip's: a patch of colour above the lip).
TEST(MakeupRenderers, LipstickStaysOffRedSkinAboveAThinUpperLip)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb pic = face::Draw(f, 640, 640);
    const QPOINT* P = f.pts;
    // the upper lip: its outer points (75 .. 81) and, a fifth of the way down to the inner ones, its lower edge
    std::vector<testimg::FP> upper, teeth, ruddy;
    for (int i = 75; i <= 81; ++i) upper.push_back({(double)P[i].x, (double)P[i].y});
    const int innerOf[7] = {87, 88, 88, 89, 90, 90, 91};
    for (int k = 6; k >= 0; --k) {
        const QPOINT a = P[75 + k], b = P[innerOf[k]];
        upper.push_back({a.x + (b.x - a.x) / 5.0, a.y + (b.y - a.y) / 5.0});
    }
    // the teeth: from the upper lip's lower edge down to the inner lower points
    for (size_t k = 7; k < upper.size(); ++k) teeth.push_back(upper[k]);
    for (int i : {91, 92, 93, 94, 87}) teeth.push_back({(double)P[i].x, (double)P[i].y});
    // skin as red as the lip from the lip up to 10 pixels above it
    for (int i = 75; i <= 81; ++i) ruddy.push_back({(double)P[i].x, (double)P[i].y});
    for (int i = 81; i >= 75; --i) ruddy.push_back({(double)P[i].x, P[i].y - 10.0});
    const uint8_t red[3] = {200, 95, 95}, lip[3] = {190, 75, 85}, white[3] = {236, 232, 218};
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            const double u = x + 0.5, v = y + 0.5;
            if (testimg::InPolygon(ruddy, u, v)) std::memcpy(pic.at(x, y), red, 3);
            if (testimg::InPolygon(upper, u, v)) std::memcpy(pic.at(x, y), lip, 3);
            if (testimg::InPolygon(teeth, u, v)) std::memcpy(pic.at(x, y), white, 3);
        }
    // the fitted outer upper points 2 pixels above the lip
    std::vector<QPOINT> fitted(f.pts, f.pts + 95);
    for (int i = 76; i <= 80; ++i) fitted[i].y -= 2;
    const Renderer& r = AppLipstick();
    const Frame base(pic, 0x23);
    int32_t rc;
    const Frame out = Render(r, base, fitted.data(), 70, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    // above the fitted points by more than 2 pixels
    std::vector<testimg::FP> above;
    for (int i = 76; i <= 80; ++i) above.push_back({(double)fitted[i].x, fitted[i].y - 2.0});
    for (int i = 80; i >= 76; --i) above.push_back({(double)fitted[i].x, fitted[i].y - 12.0});
    const Coverage c = Cover(d, base.w, base.h, 5, Within(above));
    const Coverage l = Cover(d, base.w, base.h, 5, Within(upper, 1));
    ASSERT_GT(c.pixels, 100);
    EXPECT_LE(c.changed, c.pixels / 50) << "red skin above the lip: " << c.changed << " of " << c.pixels;
    // (measured 68 of 80: the lip is 3 pixels thick, and the soft edge takes
    // a few of its top pixels between the points)
    EXPECT_GE(l.changed, l.pixels * 80 / 100) << "thin upper lip: " << l.changed << " of " << l.pixels;
}

// Pale lips (their red hardly above the skin's) whose upper lip is glossy:
// from its outer points two thirds of the way down to the inner ones a pale,
// peach shine, less red than the skin above it and no bluer, the lip's own
// colour under it. The shine is lip and takes the colour up to the fitted
// points on its top edge (the outer outline, its upper lines' lip side no
// redder than the skin, was moved in onto the redder part and left most of
// the shine bare); the skin above stays bare.
TEST(MakeupRenderers, LipstickCoversTheGlossyTopOfAPaleUpperLip)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb pic = face::Draw(f, 640, 640);
    const QPOINT* P = f.pts;
    std::vector<testimg::FP> shine, above;
    for (int i = 75; i <= 81; ++i) shine.push_back({(double)P[i].x, (double)P[i].y});
    const int innerOf[7] = {87, 88, 88, 89, 90, 90, 91};
    for (int k = 6; k >= 0; --k) {
        const QPOINT a = P[75 + k], b = P[innerOf[k]];
        shine.push_back({a.x + (b.x - a.x) * 2 / 3.0, a.y + (b.y - a.y) * 2 / 3.0});
    }
    for (int i = 76; i <= 80; ++i) above.push_back({(double)P[i].x, P[i].y - 3.0});
    for (int i = 80; i >= 76; --i) above.push_back({(double)P[i].x, P[i].y - 12.0});
    // (redness 255 - 256 green / red: skin 59, lips 89, shine 39)
    const uint8_t lip[3] = {215, 140, 130}, gloss[3] = {245, 207, 185}, inside[3] = {120, 30, 30};
    const std::vector<testimg::FP> opening = Polygon(P, 87, 94);
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            const double u = x + 0.5, v = y + 0.5;
            if (!testimg::InPolygon(f.lips, u, v)) continue;
            std::memcpy(pic.at(x, y), testimg::InPolygon(shine, u, v) ? gloss : lip, 3);
            if (testimg::InPolygon(opening, u, v)) std::memcpy(pic.at(x, y), inside, 3);
        }
    const Renderer& r = AppLipstick();
    const Frame base(pic, 0x23);
    int32_t rc;
    const Frame out = Render(r, base, f.pts, 70, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    const Coverage s = Cover(d, base.w, base.h, 5, [&](double x, double y) {
        return testimg::InPolygon(shine, x, y) && testimg::InPolygon(f.lips, x, y) && Distance(f.lips, x, y) > 2;
    });
    const Coverage a = Cover(d, base.w, base.h, 5, Within(above));
    ASSERT_GT(s.pixels, 100);
    ASSERT_GT(a.pixels, 100);
    EXPECT_GE(s.changed, s.pixels * 90 / 100) << "shine on the upper lip: " << s.changed << " of " << s.pixels;
    EXPECT_LE(a.changed, a.pixels / 50) << "skin above the lip: " << a.changed << " of " << a.pixels;
}

// Red lips whose upper lip has a pale band along its top, from 2 pixels
// above the outer upper points to 2 below them, then redder row by row down
// to the lip's red 8 below them: darker than the skin but hardly redder (the
// rim's fade, which went by redness alone, took its colour off: a step
// along the lip's top, bieber_small). The band takes the colour; the skin
// above it stays bare, and so does a moustache's hair (rough, dark grey
// stripes) from 14 pixels above the points down over the band.
TEST(MakeupRenderers, LipstickCoversAPaleBandAlongTheTopOfAnUpperLip)
{
    struct Case {
        const char* name;
        bool hair;
        int bandShare;  // of the band at least changed by more than 15 levels (percent)
    };
    const Case cases[] = {
        {"pale band under smooth skin", false, 90},
        {"pale band under a moustache", true, 0},
    };
    for (const Case& c : cases) {
        const face::Face f = face::Scaled(320, 300, 3.0);
        testimg::Rgb pic = face::Draw(f, 640, 640);
        const QPOINT* P = f.pts;
        // the outer upper points' edge at column u (between points 75 and 81)
        auto top = [&](double u) {
            for (int i = 75; i < 81; ++i)
                if (u >= P[i].x && u <= P[i + 1].x)
                    return P[i].y + (P[i + 1].y - P[i].y) * (u - P[i].x) / std::max(1, P[i + 1].x - P[i].x);
            return 1e9;
        };
        std::vector<testimg::FP> bandIn, above;
        // (the band's middle, where the outline stays on the points: about
        // the points' middle fifth, 2 to 6 pixels below them)
        const double mid0 = (P[77].x + P[78].x) / 2.0, mid1 = (P[78].x + P[79].x) / 2.0;
        for (double u : {mid0, (double)P[78].x, mid1}) bandIn.push_back({u, top(u) + 2.0});
        for (double u : {mid1, (double)P[78].x, mid0}) bandIn.push_back({u, top(u) + 6.0});
        for (int i = 76; i <= 80; ++i) above.push_back({(double)P[i].x, P[i].y - 3.0});
        for (int i = 80; i >= 76; --i) above.push_back({(double)P[i].x, P[i].y - 14.0});
        // (luma and redness 255 - 256 green / red: skin 186 and 60, band 153 and 67, lips 115)
        const uint8_t lip[3] = {200, 110, 115}, pale[3] = {190, 140, 120}, grey[3] = {72, 68, 64};
        const std::vector<testimg::FP> opening = Polygon(P, 87, 94);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                const double u = x + 0.5, v = y + 0.5, t = v - top(u);
                if (t < -2 || t > 10 || (t > 0 && !testimg::InPolygon(f.lips, u, v))) continue;
                const double s = std::clamp((t - 5) / 5, 0.0, 1.0);
                for (int k = 0; k < 3; ++k) pic.at(x, y)[k] = (uint8_t)std::lround(pale[k] + s * (lip[k] - pale[k]));
            }
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x)
                if (c.hair && x % 3 == 0 && y + 0.5 >= top(x + 0.5) - 14 && y + 0.5 <= top(x + 0.5) + 3)
                    std::memcpy(pic.at(x, y), grey, 3);
        const Renderer& r = AppLipstick();
        const Frame base(pic, 0x23);
        int32_t rc;
        const Frame out = Render(r, base, f.pts, 70, &rc);
        ASSERT_EQ(rc, 0) << c.name;
        const std::vector<int> d = Change(base, out);
        const Coverage b = Cover(d, base.w, base.h, 15, Within(bandIn));
        const Coverage a = Cover(d, base.w, base.h, 5, Within(above));
        ASSERT_GT(b.pixels, 100) << c.name;
        ASSERT_GT(a.pixels, 100) << c.name;
        EXPECT_GE(b.changed, b.pixels * c.bandShare / 100) << c.name << ": band: " << b.changed << " of " << b.pixels;
        EXPECT_LE(a.changed, a.pixels / 50) << c.name << ": above the lip: " << a.changed << " of " << a.pixels;
    }
}

// An open smile in a pale photo: lips hardly darker than the skin, yellowish
// teeth across the top third of the opening and the mouth's shade, of the
// lips' own hue, below them. The shade makes the opening look like lip (a
// shut mouth), but the teeth in it show the mouth open: the teeth and the
// shade stay bare, the lips take the colour.
TEST(MakeupRenderers, LipstickLeavesYellowishTeethInAPalePhoto)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb pic = face::Draw(f, 640, 640);
    const QPOINT* P = f.pts;
    const std::vector<testimg::FP> outer = Polygon(P, 75, 86), opening = Polygon(P, 87, 94);
    // the teeth: the opening above a third of the way from its upper points to its lower ones
    std::vector<testimg::FP> teeth;
    for (int i = 87; i <= 91; ++i) teeth.push_back({(double)P[i].x, (double)P[i].y});
    const int lowerOf[3] = {92, 93, 94};
    for (int k = 0; k < 3; ++k) {
        const QPOINT a = P[90 - k], b = P[lowerOf[k]];
        teeth.push_back({a.x + (b.x - a.x) / 3.0, a.y + (b.y - a.y) / 3.0});
    }
    const uint8_t lip[3] = {235, 150, 145}, shade[3] = {180, 108, 103}, yellow[3] = {215, 190, 160};
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            const double u = x + 0.5, v = y + 0.5;
            if (testimg::InPolygon(f.lips, u, v)) std::memcpy(pic.at(x, y), lip, 3);
            if (testimg::InPolygon(opening, u, v)) std::memcpy(pic.at(x, y), shade, 3);
            if (testimg::InPolygon(teeth, u, v)) std::memcpy(pic.at(x, y), yellow, 3);
        }
    const Renderer& r = AppLipstick();
    const Frame base(pic, 0x23);
    int32_t rc;
    const Frame out = Render(r, base, f.pts, 70, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    const Coverage t = Cover(d, base.w, base.h, 5, Within(teeth, 2));
    const Coverage o = Cover(d, base.w, base.h, 5, Within(opening, 2));
    const Coverage l = Cover(d, base.w, base.h, 5, [&](double x, double y) {
        return testimg::InPolygon(outer, x, y) && !testimg::InPolygon(opening, x, y) && Distance(outer, x, y) > 2 &&
               Distance(opening, x, y) > 2;
    });
    ASSERT_GT(t.pixels, 50);
    EXPECT_LE(t.changed, t.pixels / 20) << "teeth: " << t.changed << " of " << t.pixels;
    EXPECT_LE(o.changed, o.pixels / 10) << "opening: " << o.changed << " of " << o.pixels;
    EXPECT_GE(l.changed, l.pixels * 90 / 100) << "lips: " << l.changed << " of " << l.pixels;
}

// A full lower lip whose fitted outer lower points lie well inside it, the
// middle one deepest (as fits of full lips do): the colour reaches the lip's
// lower edge all along, without a notch at its middle where the lip's edge
// lies past the reach of the lines read there, and stays off the chin.
TEST(MakeupRenderers, LipstickReachesTheEdgeOfAFullLowerLip)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    const testimg::Rgb pic = face::Draw(f, 640, 640);
    std::vector<QPOINT> fitted(f.pts, f.pts + 95);
    fitted[84].y -= 12;
    fitted[83].y -= 6;
    fitted[85].y -= 6;
    // the lip's lower band under the middle of the fitted points, 2 pixels and more inside the drawn lip
    std::vector<testimg::FP> band, chin;
    for (int i : {85, 84, 83}) band.push_back({(double)fitted[i].x, (double)fitted[i].y});
    for (int i : {83, 84, 85}) band.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    for (int i : {85, 84, 83}) chin.push_back({(double)f.pts[i].x, f.pts[i].y + 6.0});
    for (int i : {83, 84, 85}) chin.push_back({(double)f.pts[i].x, f.pts[i].y + 16.0});
    const Renderer& r = AppLipstick();
    const Frame base(pic, 0x23);
    int32_t rc;
    const Frame out = Render(r, base, fitted.data(), 70, &rc);
    ASSERT_EQ(rc, 0);
    const std::vector<int> d = Change(base, out);
    const Coverage b = Cover(d, base.w, base.h, 5, [&](double x, double y) {
        return testimg::InPolygon(band, x, y) && testimg::InPolygon(f.lips, x, y) && Distance(f.lips, x, y) > 2;
    });
    const Coverage c = Cover(d, base.w, base.h, 5, Within(chin));
    ASSERT_GT(b.pixels, 100);
    ASSERT_GT(c.pixels, 100);
    EXPECT_GE(b.changed, b.pixels * 95 / 100) << "lower lip: " << b.changed << " of " << b.pixels;
    EXPECT_EQ(c.changed, 0) << "chin: " << c.changed << " of " << c.pixels;
}

// A pale lower lip with a dim band under it, from its edge to 8 pixels
// down, and what lies beyond that band down to 30 pixels, the fitted points
// on the lip's edge: the colour stops at the lip's edge. (The lines took the
// strong step at the band's far edge for the lip's and carried the colour
// some 7 px down over a band of the skin's orange shade, as red as a pale
// lip, onto a grey beard: sean_guru2_crop.)
TEST(MakeupRenderers, LipstickStopsAtTheLowerLipsEdgeOverADimBand)
{
    struct Case {
        const char* name;
        uint8_t lip[3], band[3], beyond[3];
    };
    const Case cases[] = {
        {"the skin's orange shade over a grey beard", {177, 129, 122}, {150, 103, 96}, {140, 137, 127}},
    };
    for (const Case& c : cases) {
        const face::Face f = face::Scaled(320, 300, 3.0);
        testimg::Rgb pic = face::Draw(f, 640, 640);
        const QPOINT* P = f.pts;
        std::vector<testimg::FP> band, beyond, bandIn;
        for (int i = 82; i <= 86; ++i) band.push_back({(double)P[i].x, P[i].y - 1.0});
        for (int i = 86; i >= 82; --i) band.push_back({(double)P[i].x, P[i].y + 8.0});
        for (int i = 82; i <= 86; ++i) beyond.push_back({(double)P[i].x, P[i].y + 8.0});
        for (int i = 86; i >= 82; --i) beyond.push_back({(double)P[i].x, P[i].y + 30.0});
        // the band from 5 pixels under the fitted points on (the soft edge), between the outer lower points 83 and 85
        for (int i = 83; i <= 85; ++i) bandIn.push_back({(double)P[i].x, P[i].y + 6.0});
        for (int i = 85; i >= 83; --i) bandIn.push_back({(double)P[i].x, P[i].y + 7.0});
        const std::vector<testimg::FP> outer = Polygon(P, 75, 86), opening = Polygon(P, 87, 94);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                const double u = x + 0.5, v = y + 0.5;
                if (testimg::InPolygon(beyond, u, v)) std::memcpy(pic.at(x, y), c.beyond, 3);
                if (testimg::InPolygon(band, u, v)) std::memcpy(pic.at(x, y), c.band, 3);
                if (testimg::InPolygon(f.lips, u, v) && !testimg::InPolygon(opening, u, v))
                    std::memcpy(pic.at(x, y), c.lip, 3);
            }
        const Renderer& r = AppLipstick();
        const Frame base(pic, 0x23);
        int32_t rc;
        const Frame out = Render(r, base, f.pts, 70, &rc);
        ASSERT_EQ(rc, 0) << c.name;
        const std::vector<int> d = Change(base, out);
        const Coverage b = Cover(d, base.w, base.h, 15, Within(bandIn));
        const Coverage l = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            return testimg::InPolygon(outer, x, y) && !testimg::InPolygon(opening, x, y) && Distance(outer, x, y) > 2 &&
                   Distance(opening, x, y) > 2;
        });
        ASSERT_GT(b.pixels, 50) << c.name;
        EXPECT_GE(l.changed, l.pixels * 90 / 100) << c.name << ": lips: " << l.changed << " of " << l.pixels;
        EXPECT_LE(b.changed, b.pixels / 10) << c.name << ": band: " << b.changed << " of " << b.pixels;
    }
}

// A colourless (sepia) face whose shut mouth the hair may hide, the fitted
// points on the mouth (its inner points together: a slit). Where white
// moustache strands fill the outline's lower part and the shade under the
// nose its upper part, no lip shows and the lipstick stays off (the colour
// was laid over the hair and the shade as a solid red patch:
// gramps_E_W_Dahlgren, whose hair and skin differ in light and texture, not
// in colour); a grey lip of middle tones under the same shade above the
// outline keeps its colour. So with a full white beard about the mouth,
// hanging strands over the outline as around it (gramps_654px-Aksel_Andersson,
// a full pair of red lips on the hair), while a smooth grey lip in the same
// beard keeps its colour.
TEST(MakeupRenderers, LipstickLeavesAMouthTheHairHides)
{
    struct Case {
        const char* name;
        bool hidden, beard;
    };
    const Case cases[] = {
        {"white strands over the lips, the shade under the nose above them", true, false},
        {"a grey lip, the shade under the nose above the outline", false, false},
        {"a white beard about the mouth, its strands over the lips", true, true},
        {"a grey lip in a white beard", false, true},
    };
    for (const Case& c : cases) {
        const face::Face f = face::Scaled(320, 300, 3.0);
        testimg::Rgb pic = face::Draw(f, 640, 640);
        std::vector<QPOINT> fitted(f.pts, f.pts + 95);
        for (int k = 0; k < 3; ++k) {  // the upper inner points 88..90 onto the lower ones 94..92
            const int mid = (fitted[88 + k].y + fitted[94 - k].y) / 2;
            fitted[88 + k].y = fitted[94 - k].y = mid;
        }
        const std::vector<testimg::FP> outer = Polygon(fitted.data(), 75, 86);
        double top = 1e9, bottom = -1e9;
        for (const testimg::FP& q : outer) top = std::min(top, q.y), bottom = std::max(bottom, q.y);
        const double seam = fitted[93].y;
        const uint8_t face[3] = {225, 172, 145}, skin[3] = {170, 163, 150}, shade[3] = {64, 61, 56},
                      light[3] = {224, 218, 206}, fair[3] = {198, 192, 181}, lip[3] = {124, 116, 110},
                      line[3] = {70, 66, 62};
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                const double u = x + 0.5, v = y + 0.5;
                uint8_t* p = pic.at(x, y);
                if (std::memcmp(p, face, 3) == 0) std::memcpy(p, skin, 3);
                const bool in = testimg::InPolygon(f.lips, u, v) || testimg::InPolygon(outer, u, v);
                const uint8_t* strand = (x / 2) % 2 ? light : fair;  // fine hanging strands two pixels wide
                if (c.beard && !in && Distance(outer, u, v) < bottom - top) std::memcpy(p, strand, 3);
                if (c.hidden && c.beard && in) std::memcpy(p, strand, 3);
                if (c.hidden && !c.beard && in)  // the shade down to two fifths of the mouth, strands below it
                    std::memcpy(p, v < top + (bottom - top) * 0.4 ? shade : strand, 3);
                if (!c.hidden && in) std::memcpy(p, std::fabs(v - seam) < 1.0 ? line : lip, 3);
                if (!c.hidden && !c.beard && !in && v < top + 2 && v > top - 6 && Distance(outer, u, v) < 6 &&
                    std::fabs(u - fitted[78].x) < (fitted[81].x - fitted[75].x) / 4.0)
                    std::memcpy(p, shade, 3);
            }
        const Renderer& r = AppLipstick();
        const Frame base(pic, 0x23);
        int32_t rc;
        const Frame out = Render(r, base, fitted.data(), 100, &rc);
        ASSERT_EQ(rc, 0) << c.name;
        const std::vector<int> d = Change(base, out);
        const Coverage l = Cover(d, base.w, base.h, 5, Within(outer, 2));
        ASSERT_GT(l.pixels, 200) << c.name;
        if (c.hidden)
            EXPECT_LE(l.changed, l.pixels / 20) << c.name << ": " << l.changed << " of " << l.pixels;
        else
            EXPECT_GE(l.changed, l.pixels * 90 / 100) << c.name << ": " << l.changed << " of " << l.pixels;
    }
}

namespace {

// Draws the synthetic face with the skin, lips and teeth (filling the
// opening) of the given colours and expects the teeth bare, the lips coloured.
void ExpectShadedTeethBare(const char* name, const uint8_t skin[3], const uint8_t lip[3], const uint8_t yellow[3])
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb pic = face::Draw(f, 640, 640);
    const std::vector<testimg::FP> outer = Polygon(f.pts, 75, 86), opening = Polygon(f.pts, 87, 94);
    const uint8_t face[3] = {225, 172, 145};
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) {
            const double u = x + 0.5, v = y + 0.5;
            if (std::memcmp(pic.at(x, y), face, 3) == 0) std::memcpy(pic.at(x, y), skin, 3);
            if (testimg::InPolygon(f.lips, u, v)) std::memcpy(pic.at(x, y), lip, 3);
            if (testimg::InPolygon(opening, u, v)) std::memcpy(pic.at(x, y), yellow, 3);
        }
    const Renderer& r = AppLipstick();
    const Frame base(pic, 0x23);
    int32_t rc;
    const Frame out = Render(r, base, f.pts, 70, &rc);
    ASSERT_EQ(rc, 0) << name;
    const std::vector<int> d = Change(base, out);
    const Coverage t = Cover(d, base.w, base.h, 5, Within(opening, 2));
    const Coverage l = Cover(d, base.w, base.h, 5, [&](double x, double y) {
        return testimg::InPolygon(outer, x, y) && !testimg::InPolygon(opening, x, y) && Distance(outer, x, y) > 2 &&
               Distance(opening, x, y) > 2;
    });
    ASSERT_GT(t.pixels, 50) << name;
    EXPECT_LE(t.changed, t.pixels / 20) << name << ": teeth: " << t.changed << " of " << t.pixels;
    EXPECT_GE(l.changed, l.pixels * 90 / 100) << name << ": lips: " << l.changed << " of " << l.pixels;
}

}  // namespace

// An open smile in a dim video frame with shaded, yellowish teeth filling
// the opening: darker than the skin, about as red as it, far less red than
// the lips, but of the lips' hue and near their luma, so that the opening
// looks like lip (a shut mouth). The teeth stay bare, the lips take the colour.
TEST(MakeupRenderers, LipstickLeavesShadedYellowishTeeth)
{
    // luma and redness (255 - 256 green / red) in the comments
    struct Case {
        const char* name;
        uint8_t skin[3], lip[3], teeth[3];
    };
    const Case cases[] = {
        // skin 140 and 83, lips 120 and 104, teeth 137 and 72
        {"teeth less red than the skin", {185, 124, 105}, {170, 100, 92}, {175, 125, 98}},
        // skin 140 and 83, lips 113 and 118, teeth 130 and 86: as light as
        // the lips' edge, a little redder than the skin
        {"teeth a little redder than the skin", {185, 124, 105}, {168, 90, 86}, {174, 115, 95}},
    };
    for (const Case& c : cases) ExpectShadedTeethBare(c.name, c.skin, c.lip, c.teeth);
}

// An open smile lit from one side: the teeth at the mouth's left end take the
// light's tint (redder than the skin, but lighter and far less red than the
// lips) and lie beside the fitted opening, its inner corner point fitted on
// the teeth (right of them), inside the outer outline; they go on from the
// white teeth in the opening and stay bare. A pale lower lip as light and
// as little red, under the white teeth, keeps its colour: the lips' red lies
// only above it, not below. Luma and redness (255 - 256 green / red) in the
// comments: skin 185 and 59, lips 113 and 154.
TEST(MakeupRenderers, LipstickLeavesTintedTeethBesideTheFittedOpening)
{
    struct Case {
        const char* name;
        bool lowerOnTeeth;    // the inner lower left point fitted on the teeth, under the upper one
        uint8_t side[3];      // the teeth left of that point
        uint8_t teeth[3];     // the others
        uint8_t lowerLip[3];  // the lower lip's colour
    };
    const Case cases[] = {
        // teeth 202 and 63 beside the opening, 203 and 48 in it
        {"tinted teeth beside the opening", true, {240, 180, 215}, {235, 190, 215}, {190, 75, 85}},
        // teeth 232 and 3, lower lip 211 and 52
        {"pale lower lip under the teeth", false, {236, 232, 218}, {236, 232, 218}, {248, 195, 190}},
    };
    const face::Face f = face::Scaled(320, 300, 3.0);
    const std::vector<testimg::FP> outer = Polygon(f.pts, 75, 86), opening = Polygon(f.pts, 87, 94);
    std::vector<testimg::FP> lowerLip;
    for (int i : {75, 86, 85, 84, 83, 82, 81, 91, 92, 93, 94, 87})
        lowerLip.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    const double cut = f.pts[88].x - 1.5;  // the fitted inner corner's column
    for (const Case& c : cases) {
        testimg::Rgb pic = face::Draw(f, 640, 640);
        const uint8_t face[3] = {225, 172, 145}, skin[3] = {200, 165, 190};
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                const double u = x + 0.5, v = y + 0.5;
                if (std::memcmp(pic.at(x, y), face, 3) == 0) std::memcpy(pic.at(x, y), skin, 3);
                if (testimg::InPolygon(opening, u, v))
                    std::memcpy(pic.at(x, y), u < cut ? c.side : c.teeth, 3);
                else if (testimg::InPolygon(f.lips, u, v) && testimg::InPolygon(lowerLip, u, v))
                    std::memcpy(pic.at(x, y), c.lowerLip, 3);
            }
        std::vector<QPOINT> fitted(f.pts, f.pts + 95);
        if (c.lowerOnTeeth) fitted[94].y = f.pts[88].y + 1;
        const Frame base(pic, 0x23);
        int32_t rc;
        const Frame out = Render(AppLipstick(), base, fitted.data(), 70, &rc);
        ASSERT_EQ(rc, 0) << c.name;
        const std::vector<int> d = Change(base, out);
        const Coverage side = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            return x < cut - 2 && testimg::InPolygon(opening, x, y) && Distance(opening, x, y) > 2;
        });
        const Coverage lips = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            return testimg::InPolygon(outer, x, y) && !testimg::InPolygon(opening, x, y) && Distance(outer, x, y) > 2 &&
                   Distance(opening, x, y) > 2;
        });
        const Coverage lower = Cover(d, base.w, base.h, 5, [&](double x, double y) {
            return testimg::InPolygon(lowerLip, x, y) && Distance(lowerLip, x, y) > 2;
        });
        ASSERT_GT(side.pixels, 30) << c.name;
        ASSERT_GT(lower.pixels, 100) << c.name;
        std::printf("%s: side teeth %d of %d painted, lips %d of %d, lower lip %d of %d coloured\n", c.name,
                    side.changed, side.pixels, lips.changed, lips.pixels, lower.changed, lower.pixels);
        EXPECT_LE(side.changed, side.pixels / 20)
            << c.name << ": teeth beside the opening: " << side.changed << " of " << side.pixels << " painted";
        EXPECT_GE(lips.changed, lips.pixels * 90 / 100)
            << c.name << ": lips: " << lips.changed << " of " << lips.pixels;
        EXPECT_GE(lower.changed, lower.pixels * 90 / 100)
            << c.name << ": lower lip: " << lower.changed << " of " << lower.pixels;
    }
}

// A wide-open eye whose fitted upper lid lies well inside its opening (the
// lid points under the lash line by 0.4 and 0.45 of the white's height, on
// the white, the corners where the drawing has them): a dark lash line, the
// white under it, a brown iris looking a little toward the inner corner. The
// upper liner and the lashes change no pixel of the white (by 24 levels and
// more) between a fifth and four fifths of the way across, more than a row
// under the lash line and over the lower lid, and the shadow at most a tenth
// of them (its soft edge over the cut). The lash line lay further over the
// points than the upper lid's fit looks: 40, 27 and 117 of those 357 pixels
// changed on the eye 57 px wide (faceapi_sample6's 18-px eye, its lid points
// 5-7 rows under the lash line, took the liner and lashes across its white).
TEST(MakeupRenderers, UpperEyeMakeupStaysOffTheWhiteOverALowLid)
{
    struct Case {
        double scale;  // 1: an eye 19 px wide
        double depth;  // the points' depth into the white under the lash line, a share of it
        const char* renderer;
    };
    const Case cases[] = {
        {3.0, 0.45, "eye line"}, {3.0, 0.45, "eyelash"}, {3.0, 0.45, "eye shadow"},
        {3.0, 0.4, "eye line"},  {3.0, 0.4, "eyelash"},  {3.0, 0.4, "eye shadow"},
    };
    for (const Case& k : cases) {
        face::Face f = face::Scaled(400, 300, k.scale);
        const QPOINT c0 = f.pts[39], c1 = f.pts[45];
        const double W = c1.x - c0.x;
        const int lashRows = (int)(W / 19) + 1;
        auto chord = [&](double t) { return c0.y + (c1.y - c0.y) * t; };
        auto lash = [&](double t) { return chord(t) - 0.35 * W * 4 * t * (1 - t); };  // the lash line's top
        auto low = [&](double t) { return chord(t) + 0.2 * W * 4 * t * (1 - t); };
        // the iris a fifth of the width across, looking a little toward the inner corner
        const double irisX = c0.x + 0.6 * W, irisY = (lash(0.6) + lashRows + low(0.6)) / 2, irisR = 0.2 * W;
        testimg::Rgb pic = face::Draw(f, 1000, 1000);
        // what each pixel was drawn as: 0 skin, 1 lash line, 2 white, 3 iris
        std::vector<int> kind((size_t)pic.w * pic.h, 0);
        for (int x = c0.x - (int)(0.3 * W); x <= c1.x + (int)(0.3 * W); ++x)
            for (int y = (int)(chord(0.5) - 0.6 * W); y <= (int)(chord(0.5) + 0.5 * W); ++y) {
                const double t = (x - c0.x) / W, top = lash(t);
                int c[3] = {225, 172, 145}, what = 0;  // skin
                if (t > 0.02 && t < 0.98 && y >= top && y < top + lashRows)
                    c[0] = 40, c[1] = 30, c[2] = 25, what = 1;
                else if (t > 0.02 && t < 0.98 && y >= top + lashRows && y < low(t)) {
                    if (std::hypot(x - irisX, y - irisY) < irisR)
                        c[0] = 70, c[1] = 45, c[2] = 30, what = 3;
                    else
                        c[0] = 235, c[1] = 235, c[2] = 230, what = 2;
                }
                uint8_t* px = pic.at(x, y);
                px[0] = (uint8_t)c[0], px[1] = (uint8_t)c[1], px[2] = (uint8_t)c[2];
                kind[(size_t)y * pic.w + x] = what;
            }
        for (int j = 1; j <= 5; ++j) {
            const double t = j / 6.0, foot = std::floor(lash(t)) + lashRows;
            const int x = (int)std::lround(c0.x + W * t);
            f.pts[39 + j] = QPOINT{x, (int)std::lround(foot + k.depth * (low(t) - foot))};
            f.pts[51 - j] = QPOINT{x, (int)std::lround(low(t))};
        }
        const Frame base(pic, 0x23);
        const Renderer r = {k.renderer,
                            [&k](QFM_ENGINE* e, int l) {
                                render::ByName(k.renderer).set(e, l);
                                QFM_EnableLowerEyeLine(e, 0);
                                QFM_EnableLowerEyeLash(e, 0);
                            },
                            render::ByName(k.renderer).run};
        int32_t rc;
        const Frame out = Render(r, base, f.pts, 100, &rc);
        ASSERT_EQ(rc, 0) << k.renderer;
        const std::vector<int> d = Change(base, out);
        int onWhite = 0, whites = 0, drawn = 0;
        for (int x = c0.x + (int)std::ceil(0.2 * W); x <= c0.x + (int)(0.8 * W); ++x) {
            const double t = (x - c0.x) / W;
            for (int y = (int)std::floor(lash(t)) - (int)(W / 4); y < (int)std::floor(lash(t)) + lashRows; ++y)
                drawn += d[(size_t)y * base.w + x] >= 24;
            for (int y = (int)std::floor(lash(t)) + lashRows + 1; y < (int)std::floor(low(t)); ++y) {
                if (kind[(size_t)y * base.w + x] != 2) continue;
                ++whites;
                onWhite += d[(size_t)y * base.w + x] >= 24;
            }
        }
        ASSERT_GT(whites, 10) << "scale " << k.scale;
        EXPECT_GT(drawn, 0) << k.renderer << " on an eye " << W << " px wide: drawn over the lash line";
        // the shadow fades in over the cut's soft edge (a twentieth of the width)
        const bool shadow = std::string(k.renderer) == "eye shadow";
        EXPECT_LE(onWhite, shadow ? whites / 10 : 0) << k.renderer << " on an eye " << W << " px wide: " << onWhite
                                                     << " of " << whites << " pixels of the white changed";
    }
}

// Small eyes (54 and 67 px, as a 720x576 video frame's face) whose lash line
// droops into the outer corner over its last sixth: the wing past the corner
// is only a few pixels long there and ends in a point, not in a block as
// thick as the stroke. On both eyes of each face, the liner's rows (12 levels
// of change and more) in the wing's outermost two columns are under those in
// the stroke an eighth of the width inside the corner, and from the corner
// out no column is thicker than the one inside it by more than a row. The
// wing's averaged art kept its root's full thickness to its last columns: a
// hook down to the corner ending in a dark 3x3 blob beside the eye.
TEST(MakeupRenderers, EyeLineWingEndsInAPointOnASmallDroopingEye)
{
    for (const double scale : {2.8, 3.5}) {
        const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(0.16, 0.1, 2, scale, nullptr, 0.15);
        for (int eye = 0; eye < 2; ++eye) {
            const std::string name = "eye " + std::to_string(eye) + " " + std::to_string((int)e.W) + " px";
            auto col = [&](int x1) { return eye == 0 ? x1 : e.mirror - x1; };  // x1 on the first eye
            auto rows = [&](int x1) {
                int n = 0;
                for (int y = e.y0; y <= e.y1; ++y) n += e.At(col(x1), y) >= 12;
                return n;
            };
            const int lid = rows(e.c0.x + (int)std::lround(e.W / 8));
            int end = -1;  // the wing's outermost column (first eye's x)
            for (int x1 = e.c0.x - (int)(0.3 * e.W); x1 < e.c0.x && end < 0; ++x1)
                if (rows(x1) > 0) end = x1;
            ASSERT_GE(end, 0) << name << ": no wing past the outer corner";
            ASSERT_GE(lid, 2) << name;
            std::printf("%s: the stroke %d rows at the lid, the wing from its end in:", name.c_str(), lid);
            for (int x1 = end; x1 <= e.c0.x; ++x1) std::printf(" %d", rows(x1));
            std::printf("\n");
            for (int x1 = end; x1 < end + 2 && x1 < e.c0.x; ++x1)
                EXPECT_LT(rows(x1), lid) << name << ", column " << col(x1) << " (the wing's end at " << col(end)
                                         << "): " << rows(x1) << " rows against " << lid << " at the lid";
            for (int x1 = end; x1 < e.c0.x; ++x1)
                EXPECT_LE(rows(x1), rows(x1 + 1) + 1)
                    << name << ", column " << col(x1) << ": " << rows(x1) << " rows, " << rows(x1 + 1) << " inside it";
        }
    }
}

// Eyes whose lash line and upper lid points drop steeply into the outer
// corner (as a 720x576 video frame's eye does: its last lid point 7 rows over
// the corner, 7 columns inside it, on a 53-px eye), small and large: the
// upper liner runs on along the lid and lifts into a wing instead of bending
// down into the corner. On both eyes of each face, the liner's top (its
// highest row of 12 levels of change and more) at the corner lies at most
// a row and a half under the line through its top a quarter and an eighth of
// the width inside the corner, and the wing's outermost column's top lies
// over the corner's. The stroke followed the fall down to the corner and the
// art's short flick ended there: its top 5 to 6 rows under that line, the
// wing's end under the corner's top (a hook).
TEST(MakeupRenderers, EyeLineLiftsIntoTheWingWhereTheLidDropsIntoTheOuterCorner)
{
    const struct {
        double arch, fall, scale;
    } eyes[] = {{0.16, 0.13, 2.8}, {0.14, 0.15, 3.5}, {0.12, 0.12, 6.0}};
    for (const auto& c : eyes) {
        const EyeOverAFallingCorner e = EyeLineOverAFallingCorner(c.arch, 0.1, 2, c.scale, nullptr, c.fall);
        for (int eye = 0; eye < 2; ++eye) {
            const std::string name = "eye " + std::to_string(eye) + " " + std::to_string((int)e.W) + " px";
            auto top = [&](int x1) {  // x1 on the first eye
                const int x = eye == 0 ? x1 : e.mirror - x1;
                for (int y = e.y0; y <= e.y1; ++y)
                    if (e.At(x, y) >= 12) return y;
                return -1;
            };
            const int quarter = e.c0.x + (int)std::lround(e.W / 4), eighth = e.c0.x + (int)std::lround(e.W / 8);
            int end = -1;  // the wing's outermost column (first eye's x)
            for (int x1 = e.c0.x - (int)(0.3 * e.W); x1 < e.c0.x && end < 0; ++x1)
                if (top(x1) >= 0) end = x1;
            ASSERT_GE(end, 0) << name << ": no wing past the outer corner";
            ASSERT_TRUE(top(quarter) >= 0 && top(eighth) >= 0 && top(e.c0.x) >= 0) << name;
            const double line =
                top(eighth) + (double)(top(eighth) - top(quarter)) * (eighth - e.c0.x) / (quarter - eighth);
            std::printf("%s: the liner's top at the corner %.1f rows under the lid's line, the wing's end %d rows "
                        "over the corner's top\n",
                        name.c_str(), top(e.c0.x) - line, top(e.c0.x) - top(end));
            EXPECT_LE(top(e.c0.x) - line, 1.5)
                << name << ": the liner's top at the corner at row " << top(e.c0.x) << ", the lid's line at " << line;
            EXPECT_LT(top(end), top(e.c0.x)) << name << ": the wing's end at column " << end << " has its top at row "
                                             << top(end) << ", the corner's at " << top(e.c0.x);
        }
    }
}

// Lower lids whose points drop steeply from the outer corner (corner 39) to
// the next point and run on level from there, or ease down to it, on a
// 190-px eye (as the 12 MP close-up's fitted lower points do: 12 rows over
// the 24 columns next to the corner): the lower liner's upper edge bends
// smoothly by the corner. Its row in each column (to a fraction, where the
// change crosses half the column's strongest, looking down from the
// corners' line) changes its slope by at most `most` rows over three
// columns on each side (the second difference over steps of three columns)
// from a twentieth to two fifths of the width in from the corner. The move
// onto the lid faded in straight over the eighth of the width next to the
// corner and stopped short there, and the lid's curve was held flat where
// the row of the point next to the corner was the lowest (on a level lid it
// still lies deeper under the corners' line there): 1.12 and 1.35 rows,
// now 0.75 and 0.68.
TEST(MakeupRenderers, LowerEyeLineBendsSmoothlyWhereTheLidDropsFromTheOuterCorner)
{
    const struct {
        const char* what;
        double depth[5];  // points 50..46 under the corners' line, in the eye's widths
        double tilt;      // the inner corner's rise over the outer, in the eye's widths
        double most;
    } cases[] = {{"level", {0.07, 0.075, 0.08, 0.07, 0.04}, 0.0, 0.9},
                 {"tilted level", {0.09, 0.105, 0.12, 0.12, 0.08}, 0.12, 0.9}};
    for (const auto& c : cases) {
        face::Face f = face::Scaled(450, 450, 10.0);
        const QPOINT c0 = f.pts[39];
        f.pts[45].y = c0.y - (int)std::lround(c.tilt * (f.pts[45].x - c0.x));
        const QPOINT c1 = f.pts[45];
        const double W = c1.x - c0.x;
        auto chord = [&](double t) { return c0.y + (c1.y - c0.y) * t; };
        for (int k = 1; k <= 5; ++k) {
            const double t = k / 6.0;
            f.pts[51 - k] = QPOINT{(int)std::lround(c0.x + W * t), (int)std::lround(chord(t) + W * c.depth[k - 1])};
            f.pts[39 + k] =
                QPOINT{(int)std::lround(c0.x + W * t), (int)std::lround(chord(t) - 0.2 * W * 4 * t * (1 - t))};
        }
        // plain skin around the eye: only the liners change it
        testimg::Rgb pic = face::Draw(f, 1000, 1000);
        for (int y = c0.y - (int)(0.5 * W); y <= c0.y + (int)(0.4 * W); ++y)
            for (int x = c0.x - (int)(0.3 * W); x <= c1.x + (int)(0.3 * W); ++x) {
                uint8_t* px = pic.at(x, y);
                px[0] = 225, px[1] = 172, px[2] = 145;
            }
        const Frame base(pic, 0x23);
        const Renderer r = {"eye line",
                            [](QFM_ENGINE* e, int l) {
                                QFM_SetEyeLineIntensity(e, l);
                                QFM_EnableLowerEyeLine(e, 1);
                            },
                            QFM_EyeLine};
        int32_t rc;
        const Frame out = Render(r, base, f.pts, 100, &rc);
        ASSERT_EQ(rc, 0);
        const std::vector<int> d = Change(base, out);
        auto edge = [&](int x) {
            const int from = (int)std::floor(chord((x - c0.x) / W)), to = from + (int)(0.2 * W);
            int strongest = 0;
            for (int y = from; y <= to; ++y) strongest = std::max(strongest, d[(size_t)y * base.w + x]);
            const int half = strongest / 2;
            for (int y = from; y < to; ++y) {
                const int v = d[(size_t)y * base.w + x], under = d[(size_t)(y + 1) * base.w + x];
                if (strongest >= 24 && v < half && under >= half) return y + 1 - (double)(under - half) / (under - v);
            }
            return -1.0;
        };
        double worst = 0;
        int worstX = c0.x;
        for (int x = c0.x + (int)(0.05 * W) + 3; x <= c0.x + (int)(0.4 * W) - 3; ++x) {
            const double a = edge(x - 3), b = edge(x), e = edge(x + 3);
            ASSERT_TRUE(a >= 0 && b >= 0 && e >= 0) << c.what << ": no lower liner by column " << x;
            if (std::abs(a - 2 * b + e) > worst) worst = std::abs(a - 2 * b + e), worstX = x;
        }
        std::printf("%s lower lid over a %.0f-px eye: the lower liner's edge bends by %.2f rows at column %d (the "
                    "corner's %d)\n",
                    c.what, W, worst, worstX, c0.x);
        EXPECT_LE(worst, c.most) << c.what << ": column " << worstX;
    }
}
