// The feature pipeline through a recording module table: call order, setter
// values, progress, stops, copies, failures reported per feature.
#include <gtest/gtest.h>

#include <algorithm>

#include "api_fixture.h"
#include "qff/internal/qff_features.h"
#include "recording_modules.h"

namespace {

using apitest::Engine;
using rec::Num;

// Switches on 26 status words for face 0. A status word holds four bits a face, so the value 1
// touches the lowest four bits, and face 1 needs 0x10 added. The levels stay as a reset left them,
// since they come from the neutral record.
QFF_PARAM AllOn()
{
    QFF_PARAM p = apitest::Neutral();
    for (int w : {0, 1, 3, 4, 6, 9, 11, 13, 16, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95})
        p.w[w] = 1;
    // The list counts and colours are merged as given: keep the values after a reset.
    p.w[47] = p.w[52] = p.w[73] = p.w[78] = 1;
    // These two repeat the eye shadow and blush colours a reset gives. A zero here would be merged
    // too and would show up in the recorded setter calls.
    p.w[48] = 0x45423E;
    p.w[74] = 0x5D3BFE;
    return p;
}

// Builds the full list of calls a run with AllOn makes for face f, in the recorder's text form.
// Order counts: within a feature the setters come before the call that renders it, and the tests
// compare entry by entry.
std::vector<std::string> Expected(int f)
{
    auto c = [&](const char* name, std::string args = "") {
        return std::string(name) + "#" + std::to_string(f) + "(" + args + ")";
    };
    // Reshape objects are made by type and carry no face, so the recorder writes -1 for them
    // whichever face is being warped.
    auto r = [&](const char* name, std::string args = "") { return std::string(name) + "#-1(" + args + ")"; };
    // The arguments are what the recording functions print, in decimal. The 95 of the outline is
    // its point count, and 3,4 are the iris radii that the fake detection hands out.
    std::vector<std::string> v = {
        c("QFS_SkinMaskDetect", std::to_string(f)),
        c("QDB_Deblemish"),
        c("QDP_DePouch"),
        c("QEB_SetEyeBrighteningLevel", "50"),
        c("QEB_Eye_Brightening"),
        c("QTW_SetTeethWhiteningLevel", "50"),
        c("QTW_Teeth_Whitening"),
        c("QAS_SetAntishineLevel", "50"),
        c("QAS_SetAntishineArea", "45"),
        c("QAS_Antishine"),
        c("QSS_SetSkinSoftenMode", "259"),
        c("QSS_SetSkinSoftenLevel", "50"),
        c("QSS_SkinSoften"),
        c("QFS_SetSkinComplexionColor", Num(0x99C5EA)),
        c("QFS_SetSkinComplexionLevel", "30,50"),
        c("QFS_SkinComplexion"),
        c("QSM_SetSkinMendLevel", "50"),
        c("QSM_SkinMend"),
        c("QFM_SetInputFaceOutline", "95"),
        c("QFM_SetInputIrisCircle", "3,4"),
        c("QFM_SetEyebrowIntensity", "20"),
        c("QFM_SetEyeBrowColor", Num(0x19344A)),
        c("QFM_SetEyebrowThickness", "60"),
        c("QFM_Eyebrow"),
        c("QFM_SetIrisIntensity", "50"),
        c("QFM_SetIrisColor", Num(0x808080)),
        c("QFM_IrisColor"),
        c("QFM_SetContactLenIntensity", "50"),
        c("QFM_ContactLen"),
        c("QFM_SetLightIntensity", "50"),
        c("QFM_CatchLight"),
        c("QFM_SetEyeLineIntensity", "50"),
        c("QFM_SetEyeLineColor", Num(0x1E2229)),
        c("QFM_EnableLowerEyeLine", "1"),
        c("QFM_EyeLine"),
        c("QFM_SetEyeShadowIntensity", "50"),
        c("QFM_SetEyeShadowMultiColor", Num(0x45423E)),
        c("QFM_SetEyeSparkleMultiIntensity", "0"),
        c("QFM_SetEyeGlitterIntensity", "0"),
        c("QFM_EyeShadow"),
        c("QFM_SetEyeLashIntensity", "50"),
        c("QFM_SetEyeLashColor", Num(0x30394A)),
        c("QFM_EnableLowerEyeLash", "1"),
        c("QFM_EyeLash"),
        c("QFM_SetBlushIntensity", "50"),
        c("QFM_SetBlushMultiColor", Num(0x5D3BFE)),
        c("QFM_Blush"),
        c("QFM_SetLipStickIntensity", "50"),
        c("QFM_SetLipGlossIntensity", "0"),
        c("QFM_SetLipSmoothIntensity", "0"),
        c("QFM_SetLipStickColor", Num(0x6278DF)),
        c("QFM_LipStick"),
        c("QFM_SetLipTattoosIntensity", "50"),
        c("QFM_LipTattoos"),
    };
    // The pairs are reshape type and intensity, in running order. Four take their level unchanged;
    // type 1 gets 18 from a slender level of 30, the same ratio that turns 50 into 30. In "3,95"
    // the numbers are the image layout and the point count.
    for (auto [type, level] : {std::pair{6, 50}, {2, 50}, {3, 50}, {5, 50}, {1, 18}}) {
        v.push_back(r("QFR_Create", std::to_string(type)));
        v.push_back(r("QFR_SetIntensity", std::to_string(level)));
        v.push_back(r("QFR_Process", "3,95"));
        v.push_back(r("QFR_Destroy"));
    }
    return v;
}

TEST(ApiPipeline, RecordingTableShowsTheCallOrder)
{
    // The scope comes before the engine so that it is destroyed after it. Calls the engine makes
    // while it goes away then still find the recorder.
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(1), 0);
    // Reset makes module calls of its own. They are dropped here so that index 0 is the first call
    // of QFF_Process.
    s.r.calls.clear();
    QFF_PARAM p = AllOn();
    ASSERT_EQ(QFF_Process(en.e, &en.img, &p, nullptr, &en.img, nullptr, nullptr), QFF_OK);
    const auto want = Expected(0);
    // Runs to the longer of the two lists, with an empty string for the side that ended, so a
    // missing call and an extra one both fail. The assert stops at the first difference, because
    // one shifted call would make the later entries differ as well.
    for (size_t i = 0; i < std::max(want.size(), s.r.calls.size()); ++i)
        ASSERT_EQ(i < s.r.calls.size() ? s.r.calls[i] : "", i < want.size() ? want[i] : "") << "call " << i;
}

