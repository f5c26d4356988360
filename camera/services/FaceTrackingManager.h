#pragma once
// Live face tracking: the tracker (QFT_*) with its 3 MiB memory pool, made
// on the first frame at that frame's size (and made again when the frame
// size changes), turning one BGRA frame into face rectangles.
//
// FaceTrackingWorker runs it off the main thread on the newest frame only:
// a frame offered while one is being tracked is dropped, never queued; the
// result comes back on the worker's thread (the main thread) as a signal.
// The boxes it reports are the tracker's boxes kept on the face between the
// tracker's updates (FaceBoxFollower).
#include "bridge/core/FaceTracker.h"
#include "platform/newest_wins.h"
#include "services/FaceBoxFollower.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace lv::camera {

class FaceTrackingManager {
public:
    // Tracks one frame (ARGB32, BGRA in memory) in place; the faces as
    // (x, y, width, height) in frame pixels. Any other format: no faces.
    QVector<QRectF> funcforFaceTracking(const QImage& frame);
    bool hasEngine() const { return tracker_.hasEngine(); }

private:
    lv::bridge::CFaceTracker tracker_;
};

class FaceTrackingWorker : public QObject {
    Q_OBJECT
public:
    explicit FaceTrackingWorker(QObject* parent = nullptr);
    ~FaceTrackingWorker() override;

    // On: a fresh tracker for the next frame. Off: the tracker is released
    // and results still on their way are dropped.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    // Offers a frame; false (dropped) while another is tracked or when off.
    bool offerFrame(const QImage& frame);
    bool isBusy() const { return busy_; }
    int droppedFrames() const { return dropped_; }
    // Tracks and follows synchronously on the caller's thread (benchmarks, tools).
    QVector<QRectF> trackNow(const QImage& frame);

signals:
    // The faces of a tracked frame and the frame's size (the aperture).
    void facesTracked(const QVector<QRectF>& faces, QSizeF aperture);

private:
    struct Slot {
        std::mutex mutex;
        std::unique_ptr<FaceTrackingManager> manager;
        FaceBoxFollower follower;
        QVector<QRectF> track(const QImage& frame);
    };
    std::shared_ptr<Slot> slot_;
    lv::NewestWins generation_;  // switching on or off makes the frames in flight old
    bool enabled_ = false, busy_ = false;
    int dropped_ = 0;
};

}  // namespace lv::camera
