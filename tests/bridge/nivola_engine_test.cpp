// The per-image engine on the astronaut photo and on drawn images: holding an
// image, faces and outline fits with and without seeds, the engine record of
// a parameter set, renders through the delegate's models, the hair calls, and
// the backup and image files.
#include "bridge/NivolaEngine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "bridge_fixture.h"

using namespace bridgetest;

namespace {

lv::Image Plain(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGBA8888);
    img.fill(c);
    return lv::Image(img);
}

// Fraction of pixels of `box` (normalised) that differ by more than `tol` in any channel.
double Changed(const QImage& a, const QImage& b, QRectF box, int tol = 3)
{
    // Both images are brought to four bytes a pixel, which the pointer steps below rely on.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888), y = b.convertToFormat(QImage::Format_RGBA8888);
    // The box is scaled by the size of the first image and used on both, so the second must be at
    // least as large and the box must lie within 0 to 1.
    const QRect r(int(box.x() * x.width()), int(box.y() * x.height()), int(box.width() * x.width()),
                  int(box.height() * x.height()));
    int64_t n = 0, d = 0;
    // QRect's bottom and right are the last row and column inside the rectangle, hence <=.
    for (int yy = r.top(); yy <= r.bottom(); ++yy)
        for (int xx = r.left(); xx <= r.right(); ++xx) {
            const uint8_t* p = x.constScanLine(yy) + 4 * xx;
            const uint8_t* q = y.constScanLine(yy) + 4 * xx;
            ++n;
            // A pixel counts once however many of its channels differ, and alpha is not compared.
            d += std::abs(p[0] - q[0]) > tol || std::abs(p[1] - q[1]) > tol || std::abs(p[2] - q[2]) > tol;
        }
    // A box that covers no pixel gives 0 instead of a division by zero.
    return n ? double(d) / n : 0;
}

}  // namespace

// An odd width loses its last column, while the height may stay odd. With two bytes a pixel a row
// of 640 takes 1280 bytes; the RGBA type takes four bytes a pixel.
TEST(NivolaEngine, HoldsImagesOfEvenWidth)
{
    auto e = NivolaEngine::engineWithImage(Plain(641, 9, Qt::gray));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->width(), 640);
    EXPECT_EQ(e->height(), 9);
    EXPECT_EQ(e->dataForBackup().size(), 9 * 1280);
    auto r = NivolaEngine::engineWithImage(Plain(641, 9, Qt::gray), NivolaEngine::kTypeRgba);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dataForBackup().size(), 9 * 640 * 4);
    EXPECT_FALSE(NivolaEngine::engineWithImage(Plain(64, 9, Qt::gray), 2));
    EXPECT_FALSE(NivolaEngine::engineWithImage(lv::Image()));
    // A width of 1 rounds down to 0, so there is no image left to hold.
    EXPECT_FALSE(NivolaEngine::engineWithImage(Plain(1, 9, Qt::gray)));
    EXPECT_EQ(NivolaEngine::version(), "1.2.15");
}

// Image codes 1 to 12 and face orientations 0 to 11 map one to one; entry 0 of the table only
// fills the unused index.
TEST(NivolaEngine, OrientationTables)
{
    const int codeToFace[13] = {0, 0, 3, 9, 6, 1, 2, 4, 5, 7, 8, 10, 11};
    for (int code = 1; code <= 12; ++code) {
        EXPECT_EQ(NivolaEngine::orientationConvert(code), codeToFace[code]);
        EXPECT_EQ(NivolaEngine::orientationConvertBack(codeToFace[code]), code);
    }
    EXPECT_EQ(NivolaEngine::orientationConvert(0), 0);
    EXPECT_EQ(NivolaEngine::orientationConvert(13), 0);
    // Values out of range fall back to code 1, which stands for face orientation 0, so both
    // directions fall back to the same position.
    EXPECT_EQ(NivolaEngine::orientationConvertBack(12), 1);
    EXPECT_EQ(NivolaEngine::orientationConvertBack(-1), 1);
    EXPECT_EQ(NivolaEngine::orientationConvertBack(3), 2);
}