TEST(ApiPipeline, PhasesRunOverAllFacesInTurn)
{
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(2, 95, QFF_RESET_ONE_SKIN_CONTEXT), 0);
    s.r.calls.clear();
    QFF_PARAM p = AllOn();
    // 0x11 is status 1 in the four bits of face 0 and again in those of face 1. The other words
    // enable face 0 alone, so deblemish, eyebrow and one reshape are what can show a second face.
    p.w[0] = p.w[21] = p.w[87] = 0x11;
    ASSERT_EQ(QFF_Process(en.e, &en.img, &p, nullptr, &en.img, nullptr, nullptr), QFF_OK);
    // Counts calls that start with the prefix. Without "#" and a number it counts over all faces,
    // as for deblemish; with them it is limited to one face.
    auto n = [&](const std::string& prefix) {
        return std::count_if(s.r.calls.begin(), s.r.calls.end(), [&](auto& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(n("QDB_Deblemish"), 1);  // one skin context covers both faces
    EXPECT_EQ(n("QFM_Eyebrow#0"), 1);
    EXPECT_EQ(n("QFM_Eyebrow#1"), 1);
    EXPECT_EQ(n("QFR_Create#-1(6)"), 2);
    // All skin work comes before the makeup of face 0, all makeup before any reshape.
    auto at = [&](const std::string& c) {
        // Gives the index of the first exact match, or the size of the list when there is none. A
        // missing left side therefore fails the comparisons below, and the counts above have
        // already shown that the right sides exist.
        return std::find(s.r.calls.begin(), s.r.calls.end(), c) - s.r.calls.begin();
    };
    EXPECT_LT(at("QSM_SkinMend#0()"), at("QFM_Eyebrow#0()"));
    // The eyebrow call of the last face is compared with the first reshape of any face, which
    // proves that makeup ends for both before warping starts.
    EXPECT_LT(at("QFM_Eyebrow#1()"), at("QFR_Create#-1(6)"));
    // No key groups are passed, so the face range is the one thing the engine can object to. With
    // a single shared skin context a range that starts at face 1 is refused.
    QFF_FACEINFO second = en.info;
    second.i32FirstFace = 1;
    second.i32FaceCount = 1;
    second.pGroups = nullptr;
    EXPECT_EQ(QFF_Process(en.e, &en.img, nullptr, &second, &en.img, nullptr, nullptr), QFF_ERR_FIRST_FACE);
    // Per-face contexts: a range beyond the bound faces is refused.
    ASSERT_EQ(en.Reset(2), 0);
    // With two faces bound, 1 + 2 reaches past the end, -1 starts before the first face, and a
    // count of -1 is negative.
    for (auto [first, count] : {std::pair{1, 2}, {-1, 1}, {0, -1}}) {
        second.i32FirstFace = first;
        second.i32FaceCount = count;
        EXPECT_EQ(QFF_Process(en.e, &en.img, nullptr, &second, &en.img, nullptr, nullptr), QFF_ERR_FACE_RANGE);
    }
}

// The makeup phase's steps: one a feature of the engine's table with a step.
size_t MakeupSteps()
{
    size_t n = 0;
    // Counting from the engine's own table keeps the expected number of progress calls right when
    // a feature gains or loses its step.
    for (const QFF_FEATURE& f : kQffFeatures) n += f.step != QFF_STEP_NONE ? 1 : 0;
    return n;
}

TEST(ApiPipeline, ProgressRisesByFourAndStops)
{
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(1), 0);
    // The callback is a plain function pointer and can capture nothing, so its state is static. It
    // outlives a run, and both values have to be set again before the next one.
    static std::vector<int32_t> seen;
    static int32_t stopAt;
    // Stores the percentage first and compares afterwards, so stopAt counts calls from 1, and -1
    // matches none. A result other than 0 ends the run and becomes the return value of
    // QFF_Process, here 7.
    auto cb = [](int32_t pct, int32_t reserved, void*) -> int32_t {
        seen.push_back(pct);
        return (int32_t)seen.size() == stopAt ? 7 : 0;
    };
    seen.clear();
    stopAt = -1;
    // A reset leaves the features of a 95-point face disabled and no record is passed, yet the
    // full number of steps is reported. Progress does not depend on what is switched on.
    ASSERT_EQ(QFF_Process(en.e, &en.img, nullptr, nullptr, &en.img, cb, nullptr), QFF_OK);
    // The start, the skin phase's eleven, a makeup step a feature of the table and five reshapes.
    ASSERT_EQ(seen.size(), 1u + 11u + MakeupSteps() + 5u);
    // Call 0 reports 4 and call 24 reports 4 + 96 = 100. Later calls stay at 100 because of the
    // cap.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::min<int32_t>(4 + 4 * (int32_t)i, 100));
    // A stop at the first call leaves the output equal to the copied input.
    std::vector<uint8_t> outPixels(en.pixels.size(), 0);
    QSVL_OFFSCREEN out = en.img;
    out.ppu8Plane[0] = outPixels.data();
    // Gives the input a byte that the zeroed output can get only through the copy.
    en.pixels[5] = 77;
    seen.clear();
    stopAt = 1;
    s.r.calls.clear();
    QFF_PARAM p = AllOn();
    EXPECT_EQ(QFF_Process(en.e, &en.img, &p, nullptr, &out, cb, nullptr), 7);
    EXPECT_EQ(outPixels, en.pixels);
    // The first progress call comes before any module is called, so stopping there leaves the
    // record of calls empty.
    EXPECT_TRUE(s.r.calls.empty());
    // A stop in the makeup phase keeps the skin work done so far.
    seen.clear();
    // One call for the start and eleven for the skin phase make 12, so the 13th is the first one
    // of the makeup phase.
    stopAt = 13;
    EXPECT_EQ(QFF_Process(en.e, &en.img, nullptr, nullptr, &out, cb, nullptr), 7);
    // No parameter record was passed to this run, so the skin mend call shows that the statuses
    // merged by the stopped run before it are still in force. The list was empty when this run
    // began.
    EXPECT_NE(std::find(s.r.calls.begin(), s.r.calls.end(), "QSM_SkinMend#0()"), s.r.calls.end());
    EXPECT_EQ(std::find(s.r.calls.begin(), s.r.calls.end(), "QFM_LipStick#0()"), s.r.calls.end());
}

TEST(ApiPipeline, InputIsCopiedPlaneByPlane)
{
    // One image format with the result expected from QFF_Process. A format with half-height colour
    // planes has 4 rows there for 8 image rows, and a refused format must copy nothing.
    struct Case {
        uint32_t format;
        int32_t rc;
        int planes;   // planes copied
        int rows[3];  // rows per plane, of an 8-row image
    } cases[] = {
        {QSVL_PAF_I444, 0, 3, {8, 8, 8}}, {QSVL_PAF_I420, 0, 3, {8, 4, 4}},  {QSVL_PAF_NV12, 0, 2, {8, 4, 0}},
        {QSVL_PAF_NV16, 0, 2, {8, 8, 0}}, {QSVL_PAF_YVYU2, 0, 1, {8, 0, 0}}, {QSVL_PAF_GRAY, QFF_ERR_FORMAT, 0, {}},
    };
    for (const Case& c : cases) {
        rec::Scope s;
        Engine en(&s.table);
        // The pitch is twice the width, so the counts below also show that rows are copied with
        // their padding.
        const int pitch = 16, rows = 8;
        std::vector<uint8_t> in[4], out[4];
        QSVL_OFFSCREEN a{}, b{};
        a.u32PixelArrayFormat = b.u32PixelArrayFormat = c.format;
        a.i32Width = b.i32Width = 8;
        a.i32Height = b.i32Height = rows;
        for (int i = 0; i < 4; ++i) {
            // Plane i is filled with 10 + i, so an output byte tells which plane it came from.
            // Each buffer has the full 8 rows, even where 4 are expected, and a copy that went too
            // far would be counted.
            in[i].assign(pitch * rows, (uint8_t)(10 + i));
            out[i].assign(pitch * rows, 0);
            a.ppu8Plane[i] = in[i].data();
            b.ppu8Plane[i] = out[i].data();
            a.pi32Pitch[i] = b.pi32Pitch[i] = pitch;
        }
        // The engine is bound to an image of the same format, with no faces, so that the copy is
        // the one visible effect. Reset accepts the gray format as well; the refusal comes from
        // QFF_Process.
        en.img = a;
        ASSERT_EQ(en.Reset(0), 0);
        EXPECT_EQ(QFF_Process(en.e, &a, nullptr, nullptr, &b, nullptr, nullptr), c.rc) << std::hex << c.format;
        for (int i = 0; i < 3; ++i) {
            // Counts bytes, not rows: the second plane of I420 must give 4 * 16 = 64, and a plane
            // the format does not use must give 0.
            const int copied = (int)std::count(out[i].begin(), out[i].end(), (uint8_t)(10 + i));
            EXPECT_EQ(copied, i < c.planes ? c.rows[i] * pitch : 0) << std::hex << c.format << " plane " << i;
        }
    }
}

TEST(ApiPipeline, MismatchedImagesAreRefusedBeforeAnyChange)
{
    rec::Scope s;
    Engine en(&s.table);
    ASSERT_EQ(en.Reset(1), 0);
    // Starts as zeros, which the last check of this test relies on to prove that a refused call
    // wrote nothing.
    std::vector<uint8_t> small(en.pixels.size());
    QSVL_OFFSCREEN out = en.img;
    out.ppu8Plane[0] = small.data();
    out.pi32Pitch[0] = en.img.pi32Pitch[0] - 2;  // a narrower output would be overrun by the copy
    EXPECT_EQ(QFF_Process(en.e, &en.img, nullptr, nullptr, &out, nullptr, nullptr), QFF_ERR_SIZE);
    // Restores the pitch, so that the width is the only difference in the next call.
    out = en.img;
    out.i32Width -= 2;
    EXPECT_EQ(QFF_Process(en.e, &en.img, nullptr, nullptr, &out, nullptr, nullptr), QFF_ERR_SIZE);
    EXPECT_EQ(QFF_Process(en.e, nullptr, nullptr, nullptr, &out, nullptr, nullptr), QFF_ERR_NULL);
    // The image sizes still differ here, but the null error is returned, so null arguments are
    // checked before sizes.
    EXPECT_EQ(QFF_Process(nullptr, &en.img, nullptr, nullptr, &out, nullptr, nullptr), QFF_ERR_NULL);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t v) { return v == 0; }));
}

