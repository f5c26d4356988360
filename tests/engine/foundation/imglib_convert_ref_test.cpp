/* The hub conversions against a plain per-pixel statement of the transforms,
 * on random images of odd sizes (across the block lengths the converters
 * work in), every supported pair, both directions. Bytes a conversion must
 * not touch (partial pairs and groups, padding) are checked as well. */
#include "qimg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

int clamp8(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Returns luma with 15 fraction bits, left unrounded so that the chroma formulas can still use the
// fraction. The weights add up to 32769, so white gives 32769 * 255 = 8356095, which fits an int
// and still rounds to 255.
int lumaS(int r, int g, int b)
{
    return 3736 * b + 19235 * g + 9798 * r;
}
// B - Y times 18492, with 15 fraction bits. 2366976 is 18492 * 128, which puts b on the same 7
// fraction bits that s >> 8 keeps; the last shift drops them again. Cutting s down first keeps
// both products within an int: for white each is 603578880, and their difference is exactly 0.
int cbRaw(int b, int s)
{
    return (b * 2366976 - (s >> 8) * 18492) >> 7;
}
// The same scheme for R - Y, where 2991616 is 23372 * 128.
int crRaw(int r, int s)
{
    return (r * 2991616 - (s >> 8) * 23372) >> 7;
}

// Adds half a unit (16384) before each shift, and takes chroma from the unrounded s rather than
// from y. Pure red has s = 2498490, so Y is 76 and Cb is 128 - 43 = 85; Cr reaches 128 + 128 =
// 256, which the clamp brings back to 255.
void fwd(const uint8_t* bgr, int& y, int& cb, int& cr)
{
    int s = lumaS(bgr[2], bgr[1], bgr[0]);
    y = clamp8((s + 16384) >> 15);
    cb = clamp8(128 + ((cbRaw(bgr[0], s) + 16384) >> 15));
    cr = clamp8(128 + ((crRaw(bgr[2], s) + 16384) >> 15));
}

// Takes Y in bits 16-23, Cb in 8-15 and Cr in 0-7. The rounding half is already part of yq, so the
// sums are shifted as they are. Red stored as (76, 85, 255) gives R = 8341259 >> 15 = 254 and zero
// for G and B, one step below the original 255.
void inv(uint32_t ycc, uint8_t* bgr)
{
    int yq = (int)(ycc >> 16 & 0xFF) * 32768 + 16384;
    int cb = (int)(ycc >> 8 & 0xFF) - 128, cr = (int)(ycc & 0xFF) - 128;
    bgr[2] = (uint8_t)clamp8((yq + 45941 * cr) >> 15);
    bgr[1] = (uint8_t)clamp8((yq - 11277 * cb - 23401 * cr) >> 15);
    bgr[0] = (uint8_t)clamp8((yq + 58065 * cb) >> 15);
}

/* An allocated image with every byte of its block random (padding too). */
struct Rand {
    QIMG_IMAGE img{};
    std::vector<std::pair<uint8_t*, size_t>> spans; /* plane rows incl. padding */
    Rand(uint32_t f, int w, int h, std::mt19937& rng)
    {
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(QImg_AllocImage(nullptr, &img, f, w, h), QERR_NONE);
        EXPECT_EQ(QImg_ResolvePlanes(&img), QERR_NONE);
        if (!QIMG_FMT_PLANAR(f)) {
            spans.push_back({img.data, (size_t)img.pitch[0] * h});
        } else {
            spans.push_back({img.plane[0], (size_t)img.pitch[0] * h});
            // Top format bits of 2 mean one chroma row for two luma rows. An odd last row adds
            // none here: h = 5 gives 2.
            int ch = (f >> 29) == 2 ? h / 2 : h;
            for (int i = 1; i < 3; ++i)
                if (img.plane[i]) spans.push_back({img.plane[i], (size_t)img.pitch[i] * ch});
        }
        for (auto& s : spans)
            for (size_t i = 0; i < s.second; ++i) s.first[i] = (uint8_t)rng();
    }
    // Joins the spans in plane order with their padding, so comparing two images of equal format
    // and size also catches stray writes behind the pixels of a row.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> v;
        for (auto& s : spans) v.insert(v.end(), s.first, s.first + s.second);
        return v;
    }
    ~Rand() { QImg_FreeImage(nullptr, &img); }
};

const uint8_t* at(const QIMG_IMAGE& m, int x, int y)
{
    return m.data + y * m.pitch[0] + 3 * x;
}

