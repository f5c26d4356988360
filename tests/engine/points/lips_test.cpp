// The lip trees: a hand-made table whose one tree's answer is known, tables
// that do not hold together, and the built-in table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "points/internal/qfp_stage.h"

namespace {

constexpr int kSplits = 15, kLeaves = 16, kDims = 40;

struct Bytes {
    std::vector<uint8_t> b;
    void u32(uint32_t v)
    {
        for (int k = 0; k < 4; ++k) b.push_back((uint8_t)(v >> (8 * k)));
    }
    void f32(float f)
    {
        uint32_t u;
        memcpy(&u, &f, 4);
        u32(u);
    }
    void u16(uint32_t v)
    {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    }
};

// One level of two features beside point 0 (a quarter eye distance before and
// after it along the eye line) and one tree asking at every node whether the
// first is brighter: all the way right moves every point a tenth of an eye
// distance along the eye line, all the way left as far back.
Bytes OneTree()
{
    Bytes t;
    t.b = {'L', 'I', 'P', 'T'};
    t.u32(1);   // version
    t.u32(1);   // levels
    t.u32(20);  // points
    t.u32(4);   // depth
    const float scale = 0.1f / 1000;
    t.f32(scale);
    t.u32(2);  // features
    t.u32(1);  // trees
    for (float dx : {-0.25f, 0.25f}) {
        t.b.push_back(0);
        t.f32(dx);
        t.f32(0);
    }
    for (int n = 0; n < kSplits; ++n) {
        t.u16(0);
        t.u16(1);
        t.f32(0);
    }
    for (int leaf = 0; leaf < kLeaves; ++leaf)
        for (int k = 0; k < kDims; ++k)
            t.u16((uint16_t)(int16_t)(k % 2 ? 0 : leaf == 15 ? 1000 : leaf == 0 ? -1000 : 0));
    return t;
}

struct Grey {
    std::vector<uint8_t> px;
    std::vector<uint8_t*> rows;
    QFP_GRAYIMAGE img;
    // 200 x 200, bright where bright(x, y)
    template <class F> explicit Grey(F bright) : px(200 * 200), rows(200)
    {
        for (int y = 0; y < 200; ++y) {
            rows[y] = &px[(size_t)y * 200];
            for (int x = 0; x < 200; ++x) rows[y][x] = bright(x, y) ? 200 : 50;
        }
        img = {200, 200, rows.data()};
    }
};

TEST(LipTrees, OneTreeMovesThePointsAlongTheEyeLine)
{
    const Bytes t = OneTree();
    struct Case {
        const char* name;
        float eyes[4];
        bool leftOrTopBright, vertical;
        float mx, my;  // the move of every point, pixels
    } cases[] = {
        {"level eyes, bright before point 0", {50, 50, 150, 50}, true, false, 10, 0},
        {"level eyes, dark before point 0", {50, 50, 150, 50}, false, false, -10, 0},
        // the eye line down the image: along it is down
        {"eye line downwards, bright above", {50, 50, 50, 150}, true, true, 0, 10},
        {"eye line downwards, dark above", {50, 50, 50, 150}, false, true, 0, -10},
    };
    for (const Case& c : cases) {
        const Grey g([&](int x, int y) { return (c.vertical ? y < 100 : x < 100) == c.leftOrTopBright; });
        float mouth[40];
        for (int i = 0; i < 20; ++i) mouth[2 * i] = 100, mouth[2 * i + 1] = 100;
        ASSERT_EQ(QFP_RefineLipsWith(t.b.data(), (uint32_t)t.b.size(), &g.img, c.eyes, mouth), 1) << c.name;
        for (int i = 0; i < 20; ++i) {
            EXPECT_NEAR(mouth[2 * i], 100 + c.mx, 0.01) << c.name << ", point " << i;
            EXPECT_NEAR(mouth[2 * i + 1], 100 + c.my, 0.01) << c.name << ", point " << i;
        }
    }
}

TEST(LipTrees, ATableThatDoesNotHoldTogetherMovesNothing)
{
    const Bytes good = OneTree();
    const size_t features = 24 + 8, split0 = features + 2 * 9;
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&, size_t, size_t);
    } cases[] = {
        {"another magic", [](std::vector<uint8_t>& b, size_t, size_t) { b[0] = 'X'; }},
        {"another version", [](std::vector<uint8_t>& b, size_t, size_t) { b[4] = 2; }},
        {"one byte short", [](std::vector<uint8_t>& b, size_t, size_t) { b.pop_back(); }},
        {"one byte more", [](std::vector<uint8_t>& b, size_t, size_t) { b.push_back(0); }},
        {"a level more than it holds", [](std::vector<uint8_t>& b, size_t, size_t) { b[8] = 2; }},
        {"a split reading a feature past the level's", [](std::vector<uint8_t>& b, size_t, size_t s) { b[s] = 2; }},
        {"an anchor past the 20 points", [](std::vector<uint8_t>& b, size_t f, size_t) { b[f] = 20; }},
        {"an offset that is not a number",
         [](std::vector<uint8_t>& b, size_t f, size_t) {
             const float nan = std::nanf("");
             memcpy(&b[f + 1], &nan, 4);
         }},
        {"no features", [](std::vector<uint8_t>& b, size_t f, size_t) { memset(&b[f - 8], 0, 4); }},
    };
    const Grey g([](int x, int) { return x < 100; });
    const float eyes[4] = {50, 50, 150, 50};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good.b;
        c.spoil(b, features, split0);
        float mouth[40];
        for (int i = 0; i < 40; ++i) mouth[i] = 100;
        EXPECT_EQ(QFP_RefineLipsWith(b.data(), (uint32_t)b.size(), &g.img, eyes, mouth), 0) << c.name;
        for (int i = 0; i < 40; ++i) EXPECT_EQ(mouth[i], 100) << c.name;
    }
    // eyes closer than 4 pixels give no frame
    float mouth[40] = {};
    const float close[4] = {50, 50, 52, 50};
    EXPECT_EQ(QFP_RefineLipsWith(good.b.data(), (uint32_t)good.b.size(), &g.img, close, mouth), 0);
}

