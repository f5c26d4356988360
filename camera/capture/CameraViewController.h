#pragma once
// The selfie camera screen: the live picture with a box over every tracked
// face, the top strip (flash, settings, flip), the bottom bar (back,
// shutter, album), the square cover bars, focus square, zoom bar, countdown
// mark, shooting tip and the entrance / exit animation. Every decision is
// the view model's.
#include "base/BaseViewController.h"
#include "capture/CameraViewModel.h"
#include "settings/CameraSettingsViewController.h"

#include <QImage>
#include <QPointer>

class QLabel;
class QPushButton;
class QSlider;
class QVariantAnimation;

namespace lv::camera {

class PreviewView;

class CameraViewController : public lv::shell::BaseViewController {
    Q_OBJECT
public:
    explicit CameraViewController(CameraViewModel* model, GlobalConfig* settings, QWidget* parent = nullptr);
    ~CameraViewController() override;
    CameraViewModel* model() const { return model_; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Widgets the screenshot tool and tests reach.
    PreviewView* preview() const { return preview_; }
    CameraSettingsViewController* settingsPanel() const { return settingsPanel_; }
    bool isTallLayout() const { return tall_; }

private:
    void build();
    void bind();
    void refresh();
    void runEntrance();
    void runExit();
    void showSettingsPanel(bool open);
    void showCountdown(const QString& key, bool visible);
    void showTip();

    QPointer<CameraViewModel> model_;
    GlobalConfig* settings_;
    bool tall_ = true;
    PreviewView* preview_ = nullptr;
    QWidget *topStrip_ = nullptr, *bottomBar_ = nullptr, *door_ = nullptr, *zoomBar_ = nullptr;
    QWidget *tip_ = nullptr, *outline_ = nullptr;
    QPointer<QWidget> shield_;  // swallows every touch during a countdown
    QPushButton *btnFlash_ = nullptr, *btnSettings_ = nullptr, *btnSwitch_ = nullptr;
    QPushButton *btnBack_ = nullptr, *btnAlbum_ = nullptr, *btnTakePhoto_ = nullptr;
    QLabel* countdown_ = nullptr;
    QSlider* zoomSlider_ = nullptr;
    QPointer<CameraSettingsViewController> settingsPanel_;
    QPointer<QVariantAnimation> doorAnimation_;
};

// The live picture, aspect-filled, mirrored for the front camera, zoomed
// around its centre, with the face boxes, cover bars and focus square.
class PreviewView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewView(QWidget* parent = nullptr);
    void setFrame(const QImage& frame, bool mirrored);
    void setZoom(double z)
    {
        zoom_ = z;
        update();
    }
    // Box frames (face grown by the box image's margins) and the margins' scale.
    void setFaceBoxes(const QVector<QRectF>& boxes, QSizeF scale = {1, 1})
    {
        boxes_ = boxes;
        boxScale_ = scale;
        update();
    }
    void setCoverBars(bool hidden)
    {
        coversHidden_ = hidden;
        update();
    }
    void setFocusSquare(QRectF r, double opacity)
    {
        focus_ = r;
        focusOpacity_ = opacity;
        update();
    }
    // The flip: the old picture squeezed out (t 0..0.5), the new one in (0.5..1).
    void setFlip(const QImage& snapshot, int direction, double t)
    {
        flipShot_ = snapshot;
        flipDir_ = direction;
        flipT_ = t;
        update();
    }
    QVector<QRectF> faceBoxes() const { return boxes_; }
    QImage frame() const { return frame_; }

signals:
    void tapped(QPointF p);
    void pinched(double scale, bool began);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QImage frame_, flipShot_;
    bool mirrored_ = false, coversHidden_ = false;
    double zoom_ = 1.0, focusOpacity_ = 0, flipT_ = -1, wheelScale_ = 1.0;
    int flipDir_ = 1;
    QRectF focus_;
    QVector<QRectF> boxes_;
    QSizeF boxScale_{1, 1};
};

}  // namespace lv::camera
