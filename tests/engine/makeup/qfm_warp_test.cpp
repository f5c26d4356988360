// Control-point warp (moving least squares and thin-plate spline) and the
// colour model blend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "makeup/internal/qfm_draw.h"
#include "render_harness.h"

namespace {

// Owns the pixels and a descriptor pointing into them. A copied Model would still describe the
// first one's buffer, so it is handed around by reference.
struct Model {
    std::vector<uint8_t> px;
    QSVL_OFFSCREEN img{};
    Model(int w, int h, int bpp, uint32_t code)
    {
        px.resize((size_t)w * h * bpp);
        // The pattern steps by 7 per byte and 13 per row, modulo 256, so a sample from a wrong
        // column, row or channel gives a different value. With 3 bytes per pixel, channel 1 of
        // pixel (2, 1) is byte 7 of row 1: 7 * 7 + 13 = 62.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * bpp; ++x) px[(size_t)y * w * bpp + x] = (uint8_t)((x * 7 + y * 13) & 0xFF);
        img.u32PixelArrayFormat = code;
        img.i32Width = w;
        img.i32Height = h;
        img.ppu8Plane[0] = px.data();
        img.pi32Pitch[0] = w * bpp;
    }
    // The pixel size is not stored, so bpp has to be the one given to the constructor; with the
    // default of 1, x is a plain byte index.
    uint8_t at(int x, int y, int c = 0, int bpp = 1) const { return px[(size_t)y * img.pi32Pitch[0] + x * bpp + c]; }
};

// Holds the output of one warp and gives it back to the pool when it goes out of scope. It has to
// be declared after the pool it draws from, and its scope must end before a test expects the pool
// to be empty.
struct Warped {
    QMEM_HANDLE h;
    QSVL_OFFSCREEN img{};
    QPOINT origin{};
    explicit Warped(QMEM_HANDLE hm) : h(hm) {}
    ~Warped() { QFM_FreeImage(h, &img); }
    // Takes destination coordinates, not buffer ones: with the origin at (50, 7), pixel (52, 9) is
    // read from column 2 of row 2.
    uint8_t at(int x, int y, int c = 0, int bpp = 1) const
    {
        return img.ppu8Plane[0][(size_t)(y - origin.y) * img.pi32Pitch[0] + (x - origin.x) * bpp + c];
    }
};

// The warp evaluated one pixel at a time from the public point map: the
// weights, QFM_MLSMapPoint and the bilinear sample inside [1, w - 1).
std::vector<uint8_t> PlainMls(const Model& m, int bpp, const QPOINT* src, const QPOINT* dst, int n, QPOINT o, int W,
                              int H, uint8_t fill)
{
    // Starts out as fill everywhere, so each pixel skipped by a continue below keeps that value.
    std::vector<uint8_t> out((size_t)W * H * bpp, fill);
    std::vector<double> w(n), ph(2 * n), qh(2 * n);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            // The map runs backwards, from an output pixel to a source position, so each output
            // pixel gets at most one sample and no holes appear between them.
            const QPOINT v = {o.x + c, o.y + r};
            bool mark = false;
            for (int i = 0; i < n; ++i) mark = mark || (dst[i].x == v.x && dst[i].y == v.y);
            if (mark) continue;  // control points are copied, checked apart
            double sw = 0, p[2] = {0, 0}, q[2] = {0, 0};
            for (int i = 0; i < n; ++i) {
                // 64-bit, because a difference of 46341 or more already overflows 32 bits when
                // squared.
                const int64_t dx = (int64_t)dst[i].x - v.x, dy = (int64_t)dst[i].y - v.y, d2 = dx * dx + dy * dy;
                // The weight is the inverse squared distance, so a point 5 pixels away counts 1/25
                // = 0.04. Distance zero was skipped as a control point above; the test only keeps
                // the division defined.
                w[i] = d2 == 0 ? 0.0 : 1.0 / (double)d2;
                sw += w[i];
                p[0] += w[i] * dst[i].x;
                p[1] += w[i] * dst[i].y;
                q[0] += w[i] * src[i].x;
                q[1] += w[i] * src[i].y;
            }
            double ps[2] = {0, 0}, qs[2] = {0, 0};
            // Far from all points the weight sum is too small to divide by and both centroids stay
            // at (0, 0). With six points that takes a distance of about 2450 pixels from each: 6 /
            // 2450² is just under 1e-6.
            if (sw >= 1e-6)
                for (int k = 0; k < 2; ++k) {
                    ps[k] = p[k] / sw;
                    qs[k] = q[k] / sw;
                }
            for (int i = 0; i < n; ++i) {
                // The point map works on offsets from the weighted centroids, stored as x, y
                // pairs: ph on the destination side, qh on the source side.
                ph[2 * i] = dst[i].x - ps[0];
                ph[2 * i + 1] = dst[i].y - ps[1];
                qh[2 * i] = src[i].x - qs[0];
                qh[2 * i + 1] = src[i].y - qs[1];
            }
            double s[2];
            QFM_MLSMapPoint(s, &v, ps, qs, ph.data(), qh.data(), w.data(), n);
            // Written as a negated range test so that a NaN is skipped too, and done before the
            // casts because converting a double outside the int range is undefined.
            if (!(s[0] > -2.0 && s[1] > -2.0 && s[0] < 1e9 && s[1] < 1e9)) continue;
            const int ix = (int)s[0], iy = (int)s[1];
            // The cast truncates toward zero, so -0.5 becomes 0 and is rejected with the rest of
            // column 0. The upper limit keeps the right and lower neighbours inside: a width of
            // 160 allows ix from 1 to 158.
            if (ix < 1 || ix + 1 >= m.img.i32Width || iy < 1 || iy + 1 >= m.img.i32Height) continue;
            const double fx = s[0] - ix, fy = s[1] - iy;
            for (int ch = 0; ch < bpp; ++ch) {
                const double val = (1 - fx) * (1 - fy) * m.at(ix, iy, ch, bpp) +
                                   fx * (1 - fy) * m.at(ix + 1, iy, ch, bpp) +
                                   (1 - fx) * fy * m.at(ix, iy + 1, ch, bpp) + fx * fy * m.at(ix + 1, iy + 1, ch, bpp);
                // Truncated, not rounded: 127.9 gives 127. The test below accepts no difference at
                // all, so this conversion matters.
                out[((size_t)r * W + c) * bpp + ch] = (uint8_t)(int32_t)val;
            }
        }
    return out;
}

