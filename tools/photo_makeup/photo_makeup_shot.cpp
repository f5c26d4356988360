// Makeup rendered with the 95 points manual placing synthesises from three
// points (left eye, right eye, mouth) placed on a photo: the photo with the
// synthesised points, beside the face with lipstick, blush, eye shadow, eye
// line and brows. The engine is driven directly, as the face bridge does.
//
//   lumvi_photo_makeup_shot <out.png> [photo eyeLx eyeLy eyeRx eyeRy mouthX mouthY]
// Without a photo: python3-skimage's astronaut with its eyes and mouth.
#include "services/FaceSynthesis.h"

#include "qfm_makeup.h"
#include "rgb_util.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace lv::photo;

namespace {

// Returns a made-up copy of the photo, or a null QImage when the engine cannot be created. The
// points are in photo pixels. All the effects are applied through the one YUYV buffer, so they
// accumulate there, and the buffer is converted back to RGB at the end.
QImage render(const QImage& photo, const FacePoints& pts)
{
    testimg::Rgb rgb;
    // Packed YUYV shares one Cb and Cr between two neighbouring pixels, so the width must be even.
    // Clearing the low bit drops the last column of an odd photo: 513 becomes 512.
    rgb.w = photo.width() & ~1;
    rgb.h = photo.height();
    rgb.px.resize(size_t(rgb.w) * rgb.h * 3);
    for (int y = 0; y < rgb.h; ++y)
        for (int x = 0; x < rgb.w; ++x) {
            const QRgb c = photo.pixel(x, y);
            uint8_t* d = rgb.at(x, y);
            d[0] = uint8_t(qRed(c));
            d[1] = uint8_t(qGreen(c));
            d[2] = uint8_t(qBlue(c));
        }
    std::vector<uint8_t> yuyv = testimg::ToYuyv(rgb);
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = 0x23;  // packed Y Cb Y Cr
    img.i32Width = rgb.w;
    img.i32Height = rgb.h;
    // The engine gets a bare pointer into yuyv, so the vector must not be resized or destroyed
    // before the last effect has run.
    img.ppu8Plane[0] = yuyv.data();
    // Two bytes per pixel, so a 512 pixel row has a pitch of 1024.
    img.pi32Pitch[0] = rgb.w * 2;
    QPOINT q[kFacePointCount];
    // Rounds to the nearest pixel, since a plain cast would pull every positive coordinate down:
    // 100.6 gives 101, not 100.
    for (int i = 0; i < kFacePointCount; ++i) q[i] = QPOINT{int(std::lround(pts[i].x())), int(std::lround(pts[i].y()))};
    QFM_ENGINE* e = nullptr;
    if (QFM_InitialEngine(nullptr, &e) != 0 || !e) return {};
    const uint8_t* d;
    int32_t n;
    QFM_SetInputImage(e, &img);
    QFM_GetBasicModelData(&d, &n);
    QFM_SetModelData(e, d, n);
    QFM_EnableAdaptiveLipMask(e, 1);
    QFM_SetInputFaceOutline(e, q, kFacePointCount);
    const int32_t zero[4] = {0, 0, 0, 0};
    QFM_SetEyeSparkleMultiIntensity(e, zero, 4);
    QFM_SetEyeGlitterIntensity(e, 0);
    QFM_SetLipGlossIntensity(e, 0);
    int32_t blush = 0x6D80E1, shadow = 0x8C3F6A;
    QFM_SetLipStickColor(e, 0x3A22D0);
    QFM_SetLipStickIntensity(e, 70);
    QFM_LipStick(e, &img);
    QFM_SetBlushMultiColor(e, &blush, 1);
    QFM_SetBlushIntensity(e, 60);
    QFM_Blush(e, &img);
    const int32_t sl[1] = {60};
    QFM_SetEyeShadowMultiColor(e, &shadow, 1);
    QFM_SetEyeShadowMultiIntensity(e, sl, 1);
    QFM_EyeShadow(e, &img);
    QFM_SetEyeLineColor(e, 0x000000);
    QFM_SetEyeLineIntensity(e, 70);
    QFM_EyeLine(e, &img);
    QFM_SetEyeBrowColor(e, 0x203050);
    QFM_SetEyebrowIntensity(e, 50);
    QFM_SetEyebrowThickness(e, 50);
    QFM_Eyebrow(e, &img);
    QFM_ReleaseEngine(e);
    const testimg::Rgb out = testimg::FromYuyv(yuyv, rgb.w, rgb.h);
    QImage result(rgb.w, rgb.h, QImage::Format_RGB32);
    for (int y = 0; y < rgb.h; ++y)
        for (int x = 0; x < rgb.w; ++x) {
            // The pixel is only read; the cast is there because out is const.
            const uint8_t* s = const_cast<testimg::Rgb&>(out).at(x, y);
            result.setPixel(x, y, qRgb(s[0], s[1], s[2]));
        }
    return result;
}

}  // namespace

