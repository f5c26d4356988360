// Skin brightening with foundation, and skin mend: the gains per level, the
// mend curve, the per-pixel rules on a small synthetic mask (luma 0 stays,
// a zero-weight pixel keeps its luma while its pair's chroma moves, 4:2:0
// chroma follows the odd rows), the entry checks, and the photos: skin gets
// brighter, nothing changes outside the mask's window, the pool returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "retouch_scene.h"

namespace {

TEST(Complexion, GainsPerLevel)
{
    struct Case {
        int32_t bright, foundation, A, D;
    };
    // the foundation gain rises in proportion to its level, without a dead range
    for (const Case& k : {Case{30, 15, 28, 9}, Case{50, 16, 48, 9}, Case{100, 50, 96, 30}, Case{267, 100, 256, 60},
                          Case{266, 1, 255, 0}, Case{-5, 1000, 0, 60}, Case{0, 0, 0, 0}, Case{0, 2, 0, 1}}) {
        int32_t A, D;
        ASSERT_EQ(QFS_ComplexionGains(k.bright, k.foundation, &A, &D), QFS_OK);
        EXPECT_EQ(A, k.A) << k.bright;
        EXPECT_EQ(D, k.D) << k.foundation;
    }
}

TEST(Mend, CurveFromTheQuadraticBezier)
{
    const int32_t kFirst50[50] = {4,   14,  23,  33,  44,  53,  62,  70,  78,  87,  95,  102, 110, 119, 126, 133, 140,
                                  146, 153, 159, 165, 172, 178, 183, 188, 193, 198, 203, 207, 212, 216, 220, 223, 227,
                                  230, 233, 236, 239, 241, 244, 246, 247, 249, 251, 252, 253, 254, 254, 255, 255};
    int32_t* c = nullptr;
    ASSERT_EQ(QSM_MakeCurve(nullptr, 25, 255, 50, 255, &c), QFS_OK);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(c[i], kFirst50[i]) << i;
    QMem_Free(nullptr, c);
}

// A 16 x 8 image in layout `format` with every Y, Cb, Cr set, and a 8 x 4
// mask of scale 2 with `cells` set to 255.
struct Small {
    scene::Frame f;
    QIMG_MASK mask{};
    std::vector<uint8_t> maskBuf;
    Small(int32_t format, uint8_t Y, std::initializer_list<std::pair<int, int>> cells)
    {
        enginetest::RgbImage im;
        im.w = 16;
        im.h = 8;
        im.px.assign(16 * 8 * 3, 0);
        f = scene::MakeFrame(im, format);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                f.Y(x, y) = Y;
                f.Cb(x, y) = 110;
                f.Cr(x, y) = 150;
            }
        maskBuf.assign(8 * 4, 0);
        for (auto [x, y] : cells) maskBuf[y * 8 + x] = 255;
        mask = QIMG_MASK{maskBuf.data(), 8, 8, 4, QRECT{0, 0, 8, 4}};
    }
    int32_t Run(int32_t A, int32_t D)
    {
        QIMG_IMAGE im;
        QFS_ToInternalImage(&im, &f.img);
        QImg_ResolvePlanes(&im);
        return QFS_ComplexionKernel(nullptr, &im, &im, &mask, 2, A, D, 0xABD7EF, nullptr);
    }
};

TEST(Complexion, LumaZeroStaysAndZeroWeightKeepsLuma)
{
    // Mask cell (3, 1) only: pixel 4 of row 2 (cell 2, sub-position 0) has
    // weight 0, its pair partner 5 (half-way to cell 3) weight 127.
    Small s(2, 120, {{3, 1}});
    ASSERT_EQ(s.Run(96, 60), 0);
    EXPECT_EQ(s.f.Y(4, 2), 120);   // weight 0: luma kept
    EXPECT_NE(s.f.Y(5, 2), 120);   // weight 127: changed
    EXPECT_NE(s.f.Cb(4, 2), 110);  // the shared chroma moved with half the weight
    EXPECT_EQ(s.f.Y(0, 0), 120);   // far pixel untouched
    EXPECT_EQ(s.f.Cb(0, 0), 110);
    Small z(2, 0, {{3, 1}});
    ASSERT_EQ(z.Run(192, 60), 0);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(z.f.Y(x, 2), 0) << x;  // luma 0 stays 0
    EXPECT_NE(z.f.Cr(6, 2), 150);                                 // chroma still pulled
}

