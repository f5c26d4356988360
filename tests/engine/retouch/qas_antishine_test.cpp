// Shine removal on a synthetic face with soft highlights: an enclosed
// highlight on the cheek is lowered, one cut by the face's edge is not, the
// rest of the skin keeps its pixels; levels, entry codes and the tests that
// decide which highlights are treated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "retouch/internal/qas_antishine.h"
#include "skin_feature_run.h"

namespace {

constexpr double kShineScale = 3.0;
constexpr int kShineW = 640, kShineH = 640;

struct Shine {
    double x, y, sigma;
    int peak;
};

void AddShine(testimg::Rgb& im, const Shine& s)
{
    for (int y = (int)(s.y - 4 * s.sigma); y <= (int)(s.y + 4 * s.sigma); ++y)
        for (int x = (int)(s.x - 4 * s.sigma); x <= (int)(s.x + 4 * s.sigma); ++x) {
            if (x < 0 || y < 0 || x >= im.w || y >= im.h) continue;
            uint8_t* p = im.at(x, y);
            if (p[0] != 225 || p[1] != 172 || p[2] != 145) continue;  // skin only
            const double d2 = (x + 0.5 - s.x) * (x + 0.5 - s.x) + (y + 0.5 - s.y) * (y + 0.5 - s.y);
            const int add = (int)std::lround(s.peak * std::exp(-d2 / (2 * s.sigma * s.sigma)));
            for (int c = 0; c < 3; ++c) p[c] = (uint8_t)testimg::Clamp(p[c] + add);
        }
}

struct Fixture {
    face::Face f = face::Scaled(kShineW / 2, kShineH / 2 - 20, kShineScale);
    testimg::Rgb im;
    Shine cheek, left;
    Fixture()
    {
        im = face::Draw(f, kShineW, kShineH);
        auto c = face::Map(252, 122, 225, 125, kShineScale, kShineW / 2, kShineH / 2 - 20);
        cheek = {c.x, c.y, 9, 45};
        auto n = face::Map(198, 120, 225, 125, kShineScale, kShineW / 2, kShineH / 2 - 20);
        left = {n.x, n.y, 7, 40};
        AddShine(im, cheek);
        AddShine(im, left);
    }
};

int Peak(const skinrun::Run& r, const Shine& s)
{
    int m = 0;
    for (int y = (int)(s.y - s.sigma); y <= (int)(s.y + s.sigma); ++y)
        for (int x = (int)(s.x - s.sigma); x <= (int)(s.x + s.sigma); ++x) m = std::max(m, r.Luma(x, y));
    return m;
}

struct LevelCase {
    int level;
    int keyCount;
    int keepPercent;  // the highlight keeps at most this share of its height
};

class AntishineLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(AntishineLevels, LowersEnclosedHighlightsAndLeavesTheRestOfTheSkin)
{
    Fixture fx;
    skinrun::Run run(fx.im);
    run.AddFace(fx.f, GetParam().keyCount);
    run.Start();
    QAS_SetAntishineLevel(run.ctx, GetParam().level);
    ASSERT_EQ(QFS_SkinMaskDetect(run.ctx, nullptr, nullptr, nullptr), QFS_OK);
    const std::vector<uint8_t> orig = run.yuyv;
    int base, cb, cr;
    testimg::ToYCbCr(225, 172, 145, base, cb, cr);
    const int before = Peak(run, fx.cheek), beforeLeft = Peak(run, fx.left);
    const int32_t use = skinrun::PoolUse(run.mem);
    ASSERT_EQ(QAS_Antishine(run.ctx, &run.img, &run.img), QFS_OK);
    EXPECT_EQ(skinrun::PoolUse(run.mem), use);
    const std::string tag = std::to_string(GetParam().level) + "_" + std::to_string(GetParam().keyCount);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/shine_" + tag + "_before.png", fx.im);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/shine_" + tag + "_after.png", run.Result());
    const int after = Peak(run, fx.cheek), afterLeft = Peak(run, fx.left);
    std::printf("cheek highlight %d -> %d, second %d -> %d (skin %d)\n", before, after, beforeLeft, afterLeft, base);
    EXPECT_LE((after - base) * 100, (before - base) * GetParam().keepPercent);
    EXPECT_LE((afterLeft - base) * 100, (beforeLeft - base) * GetParam().keepPercent);
    // Away from both highlights nothing changes.
    int changed = 0;
    for (int y = 0; y < kShineH; ++y)
        for (int x = 0; x < kShineW; ++x) {
            const double d1 = std::hypot(x - fx.cheek.x, y - fx.cheek.y), d2 = std::hypot(x - fx.left.x, y - fx.left.y);
            if (d1 < 5 * fx.cheek.sigma + 16 || d2 < 5 * fx.left.sigma + 16) continue;
            const size_t i = (size_t)y * kShineW * 2 + 2 * x;
            const bool ch = run.yuyv[i] != orig[i] || run.yuyv[i + 1] != orig[i + 1];
            changed += ch;
        }
    EXPECT_EQ(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Skin, AntishineLevels,
                         ::testing::Values(LevelCase{50, 95, 60}, LevelCase{100, 95, 30}, LevelCase{100, 16, 30}));

TEST(Antishine, LevelZeroChangesNoSample)
{
    Fixture fx;
    skinrun::Run run(fx.im);
    run.AddFace(fx.f);
    run.Start();
    ASSERT_EQ(QAS_SetAntishineLevel(run.ctx, 0), QFS_OK);
    const std::vector<uint8_t> orig = run.yuyv;
    ASSERT_EQ(QAS_Antishine(run.ctx, &run.img, &run.img), QFS_OK);
    int diff = 0;
    for (size_t i = 0; i < orig.size(); ++i) diff = std::max(diff, std::abs((int)run.yuyv[i] - orig[i]));
    EXPECT_LE(diff, 1);  // the window is rebuilt from its pyramid, nothing pulled
}

TEST(Antishine, EntryCodes)
{
    Fixture fx;
    skinrun::Run run(fx.im);
    run.AddFace(fx.f);
    run.Start();
    EXPECT_EQ(QAS_SetAntishineLevel(nullptr, 10), QFS_ERR_NULL);
    EXPECT_EQ(QAS_SetAntishineArea(nullptr, 10), QFS_ERR_NULL);
    EXPECT_EQ(QAS_Antishine(nullptr, &run.img, &run.img), QFS_ERR_NULL);
    QFS_IMAGE other = run.img;
    other.i32Width -= 2;
    EXPECT_EQ(QAS_Antishine(run.ctx, &run.img, &other), QFS_ERR_SIZE);
    other = run.img;
    other.i32Format = 8;
    EXPECT_EQ(QAS_Antishine(run.ctx, &run.img, &other), QFS_ERR_FORMAT);
    // Out-of-range levels and areas run without overflow.
    QAS_SetAntishineLevel(run.ctx, 100000);
    QAS_SetAntishineArea(run.ctx, 100000);
    EXPECT_EQ(QAS_Antishine(run.ctx, &run.img, &run.img), QFS_OK);
}

TEST(Antishine, SeparateOutputGetsTheSourceFirst)
{
    Fixture fx;
    skinrun::Run run(fx.im);
    run.AddFace(fx.f);
    run.Start();
    std::vector<uint8_t> out(run.yuyv.size(), 0);
    QFS_IMAGE dst = run.img;
    dst.ppu8Plane[0] = out.data();
    const std::vector<uint8_t> orig = run.yuyv;
    ASSERT_EQ(QAS_Antishine(run.ctx, &run.img, &dst), QFS_OK);
    EXPECT_EQ(run.yuyv, orig);  // the source is only read
    size_t same = 0;
    for (size_t i = 0; i < out.size(); ++i) same += out[i] == orig[i];
    EXPECT_GT(same, out.size() * 95 / 100);
}

// A mask of w x h with a box and values drawn from rows of characters:
// '.' 0, 's' 128 (skin), 'c' candidate value.
QIMG_MASK MaskOf(const std::vector<std::string>& rows, std::vector<uint8_t>& buf, int c)
{
    const int h = (int)rows.size(), w = (int)rows[0].size(), stride = (w + 3) & ~3;
    buf.assign((size_t)stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) buf[(size_t)y * stride + x] = rows[y][x] == 's' ? 128 : (rows[y][x] == 'c' ? c : 0);
    return QIMG_MASK{buf.data(), stride, w, h, {0, 0, w, h}};
}

struct EncloseCase {
    std::vector<std::string> rows;
    bool enclosed;
};

class AntishineEnclosure : public ::testing::TestWithParam<EncloseCase> {};

TEST_P(AntishineEnclosure, SkinContactsAgainstBorderAndForeign)
{
    std::vector<uint8_t> buf;
    QIMG_MASK m = MaskOf(GetParam().rows, buf, 247);
    const QRECT region = m.box;
    EXPECT_EQ(QAS_IsEnclosedBySkin(&m, &region, 128, 247) != 0, GetParam().enclosed);
}

INSTANTIATE_TEST_SUITE_P(Skin, AntishineEnclosure,
                         ::testing::Values(EncloseCase{{"sssss", "sccss", "sccss", "sssss"}, true},
                                           EncloseCase{{"ccsss", "ccsss", "sssss", "sssss"}, false},    // at the edge
                                           EncloseCase{{"sssss", "sccs.", "scc..", "sssss"}, false}));  // non-skin

TEST(Antishine, SmallHighlightsPassTheSmoothnessTestUnmeasured)
{
    std::vector<uint8_t> buf;
    QIMG_MASK m = MaskOf({"sssss", "sccss", "sssss"}, buf, 247);
    m.box = {1, 1, 3, 2};
    std::vector<uint8_t> luma(20, 10);
    QAS_LUMA l = {luma.data(), 5, 0, 0};
    EXPECT_NE(QAS_IsSmoothHighlight(&m, 247, &l), 0);
}

}  // namespace

