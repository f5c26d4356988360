#include "services/FaceTrackingManager.h"

#include "platform/dispatch.h"

#include "qft.h"
#include "qmem.h"

#include <QPointer>

namespace lv::camera {

namespace {
constexpr int kPoolBytes = 0x300000;
constexpr uint32_t kFormatBGRA = 0x302;
}  // namespace

FaceTrackingManager::FaceTrackingManager() : membuffer_(kPoolBytes)
{
    memHandle_ = QMem_CreatePool(membuffer_.data(), kPoolBytes);
}

FaceTrackingManager::~FaceTrackingManager()
{
    releaseEngine();
    if (memHandle_) QMem_ReleasePool(static_cast<QMEM_HANDLE>(memHandle_));
}

void FaceTrackingManager::releaseEngine()
{
    if (engine_ || rects_) {
        QRECT* rects = static_cast<QRECT*>(rects_);
        QFT_Uninit(static_cast<QMEM_HANDLE>(memHandle_), &engine_, &rects);
        rects_ = nullptr;
        engine_ = nullptr;
    }
}

QVector<QRectF> FaceTrackingManager::funcforFaceTracking(const QImage& frame)
{
    QVector<QRectF> faces;
    if (!memHandle_ || frame.isNull() || frame.format() != QImage::Format_ARGB32) return faces;
    QSVL_OFFSCREEN img{};
    img.u32PixelArrayFormat = kFormatBGRA;
    img.i32Width = frame.width();
    img.i32Height = frame.height();
    img.ppu8Plane[0] = const_cast<uint8_t*>(frame.constBits());
    img.pi32Pitch[0] = int32_t(frame.bytesPerLine());
    // A frame of another size needs a tracker of its own (the old one would
    // refuse every frame).
    if (!shouldInitEngin_ && engineSize_ != frame.size()) {
        releaseEngine();
        shouldInitEngin_ = true;
    }
    QFT_FACERES res{};
    res.rcFace = static_cast<QRECT*>(rects_);
    if (shouldInitEngin_) {
        shouldInitEngin_ = false;
        engineSize_ = frame.size();
        if (QFT_Init(static_cast<QMEM_HANDLE>(memHandle_), &img, &res, &engine_, 8, 4, 8) == 0 && engine_) {
            QFT_SetOrderMode(engine_, 1);
            QFT_SetDetectInterval(engine_, 1);
            QFT_SetSmoothLevel(engine_, 1);
        }
        rects_ = res.rcFace;
    }
    if (!engine_) return faces;
    if (QFT_Process(static_cast<QMEM_HANDLE>(memHandle_), engine_, &img, &res, 1, nullptr, nullptr, nullptr, nullptr) !=
        0)
        return faces;
    for (int i = 0; i < res.nFace; ++i) {
        const QRECT& r = res.rcFace[i];
        faces.append(QRectF(r.left, r.top, r.right - r.left, r.bottom - r.top));
    }
    return faces;
}

FaceTrackingWorker::FaceTrackingWorker(QObject* parent) : QObject(parent), slot_(std::make_shared<Slot>()) {}

FaceTrackingWorker::~FaceTrackingWorker()
{
    // A frame still being tracked keeps the slot alive until it is done.
    ++generation_;
}

void FaceTrackingWorker::setEnabled(bool on)
{
    ++generation_;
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
    const int generation = generation_;
    lv::runInBackground(
        this,
        [slot, copy] {
            std::lock_guard<std::mutex> lock(slot->mutex);
            return slot->track(copy);
        },
        [this, generation, size = QSizeF(copy.size())](QVector<QRectF> faces) {
            if (generation != generation_) return;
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
