// Stump cascades: the converted built-in models, scaling, quarter turns and mirrors.
#include <gtest/gtest.h>

#include <cmath>

#include "detect/internal/qfd_cascade.h"
#include "qfd_models.h"
#include "test_util.h"

namespace {

// An image with its 32-bit integral images, laid out as the detector's patch.
struct Integral32 {
    // The three QFD_IMAGE headers point into this object's own vectors, so a copy would still
    // refer to the original's buffers. Use one instance in place and keep it alive while a cascade
    // works on its images.
    int w, h;
    std::vector<uint8_t> pix;
    std::vector<int32_t> sum, sq;
    QFD_IMAGE src, sumImg, sqImg;
    Integral32(const std::vector<uint8_t>& p, int w_, int h_) : w(w_), h(h_), pix(p)
    {
        // One extra row and column of zeros lets a box that touches the top or left border use the
        // same four-corner formula as any other. The strides below are in bytes, hence (w + 1) *
        // 4.
        sum.assign(size_t(w + 1) * (h + 1), 0);
        sq.assign(size_t(w + 1) * (h + 1), 0);
        src = {QFD_IMAGE_MARK, w, h, QFD_DEPTH_8U, 1, w, pix.data()};
        sumImg = {QFD_IMAGE_MARK, w + 1, h + 1, QFD_DEPTH_32S, 1, (w + 1) * 4, reinterpret_cast<uint8_t*>(sum.data())};
        sqImg = {QFD_IMAGE_MARK, w + 1, h + 1, QFD_DEPTH_32S, 1, (w + 1) * 4, reinterpret_cast<uint8_t*>(sq.data())};
        QFD_Integral(&src, &sumImg, &sqImg);
    }
    // Sum of the rw by rh pixels whose top-left pixel is (x, y). The right and bottom corners are
    // exclusive, so x + rw may equal w, which is the last column of the integral image.
    int32_t rect(int x, int y, int rw, int rh) const
    {
        const int c = w + 1;
        return sum[y * c + x] - sum[y * c + x + rw] - sum[(y + rh) * c + x] + sum[(y + rh) * c + x + rw];
    }
    int32_t factorAt(int x, int y) const  // scale 1.0 variance window
    {
        const int c = w + 1;
        auto box = [&](const std::vector<int32_t>& v) {
            // The variance is taken over the 20x20 window less a one-pixel border: 19 - 1 = 18
            // pixels a side, 324 in all. The inset is the same on all four sides, so quarter turns
            // and mirrors keep the same pixels and the same factor.
            const int x0 = x + 1, y0 = y + 1, x1 = x + 19, y1 = y + 19;
            return int64_t(uint32_t(v[y0 * c + x0] - v[y0 * c + x1] - v[y1 * c + x0] + v[y1 * c + x1]));
        };
        const int64_t S = box(sum), SS = box(sq);
        // n * SS - S * S is n squared times the variance, with n = 324. It needs 64 bits: SS can
        // reach 324 * 255 * 255 = 21068100, and 324 times that no longer fits in 32.
        return QFD_NormFactor(324 * SS - S * S);
    }
};

// Smooth random texture: faces are smooth, and ties at thresholds are unlikely.
std::vector<uint8_t> texture(std::mt19937& rng, int w, int h)
{
    std::vector<uint8_t> img(size_t(w) * h);
    // These three draws come before the per-pixel noise, so changing their number or order changes
    // every later image from the same seed.
    const double a = (rng() % 100) / 20.0, b = (rng() % 100) / 17.0, c = (rng() % 100) / 50.0;
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = 128 + 60 * std::sin(x * 0.3 + a) * std::cos(y * 0.23 + b) + 30 * std::sin((x + y) * c);
            // The waves stay within 128 +/- 90 and the noise adds at most 20, giving 18 to 238.
            // The clamp therefore does not flatten anything with the present amplitudes; it guards
            // the cast if they are raised.
            img[y * w + x] = uint8_t(std::clamp(int(v) + noise(rng), 0, 255));
        }
    return img;
}

struct Loaded {
    TestPool pool{1 << 23};
    QFD_STUMPCASCADE* c = nullptr;
    QFD_STUMPCASCADE* parent = nullptr;
    // The chained cascade goes first because it was loaded against the parent. The pool is a
    // member, so it outlives this body. Tests without a mirror leave parent null.
    ~Loaded()
    {
        QFD_ReleaseStumpCascade(&c, pool.handle);
        QFD_ReleaseStumpCascade(&parent, pool.handle);
    }
};