// The table compiled into the engine holds together and moves the points
// (a broken or missing file would leave every fit's lips to the searches).
TEST(LipTrees, TheBuiltInTableIsUsed)
{
    const Grey g([](int x, int y) { return (x / 7 + y / 5) % 3 == 0; });
    const float eyes[4] = {70, 60, 130, 60};
    float mouth[40], before[40];
    for (int i = 0; i < 20; ++i) {
        const float a = 6.2832f * (float)i / 20;
        mouth[2 * i] = 100 + 25 * std::cos(a);
        mouth[2 * i + 1] = 130 + 8 * std::sin(a);
    }
    memcpy(before, mouth, sizeof(mouth));
    ASSERT_EQ(QFP_RefineLips(&g.img, eyes, mouth), 1);
    EXPECT_NE(memcmp(before, mouth, sizeof(mouth)), 0);
    for (float v : mouth) EXPECT_TRUE(std::isfinite(v));
}

// One tree whose every leaf moves every point by dy eye distances down the face
// and dx along the eye line.
Bytes ShiftTree(float dy, float dx = 0.0f)
{
    Bytes t;
    t.b = {'L', 'I', 'P', 'T'};
    t.u32(1);   // version
    t.u32(1);   // levels
    t.u32(20);  // points
    t.u32(4);   // depth
    const float scale = 0.001f;
    t.f32(scale);
    t.u32(2);  // features
    t.u32(1);  // trees
    for (float dx : {-0.25f, 0.25f}) {
        t.b.push_back(0);
        t.f32(dx);
        t.f32(0);
    }
    for (int n = 0; n < kSplits; ++n) {
        t.u16(0);
        t.u16(1);
        t.f32(0);
    }
    for (int leaf = 0; leaf < kLeaves; ++leaf)
        for (int k = 0; k < kDims; ++k) t.u16((uint16_t)(int16_t)std::lround((k % 2 ? dy : dx) / scale));
    return t;
}

// Lip point i (outline point 75 + i) of a mouth 50 pixels wide about its
// middle: the outer lips from the image-left corner over the upper lip and
// back under the lower, then the inner lips the same way.
void lipPoint(int i, float* x, float* y)
{
    const bool outer = i < 12;
    const float a = 6.2832f * (float)(outer ? i : i - 12) / (outer ? 12 : 8);
    *x = -(outer ? 25.0f : 15.0f) * std::cos(a);
    *y = -(outer ? 8.0f : 2.0f) * std::sin(a);
}

// A mouth whose upper lip's middle (outline point 78) lies `depth` eye
// distances under the eyes' middle of kEyes.
constexpr float kEyes[4] = {70, 60, 130, 60};
struct Mouth {
    float p[40];
    explicit Mouth(float depth)
    {
        for (int i = 0; i < 20; ++i) {
            lipPoint(i, &p[2 * i], &p[2 * i + 1]);
            p[2 * i] += 100;
        }
        const float dy = 60 + 60 * depth - p[7];
        for (int i = 0; i < 20; ++i) p[2 * i + 1] += dy;
    }
    float depth() const { return (p[7] - 60) / 60; }
    // moved `by` eye distances along the eye line
    Mouth& along(float by)
    {
        for (int i = 0; i < 20; ++i) p[2 * i] += 60 * by;
        return *this;
    }
    // the lips' middle (outline points 78 and 84) along the eye line from the eyes' middle
    float middle() const { return (0.5f * (p[6] + p[18]) - 100) / 60; }
};

