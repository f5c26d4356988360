// The makeup kernels with their rows cut into bands on a worker pool write the
// bytes of the same kernel on the caller's thread alone: the blends on every
// luma-chroma and three-byte layout (chroma shared by pairs of columns, by
// pairs of rows, or not at all), every blend mode, masks starting on odd rows
// and running past the image; the shaded colour with its histogram; the box
// mean in place and not, for windows up to half the plane; the mask warps and
// the placement, plain and scaled down first; the brow's curve distance map
// (a wavefront of bands); the share of each pixel inside a curve; the curve masks' fills at once; every
// renderer on a face three hundred pixels across, in the packed and a half-height chroma layout;
// the liners and lashes on eyes as wide as a 12-megapixel close-up's; the brow's weights
// blended in their own bands, from even and odd rows; and the brow thinned and counted in one job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "makeup/internal/qfm_draw.h"
#include "qthr.h"
#include "render_harness.h"

namespace {

uint32_t Next(uint32_t& s)
{
    s = s * 1103515245u + 12345u;
    return s >> 8;
}

struct Image {
    QSVL_OFFSCREEN img{};
    Image(uint32_t code, int32_t w, int32_t h, uint32_t seed)
    {
        EXPECT_EQ(QFM_AllocImage(nullptr, &img, code, w, h), 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) QFM_SetPixel(&img, x, y, Next(seed) & 0xFFFFFF);
    }
    ~Image() { QFM_FreeImage(nullptr, &img); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

// Every pixel of a and b, as the pixel reader gives them.
void ExpectSamePixels(const QSVL_OFFSCREEN& a, const QSVL_OFFSCREEN& b)
{
    for (int32_t y = 0; y < a.i32Height; ++y)
        for (int32_t x = 0; x < a.i32Width; ++x)
            ASSERT_EQ(QFM_GetPixel(&a, x, y), QFM_GetPixel(&b, x, y)) << "pixel " << x << "," << y;
}

struct Pools {
    QTHR_POOL* two = QThr_Create(nullptr, 2);
    QTHR_POOL* five = QThr_Create(nullptr, 5);
    ~Pools()
    {
        QThr_Destroy(two);
        QThr_Destroy(five);
    }
};

// (the pixel writer has no Y0 Y1 Cb Cr layout, so no image of it is made here)
constexpr uint32_t kLayouts[] = {QFM_FMT_YUYV, QFM_FMT_YVYU2, QFM_FMT_UYVY,  QFM_FMT_BLOCK8,
                                 QFM_FMT_P422, QFM_FMT_P420,  QFM_FMT_SP422, QFM_FMT_NV12,
                                 QFM_FMT_NV21, QFM_FMT_P444,  QFM_FMT_YCC24, QFM_FMT_MODEL24};

// Masks of random values (a fifth of them 0, a fifth 1) over boxes inside the
// image from odd and even rows, and past its edges.
const QRECT kBoxes[] = {{3, 5, 61, 171}, {0, 0, 64, 180}, {-4, -3, 70, 187}, {7, 2, 40, 35}};

std::vector<uint8_t> MaskValues(const QRECT& r, uint32_t& seed)
{
    std::vector<uint8_t> m((size_t)(r.right - r.left) * (r.bottom - r.top));
    for (uint8_t& v : m) {
        const uint32_t k = Next(seed) % 5;
        v = k == 0 ? 0 : (k == 1 ? 1 : (uint8_t)Next(seed));
    }
    return m;
}

TEST(MakeupBands, ColourThroughMaskGivesTheOneThreadBytes)
{
    Pools pools;
    ASSERT_NE(pools.two, nullptr);
    const int32_t modes[] = {QFM_BLEND_MULTIPLY,  QFM_BLEND_SCREEN,
                             QFM_BLEND_SOFTTINT,  QFM_BLEND_ADD,
                             QFM_BLEND_DODGE,     0,
                             QFM_BLEND_ADAPT,     QFM_BLEND_SHIFT,
                             QFM_BLEND_LUMASCALE, QFM_BLEND_ADAPT | QFM_BLEND_LUMASCALE};
    uint32_t seed = 7;
    for (uint32_t code : kLayouts)
        for (int32_t mode : modes)
            for (const QRECT& box : kBoxes) {
                SCOPED_TRACE(testing::Message() << std::hex << "layout 0x" << code << " mode 0x" << mode << std::dec
                                                << " box top " << box.top);
                const uint32_t imageSeed = Next(seed);
                std::vector<uint8_t> m = MaskValues(box, seed);
                const QFM_MASK mask{m.data(), box.right - box.left, box};
                Image alone(code, 64, 180, imageSeed), two(code, 64, 180, imageSeed), five(code, 64, 180, imageSeed);
                QFM_BlendColorThroughMask(&alone.img, &mask, 0x5A4A8A, 200, mode);
                qfm::BlendColorThroughMask(pools.two, &two.img, &mask, 0x5A4A8A, 200, mode);
                qfm::BlendColorThroughMask(pools.five, &five.img, &mask, 0x5A4A8A, 200, mode);
                ExpectSamePixels(alone.img, two.img);
                ExpectSamePixels(alone.img, five.img);
            }
}

TEST(MakeupBands, ShadedColourAndItsHistogramGiveTheOneThreadBytes)
{
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    uint32_t seed = 11;
    for (uint32_t code : kLayouts)
        for (const QRECT& box : kBoxes) {
            SCOPED_TRACE(testing::Message() << std::hex << "layout 0x" << code << std::dec << " box top " << box.top);
            const uint32_t imageSeed = Next(seed);
            std::vector<uint8_t> m = MaskValues(box, seed);
            const QFM_MASK mask{m.data(), box.right - box.left, box};
            Image alone(code, 64, 180, imageSeed), banded(code, 64, 180, imageSeed);
            int64_t h1[256], h5[256];
            const int64_t n1 = QFM_MaskedLumaHistogram(&alone.img, &mask, h1);
            EXPECT_EQ(qfm::MaskedLumaHistogram(pools.five, &banded.img, &mask, h5), n1);
            EXPECT_EQ(std::memcmp(h1, h5, sizeof h1), 0);
            QFM_BlendColourKeepingShade(&alone.img, &mask, 0x3A2AD0, 230);
            qfm::BlendColourKeepingShade(pools.five, &banded.img, &mask, 0x3A2AD0, 230);
            ExpectSamePixels(alone.img, banded.img);
        }
}

// The shaded colour's kernel sets on the packed layout (AVX2 rows of eight,
// 2 x 2 blocks, the plain pixel loop) give the same bytes, alone and in
// bands, for colours that stay below white and colours that pass it, at
// weights from the least to the whole, on blocks the mask covers evenly and
// unevenly.
TEST(MakeupBands, ShadedColourKernelsGiveThePlainBytes)
{
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    const QRECT boxes[] = {{3, 5, 61, 171}, {0, 0, 64, 180}, {-4, -3, 70, 187}, {7, 2, 40, 35}, {1, 1, 62, 179}};
    const int32_t colours[] = {0x3A2AD0, 0xF0E8FF, 0x101010};
    const int32_t weights[] = {230, 256, 1, 97};
    uint32_t seed = 19;
    for (const QRECT& box : boxes)
        for (int32_t colour : colours) {
            const int32_t weight = weights[Next(seed) % 4];
            SCOPED_TRACE(testing::Message() << "box " << box.left << "," << box.top << " colour " << std::hex << colour
                                            << std::dec << " weight " << weight);
            const uint32_t imageSeed = Next(seed);
            std::vector<uint8_t> m = MaskValues(box, seed);
            const int32_t mw = box.right - box.left;
            // empty stretches (whole groups of blocks without paint)
            for (int32_t y = 0; y < (box.bottom - box.top) / 3; ++y)
                std::memset(m.data() + (size_t)y * mw, 0, (size_t)mw / 2);
            // evenly covered stretches (blocks whose four values are equal, and
            // blocks across their ends and across a change of value)
            for (int32_t y = (box.bottom - box.top) / 3; y < (box.bottom - box.top) / 2; ++y)
                std::memset(m.data() + (size_t)y * mw + mw / 4, y & 4 ? 255 : 200, (size_t)mw / 2);
            const QFM_MASK mask{m.data(), mw, box};
            Image plain(QFM_FMT_YUYV, 64, 180, imageSeed), blocks(QFM_FMT_YUYV, 64, 180, imageSeed),
                best(QFM_FMT_YUYV, 64, 180, imageSeed), banded(QFM_FMT_YUYV, 64, 180, imageSeed);
            int64_t hist[256];
            ASSERT_GT(QFM_MaskedLumaHistogram(&plain.img, &mask, hist), 0);
            qfm::BlendColourKeepingShadeWith(nullptr, &plain.img, &mask, colour, weight, hist, 2);
            qfm::BlendColourKeepingShadeWith(nullptr, &blocks.img, &mask, colour, weight, hist, 1);
            qfm::BlendColourKeepingShadeWith(nullptr, &best.img, &mask, colour, weight, hist, 0);
            qfm::BlendColourKeepingShadeWith(pools.five, &banded.img, &mask, colour, weight, hist, 0);
            ExpectSamePixels(plain.img, blocks.img);
            ExpectSamePixels(plain.img, best.img);
            ExpectSamePixels(plain.img, banded.img);
        }
}

// Every pool and every kernel set (the AVX2 rows where the processor has
// them) gives the plain loops' bytes on one thread.
TEST(MakeupBands, BoxMeanGivesTheOneThreadBytes)
{
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    struct Case {
        int32_t w, h, c;
        bool inPlace;
    };
    const Case cases[] = {{64, 300, 3, true},  {64, 300, 5, false}, {70, 400, 63, true},
                          {33, 129, 16, true}, {40, 90, 45, false}, {9, 1000, 2, true},
                          {1, 50, 1, false},   {203, 140, 8, true}, {517, 97, 31, false}};
    uint32_t seed = 5;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << " window " << k.c << (k.inPlace ? " in place" : ""));
        const int32_t pitch = k.w + 3;
        std::vector<uint8_t> src((size_t)pitch * k.h);
        for (uint8_t& v : src) v = (uint8_t)Next(seed);
        // the window's sums at their largest over part of the plane, zeros
        // around a part of each row below it and whole rows of zeros
        for (int32_t y = 0; y < k.h / 3; ++y) std::memset(src.data() + (size_t)y * pitch, 255, (size_t)k.w);
        for (int32_t y = k.h / 2; y < k.h; ++y) {
            const int32_t keep = (y * 7) % (k.w + 1), at = (y * 3) % (k.w - keep + 1);
            uint8_t* row = src.data() + (size_t)y * pitch;
            std::memset(row, 0, (size_t)at);
            std::memset(row + at + keep, 0, (size_t)(k.w - at - keep));
        }
        std::vector<uint8_t> plain = src, alone = src, two = src, five = src;
        std::vector<uint8_t> outs[4] = {std::vector<uint8_t>(src.size(), 7), std::vector<uint8_t>(src.size(), 7),
                                        std::vector<uint8_t>(src.size(), 7), std::vector<uint8_t>(src.size(), 7)};
        std::vector<uint8_t>* in[4] = {&plain, &alone, &two, &five};
        QTHR_POOL* const pool[4] = {nullptr, nullptr, pools.two, pools.five};
        for (int i = 0; i < 4; ++i) {
            uint8_t* s = k.inPlace ? in[i]->data() : src.data();
            uint8_t* d = k.inPlace ? in[i]->data() : outs[i].data();
            ASSERT_EQ(qfm::BoxMeanWith(pool[i], nullptr, s, pitch, 16, d, pitch, 16, k.w, k.h, k.c, i == 0 ? 1 : 0), 0);
            if (!k.inPlace) *in[i] = outs[i];
        }
        EXPECT_TRUE(plain == alone);
        EXPECT_TRUE(plain == two);
        EXPECT_TRUE(plain == five);
    }
}

// The curve distance map, pixel by pixel: each pixel searches two points
// either side of the nearer of its left and upper neighbours' points.
void CurveMapOneByOne(const std::vector<QPOINT>& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t* dist,
                      int32_t* index)
{
    const int32_t n = (int32_t)c.size(), w = x1 - x0 + 1;
    auto d2 = [&](int32_t k, int32_t x, int32_t y) {
        const int64_t dx = (int64_t)c[k].x - x, dy = (int64_t)c[k].y - y;
        return std::min<int64_t>(dx * dx + dy * dy, 0x7FFFFFFF);
    };
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const int64_t at = (int64_t)(y - y0) * w + (x - x0);
            int32_t start = 0;
            if (x == x0 && y == y0) {
                for (int32_t k = 1; k < n; ++k)
                    if (d2(k, x, y) < d2(start, x, y)) start = k;
            } else if (y == y0 || x == x0) {
                start = y == y0 ? index[at - 1] : index[at - w];
            } else {
                const int32_t kl = index[at - 1], ku = index[at - w];
                start = d2(kl, x, y) < d2(ku, x, y) ? kl : ku;
            }
            int32_t bi = start;
            for (int32_t j = start - 1; j >= 0 && j >= start - 2; --j)
                if (d2(j, x, y) < d2(bi, x, y)) bi = j;
            for (int32_t j = start + 1; j < n && j <= start + 2; ++j)
                if (d2(j, x, y) < d2(bi, x, y)) bi = j;
            dist[at] = (int32_t)d2(bi, x, y);
            index[at] = bi;
        }
}

