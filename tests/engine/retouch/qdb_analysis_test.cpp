// Spot analysis kernels and the repair's patch choice on small hand-made
// planes: flat planes, blob shape and size limits, the off-skin share, peak
// growth, dilation, and the neighbour patch the repair takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "retouch/internal/qdb_deblemish.h"

namespace {

struct Plane {
    int w, h;
    std::vector<uint8_t> p;
    Plane(int ww, int hh, uint8_t v) : w(ww), h(hh), p((size_t)ww * hh, v) {}
    uint8_t& at(int x, int y) { return p[(size_t)y * w + x]; }
    int Count(uint8_t v) const { return (int)std::count(p.begin(), p.end(), v); }
};

TEST(SpotAnalysis, FlatPlaneHasNoTextureAndNoEdge)
{
    Plane luma(40, 30, 120), tex(40, 30, 7), edges(40, 30, 7);
    std::vector<uint16_t> grad(40 * 30, 9);
    ASSERT_EQ(QDB_EdgeMaps(nullptr, luma.p.data(), 40, nullptr, 0, tex.p.data(), 40, edges.p.data(), 40, grad.data(),
                           40, 40, 30),
              0);
    EXPECT_EQ(tex.Count(255), 40 * 30);
    EXPECT_EQ(edges.Count(1), 40 * 30);
    for (uint16_t g : grad) EXPECT_EQ(g, 0);
}

TEST(SpotAnalysis, TinyPlanesAreSafe)
{
    for (int w : {1, 2, 3, 5})
        for (int h : {1, 2, 3, 5}) {
            Plane luma(w, h, 0), tex(w, h, 0), edges(w, h, 0);
            for (int i = 0; i < w * h; ++i) luma.p[i] = (uint8_t)(i * 37);
            std::vector<uint16_t> grad((size_t)w * h);
            EXPECT_EQ(QDB_EdgeMaps(nullptr, luma.p.data(), w, nullptr, 0, tex.p.data(), w, edges.p.data(), w,
                                   grad.data(), w, w, h),
                      0);
        }
}

// The gradient plane is the plain Sobel magnitude |gx| + |gy| inside the
// one-pixel frame (0 on it), for widths around the eight-pixel groups and on
// noise that reaches the largest sums; texture and edges are written.
TEST(SpotAnalysis, GradientIsThePlainSobelMagnitude)
{
    uint32_t seed = 3;
    for (int w : {9, 10, 16, 17, 23, 64, 71})
        for (int h : {3, 8}) {
            Plane luma(w, h, 0), tex(w, h, 7), edges(w, h, 7);
            for (auto& v : luma.p) v = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24) > 127 ? 255 : 0;
            luma.at(w / 2, h / 2) = 77;
            std::vector<uint16_t> grad((size_t)w * h, 9);
            ASSERT_EQ(QDB_EdgeMaps(nullptr, luma.p.data(), w, nullptr, 0, tex.p.data(), w, edges.p.data(), w,
                                   grad.data(), w, w, h),
                      0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int want = 0;
                    if (x > 0 && y > 0 && x < w - 1 && y < h - 1) {
                        auto L = [&](int dx, int dy) { return (int)luma.at(x + dx, y + dy); };
                        const int gx = L(1, -1) + 2 * L(1, 0) + L(1, 1) - L(-1, -1) - 2 * L(-1, 0) - L(-1, 1);
                        const int gy = L(-1, 1) + 2 * L(0, 1) + L(1, 1) - L(-1, -1) - 2 * L(0, -1) - L(1, -1);
                        want = std::abs(gx) + std::abs(gy);
                    }
                    ASSERT_EQ(grad[(size_t)y * w + x], want) << w << "x" << h << " at " << x << "," << y;
                }
            EXPECT_EQ(tex.Count(7), 0);
            EXPECT_EQ(edges.Count(7), 0);
        }
}

