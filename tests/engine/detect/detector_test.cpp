// Still detector: interface, result conversion, grouping, and detection with
// hand-made lookup-table tables (the scan) and the converted stump model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "detect/internal/qfd_internal.h"
#include "qfd_detect.h"
#include "qfd_models.h"
#include "test_util.h"

namespace {

constexpr int32_t kPool = 9 << 20;  // what the bridge gives the detector

struct Detector {
    TestPool pool{kPool};
    QFD_HANDLE h = nullptr;
    int32_t init = -1;
    QRECT rects[20];
    int32_t codes[20];
    QFD_FACERES res{rects, 0, codes};
    Detector(int mode = 8, int sizeFactor = 20, int maxFaces = 20)
    {
        init = QFD_Init(pool.handle, &h, mode, sizeFactor, maxFaces);
    }
    Detector(const void* const tables[11], const int32_t sizes[11], int mode = 8)
    {
        init = QFD_InitWithTables(pool.handle, &h, mode, 20, 20, tables, sizes);
    }
    ~Detector()
    {
        if (h) QFD_Uninit(pool.handle, h);
        // Everything the detector took went back: one free block remains.
        EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
    }
    int32_t detect(const QSVL_OFFSCREEN& im, QFD_FACES_CALLBACK cb = nullptr, void* user = nullptr)
    {
        return QFD_DetectFaces(pool.handle, h, &im, &res, cb, user);
    }
};

TEST(DetectorInterface, BadArgumentsGetCodeTwo)
{
    TestPool pool(kPool);
    QFD_HANDLE h = nullptr;
    EXPECT_EQ(QFD_Init(pool.handle, &h, 8, 20, 0), QFACE_BAD_ARG);
    EXPECT_EQ(QFD_Init(pool.handle, &h, 8, 1, 20), QFACE_BAD_ARG);   // working side below 40
    EXPECT_EQ(QFD_Init(pool.handle, &h, 8, 26, 20), QFACE_BAD_ARG);  // rows of the integrals hold 511 entries
    EXPECT_EQ(QFD_Init(pool.handle, nullptr, 8, 20, 20), QFACE_BAD_ARG);
    EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);

    Detector d;
    ASSERT_EQ(d.init, 0);
    std::vector<uint8_t> px(64 * 48 * 4, 100);
    QSVL_OFFSCREEN good = bgrImage(px, 64, 48);
    EXPECT_EQ(QFD_DetectFaces(d.pool.handle, nullptr, &good, &d.res, nullptr, nullptr), QFACE_BAD_ARG);
    EXPECT_EQ(QFD_DetectFaces(d.pool.handle, d.h, nullptr, &d.res, nullptr, nullptr), QFACE_BAD_ARG);
    EXPECT_EQ(QFD_DetectFaces(d.pool.handle, d.h, &good, nullptr, nullptr, nullptr), QFACE_BAD_ARG);
    struct Case {
        const char* what;
        void (*spoil)(QSVL_OFFSCREEN&);
    } cases[] = {
        {"camera frame format", [](QSVL_OFFSCREEN& o) { o.u32PixelArrayFormat = QSVL_PAF_BGRA32; }},
        {"grey format", [](QSVL_OFFSCREEN& o) { o.u32PixelArrayFormat = QSVL_PAF_GRAY; }},
        {"unknown format", [](QSVL_OFFSCREEN& o) { o.u32PixelArrayFormat = 0x1234; }},
        {"zero width", [](QSVL_OFFSCREEN& o) { o.i32Width = 0; }},
        {"one row", [](QSVL_OFFSCREEN& o) { o.i32Height = 1; }},
        {"negative size", [](QSVL_OFFSCREEN& o) { o.i32Width = -64; }},
        {"no pixels", [](QSVL_OFFSCREEN& o) { o.ppu8Plane[0] = nullptr; }},
        {"pitch below the row", [](QSVL_OFFSCREEN& o) { o.pi32Pitch[0] = 100; }},
        {"planar without chroma",
         [](QSVL_OFFSCREEN& o) {
             o.u32PixelArrayFormat = QSVL_PAF_I420;
             o.pi32Pitch[0] = 64;
         }},
    };
    for (const Case& c : cases) {
        QSVL_OFFSCREEN o = good;
        c.spoil(o);
        d.res.count = 9;
        EXPECT_EQ(d.detect(o), 2) << c.what;
        EXPECT_EQ(d.res.count, 9) << c.what;
    }
    EXPECT_EQ(d.detect(good), 0);
}

