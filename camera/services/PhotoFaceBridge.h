#pragma once
// What the photo screens ask of the face engine's manager, as one small
// interface: synchronous calls made from worker threads (detection reports
// back on its own). NivolaFaceBridge speaks to the real manager; tests hand
// in fakes.
#include "platform/image.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <functional>

namespace lv::photo {

class PhotoFaceBridge {
public:
    virtual ~PhotoFaceBridge() = default;
    // True when the photo holds a face (the faces are kept for the renders).
    virtual bool faceBeautyChecking(const lv::Image& photo) = 0;
    // The beauty preset names, weak, middle and strong.
    virtual QStringList beautyNames() = 0;
    // The named preset rendered on every found face; null on failure.
    virtual lv::Image configBeautyParam(const QString& presetName) = 0;
    // Finds the faces off the calling thread and reports once, on the thread
    // of `context` (never after `context` is gone): -1 when none was found,
    // else the orientation code (0 as it was; 1, 2, 3 turned upright first).
    virtual void startFaceDetect(const lv::Image& photo, QObject* context, std::function<void(int)> report) = 0;
    // Stops reporting the detection under way.
    virtual void cancel() = 0;
    // Sets up a hand-placed face: the photo turned by `orientation`, the face
    // rectangle and the 95 outline points in photo pixels. False when the
    // engine could not set up a face (nothing to make up then).
    virtual bool handFace(const lv::Image& photo, int orientation, const QRectF& faceRect,
                          const QList<QPointF>& points95) = 0;
};

}  // namespace lv::photo
