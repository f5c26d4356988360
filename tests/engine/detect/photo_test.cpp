// The detector on sample photos of the Debian python3-skimage package: the
// astronaut photo in every quarter turn, and faces of the lfw subset pasted
// into other sample photos at known places, confirmed (or not) by the
// verification step with the converted upright stump model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "detect/internal/qfd_internal.h"
#include "qfd_detect.h"
#include "qfd_models.h"
#include "test_images.h"
#include "test_util.h"

namespace {

constexpr int32_t kPhotoPool = 9 << 20;

struct Bgr {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

Bgr toBgr(const RgbImage& im)
{
    return Bgr{im.w, im.h, enginetest::ToBgr(im)};
}

// Grey level of a 25 x 25 face crop shown three times enlarged, at point
// (u, v) of the enlargement: bilinear, clamped to the crop.
double enlargedCropAt(const std::vector<uint8_t>& c, double u, double v)
{
    const double sx = std::min(23.999, std::max(0.0, u / 3 - 0.5));
    const double sy = std::min(23.999, std::max(0.0, v / 3 - 0.5));
    const int ix = int(sx), iy = int(sy);
    const double fx = sx - ix, fy = sy - iy;
    return (c[iy * 25 + ix] * (1 - fx) + c[iy * 25 + ix + 1] * fx) * (1 - fy) +
           (c[(iy + 1) * 25 + ix] * (1 - fx) + c[(iy + 1) * 25 + ix + 1] * fx) * fy;
}

// A w x h scene tiled from a sample photo, the background faces are pasted on.
Bgr tiledScene(const char* photo, int w, int h)
{
    const Bgr bg = toBgr(enginetest::LoadSkimagePhoto(photo));
    Bgr out{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    if (bg.px.empty()) return Bgr{};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy_n(&bg.px[((y % bg.h) * bg.w + (x % bg.w)) * 3], 3, &out.px[(y * w + x) * 3]);
    return out;
}

// Quarter turn t of a whole image: turn 2 puts upright (x, y) at (y, W - 1 - x),
// turn 3 at (H - 1 - y, x), turn 4 at (W - 1 - x, H - 1 - y).
Bgr turnImage(const Bgr& in, int t)
{
    Bgr o;
    o.w = (t == 2 || t == 3) ? in.h : in.w;
    o.h = (t == 2 || t == 3) ? in.w : in.h;
    o.px.resize(in.px.size());
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            int u = x, v = y;
            if (t == 2) {
                u = y;
                v = in.w - 1 - x;
            }
            if (t == 3) {
                u = in.h - 1 - y;
                v = x;
            }
            if (t == 4) {
                u = in.w - 1 - x;
                v = in.h - 1 - y;
            }
            std::copy_n(&in.px[(y * in.w + x) * 3], 3, &o.px[(v * o.w + u) * 3]);
        }
    return o;
}

// Where an upright box lands after quarter turn t of a W x H image.
std::array<int, 4> turnBox(int x, int y, int s, int W, int H, int t)
{
    switch (t) {
    case 2:
        return {y, W - x - s, s, s};
    case 3:
        return {H - y - s, x, s, s};
    case 4:
        return {W - x - s, H - y - s, s, s};
    default:
        return {x, y, s, s};
    }
}

QSVL_OFFSCREEN desc(Bgr& b)
{
    return bgrImage(b.px, b.w, b.h);
}

double iou(const QRECT& r, const std::array<int, 4>& b)
{
    const int ix = std::max(0, std::min(r.right, b[0] + b[2]) - std::max(r.left, b[0]));
    const int iy = std::max(0, std::min(r.bottom, b[1] + b[3]) - std::max(r.top, b[1]));
    const double a = double(r.right - r.left) * (r.bottom - r.top), c = double(b[2]) * b[3];
    return ix * iy / (a + c - ix * iy);
}

// What a detector found: its boxes and their turn codes.
struct Faces {
    QRECT rects[20];
    int32_t codes[20];
    int32_t count = 0;
};

// The faces a fresh detector (mode; order mode when not negative) finds in
// `img`, the detector released again into `pool`.
Faces detectIn(QMEM_HANDLE pool, Bgr& img, int32_t mode = 8, int32_t order = -1)
{
    Faces f;
    QFD_HANDLE h;
    if (QFD_Init(pool, &h, mode, 20, 20) != 0) {
        ADD_FAILURE() << "detector not made";
        return f;
    }
    if (order >= 0) QFD_SetOrderMode(h, order);
    QFD_FACERES res{f.rects, 0, f.codes};
    QSVL_OFFSCREEN o = desc(img);
    EXPECT_EQ(QFD_DetectFaces(pool, h, &o, &res, nullptr, nullptr), QFACE_OK);
    f.count = res.count;
    QFD_Uninit(pool, h);
    return f;
}

struct Photos : ::testing::Test {
    void SetUp() override
    {
        if (!QFD_BuiltinModel(QFD_STUMP_MODEL0, nullptr)) GTEST_SKIP() << "upright stump model not built in";
        astronaut = enginetest::LoadSkimagePhoto("astronaut.png");
        if (astronaut.empty()) GTEST_SKIP() << "python3-skimage sample photos not installed";
    }
    RgbImage astronaut;
};

// The astronaut's face (x, y, side) in the 512 x 512 photo.
constexpr std::array<int, 4> kFace = {176, 65, 98, 98};

TEST_F(Photos, AstronautFaceIsFoundInEveryQuarterTurn)
{
    const Bgr up = toBgr(astronaut);
    for (int t = 1; t <= 4; ++t) {
        Bgr img = turnImage(up, t);
        TestPool pool(kPhotoPool);
        const Faces res = detectIn(pool.handle, img, 8, 2);
        const auto want = turnBox(kFace[0], kFace[1], kFace[2], 512, 512, t);
        bool found = false;
        for (int i = 0; i < res.count; ++i)
            if (iou(res.rects[i], want) > 0.5) {
                found = true;
                EXPECT_EQ(res.codes[i], t) << "turn " << t;
            }
        EXPECT_TRUE(found) << "turn " << t;
        EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
    }
}

// A close-up: the astronaut's face cut out with little room around it, so
// that it fills most or all of the photo (the face's side 70 to 100 % of the
// photo's).
// Found in every cut, at the face.
TEST_F(Photos, FaceFillingThePhotoIsFound)
{
    const Bgr up = toBgr(astronaut);
    for (int margin : {0, 2, 4, 7, 12, 20}) {
        SCOPED_TRACE(margin);
        Bgr cut;
        cut.w = (kFace[2] + 2 * margin) & ~1;
        cut.h = kFace[3] + 2 * margin + margin / 2;
        cut.px.resize((size_t)cut.w * cut.h * 3);
        const int x0 = kFace[0] - margin, y0 = kFace[1] - margin;
        for (int y = 0; y < cut.h; ++y)
            memcpy(&cut.px[(size_t)y * cut.w * 3], &up.px[((size_t)(y0 + y) * up.w + x0) * 3], (size_t)cut.w * 3);
        TestPool pool(kPhotoPool);
        const Faces res = detectIn(pool.handle, cut, 8, 2);
        ASSERT_GE(res.count, 1);
        EXPECT_GT(iou(res.rects[0], {margin, margin, kFace[2], kFace[3]}), 0.4);
        EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
    }
}

// Two faces of different sizes (the astronaut and a half-size copy beside
// him): the larger fixes the quarter turn at a coarse level, the smaller is
// found levels later in the same turn. Every quarter turn finds what upright
// finds, whichever turn of the round fixed it (the last one included), in
// both modes that try several turns (2: turns 1-3, 8: all four).
TEST_F(Photos, LaterFacesAreFoundInEveryQuarterTurn)
{
    const Bgr up = toBgr(astronaut);
    Bgr two{768, 512, std::vector<uint8_t>(size_t(768) * 512 * 3, 90)};
    for (int y = 0; y < 512; ++y) std::copy_n(&up.px[size_t(y) * 512 * 3], 512 * 3, &two.px[size_t(y) * 768 * 3]);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int k = 0; k < 4; ++k) sum += up.px[((2 * y + k / 2) * 512 + 2 * x + k % 2) * 3 + c];
                two.px[((128 + y) * 768 + 512 + x) * 3 + c] = uint8_t((sum + 2) / 4);
            }
    const std::array<int, 3> faces[2] = {{kFace[0], kFace[1], kFace[2]},
                                         {512 + kFace[0] / 2, 128 + kFace[1] / 2, kFace[2] / 2}};
    for (const int mode : {2, 8}) {
        for (int t = 1; t <= (mode == 2 ? 3 : 4); ++t) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            Bgr img = turnImage(two, t);
            TestPool pool(kPhotoPool);
            const Faces res = detectIn(pool.handle, img, mode);
            for (const auto& f : faces) {
                const auto want = turnBox(f[0], f[1], f[2], 768, 512, t);
                int hits = 0;
                for (int i = 0; i < res.count; ++i)
                    if (iou(res.rects[i], want) > 0.4) {
                        ++hits;
                        EXPECT_EQ(res.codes[i], t) << "turn " << t << ", face of " << f[2];
                    }
                EXPECT_EQ(hits, 1) << "turn " << t << ", face of " << f[2];
            }
            EXPECT_LE(res.count, 2) << "turn " << t;
        }
    }
}