// With a skin mask and planes wider than the face (pitches past the width):
// the texture map is 0 exactly on skin (255) above three times the mean
// interior gradient, off the two border rows, and 255 elsewhere; the
// gradient's columns past the width are 0; marking sets 255 exactly where
// the source holds the value. Widths around the 16-byte groups.
TEST(SpotAnalysis, TextureAndMarksFollowTheirDefinitions)
{
    uint32_t seed = 11;
    auto next = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int w : {5, 15, 16, 17, 31, 33, 47})
        for (int h : {6, 9}) {
            const int pitch = w + 5;
            std::vector<uint8_t> luma((size_t)pitch * h), skin((size_t)pitch * h), tex((size_t)pitch * h, 7),
                edges((size_t)pitch * h, 7);
            for (auto& v : luma) v = (uint8_t)(next() > 150 ? 200 : next() % 40);
            for (auto& v : skin) v = (uint8_t)(next() % 3 == 0 ? 254 : 255);
            std::vector<uint16_t> grad((size_t)pitch * h, 9);
            ASSERT_EQ(QDB_EdgeMaps(nullptr, luma.data(), pitch, skin.data(), pitch, tex.data(), pitch, edges.data(),
                                   pitch, grad.data(), pitch, w, h),
                      0);
            int64_t sum = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) sum += grad[(size_t)y * pitch + x];
            const int64_t mean3 = 3 * sum / ((int64_t)(2 * w - 2) * (h - 1));
            for (int y = 0; y < h; ++y) {
                for (int x = w; x < pitch; ++x) ASSERT_EQ(grad[(size_t)y * pitch + x], 0) << w << " " << x << "," << y;
                for (int x = 0; x < w; ++x) {
                    const size_t i = (size_t)y * pitch + x;
                    const bool textured = y >= 2 && y <= h - 3 && skin[i] == 255 && grad[i] > mean3;
                    ASSERT_EQ(tex[i], textured ? 0 : 255) << w << "x" << h << " at " << x << "," << y;
                }
            }
            std::vector<uint8_t> target((size_t)pitch * h), want;
            for (auto& v : target) v = (uint8_t)next();
            for (auto& v : skin) v = (uint8_t)(next() % 4);
            want = target;
            for (int y = 0; y < h - 1; ++y)
                for (int x = 0; x < w - 1; ++x)
                    if (skin[(size_t)y * pitch + x] == 2) want[(size_t)(y + 1) * pitch + x + 1] = 255;
            ASSERT_EQ(QDB_MarkWhere(nullptr, target.data(), pitch, skin.data(), pitch, 2, 1, 1, w - 1, h - 1), 0);
            ASSERT_EQ(target, want) << w << "x" << h;
        }
}

