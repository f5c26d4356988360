// Runs skin features on a test picture: the picture as packed Y0 Cb Y1 Cr,
// a skin context (graph cut) with the given faces and 95-point sets, inside
// a memory pool whose use is checked before and after each call.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "face_fixture.h"
#include "retouch/internal/qfs_skin_internal.h"
#include "rgb_util.h"

namespace skinrun {

inline int32_t PoolUse(QMEM_HANDLE h)
{
    int32_t used = 0;
    QMem_WalkPool(
        h,
        [](void* ctx, void*, int32_t size, int32_t inUse) {
            if (inUse) *(int32_t*)ctx += size;
        },
        &used);
    return used;
}

// The picture as packed Y0 Cb Y1 Cr (testimg::ToYuyv). A sweep runs every
// feature and worker count on one picture, each run on a fresh copy: the
// last picture converted is kept and known again by its size and a digest
// of its bytes (read eight at a time), and each call gets a copy of its own.
inline std::vector<uint8_t> YuyvOf(testimg::Rgb& rgb)
{
    uint64_t digest = 1469598103934665603ull;
    const size_t n = rgb.px.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, rgb.px.data() + i, 8);
        digest = (digest ^ word) * 1099511628211ull;
        digest ^= digest >> 29;
    }
    for (; i < n; ++i) digest = (digest ^ rgb.px[i]) * 1099511628211ull;
    struct Converted {
        int w = -1, h = -1;
        uint64_t digest = 0;
        std::vector<uint8_t> yuyv;
    };
    static std::mutex lock;
    static Converted last;
    std::lock_guard<std::mutex> hold(lock);
    if (last.w != rgb.w || last.h != rgb.h || last.digest != digest)
        last = Converted{rgb.w, rgb.h, digest, testimg::ToYuyv(rgb)};
    return last.yuyv;
}

struct Run {
    testimg::Rgb rgb;
    std::vector<uint8_t> yuyv;
    std::vector<uint8_t> pool;
    QMEM_HANDLE mem = nullptr;
    QFS_CONTEXT* ctx = nullptr;
    QFS_IMAGE img{};
    std::vector<QRECT> boxes;
    std::vector<QFS_KEYPOINTS> sets;
    std::vector<std::vector<QPOINT>> points;

    explicit Run(const testimg::Rgb& picture, int32_t poolBytes = 24 << 20) : rgb(picture)
    {
        pool.resize((size_t)poolBytes);
        mem = QMem_CreatePool(pool.data(), poolBytes);
        yuyv = YuyvOf(rgb);
        img.i32Width = rgb.w;
        img.i32Height = rgb.h;
        img.i32Format = 2;
        img.pi32Pitch[0] = rgb.w * 2;
        img.ppu8Plane[0] = yuyv.data();
    }
    ~Run()
    {
        QFS_Release(ctx);
        QMem_ReleasePool(mem);
    }
    void AddFace(const face::Face& f, int count = 95)
    {
        boxes.push_back(f.box);
        points.emplace_back(f.pts, f.pts + 95);
        if (count == 16) points.back() = Sixteen(f);
        if (count != 95 && count != 16) points.back().resize((size_t)count);
        sets.push_back({nullptr, count});
    }
    // The 16-point key set of subsystem 3's layout built from the outline.
    static std::vector<QPOINT> Sixteen(const face::Face& f)
    {
        const int idx[16] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 3, 15, 9, 67};
        std::vector<QPOINT> p;
        for (int i : idx) p.push_back(f.pts[i]);
        p[15] = {(f.pts[67].x + f.pts[70].x + 1) / 2, (f.pts[67].y + f.pts[70].y + 1) / 2};
        return p;
    }
    // Creates the context and hands it the image and faces.
    void Start(uint32_t flags = QFS_FLAG_GRAPHCUT)
    {
        ASSERT_EQ(QFS_Init(mem, flags, &ctx), QFS_OK);
        for (size_t i = 0; i < sets.size(); ++i) sets[i].pPoints = points[i].data();
        QFS_FACEINFO info = {boxes.data(), nullptr, sets.data(), (int32_t)boxes.size(), nullptr};
        ASSERT_EQ(QFS_SetInputImage(ctx, &img, &info), QFS_OK);
    }
    testimg::Rgb Result() const { return testimg::FromYuyv(yuyv, rgb.w, rgb.h); }
    int Luma(int x, int y) const { return yuyv[(size_t)y * rgb.w * 2 + 2 * x]; }
};

// Luma of an RGB pixel as the engine computes it.
inline int LumaOf(const testimg::Rgb& im, int x, int y)
{
    int yy, cb, cr;
    const uint8_t* p = im.at(x, y);
    testimg::ToYCbCr(p[0], p[1], p[2], yy, cb, cr);
    return yy;
}

// Darkens a round spot of diameter d (soft edge) by `depth` luma levels.
inline void DrawSpot(testimg::Rgb& im, double cx, double cy, double d, int depth)
{
    const double r = d / 2;
    for (int y = (int)(cy - r - 2); y <= (int)(cy + r + 2); ++y)
        for (int x = (int)(cx - r - 2); x <= (int)(cx + r + 2); ++x) {
            if (x < 0 || y < 0 || x >= im.w || y >= im.h) continue;
            const double dist = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            double a = dist <= r - 0.5 ? 1.0 : (dist >= r + 0.5 ? 0.0 : r + 0.5 - dist);
            if (a <= 0) continue;
            uint8_t* p = im.at(x, y);
            const double k = a * depth;
            p[0] = (uint8_t)testimg::Clamp((int)std::lround(p[0] - k * 1.1));
            p[1] = (uint8_t)testimg::Clamp((int)std::lround(p[1] - k * 1.0));
            p[2] = (uint8_t)testimg::Clamp((int)std::lround(p[2] - k * 0.8));
        }
}

// Two synthetic faces in one picture: the left half drawn around face a,
// the right half around face b.
inline testimg::Rgb TwoFaces(const face::Face& a, const face::Face& b, int w, int h)
{
    testimg::Rgb left = face::Draw(a, w, h), right = face::Draw(b, w, h);
    for (int y = 0; y < h; ++y) std::memcpy(left.at(w / 2, y), right.at(w / 2, y), (size_t)(w - w / 2) * 3);
    return left;
}

// Mean of luma(x, y) over the pixels whose centre lies within radius of (cx, cy).
template <class Luma> double MeanAround(double cx, double cy, double radius, Luma luma)
{
    double s = 0;
    int n = 0;
    for (int y = (int)(cy - radius); y <= (int)(cy + radius); ++y)
        for (int x = (int)(cx - radius); x <= (int)(cx + radius); ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) {
                s += luma(x, y);
                ++n;
            }
    return n ? s / n : 0;
}

// Adds a fixed pseudo-random grain of +-amp to the pixels of the synthetic
// face's skin colour.
inline void AddGrain(testimg::Rgb& im, int amp)
{
    uint32_t seed = 12345;
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int n = (int)((seed >> 16) % (2 * amp + 1)) - amp;
            uint8_t* p = im.at(x, y);
            if (p[0] != 225 || p[1] != 172 || p[2] != 145) continue;
            for (int c = 0; c < 3; ++c) p[c] = (uint8_t)testimg::Clamp(p[c] + n);
        }
}

}  // namespace skinrun
