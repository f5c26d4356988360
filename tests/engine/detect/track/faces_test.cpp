// Face slots, smoothing, replacement, hit grouping, colour ratios and the
// frame scheduler of the tracker.
#include <gtest/gtest.h>

#include <cstring>

#include "track/internal/qft_internal.h"
#include "track_util.h"

namespace {

// fs and res hold raw pointers into the three vectors, so the vectors must keep the size the
// constructor gives them. A copy of this struct would still point into the original's vectors.
struct Faces {
    std::vector<QFT_FACE> faces;
    std::vector<int32_t> used;
    QFT_FACESTATE fs{};
    QFT_CONTEXT ctx{};
    std::vector<QRECT> rects;
    QFT_FACERES res{};

    explicit Faces(int maxFaces, int w = 640, int h = 480)
        : faces(size_t(maxFaces)), used(size_t(maxFaces)), rects(size_t(maxFaces))
    {
        fs.maxFaces = maxFaces;
        fs.faces = faces.data();
        fs.modelUsed = used.data();
        fs.smoothWeight = 870;
        fs.velocityWeight = 409;
        ctx.maxFaces = maxFaces;
        QFT_SetupGeometry(&ctx, w, h, 4);
        ctx.turn = 1;
        res.rcFace = rects.data();
    }
    // a measurement of face i at box b
    void measure(int i, int l, int t, int side)
    {
        QFT_FACE& f = faces[size_t(i)];
        // The old box has to enter the history before it is overwritten below. A slot of age 0 has
        // nothing to shift.
        if (f.age > 0) QFT_ShiftHistory(&f);
        f.left = l;
        f.top = t;
        f.right = l + side - 1;
        f.bottom = t + side - 1;
        f.age++;
        f.status = 1;
        f.shown = 1;
        // The first measurement fills both history entries of centre x, centre y and size, so
        // smoothing has two past values from the start. For l = 200 and side 120 the box is 200 to
        // 319 and the centre (200 + 319 + 1) >> 1 = 260.
        if (f.age == 1) {
            int cx = (f.left + f.right + 1) >> 1, cy = (f.top + f.bottom + 1) >> 1;
            f.hist[0] = f.hist[1] = cx;
            f.hist[2] = f.hist[3] = cy;
            f.hist[4] = f.hist[5] = side;
        }
        if (i >= fs.count) fs.count = i + 1;
    }
};

TEST(TrackSmooth, StillFaceSettlesAndHoldsItsBox)
{
    Faces f(2);
    QRECT last{};
    for (int k = 0; k < 40; ++k) {
        f.measure(0, 200, 150, 120);
        QFT_UpdateResults(&f.res, &f.fs, &f.ctx);
        ASSERT_EQ(f.res.nFace, 1);
        // The first comparison is at k = 11, against the box of k = 10; the frames before that may
        // still move while the filter settles.
        if (k > 10) {
            EXPECT_EQ(std::memcmp(&last, &f.rects[0], sizeof(QRECT)), 0) << k;
        }
        last = f.rects[0];
    }
    EXPECT_NEAR((last.left + last.right) / 2, 260, 2);
    EXPECT_NEAR(last.right - last.left + 1, 120, 3);
    EXPECT_EQ(f.res.lfaceOrient, 1);
}

TEST(TrackSmooth, LevelZeroTakesTheThreePointMean)
{
    Faces f(1);
    // With weight 1024 the result is the plain mean. 341 / 1024 is just under a third, so the
    // rounding term matters: (480 * 341 + 512) >> 10 gives 160, without the 512 it would be 159.
    f.fs.smoothWeight = 1024;
    f.measure(0, 100, 100, 60);
    QFT_UpdateResults(&f.res, &f.fs, &f.ctx);
    f.measure(0, 130, 100, 60);
    QFT_UpdateResults(&f.res, &f.fs, &f.ctx);
    f.measure(0, 160, 100, 60);
    QFT_UpdateResults(&f.res, &f.fs, &f.ctx);
    // centres 130, 160, 190 (the first entered the history twice)
    EXPECT_EQ(f.faces[0].cx, ((130 + 160 + 190) * 341 + 512) >> 10);
}

TEST(TrackSmooth, HysteresisDependsOnFaceSize)
{
    // a small face (long side >= 5 x size) is redrawn after moving 1/15 of
    // its width; a large one keeps its box
    for (int side : {60, 200}) {
        Faces f(1);
        f.fs.smoothWeight = 1024;
        for (int k = 0; k < 20; ++k) {
            f.measure(0, 100, 100, side);
            QFT_UpdateResults(&f.res, &f.fs, &f.ctx);
        }
        QRECT before = f.rects[0];
        for (int k = 0; k < 20; ++k) {
            // The shift is 4 pixels for side 60 and 13 for side 200. It is held for 20 frames so
            // that smoothing has caught up and the size rule alone decides whether the box moves.
            f.measure(0, 100 + side / 15, 100, side);
            QFT_UpdateResults(&f.res, &f.fs, &f.ctx);
        }
        bool moved = std::memcmp(&before, &f.rects[0], sizeof(QRECT)) != 0;
        EXPECT_EQ(moved, side == 60) << side;
    }
}

TEST(TrackSmooth, FaceMostlyOutsideIsNotReported)
{
    Faces f(1);
    for (int k = 0; k < 3; ++k) {
        f.measure(0, 560, 100, 160);  // more than half beyond the right edge
        QFT_UpdateResults(&f.res, &f.fs, &f.ctx);
    }
    EXPECT_EQ(f.res.nFace, 0);
    // Leaving a face out of the results does not free its slot, so tracking can go on while
    // nothing is reported.
    EXPECT_EQ(f.fs.count, 1);
}

TEST(TrackFaces, CompactionLeavesNoHole)
{
    Faces f(4);
    for (int i = 0; i < 4; ++i) f.measure(i, 10 + 100 * i, 10, 50);
    f.faces[1].status = 0;
    f.faces[1].age = 0;
    QFT_CompactFaces(&f.fs, &f.ctx);
    EXPECT_EQ(f.fs.count, 3);
    // The last face, at 310, fills the hole. Shifting the rest down would have put 210 here, so
    // compaction does not keep the order of the faces.
    EXPECT_EQ(f.faces[1].left, 310);
    EXPECT_EQ(f.faces[3].status, 0);
    EXPECT_EQ(f.faces[3].age, 0);
}

TEST(TrackFaces, ReplacementByOrderMode)
{
    Faces f(2);
    f.measure(0, 10, 10, 40);
    f.measure(1, 300, 200, 70);
    QCV_STORAGE* st = QCV_CreateStorage(nullptr, 0);
    QFT_HITLIST* c = QCV_CreateSeq(sizeof(QFT_HIT), st);
    QFT_HIT cand = {50, 0, 400, 300, 60, 60, 2};
    QCV_SeqPush(c, &cand);
    // Both slots are taken, so the candidate has to displace a face, and order mode 2 picks the
    // narrower one.
    f.ctx.orderMode = 2;
    QFT_ReplaceFaces(c, &f.fs, &f.ctx);
    EXPECT_EQ(f.faces[0].left, 400);  // the narrowest (40) was replaced
    EXPECT_EQ(f.faces[1].left, 300);
    EXPECT_EQ(f.faces[0].age, 1);
    // with a slot free, a weak single hit does not become a face
    f.faces[1].status = 0;
    // Status 0 and the lower count together free the second slot. The list is then cleared so that
    // the first candidate is not offered again.
    f.fs.count = 1;
    QCV_ClearSeq(c);
    QFT_HIT weak = {40, 0, 100, 300, 60, 60, 1};
    QCV_SeqPush(c, &weak);
    QFT_ReplaceFaces(c, &f.fs, &f.ctx);
    EXPECT_EQ(f.fs.count, 1);
    QFT_HIT strong = {120, 0, 100, 300, 60, 60, 1};
    // The weak hit is still in the list, so the score of 120 against 40 is what fills the slot.
    QCV_SeqPush(c, &strong);
    QFT_ReplaceFaces(c, &f.fs, &f.ctx);
    EXPECT_EQ(f.fs.count, 2);
    QCV_ReleaseStorage(&st);
}

TEST(TrackGroup, SimilarHitsAndOverlap)
{
    QFT_HIT a = {0, 0, 100, 100, 40, 0, 1};
    QFT_HIT b = {0, 0, 110, 98, 44, 0, 1};
    // centres 120 and 132: 12 apart, a quarter of 44 is 11
    EXPECT_EQ(QFT_SimilarHits(&a, &b), 0);
    // Centre 131 is exactly 11 from 120, so the distance limit is inclusive.
    b.left = 109;
    EXPECT_EQ(QFT_SimilarHits(&a, &b), 1);
    // With size 60 at (90, 90) both centres are (120, 120), which leaves the size ratio as the one
    // reason to refuse.
    b.size = 60;
    b.left = 90;
    b.top = 90;
    EXPECT_EQ(QFT_SimilarHits(&a, &b), 0);  // 60 is not below 1.5 x 40
    QRECT r1 = {0, 0, 99, 99}, r2 = {10, 10, 109, 109}, r3 = {0, 0, 19, 19};
    // r1 and r2 share 90 x 90 of their 100 x 100 pixels and give 2; r3 lies wholly inside r1 and
    // gives 3.
    EXPECT_EQ(QFT_BoxOverlap(&r1, &r2), 2);
    EXPECT_EQ(QFT_BoxOverlap(&r1, &r3), 3);
}

// Drives the grouping through a small engine.
struct GroupEngine {
    // Declared before pool because members are initialised in this order and the pool is built on
    // this buffer.
    std::vector<uint8_t> buf = std::vector<uint8_t>(3145728);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), int32_t(buf.size()));
    QFT_ENGINE* engine = nullptr;
    QFT_FACERES res{};
    std::vector<int32_t> table;
    Frame frame;
    GroupEngine()
    {
        table = trivialCascade(0);
        frame = toFormat(makeRgb(640, 480), QSVL_PAF_BGRA32);
        const void* tables[5] = {table.data(), nullptr, nullptr, nullptr, nullptr};
        int32_t bytes[5] = {int32_t(table.size() * 4), 0, 0, 0, 0};
        // The check is an EXPECT because the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(QFT_InitWithModels(pool, &frame.img, &res, &engine, 1, 4, 2, tables, bytes), QFACE_OK);
    }
    ~GroupEngine()
    {
        // The engine's memory comes from the pool, so it is given back before the pool is
        // released.
        QFT_Uninit(pool, &engine, &res.rcFace);
        QMem_ReleasePool(pool);
    }
};

