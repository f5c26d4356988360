// Skin brightening with foundation, and skin mend: the gains per level, the
// mend curve, the per-pixel rules on a small synthetic mask (luma 0 stays,
// a zero-weight pixel keeps its luma while its pair's chroma moves, 4:2:0
// chroma follows the odd rows), the entry checks, and the photos: skin gets
// brighter, nothing changes outside the mask's window, the pool returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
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

// Every pixel's weight is the bilinear mask value between the cells' centres,
// truncated, read at the image's scale whatever its size: brightening alone
// (the chroma untouched) on random masks of several scales, odd widths and
// edges, each luma against the rule worked out pixel by pixel.
TEST(Complexion, EveryPixelTakesTheBilinearMaskWeight)
{
    struct Case {
        int c, mw, mh;
    };
    std::mt19937 rng(7);
    for (const Case& k : {Case{1, 70, 3}, Case{2, 23, 4}, Case{3, 9, 5}, Case{4, 13, 3}, Case{8, 7, 3}, Case{16, 5, 2},
                          Case{16, 2, 3}}) {
        const int W = (k.c * k.mw) & ~1, H = k.c * k.mh, stride = (k.mw + 3) & ~3;
        std::vector<uint8_t> mb((size_t)stride * k.mh);
        for (auto& v : mb) v = (uint8_t)(rng() % 4 == 0 ? 0 : 1 + rng() % 255);
        for (int y = 0; y < k.mh; ++y) mb[(size_t)y * stride] = mb[(size_t)y * stride + k.mw - 1] = 200;
        for (int x = 0; x < k.mw; ++x) mb[x] = mb[(size_t)(k.mh - 1) * stride + x] = 200;  // the window is the image
        std::vector<uint8_t> buf((size_t)W * 2 * H);
        for (auto& v : buf) v = (uint8_t)(1 + rng() % 255);
        const std::vector<uint8_t> was = buf;
        QIMG_MASK m{mb.data(), stride, k.mw, k.mh, QRECT{0, 0, k.mw, k.mh}};
        QIMG_IMAGE im{};
        im.width = W;
        im.height = H;
        im.format = QIMG_YUYV;
        im.pitch[0] = 2 * W;
        im.data = buf.data();
        constexpr int A = 200;
        ASSERT_EQ(QFS_ComplexionKernel(nullptr, &im, &im, &m, k.c, A, 0, 0xABD7EF, nullptr), 0);
        int lc = 0;
        while ((1 << lc) < k.c) ++lc;
        const int lastX = std::max(k.mw - 2, 0), lastY = std::max(k.mh - 2, 0);
        int wrong = 0;
        // the window's last row of cells aside (the mask's extent ends there)
        for (int y = 0; y < H - k.c; ++y)
            for (int x = 0; x < W; ++x) {
                const int mx = std::min(x >> lc, lastX), my = std::min(y >> lc, lastY);
                const int mx1 = mx + 1 < k.mw ? mx + 1 : mx, my1 = my + 1 < k.mh ? my + 1 : my;
                const int sx = x & (k.c - 1), sy = y & (k.c - 1);
                auto M = [&](int cx, int cy) { return (int64_t)mb[(size_t)cy * stride + cx]; };
                const int64_t sum = (k.c - sx) * (k.c - sy) * M(mx, my) + sx * (k.c - sy) * M(mx1, my) +
                                    (k.c - sx) * sy * M(mx, my1) + sx * sy * M(mx1, my1);
                const int w = (int)(sum >> (2 * lc));
                const int Y = was[(size_t)y * 2 * W + 2 * x], kk = (A * w) >> 8, t = kk * Y;
                const int want = kk < 1 ? Y : std::clamp(((256 - (t >> 8)) * Y + (t & ~0xFF)) >> 8, 0, 255);
                wrong += buf[(size_t)y * 2 * W + 2 * x] != want;
                wrong += buf[(size_t)y * 2 * W + 2 * x + 1] != was[(size_t)y * 2 * W + 2 * x + 1];  // chroma kept
            }
        EXPECT_EQ(wrong, 0) << "scale " << k.c << ", mask " << k.mw << " x " << k.mh;
    }
}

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
            if (i >= 2) {
                EXPECT_GT(change[i], change[i - 1] + 0.1) << p.name << " level " << 10 * i;
            }
            EXPECT_GE(change[i], change[i - 1]) << p.name << " level " << 10 * i;
            EXPECT_LE(change[i] - change[i - 1], 0.2 * change.back()) << p.name << " level " << 10 * i;
        }
    }
}

}  // namespace

namespace {

// The input of the kernel tests below: random packed 4:2:2 pairs (some luma
// and chroma 0) under a random mask of `scale`-pixel cells with a row of
// cells without weight and, for `bare` cells from the left, none at all (the
// complexion's window then starts further in).
struct KernelShape {
    int w, h, bare;
};

struct KernelInput {
    const int kW, kH;
    std::vector<uint8_t> source, cells;
    QIMG_MASK mask{};

