// Point-pair warp: arguments, the grid step, the unmoved copy, blending
// through the mask, the last-column sample, every format, no tears, and the
// same result on every run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qid_warp.h"
#include "reshape/internal/qid_internal.h"
#include "reshape_fixture.h"

namespace {

// Owns the pixels and the mask of one test picture. Off() hands out raw pointers into the two
// vectors, so a view holds only while its Pic lives and the vectors keep their size. Copying a Pic
// copies both buffers, so in "d = s" the two can be written apart, each through its own view.
struct Pic {
    uint32_t format;
    int w, h, px;
    std::vector<uint8_t> p0, mask;
    // Rows are packed without padding: the pixel pitch is w * px bytes and the mask, one byte per
    // pixel in plane 1, has pitch w. Fields not set here stay zero.
    QSVL_OFFSCREEN Off()
    {
        QSVL_OFFSCREEN o{};
        o.u32PixelArrayFormat = format;
        o.i32Width = w;
        o.i32Height = h;
        o.ppu8Plane[0] = p0.data();
        o.pi32Pitch[0] = w * px;
        o.ppu8Plane[1] = mask.data();
        o.pi32Pitch[1] = w;
        return o;
    }
};

Pic Make(uint32_t format, int px, int w, int h, int value, int maskValue)
{
    Pic p{format,
          w,
          h,
          px,
          std::vector<uint8_t>((size_t)w * h * px, (uint8_t)value),
          std::vector<uint8_t>((size_t)w * h, (uint8_t)maskValue)};
    return p;
}

// Corners and edge middles fixed, the centre pushed by (dx, dy).
std::vector<QPOINT> Fixed(int w, int h)
{
    // Tests use this list for both sides of the pairs, so these eight have no displacement, and
    // then append their own moved pairs.
    return {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 0}, {w / 2, h - 1}, {0, h / 2}, {w - 1, h / 2}};
}

// Each refused call spoils one argument of an otherwise complete set, so the code returned can be
// tied to that argument.
TEST(PointPairWarp, ArgumentsTable)
{
    QID_HANDLE h = nullptr;
    ASSERT_EQ(QID_CreateWarp(nullptr, &h), QID_OK);
    Pic s = Make(QSVL_PAF_BGR24, 3, 40, 40, 10, 255), d = s;
    QSVL_OFFSCREEN so = s.Off(), dout = d.Off(), copy{};
    int32_t origin[2];
    const QPOINT a[3] = {{1, 1}, {20, 3}, {5, 30}}, b[3] = {{2, 1}, {20, 3}, {5, 30}};
    EXPECT_EQ(QID_Warp2(h, &so, &copy, &dout, origin, a, b, 2), QID_BAD_ARG);
    EXPECT_EQ(QID_Warp2(h, &so, &copy, &dout, nullptr, a, b, 3), QID_BAD_ARG);
    EXPECT_EQ(QID_Warp2(h, &so, &copy, &dout, origin, nullptr, b, 3), QID_BAD_ARG);
    EXPECT_EQ(QID_Warp2(nullptr, &so, &copy, &dout, origin, a, b, 3), QID_BAD_ARG);
    QSVL_OFFSCREEN bad = so;
    bad.u32PixelArrayFormat = 0x506;
    EXPECT_EQ(QID_Warp2(h, &bad, &copy, &dout, origin, a, b, 3), QID_BAD_ARG);
    QSVL_OFFSCREEN other = dout;
    other.u32PixelArrayFormat = QSVL_PAF_BGRA32;
    EXPECT_EQ(QID_Warp2(h, &so, &copy, &other, origin, a, b, 3), QID_BAD_ARG);
    QSVL_OFFSCREEN noMask = so;
    noMask.ppu8Plane[1] = nullptr;
    EXPECT_EQ(QID_Warp2(h, &noMask, &copy, &dout, origin, a, b, 3), QID_BAD_ARG);
    // Only the second list lies on one line, y = x. The first is kept off it: its steps (1, 0) and
    // (2, 1) have cross product 1, so the refusal comes from the b points alone.
    const QPOINT line[3] = {{1, 1}, {2, 2}, {3, 3}}, line2[3] = {{1, 2}, {2, 2}, {3, 3}};
    EXPECT_EQ(QID_Warp2(h, &so, &copy, &dout, origin, line2, line, 3), QID_BAD_ARG);
    // A width whose row would not fit 32 bits is refused, never read through a small pitch.
    QSVL_OFFSCREEN wide = so;
    // 2^30 pixels of 4 bytes make 2^32, which wraps to 0 in 32 bits and would seem to fit the
    // pixel pitch of 120 left over from the 40-pixel picture. The mask pitch is raised to
    // INT32_MAX so that it is not the reason for the refusal.
    wide.u32PixelArrayFormat = QSVL_PAF_BGRA32;
    wide.i32Width = 1 << 30;
    wide.pi32Pitch[1] = INT32_MAX;
    QSVL_OFFSCREEN wideOut = wide;
    EXPECT_EQ(QID_Warp2(h, &wide, &copy, &wideOut, origin, a, b, 3), QID_BAD_ARG);
    QID_ReleaseWarp(&h);
    // Release clears the caller's handle, which lets the second call see a null handle; a null
    // pointer to the handle must be accepted as well.
    EXPECT_EQ(h, nullptr);
    QID_ReleaseWarp(&h);
    QID_ReleaseWarp(nullptr);
}