TEST(MakeupWarp, MovingLeastSquaresMatchesThePlainPointMapEveryPixel)
{
    render::Pool pool;
    const QPOINT src[6] = {{8, 48}, {80, 19}, {152, 48}, {80, 86}, {80, 44}, {80, 54}};
    // Offsets of the six points, one set per row. The first two bend the image by moving each
    // point differently; the last moves all of them by (2, 2), a pure translation.
    const QPOINT moves[3][6] = {{{0, 3}, {4, -6}, {-3, 2}, {5, 9}, {2, 4}, {-2, 6}},
                                {{-7, 1}, {0, 0}, {6, -2}, {1, -8}, {0, 5}, {3, 3}},
                                {{2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}}};
    for (int bpp : {1, 3})
        for (const auto& mv : moves) {
            Model m(160, 96, bpp, bpp == 1 ? QFM_FMT_GRAY : QFM_FMT_MODEL24);
            QPOINT dst[6];
            // The extra shift moves the output well away from the source and partly above zero: in
            // the first set point 1 lands on (384, -7). Mixing up source, destination and buffer
            // coordinates would therefore show.
            for (int i = 0; i < 6; ++i) dst[i] = {src[i].x + mv[i].x + 300, src[i].y + mv[i].y - 20};
            Warped w(pool.h);
            ASSERT_EQ(QFM_WarpByControlPoints(pool.h, &m.img, &w.img, &w.origin, src, dst, 6, 128, QFM_WARP_MLS), 0);
            // The reference is computed over the rectangle the warp returned, so this test
            // compares pixels only and says nothing about whether the extent is right.
            const int W = w.img.i32Width, H = w.img.i32Height;
            const std::vector<uint8_t> ref = PlainMls(m, bpp, src, dst, 6, w.origin, W, H, 128);
            int diff = 0;
            for (int r = 0; r < H; ++r)
                for (int c = 0; c < W * bpp; ++c) {
                    // c counts bytes, so the pixel column is c / bpp; w.origin turns it into a
                    // destination coordinate.
                    const int x = w.origin.x + c / bpp, y = w.origin.y + r;
                    bool mark = false;
                    for (const QPOINT& d : dst) mark = mark || (d.x == x && d.y == y);
                    // PlainMls leaves the fill at control points while the warp copies a source
                    // pixel there, so these are left out of the count.
                    if (!mark)
                        diff +=
                            w.img.ppu8Plane[0][(size_t)r * w.img.pi32Pitch[0] + c] != ref[((size_t)r * W) * bpp + c];
                }
            EXPECT_EQ(diff, 0) << bpp;
        }
}

