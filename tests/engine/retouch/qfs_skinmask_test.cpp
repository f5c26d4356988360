// Skin context and skin mask on the astronaut photo and on synthetic faces:
// face and neck skin in, background, hair, eyes, brows and lips out; overlay
// pictures go to the test output folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "face_fixture.h"
#include "retouch/internal/qfs_skin_internal.h"
#include "rgb_util.h"

namespace {

// One detection with everything it needs to stay alive: set `rgb` (and `format`), call Detect
// once, then read the result through Mask. The run owns the context and the makeup engine and
// releases both at the end. Detect creates new ones without releasing old ones, so a second
// picture or format takes a second SkinRun.
struct SkinRun {
    testimg::Rgb rgb;
    std::vector<uint8_t> yuyv;
    QFS_CONTEXT* ctx = nullptr;
    QFM_ENGINE* mk = nullptr;
    QFS_IMAGE out{};
    int32_t format = 2;  // packed Y0 Cb Y1 Cr, or 15: 24-bit R, G, B
    ~SkinRun()
    {
        // Runs without makeup arrive here with `mk` still null, and FailedBuildIsNotCached clears
        // `ctx` after releasing it itself, so both calls must accept null.
        QFS_Release(ctx);
        QFM_ReleaseEngine(mk);
    }
    // Sets up the skin context, optionally a makeup engine holding the same face, and returns the
    // code of the mask detection. The set-up steps are only EXPECTed, so callers judge the outcome
    // by the returned code. A non-null `h` makes both engines allocate from that pool, which must
    // then outlive them.
    int32_t Detect(const face::Face& f, uint32_t flags = QFS_FLAG_GRAPHCUT, bool withMakeup = true,
                   QMEM_HANDLE h = nullptr)
    {
        // Converted even for format 15, because the makeup engine below is given the packed copy
        // whichever format the skin context reads. It is kept in the run, not in a local, so the
        // pixels are still there for later calls on the same context.
        yuyv = testimg::ToYuyv(rgb);
        QFS_IMAGE img{};
        img.i32Width = rgb.w;
        img.i32Height = rgb.h;
        img.i32Format = format;
        img.pi32Pitch[0] = format == 15 ? rgb.w * 3 : rgb.w * 2;
        img.ppu8Plane[0] = format == 15 ? rgb.px.data() : yuyv.data();
        EXPECT_EQ(QFS_Init(h, flags, &ctx), QFS_OK);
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
            // The engine has its picture, model and 95-point outline before QFS_SkinMaskDetect
            // gets it, as the eye, lip and brow cuts come from its masks.
            QFM_SetInputFaceOutline(mk, f.pts, 95);
        }
        QRECT rect = f.box;
        int32_t angle = 0;
        QFS_KEYPOINTS kp = {const_cast<QPOINT*>(f.pts), 95};
        QFS_FACEINFO info = {&rect, &angle, &kp, 1, mk};
        EXPECT_EQ(QFS_SetInputImage(ctx, &img, &info), QFS_OK);
        return QFS_SkinMaskDetect(ctx, mk, nullptr, &out);
    }
    // Takes image coordinates, not mask coordinates: at scale 2, pixel (301, 100) reads mask pixel
    // (150, 50). Positions past the mask's right or bottom edge count as 0, not skin. Needs a
    // successful detection and coordinates that are not negative.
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

// Average mask value over the image pixels whose centres (hence the 0.5) satisfy `in`. A region
// without pixels gives -1, a value no real average can take.
template <class In> double Mean(const SkinRun& r, int w, int h, In in)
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

// Fraction of the region whose mask is strictly above the threshold, so a value of exactly 96 does
// not count by default; -1 again marks an empty region.
template <class In> double Share(const SkinRun& r, int w, int h, In in, int threshold = 96)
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
    // The tint strength is two thirds of the mask, at most 170 of 255, so the picture stays
    // visible under full skin.
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) testimg::Tint(im, x, y, r.Mask(x, y) * 2 / 3, 0, 255, 0);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/" + name + "_skin.png", im);
}

