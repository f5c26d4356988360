// The row kernels of the makeup drawing give the bytes of the plain paths
// they replace: the box mean against the integral-image sums, the packed
// pair kernel of the shaded colour against the per-pixel path on the same
// pixels in another pair layout, the mask warp's runs against a walk that
// tests every pixel and its AVX2 rows against its plain loop, the vector edge distances against the one-pixel loop, the
// eye's opening cut along its lids' curves, the curve distance map against its scan measuring both neighbours' points
// at every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_masks.h"
#include "makeup/internal/qfm_pixel.h"
#include "makeup/internal/qfm_render.h"

namespace {

uint32_t Next(uint32_t& s)
{
    s = s * 1103515245u + 12345u;
    return s >> 8;
}

// The box mean as the integral image of the zero-padded plane gives it.
void BoxMeanByIntegral(const uint8_t* src, int sp, uint8_t* dst, int dp, int w, int h, int c)
{
    const int W = w + c, H = h + c, stride = W + 1, off = c / 2;
    std::vector<uint32_t> I((size_t)stride * (H + 1), 0);
    for (int y = 0; y < H; ++y) {
        uint32_t acc = 0;
        const int sy = y - off;
        for (int x = 0; x < W; ++x) {
            const int sx = x - off;
            if (sy >= 0 && sy < h && sx >= 0 && sx < w) acc += src[(size_t)sy * sp + sx];
            I[(size_t)(y + 1) * stride + x + 1] = I[(size_t)y * stride + x + 1] + acc;
        }
    }
    int shift = -1;
    for (int k = 0; k < 16; ++k)
        if ((1 << k) == c) shift = 2 * k;
    const uint64_t recip = (1u << 23) / (uint32_t)(c * c);
    std::vector<uint8_t> out((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t* a = &I[(size_t)y * stride];
            const uint32_t* b = &I[(size_t)(y + c) * stride];
            const uint32_t S = b[x + c] + a[x] - b[x] - a[x + c];
            out[(size_t)y * w + x] = (uint8_t)(shift >= 0 ? (S >> shift) : ((recip * S) >> 23));
        }
    for (int y = 0; y < h; ++y) std::memcpy(dst + (size_t)y * dp, &out[(size_t)y * w], (size_t)w);
}

TEST(MakeupRowPaths, BoxMeanGivesTheIntegralSums)
{
    struct Case {
        int w, h, c, pitch;
        bool inPlace, band;  // band: zero but for a slanted band of rows' middles, rows of zeros above and below
    };
    const Case cases[] = {
        {8, 8, 2, 8, true, false},       {8, 8, 3, 8, false, false},     {40, 40, 20, 40, true, false},
        {37, 23, 23, 41, true, false},   {64, 50, 16, 64, false, false}, {101, 77, 63, 104, true, false},
        {9, 30, 9, 12, false, false},    {30, 9, 1, 30, true, false},    {5, 5, 5, 5, true, false},
        {200, 150, 63, 203, true, true}, {97, 120, 9, 97, false, true},  {300, 80, 16, 300, true, true},
        {70, 70, 1, 72, false, true},    {50, 200, 31, 50, true, true}};
    uint32_t s = 7;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " window " << k.c << (k.band ? " band" : ""));
        std::vector<uint8_t> src((size_t)k.pitch * k.h);
        for (uint8_t& v : src) v = (Next(s) % 3 == 0) ? 0 : (uint8_t)Next(s);
        if (k.band)  // the band's ends reach the rows' ends at the top and bottom of the band
            for (int y = 0; y < k.h; ++y)
                for (int x = 0; x < k.w; ++x) {
                    const int mid = (y - k.h / 5) * k.w / (k.h / 2), half = k.w / 6 + y % 7;
                    if (y < k.h / 6 || y >= k.h - k.h / 6 || x < mid - half || x > mid + half)
                        src[(size_t)y * k.pitch + x] = 0;
                }
        std::vector<uint8_t> want(src.size(), 0xCD), got(src.size(), 0xCD);
        BoxMeanByIntegral(src.data(), k.pitch, want.data(), k.pitch, k.w, k.h, k.c);
        for (int y = 0; y < k.h; ++y)  // the padding bytes of each row are not written
            std::memcpy(&want[(size_t)y * k.pitch + k.w], &src[(size_t)y * k.pitch + k.w], (size_t)(k.pitch - k.w));
        if (k.inPlace) {
            got = src;
            ASSERT_EQ(QFM_BoxMean(nullptr, got.data(), k.pitch, 16, got.data(), k.pitch, 16, k.w, k.h, k.c), 0);
        } else {
            for (int y = 0; y < k.h; ++y)
                std::memcpy(&got[(size_t)y * k.pitch + k.w], &src[(size_t)y * k.pitch + k.w], (size_t)(k.pitch - k.w));
            ASSERT_EQ(QFM_BoxMean(nullptr, src.data(), k.pitch, 16, got.data(), k.pitch, 16, k.w, k.h, k.c), 0);
        }
        EXPECT_EQ(got, want);
    }
}

