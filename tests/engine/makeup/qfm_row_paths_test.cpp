// The row kernels of the makeup drawing give the bytes of the plain paths
// they replace: the box mean against the integral-image sums, the packed
// pair kernel of the shaded colour against the per-pixel path on the same
// pixels in another pair layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "makeup/internal/qfm_draw.h"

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
        bool inPlace;
    };
    const Case cases[] = {{8, 8, 2, 8, true},     {8, 8, 3, 8, false},     {40, 40, 20, 40, true},
                          {37, 23, 23, 41, true}, {64, 50, 16, 64, false}, {101, 77, 63, 104, true},
                          {9, 30, 9, 12, false},  {30, 9, 1, 30, true},    {5, 5, 5, 5, true}};
    uint32_t s = 7;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " window " << k.c);
        std::vector<uint8_t> src((size_t)k.pitch * k.h);
        for (uint8_t& v : src) v = (Next(s) % 3 == 0) ? 0 : (uint8_t)Next(s);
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

}  // namespace