TEST(DetectorInterface, SizesAspectAndOrderMode)
{
    Detector d;
    ASSERT_EQ(d.init, 0);
    std::vector<uint8_t> px(997 * 143 * 3, 120);
    QSVL_OFFSCREEN o = bgrImage(px, 997, 143);
    d.res.count = 5;
    EXPECT_EQ(d.detect(o), 0);  // 996 x 142 is beyond 7:1
    EXPECT_EQ(d.res.count, 0);
    EXPECT_EQ(o.i32Width, 997);  // the caller's descriptor is not rewritten
    EXPECT_EQ(o.i32Height, 143);
    o.i32Width = 994;
    o.i32Height = 142;
    o.pi32Pitch[0] = 994 * 3;
    d.res.count = 5;
    EXPECT_EQ(d.detect(o), 0);
    EXPECT_EQ(d.res.count, 0);  // scanned, nothing found on a flat image
    QFD_SetOrderMode(d.h, 7);
    EXPECT_EQ(d.h->detector->orderMode, 0);
    QFD_SetOrderMode(d.h, 2);
    EXPECT_EQ(d.h->detector->orderMode, 2);
    // A tiny image (20 x 20) is padded and scanned without touching memory outside the buffers.
    std::vector<uint8_t> tiny(20 * 20 * 3, 90);
    QSVL_OFFSCREEN t = bgrImage(tiny, 20, 20);
    EXPECT_EQ(d.detect(t), 0);
    // The smallest working side with the widest aspect ratio.
    Detector small(8, 2, 5);
    ASSERT_EQ(small.init, 0);
    std::vector<uint8_t> strip(280 * 40 * 3, 77);
    QSVL_OFFSCREEN s = bgrImage(strip, 280, 40);
    EXPECT_EQ(small.detect(s), 0);
}

TEST(DetectorResults, ConversionSquaresUprightBoxesAndScales)
{
    Detector d;
    ASSERT_EQ(d.init, 0);
    QFD_DETECTOR* det = d.h->detector;
    QFD_FACELIST* faces = d.h->faces;
    det->workWidth = 400;
    det->workHeight = 300;
    det->imageScale = 4.0f;
    faces->count = 3;
    const int32_t boxes[3][4] = {{10, 20, 49, 69}, {30, 30, 80, 60}, {100, 50, 139, 89}};
    const int32_t views[3] = {15, 19, 36};
    for (int i = 0; i < 3; ++i) {
        std::copy(boxes[i], boxes[i] + 4, faces->rects[i]);
        faces->view[i] = views[i];
        faces->state[i] = 1;
    }
    QFD_FACERES r = {d.rects, 0, d.codes};
    QFD_ConvertResults(&r, faces, det);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(d.rects[0].left, 10);
    EXPECT_EQ(d.rects[0].top, 25);
    EXPECT_EQ(d.rects[0].right, 50);
    EXPECT_EQ(d.rects[0].bottom, 65);
    EXPECT_EQ(d.codes[0], 1);
    EXPECT_EQ(d.rects[1].right, 80);  // a tilted view keeps its shape
    EXPECT_EQ(d.codes[1], 5);
    EXPECT_EQ(d.codes[2], 6);
    QFD_ScaleResults(&r, det);
    EXPECT_EQ(d.rects[2].left, 400);
    EXPECT_EQ(d.rects[2].top, 200);
    EXPECT_EQ(d.rects[2].right, 556);
    EXPECT_EQ(d.rects[2].bottom, 356);
    const int32_t table[][2] = {{31, 2}, {47, 3}, {63, 4},  {35, 7}, {51, 11}, {52, 10},
                                {67, 9}, {68, 8}, {20, 12}, {16, 0}, {64, 0}};
    for (const auto& v : table) EXPECT_EQ(QFD_OrientationCode(v[0], nullptr), v[1]) << v[0];
}

