// Iris detection, iris colour, contact lens and catch light: circles found on
// drawn eyes of known centre and radius, masks that keep the renderers inside
// the iris, the caches and what drops them, and the codes of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "eye_fixture.h"
#include "face_fixture.h"
#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_engine.h"
#include "makeup/internal/qfm_masks.h"
#include "qfm_iris.h"
#include "qmem.h"
#include "qthr.h"
#include "rgb_util.h"

namespace {

// A YUYV frame the engine reads, kept alive with its pixels.
struct Frame {
    std::vector<uint8_t> yuyv;
    QSVL_OFFSCREEN img{};
    explicit Frame(testimg::Rgb& rgb)
    {
        yuyv = testimg::ToYuyv(rgb);
        img.u32PixelArrayFormat = 0x23;
        img.i32Width = rgb.w;
        img.i32Height = rgb.h;
        img.ppu8Plane[0] = yuyv.data();
        img.pi32Pitch[0] = rgb.w * 2;
    }
};

struct Engine {
    QFM_ENGINE* e = nullptr;
    explicit Engine(QMEM_HANDLE h = nullptr) { QFM_InitialEngine(h, &e); }
    ~Engine() { QFM_ReleaseEngine(e); }
};

using eyes::DrawEyes;
using eyes::EyeImage;
using eyes::EyeSpec;
using eyes::Truth;

bool Close(const QFM_IRISCIRCLE& c, const Truth& t)
{
    return std::fabs(c.x - t.x) <= 1.0 && std::fabs(c.y - t.y) <= 1.0 && std::fabs(c.radius - t.r) <= 0.1 * t.r;
}

// ---- detection on drawn eyes ------------------------------------------------------------

TEST(IrisDetect, FindsDrawnIrisesWithinOnePixel)
{
    std::vector<EyeSpec> specs;
    const int dists[] = {90, 120, 160};
    const double fracs[] = {0.085, 0.1};
    const int gazes[][2] = {{0, 0}, {2, 0}, {-2, 1}};
    const double opens[] = {0.8, 0.65};
    int k = 0;
    for (int d : dists)
        for (double f : fracs)
            for (auto& g : gazes)
                for (double o : opens) {
                    specs.push_back(EyeSpec{d, f, g[0], g[1], o, k % 3, 3.0 + (k % 3) * 2, k % 2});
                    ++k;
                }
    // Circles are what callers use, also when a validity check fails (-1404).
    int good = 0, total = 0, valid = 0;
    std::string misses;
    for (size_t i = 0; i < specs.size(); ++i) {
        EyeImage eyes = DrawEyes(specs[i], (unsigned)i + 1);
        Frame f(eyes.rgb);
        Engine en;
        ASSERT_EQ(QFM_SetInputImage(en.e, &f.img), 0);
        ASSERT_EQ(QFM_SetInputFaceOutline(en.e, eyes.outline16, 16), 0);
        QFM_IRISCIRCLE c[2];
        const int32_t rc = QFM_IrisDetect(en.e, &c[0], &c[1]);
        for (int e = 0; e < 2; ++e) {
            ++total;
            if (rc == 0) ++valid;
            if ((rc == 0 || rc == QFM_ERR_IRIS_INVALID) && Close(c[e], eyes.iris[e]))
                ++good;
            else {
                char buf[200];
                std::snprintf(buf, sizeof buf,
                              "\n case %zu eye %d rc %d: found (%d, %d, r %d), truth (%.1f, %.1f, r %.1f)", i, e, rc,
                              c[e].x, c[e].y, c[e].radius, eyes.iris[e].x, eyes.iris[e].y, eyes.iris[e].r);
                misses += buf;
            }
        }
    }
    EXPECT_GE(good * 10, total * 9) << good << " of " << total << misses;
    EXPECT_GE(valid * 10, total * 8) << valid << " of " << total << " passed the validity checks";
    std::printf("drawn eyes: %d of %d circles within 1 px and 10%%, %d passed the checks\n", good, total, valid);
}

EyeImage StandardEyes()
{
    return DrawEyes(EyeSpec{120, 0.1, 1, 0, 0.8, 1, 3.0, 1}, 7);
}

// An engine bound to a frame and its 16-point outline.
struct Bound {
    EyeImage eyes;
    Frame frame;
    Engine en;
    explicit Bound(EyeImage e, QMEM_HANDLE h = nullptr) : eyes(std::move(e)), frame(eyes.rgb), en(h)
    {
        QFM_SetInputImage(en.e, &frame.img);
        QFM_SetInputFaceOutline(en.e, eyes.outline16, 16);
    }
};

// Test models: a 24-bit lens (B, G, R bytes) with a ring, a texture plane and a round catch-light shape.
struct Models {
    std::vector<uint8_t> lens, tex, light;
    QFM_MODEL lensModel{}, texModel{}, lightModel{};
    Models()
    {
        const int n = 32, lp = (3 * n + 3) & ~3;
        lens.assign((size_t)lp * n, 0);
        tex.assign((size_t)n * n, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double d = std::hypot(x - 15.5, y - 15.5) / 16;
                uint8_t* p = &lens[(size_t)y * lp + 3 * x];
                p[0] = (uint8_t)(d > 0.8 ? 60 : 200);
                p[1] = (uint8_t)(d > 0.8 ? 40 : 120);
                p[2] = 30;
                tex[(size_t)y * n + x] = (uint8_t)(40 + 30 * ((x + y) % 3));
            }
        lensModel = QFM_MODEL{0x00700013, n, n, {lens.data()}, {lp}, nullptr, 0};
        texModel = QFM_MODEL{0x10100011, n, n, {tex.data()}, {n}, nullptr, 0};
        light.assign(12 * 12, 0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) light[(size_t)y * 12 + x] = std::hypot(x - 5.5, y - 5.5) < 5 ? 255 : 0;
        lightModel = QFM_MODEL{0x10100011, 12, 12, {light.data()}, {12}, nullptr, 0};
    }
};

// Iris colour (feature 0, green) or the contact lens (1) at full strength on
// the bound frame: 0, or the first failing call's code.
int ApplyIrisFeature(Bound& b, Models& md, int feature)
{
    int rc;
    if (feature == 0) {
        if ((rc = QFM_SetIrisModel(b.en.e, &md.texModel)) != 0) return rc;
        if ((rc = QFM_SetIrisColor(b.en.e, 0x30A060)) != 0) return rc;
        if ((rc = QFM_SetIrisIntensity(b.en.e, 100)) != 0) return rc;
        return QFM_IrisColor(b.en.e, &b.frame.img);
    }
    if ((rc = QFM_SetLenModel(b.en.e, &md.lensModel, 0)) != 0) return rc;
    if ((rc = QFM_SetContactLenIntensity(b.en.e, 100)) != 0) return rc;
    return QFM_ContactLen(b.en.e, &b.frame.img);
}

// Every changed pixel lies on or beside an iris mask pixel (pixel pairs share chroma).
void ExpectChangesInsideMasks(const Bound& b, const std::vector<uint8_t>& before, const char* what)
{
    QFM_IRISGEOMETRY g;
    ASSERT_EQ(QFM_GetIrisGeometry(b.en.e, &g), 0);
    const QFM_IRISMASK* m = b.en.e->irisMasks;
    ASSERT_NE(m, nullptr);
    auto inMask = [&](int x, int y) {
        const QPOINT p = QFM_ToIrisFrame(x, y, &g);
        for (int i = 0; i < 2; ++i) {
            const QRECT& r = m[i].rect;
            if (p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom &&
                m[i].pu8Mask[(p.y - r.top) * (((r.right - r.left) + 3) & ~3) + (p.x - r.left)] > 0)
                return true;
        }
        return false;
    };
    int changed = 0, outside = 0;
    const int w = b.frame.img.i32Width;
    for (int y = 0; y < b.frame.img.i32Height; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t)y * w * 2 + 2 * x;
            const size_t c = (size_t)y * w * 2 + 4 * (x / 2);
            if (b.frame.yuyv[i] == before[i] && b.frame.yuyv[c + 1] == before[c + 1] &&
                b.frame.yuyv[c + 3] == before[c + 3])
                continue;
            ++changed;
            if (!inMask(x, y) && !inMask(x ^ 1, y)) ++outside;
        }
    EXPECT_GT(changed, 20) << what;
    EXPECT_EQ(outside, 0) << what;
}

