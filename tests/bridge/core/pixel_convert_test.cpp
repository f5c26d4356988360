/*
 * Checks the conversions between RGBA and YUYV pixels, and the extraction of a one-byte mask,
 * against three kinds of reference. Small inputs are compared with fixed bytes, long rows with the
 * same pairs converted one at a time, and each kernel choice with the plain loop. YUYV stores two
 * pixels in four bytes, so widths round down to whole pairs, and comparisons of odd-width rows
 * stop before the unpaired pixel. Generated inputs come from fixed seeds, so a failure repeats
 * with the same bytes.
 */
#include "bridge/core/PixelConvert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace lv::bridge;

struct PairCase {
    std::array<uint8_t, 8> rgba;
    std::array<uint8_t, 4> yuyv;
};

TEST(PixelConvert, RgbaPairsToYuyv)
{
    // White gives Y 255, so luma uses the full range, and greys keep U and V at 128. Red pins the
    // rounding and the differing alphas 9 and 0, which must not affect the result.
    const PairCase cases[] = {
        {{255, 255, 255, 255, 255, 255, 255, 255}, {255, 128, 255, 128}},
        {{255, 0, 0, 9, 255, 0, 0, 0}, {76, 84, 76, 255}},
        {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 128, 0, 128}},
        {{0, 0, 255, 0, 0, 0, 255, 0}, {29, 255, 29, 107}},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 4> out{};
        RGBAToYUYV(c.rgba.data(), out.data(), 2, 1, 8);
        EXPECT_EQ(out, c.yuyv);
    }
}

TEST(PixelConvert, YuyvToRgbaClampsGreen)
{
    // With Y at 0 and V at 127 above neutral, red is about 1.402 * 127 = 178, while green would be
    // about -91 and must clamp to 0 rather than wrap. Alpha is written as 255 because YUYV carries
    // none.
    const uint8_t in[4] = {0, 128, 0, 255};
    uint8_t out[8];
    YUYVToRGBA(in, out, 2, 1, 4, 8);
    EXPECT_EQ(out[0], 178);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 255);
}

TEST(PixelConvert, OddWidthDropsLastPixelBothWays)
{
    // Five pixels make two pairs, so a YUYV row takes 8 bytes and the two rows fill all 16. Grey
    // 200 yields only 200 and 128, so a remaining 7 marks a byte that was never written.
    std::vector<uint8_t> rgba(5 * 4 * 2, 200), yuyv(4 * 2 * 2, 7);
    RGBAToYUYV(rgba.data(), yuyv.data(), 5, 2, 20);
    for (uint8_t b : yuyv) EXPECT_NE(b, 7);
    std::vector<uint8_t> back(5 * 4 * 2, 7);
    YUYVToRGBA(yuyv.data(), back.data(), 5, 2, 8, 20);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(back[y * 20 + 16], 7);  // fifth pixel untouched
        EXPECT_EQ(back[y * 20 + 15], 255);
    }
}

TEST(PixelConvert, InPlaceMatchesSeparateBuffers)
{
    const int w = 10, h = 7;
    std::vector<uint8_t> rgba(w * 4 * h);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 + (i >> 3));
    std::vector<uint8_t> yuyv(w * 2 * h);
    RGBAToYUYV(rgba.data(), yuyv.data(), w, h, w * 4);
    std::vector<uint8_t> separate(w * 4 * h);
    YUYVToRGBA(yuyv.data(), separate.data(), w, h, w * 2, w * 4);
    std::vector<uint8_t> inplace(w * 4 * h);
    // The YUYV rows sit packed at the start of a buffer sized for RGBA. Each pair grows from 4 to
    // 8 bytes, so writing pair 0 first would destroy pair 1 at bytes 4 to 7 before it is read.
    std::copy(yuyv.begin(), yuyv.end(), inplace.begin());
    YUYVToRGBA(inplace.data(), inplace.data(), w, h, w * 2, w * 4);
    EXPECT_EQ(inplace, separate);
}

