// Makeup engine: point input, lip modes, caches and the model data blob.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "face_fixture.h"
#include "makeup/internal/qfm_engine.h"
#include "qfm_makeup.h"

namespace {

// Owns one engine for the length of a test, with a null first argument to the init call. The
// constructor uses EXPECT because gtest's ASSERT macros return from the enclosing function and
// cannot be used in a constructor.
struct Engine {
    QFM_ENGINE* e = nullptr;
    Engine() { EXPECT_EQ(QFM_InitialEngine(nullptr, &e), 0); }
    ~Engine() { QFM_ReleaseEngine(e); }
    // Loads the built-in model blob. A failing ASSERT returns from Basic only, so the calling test
    // goes on.
    void Basic()
    {
        const uint8_t* d;
        int32_t n;
        ASSERT_EQ(QFM_GetBasicModelData(&d, &n), 0);
        ASSERT_EQ(QFM_SetModelData(e, d, n), 0);
    }
};

// Blob writer for malformed-input cases.
struct Blob {
    std::vector<uint8_t> b;
    // Appends v as four bytes, lowest first, whatever the host's byte order: -2 becomes FE FF FF
    // FF. The cast to unsigned makes the shifts of a negative value plain bit moves.
    void I(int32_t v)
    {
        for (int i = 0; i < 4; ++i) b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    }
    // Writes one record in the order the reader takes it: kind, anchor count, anchor pairs, value
    // count, values, width, height, format, then a pitch and pitch * h bytes for each plane.
    // Nothing is cross-checked, so a caller can pass a plane count or pitch that contradicts the
    // format or width.
    void Record(int kind, int anchors, std::vector<int32_t> values, int w, int h, int format, int planes, int pitch)
    {
        I(kind);
        I(anchors);
        for (int i = 0; i < anchors; ++i) {
            // The modulo keeps generated anchors inside the model, so a record is not refused for
            // its anchors by accident; the test on w avoids a division by zero.
            I(w > 0 ? i % w : 0);
            I(h > 0 ? i % h : 0);
        }
        I((int32_t)values.size());
        for (auto v : values) I(v);
        I(w);
        I(h);
        I(format);
        for (int p = 0; p < planes; ++p) {
            I(pitch);
            // Plane 0 is filled with 1 and plane 1 with 11.
            for (int k = 0; k < pitch * h; ++k) b.push_back((uint8_t)(p * 10 + 1));
        }
    }
};

TEST(MakeupEngine, DefaultsAndNulls)
{
    Engine en;
    EXPECT_EQ(en.e->lipstickColor, 0x7D6EED);
    EXPECT_EQ(en.e->blushColor[0], 0x6D80E1);
    EXPECT_EQ(en.e->shadowCount, 1);
    EXPECT_EQ(QFM_SetInputImage(nullptr, nullptr), QFM_ERR_NULL);
    // The count is a valid one, so only the null pointer can be the cause of the error.
    EXPECT_EQ(QFM_SetInputFaceOutline(en.e, nullptr, 95), QFM_ERR_NULL);
    EXPECT_EQ(QFM_GetEyeMasks(nullptr, nullptr, nullptr), QFM_ERR_NULL);
    EXPECT_EQ(QFM_SetModelData(nullptr, nullptr, 4), QFM_ERR_NULL);
    EXPECT_EQ(QFM_GetVersion()->i32Build, 144);
    // Passes by returning: releasing a null engine must do nothing.
    QFM_ReleaseEngine(nullptr);
}

TEST(MakeupEngine, OutlineCountsAndLipModes)
{
    Engine en;
    const face::Face f = face::Astronaut();
    QPOINT pts[95];
    std::memcpy(pts, f.pts, sizeof pts);
    // A refused count must leave the engine as it was, hence lip mode 0 on the next line.
    EXPECT_EQ(QFM_SetInputFaceOutline(en.e, pts, 94), QFM_ERR_POINTCOUNT);
    EXPECT_EQ(QFM_GetLipMode(en.e), 0);
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, pts, 95), 0);
    EXPECT_EQ(QFM_GetLipMode(en.e), 2);
    // eye boxes from the eye points
    EXPECT_EQ(en.e->eyeBox[0].left, 193);
    EXPECT_EQ(en.e->eyeBox[0].right, 213);

    // lip key points: mode 2 with a second list of 3 points is refused, nothing stored
    QFM_POINTLIST a = {pts + 75, 4}, b3 = {pts + 89, 3};
    EXPECT_EQ(QFM_SetLipKeyPts(en.e, &a, &b3, 2), QFM_ERR_LIPMODE);
    EXPECT_EQ(QFM_GetLipMode(en.e), 2);
    QFM_POINTLIST o7 = {pts + 75, 7}, i7 = {pts + 87, 7};
    ASSERT_EQ(QFM_SetLipKeyPts(en.e, &o7, &i7, 3), 0);
    EXPECT_EQ(QFM_GetLipMode(en.e), 3);
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, pts, 95), 0);
    EXPECT_EQ(QFM_GetLipMode(en.e), 3);  // a later outline keeps mode 3

    // 16 points: lip mode 1, no eye points
    QPOINT p16[16];
    // Indices into the 95-point list. Entries 8 to 11 (75, 78, 81, 84) are the same four lip
    // points that the cache test hands over for mode 1. Unlike a later 95-point outline, this one
    // does replace mode 3.
    const int map[16] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 3, 15, 9, 68};
    for (int i = 0; i < 16; ++i) p16[i] = pts[map[i]];
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, p16, 16), 0);
    EXPECT_EQ(QFM_GetLipMode(en.e), 1);
    // With a live engine the absent eye points are reported, although both mask pointers are null
    // too.
    EXPECT_EQ(QFM_GetEyeMasks(en.e, nullptr, nullptr), QFM_ERR_NOPOINTS);
    QFM_POINTLIST o, i;
    EXPECT_EQ(QFM_GetLipCurves(en.e, &o, &i), QFM_ERR_LIPMODE);

    // 26 points: eyes only; lip mode 0
    QPOINT p26[26] = {};
    // All 26 points lie at the origin and are still accepted: the count decides the mode.
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, p26, 26), 0);
    EXPECT_EQ(QFM_GetLipMode(en.e), 0);
    QFM_MASK m;
    EXPECT_EQ(QFM_GetLipMask(en.e, &m), QFM_ERR_NOPOINTS);
    EXPECT_EQ(QFM_GetEyebrowCurves(en.e, &o, &i), QFM_ERR_NOPOINTS);
}