TEST(Complexion, HalfHeightChromaFollowsOddRows)
{
    // Mask row 0 set: image row 0 has full weight, row 1 half (toward the
    // empty mask row 1), rows 2 and 3 none. Chroma row 0 follows image row 1
    // (odd, half weight) and moves; chroma row 1 follows row 3 and stays.
    for (int32_t format : {3, 5}) {
        Small t(format, 120, {{2, 0}, {3, 0}});
        ASSERT_EQ(t.Run(0, 60), 0);
        EXPECT_NE(t.f.Y(5, 0), 120) << format;
        EXPECT_NE(t.f.Cb(5, 0), 110) << format;
        EXPECT_EQ(t.f.Y(5, 2), 120) << format;
        EXPECT_EQ(t.f.Cb(5, 2), 110) << format;
        // Mask row 1 only: the window starts at image row 2, so chroma row 0
        // stays; rows 2 (full) and 3 (half) move chroma row 1.
        Small u(format, 120, {{2, 1}, {3, 1}});
        ASSERT_EQ(u.Run(0, 60), 0);
        EXPECT_EQ(u.f.Cb(5, 0), 110) << format;
        EXPECT_NE(u.f.Cb(5, 2), 110) << format;
    }
}

TEST(Complexion, EntryChecksAndMaskOnlyWhenNeeded)
{
    scene::Photo p = scene::Astronaut();
    if (p.rgb.empty()) GTEST_SKIP() << "astronaut.png missing";
    scene::Frame f = scene::MakeFrame(p.rgb, 2);
    const scene::Frame before = f;
    scene::Skin skin(p, f, nullptr, false);
    ASSERT_EQ(skin.rc, 0);
    QFS_SetSkinComplexionLevel(skin.ctx, 0, 0);
    EXPECT_EQ(QFS_SkinComplexion(skin.ctx, &f.img, &f.img, 0), 0);
    EXPECT_EQ(skin.ctx->stSkinMask.data, nullptr);  // both levels 0: the mask is not built
    QSM_SetSkinMendLevel(skin.ctx, 0);
    EXPECT_EQ(QSM_SkinMend(skin.ctx, &f.img, &f.img), 0);
    EXPECT_EQ(skin.ctx->stSkinMask.data, nullptr);
    QFS_IMAGE copy = f.img;  // same content, another record
    QFS_SetSkinComplexionLevel(skin.ctx, 50, 50);
    QSM_SetSkinMendLevel(skin.ctx, 50);
    EXPECT_EQ(QFS_SkinComplexion(skin.ctx, &f.img, &copy, 0), QFS_ERR_NULL);
    EXPECT_EQ(QSM_SkinMend(skin.ctx, &f.img, &copy), QFS_ERR_NULL);
    EXPECT_EQ(QFS_SkinComplexion(nullptr, &f.img, &f.img, 0), QFS_ERR_NULL);
    copy.i32Width -= 2;
    EXPECT_EQ(QFS_SkinComplexion(skin.ctx, &f.img, &copy, 0), QFS_ERR_SIZE);
    copy.i32Width += 2;
    copy.i32Format = 1;
    EXPECT_EQ(QSM_SkinMend(skin.ctx, &f.img, &copy), QFS_ERR_FORMAT);
    EXPECT_EQ(f.buf, before.buf);
    // Mend works on Y0 Cb Y1 Cr only: Y1 Cr Y0 Cb returns 0 unchanged.
    f.img.i32Format = 1;
    EXPECT_EQ(QSM_SkinMend(skin.ctx, &f.img, &f.img), 0);
    EXPECT_EQ(f.buf, before.buf);
    f.img.i32Format = 2;
    QFS_SetSkinComplexionColor(skin.ctx, 0x80C0F0);
    EXPECT_EQ(skin.ctx->u32FoundationColor, 0x80C0F0u);
    EXPECT_EQ(QFS_SetSkinComplexionColor(nullptr, 0), QFS_ERR_NULL);
    EXPECT_EQ(QFS_SetSkinComplexionLevel(nullptr, 1, 1), QFS_ERR_NULL);
    EXPECT_EQ(QSM_SetSkinMendLevel(nullptr, 1), QFS_ERR_NULL);
    QFS_SetSkinComplexionLevel(skin.ctx, -1, 70);
    EXPECT_EQ(skin.ctx->i32BrightLevel, 50);
    EXPECT_EQ(skin.ctx->i32FoundationLevel, 70);
}