// Returns the table as 32-bit words but reports its size in bytes, so word counts need bytes / 4.
// The result can be null, and callers check it before loading.
const int32_t* model(int id, int32_t* bytes)
{
    const void* t = QFD_BuiltinModel(id, bytes);
    return static_cast<const int32_t*>(t);
}

TEST(StumpModel0, LoadsWithTheSourceValuesOfStageZero)
{
    int32_t bytes = 0;
    const int32_t* t = model(QFD_STUMP_MODEL0, &bytes);
    ASSERT_NE(t, nullptr);
    Loaded m;
    m.c = QFD_LoadStumpCascade(m.pool.handle, nullptr, t, bytes, 5);
    ASSERT_NE(m.c, nullptr);
    // Squares of 37, 31, 26, 22 and 18, one per level from largest to smallest. The last, 324, is
    // the inset window of factorAt, which is why the scale 1.0 checks use level index 4.
    const int32_t wantArea[5] = {1369, 961, 676, 484, 324};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.c->area[i], wantArea[i]);
    EXPECT_EQ(m.c->stageCount, 22);
    EXPECT_EQ(m.c->featureTotal, 2135);
    const QFD_STUMPSTAGE& s0 = m.c->stages[0];
    ASSERT_EQ(s0.count, 3);
    // Source stage 0: feature 0 (whole 3 7 14 4, bottom half x2) -> kind 2 with flipped
    // contrast; feature 1 (1 2 18 4, middle third x3) -> kind 3; feature 2 (1 7 15 9,
    // middle third down x3) -> kind 4.
    EXPECT_EQ(s0.kindCount[1], 1);
    EXPECT_EQ(s0.kindCount[2], 1);
    EXPECT_EQ(s0.kindCount[3], 1);
    // Each feature takes three slots in rects, the whole box first and the weighted part second,
    // so features start at 0, 3 and 6. In params each takes two, the threshold first.
    EXPECT_EQ(s0.rects[0], packRect(3, 7, 14, 4));
    EXPECT_EQ(s0.rects[1], packRect(3, 7, 14, 2));
    EXPECT_EQ(s0.rects[3], packRect(1, 2, 18, 4));
    EXPECT_EQ(s0.rects[4], packRect(7, 2, 6, 4));
    EXPECT_EQ(s0.rects[6], packRect(1, 7, 15, 9));
    EXPECT_EQ(s0.rects[7], packRect(1, 10, 15, 3));
    const double thr[3] = {4.0141958743333817e-03, 1.5151339583098888e-02, 4.2109931819140911e-03};
    const int32_t edge = 6016 * 16384;
    // The source weighs the bottom half, the table the top half (3 7 14 2), so the feature value
    // changes sign. For integers, -v < T is the same as v >= 1 - T, which is why 1 - T replaces T
    // here.
    EXPECT_EQ(s0.params[0], edge - (1 - int32_t(std::lround(thr[0] * (1 << 28)))));  // flipped contrast
    EXPECT_EQ(s0.params[2], edge - int32_t(std::lround(thr[1] * (1 << 28))));
    EXPECT_EQ(s0.params[4], edge - int32_t(std::lround(thr[2] * (1 << 28))));
    EXPECT_EQ(s0.params[1], 8192);
    // Maps the largest leaf of the stage, 0.8378, to 32767, so the votes are integers on a 16-bit
    // scale.
    const double scale = 32767.0 / 8.3781069517135620e-01;
    // The scaled threshold is about 32175.6, so this stores 32175. An integer sum is above 32175
    // exactly when it reaches 32175.6, so a strict integer comparison gives the source's decision.
    EXPECT_EQ(s0.threshold, int32_t(std::ceil(8.2268941402435303e-01 * scale)) - 1);
}

