// Brows and irises on the astronaut photo, measured: iris colour and contact
// lens leave the pupil dark, keep the iris's texture and paint nothing outside
// the eye opening; shut or covered eyes are left alone; the catch light lands
// on the eye's own highlight instead of beside it; the brow colour stays within
// the brow's own outline and keeps its hair texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "makeup/internal/qfm_render.h"
#include "render_harness.h"
#include "test_photos.h"

namespace {

using render::Engine;
using render::Frame;
using render::Photo;
using render::Pool;

const Photo& Astronaut()
{
    static const Photo p;
    return p;
}

// Runs `draw` on a copy of `base` with the astronaut's 95 points; returns the result.
Frame Draw(const Frame& base, const QPOINT* pts, const std::function<int32_t(QFM_ENGINE*, Frame&)>& draw, int32_t* rc)
{
    Frame f(base);
    Pool pool;
    {
        Engine en(pool.h, f, pts, 95);
        *rc = draw(en.e, f);
    }
    EXPECT_EQ(pool.InUse(), 0);
    return f;
}

int Luma(const Frame& f, int x, int y)
{
    int Y, U, V;
    f.At(x, y, Y, U, V);
    return Y;
}

std::vector<testimg::FP> Polygon(const QPOINT* pts, int from, int to)
{
    std::vector<testimg::FP> p;
    for (int i = from; i <= to; ++i) p.push_back({(double)pts[i].x, (double)pts[i].y});
    return p;
}

// Distance from (x, y) to the polygon's edge, positive inside.
double Inside(const std::vector<testimg::FP>& poly, double x, double y)
{
    double best = 1e18;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double ax = poly[j].x, ay = poly[j].y, dx = poly[i].x - ax, dy = poly[i].y - ay;
        const double l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return testimg::InPolygon(poly, x, y) ? best : -best;
}

// Pearson correlation of the luma detail (the pixel minus its 5 x 5 mean) of two
// frames over the pixels where `in` holds.
double DetailCorrelation(const Frame& a, const Frame& b, const std::function<bool(int, int)>& in)
{
    auto detail = [](const Frame& f, int x, int y) {
        int s = 0, n = 0;
        for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i)
                if (x + i >= 0 && y + j >= 0 && x + i < f.w && y + j < f.h) s += Luma(f, x + i, y + j), ++n;
        return Luma(f, x, y) - (double)s / n;
    };
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            if (!in(x, y)) continue;
            const double p = detail(a, x, y), q = detail(b, x, y);
            sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
            ++n;
        }
    if (n < 2) return 0;
    const double ca = saa - sa * sa / n, cb = sbb - sb * sb / n, cab = sab - sa * sb / n;
    return ca > 0 && cb > 0 ? cab / std::sqrt(ca * cb) : 0;
}

// Both eyes with their brows, three times enlarged, before above after, written
// next to the test binary for a person to look at.
void WriteCrops(const Frame& before, const Frame& after, const QPOINT* pts, const std::string& name)
{
    int l = 1 << 30, t = 1 << 30, r = 0, b = 0;
    for (int k = 19; k <= 62; ++k) {
        l = std::min(l, pts[k].x), r = std::max(r, pts[k].x);
        t = std::min(t, pts[k].y), b = std::max(b, pts[k].y);
    }
    l = std::max(0, l - 8), t = std::max(0, t - 8), r = std::min(before.w, r + 8), b = std::min(before.h, b + 8);
    const testimg::Rgb x = before.ToRgb(), y = after.ToRgb();
    testimg::Rgb crop;
    crop.w = (r - l) * 3;
    crop.h = (b - t) * 6;
    crop.px.resize((size_t)crop.w * crop.h * 3);
    for (int j = 0; j < crop.h; ++j)
        for (int i = 0; i < crop.w; ++i) {
            const testimg::Rgb& src = j < crop.h / 2 ? x : y;
            std::memcpy(crop.at(i, j), src.at(l + i / 3, t + (j % (crop.h / 2)) / 3), 3);
        }
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/" + name + ".png", crop);
}

struct Circles {
    QFM_IRISCIRCLE c[2]{};
    bool ok = false;
};

Circles Detect(const Frame& base, const QPOINT* pts)
{
    Circles out;
    int32_t rc;
    Draw(
        base, pts, [&](QFM_ENGINE* e, Frame&) { return QFM_IrisDetect(e, &out.c[0], &out.c[1]); }, &rc);
    out.ok = rc == 0;
    return out;
}

