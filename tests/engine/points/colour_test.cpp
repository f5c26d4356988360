// The outline's colour checks on drawn working images: the contour moved onto
// the face's silhouette, an eye's lid told from a glasses frame's bar (and
// an eye searched lower than a bar kept on a lid of its own), a
// mouth and its lower lip taken off an open smile's teeth, a closed lower lip
// taken off the chin's shade, an open one off the skin under it, a lower lip
// under an opening as red as the lips raised, an outer lower lip moved onto
// the lip's edge, an outer upper lip moved off the lit skin onto the lip's
// edge, an open smile fitted half closed across its teeth opened to the lower
// lip under them, an open smile's mouth fitted narrow widened to its corners, an eye's outer
// corner taken out of an iris turned into it, a squint's upper lid taken off
// the lid's skin onto its lash line, an outer corner fitted under the
// opening raised towards its lash line, and a brow taken off a frame's bar
// onto the brow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "points/internal/qfp_stage.h"
#include "qsvl_types.h"

namespace {

constexpr int kW = 400, kH = 400;

struct Yuv {
    uint8_t y, cb, cr;
};
constexpr Yuv kSkin{170, 110, 150}, kWall{90, 150, 115}, kLid{40, 125, 135}, kSkinLike{160, 112, 148};

// A packed working image painted pixel by pixel (chroma of each pair from its left pixel).
struct Work {
    std::vector<uint8_t> bytes = std::vector<uint8_t>((size_t)kW * 2 * kH);
    QFP_CROPIMAGE image{QSVL_PAF_YUYV, bytes.data(), kW, kH, 2 * kW};
    void paint(const std::function<Yuv(int, int)>& colour)
    {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Yuv c = colour(x, y);
                uint8_t* p = bytes.data() + (size_t)y * 2 * kW;
                p[2 * x] = c.y;
                if ((x & 1) == 0) p[2 * x + 1] = c.cb, p[2 * x + 3] = c.cr;
            }
    }
};

// A face: an oval of skin (centre (200, 200), half-axes 100 and 130), its eyes
// 100 pixels apart at y 160, nose wings and mouth corners inside it.
constexpr double kCx = 200, kCy = 200, kRx = 100, kRy = 130;

bool inFace(int x, int y)
{
    const double u = (x - kCx) / kRx, v = (y - kCy) / kRy;
    return u * u + v * v <= 1;
}

// The contour's 19 points on the oval scaled by s, from the eyes' height on
// the image-left side round the chin to the image-right side.
void contourOn(int32_t p[95][2], double s)
{
    // angles from +x with y down: the image-left end at the eyes' height, the chin at pi / 2
    const double a0 = std::asin((160 - kCy) / kRy), from = M_PI - a0, to = a0;
    for (int k = 0; k <= 18; ++k) {
        const double a = from + k * (to - from) / 18;
        p[k][0] = (int32_t)std::lround(kCx + s * kRx * std::cos(a));
        p[k][1] = (int32_t)std::lround(kCy + s * kRy * std::sin(a));
    }
}

void innerPoints(int32_t p[95][2])
{
    for (int i = 0; i < 12; ++i) {  // eyes: 12 points round each centre
        const double a = 2 * M_PI * i / 12;
        p[39 + i][0] = (int32_t)std::lround(150 - 15 * std::cos(a)),
               p[39 + i][1] = (int32_t)std::lround(160 - 5 * std::sin(a));
        p[51 + i][0] = (int32_t)std::lround(250 - 15 * std::cos(a)),
               p[51 + i][1] = (int32_t)std::lround(160 - 5 * std::sin(a));
    }
    p[66][0] = 185, p[66][1] = 215, p[71][0] = 215, p[71][1] = 215;  // nose wings
    p[75][0] = 170, p[75][1] = 255, p[81][0] = 230, p[81][1] = 255;  // mouth corners
}

double contourOff(const int32_t p[95][2], double outside = 0)
{
    // the mean distance of points 1..17 from outside pixels past the oval, in pixels
    double e = 0;
    for (int k = 1; k <= 17; ++k) {
        const double u = (p[k][0] - kCx) / kRx, v = (p[k][1] - kCy) / kRy, r = std::hypot(u, v);
        e += std::fabs((r - 1) * std::hypot(kRx * u / r, kRy * v / r) - outside);
    }
    return e / 17;
}

TEST(JawToSilhouette, ContourMovesOntoTheSkinsEdge)
{
    Work w;
    w.paint([](int x, int y) { return inFace(x, y) ? kSkin : kWall; });
    for (double s : {0.9, 1.0, 1.1}) {  // inside the face, on its edge, outside it
        int32_t p[95][2] = {};
        innerPoints(p);
        contourOn(p, s);
        const double before = contourOff(p);
        EXPECT_GT(QFP_JawToSilhouette(&w.image, p), 0) << s;
        // the eyes lie 100 pixels apart: the points go that share of it past the edge
        EXPECT_LT(contourOff(p, QFP_JAW_OUTSIDE * 100), 2.0) << "scale " << s << ", before " << before;
    }
}

TEST(JawToSilhouette, NothingMovesWithoutAnEdgeOrOnOtherImages)
{
    // a neck or a background of the skin's own colour: no edge to go to
    Work w;
    w.paint([](int x, int y) { return inFace(x, y) ? kSkin : kSkinLike; });
    int32_t p[95][2] = {}, q[95][2];
    innerPoints(p);
    contourOn(p, 0.9);
    memcpy(q, p, sizeof(q));
    EXPECT_EQ(QFP_JawToSilhouette(&w.image, p), 0);
    EXPECT_EQ(memcmp(p, q, sizeof(q)), 0);
    // no image, another format, or eyes on top of each other: nothing done
    EXPECT_EQ(QFP_JawToSilhouette(nullptr, p), 0);
    QFP_CROPIMAGE other = w.image;
    other.u32Format = QSVL_PAF_I420;
    EXPECT_EQ(QFP_JawToSilhouette(&other, p), 0);
    for (int i = 51; i <= 62; ++i) p[i][0] = p[i - 12][0], p[i][1] = p[i - 12][1];
    EXPECT_EQ(QFP_JawToSilhouette(&w.image, p), 0);
    EXPECT_EQ(memcmp(p + 19, q + 19, sizeof(int32_t) * 2 * 20), 0);
}

// Skin with the image-left eye (corners (135, 160) and (165, 160)) drawn as a
// dark lid line, and optionally a frame's dark bar along the lid from far
// past one corner to far past the other.
TEST(EyeUnderFrame, TellsAFramesBarFromALid)
{
    int32_t p[95][2] = {};
    innerPoints(p);
    // the lid's points: corners at 39 and 45, upper lid 40..44 two pixels above the corners' line
    for (int i = 0; i < 7; ++i) p[39 + i][0] = 135 + 5 * i, p[39 + i][1] = i == 0 || i == 6 ? 160 : 157;
    for (int i = 1; i < 6; ++i) p[45 + i][0] = 165 - 5 * i, p[45 + i][1] = 163;
    struct Case {
        const char* what;
        bool bar;
        bool barIsLight;
        float atLeast, below;
    };
    const Case cases[] = {
        {"a lid alone", false, false, 0.0f, 0.5f},
        {"a dark bar along the lid past both corners", true, false, 0.75f, 2.0f},
        {"a bar as light as the skin", true, true, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            const bool lid = x >= 135 && x <= 165 && y >= 155 && y <= 158;
            const bool bar = c.bar && x >= 105 && x <= 195 && y >= 154 && y <= 158;
            if (bar) return c.barIsLight ? kSkin : kLid;
            return lid ? kLid : kSkin;
        });
        const float f = QFP_EyeUnderFrame(&w.image, p, 39);
        EXPECT_GE(f, c.atLeast) << c.what;
        EXPECT_LT(f, c.below) << c.what;
    }
    Work w;
    w.paint([](int, int) { return kSkin; });
    EXPECT_EQ(QFP_EyeUnderFrame(&w.image, p, 39), 0.0f);  // no dark line along the lid
    EXPECT_EQ(QFP_EyeUnderFrame(&w.image, p, 40), 0.0f);  // not an eye's first point
    EXPECT_EQ(QFP_EyeUnderFrame(nullptr, p, 39), 0.0f);
}

// The image-left eye fitted onto a frame's bar and searched once more lower
// down (corners at y 172, 0.12 eye distances under the bar): what lies there
// decides whether the lowered eye may win on a small gain. The trained eye
// search scores a bar's edge about as high as a lid, so a lowered eye on a lid
// of its own (a dark line that ends at its corners) is kept when it scores
// more at all; on another dark line that runs on past its corners (a lens's
// lower rim) or on bare skin it needs the clear margin.
TEST(LoweredEyeKept, ALidBelowTheBarWinsOnAnyGainAnotherBarOrSkinOnlyOnAClearOne)
{
    int32_t p[95][2] = {};
    innerPoints(p);
    for (int i = 0; i < 7; ++i) p[39 + i][0] = 135 + 5 * i, p[39 + i][1] = i == 0 || i == 6 ? 172 : 169;
    for (int i = 1; i < 6; ++i) p[45 + i][0] = 165 - 5 * i, p[45 + i][1] = 175;
    enum Below { kALid, kARim, kSkinOnly };
    struct Case {
        const char* what;
        Below below;
        int32_t before, after;
        bool kept;
    };
    const Case cases[] = {
        {"a lid, a little more", kALid, 40000, 41000, true},
        {"a lid, the same", kALid, 40000, 40000, false},
        {"a lid, less", kALid, 40000, 39000, false},
        {"a lid, a little more but unsure", kALid, 30000, 31000, false},
        {"a rim running on, a little more", kARim, 40000, 41000, false},
        {"a rim running on, clearly more", kARim, 40000, 43001, true},
        {"bare skin, a little more", kSkinOnly, 40000, 41000, false},
        {"bare skin, clearly more", kSkinOnly, 40000, 43001, true},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            if (x >= 105 && x <= 195 && y >= 154 && y <= 158) return kLid;  // the frame's bar the eye was fitted on
            const bool lid = c.below == kALid && x >= 135 && x <= 165 && y >= 167 && y <= 170;
            const bool rim = c.below == kARim && x >= 105 && x <= 195 && y >= 167 && y <= 170;
            return lid || rim ? kLid : kSkin;
        });
        EXPECT_EQ(QFP_LoweredEyeKept(&w.image, p, 39, c.before, c.after), c.kept ? 1 : 0) << c.what;
    }
    EXPECT_EQ(QFP_LoweredEyeKept(nullptr, p, 39, 40000, 41000), 0);
    EXPECT_EQ(QFP_LoweredEyeKept(nullptr, p, 39, 40000, 43001), 1);  // the clear margin needs no image
}

// A mouth under eyes 100 pixels apart at y 160 (innerPoints), drawn as bands
// of colour across the face (y from, to, colour); the fitted mouth is a
// 20-point outline whose upper lip's outer middle lies at `upper` and whose
// lower lip's at `lower`, 60 pixels wide.
struct Band {
    int from, to;
    Yuv colour;
};
constexpr Yuv kLip{120, 115, 178}, kTeeth{225, 128, 132}, kPaleSkin{200, 118, 140};
// a small, strongly compressed face: the lip barely redder than the skin
// (kSkin), the teeth barely less red but far brighter; a bright band barely
// less red than the skin next to a lip as red as lipstick
constexpr Yuv kWashedLip{130, 112, 158}, kWashedTeeth{215, 114, 147}, kBrightSkin{200, 112, 148};
// the shade under a closed lower lip (the skin darker), a grey beard
constexpr Yuv kShade{110, 112, 146}, kBeard{150, 126, 129};

