#pragma once
// What the post-makeup sheets lead to: the camera, the album grid, face
// detection, the makeup page, the face engine's hand-given faces, alerts.
// The program opens the screens by name; tests record the calls.
#include "bridge/NivolaFace.h"
#include "platform/image.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace lv::makeup {

class PostMakeupRoutes {
public:
    virtual ~PostMakeupRoutes() = default;
    // Each presents its screen as the root of a new navigation stack.
    virtual void presentCamera() = 0;
    virtual void presentAlbum() = 0;
    virtual void presentFaceDetection(const lv::Image& photo, const QString& imageFileName) = 0;
    virtual void presentMakeupPage(const QString& imageFileName) = 0;
    // The photo's faces given by hand (no detection).
    virtual void handFaceDetectWithFaceInfo(const lv::Image& photo, const QList<NivolaFacePtr>& faces) = 0;
    virtual void handFaceDetectWithFeaturePoints(const lv::Image& photo, const QList<QPointF>& points) = 0;
    virtual void alert(const QString& title) = 0;
};

}  // namespace lv::makeup