// The suppression's vector pass gives the plain loop's edge map (strong
// edges, weak candidates left, none), and no candidate is left next to an
// edge: rings and ramps at
// every angle with noise, runs of strong maxima along rows (one edge seed a
// run), gradients a hair either side of the sectors' borders (|vy| / |vx|
// of tan 22.5 and 67.5 degrees) stamped on noise, with and without a skin
// mask, widths around the eight-column groups and pitches past the width.
TEST(SpotAnalysis, EdgeVectorPassIsThePlainLoop)
{
    // (|vx|, |vy|) next to a border, and the 3 x 3 neighbours giving them:
    // top row 0, middle (0, centre, c), bottom (0, d1, d2).
    struct Border {
        int c, d1, d2;
    };
    const Border borders[] = {{70, 0, 99}, {140, 0, 198}, {182, 1, 254}, {0, 169, 239}};
    uint32_t seed = 5;
    auto next = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    int strong = 0, weak = 0;
    for (int w : {5, 9, 12, 13, 20, 21, 37, 64, 101})
        for (int h : {5, 8, 33})
            for (int kind = 0; kind < 5; ++kind) {
                const int pitch = w + 3;
                std::vector<uint8_t> luma((size_t)pitch * h), skin((size_t)pitch * h);
                const double cx = w * 0.45, cy = h * 0.55;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < pitch; ++x) {
                        const double r = std::hypot(x - cx, y - cy);
                        double v = kind == 0   ? 128 + 100 * std::sin(r * 0.9)
                                   : kind == 1 ? (x * 7 + y * 3) % 256
                                   : kind == 2 ? ((y / 3) % 2 ? 220 : 30)
                                   : kind == 3 ? 128
                                               : next();
                        v += (int)(next() % 61) - 30;
                        luma[(size_t)y * pitch + x] = (uint8_t)std::clamp(v, 0.0, 255.0);
                        skin[(size_t)y * pitch + x] = next() % 5 ? 255 : 0;
                    }
                // Stamps every four pixels, mirrored for each sign of vx and vy.
                for (int y = 1; kind == 4 && y + 1 < h; y += 4)
                    for (int x = 1; x + 1 < w; x += 4) {
                        const Border& b = borders[next() % 4];
                        const int sx = next() % 2 ? 1 : -1, sy = next() % 2 ? 1 : -1;
                        auto at = [&](int dx, int dy) -> uint8_t& {
                            return luma[(size_t)(y + sy * dy) * pitch + x + sx * dx];
                        };
                        for (int dx = -1; dx <= 1; ++dx) at(dx, -1) = 0;
                        at(-1, 0) = 0;
                        at(1, 0) = (uint8_t)b.c;
                        at(-1, 1) = 0;
                        at(0, 1) = (uint8_t)b.d1;
                        at(1, 1) = (uint8_t)b.d2;
                    }
                for (const uint8_t* s : {(const uint8_t*)nullptr, (const uint8_t*)skin.data()}) {
                    std::vector<uint8_t> tex[2], edges[2];
                    std::vector<uint16_t> grad[2];
                    for (int k = 0; k < 2; ++k) {
                        tex[k].assign((size_t)pitch * h, 7);
                        edges[k].assign((size_t)pitch * h, 7);
                        grad[k].assign((size_t)pitch * h, 9);
                        ASSERT_EQ(QDB_EdgeMapsWith(nullptr, luma.data(), pitch, s, pitch, tex[k].data(), pitch,
                                                   edges[k].data(), pitch, grad[k].data(), pitch, w, h, k),
                                  0);
                    }
                    ASSERT_EQ(edges[1], edges[0]) << w << "x" << h << " kind " << kind << (s ? " skin" : "");
                    ASSERT_EQ(tex[1], tex[0]);
                    ASSERT_EQ(grad[1], grad[0]);
                    // Hysteresis done: no candidate left next to an edge.
                    for (int y = 1; y + 1 < h; ++y)
                        for (int x = 1; x + 1 < w; ++x) {
                            if (edges[0][(size_t)y * pitch + x] != 0) continue;
                            for (int dy = -1; dy <= 1; ++dy)
                                for (int dx = -1; dx <= 1; ++dx)
                                    ASSERT_NE(edges[0][(size_t)(y + dy) * pitch + x + dx], 2) << x << "," << y;
                        }
                    strong += (int)std::count(edges[0].begin(), edges[0].end(), 2);
                    weak += (int)std::count(edges[0].begin(), edges[0].end(), 0);
                }
            }
    EXPECT_GT(strong, 5000);
    EXPECT_GT(weak, 500);
}

// The peak search's vector pass gives the plain loop's map (peaks grown,
// the rest floored): speckled responses around the peak and floor levels,
// plateaus (peaks tie with their neighbours), more peaks than the list
// holds, widths around the sixteen-column groups and pitches past the width.
TEST(SpotAnalysis, PeakVectorPassIsThePlainLoop)
{
    uint32_t seed = 17;
    auto next = [&]() { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int w : {3, 16, 17, 18, 33, 50, 130})
        for (int h : {3, 7, 60, 200})
            for (int kind = 0; kind < 3; ++kind) {
                const int pitch = w + 7;
                std::vector<uint8_t> map((size_t)pitch * (h + 1));
                for (size_t i = 0; i < map.size(); ++i) {
                    const int x = (int)(i % pitch), y = (int)(i / pitch);
                    map[i] = (uint8_t)(kind == 0   ? 110 + next() % 80
                                       : kind == 1 ? ((x / 3 + y / 2) % 2 ? 150 : 120 + next() % 20)
                                                   : next());
                }
                // the detection's levels, and a peak level below the 128 of floored pixels
                for (auto [peak, floor] : {std::array<int, 2>{148, 133}, {100, 90}}) {
                    std::vector<uint8_t> plain = map, fast = map;
                    std::vector<int32_t> pts(4000);
                    ASSERT_EQ(
                        QDB_GrowPeaksWith(nullptr, plain.data(), pitch, w, h, pts.data(), 2000, peak, floor, 80, 0, 0),
                        QFS_OK);
                    ASSERT_EQ(
                        QDB_GrowPeaksWith(nullptr, fast.data(), pitch, w, h, pts.data(), 2000, peak, floor, 80, 0, 1),
                        QFS_OK);
                    ASSERT_EQ(fast, plain) << w << "x" << h << " kind " << kind << " peak " << peak;
                }
            }
}