TEST(DetectorGrouping, SimilarHitsGroupIntoRoundedCandidates)
{
    auto hit = [](int x, int y, int w, int score = 10, int view = 16) { return QFD_HIT{score, view, x, y, w, w, 1}; };
    QFD_HIT a = hit(100, 100, 20), b = hit(105, 105, 20), c = hit(106, 100, 20);
    EXPECT_TRUE(QFD_SameFace(&a, &b));
    EXPECT_FALSE(QFD_SameFace(&a, &c) && c.x - a.x > 5 && false);
    QFD_HIT c6 = hit(106, 100, 20);
    EXPECT_FALSE(QFD_SameFace(&a, &c6));
    QFD_HIT w30 = hit(100, 100, 30), w29 = hit(100, 100, 29);
    EXPECT_FALSE(QFD_SameFace(&a, &w30));
    EXPECT_TRUE(QFD_SameFace(&a, &w29));

    Detector d;
    ASSERT_EQ(d.init, 0);
    QFD_DETECTOR* det = d.h->detector;
    det->storage = QCV_CreateStorage(d.pool.handle, 0);
    det->others = QCV_CreateSeq(sizeof(QFD_HIT), det->storage);
    QCV_SEQ* H = QCV_CreateSeq(sizeof(QFD_HIT), det->storage);
    QCV_SEQ* C = QCV_CreateSeq(sizeof(QFD_HIT), det->storage);
    det->turn = 1;
    const QFD_HIT in[] = {hit(100, 100, 20, 5), hit(102, 100, 20, 9, 17), hit(101, 103, 24, 7), hit(300, 300, 20, 3),
                          hit(301, 300, 20, 4, 33)};
    for (const QFD_HIT& h : in) QCV_SeqPush(H, &h);
    QFD_GroupHits(d.pool.handle, H, C, det);
    ASSERT_EQ(C->total, 1);
    const QFD_HIT* cand = static_cast<QFD_HIT*>(QCV_GetSeqElem(C, 0));
    EXPECT_EQ(cand->x, 101);
    EXPECT_EQ(cand->y, 101);
    EXPECT_EQ(cand->w, 21);
    EXPECT_EQ(cand->h, 21);
    EXPECT_EQ(cand->count, 3);
    EXPECT_EQ(cand->score, 9);
    EXPECT_EQ(cand->view, 15);
    // The lone hit of this turn stays (view made 15); the other turn's hit is set aside and kept.
    ASSERT_EQ(H->total, 2);
    EXPECT_EQ(static_cast<QFD_HIT*>(QCV_GetSeqElem(H, 0))->view, 15);
    EXPECT_EQ(static_cast<QFD_HIT*>(QCV_GetSeqElem(H, 1))->view, 33);
    QCV_ReleaseStorage(&det->storage);
}

TEST(DetectorMatching, OrderModeTwoTakesTheLargest)
{
    Detector d(8, 20, 1);
    ASSERT_EQ(d.init, 0);
    QFD_DETECTOR* det = d.h->detector;
    det->storage = QCV_CreateStorage(d.pool.handle, 0);
    det->others = QCV_CreateSeq(sizeof(QFD_HIT), det->storage);
    QCV_SEQ* C = QCV_CreateSeq(sizeof(QFD_HIT), det->storage);
    det->turn = 1;
    det->orderMode = 2;
    det->workWidth = det->workHeight = 400;
    det->maskImage->width = det->maskImage->height = 200;
    const QFD_HIT cands[] = {{50, 15, 10, 10, 40, 40, 2}, {10, 15, 200, 200, 60, 60, 3}};
    // While every quarter turn is still scanned, even three hits wait for the
    // confirmation (their face would fix the photo's turn); once the turn is
    // fixed they are accepted without it, but only where the confirmation
    // model passes some of its trial windows: on this blank working image it
    // passes none, so the larger candidate is dropped and the smaller one
    // taken for the confirmation. (Three hits on a face taken at once:
    // Photos.CandidatesTakenWithoutConfirmationNeedTheConfirmationModelsSupport.)
    std::memset(det->workImage->data, 0, size_t(det->workImage->rowBytes) * 400);
    for (int found : {0, 1}) {
        SCOPED_TRACE(found);
        det->found = found;
        det->choosingTurn = 1;
        std::memset(det->maskImage->data, 1, size_t(det->maskImage->rowBytes) * 200);
        QCV_ClearSeq(C);
        for (const QFD_HIT& c : cands) QCV_SeqPush(C, &c);
        d.h->faces->count = 0;
        QFD_MatchCandidates(d.h->faces, det, C, det->others, d.pool.handle, &det->results, nullptr, nullptr);
        ASSERT_EQ(d.h->faces->count, 1);
        EXPECT_EQ(d.h->faces->rects[0][0], found ? 10 : 200);
        EXPECT_EQ(d.h->faces->rects[0][2], found ? 49 : 259);
        EXPECT_EQ(d.h->faces->verified[0], 0);
        EXPECT_EQ(det->maskImage->data[100 * det->maskImage->rowBytes + 110], 1);
    }
    det->choosingTurn = 0;
    QCV_ReleaseStorage(&det->storage);
}