TEST(PixelConvert, WideRowsMatchPairByPairBothWaysAndInPlace)
{
    // Rows long enough for the vector steps plus odd tails: each pair must
    // come out as the same pair converted on its own.
    for (int w : {9, 16, 33, 67}) {
        SCOPED_TRACE(w);
        const int h = 3, pairs = w / 2;
        std::vector<uint8_t> rgba(size_t(w) * 4 * h);
        uint32_t seed = 77u + uint32_t(w);
        // The top byte of the generator state is used because its low bits repeat after short
        // periods.
        for (auto& b : rgba) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        std::vector<uint8_t> yuyv(size_t(pairs) * 4 * h);
        RGBAToYUYV(rgba.data(), yuyv.data(), w, h, w * 4);
        std::vector<uint8_t> rgbaOut(rgba.size(), 7);
        YUYVToRGBA(rgba.data(), rgbaOut.data(), w, h, w * 4, w * 4);  // any bytes are valid YUYV
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < pairs; ++i) {
                uint8_t one[4], two[8];
                RGBAToYUYV(&rgba[size_t(y) * w * 4 + 8 * i], one, 2, 1, 8);
                // YUYV output rows are packed by pairs, not by width: at width 9, row 1 starts at
                // byte 16, not 18.
                EXPECT_EQ(0, std::memcmp(one, &yuyv[(size_t(y) * pairs + i) * 4], 4)) << y << " " << i;
                YUYVToRGBA(&rgba[size_t(y) * w * 4 + 4 * i], two, 2, 1, 4, 8);
                EXPECT_EQ(0, std::memcmp(two, &rgbaOut[size_t(y) * w * 4 + 8 * i], 8)) << y << " " << i;
            }
        std::vector<uint8_t> inplace(rgba.size(), 0);
        for (int y = 0; y < h; ++y) std::memcpy(&inplace[size_t(y) * w * 2], &rgba[size_t(y) * w * 4], size_t(w) * 2);
        std::vector<uint8_t> separate(rgba.size(), 0);
        // The separate conversion must run first, since the in-place call overwrites its own
        // source.
        YUYVToRGBA(inplace.data(), separate.data(), w, h, w * 2, w * 4);
        YUYVToRGBA(inplace.data(), inplace.data(), w, h, w * 2, w * 4);
        // Only whole pairs are compared: at width 9, bytes 32 to 35 of the in-place buffer belong
        // to the unpaired pixel but still hold source bytes of row 1.
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(0, std::memcmp(&inplace[size_t(y) * w * 4], &separate[size_t(y) * w * 4], size_t(pairs) * 8));
    }
}

TEST(PixelConvert, EveryKernelChoiceGivesThePlainLoopsBytes)
{
    // Each vector kernel on its own, with and without streamed stores, on rows
    // of every alignment (the target one byte to four pairs past a line) and
    // widths with tails: the bytes of the plain pair-by-pair loop.
    const uint32_t choices[] = {kPixelAvx2,
                                kPixelAvx512,
                                kPixelAvx2 | kPixelAvx512,
                                kPixelAvx2 | kPixelStream,
                                kPixelAvx512 | kPixelStream,
                                kPixelAvx2 | kPixelAvx512 | kPixelStream,
                                kPixelBest};
    for (int w : {2, 17, 64, 131}) {
        const int h = 3, pairs = w / 2;
        std::vector<uint8_t> rgba(size_t(w) * 4 * h);
        uint32_t seed = 991u + uint32_t(w);
        for (auto& b : rgba) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        for (int shift : {0, 1, 4, 8, 24, 32}) {
            SCOPED_TRACE(testing::Message() << "width " << w << ", target shifted by " << shift);
            // The 64-byte alignment makes the shift alone decide how the target is aligned. Sizes
            // follow the largest width 131, three rows and the largest shift 32, so raising any of
            // these means enlarging the arrays.
            alignas(64) static uint8_t yuyvPlain[131 * 2 * 3 + 64], yuyv[131 * 2 * 3 + 64];
            RGBAToYUYVWith(rgba.data(), yuyvPlain, w, h, w * 4, kPixelPlain);
            alignas(64) static uint8_t rgbaOut[131 * 4 * 3 + 128];
            for (uint32_t k : choices) {
                SCOPED_TRACE(k);
                // Refilling removes the previous kernel's result, which would otherwise let a
                // kernel that writes too little pass.
                std::memset(yuyv, 7, sizeof yuyv);
                RGBAToYUYVWith(rgba.data(), yuyv + shift, w, h, w * 4, k);
                EXPECT_EQ(0, std::memcmp(yuyv + shift, yuyvPlain, size_t(pairs) * 4 * h));
            }
            // source rows with a gap after each, and rows one after another
            // (both sides without gaps: converted as one row)
            for (int yuyvPitch : {w * 4, w * 2}) {
                SCOPED_TRACE(testing::Message() << "source pitch " << yuyvPitch);
                std::vector<uint8_t> rgbaPlain(rgba.size() + 64, 7);
                YUYVToRGBAWith(rgba.data(), rgbaPlain.data(), w, h, yuyvPitch, w * 4, kPixelPlain);
                for (uint32_t k : choices) {
                    SCOPED_TRACE(k);
                    std::memset(rgbaOut, 7, sizeof rgbaOut);
                    YUYVToRGBAWith(rgba.data(), rgbaOut + shift, w, h, yuyvPitch, w * 4, k);
                    for (int y = 0; y < h; ++y)
                        EXPECT_EQ(0, std::memcmp(rgbaOut + shift + size_t(y) * w * 4, &rgbaPlain[size_t(y) * w * 4],
                                                 size_t(pairs) * 8))
                            << "row " << y;
                }
            }
        }
    }
}

TEST(PixelConvert, MaskTakesBlue)
{
    // Blue is the third byte of each pixel, at offsets 2, 6 and 10. The mask has one byte per
    // pixel, so the odd third pixel is kept here.
    const uint8_t rgba[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t mask[3] = {};
    RGBAToMask(rgba, mask, 3, 1, 12);
    EXPECT_EQ(mask[0], 3);
    EXPECT_EQ(mask[1], 7);
    EXPECT_EQ(mask[2], 11);
}