TEST(NivolaEngine, EngineRecordOfAParameterSet)
{
    // An untouched parameter set must give a record of zeros in every word; otherwise a feature
    // would run without being asked for.
    NivolaParam off;
    const QFF_PARAM zero = NivolaEngine::paramRecord(off);
    for (int i = 0; i < QFF_PARAM_WORDS; ++i) EXPECT_EQ(zero.w[i], 0) << i;

    NivolaParam p;
    // Thickness without an intensity: the brow switch in word 21 goes on and word 22 takes the 30,
    // while the intensity in word 23 stays 0.
    p.setEyeBrowThickness(30);
    p.setBlushIntensity(40);
    p.setBlushColorList(QList<QColor>{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)});
    p.setEyeShadowIntensity(20);
    p.setEyeShadowColorList(QList<QColor>(6, QColor(1, 2, 3)));
    p.setFoundationColor(QColor(192, 57, 43));
    p.setEyeLinerIntensity(10);
    p.setEyeLashIntensity(0);
    p.setDeblemishEnable(true);
    p.setEyeEnlargementIntensity(50);
    const QFF_PARAM r = NivolaEngine::paramRecord(p);
    EXPECT_EQ(r.w[21], 1);
    EXPECT_EQ(r.w[22], 30);
    EXPECT_EQ(r.w[23], 0);
    // The blush level is repeated for each colour given. Three colours fill words 69 to 71 and
    // leave the fourth slot, word 72, at 0.
    for (int i : {69, 70, 71}) EXPECT_EQ(r.w[i], 40);
    EXPECT_EQ(r.w[72], 0);
    // Colours are packed with red in the lowest byte, so pure red becomes 0x0000FF and pure blue
    // 0xFF0000.
    EXPECT_EQ(r.w[74], 0x0000FF);
    EXPECT_EQ(r.w[75], 0x00FF00);
    EXPECT_EQ(r.w[76], 0xFF0000);
    EXPECT_EQ(r.w[77], 0);
    // The number of blush colours is written twice, before and after the four colour slots.
    EXPECT_EQ(r.w[73], 3);
    EXPECT_EQ(r.w[78], 3);
    // six shadow colours: four slots, counts of four, the model word untouched
    EXPECT_EQ(r.w[47], 4);
    EXPECT_EQ(r.w[52], 4);
    EXPECT_EQ(r.w[46], 20);
    EXPECT_EQ(r.w[51], 0x030201);
    EXPECT_EQ(r.w[53], 0);
    // The foundation colour (192, 57, 43) is C0, 39, 2B in hex, which reversed gives 0x2B39C0.
    EXPECT_EQ(r.w[14], 0x2B39C0);
    EXPECT_EQ(r.w[13], 0);  // a colour alone does not enable foundation
    EXPECT_EQ(r.w[36], 1);
    EXPECT_EQ(r.w[40], 1);
    // An intensity of 0 leaves the lash switches off, though its setter was called.
    EXPECT_EQ(r.w[62], 0);
    EXPECT_EQ(r.w[66], 0);
    EXPECT_EQ(r.w[0], 1);
    EXPECT_EQ(r.w[89], 1);
    EXPECT_EQ(r.w[90], 50);  // unscaled here
    // An invalid colour packs to 0, the same word as black.
    EXPECT_EQ(NivolaEngine::uicolor2Mcolor(QColor()), 0u);
}

