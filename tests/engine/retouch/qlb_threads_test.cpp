// The one-tap soften over bands of rows on the engine's worker pool: the same
// bytes for every thread count (skin and other pixels, a padded pitch, the
// vector and the plain window sizes), and the count's check.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "qlb_quick.h"

namespace {

TEST(QuickSoftenThreads, EveryThreadCountGivesTheSameBytes)
{
    const int w = 211, h = 157, pitch = 3 * w + 5;
    std::vector<uint8_t> px((size_t)pitch * h);
    std::mt19937 rng(3);
    for (auto& v : px) v = (uint8_t)rng();
    for (int y = 20; y < 120; ++y)  // a skin-coloured block with its own noise
        for (int x = 30; x < 170; ++x) {
            uint8_t* p = &px[(size_t)y * pitch + 3 * x];
            p[0] = (uint8_t)(200 + p[0] % 30);
            p[1] = (uint8_t)(150 + p[1] % 20);
            p[2] = (uint8_t)(120 + p[2] % 20);
        }
    const QLB_IMAGE src{QLB_FORMAT_RGB24, w, h, {pitch, 0, 0}, {px.data(), nullptr, nullptr}};
    auto run = [&](int32_t threads, const double* p) {
        std::vector<uint8_t> out(px.size(), 0);
        QLB_IMAGE dst = src;
        dst.ppu8Plane[0] = out.data();
        EXPECT_EQ(threads < 0 ? QLB_SkinSoften(&src, &dst, p) : QLB_SkinSoftenThreads(&src, &dst, p, threads), QLB_OK);
        return out;
    };
    // radius 4 and 3; one table; radius 9, past the vector path's sums
    const double presets[][4] = {{3, 3, 2, 2}, {2, 2, 2, 2}, {6, 6, 1, 1}};
    for (const auto& p : presets) {
        const std::vector<uint8_t> alone = run(-1, p);
        for (int32_t n : {0, 1, 2, 3, 4, 16}) EXPECT_EQ(run(n, p), alone) << n << " threads, preset " << p[0];
    }
    std::vector<uint8_t> out(px.size());
    QLB_IMAGE dst = src;
    dst.ppu8Plane[0] = out.data();
    EXPECT_EQ(QLB_SkinSoftenThreads(&src, &dst, presets[0], -1), QLB_ERR_ARG);
}

}  // namespace
