// Generated camera sequences: a face patch moving, scaling and leaving the
// frame over a photographic background, tracked in every frame format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "track/internal/qft_internal.h"
#include "track_util.h"

namespace {

// What a sequence is drawn from: a background of the frame's size and a separate picture holding
// the face, with the square in it that counts as the face box.
struct Scene {
    Rgb bg;
    Rgb faceSrc;
    int faceX = 0, faceY = 0, faceSide = 0;  // face square in faceSrc
    bool photo = false;
};

Rgb noiseBackground(int w, int h)
{
    Rgb r = makeRgb(w, h);
    std::mt19937 rng(7);
    // The seed is fixed, but the standard leaves the algorithm of this distribution open, so the
    // picture can differ between standard libraries. Tests should not rely on exact pixel values.
    std::uniform_int_distribution<int> d(-20, 20);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = r.at(x, y);
            p[0] = uint8_t(std::clamp(60 + x / 8 + d(rng), 0, 255));
            p[1] = uint8_t(std::clamp(90 + y / 6 + d(rng), 0, 255));
            p[2] = uint8_t(std::clamp(140 + d(rng), 0, 255));
        }
    return r;
}

const Scene& scene()
{
    static Scene s = [] {
        Scene sc;
        Rgb coffee = enginetest::LoadSkimagePhoto("coffee.png");
        Rgb astro = enginetest::LoadSkimagePhoto("astronaut.png");
        // Both photos are needed. If either one is missing its width is 0 and the whole scene
        // falls back to generated pictures, so the tests also run without the images.
        if (coffee.w > 0 && astro.w > 0) {
            sc.bg = resizeRegion(coffee, 0, 0, coffee.w, coffee.h, 640, 480);
            sc.faceSrc = astro;
            sc.faceX = 178;
            sc.faceY = 76;
            sc.faceSide = 94;
            sc.photo = true;
        } else {
            sc.bg = noiseBackground(640, 480);
            // The face square covers 50 to 149 of the 200 pixel picture. The margin is needed
            // because render cuts out 1.8 times the face side.
            sc.faceSrc = syntheticFace(200);
            sc.faceX = 50;
            sc.faceY = 50;
            sc.faceSide = 100;
        }
        return sc;
    }();
    return s;
}

// Area-averaged grey 20 x 20 samples of the face square, shifted and scaled
// a little around it.
std::vector<std::vector<uint8_t>> faceSamples(const Scene& s)
{
    std::vector<std::vector<uint8_t>> out;
    // Three scales and nine shifts give 27 samples. They cover the small misplacements that occur
    // when a scan window does not fall exactly on the face.
    for (double sc : {0.92, 1.0, 1.08})
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                double side = s.faceSide * sc;
                // The square is scaled around its own centre and then shifted by one cell, a
                // twentieth of its side.
                double x0 = s.faceX + s.faceSide / 2.0 - side / 2 + dx * side / 20;
                double y0 = s.faceY + s.faceSide / 2.0 - side / 2 + dy * side / 20;
                std::vector<uint8_t> t(400);
                for (int y = 0; y < 20; ++y)
                    for (int x = 0; x < 20; ++x) {
                        // The end of one cell is computed like the start of the next, so the cells
                        // leave no gap and do not overlap. With x0 = 178 and side 94, cell 0
                        // covers columns 178 to 181 and cell 1 starts at 182.
                        int xa = int(x0 + x * side / 20), xb = int(x0 + (x + 1) * side / 20);
                        int ya = int(y0 + y * side / 20), yb = int(y0 + (y + 1) * side / 20);
                        int sum = 0, n = 0;
                        for (int yy = ya; yy < yb; ++yy)
                            for (int xx = xa; xx < xb; ++xx, ++n) sum += trackerGrey(s.faceSrc.at(xx, yy));
                        // The maximum keeps the division valid when a cell is less than a pixel
                        // wide and holds no samples.
                        t[y * 20 + x] = uint8_t(sum / std::max(n, 1));
                    }
                out.push_back(t);
            }
    return out;
}

