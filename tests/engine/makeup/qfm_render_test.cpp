// The default models placed on a face and blended through their masks, as the
// renderers use them: a preview picture for a person to look at, and checks
// that every placed model lands where its part of the face is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face_fixture.h"
#include "rgb_util.h"
#include "qfm_makeup.h"

namespace {

struct Placed {
    QFM_MASK m{};
    ~Placed() { QFM_FreeMask(nullptr, &m); }
};

// Places an 8-bit model through three of its anchors onto three face points.
void Place(QFM_ENGINE* e, int kind, const int anchor[3], const QPOINT face[3], int mode, Placed& out)
{
    QFM_MODEL md;
    ASSERT_EQ(QFM_GetModel(e, kind, &md), 0);
    ASSERT_EQ(md.u32Format, (uint32_t)QFM_FMT_GRAY) << kind;
    QFM_MASK model = {md.ppu8Plane[0], md.pi32Pitch[0], {0, 0, md.i32Width, md.i32Height}};
    const QPOINT a[3] = {md.pAnchors[anchor[0]], md.pAnchors[anchor[1]], md.pAnchors[anchor[2]]};
    ASSERT_EQ(QFM_PlaceMask(nullptr, &model, a, face, &out.m, mode, 0), 0) << kind;
}

int MaxAt(const QFM_MASK& m, int x, int y, int r)
{
    int best = 0;
    for (int yy = y - r; yy <= y + r; ++yy)
        for (int xx = x - r; xx <= x + r; ++xx)
            if (xx >= m.rcMask.left && yy >= m.rcMask.top && xx < m.rcMask.right && yy < m.rcMask.bottom)
                best = std::max<int>(best, m.pu8Data[(yy - m.rcMask.top) * m.i32Pitch + (xx - m.rcMask.left)]);
    return best;
}

TEST(MakeupModels, RenderOnTheFace)
{
    testimg::Rgb rgb;
    face::Face f = face::Astronaut();
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), rgb)) {
        f = face::Scaled(160, 150, 1.5);
        rgb = face::Draw(f, 320, 320);
    }
    std::vector<uint8_t> yuyv = testimg::ToYuyv(rgb);
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = 0x23;
    img.i32Width = rgb.w;
    img.i32Height = rgb.h;
    img.ppu8Plane[0] = yuyv.data();
    img.pi32Pitch[0] = rgb.w * 2;
    QFM_ENGINE* e = nullptr;
    ASSERT_EQ(QFM_InitialEngine(nullptr, &e), 0);
    QFM_SetInputImage(e, &img);
    const uint8_t* d;
    int32_t n;
    QFM_GetBasicModelData(&d, &n);
    ASSERT_EQ(QFM_SetModelData(e, d, n), 0);
    ASSERT_EQ(QFM_SetInputFaceOutline(e, f.pts, 95), 0);
    QSVL_OFFSCREEN work;
    QFM_MapImageFormat(&work, &img);
    const QPOINT* P = f.pts;
    const int first3[3] = {0, 1, 2};

    // blush on both cheeks: lower contour point, outer eye corner, mouth corner
    const QPOINT cheek1[3] = {P[4], P[39], P[75]}, cheek2[3] = {P[14], P[57], P[81]};
    for (const QPOINT* cheek : {cheek1, cheek2}) {
        Placed b;
        Place(e, QFM_KIND_BLUSH, first3, cheek, 0, b);
        const QPOINT c = {(cheek[0].x + cheek[1].x + cheek[2].x) / 3, (cheek[0].y + cheek[1].y + cheek[2].y) / 3};
        EXPECT_GT(MaxAt(b.m, c.x, c.y, 3), 100);
        QFM_BlendColorThroughMask(&work, &b.m, 0x6D80E1, 120, 0x10);
    }
    // eye shadow like the eye region (anchor 0 on the left corner, mirrored for the
    // second eye); lines and lashes from the inner corner over the lid to the outer corner
    const QPOINT eye1[3] = {P[39], P[42], P[45]}, eye2[3] = {P[57], P[54], P[51]};
    const QPOINT lid1[3] = {P[45], P[42], P[39]}, lid2[3] = {P[51], P[54], P[57]};
    for (int k = 0; k < 2; ++k) {
        const QPOINT* eye = k == 0 ? eye1 : eye2;
        const QPOINT* lid = k == 0 ? lid1 : lid2;
        Placed sh, line, lash;
        Place(e, QFM_KIND_SHADOW, first3, eye, 0, sh);
        EXPECT_GT(MaxAt(sh.m, eye[1].x, eye[1].y - 4, 2), 60);  // above the lid
        EXPECT_LT(MaxAt(sh.m, eye[1].x, eye[1].y + 3, 0), 60);  // not on the eye
        QFM_BlendColorThroughMask(&work, &sh.m, 0x6A3F8C, 180, 0x30);
        Place(e, QFM_KIND_LINE_UP, first3, lid, 0, line);
        EXPECT_GT(MaxAt(line.m, lid[1].x, lid[1].y, 2), 100);
        QFM_BlendColorThroughMask(&work, &line.m, 0x101010, 220, 0x10);
        Place(e, QFM_KIND_LASH_UP, first3, lid, 3, lash);
        QFM_BlendColorThroughMask(&work, &lash.m, 0x000000, 230, 0x10);
    }
    // brows: inner end, arch, outer end onto the brow points
    const QPOINT brow1[3] = {P[24], {(P[21].x + P[26].x) / 2, (P[21].y + P[26].y) / 2 - 1}, P[19]};
    const QPOINT brow2[3] = {P[29], {(P[32].x + P[37].x) / 2, (P[32].y + P[37].y) / 2 - 1}, P[34]};
    for (const QPOINT* brow : {brow1, brow2}) {
        Placed b;
        Place(e, QFM_KIND_BROW, first3, brow, 3, b);
        EXPECT_GT(MaxAt(b.m, brow[1].x, brow[1].y, 2), 80);
        QFM_BlendColorThroughMask(&work, &b.m, 0x203050, 140, 0x10);
    }
    // lipstick through the adaptive lip mask, then gloss placed on the lips
    QFM_EnableAdaptiveLipMask(e, 1);
    QFM_MASK lips;
    ASSERT_EQ(QFM_GetAdaptiveLipMask(e, &lips), 0);
    QFM_BlendColorThroughMask(&work, &lips, 0x3A22D0, 200, 5);
    Placed gloss;
    const QPOINT mouth[3] = {P[75], P[78], P[81]};
    Place(e, QFM_KIND_GLOSS, first3, mouth, 0, gloss);
    QFM_BlendColorThroughMask(&work, &gloss.m, 0xFFFFFF, 90, 0);

    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/makeup_preview.png", testimg::FromYuyv(yuyv, rgb.w, rgb.h));
    QFM_ReleaseEngine(e);
}

}  // namespace