TEST(PointPairWarp, GridStepBySize)
{
    // The steps follow the longer side: 80 / 4, 160 / 8 and 320 / 16 are each 20 cells, while 100
    // and 322 are just too long for the smaller step and get 8 and 32. The short side of 10 in the
    // second case does not lower the step.
    const struct {
        int w, h, step;
    } cases[] = {{100, 60, 8}, {322, 10, 32}, {80, 80, 4}, {160, 20, 8}, {300, 320, 16}};
    for (auto c : cases) {
        QID_HANDLE h = nullptr;
        QID_CreateWarp(nullptr, &h);
        Pic s = Make(QSVL_PAF_GRAY, 1, c.w, c.h, 10, 255), d = s;
        QSVL_OFFSCREEN so = s.Off(), dout = d.Off();
        int32_t origin[2];
        // The first pair moves by one pixel, so the call is not the unmoved case, which only
        // copies the source.
        const QPOINT a[3] = {{1, 1}, {c.w - 2, 1}, {1, c.h - 2}}, b[3] = {{2, 1}, {c.w - 2, 1}, {1, c.h - 2}};
        EXPECT_EQ(QID_Warp2(h, &so, nullptr, &dout, origin, a, b, 3), QID_OK);
        EXPECT_EQ(QID_GetStep(h), c.step) << c.w << "x" << c.h;
        QID_ReleaseWarp(&h);
    }
}

// The same array serves as both point lists. The test never frees the copies it is given: whatever
// three rounds took from the pool must be back once the handle is released.
TEST(PointPairWarp, UnmovedPointsCopySourceOnly)
{
    std::vector<uint8_t> pool((size_t)1 << 20);
    QMEM_HANDLE mem = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    QID_HANDLE h = nullptr;
    ASSERT_EQ(QID_CreateWarp(mem, &h), QID_OK);
    Pic s = Make(QSVL_PAF_BGRA32, 4, 30, 20, 77, 255), d = Make(QSVL_PAF_BGRA32, 4, 30, 20, 5, 0);
    QSVL_OFFSCREEN so = s.Off(), dout = d.Off();
    const QPOINT a[3] = {{1, 1}, {20, 3}, {5, 15}};
    int32_t origin[2] = {-1, -1};
    for (int round = 0; round < 3; ++round) {
        QSVL_OFFSCREEN copy{};
        ASSERT_EQ(QID_Warp2(h, &so, &copy, &dout, origin, a, a, 3), QID_OK);
        ASSERT_NE(copy.ppu8Plane[0], nullptr);
        EXPECT_NE(copy.ppu8Plane[0], s.p0.data());
        EXPECT_EQ(std::memcmp(copy.ppu8Plane[0], s.p0.data(), s.p0.size()), 0);
        // The destination keeps its 5s although the source mask is 255 throughout: with no point
        // moved, nothing is written there.
        EXPECT_EQ(d.p0, std::vector<uint8_t>(d.p0.size(), 5));
    }
    QID_ReleaseWarp(&h);
    // Every copy was freed: the whole pool is one free block again.
    int blocks = QMem_WalkPool(
        mem, [](void*, void*, int32_t, int32_t inUse) { EXPECT_EQ(inUse, 0); }, nullptr);
    EXPECT_EQ(blocks, 1);
    QMem_ReleasePool(mem);
}