// The scene with the face of side F centred at (cx, cy); truth receives the face box.
Rgb render(const Scene& s, int F, int cx, int cy, QRECT* truth)
{
    Rgb f = s.bg;
    // The patch is 1.8 times as wide as the face so that its surroundings come along. For F = 192
    // it is 346 pixels wide.
    const double k = 1.8;
    const int P = int(std::lround(F * k));
    // The key is the patch size alone, so calls may differ in the background but must share the
    // same face source. A second face picture would get the patches of the first.
    static std::map<int, Rgb> patches;  // by size
    auto it = patches.find(P);
    if (it == patches.end()) {
        const double srcSide = s.faceSide * k;
        const double sx = s.faceX + s.faceSide / 2.0 - srcSide / 2, sy = s.faceY + s.faceSide / 2.0 - srcSide / 2;
        it = patches.emplace(P, resizeRegion(s.faceSrc, sx, sy, srcSide, srcSide, P, P)).first;
    }
    paste(f, it->second, cx - P / 2, cy - P / 2);
    // Right and bottom are inclusive: F = 192 at cx = 240 gives 144 to 335. The box is not
    // clipped, so it can reach beyond the frame, which fullyVisible relies on.
    truth->left = cx - F / 2;
    truth->top = cy - F / 2;
    truth->right = truth->left + F - 1;
    truth->bottom = truth->top + F - 1;
    return f;
}

struct Tracker {
    std::vector<uint8_t> buf = std::vector<uint8_t>(3145728);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), int32_t(buf.size()));
    QFT_ENGINE* engine = nullptr;
    QFT_FACERES res{};
    std::vector<int32_t> table;
    ~Tracker()
    {
        // The engine lives in the pool and must be shut down while the pool still exists; buf is
        // destroyed after this body has run.
        QFT_Uninit(pool, &engine, &res.rcFace);
        QMem_ReleasePool(pool);
    }
    int32_t init(const QSVL_OFFSCREEN& img, int mode = 8, int sf = 4)
    {
        // The cascade is built from samples of the scene's own face, so the tests depend on no
        // trained model but detect just this face.
        table = templateCascade(faceSamples(scene()), 12, 3, 11);
        const void* tables[5] = {table.data(), nullptr, nullptr, nullptr, nullptr};
        int32_t bytes[5] = {int32_t(table.size() * 4), 0, 0, 0, 0};
        int32_t rc = QFT_InitWithModels(pool, &img, &res, &engine, mode, sf, 8, tables, bytes);
        // The setters need an engine, so they are skipped when the start failed. Tests that want
        // another interval set it after init, which would otherwise overwrite it with 1.
        if (rc == 0) {
            QFT_SetOrderMode(engine, 1);
            QFT_SetDetectInterval(engine, 1);
            QFT_SetSmoothLevel(engine, 1);
        }
        return rc;
    }
};

struct Step {
    int F, cx, cy;
};

// Still, moving, scaling, then leaving to the right.
std::vector<Step> script()
{
    std::vector<Step> v;
    // Each leg starts where the one before ends: the move finishes at (330, 260) and the growth at
    // 192 + 50 = 242. Together they make 51 frames, and the first ten are still, which the jitter
    // check depends on.
    for (int i = 0; i < 10; ++i) v.push_back({192, 240, 230});
    for (int i = 1; i <= 15; ++i) v.push_back({192, 240 + 6 * i, 230 + 2 * i});
    for (int i = 1; i <= 10; ++i) v.push_back({192 + 5 * i, 330, 260});
    for (int i = 1; i <= 16; ++i) v.push_back({242, 330 + 25 * i, 260});
    return v;
}

// The three vectors run in parallel with one entry per frame of the script, so the same index
// addresses the boxes, the truth and the return code.
struct Outcome {
    std::vector<std::vector<QRECT>> boxes;
    std::vector<QRECT> truth;
    std::vector<int32_t> rc;
};

struct Rendered {
    std::vector<Rgb> frames;
    std::vector<QRECT> truth;
};

// The frames of the script, rendered once.
const Rendered& rendered()
{
    // Built on the first call and kept for the whole run, because the tests for the different
    // formats start from the same 51 pictures.
    static Rendered r = [] {
        Rendered out;
        for (const Step& st : script()) {
            QRECT t;
            out.frames.push_back(render(scene(), st.F, st.cx, st.cy, &t));
            out.truth.push_back(t);
        }
        return out;
    }();
    return r;
}