TEST(IrisRender, ColourAndLensStayInsideTheIrisMasks)
{
    Models md;
    for (int feature = 0; feature < 2; ++feature) {
        Bound b(StandardEyes());
        const std::vector<uint8_t> before = b.frame.yuyv;
        ASSERT_EQ(ApplyIrisFeature(b, md, feature), 0);
        ExpectChangesInsideMasks(b, before, feature == 0 ? "iris colour" : "contact lens");
    }
}

// The eyes drawn from `spec` at `scale` with the iris colour (0) or contact
// lens (1) applied, the engine given `pool` (null: one thread).
std::vector<uint8_t> IrisFeatureOnPool(const EyeSpec& spec, int scale, Models& md, int feature, QTHR_POOL* pool)
{
    Bound b(DrawEyes(spec, scale));
    EXPECT_EQ(QFM_SetThreadPool(b.en.e, pool), 0);
    EXPECT_EQ(ApplyIrisFeature(b, md, feature), 0);
    return b.frame.yuyv;
}

// Iris colour and contact lens with their rows (the resized models, the tone
// measures and the draws) cut into bands on two and on five workers: the
// bytes of the caller's thread alone, on eyes far and near apart and on
// models smaller and larger than the irises.
TEST(IrisRender, ColourAndLensOnWorkersGiveTheOneThreadBytes)
{
    Models md;
    QTHR_POOL* two = QThr_Create(nullptr, 2);
    QTHR_POOL* five = QThr_Create(nullptr, 5);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(five, nullptr);
    const EyeSpec specs[] = {{300, 0.1, 1, 0, 0.8, 1, 3.0, 1}, {120, 0.085, -2, 1, 0.65, 2, 5.0, 0}};
    for (const EyeSpec& spec : specs)
        for (int feature = 0; feature < 2; ++feature) {
            SCOPED_TRACE(testing::Message()
                         << (feature == 0 ? "iris colour" : "contact lens") << ", eyes " << spec.dist << " px apart");
            auto render = [&](QTHR_POOL* pool) { return IrisFeatureOnPool(spec, 3, md, feature, pool); };
            const std::vector<uint8_t> alone = render(nullptr);
            EXPECT_NE(alone, Bound(DrawEyes(spec, 3)).frame.yuyv) << "the feature should change the eyes";
            EXPECT_EQ(render(two), alone);
            EXPECT_EQ(render(five), alone);
        }
    QThr_Destroy(five);
    QThr_Destroy(two);
}

// Iris colour and contact lens with the irises far apart, so that both are
// measured, curved and drawn at once, one a runner, and their models resized
// at once, each one's rows (the model's rows resized along the row, then the
// target rows) in bands on the runners left over: the bytes of one thread on
// one to five workers, with models grown onto the irises (16 px) and shrunk
// onto them (a 200-px print: up to four model pixels a target pixel each
// way).
TEST(IrisRender, IrisesDrawnAtOnceGiveTheOneThreadBytes)
{
    for (int n : {16, 200}) {
        const int lp = (3 * n + 3) & ~3;
        std::vector<uint8_t> lens((size_t)lp * n), tex((size_t)n * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double d = std::hypot(x - (n - 1) / 2.0, y - (n - 1) / 2.0) / (n / 2.0);
                uint8_t* p = &lens[(size_t)y * lp + 3 * x];
                p[0] = (uint8_t)(d > 0.8 ? 50 : 140 + (x * 7 + y * 3) % 90);
                p[1] = (uint8_t)(d > 0.8 ? 30 : 60 + (x * 5) % 120);
                p[2] = (uint8_t)(20 + (y * 11) % 200);
                tex[(size_t)y * n + x] = (uint8_t)(30 + (x * 13 + y * 7) % 200);
            }
        Models md;
        md.lensModel = QFM_MODEL{0x00700013, n, n, {lens.data()}, {lp}, nullptr, 0};
        md.texModel = QFM_MODEL{0x10100011, n, n, {tex.data()}, {n}, nullptr, 0};
        const EyeSpec spec{300, 0.1, 1, 0, 0.8, 1, 3.0, 1};
        for (int feature = 0; feature < 2; ++feature) {
            SCOPED_TRACE(testing::Message()
                         << (feature == 0 ? "iris colour" : "contact lens") << ", a " << n << "-px model");
            auto render = [&](QTHR_POOL* pool) { return IrisFeatureOnPool(spec, 5, md, feature, pool); };
            const std::vector<uint8_t> alone = render(nullptr);
            EXPECT_NE(alone, Bound(DrawEyes(spec, 5)).frame.yuyv) << "the feature should change the eyes";
            for (uint32_t workers = 1; workers <= 5; ++workers) {
                QTHR_POOL* pool = QThr_Create(nullptr, workers);
                ASSERT_NE(pool, nullptr);
                EXPECT_EQ(render(pool), alone) << workers << " workers";
                QThr_Destroy(pool);
            }
        }
    }
}

// Iris colour and contact lens with the two irises at once (their tone
// passes one a runner, their models resized each in a pool of its own taken
// from the engine's): the code and bytes of one thread in pools from room
// for both down to too small for the two pools (one iris after the other)
// and for the feature itself, and on eyes so near that the irises' boxes
// meet (their passes then one after the other).
TEST(IrisRender, IrisesAtOnceGiveTheOneThreadOutcome)
{
    Models md;
    QTHR_POOL* two = QThr_Create(nullptr, 2);
    ASSERT_NE(two, nullptr);
    const EyeSpec specs[] = {{300, 0.1, 1, 0, 0.8, 1, 3.0, 1}, {60, 0.2, 0, 0, 0.9, 2, 3.0, 0}};
    for (const EyeSpec& spec : specs)
        for (int32_t kib : {0, 4096, 512, 192, 128, 96, 64})
            for (int feature = 0; feature < 2; ++feature) {
                SCOPED_TRACE(testing::Message() << (feature == 0 ? "iris colour" : "contact lens") << ", eyes "
                                                << spec.dist << " px apart, a pool of " << kib << " KiB");
                auto render = [&](QTHR_POOL* pool, int* rc) {
                    std::vector<uint8_t> memory((size_t)kib << 10);
                    QMEM_HANDLE h = kib ? QMem_CreatePool(memory.data(), kib << 10) : nullptr;
                    Bound b(DrawEyes(spec, 3), h);
                    EXPECT_EQ(QFM_SetThreadPool(b.en.e, pool), 0);
                    *rc = ApplyIrisFeature(b, md, feature);
                    return b.frame.yuyv;
                };
                int rcAlone = 0, rc = 0;
                const std::vector<uint8_t> alone = render(nullptr, &rcAlone);
                if (kib == 0 || kib >= 4096) {
                    EXPECT_EQ(rcAlone, 0);
                    EXPECT_NE(alone, Bound(DrawEyes(spec, 3)).frame.yuyv) << "the feature should change the eyes";
                }
                EXPECT_EQ(render(two, &rc), alone);
                EXPECT_EQ(rc, rcAlone);
            }
    QThr_Destroy(two);
}

