/* The pyramids' vector row kernels against the portable loops: pictures of
 * widths around the kernels' steps (16 to 128 samples), odd and even windows,
 * origins and margins, noise over the whole byte range beside smooth ramps
 * (details that saturate both ways and details that do not), every level
 * count; decomposition, collapse of changed details and the expansion of one
 * level into another plane (its detail scaled or not) must give the same
 * bytes; packed 4:2:2 moved into
 * and out of the base levels in one pass gives the bytes of each level moved
 * alone. */
#include "foundation/internal/qimg_convert.h"
#include "pyramid_plane_bytes.h"
#include "qimg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Shape {
    int32_t W, H, levels;
    QRECT margin, detailMargin;
    int32_t x, y, ww, wh;  // the window
    int32_t share;
};

struct Worked {
    std::vector<uint8_t> decomposed, collapsed, expanded;
    // the expansion with the detail scaled as it is added, and with the
    // detail scaled first by the plane scale (for each gain)
    std::vector<uint8_t> scaled, scaledFirst;
};

Worked Work(const Shape& s, uint32_t seed, int32_t kernels)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> px((size_t)s.W * s.H);
    for (int32_t y = 0; y < s.H; ++y)
        for (int32_t x = 0; x < s.W; ++x)
            px[(size_t)y * s.W + x] = (x / 7 + y) % 3 == 0 ? (uint8_t)rng() : (uint8_t)(3 * x + 5 * y);
    QIMG_IMAGE img{};
    img.width = s.W;
    img.height = s.H;
    img.format = QIMG_GRAY;
    img.pitch[0] = s.W;
    img.data = px.data();
    Worked w;
    QIMG_PYRAMID p{};
    const int32_t window[2] = {s.ww, s.wh};
    EXPECT_EQ(
        QImg_PyrCreate(nullptr, &p, QIMG_GRAY, s.W, s.H, window, &s.margin, &s.detailMargin, s.levels, 0, s.share),
        QERR_NONE);
    QImg_PyrSetWindow(&p, s.x, s.y, s.ww, s.wh, s.W, s.H);
    QImg_PyrStoreImage(&p, &img, 1);
    QIMG_PYRPLANE& pp = p.planes[0];
    EXPECT_EQ(QImg_PyrDecomposePlaneWith(nullptr, &pp, nullptr, nullptr, kernels), QERR_NONE);
    w.decomposed = PlaneBytes(pp);
    for (int32_t l = 0; l + 1 < pp.levels; ++l) {
        QIMG_BPLANE& d = pp.detail[l];
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x)
                if (rng() % 2) ((uint8_t*)d.data)[(intptr_t)y * d.stride + x] = (uint8_t)rng();
    }
    EXPECT_EQ(QImg_PyrCollapsePlaneWith(nullptr, &pp, nullptr, kernels), QERR_NONE);
    w.collapsed = PlaneBytes(pp);
    if (pp.levels > 1) {
        QIMG_BPLANE target{};
        const QRECT m = pp.level[0].margin;
        const int32_t size[2] = {s.ww, s.wh};
        EXPECT_EQ(QImg_AllocBorderedPlane(nullptr, &target, QIMG_U8, &m, size, pp.level[0].limitX, pp.level[0].limitY),
                  QERR_NONE);
        target.originX = pp.level[0].originX;
        target.originY = pp.level[0].originY;
        target.width = pp.level[0].width;
        target.height = pp.level[0].height;
        for (int32_t y = 0; y < target.height; ++y)
            for (int32_t x = 0; x < target.width; ++x) ((uint8_t*)target.data)[(intptr_t)y * target.stride + x] = 0;
        EXPECT_EQ(QImg_PyrExpandLevelIntoWith(nullptr, &target, &pp.detail[0], &pp.level[1], nullptr, kernels),
                  QERR_NONE);
        auto keep = [&](std::vector<uint8_t>& out) {
            for (int32_t y = 0; y < target.height; ++y) {
                const uint8_t* row = (const uint8_t*)target.data + (intptr_t)y * target.stride;
                out.insert(out.end(), row, row + target.width);
            }
        };
        keep(w.expanded);
        QIMG_BPLANE& d = pp.detail[0];
        uint8_t* dd = (uint8_t*)d.data;
        // the detail's own rows only: its data sits inside a bordered buffer, so
        // stride x height from the first row would run past the allocation
        std::vector<uint8_t> detail;
        for (int32_t y = 0; y < d.height; ++y)
            detail.insert(detail.end(), dd + (intptr_t)y * d.stride, dd + (intptr_t)y * d.stride + d.width);
        for (int32_t gain : {256, 257, 271, 300, 511, 512, 600}) {
            EXPECT_EQ(QImg_PyrExpandLevelIntoScaledWith(nullptr, &target, &d, &pp.level[1], gain, nullptr, kernels),
                      QERR_NONE);
            keep(w.scaled);
            EXPECT_EQ(QImg_ScalePlane(dd, d.stride, d.type, dd, d.stride, d.type, d.width, d.height, gain), QERR_NONE);
            EXPECT_EQ(QImg_PyrExpandLevelIntoWith(nullptr, &target, &d, &pp.level[1], nullptr, kernels), QERR_NONE);
            keep(w.scaledFirst);
            for (int32_t y = 0; y < d.height; ++y)
                std::copy_n(detail.begin() + (ptrdiff_t)y * d.width, d.width, dd + (intptr_t)y * d.stride);
        }
        QImg_FreeBorderedPlane(nullptr, &target);
    }
    QImg_PyrRelease(nullptr, &p);
    return w;
}