// One upright face beside two faces in quarter turn t, all of one size (so
// found at one level): the turn holding more faces is kept for the rest of
// the scan, not the turn tried first.
TEST_F(Photos, TheTurnWithMoreFacesIsKept)
{
    const Bgr up = toBgr(astronaut);
    Bgr half{256, 256, std::vector<uint8_t>(size_t(256) * 256 * 3)};
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int k = 0; k < 4; ++k) sum += up.px[((2 * y + k / 2) * 512 + 2 * x + k % 2) * 3 + c];
                half.px[(y * 256 + x) * 3 + c] = uint8_t((sum + 2) / 4);
            }
    for (int t = 2; t <= 4; ++t) {
        const Bgr turned = turnImage(half, t);
        Bgr row{768, 256, std::vector<uint8_t>(size_t(768) * 256 * 3)};
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 256; ++y)
                std::copy_n(&(k == 0 ? half : turned).px[size_t(y) * 256 * 3], 256 * 3,
                            &row.px[(size_t(y) * 768 + 256 * k) * 3]);
        TestPool pool(kPhotoPool);
        const Faces res = detectIn(pool.handle, row);
        for (int k = 1; k <= 2; ++k) {
            auto want = turnBox(kFace[0] / 2, kFace[1] / 2, kFace[2] / 2, 256, 256, t);
            want[0] += 256 * k;
            int hits = 0;
            for (int i = 0; i < res.count; ++i)
                if (iou(res.rects[i], want) > 0.4) {
                    ++hits;
                    EXPECT_EQ(res.codes[i], t) << "turn " << t;
                }
            EXPECT_EQ(hits, 1) << "turn " << t << ", face " << k;
        }
    }
}

// An image scaled to side x side pixels (box means of the source's pixels).
Bgr scaledTo(const Bgr& in, int side)
{
    Bgr o{side, side, std::vector<uint8_t>(size_t(side) * side * 3)};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int x0 = x * in.w / side, x1 = std::max(x0 + 1, (x + 1) * in.w / side);
            const int y0 = y * in.h / side, y1 = std::max(y0 + 1, (y + 1) * in.h / side);
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int v = y0; v < y1; ++v)
                    for (int u = x0; u < x1; ++u) sum += in.px[(size_t(v) * in.w + u) * 3 + c];
                o.px[(size_t(y) * side + x) * 3 + c] = uint8_t(sum / ((x1 - x0) * (y1 - y0)));
            }
        }
    return o;
}

// Pastes the photo scaled so that its face is `face` pixels wide with its top
// left at (x0, y0) on a 4000 x 3000 scene; gives the face's box {left, top, side}.
std::array<int, 3> pasteFace(Bgr& scene, const Bgr& up, int face, int x0, int y0)
{
    const int side = face * 512 / kFace[2];
    const Bgr copy = scaledTo(up, side);
    for (int y = 0; y < side; ++y)
        std::copy_n(&copy.px[size_t(y) * side * 3], size_t(side) * 3, &scene.px[(size_t(y0 + y) * 4000 + x0) * 3]);
    return {x0 + kFace[0] * side / 512, y0 + kFace[1] * side / 512, face};
}

