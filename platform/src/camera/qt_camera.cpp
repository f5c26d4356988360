// The system's cameras through Qt Multimedia. Desktop webcams report no
// position: they count as front cameras (the picture is mirrored like a
// selfie camera's). Frames are converted to BGRA; a frame that arrives while
// the previous one is still being handled is dropped.
#include "platform/camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace lv {
namespace {

CameraPosition positionOf(const QCameraDevice& d)
{
    return d.position() == QCameraDevice::BackFace ? CameraPosition::Back : CameraPosition::Front;
}

// Runs one QCamera at a time through a capture session that feeds a video sink for frames and a
// QImageCapture for stills. camera_ is null when no camera was found at construction, so the
// methods test it before use and then answer false, Unknown or a zoom of 1.
class QtCameraDevice : public CameraDevice {
public:
    explicit QtCameraDevice(QObject* parent) : CameraDevice(parent)
    {
        // Without a camera no capture pipeline is built at all.
        if (QMediaDevices::videoInputs().isEmpty()) return;
        session_ = std::make_unique<QMediaCaptureSession>();
        sink_ = std::make_unique<QVideoSink>();
        capture_ = std::make_unique<QImageCapture>();
        session_->setVideoSink(sink_.get());
        session_->setImageCapture(capture_.get());
        connect(sink_.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) { onFrame(f); });
        connect(capture_.get(), &QImageCapture::imageCaptured, this, [this](int, const QImage& img) {
            // Cleared before the signal, so a receiver can ask for another still from its handler.
            capturing_ = false;
            emit stillCaptured(img.convertToFormat(QImage::Format_ARGB32), {});
        });
        connect(capture_.get(), &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error, const QString& message) {
                    // An error can arrive when no still is pending. Dropping it keeps the rule
                    // that an accepted captureStill gets at most one answer.
                    if (!capturing_) return;
                    capturing_ = false;
                    emit stillCaptured({}, message);
                });
        open(QMediaDevices::defaultVideoInput());
    }

    QVector<CameraPosition> cameras() const override
    {
        QVector<CameraPosition> out;
        for (const QCameraDevice& d : QMediaDevices::videoInputs()) out.append(positionOf(d));
        return out;
    }

    bool selectCamera(CameraPosition position) override
    {
        // A camera already in that position is kept, so the picture runs on without a break. Of
        // two webcams, which both count as front, the current one therefore stays when Front is
        // asked for.
        if (camera_ && positionOf(camera_->cameraDevice()) == position) return true;
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            if (positionOf(d) == position && (!camera_ || d != camera_->cameraDevice())) {
                // Read before open(), which replaces camera_ with a new camera that is not active
                // yet.
                const bool wasRunning = isRunning();
                open(d);
                if (wasRunning) camera_->start();
                return true;
            }
        return false;
    }

    CameraPosition position() const override
    {
        return camera_ ? positionOf(camera_->cameraDevice()) : CameraPosition::Unknown;
    }

    void start() override
    {
        // No signal is sent from here: runningChanged follows when the camera itself reports that
        // it became active.
        if (camera_ && !camera_->isActive()) camera_->start();
    }
    void stop() override
    {
        if (camera_ && camera_->isActive()) camera_->stop();
    }
    bool isRunning() const override { return camera_ && camera_->isActive(); }

    bool hasFlash() const override { return camera_ && camera_->isFlashModeSupported(QCamera::FlashOn); }
    bool hasTorch() const override { return camera_ && camera_->isTorchModeSupported(QCamera::TorchOn); }
    bool setFlashMode(int mode) override
    {
        // The mode is an index into this table: 0 off, 1 on, 2 automatic. The range test must come
        // before the lookup in the same condition.
        static const QCamera::FlashMode modes[] = {QCamera::FlashOff, QCamera::FlashOn, QCamera::FlashAuto};
        if (!camera_ || mode < 0 || mode > 2 || !camera_->isFlashModeSupported(modes[mode])) return false;
        camera_->setFlashMode(modes[mode]);
        return true;
    }
    bool setFocusPoint(QPointF p) override
    {
        if (!camera_ || !camera_->isFocusModeSupported(QCamera::FocusModeAuto) ||
            !(camera_->supportedFeatures() & QCamera::Feature::CustomFocusPoint))
            return false;
        // Qt takes the point relative to the frame: (0, 0) is the top left corner and (0.5, 0.5)
        // the centre.
        camera_->setFocusMode(QCamera::FocusModeAuto);
        camera_->setCustomFocusPoint(p);
        return true;
    }
    double maxZoom() const override { return camera_ ? std::max<double>(1.0, camera_->maximumZoomFactor()) : 1.0; }

    bool captureStill() override
    {
        if (!capture_ || !isRunning() || capturing_ || !capture_->isReadyForCapture()) return false;
        // Set before capture(), so that an error reported during the call passes the capturing_
        // test in the error handler.
        capturing_ = true;
        capture_->capture();
        return true;
    }
    bool isCapturingStill() const override { return capturing_; }

private:
    void open(const QCameraDevice& d)
    {
        auto cam = std::make_unique<QCamera>(d);
        // The camera's own state change is passed straight on as runningChanged, so a start that
        // fails does not announce a running camera.
        connect(cam.get(), &QCamera::activeChanged, this, &CameraDevice::runningChanged);
        connect(cam.get(), &QCamera::errorOccurred, this,
                [this](QCamera::Error, const QString& message) { emit failed(message); });
        // The session does not own its camera. It gets the new one first; only then does the
        // assignment below destroy the old one, so the session is not left with a deleted camera.
        session_->setCamera(cam.get());
        camera_ = std::move(cam);
    }

    void onFrame(const QVideoFrame& frame)
    {
        // A receiver of frameReady that runs an event loop can bring the next frame in here before
        // the first has returned. busy_ stops such nesting, and handling does not pile up behind a
        // slow receiver.
        if (busy_ || !frame.isValid()) return;
        busy_ = true;
        QImage img = frame.toImage();
        if (img.format() != QImage::Format_ARGB32) img = img.convertToFormat(QImage::Format_ARGB32);
        emit frameReady(img);
        busy_ = false;
    }

    // Declared so that the camera goes before the session that uses it.
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QImageCapture> capture_;
    std::unique_ptr<QCamera> camera_;
    bool busy_ = false, capturing_ = false;
};

}  // namespace

std::unique_ptr<CameraDevice> makeQtCameraDevice(QObject* parent)
{
    return std::make_unique<QtCameraDevice>(parent);
}

}  // namespace lv
