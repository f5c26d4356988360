// Records: roll codes, reset values, key-group layouts and their way back to
// points, status transitions and the merge rules.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "recording_modules.h"

namespace {

using apitest::Engine;

// The multiples of 30 from 0 to 330 have codes of their own. Other angles, such as 45, 360 and
// -90, give 0.
TEST(ApiRecords, RollTurnsIntoOrientationCode)
{
    struct Case {
        int32_t roll, code;
    } cases[] = {{0, 1},    {30, 5},  {60, 6},   {90, 2},   {120, 7}, {150, 8}, {180, 4}, {210, 9},
                 {240, 10}, {270, 3}, {300, 11}, {330, 12}, {45, 0},  {360, 0}, {-90, 0}};
    rec::Scope s;
    Engine en(&s.table);
    for (const Case& c : cases) {
        // The face is bound by hand here so that the roll can be chosen before the engine reads
        // it.
        en.faces.i32Count = 1;
        en.faces.i32Roll[0] = c.roll;
        apitest::Outline(en.pts[0], 2, 2);
        en.kp.face[0] = QFF_POINTLIST{en.pts[0], 95};
        ASSERT_EQ(QFF_ResetFaceInImage(en.e, &en.img, &en.faces, &en.kp, nullptr, nullptr, 0), QFF_OK);
        // The orientation code reaches the reshape module's face list.
        QFF_PARAM p = apitest::Neutral();
        // One reshape must be enabled, or the replaced reshape function below would not be called.
        p.w[QFF_W_SLENDER] = 1;
        s.r.calls.clear();
        static int32_t seen;
        // The hook goes into a copy of the table, which needs a second engine, since the first was
        // created with the unchanged table. Its lambda captures nothing, so the value it sees goes
        // out through a static.
        QFF_MODULES t = s.table;
        t.reshapeProcess = [](void*, QFF_RSIMAGE*, QFF_RSFACES* f, QFF_RSIMAGE*) {
            seen = *f->pi32Orient;
            return 0;
        };
        // No case expects -1, so a hook that was never reached fails the comparison and cannot
        // pass with the code of the previous roll.
        seen = -1;
        QFF_ENGINE* e2 = nullptr;
        ASSERT_EQ(QFF_CreateWithModules(en.h, nullptr, &t, &e2), QFF_OK);
        ASSERT_EQ(QFF_ResetFaceInImage(e2, &en.img, &en.faces, &en.kp, nullptr, nullptr, 0), QFF_OK);
        ASSERT_EQ(QFF_Process(e2, &en.img, &p, nullptr, &en.img, nullptr, nullptr), QFF_OK);
        EXPECT_EQ(seen, c.code) << "roll " << c.roll;
        // The second engine is made by hand in each round and has to be released by hand.
        QFF_Release(e2);
    }
}

TEST(ApiRecords, ValuesAfterResetFollowTheTable)
{
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(0), 0);
    // Zero faces: every status word unsupported, the lower parts, tattoo and skin colour undefined.
    for (int w : {0, 1, 3, 4, 6, 9, 11, 13, 16, 21, 26, 30, 33, 36, 42, 62, 68, 80, 87, 89, 91, 93, 95})
        EXPECT_EQ((uint32_t)en.param.w[w], 0x44444444u) << w;
    // These status words start at 0, undefined, and not at 4, even though no face is bound.
    for (int w : {18, 40, 66, 84}) EXPECT_EQ(en.param.w[w], 0) << w;
    // Pairs of a word index and the value it must have after a reset: levels, colours, counts and
    // model words.
    struct V {
        int word, value;
    } values[] = {{2, 50},        {5, 50},        {7, 50},  {8, 45},        {10, 50},       {12, 30}, {14, 0x99C5EA},
                  {15, 50},       {17, 50},       {22, 60}, {23, 20},       {24, 0x19344A}, {27, 50}, {28, 0x808080},
                  {31, 50},       {34, 50},       {37, 50}, {38, 0x1E2229}, {43, 50},       {46, 50}, {47, 1},
                  {48, 0x45423E}, {49, 0},        {52, 1},  {54, 0},        {60, 0},        {63, 50}, {64, 0x30394A},
                  {69, 50},       {72, 50},       {73, 1},  {74, 0x5D3BFE}, {75, 0},        {78, 1},  {81, 50},
                  {82, 0},        {83, 0x6278DF}, {85, 50}, {88, 50},       {90, 50},       {92, 50}, {94, 50},
                  {96, 30},       {25, 0},        {29, 0},  {32, 0},        {35, 0},        {39, 0},  {41, 0},
                  {53, 0},        {59, 0},        {65, 0},  {67, 0},        {79, 0},        {86, 0}};
    for (const V& v : values) EXPECT_EQ(en.param.w[v.word], v.value) << "word " << v.word;
}