// Every pasted face found once, in the turn's orientation, and nothing else, in
// each quarter turn of the scene.
void expectFacesInEveryTurn(const Bgr& scene, const std::vector<std::array<int, 3>>& faces)
{
    for (int t = 1; t <= 4; ++t) {
        SCOPED_TRACE("turn " + std::to_string(t));
        Bgr img = turnImage(scene, t);
        TestPool pool(kPhotoPool);
        const Faces res = detectIn(pool.handle, img);
        for (const auto& f : faces) {
            const auto want = turnBox(f[0], f[1], f[2], 4000, 3000, t);
            int hits = 0;
            for (int i = 0; i < res.count; ++i)
                if (iou(res.rects[i], want) > 0.4) {
                    ++hits;
                    EXPECT_EQ(res.codes[i], t) << "face of " << f[2];
                }
            EXPECT_EQ(hits, 1) << "face of " << f[2];
        }
        EXPECT_EQ(res.count, int(faces.size()));
    }
}

// A group photo of 12 megapixels: six copies of the astronaut photo on a
// grey background, their faces 70 to 160 pixels wide,
// all below the working image's floor (a twentieth of the 4000-pixel side,
// 200 pixels). The small-face pass finds every one of them in every quarter
// turn, in the turn's orientation, and nothing else. (Without the pass none
// is found.) A single such face alone is not taken.
TEST_F(Photos, SmallFacesOfAGroupPhotoAreFoundInEveryQuarterTurn)
{
    Bgr scene{4000, 3000, std::vector<uint8_t>(size_t(4000) * 3000 * 3, 90)};
    const Bgr up = toBgr(astronaut);
    const int sides[6] = {70, 90, 110, 130, 150, 160};  // face sides
    std::vector<std::array<int, 3>> faces;
    for (int k = 0; k < 6; ++k)
        faces.push_back(pasteFace(scene, up, sides[k], 300 + (k % 3) * 1200, 400 + (k / 3) * 1300));
    expectFacesInEveryTurn(scene, faces);
    // one small face alone in a photo where the first scan finds nobody is no group: not taken
    Bgr one{4000, 3000, std::vector<uint8_t>(size_t(4000) * 3000 * 3, 90)};
    pasteFace(one, up, 110, 1500, 1000);
    TestPool pool(kPhotoPool);
    const Faces res = detectIn(pool.handle, one);
    EXPECT_EQ(res.count, 0);
}

// A group's back rows: faces found by the small-face pass are taken down to
// 60 pixels, however large the faces of the first scan are (here one face of
// 340 pixels, so that its 0.4 lies above every small face), in every quarter
// turn.
TEST_F(Photos, SmallFacesBesideALargeOneAreFoundInEveryQuarterTurn)
{
    Bgr scene{4000, 3000, std::vector<uint8_t>(size_t(4000) * 3000 * 3, 90)};
    const Bgr up = toBgr(astronaut);
    const int sides[5] = {340, 75, 95, 115, 130};  // face sides; the first scan finds only the first
    std::vector<std::array<int, 3>> faces;
    for (int k = 0; k < 5; ++k) {
        const int x0 = k == 0 ? 200 : 1900 + ((k - 1) % 2) * 1000, y0 = k == 0 ? 300 : 400 + ((k - 1) / 2) * 1300;
        faces.push_back(pasteFace(scene, up, sides[k], x0, y0));
    }
    expectFacesInEveryTurn(scene, faces);
}

// Partial results (semi-planar 4:2:0, Cr first) are scaled exactly like the final ones.
TEST_F(Photos, PartialResultsOfSemiPlanarImagesAreScaledLikeFinalOnes)
{
    const int W = 800, H = 800;  // imageScale 2
    std::vector<uint8_t> y(W * H), vu(W * H / 2);
    auto px = [&](int xx, int yy) { return &astronaut.px[((yy * 512 / H) * 512 + xx * 512 / W) * 3]; };
    for (int yy = 0; yy < H; ++yy)
        for (int xx = 0; xx < W; ++xx) {
            const uint8_t* p = px(xx, yy);
            y[yy * W + xx] = uint8_t((306 * p[0] + 601 * p[1] + 117 * p[2]) >> 10);
        }
    for (int yy = 0; yy < H / 2; ++yy)
        for (int xx = 0; xx < W / 2; ++xx) {
            const uint8_t* p = px(2 * xx, 2 * yy);
            const int Y = (306 * p[0] + 601 * p[1] + 117 * p[2]) >> 10;
            vu[yy * W + 2 * xx] = uint8_t(std::clamp(((p[0] - Y) * 730 + 131072) >> 10, 0, 255));
            vu[yy * W + 2 * xx + 1] = uint8_t(std::clamp(((p[2] - Y) * 578 + 131072) >> 10, 0, 255));
        }
    QSVL_OFFSCREEN o{};
    o.u32PixelArrayFormat = QSVL_PAF_NV21;
    o.i32Width = W;
    o.i32Height = H;
    o.ppu8Plane[0] = y.data();
    o.ppu8Plane[1] = vu.data();
    o.pi32Pitch[0] = o.pi32Pitch[1] = W;
    TestPool pool(kPhotoPool);
    QFD_HANDLE h;
    ASSERT_EQ(QFD_Init(pool.handle, &h, 8, 20, 20), 0);
    struct Seen {
        std::vector<QRECT> boxes;
        int calls = 0;
    } seen;
    auto cb = [](QFD_FACERES* r, void* user) {
        auto* s = static_cast<Seen*>(user);
        s->calls++;
        for (int i = 0; i < r->count; ++i) s->boxes.push_back(r->rects[i]);
    };
    QRECT rects[20];
    int32_t codes[20];
    QFD_FACERES res{rects, 0, codes};
    ASSERT_EQ(QFD_DetectFaces(pool.handle, h, &o, &res, cb, &seen), QFACE_OK);
    QFD_Uninit(pool.handle, h);
    ASSERT_GE(seen.calls, 1);
    const auto face =
        std::array<int, 4>{kFace[0] * W / 512, kFace[1] * H / 512, kFace[2] * W / 512, kFace[3] * H / 512};
    bool partialFace = false, finalFace = false;
    for (const QRECT& r : seen.boxes) {
        EXPECT_LE(r.right, W);
        EXPECT_LE(r.bottom, H);
        partialFace |= iou(r, face) > 0.5;
    }
    for (int i = 0; i < res.count; ++i) finalFace |= iou(rects[i], face) > 0.5;
    EXPECT_TRUE(partialFace);
    EXPECT_TRUE(finalFace);
}

