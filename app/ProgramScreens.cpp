#include "ProgramScreens.h"

#include "DesktopServices.h"
#include "PuzzleManager.h"
#include "ShareScreens.h"
#include "bridge/NivolaManager.h"
#include "cloud/CloudScreens.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "delegate/AppDelegate.h"
#include "delegate/ScreenRouter.h"
#include "groups/InterestGroupViewModel.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "makeuppage/MakeupPageFactory.h"
#include "platform/cloud_disk.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "platform/photo_library.h"
#include "platform/sms_composer.h"
#include "platform/url_opener.h"
#include "program/CollageScreens.h"
#include "services/AlbumScreens.h"
#include "services/PhotoSaveHelper.h"
#include "services/QCOManager.h"
#include "services/RemoteResources.h"
#include "tray/PhotoTrayModel.h"

#include <QPointer>

namespace lv::app {

namespace {

// The bare class name of a screen ("CameraViewController").
QString bareName(const kit::ViewController* vc)
{
    return QString::fromLatin1(vc->metaObject()->className()).section(QStringLiteral("::"), -1);
}

// The result screen's next steps on the program's navigation stack.
class ResultRoutes : public share::SaveAndShareRoutes {
public:
    ResultRoutes(shell::AppDelegate* delegate, NivolaManager* engine, DataSourceController* workflow)
        : delegate_(delegate), engine_(engine), workflow_(workflow)
    {
    }

    bool backToCamera() override
    {
        kit::NavigationController* nav = delegate_->navigation();
        for (kit::ViewController* vc : nav->viewControllers())
            if (bareName(vc) == QLatin1String("CameraViewController")) return nav->popTo(vc, true);
        return false;
    }
    void continueFaceBeauty(const lv::Image& image) override
    {
        // The picture the engine rendered last, with its faces fitted: no new scan.
        if (engine_ && engine_->hadGetNetOutline() && !engine_->resultImage().isNull() &&
            engine_->resultImage().pixels().cacheKey() == image.pixels().cacheKey()) {
            engine_->replaceEngineImage(image);
            replaceAboveRoot(shell::ScreenRequest(QStringLiteral("MakeupPageViewController")));
            return;
        }
        shell::ScreenRequest r(QStringLiteral("FaceDetectViewController"));
        r.photo = image;
        replaceAboveRoot(r);
    }
    void continueMakeUp(const lv::Image& image) override
    {
        if (engine_) engine_->replaceEngineImage(image);
        replaceAboveRoot(shell::ScreenRequest(QStringLiteral("MakeupPageViewController")));
    }
    void gotoPuzzle(const lv::Image& image) override
    {
        // The tray holds this picture alone; the album list and the saved
        // photos open over home for the others.
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow_)) {
            tray->reset();
            tray->addPhoto(image);
        }
        QPointer<kit::NavigationController> nav = delegate_->navigation();
        delegate_->openPhotoPicker([nav] {
            if (nav) nav->popToRoot(false);
        });
    }
    bool learnMakeup() override
    {
        // The makeup lessons: the groups tab of the community and the lessons' group.
        if (!community::articleGroupByType(kLessonsGroup)) return false;
        shell::ScreenRequest list(QStringLiteral("InterestListController"));
        list.type = kLessonsGroup;
        replaceAboveRoot({groupsTab(), list});
        return true;
    }
    bool shareToShowbar(const lv::Image& image) override
    {
        // The photo group's post page with the picture, over the group's list.
        if (image.isNull() || !community::articleGroupByType(kPhotoGroup)) return false;
        const int type = kPhotoGroup;
        shell::ScreenRequest list(QStringLiteral("InterestListController"));
        list.type = type;
        shell::ScreenRequest post(QStringLiteral("SocialSendToViewController"));
        post.type = 1;  // a new topic
        post.flags = type;
        post.photo = image;
        replaceAboveRoot({groupsTab(), list, post});
        return true;
    }
    void back() override { delegate_->navigation()->pop(true); }
    void home() override { delegate_->navigation()->popToRoot(true); }

private:
    static constexpr int kPhotoGroup = 202;
    static constexpr int kLessonsGroup = 203;
    static shell::ScreenRequest groupsTab()
    {
        shell::ScreenRequest r(QStringLiteral("SocialEntranceViewController"));
        r.type = 1;
        return r;
    }
    void replaceAboveRoot(const QList<shell::ScreenRequest>& screens)
    {
        kit::NavigationController* nav = delegate_->navigation();
        const QVector<kit::ViewController*> stack = nav->viewControllers();
        if (stack.isEmpty()) return;
        QVector<kit::ViewController*> next{stack.first()};
        for (const shell::ScreenRequest& r : screens) next << delegate_->router()->make(r);
        nav->setStack(next, true);
    }
    void replaceAboveRoot(const shell::ScreenRequest& r) { replaceAboveRoot(QList<shell::ScreenRequest>{r}); }
    shell::AppDelegate* delegate_;
    NivolaManager* engine_;
    DataSourceController* workflow_;
};

}  // namespace

