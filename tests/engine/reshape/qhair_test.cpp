// Hair engine: set-up checks and codes, the parameter file and colour
// templates, recolouring that touches hair pixels only, drawing onto a
// synthetic head and the astronaut photo, drags, and the memory pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hair_model.h"
#include "reshape/internal/qhair_internal.h"
#include "reshape_fixture.h"
#include "scratch_pool.h"

namespace {

// The sample model as packed 4:2:2 or R, G, B, A pixels.
struct HairInput {
    // Each input owns its copy of the model, so a test can overwrite the mask without affecting
    // another one.
    hairdata::Model m = hairdata::HairModel();
    // The converted hair image. With no recolouring the context's work image points straight at
    // these bytes, so the vector must outlive the context and must not be resized while it is set
    // up.
    std::vector<uint8_t> px;
    uint32_t format;
    std::vector<uint8_t> blob = hairdata::TemplateBlob(hairdata::kHairKeys, 9);
    // The last contour index of each of the four chains: 0 to a, a + 1 to b, the single point b +
    // 1, and the rest up to the end of the contour.
    std::vector<int32_t> bounds;
    std::vector<QPOINT> contour, anchors;
    explicit HairInput(uint32_t f) : format(f)
    {
        if (f == QSVL_PAF_YUYV) {
            // The 4:2:2 converter takes three channels, so the alpha byte is dropped on the way:
            // source pixels are four bytes apart, target pixels three.
            testimg::Rgb rgb;
            rgb.w = m.w;
            rgb.h = m.h;
            rgb.px.resize((size_t)m.w * m.h * 3);
            for (size_t i = 0; i < (size_t)m.w * m.h; ++i)
                for (int c = 0; c < 3; ++c) rgb.px[i * 3 + c] = m.rgba[i * 4 + c];
            px = testimg::ToYuyv(rgb);
        } else {
            // R, G, B, A re-ordered into the format's bytes.
            const int n = f == QSVL_PAF_BGR24 ? 3 : 4;
            // Formats other than RGBA32 store blue first, so channels 0 and 2 trade places.
            // Channel 1 maps to itself, and the fourth byte, where there is one, is copied without
            // swapping.
            const bool swap = f != QSVL_PAF_RGBA32;
            px.resize((size_t)m.w * m.h * n);
            for (size_t i = 0; i < (size_t)m.w * m.h; ++i)
                for (int c = 0; c < n; ++c) px[i * n + c] = m.rgba[i * 4 + ((swap && c < 3) ? 2 - c : c)];
        }
        bounds = {m.a, m.b, m.b + 1, (int32_t)m.contour.size() - 1};
        for (auto p : m.contour) contour.push_back(QPOINT{p.x, p.y});
        for (auto p : m.anchors) anchors.push_back(QPOINT{p.x, p.y});
    }
    // Describes px without copying it. The pitch comes from the format's pixel size, so rows
    // follow one another without padding; the recolouring test relies on that when it computes
    // offsets.
    QSVL_OFFSCREEN Image()
    {
        QSVL_OFFSCREEN o{};
        o.u32PixelArrayFormat = format;
        o.i32Width = m.w;
        o.i32Height = m.h;
        o.ppu8Plane[0] = px.data();
        o.pi32Pitch[0] = m.w * QHair_BytesPerPixel(format);
        return o;
    }
    QSVL_OFFSCREEN Mask()
    {
        QSVL_OFFSCREEN o{};
        o.u32PixelArrayFormat = QSVL_PAF_GRAY;
        o.i32Width = m.w;
        o.i32Height = m.h;
        o.ppu8Plane[0] = m.mask.data();
        o.pi32Pitch[0] = m.w;
        return o;
    }
};

// A synthetic head: skin face, black hair ring above and beside it, light
// background; `hair` marks the drawn hair.
struct Head {
    int w = 420, h = 460;
    // The landmarks are placed by hand to match the ellipses drawn below. Moving one without the
    // other would break the overlap that the drawing test expects.
    face::Face f = rtest::UprightAt(210, 270, 1.8);
    testimg::Rgb rgb;
    std::vector<uint8_t> hair;
    Head()
    {
        rgb = rtest::Plain(w, h, 0);
        hair.assign((size_t)w * h, 0);
        // Shared reference for two ellipses: the hair is centred at (210, 220) with radii 150 and
        // 175, the face at (210, 280) with radii 95 and 125.
        const double cx = 210, cy = 250;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = rgb.at(x, y);
                const double ox = (x - cx) / 150.0, oy = (y - (cy - 30)) / 175.0;
                const double fx = (x - cx) / 95.0, fy = (y - (cy + 30)) / 125.0;
                const bool inFace = fx * fx + fy * fy < 1.0;
                // Hair is the outer ellipse minus the face, cut off at row 310 so that it ends
                // beside the face. Pixel (210, 100) is 0.69 of the hair radius above the hair
                // centre but 1.44 face radii above the face centre, so it counts as hair.
                const bool inHair = !inFace && ox * ox + oy * oy < 1.0 && y < cy + 60;
                if (inHair) {
                    p[0] = 25;
                    p[1] = 22;
                    p[2] = 20;
                    // Recorded at the moment the pixel is painted, so the marks match the picture
                    // exactly and can serve as the expected area.
                    hair[(size_t)y * w + x] = 1;
                } else if (inFace) {
                    p[0] = 225;
                    p[1] = 180;
                    p[2] = 150;
                } else {
                    p[0] = 170;
                    p[1] = 195;
                    p[2] = 220;
                }
            }
    }
};