TEST(StumpModel0, StageZeroVotesMatchTheSourceStumps)
{
    int32_t bytes = 0;
    const int32_t* t = model(QFD_STUMP_MODEL0, &bytes);
    ASSERT_NE(t, nullptr);
    Loaded m;
    m.c = QFD_LoadStumpCascade(m.pool.handle, nullptr, t, bytes, 5);
    ASSERT_NE(m.c, nullptr);
    std::mt19937 rng(7);
    const double scale = 32767.0 / 8.3781069517135620e-01;
    // Reference stumps in floating point: the whole box has weight -1 and the second box weight
    // w1. For the first, -whole + 2 * bottom equals bottom minus top.
    const struct {
        int rects[2][4];
        double w1, t, lo, hi;
    } src[3] = {
        {{{3, 7, 14, 4}, {3, 9, 14, 2}}, 2, 4.0141958743333817e-03, 3.3794190734624863e-02, 8.3781069517135620e-01},
        {{{1, 2, 18, 4}, {7, 2, 6, 4}}, 3, 1.5151339583098888e-02, 1.5141320228576660e-01, 7.4888122081756592e-01},
        {{{1, 7, 15, 9}, {1, 10, 15, 3}}, 3, 4.2109931819140911e-03, 9.0049281716346741e-02, 6.3748198747634888e-01},
    };
    int checked = 0;
    for (int img = 0; img < 8; ++img) {
        Integral32 im(texture(rng, 50, 50), 50, 50);
        ASSERT_EQ(QFD_SetStumpCascadeImages(m.c, &im.sumImg, &im.sqImg, &im.sumImg), QFACE_OK);
        // Window origins run to 30, and 30 + 20 = 50 just fits the image. That is 11 * 11
        // positions on 8 images, 968 checks.
        for (int y = 0; y <= 30; y += 3)
            for (int x = 0; x <= 30; x += 3) {
                const int32_t factor = im.factorAt(x, y);
                int32_t want = 0;
                for (const auto& f : src) {
                    const int32_t v =
                        -im.rect(x + f.rects[0][0], y + f.rects[0][1], f.rects[0][2], f.rects[0][3]) +
                        int32_t(f.w1) * im.rect(x + f.rects[1][0], y + f.rects[1][1], f.rects[1][2], f.rects[1][3]);
                    // The product is formed unsigned so that it wraps modulo 2^32 instead of
                    // overflowing a signed int.
                    const int32_t vf = int32_t(uint32_t(v) * uint32_t(factor));
                    const double leaf = vf < int32_t(std::lround(f.t * (1 << 28))) ? f.lo : f.hi;
                    // Each leaf is rounded before it is added, since the stage sums integer votes.
                    // Rounding the total instead could differ by a unit and break the exact
                    // comparison.
                    want += int32_t(std::lround(leaf * scale));
                }
                // The window origin in the integral image, whose rows are 50 + 1 = 51 entries
                // wide.
                const int32_t* base = im.sum.data() + y * 51 + x;
                ASSERT_EQ(QFD_StumpStageUp(&m.c->stages[0], m.c->stages[0].offsets[0][4], factor, base), want);
                ++checked;
            }
    }
    EXPECT_GT(checked, 500);
}