// The lens print lies centred on its circle, whatever the column the circle's
// box starts on (pixel pairs share their chroma, so drawing starts on an even
// column) and however the print is shrunk: the picture and the picture one
// pixel to the right, a print that is a ring between 0.5 and 0.78 of the
// radius (inside the iris mask), and the changed pixels of the rows through
// the centre reaching as far either side (before: half a pixel off).
TEST(IrisRender, LensPrintCentredOnTheCircle)
{
    const int n = 32, lp = (3 * n + 3) & ~3;
    std::vector<uint8_t> ring((size_t)lp * n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double d = std::hypot(x - 15.5, y - 15.5) / 16;
            if (d > 0.5 && d < 0.78) std::memset(&ring[(size_t)y * lp + 3 * x], 220, 3);
        }
    const QFM_MODEL model{0x00700013, n, n, {ring.data()}, {lp}, nullptr, 0};
    for (int shift = 0; shift < 2; ++shift) {
        EyeImage eyes = StandardEyes();
        if (shift) {
            testimg::Rgb moved = eyes.rgb;
            for (int y = 0; y < moved.h; ++y)
                for (int x = 0; x < moved.w; ++x) std::memcpy(moved.at(x, y), eyes.rgb.at(std::max(x - 1, 0), y), 3);
            eyes.rgb = moved;
            for (QPOINT& p : eyes.outline16) p.x += 1;
        }
        Bound b(eyes);
        const std::vector<uint8_t> before = b.frame.yuyv;
        ASSERT_EQ(QFM_SetLenModel(b.en.e, &model, 1), 0);
        ASSERT_EQ(QFM_SetContactLenIntensity(b.en.e, 100), 0);
        ASSERT_EQ(QFM_ContactLen(b.en.e, &b.frame.img), 0);
        QFM_IRISGEOMETRY g;
        ASSERT_EQ(QFM_GetIrisGeometry(b.en.e, &g), 0);
        const int w = b.frame.img.i32Width;
        for (int e = 0; e < 2; ++e) {
            const QRECT& r = b.en.e->irisMasks[e].rect;
            const QPOINT c = QFM_FromIrisFrame((r.left + r.right) / 2, (r.top + r.bottom) / 2, &g);
            double mids = 0;
            for (int y = c.y - 2; y <= c.y + 2; ++y) {
                int first = 0, last = -1;
                for (int x = c.x - 20; x <= c.x + 20; ++x) {
                    const size_t i = (size_t)y * w * 2 + 2 * x;
                    if (std::abs((int)b.frame.yuyv[i] - (int)before[i]) < 3) continue;
                    if (last < first) first = x;
                    last = x;
                }
                ASSERT_GT(last, first) << "shift " << shift << " eye " << e << " row " << y;
                mids += 0.5 * (first + last) / 5;
            }
            EXPECT_LE(std::fabs(mids - c.x), 0.25) << "shift " << shift << " eye " << e << ": the print's middle at "
                                                   << mids - c.x << " px from the circle's";
        }
    }
}

TEST(IrisRender, LevelZeroRunsNothingAndChangesNothing)
{
    Models md;
    Bound b(StandardEyes());
    const std::vector<uint8_t> before = b.frame.yuyv;
    QFM_SetIrisModel(b.en.e, &md.texModel);
    QFM_SetLenModel(b.en.e, &md.lensModel, 0);
    QFM_SetLightShape(b.en.e, &md.lightModel);
    QFM_SetIrisIntensity(b.en.e, 0);
    QFM_SetContactLenIntensity(b.en.e, 1);  // 6 * 1 < 7: nothing
    QFM_SetLightIntensity(b.en.e, 0);
    EXPECT_EQ(QFM_IrisColor(b.en.e, &b.frame.img), 0);
    EXPECT_EQ(QFM_ContactLen(b.en.e, &b.frame.img), 0);
    EXPECT_EQ(QFM_CatchLight(b.en.e, &b.frame.img), 0);
    EXPECT_EQ(b.frame.yuyv, before);
    EXPECT_EQ(b.en.e->irisMasks, nullptr) << "no detection runs at level 0";
}

TEST(IrisRender, ModelErrors)
{
    Models md;
    struct Case {
        const char* name;
        int feature;  // 0 iris colour, 1 lens, 2 catch light
        QFM_MODEL model;
        int32_t setter, render;
    };
    QFM_MODEL planes3 = md.texModel;
    planes3.u32Format = 0x10100013;
    QFM_MODEL narrowPitch = md.lensModel;
    narrowPitch.pi32Pitch[0] = 10;
    const Case cases[] = {
        {"iris: empty slot", 0, QFM_MODEL{}, 0, QFM_ERR_NO_MODEL},
        {"iris: lens image given", 0, md.lensModel, 0, QFM_ERR_MODEL_FORMAT},
        {"lens: empty slot", 1, QFM_MODEL{}, 0, QFM_ERR_NO_MODEL},
        {"lens: one-plane texture given", 1, md.texModel, 0, QFM_ERR_MODEL_FORMAT},
        {"lens: three planes without their pointers", 1, planes3, QFM_ERR_MODEL_PLANE, QFM_ERR_NO_MODEL},
        {"lens: pitch below its width", 1, narrowPitch, QFM_ERR_MODEL_PLANE, QFM_ERR_NO_MODEL},
        {"light: empty slot", 2, QFM_MODEL{}, 0, QFM_ERR_NO_MODEL},
        {"light: colour image", 2, md.lensModel, 0, QFM_ERR_MODEL_PLANE},
    };
    for (const Case& c : cases) {
        Bound b(StandardEyes());
        int32_t set = 0, rc = 0;
        if (c.feature == 0) {
            set = QFM_SetIrisModel(b.en.e, &c.model);
            rc = QFM_IrisColor(b.en.e, &b.frame.img);
        } else if (c.feature == 1) {
            set = QFM_SetLenModel(b.en.e, &c.model, 0);
            rc = QFM_ContactLen(b.en.e, &b.frame.img);
        } else {
            set = QFM_SetLightShape(b.en.e, &c.model);
            rc = QFM_CatchLight(b.en.e, &b.frame.img);
        }
        EXPECT_EQ(set, c.setter) << c.name;
        EXPECT_EQ(rc, c.render) << c.name;
    }
}

TEST(IrisRender, CatchLightBrightensBothIrises)
{
    Models md;
    Bound b(StandardEyes());
    ASSERT_EQ(QFM_SetLightShape(b.en.e, &md.lightModel), 0);
    ASSERT_EQ(QFM_SetLightIntensity(b.en.e, 80), 0);
    QFM_IRISCIRCLE c[2];
    QFM_IrisDetect(b.en.e, &c[0], &c[1]);
    auto irisLuma = [&](int i) {
        long sum = 0, n = 0;
        for (int y = c[i].y - c[i].radius; y <= c[i].y + c[i].radius; ++y)
            for (int x = c[i].x - c[i].radius; x <= c[i].x + c[i].radius; ++x) {
                sum += b.frame.yuyv[(size_t)y * b.frame.img.i32Width * 2 + 2 * x];
                ++n;
            }
        return (double)sum / n;
    };
    const double before[2] = {irisLuma(0), irisLuma(1)};
    ASSERT_EQ(QFM_CatchLight(b.en.e, &b.frame.img), 0);
    for (int i = 0; i < 2; ++i) EXPECT_GT(irisLuma(i), before[i] + 3) << "eye " << i;
}

// ---- caches and their lifetime -----------------------------------------------------------

TEST(IrisCaches, DetectionRunsOnceAndCallerCirclesDropMasksOnlyWhenChanged)
{
    Bound b(StandardEyes());
    QFM_IRISCIRCLE a[2], again[2];
    ASSERT_EQ(QFM_IrisDetect(b.en.e, &a[0], &a[1]), 0);
    const uint8_t* masks = b.en.e->irisMasks[0].pu8Mask;
    ASSERT_EQ(QFM_IrisDetect(b.en.e, &again[0], &again[1]), 0);
    EXPECT_EQ(std::memcmp(a, again, sizeof a), 0);
    EXPECT_EQ(b.en.e->irisMasks[0].pu8Mask, masks) << "a second detection reuses the caches";

    ASSERT_EQ(QFM_SetInputIrisCircle(b.en.e, &a[0], &a[1]), 0);
    EXPECT_NE(b.en.e->irisMasks, nullptr) << "the same circles keep the masks";
    QFM_IRISCIRCLE moved = a[1];
    moved.x += 1;
    ASSERT_EQ(QFM_SetInputIrisCircle(b.en.e, &a[0], &moved), 0);
    EXPECT_EQ(b.en.e->irisMasks, nullptr) << "other circles drop them";
    QFM_IRISMASK m1, m2;
    ASSERT_EQ(QFM_EnsureIrisMasks(b.en.e, &m1, &m2), 0);
    EXPECT_NE(m1.pu8Mask, nullptr);
    ASSERT_EQ(QFM_IrisDetect(b.en.e, &again[0], &again[1]), 0);
    EXPECT_EQ(again[1].x, moved.x) << "caller circles are never refined";
}

void CountUsed(void* ctx, void*, int32_t, int32_t inUse)
{
    *(int*)ctx += inUse ? 1 : 0;
}