void mouthAt(int32_t p[95][2], int upper, int lower)
{
    innerPoints(p);
    for (int i = 0; i < 20; ++i) p[75 + i][0] = 170 + 3 * i, p[75 + i][1] = (upper + lower) / 2;
    p[78][0] = 200, p[78][1] = upper;
    p[84][0] = 200, p[84][1] = lower;
}

// The same mouth with its outer corners at x 170 and 230 and the inner ones
// at 176 and 224, all at the same height.
void mouthWithCornersAt(int32_t p[95][2], int upper, int lower)
{
    mouthAt(p, upper, lower);
    p[75][0] = 170, p[81][0] = 230;
    p[87][0] = 176, p[91][0] = 224;
}

// Only the outer lower lip's points moved, straight up, those beside its
// middle (84) by no more than it.
void expectOuterLowerLipRaised(const int32_t p[95][2], const int32_t q[95][2], const char* what)
{
    for (int i = 0; i < 95; ++i) {
        EXPECT_EQ(p[i][0], q[i][0]) << what << ", point " << i;
        const bool outerLower = i >= 82 && i <= 86;
        if (!outerLower) {
            EXPECT_EQ(p[i][1], q[i][1]) << what << ", point " << i;
        } else if (i != 84) {
            EXPECT_LE(q[i][1] - p[i][1], q[84][1] - p[84][1]) << what << ", point " << i;
        }
    }
}

// Paints the bands across the face on skin.
void paintBands(Work& w, const std::vector<Band>& bands)
{
    w.paint([&](int, int y) {
        for (const Band& b : bands)
            if (y >= b.from && y < b.to) return b.colour;
        return kSkin;
    });
}

TEST(LiftMouthOffTeeth, MovesAMouthOnTheTeethUpAndLeavesOthers)
{
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int upper, lower;
        int minLift, maxLift;  // pixels
    };
    const Case cases[] = {
        // the upper lip 250-262, the teeth 262-275, the lower lip 275-292;
        // the fit took the teeth for skin and the lower lip for the upper
        {"an open smile, upper lip on the teeth's lower edge",
         {{250, 262, kLip}, {262, 275, kTeeth}, {275, 292, kLip}},
         275,
         300,
         10,
         20},
        {"the same smile fitted right", {{250, 262, kLip}, {262, 275, kTeeth}, {275, 292, kLip}}, 250, 292, 0, 0},
        {"a closed mouth fitted right", {{250, 265, kLip}, {265, 282, kLip}}, 250, 282, 0, 0},
        {"an open smile in washed-out colours, upper lip on the teeth's lower edge",
         {{250, 262, kWashedLip}, {262, 275, kWashedTeeth}, {275, 292, kWashedLip}},
         275,
         300,
         10,
         20},
        {"a red lip above a bright band of skin barely less red",
         {{250, 262, kLip}, {262, 275, kBrightSkin}},
         275,
         292,
         0,
         0},
        // a pale skin under a red shadow of the nose: the mouth would go too near the eyes
        {"a closed mouth under pale skin and a red shadow",
         {{215, 228, kLip}, {228, 244, kPaleSkin}, {244, 258, kLip}, {258, 272, kLip}},
         244,
         272,
         0,
         0},
    };
    for (const Case& c : cases) {
        Work w;
        paintBands(w, c.bands);
        int32_t p[95][2] = {}, q[95][2];
        mouthAt(p, c.upper, c.lower);
        memcpy(q, p, sizeof(q));
        const float lift = QFP_LiftMouthOffTeeth(&w.image, p);
        EXPECT_GE(lift, (float)c.minLift) << c.what;
        EXPECT_LE(lift, (float)c.maxLift) << c.what;
        for (int i = 0; i < 95; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i;  // straight up: no point moves sideways
            EXPECT_EQ(p[i][1], i < 75 ? q[i][1] : q[i][1] - (int32_t)std::lround(lift)) << c.what << ", point " << i;
        }
    }
    // a grey image or none: nothing to read
    Work w;
    w.paint([](int, int y) { return y >= 262 && y < 275 ? kTeeth : y >= 250 && y < 292 ? kLip : kSkin; });
    int32_t p[95][2] = {};
    mouthAt(p, 275, 300);
    QFP_CROPIMAGE grey = w.image;
    grey.u32Format = QSVL_PAF_GRAY;
    EXPECT_EQ(QFP_LiftMouthOffTeeth(&grey, p), 0.0f);
    EXPECT_EQ(QFP_LiftMouthOffTeeth(nullptr, p), 0.0f);
    EXPECT_EQ(p[78][1], 275);
}

// The lower lip: an open smile (upper lip 250-262, teeth 262-275, lower lip
// 275-292) whose fitted lower lip lies on the teeth, its outer edge on their
// lower edge, goes down: the outer edge into the red band's lower part, the
// inner edge to where the band starts; the corners, the upper lip and every
// point's place across stay. Fitted right, closed, or without teeth above
// the edge, nothing moves.
TEST(DropLowerLipOffTeeth, MovesALowerLipOnTheTeethDownAndLeavesOthers)
{
    const std::vector<Band> smile = {{250, 262, kLip}, {262, 275, kTeeth}, {275, 292, kLip}};
    const std::vector<Band> washed = {{250, 262, kWashedLip}, {262, 275, kWashedTeeth}, {275, 292, kWashedLip}};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int lower;               // the fitted lower lip's outer middle
        int outerMin, outerMax;  // where it ends up
        int innerMin, innerMax;  // the inner lower lip's middle (fitted halfway between the outer middles)
    };
    const Case cases[] = {
        {"an open smile, lower lip on the teeth's lower edge", smile, 275, 285, 294, 272, 279},
        {"an open smile in washed-out colours, lower lip on the teeth's lower edge", washed, 275, 285, 294, 272, 279},
        {"the same smile fitted right", smile, 292, 292, 292, 271, 271},
        {"a closed mouth fitted right", {{250, 265, kLip}, {265, 282, kLip}}, 282, 282, 282, 266, 266},
        {"a lower edge on a bright band of skin over a red one",
         {{250, 262, kLip}, {262, 275, kBrightSkin}, {275, 292, kLip}},
         275,
         275,
         275,
         262,
         262},
    };
    for (const Case& c : cases) {
        Work w;
        paintBands(w, c.bands);
        int32_t p[95][2] = {}, q[95][2];
        mouthWithCornersAt(p, 250, c.lower);
        memcpy(q, p, sizeof(q));
        const float down = QFP_DropLowerLipOffTeeth(&w.image, p);
        EXPECT_EQ(down > 0, c.outerMax > c.lower) << c.what;
        EXPECT_GE(p[84][1], c.outerMin) << c.what;
        EXPECT_LE(p[84][1], c.outerMax) << c.what;
        EXPECT_GE(p[93][1], c.innerMin) << c.what;
        EXPECT_LE(p[93][1], c.innerMax) << c.what;
        for (int i = 0; i < 95; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i;  // straight down: no point moves sideways
            const bool lower = (i >= 82 && i <= 86) || (i >= 92 && i <= 94);
            if (!lower) {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i;
            }
            // the lower lip's points nearer the corners move less than its middle
            if (lower && i != 84 && i != 93) {
                EXPECT_LE(p[i][1] - q[i][1], (i < 90 ? p[84][1] - q[84][1] : p[93][1] - q[93][1]))
                    << c.what << ", point " << i;
            }
        }
    }
    // a grey image or none: nothing to read
    Work w;
    paintBands(w, smile);
    int32_t p[95][2] = {};
    mouthAt(p, 250, 275);
    QFP_CROPIMAGE grey = w.image;
    grey.u32Format = QSVL_PAF_GRAY;
    EXPECT_EQ(QFP_DropLowerLipOffTeeth(&grey, p), 0.0f);
    EXPECT_EQ(QFP_DropLowerLipOffTeeth(nullptr, p), 0.0f);
    EXPECT_EQ(p[84][1], 275);
}

// A closed mouth (upper lip 250-265, lower lip 265-282) whose fitted lower lip
// reaches down onto the chin's shade or a grey beard goes up to where its red
// band ends; its corners, the upper and inner lips and every point's place
// across stay, the points beside the middle move less; it keeps a lip's
// thickness under the inner lip. Fitted right, a little low, or a lip without
// red, nothing moves.
TEST(RaiseLowerLipOffChin, MovesALowerLipOnTheChinUpAndLeavesOthers)
{
    const std::vector<Band> closed = {{250, 265, kLip}, {265, 282, kLip}};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int lower, inner;        // the fitted lower lip's outer and inner middles
        int outerMin, outerMax;  // where the outer one ends up
    };
    const Case cases[] = {
        {"a closed mouth, lower lip on the chin's shade", {{250, 282, kLip}, {282, 300, kShade}}, 298, 265, 280, 286},
        {"a closed mouth, lower lip on a grey beard", {{250, 282, kLip}, {282, 340, kBeard}}, 298, 265, 280, 286},
        {"the same mouth fitted right", closed, 282, 265, 282, 282},
        {"a lower edge a little low", closed, 285, 265, 285, 285},
        {"a lip as little red as the skin", {{250, 282, kSkinLike}, {282, 300, kShade}}, 298, 265, 298, 298},
        // the inner lip fitted low: the lip keeps 0.08 eye distances under it
        {"a lower lip on the chin's shade under a low inner lip",
         {{250, 282, kLip}, {282, 300, kShade}},
         298,
         275,
         283,
         283},
    };
    for (const Case& c : cases) {
        Work w;
        paintBands(w, c.bands);
        int32_t p[95][2] = {}, q[95][2];
        mouthWithCornersAt(p, 250, c.lower);
        p[92][1] = p[93][1] = p[94][1] = c.inner;
        memcpy(q, p, sizeof(q));
        const float up = QFP_RaiseLowerLipOffChin(&w.image, p);
        EXPECT_EQ(up > 0, c.outerMax < c.lower) << c.what;
        EXPECT_GE(p[84][1], c.outerMin) << c.what;
        EXPECT_LE(p[84][1], c.outerMax) << c.what;
        expectOuterLowerLipRaised(p, q, c.what);
    }
    // a grey image or none: nothing to read
    Work w;
    w.paint([](int, int y) { return y >= 250 && y < 282 ? kLip : y < 300 ? kShade : kSkin; });
    int32_t p[95][2] = {};
    mouthAt(p, 250, 298);
    p[93][1] = 265;
    QFP_CROPIMAGE grey = w.image;
    grey.u32Format = QSVL_PAF_GRAY;
    EXPECT_EQ(QFP_RaiseLowerLipOffChin(&grey, p), 0.0f);
    EXPECT_EQ(QFP_RaiseLowerLipOffChin(nullptr, p), 0.0f);
    EXPECT_EQ(p[84][1], 298);
}