int32_t IrisColour(QFM_ENGINE* e, Frame& f, int level)
{
    QFM_SetIrisColor(e, 0xC87C3A);  // a light blue (R | G << 8 | B << 16)
    QFM_SetIrisIntensity(e, level);
    return QFM_IrisColor(e, &f.img);
}

int32_t Lens(QFM_ENGINE* e, Frame& f, int level)
{
    QFM_SetContactLenIntensity(e, level);
    return QFM_ContactLen(e, &f.img);
}

struct IrisCase {
    const char* name;
    int level;
    int32_t (*draw)(QFM_ENGINE*, Frame&, int);
};

// The pupil (within a fifth of the iris radius of its centre) keeps its
// darkness, nothing outside the eye openings changes, and inside the iris the
// photo's own detail is still there.
TEST(BrowIrisPhoto, IrisColourAndLensKeepThePupilTheTextureAndTheOpening)
{
    const Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs the photo";
    const Frame base(ph.rgb, 0x23);
    const Circles ci = Detect(base, ph.f.pts);
    ASSERT_TRUE(ci.ok);
    const std::vector<testimg::FP> eyes[2] = {Polygon(ph.f.pts, 39, 50), Polygon(ph.f.pts, 51, 62)};
    const IrisCase cases[] = {{"iris colour", 30, IrisColour},
                              {"iris colour", 60, IrisColour},
                              {"iris colour", 100, IrisColour},
                              {"contact lens", 60, Lens},
                              {"contact lens", 100, Lens}};
    for (const IrisCase& k : cases) {
        int32_t rc;
        const Frame out = Draw(
            base, ph.f.pts, [&](QFM_ENGINE* e, Frame& f) { return k.draw(e, f, k.level); }, &rc);
        ASSERT_EQ(rc, 0) << k.name << " " << k.level;
        WriteCrops(base, out, ph.f.pts,
                   std::string(k.name == std::string("contact lens") ? "lens_" : "iris_colour_") +
                       std::to_string(k.level) + "_astronaut");
        const std::vector<int> d = render::Change(base, out);
        int outsideWorst = 0, changedInIris = 0, ringPixels = 0;
        for (int y = 0; y < base.h; ++y)
            for (int x = 0; x < base.w; ++x) {
                // a pixel pair shares its chroma: one pixel of slack around the opening
                const bool near = Inside(eyes[0], x + 0.5, y + 0.5) > -1.5 || Inside(eyes[1], x + 0.5, y + 0.5) > -1.5;
                if (!near) outsideWorst = std::max(outsideWorst, d[(size_t)y * base.w + x]);
            }
        for (int i = 0; i < 2; ++i) {
            const QFM_IRISCIRCLE& c = ci.c[i];
            double before = 0, after = 0;
            int n = 0;
            const int pr = std::max(1, c.radius / 5);
            for (int y = c.y - pr; y <= c.y + pr; ++y)
                for (int x = c.x - pr; x <= c.x + pr; ++x)
                    if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= pr * pr) {
                        before += Luma(base, x, y);
                        after += Luma(out, x, y);
                        ++n;
                    }
            ASSERT_GT(n, 0);
            before /= n, after /= n;
            // the iris ring, between 0.45 and 0.85 of the radius, inside the opening
            auto ring = [&](int x, int y) {
                const double r = std::hypot(x - c.x, y - c.y) / c.radius;
                return r > 0.45 && r < 0.85 && Inside(eyes[i], x + 0.5, y + 0.5) > 1;
            };
            for (int y = c.y - c.radius; y <= c.y + c.radius; ++y)
                for (int x = c.x - c.radius; x <= c.x + c.radius; ++x)
                    if (ring(x, y)) ++ringPixels, changedInIris += d[(size_t)y * base.w + x] > 4;
            const double texture = DetailCorrelation(base, out, ring);
            std::printf("%s %d eye %d: pupil luma %.1f -> %.1f, iris detail correlation %.2f\n", k.name, k.level, i,
                        before, after, texture);
            EXPECT_LE(std::fabs(after - before), 12) << k.name << " " << k.level << " eye " << i;
            EXPECT_GE(texture, 0.6) << k.name << " " << k.level << " eye " << i;
        }
        std::printf("%s %d: worst change outside the openings %d, iris pixels changed %d of %d\n", k.name, k.level,
                    outsideWorst, changedInIris, ringPixels);
        EXPECT_LE(outsideWorst, 2) << k.name << " " << k.level;
        EXPECT_GT(changedInIris * 4, ringPixels) << k.name << " " << k.level << ": the colour shows";
    }
}

