#include "capture/CameraViewModel.h"

#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "common/VolumeSpy.h"
#include "platform/photo_album.h"
#include "services/CamCaptureManager.h"
#include "services/CamUtility.h"
#include "services/FaceTrackingManager.h"
#include "services/ShellPorts.h"
#include "services/StillImage.h"

#include <QUuid>

namespace lv::camera {

using FaceType = DataSourceController::FaceType;

CameraViewModel::CameraViewModel(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    if (s_.capture) {
        connect(s_.capture, &CamCaptureManager::previewFrame, this, &CameraViewModel::onPreviewFrame);
        connect(s_.capture, &CamCaptureManager::stillImageCaptured, this, &CameraViewModel::onStill);
        connect(s_.capture, &CamCaptureManager::showProcessTipAfterImageTaking, this, [this] {
            if (!key(kOriginalImageSwitch)) setTouchable(false);
        });
        s_.capture->setupSession();
    }
    if (s_.tracker) connect(s_.tracker, &FaceTrackingWorker::facesTracked, this, &CameraViewModel::onFacesTracked);
    if (s_.volume) {
        connect(s_.volume, &VolumeSpy::volumeChanged, this, &CameraViewModel::volumeChanged);
        connect(s_.volume, &VolumeSpy::isMuted, this, &CameraViewModel::isMuted);
    }
    checkFlash();
}

CameraViewModel::~CameraViewModel()
{
    settingsTimer_.cancel();
    zoomBarTimer_.cancel();
    zoomRepeat_.cancel();
    flipTimeout_.cancel();
}

int CameraViewModel::key(int k) const
{
    return s_.settings ? s_.settings->intForKey(GlobalConfigKey(k)) : 0;
}

void CameraViewModel::event(const QString& name)
{
    if (s_.analytics) s_.analytics->event(name);
}

int CameraViewModel::photoTakingState() const
{
    return s_.capture ? s_.capture->photoTakingState() : 1;
}

void CameraViewModel::lock(bool on)
{
    if (locked_ == on) return;
    locked_ = on;
    emit stateChanged();
}

void CameraViewModel::setTouchable(bool on)
{
    if (touchable_ == on) return;
    touchable_ = on;
    emit stateChanged();
}

// ---- lifecycle -------------------------------------------------------------------

void CameraViewModel::viewWillAppear()
{
    lock(true);
    if (s_.volume) s_.volume->startObserve();
    setZoom(1.0);
    if (s_.capture) {
        s_.capture->setPhotoTakingState(1);
        s_.capture->changeSessionState(true);
    }
    setTrackingEnabled(true);
    muteState_ = false;
    emit stateChanged();
}

void CameraViewModel::viewWillDisappear()
{
    if (s_.volume) s_.volume->stopObserve();
    if (s_.capture) s_.capture->changeSessionState(false);
    setTrackingEnabled(false);
    closeAllSettingsView();
}

void CameraViewModel::entranceFinished()
{
    lock(false);
    if (!s_.hasCamera) {
        emit noCameraFound();
        return;
    }
    if (!s_.canAccessCamera) {
        emit openAccessWarning();
        return;
    }
    if (s_.settings && s_.settings->value<kCameraShootTipGuid>()) {
        guideState_ = true;
        s_.settings->setValue<kCameraShootTipGuid>(false);
        s_.settings->synchronous();
        emit showShootTip();
    }
}

void CameraViewModel::removeGuide()
{
    guideState_ = false;
    emit hideShootTip();
}

void CameraViewModel::OnBtnClose()
{
    closeAllSettingsView();
    setTrackingEnabled(false);
    zoomBarHidden_ = true;
    emit zoomBarVisibilityChanged(true);
    lock(true);
    emit closeDoor();
}

void CameraViewModel::closeAnimationFinished()
{
    lv::after(
        0.3, this,
        [this] {
            const FaceType t = s_.workflow ? s_.workflow->nivolaFaceType() : FaceType::Selfie;
            emit closeScreen(t == FaceType::Avatar || t == FaceType::Post || t == FaceType::MakeupDesign);
        },
        s_.clock);
}

void CameraViewModel::applicationWillResignActive()
{
    cancelCountDownPicTakingAnimation();
}

// ---- state -----------------------------------------------------------------------

QString CameraViewModel::shutterImage() const
{
    return key(kCameraMode) == 2 ? QStringLiteral("camera_btn_delaycapture") : QStringLiteral("camera_btn_capture");
}

QString CameraViewModel::flashImage() const
{
    const int mode = s_.capture ? s_.capture->flashModeValue() : 0;
    return mode == 0   ? QStringLiteral("camera_btn_disableflash")
           : mode == 1 ? QStringLiteral("camera_btn_flash")
                       : QStringLiteral("camera_btn_autoflash");
}

bool CameraViewModel::flipVisible() const
{
    return s_.capture && s_.capture->cameraCount() >= 2;
}

bool CameraViewModel::albumVisible() const
{
    return s_.workflow && s_.workflow->nivolaFaceType() == FaceType::Selfie;
}

bool CameraViewModel::outlineGuideVisible() const
{
    const FaceType t = s_.workflow ? s_.workflow->nivolaFaceType() : FaceType::Selfie;
    return t == FaceType::Makeup || t == FaceType::MakeupFromTemplate;
}

bool CameraViewModel::coverBarsHidden() const
{
    return key(kCameraTakePhotoInSquare) == 2;
}

bool CameraViewModel::previewMirrored() const
{
    return s_.capture && s_.capture->getCaptureDevicePosition() == 2;
}

// ---- shutter ---------------------------------------------------------------------

void CameraViewModel::OnBtnTakePhoto()
{
    if (key(kCameraMode) == 2) {
        startCountdown();
        return;
    }
    lock(true);
    photoTakingAction();
}

void CameraViewModel::touchOnCameraPreView(QPointF p)
{
    if (shield_) {
        onTipDisplayAction();
        return;
    }
    if (locked_ || !touchable_) return;
    if (closeCommonSettings()) return;
    if (key(kCameraTouchScreen) == 1)
        OnBtnTakePhoto();
    else
        focusAtPoint(p);
}

void CameraViewModel::volumeChanged()
{
    if (guideState_) return;
    if (key(kCameraMode) != 2) {
        if (locked_ || !touchable_) return;
        event(QStringLiteral("selfcapture_takebyvolume"));
        lock(true);
        photoTakingAction();
        return;
    }
    if (shield_) {
        onTipDisplayAction();
        return;
    }
    event(QStringLiteral("selfcapture_takebyvolume"));
    startCountdown();
}

void CameraViewModel::photoTakingAction()
{
    if (!s_.capture || s_.capture->photoTakingState() != 1) return;
    s_.capture->setPhotoTakingState(2);
    if (s_.capture->isCapturingStill()) return;
    const FaceType t = s_.workflow ? s_.workflow->nivolaFaceType() : FaceType::Selfie;
    if (t == FaceType::Makeup)
        event(QStringLiteral("makeup_capturephoto"));
    else if (t == FaceType::Beautify)
        event(QStringLiteral("beautify_capturephoto"));
    event(s_.capture->getCaptureDevicePosition() == 2 ? QStringLiteral("selfcapture_frontcapture")
                                                      : QStringLiteral("selfcapture_backcapture"));
    s_.capture->captureStillImage(effectiveScale_);
}

void CameraViewModel::onTipDisplayAction()
{
    emit tipDisplay(key(kCameraMode) == 2 ? QStringLiteral("PhotoTakingCountDown") : QString());
}

// The countdown: seconds 3, 2, 1 on the clock, then (with sound) a 0.5 s
// pause, then the still. Every step checks the cancel flag and the
// generation, so a cancelled or superseded countdown ends quietly.
void CameraViewModel::startCountdown()
{
    shield_ = true;
    stopCountDown_ = false;
    ++countdownGeneration_;
    countdownMuted_ = muteState_;
    emit stateChanged();
    countdownStep(3);
}

void CameraViewModel::countdownStep(int second)
{
    if (stopCountDown_) {
        removeCountdown();
        return;
    }
    static const char* texts[] = {"", "OneSec", "TwoSec", "ThreeSec"};
    if (second == 1) autoModeAudioDone_ = true;
    if (second == 3) autoModeAudioDone_ = countdownMuted_;
    if (countdownMuted_) {
        if (s_.countdownSound) s_.countdownSound(false);
        vibe();
    } else if (s_.countdownSound) {
        s_.countdownSound(true);
    }
    countdownText_ = QString::fromLatin1(texts[second]);
    emit countdownChanged(countdownText_, true);
    const int generation = countdownGeneration_;
    lv::after(
        1.0, this,
        [this, second, generation] {
            if (generation != countdownGeneration_) return;
            if (second > 1)
                countdownStep(second - 1);
            else
                countdownEnd();
        },
        s_.clock);
}

void CameraViewModel::countdownEnd()
{
    removeCountdown();
    if (stopCountDown_) return;
    auto shoot = [this] {
        lock(true);
        if (countdownMuted_) {
            vibe();
            lv::after(
                0.3, this, [this] { vibe(); }, s_.clock);
        }
        photoTakingAction();
    };
    if (countdownMuted_) {
        shoot();
        return;
    }
    // The pause before the still runs on a timer; the screen stays responsive.
    const int generation = countdownGeneration_;
    lv::after(
        0.5, this,
        [this, generation, shoot] {
            if (generation != countdownGeneration_ || stopCountDown_) return;
            shoot();
        },
        s_.clock);
}

void CameraViewModel::removeCountdown()
{
    countdownText_.clear();
    emit countdownChanged({}, false);
}

void CameraViewModel::cancelCountDownPicTakingAnimation()
{
    stopCountDown_ = true;
    autoModeAudioDone_ = true;
    if (s_.countdownSound) s_.countdownSound(false);
    shield_ = false;
    clearFaceBoxes();
    removeCountdown();
    lock(false);
    emit stateChanged();
}

void CameraViewModel::vibe()
{
    ++vibrations_;
    if (s_.vibrate) s_.vibrate();
}

// ---- the still -------------------------------------------------------------------

void CameraViewModel::onStill(const QImage& pixels, int orientation, const QString& error)
{
    if (pixels.isNull()) {
        revertAfterFailedToTakePhoto();
        if (error == QLatin1String("timed out")) emit showToast(QStringLiteral("FailedToTakePhoto"));
        return;
    }
    // The still keeps what the preview showed: the frame as the preview
    // fills itself with it, cut to the preview's shape around the centre.
    QImage framed = pixels;
    if (!previewSize_.isEmpty())
        framed = clipImage(lv::Image(pixels), previewSize_.width() / previewSize_.height()).pixels();
    lv::Image image(framed, orientation);
    if (s_.capture && s_.capture->getCaptureDevicePosition() == 2) image = flipImageLeftRight(image);
    if (key(kCameraTakePhotoInSquare) == 1) image = clipImage(image, 1.0);
    if (image.isNull()) {
        revertAfterFailedToTakePhoto();
        return;
    }
    if (s_.capture) s_.capture->changeSessionState(false);
    if (s_.settings && s_.settings->value<kOriginalImageSwitch>() && s_.album) {
        setTouchable(false);
        emit showHud(QStringLiteral("SavingImage"));
        s_.album->writeImageAsync(image, s_.albumName, this, [this, image](QString path) {
            emit hideHud();
            emit showToast(path.isEmpty() ? QStringLiteral("FailedToSavePhotos")
                                          : QStringLiteral("ImageHasBeenSaved2Album"));
            if (!path.isEmpty()) emit photoSaved(path);
            setTouchable(false);
            lv::after(
                0.5, this, [this, image] { actionAfterImageCaptured(image); }, s_.clock);
        });
        return;
    }
    actionAfterImageCaptured(image);
}

void CameraViewModel::actionAfterImageCaptured(const lv::Image& image)
{
    clearFaceBoxes();
    setTouchable(true);
    if (s_.workflow) s_.workflow->setNivolaPhotoSource(DataSourceController::PhotoSource::Camera);
    const FaceType t = s_.workflow ? s_.workflow->nivolaFaceType() : FaceType::Selfie;
    emit hideHud();
    shield_ = false;
    lock(false);
    emit stateChanged();
    if (t == FaceType::Selfie || t == FaceType::Avatar || t == FaceType::Post)
        emit openScreen(QStringLiteral("FaceBeautyViewController"), image, {});
    else
        emit openScreen(QStringLiteral("FaceDetectViewController"), image,
                        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

void CameraViewModel::revertAfterFailedToTakePhoto()
{
    setTrackingEnabled(true);
    lock(false);
    clearFaceBoxes();
    setTouchable(true);
    emit hideHud();
    shield_ = false;
    emit stateChanged();
}

void CameraViewModel::jumpToAlbumView()
{
    emit openAlbum();
}

void CameraViewModel::imageSelected(const lv::Image& image)
{
    if (s_.workflow) s_.workflow->setNivolaPhotoSource(DataSourceController::PhotoSource::Album);
    if (!s_.workflow || s_.workflow->nivolaFaceType() != FaceType::Selfie) return;
    event(QStringLiteral("selfcapture_selectphoto"));
    emit openScreen(QStringLiteral("FaceBeautyViewController"), image, {});
}

// ---- controls --------------------------------------------------------------------

void CameraViewModel::onBtnFlash()
{
    const int v = key(kCameraFlashMode);
    if (v < 1 || v > 3) return;
    const int next = v % 3 + 1;
    if (s_.settings) s_.settings->setValue<kCameraFlashMode>(next);
    if (s_.capture) s_.capture->flashMode(next - 1);
    emit stateChanged();
}

void CameraViewModel::checkFlash()
{
    flashVisible_ = s_.capture && s_.capture->hasFlash();
    emit stateChanged();
}

void CameraViewModel::focusAtPoint(QPointF p)
{
    const double s = 65.5;
    const QRectF end(p.x() - s / 2, p.y() - s / 2, s, s);
    const QRectF start(p.x() - 0.75 * s, p.y() - 0.75 * s, 1.5 * s, 1.5 * s);
    if (s_.capture) {
        const QSizeF aperture(4, 3);
        const QPointF poi = CamUtility::convertToPointOfInterest(p, previewSize_ * effectiveScale_, aperture,
                                                                 VideoGravity::ResizeAspectFill, previewMirrored());
        s_.capture->focusAtPoint(poi);
        s_.capture->exposureAtPoint(poi);
    }
    emit focusSquare(start, end);
}

void CameraViewModel::setZoom(double v)
{
    v = std::clamp(v, 1.0, 5.0);
    if (v == effectiveScale_) return;
    effectiveScale_ = v;
    emit zoomChanged(v);
}

void CameraViewModel::pinchBegan()
{
    beginGestureScale_ = effectiveScale_;
    zoomBarHidden_ = false;
    emit zoomBarVisibilityChanged(false);
    startZoomBarDisplayTimer();
}

void CameraViewModel::pinchChanged(double scale)
{
    setZoom(beginGestureScale_ * scale);
    zoomBarValue_ = effectiveScale_;
    startZoomBarDisplayTimer();
    if (s_.capture) {
        s_.capture->focusAtPoint({0.5, 0.5});
        s_.capture->exposureAtPoint({0.5, 0.5});
    }
}

void CameraViewModel::zoomBarValueChanged(double v)
{
    zoomBarValue_ = std::clamp(v, 1.0, 5.0);
    setZoom(zoomBarValue_);
    startZoomBarDisplayTimer();
}

void CameraViewModel::zoomButtonPressed(bool zoomIn)
{
    zoomIn_ = zoomIn;
    zoomRepeat_.cancel();
    zoomRepeat_ = lv::after(
        0.03, this, [this] { zoomRepeatStep(); }, s_.clock);
}

// One step of a held zoom button, then the next one.
void CameraViewModel::zoomRepeatStep()
{
    zoomBarValueChanged(zoomBarValue_ + (zoomIn_ ? 0.03 : -0.03));
    zoomRepeat_ = lv::after(
        0.03, this, [this] { zoomRepeatStep(); }, s_.clock);
}

void CameraViewModel::zoomButtonReleased()
{
    zoomRepeat_.cancel();
}

void CameraViewModel::startZoomBarDisplayTimer()
{
    zoomBarTimer_.cancel();
    zoomBarTimer_ = lv::after(
        3.0, this, [this] { hideZoomBar(); }, s_.clock);
}

void CameraViewModel::hideZoomBar()
{
    zoomBarTimer_.cancel();
    zoomBarHidden_ = true;
    emit zoomBarVisibilityChanged(true);
}

void CameraViewModel::OnBtnSettings()
{
    settingsTimer_.cancel();
    if (settingsOpen_) {
        closeCommonSettings();
        return;
    }
    settingsOpen_ = true;
    emit settingsPanelChanged(true);
    settingsTimer_ = lv::after(
        5.0, this, [this] { closeAllSettingsView(); }, s_.clock);
}

void CameraViewModel::settingsActivated(int k)
{
    settingsTimer_.cancel();
    settingsTimer_ = lv::after(
        5.0, this, [this] { closeAllSettingsView(); }, s_.clock);
    if (k == kCameraTakePhotoInSquare || k == kCameraMode) emit stateChanged();
}

bool CameraViewModel::closeCommonSettings()
{
    if (!settingsOpen_) return false;
    settingsOpen_ = false;
    emit settingsPanelChanged(false);
    return true;
}

void CameraViewModel::closeAllSettingsView()
{
    if (s_.settings) s_.settings->synchronous();
    settingsTimer_.cancel();
    closeCommonSettings();
}

// ---- flip ------------------------------------------------------------------------

void CameraViewModel::switchCamera()
{
    if (!s_.capture || s_.capture->cameraCount() < 2 || switching_) return;
    lock(true);
    setTouchable(false);
    setTrackingEnabled(false);
    switching_ = true;
    emit waitingView(true);
    // A camera that sends no frame would leave the controls locked: after
    // 2 s the flip goes on without the last picture.
    flipTimeout_ = lv::after(
        2.0, this,
        [this] {
            if (switching_) flipWithFrame({});
        },
        s_.clock);
}

void CameraViewModel::flipWithFrame(const QImage& frame)
{
    switching_ = false;
    flipTimeout_.cancel();
    const bool wasFront = previewMirrored();
    QImage snapshot = wasFront ? frame.mirrored(true, false) : frame;
    s_.capture->changeSessionState(false);
    s_.capture->toggleCamera();
    if (previewMirrored()) checkFlash();
    s_.capture->changeSessionState(true);
    emit flipStarted(snapshot, wasFront ? -1 : 1);
}

void CameraViewModel::flipAnimationFinished()
{
    if (!previewMirrored()) checkFlash();
    if (s_.capture) {
        s_.capture->focusAtPoint({0.5, 0.5});
        s_.capture->exposureAtPoint({0.5, 0.5});
    }
    setTrackingEnabled(true);
    lock(false);
    emit waitingView(false);
    lv::after(
        0.1, this, [this] { setTouchable(true); }, s_.clock);
}

// ---- frames and faces --------------------------------------------------------------

void CameraViewModel::setTrackingEnabled(bool on)
{
    tracking_ = on;
    if (s_.tracker) s_.tracker->setEnabled(on);
    if (!on) clearFaceBoxes();
}

void CameraViewModel::onPreviewFrame(const QImage& frame)
{
    if (switching_) {
        flipWithFrame(frame);
        return;
    }
    emit previewFrameChanged(frame, previewMirrored());
    if (tracking_ && s_.tracker) s_.tracker->offerFrame(frame);
}

void CameraViewModel::onFacesTracked(const QVector<QRectF>& faces, QSizeF aperture)
{
    if (!tracking_) return;
    const QRectF box = aspectFillRect(previewSize_ * effectiveScale_, aperture)
                           .translated(-(effectiveScale_ - 1) * previewSize_.width() / 2,
                                       -(effectiveScale_ - 1) * previewSize_.height() / 2);
    faceBoxes_ = faceBoxFrames(faces, aperture, box, previewMirrored(), false);
    if (!aperture.isEmpty()) faceBoxScale_ = QSizeF(box.width() / aperture.width(), box.height() / aperture.height());
    emit faceBoxesChanged(faceBoxes_);
}

void CameraViewModel::clearFaceBoxes()
{
    if (faceBoxes_.isEmpty()) return;
    faceBoxes_.clear();
    emit faceBoxesChanged(faceBoxes_);
}

}  // namespace lv::camera
