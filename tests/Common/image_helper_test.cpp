/*
 * Checks the image helpers against small pictures built in memory and against PNG and JPEG files
 * written to a scratch directory. Expected values are worked out by hand, so channel order,
 * rounding and placement are pinned down to single pixels. Raw pixel buffers pass between helper
 * and test: the ARGB one goes back into a helper, the 24-bit one is freed by the test. The file
 * tests save a picture first, then check the result code or the size, orientation and pixels that
 * come back.
 */
#include "common/ImageHelper.h"

#include "support/qt_test_util.h"

#include <QImageWriter>

#include <gtest/gtest.h>

#include <cstdlib>

using lv::Image;

namespace {
QImage twoPixels()
{
    // The first pixel is opaque with three different channels and the second is half transparent,
    // so a swapped byte order or a missing premultiply shows in the bytes.
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 10, 20, 255));
    img.setPixel(1, 0, qRgba(0, 0, 255, 128));
    return img;
}
}  // namespace

TEST(ImageHelper, BitmapsUseArgbAndBgrByteOrder)
{
    Image img(twoPixels());
    unsigned char* argb = ImageHelper::bitmapFromImage(img);
    ASSERT_NE(argb, nullptr);
    // Bytes run A, R, G, B. The second pixel has blue 255 at alpha 128, stored as 255 * 128 / 255
    // = 128. A tolerance of 1 leaves room for rounding.
    const unsigned char want[8] = {255, 255, 10, 20, 128, 0, 0, 128};  // second pixel premultiplied
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(argb[i], want[i], 1) << i;

    Image back = ImageHelper::imageWithBits(argb, QSizeF(2, 1), lv::ImageOrientationRight);  // frees argb
    EXPECT_EQ(back.orientation(), lv::ImageOrientationRight);
    EXPECT_EQ(back.pixels().size(), QSize(2, 1));
    // Only the opaque pixel is compared after the round trip, since premultiplying can lose
    // precision in a translucent one.
    QRgb p0 = back.pixels().pixel(0, 0);
    EXPECT_EQ(qRed(p0), 255);
    EXPECT_EQ(qGreen(p0), 10);
    EXPECT_EQ(qBlue(p0), 20);

    unsigned char* bgr = ImageHelper::bitmap24FromImage(img);
    ASSERT_NE(bgr, nullptr);
    EXPECT_EQ(bgr[0], 20);
    EXPECT_EQ(bgr[1], 10);
    EXPECT_EQ(bgr[2], 255);
    // Byte 3 is the blue of the second pixel, as each pixel takes three bytes here. Its alpha is
    // gone, but the colour keeps the premultiplied 128.
    EXPECT_NEAR(bgr[3], 128, 1);
    std::free(bgr);

    EXPECT_EQ(CreateARGBBitmapContext(0, 5), nullptr);
    EXPECT_EQ(ImageHelper::imageWithBits(static_cast<unsigned char*>(std::malloc(4)), QSizeF(0, 0), 0).isNull(), true);
    // Fractional sizes are cut, not rounded: 3.9 x 2.2 becomes 3 x 2.
    auto ctx = CreateARGBBitmapContext(3.9f, 2.2f);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->width(), 3);
    EXPECT_EQ(ctx->height(), 2);
}

TEST(ImageHelper, FitAndFillSizes)
{
    // The smaller of the two ratios decides. 4000 x 3000 in 1000 x 1000 takes 1000 / 4000 = 0.25
    // and gives 1000 x 750, while 500 x 400 already fits and isn't enlarged.
    struct {
        QSizeF in, bound, want;
    } cases[] = {
        {{4000, 3000}, {1000, 1000}, {1000, 750}},
        {{500, 400}, {1000, 1000}, {500, 400}},
        {{1000, 2000}, {1000, 1000}, {500, 1000}},
    };
    for (auto& c : cases) EXPECT_EQ(ImageHelper::fitSize(c.in, c.bound), c.want);

    // Red on the left half, blue on the right. Covering 100 x 100 needs no scaling, so source
    // columns 50 to 149 show and the colour border lands at x = 50.
    QImage src(200, 100, QImage::Format_RGB32);
    src.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) src.setPixel(x, y, qRgb(255, 0, 0));
    Image filled = ImageHelper::imageFillSize(Image(src), QSizeF(100, 100));
    ASSERT_EQ(filled.pixels().size(), QSize(100, 100));
    EXPECT_GT(qRed(filled.pixels().pixel(25, 50)), 200);  // drawn at (-50, 0): columns 50..99 of red
    EXPECT_GT(qBlue(filled.pixels().pixel(75, 50)), 200);
}