// Owns the inputs of one set-up together with the records that describe them. The model points at
// the faces member and into the vectors, so a copy of this object would still refer to the
// original's data. Contents may be edited after construction, but growing or shrinking a vector
// would leave the stored pointers and counts out of step.
struct HairSetup {
    HairInput in;
    std::vector<QRECT> rects;
    std::vector<int32_t> orient{1};
    std::vector<QPOINT> pts;
    QHAIR_FACES faces{};
    QHAIR_MODEL model{};
    HairSetup(uint32_t format, const face::Face& f) : in(format)
    {
        // The vectors are filled before their addresses are taken below; a later push_back could
        // move the storage.
        rects.push_back(f.box);
        pts.assign(f.pts, f.pts + 95);
        faces = QHAIR_FACES{rects.data(), orient.data(), 1, pts.data(), 95};
        model = QHAIR_MODEL{&faces,
                            in.blob.data(),
                            in.m.w,
                            in.m.h,
                            (int32_t)in.contour.size(),
                            (int32_t)in.bounds.size(),
                            in.bounds.data(),
                            in.contour.data(),
                            (int32_t)in.anchors.size(),
                            in.anchors.data(),
                            (int32_t)in.blob.size()};
    }
};

// A 16 MiB pool for one set-up.
using Pool = enginetest::ScratchPool;

// Wraps a caller's buffer without copying it, for photos as well as outputs. The buffer has to
// stay alive and keep its storage for as long as the descriptor is used.
QSVL_OFFSCREEN PhotoOf(std::vector<uint8_t>& px, int w, int h, uint32_t format)
{
    QSVL_OFFSCREEN o{};
    o.u32PixelArrayFormat = format;
    o.i32Width = w;
    o.i32Height = h;
    o.ppu8Plane[0] = px.data();
    o.pi32Pitch[0] = w * QHair_BytesPerPixel(format);
    return o;
}

// A context set up on one photo with the sample model (`tweak` may change
// the model's inputs first); released with the record.
struct Placed {
    // The inputs and the pool are members because the context keeps using them after set-up. The
    // destructor's body runs before members are destroyed, so the context is released while both
    // still exist.
    HairSetup s;
    Pool pool{16 << 20};
    QHAIR_CONTEXT* c = nullptr;
    QHAIR_ANCHORS an{};
    // Room for 100 points, the largest contour the set-up accepts; the context test shows 101
    // being refused.
    std::vector<QPOINT> contour = std::vector<QPOINT>(100);
    QPOINT centre{};
    // Stays at -1 when QHair_Create fails, so tests need to check only this code for both steps.
    int32_t rc = -1;
    template <class Tweak>
    Placed(QSVL_OFFSCREEN photo, const face::Face& f, uint32_t hairFormat, Tweak tweak) : s(hairFormat, f)
    {
        // Runs before the descriptors are built and before the engine sees the data, so the set-up
        // works on the changed pixels or mask.
        tweak(s);
        if (QHair_Create(nullptr, &c, photo.i32Width, photo.i32Height) != QHAIR_OK) return;
        QSVL_OFFSCREEN hi = s.in.Image(), hm = s.in.Mask();
        rc = QHair_Segment(c, pool.h, &photo, &hi, &hm, &s.model, &an, contour.data(), &centre);
    }
    Placed(QSVL_OFFSCREEN photo, const face::Face& f, uint32_t hairFormat)
        : Placed(photo, f, hairFormat, [](HairSetup&) {})
    {
    }
    // Tests often release the context earlier through a reference to c. QHair_Release clears the
    // pointer, so this second call then finds a null context.
    ~Placed() { QHair_Release(&c); }
};

// A photo in one of the hair engine's formats.
std::vector<uint8_t> PhotoPixels(testimg::Rgb& rgb, uint32_t format)
{
    if (format == QSVL_PAF_YUYV) return testimg::ToYuyv(rgb);
    const int n = QHair_BytesPerPixel(format);
    const bool swap = format != QSVL_PAF_RGBA32;
    // Filled with 255 because the loop below writes three channels only; in the 32-bit formats the
    // fourth byte is thereby left opaque.
    std::vector<uint8_t> o((size_t)rgb.w * rgb.h * n, 255);
    for (size_t i = 0; i < (size_t)rgb.w * rgb.h; ++i)
        for (int c = 0; c < 3; ++c) o[i * n + c] = rgb.px[i * 3 + (swap ? 2 - c : c)];
    return o;
}

TEST(HairData, BuiltInTables)
{
    ASSERT_NE(QHair_ColourNames(), nullptr);
    const uint8_t* t = QHair_ColourNames();
    // The table has 32 steps per channel, blue varying slowest and red fastest, and stores the
    // class plus one. For (110, 70, 40) the steps are 13, 8 and 5, so the entry is 5 * 1024 + 8 *
    // 32 + 13 = 5389.
    auto cls = [&](int r, int g, int b) { return t[(b >> 3) * 1024 + (g >> 3) * 32 + (r >> 3)] - 1; };
    EXPECT_EQ(cls(10, 10, 10), HAIR_BLACK);
    EXPECT_EQ(cls(250, 250, 250), HAIR_WHITE);
    EXPECT_EQ(cls(128, 128, 128), HAIR_GREY);
    EXPECT_EQ(cls(110, 70, 40), HAIR_BROWN);
    EXPECT_EQ(cls(20, 40, 220), HAIR_BLUE);
    EXPECT_EQ(cls(40, 200, 40), HAIR_GREEN);
    const QPOINT* o = QHair_TemplateOutline();
    // Past the hairline the outline must run from left to right without turning back; equal x
    // values are allowed. The first comparison includes the hairline point itself.
    for (int i = kTemplateHairline + 1; i < kTemplatePoints; ++i) ASSERT_GE(o[i].x, o[i - 1].x);
    EXPECT_EQ(QHair_ClassStep(640, 480), 2);
    EXPECT_EQ(QHair_ClassStep(1300, 800), 2);
    EXPECT_EQ(QHair_ClassStep(2000, 1000), 4);
}