// A luma-chroma image in the packed layout and the same pixels in the
// swapped pair layout (Y1 Cr Y0 Cb), which the per-pixel path draws.
struct PairImages {
    QSVL_OFFSCREEN packed{}, swapped{};
    PairImages(int w, int h, uint32_t seed)
    {
        EXPECT_EQ(QFM_AllocImage(nullptr, &packed, QFM_FMT_YUYV, w, h), 0);
        EXPECT_EQ(QFM_AllocImage(nullptr, &swapped, QFM_FMT_YVYU2, w, h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                const uint32_t cb = 60 + Next(seed) % 140, cr = 60 + Next(seed) % 140;
                for (int i = 0; i < 2 && x + i < w; ++i) {
                    const uint32_t Y = Next(seed) % 256, v = Y << 16 | cb << 8 | cr;
                    QFM_SetPixel(&packed, x + i, y, v);
                    QFM_SetPixel(&swapped, x + i, y, v);
                }
            }
    }
    ~PairImages()
    {
        QFM_FreeImage(nullptr, &packed);
        QFM_FreeImage(nullptr, &swapped);
    }
    void ExpectSame() const
    {
        for (int y = 0; y < packed.i32Height; ++y)
            for (int x = 0; x < packed.i32Width; ++x)
                ASSERT_EQ(QFM_GetPixel(&packed, x, y), QFM_GetPixel(&swapped, x, y)) << x << "," << y;
    }
};

TEST(MakeupRowPaths, ShadedColourPairKernelGivesThePixelPath)
{
    struct Case {
        QRECT box;
        int32_t color, weight;
    };
    // boxes inside, on odd columns and rows, and running over every edge
    const Case cases[] = {{{3, 1, 30, 20}, 0x4030C0, 256}, {{0, 0, 37, 23}, 0x5A4A8A, 180},
                          {{-5, -3, 12, 9}, 0xFFFFFF, 90}, {{20, 10, 45, 30}, 0x101010, 256},
                          {{1, 2, 2, 3}, 0x0000FF, 200},   {{7, 5, 36, 22}, 0x5D3BFE, 40}};
    uint32_t seed = 99;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "box " << k.box.left << "," << k.box.top << " colour " << k.color);
        PairImages img(37, 23, seed);
        const int mw = k.box.right - k.box.left, mh = k.box.bottom - k.box.top;
        std::vector<uint8_t> m((size_t)mw * mh);
        for (uint8_t& v : m) {
            const uint32_t r = Next(seed) % 5;
            v = r == 0 ? 0 : (r == 1 ? 1 : (uint8_t)Next(seed));
        }
        const QFM_MASK mask{m.data(), mw, k.box};
        QFM_BlendColourKeepingShade(&img.packed, &mask, k.color, k.weight);
        QFM_BlendColourKeepingShade(&img.swapped, &mask, k.color, k.weight);
        img.ExpectSame();
        int64_t hp[256], hs[256];
        EXPECT_EQ(QFM_MaskedLumaHistogram(&img.packed, &mask, hp), QFM_MaskedLumaHistogram(&img.swapped, &mask, hs));
        EXPECT_EQ(0, std::memcmp(hp, hs, sizeof hp));
    }
}

// The mask warp as a walk over every pixel of the target, each tested against the source.
void WarpByEveryPixel(const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst)
{
    float t[6] = {};
    QFM_AffineFrom3Points(dstTri, srcTri, t);
    const int64_t A = (int64_t)(t[0] * 65536.0f), B = (int64_t)(t[1] * 65536.0f), C = (int64_t)(t[2] * 65536.0f),
                  D = (int64_t)(t[3] * 65536.0f), E = (int64_t)(t[4] * 65536.0f), F = (int64_t)(t[5] * 65536.0f);
    const QRECT& sr = src->rcMask;
    const QRECT& dr = dst->rcMask;
    const int32_t sp = src->i32Pitch;
    for (int32_t Y = dr.top; Y < dr.bottom; ++Y) {
        int64_t sx = A * dr.left + B * Y + C, sy = D * dr.left + E * Y + F;
        for (int32_t X = dr.left; X < dr.right; ++X, sx += A, sy += D) {
            const int64_t ix = sx >> 16, iy = sy >> 16;
            if (ix < sr.left || ix >= sr.right - 1 || iy < sr.top || iy >= sr.bottom - 1) continue;
            const int32_t fx = (int32_t)(sx & 0xFFFF), fy = (int32_t)(sy & 0xFFFF);
            const uint8_t* p = src->pu8Data + (iy - sr.top) * sp + (ix - sr.left);
            const int32_t top = p[0] + (((p[1] - p[0]) * fx) >> 16);
            const int32_t bot = p[sp] + (((p[sp + 1] - p[sp]) * fx) >> 16);
            dst->pu8Data[(int64_t)(Y - dr.top) * dst->i32Pitch + (X - dr.left)] =
                (uint8_t)(top + (((bot - top) * fy) >> 16));
        }
    }
}

TEST(MakeupRowPaths, MaskWarpVisitsThePixelsOfAWalkOverEveryPixel)
{
    // the source box at (10, 20), 31 x 17; targets scaled, mirrored, turned,
    // sheared, flattened onto a row or a column, and reaching past the source
    const QPOINT from[3] = {{12, 22}, {38, 24}, {20, 35}};
    const QPOINT to[][3] = {{{12, 22}, {38, 24}, {20, 35}},   {{0, 0}, {80, 8}, {20, 40}},
                            {{60, 5}, {2, 9}, {40, 50}},      {{30, 30}, {30, 0}, {5, 20}},
                            {{-20, 10}, {100, 10}, {40, 60}}, {{5, 5}, {45, 5}, {5, 45}},
                            {{50, 50}, {10, 52}, {48, 10}},   {{7, 3}, {9, 70}, {60, 33}}};
    uint32_t s = 5;
    std::vector<uint8_t> sm(31 * 17);
    for (uint8_t& v : sm) v = (uint8_t)Next(s);
    const QFM_MASK src{sm.data(), 31, {10, 20, 41, 37}};
    for (const auto& t : to) {
        SCOPED_TRACE(testing::Message() << t[0].x << "," << t[0].y << " " << t[1].x << "," << t[1].y << " " << t[2].x
                                        << "," << t[2].y);
        std::vector<uint8_t> want(64 * 70, 7), got(64 * 70, 7);
        QFM_MASK a{want.data(), 64, {-4, -3, 60, 67}}, b{got.data(), 64, {-4, -3, 60, 67}};
        WarpByEveryPixel(&src, from, t, &a);
        QFM_WarpMask(&src, from, t, &b, nullptr);
        EXPECT_EQ(got, want);
        // one side of a slanted line: the same pixels there, the others untouched
        const int64_t side[3] = {-7, 3, 150};
        for (int32_t positive : {0, 1}) {
            std::vector<uint8_t> part(64 * 70, 7), keep(64 * 70, 7);
            QFM_MASK c{part.data(), 64, {-4, -3, 60, 67}};
            QFM_WarpMaskSide(&src, from, t, &c, side, positive);
            for (int y = -3; y < 67; ++y)
                for (int x = -4; x < 60; ++x) {
                    const int64_t v = side[0] * x + side[1] * y + side[2];
                    if ((v > 0) == (positive != 0))
                        keep[(size_t)(y + 3) * 64 + x + 4] = want[(size_t)(y + 3) * 64 + x + 4];
                }
            EXPECT_EQ(part, keep) << "side " << positive;
        }
    }
}

