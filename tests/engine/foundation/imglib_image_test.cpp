/*
 * Checks image records, pixel access and format conversion with small images and hand-computed
 * values, then the plane rules for caller-supplied images. The helper types allocate an image in
 * their constructor and free it in their destructor, so a test can return early without leaking.
 * Most conversion tests go from a BGR hub image to another format and back, then compare pixels or
 * look for fill bytes that had to survive. Views made by copying a record share the pixels of the
 * helper that owns them and must not be freed themselves.
 */
#include "qimg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

/* A BGR image whose pixels are equal within each aligned 2 x 2 block and
 * 8-pixel run, so that every subsampled layout can carry it. */
struct Bgr {
    QIMG_IMAGE img{};
    Bgr(int w, int h, unsigned seed, bool blocky)
    {
        EXPECT_EQ(QImg_AllocImage(nullptr, &img, QIMG_BGR24, w, h), QERR_NONE);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = img.data + y * img.pitch[0] + 3 * x;
                // Copies from the block's top-left pixel. Rows run downwards and columns to the
                // right, so that pixel is already filled: (13, 3) reads from (8, 2).
                if (blocky && (x % 8 || y % 2)) {
                    const uint8_t* q = img.data + (y & ~1) * img.pitch[0] + 3 * (x & ~7);
                    memcpy(p, q, 3);
                } else {
                    p[0] = (uint8_t)rng();
                    p[1] = (uint8_t)rng();
                    p[2] = (uint8_t)rng();
                }
            }
    }
    ~Bgr() { QImg_FreeImage(nullptr, &img); }
};

// An image of any format with every plane set to one byte value, padding included, so that a test
// can later tell which bytes were written.
struct Img {
    QIMG_IMAGE img{};
    Img(uint32_t f, int w, int h, int fill = 0)
    {
        EXPECT_EQ(QImg_AllocImage(nullptr, &img, f, w, h), QERR_NONE);
        // The planes must be resolved before the fill below, since allocation leaves the plane
        // pointers null.
        EXPECT_EQ(QImg_ResolvePlanes(&img), QERR_NONE);
        if (!QIMG_FMT_PLANAR(f)) {
            memset(img.data, fill, (size_t)img.pitch[0] * h);
            return;
        }
        memset(img.plane[0], fill, (size_t)img.pitch[0] * h);
        // 4:2:0 layouts have one chroma row for two luma rows; the others have one for each.
        int ch = (f >> 29) == 2 ? h / 2 : h;
        for (int i = 1; i < 3; ++i)
            if (img.plane[i]) memset(img.plane[i], fill, (size_t)img.pitch[i] * ch);
    }
    ~Img() { QImg_FreeImage(nullptr, &img); }
};

// Largest difference of any channel byte over w x h three-byte pixels. Each image is walked by its
// own pitch, so padding and differing row lengths do not count.
int maxDiff(const QIMG_IMAGE& a, const QIMG_IMAGE& b, int w, int h)
{
    int m = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            m = std::max(m, std::abs(a.data[y * a.pitch[0] + x] - b.data[y * b.pitch[0] + x]));
    return m;
}

TEST(ImgRecords, AlignWidth)
{
    // Widths round up to a multiple that depends on the format: 9 becomes 16 in groups of eight, 5
    // becomes 8 in groups of four and 6 in pairs. Negative widths give 0.
    struct {
        uint32_t f;
        int32_t w, want;
    } cases[] = {{QIMG_Y8C4C4, 9, 16}, {QIMG_YCBCR24, 5, 8}, {QIMG_YUYV, 5, 6},  {QIMG_GRAY, 1, 4},
                 {QIMG_P420, 6, 8},    {QIMG_BGR24, 3, 4},   {QIMG_YUYV, -1, 0}, {QIMG_GRAY, -1, 0}};
    for (auto& c : cases) EXPECT_EQ(QImg_AlignWidth(c.f, c.w), c.want) << std::hex << c.f << " " << std::dec << c.w;
    EXPECT_EQ(QImg_Align4(5), 8);
}