namespace {

TEST(Antishine, TwoFacesInOneContextBothTreated)
{
    const int w = 1200, h = 640;
    const face::Face a = face::Scaled(300, 300, kShineScale), b = face::Scaled(900, 300, kShineScale);
    testimg::Rgb im = skinrun::TwoFaces(a, b, w, h);
    std::vector<Shine> shines;
    for (int f = 0; f < 2; ++f) {
        const auto c = face::Map(252, 122, 225, 125, kShineScale, f ? 900 : 300, 300);
        shines.push_back({c.x, c.y, 9, 45});
        AddShine(im, shines.back());
    }
    skinrun::Run run(im);
    run.AddFace(a);
    run.AddFace(b);
    run.Start(QFS_FLAG_GRAPHCUT | QFS_FLAG_ALLFACES);
    QAS_SetAntishineLevel(run.ctx, 100);
    const std::vector<int> before = {Peak(run, shines[0]), Peak(run, shines[1])};
    ASSERT_EQ(QAS_Antishine(run.ctx, &run.img, &run.img), QFS_OK);
    for (int f = 0; f < 2; ++f) EXPECT_LE((Peak(run, shines[f]) - 185) * 100, (before[f] - 185) * 30) << "face " << f;
}

}  // namespace

namespace {

// A dark face: no skin luma above 100, so the reference is 0 and all skin is
// a candidate, split down into its brighter cores; the call still succeeds
// and gives its memory back.
TEST(Antishine, DarkFaceWithoutBrightSkin)
{
    Fixture fx;
    testimg::Rgb im = fx.im;
    for (auto& v : im.px) v = (uint8_t)(v * 2 / 5);
    skinrun::Run run(im);
    run.AddFace(fx.f);
    run.Start();
    if (QFS_SkinMaskDetect(run.ctx, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no skin found";
    const int32_t use = skinrun::PoolUse(run.mem);
    EXPECT_EQ(QAS_Antishine(run.ctx, &run.img, &run.img), QFS_OK);
    EXPECT_EQ(skinrun::PoolUse(run.mem), use);
}

}  // namespace

namespace {

// The window's luma sampled as block means of a packed view: every kernel
// set (AVX2, without it, the sample-at-a-time loop) against the means
// written out, for
// every block size the mask scales give, views of odd widths and outputs
// wider and taller than the view.
TEST(Antishine, SampledLumaIsTheBlockMeanOfTheLumaBytes)
{
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t s = 0; s <= 5; ++s)
        for (int32_t iter = 0; iter < 6; ++iter) {
            const int32_t step = 1 << s, W = 2 * (int32_t)(next() % 200) + 2 + (iter & 1),
                          H = step * (1 + (int32_t)(next() % 6)) + (int32_t)(next() % step);
            const int32_t pitch = 2 * W + 4;
            std::vector<uint8_t> px((size_t)pitch * H);
            for (auto& v : px) v = (uint8_t)(next() >> 24);
            QIMG_IMAGE view{};
            view.format = QIMG_YUYV;
            view.width = W;
            view.height = H;
            view.pitch[0] = pitch;
            view.data = px.data();
            const int32_t ww = W / step + 3, wh = H / step + 2;
            std::vector<uint8_t> want((size_t)ww * wh, 0);
            const int32_t cols = (W / step) & ~1;
            for (int32_t j = 0; j < H / step; ++j)
                for (int32_t i = 0; i < cols; ++i) {
                    uint32_t sum = 0;
                    for (int32_t r = 0; r < step; ++r)
                        for (int32_t k = 0; k < step; ++k)
                            sum += px[(size_t)(j * step + r) * pitch + 2 * (i * step + k)];
                    want[(size_t)j * ww + i] = (uint8_t)(sum / (uint32_t)(step * step));
                }
            for (int32_t kernels = 0; kernels < 3; ++kernels) {
                std::vector<uint8_t> got((size_t)ww * wh, 1);
                QAS_SampleYuyvLumaWith(&view, s, ww, wh, got.data(), kernels);
                EXPECT_EQ(got, want) << "kernels " << kernels << " step " << step << " width " << W;
            }
        }
}

}  // namespace

namespace {

// A rebuilt window's change faded back by the feathered highlight weight:
// the span kernels (the best this processor runs and those without AVX2)
// write the bytes of the plain loop that finds each changed sample's weight
// alone, on random masks with holes, planes wider than one span, and plane
// samples per mask pixel of 1, 2 and 8.
TEST(Antishine, FeatheredFadeKernelsWriteThePlainLoopsBytes)
{
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t iter = 0; iter < 30; ++iter) {
        const int32_t per[3] = {1, 2, 8};
        const int32_t perX = per[iter % 3], perY = per[(iter / 3) % 3];
        const int32_t ww = 2 + (int32_t)(next() % 90), wh = 2 + (int32_t)(next() % 20);
        const int32_t W = ww * perX - (int32_t)(next() % perX), H = wh * perY - (int32_t)(next() % perY);
        std::vector<uint8_t> soft((size_t)ww * wh);
        for (auto& v : soft) v = (next() >> 24) % 4 == 0 ? 0 : (uint8_t)(next() >> 24);
        std::vector<uint8_t> was((size_t)W * H), rebuilt((size_t)(W + 5) * H);
        for (auto& v : was) v = (uint8_t)(next() >> 24);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W + 5; ++x)
                rebuilt[(size_t)y * (W + 5) + x] =
                    x < W && (next() >> 24) % 3 == 0 ? was[(size_t)y * W + x] : (uint8_t)(next() >> 24);
        std::vector<uint8_t> out[3];
        for (int32_t kernels = 0; kernels < 3; ++kernels) {
            out[kernels] = rebuilt;
            QIMG_PLANE p{};
            p.data = out[kernels].data();
            p.type = QIMG_U8;
            p.width = W;
            p.height = H;
            p.stride = W + 5;
            QAS_FadeByFeatherWith(nullptr, &p, was.data(), soft.data(), ww, wh, perX, perY, kernels);
        }
        EXPECT_NE(out[2], rebuilt);
        EXPECT_EQ(out[0], out[2]) << "best kernels, " << W << " x " << H << " per " << perX << " x " << perY;
        EXPECT_EQ(out[1], out[2]) << "without AVX2, " << W << " x " << H << " per " << perX << " x " << perY;
    }
}