TEST(TrackGroup, PairsBecomeFacesWithTheRightView)
{
    struct Case {
        int viewA, scoreA, viewB, scoreB, view, score;
    };
    // Against a score of 100, a second hit of 125 leaves the first hit's view in place, while 131
    // takes it over. In the third case the second hit is weaker and view 3 stays.
    const Case cases[] = {{0, 100, 1, 125, 0, 125}, {0, 100, 1, 131, 1, 131}, {3, 90, 0, 50, 3, 90}};
    for (const Case& c : cases) {
        GroupEngine g;
        QFT_CONTEXT* ctx = g.engine->context;
        QFT_FACESTATE* fs = g.engine->faceState;
        QFT_FRAMELISTS* l = QFT_CreateFrameLists(g.pool, ctx);
        ASSERT_NE(l, nullptr);
        ctx->groupCounter = 1;
        QFT_HIT a = {c.scoreA, c.viewA, 200, 100, 160, 0, 1};
        QFT_HIT b = {c.scoreB, c.viewB, 204, 104, 160, 0, 1};
        int32_t added = 0;
        QCV_SeqPush(l->hits, &a);
        QFT_GroupHits(g.pool, l, ctx, fs, &g.res, nullptr, nullptr, &added);
        EXPECT_EQ(added, 0);
        // The first hit is still in the list from the call before, so this call sees the pair. The
        // new face takes the mean position, (200 + 204) / 2 = 202.
        QCV_SeqPush(l->hits, &b);
        QFT_GroupHits(g.pool, l, ctx, fs, &g.res, nullptr, nullptr, &added);
        EXPECT_EQ(added, 1);
        ASSERT_EQ(fs->count, 1);
        EXPECT_EQ(fs->faces[0].view, c.view);
        EXPECT_EQ(fs->faces[0].left, 202);
        EXPECT_EQ(fs->faces[0].right, 202 + 160 - 1);
        // a third similar hit is dropped: it neither pairs nor groups
        QFT_HIT d = {10, 0, 203, 103, 160, 0, 1};
        QCV_SeqPush(l->hits, &d);
        QFT_GroupHits(g.pool, l, ctx, fs, &g.res, nullptr, nullptr, &added);
        EXPECT_EQ(QFT_HitAt(l->hits, 2)->group, -1);
        EXPECT_EQ(fs->count, 1);
        QFT_ReleaseFrameLists(g.pool, l);
    }
}