TEST(MakeupWarp, MovingLeastSquaresFollowsThePoints)
{
    render::Pool pool;
    struct Case {
        const char* name;
        int dx, dy;
    };
    for (const Case& c : {Case{"identity", 0, 0}, Case{"translation", 10, -5}}) {
        for (int bpp : {1, 3}) {
            Model m(40, 30, bpp, bpp == 1 ? QFM_FMT_GRAY : QFM_FMT_MODEL24);
            // The points sit close to the border of the 40 x 30 image, with none on its outermost
            // rows and columns.
            const QPOINT src[6] = {{2, 2}, {20, 3}, {37, 2}, {36, 27}, {20, 26}, {3, 27}};
            QPOINT dst[6];
            for (int i = 0; i < 6; ++i) dst[i] = {src[i].x + c.dx, src[i].y + c.dy};
            {
                // The inner scope releases the warped image before the pool is checked for
                // leftovers.
                Warped w(pool.h);
                ASSERT_EQ(QFM_WarpByControlPoints(pool.h, &m.img, &w.img, &w.origin, src, dst, 6, 128, QFM_WARP_MLS),
                          0);
                // the mapped border is truncated toward zero: a hair below 10 counts as 9
                EXPECT_NEAR(w.origin.x, c.dx - 1, 1) << c.name;
                // Allows two values: for a shift of -5 the origin may be anything from -7 to -5.
                EXPECT_NEAR(w.origin.y, c.dy - 1, 1) << c.name;
                EXPECT_NEAR(w.img.i32Width, 40 + 1, 1) << c.name;
                EXPECT_EQ(w.img.u32PixelArrayFormat, m.img.u32PixelArrayFormat);
                int worst = 0;
                // (positions a hair below the second row or column fall outside the sampled range)
                for (int y = 2; y < 27; ++y)
                    for (int x = 2; x < 37; ++x)
                        for (int k = 0; k < bpp; ++k)
                            worst = std::max(worst, std::abs(w.at(x + c.dx, y + c.dy, k, bpp) - m.at(x, y, k, bpp)));
                // A position a hair off a whole pixel blends to something like 99.999, which
                // truncation turns into 99; hence the tolerance of one.
                EXPECT_LE(worst, 1) << c.name;
                // a control point takes its source pixel exactly; the source's first row keeps the fill
                EXPECT_EQ(w.at(dst[1].x, dst[1].y, 0, bpp), m.at(src[1].x, src[1].y, 0, bpp));
                EXPECT_EQ(w.at(10 + c.dx, c.dy, 0, bpp), 128);
            }
            EXPECT_EQ(pool.InUse(), 0);
        }
    }
}

TEST(MakeupWarp, ThinPlateSplineExtentAndSampling)
{
    render::Pool pool;
    Model m(32, 24, 1, QFM_FMT_GRAY);
    const QPOINT src[4] = {{2, 2}, {29, 3}, {28, 21}, {4, 20}};
    QPOINT dst[4];
    // All points move by (50, 7), so the spline should reduce to a translation and output (x + 50,
    // y + 7) can be compared with source (x, y).
    for (int i = 0; i < 4; ++i) dst[i] = {src[i].x + 50, src[i].y + 7};
    {
        Warped w(pool.h);
        ASSERT_EQ(QFM_WarpByControlPoints(pool.h, &m.img, &w.img, &w.origin, src, dst, 4, 0, QFM_WARP_TPS), 0);
        // the extent runs from the smallest to the largest mapped border point, without the last one
        EXPECT_EQ(w.origin.x, 50);
        EXPECT_EQ(w.origin.y, 7);
        // Source columns 0 to 31 map to 50 to 81, and 81 - 50 gives 31 columns, one fewer than the
        // source has. The height goes the same way: 24 rows give 23.
        EXPECT_EQ(w.img.i32Width, 31);
        EXPECT_EQ(w.img.i32Height, 23);
        int worst = 0;
        for (int y = 2; y < 21; ++y)
            for (int x = 2; x < 29; ++x) worst = std::max(worst, std::abs(w.at(x + 50, y + 7) - m.at(x, y)));
        EXPECT_LE(worst, 1);
        EXPECT_EQ(w.at(50, 7), 0);  // the source's first row and column are not sampled
    }
    EXPECT_EQ(pool.InUse(), 0);
}