TEST(ImgRecords, AllocAndResolveI420)
{
    // 1024 eight-byte words make the 8192 bytes handed to the pool, and the element type keeps the
    // block aligned to its needs.
    std::vector<uint64_t> buf(1024);
    QMEM_HANDLE pool = QMem_CreatePool(buf.data(), 8192);
    QIMG_IMAGE img{};
    ASSERT_EQ(QImg_AllocImage(pool, &img, QIMG_P420, 10, 6), QERR_NONE);
    EXPECT_EQ(img.pitch[0], 12);
    int32_t sizes[4] = {};
    int n = 0;
    // The callback has no captures, so it can serve as a plain function pointer; the result
    // travels through ctx. Only one block is in use, so its size is the one recorded.
    QMem_WalkPool(
        pool,
        [](void* ctx, void*, int32_t size, int32_t inUse) {
            auto* s = static_cast<int32_t*>(ctx);
            if (inUse) s[0] = size;
        },
        sizes);
    (void)n;
    // Luma is 12 bytes x 6 rows = 72. Each chroma plane is 5 samples padded to 8, x 3 rows = 24.
    // Together they make 120, and the planes start at 0, 72 and 96.
    EXPECT_EQ(sizes[0], 120);
    // Allocation fills in only data and the pitch; the plane pointers come from the resolve step.
    EXPECT_EQ(img.plane[0], nullptr);
    ASSERT_EQ(QImg_ResolvePlanes(&img), QERR_NONE);
    EXPECT_EQ(img.pitch[0], 12);
    EXPECT_EQ(img.pitch[1], 8);
    EXPECT_EQ(img.pitch[2], 8);
    EXPECT_EQ(img.plane[1] - img.data, 72);
    EXPECT_EQ(img.plane[2] - img.data, 96);
    QImg_FreeImage(pool, &img);
    EXPECT_EQ(img.data, nullptr);
    EXPECT_EQ(img.plane[0], nullptr);
    EXPECT_EQ(QImg_AllocImage(pool, &img, 0x23000011u, 4, 4), QERR_FORMAT);
    EXPECT_EQ(QImg_AllocImage(pool, &img, QIMG_BGR24, 0, 4), QERR_SIZE);
    // 3,000,000 bytes cannot fit in an 8192-byte pool, and the failed call must leave data null.
    EXPECT_EQ(QImg_AllocImage(pool, &img, QIMG_BGR24, 1000, 1000), QERR_NO_MEMORY);
    EXPECT_EQ(img.data, nullptr);
    QMem_ReleasePool(pool);
}

TEST(ImgConvert, SingleValues)
{
    // Red does not survive the trip: Cr is capped at 255, so the way back yields 254 instead of
    // 255. White and black have neutral chroma, 0x80 in both components.
    EXPECT_EQ(QImg_RGBToYCbCrValue(0xFF0000u), (76u << 16) | (85u << 8) | 255u);
    EXPECT_EQ(QImg_YCbCrToRGBValue((76u << 16) | (85u << 8) | 255u), 0xFE0000u);
    EXPECT_EQ(QImg_RGBToYCbCrValue(0xFFFFFFu), 0xFF8080u);
    EXPECT_EQ(QImg_YCbCrToRGBValue(0xFF8080u), 0xFFFFFFu);
    EXPECT_EQ(QImg_RGBToYCbCrValue(0), 0x008080u);
}

TEST(ImgConvert, HubToYCbCrPixel)
{
    Img s(QIMG_BGR24, 2, 1), d(QIMG_YCBCR24, 2, 1), back(QIMG_BGR24, 2, 1);
    // Hub bytes run B, G, R: the first pixel is red, the second white.
    uint8_t px[6] = {0, 0, 255, 255, 255, 255};
    memcpy(s.img.data, px, 6);
    ASSERT_EQ(QImg_ConvertImage(&s.img, &d.img), 0);
    EXPECT_EQ(d.img.data[0], 76);
    EXPECT_EQ(d.img.data[1], 85);
    EXPECT_EQ(d.img.data[2], 255);
    ASSERT_EQ(QImg_ConvertImage(&d.img, &back.img), 0);
    uint8_t want[6] = {0, 0, 254, 255, 255, 255};
    EXPECT_EQ(memcmp(back.img.data, want, 6), 0);
}