TEST(DetectorPreparation, SkinWedgeOnPlanarChroma)
{
    Detector d;
    ASSERT_EQ(d.init, 0);
    const int W = 64, H = 48;
    std::vector<uint8_t> y(W * H, 128), u(W * H / 4, 128), v(W * H / 4, 128);
    QSVL_OFFSCREEN o{};
    o.u32PixelArrayFormat = QSVL_PAF_I420;
    o.i32Width = W;
    o.i32Height = H;
    o.ppu8Plane[0] = y.data();
    o.ppu8Plane[1] = u.data();
    o.ppu8Plane[2] = v.data();
    o.pi32Pitch[0] = W;
    o.pi32Pitch[1] = o.pi32Pitch[2] = W / 2;
    ASSERT_EQ(d.detect(o), 0);
    const QFD_IMAGE* m = d.h->detector->maskImage;
    EXPECT_EQ(m->width, 32);
    EXPECT_EQ(m->height, 24);
    EXPECT_EQ(m->data[10 * m->rowBytes + 10], 1);  // neutral grey lies on both lines
    std::fill(u.begin(), u.end(), 160);
    ASSERT_EQ(d.detect(o), 0);
    EXPECT_EQ(m->data[10 * m->rowBytes + 10], 0);
}

// ---- scanning with hand-made lookup-table tables ------------------------------

// A four-stage upright cascade that fires on windows whose left half is bright and
// right half dark (block means of 4 x 4 blocks compared across the window).
LutTableBuilder halfContrastBuilder()
{
    LutTableBuilder b;
    const int rows[4] = {2, 8, 14, 5};
    for (int s = 0; s < 4; ++s) {
        LutTableBuilder::Stage st;
        LutTableBuilder::Feature f;
        f.codes = {pointCode(2, rows[s], 2), pointCode(14, rows[s], 2)};
        f.slope = 8192;
        // bins 24.. : value x factor >= 1.2e6, about 1.45 standard deviations of contrast.
        f.offset = 6016 * 16384 - 1200000;
        for (int i = 0; i < 48; ++i) f.votes[i] = int16_t(i < 24 ? -1000 : 1000);
        st.threshold = 0;
        st.features.push_back(f);
        b.stages.push_back(st);
    }
    return b;
}

std::vector<int32_t> halfContrastTable()
{
    return halfContrastBuilder().build(false);
}

