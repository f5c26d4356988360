// Outline stage machinery: approximations, integral images, warp, classifier
// scores, similarity fits, shape constraint, top list and k-means.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "points/internal/qfp_internal.h"
#include "points/internal/qfp_stage.h"
#include "qfp.h"
#include "scratch_pool.h"

namespace {

using Pool = enginetest::ScratchPool;

TEST(Approximations, CloseToExactValues)
{
    for (float a : {0.01f, 0.5f, 2.0f, 100.0f, 12345.0f}) {
        EXPECT_NEAR(QFP_FastSqrt(a), std::sqrt(a), 0.01f * std::sqrt(a)) << a;
        EXPECT_NEAR(QFP_FastInvSqrt(a), 1.0f / std::sqrt(a), 0.01f / std::sqrt(a)) << a;
        EXPECT_NEAR(QFP_FastRecip(a), 1.0f / a, 0.02f / a) << a;
    }
}

TEST(Images, IntegralsAndFlatPatch)
{
    Pool pool;
    QFP_GRAYIMAGE* g = QFP_NewGrayImage(pool.h, 7, 5);
    QFP_SUMIMAGE* s = QFP_NewSumImage(pool.h, 8, 6);
    QFP_SUMIMAGE* q = QFP_NewSumImage(pool.h, 8, 6);
    ASSERT_TRUE(g && s && q);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) g->rows[y][x] = (uint8_t)(x + 10 * y);
    QFP_Integrals(g, s, q);
    int64_t sum = 0, sq = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            sum += g->rows[y][x];
            sq += g->rows[y][x] * g->rows[y][x];
        }
    EXPECT_EQ(s->rows[3][4], sum);
    EXPECT_EQ(q->rows[3][4], sq);
    EXPECT_EQ(s->rows[0][5], 0);
    // a flat patch has 1/sigma 0
    for (int y = 0; y < 5; ++y) memset(g->rows[y], 77, 7);
    QFP_Integrals(g, s, q);
    EXPECT_EQ(QFP_PatchInvSigma(s, q, 1, 1, 4, 4), 0.0f);
}

TEST(Images, ToGrayFormats)
{
    Pool pool;
    QFP_GRAYIMAGE* g = QFP_NewGrayImage(pool.h, 2, 1);
    const uint8_t yuyv[4] = {10, 128, 20, 128};
    ASSERT_EQ(QFP_ToGray(yuyv, QSVL_PAF_YUYV, 2, 1, 4, g), QFACE_OK);
    EXPECT_EQ(g->rows[0][0], 10);
    EXPECT_EQ(g->rows[0][1], 20);
    const uint8_t bgr[6] = {0, 0, 255, 255, 255, 255};
    ASSERT_EQ(QFP_ToGray(bgr, QSVL_PAF_BGR24, 2, 1, 6, g), QFACE_OK);
    EXPECT_EQ(g->rows[0][0], (306 * 255) >> 10);
    EXPECT_EQ(g->rows[0][1], (1024 * 255) >> 10);
    EXPECT_EQ(QFP_ToGray(bgr, QSVL_PAF_RGB16_565, 2, 1, 4, g), QFACE_BAD_ARG);
}

TEST(Warp, SampleBoundsAndIdentity)
{
    Pool pool;
    QFP_GRAYIMAGE* g = QFP_NewGrayImage(pool.h, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) g->rows[y][x] = (uint8_t)(1 + x + 4 * y);
    // X exactly (width - 1) in 16.16 is outside; one step inside is in
    EXPECT_EQ(QFP_SampleShifted(g, 3 * 65536, 0, 0, 0), 0);
    EXPECT_NE(QFP_SampleShifted(g, 2 * 65536 + 65535, 0, 0, 65536), 0);
    EXPECT_EQ(QFP_SampleShifted(g, -1, 0, 0, 0), 0);
    // identity transform with whole translation copies (row y weight wy = 0 -> takes row y + 1)
    QFP_GRAYIMAGE* d = QFP_NewGrayImage(pool.h, 3, 3);
    QFP_SIMILARITY T{1, 0, 0, 0};
    QFP_WarpByTransform(g, d, &T);
    EXPECT_EQ(d->rows[0][0], g->rows[1][0]);
    EXPECT_EQ(d->rows[1][2], g->rows[2][2]);
}