struct ToneCase {
    int32_t format;
    int32_t bright, foundation, mend;
};

class TonePhoto : public ::testing::TestWithParam<ToneCase> {};

TEST_P(TonePhoto, BrightensSkinOnlyAndReturnsThePool)
{
    const ToneCase k = GetParam();
    for (const scene::Photo& p : scene::AllPhotos()) {
        scene::Frame f = scene::MakeFrame(p.rgb, k.format);
        const scene::Frame before = f;
        scene::Pool pool;
        const int64_t start = pool.InUse();
        {
            scene::Skin skin(p, f, pool.h);
            ASSERT_EQ(skin.rc, 0) << p.name;
            const int64_t withMask = pool.InUse();
            QFS_SetSkinComplexionLevel(skin.ctx, k.bright, k.foundation);
            QSM_SetSkinMendLevel(skin.ctx, k.mend);
            ASSERT_EQ(QFS_SkinComplexion(skin.ctx, &f.img, &f.img, 0), 0);
            ASSERT_EQ(QSM_SkinMend(skin.ctx, &f.img, &f.img), 0);
            EXPECT_EQ(pool.InUse(), withMask);
            const QIMG_MASK& m = skin.ctx->stSkinMask;
            const int c = skin.ctx->i32MaskScale;
            scene::Frame b = before;
            double skinBefore = 0, skinAfter = 0;
            int changedOff = 0, darker = 0;
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < f.w; ++x) {
                    // weight 0 at both pixels of a pair and its cell neighbours: unchanged
                    const int mx = x / c, my = y / c;
                    bool any = false;
                    for (int dy = -1; dy <= 1 && !any; ++dy)
                        for (int dx = -1; dx <= 2 && !any; ++dx) {
                            const int xx = mx + dx, yy = my + dy;
                            if (xx >= 0 && yy >= 0 && xx < m.width && yy < m.height)
                                any = m.data[(size_t)yy * m.stride + xx] != 0;
                        }
                    const bool same = f.Y(x, y) == b.Y(x, y) && f.Cb(x, y) == b.Cb(x, y) && f.Cr(x, y) == b.Cr(x, y);
                    if (!any) changedOff += !same;
                    if (mx < m.width && my < m.height && m.data[(size_t)my * m.stride + mx] >= 250) {
                        skinBefore += b.Y(x, y);
                        skinAfter += f.Y(x, y);
                        darker += f.Y(x, y) < b.Y(x, y) && k.foundation == 0;
                    }
                }
            EXPECT_EQ(changedOff, 0) << p.name;
            if (k.bright + k.foundation + k.mend == 0) {
                EXPECT_EQ(f.buf, before.buf) << p.name;
            } else if (k.bright > 0) {
                EXPECT_GT(skinAfter, skinBefore * 1.02) << p.name;
            }
            EXPECT_EQ(darker, 0) << p.name;
        }
        EXPECT_EQ(pool.InUse(), start) << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndLayouts, TonePhoto,
                         ::testing::Values(ToneCase{2, 0, 0, 0}, ToneCase{2, 50, 0, 0}, ToneCase{2, 100, 100, 100},
                                           ToneCase{2, 0, 50, 50}, ToneCase{2, 5000, 5000, 5000},
                                           ToneCase{3, 100, 50, 0}, ToneCase{5, 100, 50, 0}),
                         [](const ::testing::TestParamInfo<ToneCase>& i) {
                             return "format" + std::to_string(i.param.format) + "_" + std::to_string(i.param.bright) +
                                    "_" + std::to_string(i.param.foundation) + "_" + std::to_string(i.param.mend);
                         });

}  // namespace

