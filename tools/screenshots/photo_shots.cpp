// The photo screens in their main states: one-tap beautify (first result,
// strong, compare held, refused photo), face detection (scanning, turned
// upright, refused photo) and manual placing (start, marker dragged with the
// magnifier). The face engine is a stand-in that finds no face; the
// whole-image beautify is the real one.
#include "photo_shots.h"

#include "beauty/FaceBeautyViewController.h"
#include "facedetect/FaceDetectViewController.h"
#include "kit/Alerts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPushButton>

namespace {

class NoFaceBridge : public lv::photo::PhotoFaceBridge {
public:
    int code = -1;
    bool faceBeautyChecking(const lv::Image&) override { return false; }
    QStringList beautyNames() override { return {}; }
    lv::Image configBeautyParam(const QString&) override { return {}; }
    void startFaceDetect(const lv::Image&, QObject* context, std::function<void(int)> report) override {
        const int c = code;
        lv::post(context, [report, c] { report(c); });
    }
    void cancel() override {}
    bool handFace(const lv::Image&, int, const QRectF&, const QList<QPointF>&) override { return true; }
};

void settle(int ms = 60) {
    QElapsedTimer t;
    t.start();
    do QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < ms);
}

template <class P>
void waitFor(P pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

lv::Image portrait() {
    const QString sample = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    if (QFile::exists(sample)) return lv::Image::fromFile(sample);
    QImage im(480, 600, QImage::Format_RGB32);
    im.fill(qRgb(70, 90, 150));
    QPainter p(&im);
    p.setBrush(QColor(225, 180, 150));
    p.drawEllipse(QRect(140, 150, 200, 260));
    return lv::Image(im);
}

lv::Image sideways(const lv::Image& photo) {
    QTransform t;
    t.rotate(-90);  // lying on its side: the engine would report code 2
    return lv::Image(photo.uprightPixels().transformed(t));
}

} // namespace

void photoScreenshots(const PhotoShotHost& host) {
    const lv::Image photo = portrait();
    NoFaceBridge bridge;
    DataSourceController workflow;
    {
        auto* model = new lv::photo::FaceBeautyViewModel(photo, {&bridge, {}, &workflow, nullptr});
        auto* screen = new lv::photo::FaceBeautyViewController(model);
        QWidget* w = host.present(screen);
        waitFor([&] { return !model->busy(); });
        host.shoot(w, "20_beauty_first_result");
        screen->strengthButton(2)->click();
        waitFor([&] { return !model->busy(); });
        host.shoot(w, "21_beauty_strong");
        model->displayOriginImage();
        host.shoot(w, "22_beauty_compare_held");
        model->displayBeautyImage();
    }
    {
        auto* screen = new lv::photo::FaceBeautyViewController(
            new lv::photo::FaceBeautyViewModel(lv::Image(), {&bridge, {}, &workflow, nullptr}));
        host.shoot(host.present(screen), "23_beauty_no_photo");
    }
    lv::ManualClock clock;
    {
        auto* model = new lv::photo::FaceDetectViewModel(photo, {&bridge, &workflow, nullptr, &clock});
        auto* screen = new lv::photo::FaceDetectViewController(model);
        QWidget* w = host.present(screen);
        screen->setScanPosition(0.55);
        host.shoot(w, "24_facedetect_scanning");
        clock.advance(3.1);
        settle();
        host.shoot(w, "25_manual_placing");
        auto* manual = model->manual();
        if (manual) {
            // the right eye dragged a little, the magnifier over it
            const QPointF from = manual->screenPoint(1);
            auto* view = screen->imageScrollView();
            emit view->imageTouchesBegan(view->mapFrom(screen, from), 1);
            emit view->imageTouchesMoved(view->mapFrom(screen, from + QPointF(-12, 18)));
            settle();
            host.shoot(w, "26_manual_placing_dragging");
            emit view->imageTouchesEnded(view->mapFrom(screen, from + QPointF(-12, 18)));
        }
    }
    {
        NoFaceBridge turned;
        turned.code = 2;
        auto* model = new lv::photo::FaceDetectViewModel(sideways(photo), {&turned, &workflow, nullptr, &clock});
        QWidget* w = host.present(new lv::photo::FaceDetectViewController(model));
        clock.advance(3.1);
        settle();
        host.shoot(w, "27_facedetect_turned_upright");
    }
    {
        QImage tiny(150, 300, QImage::Format_RGB32);
        tiny.fill(Qt::gray);
        auto* model = new lv::photo::FaceDetectViewModel(lv::Image(tiny), {&bridge, &workflow, nullptr, &clock});
        host.shoot(host.present(new lv::photo::FaceDetectViewController(model)), "28_facedetect_small_photo");
    }
}
