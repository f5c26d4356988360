// The pipeline's features cut into bands of rows on the engine's workers:
// the whole beautify gives the same bytes for every thread count, on the
// astronaut and on the astronaut enlarged twice (a face three hundred pixels
// across, more bands per feature), also with the copy beside the skin mask
// stopped or run before it, the workers a released engine leaves to the
// next, and the setting's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "face_fixture.h"
#include "qff.h"
#include "rgb_util.h"

namespace {

struct Scene {
    int w = 0, h = 0;
    std::vector<uint8_t> yuyv;
    QRECT box{};
    QPOINT pts[95]{};
};

// The astronaut, each pixel repeated `zoom` times across and down.
Scene Astronaut(int zoom)
{
    Scene s;
    testimg::Rgb rgb;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), rgb)) return s;
    testimg::Rgb big = testimg::Enlarged(rgb, zoom);
    s.w = big.w;
    s.h = big.h;
    s.yuyv = testimg::ToYuyv(big);
    const face::Face f = face::Astronaut();
    s.box = QRECT{f.box.left * zoom, f.box.top * zoom, f.box.right * zoom, f.box.bottom * zoom};
    for (int i = 0; i < 95; ++i) s.pts[i] = QPOINT{f.pts[i].x * zoom, f.pts[i].y * zoom};
    return s;
}

// Every retouch feature, a makeup look, eye enlargement and slender face at 60.
QFF_PARAM Look()
{
    QFF_PARAM p;
    for (int i = 0; i < QFF_PARAM_WORDS; ++i) p.w[i] = -1;
    for (int s : {0, 1, 3, 4, 6, 9, 11, 13, 16, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95})
        p.w[s] = 1;
    for (int v : {2, 5, 7, 10, 12, 15, 17, 23, 27, 31, 34, 37, 43, 63, 69, 81, 85, 88, 90, 92, 94, 96}) p.w[v] = 60;
    for (int m : {25, 29, 32, 35, 39, 41, 53, 59, 65, 67, 79, 86}) p.w[m] = 0;
    p.w[8] = 45;
    p.w[18] = 0;
    p.w[47] = p.w[52] = p.w[73] = p.w[78] = 1;
    p.w[48] = 0x5A4A8A;
    p.w[74] = 0x5D3BFE;
    p.w[83] = 0x3A2AD0;
    p.w[82] = 30;
    p.w[60] = p.w[61] = 0;
    for (int i = 54; i < 58; ++i) p.w[i] = 0;
    return p;
}

// How a run is made: the face reset on the output buffer (holding the
// input's bytes), and the progress step whose callback stops the run (-1: none).
struct Way {
    bool resetOnOutput = false;
    int stopAt = -1;
};

int32_t StopAt(int32_t, int32_t, void* user)
{
    int* left = (int*)user;
    return (*left)-- == 0 ? 7 : 0;
}

// The look rendered with `threads`; twice on one engine when `again` (the
// workers kept from the first run).
std::vector<uint8_t> Render(const Scene& s, int32_t threads, bool again = false, Way way = {})
{
    std::vector<uint8_t> pool(64 << 20);
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QFF_INIT init{};
    QFM_GetBasicModelData(&init.pu8ModelData, &init.i32ModelLength);
    QFF_ENGINE* e = nullptr;
    EXPECT_EQ(QFF_Create(h, &init, &e), 0);
    EXPECT_EQ(QFF_SetThreadCount(e, threads), QFF_OK);
    QSVL_OFFSCREEN in{};
    in.u32PixelArrayFormat = QSVL_PAF_YUYV;
    in.i32Width = s.w;
    in.i32Height = s.h;
    in.ppu8Plane[0] = const_cast<uint8_t*>(s.yuyv.data());
    in.pi32Pitch[0] = s.w * 2;
    std::vector<uint8_t> out(s.yuyv.size());
    QSVL_OFFSCREEN dst = in;
    dst.ppu8Plane[0] = out.data();
    if (way.resetOnOutput) out = s.yuyv;
    QFF_FACES faces{};
    faces.i32Count = 1;
    faces.rects[0] = s.box;
    QPOINT pts[95];
    std::copy(s.pts, s.pts + 95, pts);
    QFF_KEYPOINTS kp{};
    kp.face[0] = QFF_POINTLIST{pts, 95};
    EXPECT_EQ(
        QFF_ResetFaceInImage(e, way.resetOnOutput ? &dst : &in, &faces, &kp, nullptr, nullptr, QFF_RESET_SKIN_GRAPHCUT),
        QFF_OK);
    const QFF_PARAM look = Look();
    for (int run = 0; run < (again ? 2 : 1); ++run) {
        int left = way.stopAt;
        EXPECT_EQ(QFF_Process(e, &in, &look, nullptr, &dst, way.stopAt >= 0 ? StopAt : nullptr, &left),
                  way.stopAt >= 0 ? 7 : 0);
    }
    QFF_Release(e);
    QMem_ReleasePool(h);
    return out;
}