TEST(ImgPyramidKernels, EveryKernelSetGivesThePlainBytes)
{
    std::vector<Shape> shapes = {
        // widths around the steps, whole-picture windows
        {1, 1, 2, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 1, 1, 0},
        {3, 2, 2, {2, 2, 2, 2}, {0, 0, 0, 0}, 0, 0, 3, 2, 0},
        {33, 5, 3, {2, 2, 2, 2}, {1, 1, 1, 1}, 0, 0, 33, 5, 1},
        {64, 6, 2, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 64, 6, 0},
        {65, 7, 3, {2, 2, 2, 2}, {0, 0, 0, 0}, 0, 0, 65, 7, 0},
        {130, 9, 2, {4, 3, 4, 3}, {2, 2, 2, 2}, 0, 0, 130, 9, 0},
        {131, 8, 3, {3, 3, 3, 3}, {0, 0, 0, 0}, 0, 0, 131, 8, 1},
        {259, 11, 4, {8, 8, 8, 8}, {4, 4, 4, 4}, 0, 0, 259, 11, 0},
        {300, 12, 5, {8, 8, 8, 8}, {0, 0, 0, 0}, 0, 0, 300, 12, 0},
        // windows with odd and even origins, margins reaching past the edge
        {300, 20, 3, {8, 8, 8, 8}, {4, 4, 4, 4}, 37, 3, 201, 13, 0},
        {300, 20, 3, {5, 1, 7, 2}, {3, 0, 1, 2}, 44, 6, 195, 11, 1},
        {290, 17, 4, {8, 8, 8, 8}, {8, 8, 8, 8}, 1, 1, 288, 15, 0},
        {1031, 37, 4, {16, 16, 16, 16}, {4, 4, 4, 4}, 5, 4, 1011, 31, 0},
    };
    std::mt19937 rng(71);
    for (int i = 0; i < 24; ++i) {  // random shapes beside the table's
        Shape s{};
        s.W = 1 + (int32_t)(rng() % 400);
        s.H = 1 + (int32_t)(rng() % 16);
        s.levels = 1 + (int32_t)(rng() % 4);
        s.margin = {(int32_t)(rng() % 9), (int32_t)(rng() % 9), (int32_t)(rng() % 9), (int32_t)(rng() % 9)};
        s.detailMargin = {(int32_t)(rng() % 4), (int32_t)(rng() % 4), (int32_t)(rng() % 4), (int32_t)(rng() % 4)};
        s.ww = 1 + (int32_t)(rng() % s.W);
        s.wh = 1 + (int32_t)(rng() % s.H);
        s.x = (int32_t)(rng() % (s.W - s.ww + 1));
        s.y = (int32_t)(rng() % (s.H - s.wh + 1));
        s.share = (int32_t)(rng() % 2);
        shapes.push_back(s);
    }
    for (size_t k = 0; k < shapes.size(); ++k) {
        const Shape& s = shapes[k];
        const Worked plain = Work(s, (uint32_t)k, QIMG_PYR_KERNELS_PLAIN);
        EXPECT_TRUE(plain.scaled == plain.scaledFirst) << "shape " << k;
        for (int32_t kernels : {QIMG_PYR_KERNELS_AVX2, QIMG_PYR_KERNELS_AVX512}) {
            const Worked v = Work(s, (uint32_t)k, kernels);
            const std::string what = "kernels " + std::to_string(kernels) + ", shape " + std::to_string(k) + ": " +
                                     std::to_string(s.W) + " x " + std::to_string(s.H) + ", " +
                                     std::to_string(s.levels) + " levels";
            EXPECT_TRUE(v.decomposed == plain.decomposed) << what;
            EXPECT_TRUE(v.collapsed == plain.collapsed) << what;
            EXPECT_TRUE(v.expanded == plain.expanded) << what;
            EXPECT_TRUE(v.scaled == plain.scaled) << what;
            EXPECT_TRUE(v.scaled == v.scaledFirst) << what;
        }
    }
}