TEST(IrisCaches, FiftyImagesInOnePoolLeaveNothingBehind)
{
    std::vector<uint8_t> buffer(8 << 20);
    QMEM_HANDLE h = QMem_CreatePool(buffer.data(), (int32_t)buffer.size());
    ASSERT_NE(h, nullptr);
    Models md;
    EyeImage eyes = StandardEyes();
    {
        Engine en(h);
        ASSERT_NE(en.e, nullptr);
        int usedWithEngine = 0;
        QMem_WalkPool(h, CountUsed, &usedWithEngine);
        QFM_SetIrisModel(en.e, &md.texModel);
        QFM_SetLenModel(en.e, &md.lensModel, 0);
        QFM_SetLightShape(en.e, &md.lightModel);
        Frame f(eyes.rgb);
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(QFM_SetInputImage(en.e, &f.img), 0) << i;
            ASSERT_EQ(QFM_SetInputFaceOutline(en.e, eyes.outline16, 16), 0);
            ASSERT_EQ(QFM_IrisColor(en.e, &f.img), 0) << i;
            ASSERT_EQ(QFM_ContactLen(en.e, &f.img), 0) << i;
            ASSERT_EQ(QFM_CatchLight(en.e, &f.img), 0) << i;
        }
        QFM_SetInputImage(en.e, &f.img);  // drops every iris cache
        int used = 0;
        QMem_WalkPool(h, CountUsed, &used);
        // the image descriptor is the one block the engine keeps besides itself
        EXPECT_EQ(used, usedWithEngine + 1) << "the iris caches freed their buffers";
    }
    int used = 0;
    QMem_WalkPool(h, CountUsed, &used);
    EXPECT_EQ(used, 0);
    QMem_ReleasePool(h);
}

// ---- edge cases and bad input ---------------------------------------------------------------

TEST(IrisDetect, EdgeCases)
{
    // Eyes at the image edge: the region would leave the image.
    {
        EyeImage eyes = StandardEyes();
        const int shift = eyes.outline16[0].x + 5;
        for (int i = 0; i < 4; ++i) eyes.outline16[i].x -= shift;
        Bound b(eyes);
        QFM_IRISCIRCLE c[2];
        EXPECT_EQ(QFM_IrisDetect(b.en.e, &c[0], &c[1]), QFM_ERR_IRIS_REGION);
        EXPECT_GT(c[0].radius, 0) << "the fallback circles come out";
        EXPECT_EQ(QFM_IrisColor(b.en.e, &b.frame.img), QFM_ERR_IRIS_REGION) << "renderers draw nothing then";
    }
    // A closed eye (skin only) and a tiny pair of eyes: codes or circles, never a crash.
    for (int tiny = 0; tiny < 2; ++tiny) {
        EyeSpec s{tiny ? 24 : 120, 0.1, 0, 0, 0.8, 0, 2.0, 0};
        EyeImage eyes = DrawEyes(s, 3);
        if (!tiny)
            for (int y = 0; y < eyes.rgb.h; ++y)
                for (int x = 0; x < eyes.rgb.w; ++x) {
                    uint8_t* p = eyes.rgb.at(x, y);
                    p[0] = 205;
                    p[1] = 160;
                    p[2] = 135;
                }
        Bound b(eyes);
        QFM_IRISCIRCLE c[2];
        const int32_t rc = QFM_IrisDetect(b.en.e, &c[0], &c[1]);
        if (!tiny) {
            EXPECT_NE(rc, 0);
        }
        EXPECT_GT(c[0].radius, 0);
    }
    // Equal centre x: the eye-line angle is a quarter turn.
    {
        EyeImage eyes = StandardEyes();
        Bound b(eyes);
        QPOINT p[16];
        std::memcpy(p, eyes.outline16, sizeof p);
        for (int i = 4; i < 8; ++i) {
            p[i].x = p[i - 4].x;
            p[i].y = p[i - 4].y + 40;
        }
        QFM_SetInputFaceOutline(b.en.e, p, 16);
        QFM_IRISCIRCLE c[2];
        QFM_IrisDetect(b.en.e, &c[0], &c[1]);
        QFM_IRISGEOMETRY g;
        QFM_GetIrisGeometry(b.en.e, &g);
        EXPECT_EQ(g.i32Sin, 65536) << "eye 2 lower: a quarter turn";
        EXPECT_EQ(g.i32Cos, 0);
    }
}