// The neck side of the chin line: exactly the columns with x * a > c are
// cleared, for slopes either way, a flat line, crossings on, between and
// outside the columns, and negative bounds.
TEST(SpotAnalysis, ClearPastLineClearsExactlyTheFarSide)
{
    for (int64_t a : {-7, -3, -2, -1, 0, 1, 2, 3, 7})
        for (int64_t c = -40; c <= 40; ++c)
            for (int w : {1, 5, 9}) {
                std::vector<uint8_t> row((size_t)w, 9);
                QDB_ClearPastLine(row.data(), w, a, c);
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(row[x], x * a > c ? 0 : 9) << "a " << a << " c " << c << " w " << w << " x " << x;
            }
}

struct BlobCase {
    std::string name;
    int bw, bh;    // blob box
    int x, y;      // its top-left on a 60 x 60 map
    int maxCount;  // size limit
    bool kept;
};

class SpotBlobs : public ::testing::TestWithParam<BlobCase> {};

TEST_P(SpotBlobs, ShapeAndSizeLimits)
{
    const BlobCase c = GetParam();
    Plane map(60, 60, 128);
    for (int y = 0; y < c.bh; ++y)
        for (int x = 0; x < c.bw; ++x) map.at(c.x + x, c.y + y) = 0;
    std::vector<int32_t> pts(2 * 1024);
    QDB_KeepSpotBlobs(map.p.data(), 60, 60, 60, pts.data(), 1024, 0, 90, c.maxCount, 50, 1);
    EXPECT_EQ(map.Count(90), c.kept ? c.bw * c.bh : 0);
    EXPECT_EQ(map.Count(255), c.kept ? 0 : c.bw * c.bh);
}

INSTANTIATE_TEST_SUITE_P(
    Skin, SpotBlobs,
    ::testing::Values(BlobCase{"square9", 9, 9, 2, 2, 100, true}, BlobCase{"wide10", 10, 9, 2, 2, 100, false},
                      BlobCase{"two", 2, 1, 2, 2, 100, false}, BlobCase{"fullLine9", 9, 1, 2, 2, 100, true},
                      // 16 pixels: kept on the cheek with limit 20, not in the central region (limit 10)
                      BlobCase{"cheek", 4, 4, 2, 2, 20, true}, BlobCase{"central", 4, 4, 28, 36, 20, false}),
    [](const auto& i) { return i.param.name; });

struct OffSkinCase {
    int off;  // of the 9 pixels of a 3 x 3 blob, this many lie on excluded skin
    bool kept;
};

class SpotOffSkin : public ::testing::TestWithParam<OffSkinCase> {};

TEST_P(SpotOffSkin, HalfOutsideSkinIsDropped)
{
    Plane map(20, 20, 128), skin(20, 20, 255);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) map.at(8 + x, 8 + y) = 90;
    for (int i = 0; i < GetParam().off; ++i) skin.at(8 + i % 3, 8 + i / 3) = 0;
    std::vector<int32_t> pts(2 * 256);
    QDB_DropOffSkinBlobs(map.p.data(), 20, 20, 20, skin.p.data(), 20, 20, 20, 0, 0, pts.data(), 256, 0, 90, 100, 50);
    EXPECT_EQ(map.Count(100), GetParam().kept ? 9 : 0);
}

INSTANTIATE_TEST_SUITE_P(Skin, SpotOffSkin, ::testing::Values(OffSkinCase{4, true}, OffSkinCase{5, false}));

