// Skin context and skin mask on the astronaut photo and on synthetic faces:
// face and neck skin in, background, hair, eyes, brows and lips out; overlay
// pictures go to the test output folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "face_fixture.h"
#include "png_io.h"
#include "qfs_skin.h"

namespace {

struct SkinRun {
    testimg::Rgb rgb;
    std::vector<uint8_t> yuyv;
    QFS_CONTEXT* ctx = nullptr;
    QFM_ENGINE* mk = nullptr;
    QFS_IMAGE out{};
    ~SkinRun()
    {
        QFS_Release(ctx);
        QFM_ReleaseEngine(mk);
    }
    int32_t Detect(const face::Face& f, uint32_t flags = QFS_FLAG_GRAPHCUT, bool withMakeup = true, QMEM_HANDLE h = nullptr)
    {
        yuyv = testimg::ToYuyv(rgb);
        QFS_IMAGE img{};
        img.i32Width = rgb.w;
        img.i32Height = rgb.h;
        img.i32Format = 2;  // packed Y0 Cb Y1 Cr
        img.pi32Pitch[0] = rgb.w * 2;
        img.ppu8Plane[0] = yuyv.data();
        EXPECT_EQ(QFS_Init(h, flags, &ctx), 0);
        if (withMakeup) {
            EXPECT_EQ(QFM_InitialEngine(h, &mk), 0);
            QSVL_OFFSCREEN off{};
            off.u32PixelArrayFormat = 0x23;
            off.i32Width = rgb.w;
            off.i32Height = rgb.h;
            off.ppu8Plane[0] = yuyv.data();
            off.pi32Pitch[0] = rgb.w * 2;
            QFM_SetInputImage(mk, &off);
            const uint8_t* d;
            int32_t n;
            QFM_GetBasicModelData(&d, &n);
            QFM_SetModelData(mk, d, n);
            QFM_SetInputFaceOutline(mk, f.pts, 95);
        }
        QRECT rect = f.box;
        int32_t angle = 0;
        QFS_KEYPOINTS kp = {const_cast<QPOINT*>(f.pts), 95};
        QFS_FACEINFO info = {&rect, &angle, &kp, 1, mk};
        EXPECT_EQ(QFS_SetInputImage(ctx, &img, &info), 0);
        return QFS_SkinMaskDetect(ctx, mk, nullptr, &out);
    }
    int Mask(int x, int y) const
    {
        const int s = ctx->i32MaskScale;
        const int mx = x / s, my = y / s;
        if (mx >= out.i32Width || my >= out.i32Height) return 0;
        return out.ppu8Plane[0][my * out.pi32Pitch[0] + mx];
    }
};

struct Score {
    double share;  // share of the region's pixels with mask above the threshold
};

template <class In>
double Mean(const SkinRun& r, int w, int h, In in)
{
    long n = 0, sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (in(x + 0.5, y + 0.5)) {
                ++n;
                sum += r.Mask(x, y);
            }
    return n ? (double)sum / n : -1;
}

template <class In>
double Share(const SkinRun& r, int w, int h, In in, int threshold = 96)
{
    long n = 0, on = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (in(x + 0.5, y + 0.5)) {
                ++n;
                on += r.Mask(x, y) > threshold;
            }
    return n ? (double)on / n : -1;
}

void Overlay(const SkinRun& r, const std::string& name)
{
    testimg::Rgb im = r.rgb;
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) testimg::Tint(im, x, y, r.Mask(x, y) * 2 / 3, 0, 255, 0);
    testimg::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/" + name + "_skin.png", im);
}

// Face skin: inside the contour, below the brows, outside eyes and lips (with a margin).
struct Regions {
    std::vector<testimg::FP> contour, brow1, brow2;
    face::Face f;
    explicit Regions(const face::Face& ff) : f(ff)
    {
        for (int i = 0; i <= 18; ++i) contour.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
        for (int i = 19; i <= 28; ++i) brow1.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
        for (int i = 29; i <= 38; ++i) brow2.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    }
    static bool Near(const std::vector<testimg::FP>& poly, double x, double y, double pad)
    {
        for (double dy = -pad; dy <= pad; dy += pad)
            for (double dx = -pad; dx <= pad; dx += pad)
                if (testimg::InPolygon(poly, x + dx, y + dy)) return true;
        return false;
    }
    bool FaceSkin(double x, double y) const
    {
        const double pad = (f.pts[18].x - f.pts[0].x) / 20.0;
        const double browBottom = std::max(f.pts[26].y, f.pts[37].y) + pad;
        if (!testimg::InPolygon(contour, x, y) || y < browBottom) return false;
        // stay a margin inside the contour
        if (!testimg::InPolygon(contour, x - 2 * pad, y) || !testimg::InPolygon(contour, x + 2 * pad, y)) return false;
        if (y > f.pts[9].y - 2 * pad) return false;
        return !Near(f.eye1, x, y, pad) && !Near(f.eye2, x, y, pad) && !Near(f.lips, x, y, pad);
    }
};