namespace {

// Mask scales above 64 (images past about 16k pixels a side) keep the exact
// bilinear weight, and a mask one pixel wide reads only its own column.
TEST(Complexion, LargeScaleAndOnePixelMasks)
{
    struct Case {
        int c, mw, mh;
    };
    for (const Case& k : {Case{128, 2, 2}, Case{4, 1, 3}, Case{4, 3, 1}}) {
        const int W = k.c * k.mw + (k.mw == 1 ? 4 : 0), H = k.c * k.mh + (k.mh == 1 ? 4 : 0);
        std::vector<uint8_t> buf((size_t)W * 2 * H, 0);
        for (int i = 0; i < W * H; ++i) {
            buf[2 * i] = 120;
            buf[2 * i + 1] = (i & 1) ? 150 : 110;
        }
        std::vector<uint8_t> mb((size_t)((k.mw + 3) & ~3) * k.mh, 255);
        QIMG_MASK m{mb.data(), (k.mw + 3) & ~3, k.mw, k.mh, QRECT{0, 0, k.mw, k.mh}};
        QIMG_IMAGE im{};
        im.width = W;
        im.height = H;
        im.format = QIMG_YUYV;
        im.pitch[0] = 2 * W;
        im.data = buf.data();
        ASSERT_EQ(QFS_ComplexionKernel(nullptr, &im, &im, &m, k.c, 96, 0, 0xABD7EF, nullptr), 0) << k.c;
        // full weight everywhere inside the window: every luma sample brightened alike
        EXPECT_GT(buf[0], 120) << k.c;
        EXPECT_EQ(buf[0], buf[2 * (k.c - 1) * 1]) << k.c;
    }
}

}  // namespace

namespace {

// Foundation as a look applies it (the look's level halved) on every photo:
// the mean change of luma and chroma over the full-weight skin grows with
// every step of 10 from 20 to 100, and no step brings more than a fifth of
// the change at 100 (a gain that stayed at 0 up to 30 and then jumped made
// most of the change in one step).
TEST(Complexion, FoundationChangeGrowsSteadilyWithItsLevel)
{
    for (const scene::Photo& p : scene::AllPhotos()) {
        const scene::Frame before = scene::MakeFrame(p.rgb, 2);
        std::vector<double> change;
        for (int level = 0; level <= 100; level += 10) {
            scene::Frame f = before;
            scene::Skin skin(p, f);
            ASSERT_EQ(skin.rc, 0) << p.name;
            QFS_SetSkinComplexionLevel(skin.ctx, 0, level / 2);
            QFS_SetSkinComplexionColor(skin.ctx, 0x99C5EA);
            ASSERT_EQ(QFS_SkinComplexion(skin.ctx, &f.img, &f.img, 0), 0) << p.name;
            scene::Frame b = before;
            const QIMG_MASK& m = skin.ctx->stSkinMask;
            const int c = skin.ctx->i32MaskScale;
            double sum = 0;
            int n = 0;
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < f.w; ++x) {
                    const int mx = x / c, my = y / c;
                    if (mx >= m.width || my >= m.height || m.data[(size_t)my * m.stride + mx] < 250) continue;
                    sum += std::abs(f.Y(x, y) - b.Y(x, y)) + std::abs(f.Cb(x, y) - b.Cb(x, y)) +
                           std::abs(f.Cr(x, y) - b.Cr(x, y));
                    ++n;
                }
            ASSERT_GT(n, 0) << p.name;
            change.push_back(sum / n);
        }
        std::printf("foundation on %s, mean change at 0..100:", p.name.c_str());
        for (double c : change) std::printf(" %.2f", c);
        std::printf("\n");
        EXPECT_EQ(change[0], 0) << p.name;
        EXPECT_GT(change.back(), 1.0) << p.name;  // visible at 100
        for (size_t i = 1; i < change.size(); ++i) {
            // below a tenth of a grey level at 10; from there on every step shows
            if (i >= 2) EXPECT_GT(change[i], change[i - 1] + 0.1) << p.name << " level " << 10 * i;
            EXPECT_GE(change[i], change[i - 1]) << p.name << " level " << 10 * i;
            EXPECT_LE(change[i] - change[i - 1], 0.2 * change.back()) << p.name << " level " << 10 * i;
        }
    }
}

}  // namespace