TEST(SpotAnalysis, HigherPeakClaimsTheCommonPixels)
{
    Plane map(30, 20, 100);
    // Two peaks on one plateau of 160: 250 at (10, 10), 200 at (16, 10).
    for (int y = 7; y <= 13; ++y)
        for (int x = 7; x <= 19; ++x) map.at(x, y) = 160;
    map.at(10, 10) = 250;
    map.at(16, 10) = 200;
    std::vector<int32_t> pts(2 * 600);
    ASSERT_EQ(QDB_GrowPeaks(nullptr, map.p.data(), 30, 30, 20, pts.data(), 600, 148, 133, 80, 0), QFS_OK);
    EXPECT_EQ(map.at(10, 10), 0);
    EXPECT_EQ(map.at(0, 0), 128);  // border neutral
    EXPECT_EQ(map.at(3, 3), 128);  // below the floor: neutral
}

// Dilation marks the window around every matching pixel inside the kernel's
// frame and nothing else (runs, isolated pixels, matches on the frame), for
// both kernels and pitches wider than the plane.
TEST(SpotAnalysis, DilationIsTheUnionOfWindows)
{
    uint32_t seed = 11;
    for (int k : {3, 5})
        for (int density : {2, 5, 50})
            for (auto [w, h, pitch] : {std::array<int, 3>{29, 17, 32}, {1, 1, 1}, {4, 3, 4}, {6, 7, 9}, {64, 5, 70}}) {
                std::vector<uint8_t> p((size_t)pitch * h);
                for (auto& v : p) v = ((seed = seed * 1664525u + 1013904223u) >> 24) % density == 0 ? 0 : 200;
                std::vector<uint8_t> want((size_t)pitch * h, 255);
                const int r = k / 2;
                for (int y = r; y < h - r; ++y)
                    for (int x = r; x < w - r; ++x)
                        if (p[(size_t)y * pitch + x] == 0)
                            for (int dy = -r; dy <= r; ++dy)
                                for (int dx = -r; dx <= r; ++dx) want[(size_t)(y + dy) * pitch + x + dx] = 0;
                ASSERT_EQ(QDB_DilateValue(nullptr, p.data(), pitch, w, h, k, k, 0), QFS_OK);
                EXPECT_EQ(p, want) << k << " " << density << " " << w << "x" << h;
            }
}

TEST(SpotAnalysis, DilationOnlyForKnownKernels)
{
    Plane a(10, 10, 255);
    a.at(5, 5) = 0;
    ASSERT_EQ(QDB_DilateValue(nullptr, a.p.data(), 10, 10, 10, 3, 3, 0), QFS_OK);
    EXPECT_EQ(a.Count(0), 9);
    Plane b(10, 10, 255);
    b.at(5, 5) = 0;
    ASSERT_EQ(QDB_DilateValue(nullptr, b.p.data(), 10, 10, 10, 7, 7, 0), QFS_OK);
    EXPECT_EQ(b.Count(255), 100);  // other kernels leave the plane all 255
    // The repair's dilation grows blemishes into neutral pixels only.
    Plane m(10, 10, 255);
    m.at(5, 5) = QDB_BLEMISH;
    m.at(6, 5) = QDB_EXCLUDED;
    ASSERT_EQ(QDB_DilateInto(nullptr, m.p.data(), 10, 10, 10, 3, 3, QDB_BLEMISH), QFS_OK);
    EXPECT_EQ(m.Count(QDB_BLEMISH), 8);
    EXPECT_EQ(m.at(6, 5), QDB_EXCLUDED);
}