TEST(StumpModels, QuarterTurnsEvaluateTheTurnedWindow)
{
    int32_t bytes = 0;
    const int32_t* t = model(QFD_STUMP_MODEL0, &bytes);
    ASSERT_NE(t, nullptr);
    Loaded m;
    m.c = QFD_LoadStumpCascade(m.pool.handle, nullptr, t, bytes, 5);
    ASSERT_NE(m.c, nullptr);
    std::mt19937 rng(9);
    auto up = texture(rng, 20, 20);
    // Turn 2 puts upright pixel (px, py) at (py, 19 - px); turn 3 at (19 - py, px); turn 4 at (19 - px, 19 - py).
    auto turned = [&](int turn) {
        std::vector<uint8_t> o(400);
        for (int py = 0; py < 20; ++py)
            for (int px = 0; px < 20; ++px) {
                int u = px, v = py;
                if (turn == 2) {
                    u = py;
                    v = 19 - px;
                }
                if (turn == 3) {
                    u = 19 - py;
                    v = px;
                }
                if (turn == 4) {
                    u = 19 - px;
                    v = 19 - py;
                }
                o[v * 20 + u] = up[py * 20 + px];
            }
        return o;
    };
    Integral32 base(up, 20, 20);
    QFD_SetStumpCascadeImages(m.c, &base.sumImg, &base.sqImg, &base.sumImg);
    // Stage sums of the upright image, taken once for all stages. Every turned image must
    // reproduce them exactly, whether or not a stage would reject the window.
    std::vector<int32_t> want;
    const int32_t factor = base.factorAt(0, 0);
    ASSERT_GT(factor, 0);
    for (int s = 0; s < m.c->stageCount; ++s)
        want.push_back(QFD_StumpStageUp(&m.c->stages[s], m.c->stages[s].offsets[0][4], factor, base.sum.data()));
    for (int turn = 2; turn <= 4; ++turn) {
        Integral32 im(turned(turn), 20, 20);
        QFD_SetStumpCascadeImages(m.c, &im.sumImg, &im.sqImg, &im.sumImg);
        ASSERT_EQ(im.factorAt(0, 0), factor);
        for (int s = 0; s < m.c->stageCount; ++s) {
            const QFD_STUMPSTAGE& st = m.c->stages[s];
            // Turns count from 1 but the offset lists from 0; the second index is the level.
            const int32_t* list = st.offsets[turn - 1][4];
            int32_t got = turn == 2   ? QFD_StumpStageLeft(&st, list, factor, im.sum.data())
                          : turn == 3 ? QFD_StumpStageRight(&st, list, factor, im.sum.data())
                                      : QFD_StumpStageDown(&st, list, factor, im.sum.data());
            ASSERT_EQ(got, want[s]) << "turn " << turn << " stage " << s;
        }
        // The whole run agrees too.
        int32_t s1 = -1, s2 = -2;
        QFD_SetStumpWindow(m.c, 1.0);
        const int32_t r = QFD_RunStumpCascade(m.c, 0, 0, turn, 4, &s2);
        // Both runs share one cascade, so the upright images and the window scale have to be set
        // again before the comparison run.
        QFD_SetStumpCascadeImages(m.c, &base.sumImg, &base.sqImg, &base.sumImg);
        QFD_SetStumpWindow(m.c, 1.0);
        EXPECT_EQ(QFD_RunStumpCascade(m.c, 0, 0, 1, 4, &s1), r);
        // Scores are compared only for an accepted window. s1 and s2 start at different values, so
        // a run that accepts without writing its score fails here.
        if (r == 1) {
            EXPECT_EQ(s1, s2);
        }
    }
}

TEST(StumpModels, ChainedMirrorGivesTheParentsStageSumsOnTheMirroredWindow)
{
    // The head-turned pair (converted) and the tilted pair (trained).
    struct Pair {
        int32_t parent, mirror;
    };
    int pairsChecked = 0;
    for (Pair p : {Pair{QFD_STUMP_MODEL1, QFD_STUMP_MODEL2}, Pair{QFD_STUMP_MODEL3, QFD_STUMP_MODEL4}}) {
        int32_t pb = 0, cb = 0;
        const int32_t* pt = model(p.parent, &pb);
        const int32_t* ct = model(p.mirror, &cb);
        // A pair that is not built in is passed over, and the test is skipped only when neither
        // pair was available.
        if (!pt || !ct) continue;
        SCOPED_TRACE(QFD_BuiltinModelName(p.mirror));
        ++pairsChecked;
        Loaded m;
        m.parent = QFD_LoadStumpCascade(m.pool.handle, nullptr, pt, pb, 5);
        ASSERT_NE(m.parent, nullptr);
        m.c = QFD_LoadStumpCascade(m.pool.handle, m.parent, ct, cb, 5);
        ASSERT_NE(m.c, nullptr);
        // A chained mirror has the same votesOther as its parent but its own votes15.
        EXPECT_EQ(m.c->stages[3].votesOther, m.parent->stages[3].votesOther);
        EXPECT_NE(m.c->stages[3].votes15, m.parent->stages[3].votes15);
        std::mt19937 rng(21);
        for (int img = 0; img < 8; ++img) {
            auto a = texture(rng, 20, 20);
            std::vector<uint8_t> mir(400);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) mir[y * 20 + x] = a[y * 20 + 19 - x];
            Integral32 ia(a, 20, 20), im(mir, 20, 20);
            const int32_t f = ia.factorAt(0, 0);
            ASSERT_EQ(f, im.factorAt(0, 0));
            // The mirror cascade sees the original image and the parent the flipped one, where
            // column 0 holds the original column 19. Equal sums at every stage show that the two
            // are mirror images.
            QFD_SetStumpCascadeImages(m.c, &ia.sumImg, &ia.sqImg, &ia.sumImg);
            QFD_SetStumpCascadeImages(m.parent, &im.sumImg, &im.sqImg, &im.sumImg);
            for (int s = 0; s < m.c->stageCount; ++s)
                ASSERT_EQ(QFD_StumpStageUp(&m.c->stages[s], m.c->stages[s].offsets[0][4], f, ia.sum.data()),
                          QFD_StumpStageUp(&m.parent->stages[s], m.parent->stages[s].offsets[0][4], f, im.sum.data()))
                    << "stage " << s;
        }
    }
    if (pairsChecked == 0) GTEST_SKIP() << "no chained stump models built in";
}