/* A pyramid of one level a plane over a packed 4:2:2 picture, its levels
 * filled with noise. */
struct Packed {
    QIMG_PYRAMID p{};
    Packed(uint32_t f, int32_t W, int32_t H, int32_t x, int32_t y, int32_t ww, int32_t wh, const QRECT& m,
           uint32_t seed)
    {
        const int32_t win[2] = {ww, wh};
        EXPECT_EQ(QImg_PyrCreate(nullptr, &p, f, W, H, win, &m, nullptr, 1, 1, 0), QERR_NONE);
        QImg_PyrSetWindow(&p, x, y, ww, wh, W, H);
        std::mt19937 rng(seed);
        for (int32_t pl = 0; pl < 3; ++pl) {
            QIMG_BPLANE& l = p.planes[pl].level[0];
            for (int32_t i = 0; i < l.stride * l.height; ++i) ((uint8_t*)l.data)[i] = (uint8_t)rng();
        }
    }
    ~Packed() { QImg_PyrRelease(nullptr, &p); }
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        for (int32_t pl = 0; pl < 3; ++pl) {
            const std::vector<uint8_t> b = PlaneBytes(p.planes[pl]);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    /* Each level moved in a pass of its own (load: read and mirrored). */
    void Apart(uint8_t* img, int32_t pitch, uint32_t f, int32_t load)
    {
        const int32_t yo = f == QIMG_YUYV ? 0 : 1, uo = 1 - yo, vo = 3 - yo;
        QImg_TransferLevel(&p.planes[0].level[0], nullptr, img + yo, pitch, QIMG_U8, 2, 0, load);
        QImg_TransferLevel(&p.planes[1].level[0], nullptr, img + uo, pitch, QIMG_U8, 4, 0, load);
        QImg_TransferLevel(&p.planes[2].level[0], nullptr, img + vo, pitch, QIMG_U8, 4, 0, load);
    }
};

TEST(ImgPyramidKernels, PackedPairsMoveAsEachLevelAlone)
{
    std::mt19937 rng(4224);
    for (uint32_t f : {QIMG_YUYV, QIMG_UYVY})
        for (int iter = 0; iter < 80; ++iter) {
            /* widths around the kernels' 16, 32 and 64 pairs a step */
            const int32_t W = 2 * (1 + (int32_t)(rng() % 160)), H = 1 + (int32_t)(rng() % 6);
            const int32_t x = (int32_t)(rng() % W) & ~1, y = (int32_t)(rng() % H);
            const int32_t ww = 1 + (int32_t)(rng() % (W - x)), wh = 1 + (int32_t)(rng() % (H - y));
            const int32_t mx = 2 * (int32_t)(rng() % 9), my = (int32_t)(rng() % 3);
            const QRECT m{mx, my, mx, my};
            const uint32_t seed = (uint32_t)rng();
            const int32_t pitch = 2 * W + 6;
            std::vector<uint8_t> picture((size_t)pitch * H);
            for (auto& v : picture) v = (uint8_t)rng();
            QIMG_IMAGE img{};
            img.width = W;
            img.height = H;
            img.format = f;
            img.pitch[0] = pitch;
            Packed apart(f, W, H, x, y, ww, wh, m, seed);
            apart.Apart(picture.data(), pitch, f, 1);
            /* levels of noise stored over the picture */
            std::vector<uint8_t> stored = picture;
            Packed(f, W, H, x, y, ww, wh, m, seed + 1).Apart(stored.data(), pitch, f, 0);
            ASSERT_TRUE(stored != picture);
            for (int32_t kernels : {QIMG_PYR_KERNELS_PLAIN, QIMG_PYR_KERNELS_AVX2, QIMG_PYR_KERNELS_AVX512}) {
                SCOPED_TRACE(::testing::Message() << "kernels " << kernels << ", " << std::hex << f << std::dec << " "
                                                  << W << " x " << H << ", window " << x << "," << y << " " << ww
                                                  << " x " << wh << ", margin " << mx << "," << my);
                Packed fused(f, W, H, x, y, ww, wh, m, seed);
                img.data = picture.data();
                ASSERT_EQ(QImg_PyrStoreImageWith(&fused.p, &img, 1, nullptr, nullptr, kernels), QERR_NONE);
                ASSERT_TRUE(fused.Bytes() == apart.Bytes());
                Packed noise(f, W, H, x, y, ww, wh, m, seed + 1);
                std::vector<uint8_t> out = picture;
                img.data = out.data();
                ASSERT_EQ(QImg_PyrStoreImageWith(&noise.p, &img, 0, nullptr, nullptr, kernels), QERR_NONE);
                ASSERT_TRUE(out == stored);
            }
        }
}

}  // namespace