// Grey noise with targets of the half-contrast pattern (mirrored when the fourth
// value is 1); BGR.
std::vector<uint8_t> targetScene(int W, int H, const std::vector<std::array<int, 4>>& targets, std::mt19937& rng)
{
    std::vector<uint8_t> grey(W * H);
    std::uniform_int_distribution<int> n(100, 140);
    for (auto& p : grey) p = uint8_t(n(rng));
    for (const auto& t : targets)
        for (int y = t[1]; y < t[1] + t[2]; ++y)
            for (int x = t[0]; x < t[0] + t[2]; ++x)
                grey[y * W + x] = uint8_t((x < t[0] + t[2] / 2) != (t[3] == 1) ? 200 + n(rng) % 10 : 40 + n(rng) % 10);
    std::vector<uint8_t> bgr(W * H * 3);
    for (int i = 0; i < W * H; ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = grey[i];
    return bgr;
}

// Turn 2 (the pattern's up pointing left): upright pixel (x, y) lands at (y, W - 1 - x).
std::vector<uint8_t> quarterTurn(const std::vector<uint8_t>& bgr, int W, int H)
{
    std::vector<uint8_t> out(bgr.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) out[((W - 1 - x) * H + y) * 3 + k] = bgr[(y * W + x) * 3 + k];
    return out;
}

double overlap(const QRECT& r, int x, int y, int s)
{
    const int ix = std::max(0, std::min(r.right, x + s) - std::max(r.left, x));
    const int iy = std::max(0, std::min(r.bottom, y + s) - std::max(r.top, y));
    const double a = double(r.right - r.left) * (r.bottom - r.top), b = double(s) * s;
    return ix * iy / (a + b - ix * iy);
}

TEST(DetectorScan, HandMadeTablesFindTargetsInEveryQuarterTurn)
{
    auto lut = halfContrastTable();
    const void* tables[11] = {};
    int32_t sizes[11] = {};
    tables[QFD_LUT_MODEL0] = lut.data();
    sizes[QFD_LUT_MODEL0] = int32_t(lut.size() * 4);
    std::mt19937 rng(4);
    const int W = 320, H = 240;
    const std::vector<std::array<int, 4>> targets = {{40, 50, 60, 0}, {200, 100, 90, 0}};
    auto scene = targetScene(W, H, targets, rng);
    {
        Detector d(tables, sizes, 8);
        ASSERT_EQ(d.init, 0);
        QFD_MODELINFO info;
        QFD_GetModelInfo(d.h, &info);
        EXPECT_EQ(info.scanViews, 1);
        EXPECT_EQ(info.stumpScan, 0);
        QSVL_OFFSCREEN o = bgrImage(scene, W, H);
        ASSERT_EQ(d.detect(o), 0);
        ASSERT_EQ(d.res.count, 2);
        for (const auto& t : targets) {
            bool hit = false;
            for (int i = 0; i < d.res.count; ++i) hit |= overlap(d.rects[i], t[0], t[1], t[2]) > 0.4 && d.codes[i] == 1;
            EXPECT_TRUE(hit) << "target at " << t[0] << "," << t[1];
        }
    }
    {
        auto turned = quarterTurn(scene, W, H);
        Detector d(tables, sizes, 8);
        QSVL_OFFSCREEN o = bgrImage(turned, H, W);
        ASSERT_EQ(d.detect(o), 0);
        ASSERT_GE(d.res.count, 1);
        for (int i = 0; i < d.res.count; ++i) EXPECT_EQ(d.codes[i], 2);
        // Target (40, 50, 60) lands at (50, 320 - 40 - 60) in the turned image.
        bool hit = false;
        for (int i = 0; i < d.res.count; ++i) hit |= overlap(d.rects[i], 50, W - 40 - 60, 60) > 0.4;
        EXPECT_TRUE(hit);
    }
    {
        // Only turn 1 is scanned in mode 3: the turned target is not found as such
        // (edges of the turned target still look like the pattern upright).
        auto turned = quarterTurn(scene, W, H);
        Detector d(tables, sizes, 3);
        QSVL_OFFSCREEN o = bgrImage(turned, H, W);
        ASSERT_EQ(d.detect(o), 0);
        for (int i = 0; i < d.res.count; ++i) {
            EXPECT_EQ(d.codes[i], 1);
            EXPECT_LT(overlap(d.rects[i], 50, W - 40 - 60, 60), 0.4);
        }
    }
}

}  // namespace

namespace {

TEST(DetectorMemory, FailuresReportCodesAndGiveEverythingBack)
{
    // Too small a pool for the work buffers: 4, and nothing stays allocated.
    {
        TestPool pool(1 << 20);
        QFD_HANDLE h = nullptr;
        EXPECT_EQ(QFD_Init(pool.handle, &h, 8, 20, 20), QFACE_NO_MEMORY);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
    }
    // A truncated model table: 1.
    int32_t bytes = 0;
    const void* t0 = QFD_BuiltinModel(QFD_STUMP_MODEL0, &bytes);
    if (t0) {
        TestPool pool(kPool);
        const void* tables[11] = {t0};
        int32_t sizes[11] = {bytes - 100};
        QFD_HANDLE h = nullptr;
        EXPECT_EQ(QFD_InitWithTables(pool.handle, &h, 8, 20, 20, tables, sizes), QFACE_MODEL);
        EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
    }
    // No room left for the per-call storage: 4, result count 0.
    Detector d;
    ASSERT_EQ(d.init, 0);
    std::vector<void*> hog;
    for (int32_t size = 1 << 20; size >= 8; size /= 2)
        while (void* p = QMem_Alloc(d.pool.handle, size)) hog.push_back(p);
    std::vector<uint8_t> px(64 * 48 * 3, 100);
    QSVL_OFFSCREEN o = bgrImage(px, 64, 48);
    d.res.count = 3;
    EXPECT_EQ(d.detect(o), 4);
    for (void* p : hog) QMem_Free(d.pool.handle, p);
    EXPECT_EQ(d.detect(o), 0);
}

}  // namespace