// The steps build on one another: faces are found, a stopped fit leaves the face alone, a fit
// without seeds fills in the outline, and the renders then use that outline. Moving a step changes
// what the later ones start from.
TEST(NivolaEngine, FacesOutlinesAndRenders)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    BundleDir bundle;
    RecordingDelegate delegate;
    auto e = NivolaEngine::engineWithImage(photo);
    ASSERT_TRUE(e);
    // The engine is given a plain pointer. The delegate is declared before the engine and so
    // outlives it.
    e->setDelegate(&delegate);
    const auto faces = e->getAllFaces();
    ASSERT_TRUE(faces.has_value());
    // A reference to the face held by the list, so faces has to stay in scope for as long as face
    // is used.
    NivolaFace& face = *faces->first();
    EXPECT_FALSE(face.faceFeatureArray().has_value());
    EXPECT_EQ(face.faceOrientation(), 0);

    // a stop from the block: no fit, face unchanged
    QByteArray seen;
    // The engine passes its record to the block and reads the stop flag afterwards. With the flag
    // set the call returns false, whatever bytes come back.
    EXPECT_FALSE(e->getOutlineinFace(face, [&](const QByteArray& rec, bool* stop) {
        seen = rec;
        *stop = true;
        return QByteArray();
    }));
    EXPECT_FALSE(face.faceFeatureArray().has_value());
    // Fatal on failure, since the next lines copy 16 bytes out of the record.
    ASSERT_EQ(seen.size(), 760);
    int32_t box[4];
    // The record opens with four 32-bit integers for the face box; the remaining 760 - 16 = 744
    // bytes are zero.
    std::memcpy(box, seen.constData(), 16);
    EXPECT_GT(box[2], 100);
    EXPECT_EQ(seen.mid(16), QByteArray(744, '\0'));

    // a short reply is no seed: the fit runs without and marks the outline
    ASSERT_TRUE(e->getOutlineinFace(face, [](const QByteArray&, bool*) { return QByteArray(100, 'x'); }));
    EXPECT_TRUE(face.outlineInacculate());
    ASSERT_TRUE(face.hasFullOutline());

    // a render of lipstick and blush with the default models
    NivolaParam look = Look();
    // The brow gets a level and a model of its own, while the blush names none and so asks for its
    // default file. The delegate's list below shows both requests in order.
    look.setEyeBrowIntensity(40);
    look.setEyeBrowModel("eyebrow.cng");
    const QByteArray before = e->dataForBackup();
    const lv::Image out = e->makeupWithFace(face, look);
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(delegate.asked, QStringList({"0:blush_default.cng", "8:eyebrow.cng"}));
    EXPECT_EQ(e->dataForBackup(), before);  // updateEngine NO
    const QImage orig = e->currentImage().pixels();
    out.pixels().save(QStringLiteral(LUMVI_TEST_OUTPUT) + "/engine_astronaut_look.png");
    // lips are drawn (the mouth box of the outline), the far corner is not
    const auto pts = *face.faceFeatureArray();
    // Points 75 and 81 give the left and right ends of the mouth, 78 and 84 its height. The box is
    // widened by 0.01 on each side, and min and abs make it valid whichever of the two is higher.
    const QRectF mouth(pts[75].x() - 0.01, std::min(pts[78].y(), pts[84].y()) - 0.01, pts[81].x() - pts[75].x() + 0.02,
                       std::abs(pts[84].y() - pts[78].y()) + 0.02);
    // More than a fifth of the mouth box must differ by over 3 levels in some channel, so rounding
    // in colour conversion does not pass for lipstick.
    EXPECT_GT(Changed(orig, out.pixels(), mouth), 0.2);
    EXPECT_EQ(Changed(orig, out.pixels(), QRectF(0.0, 0.85, 0.1, 0.1)), 0.0);

    // updateEngine YES changes the engine's photo
    ASSERT_FALSE(e->makeupWithFace(face, look, {}, true).isNull());
    EXPECT_NE(e->dataForBackup(), before);

    // faces without a full outline and packed-RGBA engines do not render
    NivolaFace bare;
    bare.setFaceRect(face.faceRect());
    EXPECT_TRUE(e->makeupWithFace(bare, look).isNull());
    // An engine of the RGBA type can hold the photo, but a render gives a null image even with a
    // fitted face.
    auto rgba = NivolaEngine::engineWithImage(photo, NivolaEngine::kTypeRgba);
    EXPECT_TRUE(rgba->makeupWithFace(face, look).isNull());
}

TEST(NivolaEngine, NoFaceInAPlainImage)
{
    auto e = NivolaEngine::engineWithImage(Plain(320, 240, QColor(120, 130, 140)));
    ASSERT_TRUE(e);
    // No face is reported as an empty optional, not as an empty list.
    EXPECT_FALSE(e->getAllFaces().has_value());
}