TEST(HairData, ParameterFileAndTemplatesAreChecked)
{
    const hairdata::Model m = hairdata::HairModel();
    std::vector<uint8_t> file = hairdata::ParameterFile(m);
    QHAIR_PARAMS p;
    ASSERT_EQ(QHair_ParseParameterFile(file.data(), (int32_t)file.size(), &p), QHAIR_OK);
    EXPECT_EQ(p.contourCount, (int32_t)m.contour.size());
    EXPECT_EQ(p.anchorCount, 8);
    EXPECT_EQ(p.bounds[0], m.a);
    EXPECT_EQ(p.bounds[1], m.b);
    EXPECT_EQ(p.contour[3].x, m.contour[3].x);
    EXPECT_EQ(p.anchors[6].y, 48);
    // Cuts at nothing at all, just before and just after the end of the word at offset 16, and one
    // byte short of the full file. A file cut in any of these places has to be refused instead of
    // being read past its end.
    for (int cut : {0, 19, 20, (int)file.size() - 1})
        EXPECT_EQ(QHair_ParseParameterFile(file.data(), cut, &p), QHAIR_BAD_ARG) << cut;
    std::vector<uint8_t> big = file;
    big[0] = 101;
    EXPECT_EQ(QHair_ParseParameterFile(big.data(), (int32_t)big.size(), &p), QHAIR_BAD_ARG);
    // Starts again from the good file, so the next refusal cannot come from the previous change.
    big = file;
    // With little-endian words this is the top byte of the int32 at offset 16, so 0x80 sets its
    // sign bit.
    big[19] = 0x80;  // negative I
    EXPECT_EQ(QHair_ParseParameterFile(big.data(), (int32_t)big.size(), &p), QHAIR_BAD_ARG);

    std::vector<uint8_t> blob = hairdata::TemplateBlob(hairdata::kHairKeys, 9);
    EXPECT_EQ(QHair_CheckTemplates(blob.data(), (int32_t)blob.size()), QHAIR_OK);
    EXPECT_EQ(QHair_CheckTemplates(blob.data(), (int32_t)blob.size() - 1), QHAIR_BAD_ARG);
    std::vector<uint8_t> zero = blob;
    // Clears the leading count; a blob without templates is refused.
    zero[0] = zero[1] = zero[2] = zero[3] = 0;
    EXPECT_EQ(QHair_CheckTemplates(zero.data(), (int32_t)zero.size()), QHAIR_BAD_ARG);
    std::vector<uint8_t> huge = blob;
    // Sets the top byte of the leading count, making it at least 2^30. A size worked out from it
    // in 32 bits would wrap around, so the check has to reject the count without trusting such a
    // product.
    huge[3] = 0x40;
    EXPECT_EQ(QHair_CheckTemplates(huge.data(), (int32_t)huge.size()), QHAIR_BAD_ARG);
    std::vector<uint8_t> nan = blob;
    const float bad = std::nanf("");
    // Skips the 4-byte count, 8 bytes for each of nine templates, and 300 floats: offset 4 + 72 +
    // 1200 = 1276. One NaN among the float values is enough for a refusal, although the length is
    // right.
    std::memcpy(&nan[4 + 8 * 9 + 4 * 300], &bad, 4);
    EXPECT_EQ(QHair_CheckTemplates(nan.data(), (int32_t)nan.size()), QHAIR_BAD_ARG);
}

TEST(HairColour, ConversionsTable)
{
    uint8_t hsv[3];
    // Grey has no hue, and the conversion must give 0 for hue and saturation instead of dividing
    // by the zero spread between the channels.
    QHair_RgbToHsv(90, 90, 90, hsv);
    EXPECT_EQ(hsv[0], 0);
    EXPECT_EQ(hsv[1], 0);
    EXPECT_EQ(hsv[2], 90);
    // Hue is stored as half degrees to fit a byte, so green at 120 degrees is 60 and blue at 240
    // is 120. For (128, 64, 32) the value is the maximum, 128, the saturation 255 * 96 / 128 =
    // 191, and the hue 60 * 32 / 96 = 20 degrees, stored as 10.
    const struct {
        int r, g, b, h, s, v;
    } cases[] = {{255, 0, 0, 0, 255, 255},
                 {0, 255, 0, 60, 255, 255},
                 {0, 0, 255, 120, 255, 255},
                 {255, 255, 0, 30, 255, 255},
                 {128, 64, 32, 10, 191, 128}};
    for (auto c : cases) {
        QHair_RgbToHsv(c.r, c.g, c.b, hsv);
        EXPECT_NEAR(hsv[0], c.h, 1) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(hsv[1], c.s, 1);
        EXPECT_EQ(hsv[2], c.v);
        uint8_t b, g, r;
        QHair_HsvToBgr(hsv[0], hsv[1], hsv[2], &b, &g, &r);
        // The way back may be off by up to 4 per channel, because hue and saturation were rounded
        // to bytes.
        EXPECT_NEAR(r, c.r, 4);
        EXPECT_NEAR(g, c.g, 4);
        EXPECT_NEAR(b, c.b, 4);
    }
    uint8_t b, g, r;
    // At zero saturation the hue has no effect: all three channels equal the value, whatever hue
    // is passed.
    QHair_HsvToBgr(77, 0, 140, &b, &g, &r);
    EXPECT_EQ(b, 140);
    EXPECT_EQ(g, 140);
    EXPECT_EQ(r, 140);
    // Every layout's converter gives the same HSV for the same colours.
    const uint8_t rgb[4][3] = {{200, 30, 40}, {10, 10, 10}, {90, 160, 220}, {255, 255, 255}};
    uint8_t bgr[12], rgb24[12], bgra[16], rgba[16], want[12], got[12];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            bgr[i * 3 + k] = rgb[i][2 - k];
            rgb24[i * 3 + k] = rgb[i][k];
            bgra[i * 4 + k] = rgb[i][2 - k];
            rgba[i * 4 + k] = rgb[i][k];
        }
        bgra[i * 4 + 3] = rgba[i * 4 + 3] = 255;
        // The single-pixel conversion serves as the reference for the row converters below.
        QHair_RgbToHsv(rgb[i][0], rgb[i][1], rgb[i][2], want + i * 3);
    }
    // The last argument is the position of blue in the pixel: 0 for B, G, R and 2 for R, G, B in
    // the second call. The pitches are for one row of four pixels, 12 bytes at three per pixel and
    // 16 at four.
    QHair_ToHsv24(bgr, 12, got, 12, 4, 1, 0);
    EXPECT_EQ(std::memcmp(got, want, 12), 0);
    QHair_ToHsv24(rgb24, 12, got, 12, 4, 1, 2);
    EXPECT_EQ(std::memcmp(got, want, 12), 0);
    QHair_ToHsvBgra(bgra, 16, got, 12, 4, 1);
    EXPECT_EQ(std::memcmp(got, want, 12), 0);
    QHair_ToHsvRgba(rgba, 16, got, 12, 4, 1);
    EXPECT_EQ(std::memcmp(got, want, 12), 0);
    // The same histogram for hair and template gives the identity value curve.
    float cdf[256];
    // Cumulative share of an even spread over the values 0 to 199, held at 1 above that. The curve
    // must still be the identity up to 255, including values that do not occur.
    for (int i = 0; i < 256; ++i) cdf[i] = std::min(1.f, (float)(i + 1) / 200.f);
    int32_t curve[256];
    QHair_MeanStdCurve(cdf, cdf, curve);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(curve[i], i);
    // A flat source does not divide by zero.
    float flat[256];
    // The share jumps from 0 to 1 at 100, as if every pixel had that value, so the spread is zero
    // and cannot be divided by. The exact curve is left open; only the byte range is required.
    for (int i = 0; i < 256; ++i) flat[i] = i >= 100 ? 1.f : 0.f;
    QHair_MeanStdCurve(flat, cdf, curve);
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(curve[i] >= 0 && curve[i] <= 255);
}