TEST_F(Photos, PhotosWithoutPeopleGiveNoFaces)
{
    TestPool pool(kPhotoPool);
    QFD_HANDLE h;
    ASSERT_EQ(QFD_Init(pool.handle, &h, 8, 20, 20), 0);
    for (const char* name : {"coffee.png", "chelsea.png", "motorcycle_left.png"}) {
        const RgbImage im = enginetest::LoadSkimagePhoto(name);
        ASSERT_FALSE(im.empty()) << name;
        // as it is, and tiled into 12 megapixels (the small-face pass scans that in
        // tiles; the tiled motorcycle gives a large false face without it)
        std::vector<Bgr> imgs = {toBgr(im)};
        if (std::strcmp(name, "motorcycle_left.png") != 0) imgs.push_back(tiledScene(name, 4000, 3000));
        for (Bgr& img : imgs) {
            QRECT rects[20];
            int32_t codes[20];
            QFD_FACERES res{rects, 0, codes};
            QSVL_OFFSCREEN o = desc(img);
            ASSERT_EQ(QFD_DetectFaces(pool.handle, h, &o, &res, nullptr, nullptr), QFACE_OK);
            EXPECT_EQ(res.count, 0) << name << " " << img.w << " x " << img.h;
        }
    }
    QFD_Uninit(pool.handle, h);
}

// Runs the verification step on given face slots of a prepared scene.
struct Verifier {
    TestPool pool{kPhotoPool};
    QFD_HANDLE h = nullptr;
    Verifier() { EXPECT_EQ(QFD_Init(pool.handle, &h, 8, 20, 20), 0); }
    ~Verifier() { QFD_Uninit(pool.handle, h); }
    // Prepares the working image and mask of a scene of at most 400 x 400 pixels
    // (working pixels are scene pixels), as a detection call does before its scan.
    void prepare(Bgr& scene)
    {
        ASSERT_LE(scene.w, 400);
        ASSERT_LE(scene.h, 400);
        QFD_DETECTOR* d = h->detector;
        o = desc(scene);
        d->image = &o;
        d->format = o.u32PixelArrayFormat;
        d->imageWidth = scene.w;
        d->imageHeight = scene.h;
        d->imageScale = 1.0f;
        d->workWidth = scene.w;
        d->workHeight = scene.h;
        d->maskImage->width = scene.w >> 1;
        d->maskImage->height = scene.h >> 1;
        d->storage = QCV_CreateStorage(pool.handle, 0);
        QFD_PrepareImages(d, h->faces, 1);
        QCV_ReleaseStorage(&d->storage);
    }
    QSVL_OFFSCREEN o{};
    // Confirms or drops one face slot; returns whether it was kept.
    bool verify(const std::array<int, 4>& box, int turn, int subview = -1)
    {
        QFD_DETECTOR* d = h->detector;
        QFD_FACELIST* f = h->faces;
        d->storage = QCV_CreateStorage(pool.handle, 0);
        for (int k = 1; k <= 4; ++k) d->candidates[k] = QCV_CreateSeq(sizeof(QFD_HIT), d->storage);
        d->turn = turn;
        f->count = 1;
        f->state[0] = 1;
        f->verified[0] = 0;
        f->view[0] = 16 * turn + subview;
        f->rects[0][0] = box[0];
        f->rects[0][1] = box[1];
        f->rects[0][2] = box[0] + box[2] - 1;
        f->rects[0][3] = box[1] + box[3] - 1;
        QFD_VerifyFaces(pool.handle, f, d);
        QCV_ReleaseStorage(&d->storage);
        EXPECT_EQ(f->verified[0], 1);
        return f->state[0] != 0;
    }
    // Offers one candidate of `hits` window hits (upright view) to the
    // matching once the quarter turn is fixed; returns whether it became a
    // face that needs no further confirmation.
    bool take(const std::array<int, 4>& box, int turn, int hits)
    {
        QFD_DETECTOR* d = h->detector;
        QFD_FACELIST* f = h->faces;
        d->storage = QCV_CreateStorage(pool.handle, 0);
        for (int k = 1; k <= 4; ++k) d->candidates[k] = QCV_CreateSeq(sizeof(QFD_HIT), d->storage);
        d->others = QCV_CreateSeq(sizeof(QFD_HIT), d->storage);
        d->turn = turn;
        d->choosingTurn = 0;
        d->found = 1;
        f->count = 0;
        const QFD_HIT c = {50, 16 * turn - 1, box[0], box[1], box[2], box[2], hits};
        QCV_SeqPush(d->candidates[turn], &c);
        QFD_MatchCandidates(f, d, d->candidates[turn], d->others, pool.handle, &d->results, nullptr, nullptr);
        QCV_ReleaseStorage(&d->storage);
        return f->count == 1 && f->state[0] != 0 && f->verified[0] == 1;
    }
};

TEST_F(Photos, VerificationConfirmsTheAstronautAndRejectsBackground)
{
    Bgr img = toBgr(astronaut);
    // Scale 512 -> 400 so that working pixels are scene pixels.
    Bgr small{400, 400, std::vector<uint8_t>(400 * 400 * 3)};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            std::copy_n(&img.px[((y * 512 / 400) * 512 + x * 512 / 400) * 3], 3, &small.px[(y * 400 + x) * 3]);
    Verifier v;
    v.prepare(small);
    const std::array<int, 4> face = {176 * 400 / 512, 65 * 400 / 512, 98 * 400 / 512, 98 * 400 / 512};
    EXPECT_TRUE(v.verify(face, 1));
    // Boxes on the suit, the background and the flag.
    const std::array<int, 4> none[] = {{10, 10, 70, 70}, {300, 20, 70, 70}, {40, 280, 90, 90}, {150, 300, 60, 60}};
    for (const auto& b : none) EXPECT_FALSE(v.verify(b, 1)) << b[0] << "," << b[1];
}