// Face skin: inside the contour, below the brows, outside eyes and lips (with a margin).
struct Regions {
    std::vector<testimg::FP> contour, brow1, brow2;
    face::Face f;
    explicit Regions(const face::Face& ff) : f(ff)
    {
        // Points 0 to 18 run along the face edge from one side to the other, with 9 at the chin.
        // The distance from 0 to 18 is the face width that the margins and bands below are scaled
        // by.
        for (int i = 0; i <= 18; ++i) contour.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
        for (int i = 19; i <= 28; ++i) brow1.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
        for (int i = 29; i <= 38; ++i) brow2.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    }
    // Tells whether the polygon comes within about `pad` of the point by trying a 3 x 3 grid of
    // offsets: -pad, 0 and +pad on each axis. `pad` must be above zero, since it is also the loop
    // step.
    static bool Near(const std::vector<testimg::FP>& poly, double x, double y, double pad)
    {
        for (double dy = -pad; dy <= pad; dy += pad)
            for (double dx = -pad; dx <= pad; dx += pad)
                if (testimg::InPolygon(poly, x + dx, y + dy)) return true;
        return false;
    }
    bool FaceSkin(double x, double y) const
    {
        // The margin grows with the face: a face 200 pixels wide gets 10, which keeps the soft
        // borders of the mask out of the score at different scales.
        const double pad = (f.pts[18].x - f.pts[0].x) / 20.0;
        // y grows downwards, so the larger value is the lower brow, and the forehead above it is
        // left out of the face score.
        const double browBottom = std::max(f.pts[26].y, f.pts[37].y) + pad;
        if (!testimg::InPolygon(contour, x, y) || y < browBottom) return false;
        // stay a margin inside the contour
        if (!testimg::InPolygon(contour, x - 2 * pad, y) || !testimg::InPolygon(contour, x + 2 * pad, y)) return false;
        if (y > f.pts[9].y - 2 * pad) return false;
        return !Near(f.eye1, x, y, pad) && !Near(f.eye2, x, y, pad) && !Near(f.lips, x, y, pad);
    }
};

// Scores one finished detection against regions built from the outline. `neck` adds a check below
// the chin; `fringeIsHair` demands that the strip above the brows stay out of the mask, and
// without it that share is only recorded.
void CheckSkin(const SkinRun& r, const face::Face& f, const std::string& name, bool neck, bool fringeIsHair = false)
{
    const int w = r.rgb.w, h = r.rgb.h;
    Regions rg(f);
    auto faceSkin = [&](double x, double y) { return rg.FaceSkin(x, y); };
    auto eyeIn = [&](double x, double y) {
        return testimg::InPolygon(f.eye1, x, y) || testimg::InPolygon(f.eye2, x, y);
    };
    auto lipIn = [&](double x, double y) { return testimg::InPolygon(f.lips, x, y); };
    auto browIn = [&](double x, double y) {
        return testimg::InPolygon(rg.brow1, x, y) || testimg::InPolygon(rg.brow2, x, y);
    };
    const double fw = f.pts[18].x - f.pts[0].x;
    // Stops at chin height, because neck and shoulders may rightly be skin further down.
    auto backIn = [&](double x, double y) {
        return (x < f.pts[0].x - 0.35 * fw || x > f.pts[18].x + 0.35 * fw) && y < f.pts[9].y;
    };
    // A band 0.45 to 0.65 face widths above brow point 21. With a face 200 wide and that point at
    // y = 200 it covers rows 70 to 110, and the fringe band below covers 120 to 170.
    auto hairIn = [&](double x, double y) {
        return x > f.pts[2].x + 0.1 * fw && x < f.pts[16].x - 0.1 * fw && y < f.pts[21].y - 0.45 * fw &&
               y > f.pts[21].y - 0.65 * fw;
    };
    // the fringe over the forehead, between the band above and the brows
    auto fringeIn = [&](double x, double y) {
        return x > f.pts[2].x + 0.1 * fw && x < f.pts[16].x - 0.1 * fw && y < f.pts[21].y - 0.15 * fw &&
               y > f.pts[21].y - 0.4 * fw;
    };
    const double fringe = Share(r, w, h, fringeIn);
    const double face = Share(r, w, h, faceSkin), faceMean = Mean(r, w, h, faceSkin);
    // Features are measured relative to the face's own mean, so the limits follow the strength of
    // the mask: with a face mean of 240, a limit of 0.05 allows an average of 12.
    const double eyes = Mean(r, w, h, eyeIn) / faceMean, lips = Mean(r, w, h, lipIn) / faceMean;
    const double brows = Mean(r, w, h, browIn) / faceMean;
    const double back = Share(r, w, h, backIn), hair = Share(r, w, h, hairIn);
    // Eyes, lips and brows are cut out again after the smoothing, so they keep
    // only what the makeup masks' soft edges leave.
    EXPECT_GE(face, 0.95) << name << " face skin";
    EXPECT_LE(eyes, 0.05) << name << " eyes";
    EXPECT_LE(lips, 0.05) << name << " lips";
    EXPECT_LE(brows, 0.02) << name << " brows";
    EXPECT_LE(back, 0.01) << name << " background";
    EXPECT_LE(hair, 0.02) << name << " hair";
    if (fringeIsHair) {
        EXPECT_LE(fringe, 0.05) << name << " fringe";
    }
    if (neck) {
        // The patch lies just under the chin: for a face 200 wide, 30 pixels to either side and 10
        // to 40 below. The threshold drops from 96 to 16, so weakly marked neck skin counts too.
        const double nk = Share(
            r, w, h,
            [&](double x, double y) {
                return std::abs(x - f.pts[9].x) < 0.15 * fw && y > f.pts[9].y + 0.05 * fw && y < f.pts[9].y + 0.2 * fw;
            },
            16);
        EXPECT_GE(nk, 0.7) << name << " neck";
    }
    ::testing::Test::RecordProperty(name, std::to_string(face) + " eyes " + std::to_string(eyes) + " lips " +
                                              std::to_string(lips) + " brows " + std::to_string(brows) + " back " +
                                              std::to_string(back) + " hair " + std::to_string(hair) + " fringe " +
                                              std::to_string(fringe));
    // The checks above are EXPECTs and do not end the function, so the overlay is written for a
    // failing mask as well.
    Overlay(r, name);
}