TEST(ImgConvert, UnsupportedPairsAndSizes)
{
    // YUYV and YCbCr are each convertible with the hub, but not directly with one another. The
    // one-row image is filled with 7 to show that a refused call wrote nothing.
    Img a(QIMG_YUYV, 4, 2), b(QIMG_YCBCR24, 4, 2), small(QIMG_YCBCR24, 4, 1, 7), big(QIMG_BGR24, 4, 2);
    EXPECT_EQ(QImg_ConvertImage(&a.img, &b.img), QERR_FORMAT);
    EXPECT_EQ(QImg_ConvertImage(&b.img, &a.img), QERR_FORMAT);
    Img grey(QIMG_GRAY, 4, 2);
    EXPECT_EQ(QImg_ConvertImage(&grey.img, &big.img), QERR_FORMAT);  // grey is one-way
    // destination smaller than the source: refused, nothing written
    EXPECT_EQ(QImg_ConvertImage(&big.img, &small.img), QERR_SIZE);
    EXPECT_EQ(small.img.data[0], 7);
    EXPECT_EQ(QImg_CopyImage(&b.img, &small.img), QERR_SIZE);
    EXPECT_EQ(small.img.data[0], 7);
    EXPECT_EQ(QImg_CopyImage(&a.img, &b.img), QERR_FORMAT);
}

TEST(ImgConvert, RgbInto565MatchesItsBgrTwin)
{
    Bgr bgr(6, 3, 5, false);
    Img rgb(QIMG_RGB24, 6, 3), w1(QIMG_RGB565, 6, 3), w2(QIMG_RGB565, 6, 3);
    ASSERT_EQ(QImg_ConvertImage(&bgr.img, &rgb.img), 0);
    ASSERT_EQ(QImg_ConvertImage(&rgb.img, &w1.img), 0);
    ASSERT_EQ(QImg_ConvertImage(&bgr.img, &w2.img), 0);
    // 12 bytes are the six two-byte pixels of a row; padding is left out.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(memcmp(w1.img.data + y * w1.img.pitch[0], w2.img.data + y * w2.img.pitch[0], 12), 0);
}

/* Every format that converts both ways round-trips a block-uniform image:
 * exactly for byte swaps, to the kept bits for 5-6-5, and within the
 * rounding of the Q15 transform (at most 3 per channel) for luma-chroma. */
TEST(ImgConvert, RoundTripsThroughEveryFormat)
{
    struct {
        uint32_t f;
        int tol;
    } cases[] = {{QIMG_RGB24, 0}, {QIMG_YCBCR24, 3}, {QIMG_P444, 3},  {QIMG_YUYV, 3},   {QIMG_UYVY, 3},
                 {QIMG_YYUV, 3},  {QIMG_YVYU2, 3},   {QIMG_SP422, 3}, {QIMG_Y8C4C4, 3}, {QIMG_P422, 3},
                 {QIMG_P420, 3},  {QIMG_NV12, 3},    {QIMG_NV21, 3}};
    // 24 is a multiple of eight and 10 is even, so no layout leaves a partial unit behind, and the
    // whole image can be compared.
    const int w = 24, h = 10;
    Bgr src(w, h, 42, true);
    for (auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.f);
        Img mid(c.f, w, h), back(QIMG_BGR24, w, h);
        ASSERT_EQ(QImg_ConvertImage(&src.img, &mid.img), 0);
        ASSERT_EQ(QImg_ConvertImage(&mid.img, &back.img), 0);
        EXPECT_LE(maxDiff(src.img, back.img, w, h), c.tol);
    }
    // 5-6-5 keeps the top 5, 6, 5 bits
    Img w565(QIMG_RGB565, w, h), back(QIMG_BGR24, w, h);
    ASSERT_EQ(QImg_ConvertImage(&src.img, &w565.img), 0);
    ASSERT_EQ(QImg_ConvertImage(&w565.img, &back.img), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* a = src.img.data + y * src.img.pitch[0] + 3 * x;
            const uint8_t* b = back.img.data + y * back.img.pitch[0] + 3 * x;
            // The dropped low bits come back as zeros, not as copies of the high ones: 0xFF
            // returns as 0xF8 in blue and red, 0xFC in green.
            ASSERT_EQ(b[0], a[0] & 0xF8);
            ASSERT_EQ(b[1], a[1] & 0xFC);
            ASSERT_EQ(b[2], a[2] & 0xF8);
        }
    // grey: luma only
    Img g(QIMG_GRAY, w, h);
    ASSERT_EQ(QImg_ConvertImage(&src.img, &g.img), 0);
    const uint8_t* p = src.img.data;
    // The weights are scaled by 32768 and 16384 rounds to nearest: a red of 255 alone gives
    // 2514874 >> 15 = 76.
    EXPECT_EQ(g.img.plane[0][0], (9798 * p[2] + 19235 * p[1] + 3736 * p[0] + 16384) >> 15);
}

