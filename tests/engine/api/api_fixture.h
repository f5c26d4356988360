// A bound engine for the API tests: a small 0x501 image, faces with synthetic
// 95-point outlines, and an engine made over a pool with a given module table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qff.h"
#include "qff/internal/qff_modules.h"

namespace apitest {

// A plausible outline: every point inside the face box, distinct points.
inline void Outline(QPOINT* p, int ox, int oy)
{
    for (int i = 0; i < 95; ++i) p[i] = QPOINT{ox + (i * 7) % 40, oy + (i * 3) % 40};
}

struct Engine {
    std::vector<uint8_t> pool = std::vector<uint8_t>(1 << 20);
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QFF_ENGINE* e = nullptr;
    int w = 64, hgt = 64;
    std::vector<uint8_t> pixels = std::vector<uint8_t>((size_t)64 * 2 * 64, 128);
    QSVL_OFFSCREEN img{};
    QFF_FACES faces{};
    QPOINT pts[QFF_MAX_FACES][95];
    QFF_KEYPOINTS kp{};
    QFF_PARAM param{};
    QFF_FACEINFO info{};

    explicit Engine(const QFF_MODULES* mod, const QFF_INIT* init = nullptr)
    {
        EXPECT_EQ(QFF_CreateWithModules(h, init, mod, &e), QFF_OK);
        img.u32PixelArrayFormat = QSVL_PAF_YUYV;
        img.i32Width = w;
        img.i32Height = hgt;
        img.ppu8Plane[0] = pixels.data();
        img.pi32Pitch[0] = w * 2;
    }
    ~Engine()
    {
        QFF_Release(e);
        QMem_ReleasePool(h);
    }
    // Binds n faces with `count` key points each (0: no key points given).
    int32_t Reset(int n, int count = 95, uint32_t flags = 0)
    {
        faces.i32Count = n;
        for (int i = 0; i < QFF_MAX_FACES; ++i) {
            faces.rects[i] = QRECT{2 + i, 2, 42 + i, 42};
            faces.i32Roll[i] = 0;
            Outline(pts[i], 2 + i, 2);
            kp.face[i] = QFF_POINTLIST{pts[i], count};
        }
        return QFF_ResetFaceInImage(e, &img, &faces, count ? &kp : nullptr, &param, &info, flags);
    }
};

// A record that changes nothing: every status undefined, every value -1, counts 0.
inline QFF_PARAM Neutral()
{
    QFF_PARAM p;
    for (int i = 0; i < QFF_PARAM_WORDS; ++i) p.w[i] = -1;
    for (int s : {0, 1, 3, 4, 6, 9, 11, 13, 16, 18, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95})
        p.w[s] = 0;
    for (int s : {25, 29, 32, 35, 39, 41, 53, 59, 65, 67, 79, 86}) p.w[s] = 0;
    p.w[47] = p.w[52] = p.w[73] = p.w[78] = 0;
    return p;
}

}  // namespace apitest