TEST(SkinMask, Astronaut)
{
    SkinRun r;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), r.rgb))
        GTEST_SKIP() << "python3-skimage's astronaut.png missing";
    const face::Face f = face::Astronaut();
    ASSERT_EQ(r.Detect(f), 0);
    EXPECT_EQ(r.ctx->i32MaskScale, 2);
    EXPECT_EQ(r.out.i32Width, 256);
    // Her fringe has the chroma of her skin and covers the forehead down to the brows.
    CheckSkin(r, f, "astronaut", false, true);

    SkinRun rgb;  // a 24-bit image is cut at mask scale
    rgb.rgb = r.rgb;
    rgb.format = 15;
    ASSERT_EQ(rgb.Detect(f), 0);
    CheckSkin(rgb, f, "astronaut_rgb", false, true);
}

TEST(SkinMask, SyntheticFaces)
{
    struct Case {
        int w, h, cx, cy;
        double s;
    };
    // Landscape, portrait and square pictures with different face sizes, each run once packed and
    // once as 24-bit.
    for (const Case& c :
         {Case{400, 400, 200, 170, 1.6}, Case{640, 480, 320, 200, 2.2}, Case{320, 400, 150, 160, 1.2}}) {
        SkinRun r;
        const face::Face f = face::Scaled(c.cx, c.cy, c.s);
        r.rgb = face::Draw(f, c.w, c.h);
        ASSERT_EQ(r.Detect(f), 0);
        CheckSkin(r, f, "synthetic_" + std::to_string(c.w) + "x" + std::to_string(c.h), true);
        SkinRun rgb;
        rgb.rgb = r.rgb;
        rgb.format = 15;
        ASSERT_EQ(rgb.Detect(f), 0);
        CheckSkin(rgb, f, "synthetic_rgb_" + std::to_string(c.w) + "x" + std::to_string(c.h), true);
    }
}

}  // namespace

