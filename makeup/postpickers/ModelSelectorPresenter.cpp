#include "ModelSelectorPresenter.h"

#include "LVSMakeupImageSourceSelector.h"
#include "PostMakeupSheets.h"

#include "bridge/NivolaManager.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"

#include <QPointer>
#include <QTimer>

namespace lv::makeup {

namespace {

// The routes of a chosen model: the engine gets the model's points, the
// makeup page (or face detection) opens by name.
class ModelRoutes : public PostMakeupRoutes {
public:
    ModelRoutes(ModelSelectorServices s, QWidget* host) : s_(std::move(s)), host_(host) {}
    void presentCamera() override { open(shell::ScreenRequest(QStringLiteral("CameraViewController"))); }
    void presentAlbum() override { open(shell::ScreenRequest(QStringLiteral("AlbumViewController"))); }
    void presentFaceDetection(const lv::Image& photo, const QString& imageFileName) override
    {
        shell::ScreenRequest r(QStringLiteral("FaceDetectViewController"));
        r.photo = photo;
        r.fileName = imageFileName;
        open(r);
    }
    void presentMakeupPage(const QString& imageFileName) override
    {
        shell::ScreenRequest r(QStringLiteral("MakeupPageViewController"));
        r.fileName = imageFileName;
        open(r);
    }
    void handFaceDetectWithFaceInfo(const lv::Image& photo, const QList<NivolaFacePtr>& faces) override
    {
        if (s_.engine) s_.engine->handFaceDetectWithFaceInfo(photo, faces);
    }
    void handFaceDetectWithFeaturePoints(const lv::Image& photo, const QList<QPointF>& points) override
    {
        if (s_.engine) s_.engine->handFaceDetectWithFeaturePoints(photo, points);
    }
    void alert(const QString& title) override
    {
        if (!host_) return;
        auto* a = new kit::AlertView(title, {}, kit::tr(QStringLiteral("OK")), {});
        a->showIn(host_);
    }

private:
    void open(const shell::ScreenRequest& r)
    {
        if (s_.router && s_.navigation) s_.router->open(s_.navigation(), r);
    }
    ModelSelectorServices s_;
    QPointer<QWidget> host_;
};

// Owns the selector's routes; the selector and its sheet go with it.
class ModelSelectorHolder : public QObject {
public:
    ModelSelectorHolder(QWidget* host, const ModelSelectorServices& s) : QObject(host), routes_(s, host)
    {
        setObjectName(QStringLiteral("LVSMakeupModelSelector"));
        LVSMakeupModelSelector::Services ss;
        ss.workflow = s.workflow;
        ss.routes = &routes_;
        ss.resourceDir = s.resourceDir;
        selector_ = new LVSMakeupModelSelector(ss, this);
        new ModelSheet(selector_, host);
        // Closed (a choice, cancel or a tap outside): released once the sheet has slid away.
        connect(selector_, &LVSMakeupModelSelector::sheetChanged, this, [this](bool shown) {
            if (!shown) QTimer::singleShot(400, this, &QObject::deleteLater);
        });
    }
    LVSMakeupModelSelector* selector() const { return selector_; }

private:
    ModelRoutes routes_;
    LVSMakeupModelSelector* selector_;
};

}  // namespace

void presentModelSelector(QWidget* host, const ModelSelectorServices& services)
{
    if (!host) return;
    ModelSelectorHolder* holder = nullptr;
    for (QObject* child : host->children())
        if (auto* h = dynamic_cast<ModelSelectorHolder*>(child); h && h->selector()->sheetShown()) holder = h;
    if (!holder) holder = new ModelSelectorHolder(host, services);
    holder->selector()->start();
}

}  // namespace lv::makeup