// An open smile (upper lip 250-262, teeth 262-270, a pale pink lower lip
// 270-292) whose fitted lower lip reaches down onto the skin under it, a band
// as red as the lip but of the skin's hue (the chin's skin kSkin from 300),
// goes up past the lip band's end to twice its distance from the fitted edge
// (the outline averages this look's lip with the first look's); the closed
// mouth's raise, reading redness alone, takes that skin for lip and leaves
// it. A glossy lip's paler lower half (the lip's hue) stays lip; a thin lip
// keeps 0.08 eye distances under the inner lip; fitted right, a pixel low, a
// closed mouth, skin of the lip's hue under it, or the skin's hue under the
// middle alone: nothing moves.
constexpr Yuv kPaleLip{150, 118, 168}, kGlossLip{200, 121, 156}, kUnderLip{135, 106, 164},
    kUnderLipLipHue{135, 114, 165};

TEST(RaiseOpenLowerLipOffChin, MovesAnOpenLowerLipOnTheSkinUpAndLeavesOthers)
{
    const Band upper{250, 262, kLip}, teeth{262, 270, kTeeth}, lip{270, 292, kPaleLip}, under{292, 300, kUnderLip};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int lower, inner;        // the fitted lower lip's outer and inner middles
        int outerMin, outerMax;  // where the outer one ends up
        bool underMiddleOnly = false;
    };
    const Case cases[] = {
        {"an open lower lip on the skin under it", {upper, teeth, lip, under}, 298, 270, 281, 283},
        {"a glossy lower lip on the skin under it",
         {upper, teeth, {270, 284, kPaleLip}, {284, 292, kGlossLip}, under},
         298,
         270,
         281,
         283},
        {"a thin lower lip on the skin under it",
         {upper, {262, 285, kTeeth}, {285, 292, kPaleLip}, under},
         298,
         285,
         293,
         293},
        {"the same lip fitted right", {upper, teeth, lip, under}, 292, 270, 292, 292},
        {"a lower edge a pixel low", {upper, teeth, lip, under}, 293, 270, 293, 293},
        {"a closed mouth", {{250, 270, kLip}, lip, under}, 298, 270, 298, 298},
        {"skin of the lip's hue under it", {upper, teeth, lip, {292, 300, kUnderLipLipHue}}, 298, 270, 298, 298},
        {"the skin's hue under the middle alone", {upper, teeth, {270, 300, kPaleLip}}, 298, 270, 298, 298, true},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            if (c.underMiddleOnly && y >= 292 && y < 300 && x >= 193 && x <= 207) return kUnderLip;
            for (const Band& b : c.bands)
                if (y >= b.from && y < b.to) return b.colour;
            return kSkin;
        });
        int32_t p[95][2] = {}, q[95][2];
        mouthWithCornersAt(p, 250, c.lower);
        // the outer lower lip's points beside the middle at its height, the inner ones over them
        p[82][0] = 222, p[83][0] = 212, p[85][0] = 188, p[86][0] = 178;
        p[82][1] = p[83][1] = p[85][1] = p[86][1] = c.lower;
        p[92][0] = 212, p[93][0] = 200, p[94][0] = 188;
        p[92][1] = p[93][1] = p[94][1] = c.inner;
        memcpy(q, p, sizeof(q));
        if (!c.underMiddleOnly) {
            // redness alone finds the lip down to the fitted edge
            int32_t r[95][2];
            memcpy(r, p, sizeof(r));
            EXPECT_EQ(QFP_RaiseLowerLipOffChin(&w.image, r), 0.0f) << c.what;
        }
        const float up = QFP_RaiseOpenLowerLipOffChin(&w.image, p);
        EXPECT_EQ(up > 0, c.outerMax < c.lower) << c.what;
        EXPECT_GE(p[84][1], c.outerMin) << c.what;
        EXPECT_LE(p[84][1], c.outerMax) << c.what;
        expectOuterLowerLipRaised(p, q, c.what);
    }
    // a grey image or none: nothing to read
    Work w;
    paintBands(w, {{250, 262, kLip}, {262, 270, kTeeth}, {270, 292, kPaleLip}, {292, 300, kUnderLip}});
    int32_t p[95][2] = {};
    mouthWithCornersAt(p, 250, 298);
    p[92][1] = p[93][1] = p[94][1] = 270;
    QFP_CROPIMAGE grey = w.image;
    grey.u32Format = QSVL_PAF_GRAY;
    EXPECT_EQ(QFP_RaiseOpenLowerLipOffChin(&grey, p), 0.0f);
    EXPECT_EQ(QFP_RaiseOpenLowerLipOffChin(nullptr, p), 0.0f);
    EXPECT_EQ(p[84][1], 298);
}

// A mouth fitted open (inner lips' middles at 262 and 272, 0.1 eye distances
// apart) whose opening is as red as its lips: a closed mouth whose fitted
// lower lip (outer middle at 292) went down onto the shade under it has its
// lower lip, inner and outer, moved up by 0.8 of the opening (the second
// look's lip, which the outline averages with the first look's), the points
// beside the middles by their shares. Teeth or the mouth's dark in the
// opening, a mouth fitted closed, a lip no redder than the skin over it, or a
// photo without colour: nothing moves.
constexpr Yuv kMouthDark{45, 126, 140};

TEST(RaiseLowerLipOverRedOpening, RaisesTheLowerLipOfAClosedMouthFittedOpen)
{
    constexpr Yuv kGreyLip{120, 128, 128}, kGreyShade{110, 128, 128}, kGreySkin{170, 128, 128};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int innerLower;  // the fitted inner lower lip's middle (the inner upper one at 262)
        int raised;      // how far the lower lip's middles go up (pixels)
        Yuv skin = kSkin;
    };
    const Case cases[] = {
        {"a closed mouth fitted open, its lower lip on the shade", {{250, 282, kLip}, {282, 300, kShade}}, 272, 8},
        {"a closed mouth fitted open, its lower lip on a beard", {{250, 282, kLip}, {282, 340, kBeard}}, 272, 8},
        {"an open smile, teeth in the opening", {{250, 262, kLip}, {262, 272, kTeeth}, {272, 292, kLip}}, 272, 0},
        {"an open mouth, its dark in the opening",
         {{250, 262, kLip}, {262, 272, kMouthDark}, {272, 292, kLip}},
         272,
         0},
        {"a closed mouth fitted closed", {{250, 282, kLip}, {282, 300, kShade}}, 265, 0},
        {"a lip no redder than the skin", {{250, 282, kSkinLike}, {282, 300, kShade}}, 272, 0},
        {"a photo without colour", {{250, 282, kGreyLip}, {282, 300, kGreyShade}}, 272, 0, kGreySkin},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int, int y) {
            for (const Band& b : c.bands)
                if (y >= b.from && y < b.to) return b.colour;
            return c.skin;
        });
        int32_t p[95][2] = {}, q[95][2];
        mouthWithCornersAt(p, 250, 292);
        p[82][0] = 222, p[83][0] = 212, p[85][0] = 188, p[86][0] = 178;
        p[82][1] = p[83][1] = p[85][1] = p[86][1] = 292;
        p[88][0] = 188, p[89][0] = 200, p[90][0] = 212;
        p[88][1] = p[89][1] = p[90][1] = 262;
        p[92][0] = 212, p[93][0] = 200, p[94][0] = 188;
        p[92][1] = p[93][1] = p[94][1] = c.innerLower;
        memcpy(q, p, sizeof(q));
        const float up = QFP_RaiseLowerLipOverRedOpening(&w.image, p);
        EXPECT_NEAR(up, (float)c.raised, 0.01f) << c.what;
        EXPECT_EQ(q[84][1] - p[84][1], c.raised) << c.what;
        EXPECT_EQ(q[93][1] - p[93][1], c.raised) << c.what;
        for (int i = 0; i < 95; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i;
            const bool lower = (i >= 82 && i <= 86) || (i >= 92 && i <= 94);
            if (!lower) {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i;
            } else {
                // the points beside the middles go up, by no more than the middles
                EXPECT_LE(p[i][1], q[i][1]) << c.what << ", point " << i;
                EXPECT_LE(q[i][1] - p[i][1], c.raised) << c.what << ", point " << i;
                EXPECT_EQ(p[i][1]<q[i][1], c.raised> 0) << c.what << ", point " << i;
            }
        }
    }
    // a grey image or none: nothing to read
    Work w;
    paintBands(w, {{250, 282, kLip}, {282, 300, kShade}});
    int32_t p[95][2] = {};
    mouthWithCornersAt(p, 250, 292);
    p[89][0] = p[93][0] = 200, p[89][1] = 262, p[93][1] = 272;
    QFP_CROPIMAGE grey = w.image;
    grey.u32Format = QSVL_PAF_GRAY;
    EXPECT_EQ(QFP_RaiseLowerLipOverRedOpening(&grey, p), 0.0f);
    EXPECT_EQ(QFP_RaiseLowerLipOverRedOpening(nullptr, p), 0.0f);
    EXPECT_EQ(p[84][1], 292);
}

// The mouth's bands over `skin`; `askew`: the band ending at row 282 ends
// 10 rows lower on the image-right half.
void paintLowerLip(Work& w, const std::vector<Band>& bands, Yuv skin, bool askew)
{
    w.paint([&](int x, int y) {
        const int shift = askew && x > 200 ? 10 : 0;
        for (const Band& b : bands)
            if (y >= b.from && y < b.to + (b.to == 282 ? shift : 0)) return b.colour;
        return skin;
    });
}

// A fitted mouth whose outer lower lip's middle lies on row `lower` and
// inner lower lip on row `inner`.
void lowerLipLook(int32_t p[95][2], int lower, int inner)
{
    mouthWithCornersAt(p, 250, lower);
    p[82][0] = 222, p[83][0] = 212, p[85][0] = 188, p[86][0] = 178;
    p[82][1] = p[86][1] = lower - 4, p[83][1] = p[85][1] = lower - 1;
    p[92][0] = 212, p[93][0] = 200, p[94][0] = 188;
    p[92][1] = p[93][1] = p[94][1] = inner;
}