TEST(ApiRecords, PointCountMarksUnsupportedFeatures)
{
    // Binds two faces with the given number of points. The listed words must then have status 4
    // for both faces, and the remaining ones status 2, disabled.
    struct Case {
        int count;
        uint32_t layoutFlags;
        std::vector<int> unsupported;  // status words marked 4 for face 0
    } cases[] = {
        {95, 0, {}},
        {16, 0, {21, 36, 40, 42, 62, 66, 84, 87, 93}},
        {4, 0, {0, 1, 3, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 93}},
        {0, 2, {0, 1, 3, 4, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95}},
    };
    // The whole set of status words apart from 18, which is checked by itself at the end.
    const int all[] = {0,  1,  3,  4,  6,  9,  11, 13, 16, 21, 26, 30, 33,
                       36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95};
    for (const Case& c : cases) {
        rec::Scope s;
        Engine en(&s.table);
        ASSERT_EQ(en.Reset(2, c.count, c.layoutFlags), 0) << c.count;
        for (int w : all) {
            // With 16 points word 21 is in the list, so its low byte must be 0x44; word 0 is not,
            // so its low byte must be 0x22.
            const bool un = std::find(c.unsupported.begin(), c.unsupported.end(), w) != c.unsupported.end();
            for (int f = 0; f < 2; ++f)
                EXPECT_EQ(((uint32_t)en.param.w[w] >> (4 * f)) & 0xF, un ? 4u : 2u)
                    << "count " << c.count << " word " << w;
            // Face 2 is not bound. Its four bits keep the value they have with no faces at all: 0
            // for three of the words, 4 for the others.
            EXPECT_EQ(((uint32_t)en.param.w[w] >> 8) & 0xF, (w == 40 || w == 66 || w == 84) ? 0u : 4u);
        }
        EXPECT_EQ(en.param.w[18], 0);
    }
}