TEST(MakeupBands, CurveDistanceMapGivesThePixelByPixelMaps)
{
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    // an arch of points (some repeated), regions over it, beside it, far from
    // it (distances past 2^31), narrower than a block of columns and not a
    // whole number of them
    std::vector<QPOINT> arch;
    for (int32_t k = 0; k < 300; ++k) arch.push_back(QPOINT{100 + 2 * k, 200 - (k * (300 - k)) / 400 + (k % 7) / 3});
    struct Case {
        int32_t x0, y0, x1, y1;
    };
    const Case cases[] = {{80, 100, 720, 260}, {0, 0, 63, 400},      {300, 150, 301, 190},
                          {90, 120, 415, 121}, {-50, -30, 700, 500}, {60000, 50000, 60300, 50100}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x0 << "," << k.y0 << " .. " << k.x1 << "," << k.y1);
        const size_t n = (size_t)(k.x1 - k.x0 + 1) * (k.y1 - k.y0 + 1);
        std::vector<int32_t> dist(n), index(n);
        CurveMapOneByOne(arch, k.x0, k.y0, k.x1, k.y1, dist.data(), index.data());
        // every pool with the best kernels (eight pixels at a time with AVX2
        // where the region and the points allow) and the plain loops
        for (int32_t kernels : {0, 1})
            for (QTHR_POOL* pool : {(QTHR_POOL*)nullptr, pools.two, pools.five}) {
                SCOPED_TRACE(testing::Message() << "kernels " << kernels);
                std::vector<int32_t> d(n, -1), i(n, -1);
                qfm::BuildCurveDistanceMapWith(pool, arch.data(), (int32_t)arch.size(), k.x0, k.y0, k.x1, k.y1,
                                               d.data(), i.data(), kernels);
                EXPECT_TRUE(d == dist);
                EXPECT_TRUE(i == index);
            }
    }
}

