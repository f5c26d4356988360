#include "services/FaceTrackingManager.h"

#include "platform/dispatch.h"

#include <QPointer>

namespace lv::camera {

QVector<QRectF> FaceTrackingManager::funcforFaceTracking(const QImage& frame)
{
    QVector<QRectF> faces;
    if (frame.isNull() || frame.format() != QImage::Format_ARGB32) return faces;
    for (const lv::bridge::TrackedFace& r :
         tracker_.track(frame.constBits(), frame.width(), frame.height(), int32_t(frame.bytesPerLine())))
        faces.append(QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top));
    return faces;
}

FaceTrackingWorker::FaceTrackingWorker(QObject* parent) : QObject(parent), slot_(std::make_shared<Slot>()) {}

FaceTrackingWorker::~FaceTrackingWorker()
{
    // A frame still being tracked keeps the slot alive until it is done.
    generation_.supersede();
}

void FaceTrackingWorker::setEnabled(bool on)
{
    generation_.supersede();
    enabled_ = on;
    // A new slot: a tracking job still running keeps (and then frees) the old one.
    slot_ = std::make_shared<Slot>();
    busy_ = false;
}

bool FaceTrackingWorker::offerFrame(const QImage& frame)
{
    if (!enabled_ || busy_) {
        ++dropped_;
        return false;
    }
    busy_ = true;
    QImage copy = frame.format() == QImage::Format_ARGB32 ? frame : frame.convertToFormat(QImage::Format_ARGB32);
    // The device may reuse its buffer once the frame call returns: keep our own.
    copy.detach();
    std::shared_ptr<Slot> slot = slot_;
    const auto generation = generation_.newest();
    lv::runInBackground(
        this,
        [slot, copy] {
            std::lock_guard<std::mutex> lock(slot->mutex);
            return slot->track(copy);
        },
        [this, generation, size = QSizeF(copy.size())](QVector<QRectF> faces) {
            if (!generation_.isNewest(generation)) return;
            busy_ = false;
            emit facesTracked(faces, size);
        },
        lv::QueuePriority::High);
    return true;
}

QVector<QRectF> FaceTrackingWorker::Slot::track(const QImage& frame)
{
    if (!manager) manager = std::make_unique<FaceTrackingManager>();
    return follower.follow(frame, manager->funcforFaceTracking(frame));
}

QVector<QRectF> FaceTrackingWorker::trackNow(const QImage& frame)
{
    std::lock_guard<std::mutex> lock(slot_->mutex);
    return slot_->track(frame);
}

}  // namespace lv::camera