TEST(ApiRecords, KeyGroupsFollowTheLayout)
{
    // The expected sizes of the eight key groups for a point count and its flags. With 95 points
    // the flags change just the last two groups: 4 and 2 by default, 7 and 7 with 0x10, 4 and 0
    // with 0x30.
    struct Case {
        int count;
        uint32_t flags;
        int groups[8];
    } cases[] = {
        {95, 0, {2, 3, 3, 4, 4, 2, 4, 2}}, {95, 0x10, {2, 3, 3, 4, 4, 2, 7, 7}}, {95, 0x30, {2, 3, 3, 4, 4, 2, 4, 0}},
        {16, 0, {2, 2, 2, 2, 2, 1, 4, 0}}, {4, 0, {0, 0, 0, 1, 1, 0, 2, 0}},     {0, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        rec::Scope s;
        Engine en(&s.table);
        ASSERT_EQ(en.Reset(1, c.count, c.flags), 0);
        ASSERT_EQ(en.info.i32FaceCount, 1);
        for (int g = 0; g < 8; ++g)
            EXPECT_EQ(en.info.pGroups[0].group[g].i32Count, c.groups[g]) << c.count << " group " << g;
    }
    // Filling from 95 points: brow middles and the mouth points.
    rec::Scope s;
    Engine en(&s.table);
    // Flag 0x10 is needed here, because index 6 of the last two groups exists only when they have
    // seven points.
    ASSERT_EQ(en.Reset(1, 95, 0x10), 0);
    const QFF_KEYGROUPS& g = en.info.pGroups[0];
    const QPOINT* p = en.pts[0];
    EXPECT_EQ(g.group[0].pPoints[1].x, p[15].x);
    // Group 1 takes its middle point halfway between outline points 21 and 26, in whole numbers.
    // Group 0, checked above, uses point 15 directly.
    EXPECT_EQ(g.group[1].pPoints[1].x, (p[21].x + p[26].x) / 2);
    EXPECT_EQ(g.group[2].pPoints[1].y, (p[32].y + p[37].y) / 2);
    EXPECT_EQ(g.group[6].pPoints[6].x, p[85].x);
    EXPECT_EQ(g.group[7].pPoints[6].x, p[94].x);
}

TEST(ApiRecords, KeyGroupsTurnBackIntoPoints)
{
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(1, 95), 0);
    // Move the first eye group; the outline seen by the makeup engine follows.
    QFF_KEYGROUPS g = en.info.pGroups[0];
    // Group 3 has four points. They must come back in the outline with the first at 39 and the
    // last at 48, as checked below.
    QPOINT moved[4] = {{30, 30}, {31, 30}, {32, 30}, {33, 30}};
    g.group[3].pPoints = moved;
    // Three distinct points, so that the middle one, 6, can be told from its neighbours in the
    // outline.
    QPOINT brow[3] = {{5, 5}, {6, 6}, {7, 7}};
    g.group[1].pPoints = brow;
    g.group[7].i32Count = 1;  // 2,3,3,4,4,2,4,1: not the 16-point pattern, written back as an outline
    QFF_FACEINFO upd{&g, nullptr, 0, 1};
    static QPOINT seen[95];
    QFF_MODULES t = s.table;
    t.makeupSetOutline = [](QFM_ENGINE*, const QPOINT* p, int32_t n) {
        std::memcpy(seen, p, sizeof seen);
        // Refuses a list that does not have 95 points, so an outline rebuilt with the wrong size
        // shows up as a failed call.
        return n == 95 ? 0 : -1;
    };
    QFF_ENGINE* e2;
    ASSERT_EQ(QFF_CreateWithModules(en.h, nullptr, &t, &e2), QFF_OK);
    // Binds the second engine to the same original points, so that a change seen in the outline
    // can come only from the update.
    ASSERT_EQ(QFF_ResetFaceInImage(e2, &en.img, &en.faces, &en.kp, nullptr, nullptr, 0), QFF_OK);
    QFF_KEYGROUPS table[8] = {};
    // Copies the group record but not the points: it still refers to the local arrays, which must
    // live until the call below returns. The groups that were not replaced keep the points of the
    // first reset.
    table[0] = g;
    upd.pGroups = table;
    ASSERT_EQ(QFF_Process(e2, &en.img, nullptr, &upd, &en.img, nullptr, nullptr), QFF_OK);
    EXPECT_EQ(seen[39].x, 30);
    EXPECT_EQ(seen[48].x, 33);
    EXPECT_EQ(seen[21].x, 6);  // the brow middle goes to both of its points
    EXPECT_EQ(seen[26].x, 6);
    EXPECT_EQ(seen[89].x, en.pts[0][89].x);  // a group of 1 writes nothing
    QFF_Release(e2);
}