void CheckSkin(const SkinRun& r, const face::Face& f, const std::string& name, bool neck)
{
    const int w = r.rgb.w, h = r.rgb.h;
    Regions rg(f);
    auto faceSkin = [&](double x, double y) { return rg.FaceSkin(x, y); };
    auto eyeIn = [&](double x, double y) { return testimg::InPolygon(f.eye1, x, y) || testimg::InPolygon(f.eye2, x, y); };
    auto lipIn = [&](double x, double y) { return testimg::InPolygon(f.lips, x, y); };
    auto browIn = [&](double x, double y) { return testimg::InPolygon(rg.brow1, x, y) || testimg::InPolygon(rg.brow2, x, y); };
    const double fw = f.pts[18].x - f.pts[0].x;
    auto backIn = [&](double x, double y) {
        return (x < f.pts[0].x - 0.35 * fw || x > f.pts[18].x + 0.35 * fw) && y < f.pts[9].y;
    };
    auto hairIn = [&](double x, double y) {
        return x > f.pts[2].x + 0.1 * fw && x < f.pts[16].x - 0.1 * fw && y < f.pts[21].y - 0.45 * fw &&
               y > f.pts[21].y - 0.65 * fw;
    };
    const double face = Share(r, w, h, faceSkin), faceMean = Mean(r, w, h, faceSkin);
    const double eyes = Mean(r, w, h, eyeIn) / faceMean, lips = Mean(r, w, h, lipIn) / faceMean;
    const double brows = Mean(r, w, h, browIn) / faceMean;
    const double back = Share(r, w, h, backIn), hair = Share(r, w, h, hairIn);
    // Eyes, lips and brows are cut out at mask scale and then smoothed with the
    // mask's 8-pixel window, so small features keep part of the skin weight.
    EXPECT_GE(face, 0.8) << name << " face skin";
    EXPECT_LE(eyes, 0.6) << name << " eyes";
    EXPECT_LE(lips, 0.6) << name << " lips";
    EXPECT_LE(brows, 0.75) << name << " brows";
    EXPECT_LE(back, 0.05) << name << " background";
    EXPECT_LE(hair, 0.2) << name << " hair";
    if (neck) {
        const double nk = Share(r, w, h, [&](double x, double y) {
            return std::abs(x - f.pts[9].x) < 0.15 * fw && y > f.pts[9].y + 0.05 * fw && y < f.pts[9].y + 0.2 * fw;
        }, 16);
        EXPECT_GE(nk, 0.7) << name << " neck";
    }
    ::testing::Test::RecordProperty(name, std::to_string(face) + " eyes " + std::to_string(eyes) + " lips " +
                                              std::to_string(lips) + " brows " + std::to_string(brows) + " back " +
                                              std::to_string(back) + " hair " + std::to_string(hair));
    Overlay(r, name);
}

TEST(SkinMask, Astronaut)
{
    SkinRun r;
    if (!testimg::ReadPng(face::kAstronautPath, r.rgb)) GTEST_SKIP() << "python3-skimage's astronaut.png missing";
    const face::Face f = face::Astronaut();
    ASSERT_EQ(r.Detect(f), 0);
    EXPECT_EQ(r.ctx->i32MaskScale, 2);
    EXPECT_EQ(r.out.i32Width, 256);
    CheckSkin(r, f, "astronaut", false);
}

TEST(SkinMask, SyntheticFaces)
{
    struct Case {
        int w, h, cx, cy;
        double s;
    };
    for (const Case& c : {Case{400, 400, 200, 170, 1.6}, Case{640, 480, 320, 200, 2.2}, Case{320, 400, 150, 160, 1.2}}) {
        SkinRun r;
        const face::Face f = face::Scaled(c.cx, c.cy, c.s);
        r.rgb = face::Draw(f, c.w, c.h);
        ASSERT_EQ(r.Detect(f), 0);
        CheckSkin(r, f, "synthetic_" + std::to_string(c.w) + "x" + std::to_string(c.h), true);
    }
}

}  // namespace