TEST(MakeupRowPaths, MaskWarpKernelsGiveThePlainLoopBytes)
{
    // A source whose padding past each row holds other values than the row,
    // and whose last row ends the allocation; targets enlarged (rows over
    // 512 pixels), turned, mirrored, shrunk, sheared and reaching past the
    // source, with every combining step and both sides of a line.
    struct Case {
        QRECT src;
        int32_t pitch;
        QPOINT from[3], to[3];
        QRECT dst;
    };
    const Case cases[] = {
        {{10, 20, 41, 37}, 40, {{12, 22}, {38, 24}, {20, 35}}, {{-20, 10}, {100, 10}, {40, 60}}, {-4, -3, 120, 67}},
        {{0, 0, 90, 60}, 96, {{5, 50}, {85, 45}, {40, 3}}, {{30, 960}, {810, 1000}, {540, 40}}, {0, 0, 900, 1040}},
        {{0, 0, 90, 60}, 90, {{5, 50}, {85, 45}, {40, 3}}, {{600, 30}, {10, 50}, {300, 400}}, {0, 0, 640, 420}},
        {{-7, 3, 200, 150}, 211, {{0, 10}, {190, 12}, {90, 140}}, {{3, 5}, {60, 9}, {31, 48}}, {0, 0, 70, 60}},
        {{0, 0, 2, 2}, 2, {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {40, 3}, {2, 37}}, {0, 0, 50, 50}},
        {{5, 5, 64, 64}, 64, {{5, 5}, {60, 5}, {5, 60}}, {{70, 2}, {13, 40}, {90, 66}}, {0, 0, 100, 80}},
    };
    const QFM_COMBINEFN halfway = [](uint8_t o, uint8_t n) { return (uint8_t)((o + n + 1) / 2); };
    const QFM_COMBINEFN combines[] = {nullptr, QFM_Max, QFM_SubtractFloor, halfway};
    uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.src.right - c.src.left << " x " << c.src.bottom - c.src.top
                                        << ", target " << c.dst.right - c.dst.left);
        const int32_t sw = c.src.right - c.src.left, sh = c.src.bottom - c.src.top;
        std::vector<uint8_t> sm((size_t)c.pitch * (sh - 1) + sw);
        for (size_t i = 0; i < sm.size(); ++i)
            sm[i] = (int32_t)(i % c.pitch) < sw ? (uint8_t)Next(seed) : (uint8_t)(i * 37);
        const QFM_MASK src{sm.data(), c.pitch, c.src};
        const int32_t dw = c.dst.right - c.dst.left, dh = c.dst.bottom - c.dst.top;
        std::vector<uint8_t> start((size_t)dw * dh);
        for (uint8_t& v : start) v = (uint8_t)Next(seed);
        auto run = [&](int32_t kernels, int32_t mode) {
            std::vector<uint8_t> out = start;
            QFM_MASK d{out.data(), dw, c.dst};
            if (mode < 4)
                qfm::WarpMaskWith(nullptr, &src, c.from, c.to, &d, combines[mode], kernels);
            else {
                const int64_t side[3] = {-7, 3, (int64_t)dw * 3};
                qfm::WarpMaskSideWith(nullptr, &src, c.from, c.to, &d, side, mode - 4, kernels);
            }
            return out;
        };
        for (int32_t mode = 0; mode < 6; ++mode) {
            const std::vector<uint8_t> plain = run(1, mode);
            EXPECT_NE(plain, start) << "mode " << mode << " wrote nothing";
            EXPECT_EQ(run(0, mode), plain) << "mode " << mode;
        }
    }
}

// Several warps planned apart from their rows and run band by band, each
// band running every warp on its rows in turn (bands taken last first), give
// the bytes of the warps run one after the other over the whole target: a
// target covered by overlapping parts (keeping the larger value, taking a
// part off, replacing, averaging), each part a view of the target. A
// degenerate triangle plans no warp.
TEST(MakeupRowPaths, WarpRowsRunBandByBandGiveTheWarpsInTurn)
{
    struct Step {
        QPOINT from[3], to[3];
        QRECT view;
        QFM_COMBINEFN combine;
    };
    const QFM_COMBINEFN halfway = [](uint8_t o, uint8_t n) { return (uint8_t)((o + n + 1) / 2); };
    const Step steps[] = {
        {{{12, 22}, {38, 24}, {20, 35}}, {{-20, 10}, {100, 10}, {40, 60}}, {0, 0, 120, 67}, QFM_Max},
        {{{12, 22}, {38, 24}, {20, 35}}, {{10, 60}, {90, 50}, {40, 5}}, {5, 8, 100, 60}, QFM_Max},
        {{{20, 30}, {36, 21}, {14, 33}}, {{30, 20}, {70, 30}, {50, 66}}, {20, 15, 90, 67}, QFM_SubtractFloor},
        {{{12, 22}, {38, 24}, {20, 35}}, {{60, 2}, {110, 40}, {70, 50}}, {50, 0, 120, 45}, nullptr},
        {{{12, 22}, {38, 24}, {20, 35}}, {{0, 40}, {50, 30}, {30, 66}}, {0, 30, 60, 67}, halfway},
    };
    uint32_t seed = 17;
    const int32_t sw = 31, sh = 17, pitch = 40;
    std::vector<uint8_t> sm((size_t)pitch * sh);
    for (uint8_t& v : sm) v = (uint8_t)Next(seed);
    const QFM_MASK src{sm.data(), pitch, {10, 20, 10 + sw, 20 + sh}};
    const QRECT whole = {0, 0, 120, 67};
    const int32_t dw = whole.right - whole.left, dh = whole.bottom - whole.top;
    std::vector<uint8_t> start((size_t)dw * dh);
    for (uint8_t& v : start) v = (uint8_t)Next(seed);
    auto viewOf = [&](std::vector<uint8_t>& px, const QRECT& r) {
        return QFM_MASK{px.data() + (size_t)(r.top - whole.top) * dw + (r.left - whole.left), dw, r};
    };
    std::vector<uint8_t> want = start;
    for (const Step& st : steps) {
        QFM_MASK v = viewOf(want, st.view);
        qfm::WarpMaskWith(nullptr, &src, st.from, st.to, &v, st.combine, 0);
    }
    ASSERT_NE(want, start);
    for (int32_t band : {1, 7, 16, 67}) {
        SCOPED_TRACE(testing::Message() << "bands of " << band << " rows");
        std::vector<uint8_t> got = start;
        QFM_MASK views[5];
        qfm::MaskWarpRows plans[5];
        for (int i = 0; i < 5; ++i) {
            views[i] = viewOf(got, steps[i].view);
            ASSERT_TRUE(qfm::PlanMaskWarp(&src, steps[i].from, steps[i].to, &views[i], steps[i].combine, &plans[i]));
        }
        for (int32_t y1 = whole.bottom; y1 > whole.top; y1 -= band) {
            const int32_t y0 = std::max(whole.top, y1 - band);
            for (const qfm::MaskWarpRows& p : plans) qfm::RunMaskWarpRows(p, y0, y1);
        }
        EXPECT_EQ(got, want);
    }
    const QPOINT line[3] = {{0, 0}, {5, 5}, {10, 10}};
    std::vector<uint8_t> got = start;
    QFM_MASK v = viewOf(got, whole);
    qfm::MaskWarpRows none;
    EXPECT_FALSE(qfm::PlanMaskWarp(&src, steps[0].from, line, &v, QFM_Max, &none));
    qfm::RunMaskWarpRows(none, whole.top, whole.bottom);
    EXPECT_EQ(got, start);
}