// The repair's dilation against a plain per-pixel one on scattered maps wide
// enough for sixteen columns at a time: blemishes, exclusions, other values
// and neutral pixels, both kernels, a pitch past the width.
TEST(SpotAnalysis, RepairDilationMatchesPlainOne)
{
    struct Case {
        int w, h, pitch, k;
    };
    const Case cases[] = {{37, 21, 40, 3}, {53, 19, 56, 5}, {16, 9, 16, 3}, {70, 12, 72, 5}};
    uint32_t seed = 99;
    for (const Case& c : cases) {
        std::vector<uint8_t> p((size_t)c.pitch * c.h);
        for (uint8_t& v : p) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t r = seed >> 24;
            v = r < 10 ? (uint8_t)QDB_BLEMISH : r < 60 ? (uint8_t)QDB_EXCLUDED : r < 70 ? (uint8_t)80 : (uint8_t)255;
        }
        const int rx = c.k / 2, ry = c.k / 2;
        std::vector<uint8_t> want(p.size(), 255);
        for (int y = ry; y < c.h - ry; ++y)
            for (int x = rx; x < c.w - rx; ++x) {
                const uint8_t v = p[(size_t)y * c.pitch + x];
                if (v != 255 && v != QDB_BLEMISH) want[(size_t)y * c.pitch + x] = v;
                if (v != QDB_BLEMISH) continue;
                for (int dy = -ry; dy <= ry; ++dy)
                    for (int dx = -rx; dx <= rx; ++dx) {
                        const size_t i = (size_t)(y + dy) * c.pitch + x + dx;
                        if (p[i] == 255 || p[i] == QDB_BLEMISH) want[i] = QDB_BLEMISH;
                    }
            }
        ASSERT_EQ(QDB_DilateInto(nullptr, p.data(), c.pitch, c.w, c.h, c.k, c.k, QDB_BLEMISH), QFS_OK);
        EXPECT_EQ(p, want) << c.w << "x" << c.h << " k " << c.k;
    }
}

// A face view of planar 4:4:4 with a flat gradient plane: which neighbour
// patch heals a blob.
struct PatchCase {
    std::string name;
    int blockedDirs;  // bit 0 above, 1 left, 2 right, 3 below: an excluded pixel there
    bool healed;
};

class RepairPatch : public ::testing::TestWithParam<PatchCase> {};

TEST_P(RepairPatch, NeighbourChoice)
{
    const int w = 64, h = 64;
    std::vector<uint8_t> planes((size_t)w * h * 3, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) planes[(size_t)y * w + x] = (uint8_t)(140 + (y < 24 ? 20 : 0));
    QIMG_IMAGE face{};
    face.width = w;
    face.height = h;
    face.format = QIMG_P444;
    for (int c = 0; c < 3; ++c) {
        face.plane[c] = planes.data() + (size_t)c * w * h;
        face.pitch[c] = w;
    }
    Plane map(w, h, 255);
    map.at(32, 32) = map.at(33, 32) = QDB_BLEMISH;
    // The blob's box is 28..36; each neighbour box is 8 pixels away.
    const int probe[4][2] = {{32, 24}, {24, 32}, {40, 32}, {32, 40}};
    for (int d = 0; d < 4; ++d)
        if (GetParam().blockedDirs & (1 << d)) map.at(probe[d][0], probe[d][1]) = QDB_EXCLUDED;
    for (int y = 28; y < 36; ++y)
        for (int x = 28; x < 36; ++x) planes[(size_t)y * w + x] = 90;  // the dark blob area
    std::vector<uint16_t> grad((size_t)w * h, 1);
    QDB_WORKMAP wm = {map.p.data(), w, w, h};
    ASSERT_EQ(QDB_RepairBlemishes(nullptr, &face, &wm, grad.data(), w), QFS_OK);
    const int v = planes[(size_t)32 * w + 32];
    EXPECT_EQ(v != 90, GetParam().healed) << v;
}

INSTANTIATE_TEST_SUITE_P(Skin, RepairPatch,
                         ::testing::Values(PatchCase{"any", 0, true}, PatchCase{"onlyBelow", 7, true},
                                           PatchCase{"none", 15, false}),
                         [](const auto& i) { return i.param.name; });

}  // namespace