Outcome runFormat(uint32_t format, int mode = 8, int sf = 4)
{
    const Rendered& r = rendered();
    Outcome out;
    Tracker t;
    for (size_t i = 0; i < r.frames.size(); ++i) {
        const QRECT truth = r.truth[i];
        Frame f = toFormat(r.frames[i], format);
        // The engine is created from the first converted frame, as it needs the size and format of
        // the pictures it will get.
        if (i == 0) {
            // An EXPECT is used because ASSERT cannot stand in a function that returns a value.
            EXPECT_EQ(t.init(f.img, mode, sf), 0);
        }
        int32_t rc = QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr);
        out.rc.push_back(rc);
        out.truth.push_back(truth);
        // The reported boxes are copied out, since the result structure is used again for the next
        // frame.
        out.boxes.emplace_back(t.res.rcFace, t.res.rcFace + t.res.nFace);
    }
    return out;
}

const Outcome& cachedRun(uint32_t format)
{
    // Several tests look at the same format, so a run is done once and kept. Inserting into a
    // std::map does not move existing entries, so references handed out earlier stay valid.
    static std::map<uint32_t, Outcome> runs;
    auto it = runs.find(format);
    if (it == runs.end()) it = runs.emplace(format, runFormat(format)).first;
    return it->second;
}

bool fullyVisible(const QRECT& t, int w, int h)
{
    return t.left >= 0 && t.top >= 0 && t.right < w && t.bottom < h;
}

class EveryFormat : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EveryFormat, FollowsTheFaceUntilItLeaves)
{
    const std::vector<Step> steps = script();
    const Outcome& o = cachedRun(GetParam());
    int firstFound = -1;
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(o.rc[i], 0) << "frame " << i;
        const QRECT& t = o.truth[i];
        if (firstFound < 0 && !o.boxes[i].empty()) firstFound = int(i);
        // Frames before the first find and frames with a cut-off face are left out. From the first
        // find on, a visible face must be reported without a gap.
        if (firstFound < 0 || !fullyVisible(t, 640, 480)) continue;
        ASSERT_EQ(o.boxes[i].size(), 1u) << "frame " << i;
        const QRECT& b = o.boxes[i][0];
        const int F = t.right - t.left + 1, side = b.right - b.left + 1;
        const int dx = (b.left + b.right) / 2 - (t.left + t.right) / 2;
        const int dy = (b.top + b.bottom) / 2 - (t.top + t.bottom) / 2;
        // The shown box holds still until the face has moved by a tenth of
        // its size; sizes come from the scan's 1.2 scale ladder.
        EXPECT_LE(std::abs(dx), F / 8 + 4) << "frame " << i;
        EXPECT_LE(std::abs(dy), F / 8 + 4) << "frame " << i;
        EXPECT_LE(std::abs(side - F), F / 4) << "frame " << i;
    }
    ASSERT_GE(firstFound, 0);
    // Detection may take up to the third frame, index 2.
    EXPECT_LE(firstFound, 2);
    // a still face does not jitter and sits within a few pixels of the truth
    for (int i = firstFound + 2; i < 10; ++i) {
        ASSERT_EQ(o.boxes[i].size(), 1u);
        EXPECT_EQ(std::memcmp(&o.boxes[i][0], &o.boxes[i - 1][0], sizeof(QRECT)), 0) << "frame " << i;
        const QRECT& b = o.boxes[i][0];
        const QRECT& t = o.truth[i];
        // The sums of left and right are compared and halved afterwards, which avoids rounding
        // each centre. The limit of 8 pixels is one scan cell, 640 / 80.
        EXPECT_LE(std::abs((b.left + b.right) - (t.left + t.right)) / 2, 8) << "frame " << i;
        EXPECT_LE(std::abs((b.top + b.bottom) - (t.top + t.bottom)) / 2, 8) << "frame " << i;
        EXPECT_LE(std::abs((b.right - b.left) - (t.right - t.left)), 8) << "frame " << i;
    }
    // gone once the face has left the frame
    for (size_t i = 0; i < steps.size(); ++i)
        if (o.truth[i].left - int(0.4 * (o.truth[i].right - o.truth[i].left)) >= 640) {
            EXPECT_TRUE(o.boxes[i].empty()) << "frame " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values(QSVL_PAF_BGRA32, QSVL_PAF_RGB16_565, QSVL_PAF_RGB16_565R, QSVL_PAF_BGR24,
                                           QSVL_PAF_RGB24, QSVL_PAF_YUYV, QSVL_PAF_UYVY, QSVL_PAF_UYVY_INV,
                                           QSVL_PAF_UYVY_ALT, QSVL_PAF_I420, QSVL_PAF_I422, QSVL_PAF_YV12,
                                           QSVL_PAF_NV12, QSVL_PAF_NV21, QSVL_PAF_NV16),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             char b[16];
                             // Googletest allows only letters, digits and underscores in these
                             // names, and the format's value in hex keeps them distinct.
                             std::snprintf(b, sizeof b, "x%03X", i.param);
                             return std::string(b);
                         });