TEST(MakeupRowPaths, VectorEdgeDistancesAreTheOnePixelLoops)
{
    struct Case {
        qfm::EdgeTerms g;
        int32_t left;
        float fy;
    };
    auto edge = [](float ax, float ay, float bx, float by) {
        const float dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        return qfm::EdgeTerms{ax, ay, dx, dy, l2 > 0 ? 1.0f / l2 : 0.0f};
    };
    // slanted, level, upright, a point, edges behind and past the row's pixels
    const Case cases[] = {{edge(3, 4, 30, 17), 0, 9.5f},        {edge(-5, 2, 40, 2), -7, 2.5f},
                          {edge(12, -3, 12, 40), 5, 0.5f},      {edge(8, 8, 8, 8), 0, 8.5f},
                          {edge(100, 3, 140, 90), 2, 50.5f},    {edge(20, 20, -30, -11), -40, -3.5f},
                          {edge(1e4f, 2, 1e4f + 3, 9), 0, 1.5f}};
    uint32_t s = 3;
    for (const Case& k : cases)
        for (int64_t w : {0, 1, 3, 4, 5, 17, 64, 67}) {
            std::vector<float> start((size_t)w);
            for (float& v : start) v = (Next(s) % 4 == 0) ? 3.0e38f : (float)(Next(s) % 3000) / 7.0f;
            std::vector<float> plain = start;
            qfm::NearerToEdge(plain.data(), w, k.left, k.fy, k.g, true);
            for (int32_t kernels : {0, 2, 3}) {
                std::vector<float> vec = start;
                qfm::NearerToEdgesWith(vec.data(), w, k.left, k.fy, &k.g, 1, kernels);
                EXPECT_EQ(0, std::memcmp(plain.data(), vec.data(), (size_t)w * sizeof(float)))
                    << "w " << w << ", kernels " << kernels;
            }
        }
    // every edge in turn over a row, with every kernel set (sixteen, eight
    // and four pixels at a time where the processor has them)
    std::vector<qfm::EdgeTerms> all;
    for (const Case& k : cases) all.push_back(k.g);
    for (int64_t w : {1, 6, 8, 15, 16, 25, 40, 67})
        for (int32_t kernels : {0, 2, 3}) {
            std::vector<float> plain((size_t)w, 3.0e38f), vec((size_t)w, 3.0e38f);
            qfm::NearerToEdgesWith(plain.data(), w, -3, 7.5f, all.data(), (int32_t)all.size(), 1);
            qfm::NearerToEdgesWith(vec.data(), w, -3, 7.5f, all.data(), (int32_t)all.size(), kernels);
            EXPECT_EQ(0, std::memcmp(plain.data(), vec.data(), (size_t)w * sizeof(float)))
                << "edges, w " << w << ", kernels " << kernels;
        }
}

// The soft tint of one packed pair as the plain per-channel formula gives it.
void SoftTintPairByFormula(uint8_t* q, int32_t m0, int32_t m1, int32_t color, int32_t w)
{
    const int32_t cc[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
    const int32_t gray = (cc[0] + cc[1] + cc[2]) / 3;
    const int64_t Wp = ((int64_t)(255 - gray) * w) / 765 + (((int64_t)(gray + 255) * w * q[0]) >> 16);
    const int32_t m[2] = {m0, m1};
    uint32_t ycc[2];
    for (int i = 0; i < 2; ++i) {
        const uint32_t rgb = QFM_PixelYCbCrToRGB((uint32_t)(q[2 * i] << 16 | q[1] << 8 | q[3]));
        int32_t ch[3] = {(int32_t)(rgb >> 16) & 0xFF, (int32_t)(rgb >> 8) & 0xFF, (int32_t)rgb & 0xFF};
        for (int c = 0; c < 3; ++c) {
            const int32_t v = ch[c];
            const int32_t t = std::min(255, std::max(0, (cc[c] * v) / (256 - cc[c] + v)));
            ch[c] = (int32_t)std::min<int64_t>(255, std::max<int64_t>(0, v - (((int64_t)(v - t) * m[i] * Wp) >> 16)));
        }
        ycc[i] = QFM_PixelRGBToYCbCr((uint32_t)(ch[2] | ch[1] << 8 | ch[0] << 16));
    }
    q[0] = (uint8_t)(ycc[0] >> 16);
    q[2] = (uint8_t)(ycc[1] >> 16);
    q[1] = (uint8_t)((((ycc[0] >> 8) & 0xFF) + ((ycc[1] >> 8) & 0xFF)) >> 1);
    q[3] = (uint8_t)(((ycc[0] & 0xFF) + (ycc[1] & 0xFF)) >> 1);
}

// Both kernel sets (the pair loop, and pairs eight at a time with AVX2 where
// the processor has it, for weights up to 4096), rows of whole groups of
// eight pairs and of a part group, with rows of bare pairs between.
TEST(MakeupRowPaths, SoftTintPairsFollowTheFormula)
{
    uint32_t s = 11;
    for (int32_t color : {0x5A4A8A, 0x000000, 0xFFFFFF, 0x3070E0})
        for (int32_t width : {24, 54})
            for (int32_t w : {217, 4096, 5000})
                for (int32_t kernels : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << std::hex << color << std::dec << " width " << width << " weight "
                                                    << w << " kernels " << kernels);
                    PairImages img(width, 6, s);
                    const int32_t pitch = img.packed.pi32Pitch[0];
                    std::vector<uint8_t> want(img.packed.ppu8Plane[0], img.packed.ppu8Plane[0] + 6 * pitch);
                    std::vector<uint8_t> m((size_t)width * 6);
                    for (uint8_t& v : m) v = Next(s) % 4 == 0 ? (uint8_t)(Next(s) % 2) : (uint8_t)Next(s);
                    std::memset(m.data() + (size_t)2 * width, 1, (size_t)width);  // a row left as it is
                    const QFM_MASK mask{m.data(), width, {0, 0, width, 6}};
                    for (int y = 0; y < 6; ++y)
                        for (int x = 0; x < width; x += 2) {
                            const int32_t m0 = m[(size_t)y * width + x], m1 = m[(size_t)y * width + x + 1];
                            if ((m0 | m1) > 1)
                                SoftTintPairByFormula(&want[(size_t)y * pitch + 2 * x], m0, m1, color, w);
                        }
                    qfm::BlendColorThroughMaskWith(nullptr, &img.packed, &mask, color, w, QFM_BLEND_SOFTTINT, kernels);
                    EXPECT_EQ(0, std::memcmp(want.data(), img.packed.ppu8Plane[0], want.size()));
                }
}