void registerProgramScreens(shell::AppDelegate* delegate, ProgramServices s)
{
    shell::ScreenRouter* router = delegate->router();
    DataSourceController* workflow = s.context->workflow();
    DataSourceController::Hooks hooks;  // the program sets no other hook
    // The collage: its style library is made when the collage tray first is
    // (and asked for updates then), the tray's start button opens the editor,
    // and the editor's Save goes on to the result screen.
    auto styles = std::make_shared<QPointer<collage::PuzzleManager>>();
    std::function<collage::PuzzleManager*()> library = [styles, context = s.context, workflow, delegate] {
        if (!*styles) {
            *styles = collage::makeStyleLibrary(
                context,
                [workflow] {
                    collage::PhotoTrayModel* tray = albums::trayOf(workflow);
                    return tray ? tray->count() : 0;
                },
                [delegate]() -> QWidget* { return delegate->navigation(); });
        }
        return styles->data();
    };
    if (s.content)
        QObject::connect(s.content, &settings::RemoteResources::hasPuzzleNewVersionChanged, delegate,
                         [library](bool arrived) {
                             if (arrived) library()->tryUpdate();
                         });
    // The home screen's collage tile: the library looks for updates and the tray starts empty.
    delegate->hooks().updateCollageLibrary = [library] { library()->tryUpdate(); };
    delegate->hooks().emptyCollageTray = [workflow] {
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow)) tray->reset();
    };
    auto makeTray = albums::trayMaker(workflow, s.analytics);
    hooks.makeTray = [makeTray, library, delegate, workflow](const QRectF& frame) {
        std::shared_ptr<PhotoTray> tray = makeTray(frame);
        if (auto* model = dynamic_cast<collage::PhotoTrayModel*>(tray.get())) {
            QObject::connect(model, &collage::PhotoTrayModel::openCollageRequested, delegate, [delegate] {
                delegate->router()->open(delegate->navigation(),
                                         shell::ScreenRequest(QStringLiteral("PuzzleViewController")));
            });
        }
        if (workflow->nivolaFaceType() == DataSourceController::FaceType::Collage) {
            QMetaObject::invokeMethod(
                delegate, [library] { library()->tryUpdate(); }, Qt::QueuedConnection);
        }
        return tray;
    };
    collage::CollageServices cs;
    cs.library = library;
    cs.settings = s.context->settings();
    cs.trayPhotos = [workflow] {
        QList<QImage> out;
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow))
            for (const lv::Image& image : tray->photos()) out << image.uprightPixels();
        return out;
    };
    cs.exchangeTrayPhotos = [workflow](int a, int b) {
        if (collage::PhotoTrayModel* tray = albums::trayOf(workflow)) tray->exchange(a, b);
    };
    cs.showResult = [delegate](const QImage& collage) {
        shell::ScreenRequest req(QStringLiteral("SaveAndShareController"));
        req.photo = lv::Image(collage);
        req.flags = 0;  // not saved yet: the result screen saves it
        delegate->router()->open(delegate->navigation(), req);
    };
    // A cell's replace button: a presented picker on the camera roll (the album
    // list under it); the grid puts the chosen photo into the tray (replace
    // mode) and hands it back here.
    cs.pickReplacement = [delegate, workflow, router](int index, std::function<void(const QImage&)> done) {
        collage::PhotoTrayModel* tray = albums::trayOf(workflow);
        kit::NavigationController* nav = delegate->navigation();
        if (!tray || !nav) return;
        workflow->setPuzzlePhotoSelectMode(1);
        tray->setPreviousPhotoIndex(index);
        auto* picker =
            new kit::NavigationController(router->make(shell::ScreenRequest(QStringLiteral("AlbumViewController"))));
        auto* receiver = new albums::ImagePickReceiver(picker);
        albums::ImagePickReceiver::attach(picker, receiver);
        QObject::connect(receiver, &albums::ImagePickReceiver::imageSelected, receiver,
                         [workflow, done](const lv::Image& image, const QString&) {
                             workflow->setPuzzlePhotoSelectMode(0);
                             done(image.uprightPixels());
                         });
        QPointer<kit::NavigationController> from(nav);
        delegate->openPhotoPicker(picker, [from, picker] {
            if (from)
                from->present(picker);
            else
                picker->deleteLater();
        });
    };
    cs.analytics = [analytics = s.analytics](const QString& event, const QString& label) {
        if (analytics) analytics->event(event, {{QStringLiteral("label"), label}});
    };
    collage::registerCollageScreens(router, cs);
    // The cloud disk: the configured service, else the loopback one over
    // Library/"CloudDisk"/"disk"; the manager starts with the photo preview.
    lv::cloud::CloudDiskConfig cloud = lv::cloud::CloudDiskConfig::fromDeployment();
    if (cloud.service.isEmpty()) {
        // The loopback disk on this machine is no outside service: it needs no
        // key or secret of the deployment.
        if (!cloud.isConfigured()) cloud.appKey = cloud.appSecret = QStringLiteral("loopback");
        auto* loopback = new lv::cloud::LoopbackCloudService(cloud.credentialFolder + "/disk", cloud.appKey, delegate);
        if (loopback->listen()) cloud.service = loopback->url();
    }
    auto* session = new lv::cloud::CloudDiskSession(cloud, delegate);
    auto* cloudManager = new albums::QCOManager(s.library, session, delegate);
    hooks.cloudAlbumManager = [cloudManager](bool start) {
        QMetaObject::invokeMethod(cloudManager, [cloudManager, start] {
            if (start)
                cloudManager->start();
            else
                cloudManager->stop();
        });
    };
    albums::registerCloudScreens(router, {cloudManager, s.context, s.analytics, s.camera, s.webViews});
    // A share promotion is on while the content sync keeps one (its page address).
    hooks.hasSNSActivity = [settings = s.context->settings()] {
        return settings && !settings->value<kSNSActionURL>().value("url").toString().isEmpty();
    };
    workflow->setHooks(hooks);
    albums::registerAlbumScreens(router, {s.library, s.context, s.analytics, s.camera, s.modelPhoto});

    makeup::registerMakeupScreens(
        router, {s.context, s.engine, s.webViews, [delegate] { return delegate->navigation(); }, s.analytics,
                 [makeShareApi = s.makeShareApi, center = s.shareCenter](QWidget* host, const lv::Image& picture) {
                     share::showImageShareSheet(host, picture, makeShareApi, center);
                 },
                 makeup::PromotionShares{s.makeShareApi, s.shareCenter, trustedHosts(), signedRequest}});

    // The text-message composer lives as long as the delegate.
    struct SmsHolder : QObject {
        lv::DesktopSmsComposer sms{kit::tr("recommend_sms"), kit::tr("Cancel"), kit::tr("NavigationItem_Send")};
    };
    auto* smsHolder = new SmsHolder;
    smsHolder->setParent(delegate);
    share::ShareScreenServices shareServices{s.context, s.shareCenter, s.analytics, s.makeShareApi, &smsHolder->sms};
    shareServices.result.routes = [delegate, engine = s.engine,
                                   workflow]() -> std::unique_ptr<share::SaveAndShareRoutes> {
        return std::make_unique<ResultRoutes>(delegate, engine, workflow);
    };
    // Into the product album, once; the answer comes back on the screen's thread.
    shareServices.result.saver = [library = s.library, defaults = s.defaults](const lv::Image& image, QObject* context,
                                                                              std::function<void(int)> done) {
        auto* helper = new albums::PhotoSaveHelper(library, defaults, context);
        QObject::connect(helper, &albums::PhotoSaveHelper::addToAlbumResult, context,
                         [helper, done](int result, const QString&) {
                             helper->deleteLater();
                             done(result);
                         });
        helper->addPhotoToAlbum(image);
    };
    share::SaveAndSharePromotion::Services& ps = shareServices.result.promotion;
    ps.download = [](const QUrl& url) {
        lv::HttpRequest request;
        request.url = url;
        request.timeoutSeconds = 15;
        request.maxBodyBytes = 8 << 20;
        const lv::HttpResponse reply = lv::HttpClient::perform(request);
        return reply.ok() ? reply.body : QByteArray();
    };
    ps.openSystem = [](const QUrl& url) { lv::DesktopUrlOpener().open(url); };
    ps.faceData = [engine = s.engine](const lv::Image& image, QRectF* rect, QList<QPointF>* points) {
        if (!engine || engine->resultImage().isNull() ||
            engine->resultImage().pixels().cacheKey() != image.pixels().cacheKey())
            return false;
        *rect = engine->faceRect();
        *points = engine->featurePoints();
        return true;
    };
    ps.trustedHosts = trustedHosts();
    ps.sign = signedRequest;
    shareServices.result.webViews = s.webViews;
    share::registerShareScreens(router, shareServices);
}

}  // namespace lv::app