// A candidate of three or more hits is taken without the pair confirmation
// once the quarter turn is fixed, but only where the confirmation model
// passes some of its trial windows: the astronaut's face is taken, boxes on
// her suit and the background are not.
TEST_F(Photos, CandidatesTakenWithoutConfirmationNeedTheConfirmationModelsSupport)
{
    Bgr img = toBgr(astronaut);
    Bgr small{400, 400, std::vector<uint8_t>(400 * 400 * 3)};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            std::copy_n(&img.px[((y * 512 / 400) * 512 + x * 512 / 400) * 3], 3, &small.px[(y * 400 + x) * 3]);
    Verifier v;
    v.prepare(small);
    const std::array<int, 4> face = {176 * 400 / 512, 65 * 400 / 512, 98 * 400 / 512, 98 * 400 / 512};
    EXPECT_TRUE(v.take(face, 1, 3));
    const std::array<int, 4> none[] = {{10, 10, 70, 70}, {300, 20, 70, 70}, {40, 280, 90, 90}, {150, 300, 60, 60}};
    for (const auto& b : none) EXPECT_FALSE(v.take(b, 1, 3)) << b[0] << "," << b[1];
}

// A box 1.3 times the astronaut's face with her face low in it (the loose
// box of a coarse level, which keeps the finer levels off the face) is moved
// onto her face, in every quarter turn; her own box and boxes on her suit and
// the background stay as they are.
TEST_F(Photos, LooseBoxWithTheFaceLowInItIsMovedOntoTheFace)
{
    constexpr int kDown[5][2] = {{0, 0}, {0, 1}, {1, 0}, {-1, 0}, {0, -1}};  // the chin's way per quarter turn
    const Bgr up = toBgr(astronaut);
    for (int t = 1; t <= 4; ++t) {
        Bgr img = turnImage(up, t);
        TestPool pool(kPhotoPool);
        QFD_HANDLE h;
        ASSERT_EQ(QFD_Init(pool.handle, &h, 8, 20, 20), 0);
        Faces f;
        QFD_FACERES res{f.rects, 0, f.codes};
        QSVL_OFFSCREEN o = desc(img);
        ASSERT_EQ(QFD_DetectFaces(pool.handle, h, &o, &res, nullptr, nullptr), QFACE_OK);
        const auto want = turnBox(kFace[0], kFace[1], kFace[2], 512, 512, t);
        ASSERT_EQ(res.count, 1) << "turn " << t;
        ASSERT_GT(iou(f.rects[0], want), 0.5) << "turn " << t;
        const QRECT face = f.rects[0];
        const int side = face.right - face.left, cx = (face.left + face.right) / 2, cy = (face.top + face.bottom) / 2;
        const int loose = side * 13 / 10, lx = cx - 3 * loose / 10 * kDown[t][0],
                  ly = cy - 3 * loose / 10 * kDown[t][1];
        struct Case {
            const char* what;
            QRECT box;
            bool moved;
        } cases[] = {
            {"loose box", {lx - loose / 2, ly - loose / 2, lx + loose / 2, ly + loose / 2}, true},
            {"her own box", face, false},
            {"suit",
             {want[0] < 256 ? 400 : 20, want[1] < 256 ? 400 : 20, want[0] < 256 ? 490 : 110, want[1] < 256 ? 490 : 110},
             false},
        };
        for (const Case& c : cases) {
            QRECT r[1] = {c.box};
            int32_t code[1] = {t};
            QFD_FACERES one{r, 1, code};
            QFD_TightenLooseBoxes(h->detector, &one);
            ASSERT_EQ(one.count, 1);
            EXPECT_EQ(code[0], t) << c.what << ", turn " << t;
            if (c.moved) {
                EXPECT_LT(iou(c.box, want), 0.5) << c.what << ", turn " << t;
                EXPECT_GT(iou(r[0], want), 0.5) << c.what << ", turn " << t;
            } else {
                EXPECT_EQ(std::memcmp(&r[0], &c.box, sizeof(QRECT)), 0) << c.what << ", turn " << t;
            }
        }
        QFD_Uninit(pool.handle, h);
    }
}

// One face boxed twice by a scan, a box about its size half a face off it
// beside its own box, keeps its own box whichever came first; boxes of
// other sizes or elsewhere are left alone.
TEST_F(Photos, FaceBoxedTwiceKeepsTheBoxOnIt)
{
    constexpr int kDown[5][2] = {{0, 0}, {0, 1}, {1, 0}, {-1, 0}, {0, -1}};  // the chin's way per quarter turn
    const Bgr up = toBgr(astronaut);
    for (int t = 1; t <= 4; ++t) {
        Bgr img = turnImage(up, t);
        TestPool pool(kPhotoPool);
        QFD_HANDLE h;
        ASSERT_EQ(QFD_Init(pool.handle, &h, 8, 20, 20), 0);
        Faces f;
        QFD_FACERES res{f.rects, 0, f.codes};
        QSVL_OFFSCREEN o = desc(img);
        ASSERT_EQ(QFD_DetectFaces(pool.handle, h, &o, &res, nullptr, nullptr), QFACE_OK);
        ASSERT_EQ(res.count, 1) << "turn " << t;
        const QRECT face = f.rects[0];
        const int side = face.right - face.left;
        auto moved = [&](int along, int size) {  // along: hundredths of the side towards the chin
            const int cx = (face.left + face.right) / 2 + side * along / 100 * kDown[t][0],
                      cy = (face.top + face.bottom) / 2 + side * along / 100 * kDown[t][1];
            return QRECT{cx - size / 2, cy - size / 2, cx + size / 2, cy + size / 2};
        };
        const QRECT hair = moved(-45, side), chin = moved(45, side), wide = moved(-30, side * 14 / 10),
                    beside = moved(-300, side);
        struct Case {
            const char* what;
            QRECT first, second;
            int kept;  // 2: both, 0: the first, 1: the second
        } cases[] = {
            {"her box, then one on her hair", face, hair, 0}, {"one on her hair, then her box", hair, face, 1},
            {"one on her chin, then her box", chin, face, 1}, {"a box 1.4 times hers", face, wide, 2},
            {"a box beside her face", face, beside, 2},
        };
        for (const Case& c : cases) {
            QRECT r[2] = {c.first, c.second};
            int32_t code[2] = {t, t};
            QFD_FACERES two{r, 2, code};
            QFD_DropTwinBoxes(h->detector, &two);
            ASSERT_EQ(two.count, c.kept == 2 ? 2 : 1) << c.what << ", turn " << t;
            const QRECT& want = c.kept == 1 ? c.second : c.first;
            EXPECT_EQ(std::memcmp(&r[0], &want, sizeof(QRECT)), 0) << c.what << ", turn " << t;
            EXPECT_EQ(code[0], t) << c.what << ", turn " << t;
        }
        QFD_Uninit(pool.handle, h);
    }
}

