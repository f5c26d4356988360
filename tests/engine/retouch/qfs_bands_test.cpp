// The skin features whose rows run in bands on the engine's workers: each
// gives the bytes of one thread for every worker count, on the astronaut
// enlarged four times (a face 360 pixels across, many bands per feature),
// and in memory pools so small that the features run short of memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "face_fixture.h"
#include "qthr.h"
#include "skin_feature_run.h"

namespace {

constexpr int kZoom = 4;

// The astronaut, each pixel repeated `zoom` times across and down.
testimg::Rgb BigAstronaut(int zoom = kZoom)
{
    testimg::Rgb rgb;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), rgb)) return rgb;
    return testimg::Enlarged(rgb, zoom);
}

face::Face BigFace(int zoom = kZoom)
{
    const face::Face f = face::Astronaut();
    face::Face z = f;
    z.box = QRECT{f.box.left * zoom, f.box.top * zoom, f.box.right * zoom, f.box.bottom * zoom};
    for (int i = 0; i < 95; ++i) z.pts[i] = QPOINT{f.pts[i].x * zoom, f.pts[i].y * zoom};
    return z;
}

struct Feature {
    const char* name;
    int32_t (*run)(QFS_CONTEXT* ctx, QFS_IMAGE* img);
};

const Feature kFeatures[] = {
    {"deblemish", [](QFS_CONTEXT* c, QFS_IMAGE* im) { return QDB_Deblemish(c, im, im, 0, 0); }},
    {"de-pouch", [](QFS_CONTEXT* c, QFS_IMAGE* im) { return QDP_DePouch(c, im, im, 0, 0); }},
    {"eye brightening",
     [](QFS_CONTEXT* c, QFS_IMAGE* im) {
         QEB_SetEyeBrighteningLevel(c, 80);
         return QEB_Eye_Brightening(c, im, im);
     }},
    {"teeth",
     [](QFS_CONTEXT* c, QFS_IMAGE* im) {
         QTW_SetTeethWhiteningLevel(c, 80);
         return QTW_Teeth_Whitening(c, im, im);
     }},
    {"shine",
     [](QFS_CONTEXT* c, QFS_IMAGE* im) {
         QAS_SetAntishineLevel(c, 80);
         QAS_SetAntishineArea(c, 45);
         return QAS_Antishine(c, im, im);
     }},
    {"brightening and foundation",
     [](QFS_CONTEXT* c, QFS_IMAGE* im) {
         QFS_SetSkinComplexionColor(c, 0x8A4A5A);
         QFS_SetSkinComplexionLevel(c, 60, 60);
         return QFS_SkinComplexion(c, im, im, 0);
     }},
    {"mend",
     [](QFS_CONTEXT* c, QFS_IMAGE* im) {
         QSM_SetSkinMendLevel(c, 60);
         return QSM_SkinMend(c, im, im);
     }},
    {"soften",
     [](QFS_CONTEXT* c, QFS_IMAGE* im) {
         QSS_SetSkinSoftenMode(c, 0x103);
         QSS_SetSkinSoftenLevel(c, 60);
         return QSS_SkinSoften(c, im, im);
     }},
};

struct Outcome {
    int32_t rc = 0;
    std::vector<uint8_t> bytes;
};

// One feature on a fresh context over the picture, with `pool`'s workers
// (null: this thread alone) in a memory pool of `poolBytes`; every shine
// highlight and pouch in bands, or (ownWindows) the context's own size
// from which they run in bands.
Outcome RunFeature(const testimg::Rgb& picture, const Feature& f, QTHR_POOL* pool, int32_t poolBytes,
                   bool ownWindows = false, int zoom = kZoom)
{
    skinrun::Run run(picture, poolBytes);
    run.AddFace(BigFace(zoom));
    run.Start();
    Outcome o;
    if (!run.ctx) return o;
    QFS_SetThreadPool(run.ctx, pool);
    if (!ownWindows) run.ctx->i32BandWindowPixels = 0;
    o.rc = f.run(run.ctx, &run.img);
    o.bytes = run.yuyv;
    return o;
}