TEST(TrackSequence, FormatTwinsGiveIdenticalResults)
{
    const std::vector<Step> steps = script();
    // Rows are filled up with 0, which ends the loop over the twins; the first entry is the
    // reference.
    const uint32_t twins[][3] = {{QSVL_PAF_BGR24, QSVL_PAF_RGB24, QSVL_PAF_BGRA32},
                                 {QSVL_PAF_UYVY, QSVL_PAF_UYVY_INV, 0},
                                 {QSVL_PAF_I420, QSVL_PAF_YV12, 0},
                                 {QSVL_PAF_NV12, QSVL_PAF_NV21, 0}};
    for (const auto& group : twins) {
        const Outcome& a = cachedRun(group[0]);
        for (int k = 1; k < 3 && group[k]; ++k) {
            const Outcome& b = cachedRun(group[k]);
            for (size_t i = 0; i < steps.size(); ++i) {
                // The sizes must agree before the boxes are compared, otherwise the index j could
                // run past the end of the second list.
                ASSERT_EQ(a.boxes[i].size(), b.boxes[i].size()) << std::hex << group[k] << " frame " << i;
                for (size_t j = 0; j < a.boxes[i].size(); ++j)
                    EXPECT_EQ(std::memcmp(&a.boxes[i][j], &b.boxes[i][j], sizeof(QRECT)), 0)
                        << std::hex << group[k] << std::dec << " frame " << i;
            }
        }
    }
}

struct Calls {
    // nFaceSeen starts at -1 to tell a callback that did not run from one that saw no faces.
    int faces = 0, polls = 0, nFaceSeen = -1;
};

TEST(TrackSequence, CallbacksOncePerAppearance)
{
    const Rendered& r = rendered();
    Tracker t;
    Frame f0 = toFormat(r.frames[0], QSVL_PAF_BGRA32);
    ASSERT_EQ(t.init(f0.img), 0);
    Calls calls;
    // The lambdas capture nothing, so they convert to plain function pointers. The counters reach
    // them through the user pointer.
    auto onFaces = [](QFT_FACERES* res, void* user) -> int32_t {
        auto* c = static_cast<Calls*>(user);
        c->faces++;
        c->nFaceSeen = res->nFace;
        return 0;
    };
    auto onPoll = [](void* unused, void* user) -> int32_t {
        EXPECT_EQ(unused, nullptr);
        static_cast<Calls*>(user)->polls++;
        return 0;
    };
    for (int i = 0; i < 20; ++i) {
        Frame f = toFormat(r.frames[size_t(i)], QSVL_PAF_BGRA32);
        ASSERT_EQ(QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, onFaces, &calls, onPoll, &calls), QFACE_OK);
    }
    // One face stays tracked through the 20 frames, still and then moving, so a second call would
    // mean it was lost and taken for a new one.
    EXPECT_EQ(calls.faces, 1);
    EXPECT_EQ(calls.nFaceSeen, 1);
    EXPECT_GT(calls.polls, 10);  // once per tracked face on every detection frame
}

TEST(TrackSequence, IntervalZeroForgetsFacesEveryFrame)
{
    const Rendered& r = rendered();
    Tracker t;
    Frame f0 = toFormat(r.frames[0], QSVL_PAF_BGRA32);
    ASSERT_EQ(t.init(f0.img), 0);
    // Replaces the interval of 1 that init has set.
    QFT_SetDetectInterval(t.engine, 0);
    int reported = 0;
    for (int i = 0; i < 8; ++i) {
        Frame f = toFormat(r.frames[size_t(i)], QSVL_PAF_BGRA32);
        ASSERT_EQ(QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_OK);
        EXPECT_EQ(t.engine->context->detectFrame, 1);
        EXPECT_LE(t.engine->faceState->faces[0].age, 1) << i;  // never carried over
        reported += t.res.nFace;
    }
    // A report in each frame is not required; the sum just shows that faces are still found when
    // nothing is carried over.
    EXPECT_GT(reported, 0);
}