TEST(IrisDetect, BadInput)
{
    QFM_IRISCIRCLE c[2] = {{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(QFM_IrisDetect(nullptr, &c[0], &c[1]), QFM_ERR_NULL);
    Engine en;
    EXPECT_EQ(QFM_IrisDetect(en.e, &c[0], &c[1]), QFM_ERR_IRIS_EYEBOX) << "no eye boxes yet";
    EXPECT_EQ(c[0].x, 1) << "outputs untouched";
    EXPECT_EQ(QFM_SetInputIrisCircle(nullptr, &c[0], &c[1]), QFM_ERR_NULL);
    EXPECT_EQ(QFM_EnsureIrisMasks(nullptr, nullptr, nullptr), QFM_ERR_NULL);
    EXPECT_EQ(QFM_IrisColor(en.e, nullptr), QFM_ERR_NULL);
    EXPECT_EQ(QFM_ContactLen(nullptr, nullptr), QFM_ERR_NULL);
    EXPECT_EQ(QFM_CatchLight(nullptr, nullptr), QFM_ERR_NULL);
    EXPECT_EQ(QFM_SetIrisModel(en.e, nullptr), QFM_ERR_NULL);
    EXPECT_EQ(QFM_SetLightShape(nullptr, nullptr), QFM_ERR_NULL);
    QFM_IRISREGION empty[2] = {};
    QFM_IRISCIRCLE out[2] = {};
    EXPECT_EQ(QFM_FindIrisCircles(nullptr, empty, out), QFM_ERR_IRIS_REGION);
}

TEST(IrisFrame, TransformsRoundTripAndBoxesBound)
{
    QFM_IRISGEOMETRY g{(int32_t)(std::sin(0.3) * 65536), (int32_t)(std::cos(0.3) * 65536), 40000, 0};
    g.i32InvScale = (int32_t)(4294967296.0f / g.i32Scale + 0.5f);
    for (int y = 0; y < 3000; y += 517)
        for (int x = 0; x < 4000; x += 611) {
            const QPOINT f = QFM_ToIrisFrame(x, y, &g), back = QFM_FromIrisFrame(f.x, f.y, &g);
            EXPECT_NEAR(back.x, x, 3);
            EXPECT_NEAR(back.y, y, 3);
        }
    // Products in 64 bits: far coordinates do not wrap.
    const QPOINT far = QFM_FromIrisFrame(30000, 30000, &g);
    EXPECT_GT(far.x, 0);
    EXPECT_GT(far.y, 0);
    const QRECT r = {100, 200, 180, 260};
    const QRECT f = QFM_ImageBoxToIrisFrame(&r, &g);
    const QPOINT corner = QFM_ToIrisFrame(179, 259, &g);
    EXPECT_TRUE(corner.x >= f.left && corner.x < f.right && corner.y >= f.top && corner.y < f.bottom);
}

// The covered-eye test reads an opening's rows only between their first and
// last crossings of the outline: no point outside that span lies inside, on
// almond openings, random (crossing) outlines and windows that cut them.
TEST(IrisKernels, OutlineRowSpanHoldsEveryInsidePoint)
{
    std::mt19937 rng(11);
    int64_t inside = 0, spanned = 0, read = 0;
    for (int t = 0; t < 300; ++t) {
        QPOINT p[12];
        const int cx = 40 + (int)(rng() % 200), cy = 30 + (int)(rng() % 100);
        for (int i = 0; i < 12; ++i) {
            if (t % 3 == 0) {  // an almond: corners at 0 and 6
                const double a = 3.14159265358979 * i / 6;
                p[i] = QPOINT{cx + (int)std::lround(60 * std::cos(a)), cy - (int)std::lround(18 * std::sin(a))};
            } else {
                p[i] = QPOINT{cx + (int)(rng() % 121) - 60, cy + (int)(rng() % 61) - 30};
            }
        }
        const int left = t % 4 == 1 ? cx - 20 : 0, right = t % 4 == 2 ? cx + 10 : 400;
        for (int y = cy - 34; y <= cy + 34; ++y) {
            std::vector<uint8_t> row((size_t)(right - left + 1));
            QFM_PolygonInsideRow(p, 12, y, left, right, row.data());
            int32_t from = 0, to = -1;
            const bool any = QFM_OutlineRowSpan(p, 12, y, left, right, &from, &to) != 0;
            if (any) {
                EXPECT_GE(from, left);
                EXPECT_LE(to, right);
                spanned += to - from + 1;
            }
            read += right - left + 1;
            for (int x = left; x <= right; ++x) {
                if (!row[(size_t)(x - left)]) continue;
                ++inside;
                ASSERT_TRUE(any && x >= from && x <= to) << "outline " << t << ", row " << y << ", column " << x;
            }
        }
    }
    EXPECT_GT(inside, 10000);
    EXPECT_LT(spanned, read / 2);  // the span is a narrowing, not the whole row
}

// The eye regions' sampling points, packed reads, colour conversion and stretch with each kernel set (0: AVX2
// where the processor has it, 1: the plain loops) against the formulas they
// stand for, on random words, the extremes and lengths that leave tails.
TEST(IrisKernels, RowPointsPackedReadsPairConversionAndStretchMatchTheirFormulas)
{
    std::mt19937 rng(7);
    const uint32_t extremes[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FFFF, 0x0000FF, 0x00FF00, 0xFF00FF, 0x10F080};
    for (int32_t pairs : {0, 1, 3, 4, 5, 17, 64}) {
        std::vector<uint32_t> words(2 * (size_t)pairs);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = i < 8 && pairs >= 4 ? extremes[i] : (uint32_t)rng() & 0xFFFFFF;
        std::vector<uint32_t> want(words.size());
        for (size_t i = 0; i < words.size(); i += 2) {
            const uint32_t a = words[i], b = words[i + 1];
            const uint32_t chroma =
                ((((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) >> 1) << 8 | (((a & 0xFF) + (b & 0xFF)) >> 1);
            want[i] = QFM_PixelYCbCrToRGB((a & 0xFF0000) | chroma);
            want[i + 1] = QFM_PixelYCbCrToRGB((b & 0xFF0000) | chroma);
        }
        for (int32_t kernels : {0, 1}) {
            SCOPED_TRACE(testing::Message() << pairs << " pairs, kernels " << kernels);
            std::vector<uint32_t> got = words;
            QFM_IrisPairsToRgbWith(got.data(), pairs, kernels);
            EXPECT_EQ(got, want);
        }
    }
    // The fast sampling form along a row: the eye-line angle either way, scales
    // from none to small, rows and columns below zero and far out.
    const double angles[] = {0.0, 0.3, -0.2, 3.0};
    const int32_t scales[] = {65536, 40000, 9000, 700};
    for (double angle : angles)
        for (int32_t scale : scales)
            for (const auto& xy : {std::pair<int32_t, int32_t>{0, 0}, {37, 120}, {-45, 300}, {3000, -20}, {-7, -9}}) {
                const QFM_IRISGEOMETRY g{(int32_t)(std::sin(angle) * 65536), (int32_t)(std::cos(angle) * 65536), scale,
                                         0};
                const uint32_t r15 = 2147483648u / (uint32_t)scale;
                const int32_t n = 61;
                std::vector<int32_t> wantX(n), wantY(n);
                for (int32_t i = 0; i < n; ++i) {
                    const int64_t X = ((int64_t)(xy.first + i) * r15) >> 15, Y = ((int64_t)xy.second * r15) >> 15;
                    wantX[i] = (int32_t)((g.i32Cos * X - g.i32Sin * Y + 32768) >> 16);
                    wantY[i] = (int32_t)((g.i32Sin * X + g.i32Cos * Y + 32768) >> 16);
                }
                for (int32_t kernels : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "angle " << angle << ", scale " << scale << ", x0 " << xy.first
                                                    << ", kernels " << kernels);
                    std::vector<int32_t> gotX(n), gotY(n);
                    QFM_IrisRowPointsWith(&g, xy.first, xy.second, n, gotX.data(), gotY.data(), kernels);
                    EXPECT_EQ(gotX, wantX);
                    EXPECT_EQ(gotY, wantY);
                }
            }
    // Packed reads at scattered points, both columns of a pair, the plane's corners.
    const int32_t pw = 37, ph = 23, pitch = 2 * pw + 6;
    std::vector<uint8_t> plane((size_t)pitch * ph);
    for (uint8_t& v : plane) v = (uint8_t)rng();
    for (int32_t n : {0, 1, 7, 8, 9, 61}) {
        std::vector<int32_t> xs(n), ys(n);
        std::vector<uint32_t> want(n);
        for (int32_t i = 0; i < n; ++i) {
            xs[i] = i == 0 ? pw - 1 : (int32_t)(rng() % pw);
            ys[i] = i == 0 ? ph - 1 : (int32_t)(rng() % ph);
            const uint8_t* row = plane.data() + (size_t)ys[i] * pitch;
            want[i] =
                (uint32_t)row[2 * xs[i]] << 16 | (uint32_t)row[4 * (xs[i] / 2) + 1] << 8 | row[4 * (xs[i] / 2) + 3];
        }
        for (int32_t kernels : {0, 1}) {
            SCOPED_TRACE(testing::Message() << n << " packed reads, kernels " << kernels);
            std::vector<uint32_t> got(n);
            QFM_IrisReadPackedWith(plane.data(), pitch, xs.data(), ys.data(), n, got.data(), kernels);
            EXPECT_EQ(got, want);
        }
    }
    const int32_t bounds[][2][3] = {
        {{0, 0, 0}, {255, 255, 255}}, {{30, 100, 7}, {31, 220, 250}}, {{200, 1, 90}, {254, 3, 91}}};
    for (const auto& b : bounds)
        for (int64_t n : {0, 1, 7, 8, 9, 100}) {
            std::vector<uint32_t> words((size_t)n);
            for (size_t i = 0; i < words.size(); ++i) words[i] = i < 8 ? extremes[i] : (uint32_t)rng() & 0xFFFFFF;
            std::vector<uint32_t> want(words.size());
            for (size_t i = 0; i < words.size(); ++i)
                for (int c = 0; c < 3; ++c) {
                    const int32_t v =
                        ((int32_t)((words[i] >> (8 * c)) & 0xFF) - b[0][c]) * (261120 / (b[1][c] - b[0][c]));
                    want[i] |= (uint32_t)std::clamp(v >> 10, 0, 255) << (8 * c);
                }
            for (int32_t kernels : {0, 1}) {
                SCOPED_TRACE(testing::Message() << n << " words, low " << b[0][0] << ", kernels " << kernels);
                std::vector<uint32_t> got = words;
                QFM_IrisStretchWith(got.data(), n, b[0], b[1], kernels);
                EXPECT_EQ(got, want);
            }
        }
}

// The raw masks' pixel scores with each kernel set against their formulas written
// out with plain division, over a grid of every colour (grey, both lightness
// halves, every hue band edge), random image samples and lengths with tails.
TEST(IrisKernels, PixelScoresMatchTheirFormulas)
{
    auto want = [](uint32_t rgb, uint32_t ycc, uint8_t* dark, uint8_t* colour) {
        const int32_t R = (rgb >> 16) & 0xFF, G = (rgb >> 8) & 0xFF, B = rgb & 0xFF, Y = (ycc >> 16) & 0xFF;
        const int32_t sat =
            std::max(std::abs((int32_t)((ycc >> 8) & 0xFF) - 128), std::abs((int32_t)(ycc & 0xFF) - 128));
        const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
        *dark = (uint8_t)Y;
        *colour = 0;
        if (mx == mn) return;
        const int32_t d = mx - mn, L = mx + mn > 253 ? 510 - mx - mn : mx + mn, S = (255 * d + L / 2) / L;
        const int32_t hue = mx == R ? (G - B) * 42 / d : mx == G ? (B - R) * 42 / d + 85 : (R - G) * 42 / d + 170;
        if (hue < 51 || hue > 194) return;
        const int32_t q = hue >= 54 && hue <= 191 ? 4 : (hue <= 53 ? hue - 50 : 195 - hue);
        const int32_t k = mx > 159 ? mx : (mx + 160) / 2, f = k < 192 ? mx + sat : (64 - k % 64) * mx / 64;
        *colour = (uint8_t)std::clamp(S * (f * q / 4) / 256, 0, 255);
        *dark = (uint8_t)std::clamp(Y + q * sat / 4, 0, 255);
    };
    std::mt19937 rng(11);
    std::vector<uint32_t> rgb, ycc;
    for (int32_t r = 0; r < 256; r += 3)
        for (int32_t g = 0; g < 256; g += 3)
            for (int32_t b = 0; b < 256; b += 3) {
                rgb.push_back((uint32_t)(r << 16 | g << 8 | b));
                ycc.push_back((uint32_t)rng() & 0xFFFFFF);
            }
    for (uint32_t extreme : {0x00000000u, 0x00FF80FFu, 0x00FF0000u, 0x000000FFu, 0x00FFFFFFu}) {
        rgb.push_back(0x00FE01FF);
        ycc.push_back(extreme);
    }
    std::vector<uint8_t> wantDark(rgb.size()), wantColour(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) want(rgb[i], ycc[i], &wantDark[i], &wantColour[i]);
    for (int32_t kernels : {0, 1})
        for (int32_t n : {(int32_t)rgb.size(), 1, 7, 8, 13}) {
            SCOPED_TRACE(testing::Message() << n << " pixels, kernels " << kernels);
            std::vector<uint8_t> dark(n), colour(n);
            const size_t from = rgb.size() - n;
            QFM_IrisPixelScoresWith(rgb.data() + from, ycc.data() + from, n, dark.data(), colour.data(), kernels);
            EXPECT_TRUE(std::equal(dark.begin(), dark.end(), wantDark.begin() + from));
            EXPECT_TRUE(std::equal(colour.begin(), colour.end(), wantColour.begin() + from));
        }
}

// The exact frame map along a row with each kernel set against its rounding
// written out: products either side of zero and far out, sums on every side
// of a half (the first twelve points), every tail length.
TEST(IrisKernels, ColumnPointsMatchTheirRounding)
{
    std::mt19937_64 rng(23);
    auto big = [&] { return (int64_t)(rng() % (1ull << 47)) - (1ll << 46); };
    for (int32_t n : {0, 1, 3, 4, 5, 8, 13, 128}) {
        const int64_t rowSin = big(), rowCos = big();
        std::vector<int64_t> colCos((size_t)n), colSin((size_t)n);
        for (int32_t i = 0; i < n; ++i) {
            colCos[(size_t)i] = i < 12 ? rowSin + (i - 6) * 32768 : big();
            colSin[(size_t)i] = i < 12 ? -rowCos + (i - 5) * 32768 - i % 2 : big();
        }
        std::vector<int32_t> wantX((size_t)n), wantY((size_t)n);
        for (int32_t i = 0; i < n; ++i) {
            wantX[(size_t)i] = (int32_t)((colCos[(size_t)i] - rowSin + 32768) >> 16);
            wantY[(size_t)i] = (int32_t)((colSin[(size_t)i] + rowCos + 32768) >> 16);
        }
        for (int32_t kernels : {0, 1}) {
            SCOPED_TRACE(testing::Message() << n << " points, kernels " << kernels);
            std::vector<int32_t> gotX((size_t)n, -1), gotY((size_t)n, -1);
            QFM_IrisColumnPointsWith(colCos.data(), colSin.data(), rowSin, rowCos, n, gotX.data(), gotY.data(),
                                     kernels);
            EXPECT_EQ(gotX, wantX);
            EXPECT_EQ(gotY, wantY);
        }
    }
}

// The skin count along a row with each kernel set against the points, reads
// and test written out: the eye-line angle either way, scales from none to
// small, rows of every tail length; samples on every bound of luma, Cb and
// Cr, missing it by one and passing it by one; points whose mask byte is zero
// never counted.
TEST(IrisKernels, SkinRowCountsMatchTheTestWrittenOut)
{
    auto skin = [](uint32_t p) {
        const int32_t Y = (p >> 16) & 0xFF, cb = (p >> 8) & 0xFF, cr = p & 0xFF;
        return Y > 100 && cb > 84 && cb < 135 && cr > 134 && cr < 180 && 1437 * (cr - 128) >= 1816 * (cb - 128) &&
               587 * cb + 1437 * cr >= 259072;
    };
    std::mt19937 rng(13);
    // A packed plane whose pairs run through Cb 80..140 and Cr 130..185, each
    // luma one of 99..102 or 255.
    const int32_t pw = 600, ph = 500, pitch = 2 * pw + 6;
    std::vector<uint8_t> plane((size_t)pitch * ph);
    const uint8_t lumas[] = {99, 100, 101, 102, 255};
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t k = 0; k < pw / 2; ++k) {
            const int32_t j = y * (pw / 2) + k;
            uint8_t* q = plane.data() + (size_t)y * pitch + 4 * k;
            q[0] = lumas[rng() % 5];
            q[1] = (uint8_t)(80 + j % 61);
            q[2] = lumas[rng() % 5];
            q[3] = (uint8_t)(130 + (j / 61) % 56);
        }
    int32_t cases = 0, skins = 0;
    for (double angle : {0.0, 0.3, -0.2})
        for (int32_t scale : {65536, 40000, 9000})
            for (const auto& xy : {std::pair<int32_t, int32_t>{0, 0}, {37, 120}, {150, 41}, {-3, 200}})
                for (int32_t n : {0, 1, 7, 8, 9, 37}) {
                    const QFM_IRISGEOMETRY g{(int32_t)(std::sin(angle) * 65536), (int32_t)(std::cos(angle) * 65536),
                                             scale, 0};
                    const uint32_t r15 = 2147483648u / (uint32_t)scale;
                    std::vector<uint8_t> mask((size_t)n);
                    int32_t want[2] = {0, 0};
                    bool inside = true;
                    for (int32_t i = 0; i < n; ++i) {
                        mask[(size_t)i] = (uint8_t)(rng() % 3 == 0 ? 0 : 1 + rng() % 255);
                        const int64_t X = ((int64_t)(xy.first + i) * r15) >> 15, Y = ((int64_t)xy.second * r15) >> 15;
                        const int32_t x = (int32_t)((g.i32Cos * X - g.i32Sin * Y + 32768) >> 16);
                        const int32_t y = (int32_t)((g.i32Sin * X + g.i32Cos * Y + 32768) >> 16);
                        inside = inside && x >= 0 && y >= 0 && x < pw && y < ph;
                        if (!inside || !mask[(size_t)i]) continue;
                        const uint8_t* row = plane.data() + (size_t)y * pitch;
                        ++want[0];
                        want[1] += skin((uint32_t)row[2 * x] << 16 | (uint32_t)row[4 * (x / 2) + 1] << 8 |
                                        row[4 * (x / 2) + 3]);
                    }
                    if (!inside) continue;
                    ++cases;
                    skins += want[1];
                    for (int32_t kernels : {0, 1}) {
                        SCOPED_TRACE(testing::Message() << "angle " << angle << ", scale " << scale << ", x0 "
                                                        << xy.first << ", " << n << " points, kernels " << kernels);
                        int32_t got[2] = {-1, -1};
                        QFM_IrisSkinRowWith(&g, xy.first, xy.second, n, plane.data(), pitch, mask.data(), got, kernels);
                        EXPECT_EQ(got[0], want[0]);
                        EXPECT_EQ(got[1], want[1]);
                    }
                }
    EXPECT_GE(cases, 120);  // most rows lie in the plane
    EXPECT_GE(skins, 150);  // and many of their samples read as skin
}

// The region rows' lumas and their sum with each kernel set against
// QFM_Luma pixel by pixel: every tail length, black, white and each primary,
// and a grid of colours (some of its weighted sums lie on a rounding's edge).
TEST(IrisKernels, LumaRowsMatchQfmLuma)
{
    std::mt19937 rng(19);
    const uint32_t extremes[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFEFEFE, 0x808080, 0x010101};
    std::vector<uint32_t> grid;
    for (uint32_t r = 0; r < 256; r += 5)
        for (uint32_t g = 0; g < 256; g += 5)
            for (uint32_t b = 0; b < 256; b += 5) grid.push_back(r << 16 | g << 8 | b);
    for (int32_t n : {0, 1, 7, 8, 9, 100, 1024, (int32_t)grid.size()}) {
        std::vector<uint32_t> rgb((size_t)n);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = n == (int32_t)grid.size() ? grid[i] : i < 8 ? extremes[i] : (uint32_t)rng() & 0xFFFFFF;
        std::vector<uint8_t> want((size_t)n);
        int32_t wantSum = 0;
        for (size_t i = 0; i < rgb.size(); ++i) {
            want[i] = (uint8_t)QFM_Luma((rgb[i] >> 16) & 0xFF, (rgb[i] >> 8) & 0xFF, rgb[i] & 0xFF);
            wantSum += want[i];
        }
        for (int32_t kernels : {0, 1}) {
            SCOPED_TRACE(testing::Message() << n << " pixels, kernels " << kernels);
            std::vector<uint8_t> got((size_t)n, 0xEE);
            EXPECT_EQ(QFM_IrisLumaRowWith(rgb.data(), n, got.data(), kernels), wantSum);
            EXPECT_EQ(got, want);
        }
    }
}

// Vote lines with each kernel set against the line written out pixel by pixel:
// every direction, lines along a row's last bytes and from its first, short
// lines in every window of 32 columns, planes narrower than sixteen bytes,
// votes that saturate; the pitch's padding stays.
TEST(IrisKernels, VoteLinesMatchTheLineWrittenOut)
{
    std::mt19937 rng(5);
    for (int32_t W : {5, 16, 23, 40, 70}) {
        const int32_t H = 19, P = (W + 3) & ~3;
        std::vector<uint8_t> start((size_t)P * H);
        for (uint8_t& v : start) v = (uint8_t)(rng() % 4 == 0 ? 250 + rng() % 6 : rng() % 200);
        std::vector<uint8_t> want = start;
        std::vector<std::array<int32_t, 5>> lines;
        for (int i = 0; i < 300; ++i) {
            const int32_t add = i % 7 == 0 ? 255 : (int32_t)(rng() % 12);
            std::array<int32_t, 5> l = {(int32_t)(rng() % W), (int32_t)(rng() % H), (int32_t)(rng() % W),
                                        (int32_t)(rng() % H), add};
            if (i < 4) l = {i % 2 ? 0 : W - 1, 3, i % 2 ? W - 1 : 0, 3 + i, 9};  // whole rows either way
            if (i % 3 == 1) {  // a voter's short line, up to sixteen columns either way
                l[2] = std::clamp(l[0] + (int32_t)(rng() % 31) - 15, 0, W - 1);
                l[3] = std::clamp(l[1] + (int32_t)(rng() % 9) - 4, 0, H - 1);
            }
            lines.push_back(l);
            int32_t x1 = l[0], y1 = l[1], x2 = l[2], y2 = l[3];
            const bool steep = std::abs(x2 - x1) < std::abs(y2 - y1);
            if (steep ? y2 < y1 : x2 < x1) {
                std::swap(x1, x2);
                std::swap(y1, y2);
            }
            const int32_t n = steep ? y2 - y1 : x2 - x1, S = n ? ((steep ? x2 - x1 : y2 - y1) * 1024) / n : 0;
            for (int32_t k = 0; k <= n; ++k) {
                const int32_t along = (512 + k * S) >> 10;
                uint8_t& v = steep ? want[(size_t)(y1 + k) * P + x1 + along] : want[(size_t)(y1 + along) * P + x1 + k];
                v = (uint8_t)std::min(255, v + l[4]);
            }
        }
        for (int32_t kernels : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "width " << W << ", kernels " << kernels);
            std::vector<uint8_t> got = start;
            for (const auto& l : lines) QFM_IrisVoteLineWith(got.data(), P, l[0], l[1], l[2], l[3], l[4], kernels);
            EXPECT_EQ(got, want);
        }
    }
}

// The votes' 2 x 2 mean in place with each kernel set against the box mean
// it replaces (a window of two, read from a copy): widths either side of the
// sixteen-column blocks, planes of one row or one column (left as they are),
// votes up to 255; the pitch's padding stays.
TEST(IrisKernels, VoteMeanMatchesTheBoxMean)
{
    std::mt19937 rng(9);
    for (int32_t W : {1, 2, 7, 15, 16, 17, 31, 32, 33, 50})
        for (int32_t H : {1, 2, 9}) {
            const int32_t P = W + 7;
            std::vector<uint8_t> start((size_t)P * H);
            for (size_t i = 0; i < start.size(); ++i)
                start[i] = (int32_t)(i % P) >= W ? 0xA5 : (uint8_t)(rng() % 3 == 0 ? 255 - rng() % 4 : rng() % 256);
            std::vector<uint8_t> want = start;
            if (W >= 2 && H >= 2) {
                ASSERT_EQ(QFM_BoxMean(nullptr, start.data(), P, 16, want.data(), P, 16, W, H, 2), 0);
            }
            for (int32_t kernels : {0, 1}) {
                SCOPED_TRACE(testing::Message() << W << " x " << H << ", kernels " << kernels);
                std::vector<uint8_t> got = start;
                QFM_IrisVoteMeanWith(got.data(), P, W, H, kernels);
                EXPECT_EQ(got, want);
            }
        }
}

// The lid fades' cap with each kernel set against the cap written out (an
// exact integer root): from the bottom and from the top, no kept disc, a
// disc covering the plane, caps below zero and above 255, widths either side
// of the eight-pixel blocks; the pitch's padding stays.
TEST(IrisKernels, LidCapsMatchTheCapWrittenOut)
{
    std::mt19937 rng(17);
    struct Cap {
        int32_t keep, top, div;
    };
    const Cap caps[] = {{-3, 20, 7}, {0, 12, 1}, {5, 30, 11}, {9, 9, 300}, {60, 70, 5}, {4, -2, 3}};
    for (int32_t w : {1, 7, 8, 13, 31})
        for (int32_t h : {1, 6, 29})
            for (int32_t fromBottom : {0, 1})
                for (const Cap& c : caps) {
                    const int32_t pitch = w + 5;
                    std::vector<uint8_t> start((size_t)pitch * h);
                    for (size_t i = 0; i < start.size(); ++i)
                        start[i] = (int32_t)(i % pitch) >= w ? 0x5A : (uint8_t)(rng() % 4 == 0 ? 0 : rng() % 256);
                    std::vector<uint8_t> want = start;
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < w; ++x) {
                            const int64_t dx = x - w / 2, dy = fromBottom ? h - y : y, d2 = dx * dx + dy * dy;
                            int64_t rho = 0;
                            while ((rho + 1) * (rho + 1) <= d2) ++rho;
                            if (rho <= c.keep) continue;
                            const int64_t n = (c.top - rho) * 255, cap = n > 0 ? n / c.div : 0;
                            uint8_t& v = want[(size_t)y * pitch + x];
                            v = (uint8_t)std::min<int64_t>(v, cap);
                        }
                    for (int32_t kernels : {0, 1}) {
                        SCOPED_TRACE(testing::Message()
                                     << w << " x " << h << (fromBottom ? " from the bottom" : "") << ", keep " << c.keep
                                     << ", top " << c.top << ", div " << c.div << ", kernels " << kernels);
                        std::vector<uint8_t> got = start;
                        QFM_IrisLidCapWith(got.data(), pitch, w, h, fromBottom, c.keep, c.top, c.div, kernels);
                        EXPECT_EQ(got, want);
                    }
                }
}