namespace {

// Detection on a flat packed frame with an all-skin mask: the map holds only
// blemish, excluded and other pixels; an eye rhombus poking out of the work
// area fails the face with -701 and hands out no buffers.
struct DetectCase {
    std::string name;
    int eyeY;  // image row of the first eye's corners
    int32_t rc;
};

class BlemishDetect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(BlemishDetect, MapValuesAndRhombusOutside)
{
    const int w = 600, h = 600;
    std::vector<uint8_t> frame((size_t)w * 2 * h);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = frame[i + 2] = 170;
        frame[i + 1] = 110;
        frame[i + 3] = 150;
    }
    for (int y = 300; y < 304; ++y)  // one dark spot on the cheek
        for (int x = 180; x < 184; ++x) frame[(size_t)y * w * 2 + 2 * x] = 120;
    QIMG_IMAGE img{};
    img.width = w;
    img.height = h;
    img.format = QIMG_YUYV;
    img.pitch[0] = w * 2;
    img.data = frame.data();
    Plane skin(300, 300, 255);
    QIMG_MASK mask = {skin.p.data(), 300, 300, 300, {0, 0, 300, 300}};
    const QRECT box = {100, 100, 450, 450};
    const int ey = GetParam().eyeY;
    QPOINT pts[16] = {{160, ey},  {220, ey},  {330, 200}, {390, 200}, {150, 170}, {230, 165}, {320, 165}, {400, 170},
                      {230, 350}, {275, 335}, {320, 350}, {275, 370}, {275, 290}, {130, 300}, {420, 300}, {275, 445}};
    QFS_KEYPOINTS keys = {pts, 16};
    QDB_BLEMISHMAP map;
    ASSERT_EQ(QDB_DetectBlemishes(nullptr, &img, &mask, &box, &keys, 1, &map), GetParam().rc);
    if (GetParam().rc != 0) {
        EXPECT_EQ(map.pu8Map, nullptr);
        EXPECT_EQ(map.pu16Gradient, nullptr);
        return;
    }
    ASSERT_NE(map.pu8Map, nullptr);
    EXPECT_EQ(map.i32ScaleQ16, (350 * 65536) / 300);
    int other = 0;
    for (int y = 0; y < map.i32WorkHeight; ++y)
        for (int x = 0; x < map.i32WorkWidth; ++x) {
            const int v = map.pu8Map[y * map.i32MapPitch + x];
            other += v != QDB_BLEMISH && v != QDB_EXCLUDED && v != QDB_NEUTRAL;
        }
    EXPECT_EQ(other, 0);
    QDB_FreeBlemishMap(nullptr, &map);
    EXPECT_EQ(QDB_DetectBlemishes(nullptr, &img, &mask, &box, &keys, 0, &map), QFS_ERR_NULL);
}

INSTANTIATE_TEST_SUITE_P(Skin, BlemishDetect,
                         ::testing::Values(DetectCase{"inside", 200, 0},
                                           DetectCase{"eyeAtTheTop", 64, QDB_ERR_OUTSIDE}),
                         [](const auto& i) { return i.param.name; });

}  // namespace