TEST(ImageHelper, UnrotateCanvasAndMapping)
{
    QImage src(40, 30, QImage::Format_ARGB32);
    src.fill(Qt::black);
    src.setPixel(0, 0, qRgb(255, 0, 0));
    Image img(src);
    EXPECT_EQ(ImageHelper::doUnrotateImage(img, 0).pixels().size(), QSize(40, 30));
    // Where the top-left pixel lands, by code (image w = 40, h = 30).
    struct {
        // Code 2 sends (0, 0) to the top right of a canvas with swapped sides, a quarter turn
        // clockwise. Code 6 swaps the sides but leaves that pixel in place, which makes it a
        // transpose. Code 9 is not one of the turns and changes nothing.
        int code;
        QSize canvas;
        QPoint at;
    } cases[] = {
        {1, {40, 30}, {39, 29}}, {2, {30, 40}, {29, 0}}, {3, {30, 40}, {0, 39}},  {4, {40, 30}, {39, 0}},
        {5, {40, 30}, {0, 29}},  {6, {30, 40}, {0, 0}},  {7, {30, 40}, {29, 39}}, {9, {40, 30}, {0, 0}},
    };
    for (auto& c : cases) {
        QImage out = ImageHelper::doUnrotateImage(img, c.code).pixels();
        ASSERT_EQ(out.size(), c.canvas) << c.code;
        EXPECT_EQ(qRed(out.pixel(c.at)), 255) << "code " << c.code;
    }
}

TEST(ImageHelper, SolidCropAndBlur)
{
    Image solid = ImageDrawing::imageWithColor("#00FF00", QSizeF(3, 2));
    EXPECT_EQ(solid.pixels().size(), QSize(3, 2));
    EXPECT_EQ(solid.pixels().pixel(2, 1), qRgb(0, 255, 0));
    EXPECT_EQ(ImageDrawing::imageWithColor("#FF0000").pixels().size(), QSize(1, 1));

    QImage wide(50, 20, QImage::Format_RGB32);
    wide.fill(Qt::white);
    Image sq = ImageDrawing::croppedImage(Image(wide));
    EXPECT_EQ(sq.pixels().size(), QSize(20, 20));
    EXPECT_TRUE(ImageDrawing::croppedImage(Image()).isNull());
    // The rectangle starts at column 45 of 50, so half of its 10 columns lie outside; they are cut
    // off, not padded.
    EXPECT_EQ(ImageDrawing::imageFromImage(Image(wide), QRect(45, 0, 10, 10)).pixels().size(), QSize(5, 10));

    QImage dot(11, 11, QImage::Format_ARGB32_Premultiplied);
    dot.fill(qRgba(0, 0, 0, 255));
    dot.setPixel(5, 5, qRgba(250, 250, 250, 255));
    Image scaled(dot, 0, 2.0);
    Image same = ImageDrawing::blurredImage(scaled, 2, 0);
    EXPECT_EQ(same.pixels().pixel(5, 5), dot.pixel(5, 5));
    // One pixel of 250 among 25 averages to 250 / 25 = 10. (7, 7) is the far corner of the box
    // around the centre, while (8, 5) is three columns away and stays 0.
    Image blurred = ImageDrawing::blurredImage(scaled, 2, 1);  // 5 x 5 box on a scale-2 image
    EXPECT_EQ(blurred.scale(), 2.0);
    EXPECT_EQ(qRed(blurred.pixels().pixel(5, 5)), 10);
    EXPECT_EQ(qRed(blurred.pixels().pixel(7, 7)), 10);
    EXPECT_EQ(qRed(blurred.pixels().pixel(8, 5)), 0);
    // The tint is applied even when no blur is asked for, so the black corner turns reddish.
    Image tinted = ImageDrawing::blurredImage(scaled, 2, 0, QColor(255, 0, 0));
    EXPECT_GT(qRed(tinted.pixels().pixel(0, 0)), 50);
}