// A scene turned counter-clockwise on screen by deg degrees about (cx, cy)
// (bilinear, outside filled with grey).
Bgr tiltScene(const Bgr& in, double deg, double cx, double cy)
{
    Bgr o = in;
    const double a = deg * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const double u = c * (x - cx) - s * (y - cy) + cx, v = s * (x - cx) + c * (y - cy) + cy;
            uint8_t* d = &o.px[(y * in.w + x) * 3];
            if (u < 0 || v < 0 || u > in.w - 1.001 || v > in.h - 1.001) {
                d[0] = d[1] = d[2] = 128;
                continue;
            }
            const int iu = int(u), iv = int(v);
            const double fu = u - iu, fv = v - iv;
            for (int k = 0; k < 3; ++k) {
                auto p = [&](int xx, int yy) { return double(in.px[(yy * in.w + xx) * 3 + k]); };
                d[k] = uint8_t((p(iu, iv) * (1 - fu) + p(iu + 1, iv) * fu) * (1 - fv) +
                               (p(iu, iv + 1) * (1 - fu) + p(iu + 1, iv + 1) * fu) * fv + 0.5);
            }
        }
    return o;
}

// The trained tilted stump models (sub-view 3: +30 degrees, sub-view 4: its
// mirror, -30 degrees) confirm the astronaut's face tilted by their angle and
// reject boxes on the background of the same tilted scene.
TEST_F(Photos, VerificationConfirmsTheTiltedAstronaut)
{
    if (!QFD_BuiltinModel(QFD_STUMP_MODEL3, nullptr) || !QFD_BuiltinModel(QFD_STUMP_MODEL4, nullptr))
        GTEST_SKIP() << "tilted stump models not built in";
    Bgr img = toBgr(astronaut);
    Bgr small{400, 400, std::vector<uint8_t>(400 * 400 * 3)};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            std::copy_n(&img.px[((y * 512 / 400) * 512 + x * 512 / 400) * 3], 3, &small.px[(y * 400 + x) * 3]);
    const std::array<int, 4> face = {176 * 400 / 512, 65 * 400 / 512, 98 * 400 / 512, 98 * 400 / 512};
    const double cx = face[0] + face[2] / 2.0, cy = face[1] + face[3] / 2.0;
    struct Tilt {
        double deg;
        int subview;
    };
    for (Tilt t : {Tilt{30, 3}, Tilt{-30, 4}}) {
        SCOPED_TRACE(t.deg);
        Bgr scene = tiltScene(small, t.deg, cx, cy);
        Verifier v;
        v.prepare(scene);
        EXPECT_TRUE(v.verify(face, 1, t.subview));
        const std::array<int, 4> none[] = {{10, 10, 70, 70}, {300, 20, 70, 70}, {40, 280, 90, 90}, {150, 300, 60, 60}};
        for (const auto& b : none) EXPECT_FALSE(v.verify(b, 1, t.subview)) << b[0] << "," << b[1];
    }
}

// lfw crops (25 x 25) enlarged three times and pasted, turned by quarter turns,
// into sample photos without faces.
TEST_F(Photos, VerificationOnPastedFacesAndNonFaces)
{
    const auto crops = readLfwSubset();
    ASSERT_EQ(crops.size(), 200u);
    const char* backgrounds[] = {"camera.png", "grass.png", "brick.png", "coffee.png"};
    const int S = 75, W = 400, H = 300;
    const int places[4][2] = {{20, 20}, {150, 30}, {280, 120}, {60, 190}};
    int facesKept = 0, facesTotal = 0, othersKept = 0, othersTotal = 0;
    int scene = 0;
    Verifier v;
    for (int first = 0; first < 200; first += 4, ++scene) {
        const int turn = 1 + (scene / 4) % 4;
        // The scene: a 400 x 300 cut of the photo with four crops pasted.
        Bgr up = tiledScene(backgrounds[scene % 4], W, H);
        ASSERT_FALSE(up.px.empty());
        for (int k = 0; k < 4; ++k) {
            const auto& c = crops[first + k];
            for (int y = 0; y < S; ++y)
                for (int x = 0; x < S; ++x) {
                    const double v = enlargedCropAt(c, x + 0.5, y + 0.5);
                    uint8_t* p = &up.px[((places[k][1] + y) * W + places[k][0] + x) * 3];
                    p[0] = p[1] = p[2] = uint8_t(v + 0.5);
                }
        }
        Bgr img = turnImage(up, turn);
        v.prepare(img);
        for (int k = 0; k < 4; ++k) {
            const bool isFace = first + k < 100;
            const bool kept = v.verify(turnBox(places[k][0], places[k][1], S, W, H, turn), turn);
            (isFace ? facesTotal : othersTotal)++;
            (isFace ? facesKept : othersKept) += kept;
        }
    }
    RecordProperty("faces_confirmed", facesKept);
    RecordProperty("nonfaces_confirmed", othersKept);
    printf("confirmed %d of %d faces, %d of %d non-faces\n", facesKept, facesTotal, othersKept, othersTotal);
    EXPECT_GE(facesKept * 100, facesTotal * 80);
    EXPECT_LE(othersKept * 100, othersTotal * 10);
}