/* Expected result of hub -> f, written into dst (already holding its old bytes). */
void refFromHub(const QIMG_IMAGE& s, QIMG_IMAGE& d, uint32_t f)
{
    int w = s.width, h = s.height;
    // Stores a pixel's luma together with the chroma of its whole unit. Callers pass the same
    // chroma for every pixel of a unit, so the repeated writes agree.
    auto put = [&](int x, int y, int Y, int cb, int cr) {
        if (f != QIMG_YYUV) {
            QImg_SetPixel(&d, x, y, (uint32_t)Y << 16 | (uint32_t)cb << 8 | (uint32_t)cr);
            return;
        }
        // A pair takes four bytes: two lumas, Cb, Cr. Pixel 5 is the second of pair 2, so its luma
        // is byte 4 * 2 + 1 = 9 of the row.
        uint8_t* row = d.data + y * d.pitch[0] + 4 * (x / 2); /* no single-pixel writer for this one */
        row[x & 1] = (uint8_t)Y;
        row[2] = (uint8_t)cb;
        row[3] = (uint8_t)cr;
    };
    switch (f) {
    case QIMG_YCBCR24:
    case QIMG_P444:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int Y, cb, cr;
                fwd(at(s, x, y), Y, cb, cr);
                put(x, y, Y, cb, cr);
            }
        return;
    case QIMG_RGB24:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = at(s, x, y);
                uint8_t* q = d.data + y * d.pitch[0] + 3 * x;
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
        return;
    case QIMG_RGB565:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = at(s, x, y);
                // Red in the top 5 bits, green in 6, blue in 5, low byte stored first: pure red is
                // 0xF800, stored as 00 F8.
                unsigned v = (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3;
                d.data[y * d.pitch[0] + 2 * x] = (uint8_t)v;
                d.data[y * d.pitch[0] + 2 * x + 1] = (uint8_t)(v >> 8);
            }
        return;
    case QIMG_GRAY:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = at(s, x, y);
                // No clamp is needed: the largest value, white, comes to exactly 255.
                d.data[y * d.pitch[0] + x] = (uint8_t)((lumaS(p[2], p[1], p[0]) + 16384) >> 15);
            }
        return;
    case QIMG_Y8C4C4:
        // Only whole groups of eight columns are written: 17 columns convert 16, and 3 columns
        // convert none.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 1 < (w & ~7); x += 2) {
                const uint8_t* p = at(s, x, y);
                const uint8_t* q = p + 3;
                int s0 = lumaS(p[2], p[1], p[0]), s1 = lumaS(q[2], q[1], q[0]);
                // The two unrounded chroma values are summed and rounded once, with >> 16 for the
                // scale and the halving together. The other subsampled layouts average chroma that
                // is already rounded, which can differ by one.
                int cb = clamp8(128 + ((cbRaw(p[0], s0) + cbRaw(q[0], s1) + 32768) >> 16));
                int cr = clamp8(128 + ((crRaw(p[2], s0) + crRaw(q[2], s1) + 32768) >> 16));
                put(x, y, clamp8((s0 + 16384) >> 15), cb, cr);
                put(x + 1, y, clamp8((s1 + 16384) >> 15), cb, cr);
            }
        return;
    case QIMG_P420:
    case QIMG_NV12:
    case QIMG_NV21:
        // An odd last row or column gets neither luma nor chroma, so its old bytes must survive.
        for (int y = 0; y + 1 < h; y += 2)
            for (int x = 0; x + 1 < w; x += 2) {
                int Y[4], cb[4], cr[4];
                for (int k = 0; k < 4; ++k) fwd(at(s, x + (k & 1), y + k / 2), Y[k], cb[k], cr[k]);
                int mb = (cb[0] + cb[1] + cb[2] + cb[3] + 2) >> 2, mr = (cr[0] + cr[1] + cr[2] + cr[3] + 2) >> 2;
                for (int k = 0; k < 4; ++k) put(x + (k & 1), y + k / 2, Y[k], mb, mr);
            }
        return;
    default: /* two-byte 4:2:2 layouts and planar 4:2:2 */
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 1 < w; x += 2) {
                int Y0, b0, r0, Y1, b1, r1;
                fwd(at(s, x, y), Y0, b0, r0);
                fwd(at(s, x + 1, y), Y1, b1, r1);
                // Halves round up: 85 and 86 give 86.
                put(x, y, Y0, (b0 + b1 + 1) >> 1, (r0 + r1 + 1) >> 1);
                put(x + 1, y, Y1, (b0 + b1 + 1) >> 1, (r0 + r1 + 1) >> 1);
            }
    }
}

/* Expected result of f -> hub, written into dst. */
void refToHub(const QIMG_IMAGE& s, QIMG_IMAGE& d, uint32_t f)
{
    int w = s.width, h = s.height;
    int xEnd = w, yEnd = h;
    // Columns and rows outside whole units stay as they are in dst: groups of eight here, pairs
    // for the other subsampled layouts, and row pairs for 4:2:0.
    if (f == QIMG_Y8C4C4)
        xEnd = w & ~7;
    else if ((f >> 29) != 0)
        xEnd = w & ~1;
    if ((f >> 29) == 2) yEnd = h & ~1;
    QIMG_IMAGE sc = s;
    for (int y = 0; y < yEnd; ++y)
        for (int x = 0; x < xEnd; ++x) {
            uint8_t* q = d.data + y * d.pitch[0] + 3 * x;
            uint32_t v = QImg_GetPixel(&sc, x, y);
            if (f == QIMG_RGB24) {
                q[0] = (uint8_t)v, q[1] = (uint8_t)(v >> 8), q[2] = (uint8_t)(v >> 16);
            } else if (f == QIMG_RGB565) {
                // Decoded from the stored word, not from v. The low bits are left zero, so 0xFFFF
                // becomes F8 FC F8.
                unsigned wd = s.data[y * s.pitch[0] + 2 * x] | s.data[y * s.pitch[0] + 2 * x + 1] << 8;
                q[0] = (uint8_t)((wd & 31) << 3), q[1] = (uint8_t)((wd >> 5 & 63) << 2),
                q[2] = (uint8_t)((wd >> 11) << 3);
            } else {
                inv(v, q);
            }
        }
}