// A translation by whole pixels copies the source through the mask: mask 0
// keeps the destination, 255 gives one step below the source value.
TEST(PointPairWarp, MaskBlending)
{
    for (int mv : {0, 255, 128}) {
        QID_HANDLE h = nullptr;
        QID_CreateWarp(nullptr, &h);
        Pic s = Make(QSVL_PAF_BGR24, 3, 64, 48, 200, mv), d = Make(QSVL_PAF_BGR24, 3, 64, 48, 40, 0);
        QSVL_OFFSCREEN so = s.Off(), dout = d.Off();
        const QPOINT a[3] = {{10, 10}, {50, 12}, {30, 40}}, b[3] = {{12, 11}, {52, 13}, {32, 41}};
        int32_t origin[2];
        ASSERT_EQ(QID_Warp2(h, &so, nullptr, &dout, origin, a, b, 3), QID_OK);
        // Mask 255 gives 51000 >> 8 = 199 and mask 128 gives (127 * 40 + 128 * 200) >> 8 = 119.
        // Mask 0 needs its own branch, since the formula would give 10200 >> 8 = 39 where the
        // destination must stay 40.
        const int want = mv == 0 ? 40 : ((255 - mv) * 40 + mv * 200) >> 8;
        int hits = 0;
        // The shift is (2, 1), so this window reads source columns 3 to 52 and rows 4 to 38, all
        // inside the 64 x 48 picture; edge handling cannot affect the count.
        for (int y = 5; y < 40; ++y)
            for (int x = 5; x < 55; ++x) {
                hits += d.p0[(size_t)(y * 64 + x) * 3] == want;
            }
        EXPECT_EQ(hits, 35 * 50) << mv;
        QID_ReleaseWarp(&h);
    }
}

TEST(PointPairWarp, LastColumnTakesSecondToLast)
{
    // Source columns 0..7 hold 10 x column; a shift of (+1, 0) maps
    // destination column 8 onto source column 7 exactly.
    QID_HANDLE h = nullptr;
    QID_CreateWarp(nullptr, &h);
    Pic s = Make(QSVL_PAF_GRAY, 1, 8, 8, 0, 255), d = Make(QSVL_PAF_GRAY, 1, 16, 8, 0, 0);
    // Column x holds 10 * x + 10, so columns 6 and 7 hold 70 and 80 and the result tells which was
    // read: 69 after the mask for column 6, 79 for column 7. The destination starts at 0 and adds
    // nothing to the blend.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s.p0[(size_t)y * 8 + x] = (uint8_t)(10 * x + 10);
    QSVL_OFFSCREEN so = s.Off(), dout = d.Off();
    const QPOINT a[3] = {{0, 0}, {6, 0}, {0, 6}}, b[3] = {{1, 0}, {7, 0}, {1, 6}};
    int32_t origin[2];
    ASSERT_EQ(QID_Warp2(h, &so, nullptr, &dout, origin, a, b, 3), QID_OK);
    EXPECT_EQ(d.p0[3 * 16 + 8], (uint8_t)((70 * 255) >> 8));  // column 6's value through mask 255
    QID_ReleaseWarp(&h);
}

