#pragma once
// The capture session of the camera screen over a platform camera device:
// chooses the camera and flash from the settings (keys 8 and 9), takes
// stills at a zoom factor, sets focus and exposure points, flips between the
// front and back camera, and reports through typed signals.
//
// The shutter state `photoTakingState` is 1 idle, 2 a still is on its way.
// A still that does not arrive within stillTimeout() seconds is reported as
// failed (null image, error "timed out"), so the shutter never stays busy.
// Starting and stopping the session apply in call order on the main thread:
// a stop asked after a start always wins, also during a flip.
#include "platform/camera.h"
#include "platform/dispatch.h"

#include <QImage>
#include <QObject>
#include <QPointer>

class GlobalConfig;

namespace lv::camera {

class CamCaptureManager : public QObject {
    Q_OBJECT
public:
    // Not owned: device, settings and clock outlive the manager.
    CamCaptureManager(lv::CameraDevice* device, GlobalConfig* settings, lv::Clock* clock = nullptr,
                      QObject* parent = nullptr);
    ~CamCaptureManager() override;

    lv::CameraDevice* device() const { return device_; }

    // Reads keys 8 and 9, picks the camera and applies the flash mode. Always true.
    bool setupSession();
    // Starts (true) or stops the session; applied in call order.
    void changeSessionState(bool run);
    bool isRunning() const { return device_ && device_->isRunning(); }

    // Requests one still at zoom factor `zoom` (1..5; beyond what the device
    // zooms itself the still is cropped around its centre).
    void captureStillImage(double zoom);
    bool isCapturingStill() const { return stillPending_; }

    int photoTakingState() const { return photoTakingState_; }
    void setPhotoTakingState(int s) { photoTakingState_ = s; }
    int flashModeValue() const { return flashMode_; }
    int orientation() const { return orientation_; }
    // Device orientation 1..4 is copied; face up/down/unknown leave it.
    void deviceOrientationDidChange(int deviceOrientation);

    // 1 back, 2 front, 0 unknown.
    int getCaptureDevicePosition() const;
    bool hasFlash() const { return device_ && device_->hasFlash(); }
    bool hasTorch() const { return device_ && device_->hasTorch(); }
    unsigned cameraCount() const { return device_ ? unsigned(device_->cameraCount()) : 0u; }
    // Platform flash mode 0 off, 1 on, 2 auto; applied and stored when the device takes it.
    void flashMode(int mode);
    bool focusAtPoint(QPointF pointOfInterest);
    bool exposureAtPoint(QPointF pointOfInterest);
    // Writes key 8 first, then swaps the camera. False with fewer than two
    // cameras or when the device keeps the old one.
    bool toggleCamera();

    double stillTimeout() const { return stillTimeout_; }
    void setStillTimeout(double seconds) { stillTimeout_ = seconds; }

signals:
    void didFailWithError(const QString& error);
    // A still (oriented for the device orientation, zoom applied) or a null
    // image with an error.
    void stillImageCaptured(const QImage& image, int orientation, const QString& error);
    void previewFrame(const QImage& frame);
    void showProcessTipAfterImageTaking();

private:
    void finishStill(const QImage& image, const QString& error);
    QPointer<lv::CameraDevice> device_;
    GlobalConfig* settings_;
    lv::Clock* clock_;
    int photoTakingState_ = 1, flashMode_ = 0, orientation_ = 1;
    double zoom_ = 1.0, stillTimeout_ = 5.0;
    bool stillPending_ = false;
    lv::DelayedCall stillTimer_;
};

}  // namespace lv::camera