// A mask of w x h random values from (left, top).
struct Mask {
    std::vector<uint8_t> px;
    QFM_MASK m{};
    Mask(QRECT r, uint32_t& seed) : px(MaskValues(r, seed)) { m = QFM_MASK{px.data(), r.right - r.left, r}; }
};

void ExpectSameMasks(const QFM_MASK& a, const QFM_MASK& b)
{
    ASSERT_EQ(a.rcMask.left, b.rcMask.left);
    ASSERT_EQ(a.rcMask.top, b.rcMask.top);
    ASSERT_EQ(a.rcMask.right, b.rcMask.right);
    ASSERT_EQ(a.rcMask.bottom, b.rcMask.bottom);
    for (int32_t y = 0; y < a.rcMask.bottom - a.rcMask.top; ++y)
        ASSERT_EQ(std::memcmp(a.pu8Data + (int64_t)y * a.i32Pitch, b.pu8Data + (int64_t)y * b.i32Pitch,
                              (size_t)(a.rcMask.right - a.rcMask.left)),
                  0)
            << "row " << y;
}

TEST(MakeupBands, CurveCoverageGivesTheOneThreadShares)
{
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    // a wavy closed curve (in 1/256 pixel) with a loop twisted into it, and
    // a thin sliver; masks over all of it, cut through it, and a few rows
    constexpr int32_t s = 256;
    std::vector<QPOINT> wavy;
    for (int32_t k = 0; k < 240; ++k) {
        const double t = k * 6.283185307179586 / 240;
        const double r = 90 + 12 * std::sin(7 * t);
        wavy.push_back(QPOINT{(int32_t)((150 + 1.3 * r * std::cos(t)) * s), (int32_t)((110 + r * std::sin(t)) * s)});
    }
    wavy.push_back(QPOINT{260 * s, 90 * s});
    wavy.push_back(QPOINT{240 * s, 140 * s});
    const std::vector<QPOINT> sliver = {{10 * s + 37, 20 * s}, {200 * s, 23 * s + 101}, {11 * s, 24 * s + 3}};
    struct Case {
        const std::vector<QPOINT>* curve;
        QRECT box;
        int32_t grow;
    };
    const Case cases[] = {{&wavy, {20, 0, 290, 220}, s / 2},
                          {&wavy, {100, 0, 200, 175}, 0},
                          {&wavy, {0, 95, 300, 102}, s},
                          {&sliver, {0, 10, 210, 40}, s / 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.box.left << "," << k.box.top << " grow " << k.grow);
        QFM_POINTLIST curve{const_cast<QPOINT*>(k.curve->data()), (int32_t)k.curve->size()};
        const int32_t w = k.box.right - k.box.left, h = k.box.bottom - k.box.top;
        std::vector<uint8_t> alone((size_t)w * h, 7);
        QFM_MASK one{alone.data(), w, k.box};
        ASSERT_EQ(qfm::CurveCoverage(nullptr, nullptr, &curve, s, k.grow, &one), 0);
        EXPECT_TRUE(std::any_of(alone.begin(), alone.end(), [](uint8_t v) { return v > 0 && v < 255; }));
        for (QTHR_POOL* pool : {pools.two, pools.five}) {
            std::vector<uint8_t> banded((size_t)w * h, 7);
            QFM_MASK m{banded.data(), w, k.box};
            ASSERT_EQ(qfm::CurveCoverage(nullptr, pool, &curve, s, k.grow, &m), 0);
            EXPECT_TRUE(banded == alone);
        }
    }
}