// A face whose six mirror pairs are symmetric about its vertical axis,
// turned by `deg` in the image: the roll search finds the turn (negative in
// the face frame's convention); points all on one spot accept no angle.
TEST(HairPlace, RollOfSymmetricFace)
{
    // Landmark numbers, left and right, of the six mirror pairs. The table below gives for each
    // pair the distance from the axis and the height below the eye line, in the same order.
    const int pairs[6][2] = {{39, 57}, {45, 51}, {63, 74}, {65, 72}, {67, 70}, {75, 81}};
    const int half[6][2] = {{40, 0}, {12, 0}, {10, 30}, {7, 40}, {5, 45}, {22, 70}};
    for (double deg : {0.0, 10.0, -25.0, 40.0}) {
        QPOINT pts[95] = {};
        const double a = deg * 3.14159265358979 / 180;
        // Turns a face position about (300, 300) and rounds it. At 10 degrees (40, 0) lands at
        // (339.4, 306.9), stored as (339, 307). This rounding is part of why the estimate gets 2
        // degrees of slack.
        auto put = [&](int i, double x, double y) {
            pts[i] = QPOINT{(int)std::lround(300 + x * std::cos(a) - y * std::sin(a)),
                            (int)std::lround(300 + x * std::sin(a) + y * std::cos(a))};
        };
        for (int k = 0; k < 6; ++k) {
            put(pairs[k][0], -half[k][0], half[k][1]);
            put(pairs[k][1], half[k][0], half[k][1]);
        }
        // Midpoint of points 45 and 51, the pivot handed to the search. Both lie on the eye line
        // at 12 either side of the axis, so it stays close to (300, 300) for each turn.
        const float ex = (float)(int)((pts[45].x + pts[51].x) * 0.5f),
                    ey = (float)(int)((pts[45].y + pts[51].y) * 0.5f);
        int32_t flag = 0;
        const float r = QHair_EstimateRoll(pts, ex, ey, 0.f, &flag);
        EXPECT_NEAR(r, -deg, 2.0) << deg;
    }
    QPOINT same[95];
    for (auto& p : same) p = QPOINT{50, 50};
    int32_t flag = 0;
    EXPECT_EQ(QHair_EstimateRoll(same, 50.f, 50.f, 0.f, &flag), 0.f);
}