// The whole-image warp gives every pixel the one-pixel sampler's value:
// turns, scales, negative and positive fractions, transforms that reach past
// the image on every side, images whose rows are not one block, and widths
// that leave a partial group of pixels.
TEST(Warp, WholeImageEqualsPixelSampler)
{
    Pool pool;
    uint32_t r = 777;
    auto next = [&r](uint32_t n) {
        r = r * 1664525u + 1013904223u;
        return (r >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        const int W = 2 + (int)next(90), H = 2 + (int)next(90), w = 1 + (int)next(70), h = 1 + (int)next(40);
        QFP_GRAYIMAGE* g = QFP_NewGrayImage(pool.h, W, H);
        ASSERT_TRUE(g);
        std::vector<uint8_t*> rows;
        std::vector<uint8_t> apart;
        if (round % 5 == 4) {  // rows in reverse order: not one block
            apart.resize((size_t)W * H);
            for (int y = 0; y < H; ++y) rows.push_back(apart.data() + (size_t)(H - 1 - y) * W);
            g->rows = rows.data();
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) g->rows[y][x] = (uint8_t)next(256);
        QFP_GRAYIMAGE* d = QFP_NewGrayImage(pool.h, w, h);
        const float angle = (float)next(628) / 100.0f, scale = 0.2f + (float)next(300) / 100.0f;
        const QFP_SIMILARITY T{scale * std::cos(angle), scale * std::sin(angle),
                               (float)((int)next(24000) - 12000) / 100.0f, (float)((int)next(24000) - 12000) / 100.0f};
        QFP_WarpByTransform(g, d, &T);
        const int64_t A = (int64_t)(T.a * 65536.0f), B = (int64_t)(T.b * 65536.0f);
        const int32_t wx = (int32_t)((T.tx - truncf(T.tx)) * 65536.0f),
                      wy = (int32_t)((T.ty - truncf(T.ty)) * 65536.0f);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const int64_t X = (int64_t)(T.tx * 65536.0f) + j * A - i * B,
                              Y = (int64_t)(T.ty * 65536.0f) + j * B + i * A;
                ASSERT_EQ(d->rows[i][j], QFP_SampleShifted(g, X, Y, wx, wy)) << round << ": " << j << "," << i;
            }
    }
}

TEST(Classifier, BinsFromRange)
{
    Pool pool;
    void* block = QMem_Alloc(pool.h, QFP_ClassifierBytes(1));
    QFP_CLASSIFIER* c = QFP_InitClassifier(block, 1, 32, 8, 8);
    QFP_FEATURE* f = &c->features[0];
    QFP_SetFeatureKind(f, 1);
    f->desc = {1, 0, 0, 8, 8};
    QFP_SetFeatureRange(f, -1.0f, 1.0f);
    for (int b = 0; b < 32; ++b) f->table[b] = (int16_t)(b + 1);
    QFP_GRAYIMAGE* g = QFP_NewGrayImage(pool.h, 8, 8);
    QFP_SUMIMAGE* s = QFP_NewSumImage(pool.h, 9, 9);
    QFP_SUMIMAGE* q = QFP_NewSumImage(pool.h, 9, 9);
    // bright left half, dark right half: a large positive value -> last bin
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) g->rows[y][x] = x < 4 ? 200 : 10;
    QFP_Integrals(g, s, q);
    EXPECT_EQ(QFP_ClassifierScore(c, s, q, 0, 0, 8, 8), 32);
    // mirrored: large negative -> bin 0
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) g->rows[y][x] = x < 4 ? 10 : 200;
    QFP_Integrals(g, s, q);
    EXPECT_EQ(QFP_ClassifierScore(c, s, q, 0, 0, 8, 8), 1);
    // flat: value 0 -> the middle bin of [-1, 1]
    for (int y = 0; y < 8; ++y) memset(g->rows[y], 90, 8);
    QFP_Integrals(g, s, q);
    EXPECT_EQ(QFP_ClassifierScore(c, s, q, 0, 0, 8, 8), 17);
    // unknown kinds are value 0
    QFP_SetFeatureKind(f, 9);
    EXPECT_EQ(f->desc.kind, 0);
}