// The curves' fills at once and the ring's rows in bands give the masks of
// the caller's thread alone: an inner curve inside the outer's box, one past
// the outer curve (the outer's own mask filled in its own frame), none, and
// the ring without the outer's own mask.
TEST(MakeupBands, CurveMasksGiveTheOneThreadMasks)
{
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    constexpr int32_t s = 256;
    std::vector<QPOINT> outer, inside, past;
    for (int32_t k = 0; k < 160; ++k) {
        const double t = k * 6.283185307179586 / 160;
        outer.push_back(QPOINT{(int32_t)((160 + 140 * std::cos(t) + 6 * std::sin(9 * t)) * s),
                               (int32_t)((90 + 70 * std::sin(t)) * s)});
        inside.push_back(QPOINT{(int32_t)((150 + 90 * std::cos(t)) * s), (int32_t)((95 + 20 * std::sin(3 * t)) * s)});
        past.push_back(QPOINT{(int32_t)((170 + 170 * std::cos(t)) * s), (int32_t)((90 + 15 * std::sin(t)) * s)});
    }
    QFM_POINTLIST ol{outer.data(), (int32_t)outer.size()};
    QFM_POINTLIST in{inside.data(), (int32_t)inside.size()}, wide{past.data(), (int32_t)past.size()};
    struct Case {
        const char* name;
        const QFM_POINTLIST* inner;
        bool whole;
    };
    const Case cases[] = {{"inside", &in, true},
                          {"past the outer curve", &wide, true},
                          {"no inner curve", nullptr, true},
                          {"ring alone", &in, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFM_MASK ring{}, whole{};
        ASSERT_EQ(qfm::BuildCurveMasks(nullptr, &ol, c.inner, s, &ring, c.whole ? &whole : nullptr), 0);
        uint64_t set = 0;
        for (int32_t y = 0; y < ring.rcMask.bottom - ring.rcMask.top; ++y)
            for (int32_t x = 0; x < ring.rcMask.right - ring.rcMask.left; ++x)
                set += ring.pu8Data[y * ring.i32Pitch + x] != 0;
        EXPECT_GT(set, 1000u);
        for (QTHR_POOL* pool : {pools.two, pools.five}) {
            QFM_MASK bandedRing{}, bandedWhole{};
            ASSERT_EQ(
                qfm::BuildCurveMasks(nullptr, &ol, c.inner, s, &bandedRing, c.whole ? &bandedWhole : nullptr, pool), 0);
            ExpectSameMasks(ring, bandedRing);
            if (c.whole) ExpectSameMasks(whole, bandedWhole);
            QFM_FreeMask(nullptr, &bandedRing);
            QFM_FreeMask(nullptr, &bandedWhole);
        }
        QFM_FreeMask(nullptr, &ring);
        QFM_FreeMask(nullptr, &whole);
    }
}

// The masks combined by tasks of the fills' job that wait for the fills:
// pools of one to four workers, again and again (a band that combined
// before its fills ended, or none, would differ), on rings of a few rows
// to a few hundred, with and without the outer curve's own mask.
TEST(MakeupBands, CurveMasksCombinedAfterTheirFillsInOneJobGiveTheOneThreadMasks)
{
    constexpr int32_t s = 256;
    for (const int32_t height : {6, 40, 230}) {
        std::vector<QPOINT> outer, inner, past;
        for (int32_t k = 0; k < 96; ++k) {
            const double t = k * 6.283185307179586 / 96;
            outer.push_back(
                QPOINT{(int32_t)((200 + 180 * std::cos(t)) * s), (int32_t)((300 + height * std::sin(t)) * s)});
            inner.push_back(
                QPOINT{(int32_t)((190 + 120 * std::cos(t)) * s), (int32_t)((300 + height / 3 * std::sin(t)) * s)});
            past.push_back(
                QPOINT{(int32_t)((200 + 200 * std::cos(t)) * s), (int32_t)((300 + height / 4 * std::sin(t)) * s)});
        }
        QFM_POINTLIST ol{outer.data(), 96}, il{inner.data(), 96}, wide{past.data(), 96};
        for (const QFM_POINTLIST* in : {(const QFM_POINTLIST*)&il, (const QFM_POINTLIST*)&wide}) {
            SCOPED_TRACE(testing::Message() << "height " << height << (in == &il ? " inside" : " past"));
            QFM_MASK ring{}, whole{};
            ASSERT_EQ(qfm::BuildCurveMasks(nullptr, &ol, in, s, &ring, &whole), 0);
            for (int32_t workers = 1; workers <= 4; ++workers) {
                QTHR_POOL* pool = QThr_Create(nullptr, workers);
                ASSERT_NE(pool, nullptr);
                for (int32_t round = 0; round < 8; ++round) {
                    QFM_MASK r{}, w{};
                    ASSERT_EQ(qfm::BuildCurveMasks(nullptr, &ol, in, s, &r, &w, pool), 0);
                    ExpectSameMasks(ring, r);
                    ExpectSameMasks(whole, w);
                    QFM_FreeMask(nullptr, &r);
                    QFM_FreeMask(nullptr, &w);
                }
                QThr_Destroy(pool);
            }
            QFM_FreeMask(nullptr, &ring);
            QFM_FreeMask(nullptr, &whole);
        }
    }
}

TEST(MakeupBands, WarpsAndPlacementGiveTheOneThreadBytes)
{
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    uint32_t seed = 3;
    Mask model({0, 0, 90, 60}, seed);
    // the model's corners onto a turned, enlarged triangle, and onto a smaller one (placed scaled down first)
    const QPOINT from[3] = {{5, 50}, {85, 45}, {40, 3}};
    const QPOINT big[3] = {{30, 260}, {210, 300}, {140, 40}}, small[3] = {{10, 40}, {40, 42}, {26, 20}};
    for (const QPOINT* to : {big, small})
        for (int32_t mode : {0, 3}) {
            SCOPED_TRACE(testing::Message() << (to == big ? "enlarged" : "made smaller") << ", mode " << mode);
            QFM_MASK alone{}, banded{};
            ASSERT_EQ(QFM_PlaceMask(nullptr, &model.m, from, to, &alone, mode, 9), 0);
            ASSERT_EQ(qfm::PlaceMask(pools.five, nullptr, &model.m, from, to, &banded, mode, 9), 0);
            ExpectSameMasks(alone, banded);
            QFM_FreeMask(nullptr, &alone);
            QFM_FreeMask(nullptr, &banded);
        }
    const QFM_COMBINEFN combines[] = {nullptr, QFM_Max, QFM_SubtractFloor};
    const int64_t side[3] = {-40, 180, 40 * 30 - 180 * 260};
    for (QFM_COMBINEFN combine : combines) {
        Mask alone({0, 20, 250, 320}, seed);
        std::vector<uint8_t> same = alone.px;
        QFM_MASK banded = alone.m;
        banded.pu8Data = same.data();
        QFM_WarpMask(&model.m, from, big, &alone.m, combine);
        qfm::WarpMask(pools.two, &model.m, from, big, &banded, combine);
        ExpectSameMasks(alone.m, banded);
        for (int32_t positive : {0, 1}) {
            QFM_WarpMaskSide(&model.m, from, big, &alone.m, side, positive);
            qfm::WarpMaskSide(pools.five, &model.m, from, big, &banded, side, positive);
            ExpectSameMasks(alone.m, banded);
        }
    }
}

// Each renderer, alone, on a fresh engine over its own copy of the frame.
render::Frame RenderOne(const render::Frame& source, const QPOINT* pts, const render::Renderer& r, QTHR_POOL* pool)
{
    render::Frame f = source;
    render::Pool mem(24 << 20);
    render::Engine en(mem.h, f, pts, 95);
    EXPECT_EQ(QFM_SetThreadPool(en.e, pool), 0);
    r.set(en.e, 70);
    EXPECT_EQ(r.run(en.e, &f.img), 0) << r.name;
    return f;
}

// The astronaut enlarged `zoom` times (each pixel repeated) and its points.
constexpr int kZoom = 3;
testimg::Rgb BigPhoto(const render::Photo& photo, QPOINT pts[95], int zoom = kZoom)
{
    testimg::Rgb big;
    big.w = photo.rgb.w * zoom;
    big.h = photo.rgb.h * zoom;
    big.px.resize((size_t)big.w * big.h * 3);
    for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x) std::memcpy(big.at(x, y), photo.rgb.at(x / zoom, y / zoom), 3);
    for (int i = 0; i < 95; ++i) pts[i] = QPOINT{photo.f.pts[i].x * zoom, photo.f.pts[i].y * zoom};
    return big;
}