// Follows the hair context through its life: a hair-only render with hair switched on creates it,
// drags and new contours need it, and a makeup render drops it. The order of the steps is
// therefore part of the test.
TEST(NivolaEngine, HairOnlyRenderDragsAndHairStep)
{
    const lv::Image photo = Astronaut();
    if (photo.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    BundleDir bundle;
    RecordingDelegate delegate;
    // The test shares these files with the delegate, so it can damage them in place at the end.
    delegate.hair = std::make_shared<HairFiles>();
    auto e = NivolaEngine::engineWithImage(photo);
    e->setDelegate(&delegate);
    auto faces = e->getAllFaces();
    ASSERT_TRUE(faces);
    NivolaFace& face = *faces->first();
    // An empty block is allowed: the fit then runs without seeds.
    ASSERT_TRUE(e->getOutlineinFace(face, {}));
    NivolaParam p;
    // without the switch: the photo
    EXPECT_FALSE(e->hairOnlyWithFace(face, p).isNull());
    EXPECT_TRUE(e->hairSalonAdjustFull({}).isNull());  // no hair context yet
    p.setHairEnable(true);
    p.setHairModel("sample");
    p.setHairColor(6);
    QList<QPointF> placed;
    // The callback delivers the contour as placed on the photo. Its points feed the drag and the
    // whole-contour call below.
    const lv::Image hair = e->hairOnlyWithFace(face, p, [&](const QList<QPointF>& pts) { placed = pts; });
    ASSERT_FALSE(hair.isNull());
    // A contour needs at least three points; this also keeps the index used for the drag within
    // the list.
    ASSERT_GE(placed.size(), 3);
    hair.pixels().save(QStringLiteral(LUMVI_TEST_OUTPUT) + "/engine_astronaut_hair.png");
    // Looks at the strip at the top centre of the photo, where more than 5 % of the pixels must
    // change.
    EXPECT_GT(Changed(e->currentImage().pixels(), hair.pixels(), QRectF(0.3, 0.0, 0.3, 0.2)), 0.05);
    // a drag step and a whole new contour
    QList<QPointF> dragged;
    // Starts on a point of the contour itself, a third of the way along, and moves it by 2 % of
    // the width.
    const QPointF start = placed[placed.size() / 3];
    ASSERT_FALSE(e->hairSalonAdjustFrom(start, start + QPointF(0.02, 0.0), [&](const QList<QPointF>& pts) {
                      dragged = pts;
                  }).isNull());
    // A drag moves points but neither adds nor removes any.
    EXPECT_EQ(dragged.size(), placed.size());
    EXPECT_FALSE(e->hairSalonAdjustFull(placed).isNull());
    // A whole contour must have as many points as the placed one; one fewer is refused.
    EXPECT_TRUE(e->hairSalonAdjustFull(placed.mid(1)).isNull());
    // a makeup render drops the hair context; its own hair step runs on the render
    QList<QPointF> stepPoints;
    ASSERT_FALSE(e->makeupWithFace(face, p, [&](const QList<QPointF>& pts) { stepPoints = pts; }).isNull());
    EXPECT_EQ(stepPoints.size(), placed.size());
    EXPECT_TRUE(e->hairSalonAdjustFull(placed).isNull());
    // a broken parameter file fails the hair-only render
    delegate.hair->parameters.truncate(30);
    EXPECT_TRUE(e->hairOnlyWithFace(face, p).isNull());
}

TEST(NivolaEngine, HairColourTable)
{
    // Indices 0 and 10 both give white, so neither selects a colour of its own.
    EXPECT_EQ(NivolaEngine::hairColorFrom(0), 0xFFFFFFu);
    EXPECT_EQ(NivolaEngine::hairColorFrom(10), 0xFFFFFFu);
    EXPECT_EQ(NivolaEngine::hairColorFrom(6), 0x0000FFu);
    EXPECT_EQ(NivolaEngine::hairColorFrom(1), 0x080D0Cu);
}

TEST(NivolaEngine, BackupAndImageFiles)
{
    auto e = NivolaEngine::engineWithImage(Plain(640, 480, QColor(10, 200, 30)));
    ASSERT_TRUE(e);
    const QByteArray b = e->dataForBackup();
    ASSERT_TRUE(e->restore(b));
    // A backup has to match the size of the held image exactly; a single missing byte is enough to
    // refuse it.
    EXPECT_FALSE(e->restore(b.left(b.size() - 1)));
    QTemporaryDir dir;
    const QString path = dir.path() + "/img.bin";
    ASSERT_TRUE(e->saveToFile(path));
    // A header of 44 bytes, then 480 rows of 640 × 2 = 1280 bytes: 614444 bytes in all.
    EXPECT_EQ(QFileInfo(path).size(), 44 + 480 * 1280);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.mid(12, 16), QByteArray(16, '\0'));  // no addresses in the file
    auto back = NivolaEngine::loadFromFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 640);
    EXPECT_EQ(back->height(), 480);
    EXPECT_EQ(back->dataForBackup(), b);
    // short files and headers that do not describe the bytes are refused
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"short", bytes.left(bytes.size() - 1)},
        {"header only", bytes.left(44)},
        {"huge height",
         [&] {
             // Makes the little-endian height 0x7f000000. Multiplied by the pitch of 1280 it wraps
             // to exactly 0 in 32 bits, so the comparison with the file's length needs wider
             // arithmetic to refuse this header.
             QByteArray x = bytes;
             x[8] = 0;
             x[9] = 0;
             x[10] = 0;
             x[11] = 0x7f;
             return x;
         }()},
        {"bad format",
         [&] {
             // Changes only the low byte of the format word at the start of the header.
             QByteArray x = bytes;
             x[0] = 0x02;
             return x;
         }()},
        {"zero pitch",
         [&] {
             // The pitch 1280 is 0x0500, stored as 00 05 00 00, so clearing the first two bytes
             // makes it 0.
             QByteArray x = bytes;
             x[28] = x[29] = 0;
             return x;
         }()},
    };
    for (const auto& c : cases) {
        const QString p = dir.path() + "/bad.bin";
        QFile o(p);
        // The cases reuse one path. Without Truncate the header-only case could keep the tail of
        // the longer file before it.
        ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
        o.write(c.data);
        // Closing writes out the buffered bytes before the loader opens the file.
        o.close();
        EXPECT_FALSE(NivolaEngine::loadFromFile(p)) << c.name;
    }
    EXPECT_FALSE(NivolaEngine::loadFromFile(dir.path() + "/missing.bin"));

    std::vector<uint8_t> store;
    const QSVL_OFFSCREEN none = NivolaEngine::offscreenFrom("not a picture", QSVL_PAF_YUYV, store);
    // Data that cannot be decoded gives a null plane and zero width, which callers can test for.
    EXPECT_EQ(none.ppu8Plane[0], nullptr);
    EXPECT_EQ(none.i32Width, 0);
    const QSVL_OFFSCREEN mask =
        NivolaEngine::offscreenFrom(Png(Plain(5, 3, QColor(1, 2, 3)).pixels()), QSVL_PAF_GRAY, store);
    // The width of 5 is cut to 4, and at one byte a pixel the pitch equals the width.
    EXPECT_EQ(mask.i32Width, 4);
    EXPECT_EQ(mask.pi32Pitch[0], 4);
    // The mask takes 3, equal to the blue channel; a weighted luma of (1, 2, 3) would round to 2.
    EXPECT_EQ(mask.ppu8Plane[0][0], 3);
    // the glass call returns the photo
    EXPECT_EQ(e->glassAdjustWithFace(NivolaFace(), NivolaParam()).pixels().size(), QSize(640, 480));
}