// Four-byte pixels (vector lanes where the mask is 255 over a whole grid
// cell) give the three-byte pixels' bytes in their first three channels, on
// a textured picture through a mask of full, partial, empty and lone-pixel
// parts; the lone mask pixel still reaches the destination.
TEST(PointPairWarp, FourByteChannelsMatchThreeByte)
{
    const int W = 360, H = 280;
    Pic s3 = Make(QSVL_PAF_BGR24, 3, W, H, 0, 0), s4 = Make(QSVL_PAF_BGRA32, 4, W, H, 0, 0);
    uint32_t r = 12345;
    for (int i = 0; i < W * H; ++i)
        for (int c = 0; c < 4; ++c) {
            // The generator steps for the fourth channel too, though only the four-byte picture
            // stores it; both pictures thus share their first three channels.
            r = r * 1103515245u + 12345u;
            s4.p0[(size_t)i * 4 + c] = (uint8_t)(r >> 16);
            if (c < 3) s3.p0[(size_t)i * 3 + c] = (uint8_t)(r >> 16);
        }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Full mask within 90 pixels of (150, 130), varied bytes in the ring out to 100, and 0
            // beyond.
            const int d2 = (x - 150) * (x - 150) + (y - 130) * (y - 130);
            s3.mask[(size_t)y * W + x] = d2 < 90 * 90 ? 255 : (d2 < 100 * 100 ? (uint8_t)(x * 7 + y) : 0);
        }
    // This pixel lies well outside the ring. It has to be set before the mask is copied, or the
    // two pictures would be warped through different masks.
    s3.mask[(size_t)240 * W + 310] = 255;
    s4.mask = s3.mask;
    std::vector<QPOINT> a = Fixed(W, H), b = a;
    a.push_back({150, 130});
    b.push_back({158, 124});
    // Carries the lone mask pixel from (310, 240) to (306, 243), inside the window counted below.
    a.push_back({310, 240});
    b.push_back({306, 243});
    Pic d3 = Make(QSVL_PAF_BGR24, 3, W, H, 9, 0), d4 = Make(QSVL_PAF_BGRA32, 4, W, H, 9, 0);
    for (Pic* p : {&d3, &d4}) {
        Pic& src = p == &d3 ? s3 : s4;
        QID_HANDLE h = nullptr;
        QID_CreateWarp(nullptr, &h);
        QSVL_OFFSCREEN so = src.Off(), dout = p->Off();
        int32_t origin[2];
        ASSERT_EQ(QID_Warp2(h, &so, nullptr, &dout, origin, a.data(), b.data(), (int32_t)a.size()), QID_OK);
        QID_ReleaseWarp(&h);
    }
    int differ = 0, lone = 0;
    for (int i = 0; i < W * H; ++i)
        for (int c = 0; c < 3; ++c) differ += d3.p0[(size_t)i * 3 + c] != d4.p0[(size_t)i * 4 + c];
    for (int y = 235; y < 250; ++y)
        for (int x = 298; x < 316; ++x) lone += d3.p0[((size_t)y * W + x) * 3] != 9;
    EXPECT_EQ(differ, 0);
    EXPECT_GT(lone, 0);
    int full = 0;
    // The comparison above skips the fourth channel, so it is checked here. The 60 x 60 window
    // lies in the full-mask disc; of its 3600 samples over 3000 must differ from the background 9,
    // which leaves room for random source bytes that happen to come out as 9.
    for (int y = 100; y < 160; ++y)
        for (int x = 120; x < 180; ++x) full += d4.p0[((size_t)y * W + x) * 4 + 3] != 9;
    EXPECT_GT(full, 3000);
}