// The soften on a fresh context over the picture enlarged `zoom` times, in a
// 96 MiB memory pool with `pool`'s workers (null: this thread alone), its
// large levels in strips from `stripSamples` samples (0: the context's own).
Outcome RunSoften(const testimg::Rgb& picture, int zoom, int32_t stripSamples, QTHR_POOL* pool)
{
    const Feature* soften = nullptr;
    for (const Feature& k : kFeatures)
        if (std::string(k.name) == "soften") soften = &k;
    skinrun::Run r(picture, 96 << 20);
    r.AddFace(BigFace(zoom));
    r.Start();
    Outcome o;
    o.rc = -1;  // no context or no soften in the table: fails the callers' checks
    if (!r.ctx || !soften) return o;
    QFS_SetThreadPool(r.ctx, pool);
    if (stripSamples) r.ctx->i32BandWindowPixels = stripSamples;
    o.rc = soften->run(r.ctx, &r.img);
    o.bytes = r.yuyv;
    return o;
}

TEST(SkinBands, EveryWorkerCountGivesTheOneThreadBytes)
{
    const testimg::Rgb picture = BigAstronaut();
    if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    testimg::Rgb copy = picture;
    const std::vector<uint8_t> source = testimg::ToYuyv(copy);
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 2u, 5u}) pools.push_back(QThr_Create(nullptr, n));
    for (const Feature& f : kFeatures) {
        const Outcome one = RunFeature(picture, f, nullptr, 48 << 20);
        ASSERT_EQ(one.rc, QFS_OK) << f.name;
        int64_t changed = 0;
        for (size_t i = 0; i < one.bytes.size(); ++i) changed += one.bytes[i] != source[i];
        EXPECT_GT(changed, 100) << f.name << " should change the face";
        for (QTHR_POOL* pool : pools) {
            const Outcome many = RunFeature(picture, f, pool, 48 << 20);
            EXPECT_EQ(many.rc, QFS_OK) << f.name;
            EXPECT_TRUE(many.bytes == one.bytes) << f.name << ", " << QThr_WorkerCount(pool) << " workers";
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

// Pools from too small for the skin mask up to enough for every feature:
// with workers a feature gives the code and bytes it gives on one thread.
TEST(SkinBands, TightMemoryGivesTheOneThreadOutcome)
{
    const testimg::Rgb picture = BigAstronaut();
    if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    QTHR_POOL* pool = QThr_Create(nullptr, 3);
    for (const Feature& f : kFeatures) {
        bool succeeded = false;
        for (int32_t kib : {1024, 1536, 4096}) {
            const Outcome one = RunFeature(picture, f, nullptr, kib << 10);
            const Outcome many = RunFeature(picture, f, pool, kib << 10);
            EXPECT_EQ(many.rc, one.rc) << f.name << ", " << kib << " KiB";
            EXPECT_TRUE(many.bytes == one.bytes) << f.name << ", " << kib << " KiB";
            succeeded = succeeded || one.rc == QFS_OK;
        }
        EXPECT_TRUE(succeeded) << f.name << " never had memory enough";
    }
    QThr_Destroy(pool);
}

// A feature whose parts run side by side, each in a pool of its own, on
// the enlarged astronaut: the bytes and code of one thread for every worker
// count, and in pools from too small for the parts' own pools (one after the
// other) to room for all.
void ExpectSideBySideGivesTheOneThreadOutcome(const char* name)
{
    const testimg::Rgb picture = BigAstronaut();
    if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    const Feature* f = nullptr;
    for (const Feature& k : kFeatures)
        if (std::string(k.name) == name) f = &k;
    ASSERT_NE(f, nullptr) << name;
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 2u, 5u}) pools.push_back(QThr_Create(nullptr, n));
    for (int32_t kib : {1024, 4096, 12288, 49152}) {
        const Outcome one = RunFeature(picture, *f, nullptr, kib << 10, true);
        for (QTHR_POOL* pool : pools) {
            const Outcome many = RunFeature(picture, *f, pool, kib << 10, true);
            EXPECT_EQ(many.rc, one.rc) << kib << " KiB";
            EXPECT_TRUE(many.bytes == one.bytes) << kib << " KiB, " << QThr_WorkerCount(pool) << " workers";
        }
        if (kib == 49152) {
            EXPECT_EQ(one.rc, QFS_OK);
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

// The two pouches of a face smaller than the band window run side by side
// (one on a worker, the other in a pool of its own): the bytes and code of
// one thread for every worker count, and in pools from too small for the
// pouches' own pools (one after the other) to room for both.
TEST(SkinBands, PouchesSideBySideGiveTheOneThreadOutcome)
{
    ExpectSideBySideGivesTheOneThreadOutcome("de-pouch");
}

// The highlights of a face whose windows keep apart from those before them
// run side by side (one a runner, each runner in a pool of its own): the
// bytes and code of one thread for every worker count, and in pools from
// too small for the runners' pools (one after the other) to room for all.
TEST(SkinBands, ShineHighlightsSideBySideGiveTheOneThreadOutcome)
{
    ExpectSideBySideGivesTheOneThreadOutcome("shine");
}

// The soften's planes run side by side at the context's own strip size
// (each plane's scratch in a pool of its own, the chroma planes with weight
// maps of their own): the bytes and code of one thread for every worker
// count, and in pools from too small for the planes' own pools (one after
// the other) to room for all.
TEST(SkinBands, SoftenPlanesSideBySideGiveTheOneThreadOutcome)
{
    ExpectSideBySideGivesTheOneThreadOutcome("soften");
}

// The soften's luma levels 1 and 0 at once (level 1 walked on the luma's
// runner, level 0's strips on the workers as soon as the level-1 rows they
// read are final, each expanding its own rows first): the bytes of one
// thread for every worker count, on the astronaut enlarged four times with
// strip sizes that put level 0 alone on the workers (one of each factor of
// two; the largest above level 0 itself, which is shared from half the
// strip size), and enlarged eight times (a close-up) at the context's own
// size.
TEST(SkinBands, SoftenLumaLevelsAtOnceGiveTheOneThreadBytes)
{
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 2u, 5u}) pools.push_back(QThr_Create(nullptr, n));
    struct Case {
        int zoom;
        int32_t stripSamples;  // 0: the context's own
    };
    const Case cases[] = {{4, 1 << 16}, {4, 1 << 17}, {4, 1 << 18}, {4, 1 << 19}, {8, 0}};
    for (const Case& c : cases) {
        const testimg::Rgb picture = BigAstronaut(c.zoom);
        if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
        auto run = [&](QTHR_POOL* pool) { return RunSoften(picture, c.zoom, c.stripSamples, pool); };
        const Outcome one = run(nullptr);
        ASSERT_EQ(one.rc, QFS_OK) << "zoom " << c.zoom << ", strips from " << c.stripSamples;
        for (QTHR_POOL* pool : pools) {
            const Outcome many = run(pool);
            EXPECT_EQ(many.rc, QFS_OK);
            EXPECT_TRUE(many.bytes == one.bytes) << "zoom " << c.zoom << ", strips from " << c.stripSamples << ", "
                                                 << QThr_WorkerCount(pool) << " workers";
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

// The chroma planes' finest detail scaled and smoothed by the runner left
// over when the planes run side by side (three planes, four or more
// runners), or by the plane's own runner where it gets there first: the
// bytes of one thread on a close-up (the astronaut enlarged eight times) at
// the context's own strip size and with every large level's strips on the
// workers.
TEST(SkinBands, SoftenChromaFinestDetailOnTheIdleRunnerGivesTheOneThreadBytes)
{
    const testimg::Rgb picture = BigAstronaut(8);
    if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {3u, 4u}) pools.push_back(QThr_Create(nullptr, n));
    for (int32_t stripSamples : {0, 1 << 18}) {
        auto run = [&](QTHR_POOL* pool) { return RunSoften(picture, 8, stripSamples, pool); };
        const Outcome one = run(nullptr);
        ASSERT_EQ(one.rc, QFS_OK) << "strips from " << stripSamples;
        for (QTHR_POOL* pool : pools) {
            for (int round = 0; round < 2; ++round) {
                const Outcome many = run(pool);
                EXPECT_EQ(many.rc, QFS_OK);
                EXPECT_TRUE(many.bytes == one.bytes)
                    << "strips from " << stripSamples << ", " << QThr_WorkerCount(pool) << " workers";
            }
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

// The soften's luma decomposition, its first step in parts taken by every
// runner of the planes (the luma's, the chroma planes' before their own
// decomposition and the one left over) and joined on the luma's: the bytes of one thread for
// every worker count, on a close-up (the astronaut enlarged eight times) at
// the context's own strip size and on the astronaut enlarged four times
// with every window from a quarter megapixel in parts.
TEST(SkinBands, SoftenLumaDecompositionInPartsGivesTheOneThreadBytes)
{
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u}) pools.push_back(QThr_Create(nullptr, n));
    struct Case {
        int zoom;
        int32_t stripSamples;  // 0: the context's own
    };
    for (const Case& c : {Case{8, 0}, Case{4, 1 << 18}}) {
        const testimg::Rgb picture = BigAstronaut(c.zoom);
        if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
        auto run = [&](QTHR_POOL* pool) { return RunSoften(picture, c.zoom, c.stripSamples, pool); };
        const Outcome one = run(nullptr);
        ASSERT_EQ(one.rc, QFS_OK) << "zoom " << c.zoom;
        for (QTHR_POOL* pool : pools) {
            for (int round = 0; round < 2; ++round) {
                const Outcome many = run(pool);
                EXPECT_EQ(many.rc, QFS_OK);
                EXPECT_TRUE(many.bytes == one.bytes)
                    << "zoom " << c.zoom << ", " << QThr_WorkerCount(pool) << " workers, round " << round;
            }
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

// The two eyes' boosts run side by side (each eye a runner in a pool of its
// own): the bytes and code of one thread for every worker count, and in pools
// from too small for the eyes' own pools (one after the other) to room for
// both.
TEST(SkinBands, EyesSideBySideGiveTheOneThreadOutcome)
{
    ExpectSideBySideGivesTheOneThreadOutcome("eye brightening");
}

// A face whose second eye's points lie on the first's (the right half of the
// points moved left by four fifths of the way between the eyes): the eyes'
// boxes meet, and the boosts run one after the other, the bytes of one thread.
TEST(SkinBands, EyesThatMeetGiveTheOneThreadBytes)
{
    const testimg::Rgb picture = BigAstronaut();
    if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    face::Face f = BigFace();
    int c0 = 0, c1 = 0;
    for (int i = 0; i < 12; ++i) c0 += f.pts[39 + i].x, c1 += f.pts[51 + i].x;
    const int mid = (c0 + c1) / 24, shift = std::abs(c1 - c0) / 12 * 4 / 5;
    for (QPOINT& p : f.pts)
        if (p.x > mid) p.x -= shift;
    const Feature& brighten = kFeatures[2];
    ASSERT_EQ(std::string(brighten.name), "eye brightening");
    auto run = [&](QTHR_POOL* pool) {
        skinrun::Run r(picture, 48 << 20);
        r.AddFace(f);
        r.Start();
        Outcome o;
        if (!r.ctx) return o;
        QFS_SetThreadPool(r.ctx, pool);
        o.rc = brighten.run(r.ctx, &r.img);
        o.bytes = r.yuyv;
        return o;
    };
    const Outcome one = run(nullptr);
    ASSERT_EQ(one.rc, QFS_OK);
    QTHR_POOL* pool = QThr_Create(nullptr, 3);
    const Outcome many = run(pool);
    EXPECT_EQ(many.rc, one.rc);
    EXPECT_TRUE(many.bytes == one.bytes);
    QThr_Destroy(pool);
}

// Teeth whitening on a close-up's mouth (the astronaut enlarged eight times:
// the teeth grown from the opening over rows in several bands): the bytes of
// one thread for every worker count.
TEST(SkinBands, CloseUpTeethOnWorkersGiveTheOneThreadBytes)
{
    constexpr int kCloseUp = 8;
    const testimg::Rgb picture = BigAstronaut(kCloseUp);
    if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    const Feature& teeth = kFeatures[3];
    ASSERT_STREQ(teeth.name, "teeth");
    const Outcome one = RunFeature(picture, teeth, nullptr, 128 << 20, false, kCloseUp);
    ASSERT_EQ(one.rc, QFS_OK);
    for (uint32_t n : {2u, 5u}) {
        QTHR_POOL* pool = QThr_Create(nullptr, n);
        const Outcome many = RunFeature(picture, teeth, pool, 128 << 20, false, kCloseUp);
        EXPECT_EQ(many.rc, QFS_OK);
        EXPECT_TRUE(many.bytes == one.bytes) << n << " workers";
        QThr_Destroy(pool);
    }
}

// Eye brightening's boost on a window as large as an eye of a close-up
// selfie (1,000 x 700 pixels: bands on every level): the bytes of one
// thread for every worker count, and in a pool with room for one band's
// scratch rows only.
std::vector<uint8_t> BoostWindow(QTHR_POOL* pool, int32_t poolBytes, int32_t* rc)
{
    const int32_t W = 1000, H = 700;
    std::vector<uint8_t> px((size_t)W * H * 2), mask((size_t)W * H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* p = &px[((size_t)y * W + x) * 2];
            p[0] = (uint8_t)(90 + ((x * 7 + y * 3) % 97) + ((x / 9 + y / 13) % 2) * 40);
            p[1] = (uint8_t)(118 + (x + y) % 17);
            const double dx = (x - W / 2) / (W * 0.4), dy = (y - H / 2) / (H * 0.35);
            const double r = dx * dx + dy * dy;
            mask[(size_t)y * W + x] = r < 1 ? (uint8_t)(255 * (1 - r)) : 0;
        }
    std::vector<uint8_t> memory((size_t)poolBytes);
    QMEM_HANDLE mem = QMem_CreatePool(memory.data(), poolBytes);
    QIMG_IMAGE view{};
    view.format = QIMG_YUYV;
    view.width = W;
    view.height = H;
    view.data = px.data();
    view.pitch[0] = W * 2;
    const QIMG_MASK m = {mask.data(), W, W, H, QRECT{0, 0, W, H}};
    *rc = QEB_BoostDetail(mem, &view, 80, &m, 1, pool);
    QMem_ReleasePool(mem);
    return px;
}

TEST(SkinBands, EyeBoostOnWorkersGivesTheOneThreadBytes)
{
    int32_t rc = 0;
    const std::vector<uint8_t> one = BoostWindow(nullptr, 32 << 20, &rc);
    ASSERT_EQ(rc, QFS_OK);
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 2u, 5u}) pools.push_back(QThr_Create(nullptr, n));
    for (QTHR_POOL* pool : pools) {
        EXPECT_TRUE(BoostWindow(pool, 32 << 20, &rc) == one) << QThr_WorkerCount(pool) << " workers";
        EXPECT_EQ(rc, QFS_OK);
    }
    // The pyramid and one band's rows, not every band's: smaller pools
    // until the boost runs short of memory; while it succeeds, the bytes
    // of one thread.
    int succeeded = 0;
    for (int32_t kib = 3584; kib >= 2560; kib -= 16) {
        const std::vector<uint8_t> few = BoostWindow(pools[2], kib << 10, &rc);
        if (rc != QFS_OK) break;
        ++succeeded;
        EXPECT_TRUE(few == one) << kib << " KiB";
    }
    EXPECT_GT(succeeded, 0);
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

// Eye brightening's masks made while each eye's pyramid is built on a runner
// of its own: the code and bytes of one thread for every worker count, on a
// face four and eight times the astronaut's, and in pools shrinking from
// room for all to too small for the eyes' own pools beside the masks (the
// masks, then the boosts, in turn) and for the masks themselves. A pyramid
// left unbuilt fails it.
TEST(SkinBands, EyePyramidsBesideTheMasksGiveTheOneThreadOutcome)
{
    const Feature& brighten = kFeatures[2];
    ASSERT_EQ(std::string(brighten.name), "eye brightening");
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 3u}) pools.push_back(QThr_Create(nullptr, n));
    for (int zoom : {4, 8}) {
        const testimg::Rgb picture = BigAstronaut(zoom);
        if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
        const Outcome one = RunFeature(picture, brighten, nullptr, 96 << 20, false, zoom);
        ASSERT_EQ(one.rc, QFS_OK) << zoom;
        for (QTHR_POOL* pool : pools) {
            const Outcome many = RunFeature(picture, brighten, pool, 96 << 20, false, zoom);
            EXPECT_EQ(many.rc, one.rc) << zoom << " times, " << QThr_WorkerCount(pool) << " workers";
            EXPECT_TRUE(many.bytes == one.bytes) << zoom << " times, " << QThr_WorkerCount(pool) << " workers";
        }
    }
    const testimg::Rgb picture = BigAstronaut();
    bool short_ = false;
    for (int32_t kib = 12288; kib >= 256; kib = kib * 2 / 3) {
        const Outcome one = RunFeature(picture, brighten, nullptr, kib << 10);
        short_ = short_ || one.rc == QFS_ERR_NOMEM;
        for (QTHR_POOL* pool : pools) {
            const Outcome many = RunFeature(picture, brighten, pool, kib << 10);
            EXPECT_EQ(many.rc, one.rc) << kib << " KiB, " << QThr_WorkerCount(pool) << " workers";
            EXPECT_TRUE(many.bytes == one.bytes) << kib << " KiB, " << QThr_WorkerCount(pool) << " workers";
        }
    }
    EXPECT_TRUE(short_);  // the smallest pools run short of memory
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}

}  // namespace

// Teeth whitening and shine on a close-up (the astronaut enlarged eight
// times): the teeth grown round the opening beside the teeth mask (the
// growing in a pool of its own) and the face mask's passes in bands of rows
// give the code and bytes of one thread for every worker count, in pools
// from too small for the growing's own pool to room for all.
TEST(SkinBands, CloseUpTeethAndShineMaskGiveTheOneThreadOutcome)
{
    constexpr int kCloseUp = 8;
    const testimg::Rgb picture = BigAstronaut(kCloseUp);
    if (picture.px.empty()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    std::vector<QTHR_POOL*> pools;
    for (uint32_t n : {1u, 3u}) pools.push_back(QThr_Create(nullptr, n));
    for (const char* name : {"teeth", "shine"}) {
        const Feature* f = nullptr;
        for (const Feature& k : kFeatures)
            if (std::string(k.name) == name) f = &k;
        ASSERT_NE(f, nullptr) << name;
        for (int32_t kib : {1024, 1280, 1536, 131072}) {
            const Outcome one = RunFeature(picture, *f, nullptr, kib << 10, true, kCloseUp);
            if (kib == 131072) {
                EXPECT_EQ(one.rc, QFS_OK) << name;
            }
            for (QTHR_POOL* pool : pools) {
                const Outcome many = RunFeature(picture, *f, pool, kib << 10, true, kCloseUp);
                EXPECT_EQ(many.rc, one.rc) << name << ", " << kib << " KiB";
                EXPECT_TRUE(many.bytes == one.bytes)
                    << name << ", " << kib << " KiB, " << QThr_WorkerCount(pool) << " workers";
            }
        }
    }
    for (QTHR_POOL* pool : pools) QThr_Destroy(pool);
}