// A lower lip drawn as a band ending at row 281 over the chin (a closed
// mouth, the lip 265-282, or an open smile, teeth 262-272 and the lip 272-292
// under them, ending at row 291): a fitted outer lower lip under the band's
// end, on the shade under it, goes up onto it, one fitted on the lip (also
// from the teeth of an open smile) down, all five points (those beside the
// corners by a share of their neighbours' move). A lip fitted on its edge, or
// under it on skin or a beard no darker than the chin further down (it might
// be a glossy lip's lit lower half), a glossy lip's paler lower half fitted
// right, an edge within a lip's thickness of the inner lip, a lip as little
// red as the skin, a lip whose edge runs askew across the mouth, or a grey
// photo: nothing moves.
TEST(LowerLipToEdge, MovesTheOuterLowerLipOntoTheLipsEdge)
{
    constexpr Yuv kGreyLip{120, 128, 128}, kGreySkin{170, 128, 128};
    const Band upper{250, 265, kLip}, lip{265, 282, kLip};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int lower, inner;  // the fitted outer and inner lower lip's middles
        int edge;          // where the outer middle ends up (the fitted row: nothing moves)
        Yuv skin = kSkin;
        bool askew = false;  // the band's end 10 rows lower on the image-right half
    };
    const Case cases[] = {
        {"a closed mouth, the edge fitted on the skin under it", {upper, lip}, 290, 265, 290},
        {"a closed mouth, the edge fitted on its shade", {upper, lip, {282, 289, kShade}}, 288, 265, 281},
        {"a closed mouth, the edge fitted on a beard", {upper, lip, {282, 340, kBeard}}, 294, 265, 294},
        {"a closed mouth, the edge fitted on the lip", {upper, lip}, 275, 265, 281},
        {"an open smile, the edge fitted on the lip",
         {{250, 262, kLip}, {262, 272, kTeeth}, {272, 292, kLip}},
         282,
         272,
         291},
        {"a closed mouth fitted right", {upper, lip}, 281, 265, 281},
        {"a glossy lower lip fitted right", {upper, {265, 275, kLip}, {275, 282, kGlossLip}}, 281, 265, 281},
        {"a lip as little red as the skin", {{250, 282, kSkinLike}}, 290, 265, 290},
        {"an open smile's lower lip fitted on the teeth",
         {{250, 262, kLip}, {262, 272, kTeeth}, {272, 292, kLip}},
         270,
         262,
         291},
        {"the edge within a lip's thickness of the inner lip", {upper, lip}, 290, 279, 290},
        {"a lip's edge askew across the mouth", {upper, lip}, 290, 265, 290, kSkin, true},
        {"a photo without colour", {{250, 282, kGreyLip}}, 290, 265, 290, kGreySkin},
    };
    for (const Case& c : cases) {
        Work w;
        paintLowerLip(w, c.bands, c.skin, c.askew);
        int32_t p[95][2] = {}, q[95][2];
        lowerLipLook(p, c.lower, c.inner);
        memcpy(q, p, sizeof(q));
        const float moved = QFP_LowerLipToEdge(&w.image, p);
        EXPECT_NEAR(p[84][1], c.edge, 1) << c.what;
        EXPECT_EQ(moved != 0.0f, c.edge != c.lower) << c.what;
        for (int i = 0; i < 95; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i;
            if (i < 82 || i > 86) {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i;
            } else if (c.edge == c.lower) {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i;
            } else {
                // every point the middle's way, those beside the corners less far
                const int by = p[i][1] - q[i][1], mid = p[84][1] - q[84][1];
                EXPECT_GT(by * mid, 0) << c.what << ", point " << i;
                if (i == 82 || i == 86) {
                    EXPECT_LT(std::abs(by), std::abs(mid)) << c.what << ", point " << i;
                }
            }
        }
    }
    Work w;
    paintBands(w, {upper, lip});
    int32_t p[95][2] = {};
    mouthWithCornersAt(p, 250, 290);
    p[93][1] = 265;
    EXPECT_EQ(QFP_LowerLipToEdge(nullptr, p), 0.0f);
    EXPECT_EQ(p[84][1], 290);
}

// The same lower lip (ending at row 281 over the chin) under two looks that
// the outline averages, the second (p) read on its own first as the fit does
// (QFP_LowerLipToEdge), then on the looks' mean: where the mean lies under
// the lip's edge on lit skin (the looks apart or both low), on its shade or on
// a beard, the mean goes up onto the edge, p alone moving. A mean fitted
// right, less than half a lip's thickness under the edge, or on the lip (the
// second look's own reading moves it down), under a glossy lip's lit lower
// half, within a lip's thickness of the inner lip, on a lip as little red as
// the skin, askew, or a grey photo: the mean stays.
TEST(LowerLipToEdgeOfAverage, TheMeanOfTheTwoLooksGoesUpOntoTheLipsEdge)
{
    constexpr Yuv kGreyLip{120, 128, 128}, kGreySkin{170, 128, 128};
    const Band upper{250, 265, kLip}, lip{265, 282, kLip};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int second, first, inner;  // the looks' fitted outer lower lips, the inner lower lip
        int mean;                  // where the looks' mean of 84 ends up
        Yuv skin = kSkin;
        bool askew = false;  // the band's end 10 rows lower on the image-right half
    };
    const Case cases[] = {
        {"the looks apart, their mean on the lit skin", {upper, lip}, 278, 296, 265, 281},
        {"both looks on the lit skin", {upper, lip}, 290, 290, 265, 281},
        {"the first look far under the lip", {upper, lip}, 282, 300, 265, 281},
        {"the mean on the shade", {upper, lip, {282, 289, kShade}}, 284, 292, 265, 281},
        {"the mean on a beard", {upper, lip, {282, 340, kBeard}}, 290, 298, 265, 281},
        {"the mean fitted right", {upper, lip}, 281, 281, 265, 281},
        {"the mean a little under the edge", {upper, lip}, 282, 286, 265, 284},
        {"the mean on the lip", {upper, lip}, 268, 276, 265, 279},
        {"the mean under a glossy lip's lit half",
         {upper, {265, 275, kLip}, {275, 282, kGlossLip}},
         286,
         290,
         265,
         288},
        {"the edge within a lip's thickness of the inner lip", {upper, lip}, 290, 290, 279, 290},
        {"a lip as little red as the skin", {{250, 282, kSkinLike}}, 290, 290, 265, 290},
        {"a lip's edge askew across the mouth", {upper, lip}, 290, 290, 265, 290, kSkin, true},
        {"a photo without colour", {{250, 282, kGreyLip}}, 290, 290, 265, 290, kGreySkin},
    };
    for (const Case& c : cases) {
        Work w;
        paintLowerLip(w, c.bands, c.skin, c.askew);
        int32_t p[95][2] = {}, first[95][2] = {}, q[95][2], f[95][2];
        lowerLipLook(p, c.second, c.inner);
        lowerLipLook(first, c.first, c.inner);
        memcpy(f, first, sizeof(f));
        QFP_LowerLipToEdge(&w.image, p);
        memcpy(q, p, sizeof(q));
        const float moved = QFP_LowerLipToEdgeOfAverage(&w.image, p, first);
        const int mean = (p[84][1] + first[84][1] + 1) >> 1, was = (q[84][1] + first[84][1] + 1) >> 1;
        EXPECT_NEAR(mean, c.mean, 1) << c.what;
        EXPECT_EQ(moved != 0.0f, mean != was) << c.what;
        EXPECT_EQ(memcmp(first, f, sizeof(f)), 0) << c.what << ": the first look moved";
        for (int i = 0; i < 95; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i;
            if (i < 82 || i > 86 || moved == 0.0f) {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i;
            } else {
                // every point up, those beside the corners less far
                const int by = p[i][1] - q[i][1], mid = p[84][1] - q[84][1];
                EXPECT_LT(by, 0) << c.what << ", point " << i;
                if (i == 82 || i == 86) {
                    EXPECT_LT(std::abs(by), std::abs(mid)) << c.what << ", point " << i;
                }
            }
        }
    }
    int32_t p[95][2] = {};
    mouthWithCornersAt(p, 250, 290);
    Work w;
    paintBands(w, {upper, lip});
    EXPECT_EQ(QFP_LowerLipToEdgeOfAverage(nullptr, p, p), 0.0f);
    EXPECT_EQ(QFP_LowerLipToEdgeOfAverage(&w.image, p, nullptr), 0.0f);
    EXPECT_EQ(p[84][1], 290);
}

// A fitted mouth whose outer upper lip (76..80, across x 180-220) lies on row
// `upper` and inner upper lip (87..91) on row `inner`, an open smile's lower
// lip under them.
void upperLipLook(int32_t p[95][2], int upper, int inner)
{
    mouthWithCornersAt(p, upper, 292);
    p[75][1] = p[81][1] = p[87][1] = p[91][1] = inner;
    for (int k = 0; k < 5; ++k) {
        p[76 + k][0] = 180 + 10 * k, p[76 + k][1] = upper;
        p[87 + k][0] = 176 + 12 * k, p[87 + k][1] = inner;
        p[82 + k][0] = 220 - 10 * k, p[82 + k][1] = 292;
    }
    p[92][0] = 212, p[93][0] = 200, p[94][0] = 188;
    p[92][1] = p[93][1] = p[94][1] = 272;
}

// An upper lip drawn as a band from row 252 to the inner lip at 262 (an open
// smile, the teeth and lower lip under it): an outer upper lip fitted over the
// band's top on the lit skin over it, or on plain skin, goes down onto the
// band's top, all five points alike. One fitted right, too far over the lip to
// be sure, on a moustache or a dark shade over the lip, over a lip as little
// red as the skin, over a lit band running down to the teeth, on a lip's
// upper half a little lighter than the rest, on a lip whose edge runs askew
// across the mouth, or on a grey photo: nothing moves.
TEST(UpperLipToEdge, MovesTheOuterUpperLipDownOntoTheLipsEdge)
{
    constexpr Yuv kLitSkin{200, 110, 150}, kMoustache{60, 126, 132}, kUpperShade{115, 112, 148};
    constexpr Yuv kLightLip{132, 115, 178};
    constexpr Yuv kGreyLip{120, 128, 128}, kGreyLit{200, 128, 128}, kGreySkin{170, 128, 128};
    const Band teeth{262, 272, kTeeth}, lower{272, 292, kLip}, lip{252, 262, kLip};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int upper, inner;  // the fitted outer and inner upper lip's middles
        int edge;          // where the outer points end up (the fitted row: nothing moves)
        Yuv skin = kSkin;
        bool askew = false;  // the lip's top 3 rows lower on the image-right half
    };
    const Case cases[] = {
        {"the lip fitted on the lit skin over it", {{244, 252, kLitSkin}, lip, teeth, lower}, 248, 262, 252},
        {"the lip fitted on the skin over it", {lip, teeth, lower}, 247, 262, 252},
        {"a closed mouth fitted on the lit skin", {{244, 252, kLitSkin}, {252, 292, kLip}}, 248, 262, 252},
        {"the lip fitted right", {{244, 252, kLitSkin}, lip, teeth, lower}, 252, 262, 252},
        {"the lip fitted far over it", {lip, teeth, lower}, 240, 262, 240},
        {"the lip fitted on a moustache over it", {{230, 252, kMoustache}, lip, teeth, lower}, 248, 262, 248},
        {"the lip fitted on a dark shade over it", {{236, 252, kUpperShade}, lip, teeth, lower}, 248, 262, 248},
        {"a lip as little red as the skin", {{244, 252, kLitSkin}, {252, 262, kSkinLike}, teeth, lower}, 248, 262, 248},
        {"a lit band down to the teeth", {{244, 262, kLitSkin}, teeth, lower}, 248, 262, 248},
        {"the lip fitted on its upper half, a little lighter",
         {{250, 256, kLightLip}, {256, 262, kLip}, teeth, lower},
         252,
         262,
         252},
        {"the lip's top askew across the mouth", {{244, 252, kLitSkin}, lip, teeth, lower}, 249, 262, 249, kSkin, true},
        {"a photo without colour",
         {{244, 252, kGreyLit}, {252, 262, kGreyLip}, teeth, lower},
         248,
         262,
         248,
         kGreySkin},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            const int shift = c.askew && x > 205 ? 3 : 0;
            for (const Band& b : c.bands) {
                const bool lipTop = b.to == 252;
                if (y >= b.from && y < b.to + (lipTop ? shift : 0)) return b.colour;
            }
            return c.skin;
        });
        int32_t p[95][2] = {}, q[95][2];
        upperLipLook(p, c.upper, c.inner);
        memcpy(q, p, sizeof(q));
        const float moved = QFP_UpperLipToEdge(&w.image, p);
        EXPECT_NEAR(p[78][1], c.edge, 1) << c.what;
        EXPECT_EQ(moved != 0.0f, c.edge != c.upper) << c.what;
        for (int i = 0; i < 95; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i;
            if (i < 76 || i > 80 || c.edge == c.upper) {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i;
            } else {
                EXPECT_NEAR(p[i][1], c.edge, 1) << c.what << ", point " << i;
            }
        }
    }
    Work w;
    int32_t p[95][2] = {};
    upperLipLook(p, 248, 262);
    EXPECT_EQ(QFP_UpperLipToEdge(nullptr, p), 0.0f);
    EXPECT_EQ(QFP_UpperLipToEdge(&w.image, nullptr), 0.0f);
    EXPECT_EQ(p[78][1], 248);
}

