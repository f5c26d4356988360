#pragma once
// The camera screen's state and decisions: lifecycle, shutter paths
// (button, tap, volume keys, countdown), the still pipeline (the preview's framing, mirror,
// square crop, orientation, album), flash, focus, zoom, flip, the settings panel
// and live face boxes. No widgets: the view binds to its properties and
// signals and forwards touches to its actions.
#include "platform/dispatch.h"
#include "platform/image.h"
#include "platform/photo_album.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVector>

#include <functional>

class GlobalConfig;
class DataSourceController;
class VolumeSpy;

namespace lv {
class PhotoAlbum;
}
namespace lv::shell {
class Analytics;
}

namespace lv::camera {

class CamCaptureManager;
class FaceTrackingWorker;

class CameraViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool controlsLocked READ controlsLocked NOTIFY stateChanged)
    Q_PROPERTY(bool viewTouchable READ viewTouchable NOTIFY stateChanged)
    Q_PROPERTY(QString shutterImage READ shutterImage NOTIFY stateChanged)
    Q_PROPERTY(QString flashImage READ flashImage NOTIFY stateChanged)
    Q_PROPERTY(double effectiveScale READ effectiveScale NOTIFY zoomChanged)
public:
    struct Services {
        GlobalConfig* settings = nullptr;
        DataSourceController* workflow = nullptr;
        CamCaptureManager* capture = nullptr;
        FaceTrackingWorker* tracker = nullptr;
        VolumeSpy* volume = nullptr;            // null: no volume-key shutter
        const lv::PhotoAlbum* album = nullptr;  // where key 32 saves the photo
        QString albumName = lv::PhotoAlbum::kSavedPhotos;
        lv::shell::Analytics* analytics = nullptr;
        lv::Clock* clock = nullptr;                     // null: the system's timers
        std::function<void()> vibrate;                  // one vibration
        std::function<void(bool play)> countdownSound;  // play (true) or stop the countdown sound
        bool canAccessCamera = true;
        bool hasCamera = true;  // false: no camera at all (not a refused permission)
    };
    explicit CameraViewModel(Services services, QObject* parent = nullptr);
    ~CameraViewModel() override;

    // ---- lifecycle
    void viewWillAppear();
    void viewWillDisappear();
    // The entrance animation has ended: unlock, then the access check.
    void entranceFinished();
    void removeGuide();
    void OnBtnClose();
    void closeAnimationFinished();
    // The application is about to resign active: cancels a countdown.
    void applicationWillResignActive();

    // ---- shutter
    void OnBtnTakePhoto();
    // A tap on the preview at `p` (preview points).
    void touchOnCameraPreView(QPointF p);
    void volumeChanged();
    void isMuted(bool muted) { muteState_ = muted; }
    void photoTakingAction();
    void onTipDisplayAction();
    void jumpToAlbumView();
    void imageSelected(const lv::Image& image);

    // ---- controls
    void onBtnFlash();
    void checkFlash();
    void pinchBegan();
    void pinchChanged(double scale);
    void zoomBarValueChanged(double v);
    void zoomButtonPressed(bool zoomIn);
    void zoomButtonReleased();
    void hideZoomBar();
    void OnBtnSettings();
    void settingsActivated(int key);
    bool closeCommonSettings();
    void closeAllSettingsView();
    void switchCamera();
    void flipAnimationFinished();

    // ---- frames
    // The preview's size: the live picture fills it (cut at two sides) and
    // a still is cut to the same shape, so the photo shows what was framed.
    void setPreviewSize(QSizeF size) { previewSize_ = size; }
    void onPreviewFrame(const QImage& frame);
    void onFacesTracked(const QVector<QRectF>& faces, QSizeF aperture);
    void setTrackingEnabled(bool on);
    bool previewMirrored() const;

    // ---- state
    bool controlsLocked() const { return locked_; }
    bool viewTouchable() const { return touchable_; }
    QString shutterImage() const;
    QString flashImage() const;
    bool flashVisible() const { return flashVisible_; }
    bool flipVisible() const;
    bool albumVisible() const;
    bool outlineGuideVisible() const;
    bool coverBarsHidden() const;
    bool settingsPanelOpen() const { return settingsOpen_; }
    bool countdownRunning() const { return shield_; }
    QString countdownText() const { return countdownText_; }
    bool guideState() const { return guideState_; }
    double effectiveScale() const { return effectiveScale_; }
    bool zoomBarHidden() const { return zoomBarHidden_; }
    bool isSwitchingCamera() const { return switching_; }
    bool isTrackingEnabled() const { return tracking_; }
    QVector<QRectF> faceBoxes() const { return faceBoxes_; }
    // Preview points per frame pixel of the last boxes (the boxes' margins scale with it).
    QSizeF faceBoxScale() const { return faceBoxScale_; }
    int vibrations() const { return vibrations_; }
    int photoTakingState() const;

