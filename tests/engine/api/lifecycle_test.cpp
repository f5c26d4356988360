// Lifecycle: creation, binding, updates and release, with the module calls
// they make.
#include <gtest/gtest.h>

#include <algorithm>

#include "api_fixture.h"
#include "recording_modules.h"
#include "scratch_pool.h"

namespace {

using apitest::Engine;

// Drives creation, face binding, updates and release through an Engine whose module table comes
// from a rec::Scope, then checks return codes, the face info and the recorded module calls. A call
// is recorded as text, with its name, "#" and an instance number, then its arguments, so Count can
// match a family of calls or one instance by prefix. The Scope is declared before the Engine that
// uses its table, so the Engine's destructor runs while the table still exists.
int Count(const std::vector<std::string>& calls, const std::string& prefix)
{
    return (int)std::count_if(calls.begin(), calls.end(),
                              [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

TEST(ApiLifecycle, ResetCases)
{
    struct Case {
        const char* what;
        int faces, count;
        uint32_t flags;
        int32_t rc;
        int bound;
    } cases[] = {
        {"nine faces bind eight", 9, 95, 0, 0, 8},
        {"no key points, 95-point layout", 1, 0, 0, QFF_ERR_NO_KEYPOINTS, 0},
        {"no key points, layout without points", 1, 0, 2, 0, 1},
        {"zero faces", 0, 95, 0, 0, 0},
        {"negative face count", -3, 95, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh recorder and engine for each case keep the counts apart: with nine faces, both
        // the info and the number of QFM_InitialEngine calls must read 8.
        rec::Scope s;
        Engine en(&s.table);
        EXPECT_EQ(en.Reset(c.faces, c.count, c.flags), c.rc) << c.what;
        EXPECT_EQ(en.info.i32FaceCount, c.bound) << c.what;
        EXPECT_EQ(Count(s.r.calls, "QFM_InitialEngine"), c.bound) << c.what;
    }
    rec::Scope s;
    Engine en(&s.table);
    en.Reset(1, 0, 0);
    EXPECT_NE(std::find(s.r.log.begin(), s.r.log.end(), "Fatal Error! Can't detect the features automatically!!"),
              s.r.log.end());
    EXPECT_EQ(QFF_ResetFaceInImage(nullptr, &en.img, &en.faces, nullptr, nullptr, nullptr, 0), QFF_ERR_NULL);
    QSVL_OFFSCREEN empty = en.img;
    empty.i32Width = 0;
    EXPECT_EQ(QFF_ResetFaceInImage(en.e, &empty, &en.faces, nullptr, nullptr, nullptr, 0), QFF_ERR_NULL);
}

TEST(ApiLifecycle, ResetBindsContextsAndEngines)
{
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(2, 95, QFF_RESET_SKIN_GRAPHCUT | QFF_RESET_MOUTH7), 0);
    // The order must match too: the QFS context of each face is set up first, then the QFM engine
    // of each face, and the irises are detected only after both engines have their outlines and
    // lip points. The lip arguments 7,7,3 go with QFF_RESET_MOUTH7; without that flag the next
    // reset records 4,2,2.
    const std::vector<std::string> want = {"QFS_Init#0(1048576)",
                                           "QFS_SetInputImage#0(1)",
                                           "QFS_Init#1(1048576)",
                                           "QFS_SetInputImage#1(1)",
                                           "QFM_InitialEngine#0()",
                                           "QFM_SetInputImage#0(35)",
                                           "QFM_EnableAdaptiveLipMask#0(0)",
                                           "QFM_SetInputFaceOutline#0(95)",
                                           "QFM_SetLipKeyPts#0(7,7,3)",
                                           "QFM_InitialEngine#1()",
                                           "QFM_SetInputImage#1(35)",
                                           "QFM_EnableAdaptiveLipMask#1(0)",
                                           "QFM_SetInputFaceOutline#1(95)",
                                           "QFM_SetLipKeyPts#1(7,7,3)",
                                           "QFM_IrisDetect#0()",
                                           "QFM_IrisDetect#1()"};
    EXPECT_EQ(s.r.calls, want);
    EXPECT_EQ(en.info.pIris[1].x1, 10);
    EXPECT_EQ(en.info.pIris[1].r2, 4);
    // The same skin flags keep the contexts; other flags remake them; one-context mode binds all faces at once.
    s.r.calls.clear();
    ASSERT_EQ(en.Reset(2, 95, QFF_RESET_SKIN_GRAPHCUT), 0);
    EXPECT_EQ(Count(s.r.calls, "QFS_Init"), 0);
    EXPECT_EQ(Count(s.r.calls, "QFM_SetLipKeyPts#0(4,2,2)"), 1);
    s.r.calls.clear();
    // The two earlier contexts are numbered 0 and 1, so the shared one that replaces them is #2,
    // and its argument 2 is the face count where the separate contexts each had 1.
    ASSERT_EQ(en.Reset(2, 95, QFF_RESET_ONE_SKIN_CONTEXT), 0);
    EXPECT_EQ(Count(s.r.calls, "QFS_Release"), 2);
    EXPECT_EQ(Count(s.r.calls, "QFS_Init"), 1);
    EXPECT_EQ(Count(s.r.calls, "QFS_SetInputImage#2(2)"), 1);
}

TEST(ApiLifecycle, UpdateChecksTheFaceRange)
{
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(1), 0);
    QFF_FACEINFO upd = en.info;
    // One face is bound, so index 0 is the only valid start; 1 lies just past it and -1 just
    // before it.
    upd.i32FirstFace = 1;
    upd.i32FaceCount = 1;
    EXPECT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, &upd, nullptr, nullptr, nullptr), QFF_ERR_FACE_RANGE);
    upd.i32FirstFace = -1;
    EXPECT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, &upd, nullptr, nullptr, nullptr), QFF_ERR_FACE_RANGE);
    // The first face is still -1 here, so this also fixes the order of the checks: missing key
    // groups are reported before a bad range.
    upd.pGroups = nullptr;
    EXPECT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, &upd, nullptr, nullptr, nullptr), QFF_ERR_NO_KEYGROUPS);
    // A null engine gives QFF_OK even though upd is still invalid.
    EXPECT_EQ(QFF_UpdateFaceInfo(nullptr, nullptr, nullptr, &upd, nullptr, nullptr, nullptr), QFF_OK);
    // Irises handed in are taken as given; without them they are detected again.
    QFF_IRIS iris[8] = {};
    iris[0] = QFF_IRIS{1, 2, 3, 4, 5, 6};
    upd = en.info;
    upd.i32FirstFace = 0;
    upd.i32FaceCount = 1;
    upd.pIris = iris;
    QFF_FACEINFO out{};
    ASSERT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, &upd, nullptr, nullptr, &out), QFF_OK);
    EXPECT_EQ(out.pIris[0].r2, 6);
    // A face whose contour starts with two equal points has no points any more.
    QFF_KEYGROUPS g[8] = {};
    g[0] = en.info.pGroups[0];
    QPOINT same[2] = {{7, 7}, {7, 7}};
    g[0].group[0].pPoints = same;
    upd.pGroups = g;
    QFF_PARAM p;
    ASSERT_EQ(QFF_UpdateFaceInfo(en.e, nullptr, nullptr, &upd, nullptr, &p, nullptr), QFF_OK);
    EXPECT_EQ(p.w[QFF_W_SLENDER] & 0xF, 4);
    EXPECT_EQ(p.w[QFF_W_SOFTEN] & 0xF, 2);
}