TEST(TrackColour, RefreshRatios)
{
    int32_t inner[4] = {10, 0, 40, 5};
    int32_t outer[4] = {10, 0, 1, 5};
    // a refresh gives 0 to equal and empty bins
    int32_t m = QFT_RatioHistogram(4, 1024, outer, inner);
    // The ratios are written over the outer histogram. Bin 0 is equal in both, bin 1 is empty in
    // both, and bin 2 gives 2048, which is also the returned maximum.
    EXPECT_EQ(outer[0], 0);
    EXPECT_EQ(outer[1], 0);
    EXPECT_EQ(outer[2], 2048);
    EXPECT_EQ(m, 2048);
    int32_t model[4] = {100, 100, 100, 100};
    // The factor brings the largest ratio to 255: 522240 / 2048 = 255. The last argument 1
    // averages with the old model, and 0 replaces it.
    QFT_ScaleModel(522240 / m, 4, outer, model, 1);
    EXPECT_EQ(model[2], (100 + 255) >> 1);
    QFT_ScaleModel(522240 / m, 4, outer, model, 0);
    EXPECT_EQ(model[2], 255);
    EXPECT_EQ(model[0], 0);
}

// ---- scheduler ----

struct Sched {
    Faces f;
    explicit Sched(int w, int h, int sf) : f(2, w, h)
    {
        // The Faces constructor has already set the geometry up with size factor 4, so it is done
        // again with the factor under test.
        QFT_SetupGeometry(&f.ctx, w, h, sf);
        f.ctx.detectInterval = 2;
        f.ctx.scanPhase = 3;
        f.ctx.quadrantDetect = f.ctx.quadrantTrack = -1;
        f.ctx.quadrantStart = 1;
        f.ctx.mode = 1;
        f.ctx.turn = 1;
    }
    // one frame; faces is the face count after the frame's work
    char frame(int faces)
    {
        // The plan sees the face count the previous frame left behind. The new count and boxes are
        // set after it and before the burst bookkeeping, so a face influences the plan from the
        // next frame on.
        QFT_PlanFrame(&f.ctx, &f.fs);
        char kind = f.ctx.detectFrame ? 'D' : 'T';
        f.fs.count = faces;
        for (int i = 0; i < faces; ++i) {
            f.faces[size_t(i)].left = f.ctx.frameW / 2 - 40;
            f.faces[size_t(i)].right = f.ctx.frameW / 2 + 40;
            f.faces[size_t(i)].top = f.ctx.frameH / 2 - 40;
            f.faces[size_t(i)].bottom = f.ctx.frameH / 2 + 40;
        }
        QFT_BurstBookkeeping(&f.ctx, &f.fs);
        f.ctx.framesSinceDetect = faces > 0 ? f.ctx.framesSinceDetect + 1 : 0;
        return kind;
    }
};