// Dark glasses over both eyes, or both eyes shut: the iris features draw
// nothing at all.
TEST(BrowIrisPhoto, IrisFeaturesLeaveCoveredAndShutEyesAlone)
{
    const Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs the photo";
    // dark lenses: each eye's box, widened, at a fifth of its light with a grey-violet tint
    testimg::Rgb glasses = ph.rgb;
    for (int i = 0; i < 2; ++i) {
        int l = 1 << 30, t = 1 << 30, r = 0, b = 0;
        for (int k = 39 + 12 * i; k <= 50 + 12 * i; ++k) {
            l = std::min(l, ph.f.pts[k].x), r = std::max(r, ph.f.pts[k].x);
            t = std::min(t, ph.f.pts[k].y), b = std::max(b, ph.f.pts[k].y);
        }
        const int w = r - l;
        for (int y = t - w / 2; y <= b + w / 3; ++y)
            for (int x = l - w / 5; x <= r + w / 5; ++x) {
                uint8_t* p = glasses.at(x, y);
                p[0] = (uint8_t)(p[0] / 5 + 12), p[1] = (uint8_t)(p[1] / 5 + 8), p[2] = (uint8_t)(p[2] / 5 + 16);
            }
    }
    // shut eyes: the upper lid points laid onto the lower lid's line
    Photo shut = ph;
    for (int e = 0; e < 2; ++e) {
        QPOINT* p = shut.f.pts + 39 + 12 * e;
        for (int k = 1; k <= 5; ++k) p[k].y = p[12 - k].y - 1;  // just above the lower lid
    }
    struct Case {
        const char* name;
        const testimg::Rgb* rgb;
        const QPOINT* pts;
    };
    for (const Case& c : {Case{"dark glasses", &glasses, ph.f.pts}, Case{"shut eyes", &ph.rgb, shut.f.pts}}) {
        const Frame base(*c.rgb, 0x23);
        for (int feature = 0; feature < 3; ++feature) {
            int32_t rc;
            const Frame out = Draw(
                base, c.pts,
                [&](QFM_ENGINE* e, Frame& f) {
                    if (feature == 0) return IrisColour(e, f, 100);
                    if (feature == 1) return Lens(e, f, 100);
                    QFM_SetLightIntensity(e, 100);
                    return QFM_CatchLight(e, &f.img);
                },
                &rc);
            const std::vector<int> d = render::Change(base, out);
            const int worst = *std::max_element(d.begin(), d.end());
            std::printf("%s, feature %d: rc %d, worst change %d\n", c.name, feature, rc, worst);
            EXPECT_LE(worst, 2) << c.name << " feature " << feature;
        }
    }
}