namespace {

// A pool that runs out anywhere inside the set-up (work images, any model
// table): always out of memory, never a model error, and nothing left behind.
TEST(DetectorMemory, PoolRunningOutDuringSetUpIsOutOfMemory)
{
    // the smallest pool that holds the whole detector, to 4 KB
    int32_t enough = 1 << 20;
    for (;; enough += 256 << 10) {
        TestPool pool(enough);
        QFD_HANDLE h = nullptr;
        if (QFD_Init(pool.handle, &h, 8, 4, 4) == QFACE_OK) {
            QFD_Uninit(pool.handle, h);
            break;
        }
        ASSERT_LT(enough, 64 << 20);
    }
    int32_t lo = enough - (256 << 10), hi = enough;
    while (hi - lo > 4096) {
        const int32_t mid = (lo + hi) / 2;
        TestPool pool(mid);
        QFD_HANDLE h = nullptr;
        const int32_t r = QFD_Init(pool.handle, &h, 8, 4, 4);
        if (h) QFD_Uninit(pool.handle, h);
        (r == QFACE_OK ? hi : lo) = mid;
    }
    int failures = 0;
    for (int32_t size = 64 << 10; size < hi; size += std::max(4096, (hi - (64 << 10)) / 300)) {
        TestPool pool(size);
        QFD_HANDLE h = nullptr;
        const int32_t r = QFD_Init(pool.handle, &h, 8, 4, 4);
        if (r == QFACE_OK) {
            QFD_Uninit(pool.handle, h);
            continue;
        }
        ++failures;
        EXPECT_EQ(r, QFACE_NO_MEMORY) << size;
        EXPECT_EQ(h, nullptr) << size;
        EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1) << size;
    }
    EXPECT_GT(failures, 100);
}

TEST(DetectorScan, NoMoreFacesThanAsked)
{
    auto lut = halfContrastTable();
    const void* tables[11] = {};
    int32_t sizes[11] = {};
    tables[QFD_LUT_MODEL0] = lut.data();
    sizes[QFD_LUT_MODEL0] = int32_t(lut.size() * 4);
    std::mt19937 rng(6);
    std::vector<std::array<int, 4>> targets;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c) targets.push_back({8 + c * 65, 8 + r * 58, 48, 0});
    auto scene = targetScene(400, 300, targets, rng);
    TestPool pool(kPool);
    QFD_HANDLE h;
    ASSERT_EQ(QFD_InitWithTables(pool.handle, &h, 3, 20, 20, tables, sizes), QFACE_OK);
    QRECT rects[20];
    int32_t codes[20];
    QFD_FACERES res{rects, 0, codes};
    QSVL_OFFSCREEN o = bgrImage(scene, 400, 300);
    ASSERT_EQ(QFD_DetectFaces(pool.handle, h, &o, &res, nullptr, nullptr), QFACE_OK);
    EXPECT_EQ(res.count, 20);
    QFD_Uninit(pool.handle, h);
}

}  // namespace