// An open smile drawn as bands: the upper lip 240-252, the teeth 252-272 and
// the lower lip 272-288 over the chin. A fit whose inner lower lip (and maybe
// its outer lower lip) lies on the teeth has the inner lower lip moved down to
// the teeth's end, in a curve through the five columns, the outer lower lip
// along with it but not past the lip's lower edge. A mouth
// fitted right, a closed mouth, a glossy lip's highlight under a mouth fitted
// barely open, a dark opening without teeth, a pale lip no redder than the
// skin, a beard right under the teeth, or a grey photo: nothing moves. In a
// photo with little colour (neither lip much redder than the skin) the
// teeth's end is read in the luma, where a darker lip shows under them.
TEST(InnerLowerLipUnderTeeth, MovesAnInnerLowerLipOnTheTeethUnderThem)
{
    constexpr Yuv kGreyLip{120, 128, 128}, kGreyTeeth{225, 128, 128}, kGreySkin{170, 128, 128};
    // a photo with little colour: the upper lip 6 Cr levels redder than the
    // skin, the lower lip 1, teeth paler than both
    constexpr Yuv kDullLip{120, 127, 136}, kDullLowerLip{120, 127, 131}, kDullSkin{170, 127, 130};
    const Band upper{240, 252, kLip}, teeth{252, 272, kTeeth}, lower{272, 288, kLip};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int innerUpper, innerLower, outerLower;  // the fitted middles' rows
        int inner, outer;                        // where the inner and outer lower middles end up
        Yuv skin = kSkin;
    };
    const Case cases[] = {
        {"both lower lips on the teeth", {upper, teeth, lower}, 252, 260, 268, 272, 280},
        {"the inner lower lip on the teeth, the outer fitted right", {upper, teeth, lower}, 252, 262, 288, 272, 288},
        {"the inner lower lip on the teeth, the outer on the lip's top",
         {upper, teeth, lower},
         252,
         262,
         275,
         272,
         285},
        {"an open smile fitted right", {upper, teeth, lower}, 252, 272, 288, 272, 288},
        {"a closed mouth", {{240, 262, kLip}, {262, 280, kLip}}, 262, 262, 280, 262, 280},
        {"a glossy highlight under a mouth fitted barely open",
         {{240, 262, kLip}, {262, 267, kLip}, {267, 271, kTeeth}, {271, 284, kLip}},
         262,
         268,
         284,
         268,
         284},
        {"a dark opening without teeth", {upper, {252, 272, kMouthDark}, lower}, 252, 260, 268, 260, 268},
        {"a pale lower lip as red as the skin", {upper, teeth, {272, 288, kSkinLike}}, 252, 260, 268, 260, 268},
        {"a beard right under the teeth", {upper, teeth, {272, 340, kBeard}}, 252, 260, 268, 260, 268},
        {"a photo without colour",
         {{240, 252, kGreyLip}, {252, 272, kGreyTeeth}, {272, 288, kGreyLip}},
         252,
         260,
         268,
         260,
         268,
         kGreySkin},
        {"a photo with little colour, both lower lips on the teeth",
         {{240, 252, kDullLip}, {252, 272, kGreyTeeth}, {272, 288, kDullLowerLip}},
         252,
         260,
         268,
         272,
         280,
         kDullSkin},
        {"a photo with little colour, the inner lower lip on the teeth",
         {{240, 252, kDullLip}, {252, 272, kGreyTeeth}, {272, 288, kDullLowerLip}},
         252,
         262,
         288,
         272,
         288,
         kDullSkin},
        {"a photo with little colour, fitted right",
         {{240, 252, kDullLip}, {252, 272, kGreyTeeth}, {272, 288, kDullLowerLip}},
         252,
         272,
         288,
         272,
         288,
         kDullSkin},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int, int y) {
            for (const Band& b : c.bands)
                if (y >= b.from && y < b.to) return b.colour;
            return c.skin;
        });
        int32_t p[95][2] = {}, q[95][2];
        mouthWithCornersAt(p, 240, c.outerLower);
        p[82][0] = 222, p[83][0] = 212, p[85][0] = 188, p[86][0] = 178;
        p[82][1] = p[86][1] = c.outerLower - 4, p[83][1] = p[85][1] = c.outerLower - 1;
        p[88][0] = 188, p[89][0] = 200, p[90][0] = 212;
        p[88][1] = p[89][1] = p[90][1] = c.innerUpper;
        p[92][0] = 212, p[93][0] = 200, p[94][0] = 188;
        p[92][1] = p[93][1] = p[94][1] = c.innerLower;
        memcpy(q, p, sizeof(q));
        const float moved = QFP_InnerLowerLipUnderTeeth(&w.image, p);
        EXPECT_NEAR(p[93][1], c.inner, 1) << c.what;
        EXPECT_NEAR(p[84][1], c.outer, 1) << c.what;
        EXPECT_EQ(moved != 0.0f, c.inner != c.innerLower) << c.what;
        for (int i = 0; i < 95; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i;
            const bool innerLower = i >= 92 && i <= 94, outerLower = i >= 82 && i <= 86;
            if (innerLower && c.inner != c.innerLower) {
                EXPECT_NEAR(p[i][1], c.inner, 1) << c.what << ", point " << i;  // the three alike: a flat edge
            } else if (outerLower && c.outer != c.outerLower) {
                EXPECT_GT(p[i][1], q[i][1]) << c.what << ", point " << i;
                EXPECT_LE(p[i][1] - q[i][1], p[84][1] - q[84][1]) << c.what << ", point " << i;
            } else {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i;
            }
        }
    }
    int32_t p[95][2] = {};
    mouthWithCornersAt(p, 240, 268);
    EXPECT_EQ(QFP_InnerLowerLipUnderTeeth(nullptr, p), 0.0f);
}

// A fitted mouth for the opening's reads: the inner upper lip's middle points
// (88..90, x 188-212) on row `innerUpper`, the inner lower ones (92..94) on
// `innerLower`, the outer lower lip's (82..86) about `outerLower`.
void openingLook(int32_t p[95][2], int innerUpper, int innerLower, int outerLower)
{
    mouthWithCornersAt(p, 240, outerLower);
    p[82][0] = 222, p[83][0] = 212, p[85][0] = 188, p[86][0] = 178;
    p[82][1] = p[86][1] = outerLower - 4, p[83][1] = p[85][1] = outerLower - 1;
    p[88][0] = 188, p[89][0] = 200, p[90][0] = 212;
    p[88][1] = p[89][1] = p[90][1] = innerUpper;
    p[92][0] = 212, p[93][0] = 200, p[94][0] = 188;
    p[92][1] = p[93][1] = p[94][1] = innerLower;
}

// The open smile above (the upper lip 240-252, the teeth 252-272, the lower
// lip 272-288 over the chin), fitted half closed across the teeth: the inner
// lower lip goes down to the teeth's end, the outer lower lip along towards
// the lip's lower edge (never up, never past it). Read on one look, or on the
// mean of two looks (the point's look moved twice the way, the other left):
// the mean opens the same; over a lower lip as red as the skin too (its outer
// lip then a lip's thickness under the inner one). A mouth fitted open right,
// a closed mouth, a glossy lower lip's lit band under a mouth fitted barely
// open, a dark opening without teeth, teeth over skin less red than the skin
// round the mouth, or a grey photo: nothing moves.
TEST(OpenMouthOnTeeth, OpensAnInnerLowerLipOnTheTeethToTheLipUnderThem)
{
    constexpr Yuv kGreyLip{120, 128, 128}, kGreyTeeth{225, 128, 128}, kGreySkin{170, 128, 128};
    constexpr Yuv kLitLip{200, 115, 168};     // a glossy lip's lit band: bright, still red
    constexpr Yuv kLipAsSkin{130, 110, 150};  // a lower lip darker than the skin, as red
    const Band upper{240, 252, kLip}, teeth{252, 272, kTeeth}, lower{272, 288, kLip};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int innerUpper, innerLower, outerLower;  // the fitted (or the two looks' mean) middles' rows
        int inner;                               // where the inner lower middle ends up
        Yuv skin = kSkin;
    };
    const Case cases[] = {
        {"both lower lips on the teeth", {upper, teeth, lower}, 252, 260, 268, 272},
        {"the inner lower lip on the teeth, the outer fitted right", {upper, teeth, lower}, 252, 262, 288, 272},
        {"the inner lips both on the teeth", {upper, teeth, lower}, 258, 262, 280, 272},
        {"an open smile fitted right", {upper, teeth, lower}, 252, 272, 288, 272},
        {"a closed mouth", {{240, 262, kLip}, {262, 280, kLip}}, 262, 262, 280, 262},
        {"a glossy lower lip's lit band under a mouth fitted barely open",
         {{240, 262, kLip}, {262, 270, kLitLip}, {270, 284, kLip}},
         262,
         264,
         284,
         264},
        {"a dark opening without teeth", {upper, {252, 272, kMouthDark}, lower}, 252, 260, 268, 260},
        {"a lower lip as red as the skin", {upper, teeth, {272, 288, kLipAsSkin}}, 252, 260, 268, 272},
        {"skin less red than the skin under the teeth", {upper, teeth, {272, 288, kSkinLike}}, 252, 260, 268, 260},
        {"a photo without colour",
         {{240, 252, kGreyLip}, {252, 272, kGreyTeeth}, {272, 288, kGreyLip}},
         252,
         260,
         268,
         260,
         kGreySkin},
    };
    for (const Case& c : cases)
        for (const bool averaged : {false, true}) {
            Work w;
            w.paint([&](int, int y) {
                for (const Band& b : c.bands)
                    if (y >= b.from && y < b.to) return b.colour;
                return c.skin;
            });
            // averaged: this look fitted 6 rows lower than the mean, the other 6 higher
            const int by = averaged ? 6 : 0;
            int32_t p[95][2] = {}, other[95][2] = {}, q[95][2], o[95][2];
            openingLook(p, c.innerUpper, c.innerLower + by, c.outerLower + by);
            openingLook(other, c.innerUpper, c.innerLower - by, c.outerLower - by);
            memcpy(q, p, sizeof(q));
            memcpy(o, other, sizeof(o));
            const float moved = QFP_OpenMouthOnTeeth(&w.image, p, averaged ? other : nullptr);
            const std::string what = std::string(c.what) + (averaged ? " (two looks)" : "");
            EXPECT_EQ(memcmp(other, o, sizeof(o)), 0) << what << ": the other look moved";
            auto at = [&](int i, int k) { return averaged ? (p[i][k] + other[i][k] + 1) >> 1 : p[i][k]; };
            EXPECT_NEAR(at(93, 1), c.inner, 1) << what;
            EXPECT_EQ(moved != 0.0f, c.inner != c.innerLower) << what;
            for (int i = 0; i < 95; ++i) {
                EXPECT_EQ(p[i][0], q[i][0]) << what << ", point " << i;
                const bool innerLower = i >= 92 && i <= 94, outerLower = i >= 82 && i <= 86;
                if (moved == 0.0f || (!innerLower && !outerLower)) {
                    EXPECT_EQ(p[i][1], q[i][1]) << what << ", point " << i;
                } else if (innerLower) {
                    EXPECT_NEAR(at(i, 1), c.inner, 1) << what << ", point " << i;  // the three alike: a flat edge
                } else {
                    EXPECT_GE(p[i][1], q[i][1]) << what << ", point " << i;  // down, or left
                    EXPECT_LE(at(i, 1), 288) << what << ", point " << i;     // not past the lip
                }
            }
            // the outer lower lip a lip's thickness under the inner one
            if (moved != 0.0f) {
                EXPECT_GE(at(84, 1), c.inner + 5) << what;
            }
        }
    int32_t p[95][2] = {};
    openingLook(p, 252, 260, 268);
    Work w;
    paintBands(w, {upper, teeth, lower});
    EXPECT_EQ(QFP_OpenMouthOnTeeth(nullptr, p, nullptr), 0.0f);
    EXPECT_EQ(QFP_OpenMouthOnTeeth(&w.image, nullptr, nullptr), 0.0f);
    EXPECT_EQ(p[93][1], 260);
}

