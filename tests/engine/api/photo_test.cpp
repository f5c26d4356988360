// The pipeline with the modules of this build on python3-skimage's astronaut:
// every feature on gives a visibly retouched and made-up face (PNG pair in the
// test output folder, for a person to look at); everything off, or every level
// at 0, leaves the photo bit-identical.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "face_fixture.h"
#include "qff.h"
#include "rgb_util.h"

namespace {

// Renders the astronaut photo through the whole engine and compares the YUYV bytes before and
// after. Astronaut loads and converts the photo once, Look builds a parameter record at a chosen
// level, and Render makes an engine, binds the one face, processes a single frame and returns the
// output with the failure list. The tests skip when the photo can't be loaded, and where features
// are on they pass over failures that only report an absent module. The cached bytes serve as both
// engine input and reference, so the input must stay unmodified.
struct Photo {
    testimg::Rgb rgb;
    std::vector<uint8_t> yuyv;
};

// Reads the file on the first call only. A failed read is remembered too: yuyv stays empty, so
// later calls also give null. The pointer refers to a static and stays valid between tests.
const Photo* Astronaut()
{
    static Photo p;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), p.rgb)) p.yuyv = testimg::ToYuyv(p.rgb);
    }
    return p.yuyv.empty() ? nullptr : &p;
}

// Every feature the engine knows, at the given level; the makeup look uses the default models.
QFF_PARAM Look(int level)
{
    QFF_PARAM p;
    // Everything starts at -1 and the lines below overwrite parts of it, so this loop must come
    // first. Word 22 appears in none of them and stays -1.
    for (int i = 0; i < QFF_PARAM_WORDS; ++i) p.w[i] = -1;
    for (int s : {0, 1, 3, 4, 6, 9, 11, 13, 16, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95})
        p.w[s] = 1;
    for (int v : {2, 5, 7, 10, 12, 15, 17, 23, 27, 31, 34, 37, 43, 63, 69, 81, 85, 88, 90, 92, 94, 96}) p.w[v] = level;
    for (int m : {25, 29, 32, 35, 39, 41, 53, 59, 65, 67, 79, 86}) p.w[m] = 0;
    p.w[8] = 45;
    p.w[18] = 0;
    p.w[47] = p.w[52] = p.w[73] = p.w[78] = 1;
    p.w[48] = 0x5A4A8A;  // plum shadow
    p.w[74] = 0x5D3BFE;
    p.w[83] = 0x3A2AD0;  // deep red lips
    p.w[82] = level / 2;
    p.w[60] = p.w[61] = 0;
    for (int i = 54; i < 58; ++i) p.w[i] = 0;
    return p;
}

struct Result {
    int32_t rc = 0;
    std::vector<uint8_t> out;
    std::vector<QFF_FAILURE> failures;
};

// Renders `look`, or with a style blob the record the blob loads into.
Result Render(const Photo& ph, const QFF_PARAM& look, const std::vector<uint8_t>* style = nullptr)
{
    Result r;
    std::vector<uint8_t> pool(12 << 20);
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QFF_INIT init{};
    QFM_GetBasicModelData(&init.pu8ModelData, &init.i32ModelLength);
    QFF_ENGINE* e = nullptr;
    EXPECT_EQ(QFF_Create(h, &init, &e), 0);
    QSVL_OFFSCREEN in{};
    in.u32PixelArrayFormat = QSVL_PAF_YUYV;
    in.i32Width = ph.rgb.w;
    in.i32Height = ph.rgb.h;
    in.ppu8Plane[0] = const_cast<uint8_t*>(ph.yuyv.data());
    in.pi32Pitch[0] = ph.rgb.w * 2;
    // Zero-filled, so an output the engine never wrote can't pass for the unchanged photo.
    r.out.assign(ph.yuyv.size(), 0);
    // The copy takes over format, size and pitch; only the plane differs, so the result can be
    // compared byte by byte.
    QSVL_OFFSCREEN out = in;
    out.ppu8Plane[0] = r.out.data();
    const face::Face f = face::Astronaut();
    QFF_FACES faces{};
    faces.i32Count = 1;
    faces.rects[0] = f.box;
    QPOINT pts[95];
    std::copy(f.pts, f.pts + 95, pts);
    QFF_KEYPOINTS kp{};
    kp.face[0] = QFF_POINTLIST{pts, 95};
    EXPECT_EQ(QFF_ResetFaceInImage(e, &in, &faces, &kp, nullptr, nullptr, QFF_RESET_SKIN_GRAPHCUT), QFF_OK);
    QFF_PARAM param = look;
    if (style) {
        EXPECT_EQ(QFF_LoadParamFromConfig(e, &param, style->data(), (int32_t)style->size()), QFF_OK);
    }
    r.rc = QFF_Process(e, &in, &param, nullptr, &out, nullptr, nullptr);
    r.failures.resize(64);
    // The list shrinks from 64 entries to the number reported: 3 leaves 3, while 70 would leave
    // 64. The failures have to be fetched before the engine is released.
    r.failures.resize(std::min(64, QFF_GetFailures(e, r.failures.data(), 64)));
    QFF_Release(e);
    QMem_ReleasePool(h);
    return r;
}