// The fade of a highlight's rebuilt samples where each row changed only over
// a short run (or not at all), as the rows through a highlight's edge do: the
// faded samples of every kernel set are the plain loop's, the mask rows read
// across over runs that move and widen from row to row.
TEST(Antishine, FadeOfShortChangedRunsWritesThePlainLoopsBytes)
{
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t iter = 0; iter < 30; ++iter) {
        const int32_t per[3] = {1, 2, 16};
        const int32_t perX = per[iter % 3], perY = per[(iter / 3) % 3];
        const int32_t ww = 2 + (int32_t)(next() % 60), wh = 2 + (int32_t)(next() % 20);
        const int32_t W = ww * perX - (int32_t)(next() % perX), H = wh * perY - (int32_t)(next() % perY);
        std::vector<uint8_t> soft((size_t)ww * wh);
        for (auto& v : soft) v = (next() >> 24) % 4 == 0 ? 0 : (uint8_t)(next() >> 24);
        std::vector<uint8_t> was((size_t)W * H), rebuilt((size_t)(W + 3) * H);
        for (auto& v : was) v = (uint8_t)(next() >> 24);
        for (int32_t y = 0; y < H; ++y) {
            const int32_t from = (int32_t)(next() % W),
                          length = (next() >> 24) % 5 == 0 ? 0 : 1 + (int32_t)(next() % W);
            for (int32_t x = 0; x < W + 3; ++x) {
                const bool changed = x >= from && x < from + length && x < W;
                rebuilt[(size_t)y * (W + 3) + x] = changed || x >= W ? (uint8_t)(next() >> 24) : was[(size_t)y * W + x];
            }
        }
        std::vector<uint8_t> out[3];
        for (int32_t kernels = 0; kernels < 3; ++kernels) {
            out[kernels] = rebuilt;
            QIMG_PLANE p{};
            p.data = out[kernels].data();
            p.type = QIMG_U8;
            p.width = W;
            p.height = H;
            p.stride = W + 3;
            QAS_FadeByFeatherWith(nullptr, &p, was.data(), soft.data(), ww, wh, perX, perY, kernels);
        }
        EXPECT_EQ(out[0], out[2]) << "best kernels, " << W << " x " << H << " per " << perX << " x " << perY;
        EXPECT_EQ(out[1], out[2]) << "without AVX2, " << W << " x " << H << " per " << perX << " x " << perY;
    }
}

}  // namespace