namespace {
// The levels run from 11 to 28 without repeating and the colour channels count up from 1, so a
// value that lands in the wrong word shows up as a wrong number there.
NivolaParam RichLook()
{
    NivolaParam p;
    p.setDeblemishEnable(true);
    p.setDePouchEnable(true);
    p.setSkinToneBrighteningIntensity(11);
    p.setSkinSoftenIntensity(12);
    p.setEyeEnlargementIntensity(13);
    p.setEyeColorIntensity(14);
    p.setEyeColor(QColor(1, 2, 3));
    p.setSlenderFaceIntensity(15);
    p.setBlushIntensity(16);
    p.setBlushColorList(QList<QColor>{QColor(4, 5, 6), QColor(7, 8, 9)});
    p.setFoundationIntensity(17);
    p.setFoundationColor(QColor(10, 11, 12));
    p.setSmileIntensity(18);
    p.setTeethWhitenIntensity(19);
    p.setLipStickIntensity(20);
    p.setLipStickColor(QColor(13, 14, 15));
    p.setEyeLinerIntensity(21);
    p.setEyeLinerColor(QColor(16, 17, 18));
    p.setEyeLashIntensity(22);
    p.setEyeLashColor(QColor(19, 20, 21));
    p.setEyeShadowIntensity(23);
    // Six colours for four slots: the record keeps four, and its counts say 4.
    p.setEyeShadowColorList(QList<QColor>(6, QColor(22, 23, 24)));
    p.setEyeBrightenIntensity(24);
    p.setEyeBrowIntensity(25);
    p.setEyeBrowThickness(26);
    p.setEyeBrowColor(QColor(25, 26, 27));
    p.setCheekupIntensity(27);
    p.setNoseHighIntensity(28);
    return p;
}
// Colours without levels: a colour alone enables nothing.
NivolaParam ColoursOnly()
{
    NivolaParam p = RichLook();
    // The setters share one signature, so they fit in one list of member pointers and a single
    // call clears each level. A new feature with a level needs its setter added here.
    for (auto set :
         {&NivolaParam::setSkinToneBrighteningIntensity, &NivolaParam::setSkinSoftenIntensity,
          &NivolaParam::setEyeEnlargementIntensity, &NivolaParam::setEyeColorIntensity,
          &NivolaParam::setSlenderFaceIntensity, &NivolaParam::setBlushIntensity, &NivolaParam::setFoundationIntensity,
          &NivolaParam::setSmileIntensity, &NivolaParam::setTeethWhitenIntensity, &NivolaParam::setLipStickIntensity,
          &NivolaParam::setEyeLinerIntensity, &NivolaParam::setEyeLashIntensity, &NivolaParam::setEyeShadowIntensity,
          &NivolaParam::setEyeBrightenIntensity, &NivolaParam::setEyeBrowIntensity, &NivolaParam::setCheekupIntensity,
          &NivolaParam::setNoseHighIntensity})
        (p.*set)(0);
    // Under-eye correction and brow thickness stay set, which is why words 3, 21 and 22 are not 0
    // in the expected record.
    p.setDeblemishEnable(false);
    return p;
}
}  // namespace

