// The lip trees: a hand-made table whose one tree's answer is known, tables
// that do not hold together, and the built-in table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

}  // namespace