// An open smile on a face whose lips show little colour (the upper lip
// 240-252 a little redder than the skin, the teeth 252-266, the lower lip
// 266-282 in the teeth's shade, barely redder than them), fitted half closed
// across the teeth: the inner lower lip goes down to where the teeth give way
// to the shade, the outer lower lip a lip's thickness under it, or, where it
// was fitted on the teeth too, as far down as the inner one. Read on one look,
// or on the mean of two looks (the point's look moved twice the way, the
// other left). A mouth fitted open right, a closed mouth, a red lower lip
// under the teeth (the rule for red lips reads it), a pale lower lip's lit
// half taken for teeth, a lit lower lip and chin as long as no teeth are,
// teeth over a lower lip nearly as light as they are, or a grey photo:
// nothing moves.
TEST(OpenPaleMouthOnTeeth, OpensAnInnerLowerLipOnTheTeethToTheShadeUnderThem)
{
    static constexpr Yuv kPaleLipSkin{170, 112, 142}, kPaleUpperLip{115, 114, 152}, kDullTeeth{215, 126, 140};
    constexpr Yuv kLipInShade{100, 118, 143}, kLitPaleLip{205, 116, 147}, kWarmTeeth{215, 124, 144};
    constexpr Yuv kLipNearlyAsLight{190, 116, 149};
    constexpr Yuv kGreyLip{115, 128, 128}, kGreyTeeth{215, 128, 128}, kGreyShade{100, 128, 128};
    constexpr Yuv kGreySkin{170, 128, 128};
    const Band upper{240, 252, kPaleUpperLip}, teeth{252, 266, kDullTeeth}, lower{266, 282, kLipInShade};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int innerUpper, innerLower, outerLower;  // the fitted (or the two looks' mean) middles' rows
        int inner, outer;                        // where the inner and outer lower middles end up
        Yuv skin = kPaleLipSkin;
    };
    const Case cases[] = {
        {"both lower lips on the teeth", {upper, teeth, lower}, 252, 258, 266, 266, 274},
        {"the inner lower lip on the teeth, the outer fitted right", {upper, teeth, lower}, 252, 258, 282, 266, 282},
        {"an open smile fitted right", {upper, teeth, lower}, 252, 266, 282, 266, 282},
        {"a closed mouth", {{240, 262, kPaleUpperLip}, {262, 280, kPaleUpperLip}}, 262, 262, 280, 262, 280},
        {"a red lower lip under the teeth", {upper, teeth, {266, 282, kLip}}, 252, 258, 266, 258, 266},
        {"a pale lower lip's lit half", {upper, {252, 266, kLitPaleLip}, lower}, 252, 258, 266, 258, 266},
        {"a lit lower lip and chin as long as no teeth are",
         {upper, {252, 272, kDullTeeth}, {272, 288, kLipInShade}},
         252,
         258,
         266,
         258,
         266},
        {"a lower lip nearly as light as the teeth",
         {upper, {252, 266, kWarmTeeth}, {266, 282, kLipNearlyAsLight}},
         252,
         258,
         266,
         258,
         266},
        {"a photo without colour",
         {{240, 252, kGreyLip}, {252, 266, kGreyTeeth}, {266, 282, kGreyShade}},
         252,
         258,
         266,
         258,
         266,
         kGreySkin},
    };
    for (const Case& c : cases)
        for (const bool averaged : {false, true}) {
            Work w;
            w.paint([&](int, int y) {
                for (const Band& b : c.bands)
                    if (y >= b.from && y < b.to) return b.colour;
                return c.skin;
            });
            const int by = averaged ? 6 : 0;
            int32_t p[95][2] = {}, other[95][2] = {}, q[95][2], o[95][2];
            openingLook(p, c.innerUpper, c.innerLower + by, c.outerLower + by);
            openingLook(other, c.innerUpper, c.innerLower - by, c.outerLower - by);
            memcpy(q, p, sizeof(q));
            memcpy(o, other, sizeof(o));
            const float moved = QFP_OpenPaleMouthOnTeeth(&w.image, p, averaged ? other : nullptr);
            const std::string what = std::string(c.what) + (averaged ? " (two looks)" : "");
            EXPECT_EQ(memcmp(other, o, sizeof(o)), 0) << what << ": the other look moved";
            auto at = [&](int i, int k) { return averaged ? (p[i][k] + other[i][k] + 1) >> 1 : p[i][k]; };
            EXPECT_NEAR(at(93, 1), c.inner, 1) << what;
            EXPECT_NEAR(at(84, 1), c.outer, 1) << what;
            EXPECT_EQ(moved != 0.0f, c.inner != c.innerLower) << what;
            for (int i = 0; i < 95; ++i) {
                EXPECT_EQ(p[i][0], q[i][0]) << what << ", point " << i;
                const bool innerLower = i >= 92 && i <= 94, outerLower = i >= 82 && i <= 86;
                if (moved == 0.0f || (!innerLower && !outerLower)) {
                    EXPECT_EQ(p[i][1], q[i][1]) << what << ", point " << i;
                } else if (innerLower) {
                    EXPECT_NEAR(at(i, 1), c.inner, 1) << what << ", point " << i;
                } else {
                    EXPECT_GE(p[i][1], q[i][1]) << what << ", point " << i;  // down, or left
                }
            }
            if (moved != 0.0f) {
                EXPECT_GE(at(84, 1), c.inner + 5) << what;
            }
        }
    int32_t p[95][2] = {};
    openingLook(p, 252, 260, 268);
    Work w;
    paintBands(w, {upper, teeth, lower});
    EXPECT_EQ(QFP_OpenPaleMouthOnTeeth(nullptr, p, nullptr), 0.0f);
    EXPECT_EQ(QFP_OpenPaleMouthOnTeeth(&w.image, nullptr, nullptr), 0.0f);
    EXPECT_EQ(p[93][1], 260);
}

// An open smile (the upper lip 240-252, the upper teeth 252-266, the lower
// lip 266-282 over the chin) fitted with its inner lower lip low on the lip's
// red: it goes up to the teeth's end, the outer lower lip stays. Read on one
// look, or on the mean of two looks (the point's look moved twice the way,
// the other left). A mouth fitted right, an inner lip a little low, an
// opening's dark between the teeth and the lip, a closed mouth or a grey
// photo: nothing moves.
TEST(InnerLowerLipUpToTeeth, RaisesAnInnerLowerLipOnTheLipUnderTheTeethToTheirEnd)
{
    constexpr Yuv kGreyLip{120, 128, 128}, kGreyTeeth{225, 128, 128}, kGreySkin{170, 128, 128};
    const Band upper{240, 252, kLip}, teeth{252, 266, kTeeth}, lower{266, 282, kLip};
    struct Case {
        const char* what;
        std::vector<Band> bands;
        int innerUpper, innerLower, outerLower;  // the fitted (or the two looks' mean) middles' rows
        int inner;                               // where the inner lower middle ends up
        Yuv skin = kSkin;
    };
    const Case cases[] = {
        {"both lower lips fitted low", {upper, teeth, lower}, 252, 276, 292, 266},
        {"the inner lower lip on the lip, the outer fitted right", {upper, teeth, lower}, 252, 276, 282, 266},
        {"an open smile fitted right", {upper, teeth, lower}, 252, 266, 282, 266},
        {"an inner lower lip a little low", {upper, teeth, lower}, 252, 270, 286, 270},
        {"the opening's dark between the teeth and the lip",
         {upper, {252, 262, kTeeth}, {262, 270, kMouthDark}, {270, 286, kLip}},
         252,
         280,
         292,
         280},
        {"a closed mouth", {{240, 262, kLip}, {262, 284, kLip}}, 262, 274, 290, 274},
        {"a photo without colour",
         {{240, 252, kGreyLip}, {252, 266, kGreyTeeth}, {266, 282, kGreyLip}},
         252,
         276,
         292,
         276,
         kGreySkin},
    };
    for (const Case& c : cases)
        for (const bool averaged : {false, true}) {
            Work w;
            w.paint([&](int, int y) {
                for (const Band& b : c.bands)
                    if (y >= b.from && y < b.to) return b.colour;
                return c.skin;
            });
            // averaged: this look fitted 4 rows lower than the mean, the other 4 higher
            const int by = averaged ? 4 : 0;
            int32_t p[95][2] = {}, other[95][2] = {}, q[95][2], o[95][2];
            openingLook(p, c.innerUpper, c.innerLower + by, c.outerLower + by);
            openingLook(other, c.innerUpper, c.innerLower - by, c.outerLower - by);
            memcpy(q, p, sizeof(q));
            memcpy(o, other, sizeof(o));
            const float moved = QFP_InnerLowerLipUpToTeeth(&w.image, p, averaged ? other : nullptr);
            const std::string what = std::string(c.what) + (averaged ? " (two looks)" : "");
            EXPECT_EQ(memcmp(other, o, sizeof(o)), 0) << what << ": the other look moved";
            auto at = [&](int i, int k) { return averaged ? (p[i][k] + other[i][k] + 1) >> 1 : p[i][k]; };
            EXPECT_NEAR(at(93, 1), c.inner, 1) << what;
            EXPECT_EQ(moved != 0.0f, c.inner != c.innerLower) << what;
            for (int i = 0; i < 95; ++i) {
                EXPECT_EQ(p[i][0], q[i][0]) << what << ", point " << i;
                const bool innerLower = i >= 92 && i <= 94;
                if (moved == 0.0f || !innerLower) {
                    EXPECT_EQ(p[i][1], q[i][1]) << what << ", point " << i;
                } else {
                    EXPECT_LT(p[i][1], q[i][1]) << what << ", point " << i;        // up
                    EXPECT_NEAR(at(i, 1), c.inner, 1) << what << ", point " << i;  // a flat edge at the teeth's end
                }
            }
        }
    int32_t p[95][2] = {};
    openingLook(p, 252, 276, 292);
    Work w;
    paintBands(w, {upper, teeth, lower});
    EXPECT_EQ(QFP_InnerLowerLipUpToTeeth(nullptr, p, nullptr), 0.0f);
    EXPECT_EQ(QFP_InnerLowerLipUpToTeeth(&w.image, nullptr, nullptr), 0.0f);
    EXPECT_EQ(p[93][1], 276);
}