signals:
    void stateChanged();
    void zoomChanged(double scale);
    void zoomBarVisibilityChanged(bool hidden);
    void settingsPanelChanged(bool open);
    void countdownChanged(const QString& textKey, bool visible);
    void faceBoxesChanged(const QVector<QRectF>& boxes);
    void showShootTip();
    void hideShootTip();
    // Focus square: shown at `start`, then shrinking to `end` and fading.
    void focusSquare(QRectF start, QRectF end);
    void tipDisplay(const QString& textKey);
    void showHud(const QString& textKey);
    void hideHud();
    void showToast(const QString& textKey);
    // The flip: the old camera's last picture and the turn's direction (-1 leaving the front camera).
    void flipStarted(const QImage& snapshot, int direction);
    void waitingView(bool shown);
    void openAccessWarning();
    // There is no camera: the screen closes with "no camera found".
    void noCameraFound();
    void openAlbum();
    // The photo handed on: "FaceBeautyViewController" or "FaceDetectViewController" (with a file name).
    void openScreen(const QString& screen, const lv::Image& image, const QString& imageFileName);
    void closeDoor();
    // After the exit animation: dismiss the presented stack (types 5, 6, 7) or go back.
    void closeScreen(bool dismiss);
    void photoSaved(const QString& path);
    // The live picture to show (valid during the call), mirrored for the front camera.
    void previewFrameChanged(const QImage& frame, bool mirrored);

private:
    void zoomRepeatStep();
    int key(int k) const;
    using QObject::event;  // keeps the base class event(QEvent*) in view beside this one
    void event(const QString& name);
    void lock(bool on);
    void setTouchable(bool on);
    void startCountdown();
    void countdownStep(int second);
    void countdownEnd();
    void removeCountdown();
    void cancelCountDownPicTakingAnimation();
    void onStill(const QImage& image, int orientation, const QString& error);
    void actionAfterImageCaptured(const lv::Image& image);
    void revertAfterFailedToTakePhoto();
    void clearFaceBoxes();
    void startZoomBarDisplayTimer();
    void setZoom(double v);
    void focusAtPoint(QPointF p);
    void vibe();
    void flipWithFrame(const QImage& frame);

    Services s_;
    bool locked_ = false, touchable_ = true, flashVisible_ = true, settingsOpen_ = false, shield_ = false;
    bool guideState_ = false, muteState_ = false, countdownMuted_ = false, stopCountDown_ = false;
    bool zoomBarHidden_ = true, switching_ = false, tracking_ = false, autoModeAudioDone_ = true;
    int countdownGeneration_ = 0, vibrations_ = 0;
    double effectiveScale_ = 1.0, beginGestureScale_ = 1.0, zoomBarValue_ = 1.0;
    QString countdownText_;
    QSizeF previewSize_{320, 427};
    QVector<QRectF> faceBoxes_;
    QSizeF faceBoxScale_{1, 1};
    lv::DelayedCall settingsTimer_, zoomBarTimer_, zoomRepeat_, flipTimeout_;
    bool zoomIn_ = true;
};

}  // namespace lv::camera
