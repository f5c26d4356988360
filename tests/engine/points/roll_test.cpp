// The eye line read from the picture around a fitted outline's eyes
// (QFP_EyeLineTurn).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qfp.h"

namespace {

// A patch of the drawn face: an ellipse in the level face's frame, in face
// sides from its middle, of one grey level.
struct Blob {
    double x, y, rx, ry;
    uint8_t v;
};

// A drawn face (light oval, dark eyes with irises, brows, a mouth line, and
// any `extra` patches drawn over them) whose head is turned by `roll` degrees
// (clockwise on the screen) about the face's middle, in a grey picture `side`
// pixels square; the face is half as wide.
struct RolledFace {
    int side;
    double roll;
    std::vector<uint8_t> grey;
    double cx, cy, s;  // the face's middle and side

    RolledFace(int side_, double roll_, const std::vector<Blob>& extra = {})
        : side(side_), roll(roll_), grey(size_t(side_) * side_, 60)
    {
        cx = cy = side / 2.0;
        s = side / 2.0;
        const double a = roll * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
        std::vector<Blob> blobs = {{0, 0.05, 0.45, 0.55, 200},     {-0.2, -0.12, 0.09, 0.025, 70},
                                   {0.2, -0.12, 0.09, 0.025, 70},  {-0.2, -0.12, 0.025, 0.025, 30},
                                   {0.2, -0.12, 0.025, 0.025, 30}, {-0.2, -0.23, 0.11, 0.015, 150},
                                   {0.2, -0.23, 0.11, 0.015, 150}, {0, 0.28, 0.16, 0.02, 50}};
        blobs.insert(blobs.end(), extra.begin(), extra.end());
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // the pixel turned back into the level face's frame
                const double dx = x - cx, dy = y - cy;
                const double u = (c * dx + sn * dy) / s, v = (-sn * dx + c * dy) / s;
                for (const Blob& b : blobs) {
                    const double p = (u - b.x) / b.rx, q = (v - b.y) / b.ry;
                    if (p * p + q * q <= 1) grey[size_t(y) * side + x] = b.v;
                }
            }
    }

    QSVL_OFFSCREEN Picture()
    {
        QSVL_OFFSCREEN o{};
        o.u32PixelArrayFormat = QSVL_PAF_GRAY;
        o.i32Width = o.i32Height = side;
        o.ppu8Plane[0] = grey.data();
        o.pi32Pitch[0] = side;
        return o;
    }

    // An outline whose eyes lie level through the turned eyes' middle, each
    // eye's corners `apart` face sides from its middle, the eyes' middles
    // `spread` face sides from the face's axis (the rest of the outline unused).
    std::vector<QPOINT> LevelEyes(double apart = 0.09, double spread = 0.2) const
    {
        const double a = roll * M_PI / 180.0;
        // the turned eyes' middle: (0, -0.12) of the level face turned by the roll
        const double mx = cx + 0.12 * s * std::sin(a), my = cy - 0.12 * s * std::cos(a);
        std::vector<QPOINT> p(95, QPOINT{int32_t(cx), int32_t(cy)});
        auto at = [&](double u) { return QPOINT{int32_t(std::lround(mx + u * s)), int32_t(std::lround(my))}; };
        p[39] = at(-spread - apart), p[45] = at(-spread + apart);
        p[51] = at(spread - apart), p[57] = at(spread + apart);
        return p;
    }
};

}  // namespace

// A head turned against a fitted eye line that lies level reads as turned by
// as much, either way, to within a degree; a level head reads level.
TEST(EyeLineTurn, ReadsTheHeadsTurnAgainstALevelFit)
{
    for (double roll : {-10.0, -6.0, -3.0, 0.0, 3.0, 6.0, 10.0}) {
        RolledFace face(400, roll);
        QSVL_OFFSCREEN pic = face.Picture();
        const std::vector<QPOINT> outline = face.LevelEyes();
        double turn = 99, match = -2;
        ASSERT_EQ(QFP_EyeLineTurn(&pic, outline.data(), &turn, &match), QFACE_OK) << roll;
        EXPECT_NEAR(turn, roll, 1.0) << roll;
        EXPECT_GT(match, 0.9) << roll;
    }
}

// The eyes fitted apart from where they lie (both a little out, the left eye
// short of its middle) still read the head's turn: the bands are matched, not
// the fitted points.
TEST(EyeLineTurn, ReadsTheTurnWithEyesFittedOffTheirMiddles)
{
    RolledFace face(400, 7.0);
    QSVL_OFFSCREEN pic = face.Picture();
    std::vector<QPOINT> outline = face.LevelEyes(0.08, 0.23);
    outline[39].x += 6, outline[45].x += 6;
    double turn = 0, match = 0;
    ASSERT_EQ(QFP_EyeLineTurn(&pic, outline.data(), &turn, &match), QFACE_OK);
    EXPECT_NEAR(turn, 7.0, 1.5);
}