namespace {

// The chroma ramps across a highlight's runs: each run of the value in a
// mask row replaced, in the k chroma rows of that mask row, by the ramp
// between the samples either side, mixed by the strength. The rule written
// out sample by sample (the ramp's quotient by integer division), on random
// masks of runs and random chroma, for chroma samples per mask pixel of 1, 2
// and 8 and long runs.
void FillChromaRunsByRule(std::vector<uint8_t>& c, int32_t cw, int32_t ch, const QIMG_MASK& m, int32_t value,
                          int32_t strength)
{
    const QRECT b = m.box;
    const int32_t ww = b.right - b.left, wh = b.bottom - b.top, f = cw / ww, k = ch / wh;
    for (int32_t row = 1; row < wh - 2; ++row) {
        const uint8_t* mrow = m.data + (size_t)(b.top + row) * m.stride + b.left;
        for (int32_t x = 0; x < ww;) {
            if (mrow[x] != value) {
                ++x;
                continue;
            }
            int32_t o = x;
            while (o < ww && mrow[o] == value) ++o;
            const int32_t start = x;
            x = o;
            if (o == ww) {
                if (start == ww - 1) continue;
                o = ww - 1;
            }
            const int32_t r = f * start - f / 2;
            const int32_t j = std::min(f * o - f / 2, cw - 2), u = std::max(r, 1), v = j + 1 - u, t = v + 1;
            if (t <= 1) continue;
            for (int32_t pr = k * row - k / 2; pr < k * row - k / 2 + k; ++pr) {
                if (pr < 0 || pr >= ch) continue;
                uint8_t* line = c.data() + (size_t)pr * cw;
                const int32_t west = line[u - 1], east = line[j + 1];
                for (int32_t n = 0; n < v; ++n) {
                    const int32_t ramp = (t / 2 + (v - n) * (west - 128) + (n + 1) * (east - 128)) / t;
                    line[u + n] = (uint8_t)((strength * (ramp + 128) + line[u + n] * (256 - strength)) / 256);
                }
            }
        }
    }
}

TEST(Antishine, ChromaRampsFollowTheirRule)
{
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t iter = 0; iter < 24; ++iter) {
        const int32_t per[3] = {1, 2, 8};
        const int32_t f = per[iter % 3], k = per[(iter / 3) % 3];
        const int32_t ww = 8 + (int32_t)(next() % 120), wh = 5 + (int32_t)(next() % 12);
        const int32_t cw = ww * f, ch = wh * k, value = 200;
        std::vector<uint8_t> mb((size_t)ww * wh);
        for (int32_t y = 0; y < wh; ++y)  // runs of the value from 1 pixel to most of a row
            for (int32_t x = 0; x < ww;) {
                const int32_t len = 1 + (int32_t)(next() % (iter < 12 ? 6 : (uint32_t)ww));
                const uint8_t v = next() % 2 ? value : (uint8_t)(next() % 3 ? 0 : 128);
                for (int32_t i = 0; i < len && x < ww; ++i) mb[(size_t)y * ww + x++] = v;
            }
        const QIMG_MASK m{mb.data(), ww, ww, wh, QRECT{0, 0, ww, wh}};
        std::vector<uint8_t> chroma((size_t)cw * ch);
        for (auto& v : chroma) v = (uint8_t)(next() >> 24);
        const int32_t strength = iter % 4 == 0 ? 64 : (int32_t)(next() % 65);
        std::vector<uint8_t> want = chroma, got = chroma;
        FillChromaRunsByRule(want, cw, ch, m, value, strength);
        QIMG_PLANE p{};
        p.data = got.data();
        p.type = QIMG_U8;
        p.width = cw;
        p.height = ch;
        p.stride = cw;
        QAS_FillChromaRuns(&p, &m, value, strength, nullptr);
        EXPECT_EQ(got, want) << ww << " x " << wh << ", " << f << " x " << k << ", strength " << strength;
    }
}

}  // namespace