    KernelInput(int scale, KernelShape shape) : kW(shape.w), kH(shape.h), source((size_t)kW * 2 * kH)
    {
        std::mt19937 rng(71 + kW + kH);
        std::uniform_int_distribution<int> byte(0, 255);
        for (uint8_t& b : source) b = (uint8_t)byte(rng);
        for (size_t i = 0; i < source.size(); i += 37) source[i] = 0;  // some luma 0, some chroma 0
        const int mw = kW / scale + 1, mh = kH / scale + 1, stride = (mw + 3) & ~3;
        cells.resize((size_t)stride * mh);
        for (uint8_t& b : cells) b = (uint8_t)(byte(rng) < 40 ? 0 : byte(rng));
        if (mh > 1) std::fill_n(cells.begin() + stride, stride, 0);
        for (int y = 0; y < mh; ++y) std::fill_n(cells.begin() + (size_t)y * stride, std::min(shape.bare, mw), 0);
        mask = QIMG_MASK{cells.data(), stride, mw, mh, QRECT{0, 0, mw, mh}};
    }
    KernelInput(const KernelInput&) = delete;  // the mask points into cells
    KernelInput& operator=(const KernelInput&) = delete;
};

// Widths that end rows in every kind of remainder of the kernels' 64 and 32
// pixels, one or two pairs wide, short and one-row-of-cells images.
constexpr KernelShape kKernelShapes[] = {{600, 40, 0}, {64, 3, 0},  {66, 9, 1},   {94, 17, 0},  {2, 5, 0},
                                         {34, 4, 0},   {130, 2, 3}, {1000, 6, 0}, {162, 33, 2}, {96, 8, 5}};

// The first byte where out and plain differ (their size when none does).
size_t FirstDifference(const std::vector<uint8_t>& out, const std::vector<uint8_t>& plain)
{
    size_t first = 0;
    while (first < out.size() && out[first] == plain[first]) ++first;
    return first;
}

// The mend's kernels (the AVX-512BW word kernel, the AVX-512F 32-bit one,
// the AVX2 word kernel, the plain pair loop) give the same bytes on random
// pixels and a random mask at every level, several mask scales (the word
// kernel's weights found 64 pixels at a time from 4 up) and window offsets:
// each pair's luma, chroma and weights cover the conversions' whole range.
void MendKernelsAtScale(int scale, KernelShape shape)
{
    SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << shape.w << " x " << shape.h);
    const KernelInput in(scale, shape);
    const int kW = in.kW, kH = in.kH;
    const std::vector<uint8_t>& source = in.source;
    const QIMG_MASK& m = in.mask;
    const int left = 2 * shape.bare;  // the window from a later pair on
    const QRECT win{left, 0, kW, kH};
    for (int level : {1, 17, 50, 60, 99, 100}) {
        std::vector<uint8_t> plain = source;
        ASSERT_EQ(QSM_MendKernelWith(nullptr, plain.data() + 2 * left, kW * 2, &m, &win, scale, level, nullptr, 2), 0);
        if (level > 1 && kW * kH >= 10000) {
            EXPECT_NE(plain, source) << level;  // at level 1 no weight brightens (nor on small masks here)
        }
        for (int kernels : {0, 1, 3}) {
            std::vector<uint8_t> out = source;
            ASSERT_EQ(
                QSM_MendKernelWith(nullptr, out.data() + 2 * left, kW * 2, &m, &win, scale, level, nullptr, kernels),
                0);
            EXPECT_EQ(FirstDifference(out, plain), out.size()) << "level " << level << ", kernels " << kernels;
        }
    }
}

TEST(Mend, EveryKernelGivesThePlainBytes)
{
    for (const KernelShape& shape : kKernelShapes)
        for (int scale : {2, 4, 8, 16}) MendKernelsAtScale(scale, shape);  // below 4 the weights are found pair by pair
}

}  // namespace

namespace {

// The tone's kernels (as the mend's) give the same bytes on random pixels
// and a random mask at several mask scales and windows, for gains and
// colours from none to the largest the kernel takes.
void ToneKernelsAtScale(int scale, KernelShape shape)
{
    SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << shape.w << " x " << shape.h);
    const KernelInput in(scale, shape);
    const int kW = in.kW, kH = in.kH;
    const std::vector<uint8_t>& source = in.source;
    const QIMG_MASK& m = in.mask;
    struct Case {
        int32_t A, D;
        uint32_t colour;
    };
    for (const Case& k : {Case{96, 30, 0x99C5EA}, Case{256, 171, 0x000000}, Case{26, 2, 0xFFFFFF},
                          Case{0, 60, 0x8A4A5A}, Case{200, 0, 0x99C5EA}, Case{48, 9, 0x0000FF}}) {
        auto run = [&](int kernels) {
            std::vector<uint8_t> out = source;
            QIMG_IMAGE im{};
            im.width = kW;
            im.height = kH;
            im.format = QIMG_YUYV;
            im.pitch[0] = 2 * kW;
            im.data = out.data();
            EXPECT_EQ(QFS_ComplexionKernelWith(nullptr, &im, &im, &m, scale, k.A, k.D, k.colour, nullptr, kernels), 0);
            return out;
        };
        const std::vector<uint8_t> plain = run(2);
        if (kW * kH >= 10000) {
            EXPECT_NE(plain, source) << k.A << " " << k.D;  // (small masks here may leave all alone)
        }
        for (int kernels : {0, 1, 3}) {
            const std::vector<uint8_t> out = run(kernels);
            EXPECT_EQ(FirstDifference(out, plain), out.size())
                << "A " << k.A << ", D " << k.D << ", kernels " << kernels;
        }
    }
}

TEST(Complexion, EveryKernelGivesThePlainBytes)
{
    for (const KernelShape& shape : kKernelShapes)
        for (int scale : {2, 4, 8, 16}) ToneKernelsAtScale(scale, shape);
}

}  // namespace
