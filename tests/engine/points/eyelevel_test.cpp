// Each fitted eye's height read again by the eye cascade about it
// (QFP_EyeHeightsByCascade).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "qfp.h"
#include "scratch_pool.h"
#include "test_photos.h"

namespace {

// The astronaut's photo as a grey picture.
struct GreyPhoto {
    int w = 0, h = 0;
    std::vector<uint8_t> grey;
    explicit GreyPhoto(const enginetest::RgbImage& im) : w(im.w), h(im.h), grey(size_t(im.w) * im.h)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* q = im.at(x, y);
                grey[size_t(y) * w + x] = uint8_t((306 * q[0] + 601 * q[1] + 117 * q[2]) >> 10);
            }
    }
    QSVL_OFFSCREEN Picture()
    {
        QSVL_OFFSCREEN o{};
        o.u32PixelArrayFormat = QSVL_PAF_GRAY;
        o.i32Width = w, o.i32Height = h;
        o.ppu8Plane[0] = grey.data();
        o.pi32Pitch[0] = w;
        return o;
    }
};

// An outline whose eyes' twelve points sit on the astronaut's eyes (corners
// as labelled on the photo, the lids a few pixels above and below the corner
// line), both eyes moved down by `down` pixels; the rest of the outline unused.
std::vector<QPOINT> AstronautEyes(int down)
{
    std::vector<QPOINT> p(95, QPOINT{225, 150});
    const QPOINT corners[2][2] = {{{194, 101}, {213, 104}}, {{237, 105}, {256, 104}}};
    for (int e = 0; e < 2; ++e) {
        const QPOINT a = corners[e][0], b = corners[e][1];
        for (int i = 0; i < 12; ++i) {
            // 0..6 along the upper lid from corner to corner, 6..12 back along the lower one
            const int t = i <= 6 ? i : 12 - i;
            const int lid = i == 0 || i == 6 ? 0 : (i < 6 ? -3 : 3);
            p[39 + 12 * e + i] = QPOINT{a.x + (b.x - a.x) * t / 6, a.y + (b.y - a.y) * t / 6 + lid + down};
        }
    }
    return p;
}

int EyeMiddleY(const std::vector<QPOINT>& p, int first)
{
    return (p[first].y + p[first + 6].y) / 2;
}

TEST(EyeHeightsByCascade, EyesOnTheirOpeningsStayAndEyesFittedLowGoBackUp)
{
    const enginetest::RgbImage im = enginetest::LoadSkimagePhoto("astronaut.png");
    if (im.empty()) GTEST_SKIP() << "astronaut.png";
    GreyPhoto photo(im);
    const QSVL_OFFSCREEN pic = photo.Picture();
    enginetest::ScratchPool pool;
    {
        std::vector<QPOINT> p = AstronautEyes(0);
        const std::vector<QPOINT> before = p;
        EXPECT_LE(QFP_EyeHeightsByCascade(pool.h, &pic, p.data()), 2);
        for (int i = 39; i < 63; ++i) EXPECT_LE(std::abs(p[i].y - before[i].y), 2) << i;
    }
    // both eyes 5 pixels (0.12 eye distances) low: each goes part of the way back, never further down
    std::vector<QPOINT> p = AstronautEyes(5);
    const std::vector<QPOINT> before = p;
    EXPECT_GE(QFP_EyeHeightsByCascade(pool.h, &pic, p.data()), 1);
    for (int first : {39, 51}) {
        SCOPED_TRACE(first);
        EXPECT_LT(EyeMiddleY(p, first), EyeMiddleY(before, first));
        EXPECT_GE(EyeMiddleY(p, first), EyeMiddleY(before, first) - 5);
        // the eye moves whole: its shape stays
        for (int i = first; i < first + 12; ++i) EXPECT_EQ(p[i].y - before[i].y, p[first].y - before[first].y) << i;
    }
    for (int i = 0; i < 39; ++i) EXPECT_EQ(p[i].y, before[i].y) << i;
}

TEST(EyeHeightsByCascade, BadArgumentsAndEyesTooCloseMoveNothing)
{
    std::vector<uint8_t> grey(64 * 64, 128);
    QSVL_OFFSCREEN pic{};
    pic.u32PixelArrayFormat = QSVL_PAF_GRAY;
    pic.i32Width = pic.i32Height = 64;
    pic.ppu8Plane[0] = grey.data();
    pic.pi32Pitch[0] = 64;
    QSVL_OFFSCREEN rgb = pic;
    rgb.u32PixelArrayFormat = QSVL_PAF_RGB24;
    enginetest::ScratchPool pool;
    std::vector<QPOINT> close(95, QPOINT{32, 32});
    close[51] = close[57] = QPOINT{40, 32};  // eyes 8 pixels apart
    std::vector<QPOINT> wide(95, QPOINT{32, 32});
    wide[39] = wide[45] = QPOINT{12, 30}, wide[51] = wide[57] = QPOINT{52, 30};
    struct Case {
        const char* name;
        QMEM_HANDLE mem;
        const QSVL_OFFSCREEN* image;
        std::vector<QPOINT>* outline;
    } cases[] = {
        {"no memory handle", nullptr, &pic, &wide}, {"no picture", pool.h, nullptr, &wide},
        {"no outline", pool.h, &pic, nullptr},      {"other format", pool.h, &rgb, &wide},
        {"eyes too close", pool.h, &pic, &close},   {"a flat picture", pool.h, &pic, &wide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QPOINT> before = c.outline ? *c.outline : std::vector<QPOINT>{};
        EXPECT_EQ(QFP_EyeHeightsByCascade(c.mem, c.image, c.outline ? c.outline->data() : nullptr), 0);
        if (c.outline) {
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ((*c.outline)[i].x, before[i].x) << i;
                EXPECT_EQ((*c.outline)[i].y, before[i].y) << i;
            }
        }
    }
}

}  // namespace