TEST(TrackSequence, DarkScenesTakeTheLowLightPath)
{
    // 1280 x 720 at size factor 16: whole-frame detection frames measure
    // the brightness, quadrant frames switch the low-light path on or off
    for (int level : {8, 120}) {
        Rgb dark = makeRgb(1280, 720);
        std::mt19937 rng(3);
        // The noise adds 0 to 5, so the greys lie in 8 to 13 for the dark scene and 120 to 125 for
        // the bright one.
        for (auto& v : dark.px) v = uint8_t(level + int(rng() % 6));
        Frame f = toFormat(dark, QSVL_PAF_BGRA32);
        Tracker t;
        ASSERT_EQ(t.init(f.img, 8, 16), 0);
        int enhancedFrames = 0;
        // Twelve frames are enough for the scheduler to reach both a whole-frame measurement and a
        // later quadrant frame that acts on it.
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_OK);
            enhancedFrames += t.engine->context->enhanced;
        }
        // 16 merely separates the two test levels 8 and 120; it is not checked as the tracker's
        // own limit.
        EXPECT_EQ(t.engine->context->lowLight, level < 16 ? 1 : 0) << level;
        EXPECT_EQ(enhancedFrames > 0, level < 16) << level;
    }
}

// The frame turned a quarter counter-clockwise (the face's up points left).
Rgb turnLeft(const Rgb& src)
{
    Rgb d = makeRgb(src.h, src.w);
    // Source pixel (x, y) goes to (y, W - 1 - x), so the face centre (399, 249) lands at (249, 640
    // - 1 - 399) = (249, 240).
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) std::memcpy(d.at(y, src.w - 1 - x), src.at(x, y), 3);
    return d;
}

TEST(TrackSequence, TurnedFaceIsFoundInItsQuarterTurn)
{
    // a still face whose turned frame puts it at (249, 240) of the 480 x 640 frame
    QRECT tr;
    const Rgb turned = turnLeft(render(scene(), 192, 399, 249, &tr));
    Frame f = toFormat(turned, QSVL_PAF_BGRA32);
    Tracker t;
    ASSERT_EQ(t.init(f.img, 8, 4), 0);
    int found = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_OK);
        if (t.res.nFace == 0) continue;
        ++found;
        ASSERT_EQ(t.res.nFace, 1);
        // 2 stands for this quarter turn; an upright face gives 1.
        EXPECT_EQ(t.res.lfaceOrient, 2);
        // truth turned: x' = y, y' = W - 1 - x
        const QRECT& b = t.res.rcFace[0];
        EXPECT_NEAR((b.left + b.right) / 2, (tr.top + tr.bottom) / 2, 12);
        EXPECT_NEAR((b.top + b.bottom) / 2, 639 - (tr.left + tr.right) / 2, 12);
    }
    // Up to two of the eight frames may pass without a result while the tracker tries the other
    // orientations.
    EXPECT_GE(found, 6);
}

TEST(TrackSequence, TwoFacesKeepTheirSlots)
{
    const Scene& s = scene();
    Tracker t;
    std::vector<std::vector<QRECT>> seen;
    for (int i = 0; i < 16; ++i) {
        QRECT ta, tb;
        Rgb fr = render(s, 192, 150 + 3 * i, 200, &ta);
        // The second face is drawn on the picture that already holds the first. The patches
        // overlap a little, but the face boxes stay apart: the first reaches column 290 at most
        // and the second starts at 374.
        Scene other = s;
        other.bg = fr;
        Rgb both = render(other, 192, 470, 260 - 2 * i, &tb);
        Frame f = toFormat(both, QSVL_PAF_NV21);
        if (i == 0) {
            ASSERT_EQ(t.init(f.img), 0);
        }
        ASSERT_EQ(QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_OK);
        // The first three frames are allowed for finding both faces.
        if (i < 3) continue;
        ASSERT_EQ(t.res.nFace, 2) << i;
        // each box lies on one of the faces
        for (int k = 0; k < 2; ++k) {
            const QRECT& b = t.res.rcFace[k];
            int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
            bool onA = std::abs(cx - (ta.left + ta.right) / 2) < 30 && std::abs(cy - (ta.top + ta.bottom) / 2) < 30;
            bool onB = std::abs(cx - (tb.left + tb.right) / 2) < 30 && std::abs(cy - (tb.top + tb.bottom) / 2) < 30;
            // A box must match exactly one face; one lying between them would match neither.
            EXPECT_TRUE(onA != onB) << "frame " << i << " box " << k;
        }
    }
}