// The catch light goes onto the eye's own highlight: after it, each iris has
// no more bright spots than it had (one, when it had none).
TEST(BrowIrisPhoto, CatchLightDoesNotDoubleTheEyesHighlight)
{
    const Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs the photo";
    const Frame base(ph.rgb, 0x23);
    const Circles ci = Detect(base, ph.f.pts);
    ASSERT_TRUE(ci.ok);
    int32_t rc;
    const Frame out = Draw(
        base, ph.f.pts,
        [&](QFM_ENGINE* e, Frame& f) {
            QFM_SetLightIntensity(e, 100);
            return QFM_CatchLight(e, &f.img);
        },
        &rc);
    ASSERT_EQ(rc, 0);
    WriteCrops(base, out, ph.f.pts, "catch_light_astronaut");
    // bright spots: 4-connected groups of pixels well above the iris's median
    auto spots = [](const Frame& f, const QFM_IRISCIRCLE& c) {
        std::vector<int> l;
        for (int y = c.y - c.radius; y <= c.y + c.radius; ++y)
            for (int x = c.x - c.radius; x <= c.x + c.radius; ++x) l.push_back(Luma(f, x, y));
        std::vector<int> s = l;
        std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
        const int thr = s[s.size() / 2] + 70, W = 2 * c.radius + 1;
        std::vector<int> seen(l.size(), 0);
        int count = 0;
        for (size_t i = 0; i < l.size(); ++i) {
            const int x = (int)i % W - c.radius, y = (int)i / W - c.radius;
            if (l[i] <= thr || seen[i] || x * x + y * y > c.radius * c.radius) continue;
            ++count;
            std::vector<size_t> stack = {i};
            seen[i] = 1;
            while (!stack.empty()) {
                const size_t k = stack.back();
                stack.pop_back();
                const int kx = (int)k % W, ky = (int)k / W;
                const int nx[4] = {kx - 1, kx + 1, kx, kx}, ny[4] = {ky, ky, ky - 1, ky + 1};
                for (int q = 0; q < 4; ++q) {
                    if (nx[q] < 0 || ny[q] < 0 || nx[q] >= W || ny[q] >= W) continue;
                    const size_t j = (size_t)ny[q] * W + nx[q];
                    if (!seen[j] && l[j] > thr) seen[j] = 1, stack.push_back(j);
                }
            }
        }
        return count;
    };
    for (int i = 0; i < 2; ++i) {
        const int before = spots(base, ci.c[i]), after = spots(out, ci.c[i]);
        std::printf("eye %d: bright spots %d -> %d\n", i, before, after);
        EXPECT_LE(after, std::max(before, 1)) << "eye " << i;
        EXPECT_GE(after, 1) << "eye " << i;
    }
}

// The brow colour at full strength: nothing beyond the brow's own outline
// (points 19..28 and 29..38) grown by half the brow's height, above or below,
// and inside the outline the hair's detail correlates with the bare brow's.
TEST(BrowIrisPhoto, BrowColourStaysOnTheBrowAndKeepsItsHair)
{
    const Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs the photo";
    const Frame base(ph.rgb, 0x23);
    for (int level : {30, 60, 100}) {
        int32_t rc;
        const Frame out = Draw(
            base, ph.f.pts,
            [&](QFM_ENGINE* e, Frame& f) {
                QFM_SetEyeBrowColor(e, 0x2A364A);
                QFM_SetEyebrowIntensity(e, level);
                QFM_SetEyebrowThickness(e, level);
                return QFM_Eyebrow(e, &f.img);
            },
            &rc);
        ASSERT_EQ(rc, 0);
        WriteCrops(base, out, ph.f.pts, "brow_" + std::to_string(level) + "_astronaut");
        const std::vector<int> d = render::Change(base, out);
        for (int b = 0; b < 2; ++b) {
            const QPOINT* P = ph.f.pts + 19 + 10 * b;
            const std::vector<testimg::FP> brow = Polygon(ph.f.pts, 19 + 10 * b, 28 + 10 * b);
            double height = 0;
            for (int k = 0; k < 4; ++k) height += std::hypot(P[1 + k].x - P[9 - k].x, P[1 + k].y - P[9 - k].y);
            height /= 4;
            const double margin = std::max(3.0, height / 2);
            int beyond = 0, inBrow = 0, changed = 0;
            for (int y = 0; y < base.h; ++y)
                for (int x = 0; x < base.w; ++x) {
                    const double dist = Inside(brow, x + 0.5, y + 0.5);
                    const int v = d[(size_t)y * base.w + x];
                    // beside this brow, not the other one
                    const bool beside =
                        std::abs(x - P[0].x) + std::abs(x - P[5].x) < std::abs(P[0].x - P[5].x) + 4 * margin;
                    if (dist < -margin && beside) beyond = std::max(beyond, v);
                    if (dist > 0) ++inBrow, changed += v > 3;
                }
            const double texture =
                DetailCorrelation(base, out, [&](int x, int y) { return Inside(brow, x + 0.5, y + 0.5) > 0; });
            std::printf("level %d brow %d: height %.1f, worst change beyond %.1f px %d, %d of %d changed, detail "
                        "correlation %.2f\n",
                        level, b, height, margin, beyond, changed, inBrow, texture);
            EXPECT_LE(beyond, 3) << "level " << level << " brow " << b;
            EXPECT_GE(texture, 0.8) << "level " << level << " brow " << b;
            if (level == 100) {
                EXPECT_GT(changed, inBrow / 2) << "brow " << b << ": the colour shows";
            }
        }
    }
}

}  // namespace