// The circle search's ring strengths with each kernel set against the sum
// written out over every pixel: rings cut by the plane's edges, rings of one
// pixel's width, strengths with and without their vote bit, weights up to the
// largest the wide path takes, and without the table of roots.
TEST(IrisKernels, RingStrengthsMatchTheSumWrittenOut)
{
    std::mt19937 rng(3);
    const int32_t W = 61, H = 37, P = 64;
    std::vector<uint8_t> A((size_t)P * H);
    for (uint8_t& a : A) a = (uint8_t)(rng() % 3 == 0 ? 0 : rng() % 256);
    struct Ring {
        int32_t rMin, rMax, cx, cy;
        int64_t value;
    };
    const Ring rings[] = {{8, 19, 30, 18, 37}, {5, 6, 3, 2, 1},        {10, 25, 59, 35, (1 << 19) - 1},
                          {0, 9, 20, 10, 500}, {14, 30, 1, 36, 12345}, {6, 16, 31, 18, 0}};
    for (const Ring& g : rings) {
        const int64_t r2 = (int64_t)g.rMax * g.rMax;
        std::vector<int16_t> roots((size_t)r2 + 1);
        for (int64_t d = 0; d <= r2; ++d) roots[(size_t)d] = (int16_t)std::sqrt((double)d);
        std::vector<int64_t> want((size_t)(g.rMax - g.rMin), 0);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const int64_t d2 = (int64_t)(x - g.cx) * (x - g.cx) + (int64_t)(y - g.cy) * (y - g.cy);
                const int32_t a = A[(size_t)y * P + x], r = (int32_t)std::sqrt((double)d2);
                if (d2 <= (int64_t)g.rMin * g.rMin || d2 >= r2) continue;
                want[(size_t)(r - g.rMin)] += (g.rMax + 7 * r / 8) * (int64_t)a * g.value * (a % 2 ? 8 : 4) / g.rMax;
            }
        for (int32_t kernels : {0, 1})
            for (bool table : {true, false}) {
                SCOPED_TRACE(testing::Message() << "ring " << g.rMin << "-" << g.rMax << " at " << g.cx << "," << g.cy
                                                << ", kernels " << kernels << (table ? "" : ", no roots"));
                std::vector<int64_t> got(want.size(), -1);
                QFM_IrisRingVotesWith(A.data(), P, W, H, g.rMin, g.rMax, g.cx, g.cy, g.value,
                                      table ? roots.data() : nullptr, got.data(), kernels);
                EXPECT_EQ(got, want);
            }
    }
}

