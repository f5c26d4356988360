/* The vector conversion kernels against the portable converters: every B, G,
 * R value and every Cb, Cr pair, rows of every length around the kernels'
 * strides, sub-images with padding, in place; the bytes must be the same. */
#include "foundation/internal/qimg_convert.h"
#include "qimg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct KernelImg {
    std::vector<uint8_t> px;
    QIMG_IMAGE m{};
};

/* A packed 3-byte image with `pad` spare bytes per row, filled with fill. */
KernelImg packed(uint32_t format, int w, int h, int pad, uint8_t fill)
{
    KernelImg i;
    i.px.assign(size_t(3 * w + pad) * h, fill);
    i.m.width = w;
    i.m.height = h;
    i.m.format = format;
    i.m.pitch[0] = 3 * w + pad;
    i.m.data = i.px.data();
    return i;
}

/* A semi-planar 4:2:0 image (luma rows then chroma rows, `pad` spare bytes a row). */
KernelImg semiPlanar(uint32_t format, int w, int h, int pad)
{
    KernelImg i;
    const int pitch = w + (w & 1) + pad, chromaRows = (h + 1) / 2;
    i.px.assign(size_t(pitch) * (h + chromaRows), 0);
    i.m.width = w;
    i.m.height = h;
    i.m.format = format;
    i.m.pitch[0] = i.m.pitch[1] = pitch;
    i.m.plane[0] = i.px.data();
    i.m.plane[1] = i.px.data() + size_t(pitch) * h;
    return i;
}

/* Every choice of vector kernels: the CPU's best, each instruction set
 * alone, and those with stores past the caches on every row. */
constexpr int32_t kEveryChoice[] = {QIMG_KERNELS_BEST,
                                    QIMG_KERNELS_NO_AVX2,
                                    QIMG_KERNELS_AVX2,
                                    QIMG_KERNELS_AVX512,
                                    QIMG_KERNELS_BEST | QIMG_KERNELS_STREAM,
                                    QIMG_KERNELS_NO_AVX2 | QIMG_KERNELS_STREAM,
                                    QIMG_KERNELS_AVX2 | QIMG_KERNELS_STREAM,
                                    QIMG_KERNELS_AVX512 | QIMG_KERNELS_STREAM};

/* The portable converters against every choice of vector kernels. */
void expectSameBothWays(const QIMG_IMAGE& src, uint32_t dstFormat, int w, int h, int pad)
{
    KernelImg a = packed(dstFormat, w, h, pad, 0xA5);
    ASSERT_EQ(QImg_ConvertImageWith(&src, &a.m, QIMG_KERNELS_PORTABLE), QERR_NONE);
    for (int32_t kernels : kEveryChoice) {
        KernelImg b = packed(dstFormat, w, h, pad, 0xA5);
        ASSERT_EQ(QImg_ConvertImageWith(&src, &b.m, kernels), QERR_NONE);
        ASSERT_EQ(a.px, b.px) << w << " x " << h << " pad " << pad << " kernels " << kernels;
    }
}

TEST(ConvertKernels, BgrToYCbCrOfEveryColour)
{
    if (!QImg_VectorKernelsAvailable()) GTEST_SKIP() << "no vector kernels on this CPU";
    // 2^24 colours in 16 images of 1024 x 1024
    for (int part = 0; part < 16; ++part) {
        KernelImg src = packed(QIMG_BGR24, 1024, 1024, 0, 0);
        for (int i = 0; i < 1024 * 1024; ++i) {
            const uint32_t c = uint32_t(part) << 20 | uint32_t(i);
            src.px[3 * size_t(i)] = uint8_t(c);
            src.px[3 * size_t(i) + 1] = uint8_t(c >> 8);
            src.px[3 * size_t(i) + 2] = uint8_t(c >> 16);
        }
        expectSameBothWays(src.m, QIMG_YCBCR24, 1024, 1024, 0);
    }
}

TEST(ConvertKernels, Nv12AndNv21ToBgrOfEveryChromaPair)
{
    if (!QImg_VectorKernelsAvailable()) GTEST_SKIP() << "no vector kernels on this CPU";
    // row pair r carries Cb = r, Cr = pair index; luma varies along and across rows
    for (uint32_t format : {QIMG_NV12, QIMG_NV21})
        for (int lumaShift : {0, 85, 170}) {
            KernelImg src = semiPlanar(format, 512, 512, 0);
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x) src.m.plane[0][size_t(y) * 512 + x] = uint8_t(x * 7 + y * 13 + lumaShift);
            for (int r = 0; r < 256; ++r)
                for (int p = 0; p < 256; ++p) {
                    uint8_t* c = src.m.plane[1] + size_t(r) * 512 + 2 * p;
                    c[format == QIMG_NV21 ? 1 : 0] = uint8_t(r);
                    c[format == QIMG_NV21 ? 0 : 1] = uint8_t(p);
                }
            expectSameBothWays(src.m, QIMG_BGR24, 512, 512, 0);
        }
}