TEST(MakeupRowPaths, DropSpecksClearsOnlyTheSmallIslands)
{
    // a 6 x 5 island joined across a diagonal to a 2 x 2 patch, a lone pixel,
    // a 2 x 1 speck and a speck under the level
    std::vector<uint8_t> px(20 * 12, 0);
    auto set = [&](int x, int y, uint8_t v) { px[(size_t)y * 20 + x] = v; };
    for (int y = 1; y < 6; ++y)
        for (int x = 2; x < 8; ++x) set(x, y, 200);
    set(8, 6, 90), set(9, 6, 90), set(8, 7, 90), set(9, 7, 90);
    set(15, 2, 120);
    set(14, 9, 60), set(15, 9, 60);
    set(2, 10, 5);
    std::vector<uint8_t> want = px;
    want[(size_t)2 * 20 + 15] = 0;
    want[(size_t)9 * 20 + 14] = want[(size_t)9 * 20 + 15] = 0;
    QFM_MASK m{px.data(), 20, {30, 40, 50, 52}};
    ASSERT_EQ(qfm::DropSpecks(nullptr, &m, 10, 6), 0);
    EXPECT_EQ(px, want);
}

// The inversion from a seed as a walk that marks pixels when it leaves them.
void InvertByWalk(std::vector<uint8_t>& px, int w, int h, int pitch, int sx, int sy)
{
    std::vector<uint8_t> vis((size_t)w * h, 0);
    std::vector<std::pair<int, int>> st{{sx, sy}};
    while (!st.empty()) {
        const auto [x, y] = st.back();
        st.pop_back();
        if (vis[(size_t)y * w + x]) continue;
        uint8_t& p = px[(size_t)y * pitch + x];
        const uint8_t e = p;
        p = (uint8_t)(255 - e);
        vis[(size_t)y * w + x] = 1;
        const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h || vis[(size_t)ny[k] * w + nx[k]]) continue;
            if (px[(size_t)ny[k] * pitch + nx[k]] < e) continue;
            st.push_back({nx[k], ny[k]});
        }
    }
}

TEST(MakeupRowPaths, InvertFromSeedReachesWhatAWalkReaches)
{
    uint32_t s = 17;
    for (int round = 0; round < 12; ++round) {
        const int w = 5 + (int)(Next(s) % 40), h = 3 + (int)(Next(s) % 30), pitch = w + (int)(Next(s) % 5);
        std::vector<uint8_t> px((size_t)pitch * h);
        // a few levels, so that the walk climbs, stops and crosses lines
        const uint8_t levels[] = {0, 0, 0, 90, 255, 255};
        for (uint8_t& v : px) v = levels[Next(s) % (round < 6 ? 6 : 2 + round % 4)];
        const int sx = (int)(Next(s) % w), sy = (int)(Next(s) % h);
        std::vector<uint8_t> want = px;
        InvertByWalk(want, w, h, pitch, sx, sy);
        QFM_PLANE pl{px.data(), pitch, w, h};
        ASSERT_EQ(QFM_InvertFromSeed(nullptr, &pl, sx, sy), 0);
        EXPECT_EQ(px, want) << "round " << round;
    }
}

// A closed curve's mask as drawn and filled pixel by pixel: the curve's
// segments drawn at 255 in the mask's frame, then the walk from every border
// pixel not at 255 (the plain fill the runs replace).
std::vector<uint8_t> CurveMaskByWalk(const QPOINT* p, int n, int32_t s, const QRECT& R)
{
    const int w = R.right - R.left, h = R.bottom - R.top;
    std::vector<uint8_t> px((size_t)w * h, 0);
    for (int i = 0; i < n; ++i) {
        QPOINT a = p[i], b = p[(i + 1) % n];
        a.x -= R.left * s, a.y -= R.top * s, b.x -= R.left * s, b.y -= R.top * s;
        QFM_DrawScaledLine(px.data(), w, a, b, s, 255);
    }
    for (int x = 0; x < w; ++x) {
        if (px[(size_t)x] != 255) InvertByWalk(px, w, h, w, x, 0);
        if (px[(size_t)(h - 1) * w + x] != 255) InvertByWalk(px, w, h, w, x, h - 1);
    }
    for (int y = 1; y < h - 1; ++y) {
        if (px[(size_t)y * w] != 255) InvertByWalk(px, w, h, w, 0, y);
        if (px[(size_t)y * w + w - 1] != 255) InvertByWalk(px, w, h, w, w - 1, y);
    }
    return px;
}

// The curve masks' fill (the outside's runs, then the outline's pixels beside
// them) against the walk: random outlines that cross themselves, fold back
// and pinch their inside into pockets, at whole and Q15 pixels, alone and as
// a ring with a second outline.
TEST(MakeupRowPaths, CurveMaskFillIsTheWalksFill)
{
    uint32_t seed = 5;
    for (int round = 0; round < 40; ++round) {
        const int32_t s = round % 2 ? 32768 : 1;
        const int n = 3 + (int)(Next(seed) % 14), m = 3 + (int)(Next(seed) % 10);
        const int spread = 8 + (int)(Next(seed) % 120);
        std::vector<QPOINT> outer(n), inner(m);
        for (QPOINT& q : outer)
            q = QPOINT{(int32_t)(Next(seed) % spread) * s + (int32_t)(Next(seed) % s),
                       (int32_t)(Next(seed) % spread) * s + (int32_t)(Next(seed) % s)};
        for (QPOINT& q : inner)
            q = QPOINT{(int32_t)(spread / 4 + Next(seed) % (spread / 2 + 1)) * s,
                       (int32_t)(spread / 4 + Next(seed) % (spread / 2 + 1)) * s};
        const QFM_POINTLIST ol = {outer.data(), n}, il = {inner.data(), m};
        for (const bool ring : {false, true}) {
            SCOPED_TRACE(testing::Message() << "round " << round << (ring ? " ring" : " outer alone"));
            QFM_MASK got = {};
            ASSERT_EQ(QFM_BuildCurveMask(nullptr, &ol, ring ? &il : nullptr, s, &got), 0);
            const QRECT& R = got.rcMask;
            std::vector<uint8_t> want = CurveMaskByWalk(outer.data(), n, s, R);
            // the outline's inside (the fill leaves it 0), or the ring between the outlines
            const std::vector<uint8_t> hole =
                ring ? CurveMaskByWalk(inner.data(), m, s, R) : std::vector<uint8_t>(want.size(), 255);
            for (size_t k = 0; k < want.size(); ++k) want[k] ^= hole[k];
            const int w = R.right - R.left, h = R.bottom - R.top;
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(got.pu8Data + (size_t)y * got.i32Pitch, &want[(size_t)y * w], (size_t)w))
                    << "row " << y;
            QFM_FreeMask(nullptr, &got);
        }
    }
}