TEST(ImgConvert, SubsampledLeavesPartialUnitsUnconverted)
{
    Bgr src(11, 5, 3, false);
    for (uint32_t f : {QIMG_YUYV, QIMG_P420, QIMG_Y8C4C4}) {
        SCOPED_TRACE(::testing::Message() << std::hex << f);
        Img mid(f, 11, 5);
        Img back(QIMG_BGR24, 11, 5, 0xEE);
        ASSERT_EQ(QImg_ConvertImage(&src.img, &mid.img), 0);
        ASSERT_EQ(QImg_ConvertImage(&mid.img, &back.img), 0);
        // First column outside the whole units of an 11-pixel row: 8 with groups of eight, 10 with
        // pairs.
        int lastCol = f == QIMG_Y8C4C4 ? 8 : 10;
        EXPECT_EQ(back.img.data[3 * lastCol], 0xEE);
        if (f == QIMG_P420) {
            EXPECT_EQ(back.img.data[4 * back.img.pitch[0]], 0xEE);  // odd last row
        }
        // The last converted column must have lost its fill. This relies on the fixed seed: other
        // random pixels could happen to convert to 0xEE.
        EXPECT_NE(back.img.data[3 * (lastCol - 1)], 0xEE);
    }
}

TEST(ImgPixels, SetGetRoundTripPerFormat)
{
    uint32_t formats[] = {QIMG_YCBCR24, QIMG_BGR24, QIMG_RGB24, QIMG_YUYV, QIMG_UYVY, QIMG_Y8C4C4, QIMG_YVYU2,
                          QIMG_P444,    QIMG_P422,  QIMG_SP422, QIMG_P420, QIMG_NV12, QIMG_NV21};
    for (uint32_t f : formats) {
        SCOPED_TRACE(::testing::Message() << std::hex << f);
        Img im(f, 16, 4);
        // An odd column and an odd row, so the pixel is the second of its pair and, in 4:2:0, lies
        // in the lower row of its block.
        QImg_SetPixel(&im.img, 5, 3, 0x112233u);
        EXPECT_EQ(QImg_GetPixel(&im.img, 5, 3), 0x112233u);
        // the caller's record stays unresolved-or-as-was
        EXPECT_EQ(QImg_GetPixel(&im.img, 16, 0), 0u);  // outside
    }
    Img w(QIMG_RGB565, 4, 1);
    QImg_SetPixel(&w.img, 1, 0, 0xFFFFFFu);
    EXPECT_EQ(QImg_GetPixel(&w.img, 1, 0), 0xF8FCF8u);
    Img g(QIMG_GRAY, 4, 1);
    // Grey stores only the top byte; the other two read back as zero.
    QImg_SetPixel(&g.img, 2, 0, 0x7F0102u);
    EXPECT_EQ(QImg_GetPixel(&g.img, 2, 0), 0x7F0000u);
    Img yy(QIMG_YYUV, 4, 1);
    QImg_SetPixel(&yy.img, 0, 0, 0x112233u);  // this layout is read-only
    EXPECT_EQ(QImg_GetPixel(&yy.img, 0, 0), 0u);
}

TEST(ImgPixels, Nv21ChromaOrder)
{
    Img im(QIMG_NV21, 4, 2);
    // Pair 1 covers columns 2 and 3 and fills bytes 2 and 3 of the chroma row. NV21 puts Cr first,
    // while the packed result is always Y, Cb, Cr, hence 0x109040.
    im.img.plane[1][2] = 0x40;  // Cr of pair 1
    im.img.plane[1][3] = 0x90;  // Cb of pair 1
    im.img.plane[0][im.img.pitch[0] + 3] = 0x10;
    EXPECT_EQ(QImg_GetPixel(&im.img, 3, 1), 0x109040u);
}