TEST(ImgConvertReference, EveryFormatBothWaysOnRandomOddSizes)
{
    const uint32_t formats[] = {QIMG_YCBCR24, QIMG_RGB24, QIMG_RGB565, QIMG_GRAY,  QIMG_P444,
                                QIMG_YUYV,    QIMG_UYVY,  QIMG_YYUV,   QIMG_YVYU2, QIMG_SP422,
                                QIMG_Y8C4C4,  QIMG_P422,  QIMG_P420,   QIMG_NV12,  QIMG_NV21};
    const int sizes[][2] = {{1, 1}, {3, 5}, {17, 3}, {33, 7}, {63, 2}, {67, 5}, {131, 3}, {200, 4}};
    std::mt19937 rng(2024);
    for (auto& sz : sizes) {
        int w = sz[0], h = sz[1];
        for (uint32_t f : formats) {
            SCOPED_TRACE(::testing::Message() << std::hex << f << std::dec << " " << w << "x" << h);
            Rand hub(QIMG_BGR24, w, h, rng);
            Rand out(f, w, h, rng), expect(f, w, h, rng);
            // The expected image starts from the same random bytes as the real target, so anything
            // the converter should leave alone must still match afterwards.
            for (size_t i = 0; i < out.spans.size(); ++i)
                memcpy(expect.spans[i].first, out.spans[i].first, out.spans[i].second);
            refFromHub(hub.img, expect.img, f);
            ASSERT_EQ(QImg_ConvertImage(&hub.img, &out.img), 0);
            ASSERT_EQ(out.bytes(), expect.bytes()) << "from the hub";

            // Grey converts only from the hub, so there is no way back to test.
            if (f == QIMG_GRAY) continue;
            Rand src(f, w, h, rng);
            Rand back(QIMG_BGR24, w, h, rng), want(QIMG_BGR24, w, h, rng);
            memcpy(want.spans[0].first, back.spans[0].first, back.spans[0].second);
            refToHub(src.img, want.img, f);
            ASSERT_EQ(QImg_ConvertImage(&src.img, &back.img), 0);
            ASSERT_EQ(back.bytes(), want.bytes()) << "to the hub";
        }
        // the one direct pair without the hub
        Rand rgb(QIMG_RGB24, w, h, rng), bgr(QIMG_BGR24, w, h, rng);
        // Both 5-6-5 targets start from equal bytes. Going straight from RGB and going through BGR
        // must then agree down to the padding.
        Rand a(QIMG_RGB565, w, h, rng), b(QIMG_RGB565, w, h, rng);
        memcpy(b.spans[0].first, a.spans[0].first, a.spans[0].second);
        ASSERT_EQ(QImg_ConvertImage(&rgb.img, &bgr.img), 0);
        ASSERT_EQ(QImg_ConvertImage(&rgb.img, &a.img), 0);
        ASSERT_EQ(QImg_ConvertImage(&bgr.img, &b.img), 0);
        EXPECT_EQ(a.bytes(), b.bytes());
    }
}

}  // namespace

namespace {

/* Two-byte 4:2:2 images expand into the hub in place (the conversion runs
 * from the last pair backwards), giving the out-of-place result. */
TEST(ImgConvertReference, Packed422ExpandsInPlace)
{
    std::mt19937 rng(5);
    for (uint32_t f : {QIMG_YUYV, QIMG_UYVY, QIMG_YYUV, QIMG_YVYU2})
        for (int w : {2, 67, 130}) {
            SCOPED_TRACE(::testing::Message() << std::hex << f << std::dec << " " << w);
            const int h = 3;
            Rand src(f, w, h, rng), ref(QIMG_BGR24, w, h, rng), big(QIMG_BGR24, w, h, rng);
            // The reference result comes from separate buffers, before the pixels are moved into
            // the hub's block.
            ASSERT_EQ(QImg_ConvertImage(&src.img, &ref.img), 0);
            // The record keeps the source pitch while its rows lie in the hub's memory. At width
            // 130 a row grows from 260 to 390 bytes, so writing front to back would destroy source
            // pixels not yet read.
            QIMG_IMAGE in = src.img; /* the same pixels, inside the hub's block */
            in.data = big.img.data;
            for (int y = 0; y < h; ++y)
                memcpy(in.data + y * in.pitch[0], src.img.data + y * src.img.pitch[0], (size_t)(2 * w));
            ASSERT_EQ(QImg_ConvertImage(&in, &big.img), 0);
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(memcmp(big.img.data + y * big.img.pitch[0], ref.img.data + y * ref.img.pitch[0],
                                 (size_t)(3 * (w & ~1))), /* an odd last column stays as it was */
                          0)
                    << "row " << y;
        }
}

}  // namespace