TEST(HairContext, CreateAndBadSetUps)
{
    // A recognisable non-null value, never followed: it proves that a refused creation leaves the
    // caller's pointer untouched.
    QHAIR_CONTEXT* c = reinterpret_cast<QHAIR_CONTEXT*>(0x1);
    EXPECT_EQ(QHair_Create(nullptr, &c, 0, 10), QHAIR_BAD_ARG);
    EXPECT_EQ(c, reinterpret_cast<QHAIR_CONTEXT*>(0x1));
    // Created for 10 x 10, yet the set-up below succeeds with a 420 x 460 photo, so the size given
    // here does not bind the later one.
    ASSERT_EQ(QHair_Create(nullptr, &c, 10, 10), QHAIR_OK);
    Head head;
    std::vector<uint8_t> photo = testimg::ToYuyv(head.rgb);
    QSVL_OFFSCREEN ph = PhotoOf(photo, head.w, head.h, QSVL_PAF_YUYV);
    HairSetup s(QSVL_PAF_YUYV, head.f);
    std::vector<uint8_t> pool((size_t)12 << 20);
    QMEM_HANDLE mem = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QSVL_OFFSCREEN hi = s.in.Image(), hm = s.in.Mask();
    QHAIR_ANCHORS an;
    std::vector<QPOINT> contour(100);
    QPOINT centre;
    ASSERT_EQ(QHair_Segment(c, mem, &ph, &hi, &hm, &s.model, &an, contour.data(), &centre), QHAIR_OK);
    const int64_t afterFirst = enginetest::BytesInUse(mem);
    // Copied by value, because the descriptor behind the returned pointer may itself be changed by
    // a later set-up.
    const QSVL_OFFSCREEN workBefore = *QHair_GetWorkImage(c);
    struct Bad {
        const char* name;
        int what;
    };
    const Bad cases[] = {{"hair 0x506", 0}, {"mask 0x501", 1}, {"bounds 0", 2},         {"a >= b", 3},
                         {"101 points", 4}, {"short blob", 5}, {"94 outline points", 6}};
    for (const Bad& b : cases) {
        // Fresh copies for each case, so exactly one input is wrong at a time and the good records
        // survive for the final set-up.
        QSVL_OFFSCREEN h2 = hi, m2 = hm;
        QHAIR_MODEL mo = s.model;
        QHAIR_FACES fa = s.faces;
        // The copied model still points at the original faces; without this line the change to fa
        // would have no effect.
        mo.faces = &fa;
        std::vector<int32_t> bounds = s.in.bounds;
        if (b.what == 0) h2.u32PixelArrayFormat = 0x506;
        if (b.what == 1) m2.u32PixelArrayFormat = QSVL_PAF_YUYV;
        if (b.what == 2) mo.boundCount = 0;
        if (b.what == 3) {
            // Makes a equal to b. The chains need a < b, so equality is already refused.
            bounds[0] = bounds[1];
            mo.chainBounds = bounds.data();
        }
        if (b.what == 4) mo.contourCount = 101;
        if (b.what == 5) mo.colourTemplatesLength = 100;
        if (b.what == 6) fa.pointCount = 94;
        EXPECT_EQ(QHair_Segment(c, mem, &ph, &h2, &m2, &mo, &an, contour.data(), &centre), QHAIR_BAD_ARG) << b.name;
        // A failed set-up must leave the earlier one usable, so inputs have to be checked before
        // the old work image is freed or replaced.
        EXPECT_EQ(QHair_GetWorkImage(c)->ppu8Plane[0], workBefore.ppu8Plane[0]) << b.name;
    }
    // A second set-up frees the first: the pool does not grow.
    ASSERT_EQ(QHair_Segment(c, mem, &ph, &hi, &hm, &s.model, &an, contour.data(), &centre), QHAIR_OK);
    EXPECT_EQ(enginetest::BytesInUse(mem), afterFirst);
    // After set-up the five point sets start out identical to the contour handed back, which gives
    // drags and later resets a common starting position.
    QPOINT* sets[5] = {c->fitted, c->current, c->previous, c->atDragStart, c->spare};
    for (QPOINT* set : sets) EXPECT_EQ(std::memcmp(set, contour.data(), sizeof(QPOINT) * s.in.contour.size()), 0);
    // The context goes before the pool, since its blocks live there. The pool must then be empty,
    // which also covers what the first set-up allocated.
    QHair_Release(&c);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(enginetest::BytesInUse(mem), 0);
    QMem_ReleasePool(mem);
    // Both calls must accept null and simply return.
    QHair_Release(nullptr);
    QHair_FreeWorkObject(nullptr);
}

// Recolouring writes only pixels whose mask byte (or the right
// neighbour's) is set; 0xFFFFFF shows the hair image; an unknown key is 3.
TEST(HairRecolour, TouchesHairPixelsOnly)
{
    for (uint32_t format :
         {(uint32_t)QSVL_PAF_YUYV, (uint32_t)QSVL_PAF_RGBA32, (uint32_t)QSVL_PAF_BGRA32, (uint32_t)QSVL_PAF_BGR24}) {
        Head head;
        std::vector<uint8_t> photo = PhotoPixels(head.rgb, format);
        QSVL_OFFSCREEN ph = PhotoOf(photo, head.w, head.h, format);
        Placed pl(ph, head.f, format);
        ASSERT_EQ(pl.rc, QHAIR_OK);
        HairSetup& s = pl.s;
        // A reference to the record's own pointer, so the release at the end of the loop clears it
        // there as well and the destructor has nothing left to free.
        QHAIR_CONTEXT*& c = pl.c;
        EXPECT_EQ(QHair_Recolor(c, 0x123456), QHAIR_NOT_FOUND);
        ASSERT_EQ(QHair_Recolor(c, 0x0000FF), QHAIR_OK);
        const QSVL_OFFSCREEN* w = QHair_GetWorkImage(c);
        const int px = QHair_BytesPerPixel(format);
        int64_t changed = 0, outside = 0;
        for (int y = 0; y < s.in.m.h; ++y)
            for (int x = 0; x < s.in.m.w; ++x) {
                const size_t i = (size_t)y * s.in.m.w + x;
                bool diff = false;
                // Compares the work image with the hair image that went in, byte for byte. The
                // offsets assume rows without padding in both.
                for (int k = 0; k < px; ++k) diff = diff || w->ppu8Plane[0][i * px + k] != s.in.px[i * px + k];
                if (!diff) continue;
                ++changed;
                // In 4:2:2 the two pixels of a pair share their colour bytes, so column 515 may
                // change because of the mask at 514 or 515. In the other formats the pixel itself
                // or its right neighbour must be masked, with the last column standing in for the
                // missing neighbour.
                const int xl = px == 2 ? (x & ~1) : x, xr = px == 2 ? (x | 1) : std::min(x + 1, s.in.m.w - 1);
                if (!s.in.m.mask[(size_t)y * s.in.m.w + xl] && !s.in.m.mask[(size_t)y * s.in.m.w + xr]) ++outside;
            }
        // Without a large number of changed pixels the check below would also pass for a
        // recolouring that did nothing.
        EXPECT_GT(changed, 50000);
        EXPECT_EQ(outside, 0);
        // Red hair: at the top of the hair, red well above green and blue.
        {
            // The column has to be even: a 4:2:2 pair starts there, and the decoding below reads
            // its first brightness byte and both colour bytes.
            const size_t at = (size_t)100 * s.in.m.w + 514;
            ASSERT_TRUE(s.in.m.mask[at]);
            const uint8_t* q = w->ppu8Plane[0] + at * px;
            int r, g, b;
            if (px == 2)
                QHair_DecodeYcc(q[0], q[1], q[3], &r, &g, &b);  // even column: Y0 Cb Y1 Cr
            else
                r = q[format == QSVL_PAF_RGBA32 ? 0 : 2], g = q[1], b = q[format == QSVL_PAF_RGBA32 ? 2 : 0];
            EXPECT_GT(r, g + 40) << std::hex << format;
            EXPECT_GT(r, b + 40) << std::hex << format;
        }
        ASSERT_EQ(QHair_Recolor(c, QHAIR_NO_RECOLOUR), QHAIR_OK);
        // Equal addresses, not just equal pixels: switching recolouring off returns to the
        // caller's own image. Asking for it twice must give the same result.
        EXPECT_EQ(QHair_GetWorkImage(c)->ppu8Plane[0], s.in.px.data());
        ASSERT_EQ(QHair_Recolor(c, QHAIR_NO_RECOLOUR), QHAIR_OK);
        EXPECT_EQ(QHair_GetWorkImage(c)->ppu8Plane[0], s.in.px.data());
        ASSERT_EQ(QHair_Recolor(c, 0x375A7D), QHAIR_OK);
        // A new colour after switching back needs a buffer of its own again; writing into the
        // caller's image would destroy the original colours.
        EXPECT_NE(QHair_GetWorkImage(c)->ppu8Plane[0], s.in.px.data());
        QHair_Release(&c);
    }
}