// The lips' second search from the eyes' frame: an answer on the chin (its
// upper lip deeper under the eyes than any mouth, and far under the nose) is
// searched again from the start moved up to where mouths lie, and replaced
// when that answer is not as deep; other answers are left.
TEST(LipsOffChin, AnAnswerOnTheChinIsSearchedAgainFromTheEyesFrame)
{
    const Grey g([](int x, int y) { return (x / 7 + y / 5) % 3 == 0; });
    const Bytes still = ShiftTree(0.0f), down = ShiftTree(0.5f);
    struct Case {
        const char* what;
        const Bytes* table;
        float start, answer, nose;  // depths under the eyes (eye distances)
        bool moved;
        float after;  // the answer's depth after
    } cases[] = {
        {"on the chin, the nose where noses lie", &still, 1.35f, 1.35f, 0.62f, true, 0.8f},
        {"on the chin, the start higher", &still, 1.0f, 1.3f, 0.62f, true, 0.8f},
        {"on the chin, the nose low with it", &still, 1.35f, 1.35f, 1.0f, false, 1.35f},
        {"a long face's mouth", &still, 1.1f, 1.15f, 0.62f, false, 1.15f},
        {"searched again, on the chin again", &down, 1.35f, 1.35f, 0.62f, false, 1.35f},
        {"the start already high", &still, 0.75f, 1.35f, 0.62f, false, 1.35f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mouth start(c.start);
        Mouth lips(c.answer);
        const Mouth before = lips;
        const float nose[2] = {100, 60 + 60 * c.nose};
        const int32_t r =
            QFP_LipsOffChinWith(c.table->b.data(), (uint32_t)c.table->b.size(), &g.img, kEyes, nose, start.p, lips.p);
        EXPECT_EQ(r, c.moved ? 1 : 0);
        EXPECT_NEAR(lips.depth(), c.after, 1e-3);
        if (!c.moved) {
            EXPECT_EQ(memcmp(before.p, lips.p, sizeof(lips.p)), 0);
        }
        // the start's shape and place along the eyes are kept
        for (int i = 0; c.moved && i < 20; ++i) {
            EXPECT_NEAR(lips.p[2 * i], start.p[2 * i], 1e-3);
            EXPECT_NEAR(lips.p[2 * i + 1] - lips.p[7], start.p[2 * i + 1] - start.p[7], 1e-3);
        }
    }
    // the built-in table too: a bad table or no eyes move nothing
    Mouth lips(1.35f);
    const Mouth start(1.35f);
    const float nose[2] = {100, 97};
    const float close[4] = {50, 50, 52, 50};
    EXPECT_EQ(QFP_LipsOffChin(&g.img, close, nose, start.p, lips.p), 0);
    const uint8_t junk[8] = {'L', 'I', 'P', 'T'};
    EXPECT_EQ(QFP_LipsOffChinWith(junk, sizeof(junk), &g.img, kEyes, nose, start.p, lips.p), 0);
    EXPECT_NEAR(lips.depth(), 1.35f, 1e-3);
}

// A mouth tilted against the eye line more than mouths are, from a start that
// was not, is turned back about its corners' middle to the start's tilt, in
// any roll of the face; mouths tilted as mouths are, or whose start was
// tilted as much, are left.
TEST(LevelLips, AMouthTiltedAgainstTheEyeLineIsTurnedBack)
{
    struct Case {
        const char* what;
        float start, answer;  // the corners' slope against the eye line
        bool turned;
    } cases[] = {
        {"tilted down", 0.0f, 0.15f, true},
        {"tilted up from a start a little tilted", -0.03f, -0.16f, true},
        {"tilted as mouths are", 0.0f, 0.07f, false},
        {"the start tilted as much", 0.12f, 0.15f, false},
    };
    for (float roll : {0.0f, 0.5f, -0.4f})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", roll " + std::to_string(roll));
            const float cr = std::cos(roll), sr = std::sin(roll);
            // about (100, 100): the eyes 60 apart, the mouth 60 under them
            auto put = [&](float x, float y, float* out) {
                out[0] = 100 + cr * x - sr * y;
                out[1] = 100 + sr * x + cr * y;
            };
            float eyes[4];
            put(-30, 0, eyes);
            put(30, 0, eyes + 2);
            auto mouth = [&](float slope, float* out) {
                for (int i = 0; i < 20; ++i) {
                    float x, y;
                    lipPoint(i, &x, &y);
                    put(x, 60 + y + slope * x, out + 2 * i);
                }
            };
            float start[40], lips[40], before[40];
            mouth(c.start, start);
            mouth(c.answer, lips);
            memcpy(before, lips, sizeof(lips));
            EXPECT_EQ(QFP_LevelLips(eyes, start, lips), c.turned ? 1 : 0);
            // the corners' slope in the eyes' frame
            const float ex = eyes[2] - eyes[0], ey = eyes[3] - eyes[1];
            const float ax = lips[12] - lips[0], ay = lips[13] - lips[1];
            const float slope = (-ax * ey + ay * ex) / (ax * ex + ay * ey);
            if (c.turned) {
                EXPECT_NEAR(slope, c.start, 0.01f);
                EXPECT_NEAR(lips[0] + lips[12], before[0] + before[12], 1e-3f);
                EXPECT_NEAR(lips[1] + lips[13], before[1] + before[13], 1e-3f);
            } else {
                EXPECT_EQ(memcmp(before, lips, sizeof(lips)), 0);
            }
        }
}