TEST(ApiLifecycle, CreateWithoutMemoryAndReleaseGiveThePoolBack)
{
    std::vector<uint8_t> small(2048);
    QMEM_HANDLE h = QMem_CreatePool(small.data(), (int32_t)small.size());
    QFF_ENGINE* e = nullptr;
    // 2048 bytes are too few for an engine; Release must then accept whatever the failed Create
    // left in e, as well as null.
    EXPECT_EQ(QFF_Create(h, nullptr, &e), QFF_ERR_NOMEM);
    EXPECT_EQ(QFF_Release(e), 0);
    EXPECT_EQ(QFF_Release(nullptr), 0);
    QMem_ReleasePool(h);

    rec::Scope s;
    std::vector<uint8_t> pool(1 << 20);
    h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    const int64_t before = enginetest::BytesInUse(h);
    {
        Engine en(&s.table);
        QMem_ReleasePool(en.h);
        en.h = h;
        QFF_Release(en.e);
        ASSERT_EQ(QFF_CreateWithModules(h, nullptr, &s.table, &en.e), QFF_OK);
        ASSERT_EQ(en.Reset(3), 0);
        // Binding fewer faces, with 16 points instead of 95, must not lose memory held for the
        // first three.
        ASSERT_EQ(en.Reset(2, 16), 0);
        QFF_Release(en.e);
        // Cleared so that the destructor doesn't release the engine a second time or the outer
        // pool, which is still read after the block.
        en.e = nullptr;
        en.h = nullptr;
    }
    EXPECT_EQ(enginetest::BytesInUse(h), before);
    QMem_ReleasePool(h);
}

}  // namespace