TEST(MakeupWarp, BadPointsAndLayoutsAllocateNothing)
{
    render::Pool pool;
    Model m(32, 24, 1, QFM_FMT_GRAY);
    const QPOINT src[4] = {{2, 2}, {29, 3}, {28, 21}, {4, 20}};
    struct Case {
        const char* name;
        QPOINT dst[4];
        int method;
        uint32_t layout;
        int32_t rc;
    };
    // The source points stay the same usable quadrilateral throughout; a case varies the
    // destination points, the method or the layout, so the expected code can be traced to that one
    // change.
    const Case cases[] = {
        {"spline through one line",
         {{0, 0}, {10, 10}, {20, 20}, {30, 30}},
         QFM_WARP_TPS,
         QFM_FMT_GRAY,
         QFM_ERR_POINTCOUNT},
        {"spline through one point", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, QFM_WARP_TPS, QFM_FMT_GRAY, QFM_ERR_POINTCOUNT},
        {"points a million pixels apart",
         {{0, 0}, {1000000, 0}, {1000000, 1000000}, {0, 1000000}},
         QFM_WARP_MLS,
         QFM_FMT_GRAY,
         QFM_ERR_SIZE},
        {"luma-chroma source", {{2, 2}, {29, 3}, {28, 21}, {4, 20}}, QFM_WARP_MLS, QFM_FMT_YUYV, QFM_ERR_FORMAT},
        {"unknown method", {{2, 2}, {29, 3}, {28, 21}, {4, 20}}, 1, QFM_FMT_GRAY, QFM_ERR_FORMAT},
    };
    for (const Case& c : cases) {
        // Only the descriptor is copied. It shares the pixels of m, and changing the layout leaves
        // the shared model as it was for the next case.
        QSVL_OFFSCREEN s = m.img;
        s.u32PixelArrayFormat = c.layout;
        Warped w(pool.h);
        EXPECT_EQ(QFM_WarpByControlPoints(pool.h, &s, &w.img, &w.origin, src, c.dst, 4, 0, c.method), c.rc) << c.name;
        EXPECT_FALSE(w.img.ppu8Plane[0]) << c.name;
        // Checked while w is still alive, so a buffer left allocated by the failed call is not
        // hidden by the release in the destructor.
        EXPECT_EQ(pool.InUse(), 0) << c.name;
    }
}

// ---- colour model blend ------------------------------------------------------------------------

struct Packed {
    std::vector<uint8_t> buf;
    QSVL_OFFSCREEN img{};
    Packed(int w, int h, uint8_t Y, uint8_t U, uint8_t V) : buf((size_t)w * 2 * h)
    {
        // Four bytes hold two pixels with one shared U and V, so the width has to be even. An 8 x
        // 4 image takes 64 bytes, or 16 such groups.
        for (size_t i = 0; i < buf.size(); i += 4) {
            buf[i] = Y;
            buf[i + 1] = U;
            buf[i + 2] = Y;
            buf[i + 3] = V;
        }
        img.u32PixelArrayFormat = QFM_FMT_YUYV;
        img.i32Width = w;
        img.i32Height = h;
        img.ppu8Plane[0] = buf.data();
        img.pi32Pitch[0] = w * 2;
    }
    // Points at the luma of the pixel. Offsets 1 and 3 are U and V only for an even x; for an odd
    // x, offset 1 is V.
    const uint8_t* px(int x, int y) const { return &buf[(size_t)y * img.pi32Pitch[0] + 2 * x]; }
};

struct ColourModel {
    std::vector<uint8_t> px;
    QSVL_OFFSCREEN img{};
    ColourModel(int w, int h, uint8_t b, uint8_t g, uint8_t r) : px((size_t)w * h * 3)
    {
        for (size_t i = 0; i < px.size(); i += 3) {
            px[i] = b;
            px[i + 1] = g;
            px[i + 2] = r;
        }
        // Filled by position: layout, width, height, planes, pitches. Planes and pitches not
        // listed become zero.
        img = {QFM_FMT_MODEL24, w, h, {px.data()}, {w * 3}};
    }
};