TEST(MakeupEngine, LipCachesFollowTheirPoints)
{
    Engine en;
    // The lip mask is built from the lip-shape model, so the models must be loaded before the
    // first QFM_GetLipMask.
    en.Basic();
    QPOINT pts[95];
    std::memcpy(pts, face::Astronaut().pts, sizeof pts);
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, pts, 95), 0);
    QFM_MASK m1, m2;
    ASSERT_EQ(QFM_GetLipMask(en.e, &m1), 0);
    ASSERT_TRUE(m1.pu8Data);
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, pts, 95), 0);
    ASSERT_EQ(QFM_GetLipMask(en.e, &m2), 0);
    EXPECT_EQ(m1.pu8Data, m2.pu8Data);  // same outline keeps the cache
    EXPECT_TRUE(en.e->lipMask.pu8Data);
    pts[93].y += 1;  // moving P93 in mode 2 drops the lip caches
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, pts, 95), 0);
    // Looks at the engine's field directly, because QFM_GetLipMask would build the mask again and
    // hide that it was dropped.
    EXPECT_FALSE(en.e->lipMask.pu8Data);
    // mode 1 ignores P93 but stores it
    QPOINT l4[4] = {pts[75], pts[78], pts[81], pts[84]};
    // Mode 1 takes its four points from the first list; the second is passed as an empty list, not
    // as a null pointer.
    QFM_POINTLIST a = {l4, 4}, none = {nullptr, 0};
    ASSERT_EQ(QFM_SetLipKeyPts(en.e, &a, &none, 1), 0);
    ASSERT_EQ(QFM_GetLipMask(en.e, &m1), 0);
    pts[93].y += 1;
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, pts, 95), 0);
    EXPECT_TRUE(en.e->lipMask.pu8Data);
    // Slot 5 of the engine's lip points holds P93, which must be up to date even when the mask did
    // not depend on it.
    EXPECT_EQ(en.e->lipPts[5].y, pts[93].y);
    // a new lip-shape model drops the masks built from the old one
    QFM_MODEL lip;
    QFM_GetModel(en.e, QFM_KIND_LIPSHAPE, &lip);
    lip.u32Format = 0x11;
    // One row fewer makes the model differ from the stored one while its rows still lie within the
    // same plane data.
    lip.i32Height -= 1;
    ASSERT_EQ(QFM_SetModel(en.e, QFM_KIND_LIPSHAPE, &lip), 0);
    EXPECT_FALSE(en.e->lipMask.pu8Data);
}

