// Pictures for people to look at: every reshape feature at levels 0, 50 and
// 100 on the astronaut photo (written to the test output folder; the
// photo is skipped when python3-skimage is missing).
#include <gtest/gtest.h>

#include <string>

#include "reshape_fixture.h"

namespace {

TEST(ReshapePictures, FeaturesAtThreeLevels)
{
    testimg::Rgb photo = enginetest::LoadSkimagePhoto("astronaut.png");
    if (photo.empty()) GTEST_SKIP() << "python3-skimage photos not installed";
    // The face region only, enlarged 2x so the changes show.
    const int x0 = 140, y0 = 40, w = 180, h = 170;
    testimg::Rgb crop = rtest::Plain(w * 2, h * 2, 0);
    for (int y = 0; y < h * 2; ++y)
        for (int x = 0; x < w * 2; ++x) {
            // Halving the coordinates repeats each source pixel in a 2 x 2 block: columns 0 and 1
            // both read column 140 of the photo.
            const uint8_t* s = photo.at(x0 + x / 2, y0 + y / 2);
            uint8_t* d = crop.at(x, y);
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    face::Face f = face::Astronaut();
    // The landmarks must take the same crop and scale as the pixels, or the features would act on
    // the wrong places. Point (200, 100) becomes (120, 120).
    for (auto& p : f.pts) p = QPOINT{(p.x - x0) * 2, (p.y - y0) * 2};
    f.box = QRECT{(f.box.left - x0) * 2, (f.box.top - y0) * 2, (f.box.right - x0) * 2, (f.box.bottom - y0) * 2};
    rtest::Faces faces({f});
    const rtest::Yuyv src = rtest::ToYuyv(crop);
    // Indexed by feature type. Entries 0 and 4 are blank because the loop below does not use them.
    const char* names[7] = {"", "slender", "eye", "smile", "", "cheek", "nose"};
    for (int t : {1, 2, 3, 5, 6}) {
        testimg::Rgb sheet = rtest::Plain(w * 2 * 3, h * 2, 0);
        for (int k = 0; k < 3; ++k) {
            // Starts again from the untouched crop, since the feature works in place and the
            // levels would otherwise add up.
            rtest::Yuyv im = src;
            QFR_HANDLE hd = nullptr;
            ASSERT_EQ(QFR_Create(nullptr, t, &hd), QFR_OK);
            QFR_SetIntensity(hd, k * 50);
            QFR_IMAGE img = im.Image();
            ASSERT_EQ(QFR_Process(hd, &img, &faces.f, nullptr), QFR_OK);
            QFR_Destroy(hd);
            // Level 0 must leave the pixels bit-identical, which also makes the left panel the
            // reference to compare the others with.
            if (k == 0) {
                EXPECT_EQ(im.px, src.px);
            }
            testimg::Rgb rgb = testimg::FromYuyv(im.px, im.w, im.h);
            for (int y = 0; y < rgb.h; ++y)
                for (int x = 0; x < rgb.w; ++x) {
                    const uint8_t* s = rgb.at(x, y);
                    // Panels are 360 pixels wide, so levels 0, 50 and 100 begin at columns 0, 360
                    // and 720.
                    uint8_t* d = sheet.at(k * w * 2 + x, y);
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
        }
        EXPECT_TRUE(enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/reshape_" + names[t] + ".png", sheet));
    }
}

}  // namespace