TEST(ApiRecords, StatusTransitionsAndTheirLogLines)
{
    // The old and the wanted status of deblemish for face 0, and what the merge must make of them.
    // Here 1 is enabled, 2 disabled, 4 unsupported and 0 undefined; 5 is not a valid status.
    struct Case {
        int old, want, result;
        const char* log;  // expected log line start, or "" for none
    } cases[] = {
        {1, 2, 2, "---- 1 Disable eDeblemish!"},
        {2, 1, 1, "---- 1 Enable eDeblemish!"},
        {2, 0, 2, "---- 1 Undefined eDeblemish. Def Parameter Used!"},
        {1, 5, 1, "---- 1 Warning: eDeblemish wrong new status will be skiped!"},
        {4, 1, 4, "---- 1 Warning: eDeblemish Unsupport! Can't Enable it!"},
        {4, 2, 4, ""},
    };
    for (const Case& c : cases) {
        rec::Scope s;
        Engine en(&s.table);
        ASSERT_EQ(en.Reset(1, c.old == 4 ? 4 : 95), 0);  // 4 points make deblemish unsupported
        // A reset yields 2 or 4 but not 1, so an enabled start needs an update of its own first.
        if (c.old == 1) {
            QFF_PARAM on = apitest::Neutral();
            on.w[0] = 1;
            QFF_UpdateFaceInfo(en.e, nullptr, nullptr, nullptr, &on, nullptr, nullptr);
        }
        // The set-up above may have logged a transition, which must not be taken for the one under
        // test.
        s.r.log.clear();
        QFF_PARAM p = apitest::Neutral();
        p.w[0] = c.want;
        QFF_PARAM out;
        ASSERT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, nullptr, &p, &out, nullptr), QFF_OK);
        // The low four bits belong to face 0, the only face bound.
        EXPECT_EQ(out.w[0] & 0xF, c.result) << c.old << "->" << c.want;
        bool found = false;
        // Other log lines are ignored. A line with this prefix must equal the whole expected text,
        // and must not appear at all when the case expects none.
        for (auto& l : s.r.log)
            if (l.rfind("---- 1 ", 0) == 0) {
                found = true;
                if (*c.log) {
                    EXPECT_EQ(l, std::string(c.log) + "\n");
                }
            }
        EXPECT_EQ(found, *c.log != 0) << c.old << "->" << c.want;
    }
}

TEST(ApiRecords, MergeRules)
{
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(1), 0);
    QFF_PARAM p = apitest::Neutral();
    // These features are enabled in the same record as their values, because a disabled feature
    // takes none.
    for (int w : {9, 21, 36, 40, 42, 62, 68}) p.w[w] = 1;
    p.w[10] = -1;  // >= 0: -1 keeps 50
    p.w[25] = 3;   // always: takes the model word
    p.w[39] = 4;   // != 0: takes it
    p.w[41] = 5;
    p.w[43] = 11, p.w[44] = 12, p.w[45] = 13, p.w[47] = 2;  // only the first two intensities
    p.w[48] = 0x111111, p.w[52] = 9;                        // colour count taken as given
    p.w[54] = 7, p.w[55] = 8, p.w[56] = 9, p.w[57] = 10;    // sparkle: first n = min(9, 4)
    p.w[69] = 21, p.w[73] = 9;                              // a count above 4 is kept to 4
    p.w[65] = 6;
    QFF_PARAM out;
    ASSERT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, nullptr, &p, &out, nullptr), QFF_OK);
    EXPECT_EQ(out.w[10], 50);
    EXPECT_EQ(out.w[25], 3);
    EXPECT_EQ(out.w[39], 4);
    EXPECT_EQ(out.w[41], 5);
    EXPECT_EQ(out.w[43], 11);
    EXPECT_EQ(out.w[44], 12);
    // Three intensities were given but the third is left at its reset value.
    EXPECT_EQ(out.w[45], 50);
    EXPECT_EQ(out.w[47], 1);  // never merged
    // The count is stored as 9 although a setter passes at most four colours; the limit is applied
    // when the count is used.
    EXPECT_EQ(out.w[52], 9);
    EXPECT_EQ(out.w[57], 10);
    EXPECT_EQ(out.w[69], 21);
    EXPECT_EQ(out.w[73], 1);
    // Second merge: 0 clears an "always" model word but keeps the eye-line and lash models.
    QFF_PARAM q = apitest::Neutral();
    // The features are enabled again but their model words are 0 this time. Word 25 follows the
    // record down to 0, while 39, 41 and 65 take a value only when it is not 0.
    for (int w : {21, 36, 40, 62}) q.w[w] = 1;
    ASSERT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, nullptr, &q, &out, nullptr), QFF_OK);
    EXPECT_EQ(out.w[25], 0);
    EXPECT_EQ(out.w[39], 4);
    EXPECT_EQ(out.w[41], 5);
    EXPECT_EQ(out.w[65], 6);
    // A disabled feature takes no values.
    QFF_PARAM r = apitest::Neutral();
    r.w[1] = 2;
    r.w[2] = 99;
    ASSERT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, nullptr, &r, &out, nullptr), QFF_OK);
    // Still the reset value: the 99 was dropped because the same record disabled the feature.
    EXPECT_EQ(out.w[2], 50);
}

}  // namespace