// Exit status is 2 for missing arguments, 1 when the photo cannot be read, rendered or saved, and
// 0 on success.
int main(int argc, char** argv)
{
    // Has to precede the QGuiApplication constructor, which picks the platform plugin; offscreen
    // lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: lumvi_photo_makeup_shot <out.png> [photo eyeLx eyeLy eyeRx eyeRy mouthX mouthY]\n");
        return 2;
    }
    QString path = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    FeaturePoints placed{QPointF(202, 101), QPointF(246, 103), QPointF(223, 145)};
    // Nine counts the program name, the output, the photo and six coordinates. With fewer, the
    // default photo and its points stay in use together.
    if (argc >= 9) {
        path = QString::fromLocal8Bit(argv[2]);
        placed = {QPointF(atof(argv[3]), atof(argv[4])), QPointF(atof(argv[5]), atof(argv[6])),
                  QPointF(atof(argv[7]), atof(argv[8]))};
    }
    const QImage photo = QImage(path).convertToFormat(QImage::Format_RGB32);
    // Converting a null image yields another null image, so this one test after the conversion
    // also catches a failed load.
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const ManualFace face = calculateFacePoint(placed, photo.size());
    const QImage made = render(photo, face.points);
    if (made.isNull()) return 1;

    // crops of the face rectangle grown by half, enlarged four times
    const QRectF r = face.faceRect
                         .adjusted(-face.faceRect.width() / 4, -face.faceRect.height() / 4, face.faceRect.width() / 4,
                                   face.faceRect.height() / 4)
                         .intersected(QRectF(photo.rect()));
    const int k = 4;
    // Two panels side by side with a 10 pixel white gap: a 150 x 180 crop gives a sheet of 1210 x
    // 720.
    QImage sheet(int(r.width()) * k * 2 + 10, int(r.height()) * k, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QRectF(0, 0, r.width() * k, r.height() * k), photo, r);
    // The same source rectangle serves both images because render keeps pixel positions, so the
    // panels line up.
    p.drawImage(QRectF(r.width() * k + 10, 0, r.width() * k, r.height() * k), made, r);
    for (int i = 0; i < kFacePointCount; ++i) {
        // Moves a photo point into the left panel: with the crop starting at (150, 60), the point
        // (202, 101) lands at (208, 164). The right panel gets no marks, leaving the makeup
        // uncovered.
        const QPointF q = (face.points[i] - r.topLeft()) * k;
        p.setPen(Qt::NoPen);
        p.setBrush(containPoint(i) == 4 ? QColor(80, 200, 255) : QColor(255, 230, 60));
        p.drawEllipse(q, 3, 3);
    }
    // The three placed points become open rings of radius 9, wide enough to leave a synthesised
    // dot of radius 3 visible inside.
    for (const QPointF& f : placed) {
        p.setPen(QPen(QColor(212, 144, 195), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse((f - r.topLeft()) * k, 9, 9);
    }
    // Finishes painting before the sheet is saved, while p is still in scope.
    p.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[1]))) return 1;
    std::printf("%s (orientation %d, face %g x %g at %g, %g)\n", argv[1], face.orientation, face.faceRect.width(),
                face.faceRect.height(), face.faceRect.x(), face.faceRect.y());
    return 0;
}