TEST(ImageHelper, LibraryPhotosAreRefusedFromTheirHeaderWhenASideReaches5000)
{
    lv::test::ScratchDir dir;
    struct Case {
        int w, h;
        int32_t result;
    } cases[] = {
        {4999, 8, ImageHelper::kFitImageDelivered},
        {5000, 10, ImageHelper::kFitImageDimensionsTooLarge},
        {10, 5000, ImageHelper::kFitImageDimensionsTooLarge},
    };
    for (const Case& c : cases) {
        QImage img(c.w, c.h, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString path = dir.file(QString("p%1x%2.png").arg(c.w).arg(c.h));
        ASSERT_TRUE(img.save(path));
        // The output starts with a size, orientation and scale that no case produces, so a
        // delivery has to replace all three.
        lv::Image out(QImage(2, 2, QImage::Format_RGB32), lv::ImageOrientationDown, 2.0);
        EXPECT_EQ(ImageHelper::getFitImage(path, &out), c.result) << c.w << "x" << c.h;
        if (c.result == ImageHelper::kFitImageDelivered) {
            EXPECT_EQ(out.pixels().size(), QSize(c.w, c.h));
            EXPECT_EQ(out.orientation(), lv::ImageOrientationUp);
            EXPECT_EQ(out.scale(), 1.0);
        } else {
            EXPECT_EQ(out.pixels().size(), QSize(2, 2));  // untouched
        }
    }
    lv::Image out;
    EXPECT_EQ(ImageHelper::getFitImage(QString(), &out), ImageHelper::kFitImageMissingArgument);
    EXPECT_EQ(ImageHelper::getFitImage(dir.file("none.jpg"), &out), ImageHelper::kFitImageMissingArgument);
    // This file was written and delivered in the loop above, so the null output is the sole reason
    // for the refusal.
    EXPECT_EQ(ImageHelper::getFitImage(dir.file("p4999x8.png"), nullptr), ImageHelper::kFitImageMissingArgument);
    EXPECT_TRUE(out.isNull());
}

TEST(ImageHelper, FullScreenImageFitsTheScreenUprightAndNeverGrows)
{
    lv::test::ScratchDir dir;
    // The expected sizes follow from a screen of 640 x 1136. 1600 x 1200 is limited by its width,
    // at 640 / 1600 = 0.4, and 1200 x 2400 by its height, which gives 568 x 1136.
    struct Case {
        int w, h;
        QSize expected;
    } cases[] = {
        {1600, 1200, QSize(640, 480)},
        {1200, 2400, QSize(568, 1136)},
        {100, 50, QSize(100, 50)},
    };
    for (const Case& c : cases) {
        QImage img(c.w, c.h, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const QString path = dir.file(QString("f%1x%2.png").arg(c.w).arg(c.h));
        ASSERT_TRUE(img.save(path));
        const lv::Image out = ImageHelper::getImage(path, QSizeF(1, 1));
        EXPECT_EQ(out.pixels().size(), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(out.orientation(), lv::ImageOrientationUp);
    }
    // A photo stored on its side (EXIF orientation) comes out upright.
    QImage side(1600, 1200, QImage::Format_RGB32);
    side.fill(Qt::green);
    QImageWriter writer(dir.file("side.jpg"));
    // The pixels stay 1600 x 1200 in the file beside a quarter-turn tag. Upright that is 1200 x
    // 1600, and 1600 * 640 / 1200 = 853.3 gives the height of 853.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(side));
    EXPECT_EQ(ImageHelper::getImage(dir.file("side.jpg")).pixels().size(), QSize(640, 853));
    EXPECT_TRUE(ImageHelper::getImage(QString()).isNull());
    EXPECT_TRUE(ImageHelper::getImage(dir.file("none.png")).isNull());
}