TEST(ImgRecords, OffsetPlanarAndPacked)
{
    Img im(QIMG_P420, 8, 8);
    // Only the record is copied, so moving the view leaves the owner's pointers as they were for
    // the later free.
    QIMG_IMAGE v = im.img;
    ASSERT_EQ(QImg_OffsetImage(&v, 4, 2), QERR_NONE);
    EXPECT_EQ(v.plane[0], im.img.plane[0] + 2 * im.img.pitch[0] + 4);
    // Halved both ways in 4:2:0: row 2 is chroma row 1 and column 4 is sample 2. In NV12 a sample
    // is a Cb, Cr pair, so the same column lies 4 bytes in.
    EXPECT_EQ(v.plane[1], im.img.plane[1] + 1 * im.img.pitch[1] + 2);
    Img nv(QIMG_NV12, 8, 8);
    v = nv.img;
    QImg_OffsetImage(&v, 4, 2);
    EXPECT_EQ(v.plane[1], nv.img.plane[1] + 1 * nv.img.pitch[1] + 4);
    Img p(QIMG_BGR24, 8, 8);
    v = p.img;
    QImg_OffsetImage(&v, 1, 1);
    EXPECT_EQ(v.data, p.img.data + p.img.pitch[0] + 3);
}

TEST(ImgRecords, CopyIsRowWise)
{
    Bgr src(7, 3, 9, false);
    Img dst(QIMG_BGR24, 9, 4, 0x55);
    ASSERT_EQ(QImg_CopyImage(&src.img, &dst.img), QERR_NONE);
    EXPECT_EQ(maxDiff(src.img, dst.img, 7, 3), 0);
    // The target is wider than the source; its column 7, the first beyond the copied seven, must
    // keep its fill.
    EXPECT_EQ(dst.img.data[3 * 7], 0x55);
    Img a(QIMG_NV12, 6, 4, 1), b(QIMG_NV12, 6, 4, 2);
    ASSERT_EQ(QImg_CopyImage(&a.img, &b.img), QERR_NONE);
    // Byte 5 is the last chroma byte of a six-pixel row, which shows that the interleaved plane is
    // copied to its full width.
    EXPECT_EQ(b.img.plane[1][5], 1);
}

TEST(ImgRecords, SkinFormatNumbers)
{
    EXPECT_EQ(QImg_FormatFromSkinIndex(0), QIMG_GRAY);
    EXPECT_EQ(QImg_FormatFromSkinIndex(4), QIMG_NV21);
    // A number without a mapping of its own is returned unchanged.
    EXPECT_EQ(QImg_FormatFromSkinIndex(11), 11u);
    EXPECT_EQ(QImg_FormatFromSkinIndex(15), QIMG_RGB24);
}

}  // namespace

namespace {

/* Tiny and odd sizes through every supported pair in both directions. */
TEST(ImgConvert, TinySizesEveryPair)
{
    uint32_t formats[] = {QIMG_YCBCR24, QIMG_RGB24, QIMG_RGB565, QIMG_GRAY, QIMG_P444, QIMG_YUYV, QIMG_UYVY, QIMG_YYUV,
                          QIMG_YVYU2,   QIMG_SP422, QIMG_Y8C4C4, QIMG_P422, QIMG_P420, QIMG_NV12, QIMG_NV21};
    for (int w : {1, 2, 3, 9})
        for (int h : {1, 2, 3}) {
            Bgr hub(w, h, 1, false);
            for (uint32_t f : formats) {
                Img other(f, w, h), back(QIMG_BGR24, w, h);
                // Success is expected even where no whole unit exists, such as a 1 x 1 image in
                // 4:2:0; there is then simply nothing to convert.
                ASSERT_EQ(QImg_ConvertImage(&hub.img, &other.img), 0);
                int rc = QImg_ConvertImage(&other.img, &back.img);
                EXPECT_EQ(rc, f == QIMG_GRAY ? QERR_FORMAT : 0);
                Img copy(f, w, h);
                EXPECT_EQ(QImg_CopyImage(&other.img, &copy.img), QERR_NONE);
                // every pixel is addressable, the odd last column and row too
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        QImg_SetPixel(&copy.img, x, y, 0x405060u);
                        uint32_t v = QImg_GetPixel(&copy.img, x, y);
                        if (f != QIMG_YYUV && f != QIMG_RGB565) {
                            // Only the top byte is compared, since grey keeps no more than that.
                            EXPECT_EQ(v >> 16, 0x40u);
                        }
                    }
            }
        }
}

}  // namespace

// ---- the shared plane rule of caller images ----------------------------------

#include "foundation/internal/qsvl_planes.h"

