#pragma once
// The makeup page's ports over the real objects: the template lists of the
// template manager and the faces and renders of the face engine bridge.
#include "MakeupPagePorts.h"

class NivolaManager;

namespace lv::makeup {

class MakeupTemplateManager;

class ManagerTemplateSource : public MakeupTemplateSource {
public:
    explicit ManagerTemplateSource(MakeupTemplateManager& manager) : m_(manager) {}
    QVariantList templates(const QString& part) override;
    bool selectTemplate(const QString& part, int index) override;
    int newTemplateCount(const QString& part) override;
    // Empty for a template or variant name that is not a plain file name.
    IniDictionary variantIni(const QString& part, const QVariantMap& node, const QString& subitem) override;
    bool tryUnlock(const QString& part, qint64 id) override;
    bool unlock(const QString& part, qint64 id) override;

private:
    MakeupTemplateManager& m_;
};

// Renders through the bridge's synchronous form (the page's queue already
// runs it on a worker, one at a time). The page's thread never waits for the
// manager's lock (held for a whole render): the face count, thumbnails and
// photo are read once when the page is made, the stored looks once by the page
// as it opens (before its first render), the face the page shows is the
// page's own, and the manager switches to a face inside the render asked for
// it. The looks are the page's while it is open; the manager keeps the look
// each render carried, for the next opening.
class BridgeFaces : public MakeupFaces {
public:
    explicit BridgeFaces(NivolaManager& manager);
    int faceCount() const override;
    int faceIndex() const override;
    void setFaceIndex(int index) override;
    QRectF faceRect() const override;
    QList<lv::Image> faceThumbnails() const override;
    std::shared_ptr<NivolaParam> storedParam(int index) const override;
    lv::Image render(const NivolaParam& param, int face) override;
    lv::Image photo() const override;

private:
    NivolaManager& m_;
    int count_ = 0;
    int index_ = 0;
    QRectF faceRect_;
    QList<lv::Image> thumbnails_;
    lv::Image photo_;
};

}  // namespace lv::makeup
