// The default models as the renderers read them, and a whole look on the
// astronaut written as a preview picture for a person to look at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "makeup/internal/qfm_draw.h"
#include "render_harness.h"

namespace {

QFM_MODEL Model(QFM_ENGINE* e, int kind)
{
    QFM_MODEL m{};
    EXPECT_EQ(QFM_GetModel(e, kind, &m), 0);
    return m;
}

uint8_t Px(const QFM_MODEL& m, int x, int y, int plane = 0)
{
    return m.ppu8Plane[plane][(size_t)y * m.pi32Pitch[plane] + x];
}

// Darkness (255 - v) summed over the columns nearest each end anchor.
void EndInk(const QFM_MODEL& m, double* atA0, double* atA2)
{
    const int a0 = m.pAnchors[0].x, a2 = m.pAnchors[2].x, span = std::abs(a2 - a0) / 4;
    *atA0 = *atA2 = 0;
    for (int y = 0; y < m.i32Height; ++y)
        for (int x = 0; x < m.i32Width; ++x) {
            const int ink = 255 - Px(m, x, y);
            if (std::abs(x - a0) <= span) *atA0 += ink;
            if (std::abs(x - a2) <= span) *atA2 += ink;
        }
}

TEST(MakeupModels, DefaultModelsFitTheRenderers)
{
    QFM_ENGINE* e = nullptr;
    ASSERT_EQ(QFM_InitialEngine(nullptr, &e), 0);
    const uint8_t* d;
    int32_t n;
    QFM_GetBasicModelData(&d, &n);
    ASSERT_EQ(QFM_SetModelData(e, d, n), 0);
    struct Shape {
        int kind, anchors;
        bool darkOnWhite, longEndAtAnchor0;
    };
    // lashes, lines and brows: dark on white, three anchors, their long, winged
    // or thin end on anchor 0 (the outer corner of the first eye or brow)
    for (const Shape& s : {Shape{QFM_KIND_LASH_UP, 3, true, true}, Shape{QFM_KIND_LASH_LOW, 3, true, true},
                           Shape{QFM_KIND_LINE_UP, 3, true, true}, Shape{QFM_KIND_LINE_LOW, 3, true, true},
                           Shape{QFM_KIND_BROW, 3, true, false}, Shape{QFM_KIND_BLUSH, 3, false, false},
                           Shape{QFM_KIND_SHADOW, 4, false, false}, Shape{QFM_KIND_GLITTER, 2, false, false},
                           Shape{QFM_KIND_GLOSS, 6, false, false}, Shape{QFM_KIND_LIPSHAPE, 6, false, false}}) {
        const QFM_MODEL m = Model(e, s.kind);
        ASSERT_EQ(m.u32Format, (uint32_t)QFM_FMT_GRAY) << s.kind;
        EXPECT_EQ(m.i32AnchorCount, s.anchors) << s.kind;
        const int corners[4] = {Px(m, 0, 0), Px(m, m.i32Width - 1, 0), Px(m, 0, m.i32Height - 1),
                                Px(m, m.i32Width - 1, m.i32Height - 1)};
        for (int c : corners) EXPECT_EQ(c, s.darkOnWhite ? 255 : 0) << s.kind;
        if (!s.darkOnWhite) continue;
        double a0, a2;
        EndInk(m, &a0, &a2);
        if (s.longEndAtAnchor0)
            EXPECT_GT(a0, a2 * 1.2) << s.kind;
        else
            EXPECT_LT(a0, a2) << s.kind << ": the brow's thick head belongs on anchor 2";
    }
    // sparkle: dark specks (128 or less sparkle) on a light ground
    const QFM_MODEL sp = Model(e, QFM_KIND_SPARKLE);
    int dark = 0, light = 0;
    for (int y = 0; y < sp.i32Height; ++y)
        for (int x = 0; x < sp.i32Width; ++x) (Px(sp, x, y) <= 128 ? dark : light)++;
    EXPECT_GT(dark, 20);
    EXPECT_GT(light, dark * 20);
    // three-byte models are stored blue, green, red: the lens is blue, the
    // tattoo red on a mid-grey ground
    const QFM_MODEL lens = Model(e, QFM_KIND_LENS);
    ASSERT_EQ(lens.u32Format, (uint32_t)QFM_FMT_MODEL24);
    int64_t b = 0, r = 0;
    for (int y = 0; y < lens.i32Height; ++y)
        for (int x = 0; x < lens.i32Width; ++x) {
            b += Px(lens, 3 * x, y);
            r += Px(lens, 3 * x + 2, y);
        }
    EXPECT_GT(b, 2 * r);
    const QFM_MODEL tattoo = Model(e, QFM_KIND_TATTOO);
    ASSERT_EQ(tattoo.u32Format, (uint32_t)QFM_FMT_MODEL24);
    EXPECT_EQ(tattoo.i32AnchorCount, 6);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Px(tattoo, k, 0), 128);
    const QPOINT mid = tattoo.pAnchors[3];  // bottom of the lower lip: inside the lips
    const int y = mid.y - 6;
    EXPECT_GT(Px(tattoo, 3 * mid.x + 2, y), Px(tattoo, 3 * mid.x, y)) << "red above blue";
    QFM_ReleaseEngine(e);
}

TEST(MakeupModels, WholeLookPreview)
{
    const render::Photo ph;
    render::Frame f(ph.rgb, 0x23);
    render::Pool pool;
    render::Engine en(pool.h, f, ph.f.pts, 95);
    // the engine's feature order
    for (const char* name : {"eyebrow", "eye line", "eye shadow", "eyelash", "blush", "lipstick"}) {
        const render::Renderer& r = render::ByName(name);
        r.set(en.e, 60);
        EXPECT_EQ(r.run(en.e, &f.img), 0) << name;
    }
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/makeup_preview.png", f.ToRgb());
}

}  // namespace