TEST(PlaneRule, RowsAndPitchesOfEveryFormat)
{
    // Subsampled rows round an odd width up: 5 pixels are 3 pairs, which take 12 bytes in YUYV, 3
    // in an I420 chroma plane and 6 in the interleaved NV12 one. A plane the format lacks gives 0,
    // an unknown format -1.
    EXPECT_EQ(QSVL_PlaneRowBytes(QSVL_PAF_BGR24, 0, 5), 15);
    EXPECT_EQ(QSVL_PlaneRowBytes(QSVL_PAF_BGR24, 1, 5), 0);
    EXPECT_EQ(QSVL_PlaneRowBytes(QSVL_PAF_YUYV, 0, 5), 12);
    EXPECT_EQ(QSVL_PlaneRowBytes(QSVL_PAF_I420, 1, 5), 3);
    EXPECT_EQ(QSVL_PlaneRowBytes(QSVL_PAF_NV12, 1, 5), 6);
    EXPECT_EQ(QSVL_PlaneRowBytes(0x1234, 0, 5), -1);
    std::vector<uint8_t> y(64), c(64);
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = QSVL_PAF_I420;
    img.i32Width = 6;
    img.i32Height = 4;
    img.ppu8Plane[0] = y.data();
    img.ppu8Plane[1] = img.ppu8Plane[2] = c.data();
    img.pi32Pitch[0] = 6;
    img.pi32Pitch[1] = img.pi32Pitch[2] = 3;
    EXPECT_EQ(QSVL_PlanesUsable(&img, 6), 1);
    const struct {
        int plane;
        int32_t pitch;
        uint8_t* pixels;
    } bad[] = {{0, 0, y.data()}, {1, 0, c.data()}, {2, 2, c.data()}, {0, -6, y.data()}, {2, 3, nullptr}};
    for (const auto& b : bad) {
        // Starts again from the good image, so each entry spoils a single plane: a zero, short or
        // negative pitch, or a null pointer.
        QSVL_OFFSCREEN o = img;
        o.pi32Pitch[b.plane] = b.pitch;
        o.ppu8Plane[b.plane] = b.pixels;
        EXPECT_EQ(QSVL_PlanesUsable(&o, 6), 0) << b.plane << " " << b.pitch;
    }
    EXPECT_EQ(QSVL_PlanesUsable(&img, 0), 0);
    img.u32PixelArrayFormat = 0x1234;
    EXPECT_EQ(QSVL_PlanesUsable(&img, 6), 0);
}

TEST(PlaneRule, PixelBytesAndPitchOfOnePlane)
{
    const struct {
        uint32_t format;
        int32_t bytes;
    } formats[] = {{QSVL_PAF_RGB16_565, 2}, {QSVL_PAF_BGR24, 3}, {QSVL_PAF_RGB24, 3}, {QSVL_PAF_BGRA32, 4},
                   {QSVL_PAF_RGBA32, 4},    {QSVL_PAF_YUYV, 2},  {QSVL_PAF_UYVY, 2},  {QSVL_PAF_GRAY, 1},
                   {QSVL_PAF_I420, 0},      {QSVL_PAF_NV12, 0},  {0x1234, 0}};
    // Planar and unknown formats have no single pixel size and give 0.
    for (const auto& f : formats) EXPECT_EQ(QSVL_PixelBytes(f.format), f.bytes) << std::hex << f.format;
    uint8_t row[16] = {};
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = QSVL_PAF_BGRA32;
    img.ppu8Plane[0] = row;
    img.pi32Pitch[0] = 16;
    // Four pixels of 4 bytes fill the 16-byte pitch exactly; a fifth would need 20.
    EXPECT_EQ(QSVL_PitchHolds(&img, 0, 4, 4), 1);
    EXPECT_EQ(QSVL_PitchHolds(&img, 0, 5, 4), 0);
    EXPECT_EQ(QSVL_PitchHolds(&img, 1, 1, 1), 0);  // no such plane
    EXPECT_EQ(QSVL_PitchHolds(&img, 4, 1, 1), 0);  // out of range
    EXPECT_EQ(QSVL_PitchHolds(nullptr, 0, 1, 1), 0);
    // A width whose row does not fit 32 bits is never taken as held by a small pitch.
    EXPECT_EQ(QSVL_PitchHolds(&img, 0, 1 << 30, 4), 0);
}