TEST(MakeupModelBlend, MultipliesInLumaChroma)
{
    {  // black at full weight: luma 0, neutral chroma
        Packed im(8, 4, 150, 100, 170);
        ColourModel m(8, 4, 0, 0, 0);
        QFM_BlendColorModel(&im.img, &m.img, 0, 0, 256, 0, QFM_BLEND_MULTIPLY);
        EXPECT_EQ(im.px(2, 1)[0], 0);
        EXPECT_EQ(im.px(2, 1)[1], 128);
        EXPECT_EQ(im.px(2, 1)[3], 128);
    }
    {  // weight 0 keeps the image, above 256 acts as 256
        // Three equal images, since each blend works in place: a for weight 0, b for 256 and c for
        // 900.
        Packed a(8, 4, 150, 100, 170), b(8, 4, 150, 100, 170), c(8, 4, 150, 100, 170);
        ColourModel m(8, 4, 90, 160, 230);
        QFM_BlendColorModel(&a.img, &m.img, 0, 0, 0, 0, QFM_BLEND_MULTIPLY);
        EXPECT_EQ(a.buf, Packed(8, 4, 150, 100, 170).buf);
        QFM_BlendColorModel(&b.img, &m.img, 0, 0, 256, 0, QFM_BLEND_MULTIPLY);
        QFM_BlendColorModel(&c.img, &m.img, 0, 0, 900, 0, QFM_BLEND_MULTIPLY);
        EXPECT_EQ(b.buf, c.buf);
        // against the RGB product c * m / 255 per channel: the combined chroma
        // terms of the blend are close to, not exactly, those of BT.601
        int r, g, bl, Y = b.px(0, 0)[0], U = b.px(0, 0)[1], V = b.px(0, 0)[3];
        testimg::ToRgb(Y, U, V, r, g, bl);
        int r0, g0, b0;
        testimg::ToRgb(150, 100, 170, r0, g0, b0);
        // The model was built in b, g, r order, so red is scaled by 230, green by 160 and blue by
        // 90. A model value of 255 would leave its channel as it is.
        EXPECT_NEAR(r, r0 * 230 / 255, 8);
        EXPECT_NEAR(g, g0 * 160 / 255, 8);
        EXPECT_NEAR(bl, b0 * 90 / 255, 8);
    }
    {  // odd start and a white first pixel
        Packed im(8, 4, 150, 128, 128);
        // Placed at (1, 1), the 6 x 3 model covers columns 1 to 6 and rows 1 to 3. The blend is
        // expected to start at the next even position, (2, 2).
        ColourModel m(6, 3, 0, 0, 0);
        uint8_t* white = &m.px[(size_t)(1 * 6 + 1) * 3];  // model (1, 1): image (2, 2), the first of its pair
        // 254 in all three channels is already expected to count as white.
        white[0] = white[1] = white[2] = 254;
        QFM_BlendColorModel(&im.img, &m.img, 1, 1, 256, 0, QFM_BLEND_MULTIPLY);
        EXPECT_EQ(im.px(1, 1)[0], 150);  // column 1 and row 1 are before the even start
        EXPECT_EQ(im.px(2, 1)[0], 150);
        EXPECT_EQ(im.px(2, 2)[0], 150);  // skipped pair, although its second model pixel is dark
        EXPECT_EQ(im.px(3, 2)[0], 150);
        // Image (4, 2) is model (3, 1), which is black: the skip covers one pair and the row goes
        // on after it.
        EXPECT_EQ(im.px(4, 2)[0], 0);
        EXPECT_EQ(im.px(2, 3)[0], 0);
    }
    {  // placed partly left of and above the image
        Packed im(8, 4, 150, 128, 128);
        ColourModel m(6, 3, 0, 0, 0);
        // Three model columns and one row fall outside the image. Model columns 3 to 5 land on
        // image columns 0 to 2, and model rows 1 and 2 on image rows 0 and 1.
        QFM_BlendColorModel(&im.img, &m.img, -3, -1, 256, 0, QFM_BLEND_MULTIPLY);
        EXPECT_EQ(im.px(0, 0)[0], 0);
        EXPECT_EQ(im.px(1, 1)[0], 0);
        EXPECT_EQ(im.px(0, 2)[0], 150);  // model rows end at y = 2
        EXPECT_EQ(im.px(2, 0)[0], 150);  // model columns end at x = 3, rounded down to the pair at 0
    }
}

}  // namespace