// A mouth beside the nose's line on a turned face: an answer whose lips'
// middle lies along the eye line further from the nose's than a mouth does is
// searched again from the start moved onto the nose's line, and replaced when
// that answer lies near it; others, and mouths of faces not turned (the nose
// near the eyes' middle), are left.
TEST(LipsOnMidline, AMouthBesideATurnedFacesNoseIsSearchedAgainOnItsLine)
{
    const Grey g([](int x, int y) { return (x / 7 + y / 5) % 3 == 0; });
    const Bytes still = ShiftTree(0.0f), aside = ShiftTree(0.0f, 0.1f), little = ShiftTree(0.0f, 0.03f);
    struct Case {
        const char* what;
        const Bytes* table;
        float start, answer, nose;  // along the eye line from the eyes' middle (eye distances)
        bool moved;
        float after;  // the answer's middle after
    } cases[] = {
        {"on the nose's line", &still, 0.0f, -0.09f, -0.12f, false, -0.09f},
        {"short of a turned face's nose", &still, 0.0f, 0.0f, -0.12f, true, -0.12f},
        {"past the nose, the start on its line", &still, 0.1f, 0.2f, 0.1f, true, 0.1f},
        {"the start past it too", &still, 0.2f, 0.2f, 0.1f, true, 0.1f},
        {"a face not turned", &still, 0.0f, 0.1f, 0.03f, false, 0.1f},
        {"searched again, aside again", &aside, 0.0f, 0.0f, -0.12f, false, 0.0f},
        {"searched again, near the line", &little, 0.0f, 0.0f, -0.12f, true, -0.09f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mouth start(0.9f), lips(0.9f);
        start.along(c.start);
        lips.along(c.answer);
        const Mouth before = lips;
        const float nose[2] = {100 + 60 * c.nose, 60 + 60 * 0.6f};
        const int32_t r =
            QFP_LipsOnMidlineWith(c.table->b.data(), (uint32_t)c.table->b.size(), &g.img, kEyes, nose, start.p, lips.p);
        EXPECT_EQ(r, c.moved ? 1 : 0);
        EXPECT_NEAR(lips.middle(), c.after, 1e-3);
        if (!c.moved) {
            EXPECT_EQ(memcmp(before.p, lips.p, sizeof(lips.p)), 0);
        }
        // the start's shape and depth are kept
        for (int i = 0; c.moved && i < 20; ++i) {
            EXPECT_NEAR(lips.p[2 * i + 1], start.p[2 * i + 1], 1e-3);
            EXPECT_NEAR(lips.p[2 * i] - lips.p[6], start.p[2 * i] - start.p[6], 1e-3);
        }
    }
    // the built-in table too: a bad table or no eyes move nothing
    Mouth lips(0.9f);
    lips.along(0.2f);
    const Mouth start(0.9f);
    const float nose[2] = {90, 96};
    const float close[4] = {50, 50, 52, 50};
    EXPECT_EQ(QFP_LipsOnMidline(&g.img, close, nose, start.p, lips.p), 0);
    const uint8_t junk[8] = {'L', 'I', 'P', 'T'};
    EXPECT_EQ(QFP_LipsOnMidlineWith(junk, sizeof(junk), &g.img, kEyes, nose, start.p, lips.p), 0);
    EXPECT_NEAR(lips.middle(), 0.2f, 1e-3);
}

}  // namespace