// An outline straight through 12 points.
qfm::OpeningOutline OutlineThrough(const QPOINT poly[12])
{
    qfm::OpeningOutline ol;
    ol.n = 12;
    for (int k = 0; k < 12; ++k) ol.x[k] = (float)poly[k].x, ol.y[k] = (float)poly[k].y;
    return ol;
}

// The lids of a 12-point opening: the upper one corner to corner, the lower one back.
qfm::EyeOpening OpeningOf(const QPOINT poly[12])
{
    qfm::EyeOpening o{};
    for (int k = 0; k < 7; ++k) o.upper[k] = poly[k];
    o.lower[0] = poly[0], o.lower[6] = poly[6];
    for (int k = 1; k < 6; ++k) o.lower[k] = poly[12 - k];
    return o;
}

TEST(MakeupRowPaths, VectorOpeningDistancesAreTheOnePixelLoops)
{
    // an almond-shaped opening, one squeezed to a line, one with repeated
    // points, and the almond's smooth outline grown four times (points off
    // the pixel grid)
    const QPOINT almond[12] = {{10, 20}, {16, 14}, {24, 11}, {32, 10}, {40, 11}, {47, 14},
                               {52, 20}, {46, 24}, {39, 26}, {31, 27}, {23, 26}, {15, 24}};
    QPOINT flat[12], repeated[12], big[12];
    for (int k = 0; k < 12; ++k) {
        flat[k] = QPOINT{10 + 4 * (k < 7 ? k : 12 - k), 18};
        repeated[k] = almond[k / 2 * 2];
        big[k] = QPOINT{4 * almond[k].x - 30, 4 * almond[k].y - 60};
    }
    qfm::OpeningOutline smooth;
    qfm::EyeOpeningOutline(OpeningOf(big), &smooth);
    ASSERT_GT(smooth.n, 12);
    for (const qfm::OpeningOutline& ol :
         {OutlineThrough(almond), OutlineThrough(flat), OutlineThrough(repeated), smooth})
        for (int32_t y = 6; y < 32; y += 3)
            for (int32_t n : {1, 3, 4, 7, 8, 15, 16, 29, 50, 64})
                for (int32_t kernels : {0, 2, 3}) {  // sixteen, eight and four at a time where the processor has them
                    float plain[64], vec[64];
                    qfm::OpeningDistancesWith(ol, y, 5, n, plain, 1);
                    qfm::OpeningDistancesWith(ol, y, 5, n, vec, kernels);
                    EXPECT_EQ(0, std::memcmp(plain, vec, (size_t)n * sizeof(float)))
                        << "row " << y << " n " << n << " kernels " << kernels << " points " << ol.n;
                }
}

// The cut of the eye's opening weighs only the pixels near its outline and
// clears or keeps the rest of each row by the side they lie on: the bytes of
// the one-pixel formula (the signed distance of every pixel to the whole
// outline, its ramp and share), for openings squeezed, tilted, wide and
// large (a smooth outline of many points), soft edges from one pixel to a
// tenth of the eye, masks reaching past the opening on every side.
TEST(MakeupRowPaths, EyeOpeningCutIsThePixelFormula)
{
    const QPOINT almond[12] = {{10, 20}, {16, 14}, {24, 11}, {32, 10}, {40, 11}, {47, 14},
                               {52, 20}, {46, 24}, {39, 26}, {31, 27}, {23, 26}, {15, 24}};
    QPOINT flat[12], tilted[12], wide[12], large[12];
    for (int k = 0; k < 12; ++k) {
        flat[k] = QPOINT{10 + 4 * (k < 7 ? k : 12 - k), 18};
        tilted[k] = QPOINT{almond[k].x + (almond[k].y - 18), almond[k].y + (almond[k].x - 30) / 2};
        wide[k] = QPOINT{2 * almond[k].x - 10, 2 * almond[k].y - 10};
        large[k] = QPOINT{5 * almond[k].x - 40, 5 * almond[k].y - 45};
    }
    uint32_t s = 5;
    for (const QPOINT* poly :
         {almond, (const QPOINT*)flat, (const QPOINT*)tilted, (const QPOINT*)wide, (const QPOINT*)large})
        for (float ramp : {1.0f, 2.6f, 9.5f})
            for (int32_t share : {256, 181}) {
                const qfm::EyeOpening o = OpeningOf(poly);
                qfm::OpeningOutline ol;
                qfm::EyeOpeningOutline(o, &ol);
                const QRECT r = poly == large ? QRECT{-3, 0, 261, 110} : QRECT{-3, 0, 101, 70};
                const int32_t w = r.right - r.left, h = r.bottom - r.top, pitch = w + 3;
                std::vector<uint8_t> px((size_t)pitch * h);
                for (uint8_t& v : px) v = Next(s) % 4 == 0 ? 0 : (uint8_t)(1 + Next(s) % 255);
                std::vector<uint8_t> want = px;
                for (int32_t y = r.top; y < r.bottom; ++y)
                    for (int32_t x = r.left; x < r.right; ++x) {
                        uint8_t& v = want[(size_t)(y - r.top) * pitch + (x - r.left)];
                        float sd;
                        qfm::OpeningDistancesWith(ol, y, x, 1, &sd, 1);
                        const float keep = sd >= 0.5f ? 0.0f : (sd <= 0.5f - ramp ? 1.0f : (0.5f - sd) * (1.0f / ramp));
                        if (v != 0) v = (uint8_t)(int32_t)(v * keep + 0.5f);
                        if (v != 0) v = (uint8_t)((v * share + 128) >> 8);
                    }
                QFM_MASK m{px.data(), pitch, r};
                qfm::CutEyeOpening(&m, o, share, nullptr, ramp);
                EXPECT_EQ(px, want) << "points " << ol.n << " ramp " << ramp << " share " << share;
            }
}