// The circle search with each kernel set gives the same strength and vote
// planes and the same circle: on the drawn eyes' regions and on regions of noisy discs (with an eye mask and
// without, widths that leave every tail), over three radius ranges.
TEST(IrisKernels, CircleSearchGivesThePlainLoopsPlanesAndCircle)
{
    std::vector<std::vector<uint32_t>> keep;
    std::vector<std::vector<uint8_t>> masks;
    std::vector<QFM_IRISREGION> regions;
    for (int i = 0; i < 6; ++i) {
        EyeImage eyes = DrawEyes(
            EyeSpec{100 + 12 * i, 0.085 + 0.005 * (i % 4), i % 3 - 1, i % 2, 0.7, i % 3, 3.0, i % 2}, (unsigned)i + 21);
        Frame f(eyes.rgb);
        Engine en;
        ASSERT_EQ(QFM_SetInputImage(en.e, &f.img), 0);
        ASSERT_EQ(QFM_SetInputFaceOutline(en.e, eyes.outline16, 16), 0);
        QFM_IrisDetect(en.e, nullptr, nullptr);
        ASSERT_NE(en.e->irisRegions, nullptr);
        for (int e = 0; e < 2; ++e) {
            const QFM_IRISREGION& r = en.e->irisRegions[e];
            const size_t n = (size_t)(r.rect.right - r.rect.left) * (r.rect.bottom - r.rect.top);
            keep.emplace_back(r.pu32Pixels, r.pu32Pixels + n);
            regions.push_back(QFM_IRISREGION{r.rect, keep.back().data(), nullptr});
        }
    }
    std::mt19937 rng(9);
    for (int32_t w : {23, 40, 57, 71}) {
        const int32_t h = 29, p = (w + 3) & ~3;
        std::vector<uint32_t> px((size_t)w * h);
        const int32_t cx = w / 2 + (int32_t)(rng() % 7) - 3, cy = h / 2, r = 6 + w / 10;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool in = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
                const uint32_t base = in ? 0x302010 : 0xC0B0A0, noise = (uint32_t)(rng() % 40) * 0x010101;
                px[(size_t)y * w + x] = base + noise;
            }
        keep.push_back(px);
        std::vector<uint8_t> mask((size_t)p * h);
        for (uint8_t& m : mask) m = rng() % 8 ? 255 : 0;
        masks.push_back(mask);
        regions.push_back(QFM_IRISREGION{QRECT{5, 7, 5 + w, 7 + h}, keep.back().data(), nullptr});
        regions.push_back(QFM_IRISREGION{QRECT{5, 7, 5 + w, 7 + h}, keep.back().data(), masks.back().data()});
    }
    const int32_t ranges[][2] = {{4, 12}, {7, 19}, {9, 24}};
    for (size_t i = 0; i < regions.size(); ++i)
        for (const auto& rr : ranges) {
            QFM_IRISCIRCLE got[2] = {};
            int32_t rc[2];
            for (int32_t kernels : {0, 1})
                rc[kernels] = QFM_FindIrisCircleWith(nullptr, &regions[i], rr[0], rr[1], &got[kernels], kernels);
            SCOPED_TRACE(testing::Message() << "region " << i << ", radii " << rr[0] << "-" << rr[1]);
            const QRECT& b = regions[i].rect;
            const size_t bytes = (size_t)((b.right - b.left + 3) & ~3) * (b.bottom - b.top);
            std::vector<uint8_t> strength[2], votes[2];
            for (int32_t kernels : {0, 1}) {
                strength[kernels].resize(bytes);
                votes[kernels].resize(bytes);
                ASSERT_EQ(QFM_IrisCastVotesWith(nullptr, &regions[i], rr[0], rr[1], strength[kernels].data(),
                                                votes[kernels].data(), kernels),
                          0);
            }
            EXPECT_EQ(strength[0], strength[1]);
            EXPECT_EQ(votes[0], votes[1]);
            EXPECT_EQ(rc[0], rc[1]);
            EXPECT_EQ(got[0].x, got[1].x);
            EXPECT_EQ(got[0].y, got[1].y);
            EXPECT_EQ(got[0].radius, got[1].radius);
        }
}