namespace {

// Builds a flat image with every byte at 128. The image only points into `buf`, so the caller must
// keep the vector alive and must not refill it while the image is in use.
QFS_IMAGE Yuyv(std::vector<uint8_t>& buf, int w, int h)
{
    buf.assign((size_t)w * 2 * h, 128);
    QFS_IMAGE img{};
    img.i32Width = w;
    img.i32Height = h;
    img.i32Format = 2;
    img.pi32Pitch[0] = w * 2;
    img.ppu8Plane[0] = buf.data();
    return img;
}

TEST(SkinContext, DefaultsAndLifecycle)
{
    QFS_CONTEXT* c = nullptr;
    ASSERT_EQ(QFS_Init(nullptr, 0, &c), QFS_OK);
    EXPECT_EQ(c->i32TeethLevel, 50);
    EXPECT_EQ(c->u32SoftenMode, 0x103u);
    EXPECT_EQ(c->u32FoundationColor, 0xABD7EFu);
    EXPECT_EQ(c->hSoften->i32SubMode, 18);
    EXPECT_EQ(c->hSoften->i32Changed, -1);
    EXPECT_EQ(QFS_GetVersion()->i32Build, 59);
    std::vector<uint8_t> buf;
    QFS_IMAGE img = Yuyv(buf, 64, 48);
    QFS_FACEINFO none = {nullptr, nullptr, nullptr, 0, nullptr};
    EXPECT_EQ(QFS_SetInputImage(nullptr, &img, &none), QFS_ERR_NULL);
    // An image without faces is accepted here; the missing faces are reported by the detection
    // that follows.
    ASSERT_EQ(QFS_SetInputImage(c, &img, &none), QFS_OK);
    QFS_IMAGE out;
    EXPECT_EQ(QFS_SkinMaskDetect(c, nullptr, nullptr, &out), QFS_ERR_NOFACES);
    EXPECT_EQ(QFS_SkinMaskDetect(nullptr, nullptr, nullptr, &out), QFS_ERR_NULL);
    QFS_Release(c);
    QFS_Release(nullptr);

    // enumeration values 11 and 16 pass through
    QIMG_IMAGE internal;
    QFS_IMAGE e = img;
    e.i32Format = 11;
    EXPECT_EQ(QFS_ToInternalImage(&internal, &e)->format, 11u);
    e.i32Format = 16;
    EXPECT_EQ(QFS_ToInternalImage(&internal, &e)->format, 16u);
    e.i32Format = 2;
    EXPECT_EQ(QFS_ToInternalImage(&internal, &e)->format, 0x20000013u);
}

TEST(SkinContext, SoftenRecord)
{
    QSS_ENGINE* e = nullptr;
    ASSERT_EQ(QSS_CreateEngine(nullptr, 0, &e), QFS_OK);
    // Clearing the mark before a call shows whether that call sets it. Choosing mode 18, which a
    // new record already has, must leave it at 0.
    e->i32Changed = 0;
    EXPECT_EQ(QSS_SetEngineMode(e, 18, 1), 18);
    EXPECT_EQ(e->i32Changed, 0);
    EXPECT_EQ(QSS_SetEngineLevel(e, 0, 1), 80);
    e->i32Changed = 0;
    QSS_SetEngineLevel(e, 50, 1);
    EXPECT_EQ(e->i32Changed, -1);
    e->i32Changed = 0;
    // Going from 50 to 60 leaves the mark clear, while going from 0 to 50 above raised it, so not
    // every new level counts as a change.
    QSS_SetEngineLevel(e, 60, 1);
    EXPECT_EQ(e->i32Changed, 0);
    EXPECT_EQ(QSS_SetEngineLevel(nullptr, 1, 0), QSS_ERR_NOENGINE);
    QSS_ReleaseEngine(e);
    std::vector<uint8_t> tiny(64);
    QMEM_HANDLE h = QMem_CreatePool(tiny.data(), (int32_t)tiny.size());
    // The non-null start value matters: finding null afterwards proves that the failed creation
    // wrote the pointer, not that it was null all along. The segmenter below is checked the same
    // way.
    QSS_ENGINE* none = reinterpret_cast<QSS_ENGINE*>(1);
    EXPECT_EQ(QSS_CreateEngine(h, 0, &none), QFS_ERR_NOMEM);
    EXPECT_EQ(none, nullptr);
    // The segmenter reports a pool too small for it as out of memory.
    QFS_SEGMENTER* seg = reinterpret_cast<QFS_SEGMENTER*>(1);
    EXPECT_EQ(QFS_CreateSegmenter(h, &seg), QFS_SEG_NOMEM);
    EXPECT_EQ(seg, nullptr);
    QMem_ReleasePool(h);
}

TEST(SkinContext, AllFacesWithoutFacesAndScale)
{
    QFS_CONTEXT* c = nullptr;
    ASSERT_EQ(QFS_Init(nullptr, QFS_FLAG_ALLFACES, &c), QFS_OK);
    std::vector<uint8_t> buf;
    QFS_IMAGE img = Yuyv(buf, 640, 480);
    QFS_FACEINFO none = {nullptr, nullptr, nullptr, 0, nullptr};
    ASSERT_EQ(QFS_SetInputImage(c, &img, &none), QFS_OK);
    QFS_IMAGE out;
    // With QFS_FLAG_ALLFACES an empty face list is no error, unlike in DefaultsAndLifecycle, and a
    // mask is built from the image alone.
    ASSERT_EQ(QFS_SkinMaskDetect(c, nullptr, nullptr, &out), QFS_OK);
    // The scale depends on the image size: 640 x 480 is reduced by 4 to 160 x 120, while the 512 x
    // 512 image further down is reduced by 2.
    EXPECT_EQ(c->i32MaskScale, 4);
    EXPECT_EQ(out.i32Width, 160);
    EXPECT_EQ(out.i32Height, 120);
    EXPECT_EQ(out.ppu8Plane[0][60 * out.pi32Pitch[0] + 80], 128);
    uint8_t* first = out.ppu8Plane[0];
    ASSERT_EQ(QFS_SkinMaskDetect(c, nullptr, nullptr, &out), QFS_OK);
    EXPECT_EQ(out.ppu8Plane[0], first);  // built once per image
    std::vector<uint8_t> b2;
    QFS_IMAGE sq = Yuyv(b2, 512, 512);
    ASSERT_EQ(QFS_SetInputImage(c, &sq, &none), QFS_OK);
    // A new image must drop the old mask, or the next detection would hand back the cached one
    // with the wrong size and content.
    EXPECT_EQ(c->stSkinMask.data, nullptr);
    ASSERT_NE(c->pi32ColorModel, nullptr);  // the colour model stays
    ASSERT_EQ(QFS_SkinMaskDetect(c, nullptr, nullptr, &out), QFS_OK);
    EXPECT_EQ(c->i32MaskScale, 2);
    QFS_Release(c);
}

TEST(SkinMask, HelpersAndBlobs)
{
    std::vector<uint8_t> px(40 * 40, 255);
    QIMG_MASK m = {px.data(), 40, 40, 40, {0, 0, 40, 40}};
    // The scale is 4, and both 20 / 4 and 21 / 4 give 5, so the line has no length left.
    QFS_DrawMaskLine(&m, 20, 20, 21, 21, 4, 0);  // same mask pixel after division: nothing
    for (uint8_t v : px) ASSERT_EQ(v, 255);
    QFS_DrawMaskLine(&m, -100, 10, 500, 10, 1, 7);  // clamped two pixels inside
    EXPECT_EQ(px[10 * 40 + 2], 7);
    EXPECT_EQ(px[10 * 40 + 1], 255);
    // the cut fades back to 255 over three mask pixels beside its core, on both sides
    std::vector<uint8_t> soft(40 * 40, 255);
    QIMG_MASK sm = {soft.data(), 40, 40, 40, {0, 0, 40, 40}};
    QFS_DrawMaskLine(&sm, 0, 20, 39, 20, 1, 0);
    // Rows 20 and 21 are the solid core; the fade covers rows 22 to 24, and row 25 is untouched.
    // The loop checks that each row is brighter than the one before and equal to its mirror row
    // above the line.
    EXPECT_EQ(soft[20 * 40 + 20], 0);
    EXPECT_EQ(soft[21 * 40 + 20], 0);
    for (int d = 2; d <= 5; ++d) {
        EXPECT_GT(soft[(20 + d) * 40 + 20], soft[(20 + d - 1) * 40 + 20]) << d;
        EXPECT_EQ(soft[(20 + d) * 40 + 20], soft[(20 - d) * 40 + 20]) << d;
    }
    EXPECT_LT(soft[24 * 40 + 20], 255);
    EXPECT_EQ(soft[25 * 40 + 20], 255);
    // a blob summing to 2039 goes, one of 2040 stays
    std::vector<uint8_t> bl(40 * 40, 0);
    QIMG_MASK b = {bl.data(), 40, 40, 40, {0, 0, 40, 40}};
    // Both blobs are eight pixels long and differ by a single level, so the limit is shown to
    // apply to the sum of the values, not to the pixel count.
    for (int i = 0; i < 8; ++i) bl[5 * 40 + 5 + i] = 255;
    bl[5 * 40 + 13] = 0;
    bl[5 * 40 + 12] = 254;                                  // 7*255 + 254 = 2039
    for (int i = 0; i < 8; ++i) bl[25 * 40 + 5 + i] = 255;  // 2040
    ASSERT_EQ(QFS_RemoveSmallBlobs(nullptr, &b), QFS_OK);
    EXPECT_EQ(bl[5 * 40 + 5], 0);
    EXPECT_EQ(bl[25 * 40 + 5], 255);
}

TEST(SkinMask, FailedBuildIsNotCached)
{
    const face::Face f = face::Scaled(160, 150, 1.4);
    testimg::Rgb rgb = face::Draw(f, 320, 320);
    // The size has to fall in a window: large enough for QFS_Init and QFS_SetInputImage to succeed
    // inside Detect, too small for building the mask. A change in memory use on either side may
    // call for another value.
    std::vector<uint8_t> pool(120 * 1024);
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    ASSERT_TRUE(h);
    {
        SkinRun r;
        r.rgb = rgb;
        const int32_t rc = r.Detect(f, QFS_FLAG_GRAPHCUT, false, h);
        ASSERT_EQ(rc, QFS_ERR_NOMEM);
        EXPECT_EQ(r.ctx->stSkinMask.data, nullptr);
        EXPECT_EQ(QFS_SkinMaskDetect(r.ctx, nullptr, nullptr, &r.out), QFS_ERR_NOMEM);  // reported again
        // The context was allocated from the pool, so it goes before the pool does. Clearing the
        // pointer keeps the destructor from releasing it again.
        QFS_Release(r.ctx);
        r.ctx = nullptr;
    }
    QMem_ReleasePool(h);
    SkinRun ok;
    ok.rgb = rgb;
    // The same picture and flags succeed without the pool, which ties the failure above to memory
    // alone.
    EXPECT_EQ(ok.Detect(f, QFS_FLAG_GRAPHCUT, false), 0);
    EXPECT_NE(ok.ctx->stSkinMask.data, nullptr);
}

TEST(SkinMask, AcrossImagesAndColourGrowing)
{
    const face::Face f = face::Scaled(200, 170, 1.6);
    testimg::Rgb rgb = face::Draw(f, 400, 400);
    SkinRun r;
    r.rgb = rgb;
    ASSERT_EQ(r.Detect(f, QFS_FLAG_GRAPHCUT | QFS_FLAG_KEEPSEGMENTER | QFS_FLAG_ALLFACES), 0);
    // the next frame of the same scene goes through the tracked path
    std::vector<uint8_t> yuyv = testimg::ToYuyv(r.rgb);
    QFS_IMAGE img{};
    img.i32Width = 400;
    img.i32Height = 400;
    img.i32Format = 2;
    img.pi32Pitch[0] = 800;
    img.ppu8Plane[0] = yuyv.data();
    QRECT rect = f.box;
    int32_t angle = 0;
    QFS_KEYPOINTS kp = {const_cast<QPOINT*>(f.pts), 95};
    QFS_FACEINFO info = {&rect, &angle, &kp, 1, r.mk};
    // Setting the image again on each pass drops the mask, so each frame is really detected anew
    // while the context keeps what it learned earlier.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(QFS_SetInputImage(r.ctx, &img, &info), QFS_OK);
        ASSERT_EQ(QFS_SkinMaskDetect(r.ctx, r.mk, nullptr, &r.out), 0) << frame;
        EXPECT_GT(r.Mask(f.pts[65].x, f.pts[65].y), 96) << frame;  // nose
        EXPECT_LT(r.Mask(f.pts[90].x, f.pts[90].y), 16) << frame;  // lips stay out on tracked frames too
    }
    Overlay(r, "tracked");