// Every feature of a look at once, word by word, as the engine gets it: each
// property lands in its own words and nowhere else (a change in how the record
// is made must give these words back).
TEST(NivolaEngine, EngineRecordOfEveryFeatureWordByWord)
{
    // Colours appear in decimal with red in the lowest byte: the foundation (10, 11, 12) is 12 ×
    // 65536 + 11 × 256 + 10 = 789258.
    const int32_t rich[QFF_PARAM_WORDS] = {
        1,       1,  24, 1,  1,       19, 0,      0,       0, 1,  12, 1,      11, 1,       789258,  17,      0,
        0,       0,  0,  0,  1,       26, 25,     1776153, 0, 1,  14, 197121, 0,  0,       0,       0,       0,
        0,       0,  1,  21, 1184016, 0,  1,      0,       1, 23, 23, 23,     23, 4,       1578774, 1578774, 1578774,
        1578774, 4,  0,  0,  0,       0,  0,      0,       0, 0,  0,  1,      22, 1381395, 0,       1,       0,
        1,       16, 16, 0,  0,       2,  394500, 591879,  0, 0,  2,  0,      1,  20,      0,       986637,  0,
        0,       0,  1,  28, 1,       13, 1,      18,      1, 27, 1,  15};
    // The colours and their counts are still written, 4 for shadow and 2 for blush, while the
    // levels and the switches that follow them are 0.
    const int32_t coloursOnly[QFF_PARAM_WORDS] = {
        0, 0, 0,  1,      0,       0, 0, 0, 0,       0,       0,       0,       0, 0, 789258, 0,      0, 0, 0,       0,
        0, 1, 26, 0,      1776153, 0, 0, 0, 197121,  0,       0,       0,       0, 0, 0,      0,      0, 0, 1184016, 0,
        0, 0, 0,  0,      0,       0, 0, 4, 1578774, 1578774, 1578774, 1578774, 4, 0, 0,      0,      0, 0, 0,       0,
        0, 0, 0,  0,      1381395, 0, 0, 0, 0,       0,       0,       0,       0, 2, 394500, 591879, 0, 0, 2,       0,
        0, 0, 0,  986637, 0,       0, 0, 0, 0,       0,       0,       0,       0, 0, 0,      0,      0};
    const struct {
        const char* name;
        NivolaParam look;
        const int32_t* words;
    } cases[] = {{"every feature", RichLook(), rich}, {"colours without levels", ColoursOnly(), coloursOnly}};
    for (const auto& c : cases) {
        // Adds the case's name to each failure; the message below adds the name of the word, so a
        // mismatch need not be counted out by hand.
        SCOPED_TRACE(c.name);
        const QFF_PARAM r = NivolaEngine::paramRecord(c.look);
        for (int i = 0; i < QFF_PARAM_WORDS; ++i) EXPECT_EQ(r.w[i], c.words[i]) << QFF_WordInfo(i)->pszName;
    }
}