namespace {

TEST(ApiRecords, RecordsRoundTrip)
{
    // The three point layouts are written back by different rules, so each needs its own round
    // trip. With 95 points and flag 0x10 the groups hold 2+3+3+4+4+2+7+7 = 32 points.
    for (int count : {95, 16, 4}) {
        rec::Scope s;
        Engine en(&s.table);
        ASSERT_EQ(en.Reset(1, count, 0x10), 0);
        // Groups -> points (through an update) -> groups again: the same groups.
        std::vector<QPOINT> before;
        // Lays the points out group by group, in the same order as the second loop below, so that
        // equal indexes mean the same point of the same group.
        for (int g = 0; g < 8; ++g)
            for (int k = 0; k < en.info.pGroups[0].group[g].i32Count; ++k)
                before.push_back(en.info.pGroups[0].group[g].pPoints[k]);
        static QPOINT seen[95];
        static int32_t seenCount;
        QFF_MODULES t = s.table;
        // Catches the outline the engine rebuilt from the groups, which is otherwise not visible
        // to the caller.
        t.makeupSetOutline = [](QFM_ENGINE*, const QPOINT* p, int32_t n) {
            std::memcpy(seen, p, sizeof seen);
            seenCount = n;
            return 0;
        };
        QFF_ENGINE* e2;
        ASSERT_EQ(QFF_CreateWithModules(en.h, nullptr, &t, &e2), QFF_OK);
        ASSERT_EQ(QFF_ResetFaceInImage(e2, &en.img, &en.faces, &en.kp, nullptr, nullptr, 0x10), QFF_OK);
        QFF_FACEINFO upd = en.info;
        upd.i32FirstFace = 0;
        upd.i32FaceCount = 1;
        ASSERT_EQ(QFF_Process(e2, &en.img, nullptr, &upd, &en.img, nullptr, nullptr), QFF_OK);
        // The rebuilt outline must have the original number of points, or the next reset would
        // choose another layout and the comparison would mean nothing.
        ASSERT_EQ(seenCount, count);
        QFF_KEYPOINTS kp{};
        // The rebuilt points go in as if they were newly detected, and the reset turns them into
        // groups a second time.
        kp.face[0] = QFF_POINTLIST{seen, seenCount};
        QFF_FACEINFO again{};
        ASSERT_EQ(QFF_ResetFaceInImage(e2, &en.img, &en.faces, &kp, nullptr, &again, 0x10), QFF_OK);
        std::vector<QPOINT> after;
        for (int g = 0; g < 8; ++g)
            for (int k = 0; k < again.pGroups[0].group[g].i32Count; ++k)
                after.push_back(again.pGroups[0].group[g].pPoints[k]);
        // Sizes are compared first, since the loop below indexes both lists.
        ASSERT_EQ(after.size(), before.size()) << count;
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].x, before[i].x) << count << " point " << i;
            EXPECT_EQ(after[i].y, before[i].y) << count << " point " << i;
        }
        QFF_Release(e2);
    }
    // A parameter record handed back unchanged changes nothing.
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(2), 0);
    QFF_PARAM p = apitest::Neutral();
    // Soften is enabled for both faces and blush for the first one only, so the record handed back
    // mixes statuses as well as values.
    p.w[QFF_W_SOFTEN] = 0x11;
    p.w[QFF_W_SOFTEN_LEVEL] = 70;
    p.w[QFF_W_BLUSH] = 1;
    p.w[QFF_W_BLUSH_COLOR] = 0x123456;
    QFF_PARAM once, twice;
    ASSERT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, nullptr, &p, &once, nullptr), QFF_OK);
    // The output of the first merge is the input of the second. Comparing the two whole records
    // shows that statuses, levels, colours and counts all survive being merged onto themselves.
    ASSERT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, nullptr, &once, &twice, nullptr), QFF_OK);
    EXPECT_EQ(std::memcmp(&once, &twice, sizeof once), 0);
    EXPECT_EQ(once.w[QFF_W_SOFTEN_LEVEL], 70);
    EXPECT_EQ((uint32_t)once.w[QFF_W_SOFTEN] & 0xFF, 0x11u);
}

}  // namespace
