#pragma once
// Camera capture: the device interface the camera screen's capture manager
// drives, a frame-file device (a folder of images or a generated sequence)
// for tests and machines without a camera, and the Qt Multimedia adapter.
//
// Frames are 32-bit BGRA in memory (QImage::Format_ARGB32 on a little-endian
// machine) and arrive on the thread the device lives on (the main thread).
// Late frames are dropped by the device, never queued.
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

namespace lv {

class DeploymentConfig;

// Positions: 0 unknown, 1 back, 2 front (the capture manager's codes).
enum class CameraPosition : int { Unknown = 0, Back = 1, Front = 2 };

class CameraDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraDevice() override = default;

    // Cameras present and their positions, in device order.
    virtual QVector<CameraPosition> cameras() const = 0;
    int cameraCount() const { return int(cameras().size()); }
    // Selects the first camera at `position`; false (the current one kept)
    // when there is none or it cannot be opened.
    virtual bool selectCamera(CameraPosition position) = 0;
    virtual CameraPosition position() const = 0;

    // Starting and stopping apply in call order; the last call wins.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    virtual bool hasFlash() const { return false; }
    virtual bool hasTorch() const { return false; }
    // Platform flash modes: 0 off, 1 on, 2 auto. False when unsupported.
    virtual bool setFlashMode(int mode)
    {
        (void)mode;
        return false;
    }
    // Points of interest in 0..1 of the landscape sensor picture.
    virtual bool setFocusPoint(QPointF point)
    {
        (void)point;
        return false;
    }
    virtual bool setExposurePoint(QPointF point)
    {
        (void)point;
        return false;
    }
    // The largest zoom the device applies itself; beyond it the still is cropped.
    virtual double maxZoom() const { return 1.0; }

    // Requests one still; stillCaptured follows (or, on a broken device,
    // never: callers keep their own time limit). False when not running.
    virtual bool captureStill() = 0;
    virtual bool isCapturingStill() const = 0;

signals:
    // One preview frame (BGRA). Valid during the call only.
    void frameReady(const QImage& frame);
    // A still: the picture, upright as the sensor sees it; null on failure.
    void stillCaptured(const QImage& image, const QString& error);
    void runningChanged(bool running);
    void failed(const QString& error);
};

// Frames from a list of images (a folder, sorted by name) or a generated
// sequence, played in a loop by a timer; a still is the last frame shown.
class FrameFileCamera : public CameraDevice {
    Q_OBJECT
public:
    explicit FrameFileCamera(QObject* parent = nullptr);

    // Loads the images of a folder (png, jpg, jpeg, bmp), sorted by name,
    // converted to BGRA: at most kMaxFolderFrames frames and kMaxFolderBytes
    // of pixels, each frame scaled down to kMaxFrameSide on its longer side.
    // False when none could be read.
    bool loadFolder(const QString& folder);
    static constexpr int kMaxFolderFrames = 600;
    static constexpr qint64 kMaxFolderBytes = qint64(1) << 30;
    static constexpr int kMaxFrameSide = 4096;
    void setFrames(QVector<QImage> frames);
    int frameCount() const { return int(frames_.size()); }
    // Frames per second of the timer; 0 plays only through deliverNextFrame().
    void setFrameRate(double fps);
    // The cameras this device pretends to have (default: front and back).
    void setCameras(QVector<CameraPosition> cameras);
    void setHasFlash(bool on) { flash_ = on; }
    void setAcceptsFocus(bool on) { focus_ = on; }
    void setAcceptsExposure(bool on) { exposure_ = on; }
    // Stills: delivered on the next turn of the event loop, or never (a broken camera).
    void setDeliversStills(bool on) { deliversStills_ = on; }

    QVector<CameraPosition> cameras() const override { return cameras_; }
    bool selectCamera(CameraPosition position) override;
    CameraPosition position() const override { return position_; }
    void start() override;
    void stop() override;
    bool isRunning() const override { return running_; }
    bool hasFlash() const override { return flash_; }
    bool setFlashMode(int mode) override { return flash_ && mode >= 0 && mode <= 2; }
    bool setFocusPoint(QPointF) override { return focus_; }
    bool setExposurePoint(QPointF) override { return exposure_; }
    bool captureStill() override;
    bool isCapturingStill() const override { return capturing_; }

    // Shows the next frame now (tests, and the timer).
    void deliverNextFrame();
    int shownFrame() const { return index_ - 1; }

private:
    QVector<QImage> frames_;
    QVector<CameraPosition> cameras_{CameraPosition::Front, CameraPosition::Back};
    CameraPosition position_ = CameraPosition::Front;
    QTimer timer_;
    double fps_ = 0;
    QImage last_;
    int index_ = 0;
    bool running_ = false, flash_ = true, focus_ = true, exposure_ = true, deliversStills_ = true;
    bool capturing_ = false;
};

// A test sequence: a face cut from a photo moving over a background.
struct MovingFaceSequence {
    QVector<QImage> frames;  // BGRA
    QVector<QRect> truth;    // the face square in each frame
};
// `photo`: the source picture; `face`: the face square in it; frames of
// `size` showing the face at `faceSide` pixels, its centre travelling an
// ellipse around the frame centre over `count` frames.
MovingFaceSequence makeMovingFaceSequence(const QImage& photo, const QRect& face, QSize size, int faceSide, int count);

// Which camera the program uses: "qt" (the system's cameras), a folder of
// images, or "generated" (the moving face of the skimage astronaut photo,
// or a drawn face when that photo is missing). Read from the command line
// flag when given, else "camera/source" in lumvi.conf, else "qt".
std::unique_ptr<CameraDevice> makeCameraDevice(const QString& source, QObject* parent = nullptr);
// The same with "camera/source" read from the given configuration.
std::unique_ptr<CameraDevice> makeCameraDevice(const QString& source, const DeploymentConfig& config,
                                               QObject* parent = nullptr);

// The Qt Multimedia adapter (QCamera, QMediaCaptureSession, QVideoSink,
// QImageCapture) over the system's video inputs.
std::unique_ptr<CameraDevice> makeQtCameraDevice(QObject* parent = nullptr);

}  // namespace lv