TEST(HairRecolour, DarkOrEmptyHairKeepsOwnPixels)
{
    for (int kind : {0, 1}) {
        Head head;
        std::vector<uint8_t> photo = testimg::ToYuyv(head.rgb);
        QSVL_OFFSCREEN ph = PhotoOf(photo, head.w, head.h, QSVL_PAF_YUYV);
        // The change is made before set-up and alters contents only, never sizes, because the
        // model record already holds the counts. In the first case even bytes are brightness 5 and
        // odd bytes the neutral colour value 128; in the second the mask marks no hair.
        Placed pl(ph, head.f, QSVL_PAF_YUYV, [&](HairSetup& h) {
            if (kind == 0)
                for (size_t i = 0; i < h.in.px.size(); ++i) h.in.px[i] = (i & 1) ? 128 : 5;  // near-black hair
            else
                std::fill(h.in.m.mask.begin(), h.in.m.mask.end(), (uint8_t)0);
        });
        ASSERT_EQ(pl.rc, QHAIR_OK);
        HairSetup& s = pl.s;
        QHAIR_CONTEXT*& c = pl.c;
        // Having nothing to recolour is not an error: the call succeeds and the work image stays
        // the caller's own.
        EXPECT_EQ(QHair_Recolor(c, 0x0000FF), QHAIR_OK);
        EXPECT_EQ(QHair_GetWorkImage(c)->ppu8Plane[0], s.in.px.data());
        QHair_Release(&c);
    }
}

// Drawn hair lands on the drawn fixture's hair; the model's own contour
// draws nothing.
double DrawOverlap(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                   const std::vector<uint8_t>& hair, int px)
{
    // Result: the share of changed pixels that lie on marked hair. It shows that what was drawn
    // landed in the right place, not that the whole hair was covered.
    int64_t changed = 0, onHair = 0;
    for (size_t i = 0; i < hair.size(); ++i) {
        bool diff = false;
        for (int k = 0; k < px; ++k) diff = diff || before[i * px + k] != after[i * px + k];
        if (!diff) continue;
        ++changed;
        onHair += hair[i] != 0;
    }
    // If nothing was drawn the result is 0, which avoids a division by zero and fails the callers'
    // 0.8 limit.
    return changed ? (double)onHair / (double)changed : 0.0;
}

TEST(HairDraw, SyntheticHeadAndNothingForOwnContour)
{
    Head head;
    std::vector<uint8_t> photo = testimg::ToYuyv(head.rgb);
    QSVL_OFFSCREEN ph = PhotoOf(photo, head.w, head.h, QSVL_PAF_YUYV);
    Placed pl(ph, head.f, QSVL_PAF_YUYV);
    ASSERT_EQ(pl.rc, QHAIR_OK);
    HairSetup& s = pl.s;
    QHAIR_CONTEXT*& c = pl.c;
    std::vector<QPOINT>& contour = pl.contour;
    EXPECT_EQ(QHair_GetRoll(c), 0);
    // Red makes drawn pixels differ from the near-black hair of the head. The overlap counts
    // changed bytes, so dark hair drawn on dark hair could go unnoticed.
    ASSERT_EQ(QHair_Recolor(c, 0x0000FF), QHAIR_OK);
    std::vector<uint8_t> outPx(photo.size(), 0);
    QSVL_OFFSCREEN out = PhotoOf(outPx, head.w, head.h, QSVL_PAF_YUYV);
    ASSERT_EQ(QHair_AdjustFull(c, &out, nullptr, contour.data()), QHAIR_OK);
    const double overlap = DrawOverlap(photo, outPx, head.hair, 2);
    EXPECT_GE(overlap, 0.8) << overlap;
    testimg::Rgb sheet = testimg::FromYuyv(outPx, head.w, head.h);
    EXPECT_TRUE(enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/hair_synthetic.png", sheet));
    // The model's own contour moves nothing: out is the photo.
    ASSERT_EQ(QHair_AdjustFull(c, &out, nullptr, s.in.contour.data()), QHAIR_OK);
    EXPECT_EQ(outPx, photo);
    // An output of another size is refused.
    QSVL_OFFSCREEN small = out;
    // Two less, not one, keeps the width even as 4:2:2 requires, so only the size mismatch can be
    // the reason.
    small.i32Width -= 2;
    EXPECT_EQ(QHair_AdjustFull(c, &small, nullptr, contour.data()), QHAIR_BAD_ARG);
    QHair_Release(&c);
}

// Proper crossings between non-adjacent edges of the open chain first..last.
int Crossings(const QPOINT* p, int first, int last)
{
    // Sign of the cross product: which side of the line a to b the point c is on, or 0 when it
    // lies on the line. The products are formed in 64 bits so that large coordinates cannot
    // overflow.
    auto side = [](QPOINT a, QPOINT b, QPOINT c) {
        const int64_t v = (int64_t)(b.x - a.x) * (c.y - a.y) - (int64_t)(b.y - a.y) * (c.x - a.x);
        return v > 0 ? 1 : (v < 0 ? -1 : 0);
    };
    int n = 0;
    for (int i = first; i < last; ++i)
        for (int j = i + 2; j < last; ++j) {
            const QPOINT a = p[i], b = p[i + 1], c = p[j], d = p[j + 1];
            // Two edges cross properly when each has its end points on opposite sides of the
            // other. For (0,0)-(2,2) and (0,2)-(2,0) the sides are 1 and -1, so it counts. An end
            // point that merely touches gives 0 and does not. Starting j at i + 2 leaves out
            // neighbours, which share a point.
            if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) ++n;
        }
    return n;
}