TEST(ApiThreads, EveryThreadCountGivesTheSameBytes)
{
    for (int zoom : {1, 2}) {
        const Scene s = Astronaut(zoom);
        if (s.yuyv.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
        const std::vector<uint8_t> one = Render(s, 1);
        int64_t changed = 0;
        for (size_t i = 0; i < one.size(); ++i) changed += one[i] != s.yuyv[i];
        EXPECT_GT(changed, 1000) << "the look should change the face";
        for (int32_t n : {0, 2, 3, 4, 7}) EXPECT_TRUE(Render(s, n) == one) << n << " threads, zoom " << zoom;
        EXPECT_TRUE(Render(s, 3, true) == one) << "a second run on kept workers, zoom " << zoom;
    }
}

// The workers copy the input to the output while the caller builds the skin
// mask from the input: the same bytes as one thread when the face reset's
// image (which the mask reads too) is the output buffer, where the copy runs
// before the mask, and when the run is stopped at the first progress step
// (the copy finished: the output holds the input) or after the mask.
TEST(ApiThreads, TheCopyBesideTheSkinMaskGivesTheOneThreadBytes)
{
    const Scene s = Astronaut(1);
    if (s.yuyv.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    const struct Case {
        const char* name;
        Way way;
    } cases[] = {{"reset on the output", {true, -1}},
                 {"stopped at the first step", {false, 0}},
                 {"stopped after the skin mask", {false, 1}},
                 {"reset on the output, stopped after the skin mask", {true, 1}}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> one = Render(s, 1, false, c.way);
        if (c.way.stopAt == 0) {
            EXPECT_TRUE(one == s.yuyv) << c.name << ": the output holds the input";
        }
        for (int32_t n : {2, 4}) {
            EXPECT_TRUE(Render(s, n, false, c.way) == one) << c.name << ", " << n << " threads";
        }
    }
}

// Threads of this process, from /proc/self/status (-1 where it cannot be read).
int ProcessThreads()
{
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// A released engine leaves its workers asleep for the next engine's run: a
// render on four threads keeps three workers alive after its release, the
// renders after it start none of their own, a render of another thread count
// keeps its own number instead, and all give the bytes of one thread; so do
// two engines that render at the same time (one of them takes the workers
// left, the other starts its own).
TEST(ApiThreads, AReleasedEngineLeavesItsWorkersToTheNext)
{
    const Scene s = Astronaut(1);
    if (s.yuyv.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    const std::vector<uint8_t> one = Render(s, 1);
    EXPECT_TRUE(Render(s, 4) == one);
    const int kept = ProcessThreads();
    if (kept < 0) GTEST_SKIP() << "/proc/self/status cannot be read";
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(Render(s, 4) == one) << "render " << k;
        EXPECT_EQ(ProcessThreads(), kept) << "render " << k << " on the workers the one before left";
    }
    EXPECT_TRUE(Render(s, 2) == one);
    EXPECT_EQ(ProcessThreads(), kept - 2) << "the two-thread render's one worker kept in place of three";
    EXPECT_TRUE(Render(s, 4) == one);
    EXPECT_EQ(ProcessThreads(), kept);
    std::vector<uint8_t> a, b;
    std::thread ta([&] { a = Render(s, 4); }), tb([&] { b = Render(s, 4); });
    ta.join();
    tb.join();
    EXPECT_TRUE(a == one) << "the first of two engines at once";
    EXPECT_TRUE(b == one) << "the second of two engines at once";
    EXPECT_EQ(ProcessThreads(), kept) << "one pool kept of the two";
}

TEST(ApiThreads, TheSettingIsChecked)
{
    std::vector<uint8_t> pool(4 << 20);
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QFF_ENGINE* e = nullptr;
    ASSERT_EQ(QFF_Create(h, nullptr, &e), 0);
    EXPECT_EQ(QFF_SetThreadCount(nullptr, 2), QFF_ERR_NULL);
    EXPECT_EQ(QFF_SetThreadCount(e, -1), QFF_ERR_THREADS);
    for (int32_t n : {0, 1, 4, 16, 1000}) EXPECT_EQ(QFF_SetThreadCount(e, n), QFF_OK) << n;
    QFF_Release(e);
    QMem_ReleasePool(h);
}

}  // namespace