// An open smile drawn across the face: the upper lip 250-262, the opening
// 262-275 and the lower lip 275-292 between the true corners x 150 and 250;
// in the opening the teeth from x 165 to 235 and, past them, the opening's
// dark corners. Fitted with its mouth's points from the corners (left, right)
// in: each side whose corner stands short of the dark corner goes out to where
// the skin begins, that side's points stretched with it; the other side, a
// mouth fitted right, a closed mouth and the shade of a cheek's fold no darker
// than the lip stay.
struct Smile {
    int left, right;  // the fitted corners' x
};

void smileAt(int32_t p[95][2], Smile s)
{
    innerPoints(p);
    const double w = s.right - s.left;
    auto at = [&](int i, double f, int y) {
        p[i][0] = (int32_t)std::lround(s.left + f * w);
        p[i][1] = y;
    };
    at(75, 0, 268), at(76, 0.2, 255), at(77, 0.35, 250), at(78, 0.5, 250), at(79, 0.65, 250), at(80, 0.8, 255);
    at(81, 1, 268), at(82, 0.8, 285), at(83, 0.65, 292), at(84, 0.5, 292), at(85, 0.35, 292), at(86, 0.2, 285);
    at(87, 0.08, 268), at(88, 0.25, 262), at(89, 0.5, 262), at(90, 0.75, 262);
    at(91, 0.92, 268), at(92, 0.75, 275), at(93, 0.5, 275), at(94, 0.25, 275);
}

TEST(WidenOpenMouth, MovesACornerShortOfTheOpeningsDarkEndOut)
{
    constexpr Yuv kCornerDark{50, 118, 150}, kFold{112, 116, 152};
    struct Case {
        const char* what;
        Yuv corner, opening;  // the opening's corners past the teeth, its middle
        Yuv beyond;           // the skin just past the true corners
        Smile fit;
        int leftMin, leftMax, rightMin, rightMax;  // where the corners end up
    };
    const Case cases[] = {
        {"an open smile fitted narrow", kCornerDark, kTeeth, kSkin, {170, 230}, 147, 153, 247, 253},
        {"an open smile fitted narrow on its right", kCornerDark, kTeeth, kSkin, {150, 230}, 150, 150, 247, 253},
        {"an open smile fitted right", kCornerDark, kTeeth, kSkin, {150, 250}, 150, 150, 250, 250},
        {"a closed mouth", kLip, kLip, kSkin, {170, 230}, 170, 170, 230, 230},
        {"the shade of a cheek's fold past the teeth", kLip, kTeeth, kFold, {170, 230}, 170, 170, 230, 230},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            if (x < 150 || x >= 250) return x >= 130 && x < 270 && y >= 250 && y < 292 ? c.beyond : kSkin;
            if (y >= 250 && y < 262) return kLip;
            if (y >= 262 && y < 275) return x >= 165 && x < 235 ? c.opening : c.corner;
            if (y >= 275 && y < 292) return kLip;
            return kSkin;
        });
        int32_t p[95][2] = {}, q[95][2];
        smileAt(p, c.fit);
        memcpy(q, p, sizeof(q));
        const float moved = QFP_WidenOpenMouth(&w.image, p);
        EXPECT_EQ(moved > 0, c.leftMin != c.fit.left || c.rightMin != c.fit.right) << c.what;
        EXPECT_GE(p[75][0], c.leftMin) << c.what;
        EXPECT_LE(p[75][0], c.leftMax) << c.what;
        EXPECT_GE(p[81][0], c.rightMin) << c.what;
        EXPECT_LE(p[81][0], c.rightMax) << c.what;
        for (int i = 0; i < 95; ++i) {
            // only the mouth moves, along the mouth's line (within a pixel); its middle stays
            if (i < 75 || i == 78 || i == 84 || i == 89 || i == 93) {
                EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i;
            }
            EXPECT_LE(std::abs(p[i][1] - q[i][1]), i < 75 ? 0 : 1) << c.what << ", point " << i;
            // a side's points move out, those nearer the middle less than its corner
            const bool right = q[i][0] > 200;
            if (i >= 75 && q[i][0] != 200) {
                const int out = right ? p[i][0] - q[i][0] : q[i][0] - p[i][0];
                const int corner = right ? p[81][0] - q[81][0] : q[75][0] - p[75][0];
                EXPECT_GE(out, 0) << c.what << ", point " << i;
                EXPECT_LE(out, corner) << c.what << ", point " << i;
            }
        }
    }
    // a grey image or none: nothing to read
    Work w;
    w.paint([](int x, int y) {
        return y >= 262 && y < 275 && x >= 165 && x < 235 ? kTeeth : y >= 250 && y < 292 ? kLip : kSkin;
    });
    int32_t p[95][2] = {};
    smileAt(p, {170, 230});
    QFP_CROPIMAGE grey = w.image;
    grey.u32Format = QSVL_PAF_GRAY;
    EXPECT_EQ(QFP_WidenOpenMouth(&grey, p), 0.0f);
    EXPECT_EQ(QFP_WidenOpenMouth(nullptr, p), 0.0f);
    EXPECT_EQ(p[81][0], 230);
}

// An eye rule asked about a point that starts no eye, or given no image,
// moves nothing (a plain skin picture, the points of innerPoints).
template <typename Rule> void ExpectEyeRuleRefusesBadCalls(Rule rule)
{
    int32_t p[95][2] = {};
    innerPoints(p);
    Work w;
    w.paint([](int, int) { return kSkin; });
    EXPECT_EQ(rule(&w.image, p, 40), 0.0f);  // not an eye's first point
    EXPECT_EQ(rule(nullptr, p, 39), 0.0f);
}

// An eye's lid (of the image-left eye, corners (110, 160) and (170, 160)) as
// a parabola h pixels off the corners' line at its middle.
double LidArc(double x, double h)
{
    const double u = (x - 140) / 30.0;
    return h * std::max(0.0, 1 - u * u);
}

// The image-left eye's points on lids `top` over and `bottom` under the
// corners' line: the upper lid `upperShift` rows under its arc's row.
void EyeOnArcs(int32_t p[95][2], double top, double bottom, int32_t upperShift)
{
    for (int i = 0; i <= 6; ++i) {
        const double x = 110 + 10.0 * i;
        p[39 + i][0] = (int32_t)std::lround(x);
        p[39 + i][1] = i % 6 ? (int32_t)std::floor(160 - LidArc(x, top)) + upperShift : 160;
        if (i > 0 && i < 6) p[51 - i][0] = p[39 + i][0], p[51 - i][1] = (int32_t)std::lround(160 + LidArc(x, bottom));
    }
}

}  // namespace

// The image-left eye (true corners (130, 160) and (170, 160), an opening 12
// pixels high each side of the corners' line, narrowing to the corners) with
// a dark iris; the fitted outer corner inside the iris goes out to the
// opening's end, one fitted where the opening ends, past which the dark goes
// on, or in an eye showing no white stays.
TEST(CornerOffIris, OuterCornerInAnIrisGoesToTheOpeningsEnd)
{
    struct Case {
        const char* what;
        double irisX;    // the iris's centre
        int32_t corner;  // the fitted outer corner's x
        bool shadow;     // dark beyond the corner (hair, a frame, shadow)
        uint8_t white;   // the luma of the white of the eye
        int32_t lo, hi;  // where the corner ends
    };
    const Case cases[] = {
        {"an iris turned into the corner, the corner fitted inside it", 137, 139, false, 220, 128, 134},
        {"an iris in the middle, the corner where the opening ends", 150, 131, false, 220, 131, 131},
        {"an iris in the corner with dark beyond it", 137, 139, true, 220, 139, 139},
        {"an iris in the corner of an eye in shadow, no white showing", 137, 139, false, 60, 139, 139},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            const double u = (x - 150) / 20.0, half = 12 * (1 - u * u);
            if (std::fabs(y - 160) < half) {
                const bool iris = std::hypot(x - c.irisX, y - 160) < 9;
                return iris ? Yuv{30, 125, 130} : Yuv{c.white, 128, 128};
            }
            if (c.shadow && x < 136 && x >= 95 && std::abs(y - 160) < 25) return Yuv{30, 125, 130};
            return kSkin;
        });
        int32_t p[95][2] = {};
        innerPoints(p);
        // corners 39 and 45, the upper lid 40..44 and the lower 46..50 on the opening's edge
        for (int i = 0; i <= 6; ++i) {
            const double x = c.corner + (170 - c.corner) * i / 6.0, u = (x - 150) / 20.0, half = 12 * (1 - u * u);
            p[39 + i][0] = (int32_t)std::lround(x), p[39 + i][1] = (int32_t)std::lround(160 - (i % 6 ? half : 0));
            if (i > 0 && i < 6) p[51 - i][0] = p[39 + i][0], p[51 - i][1] = (int32_t)std::lround(160 + half);
        }
        const float moved = QFP_CornerOffIris(&w.image, p, 39);
        EXPECT_GE(p[39][0], c.lo) << c.what << " (moved " << moved << ")";
        EXPECT_LE(p[39][0], c.hi) << c.what << " (moved " << moved << ")";
        EXPECT_EQ(p[45][0], 170) << c.what << ": the inner corner stays";
    }
    ExpectEyeRuleRefusesBadCalls(QFP_CornerOffIris);
}

// The image-left eye of a squint: a dark opening from the outer corner (110,
// 160) that narrows to a slit, three pixels high, running in to x = 170; the
// other eye as innerPoints puts it, level with it. An inner corner fitted
// short of the slit's end goes in to it along the eyes' line (its neighbours
// part of the way, nothing across it); one fitted at the end, one whose dark
// runs on past the reach (a shadow or a frame by the nose), and a dim eye
// whose opening is not clearly darker than the skin stay.
TEST(InnerCornerOnSlit, ShortInnerCornerGoesToTheSlitsEnd)
{
    struct Case {
        const char* what;
        int32_t corner;   // the fitted inner corner's x
        int32_t slitEnd;  // the last dark column of the slit
        uint8_t dark;     // the opening's luma
        int32_t lo, hi;   // where the inner corner ends
    };
    const Case cases[] = {
        {"a squint's inner corner fitted 7 pixels short of the slit's end", 163, 170, 30, 169, 171},
        {"the inner corner fitted at the slit's end", 168, 170, 30, 168, 168},
        {"dark running on past the corner (shadow by the nose)", 163, 200, 30, 163, 163},
        {"a dim eye, its opening 70 levels under the skin", 163, 170, 100, 163, 163},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            const double u = (x - 140) / 30.0, half = std::max(1.0, 8 * (1 - u * u));
            if (x >= 110 && x <= c.slitEnd && std::fabs(y - 160) <= (x <= 170 ? half : 1.0))
                return Yuv{c.dark, 125, 130};
            return kSkin;
        });
        int32_t p[95][2] = {};
        innerPoints(p);
        // corners 39 and 45, the upper lid 40..44 and the lower 46..50 on the opening's edge
        for (int i = 0; i <= 6; ++i) {
            const double x = 110 + (c.corner - 110) * i / 6.0, u = (x - 140) / 30.0,
                         half = std::max(1.0, 8 * (1 - u * u));
            p[39 + i][0] = (int32_t)std::lround(x), p[39 + i][1] = (int32_t)std::lround(160 - (i % 6 ? half : 0));
            if (i > 0 && i < 6) p[51 - i][0] = p[39 + i][0], p[51 - i][1] = (int32_t)std::lround(160 + half);
        }
        int32_t q[95][2];
        memcpy(q, p, sizeof(q));
        const float moved = QFP_InnerCornerOnSlit(&w.image, p, 39);
        EXPECT_GE(p[45][0], c.lo) << c.what << " (moved " << moved << ")";
        EXPECT_LE(p[45][0], c.hi) << c.what << " (moved " << moved << ")";
        EXPECT_EQ(p[45][1], 160) << c.what << ": along the eyes' line";
        const int32_t d = p[45][0] - q[45][0];
        for (const int32_t i : {44, 46})  // the corner's neighbours two thirds of the way
            EXPECT_NEAR(p[i][0] - q[i][0], 2.0 * d / 3, 0.5) << c.what << ", point " << i;
        for (const int32_t i : {43, 47})  // the next ones a third
            EXPECT_NEAR(p[i][0] - q[i][0], d / 3.0, 0.5) << c.what << ", point " << i;
        for (const int32_t i : {39, 40, 41, 42, 48, 49, 50})
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i << " stays";
        for (int i = 51; i < 63; ++i) EXPECT_EQ(p[i][0], q[i][0]) << c.what << ": the other eye stays";
    }
    ExpectEyeRuleRefusesBadCalls(QFP_InnerCornerOnSlit);
}