TEST(HairDrag, StepLimitTailAndReach)
{
    Head head;
    std::vector<uint8_t> photo = testimg::ToYuyv(head.rgb);
    QSVL_OFFSCREEN ph = PhotoOf(photo, head.w, head.h, QSVL_PAF_YUYV);
    Placed pl(ph, head.f, QSVL_PAF_YUYV);
    ASSERT_EQ(pl.rc, QHAIR_OK);
    HairSetup& s = pl.s;
    QHAIR_CONTEXT*& c = pl.c;
    std::vector<QPOINT>& contour = pl.contour;
    std::vector<QPOINT> drag(100);
    const int N = (int)s.in.contour.size();
    const QPOINT* p = s.pts.data();
    const double d = std::sqrt((double)(p[51].x - p[45].x) * (p[51].x - p[45].x) +
                               (double)(p[51].y - p[45].y) * (p[51].y - p[45].y));
    // The most a picked point may move in one call, scaled by the distance between points 45 and
    // 51 but never below 8. A distance of 78 gives 5 and is raised to 8; a distance of 156 gives
    // 10.
    const int step = std::max(8, (int)(std::trunc(d) / 15.6));
    // A squared distance, to be compared with dx * dx + dy * dy without a root. For d = 100 it is
    // 16000, which allows about 126 pixels.
    const int64_t reach = (int64_t)(1.6 * std::trunc(d) * std::trunc(d));
    // Mode 0 and a continuation without a start are refused.
    QPOINT from = contour[30], to = {from.x + 100, from.y};
    EXPECT_EQ(QHair_DragControlPoints(c, &from, &to, drag.data(), N, 0), QHAIR_BAD_ARG);
    // A drag of 100 pixels moves the picked point by at most one step.
    ASSERT_EQ(QHair_DragControlPoints(c, &from, &to, drag.data(), N, 1), QHAIR_OK);
    EXPECT_LE(std::abs(drag[30].x - contour[30].x), step);
    // A tail point does not move and nothing else does either.
    std::vector<QPOINT> before(c->current, c->current + N);
    // Taken from the current points, not the placed contour, because the drag above may have moved
    // neighbours too.
    QPOINT tail = c->current[N - 2], tailTo = {tail.x + 5, tail.y + 5};
    ASSERT_EQ(QHair_DragControlPoints(c, &tail, &tailTo, drag.data(), N, 1), QHAIR_OK);
    EXPECT_EQ(std::memcmp(before.data(), drag.data(), sizeof(QPOINT) * N), 0);
    // Seeded random gestures: every point stays within reach of its placed
    // position, and chain 2 gains no crossing of itself.
    const int placedCrossings = Crossings(c->fitted, s.in.m.a + 1, s.in.m.b);
    // A fixed seed, and plain remainders instead of library distributions, whose results differ
    // between implementations, make the gestures repeat exactly. The braces below fix the order in
    // which x and y draw their numbers.
    std::mt19937 rng(11);
    for (int g = 0; g < 30; ++g) {
        // Picks from 0 to b, the first two chains, since tail points do not move.
        const int k = (int)(rng() % (uint32_t)(s.in.m.b + 1));
        QPOINT f = c->current[k];
        for (int st = 0; st < 6; ++st) {
            QPOINT t = {f.x + (int)(rng() % 41) - 20, f.y + (int)(rng() % 41) - 20};
            // Mode 1 begins a gesture and mode 2 continues it. The next step starts from the
            // position asked for, as a finger would, even when the step limit held the point back.
            ASSERT_EQ(QHair_DragControlPoints(c, &f, &t, drag.data(), N, st == 0 ? 1 : 2), QHAIR_OK);
            f = t;
        }
        for (int i = 0; i < N; ++i) {
            // Measured from the placed position and not from the gesture's start, so many small
            // drags cannot add up to a point far away.
            const int64_t dx = c->current[i].x - c->fitted[i].x, dy = c->current[i].y - c->fitted[i].y;
            ASSERT_LE(dx * dx + dy * dy, reach) << g << " " << i;
        }
        EXPECT_LE(Crossings(c->current, s.in.m.a + 1, s.in.m.b), placedCrossings) << g;
    }
    std::vector<uint8_t> outPx(photo.size());
    QSVL_OFFSCREEN out = PhotoOf(outPx, head.w, head.h, QSVL_PAF_YUYV);
    QPOINT f2 = c->current[25], t2 = {f2.x - 6, f2.y - 6};
    EXPECT_EQ(QHair_AdjustFromTo(c, &out, &f2, &t2, drag.data(), 0, 1), QHAIR_OK);
    QHair_Release(&c);
}

// The astronaut photo, upright and turned about her face: hair drawn
// (recoloured red) lies mostly on her hair, drawn by hand as an outline.
const std::vector<testimg::FP> kAstronautHair = {
    {168, 150}, {160, 110}, {158, 75},  {170, 45}, {195, 25}, {228, 18}, {262, 24}, {290, 45},  {302, 80}, {298, 118},
    {285, 150}, {272, 140}, {270, 100}, {262, 82}, {240, 78}, {215, 80}, {195, 84}, {183, 100}, {181, 140}};