// The same lfw crops pasted upright but tilted in place by +30 degrees
// (confirmed with sub-view 3) or -30 degrees (sub-view 4): the tilted stump
// models keep most faces and few of the other crops.
TEST_F(Photos, TiltedVerificationOnPastedFacesAndNonFaces)
{
    if (!QFD_BuiltinModel(QFD_STUMP_MODEL3, nullptr) || !QFD_BuiltinModel(QFD_STUMP_MODEL4, nullptr))
        GTEST_SKIP() << "tilted stump models not built in";
    const auto crops = readLfwSubset();
    ASSERT_EQ(crops.size(), 200u);
    const char* backgrounds[] = {"camera.png", "grass.png", "brick.png", "coffee.png"};
    const int S = 75, W = 400, H = 300;
    const int places[4][2] = {{20, 20}, {150, 30}, {280, 120}, {60, 190}};
    Verifier v;
    for (int tilt : {30, -30}) {
        SCOPED_TRACE(tilt);
        const int subview = tilt > 0 ? 3 : 4;
        const double a = tilt * 3.14159265358979 / 180, ca = std::cos(a), sa = std::sin(a);
        int facesKept = 0, facesTotal = 0, othersKept = 0, othersTotal = 0;
        int scene = 0;
        for (int first = 0; first < 200; first += 4, ++scene) {
            Bgr up = tiledScene(backgrounds[scene % 4], W, H);
            ASSERT_FALSE(up.px.empty());
            for (int k = 0; k < 4; ++k) {
                const auto& c = crops[first + k];
                for (int y = 0; y < S; ++y)
                    for (int x = 0; x < S; ++x) {
                        // point of the upright, three times enlarged crop shown here
                        const double dx = x + 0.5 - S / 2.0, dy = y + 0.5 - S / 2.0;
                        const double ux = ca * dx - sa * dy + S / 2.0, uy = sa * dx + ca * dy + S / 2.0;
                        if (ux < 0 || uy < 0 || ux >= S || uy >= S) continue;  // background shows in the corners
                        const double val = enlargedCropAt(c, ux, uy);
                        uint8_t* p = &up.px[((places[k][1] + y) * W + places[k][0] + x) * 3];
                        p[0] = p[1] = p[2] = uint8_t(val + 0.5);
                    }
            }
            v.prepare(up);
            for (int k = 0; k < 4; ++k) {
                const bool isFace = first + k < 100;
                const bool kept = v.verify({places[k][0], places[k][1], S, S}, 1, subview);
                (isFace ? facesTotal : othersTotal)++;
                (isFace ? facesKept : othersKept) += kept;
            }
        }
        printf("tilt %d: confirmed %d of %d faces, %d of %d non-faces\n", tilt, facesKept, facesTotal, othersKept,
               othersTotal);
        EXPECT_GE(facesKept * 100, facesTotal * 70);
        EXPECT_LE(othersKept * 100, othersTotal * 10);
    }
}

}  // namespace

// A head rolled past the tilted views: the astronaut turned by 45 degrees
// either way about her face (grey outside), at three sizes (the largest
// enlarged to 2048 pixels: a photo of several megapixels). The scan's views
// see faces upright and at +-30 degrees; at +45 none of them took her
// (before the photo was looked at once more turned back by 15 and 30
// degrees). Found at her face, with a code of the tilt's side (30 or 60
// degrees counter-clockwise, 300 or 330 clockwise).
TEST_F(Photos, HeadRolledPastTheTiltedViewsIsFound)
{
    const Bgr up = toBgr(astronaut);
    const double cx = kFace[0] + kFace[2] / 2.0, cy = kFace[1] + kFace[3] / 2.0;
    for (int side : {512, 300, 2048}) {
        const Bgr base = side == 512 ? up : scaledTo(up, side);
        const double k = side / 512.0;
        const std::array<int, 4> want = {int(kFace[0] * k), int(kFace[1] * k), int(kFace[2] * k), int(kFace[3] * k)};
        for (int deg : {45, -45}) {
            SCOPED_TRACE(std::to_string(side) + " px, " + std::to_string(deg) + " degrees");
            Bgr img = tiltScene(base, deg, cx * k, cy * k);
            TestPool pool(kPhotoPool);
            const Faces res = detectIn(pool.handle, img);
            int found = -1;
            for (int i = 0; i < res.count; ++i)
                if (iou(res.rects[i], want) > 0.4) found = i;
            ASSERT_GE(found, 0);
            if (deg > 0)
                EXPECT_TRUE(res.codes[found] == 5 || res.codes[found] == 6) << res.codes[found];
            else
                EXPECT_TRUE(res.codes[found] == 11 || res.codes[found] == 12) << res.codes[found];
            EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
        }
    }
}

// A group in which one head leans past the views: four 256-pixel cuts of
// the astronaut photo around her face in a 512-pixel square, the last one
// turned by 45 degrees (either way) about her face. The upright faces fix the quarter turn; the
// leaning one no view takes, and it was missed while no face of the group
// had a tilted view's code. The photo is now looked at in the turned copies
// because it holds a group, and every face is found, each once, with the
// leaning one's code on its side of the tilt.
TEST_F(Photos, LeaningHeadInAGroupIsFound)
{
    const Bgr up = toBgr(astronaut);
    const double cx = kFace[0] + kFace[2] / 2.0, cy = kFace[1] + kFace[3] / 2.0;
    for (int deg : {45, -45}) {
        SCOPED_TRACE(std::to_string(deg) + " degrees");
        const Bgr leaning = tiltScene(up, deg, cx, cy);
        constexpr int kCut = 256, kLeft = 97;  // the cut's columns kLeft.., rows 0..
        Bgr img{2 * kCut, 2 * kCut, std::vector<uint8_t>(size_t(4) * kCut * kCut * 3)};
        for (int k = 0; k < 4; ++k) {
            const Bgr& part = k == 3 ? leaning : up;
            const int x0 = (k & 1) * kCut, y0 = (k >> 1) * kCut;
            for (int y = 0; y < kCut; ++y)
                std::copy_n(&part.px[(size_t(y) * 512 + kLeft) * 3], kCut * 3,
                            &img.px[(size_t(y0 + y) * 2 * kCut + x0) * 3]);
        }
        TestPool pool(kPhotoPool);
        const Faces res = detectIn(pool.handle, img);
        EXPECT_EQ(res.count, 4);
        for (int k = 0; k < 4; ++k) {
            const std::array<int, 4> want = {(k & 1) * kCut + kFace[0] - kLeft, (k >> 1) * kCut + kFace[1], kFace[2],
                                             kFace[3]};
            int found = 0, code = 0;
            for (int i = 0; i < res.count; ++i)
                if (iou(res.rects[i], want) > 0.4) ++found, code = res.codes[i];
            EXPECT_EQ(found, 1) << "face " << k;
            if (k < 3)
                EXPECT_EQ(code, 1) << "face " << k;
            else if (deg > 0)
                EXPECT_TRUE(code == 5 || code == 6) << code;
            else
                EXPECT_TRUE(code == 11 || code == 12) << code;
        }
        EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
    }
}