TEST(ApiPhoto, EveryFeatureOnRetouchesAndMakesUpTheFace)
{
    const Photo* ph = Astronaut();
    if (!ph) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    const Result r = Render(*ph, Look(50));
    // Only features whose module this build lacks may fail.
    int missing = 0;
    for (const QFF_FAILURE& f : r.failures) {
        if (f.i32Code == QFF_ERR_NO_MODULE) {
            ++missing;
            continue;
        }
        ADD_FAILURE() << f.szCall << " failed with " << f.i32Code << " (feature " << f.i32Feature << ")";
    }
    // One absent module is enough to turn the overall result into QFF_ERR_FEATURE; the output is
    // still examined below.
    EXPECT_EQ(r.rc, missing > 0 ? QFF_ERR_FEATURE : 0);
    const testimg::Rgb after = testimg::FromYuyv(r.out, ph->rgb.w, ph->rgb.h);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/astronaut_before.png",
                         testimg::FromYuyv(ph->yuyv, ph->rgb.w, ph->rgb.h));
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/astronaut_beautified.png", after);
    // Close-up of the face, before | after, three times enlarged.
    const testimg::Rgb before = testimg::FromYuyv(ph->yuyv, ph->rgb.w, ph->rgb.h);
    const int cx = 150, cy = 40, cw = 150, ch = 160, z = 3;
    testimg::Rgb pair;
    pair.w = 2 * cw * z;
    pair.h = ch * z;
    pair.px.resize((size_t)pair.w * pair.h * 3);
    for (int y = 0; y < pair.h; ++y)
        for (int x = 0; x < pair.w; ++x) {
            // The pair is 900 by 480 pixels, split at x = 450. For x = 455, 455 % 450 = 5 and 5 /
            // 3 = 1, so it shows column 151 of the retouched photo.
            const testimg::Rgb& src = x < cw * z ? before : after;
            std::memcpy(pair.at(x, y), src.at(cx + (x % (cw * z)) / z, cy + y / z), 3);
        }
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/astronaut_face_before_after.png", pair);
    // Changed pixels inside the face box and outside it (well away from the face).
    const face::Face f = face::Astronaut();
    int64_t inside = 0, outside = 0;
    for (int y = 0; y < ph->rgb.h; ++y)
        for (int x = 0; x < ph->rgb.w; ++x) {
            // YUYV takes two bytes a pixel with luma first, so i is the luma byte; a pixel that
            // changes only in colour isn't counted.
            const size_t i = (size_t)y * ph->rgb.w * 2 + 2 * x;
            const bool changed = r.out[i] != ph->yuyv[i];
            if (x >= f.box.left && x <= f.box.right && y >= f.box.top && y <= f.box.bottom)
                inside += changed;
            else if (x < f.box.left - 60 || x > f.box.right + 60 || y > f.box.bottom + 80)
                outside += changed;
        }
    // Both edges belong to the box, hence the + 1: 10 to 19 is ten columns.
    const int64_t boxArea = (int64_t)(f.box.right - f.box.left + 1) * (f.box.bottom - f.box.top + 1);
    // With 20 or more failures for absent modules, too little may be left to change a quarter of
    // the box, so the check is dropped.
    if (missing < 20) {
        EXPECT_GT(inside, boxArea / 4) << "the face should be visibly changed";
    }
    RecordProperty("changed_in_face_box", (int)inside);
    RecordProperty("changed_far_away", (int)outside);
}

TEST(ApiPhoto, EverythingOffOrAtLevelZeroLeavesThePhotoBitIdentical)
{
    const Photo* ph = Astronaut();
    if (!ph) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    // The levels stay at 50 and only the statuses turn to 2, so the status alone must stop each
    // feature.
    QFF_PARAM off = Look(50);
    for (int s : {0, 1, 3, 4, 6, 9, 11, 13, 16, 21, 26, 30, 33, 36, 40, 42, 62, 66, 68, 80, 84, 87, 89, 91, 93, 95})
        off.w[s] = 2;
    const Result a = Render(*ph, off);
    EXPECT_EQ(a.rc, 0);
    for (const QFF_FAILURE& f : a.failures) EXPECT_EQ(f.i32Feature, 0) << f.szCall;  // set-up calls only
    EXPECT_EQ(a.out, ph->yuyv);
    // Every feature with a level at 0 (deblemish and de-pouch have no level in the record: off).
    QFF_PARAM zero = Look(0);
    zero.w[0] = zero.w[3] = 2;
    // Look sets this word to 45 whatever the level, so level 0 doesn't clear it.
    zero.w[8] = 0;
    zero.w[22] = 0;  // the eyebrow's colour weight
    const Result b = Render(*ph, zero);
    // Most statuses are still 1 here, so absent modules may be reported; the return code is not
    // checked.
    for (const QFF_FAILURE& f : b.failures)
        if (f.i32Code != QFF_ERR_NO_MODULE) ADD_FAILURE() << f.szCall << " failed with " << f.i32Code;
    EXPECT_EQ(b.out, ph->yuyv);
}

}  // namespace

namespace {

TEST(ApiPhoto, DefaultTemplateLookRendersWithItsModels)
{
    const Photo* ph = Astronaut();
    if (!ph) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    std::vector<uint8_t> blob;
    if (FILE* f = std::fopen(LUMVI_CNG_DIR "/look_default.cng", "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) blob.insert(blob.end(), buf, buf + n);
        std::fclose(f);
    }
    // A file that can't be opened shows up here as an empty blob and ends the test before
    // rendering.
    ASSERT_FALSE(blob.empty());
    const Result r = Render(*ph, QFF_PARAM{}, &blob);
    for (const QFF_FAILURE& f : r.failures) {
        if (f.i32Code != QFF_ERR_NO_MODULE) ADD_FAILURE() << f.szCall << " failed with " << f.i32Code;
    }
    int64_t changed = 0;
    // Counts changed bytes, luma and chroma alike, not pixels.
    for (size_t i = 0; i < r.out.size(); ++i) changed += r.out[i] != ph->yuyv[i];
    EXPECT_GT(changed, 2000);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/astronaut_look_default.png",
                         testimg::FromYuyv(r.out, ph->rgb.w, ph->rgb.h));
}

}  // namespace