    SkinRun g;
    g.rgb = rgb;
    ASSERT_EQ(g.Detect(f, 0), 0);  // colour region growing
    // Point 4 lies on the face edge, so 20 pixels to its right is cheek; (20, 20) is background in
    // the corner.
    EXPECT_GT(g.Mask(f.pts[4].x + 20, f.pts[4].y), 64);
    EXPECT_LT(g.Mask(20, 20), 16);
    Overlay(g, "region_growing");
}

}  // namespace

namespace {

// 16 key points in the layout the skin module widens onto the outline slots.
std::vector<QPOINT> Key16(const face::Face& f)
{
    // Each entry is an index into the 95-point outline, and its position is the slot among the 16,
    // so the order must not change. For instance 39 and 45 are the corners of one eye, 75 and 81
    // those of the mouth, and 9 is the chin.
    const int map[16] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 3, 15, 9, 68};
    std::vector<QPOINT> q;
    for (int i : map) q.push_back(f.pts[i]);
    return q;
}

// Detect without a makeup engine and with a free choice of key points. The points are passed by
// value, which gives the key point record a writable array that lasts for the whole call.
int32_t DetectWith(SkinRun& r, const face::Face& f, std::vector<QPOINT> pts)
{
    r.yuyv = testimg::ToYuyv(r.rgb);
    QFS_IMAGE img{};
    img.i32Width = r.rgb.w;
    img.i32Height = r.rgb.h;
    img.i32Format = 2;
    img.pi32Pitch[0] = r.rgb.w * 2;
    img.ppu8Plane[0] = r.yuyv.data();
    EXPECT_EQ(QFS_Init(nullptr, QFS_FLAG_GRAPHCUT, &r.ctx), QFS_OK);
    QRECT rect = f.box;
    int32_t angle = 0;
    QFS_KEYPOINTS kp = {pts.data(), (int32_t)pts.size()};
    QFS_FACEINFO info = {&rect, &angle, &kp, 1, nullptr};
    EXPECT_EQ(QFS_SetInputImage(r.ctx, &img, &info), QFS_OK);
    return QFS_SkinMaskDetect(r.ctx, nullptr, nullptr, &r.out);
}