TEST(MakeupBands, EveryRendererGivesTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT pts[95];
    const testimg::Rgb big = BigPhoto(photo, pts);
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    for (uint32_t code : {0x23u, 0x423u}) {
        const render::Frame source(big, code);
        for (const render::Renderer& r : render::Renderers()) {
            SCOPED_TRACE(testing::Message() << r.name << std::hex << ", layout 0x" << code);
            const render::Frame alone = RenderOne(source, pts, r, nullptr);
            EXPECT_FALSE(alone == source) << "the renderer should change the face";
            EXPECT_TRUE(RenderOne(source, pts, r, pools.two) == alone);
            EXPECT_TRUE(RenderOne(source, pts, r, pools.five) == alone);
        }
    }
}

// The astronaut's face and a margin of half its size around it, enlarged
// `zoom` times, and its points.
testimg::Rgb BigFace(const render::Photo& photo, QPOINT pts[95], int zoom)
{
    int x0 = photo.rgb.w, y0 = photo.rgb.h, x1 = 0, y1 = 0;
    for (int i = 0; i < 95; ++i) {
        x0 = std::min(x0, photo.f.pts[i].x), x1 = std::max(x1, photo.f.pts[i].x);
        y0 = std::min(y0, photo.f.pts[i].y), y1 = std::max(y1, photo.f.pts[i].y);
    }
    const int mx = (x1 - x0) / 2, my = (y1 - y0) / 2;
    x0 = std::max(0, x0 - mx), y0 = std::max(0, y0 - my);
    x1 = std::min(photo.rgb.w, x1 + mx), y1 = std::min(photo.rgb.h, y1 + my);
    testimg::Rgb big;
    big.w = (x1 - x0) * zoom;
    big.h = (y1 - y0) * zoom;
    big.px.resize((size_t)big.w * big.h * 3);
    for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x) std::memcpy(big.at(x, y), photo.rgb.at(x0 + x / zoom, y0 + y / zoom), 3);
    for (int i = 0; i < 95; ++i) pts[i] = QPOINT{(photo.f.pts[i].x - x0) * zoom, (photo.f.pts[i].y - y0) * zoom};
    return big;
}

// The liners and lashes on eyes as wide as the 12-megapixel close-up's (the
// astronaut's face twelve times its size), the two eyes at once and each
// eye's passes in bands on the runners left over: the bytes of one thread
// on one to five workers.
TEST(MakeupBands, LinersOnLargeEyesGiveTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT pts[95];
    const testimg::Rgb big = BigFace(photo, pts, 12);
    int left = big.w, right = 0;
    for (int i = 39; i < 51; ++i) left = std::min(left, pts[i].x), right = std::max(right, pts[i].x);
    std::printf("face enlarged to %d x %d, an eye %d px wide\n", big.w, big.h, right - left);
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    const render::Frame source(big, 0x23);
    for (const char* name : {"eye line", "eyelash"}) {
        SCOPED_TRACE(name);
        const render::Renderer& r = render::ByName(name);
        const render::Frame alone = RenderOne(source, pts, r, nullptr);
        EXPECT_FALSE(alone == source) << "the renderer should change the face";
        EXPECT_TRUE(RenderOne(source, pts, r, pools.five) == alone);
        for (uint32_t workers = 1; workers <= 4; ++workers) {
            QTHR_POOL* pool = QThr_Create(nullptr, workers);
            ASSERT_NE(pool, nullptr);
            EXPECT_TRUE(RenderOne(source, pts, r, pool) == alone) << workers << " workers";
            QThr_Destroy(pool);
        }
    }
}

// A renderer alone on a fresh engine in a pool of `poolBytes`, over its own
// copy of the frame, and the renderer's result code.
render::Frame RenderIn(const render::Frame& source, const QPOINT* pts, const render::Renderer& r, QTHR_POOL* pool,
                       int poolBytes, int32_t* rc)
{
    render::Frame f = source;
    render::Pool mem(poolBytes);
    render::Engine en(mem.h, f, pts, 95);
    EXPECT_EQ(QFM_SetThreadPool(en.e, pool), 0);
    r.set(en.e, 70);
    *rc = r.run(en.e, &f.img);
    EXPECT_GE(mem.InUse(), 0) << "a broken pool chain";
    return f;
}

// The eye steps with the two eyes (and brows) at once, each with a pool of its
// own taken from the engine's: the bytes and the result of one thread, in a
// pool with room for both, in pools too small for two (one eye after the
// other, or the step out of memory as on one thread), and on a face squeezed
// sideways so that the two eyes' and brows' regions overlap. The brows are
// thinned and deepened at once too when they lie apart with room for both
// (the wide face in the larger pools), in turn when they meet (the squeezed
// face) or when the pool holds too little for two drawings (the 8 MiB pool
// and below); the models are placed beside the brows' preparations where the
// pool has room for four (the 64 and 12 MiB pools), after them where it has
// not. The eye shadows are blended at once where their masks lie apart, in
// turn (the second mask made again) where they meet.
TEST(MakeupBands, EyesAtOnceGiveTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT wide[95], squeezed[95];
    const testimg::Rgb big = BigFace(photo, wide, 12);
    // the face's right half moved left by four fifths of the way between the
    // eyes' centres (points 39..50 and 51..62): the second eye lies on the
    // first, and the second brow on the first
    int c0 = 0, c1 = 0;
    for (int i = 0; i < 12; ++i) c0 += wide[39 + i].x, c1 += wide[51 + i].x;
    const int mid = (c0 + c1) / 24, shift = std::abs(c1 - c0) / 12 * 4 / 5;
    for (int i = 0; i < 95; ++i) squeezed[i] = QPOINT{wide[i].x > mid ? wide[i].x - shift : wide[i].x, wide[i].y};
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    const render::Frame source(big, 0x23);
    struct Case {
        const char* what;
        const QPOINT* pts;
        int poolBytes;
    } const cases[] = {
        {"room for both eyes", wide, 64 << 20},   {"a 12 MiB pool", wide, 12 << 20}, {"an 8 MiB pool", wide, 8 << 20},
        {"a 6 MiB pool", wide, 6 << 20},          {"a 4 MiB pool", wide, 4 << 20},   {"a 2 MiB pool", wide, 2 << 20},
        {"overlapping eyes", squeezed, 64 << 20},
    };
    for (const char* name : {"eyebrow", "eye line", "eyelash", "eye shadow"}) {
        const render::Renderer& r = render::ByName(name);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << ", " << c.what);
            int32_t rcAlone = 0;
            const render::Frame alone = RenderIn(source, c.pts, r, nullptr, c.poolBytes, &rcAlone);
            if (c.poolBytes >= (12 << 20)) {
                EXPECT_EQ(rcAlone, 0);
                EXPECT_FALSE(alone == source) << "the renderer should change the face";
            }
            for (QTHR_POOL* pool : {pools.two, pools.five}) {
                int32_t rc = 0;
                EXPECT_TRUE(RenderIn(source, c.pts, r, pool, c.poolBytes, &rc) == alone);
                EXPECT_EQ(rc, rcAlone);
            }
        }
    }
}