// A YUYV picture reads as its luma does.
TEST(EyeLineTurn, ReadsYuyvAsItsLuma)
{
    RolledFace face(400, -5.0);
    std::vector<uint8_t> yuyv(size_t(face.side) * face.side * 2, 128);
    for (size_t i = 0; i < face.grey.size(); ++i) yuyv[2 * i] = face.grey[i];
    QSVL_OFFSCREEN pic = face.Picture();
    pic.u32PixelArrayFormat = QSVL_PAF_YUYV;
    pic.ppu8Plane[0] = yuyv.data();
    pic.pi32Pitch[0] = 2 * face.side;
    const std::vector<QPOINT> outline = face.LevelEyes();
    double turn = 0, match = 0, greyTurn = 0, greyMatch = 0;
    ASSERT_EQ(QFP_EyeLineTurn(&pic, outline.data(), &turn, &match), QFACE_OK);
    QSVL_OFFSCREEN grey = face.Picture();
    ASSERT_EQ(QFP_EyeLineTurn(&grey, outline.data(), &greyTurn, &greyMatch), QFACE_OK);
    EXPECT_DOUBLE_EQ(turn, greyTurn);
    EXPECT_DOUBLE_EQ(match, greyMatch);
}

// Nothing to read: a flat picture, eyes a few pixels apart, and bad
// arguments; a head turned further than the bands slide is refused or reads
// as a poor match.
TEST(EyeLineTurn, RefusesWhatItCannotRead)
{
    RolledFace face(400, 0.0);
    QSVL_OFFSCREEN pic = face.Picture();
    std::vector<QPOINT> outline = face.LevelEyes();
    double turn = 0, match = 0;
    std::vector<uint8_t> flat(face.grey.size(), 128);
    QSVL_OFFSCREEN flatPic = pic;
    flatPic.ppu8Plane[0] = flat.data();
    EXPECT_EQ(QFP_EyeLineTurn(&flatPic, outline.data(), &turn, &match), QFACE_MISSING);
    std::vector<QPOINT> close = outline;
    close[51] = close[39], close[57] = close[45];
    close[57].x += 3;
    EXPECT_EQ(QFP_EyeLineTurn(&pic, close.data(), &turn, &match), QFACE_MISSING);
    RolledFace steep(400, 25.0);
    QSVL_OFFSCREEN steepPic = steep.Picture();
    const std::vector<QPOINT> steepEyes = steep.LevelEyes();
    match = 1;
    const int32_t steepRead = QFP_EyeLineTurn(&steepPic, steepEyes.data(), &turn, &match);
    EXPECT_TRUE(steepRead == QFACE_MISSING || match < 0.5) << turn << " " << match;
    EXPECT_EQ(QFP_EyeLineTurn(nullptr, outline.data(), &turn, &match), QFACE_BAD_ARG);
    EXPECT_EQ(QFP_EyeLineTurn(&pic, nullptr, &turn, &match), QFACE_BAD_ARG);
    EXPECT_EQ(QFP_EyeLineTurn(&pic, outline.data(), nullptr, &match), QFACE_BAD_ARG);
    QSVL_OFFSCREEN rgb = pic;
    rgb.u32PixelArrayFormat = QSVL_PAF_RGB24;
    EXPECT_EQ(QFP_EyeLineTurn(&rgb, outline.data(), &turn, &match), QFACE_BAD_ARG);
}

// Dark lenses over the eyes: the bands read the lenses' rims, not the eyes,
// and glasses sitting askew on a level head (the right lens lower) or lenses
// cut unlike each other match at a confident but wrong slide. The turn is not
// read behind them, on a level head or a turned one; dark eye shadow on the
// lids alone, with the lids and cheeks under the eyes light, still reads.
TEST(EyeLineTurn, ReadsNoTurnBehindDarkLenses)
{
    struct Case {
        const char* name;
        double roll, rightLower;  // the right lens this many face sides lower
    };
    for (const Case& c : {Case{"level, askew", 0.0, 0.035}, Case{"level, straight", 0.0, 0.0},
                          Case{"turned, askew", -7.0, 0.03}, Case{"turned, straight", 8.0, 0.0}}) {
        RolledFace face(400, c.roll,
                        {{-0.2, -0.1, 0.15, 0.09, 45},
                         {0.2, -0.1 + c.rightLower, 0.15, 0.09, 45},
                         {0.17, -0.07 + c.rightLower, 0.05, 0.012, 75}});  // a glint on the right lens
        QSVL_OFFSCREEN pic = face.Picture();
        const std::vector<QPOINT> outline = face.LevelEyes();
        double turn = 99, match = -2;
        EXPECT_EQ(QFP_EyeLineTurn(&pic, outline.data(), &turn, &match), QFACE_MISSING)
            << c.name << ": turn " << turn << " match " << match;
    }
    RolledFace shadowed(400, 6.0, {{-0.2, -0.175, 0.12, 0.03, 90}, {0.2, -0.175, 0.12, 0.03, 90}});
    QSVL_OFFSCREEN pic = shadowed.Picture();
    const std::vector<QPOINT> outline = shadowed.LevelEyes();
    double turn = 0, match = 0;
    ASSERT_EQ(QFP_EyeLineTurn(&pic, outline.data(), &turn, &match), QFACE_OK);
    EXPECT_NEAR(turn, 6.0, 1.0);
}