// On a large eye the cut follows the lids between their points: an eye
// whose lid points lie on two half-ellipses (300 px from corner to middle),
// its mask cut with a one-pixel edge. Where a column's paint ends (the kept
// paint summed down to the eye's middle from above, or up to it from below)
// lies on the ellipse mid-way between the middle points, more than a pixel
// off the straight line between them (cut along those lines, a liner's and
// a shadow's edge showed a corner at every point), and outside that line
// between the points next to the corners; a quarter of the way from a
// corner to its next point it lies on the line between them, inside the
// points' hull (the ellipse, upright at the corners, is 20 px further out).
TEST(MakeupRowPaths, EyeOpeningCutFollowsTheLidsBetweenTheirPoints)
{
    const double cx = 400, cy = 300, a = 300, up = 110, down = 100;
    auto arc = [&](double x, double b) { return b * std::sqrt(std::max(0.0, 1.0 - (x - cx) * (x - cx) / (a * a))); };
    qfm::EyeOpening o{};
    for (int k = 0; k < 7; ++k) {
        const int32_t x = (int32_t)cx - 300 + 100 * k;
        o.upper[k] = QPOINT{x, (int32_t)std::lround(cy - arc(x, up))};
        o.lower[k] = QPOINT{x, (int32_t)std::lround(cy + arc(x, down))};
    }
    const QRECT r = {60, 150, 740, 420};
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    std::vector<uint8_t> px((size_t)w * h, 255);
    QFM_MASK m{px.data(), w, r};
    qfm::CutEyeOpening(&m, o, 256, nullptr, 1.0f);
    // the row where column x's paint ends, counted from the top (or the bottom) to the middle
    auto edge = [&](int32_t x, bool lower) {
        double kept = 0;
        for (int32_t y = lower ? r.bottom - 1 : r.top; lower ? y > (int32_t)cy : y < (int32_t)cy; y += lower ? -1 : 1)
            kept += px[(size_t)(y - r.top) * w + (x - r.left)] / 255.0;
        return lower ? r.bottom - 1 - kept + 0.5 : r.top + kept - 0.5;
    };
    for (const bool lower : {false, true}) {
        const QPOINT* lid = lower ? o.lower : o.upper;
        const double out = lower ? 1.0 : -1.0;  // down the image is out of the eye for the lower lid
        for (int k = 0; k < 6; ++k) {
            const QPOINT p = lid[k], q = lid[k + 1];
            const bool corner = k == 0 || k == 5;
            // a quarter of the way from the corner, or mid-way
            const int32_t x = corner ? (k == 0 ? (3 * p.x + q.x) / 4 : (p.x + 3 * q.x) / 4) : (p.x + q.x) / 2;
            SCOPED_TRACE(testing::Message() << (lower ? "lower" : "upper") << " lid, column " << x);
            const double chord = p.y + (double)(q.y - p.y) * (x - p.x) / (q.x - p.x);
            const double curve = lower ? cy + arc(x, down) : cy - arc(x, up), at = edge(x, lower);
            if (corner) {
                EXPECT_NEAR(at, chord, 0.35);
            } else if (k == 1 || k == 4) {
                EXPECT_GT((at - chord) * out, 0.5);
            } else {
                ASSERT_GT(std::abs(chord - curve), 1.2);  // the lid bends there
                EXPECT_NEAR(at, curve, 0.6);
            }
        }
    }
}

// The eye shadow's ends pass over each row's run between the corners on the
// inner half: the bytes of weighing every pixel, for corner lines level,
// tilted either way, steep and upright, either corner outer, on masks that
// reach past both corners.
TEST(MakeupRowPaths, ShadowEndsPassOverOnlyWhatTheyKeep)
{
    const QPOINT pairs[][2] = {{{20, 40}, {80, 40}}, {{20, 46}, {80, 33}}, {{22, 30}, {78, 52}}, {{45, 10}, {55, 66}},
                               {{50, 8}, {50, 70}},  {{80, 40}, {20, 44}}, {{48, 38}, {51, 39}}};
    uint32_t s = 11;
    for (const auto& c : pairs)
        for (bool outerFirst : {true, false}) {
            const QRECT r = {2, 1, 99, 79};
            const int32_t w = r.right - r.left, h = r.bottom - r.top, pitch = w + 5;
            std::vector<uint8_t> px((size_t)pitch * h);
            for (uint8_t& v : px) v = Next(s) % 5 == 0 ? 0 : (uint8_t)(1 + Next(s) % 255);
            std::vector<uint8_t> want = px;
            QFM_MASK all{want.data(), pitch, r}, some{px.data(), pitch, r};
            qfm::TrimShadowEnds(&all, c[0], c[1], outerFirst, nullptr, true);
            qfm::TrimShadowEnds(&some, c[0], c[1], outerFirst, nullptr);
            EXPECT_NE(px, std::vector<uint8_t>(px.size(), 0));
            EXPECT_EQ(px, want) << c[0].x << "," << c[0].y << " " << c[1].x << "," << c[1].y << " " << outerFirst;
        }
}

TEST(MakeupRowPaths, InlinePixelReadsAreTheReaders)
{
    for (uint32_t code : {(uint32_t)QFM_FMT_YUYV, (uint32_t)QFM_FMT_NV12, (uint32_t)QFM_FMT_RGB24B}) {
        QSVL_OFFSCREEN img{};
        ASSERT_EQ(QFM_AllocImage(nullptr, &img, code, 9, 4), 0);
        uint32_t s = 23;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) QFM_SetPixel(&img, x, y, Next(s) & 0xFFFFFF);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) {
                EXPECT_EQ(qfm::PixelAt(&img, x, y), QFM_GetPixel(&img, x, y)) << std::hex << code;
                EXPECT_EQ(qfm::LumaAtPixel(&img, x, y), (int32_t)(QFM_GetLuma(&img, x, y) & 0xFF)) << std::hex << code;
            }
        QFM_FreeImage(nullptr, &img);
    }
    for (int32_t Y = 0; Y < 256; Y += 5)
        for (int32_t Cb = 0; Cb < 256; Cb += 3)
            for (int32_t Cr = 0; Cr < 256; Cr += 7) {
                const uint32_t rgb = QFM_PixelYCbCrToRGB((uint32_t)(Y << 16 | Cb << 8 | Cr));
                const int32_t R = (int32_t)(rgb >> 16) & 0xFF, G = (int32_t)(rgb >> 8) & 0xFF;
                ASSERT_EQ(qfm::GreenRedOf(Y, Cb, Cr), G < R ? (G << 8) / R : 255);
                ASSERT_EQ(QFM_GreenRedRatio(Y, Cb, Cr), G < R ? (G << 8) / R : 255);
            }
}