TEST(ApiPipeline, SettersFollowTheRecord)
{
    // A case lists record words with their values, then calls that must and must not appear. The
    // texts are matched whole, so the arguments count. Model setters print the width of the model,
    // which is why "0" there means a model was passed, as a null one prints "null".
    struct Case {
        const char* what;
        std::vector<std::pair<int, int32_t>> words;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"slender 50 warps at 30", {{95, 1}, {96, 50}}, {"QFR_SetIntensity#-1(30)"}, {}},
        {"slender 29 warps at 17", {{95, 1}, {96, 29}}, {"QFR_SetIntensity#-1(17)"}, {}},
        {"upper line model alone turns the lower line off",
         {{36, 1}, {40, 1}, {39, 1}},
         {"QFM_SetUpperEyeLineModel#0(0)", "QFM_EnableLowerEyeLine#0(1)", "QFM_EnableLowerEyeLine#0(0)"},
         {"QFM_SetLowerEyeLineModel#0(0)"}},
        {"lower line model",
         {{36, 1}, {40, 1}, {39, 1}, {41, 2}},
         {"QFM_SetLowerEyeLineModel#0(0)"},
         {"QFM_EnableLowerEyeLine#0(0)"}},
        {"the intensity count is never merged: one intensity",
         {{42, 1}, {43, 5}, {44, 6}, {47, 2}, {48, 1}, {49, 2}, {52, 2}},
         {"QFM_SetEyeShadowIntensity#0(5)", "QFM_SetEyeShadowMultiColor#0(1,2)",
          "QFM_SetEyeSparkleMultiIntensity#0(0,0)"},
         {"QFM_SetEyeShadowMultiIntensity#0(5,6)"}},
        {"a colour count above four is kept to four",
         {{68, 1}, {74, 1}, {75, 2}, {76, 3}, {77, 4}, {78, 9}},
         {"QFM_SetBlushMultiColor#0(1,2,3,4)"},
         {}},
        {"no colours: nothing to set", {{42, 1}, {52, 0}}, {"QFM_EyeShadow#0()"}, {"QFM_SetEyeShadowMultiColor#0()"}},
        {"foundation alone", {{13, 1}}, {"QFS_SetSkinComplexionLevel#0(0,50)"}, {}},
        {"soften mode 0 with flag 0x100", {{9, 1}}, {"QSS_SetSkinSoftenMode#0(0)"}, {}},
    };
    for (const Case& c : cases) {
        rec::Scope s;
        Engine en(&s.table);
        // The soften flag is chosen by the text of the case: the one that mentions 0x100 resets
        // with it. Rewording that description changes what is tested.
        const bool mode0 = std::string(c.what).find("0x100") != std::string::npos;
        ASSERT_EQ(en.Reset(1, 95, mode0 ? QFF_RESET_SOFTEN_MODE0 : 0), 0);
        // Starting from the neutral record leaves the unlisted features disabled. This is why
        // "foundation alone" expects 0,50 where the run with everything on has 30,50.
        QFF_PARAM p = apitest::Neutral();
        for (auto [w, v] : c.words) p.w[w] = v;
        s.r.calls.clear();
        // The result is not looked at, since these cases are judged by the recorded calls.
        QFF_Process(en.e, &en.img, &p, nullptr, &en.img, nullptr, nullptr);
        for (auto& want : c.present)
            EXPECT_NE(std::find(s.r.calls.begin(), s.r.calls.end(), want), s.r.calls.end()) << c.what << ": " << want;
        for (auto& no : c.absent)
            EXPECT_EQ(std::find(s.r.calls.begin(), s.r.calls.end(), no), s.r.calls.end()) << c.what << ": " << no;
    }
}

