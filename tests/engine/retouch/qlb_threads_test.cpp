// The one-tap soften over bands of rows on the engine's worker pool: the same
// bytes for every thread count (skin and other pixels, a padded pitch, the
// vector and the plain window sizes), and the count's check; a soften engine
// keeps its workers between calls and gives the same bytes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "qlb_quick.h"

namespace {

// Random pixels with a skin-coloured block of its own noise, rows padded.
std::vector<uint8_t> NoisyPicture(int w, int h, int pitch)
{
    std::vector<uint8_t> px((size_t)pitch * h);
    std::mt19937 rng(3);
    for (auto& v : px) v = (uint8_t)rng();
    for (int y = 20; y < std::min(120, h); ++y)  // a skin-coloured block with its own noise
        for (int x = 30; x < std::min(170, w); ++x) {
            uint8_t* p = &px[(size_t)y * pitch + 3 * x];
            p[0] = (uint8_t)(200 + p[0] % 30);
            p[1] = (uint8_t)(150 + p[1] % 20);
            p[2] = (uint8_t)(120 + p[2] % 20);
        }
    return px;
}

// radius 4 and 3; one table; radius 9, past the vector path's sums
const double kPresets[][4] = {{3, 3, 2, 2}, {2, 2, 2, 2}, {6, 6, 1, 1}};

TEST(QuickSoftenThreads, EveryThreadCountGivesTheSameBytes)
{
    const int w = 211, h = 157, pitch = 3 * w + 5;
    std::vector<uint8_t> px = NoisyPicture(w, h, pitch);
    const QLB_IMAGE src{QLB_FORMAT_RGB24, w, h, {pitch, 0, 0}, {px.data(), nullptr, nullptr}};
    auto run = [&](int32_t threads, const double* p) {
        std::vector<uint8_t> out(px.size(), 0);
        QLB_IMAGE dst = src;
        dst.ppu8Plane[0] = out.data();
        EXPECT_EQ(threads < 0 ? QLB_SkinSoften(&src, &dst, p) : QLB_SkinSoftenThreads(&src, &dst, p, threads), QLB_OK);
        return out;
    };
    for (const auto& p : kPresets) {
        const std::vector<uint8_t> alone = run(-1, p);
        for (int32_t n : {0, 1, 2, 3, 4, 16}) EXPECT_EQ(run(n, p), alone) << n << " threads, preset " << p[0];
    }
    std::vector<uint8_t> out(px.size());
    QLB_IMAGE dst = src;
    dst.ppu8Plane[0] = out.data();
    EXPECT_EQ(QLB_SkinSoftenThreads(&src, &dst, kPresets[0], -1), QLB_ERR_ARG);
}

// Threads of this process.
int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Threads of this process once it is down to `expected`: a joined worker is
// still listed until the kernel has reaped it, a moment after the join
// returned, so the count is read again until it falls (or `limit` passes:
// a sanitizer may keep a thread of its own).
int ThreadCountOnceDownTo(int expected, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    int n = ThreadCount();
    while (n > expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        n = ThreadCount();
    }
    return n;
}

TEST(QuickSoftenEngine, KeepsItsWorkersBetweenCallsWithTheSameBytes)
{
    // the workers of the tests before this one gone
    const int before = ThreadCountOnceDownTo(1, std::chrono::seconds(2));
    QLB_ENGINE* e = nullptr;
    ASSERT_EQ(QLB_CreateEngine(3, &e), QLB_OK);
    ASSERT_NE(e, nullptr);
    const int running = ThreadCount();
    EXPECT_EQ(running, before + 2);  // the caller runs the third band
    // Tall enough for three bands, and too short for more than one.
    for (const int h : {157, 40, 157}) {
        const int w = 97, pitch = 3 * w + 7;
        std::vector<uint8_t> px = NoisyPicture(w, h, pitch);
        const QLB_IMAGE src{QLB_FORMAT_RGB24, w, h, {pitch, 0, 0}, {px.data(), nullptr, nullptr}};
        for (const auto& p : kPresets) {
            std::vector<uint8_t> alone(px.size(), 0), kept(px.size(), 0);
            QLB_IMAGE a = src, k = src;
            a.ppu8Plane[0] = alone.data();
            k.ppu8Plane[0] = kept.data();
            ASSERT_EQ(QLB_SkinSoften(&src, &a, p), QLB_OK);
            ASSERT_EQ(QLB_EngineSkinSoften(e, &src, &k, p), QLB_OK);
            EXPECT_EQ(kept, alone) << "height " << h << ", preset " << p[0];
            EXPECT_EQ(ThreadCount(), running) << "height " << h;
        }
    }
    QLB_ReleaseEngine(e);
    EXPECT_EQ(ThreadCountOnceDownTo(before), before);
}

TEST(QuickSoftenEngine, OneThreadStartsNoWorkerAndBadArgumentsAreRefused)
{
    const int before = ThreadCountOnceDownTo(1, std::chrono::seconds(2));
    QLB_ENGINE* e = nullptr;
    ASSERT_EQ(QLB_CreateEngine(1, &e), QLB_OK);
    EXPECT_EQ(ThreadCount(), before);
    const int w = 40, h = 40, pitch = 3 * w;
    std::vector<uint8_t> px = NoisyPicture(w, h, pitch), out(px.size());
    const QLB_IMAGE src{QLB_FORMAT_RGB24, w, h, {pitch, 0, 0}, {px.data(), nullptr, nullptr}};
    QLB_IMAGE dst = src;
    dst.ppu8Plane[0] = out.data();
    EXPECT_EQ(QLB_EngineSkinSoften(nullptr, &src, &dst, kPresets[0]), QLB_ERR_ARG);
    EXPECT_EQ(QLB_EngineSkinSoften(e, &src, &dst, nullptr), QLB_ERR_ARG);
    QLB_IMAGE same = src;
    EXPECT_EQ(QLB_EngineSkinSoften(e, &src, &same, kPresets[0]), QLB_ERR_SIZE);  // dst must not overlap src
    QLB_ReleaseEngine(e);
    QLB_ReleaseEngine(nullptr);
    QLB_ENGINE* bad = e;
    EXPECT_EQ(QLB_CreateEngine(-1, &bad), QLB_ERR_ARG);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(QLB_CreateEngine(0, nullptr), QLB_ERR_ARG);
}

}  // namespace
