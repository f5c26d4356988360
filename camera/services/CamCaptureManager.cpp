/*
 * Sits between a camera device and the camera screen: it picks the camera and flash from the
 * settings, passes preview frames on and follows a still request to its end. captureStillImage()
 * marks the request pending and starts a time limit. The device's answer, its refusal and the
 * timer all lead to finishStill(), which reports the first of them and drops what comes later, so
 * a request is not reported twice.
 */
#include "services/CamCaptureManager.h"

#include "common/GlobalConfig.h"
#include "services/CamUtility.h"

namespace lv::camera {

CamCaptureManager::CamCaptureManager(lv::CameraDevice* device, GlobalConfig* settings, lv::Clock* clock,
                                     QObject* parent)
    : QObject(parent), device_(device), settings_(settings), clock_(clock)
{
    if (!device_) return;
    connect(device_, &lv::CameraDevice::frameReady, this, &CamCaptureManager::previewFrame);
    connect(device_, &lv::CameraDevice::stillCaptured, this,
            [this](const QImage& image, const QString& error) { finishStill(image, error); });
}

CamCaptureManager::~CamCaptureManager()
{
    stillTimer_.cancel();
}

bool CamCaptureManager::setupSession()
{
    const int d = settings_ ? settings_->value<kDefaultCameraDevice>() : 0;
    const int f = settings_ ? settings_->value<kCameraFlashMode>() : 0;
    // The stored value is one above the platform mode: 1, 2 and 3 give 0, 1 and 2. A stored 0
    // counts as off and is rewritten as 1; any other value leaves the current mode.
    switch (f) {
    case 0:
        if (settings_) settings_->setValue<kCameraFlashMode>(1);
        flashMode_ = 0;
        break;
    case 1:
        flashMode_ = 0;
        break;
    case 2:
        flashMode_ = 1;
        break;
    case 3:
        flashMode_ = 2;
        break;
    default:
        break;
    }
    if (!device_) return true;
    const QVector<lv::CameraPosition> cams = device_->cameras();
    lv::CameraPosition choice = lv::CameraPosition::Unknown;
    // With a choice of cameras, a stored 0 or 1 takes the front one and any other value the back
    // one; 0 is rewritten as 1.
    if (cams.size() >= 2) {
        if (d == 1 || d == 0) {
            if (d == 0 && settings_) settings_->setValue<kDefaultCameraDevice>(1);
            choice = lv::CameraPosition::Front;
        } else {
            choice = lv::CameraPosition::Back;
        }
    } else if (cams.size() == 1) {
        // A single camera wins over the setting, which is corrected to match. For a back camera a
        // stored 1 becomes 2 while 0 stays as it is; otherwise anything but 1 becomes 1.
        if (cams.first() == lv::CameraPosition::Back) {
            if (d != 0 && d != 2 && settings_) settings_->setValue<kDefaultCameraDevice>(2);
            choice = lv::CameraPosition::Back;
        } else {
            if (d != 1 && settings_) settings_->setValue<kDefaultCameraDevice>(1);
            choice = lv::CameraPosition::Front;
        }
    }
    if (choice != lv::CameraPosition::Unknown) device_->selectCamera(choice);
    if (device_->hasFlash()) device_->setFlashMode(flashMode_);
    return true;
}

void CamCaptureManager::changeSessionState(bool run)
{
    if (!device_) return;
    if (run)
        device_->start();
    else
        device_->stop();
}

void CamCaptureManager::captureStillImage(double zoom)
{
    emit showProcessTipAfterImageTaking();
    zoom_ = std::clamp(zoom, 1.0, 5.0);
    // Set before the device is asked, because the still may arrive inside captureStill(), and
    // finishStill() drops a still that is not pending.
    stillPending_ = true;
    if (!device_ || !device_->captureStill()) {
        finishStill({}, device_ ? QStringLiteral("no still") : QStringLiteral("no camera"));
        return;
    }
    if (!stillPending_) return;  // delivered at once
    // A new request made while another is pending starts the time limit afresh.
    stillTimer_.cancel();
    stillTimer_ = lv::after(
        stillTimeout_, this,
        [this] {
            if (stillPending_) finishStill({}, QStringLiteral("timed out"));
        },
        clock_);
}

void CamCaptureManager::finishStill(const QImage& image, const QString& error)
{
    const bool wasPending = stillPending_;
    stillPending_ = false;
    stillTimer_.cancel();
    if (!wasPending) return;  // a late still after the time limit
    QImage still = image;
    const double deviceZoom = device_ ? device_->maxZoom() : 1.0;
    // Crops the part of the zoom beyond the device's limit: zoom 4 with a limit of 2 gives k =
    // 0.5, so a 1000 x 800 still is cut to 500 x 400 starting at (250, 200). The small margin
    // keeps a rounding difference from causing a crop.
    if (!still.isNull() && zoom_ > deviceZoom + 1e-6) {
        const double k = deviceZoom / zoom_;
        const QSizeF s(still.width() * k, still.height() * k);
        still =
            still.copy(QRectF(QPointF((still.width() - s.width()) / 2, (still.height() - s.height()) / 2), s).toRect());
    }
    emit stillImageCaptured(still, CamUtility::stillOrientation(orientation_), error);
    // Set after the signal, so directly connected slots still see the earlier state, and a state
    // they set themselves is overwritten with idle.
    photoTakingState_ = 1;
}

void CamCaptureManager::deviceOrientationDidChange(int o)
{
    if (o >= 1 && o <= 4) orientation_ = o;
}

int CamCaptureManager::getCaptureDevicePosition() const
{
    return device_ ? int(device_->position()) : 0;
}

void CamCaptureManager::flashMode(int mode)
{
    if (!device_ || !device_->hasFlash()) return;
    if (device_->setFlashMode(mode)) flashMode_ = mode;
}

bool CamCaptureManager::focusAtPoint(QPointF p)
{
    return device_ && device_->setFocusPoint(p);
}
bool CamCaptureManager::exposureAtPoint(QPointF p)
{
    return device_ && device_->setExposurePoint(p);
}

bool CamCaptureManager::toggleCamera()
{
    if (!device_ || device_->cameraCount() < 2) return false;
    lv::CameraPosition next;
    switch (device_->position()) {
    case lv::CameraPosition::Front:
        next = lv::CameraPosition::Back;
        if (settings_) settings_->setValue<kDefaultCameraDevice>(2);
        break;
    case lv::CameraPosition::Back:
        next = lv::CameraPosition::Front;
        if (settings_) settings_->setValue<kDefaultCameraDevice>(1);
        break;
    // With an unknown position there is no opposite camera, so neither the setting nor the device
    // is touched.
    default:
        return false;
    }
    if (!device_->selectCamera(next)) {
        emit didFailWithError(QStringLiteral("the other camera cannot be opened"));
        return false;
    }
    return true;
}

}  // namespace lv::camera