TEST(MakeupModelData, BasicBlobFillsEverySlot)
{
    Engine en;
    en.Basic();
    for (int k = 0; k < QFM_KIND_COUNT; ++k) {
        QFM_MODEL m;
        ASSERT_EQ(QFM_GetModel(en.e, k, &m), 0);
        EXPECT_NE(m.u32Format, 0u) << k;
        EXPECT_TRUE(m.ppu8Plane[0]) << k;
        EXPECT_GT(m.i32AnchorCount, 0) << k;
    }
    QFM_MODEL eye, lip;
    QFM_GetModel(en.e, QFM_KIND_EYEREGION, &eye);
    QFM_GetModel(en.e, QFM_KIND_LIPSHAPE, &lip);
    EXPECT_EQ(eye.u32Format, (uint32_t)QFM_FMT_GRAY);
    EXPECT_EQ(eye.i32AnchorCount, 4);
    EXPECT_EQ(lip.i32AnchorCount, 6);
    EXPECT_EQ(lip.pi32Pitch[0], lip.i32Width);
    int32_t colors[4], count;
    QFM_GetColors(en.e, QFM_KIND_BLUSH, colors, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(colors[0], 0x6D80E1);
}

TEST(MakeupModelData, RecordsAndReplacement)
{
    Engine en;
    Blob b;
    // After the format come two planes of 4 + 5 * 2 bytes, so the reader has to step over 28 bytes
    // to find the next record. A wrong step would misread everything behind it.
    b.Record(16, 1, {}, 3, 2, 18, 2, 5);  // unknown kind: skipped, planes consumed
    b.Record(7, 4, {1, 2, 3}, 4, 2, 17, 1, 4);
    b.Record(7, 4, {9, 8}, 4, 2, 17, 1, 4);  // the second record replaces the first
    b.Record(0, 3, {0x10, 0x20}, 2, 2, 51, 1, 6);
    ASSERT_EQ(QFM_SetModelData(en.e, b.b.data(), (int32_t)b.b.size()), 0);
    int32_t c[4], n;
    QFM_GetColors(en.e, QFM_KIND_SHADOW, c, &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(c[0], 9);
    EXPECT_EQ(c[1], 8);
    // {1, 2, 3} overwritten by {9, 8} gives {9, 8, 3} with a count of 2; the getter copies entries
    // past the count as well.
    EXPECT_EQ(c[2], 3);  // beyond the count the old values stay
    QFM_GetColors(en.e, QFM_KIND_BLUSH, c, &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(c[1], 0x20);
    QFM_MODEL m;
    QFM_GetModel(en.e, QFM_KIND_BLUSH, &m);
    EXPECT_EQ(m.u32Format, (uint32_t)QFM_FMT_MODEL24);
    // A length of zero or less counts as an empty blob: success, with nothing read.
    EXPECT_EQ(QFM_SetModelData(en.e, b.b.data(), 0), 0);
    EXPECT_EQ(QFM_SetModelData(en.e, b.b.data(), -5), 0);
}

struct BadBlob {
    const char* name;
    Blob blob;
};

TEST(MakeupModelData, MalformedBlobsChangeNothing)
{
    std::vector<BadBlob> cases;
    {
        BadBlob c{"truncated planes", {}};
        c.blob.Record(14, 4, {}, 8, 8, 17, 1, 8);
        // The record promises 8 * 8 = 64 plane bytes and 61 are left.
        c.blob.b.resize(c.blob.b.size() - 3);
        cases.push_back(c);
    }
    {
        BadBlob c{"negative anchor count", {}};
        c.blob.I(14);
        c.blob.I(-2);
        c.blob.I(0);
        cases.push_back(c);
    }
    {
        BadBlob c{"five blush colours", {}};
        // One colour more than the four that the tests' colour arrays hold.
        c.blob.Record(0, 3, {1, 2, 3, 4, 5}, 2, 2, 17, 1, 4);
        cases.push_back(c);
    }
    {
        BadBlob c{"no pixel data", {}};
        c.blob.Record(10, 6, {}, 8, 8, 35, 0, 0);
        cases.push_back(c);
    }
    {
        BadBlob c{"pitch below width", {}};
        // The 4 * 2 plane bytes are all there, so the length adds up and only the pitch is wrong.
        c.blob.Record(10, 6, {}, 8, 2, 17, 1, 4);
        cases.push_back(c);
    }
    {
        BadBlob c{"huge value count", {}};
        c.blob.I(7);
        c.blob.I(0);
        // Times four bytes this is 0x1FFFFFFC0, which wraps to -64 in 32 bits; a size check done
        // in 32-bit arithmetic would let it through.
        c.blob.I(0x7FFFFFF0);
        cases.push_back(c);
    }
    {
        BadBlob c{"lip anchor far outside the model", {}};
        c.blob.Record(10, 6, {}, 8, 8, 17, 1, 8);
        // anchor 2 of the record above moved to x = 2,000,000
        const size_t anchor2x = 8 + 2 * 8;
        const uint32_t far = 2000000;
        // Kind and count take 8 bytes and anchors 0 and 1 take 8 each, so x of anchor 2 sits in
        // bytes 24 to 27. It is overwritten in place, which keeps the blob's length valid.
        for (int i = 0; i < 4; ++i) c.blob.b[anchor2x + i] = (uint8_t)(far >> (8 * i));
        cases.push_back(c);
    }
    {
        BadBlob c{"header cut", {}};
        c.blob.I(7);
        // One byte of the four that make up the anchor count.
        c.blob.b.push_back(1);
        cases.push_back(c);
    }
    for (auto& c : cases) {
        // A fresh engine for each case, so that one case cannot affect the next.
        Engine en;
        en.Basic();
        QFM_MODEL before[QFM_KIND_COUNT];
        for (int k = 0; k < QFM_KIND_COUNT; ++k) QFM_GetModel(en.e, k, &before[k]);
        // a good record in front must not be applied either
        Blob all;
        // Forces the whole blob to be checked before any slot is written: applying records as they
        // are read would change slot 13 before the bad one is met.
        all.Record(13, 3, {}, 4, 4, 17, 1, 4);
        all.b.insert(all.b.end(), c.blob.b.begin(), c.blob.b.end());
        EXPECT_EQ(QFM_SetModelData(en.e, all.b.data(), (int32_t)all.b.size()), QFM_ERR_BLOB) << c.name;
        for (int k = 0; k < QFM_KIND_COUNT; ++k) {
            QFM_MODEL now;
            QFM_GetModel(en.e, k, &now);
            // Compares the structs bytewise, pointers included, so a slot refilled with equal data
            // at another address also fails.
            EXPECT_EQ(std::memcmp(&now, &before[k], sizeof now), 0) << c.name << " kind " << k;
        }
        // Colours are not part of QFM_MODEL and need their own check; the basic blob holds one
        // blush colour.
        int32_t cols[4], n;
        QFM_GetColors(en.e, QFM_KIND_BLUSH, cols, &n);
        EXPECT_EQ(n, 1) << c.name;
    }
}

// Anchors far outside the model once made the lip mask loop over a square as
// large as their distance (and overflow near the 32-bit limit): the setters
// refuse such a model, and cutting by a line between far points stays inside
// the mask.
TEST(MakeupModelData, SettersRefuseBrokenModels)
{
    Engine en;
    en.Basic();
    QFM_MODEL lip;
    ASSERT_EQ(QFM_GetModel(en.e, QFM_KIND_LIPSHAPE, &lip), 0);
    QPOINT anchors[6];
    std::memcpy(anchors, lip.pAnchors, sizeof anchors);
    struct Case {
        const char* name;
        // Gets the model and a scratch copy of its six anchors. The lambdas capture nothing, so
        // they convert to this plain function pointer.
        void (*spoil)(QFM_MODEL&, QPOINT*);
        int32_t rc;
    };
    const Case cases[] = {
        {"anchor at 2,000,000",
         [](QFM_MODEL& m, QPOINT* a) {
             a[2].x = 2000000;
             m.pAnchors = a;
         },
         QFM_ERR_POINTCOUNT},
        {"anchor near the 32-bit limit",
         [](QFM_MODEL& m, QPOINT* a) {
             // Within 48 of the 32-bit limits: subtracting an ordinary coordinate such as 100 from
             // this x already overflows.
             a[0] = {-2147483600, 2147483600};
             m.pAnchors = a;
         },
         QFM_ERR_POINTCOUNT},
        {"negative anchor",
         [](QFM_MODEL& m, QPOINT* a) {
             a[1].y = -1;
             m.pAnchors = a;
         },
         QFM_ERR_POINTCOUNT},
        {"anchors missing", [](QFM_MODEL& m, QPOINT*) { m.pAnchors = nullptr; }, QFM_ERR_POINTCOUNT},
        {"pitch below width", [](QFM_MODEL& m, QPOINT*) { m.pi32Pitch[0] = m.i32Width - 1; }, QFM_ERR_MODEL_PLANE},
        {"plane missing", [](QFM_MODEL& m, QPOINT*) { m.ppu8Plane[0] = nullptr; }, QFM_ERR_MODEL_PLANE},
        {"two planes, one given", [](QFM_MODEL& m, QPOINT*) { m.u32Format = 0x12; }, QFM_ERR_MODEL_PLANE},
        {"zero height", [](QFM_MODEL& m, QPOINT*) { m.i32Height = 0; }, QFM_ERR_MODEL_PLANE},
        {"unknown format", [](QFM_MODEL& m, QPOINT*) { m.u32Format = 0x23; }, QFM_ERR_MODEL_PLANE},
    };
    for (const Case& c : cases) {
        QFM_MODEL m = lip;
        // Set before spoil runs, since two of the cases put their own format in its place.
        m.u32Format = 0x11;
        QPOINT a[6];
        // Copied anew on each pass, so an anchor spoiled by one case does not carry over into the
        // next.
        std::memcpy(a, anchors, sizeof a);
        c.spoil(m, a);
        EXPECT_EQ(QFM_SetModel(en.e, QFM_KIND_LIPSHAPE, &m), c.rc) << c.name;
        QFM_MODEL now;
        QFM_GetModel(en.e, QFM_KIND_LIPSHAPE, &now);
        // Compared with the model first read from the engine, not with m, whose format was changed
        // above.
        EXPECT_EQ(std::memcmp(&now, &lip, sizeof now), 0) << c.name;
    }
    // the lip mask still builds from the kept model
    ASSERT_EQ(QFM_SetInputFaceOutline(en.e, face::kAstronaut95, 95), 0);
    QFM_MASK mask;
    EXPECT_EQ(QFM_GetLipMask(en.e, &mask), 0);
    EXPECT_TRUE(mask.pu8Data);
}

TEST(MakeupMasks, CutByFarLineStaysInsideTheMask)
{
    // 200 marks the mask's own pixels and 77 the ones to restore, so each pixel tells which buffer
    // it came from.
    std::vector<uint8_t> px(16 * 8, 200), keep(16 * 8, 77);
    QFM_MASK m = {px.data(), 16, {0, 0, 16, 8}}, k = {keep.data(), 16, {0, 0, 16, 8}};
    // a restore disc of radius ~2,000,000 and one near the 32-bit limit: both
    // end at once and write only the mask's own pixels
    EXPECT_EQ(QFM_CutMaskByLine(&m, QPOINT{4, 4}, QPOINT{4000000, 2}, &k, 1), 0);
    // The ends are 4,294,967,200 apart in x, more than 32 bits can hold as a signed difference.
    EXPECT_EQ(QFM_CutMaskByLine(&m, QPOINT{-2147483600, 4}, QPOINT{2147483600, 5}, &k, 1), 0);
    int restored = 0;
    for (uint8_t v : px) restored += v == 77;
    // The discs cover the whole mask, so all 128 pixels must have come back from the kept copy.
    EXPECT_EQ(restored, 16 * 8);
}

}  // namespace