TEST(SkinMask, SixteenAndTwentyFourKeyPoints)
{
    const face::Face f = face::Scaled(200, 170, 1.6);
    SkinRun r16;
    r16.rgb = face::Draw(f, 400, 400);
    ASSERT_EQ(DetectWith(r16, f, Key16(f)), 0);
    // without a makeup engine eyes and mouth are cut by lines between their corners
    const int cheek = r16.Mask(f.pts[5].x + 15, f.pts[5].y - 10);
    EXPECT_GT(cheek, 150);
    // Midway between the corners the cut only has to be weaker than the cheek, which is a looser
    // demand than the limits used with makeup masks.
    EXPECT_LT(r16.Mask((f.pts[39].x + f.pts[45].x) / 2, (f.pts[39].y + f.pts[45].y) / 2), cheek);
    EXPECT_LT(r16.Mask((f.pts[75].x + f.pts[81].x) / 2, (f.pts[75].y + f.pts[81].y) / 2), cheek);
    Overlay(r16, "key16");

    SkinRun r24;
    r24.rgb = face::Draw(f, 400, 400);
    // The points are all at (0, 0): if they were used, the face would shrink to the image corner
    // and the cheek would not be marked.
    std::vector<QPOINT> p24(24, QPOINT{0, 0});
    ASSERT_EQ(DetectWith(r24, f, p24), 0);  // points of another layout: the rectangle decides
    EXPECT_GT(r24.Mask(f.pts[5].x + 15, f.pts[5].y - 10), 100);
}

}  // namespace