// The row scorer the searches use gives every position the score of the
// one-patch scorer: random features of every kind, ranges and bin counts, on
// a noisy image with a flat band (zero deviation) and bright blocks.
TEST(Classifier, RowScoresEqualPatchScores)
{
    Pool pool;
    const int W = 150, H = 60, P = 20, N = 120;
    QFP_GRAYIMAGE* g = QFP_NewGrayImage(pool.h, W, H);
    QFP_SUMIMAGE* s = QFP_NewSumImage(pool.h, W + 1, H + 1);
    QFP_SUMIMAGE* q = QFP_NewSumImage(pool.h, W + 1, H + 1);
    uint32_t r = 12345;
    auto next = [&r](uint32_t n) {
        r = r * 1664525u + 1013904223u;
        return (r >> 8) % n;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g->rows[y][x] = y >= 20 && y < 30 ? 77 : ((x / 9 + y / 7) % 3 == 0 ? 240 : (uint8_t)next(256));
    QFP_Integrals(g, s, q);
    std::vector<uint8_t> block((size_t)QFP_ClassifierBytes(N));
    for (int bins : {1, 7, 32, 40}) {
        QFP_CLASSIFIER* c = QFP_InitClassifier(block.data(), N, bins, P, P);
        for (int k = 0; k < N; ++k) {
            QFP_FEATURE* f = &c->features[k];
            const int w = 1 + (int)next(P), h = 1 + (int)next(P);
            f->desc = {(uint8_t)next(6), (uint8_t)next((uint32_t)(P - w + 1)), (uint8_t)next((uint32_t)(P - h + 1)),
                       (uint8_t)w, (uint8_t)h};
            const float lo = -(float)next(4000) / 100.0f, hi = lo + (float)next(4000) / 100.0f;
            QFP_SetFeatureRange(f, lo, hi);
            for (int b = 0; b < 32; ++b) f->table[b] = (int16_t)((int)next(2001) - 1000);
        }
        QFP_SetClassifierBounds(c);
        for (int y = 0; y + P <= H; y += 3) {
            std::vector<int32_t> row(W), bounded(W);
            const int x0 = (int)next(10), x1 = W - P - (int)next(10);
            QFP_ClassifierScoreRow(c, s, q, x0, x1, y, P, P, row.data());
            for (int x = x0; x <= x1; ++x)
                ASSERT_EQ(row[x - x0], QFP_ClassifierScore(c, s, q, x, y, P, P)) << bins << " " << x << "," << y;
            // a bounded row: exact from the bound up, below it elsewhere
            std::vector<int32_t> sorted(row.begin(), row.begin() + (x1 - x0 + 1));
            std::sort(sorted.begin(), sorted.end());
            for (int32_t bound : {INT32_MIN, sorted[sorted.size() / 2], sorted.back(), sorted.back() + 1}) {
                QFP_ClassifierScoreRowBounded(c, s, q, x0, x1, y, P, P, bound, bounded.data());
                for (int x = x0; x <= x1; ++x) {
                    if (row[x - x0] >= bound)
                        ASSERT_EQ(bounded[x - x0], row[x - x0]) << bins << " " << x << "," << y << " " << bound;
                    else
                        ASSERT_LT(bounded[x - x0], bound) << bins << " " << x << "," << y << " " << bound;
                }
            }
        }
    }
}

TEST(Shapes, SimilarityRecoversTransformAndDegenerateIsZero)
{
    Pool pool;
    QFP_POINTLIST* a = QFP_NewPointList(pool.h, 4);
    QFP_POINTLIST* b = QFP_NewPointList(pool.h, 4);
    QFP_POINTLIST* o = QFP_NewPointList(pool.h, 4);
    const float pts[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    memcpy(b->pts, pts, sizeof(pts));
    QFP_SIMILARITY T0{2, 0, 5, 7};
    QFP_ApplySimilarity(b, a, &T0);
    QFP_SIMILARITY T;
    QFP_AlignShape(a, b, nullptr, nullptr, o, &T);
    EXPECT_NEAR(T.a, 2, 1e-4);
    EXPECT_NEAR(T.b, 0, 1e-4);
    EXPECT_NEAR(T.tx, 5, 1e-3);
    EXPECT_NEAR(T.ty, 7, 1e-3);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(o->pts[i], pts[i], 1e-3);
    // all points on one spot: T = 0 and everything maps to (0, 0)
    for (int i = 0; i < 8; ++i) b->pts[i] = 3.4f;
    QFP_AlignShape(a, b, nullptr, nullptr, o, &T);
    EXPECT_EQ(T.a, 0);
    EXPECT_EQ(T.tx, 0);
}

TEST(Shapes, ConstraintClampsModeCoefficients)
{
    Pool pool;
    void* block = QMem_Alloc(pool.h, QFP_ShapeModelBytes(3, 1));
    QFP_SHAPEMODEL* m = QFP_InitShapeModel(block, 3, 1);
    const float mean[6] = {0, 0, 10, 0, 5, 10};
    memcpy(m->mean.pts, mean, sizeof(mean));
    // one mode moving point 2 in y
    m->vectors[5] = 1.0f;  // row n + 2 (y of point 2)
    m->eigen[0] = 4.0f;
    m->lower[0] = -2.0f;
    m->upper[0] = 2.0f;
    QFP_POINTLIST* s = QFP_NewPointList(pool.h, 3);
    memcpy(s->pts, mean, sizeof(mean));
    s->pts[5] = 25.0f;  // far beyond the bound
    QFP_ConstrainShape(m, s, nullptr, nullptr, -1, 1.0f);
    // after alignment the coefficient is clamped at 2: point 2 ends near y = 12 in the mean frame
    EXPECT_NEAR(m->coef[0], 2.0f, 1e-4);
    EXPECT_LT(s->pts[5], 25.0f);
}

// The whole face's model: its mean turned by `turn` of the first mode's
// bounds, then scaled, rolled and moved as a face in a photo.
void TurnedFace(const QFP_SHAPEMODEL* m, float turn, QFP_POINTLIST* out)
{
    const float c = turn * m->upper[0], a = 3.0f * std::cos(0.2f), b = 3.0f * std::sin(0.2f);
    for (int32_t j = 0; j < m->n; ++j) {
        const float x = m->mean.pts[2 * j] + c * m->vectors[(int64_t)j * m->m];
        const float y = m->mean.pts[2 * j + 1] + c * m->vectors[(int64_t)(m->n + j) * m->m];
        out->pts[2 * j] = a * x - b * y + 310.0f;
        out->pts[2 * j + 1] = b * x + a * y + 95.0f;
    }
}

// The middle of points first..first+count-1 along the line from the left
// eye's middle to the right eye's (0 the left eye, 1 the right).
float AlongEyes(const QFP_POINTLIST* s, int first, int count)
{
    auto mean = [&](int f, int c, int k) {
        float v = 0;
        for (int i = f; i < f + c; ++i) v += s->pts[2 * i + k] / (float)c;
        return v;
    };
    const float lx = mean(39, 12, 0), ly = mean(39, 12, 1), rx = mean(51, 12, 0), ry = mean(51, 12, 1);
    const float ex = rx - lx, ey = ry - ly;
    return ((mean(first, count, 0) - lx) * ex + (mean(first, count, 1) - ly) * ey) / (ex * ex + ey * ey);
}

TEST(Shapes, TurnOfTheWholeFaceAlongItsFirstMode)
{
    Pool pool;
    std::vector<uint8_t> file(QFP_OUTLINE_MODEL_SIZE, 0);
    QFP_STAGE* st = QFP_CreateFaceStage(pool.h, file.data());
    ASSERT_NE(st, nullptr);
    QFP_SHAPEMODEL* m = st->shape[0];
    QFP_POINTLIST* s = QFP_NewPointList(pool.h, m->n);
    ASSERT_NE(s, nullptr);
    // the turn given and the one read back (held within the bounds)
    const struct {
        float turn, read;
    } table[] = {{0.0f, 0.0f},   {0.3f, 0.3f}, {-0.3f, -0.3f}, {0.75f, 0.75f},
                 {-0.9f, -0.9f}, {1.0f, 1.0f}, {1.6f, 1.0f},   {-2.5f, -1.0f}};
    for (const auto& row : table) {
        TurnedFace(m, row.turn, s);
        EXPECT_NEAR(QFP_ShapeTurn(m, s), row.read, 0.02f) << row.turn;
    }
    // the first mode turns the head: the nose goes to one side of the eyes'
    // middle, the other way for the other turn
    TurnedFace(m, 1.0f, s);
    const float noseOne = AlongEyes(s, 63, 12);
    TurnedFace(m, -1.0f, s);
    const float noseOther = AlongEyes(s, 63, 12);
    EXPECT_GT(std::fabs(noseOne - noseOther), 0.15f);
    // nothing to read without a model or from a shape of other points
    EXPECT_EQ(QFP_ShapeTurn(nullptr, s), 0.0f);
    QFP_POINTLIST* few = QFP_NewPointList(pool.h, 12);
    EXPECT_EQ(QFP_ShapeTurn(m, few), 0.0f);
    QFP_FreePointList(pool.h, few);
    QFP_FreePointList(pool.h, s);
    QFP_ReleaseFaceStage(&st, pool.h);
}

TEST(Shapes, HeldCloseTheMouthStillTurnsWithTheFace)
{
    Pool pool;
    std::vector<uint8_t> file(QFP_OUTLINE_MODEL_SIZE, 0);
    QFP_STAGE* st = QFP_CreateFaceStage(pool.h, file.data());
    ASSERT_NE(st, nullptr);
    QFP_SHAPEMODEL* m = st->shape[0];
    QFP_POINTLIST* plain = QFP_NewPointList(pool.h, m->n);
    QFP_POINTLIST* kept = QFP_NewPointList(pool.h, m->n);
    ASSERT_TRUE(plain && kept);
    constexpr float kClose = 0.45f, kSeen = 0.75f;
    for (const float turn : {0.9f, -0.9f, -1.0f}) {
        TurnedFace(m, turn, plain);
        TurnedFace(m, turn, kept);
        const float mouthTurned = AlongEyes(kept, 75, 20);
        QFP_ConstrainShape(m, plain, nullptr, nullptr, -1, kClose);
        QFP_ConstrainKeepingTurn(m, kept, -1, kClose, kSeen);
        // held close, the turn is cut to kClose; kept, it stays
        EXPECT_NEAR(QFP_ShapeTurn(m, plain), turn > 0 ? kClose : -kClose, 0.02f) << turn;
        EXPECT_NEAR(QFP_ShapeTurn(m, kept), turn, 0.02f) << turn;
        // and the mouth stays where the turned face has it, not back towards the middle
        EXPECT_NEAR(AlongEyes(kept, 75, 20), mouthTurned, 0.003f) << turn;
        EXPECT_GT(std::fabs(AlongEyes(plain, 75, 20) - mouthTurned), 0.012f) << turn;
    }
    // a face turned less than kSeen is held as before
    for (const float turn : {0.0f, 0.5f, -0.7f}) {
        TurnedFace(m, turn, plain);
        TurnedFace(m, turn, kept);
        QFP_ConstrainShape(m, plain, nullptr, nullptr, -1, kClose);
        QFP_ConstrainKeepingTurn(m, kept, -1, kClose, kSeen);
        for (int32_t i = 0; i < 2 * m->n; ++i) ASSERT_EQ(kept->pts[i], plain->pts[i]) << turn << " " << i;
    }
    QFP_FreePointList(pool.h, kept);
    QFP_FreePointList(pool.h, plain);
    QFP_ReleaseFaceStage(&st, pool.h);
}

TEST(TopList, InsertBeforeEqualsAndStableSort)
{
    QFP_TOPLIST l{};
    QFP_TopListInsert(&l, 5, 1, 0, 0, 0);
    QFP_TopListInsert(&l, 5, 2, 0, 0, 0);  // goes before the equal score
    QFP_TopListInsert(&l, 9, 3, 0, 0, 0);
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.e[0][1], 3);
    EXPECT_EQ(l.e[1][1], 2);
    EXPECT_EQ(l.e[2][1], 1);
    for (int i = 0; i < 20; ++i) QFP_TopListInsert(&l, -i, 100 + i, 0, 0, 0);
    EXPECT_EQ(l.count, 10);
    EXPECT_EQ(l.e[9][0], -6);
    QFP_TOPLIST u{};
    u.count = 3;
    u.e[0][0] = 1, u.e[0][1] = 10;
    u.e[1][0] = 3, u.e[1][1] = 11;
    u.e[2][0] = 1, u.e[2][1] = 12;
    QFP_TopListSort(&u);
    EXPECT_EQ(u.e[0][1], 11);
    EXPECT_EQ(u.e[1][1], 10);
    EXPECT_EQ(u.e[2][1], 12);
}

TEST(KMeans, SeparatesGroupsDeterministically)
{
    Pool pool;
    const float pts[12] = {0, 0, 1, 0, 0, 1, 50, 50, 51, 50, 50, 51};
    int32_t a[6], b[6];
    ASSERT_EQ(QFP_KMeans(pool.h, pts, 6, 2, 2, a, 10, 1.0f), 0);
    ASSERT_EQ(QFP_KMeans(pool.h, pts, 6, 2, 2, b, 10, 1.0f), 0);
    EXPECT_EQ(0, memcmp(a, b, sizeof(a)));
    EXPECT_EQ(a[0], a[1]);
    EXPECT_EQ(a[0], a[2]);
    EXPECT_EQ(a[3], a[4]);
    EXPECT_NE(a[0], a[3]);
    // more clusters than points, and bad arguments
    int32_t one[1];
    EXPECT_EQ(QFP_KMeans(pool.h, pts, 1, 2, 2, one, 10, 1.0f), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(QFP_KMeans(pool.h, nullptr, 1, 2, 2, one, 10, 1.0f), -1);
}

TEST(StageModels, CreateAndReleaseEveryStageWithoutLeaks)
{
    Pool pool;
    std::vector<uint8_t> model(QFP_OUTLINE_MODEL_SIZE, 0);
    auto freeBytes = [&] {
        int64_t used = 0;
        QMem_WalkPool(
            pool.h,
            [](void* ctx, void*, int32_t size, int32_t inUse) {
                if (inUse) *(int64_t*)ctx += size;
            },
            &used);
        return used;
    };
    const int64_t before = freeBytes();
    QFP_STAGE* s = QFP_CreateFaceStage(pool.h, model.data());
    ASSERT_NE(s, nullptr);
    QFP_ReleaseFaceStage(&s, pool.h);
    EXPECT_EQ(s, nullptr);
    s = QFP_CreateEyesStage(pool.h, nullptr);
    ASSERT_NE(s, nullptr);
    QFP_ReleaseEyesStage(&s, pool.h);
    s = QFP_CreateLeftEyeStage(pool.h, model.data());
    ASSERT_NE(s, nullptr);
    QFP_ReleaseLeftEyeStage(&s, pool.h);
    s = QFP_CreateRightEyeStage(pool.h, model.data());
    ASSERT_NE(s, nullptr);
    QFP_ReleaseRightEyeStage(&s, pool.h);
    s = QFP_CreateMouthStage(pool.h, model.data());
    ASSERT_NE(s, nullptr);
    QFP_ReleaseMouthStage(&s, pool.h);
    QFP_ReleaseMouthStage(&s, pool.h);  // null holder content: no-op
    EXPECT_EQ(freeBytes(), before);
    // a pool too small for the classifiers: null and nothing kept
    std::vector<uint8_t> small(200000);
    QMEM_HANDLE h = QMem_CreatePool(small.data(), (int32_t)small.size());
    EXPECT_EQ(QFP_CreateFaceStage(h, model.data()), nullptr);
    EXPECT_EQ(QFP_CreateMouthStage(h, nullptr), nullptr);
    QMem_ReleasePool(h);
}

}  // namespace
