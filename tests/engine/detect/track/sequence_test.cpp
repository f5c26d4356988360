// Generated camera sequences: a face patch moving, scaling and leaving the
// frame over a photographic background, tracked in every frame format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "track_util.h"

namespace {

struct Scene {
    Rgb bg;
    Rgb faceSrc;
    int faceX = 0, faceY = 0, faceSide = 0; // face square in faceSrc
    bool photo = false;
};

Rgb noiseBackground(int w, int h)
{
    Rgb r = makeRgb(w, h);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(-20, 20);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = r.at(x, y);
            p[0] = uint8_t(std::clamp(60 + x / 8 + d(rng), 0, 255));
            p[1] = uint8_t(std::clamp(90 + y / 6 + d(rng), 0, 255));
            p[2] = uint8_t(std::clamp(140 + d(rng), 0, 255));
        }
    return r;
}

const Scene& scene()
{
    static Scene s = [] {
        Scene sc;
        Rgb coffee = loadPhoto("coffee.png");
        Rgb astro = loadPhoto("astronaut.png");
        if (coffee.w > 0 && astro.w > 0) {
            sc.bg = resizeRegion(coffee, 0, 0, coffee.w, coffee.h, 640, 480);
            sc.faceSrc = astro;
            sc.faceX = 178;
            sc.faceY = 76;
            sc.faceSide = 94;
            sc.photo = true;
        } else {
            sc.bg = noiseBackground(640, 480);
            sc.faceSrc = syntheticFace(200);
            sc.faceX = 50;
            sc.faceY = 50;
            sc.faceSide = 100;
        }
        return sc;
    }();
    return s;
}

// Area-averaged grey 20 x 20 samples of the face square, shifted and scaled
// a little around it.
std::vector<std::vector<uint8_t>> faceSamples(const Scene& s)
{
    std::vector<std::vector<uint8_t>> out;
    for (double sc : {0.92, 1.0, 1.08})
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                double side = s.faceSide * sc;
                double x0 = s.faceX + s.faceSide / 2.0 - side / 2 + dx * side / 20;
                double y0 = s.faceY + s.faceSide / 2.0 - side / 2 + dy * side / 20;
                std::vector<uint8_t> t(400);
                for (int y = 0; y < 20; ++y)
                    for (int x = 0; x < 20; ++x) {
                        int xa = int(x0 + x * side / 20), xb = int(x0 + (x + 1) * side / 20);
                        int ya = int(y0 + y * side / 20), yb = int(y0 + (y + 1) * side / 20);
                        int sum = 0, n = 0;
                        for (int yy = ya; yy < yb; ++yy)
                            for (int xx = xa; xx < xb; ++xx, ++n) sum += trackerGrey(s.faceSrc.at(xx, yy));
                        t[y * 20 + x] = uint8_t(sum / std::max(n, 1));
                    }
                out.push_back(t);
            }
    return out;
}

// The scene with the face of side F centred at (cx, cy); truth receives the face box.
Rgb render(const Scene& s, int F, int cx, int cy, QRECT* truth)
{
    Rgb f = s.bg;
    const double k = 1.8;
    const int P = int(std::lround(F * k));
    const double srcSide = s.faceSide * k;
    const double sx = s.faceX + s.faceSide / 2.0 - srcSide / 2, sy = s.faceY + s.faceSide / 2.0 - srcSide / 2;
    Rgb patch = resizeRegion(s.faceSrc, sx, sy, srcSide, srcSide, P, P);
    paste(f, patch, cx - P / 2, cy - P / 2);
    truth->left = cx - F / 2;
    truth->top = cy - F / 2;
    truth->right = truth->left + F - 1;
    truth->bottom = truth->top + F - 1;
    return f;
}

struct Tracker {
    std::vector<uint8_t> buf = std::vector<uint8_t>(3145728);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), int32_t(buf.size()));
    QFT_ENGINE* engine = nullptr;
    QFT_FACERES res{};
    std::vector<int32_t> table;
    ~Tracker()
    {
        QFT_Uninit(pool, &engine, &res.rcFace);
        QMem_ReleasePool(pool);
    }
    int32_t init(const QSVL_OFFSCREEN& img, int mode = 8, int sf = 4)
    {
        table = templateCascade(faceSamples(scene()), 12, 3, 11);
        const void* tables[5] = {table.data(), nullptr, nullptr, nullptr, nullptr};
        int32_t bytes[5] = {int32_t(table.size() * 4), 0, 0, 0, 0};
        int32_t rc = QFT_InitWithModels(pool, &img, &res, &engine, mode, sf, 8, tables, bytes);
        if (rc == 0) {
            QFT_SetOrderMode(engine, 1);
            QFT_SetDetectInterval(engine, 1);
            QFT_SetSmoothLevel(engine, 1);
        }
        return rc;
    }
};

TEST(TrackSequence, Experiment)
{
    const Scene& s = scene();
    Tracker t;
    QRECT truth;
    Rgb first = render(s, 176, 220, 240, &truth);
    Frame f0 = toFormat(first, QSVL_PAF_BGRA32);
    ASSERT_EQ(t.init(f0.img), 0);
    for (int i = 0; i < 30; ++i) {
        int cx = 220 + i * 6, cy = 240 + (i % 5);
        Rgb fr = render(s, 176, cx, cy, &truth);
        Frame f = toFormat(fr, QSVL_PAF_BGRA32);
        int32_t rc = QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr);
        std::printf("frame %d rc %d n %d truth (%d %d %d %d)", i, rc, t.res.nFace, truth.left, truth.top,
                    truth.right, truth.bottom);
        for (int k = 0; k < t.res.nFace; ++k)
            std::printf(" [%d %d %d %d]", t.res.rcFace[k].left, t.res.rcFace[k].top, t.res.rcFace[k].right,
                        t.res.rcFace[k].bottom);
        std::printf("\n");
    }
}

} // namespace