TEST(ConvertKernels, RowEndsPaddingAndSubImages)
{
    std::mt19937 rng(33);
    for (int w : {1, 2, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 95, 96, 97, 130})
        for (int h : {1, 2, 3, 5}) {
            const int pad = int(rng() % 7);
            KernelImg bgr = packed(QIMG_BGR24, w, h, pad, 0);
            for (uint8_t& b : bgr.px) b = uint8_t(rng());
            expectSameBothWays(bgr.m, QIMG_YCBCR24, w, h, pad);
            for (uint32_t format : {QIMG_NV12, QIMG_NV21}) {
                KernelImg nv = semiPlanar(format, w, h, pad);
                for (uint8_t& b : nv.px) b = uint8_t(rng());
                expectSameBothWays(nv.m, QIMG_BGR24, w, h, pad);
            }
        }
}

TEST(ConvertKernels, TargetsAtEveryAlignment)
{
    // Streamed stores need aligned rows: a target starting at each byte of a
    // 64-byte line takes the blocks up to the first aligned pixel, the
    // streamed kernel after it, and writes the same bytes.
    std::mt19937 rng(5);
    const int w = 304, h = 3;  // rows of 16-byte multiples
    KernelImg bgr = packed(QIMG_BGR24, w, h, 0, 0);
    for (uint8_t& b : bgr.px) b = uint8_t(rng());
    KernelImg nv = semiPlanar(QIMG_NV12, w, h + 1, 0);
    for (uint8_t& b : nv.px) b = uint8_t(rng());
    KernelImg yccPlain = packed(QIMG_YCBCR24, w, h, 0, 0), bgrPlain = packed(QIMG_BGR24, w, h + 1, 0, 0);
    ASSERT_EQ(QImg_ConvertImageWith(&bgr.m, &yccPlain.m, QIMG_KERNELS_PORTABLE), QERR_NONE);
    ASSERT_EQ(QImg_ConvertImageWith(&nv.m, &bgrPlain.m, QIMG_KERNELS_PORTABLE), QERR_NONE);
    std::vector<uint8_t> room(size_t(3 * w) * (h + 1) + 128);
    const uintptr_t line = (reinterpret_cast<uintptr_t>(room.data()) + 63) & ~uintptr_t(63);
    for (int shift = 0; shift < 64; ++shift)
        for (int32_t kernels : kEveryChoice) {
            uint8_t* at = room.data() + (line - reinterpret_cast<uintptr_t>(room.data())) + shift;
            QIMG_IMAGE ycc = yccPlain.m;
            ycc.data = at;
            ASSERT_EQ(QImg_ConvertImageWith(&bgr.m, &ycc, kernels), QERR_NONE);
            ASSERT_EQ(0, std::memcmp(at, yccPlain.px.data(), yccPlain.px.size()))
                << "shift " << shift << " kernels " << kernels;
            QIMG_IMAGE out = bgrPlain.m;
            out.data = at;
            ASSERT_EQ(QImg_ConvertImageWith(&nv.m, &out, kernels), QERR_NONE);
            ASSERT_EQ(0, std::memcmp(at, bgrPlain.px.data(), bgrPlain.px.size()))
                << "shift " << shift << " kernels " << kernels;
        }
}

TEST(ConvertKernels, InPlaceBgrToYCbCrMatches)
{
    std::mt19937 rng(7);
    KernelImg a = packed(QIMG_BGR24, 77, 9, 3, 0);
    for (uint8_t& b : a.px) b = uint8_t(rng());
    KernelImg b = a;
    b.m.data = b.px.data();
    KernelImg out = packed(QIMG_YCBCR24, 77, 9, 3, 0);
    ASSERT_EQ(QImg_ConvertImageWith(&a.m, &out.m, QIMG_KERNELS_PORTABLE), QERR_NONE);
    for (int32_t kernels : kEveryChoice) {
        b.px = a.px;
        b.m.data = b.px.data();
        QIMG_IMAGE same = b.m;
        same.format = QIMG_YCBCR24;
        ASSERT_EQ(QImg_ConvertImageWith(&b.m, &same, kernels), QERR_NONE);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 77 * 3; ++x)
                ASSERT_EQ(b.px[size_t(y) * (77 * 3 + 3) + x], out.px[size_t(y) * (77 * 3 + 3) + x])
                    << x << "," << y << " kernels " << kernels;
    }
}

}  // namespace