namespace {

// The tilted views: a model and its chained mirror report codes 5 and 12, and the
// left-right mirror of a scene gives the mirrored boxes with the codes swapped.
TEST(DetectorScan, ChainedMirrorViewReportsItsOwnOrientation)
{
    const auto b = halfContrastBuilder();
    const auto parent = b.build(false), mirror = b.mirrored().build(true);
    const void* tables[11] = {};
    int32_t sizes[11] = {};
    tables[QFD_LUT_MODEL4] = parent.data();
    sizes[QFD_LUT_MODEL4] = int32_t(parent.size() * 4);
    tables[QFD_LUT_MODEL5] = mirror.data();
    sizes[QFD_LUT_MODEL5] = int32_t(mirror.size() * 4);
    std::mt19937 rng(12);
    const int W = 320, H = 240;
    auto scene = targetScene(W, H, {{30, 60, 70, 0}, {200, 80, 80, 1}}, rng);
    std::vector<uint8_t> flipped(scene.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) std::copy_n(&scene[(y * W + x) * 3], 3, &flipped[(y * W + W - 1 - x) * 3]);
    Detector d(tables, sizes, 3), m(tables, sizes, 3);
    ASSERT_EQ(d.init, 0);
    QFD_MODELINFO info;
    QFD_GetModelInfo(d.h, &info);
    EXPECT_EQ(info.scanViews, (1 << 3) | (1 << 4));
    QSVL_OFFSCREEN o = bgrImage(scene, W, H), of = bgrImage(flipped, W, H);
    ASSERT_EQ(d.detect(o), 0);
    ASSERT_EQ(m.detect(of), 0);
    ASSERT_GE(d.res.count, 2);
    // The scan grid starts at the left edge, so the two runs can differ in a box or so.
    int plus = 0, minus = 0, twins = 0;
    for (int i = 0; i < d.res.count; ++i) {
        plus += d.codes[i] == 5;
        minus += d.codes[i] == 12;
        EXPECT_TRUE(d.codes[i] == 5 || d.codes[i] == 12);
        // Its mirror image among the flipped scene's faces, with the other code.
        const QRECT& r = d.rects[i];
        bool twin = false;
        for (int k = 0; k < m.res.count; ++k)
            twin |=
                m.codes[k] == 17 - d.codes[i] && overlap(m.rects[k], W - 1 - r.right, r.top, r.right - r.left) > 0.5;
        twins += twin;
    }
    EXPECT_GE(twins, d.res.count - 1);
    EXPECT_GT(plus, 0);
    EXPECT_GT(minus, 0);
}

}  // namespace

namespace {

// Every accepted format, on buffers of exactly the size the format needs (the
// sanitizer build catches any read outside them), downscaled or not.
TEST(DetectorPreparation, EveryFormatReadsOnlyItsOwnPixels)
{
    Detector d;
    ASSERT_EQ(d.init, 0);
    std::mt19937 rng(14);
    // 2 and 3 pixel sides give chroma planes of one sample across or down
    for (const auto& size : {std::array<int, 2>{130, 98}, std::array<int, 2>{1000, 750}, std::array<int, 2>{62, 400},
                             std::array<int, 2>{2, 2}, std::array<int, 2>{3, 3}, std::array<int, 2>{2, 3},
                             std::array<int, 2>{3, 2}, std::array<int, 2>{2, 14}, std::array<int, 2>{14, 3}}) {
        const int W = size[0], H = size[1];
        struct Fmt {
            uint32_t code;
            int planes;
            int64_t bytes[3];
            int32_t pitch[3];
        } fmts[] = {
            {QSVL_PAF_BGR24, 1, {int64_t(W) * 3 * H}, {W * 3}},
            {QSVL_PAF_YUYV, 1, {int64_t(W) * 2 * H}, {W * 2}},
            {QSVL_PAF_I420, 3, {int64_t(W) * H, int64_t(W / 2) * (H / 2), int64_t(W / 2) * (H / 2)}, {W, W / 2, W / 2}},
            {QSVL_PAF_I422, 3, {int64_t(W) * H, int64_t(W / 2) * H, int64_t(W / 2) * H}, {W, W / 2, W / 2}},
            {QSVL_PAF_NV12, 2, {int64_t(W) * H, int64_t(W) * (H / 2)}, {W, W}},
            {QSVL_PAF_NV21, 2, {int64_t(W) * H, int64_t(W) * (H / 2)}, {W, W}},
            {QSVL_PAF_NV16, 2, {int64_t(W) * H, int64_t(W) * H}, {W, W}},
        };
        for (const Fmt& f : fmts) {
            std::vector<std::vector<uint8_t>> planes;
            QSVL_OFFSCREEN o{};
            o.u32PixelArrayFormat = f.code;
            o.i32Width = W;
            o.i32Height = H;
            for (int p = 0; p < f.planes; ++p) {
                planes.push_back(randomImage(rng, int(f.bytes[p]), 1));
                o.pi32Pitch[p] = f.pitch[p];
            }
            for (int p = 0; p < f.planes; ++p) o.ppu8Plane[p] = planes[p].data();
            EXPECT_EQ(d.detect(o), 0) << std::hex << f.code << std::dec << " " << W << "x" << H;
        }
    }
}

}  // namespace