TEST(ApiPipeline, FailedFeaturesAreReportedWithTheirCodes)
{
    rec::Scope s;
    s.r.result["QSS_SkinSoften"] = -201;
    s.r.result["QFM_Blush"] = -1506;
    // The engine gets an altered copy of the table, with the lipstick entry taken out. The other
    // entries still record into the same scope.
    QFF_MODULES t = s.table;
    t.makeupRender[QFF_MK_LIPSTICK] = nullptr;  // a module this build does not have
    Engine en(&t);
    ASSERT_EQ(en.Reset(1), 0);
    QFF_PARAM p = AllOn();
    ASSERT_EQ(QFF_Process(en.e, &en.img, &p, nullptr, &en.img, nullptr, nullptr), QFF_ERR_FEATURE);
    // There is room for more failures than expected, so an extra one would show in the count. The
    // assert on the count also keeps the loop below from reading unfilled entries.
    QFF_FAILURE f[8];
    ASSERT_EQ(QFF_GetFailures(en.e, f, 8), 3);
    // Failures are listed in the order they happened. A missing module is reported under the name
    // of the call it would have received, with a code of the engine's own.
    struct Want {
        int step, feature, code;
        const char* call;
    } want[] = {{6, eSkinSoften, -201, "QSS_SkinSoften"},
                {18, eBlush, -1506, "QFM_Blush"},
                {19, eLipstick, QFF_ERR_NO_MODULE, "QFM_LipStick"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f[i].i32Step, want[i].step);
        EXPECT_EQ(f[i].i32Feature, want[i].feature);
        EXPECT_EQ(f[i].i32Face, 0);
        EXPECT_EQ(f[i].i32Code, want[i].code);
        EXPECT_STREQ(f[i].szCall, want[i].call);
    }
    EXPECT_NE(std::find(s.r.log.begin(), s.r.log.end(), "Error: QFM_Blush=-1506!!!\n"), s.r.log.end());
    // The failing features do not stop the run: reshaping still happened.
    EXPECT_NE(std::find(s.r.calls.begin(), s.r.calls.end(), "QFR_Create#-1(1)"), s.r.calls.end());
    // A set-up call that fails is reported too, but is no failed feature.
    s.r.result.clear();
    s.r.result["QFM_SetInputIrisCircle"] = -201;
    QFF_PARAM off = apitest::Neutral();
    // Status 2 disables lipstick, whose module is still missing and would fail again. The other
    // features stay on from the earlier record.
    off.w[80] = 2;
    EXPECT_EQ(QFF_Process(en.e, &en.img, &off, nullptr, &en.img, nullptr, nullptr), QFF_OK);
    // The three failures of the run before are gone, so the list covers the latest run and does
    // not grow from one to the next.
    ASSERT_EQ(QFF_GetFailures(en.e, f, 8), 1);
    // Feature 0 marks a failure that belongs to no feature, which is also why the run above
    // returned QFF_OK.
    EXPECT_EQ(f[0].i32Feature, 0);
}

}  // namespace
