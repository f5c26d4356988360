#pragma once
// What the makeup page needs from its neighbours, as small interfaces handed
// in through its constructor: the template lists, the faces of the photo and
// their renderer, the screens it opens (save-and-share, the design confirm
// screen, the promotion page, the album and camera screens it returns to),
// analytics and the guide flags. The program wires the real objects; the
// tests give recording fakes.
#include "bridge/NivolaParam.h"
#include "common/BeautyHelper.h"
#include "platform/image.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

namespace lv::makeup {

// Template lists per part name ("entire", "fundation", ...).
class MakeupTemplateSource {
public:
    virtual ~MakeupTemplateSource() = default;
    virtual QVariantList templates(const QString& part) = 0;
    // Clears the new mark of template `index`; true when it was set.
    virtual bool selectTemplate(const QString& part, int index) = 0;
    virtual int newTemplateCount(const QString& part) = 0;
    // The INI text of one variant (`subitem`) of a template, parsed.
    virtual IniDictionary variantIni(const QString& part, const QVariantMap& node, const QString& subitem) = 0;
    virtual bool tryUnlock(const QString& part, qint64 id) = 0;
    virtual bool unlock(const QString& part, qint64 id) = 0;
};

// The photo's faces (at most three) and the render of one face's look. Render
// is called on a worker thread, one call at a time; everything else on the
// page's thread.
class MakeupFaces {
public:
    virtual ~MakeupFaces() = default;
    virtual int faceCount() const = 0;
    // The face shown when the page opens.
    virtual int faceIndex() const = 0;
    // The face the page switched to; records it only (no engine call): the
    // engine switches in the next render, which carries the face.
    virtual void setFaceIndex(int index) = 0;
    virtual QRectF faceRect() const = 0;
    virtual QList<lv::Image> faceThumbnails() const = 0;
    // The stored look of a face (null: none yet).
    virtual std::shared_ptr<NivolaParam> storedParam(int index) const = 0;
    // Renders face `face` with `param` and stores the look for it (the face
    // asked for, even when the page has switched faces since the request).
    virtual lv::Image render(const NivolaParam& param, int face) = 0;
    // The photo as loaded (shown by the before/after compare).
    virtual lv::Image photo() const = 0;
};

// The screens and services the page leads to.
class MakeupPageRoutes {
public:
    virtual ~MakeupPageRoutes() = default;
    // Save-and-share with the rendered image; the screen reports back through
    // MakeupPageViewModel::saveAndShareDataUpdateWithSave.
    virtual void openSaveAndShare(const lv::Image& image, bool alreadySaved) = 0;
    // The design confirm screen with the look as INI text.
    virtual void openDesignConfirm(const lv::Image& image, const QByteArray& lookText) = 0;
    virtual void openPromotion(const QUrl& url) = 0;
    virtual void closePromotion() = 0;
    // After a successful share of the promotion: its page's follow-up
    // ("activity_success", then the share's callback page), when it is open.
    virtual void followPromotionShare() {}
    virtual void alert(const QString& title) = 0;
    // Leaving the page: dismiss (presented page), or pop to a screen on the
    // stack ("PhotosInAlbumViewController", "CameraViewController",
    // "TamAlbumViewController"; false when not on it), open the album grid with
    // the stack cleared below it, or go home.
    virtual void dismiss() = 0;
    virtual bool popTo(const QString& screen) = 0;
    virtual void openAlbumClearingStack() = 0;
    virtual void backToHomePage() = 0;
    virtual void setPhotoSource(int source) = 0;
};

class MakeupAnalytics {
public:
    virtual ~MakeupAnalytics() = default;
    virtual void event(const QString& name, const QString& label) = 0;
    virtual void eventWithAttributes(const QString& name, const QVariantMap& attributes) = 0;
};

// The one-time guide flags (settings 15/38 makeup guide, 16 variant guide) and
// the network check of locked templates.
class MakeupPageSettings {
public:
    virtual ~MakeupPageSettings() = default;
    virtual bool flag(int key) const = 0;
    virtual void setFlag(int key, bool value) = 0;
    virtual bool networkAvailable() const = 0;
};

}  // namespace lv::makeup