TEST(TrackSequence, TightPoolNeverAnswersWithPartialLists)
{
    const Rendered& r = rendered();
    for (int32_t room : {8192, 16384, 32768, 65536}) {
        Tracker t;
        Frame f0 = toFormat(r.frames[0], QSVL_PAF_BGRA32);
        ASSERT_EQ(t.init(f0.img), 0);
        // The face is tracked with plenty of memory first, so a later result without faces can be
        // put down to the lack of room.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(QFT_Process(t.pool, t.engine, &f0.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_OK);
        ASSERT_EQ(t.res.nFace, 1);
        // fill the pool, then give back one block of the given size
        std::vector<std::pair<void*, int32_t>> blocks;
        // Taking blocks from 1 MB down to 8 bytes, each size until it fails, uses up the pool and
        // its fragments. The block given back is then about all the room left for a frame.
        for (int32_t size = 1 << 20; size >= 8; size /= 2)
            while (void* p = QMem_Alloc(t.pool, size)) blocks.push_back({p, size});
        for (auto& b : blocks)
            if (b.second == room) {
                QMem_Free(t.pool, b.first);
                // Cleared so that the clean-up loop at the end does not free the block twice.
                b.first = nullptr;
                break;
            }
        for (int i = 3; i < 8; ++i) {
            Frame f = toFormat(r.frames[size_t(i)], QSVL_PAF_BGRA32);
            int32_t rc = QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr);
            ASSERT_TRUE(rc == 0 || rc == QFACE_NO_MEMORY) << room;
            // A frame that ran out of memory must report no face at all, and one that succeeded
            // must report the face, whatever the previous frame did.
            EXPECT_EQ(t.res.nFace, rc == 0 ? 1 : 0) << room << " frame " << i;
        }
        for (auto& b : blocks)
            if (b.first) QMem_Free(t.pool, b.first);
    }
}

TEST(TrackSequence, WideFramesUseRegionsAndTrackingFrames)
{
    Scene big = scene();
    // The scene is copied and only its background replaced, so the face source stays the one that
    // render's patch cache expects.
    big.bg = resizeRegion(scene().bg, 0, 0, 640, 480, 1280, 720);
    Tracker t;
    int detect = 0, track = 0, found = 0, kinds[4] = {0, 0, 0, 0};
    for (int i = 0; i < 24; ++i) {
        QRECT truth;
        Rgb fr = render(big, 96, 600 + 2 * i, 340, &truth);
        Frame f = toFormat(fr, QSVL_PAF_NV12);
        if (i == 0) {
            ASSERT_EQ(t.init(f.img, 8, 16), 0);
            QFT_SetDetectInterval(t.engine, 2);
        }
        ASSERT_EQ(QFT_Process(t.pool, t.engine, &f.img, &t.res, 1, nullptr, nullptr, nullptr, nullptr), QFACE_OK);
        const QFT_CONTEXT* c = t.engine->context;
        (c->detectFrame ? detect : track)++;
        kinds[c->scanKind]++;
        if (i < 3) continue;
        ASSERT_EQ(t.res.nFace, 1) << "frame " << i;
        ++found;
        const QRECT& b = t.res.rcFace[0];
        EXPECT_LE(std::abs((b.left + b.right) - (truth.left + truth.right)) / 2, 8) << "frame " << i;
        EXPECT_LE(std::abs((b.top + b.bottom) - (truth.top + truth.bottom)) / 2, 8) << "frame " << i;
        EXPECT_LE(std::abs((b.right - b.left) - (truth.right - truth.left)), 8) << "frame " << i;
    }
    // 24 frames less the three allowed for the start.
    EXPECT_EQ(found, 21);
    EXPECT_GE(track, 8);  // tracking-only frames between the detection frames
    // With interval 2, every third frame would give 24 / 3 = 8 detection frames, so more than 8
    // shows that the burst after the first find added some.
    EXPECT_GT(detect, 8);
    // Each of the four scan kinds must occur at least once; kind 3 is the quadrant scan.
    for (int k = 0; k < 4; ++k) EXPECT_GT(kinds[k], 0) << "kind " << k;
}

}  // namespace
