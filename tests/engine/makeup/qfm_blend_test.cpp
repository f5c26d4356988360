// Colour blend through a mask: untouched pixels, the formulas of each mode
// and the layouts that are left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_masks.h"
#include "makeup/internal/qfm_math.h"
#include "qfm_makeup.h"

namespace {

// Test picture whose pixels depend only on format and size. Building a second Image with the same
// arguments therefore gives the "before" picture to compare a blended one against. The struct owns
// the planes from QFM_AllocImage until its destructor.
struct Image {
    QSVL_OFFSCREEN d{};
    std::vector<uint8_t> keep;
    explicit Image(uint32_t code, int w = 16, int h = 8)
    {
        EXPECT_EQ(QFM_AllocImage(nullptr, &d, code, w, h), 0);
        uint32_t s = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each run
                // and platform.
                s = s * 1103515245u + 12345u;
                // The top byte is luma in 60..209, then chroma in 100..149 and 120..159. Staying
                // away from 0 and 255 leaves a blend room to move a value either way.
                QFM_SetPixel(&d, x, y,
                             (60 + (s >> 8) % 150) << 16 | (100 + (s >> 16) % 50) << 8 | (120 + (s >> 20) % 40));
            }
        keep = Bytes();
    }
    ~Image() { QFM_FreeImage(nullptr, &d); }
    // Copies the whole pixel block, row padding included. It relies on the planes lying in one
    // block in ascending order, because the last plane present sets the end offset measured from
    // plane 0.
    std::vector<uint8_t> Bytes() const
    {
        size_t n = 0;
        for (int i = 0; i < 4; ++i)
            if (d.ppu8Plane[i]) {
                const uint32_t c = d.u32PixelArrayFormat;
                // The 4:2:0 layouts store one chroma row for two luma rows, rounded up for odd
                // heights; 8 luma rows give 4 chroma rows.
                const bool half = i > 0 && (c == QFM_FMT_P420 || c == QFM_FMT_NV12 || c == QFM_FMT_NV21);
                n = (size_t)(d.ppu8Plane[i] - d.ppu8Plane[0]) +
                    (size_t)d.pi32Pitch[i] * (half ? (d.i32Height + 1) / 2 : d.i32Height);
            }
        return std::vector<uint8_t>(d.ppu8Plane[0], d.ppu8Plane[0] + n);
    }
};

struct Mask {
    std::vector<uint8_t> px;
    QFM_MASK m{};
    Mask(QRECT r, uint8_t v)
    {
        m.rcMask = r;
        // Rows are padded to a multiple of 4 bytes: a width of 6 gives a pitch of 8, a width of 2
        // gives 4.
        m.i32Pitch = ((r.right - r.left) + 3) & ~3;
        px.assign((size_t)m.i32Pitch * (r.bottom - r.top), v);
        // The mask points into px, so px must not be resized after this.
        m.pu8Data = px.data();
    }
    // Takes image coordinates, not mask ones, and checks no bounds: the point must lie inside
    // rcMask.
    void Set(int x, int y, uint8_t v) { px[(size_t)(y - m.rcMask.top) * m.i32Pitch + (x - m.rcMask.left)] = v; }
};

TEST(MakeupBlend, MaskZeroPixelsStayUnchanged)
{
    struct Case {
        uint32_t code;
        int mode;
    };
    const Case cases[] = {{QFM_FMT_YUYV, 0x10},  {QFM_FMT_YUYV, 0x20}, {QFM_FMT_YUYV, 0x30},    {QFM_FMT_YUYV, 0x50},
                          {QFM_FMT_YUYV, 5},     {QFM_FMT_YUYV, 0},    {QFM_FMT_YUYV, 2},       {QFM_FMT_YVYU2, 0x10},
                          {QFM_FMT_YVYU2, 0x30}, {QFM_FMT_P422, 0x10}, {QFM_FMT_SP422, 0x30},   {QFM_FMT_P444, 0x10},
                          {QFM_FMT_P444, 0x30},  {QFM_FMT_P444, 4},    {QFM_FMT_MODEL24, 0x10}, {QFM_FMT_MODEL24, 0x20},
                          {QFM_FMT_UYVY, 0x20}};
    for (const Case& c : cases) {
        Image im(c.code);
        Mask mk({0, 0, 16, 8}, 0);
        // The block covers columns 8 to 11, whole even pairs. If it began at 9, the chroma shared
        // by pixels 8 and 9 would change pixel 8 too, although its mask is 0.
        for (int y = 2; y < 6; ++y)
            for (int x = 8; x < 12; ++x) mk.Set(x, y, 200);
        QFM_BlendColorThroughMask(&im.d, &mk.m, 0x3050C0, 200, c.mode);
        Image ref(c.code);
        int changedInside = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 8 && x < 12 && y >= 2 && y < 6;
                const uint32_t now = QFM_GetPixel(&im.d, x, y), was = QFM_GetPixel(&ref.d, x, y);
                if (!inside)
                    EXPECT_EQ(now, was) << std::hex << c.code << " mode " << c.mode << " at " << x << "," << y;
                else
                    changedInside += now != was;
            }
        // Without this check a blend that draws nothing would pass the comparison above.
        EXPECT_GT(changedInside, 0) << std::hex << c.code << " mode " << c.mode;
    }
}