// The eyebrow's weight plane and its blend run in one job, each band of row
// pairs blending its own rows: the bytes of one thread on one to four
// workers, with the brows' boxes starting on even rows and, the points one
// row lower, on odd ones.
TEST(MakeupBands, BrowWeightsBlendedInTheirBandsGiveTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT pts[95];
    const testimg::Rgb big = BigFace(photo, pts, 12);
    const render::Frame source(big, 0x23);
    const render::Renderer& r = render::ByName("eyebrow");
    for (int lower = 0; lower < 2; ++lower) {
        QPOINT moved[95];
        for (int i = 0; i < 95; ++i) moved[i] = QPOINT{pts[i].x, pts[i].y + lower};
        int32_t rcAlone = 0;
        const render::Frame alone = RenderIn(source, moved, r, nullptr, 64 << 20, &rcAlone);
        ASSERT_EQ(rcAlone, 0);
        EXPECT_FALSE(alone == source) << "the renderer should change the face";
        for (uint32_t workers = 1; workers <= 4; ++workers) {
            QTHR_POOL* pool = QThr_Create(nullptr, workers);
            ASSERT_NE(pool, nullptr);
            int32_t rc = 0;
            EXPECT_TRUE(RenderIn(source, moved, r, pool, 64 << 20, &rc) == alone)
                << workers << " workers, points " << lower << " rows lower";
            EXPECT_EQ(rc, 0);
            QThr_Destroy(pool);
        }
    }
}

// The eyebrow's weight rows four pixels at a time give the plain loop's
// bytes: distances across the outline's soft edges and its grown margin
// (the edges themselves, -0 and values held for only part of the row), the
// model over the whole row, part of it or none, windows cut by the row's
// ends, and rows without an outline.
TEST(MakeupBands, BrowWeightRowsGiveThePlainBytes)
{
    uint32_t seed = 41;
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t width = 8 + (int32_t)(Next(seed) % 200), k = 1 + (int32_t)(Next(seed) % 12);
        const int32_t rows = 1 + (int32_t)(Next(seed) % (2 * k + 1));
        const double margin = 2 + (Next(seed) % 400) / 16.0, soft = 1 + (Next(seed) % 200) / 16.0;
        // the hair's running sums over rows 0 .. 3 + rows of a random plane
        std::vector<int32_t> sums((size_t)(width + 1) * (rows + 4), 0);
        for (int32_t y = 1; y < rows + 4; ++y) {
            int32_t run = 0;
            for (int32_t x = 0; x < width; ++x) {
                run += (int32_t)(Next(seed) & 0xFF);
                sums[(size_t)y * (width + 1) + x + 1] = sums[(size_t)(y - 1) * (width + 1) + x + 1] + run;
            }
        }
        std::vector<float> dist((size_t)width);
        const float edges[] = {
            (float)-(margin + soft), (float)-margin, (float)(soft - margin), (float)-soft, (float)soft, 0.0f, -0.0f};
        for (float& d : dist)
            d = Next(seed) % 6 == 0
                    ? edges[Next(seed) % 7]
                    : (float)((double)(Next(seed) % 4096) / 4096.0 * 2 * (margin + 3 * soft) - (margin + 3 * soft));
        std::vector<uint8_t> model((size_t)width), hair((size_t)width);
        for (uint8_t& v : model) v = Next(seed) % 3 == 0 ? 0 : (uint8_t)Next(seed);
        for (uint8_t& v : hair) v = (uint8_t)Next(seed);
        qfm::BrowWeightRow r{};
        r.width = width;
        r.outlined = trial % 7 != 0;
        const int32_t d0 = trial % 3 == 0 ? (int32_t)(Next(seed) % width) : 0;
        r.dist = dist.data() + d0, r.dist0 = d0;
        r.dist1 = trial % 5 == 0 ? d0 + (int32_t)(Next(seed) % (width - d0 + 1)) : width;
        const int32_t m0 = trial % 4 == 1 ? (int32_t)(Next(seed) % width) : 0;
        r.model = trial % 6 == 2 ? nullptr : model.data() + m0;
        r.model0 = m0, r.model1 = r.model ? m0 + (int32_t)(Next(seed) % (width - m0 + 1)) : 0;
        const int32_t y0 = (int32_t)(Next(seed) % 4);
        r.sumsTop = sums.data() + (size_t)y0 * (width + 1);
        r.sumsBottom = sums.data() + (size_t)(y0 + rows) * (width + 1);
        r.rows = rows, r.k = k, r.margin = margin, r.soft = soft;
        std::vector<uint8_t> best = hair, plain = hair;
        r.out = best.data();
        qfm::WeighBrowRow(r, 0);
        r.out = plain.data();
        qfm::WeighBrowRow(r, 1);
        ASSERT_EQ(best, plain) << "trial " << trial << ", width " << width << ", k " << k;
    }
}

// The eyebrow's thinning and its deepening's skin and hair counts run in one
// job, each band of row pairs counting its rows once it has thinned them, and
// the work copy and the dark line's histogram in another: the bytes and the
// result of one thread on one, two and four workers, with the thinning and the
// deepening together and each alone, in the packed and a half-height chroma
// layout, the points on even and, one row lower, odd rows.
TEST(MakeupBands, BrowThinnedAndCountedInOneJobGiveTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT pts[95];
    const testimg::Rgb big = BigFace(photo, pts, 4);
    struct Case {
        const char* what;
        int thinning, deepening, lower;
        uint32_t code;
    } const cases[] = {
        {"thinned and deepened", 70, 70, 0, 0x23},
        {"thinned and deepened", 70, 70, 1, 0x23},
        {"thinned", 70, 0, 1, 0x23},
        {"deepened", 0, 70, 1, 0x23},
        {"thinned and deepened", 70, 70, 1, 0x423},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", points " << c.lower << " rows lower" << std::hex
                                        << ", layout 0x" << c.code);
        const render::Frame source(big, c.code);
        const render::Renderer r{"eyebrow",
                                 [c](QFM_ENGINE* e, int) {
                                     QFM_SetEyeBrowColor(e, 0x203050);
                                     QFM_SetEyebrowIntensity(e, c.thinning);
                                     QFM_SetEyebrowThickness(e, c.deepening);
                                 },
                                 QFM_Eyebrow};
        QPOINT moved[95];
        for (int i = 0; i < 95; ++i) moved[i] = QPOINT{pts[i].x, pts[i].y + c.lower};
        int32_t rcAlone = 0;
        const render::Frame alone = RenderIn(source, moved, r, nullptr, 32 << 20, &rcAlone);
        ASSERT_EQ(rcAlone, 0);
        EXPECT_FALSE(alone == source) << "the renderer should change the face";
        for (uint32_t workers : {1u, 2u, 4u}) {
            QTHR_POOL* pool = QThr_Create(nullptr, workers);
            ASSERT_NE(pool, nullptr);
            int32_t rc = 0;
            EXPECT_TRUE(RenderIn(source, moved, r, pool, 32 << 20, &rc) == alone) << workers << " workers";
            EXPECT_EQ(rc, 0);
            QThr_Destroy(pool);
        }
    }
}