TEST(TrackScheduler, IntervalAndBursts)
{
    {
        Sched s(1280, 720, 16);
        std::string seq;
        for (int i = 0; i < 20; ++i) seq += s.frame(1);
        // the burst of detection frames after the face appears, then every third frame
        std::string tail = seq.substr(seq.size() - 12);
        // The phase of the pattern is not fixed, so it is taken from the first D. With d = 1,
        // detection frames are expected at 1, 4, 7 and 10.
        size_t d = tail.find('D');
        ASSERT_LT(d, 3u);
        for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(tail[i], (i % 3 == d % 3) ? 'D' : 'T') << seq;
        EXPECT_EQ(s.f.ctx.burstActive, 0);
    }
    {
        Sched s(640, 480, 4);
        std::string seq;
        for (int i = 0; i < 12; ++i) seq += s.frame(1);
        EXPECT_EQ(seq, std::string(12, 'D'));  // the burst lasts while faces are tracked
        EXPECT_EQ(s.f.ctx.burstActive, 1);
    }
    {
        Sched s(1280, 720, 16);
        std::string seq;
        for (int i = 0; i < 6; ++i) seq += s.frame(0);
        EXPECT_EQ(seq, "DDDDDD");
    }
}

TEST(TrackScheduler, QuadrantsOfSuccessiveQuadrantFrames)
{
    Sched s(1280, 720, 16);
    std::vector<int> quadrants;
    // The limit of 40 frames ends the loop if quadrant frames stop coming; the comparison below
    // then fails on the short list.
    for (int i = 0; i < 40 && quadrants.size() < 9; ++i) {
        s.frame(0);
        if (s.f.ctx.scanKind == 3) quadrants.push_back(s.f.ctx.quadrantDetect);
    }
    // After a round of four the next round starts one quadrant further on: 0 1 2 3, then 1 2 3 0,
    // then 2.
    EXPECT_EQ(quadrants, (std::vector<int>{0, 1, 2, 3, 1, 2, 3, 0, 2}));
}

TEST(TrackScheduler, SmallFramesNeverScanOutsideTheFrame)
{
    // a 300 x 200 frame at size factor 16: a quadrant would reach past the
    // frame, so quadrant frames fall back to the whole frame
    Sched s(300, 200, 16);
    for (int i = 0; i < 30; ++i) {
        // Frames 4 to 19 have a face and the others none, so the check covers searching, tracking
        // and both changes between them.
        s.frame(i > 3 && i < 20 ? 1 : 0);
        const QFT_CONTEXT& c = s.f.ctx;
        EXPECT_NE(c.scanKind, 3) << i;
        // The quadrant fields start at -1, before a quadrant has been chosen, and that is checked
        // as quadrant 0.
        int q = c.detectFrame ? c.quadrantDetect : c.quadrantTrack;
        EXPECT_TRUE(QFT_KindInsideFrame(&c, c.scanKind, q < 0 ? 0 : q)) << i;
    }
}

}  // namespace