TEST(StumpModels, MalformedTablesAreRefusedAndWindowsStayInside)
{
    int32_t bytes = 0;
    const int32_t* t = model(QFD_STUMP_MODEL0, &bytes);
    ASSERT_NE(t, nullptr);
    TestPool pool(1 << 23);
    std::mt19937 rng(1);
    std::vector<int32_t> cuts;
    for (int32_t c = 0; c < 4096; c += 4) cuts.push_back(c);
    // The remainder is below bytes and is rounded down to a whole word, so each cut is a strictly
    // shortened table. Together with the dense run over the first 4096 bytes and the cut one word
    // short of the end, all must be refused.
    for (int i = 0; i < 64; ++i) cuts.push_back(int32_t(rng() % uint32_t(bytes)) & ~3);
    cuts.push_back(bytes - 4);
    for (int32_t cut : cuts) ASSERT_EQ(QFD_LoadStumpCascade(pool.handle, nullptr, t, cut, 5), nullptr) << cut;
    std::vector<int32_t> copy(t, t + bytes / 4);
    copy[4 + 13] = packRect(10, 7, 14, 4);  // 10 + 14 > 20
    EXPECT_EQ(QFD_LoadStumpCascade(pool.handle, nullptr, copy.data(), bytes, 5), nullptr);
    // Restores the good table so that the next case has a single defect.
    copy.assign(t, t + bytes / 4);
    copy[4 + 1] = 2;  // kind counts no longer add up to n
    EXPECT_EQ(QFD_LoadStumpCascade(pool.handle, nullptr, copy.data(), bytes, 5), nullptr);
    EXPECT_EQ(QFD_LoadStumpCascade(pool.handle, nullptr, t, bytes, 9), nullptr);

    // A window whose features would read outside the integral image is not evaluated.
    QFD_STUMPCASCADE* c = QFD_LoadStumpCascade(pool.handle, nullptr, t, bytes, 5);
    ASSERT_NE(c, nullptr);
    Integral32 im(texture(rng, 50, 50), 50, 50);
    QFD_SetStumpCascadeImages(c, &im.sumImg, &im.sqImg, &im.sumImg);
    QFD_SetStumpWindow(c, QFD_LevelScale(5, 0));
    // A sentinel: windows refused for their position must leave the score untouched, while the
    // flat window below sets it to 0. The return value is 0 in both cases and cannot tell them
    // apart.
    int32_t score = 77;
    EXPECT_EQ(QFD_RunStumpCascade(c, 10, 0, 1, 0, &score), 0);  // 10 + 41 > 50
    EXPECT_EQ(QFD_RunStumpCascade(c, -1, 0, 1, 0, &score), 0);
    EXPECT_EQ(score, 77);
    // With every pixel 90, S = 29160 and SS = 2624400, so 324 * SS and S * S are both 850305600
    // and the variance term is exactly zero.
    std::vector<uint8_t> flat(2500, 90);
    Integral32 fl(flat, 50, 50);
    QFD_SetStumpCascadeImages(c, &fl.sumImg, &fl.sqImg, &fl.sumImg);
    QFD_SetStumpWindow(c, 1.0);
    EXPECT_EQ(QFD_RunStumpCascade(c, 5, 5, 1, 4, &score), 0);  // flat window
    EXPECT_EQ(score, 0);
    QFD_ReleaseStumpCascade(&c, pool.handle);
    // The walk comes after the release, when the pool has been through all the refused loads and
    // one complete load and release.
    EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
}

}  // namespace