// A photo turned by `deg` degrees (counter-clockwise on screen) about its
// middle on a canvas that holds all of it, the canvas's corners filled with
// the photo's nearest edge pixels (bilinear).
Bgr turnedOnCanvas(const Bgr& in, double deg)
{
    const double a = deg * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
    Bgr o;
    o.w = int(std::ceil(in.w * std::fabs(c) + in.h * std::fabs(s)));
    o.h = int(std::ceil(in.w * std::fabs(s) + in.h * std::fabs(c)));
    o.px.resize(size_t(o.w) * o.h * 3);
    for (int y = 0; y < o.h; ++y)
        for (int x = 0; x < o.w; ++x) {
            const double dx = x + 0.5 - o.w / 2.0, dy = y + 0.5 - o.h / 2.0;
            // y grows downwards: the photo's pixel that lands here
            const double u = std::clamp(c * dx - s * dy + in.w / 2.0 - 0.5, 0.0, in.w - 1.001);
            const double v = std::clamp(s * dx + c * dy + in.h / 2.0 - 0.5, 0.0, in.h - 1.001);
            const int iu = int(u), iv = int(v);
            const double fu = u - iu, fv = v - iv;
            for (int k = 0; k < 3; ++k) {
                auto p = [&](int xx, int yy) { return double(in.px[(size_t(yy) * in.w + xx) * 3 + k]); };
                o.px[(size_t(y) * o.w + x) * 3 + k] =
                    uint8_t((p(iu, iv) * (1 - fu) + p(iu + 1, iv) * fu) * (1 - fv) +
                            (p(iu, iv + 1) * (1 - fu) + p(iu + 1, iv + 1) * fu) * fv + 0.5);
            }
        }
    return o;
}

// The tilted views' models pass more background than the upright one: the
// cat of chelsea.png turned by 20, -30 and -40 degrees, then by a quarter
// turn or not, gave a tilted view's box on its fur or ear. Such a box is
// kept only when the upright view, on it turned upright, agrees; the
// astronaut turned by 30 degrees either way is still found, with the tilted
// view's code.
TEST_F(Photos, TiltedBoxesTheUprightViewDoesNotSeeAreDropped)
{
    struct Case {
        int deg;      // turned on its canvas
        int quarter;  // then turned by a quarter (1: not)
    };
    const Bgr cat = toBgr(enginetest::LoadSkimagePhoto("chelsea.png"));
    ASSERT_FALSE(cat.px.empty());
    for (const Case& t : {Case{20, 2}, Case{-30, 2}, Case{-30, 4}, Case{-40, 1}}) {
        SCOPED_TRACE(std::to_string(t.deg) + " degrees, quarter turn " + std::to_string(t.quarter));
        Bgr img = turnImage(turnedOnCanvas(cat, t.deg), t.quarter);
        TestPool pool(kPhotoPool);
        const Faces res = detectIn(pool.handle, img);
        EXPECT_EQ(res.count, 0) << (res.count ? res.codes[0] : 0);
    }
    const Bgr up = toBgr(astronaut);
    for (int deg : {30, -30}) {
        SCOPED_TRACE("astronaut " + std::to_string(deg) + " degrees");
        Bgr img = turnedOnCanvas(up, deg);
        TestPool pool(kPhotoPool);
        const Faces res = detectIn(pool.handle, img);
        ASSERT_EQ(res.count, 1);
        EXPECT_EQ(res.codes[0], deg > 0 ? 5 : 12);
    }
}

// A group photo that leans: six copies of the astronaut photo on a grey
// scene of 3200 x 2400 pixels, their faces 70 to 145 pixels wide (below the
// working floor of the scene turned on its canvas, about 200 pixels), each
// head rolled its own way, the whole scene turned by 30 degrees: one head,
// rolled against the turn, stands upright in the photo, the others lean 18
// to 45 degrees. The small-face pass's tiles run the upright view alone
// until a face fixes the quarter turn, and the tilted views take only some
// of the leaning faces: 4 of the 6 were found. The tiles are now scanned
// once more turned back by the group's lean, and every face is found once,
// near its middle turned with the scene, and nothing else. The same
// mirrored (-30 degrees).
TEST_F(Photos, SmallFacesOfALeaningGroupPhotoAreFound)
{
    constexpr int W = 3200, H = 2400;
    const Bgr up = toBgr(astronaut);
    const double cx = kFace[0] + kFace[2] / 2.0, cy = kFace[1] + kFace[3] / 2.0;
    const int sides[6] = {70, 85, 100, 115, 130, 145};  // face sides
    const double rolls[6] = {0, -30, -12, 15, -8, 12};  // each head's own roll in the scene turned by +30
    for (int deg : {30, -30}) {
        SCOPED_TRACE(std::to_string(deg) + " degrees");
        Bgr scene{W, H, std::vector<uint8_t>(size_t(W) * H * 3, 90)};
        std::vector<std::array<double, 3>> faces;  // middle x, y and side on the scene
        for (int k = 0; k < 6; ++k) {
            const int side = sides[k] * 512 / kFace[2];
            const Bgr copy = scaledTo(tiltScene(up, deg > 0 ? rolls[k] : -rolls[k], cx, cy), side);
            const int x0 = 300 + (k % 3) * 1000, y0 = 300 + (k / 3) * 1100;
            for (int y = 0; y < side; ++y)
                std::copy_n(&copy.px[size_t(y) * side * 3], size_t(side) * 3, &scene.px[(size_t(y0 + y) * W + x0) * 3]);
            faces.push_back({x0 + cx * side / 512, y0 + cy * side / 512, double(sides[k])});
        }
        Bgr img = turnedOnCanvas(scene, deg);
        TestPool pool(kPhotoPool);
        const Faces res = detectIn(pool.handle, img);
        const double a = deg * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
        for (const auto& f : faces) {
            // where the face's middle lands on the canvas (see turnedOnCanvas)
            const double u = f[0] + 0.5 - W / 2.0, v = f[1] + 0.5 - H / 2.0;
            const double x = c * u + s * v + img.w / 2.0, y = -s * u + c * v + img.h / 2.0;
            int hits = 0;
            for (int i = 0; i < res.count; ++i) {
                const QRECT& b = res.rects[i];
                hits += std::hypot((b.left + b.right) / 2.0 - x, (b.top + b.bottom) / 2.0 - y) < 0.3 * f[2];
            }
            EXPECT_EQ(hits, 1) << "face of " << f[2];
        }
        EXPECT_EQ(res.count, 6);
        EXPECT_EQ(QMem_WalkPool(pool.handle, nullptr, nullptr), 1);
    }
}