// Every format warps a grid without tears, and runs on pools of different
// worker counts agree byte for byte.
TEST(PointPairWarp, FormatsKeepGridConnected)
{
    const struct {
        uint32_t f;
        int px;
    } formats[] = {{QSVL_PAF_BGR24, 3}, {QSVL_PAF_RGB24, 3}, {QSVL_PAF_BGRA32, 4}, {QSVL_PAF_RGBA32, 4},
                   {QSVL_PAF_RGB32, 4}, {QSVL_PAF_YUYV, 2},  {QSVL_PAF_GRAY, 1}};
    const int W = 200, H = 180;
    testimg::Rgb grid = rtest::Grid(W, H, 10, 2);
    for (auto f : formats) {
        Pic s = Make(f.f, f.px, W, H, 0, 255);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t v = grid.at(x, y)[0];
                // Two-byte pixels carry the grid in their even bytes, with the odd chroma bytes at
                // a neutral 128. In each format the first byte of a pixel is therefore the grid
                // value, which the checks below rely on.
                if (f.px == 2) {
                    s.p0[(size_t)(y * W + x) * 2] = v;
                    s.p0[(size_t)(y * W + x) * 2 + 1] = 128;
                } else {
                    for (int c = 0; c < f.px; ++c) s.p0[(size_t)(y * W + x) * f.px + c] = v;
                }
            }
        std::vector<QPOINT> a = Fixed(W, H), b = a;
        a.push_back({100, 90});
        b.push_back({108, 84});
        a.push_back({60, 60});
        b.push_back({55, 66});
        // The same bytes with 1, 2 and the default number of workers.
        std::vector<uint8_t> results[3];
        for (int run = 0; run < 3; ++run) {
            // A white destination: only the warped grid shows.
            Pic d = s;
            // Chroma stays 128 here as well, so for two-byte pixels source and destination differ
            // in luma alone.
            for (size_t i = 0; i < d.p0.size(); ++i) d.p0[i] = (f.px == 2 && (i & 1)) ? 128 : 255;
            QID_HANDLE h = nullptr;
            QID_CreateWarp(nullptr, &h);
            QID_SetWorkerCount(h, run == 2 ? 0u : (uint32_t)run + 1);
            QSVL_OFFSCREEN so = s.Off(), dout = d.Off();
            int32_t origin[2];
            ASSERT_EQ(QID_Warp2(h, &so, nullptr, &dout, origin, a.data(), b.data(), (int32_t)a.size()), QID_OK);
            QID_ReleaseWarp(&h);
            results[run] = d.p0;
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0], results[2]);
        EXPECT_NE(results[0], s.p0);
        int changed = 0;
        for (size_t i = 0; i < (size_t)W * H; ++i) changed += results[0][i * f.px] != s.p0[i * f.px];
        // At least 721 of the 36000 pixels must differ from the unwarped grid, so a plain copy of
        // the source cannot pass.
        EXPECT_GT(changed, W * H / 50);
        // Inside a 2-pixel border (edge pixels whose source lies outside stay white).
        rtest::Yuyv luma;
        // Only the luma bytes are filled, since DarkComponents reads nothing else; the +2 offsets
        // drop the border.
        luma.w = W - 4;
        luma.h = H - 4;
        luma.px.resize((size_t)luma.w * luma.h * 2);
        for (int y = 0; y < luma.h; ++y)
            for (int x = 0; x < luma.w; ++x)
                luma.px[((size_t)y * luma.w + x) * 2] = results[0][((size_t)(y + 2) * W + x + 2) * f.px];
        // The grid's lines all cross, so they form one 8-connected dark component; a piece cut off
        // by the warp would raise the count.
        EXPECT_EQ(rtest::DarkComponents(luma, 128), 1) << std::hex << f.f;
        if (f.f == QSVL_PAF_GRAY) {
            testimg::Rgb out = rtest::Plain(W, H, 0);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    out.at(x, y)[0] = out.at(x, y)[1] = out.at(x, y)[2] = results[0][(size_t)y * W + x];
            enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/warp_grid.png", out);
        }
    }
}

}  // namespace