// ---- the astronaut, for a person to look at -------------------------------------------------------

TEST(IrisPhoto, AstronautCirclesLieInTheEyes)
{
    testimg::Rgb rgb;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), rgb)) GTEST_SKIP() << "no astronaut.png";
    face::Face f = face::Astronaut();
    Frame frame(rgb);
    Engine en;
    ASSERT_EQ(QFM_SetInputImage(en.e, &frame.img), 0);
    const uint8_t* d;
    int32_t n;
    QFM_GetBasicModelData(&d, &n);
    QFM_SetModelData(en.e, d, n);
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, f.pts, 95), 0);
    QFM_IRISCIRCLE c[2];
    const int32_t rc = QFM_IrisDetect(en.e, &c[0], &c[1]);
    std::printf("astronaut irises: rc %d, (%d, %d, r %d) and (%d, %d, r %d)\n", rc, c[0].x, c[0].y, c[0].radius, c[1].x,
                c[1].y, c[1].radius);
    const std::vector<testimg::FP>* eye[2] = {&f.eye1, &f.eye2};
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(testimg::InPolygon(*eye[i], c[i].x, c[i].y)) << "eye " << i;
    Models md;
    QFM_SetLenModel(en.e, &md.lensModel, 0);
    QFM_SetContactLenIntensity(en.e, 80);
    QFM_SetLightShape(en.e, &md.lightModel);
    QFM_SetLightIntensity(en.e, 60);
    const int32_t lens = QFM_ContactLen(en.e, &frame.img), light = QFM_CatchLight(en.e, &frame.img);
    std::printf("astronaut: lens %d, catch light %d\n", lens, light);
    testimg::Rgb out = testimg::FromYuyv(frame.yuyv, rgb.w, rgb.h);
    for (int i = 0; i < 2; ++i)
        for (int a = 0; a < 360; a += 3) {
            const int x = (int)std::lround(c[i].x + c[i].radius * std::cos(a * M_PI / 180));
            const int y = (int)std::lround(c[i].y + c[i].radius * std::sin(a * M_PI / 180));
            testimg::Tint(out, x, y, 255, 255, 255, 0);
        }
    // A close crop of the eyes, enlarged, for a person to look at.
    testimg::Rgb crop;
    crop.w = 100 * 4;
    crop.h = 30 * 4;
    crop.px.resize((size_t)crop.w * crop.h * 3);
    for (int y = 0; y < crop.h; ++y)
        for (int x = 0; x < crop.w; ++x) std::memcpy(crop.at(x, y), out.at(180 + x / 4, 86 + y / 4), 3);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/iris_astronaut.png", crop);
}

}  // namespace