namespace {

// The integer correlation of the spot template against the same correlation
// in double precision (128 times the squared coefficient, signed, plus 128).
// On a bright face of several hundred pixels the integral of squares passes
// 2^31: the template response far down the plane is the one the same spot
// gets near the top (the box of squares is exact modulo 2^32; the sanitizer
// build stops on a signed wrap).
TEST(SpotAnalysis, TemplateResponseOnALargeBrightPlane)
{
    const int w = 400, h = 400;
    Plane luma(w, h, 0), tex(w, h, 0), resp(w, h, 0);
    uint32_t seed = 7;
    for (auto& v : luma.p) {
        seed = seed * 1103515245u + 12345u;
        v = (uint8_t)(225 + (seed >> 16) % 30);
    }
    for (int c : {40, 360})  // the same dark spot near the top and near the bottom
        for (int y = c - 2; y <= c + 2; ++y)
            for (int x = 198; x <= 202; ++x) luma.at(x, y) = 150;
    ASSERT_EQ(QDB_MatchSpotTemplates(nullptr, luma.p.data(), w, w, h, tex.p.data(), w, resp.p.data(), w, 18, 20, 8),
              QFS_OK);
    auto peak = [&](int cx, int cy) {
        int best = 0;
        for (int y = cy - 12; y <= cy + 12; ++y)
            for (int x = cx - 12; x <= cx + 12; ++x) best = std::max(best, (int)resp.at(x, y));
        return best;
    };
    EXPECT_GT(peak(200, 40), 140);
    EXPECT_NEAR(peak(200, 360), peak(200, 40), 8);
}

// Pixels whose texture is not 0 are skipped (sixteen columns are looked at
// a time): each of the others gets the response it gets on an all-zero
// texture, and the skipped keep their texture and no response.
TEST(SpotAnalysis, TemplateResponseOnlyWhereTextureIsZero)
{
    const int w = 61, h = 37;
    Plane luma(w, h, 0), free0(w, h, 0), freeResp(w, h, 0), tex(w, h, 0), resp(w, h, 0);
    uint32_t seed = 5;
    for (auto& v : luma.p) {
        seed = seed * 1103515245u + 12345u;
        v = (uint8_t)(100 + (seed >> 16) % 90);
    }
    for (auto& v : tex.p) {
        seed = seed * 1103515245u + 12345u;
        v = (seed >> 16) % 3 == 0 ? (uint8_t)(1 + (seed >> 20) % 255) : 0;
    }
    const Plane mask = tex;
    ASSERT_EQ(
        QDB_MatchSpotTemplates(nullptr, luma.p.data(), w, w, h, free0.p.data(), w, freeResp.p.data(), w, 18, 20, 8),
        QFS_OK);
    ASSERT_EQ(QDB_MatchSpotTemplates(nullptr, luma.p.data(), w, w, h, tex.p.data(), w, resp.p.data(), w, 18, 20, 8),
              QFS_OK);
    int matched = 0;
    for (size_t i = 0; i < luma.p.size(); ++i) {
        const bool skipped = mask.p[i] != 0;
        ASSERT_EQ(tex.p[i], skipped ? mask.p[i] : free0.p[i]) << i;
        ASSERT_EQ(resp.p[i], skipped ? 0 : freeResp.p[i]) << i;
        matched += !skipped && (free0.p[i] != 0 || freeResp.p[i] != 0);
    }
    EXPECT_GT(matched, 100);
}

TEST(SpotAnalysis, TemplateCorrelationMatchesDoublePrecision)
{
    const int w = 48, h = 40;
    Plane luma(w, h, 0), tex(w, h, 0), resp(w, h, 0);
    uint32_t seed = 99;
    for (auto& v : luma.p) {
        seed = seed * 1103515245u + 12345u;
        v = (uint8_t)(120 + (seed >> 16) % 60);
    }
    for (int y = 18; y < 23; ++y)  // dark spots give strong positive responses
        for (int x = 14; x < 19; ++x) luma.at(x, y) = 60;
    for (int y = 10; y < 14; ++y)
        for (int x = 30; x < 34; ++x) luma.at(x, y) = 80;
    ASSERT_EQ(QDB_MatchSpotTemplates(nullptr, luma.p.data(), w, w, h, tex.p.data(), w, resp.p.data(), w, 18, 20, 8),
              QFS_OK);
    // The 11 x 11 template of profile row 1 (ring values 0, 11, 26, 30, 30, 30).
    const int ring[6] = {0, 11, 26, 30, 30, 30};
    double tm = 0;
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x) tm += ring[std::max(std::abs(x), std::abs(y))];
    tm /= 121;
    int compared = 0, strong = 0;
    for (int cy = 5; cy < h - 6; ++cy)
        for (int cx = 5; cx < w - 6; ++cx) {
            double pm = 0;
            for (int y = -5; y <= 5; ++y)
                for (int x = -5; x <= 5; ++x) pm += luma.at(cx + x, cy + y);
            pm /= 121;
            double c = 0, vt = 0, vp = 0;
            for (int y = -5; y <= 5; ++y)
                for (int x = -5; x <= 5; ++x) {
                    const double t = ring[std::max(std::abs(x), std::abs(y))] - tm, p = luma.at(cx + x, cy + y) - pm;
                    c += t * p;
                    vt += t * t;
                    vp += p * p;
                }
            const double rho2 = c * c / (vt * vp);
            const double want = std::min(255.0, std::max(0.0, 128 + (c > 0 ? 1 : -1) * 128 * rho2));
            if (want > 140) {
                ++strong;
                EXPECT_NEAR(resp.at(cx, cy), want, 6 + 0.1 * (want - 128)) << cx << "," << cy;
            } else if (want < 120) {
                EXPECT_EQ(tex.at(cx, cy), 255) << cx << "," << cy;
                EXPECT_EQ(resp.at(cx, cy), 0);
            }
            ++compared;
        }
    EXPECT_GT(strong, 10);
    EXPECT_GT(compared, 500);
}

}  // namespace