// The engine's eye and lip masks (what the skin mask cuts out of the face)
// built with the engine's workers: the masks of one thread.
TEST(MakeupBands, FaceMasksOnWorkersGiveTheOneThreadMasks)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT pts[95];
    const testimg::Rgb big = BigPhoto(photo, pts);
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    render::Frame frame(big, 0x23u);
    render::Pool mem(24 << 20);
    render::Engine alone(mem.h, frame, pts, 95);
    QFM_MASK eyes[2], lip, lipstick;
    ASSERT_EQ(QFM_GetEyeMasks(alone.e, &eyes[0], &eyes[1]), 0);
    ASSERT_EQ(QFM_GetLipMask(alone.e, &lip), 0);
    ASSERT_EQ(QFM_GetAdaptiveLipMask(alone.e, &lipstick), 0);  // the ring between the lip curves, feathered
    for (const QFM_MASK* m : {&eyes[0], &eyes[1], &lip, &lipstick}) {
        int64_t set = 0;
        const int32_t w = m->rcMask.right - m->rcMask.left, h = m->rcMask.bottom - m->rcMask.top;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) set += m->pu8Data[(int64_t)y * m->i32Pitch + x] != 0;
        EXPECT_GT(set, 1000) << "a mask of the enlarged face should cover many pixels";
    }
    for (QTHR_POOL* pool : {pools.two, pools.five}) {
        SCOPED_TRACE(testing::Message() << QThr_WorkerCount(pool) << " workers");
        render::Engine banded(mem.h, frame, pts, 95);
        ASSERT_EQ(QFM_SetThreadPool(banded.e, pool), 0);
        QFM_MASK e1, e2, l, ls;
        ASSERT_EQ(QFM_GetEyeMasks(banded.e, &e1, &e2), 0);
        ASSERT_EQ(QFM_GetLipMask(banded.e, &l), 0);
        ASSERT_EQ(QFM_GetAdaptiveLipMask(banded.e, &ls), 0);
        ExpectSameMasks(eyes[0], e1);
        ExpectSameMasks(eyes[1], e2);
        ExpectSameMasks(lip, l);
        ExpectSameMasks(lipstick, ls);
    }
}

// Lipstick on the astronaut's open smile, enlarged, lit and dimmed to a fifth
// (a dark mouth, read through the mean of the pixels about each): the teeth
// guard's sums over the mouth's box and its marking of teeth-like pixels run
// in bands of rows, the patches grown from them on the caller; the lip stop
// under the lower lip runs in bands of columns; the redness and luma the
// corners' means read, in bands of rows of their strip's box. Every pool
// gives the bytes of one thread.
TEST(MakeupBands, LipstickOnAnOpenSmileGivesTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT pts[95];
    const testimg::Rgb lit = BigPhoto(photo, pts);
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    const render::Renderer& lipstick = render::ByName("lipstick");
    for (int divide : {1, 5}) {
        SCOPED_TRACE(testing::Message() << "light divided by " << divide);
        testimg::Rgb rgb = lit;
        for (uint8_t& v : rgb.px) v = (uint8_t)(v / divide);
        const render::Frame source(rgb, 0x23u);
        const render::Frame alone = RenderOne(source, pts, lipstick, nullptr);
        EXPECT_FALSE(alone == source) << "the lipstick should colour the lips";
        EXPECT_TRUE(RenderOne(source, pts, lipstick, pools.two) == alone);
        EXPECT_TRUE(RenderOne(source, pts, lipstick, pools.five) == alone);
    }
}

// The lit smile's teeth cleared after the last patch, in bands of rows: at
// each size the teeth lie across other band edges, and every pool gives the
// bytes of one thread.
TEST(MakeupBands, LipstickTeethClearedInBandsGiveTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    Pools pools;
    ASSERT_NE(pools.five, nullptr);
    const render::Renderer& lipstick = render::ByName("lipstick");
    for (int zoom : {2, 5, 9}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        QPOINT pts[95];
        const render::Frame source(BigFace(photo, pts, zoom), 0x23u);
        const render::Frame alone = RenderOne(source, pts, lipstick, nullptr);
        EXPECT_FALSE(alone == source) << "the lipstick should colour the lips";
        EXPECT_TRUE(RenderOne(source, pts, lipstick, pools.two) == alone);
        EXPECT_TRUE(RenderOne(source, pts, lipstick, pools.five) == alone);
    }
}

// The blush's two cheek masks made at once, each in a pool of its own taken
// from the engine's, and the cheeks tinted at once where their masks lie
// apart: the bytes and the result of one thread for one to five workers, in
// the packed and the half-height chroma layout, in pools with room for both
// cheeks and too small for two (the cheeks in turn, or the step out of memory
// as on one thread), and on a face squeezed sideways so that the two cheeks'
// masks meet (tinted in turn).
TEST(MakeupBands, BlushCheeksAtOnceGiveTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT wide[95], squeezed[95];
    const testimg::Rgb big = BigFace(photo, wide, 8);
    int c0 = 0, c1 = 0;
    for (int i = 0; i < 12; ++i) c0 += wide[39 + i].x, c1 += wide[51 + i].x;
    const int mid = (c0 + c1) / 24, shift = std::abs(c1 - c0) / 12 * 4 / 5;
    for (int i = 0; i < 95; ++i) squeezed[i] = QPOINT{wide[i].x > mid ? wide[i].x - shift : wide[i].x, wide[i].y};
    QTHR_POOL* workers[] = {QThr_Create(nullptr, 1), QThr_Create(nullptr, 2), QThr_Create(nullptr, 3),
                            QThr_Create(nullptr, 5)};
    for (QTHR_POOL* pool : workers) ASSERT_NE(pool, nullptr);
    struct Case {
        const char* what;
        const QPOINT* pts;
        int poolBytes;
    } const cases[] = {
        {"room for both cheeks", wide, 64 << 20}, {"a 12 MiB pool", wide, 12 << 20},
        {"a 3 MiB pool", wide, 3 << 20},          {"a 1 MiB pool", wide, 1 << 20},
        {"cheeks that meet", squeezed, 64 << 20},
    };
    const render::Renderer& blush = render::ByName("blush");
    for (uint32_t code : {0x23u, 0x423u}) {
        const render::Frame source(big, code);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << std::hex << ", layout 0x" << code);
            int32_t rcAlone = 0;
            const render::Frame alone = RenderIn(source, c.pts, blush, nullptr, c.poolBytes, &rcAlone);
            if (c.poolBytes >= (12 << 20)) {
                EXPECT_EQ(rcAlone, 0);
                EXPECT_FALSE(alone == source) << "the blush should colour the cheeks";
            }
            for (QTHR_POOL* pool : workers) {
                int32_t rc = 0;
                EXPECT_TRUE(RenderIn(source, c.pts, blush, pool, c.poolBytes, &rc) == alone);
                EXPECT_EQ(rc, rcAlone);
            }
        }
    }
    for (QTHR_POOL* pool : workers) QThr_Destroy(pool);
}

}  // namespace