// The image-left eye of a squint (corners (110, 160) and (170, 160)): under
// the lid's skin a dark lash line two pixels thick, its top edge at
// 160 - top(x), and under it the opening in shadow down to the lower lid at
// 160 + bottom(x). An upper lid fitted on the skin a few pixels above the
// lash line goes down onto it, across the eye line (its corners and lower lid
// stay); one fitted on the line, one a pixel above it, an eye open wide, a
// dim eye whose opening is not clearly darker than the skin, and a made-up
// eye whose liner runs on past the outer corner as a wing stay.
TEST(UpperLidOnLashLine, LidOnTheSkinAboveANarrowedEyeGoesOntoItsLashLine)
{
    struct Case {
        const char* what;
        double top, bottom;  // the opening's height above and below the corners' line at its middle
        int32_t above;       // how far above the lash line's top edge the upper lid is fitted
        uint8_t lash;        // the lash line's luma
        bool wing;           // a liner's wing past the outer corner
        bool moves;
    };
    const Case cases[] = {
        {"a squint's upper lid fitted 3 pixels above its lash line", 4, 3, 3, 25, false, true},
        {"a squint's upper lid fitted 4 pixels above its lash line", 4, 3, 4, 25, false, true},
        {"the upper lid fitted on the lash line", 4, 3, 0, 25, false, false},
        {"the upper lid fitted a pixel above the lash line", 4, 3, 1, 25, false, false},
        {"an eye open wide, its lid fitted 3 pixels above the line", 9, 8, 3, 25, false, false},
        {"a dim eye, its lash line 70 levels under the skin", 4, 3, 3, 100, false, false},
        {"a made-up eye, its liner's wing past the outer corner", 4, 3, 3, 25, true, false},
    };
    for (const Case& c : cases) {
        const auto shape = LidArc;
        Work w;
        w.paint([&](int x, int y) {
            if (c.wing && x >= 90 && x < 110 && std::fabs(y - (160 - 0.3 * (110 - x))) <= 1.5)
                return Yuv{c.lash, 125, 130};
            if (x < 110 || x > 170) return kSkin;
            const double top = 160 - shape(x, c.top), bottom = 160 + shape(x, c.bottom);
            if (y >= std::floor(top) && y < std::floor(top) + 2) return Yuv{c.lash, 125, 130};
            if (y >= std::floor(top) + 2 && y <= bottom) return Yuv{(uint8_t)std::min(255, c.lash + 50), 125, 130};
            return kSkin;
        });
        int32_t p[95][2] = {};
        innerPoints(p);
        EyeOnArcs(p, c.top, c.bottom, -c.above);
        int32_t q[95][2];
        memcpy(q, p, sizeof(q));
        const float moved = QFP_UpperLidOnLashLine(&w.image, p, 39);
        for (int i = 41; i <= 43; ++i) {  // the lid's middle
            const int32_t line = (int32_t)std::floor(160 - shape(p[i][0], c.top));
            if (c.moves) {
                EXPECT_GE(p[i][1], line) << c.what << ", point " << i << " (moved " << moved << ")";
                EXPECT_LE(p[i][1], line + 2) << c.what << ", point " << i << " (moved " << moved << ")";
            } else {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i << " (moved " << moved << ")";
            }
        }
        for (int i = 39; i < 63; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i << ": across the eye line only";
            if (i < 40 || i > 44) {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i << " stays";
            }
        }
    }
    ExpectEyeRuleRefusesBadCalls(QFP_UpperLidOnLashLine);
}

// The image-left eye (its lash line's ends at (110, 160) and (170, 160)): a
// dark lash line two pixels thick along the top of the opening, 160 - top(x),
// the white under it down to the lower lid at 160 + bottom(x), an iris in the
// middle, skin around. The upper lid is fitted on the lash line and the lower
// lid on its edge; the outer corner is fitted where the case puts it. One
// fitted on the skin under the opening's outer end goes up half the way to
// the lash line straight above it, the upper lid turned with it about the
// inner corner (the lower lid and the inner corner stay); one fitted on the
// lash line's end, one a pixel or two under it, one under a bare lid (no dark
// line above it) and one on a dim eye stay.
TEST(OuterCornerIntoOpening, CornerUnderTheOpeningGoesUpTowardsTheLashLine)
{
    struct Case {
        const char* what;
        int32_t cx, cy;      // the fitted outer corner
        uint8_t lash, iris;  // the lash line's and the iris's luma
        bool moves;
    };
    const Case cases[] = {
        {"a corner fitted on the skin under the opening's outer end", 116, 168, 30, 60, true},
        {"a corner fitted further in, 16 pixels under the lash line", 120, 170, 30, 60, true},
        {"the corner fitted on the lash line's end", 110, 160, 30, 60, false},
        {"the corner fitted two pixels under the lash line's end", 111, 162, 30, 60, false},
        {"a corner under a bare lid (no dark line above it)", 116, 168, 200, 60, false},
        {"a dim eye, its opening 20 levels under the skin", 116, 168, 150, 150, false},
    };
    const auto shape = LidArc;
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            if (x < 110 || x > 170) return kSkin;
            const double top = 160 - shape(x, 12), bottom = 160 + shape(x, 9);
            if (y >= std::floor(top) && y < std::floor(top) + 2) return Yuv{c.lash, 125, 130};
            if (y >= std::floor(top) + 2 && y <= bottom)
                return std::hypot(x - 140, y - 158) <= 7 ? Yuv{c.iris, 125, 130} : Yuv{200, 128, 126};
            return kSkin;
        });
        int32_t p[95][2] = {};
        innerPoints(p);
        EyeOnArcs(p, 12, 9, 1);
        p[39][0] = c.cx, p[39][1] = c.cy;
        int32_t q[95][2];
        memcpy(q, p, sizeof(q));
        const float moved = QFP_OuterCornerIntoOpening(&w.image, p, 39);
        const int32_t up = q[39][1] - p[39][1];
        if (c.moves) {
            // half the way to the lash line's lower edge straight above
            const int32_t line = (int32_t)std::floor(160 - shape(c.cx, 12)) + 1;
            EXPECT_NEAR(up, 0.5 * (c.cy - line), 1.0) << c.what << " (moved " << moved << ")";
            EXPECT_GE(up, 3) << c.what;
        } else {
            EXPECT_EQ(up, 0) << c.what << " (moved " << moved << ")";
        }
        for (int k = 1; k <= 5; ++k)  // the upper lid turned with the corner about the inner corner
            EXPECT_NEAR(q[39 + k][1] - p[39 + k][1], moved * (6 - k) / 6.0, 0.5) << c.what << ", point " << 39 + k;
        for (int i = 39; i < 63; ++i) {
            EXPECT_EQ(p[i][0], q[i][0]) << c.what << ", point " << i << ": across the eyes' line only";
            if (i > 44) {
                EXPECT_EQ(p[i][1], q[i][1]) << c.what << ", point " << i << " stays";
            }
        }
    }
    ExpectEyeRuleRefusesBadCalls(QFP_OuterCornerIntoOpening);
}

// Brows as ten points round a band from x0 to x1 about row y (upper outline
// first + 1..4 at 1/4, 1/2, 3/4 and 7/8 from the image-left end, the lower
// one first + 6..9 at 7/8, 3/4, 1/2 and 1/4, ends first and first + 5).
void browOn(int32_t p[95][2], int first, int x0, int x1, int y)
{
    const double at[4] = {0.25, 0.5, 0.75, 0.875};
    p[first][0] = x0, p[first][1] = y, p[first + 5][0] = x1, p[first + 5][1] = y;
    for (int k = 0; k < 4; ++k) {
        const int32_t x = (int32_t)std::lround(x0 + at[k] * (x1 - x0));
        p[first + 1 + k][0] = x, p[first + 1 + k][1] = y - 4;
        p[first + 9 - k][0] = x, p[first + 9 - k][1] = y + 4;
    }
}

double browRow(const int32_t p[95][2], int first)
{
    double y = 0;
    for (int i = 0; i < 10; ++i) y += p[first + i][1] / 10.0;
    return y;
}

// Both brows drawn 30 pixels over their eyes; the image-left one fitted 13
// pixels lower, on a frame's bar (one under the brow, with or without a
// second bar along the eye's lid past both its corners: a lens reaching well
// below the lid shows none there), goes up onto the brow; without the frame,
// or with no brow over the fitted one (a lowered brow), it stays.
TEST(BrowOffFrame, ABrowOnAFramesBarGoesUpOntoTheBrow)
{
    struct Case {
        const char* what;
        bool frame, browAbove, lidBar;
        double row;  // where the image-left brow ends
    };
    const Case cases[] = {
        {"a brow fitted on a frame's bar under it", true, true, true, 130},
        {"a frame's bar under the brow, none along the lid", true, true, false, 130},
        {"no frame", false, true, true, 143},
        {"a lowered brow behind a frame", true, false, true, 143},
    };
    for (const Case& c : cases) {
        Work w;
        w.paint([&](int x, int y) {
            const bool rightBrow = x >= 225 && x <= 275 && y >= 126 && y <= 134;
            const bool leftBrow = x >= 125 && x <= 175 && (c.browAbove ? y >= 126 && y <= 134 : y >= 139 && y <= 147);
            const bool bars =
                c.frame && x >= 105 && x <= 195 && ((c.lidBar && y >= 152 && y <= 157) || (y >= 142 && y <= 145));
            return rightBrow || leftBrow || bars ? kLid : kSkin;
        });
        int32_t p[95][2] = {};
        innerPoints(p);
        browOn(p, 19, 125, 175, 143);
        browOn(p, 29, 225, 275, 130);
        QFP_BrowOffFrame(&w.image, p);
        EXPECT_NEAR(browRow(p, 19), c.row, 1.5) << c.what;
        EXPECT_NEAR(browRow(p, 29), 130, 0.01) << c.what << ": the other brow stays";
    }
}