// The photo turned by `deg` about (cx, cy) (bilinear, edges repeated).
testimg::Rgb Turned(const testimg::Rgb& src, double deg, double cx, double cy)
{
    testimg::Rgb out = src;
    // The angle is negated because the loop goes from output to source: turning the picture by deg
    // means looking up each output pixel at its position turned back by deg. That way no output
    // pixel is left unfilled.
    const double a = -deg * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            const double sx = cx + (x - cx) * c - (y - cy) * s, sy = cy + (x - cx) * s + (y - cy) * c;
            // Stops one short of the last column and row, so that ix + 1 and iy + 1 stay inside.
            // Together with the limited fractions this repeats the edge: at sx = -3 the column is
            // 0 and the fraction 0.
            const int ix = std::clamp((int)std::floor(sx), 0, src.w - 2),
                      iy = std::clamp((int)std::floor(sy), 0, src.h - 2);
            const double fx = std::clamp(sx - ix, 0.0, 1.0), fy = std::clamp(sy - iy, 0.0, 1.0);
            for (int k = 0; k < 3; ++k) {
                const double v = (1 - fy) * ((1 - fx) * src.at(ix, iy)[k] + fx * src.at(ix + 1, iy)[k]) +
                                 fy * ((1 - fx) * src.at(ix, iy + 1)[k] + fx * src.at(ix + 1, iy + 1)[k]);
                out.at(x, y)[k] = (uint8_t)std::lround(v);
            }
        }
    return out;
}

TEST(HairDraw, AstronautPhoto)
{
    const testimg::Rgb original = enginetest::LoadSkimagePhoto("astronaut.png");
    if (original.empty()) GTEST_SKIP() << "python3-skimage photos not installed";
    const double cx = 225, cy = 110;
    for (double deg : {0.0, 12.0, -15.0}) {
        // The upright case uses the photo itself, so it is free of resampling blur.
        const testimg::Rgb photoRgb = deg == 0.0 ? original : Turned(original, deg, cx, cy);
        const double a = deg * 3.14159265358979 / 180, c = std::cos(a), sn = std::sin(a);
        // Turns a point forward by deg about the centre that Turned uses. Landmarks and hair
        // outline both go through it and therefore stay on the same spots of the turned picture.
        auto turn = [&](double x, double y) {
            return testimg::FP{cx + (x - cx) * c - (y - cy) * sn, cy + (x - cx) * sn + (y - cy) * c};
        };
        face::Face f = face::Astronaut();
        for (auto& p : f.pts) {
            const testimg::FP q = turn(p.x, p.y);
            p = QPOINT{(int)std::lround(q.x), (int)std::lround(q.y)};
        }
        std::vector<testimg::FP> hairPoly;
        for (auto p : kAstronautHair) hairPoly.push_back(turn(p.x, p.y));
        std::vector<uint8_t> photo = testimg::ToYuyv(const_cast<testimg::Rgb&>(photoRgb));
        QSVL_OFFSCREEN ph = PhotoOf(photo, photoRgb.w, photoRgb.h, QSVL_PAF_YUYV);
        Placed pl(ph, f, QSVL_PAF_YUYV);
        ASSERT_EQ(pl.rc, QHAIR_OK);
        QHAIR_CONTEXT*& ctx = pl.c;
        std::vector<QPOINT>& contour = pl.contour;
        ASSERT_EQ(QHair_Recolor(ctx, 0x0000FF), QHAIR_OK);
        std::vector<uint8_t> outPx(photo.size());
        QSVL_OFFSCREEN out = PhotoOf(outPx, photoRgb.w, photoRgb.h, QSVL_PAF_YUYV);
        ASSERT_EQ(QHair_AdjustFull(ctx, &out, nullptr, contour.data()), QHAIR_OK);
        std::vector<uint8_t> hair((size_t)photoRgb.w * photoRgb.h, 0);
        // Tests pixel centres, half a pixel in from the corner, against the turned outline to get
        // the expected hair area.
        for (int y = 0; y < photoRgb.h; ++y)
            for (int x = 0; x < photoRgb.w; ++x)
                hair[(size_t)y * photoRgb.w + x] = testimg::InPolygon(hairPoly, x + 0.5, y + 0.5);
        const double overlap = DrawOverlap(photo, outPx, hair, 2);
        std::printf("astronaut turned %+.0f: hair overlap %.3f\n", deg, overlap);
        EXPECT_GE(overlap, 0.8) << deg;
        if (deg == 0.0) {
            // A sheet of the head with the hair in its own colours and three
            // chooser colours, for people to look at.
            const int32_t keys[4] = {QHAIR_NO_RECOLOUR, 0x0000FF, 0x375A7D, 0xABC4CD};
            const int x0 = 120, y0 = 0, cw = 220, ch = 200;
            testimg::Rgb sheet = rtest::Plain(cw * 4, ch, 0);
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(QHair_Recolor(ctx, keys[k]), QHAIR_OK);
                // Recolouring only prepares the hair's pixels; the draw puts them on the photo. It
                // starts from the photo again, so the four colours do not mix in the shared
                // output.
                ASSERT_EQ(QHair_AdjustFull(ctx, &out, nullptr, contour.data()), QHAIR_OK);
                testimg::Rgb rgb = testimg::FromYuyv(outPx, photoRgb.w, photoRgb.h);
                // Copies the 220 x 200 region from column 120 at the top of the photo into panel
                // k, which begins at column 220 * k.
                for (int y = 0; y < ch; ++y)
                    for (int x = 0; x < cw; ++x) std::memcpy(sheet.at(k * cw + x, y), rgb.at(x0 + x, y0 + y), 3);
            }
            EXPECT_TRUE(enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/hair_astronaut_colours.png", sheet));
        } else {
            // The turned results get a file each, named by the whole degrees, so the two angles do
            // not overwrite one another.
            EXPECT_TRUE(enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/hair_astronaut_turned" +
                                                 std::to_string((int)deg) + ".png",
                                             testimg::FromYuyv(outPx, photoRgb.w, photoRgb.h)));
        }
        QHair_Release(&ctx);
    }
}

}  // namespace