namespace {

// Whether (x, y) lies inside the polygon of n points (even-odd rule).
bool InsidePolygon(const QPOINT* p, int n, double x, double y)
{
    bool in = false;
    for (int i = 0, j = n - 1; i < n; j = i++)
        if ((p[i].y > y) != (p[j].y > y) && x < p[j].x + (double)(p[i].x - p[j].x) * (y - p[j].y) / (p[i].y - p[j].y))
            in = !in;
    return in;
}

}  // namespace

// The lit smile at sizes where its teeth make a patch of many thousand
// pixels (grown a run of a row at a time, looked at, its edge found and its
// pixels marked in bands of the patch's pixels, grown into its shade from
// that edge alone), and the same mouth painted in the upper
// lip's colour (shut lips: the opening's hole fill runs
// on a worker while the caller and the other workers read the mouth's box):
// pools of one to five workers give the bytes of one thread.
TEST(MakeupBands, LipstickPatchesAndHoleFillOnWorkersGiveTheOneThreadBytes)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QTHR_POOL* pools[5];
    for (uint32_t n = 1; n <= 5; ++n) ASSERT_NE(pools[n - 1] = QThr_Create(nullptr, n), nullptr);
    const render::Renderer& lipstick = render::ByName("lipstick");
    for (int zoom : {5, 9}) {
        QPOINT pts[95];
        const testimg::Rgb smile = BigFace(photo, pts, zoom);
        testimg::Rgb shut = smile;
        // the whole mouth inside its outer points (75 to 86; 78 the top's
        // middle, 89 the inner top) painted in the upper lip's colour
        const uint8_t* lip = smile.at(pts[89].x, (pts[89].y + pts[78].y) / 2);
        const uint8_t colour[3] = {lip[0], lip[1], lip[2]};
        int painted = 0;
        for (int y = 0; y < shut.h; ++y)
            for (int x = 0; x < shut.w; ++x)
                if (InsidePolygon(pts + 75, 12, x + 0.5, y + 0.5)) std::memcpy(shut.at(x, y), colour, 3), ++painted;
        ASSERT_GT(painted, 1000) << "the smile's opening should be painted over";
        for (const testimg::Rgb* rgb : {&smile, (const testimg::Rgb*)&shut}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << (rgb == &shut ? ", shut" : ", smiling"));
            const render::Frame source(*rgb, 0x23u);
            const render::Frame alone = RenderOne(source, pts, lipstick, nullptr);
            EXPECT_FALSE(alone == source) << "the lipstick should colour the lips";
            for (QTHR_POOL* pool : pools) {
                SCOPED_TRACE(testing::Message() << QThr_WorkerCount(pool) << " workers");
                EXPECT_TRUE(RenderOne(source, pts, lipstick, pool) == alone);
            }
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

// The model lip masks (the plain one the skin mask cuts out, and the one the
// lipstick adapts to the lips' redness) built from the model's lower lip,
// upper lip halves and opening halves, made at once on the workers (the
// output zeroed in the same job), then warped in bands, the adapted mask's
// redness, histogram and gain in bands of rows: on the astronaut's smile (its corners raised: the lips
// parted along the model's gap) and with the upper lip's middle raised high
// over the corners (the lips cut along the corners' line), pools of one to
// five workers give the masks of one thread.
TEST(MakeupBands, ModelLipMasksMadeOnWorkersGiveTheOneThreadMasks)
{
    const render::Photo photo;
    if (!photo.real) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QPOINT smile[95];
    const testimg::Rgb big = BigPhoto(photo, smile);
    // the upper lip's middle (78) raised over the corners (75, 81) by a
    // sixth of the mouth's width: the lips are cut along the corners' line
    QPOINT raised[95];
    std::copy(smile, smile + 95, raised);
    raised[78].y = std::min(smile[75].y, smile[81].y) - (smile[81].x - smile[75].x) / 6;
    QTHR_POOL* pools[5];
    for (uint32_t n = 1; n <= 5; ++n) ASSERT_NE(pools[n - 1] = QThr_Create(nullptr, n), nullptr);
    render::Frame frame(big, 0x23u);
    render::Pool mem(24 << 20);
    for (const QPOINT* pts : {(const QPOINT*)smile, (const QPOINT*)raised}) {
        SCOPED_TRACE(pts == smile ? "the smile" : "the upper lip's middle raised");
        render::Engine alone(mem.h, frame, pts, 95);
        QFM_MASK lip, lipstick;
        ASSERT_EQ(QFM_GetLipMask(alone.e, &lip), 0);
        ASSERT_EQ(QFM_GetAdaptiveLipMask(alone.e, &lipstick), 0);
        int64_t set = 0;
        for (int32_t y = 0; y < lip.rcMask.bottom - lip.rcMask.top; ++y)
            for (int32_t x = 0; x < lip.rcMask.right - lip.rcMask.left; ++x)
                set += lip.pu8Data[(int64_t)y * lip.i32Pitch + x] != 0;
        EXPECT_GT(set, 1000) << "the lip mask of the enlarged face should cover many pixels";
        for (QTHR_POOL* pool : pools) {
            SCOPED_TRACE(testing::Message() << QThr_WorkerCount(pool) << " workers");
            render::Engine banded(mem.h, frame, pts, 95);
            ASSERT_EQ(QFM_SetThreadPool(banded.e, pool), 0);
            QFM_MASK l, ls;
            ASSERT_EQ(QFM_GetLipMask(banded.e, &l), 0);
            ASSERT_EQ(QFM_GetAdaptiveLipMask(banded.e, &ls), 0);
            ExpectSameMasks(lip, l);
            ExpectSameMasks(lipstick, ls);
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}
