// The makeup blends with their rows cut into bands on a worker pool write the
// bytes of the same blend on the caller's thread alone: every luma-chroma and
// three-byte layout (chroma shared by pairs of columns, by pairs of rows, or
// not at all), every blend mode, masks starting on odd rows and running past
// the image; and the shaded colour with its histogram.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "makeup/internal/qfm_draw.h"
#include "qthr.h"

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

}  // namespace