TEST(MakeupBlend, MultiplyPairMatchesFormula)
{
    struct Case {
        int y0, y1, cb, cr, m0, m1, w, colour;
    };
    const Case cases[] = {{100, 120, 110, 150, 255, 255, 256, 0x2040C0},
                          {30, 200, 128, 128, 100, 20, 128, 0xFFFFFF},
                          {250, 240, 90, 170, 2, 0, 200, 0x000000}};
    for (const Case& c : cases) {
        // two identical rows: the kernels work on whole pairs of rows and columns
        uint8_t px[8] = {(uint8_t)c.y0, (uint8_t)c.cb, (uint8_t)c.y1, (uint8_t)c.cr,
                         (uint8_t)c.y0, (uint8_t)c.cb, (uint8_t)c.y1, (uint8_t)c.cr};
        QSVL_OFFSCREEN d{};
        d.u32PixelArrayFormat = QFM_FMT_YUYV;
        d.i32Width = 2;
        d.i32Height = 2;
        d.ppu8Plane[0] = px;
        d.pi32Pitch[0] = 4;
        Mask mk({0, 0, 2, 2}, 0);
        for (int r = 0; r < 2; ++r) {
            mk.Set(0, r, (uint8_t)c.m0);
            mk.Set(1, r, (uint8_t)c.m1);
        }
        QFM_BlendColorThroughMask(&d, &mk.m, c.colour, c.w, 0x10);
        // Red is the low byte of the colour: 0x2040C0 means R = 192, G = 64, B = 32.
        const int64_t R = c.colour & 0xFF, G = c.colour >> 8 & 0xFF, B = c.colour >> 16 & 0xFF;
        // The luma factors for white add up to 32766 * 255, just under 2^23, so after the shift by
        // 23 white leaves luma nearly as it was.
        const int64_t Kyy = 9797 * R + 19234 * G + 3735 * B, Kyr = 11169 * R - 11175 * G, Kyb = 7590 * B - 7578 * G;
        const int64_t cb = c.cb - 128, cr = c.cr - 128;
        auto clamp = [](int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
        // Mixes by mask, then by weight, both out of 256, hence the final shift by 16. In the
        // first case Y = 100 gives T = 42, and (42 * 255 + 100) / 256 stays 42. A mask of 0
        // returns Y exactly at any weight.
        auto luma = [&](int64_t Y, int64_t m) {
            int64_t T = (Y * Kyy + cr * Kyr + cb * Kyb) >> 23;
            return clamp(((T * m + (256 - m) * Y) * c.w + (int64_t)(256 - c.w) * 256 * Y) >> 16);
        };
        // Both pixels share one chroma pair, so it is computed from the mean luma and mean mask,
        // rounded down: masks 100 and 20 give 60.
        const int64_t Ym = (c.y0 + c.y1) / 2, mm = (c.m0 + c.m1) / 2;
        const int64_t TCb =
            (cr * (5502 * G - 5491 * R) + Ym * (14286 * B - 9469 * G - 4816 * R) + cb * (3731 * G + 29030 * B)) >> 23;
        const int64_t TCr =
            (cr * (9804 * G + 22973 * R) + Ym * (20152 * R - 16875 * G - 3276 * B) + cb * (6648 * G - 6658 * B)) >> 23;
        EXPECT_EQ(px[0], luma(c.y0, c.m0));
        EXPECT_EQ(px[2], luma(c.y1, c.m1));
        // Chroma is mixed as a signed offset from 128, so 128 is added back before clamping to a
        // byte.
        EXPECT_EQ(px[1], clamp((((TCb * mm + (256 - mm) * cb) * c.w + (int64_t)(256 - c.w) * 256 * cb) >> 16) + 128));
        EXPECT_EQ(px[3], clamp((((TCr * mm + (256 - mm) * cr) * c.w + (int64_t)(256 - c.w) * 256 * cr) >> 16) + 128));
    }
}

TEST(MakeupBlend, FlagModeFormulas)
{
    // flag mode 0, weight 256, mask 255: a = 255, Y = round(Y + 255 Yc)
    uint8_t px[4] = {100, 110, 160, 150};
    QSVL_OFFSCREEN d{};
    d.u32PixelArrayFormat = QFM_FMT_YUYV;
    d.i32Width = 2;
    d.i32Height = 1;
    d.ppu8Plane[0] = px;
    d.pi32Pitch[0] = 4;
    Mask mk({0, 0, 2, 1}, 255);
    // The second pixel is masked out, so its luma must stay at 160 while the chroma it shares
    // still moves.
    mk.Set(1, 0, 0);
    const uint32_t c = QFM_ColorToYCbCr(0x7D6EED);
    const int Yc = c >> 16 & 0xFF, Cbc = c >> 8 & 0xFF, Crc = c & 0xFF;
    QFM_BlendColorThroughMask(&d, &mk.m, 0x7D6EED, 256, 0);
    // Even at full mask and weight 1/256 of the old luma remains; the added 128 rounds to nearest.
    EXPECT_EQ(px[0], (1 * 100 + 255 * Yc + 128) / 256);
    EXPECT_EQ(px[2], 160);
    // the pair's shared chroma is blended once, by the pair's mean share (255 + 0 + 1) / 2
    EXPECT_EQ(px[1], (128 * 110 + 128 * Cbc + 128) / 256);
    EXPECT_EQ(px[3], (128 * 150 + 128 * Crc + 128) / 256);

    // flag mode 5 with a mask of only 0 and 1 draws nothing; weight 0 draws nothing
    uint8_t q[4] = {100, 110, 160, 150}, q0[4];
    std::memcpy(q0, q, 4);
    d.ppu8Plane[0] = q;
    Mask low({0, 0, 2, 1}, 1);
    QFM_BlendColorThroughMask(&d, &low.m, 0x7D6EED, 256, 5);
    EXPECT_EQ(std::memcmp(q, q0, 4), 0);
    // This mask still holds 255 at the first pixel, so only the zero weight can keep q unchanged.
    QFM_BlendColorThroughMask(&d, &mk.m, 0x7D6EED, 0, 0);
    EXPECT_EQ(std::memcmp(q, q0, 4), 0);
}

TEST(MakeupBlend, LayoutsLeftAlone)
{
    struct Case {
        uint32_t code;
        int mode;
    };
    // Support depends on layout and mode together: QFM_FMT_MODEL24 is left alone in modes 5 and
    // 0x50, yet the first test expects it to change in 0x10 and 0x20.
    const Case cases[] = {{QFM_FMT_P420, 0x20},    {QFM_FMT_NV12, 0x40}, {QFM_FMT_MODEL24, 5},
                          {QFM_FMT_MODEL24, 0x50}, {QFM_FMT_GRAY, 0x10}, {0x501, 0x10}};
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(16 * 8 * 4, 77);
        QSVL_OFFSCREEN d{};
        // This format code is set up by hand over a plain buffer. The image spans 32 * 8 = 256 of
        // its 512 bytes, so the check also catches writes past the end.
        if (c.code == 0x501) {
            d.u32PixelArrayFormat = 0x501;
            d.i32Width = 16;
            d.i32Height = 8;
            d.ppu8Plane[0] = buf.data();
            d.pi32Pitch[0] = 32;
            Mask mk({0, 0, 16, 8}, 255);
            QFM_BlendColorThroughMask(&d, &mk.m, 0xFF, 256, c.mode);
            EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t v) { return v == 77; }));
            continue;
        }
        Image im(c.code);
        Mask mk({0, 0, 16, 8}, 255);
        // Full mask and full weight make any drawing show up in the byte comparison.
        QFM_BlendColorThroughMask(&im.d, &mk.m, 0x2040C0, 256, c.mode);
        EXPECT_EQ(im.Bytes(), im.keep) << std::hex << c.code << " mode " << c.mode;
    }
    // null arguments do nothing
    QFM_BlendColorThroughMask(nullptr, nullptr, 0, 0, 0);
}

TEST(MakeupBlend, OddLeftStartsAtNextEvenColumn)
{
    Image im(QFM_FMT_YUYV);
    // The right edge is exclusive, so the mask covers columns 3 to 8 and only the pairs 4-5 and
    // 6-7 lie wholly inside.
    Mask mk({3, 0, 9, 8}, 255);
    QFM_BlendColorThroughMask(&im.d, &mk.m, 0x000000, 256, 0x10);
    Image ref(QFM_FMT_YUYV);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(QFM_GetPixel(&im.d, 3, y), QFM_GetPixel(&ref.d, 3, y));
        // Multiplying by black at full strength takes luma to 0, while the picture starts at 60 or
        // more, so a drawn pixel is sure to differ.
        EXPECT_NE(QFM_GetPixel(&im.d, 4, y) >> 16, QFM_GetPixel(&ref.d, 4, y) >> 16);
        // Column 8 is under the mask, but its partner 9 is not, so the pair is left undrawn.
        EXPECT_EQ(QFM_GetPixel(&im.d, 8, y), QFM_GetPixel(&ref.d, 8, y));
    }
}

}  // namespace