// Speck clearing as a walk over the pixels: 8-connected islands of `level`
// and more, smaller than 1/share of the largest, cleared.
void DropSpecksByWalk(std::vector<uint8_t>& px, int w, int h, int pitch, int share, uint8_t level)
{
    std::vector<int> lab((size_t)w * h, 0);
    std::vector<int64_t> size{0};
    for (int i = 0; i < w * h; ++i) {
        if (lab[i] || px[(size_t)(i / w) * pitch + i % w] < level) continue;
        const int id = (int)size.size();
        size.push_back(0);
        std::vector<int> todo{i};
        lab[i] = id;
        while (!todo.empty()) {
            const int j = todo.back();
            todo.pop_back();
            ++size[id];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int u = j % w + dx, v = j / w + dy;
                    if (u < 0 || v < 0 || u >= w || v >= h || lab[v * w + u] || px[(size_t)v * pitch + u] < level)
                        continue;
                    lab[v * w + u] = id;
                    todo.push_back(v * w + u);
                }
        }
    }
    if (size.size() < 3) return;
    const int64_t largest = *std::max_element(size.begin(), size.end());
    for (int i = 0; i < w * h; ++i)
        if (lab[i] && size[lab[i]] * share < largest) px[(size_t)(i / w) * pitch + i % w] = 0;
}

TEST(MakeupRowPaths, DropSpecksClearsTheIslandsAWalkFinds)
{
    uint32_t s = 29;
    for (int round = 0; round < 16; ++round) {
        const int w = 1 + (int)(Next(s) % 50), h = 1 + (int)(Next(s) % 40), pitch = w + (int)(Next(s) % 4);
        std::vector<uint8_t> px((size_t)pitch * h);
        const uint32_t fill = 2 + round % 5;  // from sparse specks to one large island
        for (uint8_t& v : px) v = Next(s) % 8 < fill ? (uint8_t)(6 + Next(s) % 200) : (uint8_t)(Next(s) % 6);
        std::vector<uint8_t> want = px;
        const int share = round % 3 == 0 ? 1 : 20;
        DropSpecksByWalk(want, w, h, pitch, share, 6);
        QFM_MASK m{px.data(), pitch, {3, 4, 3 + w, 4 + h}};
        ASSERT_EQ(qfm::DropSpecks(nullptr, &m, share, 6), 0);
        EXPECT_EQ(px, want) << "round " << round;
    }
}

// The curve distance map as a scan that measures both neighbours' points at
// every pixel: start from the nearer (the upper one on a tie), then look two
// points either way; only a strictly nearer point replaces.
void DistanceMapByScan(const QPOINT* curve, int32_t n, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       std::vector<int32_t>& dist, std::vector<int32_t>& index)
{
    const int32_t w = x1 - x0 + 1;
    dist.assign((size_t)w * (y1 - y0 + 1), 0);
    index.assign(dist.size(), 0);
    auto d2 = [&](int32_t k, int32_t x, int32_t y) {
        const int64_t dx = (int64_t)curve[k].x - x, dy = (int64_t)curve[k].y - y;
        return std::min<int64_t>(dx * dx + dy * dy, 0x7FFFFFFF);
    };
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const size_t at = (size_t)(y - y0) * w + (x - x0);
            int32_t start = 0;
            if (x == x0 && y == y0) {
                for (int32_t k = 1; k < n; ++k)
                    if (d2(k, x, y) < d2(start, x, y)) start = k;
            } else if (y == y0) {
                start = index[at - 1];
            } else if (x == x0) {
                start = index[at - w];
            } else {
                const int32_t kl = index[at - 1], ku = index[at - w];
                start = d2(kl, x, y) < d2(ku, x, y) ? kl : ku;
            }
            int32_t bi = start;
            int64_t best = d2(start, x, y);
            if (!(x == x0 && y == y0))
                for (int32_t j : {start - 1, start - 2, start + 1, start + 2})
                    if (j >= 0 && j < n && d2(j, x, y) < best) best = d2(j, x, y), bi = j;
            dist[at] = (int32_t)best;
            index[at] = bi;
        }
}

TEST(MakeupRowPaths, CurveDistanceMapGivesTheScanOfBothNeighbours)
{
    uint32_t seed = 17;
    for (int c = 0; c < 12; ++c) {
        // a wavy curve of 3 to 60 points, some repeated, over a region around it
        const int32_t n = 3 + (int32_t)(Next(seed) % 58);
        std::vector<QPOINT> curve((size_t)n);
        int32_t x = (int32_t)(Next(seed) % 40), y = 30 + (int32_t)(Next(seed) % 40);
        for (QPOINT& p : curve) {
            p = QPOINT{x, y};
            x += (int32_t)(Next(seed) % 4);
            y += (int32_t)(Next(seed) % 7) - 3;
        }
        const int32_t x0 = -5 + (int32_t)(Next(seed) % 10), y0 = (int32_t)(Next(seed) % 20);
        const int32_t x1 = x0 + 20 + (int32_t)(Next(seed) % 150), y1 = y0 + 10 + (int32_t)(Next(seed) % 90);
        SCOPED_TRACE(testing::Message() << n << " points over " << x0 << "," << y0 << " - " << x1 << "," << y1);
        const size_t size = (size_t)(x1 - x0 + 1) * (y1 - y0 + 1);
        std::vector<int32_t> dist(size, -1), index(size, -1), wantDist, wantIndex;
        QFM_BuildCurveDistanceMap(curve.data(), n, x0, y0, x1, y1, dist.data(), index.data());
        DistanceMapByScan(curve.data(), n, x0, y0, x1, y1, wantDist, wantIndex);
        EXPECT_TRUE(dist == wantDist);
        EXPECT_TRUE(index == wantIndex);
    }
}

}  // namespace
